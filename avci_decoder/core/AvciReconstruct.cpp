#include "avci_decoder/core/AvciReconstruct.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace avci {

namespace {

// Without a branch: the flags and remainders are as good as random. The
// choice is made by a mask, as the compiler turns a conditional choice into a
// branch (mispredicted for about every other block).
inline int CodedMode(int pred, uint8_t prevFlag, uint8_t rem) {
  const int coded = rem + (rem >= pred ? 1 : 0);
  const int usePred = -int(prevFlag != 0);
  return coded + ((pred - coded) & usePred);
}

// The predicted mode of a block from its neighbours' modes (-1: not
// available): the lesser, or DC (2) when either is not available.
inline int PredictedMode(int a, int b) {
  const int least = std::min(a, b);
  return least < 0 ? 2 : least;
}

// The neighbourhood of one plane of the current macroblock: the row above
// (top-left corner, 16 top, 8 top-right), the column to the left, their
// availability, and the block being reconstructed.
struct Neighbourhood {
  uint16_t top[1 + 24];  // top[0] the corner
  uint16_t left[16];
  bool hasTop, hasTopRight, hasTopLeft, hasLeft;
  const uint16_t* out;  // reconstructed samples so far, 16 a row
};

// Samples of a neighbour that is not available read as the mid value, as in
// the 8x8 reference filter: a damaged macroblock whose mode needs one then
// predicts the same samples on every run instead of from stale memory.
void FillMid(uint16_t* out, int count, int bitDepth) {
  std::fill(out, out + count, uint16_t(1u << (bitDepth - 1)));
}

void GatherLuma(const NeighbourContext& n, Neighbourhood& h, const uint16_t* out, int bitDepth) {
  h.hasTopLeft = FetchLumaTopLeft(n, h.top);
  if (!h.hasTopLeft) FillMid(h.top, 1, bitDepth);
  h.hasTop = FetchLumaTop(n, h.top + 1);
  if (!h.hasTop) FillMid(h.top + 1, 16, bitDepth);
  h.hasTopRight = FetchLumaTopRight(n, h.top + 17);
  if (!h.hasTopRight) FillMid(h.top + 17, 8, bitDepth);
  h.hasLeft = FetchLumaLeft(n, h.left);
  if (!h.hasLeft) FillMid(h.left, 16, bitDepth);
  h.out = out;
}

// The kernel arrays of the block of size BS at (bx, by): top[0] corner, then
// 2 BS top and top-right samples; left[0] corner, then BS left samples.
// Answers the availability flags. The top row and its corner are one run of
// the macroblock's row above (the top-right samples of the last column
// follow its top samples there) or of the block row above; a top-right that
// is not available there is replaced by the last top sample.
template <int BS>
unsigned BlockNeighbours(const Neighbourhood& h, int bx, int by, bool topRightInside, uint16_t* top,
                         uint16_t* left) {
  bool t, tr, tl, l;
  if (by == 0) {
    t = h.hasTop;
    tr = bx + BS < 16 ? h.hasTop : h.hasTopRight;
    tl = bx == 0 ? h.hasTopLeft : h.hasTop;
    std::memcpy(top, h.top + bx, (2 * BS + 1) * 2);
  } else {
    t = true;
    const uint16_t* row = h.out + 16 * (by - 1);
    tr = topRightInside && bx + BS < 16;
    if (bx == 0) {
      tl = h.hasLeft;
      top[0] = h.left[by - 1];
      std::memcpy(top + 1, row, 2 * BS * 2);
    } else {
      tl = true;
      std::memcpy(top, row + bx - 1, (2 * BS + 1) * 2);
    }
  }
  if (bx == 0) {
    l = h.hasLeft;
    std::memcpy(left + 1, h.left + by, BS * 2);
  } else {
    l = true;
    const uint16_t* col = h.out + 16 * by + bx - 1;
    if constexpr (std::endian::native == std::endian::little) {
      // Four samples a word: the kernels load the column right after, and a
      // load finds its data in one store, not waiting for four.
      for (int q = 0; q < BS; q += 4) {
        const uint64_t v = uint64_t(col[16 * q]) | uint64_t(col[16 * (q + 1)]) << 16 |
                           uint64_t(col[16 * (q + 2)]) << 32 | uint64_t(col[16 * (q + 3)]) << 48;
        std::memcpy(left + 1 + q, &v, 8);
      }
    } else {
      for (int i = 0; i < BS; ++i) left[1 + i] = col[16 * i];
    }
  }
  left[0] = top[0];
  if (t && !tr) {
    for (int i = 0; i < BS; ++i) top[1 + BS + i] = top[BS];
    tr = true;
  }
  return (l ? 1u : 0u) | (t ? 2u : 0u) | (tr ? 4u : 0u) | (tl ? 8u : 0u);
}

// Whether the 4x4 block n has its top-right neighbour inside the macroblock
// already reconstructed (blocks 3, 7, 11, 13 and 15 have not).
bool TopRightInside4x4(int blk) { return !(blk == 3 || blk == 7 || blk == 11 || blk == 13 || blk == 15); }

// The 4x4 blocks whose 8x8 quadrant coded_block_pattern bits 0-3 mark coded:
// bit k of the pattern to bits 4k to 4k + 3.
constexpr uint16_t kQuadrantBlocks[16] = {0x0000, 0x000F, 0x00F0, 0x00FF, 0x0F00, 0x0F0F, 0x0FF0, 0x0FFF,
                                          0xF000, 0xF00F, 0xF0F0, 0xF0FF, 0xFF00, 0xFF0F, 0xFFF0, 0xFFFF};

// Whether a block of DC value dc alone has a residual other than zero.
inline bool DcResidual(int32_t dc) { return ((dc + 32) >> 6) != 0; }

void ReconstructLumaPlane(MacroblockRecord& rec, NeighbourContext& n, const AvciDsp& dsp, int plane,
                          uint16_t* out, int bitDepth, const NeighbourMbInfo& info) {
  const uint8_t* modes = info.intraModes;
  const unsigned empty = info.emptyBlocks[plane];
  SelectNeighbourPlane(n, plane);
  Neighbourhood h;
  GatherLuma(n, h, out, bitDepth);
  int32_t* coeff = rec.coefficients[plane];
  alignas(16) uint16_t top[1 + 16], left[1 + 16];
  if (rec.kind == kMbI16x16) {
    unsigned flags = (h.hasLeft ? 1u : 0u) | (h.hasTop ? 2u : 0u) | (h.hasTopLeft ? 8u : 0u);
    std::memcpy(top, h.top, 17 * 2);
    left[0] = h.top[0];
    std::memcpy(left + 1, h.left, 32);
    if (rec.intra16x16PredMode < 4)
      dsp.intra16x16[rec.intra16x16PredMode](flags, top + 1, left + 1, out, 32, bitDepth);
    for (int blk = 0; blk < 16; ++blk) {
      int32_t* block = coeff + 16 * blk;
      // A block without AC coefficients: its DC value alone, none when that
      // rounds to zero (the prediction is in range, so adding zero keeps it).
      uint16_t* dst = out + 16 * BlockY(blk) + BlockX(blk);
      if ((empty >> blk) & 1) {
        if (!DcResidual(block[0])) continue;
        dsp.inverseTransformDcOnly(block[0], block);
        dsp.addResidual4x4(dst, 16, block, bitDepth);
      } else {
        dsp.inverseTransformAdd4x4(dst, 16, block, bitDepth);
      }
    }
    return;
  }
  // The blocks with coefficients: in a coded quadrant and not known empty.
  const unsigned coded = kQuadrantBlocks[rec.codedBlockPattern & 15] & ~empty;
  // The predictors are looked up before the blocks: their calls follow the
  // modes, as good as random, and a mispredicted call is found out sooner
  // when its target does not wait on two loads.
  if (rec.transform8x8) {
    LumaPredictor predict[4];
    for (int k = 0; k < 4; ++k) predict[k] = dsp.intra8x8Unfiltered[modes[4 * k]];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int bx = 8 * (k & 1), by = 8 * (k >> 1);
      const unsigned flags = BlockNeighbours<8>(h, bx, by, k == 2, top, left);
      uint16_t* dst = out + 16 * by + bx;
      predict[k](flags, top + 1, left + 1, dst, 32, bitDepth);
      // An uncoded block's residual is zero: the prediction stands (and its
      // coefficients need not have been cleared).
      if ((coded >> (4 * k)) & 15) dsp.inverseTransformAdd8x8(dst, 16, coeff + 64 * k, bitDepth);
    }
    return;
  }
  // Unrolled: each block's position and which of its neighbours lie inside
  // the macroblock are then constants.
  LumaPredictor predict[16];
  for (int blk = 0; blk < 16; ++blk) predict[blk] = dsp.intra4x4[modes[blk]];
#pragma GCC unroll 16
  for (int blk = 0; blk < 16; ++blk) {
    const int bx = BlockX(blk), by = BlockY(blk);
    const unsigned flags = BlockNeighbours<4>(h, bx, by, TopRightInside4x4(blk), top, left);
    uint16_t* dst = out + 16 * by + bx;
    predict[blk](flags, top + 1, left + 1, dst, 32, bitDepth);
    if ((coded >> blk) & 1) dsp.inverseTransformAdd4x4(dst, 16, coeff + 16 * blk, bitDepth);
  }
}

