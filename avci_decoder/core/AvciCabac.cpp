/*
 * Turns a slice's arithmetic-coded bits into one MacroblockRecord per call, with coefficients
 * already scaled for reconstruction. bindReader comes first, then startSlice, which resets the
 * context models and starts the engine, then decodeSliceData once per macroblock until
 * moreSliceData is false. Syntax elements share one engine and one adapting set of models, so
 * reading them in another order, or reading one too many, garbles what follows. What a macroblock
 * decodes is also noted in its NeighbourMbInfo, from which later blocks and macroblocks choose
 * their contexts.
 */
#include "avci_decoder/core/AvciCabac.h"

#include <algorithm>
#include <cstring>

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/core/AvciScans.h"
#include "avci_decoder/core/internal/AvciCabacTables.h"

namespace avci {

namespace {

// ctxIdxBlockCatOffset of coded_block_flag, of the significance maps and of
// coeff_abs_level_minus1, for ctxBlockCat 0 to 4.
constexpr int kCbfCatOffset[5] = {0, 4, 8, 12, 16};
// Each gap is the number of positions a category codes. The last position is inferred, so 16
// coefficients take 15 models, 15 take 14, and the chroma DC takes 3.
constexpr int kSigCatOffset[5] = {0, 15, 29, 44, 47};
// A category has 5 models for a level's first bin and 5 for its further bins. The chroma DC has 4
// of the latter, hence the step of 9 after it.
constexpr int kAbsCatOffset[5] = {0, 10, 20, 30, 39};
// The longest Exp-Golomb suffix of a coefficient level: far beyond what
// 14-bit samples need (and the longest run CabacBypassOnes reads).
constexpr int kMaxSuffixPrefix = 16;

void SkipToByteBoundary(BitReader& r) {
  // The outer mask turns a pad of 8 into 0 when the reader is already aligned: bit 13 gives 3, bit
  // 16 gives 0.
  const int pad = int((8 - (BitPosition(r) & 7)) & 7);
  if (pad) SkipBits(r, pad);
}

}  // namespace

// Must run before startSlice, which starts the engine at this reader's position. The pointer is
// kept, so the reader has to outlive the decoding of the slice.
void CabacDecoder::bindReader(BitReader& r) {
  reader = &r;
  SkipToByteBoundary(r);
  endBit_ = 8 * int64_t(r.end - r.start);
}

// Runs at the slice start and again after I_PCM samples. The context models are left alone, so
// they keep what they have learned across an I_PCM macroblock.
void CabacDecoder::startEngineAt(int64_t pos) {
  const BitReader& r = *reader;
  const size_t length = size_t(r.end - r.start);
  engine_.startAt(r.start, length, pos);
  // Decided anew at every start, so the choice of engine can change in the middle of a slice.
  useReference_ = engine_.offset() >= engine_.range;
  if (useReference_) reference_.startAt(r.start, length, pos);
}

void CabacDecoder::initContexts(int sliceQp) {
  // High bit depths allow a negative slice QP; the models then start as for QP 0.
  const int q = std::clamp(sliceQp, 0, 51);
  for (int i = 0; i < kCabacContexts; ++i) {
    const int m = kCabacInitI.v[i][0], n = kCabacInitI.v[i][1];
    // The clamp to 1..126 keeps pStateIdx within 0..62. With m = 20, n = -15 and q = 26, pre is 32
    // - 15 = 17, so the state is 2 * 46 with valMPS 0; pre = 64 gives pStateIdx 0 with valMPS 1.
    const int pre = std::clamp(((m * q) >> 4) + n, 1, 126);
    contexts_[i].state = uint8_t(pre <= 63 ? 2 * (63 - pre) : 2 * (pre - 64) + 1);
  }
}

void CabacDecoder::startSlice(const SequenceParameterSet& s, const SliceHeader& header, int sliceQp) {
  sps = &s;
  sliceHeader = &header;
  // A field picture has no macroblock pairs, whatever the sequence parameters permit.
  mbaffFrameFlag = s.mb_adaptive_frame_field_flag && !header.field_pic_flag;
  fieldPicture = header.field_pic_flag;
  // These three carry over from one macroblock to the next, so a new slice must not inherit them.
  pairFieldFlag = 0;
  prevQpDeltaNonZero_ = 0;
  endOfSlice_ = 0;
  initContexts(sliceQp);
  startEngineAt(BitPosition(*reader));
}

// Returns mb_type: 0 for I_NxN, 1 to 24 for Intra16x16 with its prediction mode and coded block
// pattern folded in, 25 for I_PCM.
template <class Engine>
int CabacDecoder::decodeMbTypeI(Engine& e, const NeighbourContext& n) {
  auto decodeDecision = [&](int ctxIdx) __attribute__((always_inline)) {
    return e.decision(contexts_[ctxIdx].state);
  };
  const NeighbourLocation a = LocateNeighbour(n, -1, 0, 16, 16), b = LocateNeighbour(n, 0, -1, 16, 16);
  // A neighbour that is not available adds 0; I_PCM counts like Intra16x16 and adds 1.
  const int inc = (a.mb && a.mb->kind != kMbINxN) + (b.mb && b.mb->kind != kMbINxN);
  if (!decodeDecision(3 + inc)) return 0;
  // I_PCM is signalled by the terminating bin, which has no context model.
  if (e.terminate()) return 25;
  const int luma = decodeDecision(3 + 3);
  int chroma = decodeDecision(3 + 4);
  if (chroma) chroma += decodeDecision(3 + 5);
  int mode = decodeDecision(3 + 6) << 1;
  mode |= decodeDecision(3 + 7);
  // Mode 3, chroma 2 and luma 1 give 1 + 3 + 8 + 12 = 24. decodeMacroblock takes the number apart
  // again with the inverse arithmetic.
  return 1 + mode + 4 * chroma + 12 * luma;
}

// Returns the luma bits, one per 8x8 block, in bits 0 to 3 and the chroma value (0 none, 1 DC, 2
// DC and AC) from bit 4 up.
template <class Engine>
int CabacDecoder::decodeCodedBlockPattern(Engine& e, const NeighbourContext& n) {
  auto decodeDecision = [&](int ctxIdx) __attribute__((always_inline)) {
    return e.decision(contexts_[ctxIdx].state);
  };
  int luma = 0;
  for (int b8 = 0; b8 < 4; ++b8) {
    const int x = 8 * (b8 & 1), y = 8 * (b8 >> 1);
    // 1 when the neighbouring 8x8 block is known to have no coefficients; a missing neighbour or
    // I_PCM gives 0.
    auto term = [&](const NeighbourLocation& l) {
      if (!l.mb || l.mb->kind == kMbIPcm) return 0;
      const int b8N = 2 * (l.yW / 8) + l.xW / 8;
      // Inside the macroblock the pattern is still being read, so the bits gathered so far stand
      // in for the one not yet stored.
      const int cbp = l.inside ? luma : l.mb->codedBlockPattern;
      return ((cbp >> b8N) & 1) ? 0 : 1;
    };
    const int inc =
        term(LocateNeighbour(n, x - 1, y, 16, 16)) + 2 * term(LocateNeighbour(n, x, y - 1, 16, 16));
    // For block 3 with luma = 0b0011 so far, block 2 on the left is uncoded and block 1 above is
    // coded, so inc is 1 and the context 74.
    luma |= decodeDecision(73 + inc) << b8;
  }
  if (sps->ChromaArrayType != 1 && sps->ChromaArrayType != 2) return luma;
  const NeighbourLocation a = LocateNeighbour(n, -1, 0, 16, 16), b = LocateNeighbour(n, 0, -1, 16, 16);
  auto term = [](const NeighbourLocation& l, int bin) {
    if (!l.mb) return 0;
    // Tested before the pattern, because decodeMacroblock stores no pattern in the neighbour info
    // of an I_PCM macroblock.
    if (l.mb->kind == kMbIPcm) return 1;
    const int c = l.mb->codedBlockPattern >> 4;
    // The first bin asks whether the neighbour has chroma coefficients at all, the second whether
    // it has AC ones.
    return int(bin == 0 ? c != 0 : c == 2);
  };
  int chroma = 0;
  if (decodeDecision(77 + term(a, 0) + 2 * term(b, 0)))
    chroma = 1 + decodeDecision(81 + term(a, 1) + 2 * term(b, 1));
  return luma | (chroma << 4);
}

// coded_block_flag of a block of ctxBlockCat 0 to 4 (plane: 0 luma, 1 Cb, 2 Cr).
template <class Engine>
[[gnu::always_inline]] inline int CabacDecoder::decodeCodedBlockFlag(Engine& e, const NeighbourContext& n,
                                                                     int cat, int plane, int blk) {
  // A missing neighbour counts as coded here, the opposite of its effect in the coded block
  // pattern.
  auto dcTerm = [&](const NeighbourLocation& l) {
    if (!l.mb || l.mb->kind == kMbIPcm) return 1;
    return (l.mb->cbfDc >> plane) & 1;
  };
  int a, b;
  if (cat == 0 || cat == 3) {
    a = dcTerm(LocateNeighbour(n, -1, 0, 16, 16));
    b = dcTerm(LocateNeighbour(n, 0, -1, 16, 16));
  } else {
    const bool chroma = cat == 4;
    const int w = chroma ? 8 : 16, h = chroma ? n.chromaRows : 16;
    // Chroma blocks are numbered two to a row, so block 5 lies at x = 4, y = 8.
    const int x = chroma ? 4 * (blk & 1) : BlockX(blk), y = chroma ? 4 * (blk >> 1) : BlockY(blk);
    auto term = [&](const NeighbourLocation& l) {
      if (!l.mb || l.mb->kind == kMbIPcm) return 1;
      const int idx = chroma ? 2 * (l.yW / 4) + l.xW / 4 : Luma4x4BlkIdx(l.xW, l.yW);
      // Blocks of the current macroblock are looked up in the same masks, so the residual code
      // must set a block's bit before reading the next flag.
      return (l.mb->cbf[plane] >> idx) & 1;
    };
    a = term(chroma ? LocateChromaNeighbour(n, x - 1, y) : LocateNeighbour(n, x - 1, y, w, h));
    b = term(chroma ? LocateChromaNeighbour(n, x, y - 1) : LocateNeighbour(n, x, y - 1, w, h));
  }
  // Four models per category: category 2 with the left block coded and the upper one not uses 85 +
  // 8 + 1 = 94.
  return e.decision(contexts_[85 + kCbfCatOffset[cat] + a + 2 * b].state);
}

namespace {

// ctxIdxInc of a level's first bin after a level of 1, from the one before:
// 0 stays once a level above 1 has been read, else one more up to 4.
constexpr uint8_t kFirstBinIncAfterOne[5] = {0, 2, 3, 4, 4};

// Clears the 16 coefficients of a 4x4 block (16-byte aligned) with four
// 16-byte stores.
[[gnu::always_inline]] inline void ClearBlock16(int32_t* p) {
  using Lanes = int32_t __attribute__((vector_size(16)));
  Lanes* v = reinterpret_cast<Lanes*>(__builtin_assume_aligned(p, 16));
  v[0] = v[1] = v[2] = v[3] = Lanes{};
}

// One block with the engine in `e`: the significance map, then the levels in
// reverse scan order, each handed to store(scanIndex, level) as it is read.
// Kind: 5 the 8x8 blocks, 3 the chroma DC blocks, 0 every other category, so
// that the significance map's context choice is fixed per copy. Contexts: the
// category's significant_coeff_flag, last_significant_coeff_flag and
// coeff_abs_level_minus1 models. 1 when a level is longer than any this
// decoder's sample depths allow.
template <int Kind, class Engine, class Store>
[[gnu::always_inline]] inline int DecodeResidualLevels(Engine& e, CabacContextModel* sig,
                                                       CabacContextModel* last, CabacContextModel* abs,
                                                       int numCoeff, bool field, int numC8x8, Store&& store) {
  uint8_t significant[64];  // the scan positions of the nonzero levels
  int count = 0;
  int i = 0;
  const uint16_t* inc8x8 = kCabacSigLastInc8x8.inc[field ? 1 : 0];
  // The last position has no flags of its own: getting there without a last flag means that its
  // coefficient is nonzero.
  for (; i < numCoeff - 1; ++i) {
    int sigInc = i, lastInc = i;
    if constexpr (Kind == 3) {
      // For 4:2:2 two positions share a model (0, 0, 1, 1, 2, 2, 2); for 4:2:0 they run 0, 1, 2.
      sigInc = lastInc = std::min(i / numC8x8, 2);
    } else if constexpr (Kind == 5) {
      const unsigned inc = inc8x8[i];
      sigInc = int(inc & 0xFF);
      lastInc = int(inc >> 8);
    }
    if (e.decision(sig[sigInc].state)) {
      significant[count++] = uint8_t(i);
      if (e.decision(last[lastInc].state)) break;
    }
  }
  // A break leaves i below this value, so the inferred coefficient is added just when no last flag
  // was 1. Hence count is at least 1 from here on.
  if (i == numCoeff - 1) significant[count++] = uint8_t(numCoeff - 1);
  // ctxIdxInc of the first bin (1 + levels of 1 so far, at most 4; 0 after a
  // level above 1) and the models of the further bins (5 + levels above 1,
  // at most 4, 3 for the chroma DC).
  int firstInc = 1;
  CabacContextModel* rest = abs + 5;
  CabacContextModel* const restLast = abs + (Kind == 3 ? 8 : 9);
  for (int k = count - 1; k >= 0; --k) {
    int level = 1;  // coeff_abs_level_minus1 + 1
    if (!e.decision(abs[firstInc].state)) {
      firstInc = kFirstBinIncAfterOne[firstInc];
    } else {
      // All further bins of one level use this model; rest moves on after the level is complete.
      uint8_t& state = rest->state;
      level = 2;
      while (level < 15 && e.decision(state)) ++level;
      if (level == 15) {
        // The Exp-Golomb suffix: its unary prefix, then its m bits in one step.
        const int m = e.bypassOnes();
        // A run of 16 ones may still be complete, so one more bit is read: 0 ends the prefix, 1
        // makes the level too long and fails the block.
        if (m == kMaxSuffixPrefix && e.bypass()) return 1;
        // With m = 3 and suffix bits 101 the level is 15 + 7 + 5 = 27. With m = 0 there are no
        // bits to fetch.
        level += (1 << m) - 1 + (m ? int(e.bypassBins(m)) : 0);
      }
      firstInc = 0;
      rest += rest != restLast;
    }
    // The sign bit becomes 0 or -1, and the next line negates without a branch: for 5, (5 ^ -1) +
    // 1 = -5.
    const int sign = -e.bypass();
    store(significant[k], (level ^ sign) - sign);
  }
  return 0;
}

}  // namespace

template <class Engine>
[[gnu::always_inline]] inline int CabacDecoder::decodeDcBlock(Engine& e, int cat, int numCoeff, bool field,
                                                              int32_t* levels) {
  // The block reader hands over nonzero levels alone, so the zeros must be in place beforehand.
  if (cat == 0 || cat == 3)
    for (int i = 0; i < numCoeff; ++i) levels[i] = 0;
  return decodeResidualBlock(
      e, cat, numCoeff, field, [levels](int i, int32_t v) __attribute__((always_inline)) { levels[i] = v; });
}

template <class Engine, class Store>
[[gnu::always_inline]] inline int CabacDecoder::decodeResidualBlock(Engine& e, int cat, int numCoeff,
                                                                    bool field, Store&& store) {
  CabacContextModel* sig;
  CabacContextModel* last;
  CabacContextModel* abs;
  // Category 5 lies beyond the offset tables, so it must be split off before they are indexed. In
  // both branches field and frame blocks have separate models for the map but share those for the
  // levels.
  if (cat == 5) {
    sig = contexts_ + (field ? 436 : 402);
    last = contexts_ + (field ? 451 : 417);
    abs = contexts_ + 426;
  } else {
    sig = contexts_ + (field ? 277 : 105) + kSigCatOffset[cat];
    last = contexts_ + (field ? 338 : 166) + kSigCatOffset[cat];
    abs = contexts_ + 227 + kAbsCatOffset[cat];
  }
  const int numC8x8 = sps->ChromaArrayType == 2 ? 2 : 1;
  return cat == 5   ? DecodeResidualLevels<5>(e, sig, last, abs, numCoeff, field, numC8x8, store)
         : cat == 3 ? DecodeResidualLevels<3>(e, sig, last, abs, numCoeff, field, numC8x8, store)
                    : DecodeResidualLevels<0>(e, sig, last, abs, numCoeff, field, numC8x8, store);
}

// The engine in locals for the whole residual, written back on every exit.
template <class Engine>
int CabacDecoder::decodeResidual(Engine& engine, MacroblockRecord& rec, NeighbourContext& n) {
  Engine e = engine;
  const int result = decodeResidualWith(e, rec, n);
  engine = e;
  return result;
}

// The levels go scaled straight into the record's blocks. Only what
// reconstruction reads is cleared first: all of an Intra16x16 luma plane, the
// coded blocks of the others and the chroma DC values; the blocks without
// coefficients are marked empty, so that reconstruction reads none of them.
template <class Engine>
[[gnu::always_inline]] inline int CabacDecoder::decodeResidualWith(Engine& e, MacroblockRecord& rec,
                                                                   NeighbourContext& n) {
  NeighbourMbInfo& info = CurrentMbInfo(n);
  // Field macroblocks of an MBAFF frame and all macroblocks of a field picture use the field scan
  // and the field models.
  const bool field = rec.fieldDecoding || fieldPicture;
  const uint8_t* scan4 = field ? kFieldScan4x4.data() : kZigZag4x4.data();
  const uint8_t* scan8 = field ? kFieldScan8x8.data() : kZigZag8x8.data();
  int32_t levels[16];
  int32_t* coeff = rec.coefficients[0];
  const LevelScaler scale4(dequant.qp[0], 4), scale8(dequant.qp[0], 6);
  const int16_t* ls4 = dequant.ls4x4[0];
  const int16_t* ls8 = dequant.ls8x8[0];
  const bool i16 = rec.kind == kMbI16x16;
  if (i16) {
    for (int blk = 0; blk < 16; ++blk) ClearBlock16(coeff + 16 * blk);
    // The DC flag is read even when the coded block pattern has no luma bits, since the pattern
    // covers just the AC blocks of Intra16x16.
    if (decodeCodedBlockFlag(e, n, 0, 0, 0)) {
      info.cbfDc |= 1;
      if (decodeDcBlock(e, 0, 16, field, levels)) return 1;
      storeLumaDc(rec, 0, levels, scan4);
    }
  }
  for (int q = 0; q < 4; ++q) {
    if (!(rec.codedBlockPattern & (1 << q))) continue;
    if (rec.kind == kMbINxN && rec.transform8x8) {
      // No coded_block_flag is read for an 8x8 block. Its four 4x4 blocks are marked as coded for
      // later neighbours: quadrant 2 sets 0x0F00.
      info.cbf[0] |= uint16_t(0xF << (4 * q));
      int32_t* block = coeff + 64 * q;
      for (int part = 0; part < 4; ++part) ClearBlock16(block + 16 * part);
      if (decodeResidualBlock(
              e, 5, 64, field, [&](int i, int32_t v) __attribute__((always_inline)) {
                const int idx = scan8[i];
                block[idx] = scale8(v, ls8[idx]);
              }))
        return 1;
      continue;
    }
    for (int part = 0; part < 4; ++part) {
      const int blk = 4 * q + part;
      if (!decodeCodedBlockFlag(e, n, i16 ? 1 : 2, 0, blk)) continue;
      info.cbf[0] |= uint16_t(1 << blk);
      int32_t* block = coeff + 16 * blk;
      if (!i16) ClearBlock16(block);
      // The AC blocks of Intra16x16 start at scan position 1 and have 15 levels; position 0
      // belongs to the DC value already stored.
      const uint8_t* scan = scan4 + (i16 ? 1 : 0);
      if (decodeResidualBlock(
              e, i16 ? 1 : 2, i16 ? 15 : 16, field, [&](int i, int32_t v) __attribute__((always_inline)) {
                const int idx = scan[i];
                block[idx] = scale4(v, ls4[idx]);
              }))
        return 1;
    }
  }
  info.emptyBlocks[0] = uint16_t(~info.cbf[0]);
  const int cat = sps->ChromaArrayType;
  const int chroma = rec.codedBlockPattern >> 4;
  const int blocks = cat == 1 ? 4 : 8;
  // Cleared whatever the pattern says, so that zeros stand there when neither component has DC
  // levels.
  ClearBlock16(rec.coefficients[2]);
  if (chroma) {
    // Both components' levels (Cb's from 0, Cr's from 8), 0 for one without.
    int32_t dcLevels[16] = {};
    bool coded = false;
    for (int c = 0; c < 2; ++c) {
      if (!decodeCodedBlockFlag(e, n, 3, 1 + c, 0)) continue;
      // Bit 1 for Cb and bit 2 for Cr, matching the plane number decodeCodedBlockFlag shifts by.
      info.cbfDc |= uint8_t(2 << c);
      coded = true;
      if (decodeDcBlock(e, 3, blocks, field, dcLevels + 8 * c)) return 1;
    }
    if (coded) storeChromaDc(rec, dcLevels, cat);
  }
  if (chroma == 2) {
    for (int c = 0; c < 2; ++c) {
      const LevelScaler scaleC(dequant.qp[1 + c], 4);
      const int16_t* lsC = dequant.ls4x4[1 + c];
      for (int k = 0; k < blocks; ++k) {
        if (!decodeCodedBlockFlag(e, n, 4, 1 + c, k)) continue;
        info.cbf[1 + c] |= uint16_t(1 << k);
        // Each component has room for 8 blocks of 16 coefficients: block 3 of Cr starts at 128 +
        // 48 = 176.
        int32_t* block = rec.coefficients[1] + 128 * c + 16 * k;
        ClearBlock16(block);
        if (decodeResidualBlock(
                e, 4, 15, field, [&](int i, int32_t v) __attribute__((always_inline)) {
                  const int idx = scan4[i + 1];
                  block[idx] = scaleC(v, lsC[idx]);
                }))
          return 1;
      }
      info.emptyBlocks[1 + c] = uint16_t(~info.cbf[1 + c]);
    }
  }
  return 0;
}

// Returns 0 when the macroblock is complete, 1 on damaged data, and 2 after I_PCM, when the caller
// must restart the engine at pcmEnd_.
template <class Engine>
int CabacDecoder::decodeMacroblock(Engine& e, MacroblockRecord& rec, SliceWorker& worker) {
  auto decodeDecision = [&](int ctxIdx) __attribute__((always_inline)) {
    return e.decision(contexts_[ctxIdx].state);
  };
  NeighbourContext& n = worker.neighbours;
  const int cat = sps->ChromaArrayType;
  // The flag is read with the first macroblock of a pair and kept in pairFieldFlag for the second.
  if (mbaffFrameFlag && n.pairState == 0) {
    const int w = n.widthInMbs, a = n.mbAddr;
    // The address comparisons keep pairs from before the slice's first one out of the context
    // choice.
    const bool leftField = n.mbX > 0 && a - 1 >= n.firstMb && n.left[0].field;
    const bool topField = a - w >= n.firstMb && n.above[n.mbX][0].field;
    pairFieldFlag = uint32_t(decodeDecision(70 + leftField + topField));
  }
  rec.fieldDecoding = mbaffFrameFlag ? uint8_t(pairFieldFlag) : 0;
  // Needs the field flag, and must precede the neighbour lookups below, which work on the state it
  // sets up.
  BeginMacroblock(n, rec.fieldDecoding);
  NeighbourMbInfo& info = CurrentMbInfo(n);
  const int mbType = decodeMbTypeI(e, n);
  if (mbType == 25) {
    rec.kind = kMbIPcm;
    rec.codedBlockPattern = 0;
    rec.qpDelta = 0;
    rec.transform8x8 = 0;
    std::memset(rec.prevIntraPredModeFlag, 0, 16);
    std::memset(rec.remIntraPredMode, 0, 16);
    // The samples from the next byte boundary; the engine starts again after them.
    const int64_t pcmStart = (e.position() + 7) & ~int64_t(7);
    // A separate reader takes the samples, so the slice's own reader stays where it was.
    BitReader r;
    InitBitReader(r, reader->start, size_t(reader->end - reader->start));
    SeekBitReader(r, pcmStart);
    const int depthY = sps->bit_depth_luma_minus8 + 8, depthC = sps->bit_depth_chroma_minus8 + 8;
    int32_t* samples = &rec.coefficients[0][0];
    for (int i = 0; i < 256; ++i) samples[i] = int32_t(ReadBits(r, depthY));
    const int chromaSamples = cat == 1 ? 128 : 256;
    for (int i = 0; i < chromaSamples; ++i) samples[256 + i] = int32_t(ReadBits(r, depthC));
    // 8-bit 4:2:0 samples take 2048 + 1024 = 3072 bits.
    pcmEnd_ = pcmStart + 256 * depthY + chromaSamples * depthC;
    info.kind = kMbIPcm;
    // Later macroblocks see DC prediction (mode 2), full coefficient counts and all blocks coded.
    std::memset(info.intraModes, 2, sizeof info.intraModes);
    std::memset(info.totalCoeff, 16, sizeof info.totalCoeff);
    info.cbf[0] = info.cbf[1] = info.cbf[2] = 0xFFFF;
    info.cbfDc = 7;
    prevQpDeltaNonZero_ = 0;
    return 2;
  } else {
    if (mbType == 0) {
      rec.kind = kMbINxN;
      const NeighbourLocation a = LocateNeighbour(n, -1, 0, 16, 16), b = LocateNeighbour(n, 0, -1, 16, 16);
      rec.transform8x8 =
          uint8_t(decodeDecision(399 + (a.mb && a.mb->transform8x8) + (b.mb && b.mb->transform8x8)));
      // An 8x8 block keeps its mode at the index of its first 4x4 block: 0, 4, 8 and 12.
      const int count = rec.transform8x8 ? 4 : 16, step = rec.transform8x8 ? 4 : 1;
      for (int k = 0; k < count; ++k) {
        rec.prevIntraPredModeFlag[k * step] = uint8_t(decodeDecision(68));
        if (!rec.prevIntraPredModeFlag[k * step]) {
          // The lowest bit comes first: bins 1, 1, 0 give mode 3.
          int rem = decodeDecision(69);
          rem |= decodeDecision(69) << 1;
          rem |= decodeDecision(69) << 2;
          rec.remIntraPredMode[k * step] = uint8_t(rem);
        }
      }
    } else {
      rec.kind = kMbI16x16;
      rec.transform8x8 = 0;
      rec.intra16x16PredMode = uint8_t((mbType - 1) & 3);
      // mb_type 15 gives prediction mode 14 & 3 = 2, all luma bits since it is at least 13, and
      // chroma (14 >> 2) % 3 = 0.
      rec.codedBlockPattern = uint8_t((mbType >= 13 ? 15 : 0) | ((((mbType - 1) >> 2) % 3) << 4));
    }
    {
      const NeighbourLocation a = LocateNeighbour(n, -1, 0, 16, 16), b = LocateNeighbour(n, 0, -1, 16, 16);
      auto term = [](const NeighbourLocation& l) {
        return l.mb && l.mb->kind != kMbIPcm && l.mb->chromaPredModeNonZero ? 1 : 0;
      };
      int mode = 0;
      if (decodeDecision(64 + term(a) + term(b))) {
        mode = 1;
        while (mode < 3 && decodeDecision(67)) ++mode;
      }
      rec.intraChromaPredMode = uint8_t(mode);
    }
    if (rec.kind == kMbINxN) rec.codedBlockPattern = uint8_t(decodeCodedBlockPattern(e, n));
    int delta = 0;
    // I_NxN without coefficients carries no QP delta; it then counts as 0, also for the next
    // macroblock's context.
    if (rec.kind == kMbI16x16 || rec.codedBlockPattern != 0) {
      // Bounds the unary code, which damaged data could stretch without end, and keeps the delta
      // within int8_t. It is 52 for 8-bit luma and 64 for 10-bit.
      const int limit = 2 * (26 + sps->QpBdOffsetY / 2);
      int k = 0;
      if (decodeDecision(60 + prevQpDeltaNonZero_)) {
        k = 1;
        if (decodeDecision(62)) {
          k = 2;
          while (decodeDecision(63)) {
            if (++k > limit) {
              endOfSlice_ = 1;
              return 1;
            }
          }
        }
      }
      // Maps 1, 2, 3, 4 to 1, -1, 2, -2.
      delta = (k & 1) ? (k + 1) / 2 : -(k / 2);
    }
    rec.qpDelta = int8_t(delta);
    prevQpDeltaNonZero_ = delta != 0;
    // Stored before the residual is read, as the coded block flags also consult the current
    // macroblock's own entry.
    info.kind = uint8_t(rec.kind);
    info.transform8x8 = rec.transform8x8;
    info.codedBlockPattern = rec.codedBlockPattern;
    info.chromaPredModeNonZero = rec.intraChromaPredMode != 0;
    // Must precede the residual, whose levels are scaled with dequant as they are read.
    SetMacroblockQp(*this, delta, worker, cat);
    if (decodeResidual(e, rec, n)) {
      endOfSlice_ = 1;
      return 1;
    }
  }
  return 0;
}

int CabacDecoder::decodeSliceData(MacroblockRecord& rec, SliceWorker& worker) {
  rec.mbAddress = worker.mbCounter;
  const int cat = sps->ChromaArrayType;
  if (cat != 1 && cat != 2) return 1;  // 4:4:4 needs contexts beyond the 460 of I slices in 4:2:x
  // The engine is picked once per macroblock, so the code inside is compiled for one engine and
  // does not test for it at each bin.
  const int result =
      useReference_ ? decodeMacroblock(reference_, rec, worker) : decodeMacroblock(engine_, rec, worker);
  if (result == 1) return 1;
  // This may switch engines, so the lines below test useReference_ again.
  if (result == 2) startEngineAt(pcmEnd_);
  const NeighbourContext& n = worker.neighbours;
  // In an MBAFF frame end_of_slice_flag follows the second macroblock of a pair; reading it after
  // the first would consume a bin of the next macroblock.
  if (!mbaffFrameFlag || n.pairState == 1)
    endOfSlice_ = uint8_t(useReference_ ? reference_.terminate() : engine_.terminate());
  // A position beyond the data means that the macroblock was decoded from bits that do not exist,
  // so it is reported as failed.
  if ((useReference_ ? reference_.position() : engine_.position()) > endBit_) {
    endOfSlice_ = 1;
    return 1;
  }
  return 0;
}

}  // namespace avci
