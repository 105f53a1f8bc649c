// The 4:2:2 8-bit block stores ('2vuy' and 'y408') against a small model of
// their rules and on hand-worked examples (vector against reference members:
// the kernel check).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CorKernelTestSupport.h"
#include "corlen/dsp/CorBlockStore.h"

namespace {

enum class Fmt { k2vuy, kY408 };

// Reduction as powers of two: the stored macroblock is 16 >> h pixels wide and 16 >> v rows high,
// so (2, 1) means 4 by 8.
struct Level {
  int h, v;
};
// All pairs with h and v in 0..3 that differ by at most one. The lookup test expects null members
// for the other pairs it tries, so this list must match what the lookups serve.
constexpr Level kLevels[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};

int BytesPerPixel(Fmt f) { return f == Fmt::k2vuy ? 2 : 4; }
// Bytes stored per row, without any stride gap: from 4 for '2vuy' at h = 3 up to 64 for 'y408' at
// h = 0.
int MacroblockBytes(Fmt f, int h) { return BytesPerPixel(f) * (16 >> h); }
const char* Name(Fmt f) { return f == Fmt::k2vuy ? "2vuy" : "y408"; }

// Room for eight full blocks. At reduced levels the blocks are packed without gaps, so only the
// first 8 * (8 >> h) * (8 >> v) samples are used.
struct alignas(16) Blocks {
  std::array<int16_t, 8 * 64> s{};
};

// Full-resolution alpha of one macroblock: 16 rows of kAlphaRowBytes bytes.
constexpr uint32_t kAlphaRowBytes = 48;
// Rows are 48 bytes apart although at() is asked only for columns 0 to 15, so a kernel that
// assumed tightly packed rows would read other values than the model.
struct alignas(16) AlphaPlane {
  std::array<uint8_t, 16 * kAlphaRowBytes> a{};
  uint8_t at(int row, int col) const { return a[size_t(row) * kAlphaRowBytes + size_t(col)]; }
};

// ---- Model -----------------------------------------------------------------

// The macroblock's reduced planes, scattered from the blocks in block order.
struct Planes {
  int16_t y[16][16];
  int16_t cb[16][8];
  int16_t cr[16][8];
};

// Blocks 0 to 3 are luma, left to right and then top to bottom; 4 and 6 are the upper and lower
// Cb, 5 and 7 the same for Cr. At (2, 1) a block is 2 wide and 4 high, so k = 6, i = 1, j = 1
// reads sample 51 and lands in cb[5][1].
Planes Unpack(const Blocks& b, int h, int v) {
  Planes p{};
  const int bw = 8 >> h, bh = 8 >> v;
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < bh; ++i) {
      for (int j = 0; j < bw; ++j) {
        const int16_t s = b.s[size_t(k * bw * bh + i * bw + j)];
        if (k < 4) {
          p.y[(k / 2) * bh + i][(k % 2) * bw + j] = s;
        } else if (k % 2 == 0) {
          p.cb[((k - 4) / 2) * bh + i][j] = s;
        } else {
          p.cr[((k - 4) / 2) * bh + i][j] = s;
        }
      }
    }
  }
  return p;
}

// The sum is formed in int, so even 32767 + 128 does not overflow before the clamp. '2vuy' keeps
// codes 0 and 255 out of the output, 'y408' allows them.
uint8_t Code(int s, int lo, int hi) { return uint8_t(std::min(hi, std::max(lo, s + 128))); }
uint8_t Code2vuy(int s) { return Code(s, 1, 254); }
uint8_t CodeY408(int s) { return Code(s, 0, 255); }

