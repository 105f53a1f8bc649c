// The encoder's choices per macroblock as the slice coders left them (taken
// by the frame context's macroblock observer), and a test-side reader that
// parses every CAVLC slice of an access unit back to them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "AvcCabacReference.h"
#include "AvcCavlcReader.h"
#include "avc_encoder/intra/AvcCabacSyntax.h"
#include "avc_encoder/intra/AvcFrameContext.h"
#include "avc_encoder/intra/AvcPass2Macroblock.h"

namespace avctest {

// Holds copies and not pointers, because a slice context has one work area that the next
// macroblock overwrites. Luma is four 8x8 blocks of 64 levels, and dc is eight entries a
// component. Class 50 uses just the first part of the chroma arrays.
struct ChosenMacroblock {
  int type = 0, cbp = 0, qpDelta = 0, qp = 0, chromaMode = 0, field = 0;
  int modes[4] = {}, predicted[4] = {};
  int16_t luma[256] = {}, chroma[512] = {}, dc[16] = {};
  uint16_t lumaRecon[256] = {}, chromaRecon[256] = {};
};

class ChoiceRecorder {
 public:
  // The observer is a plain function pointer with a context argument, so the lambda captures
  // nothing and gets the recorder back from self. The recorder must not move or be destroyed while
  // the frame is being coded.
  void attach(avciFrameContext* f) {
    f->macroblockObserver = [](void* self, const avciSliceContext* s) {
      static_cast<ChoiceRecorder*>(self)->record(s);
    };
    f->observerContext = this;
  }
  // Keyed by macroblock address. The lock covers the insertion only, so read or clear the map when
  // no slice is being coded.
  std::map<uint32_t, ChosenMacroblock> chosen;

