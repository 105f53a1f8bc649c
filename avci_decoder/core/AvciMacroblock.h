// The macroblock record that the slice-data decoders fill and reconstruction
// turns into samples, and the per-slice neighbour store: the position, what
// later macroblocks need of earlier ones (edge samples, prediction modes,
// coefficient counts and coded-block flags) and its availability.
#pragma once

#include <cstdint>
#include <cstring>

#include "avci_decoder/core/AvciScans.h"

namespace avci {

enum MacroblockKind : int32_t { kMbINxN = 0, kMbI16x16 = 1, kMbIPcm = 2 };

struct alignas(64) MacroblockRecord {
  uint8_t transform8x8 = 0;
  uint8_t fieldDecoding = 0;
  int32_t kind = 0;
  uint8_t codedBlockPattern = 0;
  int8_t qpDelta = 0;
  uint8_t prevIntraPredModeFlag[16] = {};
  uint8_t remIntraPredMode[16] = {};
  uint8_t intraChromaPredMode = 0;
  uint8_t intra16x16PredMode = 0;
  int32_t mbAddress = 0;
  // Luma (plane 0); Cb and Cr AC blocks (plane 1, Cr from 128) and DC values
  // (plane 2, Cb 0-7, Cr 8-15) for 4:2:0 and 4:2:2; Cb and Cr planes for 4:4:4.
  // Blocks hold coefficients transposed, then residuals row-major.
  alignas(16) int32_t coefficients[3][256] = {};
  uint16_t* lumaOut = nullptr;
  uint16_t* chromaOut = nullptr;
  alignas(16) uint16_t lumaSamples[2][256] = {};  // 16 rows of 16
  alignas(16) uint16_t chromaSamples[512] = {};   // Cb/Cr pairs, 8 a row; or 16x16 Cb then Cr for 4:4:4
};

// What the decoder keeps of a decoded macroblock for the macroblocks after it.
struct NeighbourMbInfo {
  uint8_t kind = 0;
  uint8_t field = 0;  // mb_field_decoding_flag
  uint8_t transform8x8 = 0;
  uint8_t codedBlockPattern = 0;
  uint8_t chromaPredModeNonZero = 0;
  uint8_t qpDeltaNonZero = 0;
  uint8_t cbfDc = 0;  // coded_block_flag of the DC blocks: bit p for plane p (luma DC, Cb DC, Cr DC)
  uint8_t intraModes[16] = {};    // Intra4x4/8x8 modes by luma4x4BlkIdx; 2 when not I_NxN
  int8_t totalCoeff[3][16] = {};  // per plane by block index (chroma4x4BlkIdx for 4:2:0 and 4:2:2)
  uint16_t cbf[3] = {};           // coded_block_flag per plane and block index
  // Blocks known to hold no coefficients (Intra16x16 luma and chroma: no AC
  // coefficients), bit per block index and plane as totalCoeff: reconstruction
  // skips their transform and reads none of their coefficients. Clear means
  // unknown.
  uint16_t emptyBlocks[3] = {};
};

// A neighbouring location: the macroblock that holds it (none when not
// available) and the location inside that macroblock.
struct NeighbourLocation {
  const NeighbourMbInfo* mb = nullptr;
  int xW = 0, yW = 0;
  bool inside = false;  // the current macroblock itself
};

constexpr int kLineMargin = 32;
constexpr int kLineSize = kLineMargin + 32 * 256 + 32;

// Edge samples of one plane (16 entries a macroblock row: 16 luma samples or 8
// Cb/Cr pairs), in two sets so that a row reads the set the row above wrote.
struct PlaneStore {
  alignas(16) uint16_t top[2][kLineSize];
  alignas(16) uint16_t left[2][64];
  alignas(16) uint16_t ownTop[16];  // MBAFF: last row of the pair's top frame macroblock
  int32_t rows = 16;                // rows per macroblock
};

struct NeighbourContext {
  int32_t mbCount = 0;
  int32_t mbAddr = 0;     // macroblock (MBAFF: pair) address
  int32_t pairState = 2;  // 2 without MBAFF, else 0 top, 1 bottom
  int32_t mbX = 0;
  int32_t mbY = 0;
  int32_t firstMb = 0;
  int32_t widthInMbs = 0;
  uint8_t fieldMb = 0;
  int32_t chromaRows = 8;
  uint8_t mbaff = 0;
  int32_t chromaFormat = 2;
  int32_t plane = 0;
  int32_t topSet = 1;
  int32_t leftSet = 1;
  int32_t currentIndex = 0;  // of the current macroblock in `current`
  // Where the current macroblock's top neighbours start in a top line, and
  // whether it is the bottom frame macroblock of an MBAFF pair (whose top is
  // its own pair's top macroblock); set by BeginMacroblock.
  int32_t topOffset = 0;
  uint8_t frameBottom = 0;
  // Availability of the current macroblock's neighbours A (left), B (top),
  // C (top-right), D (top-left) for samples; pair-level ones in MBAFF.
  uint8_t availLeft = 0, availTop = 0, availTopRight = 0, availTopLeft = 0;
  uint8_t pairLeft = 0, pairTop = 0;
  uint8_t leftPairField = 0, topPairField = 0;
  // The luma locations left of rows 0, 4, 8, 12 and above the macroblock (of
  // column 0), derived once by BeginMacroblock for the 4x4 and 8x8 blocks.
  NeighbourLocation lumaLeft[4];
  NeighbourLocation lumaTop;
  NeighbourMbInfo current[2];  // the macroblock (MBAFF: pair) being decoded
  NeighbourMbInfo left[2];
  NeighbourMbInfo above[256][2];
  PlaneStore planes[4];  // 0 luma, 1 and 2 the 4:4:4 chroma planes, 3 interleaved 4:2:0/4:2:2 chroma
};

// Sets up the store and position at a slice start.
void StartSliceNeighbours(NeighbourContext& n, int firstMbInSlice, int widthInMbs, bool mbaff,
                          int chromaFormat);
// At the start of each macroblock, once its field flag is known: availability,
// the neighbour pairs' field flags and a cleared record of the macroblock.
void BeginMacroblock(NeighbourContext& n, bool fieldDecoding);
inline NeighbourMbInfo& CurrentMbInfo(NeighbourContext& n) { return n.current[n.currentIndex]; }
// The location (xN, yN) relative to the current macroblock, for a block grid of
// maxW x maxH (16x16 luma, 8 x chroma rows).
// Locations outside the current macroblock (the derivation of clause 6.4.12).
NeighbourLocation LocateOutsideNeighbour(const NeighbourContext& n, int xN, int yN, int maxW, int maxH);
inline NeighbourLocation LocateNeighbour(const NeighbourContext& n, int xN, int yN, int maxW, int maxH) {
  if (xN >= 0 && xN < maxW && yN >= 0 && yN < maxH) {
    NeighbourLocation loc;
    loc.mb = &n.current[n.currentIndex];
    loc.inside = true;
    loc.xW = xN;
    loc.yW = yN;
    return loc;
  }
  if (maxW == 16 && maxH == 16) {
    if (xN == -1 && (yN & 3) == 0 && unsigned(yN) < 16) return n.lumaLeft[yN >> 2];
    if (yN == -1 && unsigned(xN) < 16) {
      NeighbourLocation loc = n.lumaTop;
      loc.xW = xN;
      return loc;
    }
  }
  return LocateOutsideNeighbour(n, xN, yN, maxW, maxH);
}

// LocateNeighbour for the chroma block grid of 4:2:0 and 4:2:2 (8 x chroma
// rows): the locations above the macroblock, and to its left for 4:2:2, are
// those BeginMacroblock derived for luma, in the chroma block's own rows.
inline NeighbourLocation LocateChromaNeighbour(const NeighbourContext& n, int xN, int yN) {
  const int h = n.chromaRows;
  if (yN == -1 && unsigned(xN) < 8) {
    NeighbourLocation loc = n.lumaTop;
    loc.xW = xN;
    if (loc.mb) loc.yW += h - 16;
    return loc;
  }
  if (xN == -1 && h == 16 && (yN & 3) == 0 && unsigned(yN) < 16) {
    NeighbourLocation loc = n.lumaLeft[yN >> 2];
    if (loc.mb) loc.xW = 7;
    return loc;
  }
  return LocateNeighbour(n, xN, yN, 8, h);
}

inline void SelectNeighbourPlane(NeighbourContext& n, int plane) { n.plane = plane; }

namespace detail {

// The row of the store the current macroblock reads its top neighbours from
// (not for the bottom frame macroblock of an MBAFF pair).
inline const uint16_t* TopRow(const NeighbourContext& n, const PlaneStore& s) {
  return s.top[n.topSet] + kLineMargin + n.topOffset;
}

inline bool FetchTop(const NeighbourContext& n, const PlaneStore& s, uint16_t* out, int count) {
  if (!n.availTop) return false;
  std::memcpy(out, n.frameBottom ? s.ownTop : TopRow(n, s), size_t(count) * 2);
  return true;
}

inline bool FetchTopRight(const NeighbourContext& n, const PlaneStore& s, uint16_t* out, int count) {
  if (!n.availTopRight) return false;
  std::memcpy(out, TopRow(n, s) + (n.mbaff ? 32 : 16), size_t(count) * 2);
  return true;
}

// W entries a row: 1 for luma, 2 for the Cb/Cr pairs.
template <int W>
bool FetchTopLeft(const NeighbourContext& n, const PlaneStore& s, uint16_t* out) {
  if (!n.availTopLeft) return false;
  if (n.frameBottom) {
    const int row = n.leftPairField ? s.rows - 2 : s.rows - 1;
    std::memcpy(out, s.left[n.leftSet] + row * W, W * 2);
  } else {
    std::memcpy(out, TopRow(n, s) - (n.mbaff ? 16 : 0) - W, W * 2);
  }
  return true;
}

// The rows of the left column in order, or every second one for a field
// macroblock of an MBAFF pair; fixed counts, so that the copies unroll.
template <int W, int Rows>
bool FetchLeft(const NeighbourContext& n, const PlaneStore& s, uint16_t* out) {
  if (!n.availLeft) return false;
  const uint16_t* col = s.left[n.leftSet];
  if (n.mbaff && n.fieldMb) {
    col += n.pairState * W;
    for (int y = 0; y < Rows; ++y) std::memcpy(out + y * W, col + 2 * y * W, W * 2);
    return true;
  }
  if (n.mbaff) col += n.pairState * s.rows * W;
  std::memcpy(out, col, Rows * W * 2);
  return true;
}

}  // namespace detail

// Sample fetches for the selected plane (luma fetches) or the chroma store;
// each answers whether the neighbour is available (nothing is copied when not).
inline bool FetchLumaTop(const NeighbourContext& n, uint16_t* out16) {
  return detail::FetchTop(n, n.planes[n.plane], out16, 16);
}
inline bool FetchLumaTopRight(const NeighbourContext& n, uint16_t* out8) {
  return detail::FetchTopRight(n, n.planes[n.plane], out8, 8);
}
inline bool FetchLumaTopLeft(const NeighbourContext& n, uint16_t* out1) {
  return detail::FetchTopLeft<1>(n, n.planes[n.plane], out1);
}
inline bool FetchLumaLeft(const NeighbourContext& n, uint16_t* out16) {
  return detail::FetchLeft<1, 16>(n, n.planes[n.plane], out16);
}
inline bool FetchLumaLeftHalf(const NeighbourContext& n, uint16_t* out8) {
  return detail::FetchLeft<1, 8>(n, n.planes[n.plane], out8);
}
inline bool FetchChromaTop(const NeighbourContext& n, uint16_t* out16) {
  return detail::FetchTop(n, n.planes[3], out16, 16);
}
inline bool FetchChromaTopLeft(const NeighbourContext& n, uint16_t* out2) {
  return detail::FetchTopLeft<2>(n, n.planes[3], out2);
}
inline bool FetchChromaLeft(const NeighbourContext& n, uint16_t* out) {
  return n.chromaRows == 16 ? detail::FetchLeft<2, 16>(n, n.planes[3], out)
                            : detail::FetchLeft<2, 8>(n, n.planes[3], out);
}

// After a macroblock: its edge samples and its record go to the store.
void StoreMacroblockNeighbours(NeighbourContext& n, const uint16_t* luma, const uint16_t* chroma);
void AdvanceMacroblock(NeighbourContext& n);

// luma4x4BlkIdx of the 4x4 block holding (x, y) of a 16x16 macroblock, and
// the position of a 4x4 block in it, by lookup.
inline constexpr uint8_t kBlockX[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
inline constexpr uint8_t kBlockY[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};
inline int Luma4x4BlkIdx(int x, int y) {  // x and y from 0 to 15
  return kBlkIdxRasterMap[(unsigned(y) & 12) | ((unsigned(x) >> 2) & 3)];
}
inline int BlockX(int blkIdx) { return kBlockX[blkIdx & 15]; }
inline int BlockY(int blkIdx) { return kBlockY[blkIdx & 15]; }

}  // namespace avci