// Expected bytes of output row r.
std::vector<uint8_t> ModelRow(Fmt f, const Planes& p, int h, int v, int r, const AlphaPlane* alpha) {
  const int w = 16 >> h;
  std::vector<uint8_t> out;
  if (f == Fmt::k2vuy) {
    // Each pass makes one pixel pair, with Cb and Cr placed before the first and second luma. At h
    // = 3 the row is a single pair of 4 bytes.
    for (int j = 0; j < w / 2; ++j) {
      out.push_back(Code2vuy(p.cb[r][j]));
      out.push_back(Code2vuy(p.y[r][2 * j]));
      out.push_back(Code2vuy(p.cr[r][j]));
      out.push_back(Code2vuy(p.y[r][2 * j + 1]));
    }
  } else {
    for (int x = 0; x < w; ++x) {
      // Alpha stays at full resolution and is picked, not averaged: at (2, 1), row 1, pixel 3
      // takes alpha row 2, column 12. Without a plane the pixel is opaque.
      out.push_back(alpha ? alpha->at(r << v, x << h) : uint8_t(255));
      out.push_back(CodeY408(p.y[r][x]));
      // Both pixels of a pair repeat the same chroma sample; unlike the 16-bit 'y416' store,
      // nothing is interpolated.
      out.push_back(CodeY408(p.cb[r][x / 2]));
      out.push_back(CodeY408(p.cr[r][x / 2]));
    }
  }
  return out;
}

// ---- Destination with canaries ------------------------------------------------

using cortest::Dest;

// The parameters of one kernel call, kept together so that a failure can name the exact case. Rows
// may be negative or exceed the macroblock height, and rowBytes may be negative.
struct Call {
  Fmt fmt;
  Level lv;
  bool withAlpha;
  int32_t rows;
  int32_t rowBytes;
  int offset;
};

