#include "avci_decoder/core/AvciCavlc.h"

#include <bit>
#include <cstring>

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/core/AvciScans.h"
#include "avci_decoder/core/internal/AvciCavlcBlock.h"

namespace avci {

namespace {

// Table 9-4, the Intra_4x4/Intra_8x8 column: codeNum to coded_block_pattern.
constexpr uint8_t kIntraCbp420[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                      16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                      8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
constexpr uint8_t kIntraCbp444[16] = {15, 0, 7, 11, 13, 14, 3, 5, 10, 12, 1, 2, 4, 8, 6, 9};

// The 4x4 blocks of the 8x8 quadrants whose bits are set in a 4-bit mask.
constexpr uint16_t kQuadrantBlocks[16] = {0x0000, 0x000F, 0x00F0, 0x00FF, 0x0F00, 0x0F0F, 0x0FF0, 0x0FFF,
                                          0xF000, 0xF00F, 0xF0F0, 0xF0FF, 0xFF00, 0xFF0F, 0xFFF0, 0xFFFF};

// The blocks of 8 counts (each 0 to 16) that are 0, a bit a block: a byte
// below 0x80 is 0 when 0x80 less it keeps bit 7, and one multiply gathers
// the eight bytes' bits 7 (shifted to bits 0, 8, ..., 56) into the top byte.
// Count k is byte k of the load, swapped into that order on a big-endian
// machine.
inline unsigned ZeroCounts8(const int8_t* counts) {
  uint64_t w;
  std::memcpy(&w, counts, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  const uint64_t zero = (0x8080808080808080ull - w) & 0x8080808080808080ull;
  return unsigned(((zero >> 7) * 0x0102040810204080ull) >> 56);
}

// The same for the 16 counts of a plane's 4x4 blocks.
inline unsigned ZeroCountBlocks(const int8_t* counts) {
  return ZeroCounts8(counts) | ZeroCounts8(counts + 8) << 8;
}

// A block's count as its grid cell holds it: twice the count, 128 for a
// neighbour that is not available. The sum of the cells of the neighbours A
// and B tells the three cases apart (at most 64 with both available, 128 to
// 160 with one, 256 with none), so that one lookup of the sum gives the
// coeff_token table (by nC). Any two bytes sum below the table's end.
constexpr uint8_t kNotAvailableCell = 128;
inline uint8_t GridCount(int8_t count) { return uint8_t(2 * uint8_t(count)); }

struct CountSums {
  uint8_t tokenTable[512] = {};
  constexpr CountSums() {
    for (int sum = 0; sum < 512; ++sum) {
      const int missing = sum >> 7, counts = (sum & 127) >> 1;
      const int nC = missing == 0 ? (counts + 1) >> 1 : missing == 1 ? counts : 0;
      tokenTable[sum] = kTokenTableOfNc[(nC < 16 ? nC : 16) + 2];
    }
  }
};
constexpr CountSums kCountSums;

inline int TokenTableOfCells(unsigned a, unsigned b) { return kCountSums.tokenTable[a + b]; }

// A neighbouring macroblock's counts of a plane; counts of 64 (the cell of a
// neighbour that is not available) for one that is not available, so that no
// branch tells the two apart. The counts of the planes after it follow at
// steps of 16, as in the record.
struct NoCounts {
  int8_t counts[48];
  constexpr NoCounts() : counts{} {
    for (int8_t& c : counts) c = int8_t(kNotAvailableCell / 2);
  }
};
constexpr NoCounts kNoCounts;
inline const int8_t* CountsOf(const NeighbourMbInfo* mb, int plane) {
  return mb ? mb->totalCoeff[plane] : kNoCounts.counts;
}

// An edge cell as one above the count, 0 when not available.
inline uint8_t CountOfCell(uint8_t cell) { return cell & kNotAvailableCell ? 0 : uint8_t(cell / 2 + 1); }

// Clears `count` coefficients (a multiple of 16, from a 16-byte boundary) with
// 16-byte stores: for the few hundred bytes of a block the string store or the
// library call that a plain clear becomes costs several times more.
inline void ClearCoefficients(int32_t* p, int count) {
  using Lanes = int32_t __attribute__((vector_size(16)));
  Lanes* v = reinterpret_cast<Lanes*>(__builtin_assume_aligned(p, 16));
  for (int i = 0; i < count / 4; i += 4) {
    v[i] = Lanes{};
    v[i + 1] = Lanes{};
    v[i + 2] = Lanes{};
    v[i + 3] = Lanes{};
    asm("" ::: "memory");  // keeps the stores from being merged back into a string clear
  }
}

// LevelScaler's value with its two shifts made one constant shift: with
// both sides of the rounded right shift by `down` taken 2^(16 - down) up,
// (level x scale x 2^(16 - down + up) + 2^15) >> 16 gives the rounded right
// shift, or the left shift when down is 0 (the product then a multiple of
// 2^16, which the 2^15 leaves alone). The power of two is a multiply (exact:
// below 2^63 for any level and scale), so that no shift count is moved into
// place a coefficient, and the rounding a constant. The limit tested by one
// comparison: the blocks' levels almost never reach it.
struct CoefficientScale {
  static constexpr int kShift = 16;
  static constexpr int64_t kRound = int64_t(1) << (kShift - 1);
  int64_t multiplier;
  explicit CoefficientScale(const LevelScaler& s) : multiplier(int64_t(1) << (kShift - s.down + s.up)) {
    asm("" : "+r"(multiplier));  // kept a multiply: GCC would make it the variable shift again
  }
};

[[gnu::always_inline]] inline int32_t ScaleCoefficient(const CoefficientScale& s, int32_t level, int scale) {
  const int64_t v =
      ((int64_t(level) * scale) * s.multiplier + CoefficientScale::kRound) >> CoefficientScale::kShift;
  // v + the limit: above twice the limit when v is outside it, negative as a
  // signed value (no copy of v kept for the sign) when v is below it.
  const uint64_t offset = uint64_t(v + kCoefficientLimit);
  if (offset > uint64_t(2 * kCoefficientLimit)) [[unlikely]]
    return int64_t(offset) < 0 ? -kCoefficientLimit : kCoefficientLimit;
  return int32_t(v);
}

// A code of more than 31 bits, read through the slice's reader moved to the
// window's place. Out of line, as only damaged slice data has one (no element
// of the macroblock layer comes near 2^16): its code stays out of the
// decoder's hot loop.
[[gnu::noinline, gnu::cold]] CavlcOutOfLine ReadLongUe(CavlcBits b, const BitReader& shared) {
  BitReader r = shared;
  SeekBitReader(r, BitPosition(b));
  const uint32_t v = ReadUe(r);
  SeekCavlcBits(b, BitPosition(r));
  return {b, v};
}

// ue(v) and se(v) on the window: codes up to 31 bits in one step, longer ones
// through the slice's reader.
[[gnu::always_inline]] inline uint32_t ReadUe(CavlcBits& b, const BitReader& shared) {
  RefillBits(b);
  const uint32_t w = PeekBits32(b);
  if (w >= 0x00010000u) [[likely]] {
    const int len = 2 * __builtin_clz(w) + 1;
    const uint32_t v = (w >> (32 - len)) - 1;
    SkipBits(b, len);
    return v;
  }
  const CavlcOutOfLine r = ReadLongUe(b, shared);
  b = r.bits;
  return r.value;
}

[[gnu::always_inline]] inline int32_t ReadSe(CavlcBits& b, const BitReader& shared) {
  const uint32_t k = ReadUe(b, shared);
  if (k == 0xFFFFFFFFu) return INT32_MIN;
  return (k & 1) ? int32_t((k >> 1) + 1) : -int32_t(k >> 1);
}

// The coefficient counts around the blocks of a plane, for their nC, as
// GridCount cells: row 0 the blocks above the macroblock, column 0 those to
// its left, the blocks inside from (1, 1) on as they are read (no
// coefficients until then).
// Stored by cells (row x (W + 1) + column), so that a block finds its own
// cell and its neighbours' at fixed steps from one number; whole 16-byte
// groups, so that the cells inside start at 0 by one or two stores.
template <int W, int H>
struct CountGrid {
  static constexpr int kStride = W + 1;
  alignas(16) uint8_t cells[((H + 1) * (W + 1) + 15) & ~15];
  uint8_t& at(int y, int x) { return cells[y * kStride + x]; }
  // The coeff_token table of the block at `cell` from its left and upper
  // neighbours' counts.
  int tokenTable(size_t cell) const { return TokenTableOfCells(cells[cell - 1], cells[cell - kStride]); }
  // The OR of the cells above and left of the blocks: without bits below
  // bit 7 when no neighbouring block has coefficients.
  unsigned edges() const {
    unsigned v = 0;
    for (int x = 1; x <= W; ++x) v |= cells[x];
    for (int y = 1; y <= H; ++y) v |= cells[y * kStride];
    return v;
  }
};

// The cells of the luma blocks by blkIdx in their grid.
struct BlockCells {
  uint8_t luma[16] = {};
  constexpr BlockCells() {
    for (int blk = 0; blk < 16; ++blk) {
      const int x = (blk & 1) + ((blk >> 2) & 1) * 2, y = ((blk >> 1) & 1) + ((blk >> 3) & 1) * 2;
      luma[blk] = uint8_t((1 + y) * 5 + 1 + x);
    }
  }
};
constexpr BlockCells kBlockCells;

// The 4x4 blocks of a macroblock's bottom row by column and of its right
// column by row; the chroma blocks of the right column by row.
constexpr uint8_t kBottomRowBlocks[4] = {10, 11, 14, 15};
constexpr uint8_t kRightColumnBlocks[4] = {5, 7, 13, 15};
constexpr uint8_t kChromaRightBlocks[4] = {1, 3, 5, 7};

// The edge counts from the locations BeginMacroblock derived: the one above
// column 0 (every block above lies in the bottom row of that macroblock) and
// the ones left of rows 0, 4, 8 and 12, which outside MBAFF are rows 0, 4, 8
// and 12 of one macroblock.
template <int Step>
[[gnu::always_inline]] inline void LumaEdges(const NeighbourContext& n, int plane, uint8_t* top,
                                             uint8_t* left) {
  const int8_t* above = CountsOf(n.lumaTop.mb, plane);
  for (int x = 0; x < 4; ++x) top[x] = GridCount(above[kBottomRowBlocks[x]]);
  if (!n.mbaff) {
    const int8_t* counts = CountsOf(n.lumaLeft[0].mb, plane);
    for (int y = 0; y < 4; ++y) left[y * Step] = GridCount(counts[kRightColumnBlocks[y]]);
    return;
  }
  for (int y = 0; y < 4; ++y) {
    const NeighbourLocation& a = n.lumaLeft[y];
    left[y * Step] = GridCount(CountsOf(a.mb, plane)[kRightColumnBlocks[a.yW >> 2]]);
  }
}

// The count grids of a 4:2:0 or 4:2:2 macroblock, luma and both chroma
// components, their edges fetched in one pass: every block at an edge of one
// plane lies in the neighbouring macroblock of the luma rows (in the chroma
// blocks' own rows), but for the 4:2:0 rows left of an MBAFF macroblock,
// which take the general derivation. The chroma edges only when `Chroma`
// (the chroma AC blocks are coded).
struct MacroblockGrids {
  CountGrid<4, 4> luma;
  CountGrid<2, 4> chroma[2];
};

template <int LumaStep, int ChromaStep, bool Chroma>
[[gnu::always_inline]] inline void MacroblockEdges(const NeighbourContext& n, uint8_t* lumaTop,
                                                   uint8_t* lumaLeft, uint8_t* const chromaTop[2],
                                                   uint8_t* const chromaLeft[2]) {
  const int rows = n.chromaRows / 4;
  const int8_t* above = CountsOf(n.lumaTop.mb, 0);
  for (int x = 0; x < 4; ++x) lumaTop[x] = GridCount(above[kBottomRowBlocks[x]]);
  if (Chroma) {
    const int8_t* bottom = above + 16 + 2 * (rows - 1);
    for (int c = 0; c < 2; ++c) {
      chromaTop[c][0] = GridCount(bottom[16 * c]);
      chromaTop[c][1] = GridCount(bottom[16 * c + 1]);
    }
  }
  if (!n.mbaff) {
    const int8_t* counts = CountsOf(n.lumaLeft[0].mb, 0);
    for (int y = 0; y < 4; ++y) lumaLeft[y * LumaStep] = GridCount(counts[kRightColumnBlocks[y]]);
    if (Chroma)
      for (int y = 0; y < rows; ++y) {
        chromaLeft[0][y * ChromaStep] = GridCount(counts[16 + kChromaRightBlocks[y]]);
        chromaLeft[1][y * ChromaStep] = GridCount(counts[32 + kChromaRightBlocks[y]]);
      }
    return;
  }
  if (Chroma && rows == 4) {
    for (int y = 0; y < 4; ++y) {
      const NeighbourLocation& a = n.lumaLeft[y];
      const int8_t* counts = CountsOf(a.mb, 0);
      const size_t row = size_t(a.yW) >> 2;
      lumaLeft[y * LumaStep] = GridCount(counts[kRightColumnBlocks[row]]);
      chromaLeft[0][y * ChromaStep] = GridCount(counts[16 + 2 * row + 1]);  // kChromaRightBlocks[row]
      chromaLeft[1][y * ChromaStep] = GridCount(counts[32 + 2 * row + 1]);
    }
    return;
  }
  for (int y = 0; y < 4; ++y) {
    const NeighbourLocation& a = n.lumaLeft[y];
    lumaLeft[y * LumaStep] = GridCount(CountsOf(a.mb, 0)[kRightColumnBlocks[a.yW >> 2]]);
  }
  if (Chroma)
    for (int y = 0; y < rows; ++y) {
      const NeighbourLocation a = LocateChromaNeighbour(n, -1, 4 * y);
      const int8_t* counts = CountsOf(a.mb, 1) + kChromaRightBlocks[a.yW >> 2];
      chromaLeft[0][y * ChromaStep] = GridCount(counts[0]);
      chromaLeft[1][y * ChromaStep] = GridCount(counts[16]);
    }
}

void LumaCountGrid(const NeighbourContext& n, int plane, CountGrid<4, 4>& g) {
  std::memset(g.cells, 0, sizeof g.cells);
  LumaEdges<CountGrid<4, 4>::kStride>(n, plane, g.cells + 1, g.cells + CountGrid<4, 4>::kStride);
}

template <bool Chroma>
[[gnu::always_inline]] inline void MacroblockCountGrids(const NeighbourContext& n, MacroblockGrids& g) {
  std::memset(&g, 0, sizeof g);
  uint8_t* const top[2] = {g.chroma[0].cells + 1, g.chroma[1].cells + 1};
  uint8_t* const left[2] = {g.chroma[0].cells + CountGrid<2, 4>::kStride,
                            g.chroma[1].cells + CountGrid<2, 4>::kStride};
  MacroblockEdges<CountGrid<4, 4>::kStride, CountGrid<2, 4>::kStride, Chroma>(
      n, g.luma.cells + 1, g.luma.cells + CountGrid<4, 4>::kStride, top, left);
}

}  // namespace

struct CavlcDecoder::CountGrids : MacroblockGrids {};

// The edges as the decoder fetches them: by plane for 4:4:4, else those of
// luma and both chroma components together.
void CavlcLumaEdgeCounts(const NeighbourContext& n, int plane, uint8_t* top, uint8_t* left) {
  if (n.chromaFormat == 3) {
    LumaEdges<1>(n, plane, top, left);
  } else {
    uint8_t tops[2][2], lefts[2][4];
    uint8_t* const topOf[2] = {tops[0], tops[1]};
    uint8_t* const leftOf[2] = {lefts[0], lefts[1]};
    MacroblockEdges<1, 1, true>(n, top, left, topOf, leftOf);
  }
  for (int i = 0; i < 4; ++i) {
    top[i] = CountOfCell(top[i]);
    left[i] = CountOfCell(left[i]);
  }
}

void CavlcChromaEdgeCounts(const NeighbourContext& n, int component, uint8_t* top, uint8_t* left) {
  uint8_t lumaTop[4], lumaLeft[4], tops[2][2], lefts[2][4];
  uint8_t* const topOf[2] = {tops[0], tops[1]};
  uint8_t* const leftOf[2] = {lefts[0], lefts[1]};
  MacroblockEdges<1, 1, true>(n, lumaTop, lumaLeft, topOf, leftOf);
  for (int i = 0; i < 2; ++i) top[i] = CountOfCell(tops[component][i]);
  for (int i = 0; i < n.chromaRows / 4; ++i) left[i] = CountOfCell(lefts[component][i]);
}

void CavlcDecoder::bindReader(RbspBuffer& rbsp) {
  rbsp_ = &rbsp;
  reader = &rbsp.reader;
  bits_ = StartCavlcBits(rbsp.reader, data_, BitPosition(rbsp.reader));
  stopBit_ = -1;
  const uint8_t* data = rbsp.reader.start;
  for (int64_t i = int64_t(rbsp.size) - 1; i >= 0; --i) {
    if (data[i] != 0) {
      stopBit_ = 8 * i + 7 - __builtin_ctz(data[i]);
      break;
    }
  }
}

void CavlcDecoder::startSlice(const SequenceParameterSet& s, const SliceHeader& header, int) {
  sps = &s;
  sliceHeader = &header;
  mbaffFrameFlag = s.mb_adaptive_frame_field_flag && !header.field_pic_flag;
  fieldPicture = header.field_pic_flag;
  picWidthInMbs_ = s.pic_width_in_mbs_minus1 + 1;
  pairFieldFlag = 0;
}

bool CavlcDecoder::moreSliceData() { return reader != nullptr && BitPosition(bits_) < stopBit_; }

inline int CavlcDecoder::decodeLumaBlocks(CavlcBits& b, MacroblockRecord& rec, NeighbourContext& n, int plane,
                                          bool fieldScan, CountGrids& grids) {
  NeighbourMbInfo& info = CurrentMbInfo(n);
  int32_t* coeff = rec.coefficients[plane];
  const uint8_t* scan4 = fieldScan ? kFieldScan4x4.data() : kZigZag4x4.data();
  const uint8_t* scan8 = fieldScan ? kFieldScan8x8.data() : kZigZag8x8.data();
  const bool t8 = rec.transform8x8;
  CountGrid<4, 4>& g = grids.luma;
  int32_t level[16];
  const bool ac = rec.kind == kMbI16x16;
  // Only the blocks that reconstruction reads start cleared: all of an
  // Intra16x16 plane, the coded 8x8 quadrants of the others.
  if (ac) {
    ClearCoefficients(coeff, 256);
  } else {
    for (int q = 0; q < 4; ++q)
      if (rec.codedBlockPattern & (1 << q)) ClearCoefficients(coeff + 64 * q, 64);
  }
  if (ac) {
    int32_t levels[16] = {};
    if (ReadCavlcLevels(b, g.tokenTable(kBlockCells.luma[0]), 16, levels) < 0) return 1;
    storeLumaDc(rec, plane, levels, scan4);
  }
  // The 4x4 and 8x8 blocks, one copy of the inlined block reader for each
  // kind so that nothing inside branches on it: coefficient i of 4x4 block
  // `part` sits at scan[step x i] of its block, 4x4 or 8x8.
  const auto quadrants = [&]<bool T8, bool Ac>() __attribute__((always_inline))->int {
    const CoefficientScale scale(LevelScaler(dequant.qp[plane], T8 ? 6 : 4));
    const int16_t* ls = T8 ? dequant.ls8x8[plane] : dequant.ls4x4[plane];
    int failed = 16;  // the block whose code is damaged (16: none)
    for (size_t q = 0; q < 4 && failed == 16; ++q) {
      if (!(rec.codedBlockPattern & (1u << q))) continue;
        // Not unrolled: four copies of the block reader in each of the three
        // kinds made the slice decoder's code too large for the instruction
        // cache, which cost more than the loop does.
#pragma GCC unroll 1
      for (size_t part = 0; part < 4; ++part) {
        const size_t blk = 4 * q + part;
        const size_t cell = kBlockCells.luma[blk];
        const int tokenTable = g.tokenTable(cell);
        int32_t* block = T8 ? coeff + 64 * q : coeff + 16 * blk;
        const uint8_t* scan = T8 ? scan8 + part : scan4 + (Ac ? 1 : 0);
        const int count = ReadCavlcBlock(
            b, tokenTable, Ac ? 15 : 16,
            level, [&](int, uint32_t index, int32_t v) __attribute__((always_inline)) {
              const uint32_t idx = scan[(T8 ? 4 : 1) * size_t(index)];  // one address, no 32-bit wrap
              block[idx] = ScaleCoefficient(scale, v, ls[idx]);
            });
        if (count < 0) {
          failed = int(blk);
          break;
        }
        g.cells[cell] = uint8_t(2 * count);
        info.totalCoeff[plane][blk] = int8_t(count);
      }
    }
    // The blocks read without coefficients: those of the coded quadrants
    // before the damaged one whose count (0 since BeginMacroblock) stayed 0.
    info.emptyBlocks[plane] |= uint16_t(ZeroCountBlocks(info.totalCoeff[plane]) &
                                        kQuadrantBlocks[rec.codedBlockPattern & 15] & ((1u << failed) - 1));
    return failed != 16 ? 1 : 0;
  };
  if (t8   ? quadrants.template operator()<true, false>()
      : ac ? quadrants.template operator()<false, true>()
           : quadrants.template operator()<false, false>())
    return 1;
  // Intra16x16 blocks of uncoded quadrants have their DC value alone.
  if (ac) info.emptyBlocks[plane] |= uint16_t(kQuadrantBlocks[~rec.codedBlockPattern & 15]);
  return 0;
}

inline int CavlcDecoder::decodeCavlcResidual(CavlcBits& b, MacroblockRecord& rec, NeighbourContext& n) {
  const int cat = sps->ChromaArrayType;
  // A select, not a branch: MBAFF pairs mix frame and field macroblocks.
  const bool fieldScan = (rec.fieldDecoding | fieldPicture) != 0;
  if (cat == 3) [[unlikely]] {
    const CavlcOutOfLine r = decodeResidual444(b, rec, n, fieldScan);
    b = r.bits;
    return int(r.value);
  }
  CountGrids grids;
  if (rec.codedBlockPattern >> 4 == 2)
    MacroblockCountGrids<true>(n, grids);
  else
    MacroblockCountGrids<false>(n, grids);
  if (decodeLumaBlocks(b, rec, n, 0, fieldScan, grids)) return 1;
  return decodeChroma(b, rec, n, fieldScan, grids);
}

// Out of line: its three copies of the luma reader would double the slice
// decoder's hot code, which the 4:2:2 and 4:2:0 streams run alone. One inlined
// copy serves the three planes.
CavlcOutOfLine CavlcDecoder::decodeResidual444(CavlcBits b, MacroblockRecord& rec, NeighbourContext& n,
                                               bool fieldScan) {
  CountGrids grids;
  for (int plane = 0; plane < 3; ++plane) {
    LumaCountGrid(n, plane, grids.luma);
    if (decodeLumaBlocks(b, rec, n, plane, fieldScan, grids)) return {b, 1};
  }
  return {b, 0};
}

inline int CavlcDecoder::decodeChroma(CavlcBits& b, MacroblockRecord& rec, NeighbourContext& n,
                                      bool fieldScan, CountGrids& grids) {
  const int cat = sps->ChromaArrayType;
  NeighbourMbInfo& info = CurrentMbInfo(n);
  const int chroma = rec.codedBlockPattern >> 4;
  const int blocks = cat == 1 ? 4 : 8;
  const uint8_t* scanAc = (fieldScan ? kFieldScan4x4.data() : kZigZag4x4.data()) + 1;
  // Reconstruction reads the DC values whatever the pattern: zeros when none
  // are coded, else the values that storeChromaDc stores for both components.
  if (!chroma) {
    ClearCoefficients(rec.coefficients[2], 16);
  } else {
    alignas(16) int32_t levels[16] = {};  // Cb's from 0, Cr's from 8
#pragma GCC unroll 2
    for (int c = 0; c < 2; ++c)
      if (ReadCavlcLevels(b, kTokenTableOfNc[cat == 1 ? 1 : 0], blocks, levels + 8 * c) < 0) return 1;
    storeChromaDc(rec, levels, cat);
  }
  if (chroma == 2) {
    int32_t level[16];
    for (int c = 0; c < 2; ++c) {
      const CoefficientScale scale4(LevelScaler(dequant.qp[1 + c], 4));
      const int16_t* ls4 = dequant.ls4x4[1 + c];
      CountGrid<2, 4>& g = grids.chroma[c];
      // When no block at the edges has coefficients, a component whose blocks
      // have none either is one code "1" a block (TotalCoeff 0 for nC 0),
      // read at once: most components of a coded chroma pattern.
      RefillBits(b);
      const uint32_t allEmpty = (1u << blocks) - 1;
      if ((g.edges() & (kNotAvailableCell - 1)) == 0 && uint32_t(b.cache >> (64 - blocks)) == allEmpty) {
        SkipBits(b, uint32_t(blocks));  // the counts stay 0, as BeginMacroblock left them
        info.emptyBlocks[1 + c] |= uint16_t(allEmpty);
        continue;
      }
      int failed = blocks;  // the block whose code is damaged (blocks: none)
      for (size_t k = 0; k < size_t(blocks); ++k) {
        const size_t cell = 4 + k + (k >> 1);  // (1 + k / 2) x 3 + 1 + k % 2
        int32_t* block = rec.coefficients[1] + 128 * c + 16 * k;
        const int tokenTable = g.tokenTable(cell);
        // Most of these blocks have no coefficients, and for nC 0 or 1 (the
        // first coeff_token table) their code is one 1 bit: taken before the
        // block reader when the window holds it (the count stays 0, as
        // BeginMacroblock left it, and the cell 0, as the grid started).
        if (tokenTable == 0 && int64_t(b.cache) < 0 && b.avail > 0) {
          SkipBits(b, 1);
          continue;
        }
        // Reconstruction reads the AC coefficients of the blocks that have
        // some alone: only a block the reader takes starts cleared.
        ClearCoefficients(block, 16);
        const int count = ReadCavlcBlock(
            b, tokenTable, 15, level, [&](int, uint32_t index, int32_t v) __attribute__((always_inline)) {
              const uint32_t idx = scanAc[index];
              block[idx] = ScaleCoefficient(scale4, v, ls4[idx]);
            });
        if (count < 0) {
          failed = int(k);
          break;
        }
        g.cells[cell] = uint8_t(2 * count);
        info.totalCoeff[1 + c][k] = int8_t(count);
      }
      // The blocks read without coefficients: those before the damaged one
      // whose count stayed 0.
      info.emptyBlocks[1 + c] |= uint16_t(ZeroCounts8(info.totalCoeff[1 + c]) & ((1u << failed) - 1));
      if (failed != blocks) return 1;
    }
  }
  return 0;
}

int CavlcDecoder::decodeSliceData(MacroblockRecord& rec, SliceWorker& worker) {
  CavlcBits b = bits_;
  const int result = decodeMacroblock(b, rec, worker);
  bits_ = b;
  return result;
}

inline int CavlcDecoder::decodeMacroblock(CavlcBits& b, MacroblockRecord& rec, SliceWorker& worker) {
  const BitReader& shared = *reader;
  NeighbourContext& n = worker.neighbours;
  rec.mbAddress = worker.mbCounter;
  if (mbaffFrameFlag && n.pairState == 0) pairFieldFlag = ReadBits(b, 1);
  rec.fieldDecoding = mbaffFrameFlag ? uint8_t(pairFieldFlag) : 0;
  BeginMacroblock(n, rec.fieldDecoding);
  NeighbourMbInfo& info = CurrentMbInfo(n);
  const int cat = sps->ChromaArrayType;
  const uint32_t mbType = ReadUe(b, shared);
  if (mbType > 25) return 1;
  if (mbType == 25) {
    rec.kind = kMbIPcm;
    rec.codedBlockPattern = 0;
    rec.qpDelta = 0;
    rec.transform8x8 = 0;
    const int pad = int((8 - (BitPosition(b) & 7)) & 7);
    if (pad) SkipBits(b, pad);
    const int depthY = sps->bit_depth_luma_minus8 + 8, depthC = sps->bit_depth_chroma_minus8 + 8;
    int32_t* samples = &rec.coefficients[0][0];
    for (int i = 0; i < 256; ++i) samples[i] = int32_t(ReadBits(b, depthY));
    const int chromaSamples = cat == 1 ? 128 : cat == 2 ? 256 : 512;
    for (int i = 0; i < chromaSamples; ++i) samples[256 + i] = int32_t(ReadBits(b, depthC));
    info.kind = kMbIPcm;
    std::memset(info.intraModes, 2, sizeof info.intraModes);
    std::memset(info.totalCoeff, 16, sizeof info.totalCoeff);
    info.cbf[0] = info.cbf[1] = info.cbf[2] = 0xFFFF;
    info.cbfDc = 7;
    return BitPosition(b) > stopBit_ ? 1 : 0;
  }
  if (mbType == 0) {
    rec.kind = kMbINxN;
    rec.transform8x8 = uint8_t(ReadBits(b, 1));
    // The 16 or 4 flags and modes with a fixed count, unrolled: no loop exit
    // to mispredict when the transform size changes from macroblock to
    // macroblock. One refill covers eight flags with their modes (at most 32
    // bits); the mode is taken by a mask of the flag (kept when it is 1), as
    // a choice GCC makes a branch, which mispredicts for about every other
    // block.
    const auto modes = [&]<int Count>() __attribute__((always_inline)) {
      constexpr int step = 16 / Count;
#pragma GCC unroll 16
      for (int k = 0; k < Count; ++k) {
        if ((k & 7) == 0) RefillBits(b);
        const uint32_t code = PeekBits32(b) >> 28;  // the flag, then rem_intra_pred_mode
        const uint32_t flag = code >> 3, keep = 0u - flag;
        uint8_t& rem = rec.remIntraPredMode[k * step];
        rec.prevIntraPredModeFlag[k * step] = uint8_t(flag);
        rem = uint8_t((rem & keep) | (code & 7 & ~keep));
        SkipBits(b, 4 - 3 * flag);
      }
    };
    if (rec.transform8x8)
      modes.template operator()<4>();
    else
      modes.template operator()<16>();
    if (cat == 1 || cat == 2) {
      const uint32_t mode = ReadUe(b, shared);
      rec.intraChromaPredMode = uint8_t(mode > 255 ? 255 : mode);
    }
    const uint32_t codeNum = ReadUe(b, shared);
    if (codeNum >= ((cat == 1 || cat == 2) ? 48u : 16u)) return 1;
    rec.codedBlockPattern = (cat == 1 || cat == 2) ? kIntraCbp420[codeNum] : kIntraCbp444[codeNum];
    rec.qpDelta = rec.codedBlockPattern ? int8_t(ReadSe(b, shared)) : 0;
  } else {
    rec.kind = kMbI16x16;
    rec.transform8x8 = 0;
    rec.intra16x16PredMode = uint8_t((mbType - 1) & 3);
    rec.codedBlockPattern = uint8_t((mbType >= 13 ? 15 : 0) | ((((mbType - 1) >> 2) % 3) << 4));
    if (cat == 1 || cat == 2) {
      const uint32_t mode = ReadUe(b, shared);
      rec.intraChromaPredMode = uint8_t(mode > 255 ? 255 : mode);
    }
    rec.qpDelta = int8_t(ReadSe(b, shared));
  }
  info.kind = uint8_t(rec.kind);
  info.transform8x8 = rec.transform8x8;
  info.codedBlockPattern = rec.codedBlockPattern;
  info.chromaPredModeNonZero = rec.intraChromaPredMode != 0;
  SetMacroblockQp(*this, rec.qpDelta, worker, cat);
  if (decodeCavlcResidual(b, rec, n)) return 1;
  return BitPosition(b) > stopBit_ ? 1 : 0;
}

}  // namespace avci