 private:
  // May be called from several slice threads at once. The copy is built on the caller's stack and
  // the lock is taken just for the insertion, so threads do not wait for each other's copying.
  void record(const avciSliceContext* s) {
    const avciMacroblockRecord& r = s->macroblocks[s->mbAddress];
    ChosenMacroblock c;
    c.type = r.mbType;
    c.cbp = r.codedBlockPattern;
    c.qpDelta = s->qpDelta;
    c.qp = r.mbQp;
    c.chromaMode = r.chromaModePass2;
    c.field = r.fieldPair;
    for (int b = 0; b < 4; ++b) {
      c.modes[b] = r.lumaModesPass2[b];
      // The prediction comes from the mode grid of the current macroblock, so it has to be taken
      // now, before the next macroblock replaces the grid.
      c.predicted[b] = avciPredictedLumaMode(s->pass2, b);
    }
    std::memcpy(c.luma, s->pass2.lumaLevels, sizeof c.luma);
    std::memcpy(c.chroma, s->pass2.chromaLevels, sizeof c.chroma);
    std::memcpy(c.dc, s->pass2.chromaDcLevels, sizeof c.dc);
    // Each row copies 32 bytes, which is 16 two-byte samples, and packs rows that lie 32 elements
    // apart in the work area to a pitch of 16.
    for (int y = 0; y < 16; ++y) std::memcpy(c.lumaRecon + 16 * y, s->pass2.lumaRecon + 32 * y, 32);
    std::memcpy(c.chromaRecon, s->pass2.chromaRecon, sizeof c.chromaRecon);
    std::lock_guard<std::mutex> lock(mutex_);
    chosen[s->mbAddress] = c;
  }
  std::mutex mutex_;
};

// Parses every slice NAL unit of a CAVLC access unit and checks each
// macroblock against the encoder's choices: header fields, modes, cbp, QP,
// every level (blocks whose cbp bit is clear must be all zero) and the I_PCM
// samples. Neighbour addresses come from the frame's macroblock records.
inline void ExpectCavlcReadsBack(const std::vector<uint8_t>& au, const avciFrameContext* f,
                                 const std::map<uint32_t, ChosenMacroblock>& chosen, int sliceQp) {
  const bool mbaff = f->interlaced;
  // 32 coefficient counts a macroblock: 0 to 15 are the luma 4x4 blocks in raster order, 16 to 23
  // the Cb blocks and 24 to 31 the Cr blocks. They cover the whole frame so that neighbours can be
  // looked up by address, and blocks without residual keep the initial 0.
  std::vector<uint8_t> counts(size_t(f->macroblockCount) * 32, 0);
  int slices = 0;
  for (const auto& [offset, size] : NalUnits(au)) {
    if ((au[offset] & 0x1F) != 5) continue;
    ASSERT_EQ(au[offset], 0x65);
    const std::vector<uint8_t> rbsp = Unescape(au.data() + offset + 1, size - 1);
    BitReader r(rbsp.data(), rbsp.size());
    const uint32_t firstMb = r.ue();
    EXPECT_EQ(r.ue(), 7u);
    EXPECT_EQ(r.ue(), 0u);
    EXPECT_EQ(r.bits(4), 0u);
    // field_pic_flag is in the header just when the stream allows interlaced coding. Reading it
    // for a progressive format would shift the fields after it.
    if (mbaff) {
      EXPECT_EQ(r.bit(), 0u);
    }
    const uint32_t idr = r.ue();
    EXPECT_TRUE(idr >= 3 && idr <= 5);
    EXPECT_EQ(r.bits(4), 0u);
    EXPECT_EQ(r.bits(2), 0u);
    int qp = 26 + r.se();
    EXPECT_EQ(qp, sliceQp);
    EXPECT_EQ(r.ue(), 1u);
    // In interlaced formats the header counts macroblock pairs, so a value of 306 means address
    // 612.
    const uint32_t first = firstMb * (mbaff ? 2 : 1);
    EXPECT_EQ(first, f->sliceTable[slices][0]);
    const uint32_t end = f->sliceTable[slices][1];
    for (uint32_t a = first; a < end; ++a) {
      const avciMacroblockRecord& rec = f->macroblocks[a];
      const auto it = chosen.find(a);
      ASSERT_NE(it, chosen.end());
      const ChosenMacroblock& c = it->second;
      SCOPED_TRACE(testing::Message() << "macroblock " << a);
      // The field decoding flag is sent once for a pair, ahead of its top macroblock, and holds
      // for both.
      if (mbaff && a % 2 == 0) {
        EXPECT_EQ(int(r.bit()), c.field);
      }
      const uint32_t type = r.ue();
      uint8_t* own = &counts[size_t(a) * 32];
      if (type == 25) {
        ASSERT_EQ(c.type, 25);
        while (!r.byteAligned()) EXPECT_EQ(r.bit(), 0u);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(r.bits(10), c.lumaRecon[i]) << "luma sample " << i;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(r.bits(10), c.chromaRecon[i]) << "chroma sample " << i;
        // An I_PCM macroblock has 16 as the count of all its blocks for the neighbours that
        // follow. It carries no QP delta, so qp passes through unchanged.
        std::memset(own, 16, 32);
        continue;
      }
      ASSERT_EQ(type, 0u);
      ASSERT_EQ(c.type, 0);
      EXPECT_EQ(r.bit(), 1u);  // transform_size_8x8_flag
      for (int b = 0; b < 4; ++b) {
        const int flag = int(r.bit());
        // The three bits name one of the eight modes other than the predicted one, so values from
        // the prediction upwards move up by one. With prediction 2, a 1 stays mode 1 and a 2
        // becomes mode 3.
        const int mode = flag ? c.predicted[b] : [&] {
          const int rem = int(r.bits(3));
          return rem < c.predicted[b] ? rem : rem + 1;
        }();
        EXPECT_EQ(mode, c.modes[b]) << "block " << b;
      }
      EXPECT_EQ(int(r.ue()), c.chromaMode);
      const uint32_t codeNum = r.ue();
      ASSERT_LT(codeNum, 48u);
      const int cbp = kAvciCbpOfCodeNum[codeNum];
      EXPECT_EQ(cbp, c.cbp);
      // With no coded blocks the stream has neither a QP delta nor residual data. The QP carries
      // over and the macroblock's counts remain 0.
      if (cbp == 0) continue;
      const int delta = r.se();
      EXPECT_EQ(delta, c.qpDelta);
      // The 10-bit QP range is -12 to 51, 64 values, and the delta wraps around in it. From QP 51
      // a delta of 1 gives 128 % 64 - 12 = -12.
      qp = ((qp + delta + 52 + 24) % 64) - 12;
      EXPECT_EQ(qp, c.qp);
      // nA, nB from the counts read so far.
      const bool T = rec.availability & 1, L = rec.availability & 2;
      auto lumaCount = [&](int bx, int by) -> int { return counts[size_t(a) * 32 + 4 * by + bx]; };
      // Rounded mean of the left and upper counts if both exist, otherwise the one that does,
      // otherwise 0. Counts 3 and 4 give 4, while 5 with no other neighbour gives 5.
      auto nc = [](int na, int nb) {
        return na >= 0 && nb >= 0 ? (na + nb + 1) >> 1 : na >= 0 ? na : nb >= 0 ? nb : 0;
      };
      const uint8_t* scan8 = c.field ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
      const uint8_t* scan4 = c.field ? FIELD_SCAN_T : SNGL_SCAN_T;
      for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 4; ++k) {
          // Position of the 4x4 block in the macroblock's 4x4 grid. Block b = 3, k = 2 is at
          // column 2, row 3, which is count 14.
          const int bx = 2 * (b & 1) + (k & 1), by = 2 * (b >> 1) + (k >> 1);
          // Stays zero when the pattern bit is clear, so the comparison below then demands that
          // the encoder's levels are zero as well.
          int16_t list[16] = {};
          if (cbp & (1 << b)) {
            // At the left edge the count comes from column 3 of the left macroblock. The address
            // and the row are looked up for each row, because in a mix of frame and field pairs
            // the rows may lie in different macroblocks of the left pair.
            const int na = bx > 0 ? lumaCount(bx - 1, by)
                           : L    ? counts[size_t(rec.leftNeighbour[by]) * 32 + 4 * rec.leftRowMap[by] + 3]
                                  : -1;
            // At the top edge the count comes from the bottom row of the upper macroblock, entries
            // 12 to 15.
            const int nb = by > 0 ? lumaCount(bx, by - 1)
                           : T    ? counts[size_t(rec.topNeighbour) * 32 + 12 + bx]
                                  : -1;
            const int total = ReadResidualBlock(r, nc(na, nb), 16, list);
            ASSERT_GE(total, 0) << "luma block " << b << "." << k << " at bit " << r.position();
            // Stored at once, since the next blocks of this macroblock use it as their left or
            // upper count.
            own[4 * by + bx] = uint8_t(total);
          }
          // CAVLC deals the 64 coefficients of an 8x8 block out to four 4x4 blocks in turn, so
          // coefficient i of block k is scan position 4 * i + k. Coefficient 2 of block 1 is
          // position 9.
          for (int i = 0; i < 16; ++i)
            ASSERT_EQ(list[i], c.luma[64 * b + scan8[4 * i + k]])
                << "luma block " << b << "." << k << " coefficient " << i << [&] {
                     std::string t = " read";
                     for (int j = 0; j < 16; ++j) t += " " + std::to_string(list[j]);
                     t += " wrote";
                     for (int j = 0; j < 16; ++j)
                       t += " " + std::to_string(c.luma[64 * b + scan8[4 * j + k]]);
                     return t;
                   }();
        }
      }
      // 0 means no chroma residual, 1 means DC only, and 2 means DC and AC.
      const int chroma = cbp >> 4;
      // Maps coding order to raster order in the 2-wide, 4-high block of 4:2:2 DC coefficients.
      // The second coded coefficient lies below the first, at entry 2, and the third to its right,
      // at entry 1.
      static constexpr int kDcOrder[8] = {0, 2, 1, 4, 6, 3, 5, 7};
      for (int comp = 0; comp < 2; ++comp) {
        int16_t list[8] = {};
        if (chroma) {
          // -2 selects the coeff_token table of 4:2:2 chroma DC, which does not depend on
          // neighbours.
          ASSERT_GE(ReadResidualBlock(r, -2, 8, list), 0) << "chroma DC " << comp;
        }
        for (int i = 0; i < 8; ++i) ASSERT_EQ(list[i], c.dc[8 * comp + kDcOrder[i]]) << "chroma DC " << comp;
      }
      // A loop of its own, because the stream carries the DC blocks of both components before the
      // first AC block.
      for (int comp = 0; comp < 2; ++comp)
        for (int blk = 0; blk < 8; ++blk) {
          const int bx = blk & 1, by = blk >> 1, base = 16 + 8 * comp;
          int16_t list[15] = {};
          if (chroma == 2) {
            // Chroma blocks lie two to a row, so the left neighbour's right column is 2 * row + 1,
            // and the upper neighbour's bottom row is entries 6 and 7.
            const int na =
                bx > 0 ? own[base + blk - 1]
                : L    ? counts[size_t(rec.leftNeighbour[by]) * 32 + base + 2 * rec.leftRowMap[by] + 1]
                       : -1;
            const int nb = by > 0 ? own[base + blk - 2]
                           : T    ? counts[size_t(rec.topNeighbour) * 32 + base + 6 + bx]
                                  : -1;
            const int total = ReadResidualBlock(r, nc(na, nb), 15, list);
            ASSERT_GE(total, 0) << "chroma AC " << comp << "." << blk;
            own[base + blk] = uint8_t(total);
          }
          // The AC list leaves out the DC coefficient, so entry i is scan position i + 1.
          for (int i = 0; i < 15; ++i)
            ASSERT_EQ(list[i], c.chroma[16 * (8 * comp + blk) + scan4[i + 1]])
                << "chroma AC " << comp << "." << blk;
        }
    }
    EXPECT_EQ(r.bit(), 1u);  // rbsp_stop_one_bit
    while (!r.byteAligned()) EXPECT_EQ(r.bit(), 0u);
    // The slice must end with the byte that holds its stop bit. Left-over bytes mean that the
    // reader and the writer disagree on the length.
    EXPECT_EQ(r.position(), rbsp.size() * 8);
    ++slices;
  }
  // The loop passes over units that are not slices, so a missing slice would show up only in this
  // count.
  EXPECT_EQ(slices, f->sliceCount);
}