std::string Describe(const Call& c) {
  return std::string(Name(c.fmt)) + " (" + std::to_string(c.lv.h) + "," + std::to_string(c.lv.v) + ")" +
         (c.fmt == Fmt::kY408 ? (c.withAlpha ? " alpha" : " opaque") : "") + " rows " +
         std::to_string(c.rows) + " rowBytes " + std::to_string(c.rowBytes) + " offset " +
         std::to_string(c.offset);
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                     size_t dstIndex, int32_t rowBytes) {
  // Both buffers must have the same size, since only the length of expected bounds the loop. The
  // reported position is signed because a wrong byte can lie before dst.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      const long rel = long(i) - long(dstIndex);
      return ::testing::AssertionFailure()
             << "byte " << rel << " from dst (row stride " << rowBytes << "): got " << int(actual[i])
             << ", expected " << int(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Runs one kernel call into canary-filled memory (twice, with two canaries) and
// compares every byte with the model.
::testing::AssertionResult MatchesModel(CorBlockStoreKernel kernel, const Call& c, const Blocks& blocks,
                                        const AlphaPlane& alpha) {
  const int rowsMax = 16 >> c.lv.v;
  const int mb = MacroblockBytes(c.fmt, c.lv.h);
  const Planes planes = Unpack(blocks, c.lv.h, c.lv.v);
  // The two fill values are bitwise complements. A stray write that happens to equal one of them,
  // and so goes unseen in that pass, differs from the other.
  for (uint8_t canary : {uint8_t(0xA5), uint8_t(0x5A)}) {
    Dest d(mb, rowsMax, c.rowBytes, c.offset, canary);
    // Taken before the kernel runs, so margins, gaps and rows that are not stored are expected to
    // keep the canary.
    std::vector<uint8_t> expected = d.storage;
    // The minimum also covers the odd row counts: zero or less adds no model row, and anything
    // above rowsMax stops at the macroblock height.
    for (int r = 0; r < std::min<int>(c.rows, rowsMax); ++r) {
      const std::vector<uint8_t> row =
          ModelRow(c.fmt, planes, c.lv.h, c.lv.v, r, c.withAlpha ? &alpha : nullptr);
      // The row offset is signed, so a negative rowBytes places later rows at lower addresses,
      // just as the kernel must.
      std::copy(row.begin(), row.end(), expected.begin() + ptrdiff_t(d.dstIndex) + ptrdiff_t(r) * c.rowBytes);
    }
    kernel(d.dst, blocks.s.data(), c.rowBytes, c.rows, c.withAlpha ? alpha.a.data() : nullptr, kAlphaRowBytes,
           1, nullptr);
    auto same = SameBytes(d.storage, expected, d.dstIndex, c.rowBytes);
    if (!same) return same << " [" << Describe(c) << "]";
  }
  return ::testing::AssertionSuccess();
}

// withAlpha has no effect for '2vuy', which has no alpha channel, so callers may pass either
// value.
CorBlockStorePair Lookup(Fmt f, Level lv, bool withAlpha, const CorDsp& impl) {
  return f == Fmt::k2vuy ? CorStore422To2vuy(impl, lv.h, lv.v)
                         : CorStore422ToY408(impl, lv.h, lv.v, withAlpha);
}

struct Member {
  const char* name;
  CorBlockStoreKernel fn;
  bool aligned;
};

// Returns all four routines of a level pair. Callers must look at the aligned flag before choosing
// a stride or offset. Where a pair uses one routine for both members, that routine is simply run
// twice.
std::vector<Member> Members(Fmt f, Level lv, bool withAlpha) {
  const CorBlockStorePair ref = Lookup(f, lv, withAlpha, cortest::ReferenceDsp());
  const CorBlockStorePair vec = Lookup(f, lv, withAlpha, cortest::VectorDsp());
  return {{"reference unaligned", ref.unaligned, false},
          {"reference aligned", ref.aligned, true},
          {"vector unaligned", vec.unaligned, false},
          {"vector aligned", vec.aligned, true}};
}

void FillRandom(Blocks& b, std::mt19937& rng) {
  // About a quarter of the samples span the whole int16_t range; the rest lie in -140..140, just
  // past the clamp limits near -128 and 127, so both clamped and unclamped codes occur often.
  std::uniform_int_distribution<int> pick(0, 3), near(-140, 140), any(-32768, 32767);
  for (auto& s : b.s) s = int16_t(pick(rng) == 0 ? any(rng) : near(rng));
}

void FillRandom(AlphaPlane& p, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& a : p.a) a = uint8_t(byte(rng));
}

// ---- Lookups -------------------------------------------------------------------

TEST(CorStore422Lookup, MembersExactlyAtTheTenLevelPairs) {
  for (const CorDsp* impl : {&cortest::VectorDsp(), &cortest::ReferenceDsp()}) {
    // The loops go one step beyond 0..3 on both sides, so out-of-range levels are asked for as
    // well and must give null for both members.
    for (int h = -1; h <= 4; ++h) {
      for (int v = -1; v <= 4; ++v) {
        const bool served = std::any_of(std::begin(kLevels), std::end(kLevels),
                                        [&](Level l) { return l.h == h && l.v == v; });
        SCOPED_TRACE("h " + std::to_string(h) + " v " + std::to_string(v));
        const CorBlockStorePair a = CorStore422To2vuy(*impl, h, v);
        const CorBlockStorePair b = CorStore422ToY408(*impl, h, v, true);
        const CorBlockStorePair c = CorStore422ToY408(*impl, h, v, false);
        for (const CorBlockStorePair& p : {a, b, c}) {
          EXPECT_EQ(p.unaligned != nullptr, served);
          EXPECT_EQ(p.aligned != nullptr, served);
        }
        // Needed because at a pair that is not served both pointers are null, and the inequality
        // would fail.
        if (served) {
          EXPECT_NE(b.unaligned, c.unaligned);  // alpha and opaque members differ
        }
      }
    }
  }
}

TEST(CorStore422Lookup, SmallPairsUseOneRoutineForBothMembers) {
  // '2vuy' rows of 8 bytes or less and the byte-by-byte 'y408' pairs.
  const Level same2vuy[] = {{2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
  // At (2, 1) and (2, 2) a 'y408' row is already 16 bytes long. Those pairs are left out, and
  // nothing is asserted about whether their members differ.
  const Level sameY408[] = {{2, 3}, {3, 2}, {3, 3}};
  for (const CorDsp* impl : {&cortest::VectorDsp(), &cortest::ReferenceDsp()}) {
    for (Level lv : same2vuy) {
      const CorBlockStorePair p = CorStore422To2vuy(*impl, lv.h, lv.v);
      EXPECT_EQ(p.unaligned, p.aligned) << lv.h << "," << lv.v;
    }
    for (Level lv : sameY408) {
      for (bool alpha : {false, true}) {
        const CorBlockStorePair p = CorStore422ToY408(*impl, lv.h, lv.v, alpha);
        EXPECT_EQ(p.unaligned, p.aligned) << lv.h << "," << lv.v;
      }
    }
  }
  // The vector members are really other routines than the reference ones.
  EXPECT_NE(CorStore422To2vuy(cortest::VectorDsp(), 0, 0).unaligned,
            CorStore422To2vuy(cortest::ReferenceDsp(), 0, 0).unaligned);
  EXPECT_NE(CorStore422ToY408(cortest::VectorDsp(), 0, 0, true).aligned,
            CorStore422ToY408(cortest::ReferenceDsp(), 0, 0, true).aligned);
}

// ---- Hand-worked examples ---------------------------------------------------------

struct ClampCase {
  int s;
  uint8_t code2vuy, codeY408;
};
// Values on both sides of each limit. -127 gives 1 in both formats, while -128 gives code 0, which
// '2vuy' raises to 1; likewise 127 gives 255, which '2vuy' lowers to 254.
constexpr ClampCase kClampCases[] = {{-129, 1, 0},    {-128, 1, 0},      {-127, 1, 1},
                                     {0, 128, 128},   {126, 254, 254},   {127, 254, 255},
                                     {128, 254, 255}, {32767, 254, 255}, {-32768, 1, 0}};

TEST(CorStore422, ClampsEverySampleExactly) {
  for (const ClampCase& cc : kClampCases) {
    Blocks blocks;
    blocks.s.fill(int16_t(cc.s));
    for (Fmt f : {Fmt::k2vuy, Fmt::kY408}) {
      for (Level lv : kLevels) {
        for (const Member& m : Members(f, lv, false)) {
          SCOPED_TRACE(std::string(Name(f)) + " " + m.name + " s " + std::to_string(cc.s) + " at " +
                       std::to_string(lv.h) + "," + std::to_string(lv.v));
          const int rowsMax = 16 >> lv.v, mb = MacroblockBytes(f, lv.h);
          // A stride of 64 holds the widest row, 'y408' at h = 0, and with offset 0 it meets the
          // multiple-of-16 rule for aligned members at every level.
          Dest d(mb, rowsMax, 64, 0, 0x77);
          m.fn(d.dst, blocks.s.data(), 64, rowsMax, nullptr, 0, 1, nullptr);
          for (int r = 0; r < rowsMax; ++r) {
            for (int i = 0; i < mb; ++i) {
              const uint8_t got = d.dst[r * 64 + i];
              if (f == Fmt::k2vuy) {
                ASSERT_EQ(got, cc.code2vuy) << "row " << r << " byte " << i;
              } else {
                // The opaque members are used here, so the first byte of each pixel is 255
                // whatever the sample value; the other three carry the clamped code.
                ASSERT_EQ(got, i % 4 == 0 ? 255 : cc.codeY408) << "row " << r << " byte " << i;
              }
            }
          }
        }
      }
    }
  }
}

TEST(CorStore422, SmallestPairOneSamplePerBlock) {
  // At (3, 3) every block is one sample, s0 to s7 in block order.
  Blocks blocks;
  // Luma is s0 to s3, and the chroma pairs are (s4, s5) for row 0 and (s6, s7) for row 1. In row
  // 0, -7 gives 121, -100 gives 28, 21 gives 149 and -40 gives 88.
  const int16_t s[8] = {-100, -40, 3, 60, -7, 21, 90, -128};
  std::copy(std::begin(s), std::end(s), blocks.s.begin());
  AlphaPlane alpha;
  alpha.a.fill(0x11);
  // At (3, 3) alpha is taken every eighth row and column, so only these four positions may show
  // up; the 0x11 fill exposes any other choice.
  alpha.a[0] = 10;                       // row 0, column 0
  alpha.a[8] = 20;                       // row 0, column 8
  alpha.a[8 * kAlphaRowBytes] = 30;      // row 8, column 0
  alpha.a[8 * kAlphaRowBytes + 8] = 40;  // row 8, column 8
  // The last sample, -128, separates the formats: its code 0 becomes 1 in '2vuy' but stays 0 in
  // 'y408'.
  const std::vector<uint8_t> expect2vuy[2] = {{121, 28, 149, 88}, {218, 131, 1, 188}};
  const std::vector<uint8_t> expectY408[2] = {{10, 28, 121, 149, 20, 88, 121, 149},
                                              {30, 131, 218, 0, 40, 188, 218, 0}};
  for (const CorDsp* impl : {&cortest::VectorDsp(), &cortest::ReferenceDsp()}) {
    const CorBlockStorePair p2 = CorStore422To2vuy(*impl, 3, 3);
    const CorBlockStorePair p4 = CorStore422ToY408(*impl, 3, 3, true);
    for (CorBlockStoreKernel k : {p2.unaligned, p2.aligned}) {
      // No alignment is requested for this buffer: at (3, 3) both members are the same routine, as
      // the lookup test above requires.
      uint8_t out[2][16] = {};
      k(out[0], blocks.s.data(), 16, 2, nullptr, 0, 1, nullptr);
      for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(std::vector<uint8_t>(out[r], out[r] + 4), expect2vuy[r]) << "row " << r;
      }
    }
    for (CorBlockStoreKernel k : {p4.unaligned, p4.aligned}) {
      uint8_t out[2][16] = {};
      k(out[0], blocks.s.data(), 16, 2, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
      for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(std::vector<uint8_t>(out[r], out[r] + 8), expectY408[r]) << "row " << r;
      }
    }
  }
}

// Sample value naming its block k and column j in block row 0 (all within
// -60..67, so the code is the value + 128 in both formats).
int16_t Tag(int k, int i, int j) { return int16_t(((k * 8 + j + i * 64) & 127) - 60); }

TEST(CorStore422, PartialRowCountsAtFullSize) {
  Blocks blocks;
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) blocks.s[size_t(k * 64 + i * 8 + j)] = Tag(k, i, j);
  // Needs no clamp, since the tags give codes 68 to 195. The canary 0xEE, which is 238, lies
  // outside that range and can't be mistaken for a stored sample.
  const auto code = [](int16_t s) { return uint8_t(s + 128); };
  for (const Member& m : Members(Fmt::k2vuy, {0, 0}, false)) {
    SCOPED_TRACE(m.name);
    // Both counts end on the first row of a block: 1 in the upper blocks and 9 in the lower ones,
    // where the kernel has to switch blocks and then stop after one row.
    for (int rows : {1, 9}) {
      Dest d(32, 16, 32, 0, 0xEE);
      m.fn(d.dst, blocks.s.data(), 32, rows, nullptr, 0, 1, nullptr);
      // The last stored row: block row 0 of blocks 0, 1, 4, 5 (rows 1) or of
      // blocks 2, 3, 6, 7 (rows 9).
      const int last = rows - 1, top = rows == 1 ? 0 : 2;
      const uint8_t* row = d.dst + last * 32;
      for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(row[4 * j + 0], code(Tag(top + 4, 0, j)));
        // Luma column 2j runs across two blocks: j = 5 is column 10, which is column 2 of the
        // right-hand block, top + 1.
        EXPECT_EQ(row[4 * j + 1], code(Tag(top + (2 * j) / 8, 0, (2 * j) % 8)));
        EXPECT_EQ(row[4 * j + 2], code(Tag(top + 5, 0, j)));
        EXPECT_EQ(row[4 * j + 3], code(Tag(top + (2 * j + 1) / 8, 0, (2 * j + 1) % 8)));
      }
      // Rows are stored downwards without a gap, so everything from this index to the end of the
      // storage must still hold the canary.
      for (size_t i = d.dstIndex + size_t(rows) * 32; i < d.storage.size(); ++i) {
        ASSERT_EQ(d.storage[i], 0xEE) << "rows " << rows << ": byte " << i - d.dstIndex << " touched";
      }
    }
  }
}