// DcResidual of any of a component pair's blocks (Cb's dc[k], Cr's dc[8 + k])
// without a branch: (dc + 32) >> 6 is 0 just when dc + 32 lies in [0, 63]. A
// fixed count, so that the test is a few vector ORs.
template <int Blocks>
bool AnyDcResidual(const int32_t* dc) {
  uint32_t outside = 0;
  for (int k = 0; k < Blocks; ++k) outside |= (uint32_t(dc[k]) + 32u) | (uint32_t(dc[8 + k]) + 32u);
  return outside >= 64;
}

void ReconstructChroma(MacroblockRecord& rec, NeighbourContext& n, const AvciDsp& dsp, int bitDepth,
                       const NeighbourMbInfo& info) {
  const int rows = n.chromaRows, blocks = rows / 2;
  uint16_t* out = rec.chromaOut;
  const unsigned mask = (1u << blocks) - 1;
  const unsigned acCb = rec.codedBlockPattern >= 32 ? ~unsigned(info.emptyBlocks[1]) & mask : 0u;
  const unsigned acCr = rec.codedBlockPattern >= 32 ? ~unsigned(info.emptyBlocks[2]) & mask : 0u;
  // Without AC coefficients each block's residual is its DC value alone,
  // added straight from the DC values, none when they all round to zero (the
  // prediction is in range, so adding zero keeps it).
  const bool dcOnly = (acCb | acCr) == 0;
  bool residual = !dcOnly;
  if (dcOnly)
    residual = rows == 16 ? AnyDcResidual<8>(rec.coefficients[2]) : AnyDcResidual<4>(rec.coefficients[2]);
  alignas(16) uint16_t top[2 + 16], left[2 + 32];
  if (rec.intraChromaPredMode <= 3) {
    const bool hasTopLeft = FetchChromaTopLeft(n, top);
    if (!hasTopLeft) FillMid(top, 2, bitDepth);
    const bool hasTop = FetchChromaTop(n, top + 2);
    if (!hasTop) FillMid(top + 2, 16, bitDepth);
    const bool hasLeft = FetchChromaLeft(n, left + 2);
    if (!hasLeft) FillMid(left + 2, 2 * rows, bitDepth);
    left[0] = top[0];
    left[1] = top[1];
    const unsigned flags = (hasLeft ? 1u : 0u) | (hasTop ? 2u : 0u) | (hasTopLeft ? 8u : 0u);
    dsp.intraChroma[rec.intraChromaPredMode](top + 2, left + 2, out, 32, rows == 16, flags, bitDepth);
  } else {
    // A mode the syntax does not have (damaged data) predicts the mid value,
    // as DC prediction does without neighbours: the block then depends on the
    // stream alone, not on what this task's record held before.
    FillMid(top, 2 + 16, bitDepth);
    FillMid(left, 2 + 2 * rows, bitDepth);
    dsp.intraChroma[0](top + 2, left + 2, out, 32, rows == 16, 0u, bitDepth);
  }
  if (!residual) return;
  if (dcOnly) {
    dsp.addResidualChromaDc(out, rec.coefficients[2], rows, bitDepth);
    return;
  }
  // Each block with its DC value; a block without AC coefficients is its DC
  // value alone, whatever its other entries hold.
  dsp.inverseTransformAddChroma(out, rec.coefficients[1], rec.coefficients[1] + 128, rec.coefficients[2],
                                acCb, acCr, rows, bitDepth);
}