// What the CABAC reader keeps of a parsed macroblock for later ones.
struct ParsedCabacMb {
  bool pcm = false;
  int cbp = 0, chromaMode = 0, field = 0;
  // The defaults matter for neighbours: an I_PCM macroblock leaves its modes at 2, so it counts as
  // DC in mode prediction, and one without chroma residual leaves its flags at 0.
  int modes[4] = {2, 2, 2, 2};
  int dcFlag[2] = {0, 0};
  int acFlag[2][4] = {};
};

// One residual block of the CABAC syntax (7.3.5.3.3 with the contexts of
// 9.3.3.1.3): coefficients in coding order.
inline std::vector<int> ReadCabacBlock(ArithmeticDecoder& d, uint8_t (*ctx)[2], int part, int field) {
  const int count = part == kAvciPartLuma ? 64 : part == kAvciPartDc ? 4 : 15;
  // AC lists start at scan position 1, and their contexts are indexed by scan position, so list
  // entry 0 uses context offset 1.
  const int first = part == kAvciPartAc ? 1 : 0;
  const int sigBase = (field ? kAvciCtxSigField : kAvciCtxSigFrame) + 15 * part;
  const int lastBase = (field ? kAvciCtxLastField : kAvciCtxLastFrame) + 15 * part;
  std::vector<int> sig(size_t(count), 0), out(size_t(count), 0);
  // If no last flag is read, all positions up to the end remain in play. The final coefficient has
  // no flag of its own and is taken as significant after the loop.
  int numCoeff = count;
  for (int i = 0; i < count - 1; ++i) {
    const int p = first + i;
    // The 63 flagged positions of an 8x8 block share a smaller set of contexts through a map,
    // which for significance differs between frame and field coding. The 4x4 parts use the
    // position itself.
    const int sc = part == kAvciPartLuma ? (field ? avci_pos2ctx_map8x8i[p] : avci_pos2ctx_map8x8[p]) : p;
    if (!d.decision(ctx[sigBase + sc])) continue;
    sig[size_t(i)] = 1;
    const int lc = part == kAvciPartLuma ? avci_pos2ctx_last8x8[p] : p;
    if (d.decision(ctx[lastBase + lc])) {
      numCoeff = i + 1;
      break;
    }
  }
  if (numCoeff == count) sig[size_t(count - 1)] = 1;
  const int absFirst = kAvciCtxAbsFirst + 5 * part, absOther = kAvciCtxAbsOther + 5 * part;
  int eq1 = 0, gt1 = 0;
  // Levels are coded from the highest frequency down, and the contexts depend on how many ones and
  // larger values came before, so the order cannot be turned round.
  for (int i = numCoeff - 1; i >= 0; --i) {
    if (!sig[size_t(i)]) continue;
    // The offset is 1, 2, 3, 4 as ones are counted, and drops to 0 for good once a magnitude above
    // one has been seen.
    int minus1 = d.decision(ctx[absFirst + (gt1 ? 0 : std::min(4, 1 + eq1))]);
    if (minus1) {
      const int other = absOther + std::min(gt1, part == kAvciPartDc ? 3 : 4);
      while (minus1 < 14 && d.decision(ctx[other])) ++minus1;
      // Fourteen ones fill the prefix, and the rest is an Exp-Golomb suffix in bypass bins. Suffix
      // bits 1, 0, 1 add 1 for the first bit and 1 for the last, which makes 16, a magnitude of
      // 17.
      if (minus1 == 14) {
        int k = 0;
        while (d.bypass()) minus1 += 1 << k++;
        for (int b = k - 1; b >= 0; --b) minus1 += d.bypass() << b;
      }
      ++gt1;
    } else {
      ++eq1;
    }
    out[size_t(i)] = d.bypass() ? -(minus1 + 1) : minus1 + 1;
  }
  return out;
}