TEST(CorStore422, RowsBelowOneStoreNothing) {
  Blocks blocks;
  blocks.s.fill(5);
  AlphaPlane alpha;
  for (Fmt f : {Fmt::k2vuy, Fmt::kY408}) {
    for (Level lv : kLevels) {
      for (const Member& m : Members(f, lv, true)) {
        // The large negative count would show a kernel that treats rows as unsigned or loops until
        // it reaches exactly zero.
        for (int rows : {0, -1, -1000}) {
          Dest d(MacroblockBytes(f, lv.h), 16 >> lv.v, 64, 0, 0x3C);
          const std::vector<uint8_t> before = d.storage;
          m.fn(d.dst, blocks.s.data(), 64, rows, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
          EXPECT_EQ(d.storage, before) << Name(f) << " " << m.name << " rows " << rows;
        }
      }
    }
  }
}

TEST(CorStore422, AlphaIsPointSampled) {
  AlphaPlane alpha;
  // Gives each of the 256 positions a value of its own, so a wrong row or column shows up in the
  // probes.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) alpha.a[size_t(r) * kAlphaRowBytes + size_t(c)] = uint8_t(r * 16 + c);
  alpha.a[0] = 0;  // 0 and 255 pass through unchanged
  alpha.a[2 * kAlphaRowBytes + 4] = 255;
  Blocks blocks;
  // Row and pixel count in the reduced output; expected is the alpha value at row << v, pixel <<
  // h. At (2, 1), row 7, pixel 3 that is row 14, column 12, or 236.
  struct Probe {
    Level lv;
    int row, pixel;
    uint8_t expected;
  };
  const Probe probes[] = {
      {{1, 0}, 0, 0, 0},             // column 0 of row 0
      {{1, 0}, 0, 1, 2},             // second pixel: alpha column 2
      {{1, 0}, 3, 5, 3 * 16 + 10},   // row 3, column 10
      {{2, 1}, 1, 0, 2 * 16 + 0},    // second row: alpha row 2
      {{2, 1}, 1, 1, 255},           // ... second pixel: alpha column 4
      {{2, 1}, 7, 3, 14 * 16 + 12},  // last row and pixel
      {{0, 1}, 5, 15, 10 * 16 + 15},
  };
  for (const Probe& pr : probes) {
    for (const Member& m : Members(Fmt::kY408, pr.lv, true)) {
      uint8_t out[16][64] = {};
      m.fn(out[0], blocks.s.data(), 64, 16 >> pr.lv.v, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
      EXPECT_EQ(out[pr.row][4 * pr.pixel], pr.expected)
          << m.name << " at (" << pr.lv.h << "," << pr.lv.v << ") row " << pr.row << " pixel " << pr.pixel;
    }
    // The opaque members receive the same valid alpha plane and must ignore it.
    for (const Member& m : Members(Fmt::kY408, pr.lv, false)) {
      uint8_t out[16][64] = {};
      m.fn(out[0], blocks.s.data(), 64, 16 >> pr.lv.v, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
      EXPECT_EQ(out[pr.row][4 * pr.pixel], 255) << "opaque " << m.name;
    }
  }
}

// ---- Every member against the model -------------------------------------------------

struct SweepParam {
  Fmt fmt;
  Level lv;
};

class CorStore422Sweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(CorStore422Sweep, EveryMemberMatchesTheModel) {
  const SweepParam p = GetParam();
  // Format and level pair give each instance a different seed, 0 to 15 or 100 to 115, so its data
  // is repeatable and does not depend on which other instances run.
  std::mt19937 rng(uint32_t(p.lv.h * 4 + p.lv.v + (p.fmt == Fmt::kY408 ? 100 : 0)));
  Blocks blocks;
  AlphaPlane alpha;
  FillRandom(blocks, rng);
  FillRandom(alpha, rng);
  const int mb = MacroblockBytes(p.fmt, p.lv.h);
  // Rounds the row up to a multiple of 16 and adds 16 more, which guarantees a gap: 4 bytes give
  // 32 and 64 give 80.
  const int alignedStride = (mb + 15) / 16 * 16 + 16;
  // Strides: aligned with a gap, tight, odd, and the same upwards.
  const int32_t strides[] = {alignedStride, mb, mb + 13, -alignedStride, -(mb + 7)};
  for (bool withAlpha : {false, true}) {
    if (withAlpha && p.fmt == Fmt::k2vuy) continue;
    for (const Member& m : Members(p.fmt, p.lv, withAlpha)) {
      for (int32_t stride : strides) {
        for (int offset : {0, 16, 3}) {
          const bool aligned = offset % 16 == 0 && stride % 16 == 0;
          // Aligned members run only if offset and stride are both multiples of 16. For rows of 4
          // or 8 bytes the tight stride fails this, and the two alignedStride entries are what
          // remains for them.
          if (m.aligned && !aligned) continue;
          // Tries each count from -1 to the full height, so partial macroblocks are covered at
          // every level and not only at block boundaries.
          for (int32_t rows = -1; rows <= (16 >> p.lv.v); ++rows) {
            const Call c{p.fmt, p.lv, withAlpha, rows, stride, offset};
            ASSERT_TRUE(MatchesModel(m.fn, c, blocks, alpha)) << m.name;
          }
        }
      }
    }
  }
}

std::vector<SweepParam> AllSweeps() {
  std::vector<SweepParam> v;
  for (Fmt f : {Fmt::k2vuy, Fmt::kY408})
    for (Level lv : kLevels) v.push_back({f, lv});
  return v;
}

INSTANTIATE_TEST_SUITE_P(AllPairs, CorStore422Sweep, ::testing::ValuesIn(AllSweeps()),
                         [](const ::testing::TestParamInfo<SweepParam>& param) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores; the format, h and v are enough for that as long as the
                           // levels are not negative.
                           return std::string(param.param.fmt == Fmt::k2vuy ? "To2vuy" : "ToY408") + "_" +
                                  std::to_string(param.param.lv.h) + "_" + std::to_string(param.param.lv.v);
                         });

// ---- Sound behaviour beyond the contract ---------------------------------------------

TEST(CorStore422, RowCountAboveMacroblockHeightStoresOnlyItsRows) {
  std::mt19937 rng(7);
  Blocks blocks;
  AlphaPlane alpha;
  FillRandom(blocks, rng);
  FillRandom(alpha, rng);
  for (Fmt f : {Fmt::k2vuy, Fmt::kY408}) {
    for (Level lv : kLevels) {
      for (const Member& m : Members(f, lv, f == Fmt::kY408)) {
        const int rowsMax = 16 >> lv.v;
        const int mb = MacroblockBytes(f, lv.h);
        // Expected: the full macroblock, and nothing below it.
        const Call full{f, lv, f == Fmt::kY408, rowsMax, 64, 0};
        // The normal row count is checked against the model first. The second call then asks for
        // eight rows too many, into a destination that has room for them, and only the area below
        // the macroblock is examined.
        ASSERT_TRUE(MatchesModel(m.fn, full, blocks, alpha));
        Dest d(mb, rowsMax + 8, 64, 0, 0x99);
        m.fn(d.dst, blocks.s.data(), 64, rowsMax + 8, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
        for (size_t i = d.dstIndex + size_t(rowsMax) * 64; i < d.storage.size(); ++i) {
          ASSERT_EQ(d.storage[i], 0x99) << Name(f) << " " << m.name << " wrote below the macroblock";
        }
      }
    }
  }
}

TEST(CorStore422, AlphaMemberWithoutAlphaPlaneWritesOpaque) {
  Blocks blocks;
  for (Level lv : kLevels) {
    for (const Member& m : Members(Fmt::kY408, lv, true)) {
      uint8_t out[16][64] = {};
      // A null plane with a zero alpha stride must make the alpha member fall back to 255, as the
      // model does. Only the alpha bytes are checked here.
      m.fn(out[0], blocks.s.data(), 64, 16 >> lv.v, nullptr, 0, 1, nullptr);
      for (int r = 0; r < (16 >> lv.v); ++r)
        for (int x = 0; x < (16 >> lv.h); ++x) ASSERT_EQ(out[r][4 * x], 255) << m.name;
    }
  }
}

}  // namespace