void StorePcmSamples(MacroblockRecord& rec, int chromaFormat) {
  const int32_t* s = &rec.coefficients[0][0];
  auto narrow = [](int32_t v) { return uint16_t(std::clamp(v, -32768, 32767)); };
  for (int i = 0; i < 256; ++i) rec.lumaOut[i] = narrow(s[i]);
  const int32_t* c = s + 256;
  if (chromaFormat == 3) {
    for (int i = 0; i < 512; ++i) rec.chromaOut[i] = narrow(c[i]);
    return;
  }
  const int count = chromaFormat == 1 ? 64 : 128;
  for (int i = 0; i < count; ++i) {
    rec.chromaOut[2 * i] = narrow(c[i]);
    rec.chromaOut[2 * i + 1] = narrow(c[count + i]);
  }
}

}  // namespace

void PredictIntraModes(NeighbourContext& n, const MacroblockRecord& rec) {
  NeighbourMbInfo& info = CurrentMbInfo(n);
  if (rec.kind != kMbINxN) {
    std::memset(info.intraModes, 2, sizeof info.intraModes);
    return;
  }
  if (rec.transform8x8) {
    // The neighbours outside are those BeginMacroblock located: left of rows
    // 0 and 8 (column 15 of the left macroblock, 8x8 block 1 or 3) and above
    // columns 0 and 8 (the row above's last rows, 8x8 blocks 2 and 3); the
    // others are the blocks before inside, blocks 1 (left) and 2 (above) of
    // the same 8x8 block, whose four entries are equal. -1: not available.
    // The neighbour 8x8 block's mode is read at its 4x4 block n = 1 (left) or
    // 2 (above); 3 for block 2 of a frame macroblock beside a field pair.
    auto outside = [](const NeighbourLocation& loc, int blk) {
      return loc.mb ? int(loc.mb->intraModes[blk]) : -1;
    };
    auto leftBlock = [](const NeighbourLocation& loc) { return 4 * (2 * (loc.yW >> 3) + 1); };
    const NeighbourLocation& left0 = n.lumaLeft[0];
    const NeighbourLocation& left2 = n.lumaLeft[2];
    const int nA2 = n.mbaff && !n.fieldMb && left2.mb && left2.mb->field ? 3 : 1;
    const int a0 = outside(left0, leftBlock(left0) + 1), a2 = outside(left2, leftBlock(left2) + nA2);
    const int b0 = outside(n.lumaTop, 10), b1 = outside(n.lumaTop, 14);
    const int m0 = CodedMode(PredictedMode(a0, b0), rec.prevIntraPredModeFlag[0], rec.remIntraPredMode[0]);
    const int m1 = CodedMode(PredictedMode(m0, b1), rec.prevIntraPredModeFlag[4], rec.remIntraPredMode[4]);
    const int m2 = CodedMode(PredictedMode(a2, m0), rec.prevIntraPredModeFlag[8], rec.remIntraPredMode[8]);
    const int m3 = CodedMode(PredictedMode(m2, m1), rec.prevIntraPredModeFlag[12], rec.remIntraPredMode[12]);
    const uint32_t spread = 0x01010101u;
    const uint32_t modes[4] = {spread * uint32_t(m0), spread * uint32_t(m1), spread * uint32_t(m2),
                               spread * uint32_t(m3)};
    std::memcpy(info.intraModes, modes, 16);
    return;
  }
  // The modes around the 4x4 blocks: row 0 those above the macroblock, column
  // 0 those to its left (-1 when not available), the blocks inside from (1, 1)
  // on as they are worked out.
  int8_t grid[5][5];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const NeighbourLocation a = LocateNeighbour(n, -1, 4 * i, 16, 16);
    grid[i + 1][0] = a.mb ? int8_t(a.mb->intraModes[Luma4x4BlkIdx(a.xW, a.yW)]) : -1;
    const NeighbourLocation b = LocateNeighbour(n, 4 * i, -1, 16, 16);
    grid[0][i + 1] = b.mb ? int8_t(b.mb->intraModes[Luma4x4BlkIdx(b.xW, b.yW)]) : -1;
  }