// Parses every slice NAL unit of a CABAC (Class 50) access unit and checks
// each macroblock against the encoder's choices. Contexts are initialised by
// the encoder's tables; every context index and increment is derived here.
inline void ExpectCabacReadsBack(const std::vector<uint8_t>& au, const avciFrameContext* f,
                                 const std::map<uint32_t, ChosenMacroblock>& chosen, int sliceQp) {
  const bool mbaff = f->interlaced;
  std::vector<ParsedCabacMb> parsed(f->macroblockCount);
  int slices = 0;
  for (const auto& [offset, size] : NalUnits(au)) {
    if ((au[offset] & 0x1F) != 5) continue;
    std::vector<uint8_t> rbsp = Unescape(au.data() + offset + 1, size - 1);
    // Removes the zero words that CABAC slices may carry as padding after the stop bit. Left in
    // place, they would break the length check at the end of the slice.
    while (rbsp.size() >= 2 && rbsp[rbsp.size() - 1] == 0 && rbsp[rbsp.size() - 2] == 0)
      rbsp.resize(rbsp.size() - 2);
    BitReader r(rbsp.data(), rbsp.size());
    const uint32_t first = r.ue() * (mbaff ? 2 : 1);
    r.ue();
    r.ue();
    // frame_num in four bits, and for interlaced formats the field_pic_flag as well. The six bits
    // after the IDR id are the picture order count and the two marking flags.
    r.bits(mbaff ? 5 : 4);
    r.ue();
    r.bits(6);
    const int qp0 = 26 + r.se();
    EXPECT_EQ(qp0, sliceQp);
    r.ue();
    while (!r.byteAligned()) EXPECT_EQ(r.bit(), 1u);  // cabac_alignment_one_bit
    ASSERT_EQ(first, f->sliceTable[slices][0]);
    const uint32_t end = f->sliceTable[slices][1];
    // Only the context states of this engine are used. The bins are decoded by the test's own
    // arithmetic decoder, which starts at the byte boundary after the alignment ones.
    avciCabacEngine store{};
    initAvciCabacContexts(&store, qp0);
    uint8_t(*ctx)[2] = store.contexts;
    ArithmeticDecoder d(rbsp.data(), rbsp.size(), r.position());
    // prevDelta is the QP delta of the previous macroblock in coding order, not of a neighbour,
    // and picks the context of the next delta's first bin.
    int qp = qp0, prevDelta = 0;
    for (uint32_t a = first; a < end; ++a) {
      const avciMacroblockRecord& rec = f->macroblocks[a];
      const auto it = chosen.find(a);
      ASSERT_NE(it, chosen.end());
      const ChosenMacroblock& c = it->second;
      ParsedCabacMb& m = parsed[a];
      m = ParsedCabacMb{};
      // Taken from the record and not from the flag read below, which is present just for the top
      // macroblock of a pair.
      m.field = rec.fieldPair;
      SCOPED_TRACE(testing::Message() << "slice " << slices << " macroblock " << a);
      const bool T = rec.availability & 1, L = rec.availability & 2;
      const ParsedCabacMb* top = T ? &parsed[rec.topNeighbour] : nullptr;
      const ParsedCabacMb* left = L ? &parsed[rec.leftNeighbour[0]] : nullptr;
      if (mbaff && a % 2 == 0) {
        const int inc = (left && left->field) + (top && top->field);
        EXPECT_EQ(d.decision(ctx[kAvciCtxFieldFlag + inc]), c.field);
      }
      // The context counts neighbours whose type is not I_NxN. The types accepted here are 0 and
      // 25, so those are the I_PCM ones.
      const int typeInc = (left && left->pcm) + (top && top->pcm);
      if (d.decision(ctx[kAvciCtxMbType + typeInc])) {
        ASSERT_EQ(c.type, 25);
        ASSERT_EQ(d.terminate(), 1);
        // The samples start at the next byte boundary: position 1003 rounds up to 1008.
        const size_t samples = (d.position() + 7) & ~size_t(7);
        d.seek(samples);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(d.raw(10), c.lumaRecon[i]) << "luma sample " << i;
        for (int i = 0; i < 128; ++i) ASSERT_EQ(d.raw(10), c.chromaRecon[i]) << "chroma sample " << i;
        // Restarts the arithmetic decoder behind the samples. The context states are not
        // initialised again and carry on as they were.
        d.start();
        m.pcm = true;
        m.cbp = 0x2F;
        m.dcFlag[0] = m.dcFlag[1] = 1;
        for (auto& row : m.acFlag)
          for (int& v : row) v = 1;
        prevDelta = 0;
      } else {
        ASSERT_EQ(c.type, 0);
        EXPECT_EQ(d.decision(ctx[kAvciCtxTransform8x8 + (left && !left->pcm) + (top && !top->pcm)]), 1);
        // Intra_8x8 modes with the prediction of 8.3.2.1.
        for (int b = 0; b < 4; ++b) {
          // -1 stands for a missing neighbour, and one missing side is enough to make the
          // prediction DC, mode 2. With both present the smaller mode is the prediction. The mode
          // is derived here from parsed neighbours and not taken from the recorded prediction.
          int leftMode = -1, upMode = -1;
          if (b & 1)
            leftMode = m.modes[b - 1];
          else if (L)
            leftMode =
                parsed[rec.leftNeighbour[2 * (b >> 1)]].modes[2 * (rec.leftRowMap[2 * (b >> 1)] >> 1) + 1];
          if (b >> 1)
            upMode = m.modes[b - 2];
          else if (T)
            upMode = top->modes[2 + b];
          const int predicted = leftMode < 0 || upMode < 0 ? 2 : std::min(leftMode, upMode);
          if (d.decision(ctx[kAvciCtxIntraPredFlag])) {
            m.modes[b] = predicted;
          } else {
            int rem = 0;
            // The three bins arrive with the lowest bit first, so 1, 0, 0 is the value 1. CAVLC
            // sends the same field with the highest bit first.
            for (int i = 0; i < 3; ++i) rem |= d.decision(ctx[kAvciCtxIntraPredRem]) << i;
            m.modes[b] = rem < predicted ? rem : rem + 1;
          }
          EXPECT_EQ(m.modes[b], c.modes[b]) << "block " << b;
        }
        const int chromaInc =
            (left && !left->pcm && left->chromaMode != 0) + (top && !top->pcm && top->chromaMode != 0);
        // Truncated unary with a limit of 3: 0, 10, 110 and 111. The bins after the first share
        // one context.
        int mode = d.decision(ctx[kAvciCtxChromaPredMode + chromaInc]);
        if (mode) mode += d.decision(ctx[kAvciCtxChromaPredMode + 3]);
        if (mode == 2) mode += d.decision(ctx[kAvciCtxChromaPredMode + 3]);
        m.chromaMode = mode;
        EXPECT_EQ(mode, c.chromaMode);
        // coded_block_pattern (9.3.3.1.1.4).
        int cbp = 0;
        for (int b = 0; b < 4; ++b) {
          // Works the opposite way to most context conditions: the term is 1 when the neighbouring
          // 8x8 block has no coefficients, and 0 when it is coded, missing or in an I_PCM
          // macroblock. Blocks inside this macroblock use the bits of cbp read so far.
          auto condition = [&](const ParsedCabacMb* n, int block) {
            return n && !n->pcm && ((n->cbp >> block) & 1) == 0 ? 1 : 0;
          };
          int condA, condB;
          if (b & 1)
            condA = ((cbp >> (b - 1)) & 1) == 0;
          else
            condA = L ? condition(&parsed[rec.leftNeighbour[2 * (b >> 1)]],
                                  2 * (rec.leftRowMap[2 * (b >> 1)] >> 1) + 1)
                      : 0;
          if (b >> 1)
            condB = ((cbp >> (b - 2)) & 1) == 0;
          else
            condB = T ? condition(top, 2 + b) : 0;
          cbp |= d.decision(ctx[kAvciCtxCbp + condA + 2 * condB]) << b;
        }
        // Here the terms are 1 when a neighbour does have chroma residual, and I_PCM counts as
        // having it. The second bin asks the same for AC residual.
        const int c0 =
            (left && (left->pcm || (left->cbp >> 4) != 0)) + 2 * (top && (top->pcm || (top->cbp >> 4) != 0));
        if (d.decision(ctx[kAvciCtxCbp + 4 + c0])) {
          const int c1 = (left && (left->pcm || (left->cbp >> 4) == 2)) +
                         2 * (top && (top->pcm || (top->cbp >> 4) == 2));
          cbp |= (1 + d.decision(ctx[kAvciCtxCbp + 8 + c1])) << 4;
        }
        m.cbp = cbp;
        EXPECT_EQ(cbp, c.cbp);
        if (cbp == 0) {
          // A macroblock without a QP delta counts as delta 0 for the next one's context.
          prevDelta = 0;
        } else {
          int v = 0;
          if (d.decision(ctx[kAvciCtxQpDelta + (prevDelta != 0)])) {
            v = 1;
            if (d.decision(ctx[kAvciCtxQpDelta + 2])) {
              v = 2;
              while (d.decision(ctx[kAvciCtxQpDelta + 3])) ++v;
            }
          }
          // The unary value alternates in sign: 1, 2, 3, 4 stand for 1, -1, 2, -2.
          const int delta = v % 2 ? (v + 1) / 2 : -(v / 2);
          EXPECT_EQ(delta, c.qpDelta);
          prevDelta = delta;
          qp = ((qp + delta + 52 + 24) % 64) - 12;
          EXPECT_EQ(qp, c.qp);
        }
        const uint8_t* scan8 = m.field ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
        const uint8_t* scan4 = m.field ? FIELD_SCAN_T : SNGL_SCAN_T;
        for (int b = 0; b < 4; ++b) {
          std::vector<int> coefficients(64, 0);
          // The pattern bit alone says that the block is coded, since 4:2:0 has no
          // coded_block_flag for 8x8 luma blocks. All 64 coefficients come as one list, not dealt
          // out to four as in CAVLC.
          if (cbp & (1 << b)) coefficients = ReadCabacBlock(d, ctx, kAvciPartLuma, m.field);
          for (int i = 0; i < 64; ++i)
            ASSERT_EQ(coefficients[size_t(i)], c.luma[64 * b + scan8[i]]) << "luma " << b;
        }
        const int chroma = cbp >> 4;
        for (int comp = 0; comp < 2; ++comp) {
          std::vector<int> dc(4, 0);
          if (chroma) {
            // A missing neighbour counts as coded, as for any intra macroblock. One that is there
            // but had no chroma residual counts as 0.
            const int condA = left ? (left->pcm ? 1 : left->dcFlag[comp]) : 1;
            const int condB = top ? (top->pcm ? 1 : top->dcFlag[comp]) : 1;
            m.dcFlag[comp] = d.decision(ctx[kAvciCtxCodedBlockFlag + 4 + condA + 2 * condB]);
            if (m.dcFlag[comp]) dc = ReadCabacBlock(d, ctx, kAvciPartDc, m.field);
          }
          for (int i = 0; i < 4; ++i) ASSERT_EQ(dc[size_t(i)], c.dc[4 * comp + i]) << "chroma DC " << comp;
        }
        for (int comp = 0; comp < 2; ++comp)
          for (int blk = 0; blk < 4; ++blk) {
            const int bx = blk & 1, by = blk >> 1;
            std::vector<int> ac(15, 0);
            if (chroma == 2) {
              int condA, condB;
              if (bx)
                condA = m.acFlag[comp][blk - 1];
              else if (L) {
                // The row map is in 4x4 luma rows, so halving it gives the chroma block row, and +
                // 1 picks the right column. Row 3 leads to block 3.
                const ParsedCabacMb& n = parsed[rec.leftNeighbour[2 * by]];
                condA = n.pcm ? 1 : n.acFlag[comp][2 * (rec.leftRowMap[2 * by] >> 1) + 1];
              } else {
                condA = 1;
              }
              if (by)
                condB = m.acFlag[comp][blk - 2];
              else
                condB = top ? (top->pcm ? 1 : top->acFlag[comp][2 + bx]) : 1;
              m.acFlag[comp][blk] = d.decision(ctx[kAvciCtxCodedBlockFlag + 8 + condA + 2 * condB]);
              if (m.acFlag[comp][blk]) ac = ReadCabacBlock(d, ctx, kAvciPartAc, m.field);
            }
            for (int i = 0; i < 15; ++i)
              ASSERT_EQ(ac[size_t(i)], c.chroma[16 * (4 * comp + blk) + scan4[i + 1]])
                  << "chroma AC " << comp << "." << blk;
          }
      }
      // In interlaced formats a slice cannot end between the macroblocks of a pair, so the flag is
      // read just after the bottom one.
      if (!mbaff || a % 2 == 1) {
        EXPECT_EQ(d.terminate(), a + 1 == end ? 1 : 0) << "end_of_slice_flag";
      }
    }
    // The last bit the decoder read is the stop bit; alignment zeros end the RBSP.
    EXPECT_EQ((d.position() + 7) / 8, rbsp.size());
    ++slices;
  }
  EXPECT_EQ(slices, f->sliceCount);
}

}  // namespace avctest
