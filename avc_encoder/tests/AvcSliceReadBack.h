// The encoder's choices per macroblock as the slice coders left them (taken
// by the frame context's macroblock observer), and a test-side reader that
// parses every CAVLC slice of an access unit back to them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "AvcCavlcReader.h"
#include "avc_encoder/intra/AvcFrameContext.h"
#include "avc_encoder/intra/AvcPass2Macroblock.h"

namespace avctest {

struct ChosenMacroblock {
  int type = 0, cbp = 0, qpDelta = 0, qp = 0, chromaMode = 0, field = 0;
  int modes[4] = {}, predicted[4] = {};
  int16_t luma[256] = {}, chroma[512] = {}, dc[16] = {};
  uint16_t lumaRecon[256] = {}, chromaRecon[256] = {};
};

class ChoiceRecorder {
 public:
  void attach(avciFrameContext* f) {
    f->macroblockObserver = [](void* self, const avciSliceContext* s) {
      static_cast<ChoiceRecorder*>(self)->record(s);
    };
    f->observerContext = this;
  }
  std::map<uint32_t, ChosenMacroblock> chosen;

 private:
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
      c.predicted[b] = avciPredictedLumaMode(s->pass2, b);
    }
    std::memcpy(c.luma, s->pass2.lumaLevels, sizeof c.luma);
    std::memcpy(c.chroma, s->pass2.chromaLevels, sizeof c.chroma);
    std::memcpy(c.dc, s->pass2.chromaDcLevels, sizeof c.dc);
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
    const uint32_t first = firstMb * (mbaff ? 2 : 1);
    EXPECT_EQ(first, f->sliceTable[slices][0]);
    const uint32_t end = f->sliceTable[slices][1];
    for (uint32_t a = first; a < end; ++a) {
      const avciMacroblockRecord& rec = f->macroblocks[a];
      const auto it = chosen.find(a);
      ASSERT_NE(it, chosen.end());
      const ChosenMacroblock& c = it->second;
      SCOPED_TRACE(testing::Message() << "macroblock " << a);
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
        std::memset(own, 16, 32);
        continue;
      }
      ASSERT_EQ(type, 0u);
      ASSERT_EQ(c.type, 0);
      EXPECT_EQ(r.bit(), 1u);  // transform_size_8x8_flag
      for (int b = 0; b < 4; ++b) {
        const int flag = int(r.bit());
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
      if (cbp == 0) continue;
      const int delta = r.se();
      EXPECT_EQ(delta, c.qpDelta);
      qp = ((qp + delta + 52 + 24) % 64) - 12;
      EXPECT_EQ(qp, c.qp);
      // nA, nB from the counts read so far.
      const bool T = rec.availability & 1, L = rec.availability & 2;
      auto lumaCount = [&](int bx, int by) -> int {
        return counts[size_t(a) * 32 + 4 * by + bx];
      };
      auto nc = [](int na, int nb) { return na >= 0 && nb >= 0 ? (na + nb + 1) >> 1 : na >= 0 ? na : nb >= 0 ? nb : 0; };
      const uint8_t* scan8 = c.field ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
      const uint8_t* scan4 = c.field ? FIELD_SCAN_T : SNGL_SCAN_T;
      for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 4; ++k) {
          const int bx = 2 * (b & 1) + (k & 1), by = 2 * (b >> 1) + (k >> 1);
          int16_t list[16] = {};
          if (cbp & (1 << b)) {
            const int na = bx > 0 ? lumaCount(bx - 1, by)
                           : L    ? counts[size_t(rec.leftNeighbour[by]) * 32 + 4 * rec.leftRowMap[by] + 3]
                                  : -1;
            const int nb = by > 0 ? lumaCount(bx, by - 1) : T ? counts[size_t(rec.topNeighbour) * 32 + 12 + bx] : -1;
            const int total = ReadResidualBlock(r, nc(na, nb), 16, list);
            ASSERT_GE(total, 0) << "luma block " << b << "." << k << " at bit " << r.position();
            own[4 * by + bx] = uint8_t(total);
          }
          for (int i = 0; i < 16; ++i)
            ASSERT_EQ(list[i], c.luma[64 * b + scan8[4 * i + k]])
                << "luma block " << b << "." << k << " coefficient " << i << [&] {
                     std::string t = " read";
                     for (int j = 0; j < 16; ++j) t += " " + std::to_string(list[j]);
                     t += " wrote";
                     for (int j = 0; j < 16; ++j) t += " " + std::to_string(c.luma[64 * b + scan8[4 * j + k]]);
                     return t;
                   }();
        }
      }
      const int chroma = cbp >> 4;
      static constexpr int kDcOrder[8] = {0, 2, 1, 4, 6, 3, 5, 7};
      for (int comp = 0; comp < 2; ++comp) {
        int16_t list[8] = {};
        if (chroma) {
          ASSERT_GE(ReadResidualBlock(r, -2, 8, list), 0) << "chroma DC " << comp;
        }
        for (int i = 0; i < 8; ++i) ASSERT_EQ(list[i], c.dc[8 * comp + kDcOrder[i]]) << "chroma DC " << comp;
      }
      for (int comp = 0; comp < 2; ++comp)
        for (int blk = 0; blk < 8; ++blk) {
          const int bx = blk & 1, by = blk >> 1, base = 16 + 8 * comp;
          int16_t list[15] = {};
          if (chroma == 2) {
            const int na = bx > 0 ? own[base + blk - 1]
                           : L    ? counts[size_t(rec.leftNeighbour[by]) * 32 + base + 2 * rec.leftRowMap[by] + 1]
                                  : -1;
            const int nb = by > 0 ? own[base + blk - 2] : T ? counts[size_t(rec.topNeighbour) * 32 + base + 6 + bx] : -1;
            const int total = ReadResidualBlock(r, nc(na, nb), 15, list);
            ASSERT_GE(total, 0) << "chroma AC " << comp << "." << blk;
            own[base + blk] = uint8_t(total);
          }
          for (int i = 0; i < 15; ++i)
            ASSERT_EQ(list[i], c.chroma[16 * (8 * comp + blk) + scan4[i + 1]]) << "chroma AC " << comp << "." << blk;
        }
    }
    EXPECT_EQ(r.bit(), 1u);  // rbsp_stop_one_bit
    while (!r.byteAligned()) EXPECT_EQ(r.bit(), 0u);
    EXPECT_EQ(r.position(), rbsp.size() * 8);
    ++slices;
  }
  EXPECT_EQ(slices, f->sliceCount);
}

}  // namespace avctest