#pragma GCC unroll 16
  for (int blk = 0; blk < 16; ++blk) {
    const int x = 1 + BlockX(blk) / 4, y = 1 + BlockY(blk) / 4;
    const int pred = PredictedMode(grid[y][x - 1], grid[y - 1][x]);
    const int mode = CodedMode(pred, rec.prevIntraPredModeFlag[blk], rec.remIntraPredMode[blk]);
    grid[y][x] = int8_t(mode);
    info.intraModes[blk] = uint8_t(mode);
  }
}

void ReconstructMacroblock(MacroblockRecord& rec, const SequenceParameterSet& sps, NeighbourContext& n,
                           const AvciDsp& dsp) {
  const int depthY = sps.bit_depth_luma_minus8 + 8, depthC = sps.bit_depth_chroma_minus8 + 8;
  const int chromaFormat = sps.chroma_format_idc;
  if (rec.kind == kMbIPcm) {
    StorePcmSamples(rec, chromaFormat);
    return;
  }
  const NeighbourMbInfo& info = CurrentMbInfo(n);
  if (rec.kind == kMbINxN || rec.kind == kMbI16x16) {
    ReconstructLumaPlane(rec, n, dsp, 0, rec.lumaOut, depthY, info);
    if (chromaFormat == 3) {
      ReconstructLumaPlane(rec, n, dsp, 1, rec.chromaOut, depthC, info);
      ReconstructLumaPlane(rec, n, dsp, 2, rec.chromaOut + 256, depthC, info);
      SelectNeighbourPlane(n, 0);
      return;
    }
  }
  ReconstructChroma(rec, n, dsp, depthC, info);
  SelectNeighbourPlane(n, 0);
}

}  // namespace avci
