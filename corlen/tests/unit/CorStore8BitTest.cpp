// The 8-bit block stores of 4:4:4 frames ('2vuy', 'y408', 'r408', 'v408') and
// of 4:2:2 frames into 'r408' and 'v408': a model of their rules, the value
// tables and hand-worked examples (vector against reference members: the
// kernel check).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CorKernelTestSupport.h"

namespace {

using cortest::AlphaPlane;
using cortest::Blocks;
using cortest::Dest;
using cortest::kAlphaRowBytes;

enum class Fmt { k2vuy, kY408, kR408, kV408 };

// One row per block store. Two rows can share a format, since 'r408' and 'v408' are each written
// from 4:4:4 and from 4:2:2 blocks; tests therefore select by fmt, by name or by position in
// Families().
struct Family {
  const char* name;
  Fmt fmt;
  // 3 for 4:4:4, with eight chroma blocks per macroblock; 2 for 4:2:2, with four.
  int chroma;
  // True if the lookup serves all the pairs in kLevels, false if it serves (0, 0) alone.
  bool tenPairs;
  bool alpha;
  std::function<CorBlockStorePair(int, int, bool, const CorDsp&)> lookup;
};

// Some tests take entries 0 and 1 by position, so '2vuy' and 'y408' have to stay first.
const std::vector<Family>& Families() {
  static const std::vector<Family> f = {
      {"444To2vuy", Fmt::k2vuy, 3, true, false,
       [](int h, int v, bool, const CorDsp& i) { return CorStore444To2vuy(i, h, v); }},
      {"444ToY408", Fmt::kY408, 3, true, true,
       [](int h, int v, bool a, const CorDsp& i) { return CorStore444ToY408(i, h, v, a); }},
      {"444R408", Fmt::kR408, 3, true, true,
       [](int h, int v, bool a, const CorDsp& i) { return CorStore444R408(i, h, v, a); }},
      {"422ToR408", Fmt::kR408, 2, true, true,
       [](int h, int v, bool a, const CorDsp& i) { return CorStore422ToR408(i, h, v, a); }},
      {"444V408", Fmt::kV408, 3, false, true,
       [](int h, int v, bool a, const CorDsp& i) {
         // The wrapped function takes no level, so the adapter itself answers other levels with an
         // empty pair, as the lookup test expects.
         return h == 0 && v == 0 ? CorStore444V408(i, a) : CorBlockStorePair{};
       }},
      {"422ToV408", Fmt::kV408, 2, false, true,
       [](int h, int v, bool a, const CorDsp& i) {
         return h == 0 && v == 0 ? CorStore422ToV408(i, a) : CorBlockStorePair{};
       }},
  };
  return f;
}

struct Level {
  int h, v;
};
// h and v are right shifts of width and height and differ by at most one. (2, 1) turns a
// macroblock of 16 by 16 pixels into one 4 wide and 8 high, made of blocks 2 wide and 4 high.
constexpr Level kLevels[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};

std::vector<Level> LevelsOf(const Family& f) {
  if (!f.tenPairs) return {{0, 0}};
  return std::vector<Level>(std::begin(kLevels), std::end(kLevels));
}

int MacroblockBytes(Fmt f, int h) { return (f == Fmt::k2vuy ? 2 : 4) * (16 >> h); }

// ---- Model, from the rules of the families ----------------------------------------

int Clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
// 'r408' luma is offset by 112 where the others use 128, which moves its range down to start at 0:
// s = -112 gives 0 here but 16 in 'y408'.
uint8_t LumaByte(Fmt f, int s) {
  switch (f) {
    case Fmt::k2vuy:
    case Fmt::kV408: return uint8_t(Clamp(s + 128, 1, 254));
    case Fmt::kR408: return uint8_t(Clamp(s + 112, 0, 239));
    default: return uint8_t(Clamp(s + 128, 0, 255));
  }
}
uint8_t ChromaByte(Fmt f, int s) {
  return uint8_t(f == Fmt::k2vuy || f == Fmt::kV408 ? Clamp(s + 128, 1, 254) : Clamp(s + 128, 0, 255));
}

// Samples of pixel x of output row r: (Y, Cb, Cr).
void PixelSamples(Blocks& b, int chroma, int h, int v, int r, int x, int out[3]) {
  // Blocks shrink with the level while their numbering stays the same. Row 9, pixel 12 at (0, 0)
  // falls in luma block 3, row 1, column 4.
  const int bw = 8 >> h, bh = 8 >> v;
  const int t = r / bh, q = r % bh, half = x / bw;
  out[0] = b.at(2 * t + half, q, x % bw, h, v);
  if (chroma == 2) {
    // In 4:2:2 one Cb and one Cr block span both halves of the macroblock, each sample serving two
    // pixels: pixel 12 at h = 0 reads column 6.
    out[1] = b.at(4 + 2 * t, q, x / 2, h, v);
    out[2] = b.at(5 + 2 * t, q, x / 2, h, v);
  } else {
    // In 4:4:4 the chroma of the right half follows four blocks later: for t = 1, Cb is block 6 on
    // the left and block 10 on the right.
    out[1] = b.at(4 + 2 * t + 4 * half, q, x % bw, h, v);
    out[2] = b.at(5 + 2 * t + 4 * half, q, x % bw, h, v);
  }
}

// Builds the expected bytes of one output row. A null alpha selects the opaque value of the
// format, 235 for 'v408' and 255 for 'y408' and 'r408'.
std::vector<uint8_t> ModelRow(const Family& f, Blocks& b, int h, int v, int r, AlphaPlane* alpha) {
  const int w = 16 >> h;
  std::vector<uint8_t> out;
  for (int x = 0; x < w; ++x) {
    int s[3], even[3];
    PixelSamples(b, f.chroma, h, v, r, x, s);
    // x & ~1 is the even pixel of the pair. At h = 3 it lies in the left block and the odd pixel
    // in the right one, so the block has to be worked out again for it.
    PixelSamples(b, f.chroma, h, v, r, x & ~1, even);
    // Alpha is point-sampled, not averaged: output pixel x of row r takes the plane's entry at row
    // r << v, column x << h.
    const uint8_t a = alpha ? alpha->row(r << v)[x << h] : uint8_t(f.fmt == Fmt::kV408 ? 235 : 255);
    const uint8_t y = LumaByte(f.fmt, s[0]), cb = ChromaByte(f.fmt, s[1]), cr = ChromaByte(f.fmt, s[2]);
    switch (f.fmt) {
      case Fmt::k2vuy:
        // The pair takes its even pixel's chroma.
        if (x % 2 == 0)
          out.push_back(ChromaByte(f.fmt, even[1]));
        else
          out.push_back(ChromaByte(f.fmt, even[2]));
        out.push_back(y);
        break;
      case Fmt::kV408: out.insert(out.end(), {cb, y, cr, a}); break;
      default: out.insert(out.end(), {a, y, cb, cr});
    }
  }
  return out;
}

struct Member {
  std::string name;
  CorBlockStoreKernel fn;
  // Marks members that may run only when destination and stride are both multiples of 16;
  // EveryMemberMatchesTheModel filters by it.
  bool aligned;
};

std::vector<Member> Members(const Family& f, Level lv, bool alpha) {
  const CorBlockStorePair r = f.lookup(lv.h, lv.v, alpha, cortest::ReferenceDsp());
  const CorBlockStorePair v = f.lookup(lv.h, lv.v, alpha, cortest::VectorDsp());
  return {{"reference unaligned", r.unaligned, false},
          {"reference aligned", r.aligned, true},
          {"vector unaligned", v.unaligned, false},
          {"vector aligned", v.aligned, true}};
}

::testing::AssertionResult MatchesModel(const Family& f, const Member& m, Level lv, bool withAlpha,
                                        int32_t rows, int32_t stride, int offset, Blocks& blocks,
                                        AlphaPlane& alpha) {
  const int rowsMax = 16 >> lv.v, mb = MacroblockBytes(f.fmt, lv.h);
  Dest d(mb, rowsMax, stride, offset, 0xA5);
  // Starts as untouched fill and gets the model's rows on top. Comparing the whole storage then
  // also catches writes into the gaps between rows or past the last one.
  std::vector<uint8_t> expected = d.storage;
  // A count of zero or less must write nothing, and one above the macroblock's height is cut to
  // that height.
  for (int r = 0; r < std::min<int>(rows, rowsMax); ++r) {
    const auto row = ModelRow(f, blocks, lv.h, lv.v, r, withAlpha ? &alpha : nullptr);
    // Signed arithmetic is needed because stride can be negative, with rows running backwards from
    // dst.
    std::copy(row.begin(), row.end(), expected.begin() + ptrdiff_t(d.dstIndex) + ptrdiff_t(r) * stride);
  }
  m.fn(d.dst, blocks.s.data(), stride, rows, withAlpha ? alpha.a.data() : nullptr, kAlphaRowBytes, 1,
       nullptr);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (d.storage[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << f.name << " " << m.name << " (" << lv.h << "," << lv.v << ") rows " << rows << " stride "
             << stride << " offset " << offset << ": byte " << long(i) - long(d.dstIndex) << " is "
             << int(d.storage[i]) << ", expected " << int(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Lookups ------------------------------------------------------------------------

TEST(CorStore8Bit, MembersExistExactlyWhereTheFamilyServes) {
  for (const Family& f : Families()) {
    for (const CorDsp* impl : {&cortest::VectorDsp(), &cortest::ReferenceDsp()}) {
      // The range goes one step beyond levels 0 to 3 on both sides, so arguments out of range have
      // to give null pointers too.
      for (int h = -1; h <= 4; ++h) {
        for (int v = -1; v <= 4; ++v) {
          bool served = false;
          for (Level lv : LevelsOf(f)) served |= lv.h == h && lv.v == v;
          for (bool alpha : {false, true}) {
            const CorBlockStorePair p = f.lookup(h, v, alpha, *impl);
            EXPECT_EQ(p.unaligned != nullptr, served) << f.name << " " << h << "," << v;
            EXPECT_EQ(p.aligned != nullptr, served) << f.name << " " << h << "," << v;
          }
        }
      }
    }
    if (f.alpha) {
      // If a lookup ignored the alpha flag or the implementation, other tests would run one kernel
      // twice and notice nothing. Distinct pointers rule that out at (0, 0). '2vuy' skips this
      // check because its lookup has no use for the flag.
      EXPECT_NE(f.lookup(0, 0, true, cortest::VectorDsp()).unaligned,
                f.lookup(0, 0, false, cortest::VectorDsp()).unaligned);
    }
    EXPECT_NE(f.lookup(0, 0, false, cortest::VectorDsp()).unaligned,
              f.lookup(0, 0, false, cortest::ReferenceDsp()).unaligned)
        << f.name;
  }
}

// ---- Value tables --------------------------------------------------------------------

struct ValueCase {
  Fmt fmt;
  // True puts s into the luma blocks, false into both chroma components.
  bool luma;
  int s;
  uint8_t expected;
};
// The cases sit around the clamps and at the ends of int16_t. The ends catch a kernel that adds
// its offset in wrapping 16-bit arithmetic: 32767 + 128 wraps to -32641 and would clamp to the low
// limit instead of the high one.
const ValueCase kValues[] = {
    // 'r408': luma clamp(s + 112, 0, 239), chroma clamp(s + 128, 0, 255).
    {Fmt::kR408, true, -128, 0},
    {Fmt::kR408, true, -32768, 0},
    {Fmt::kR408, true, -112, 0},
    {Fmt::kR408, true, -111, 1},
    {Fmt::kR408, true, 0, 112},
    {Fmt::kR408, true, 127, 239},
    {Fmt::kR408, true, 32767, 239},
    {Fmt::kR408, false, -32768, 0},
    {Fmt::kR408, false, -200, 0},
    {Fmt::kR408, false, -128, 0},
    {Fmt::kR408, false, -127, 1},
    {Fmt::kR408, false, 0, 128},
    {Fmt::kR408, false, 127, 255},
    {Fmt::kR408, false, 300, 255},
    // 'v408': everything clamp(s + 128, 1, 254).
    {Fmt::kV408, true, -32768, 1},
    {Fmt::kV408, true, -128, 1},
    {Fmt::kV408, true, -127, 1},
    {Fmt::kV408, true, 0, 128},
    {Fmt::kV408, true, 126, 254},
    {Fmt::kV408, true, 127, 254},
    {Fmt::kV408, false, 32767, 254},
    {Fmt::kV408, false, -128, 1},
    // '2vuy' and 'y408' of 4:4:4 frames.
    {Fmt::k2vuy, true, -129, 1},
    {Fmt::k2vuy, true, -127, 1},
    {Fmt::k2vuy, true, 0, 128},
    {Fmt::k2vuy, true, 126, 254},
    {Fmt::k2vuy, false, 128, 254},
    {Fmt::k2vuy, false, -32768, 1},
    {Fmt::kY408, true, -128, 0},
    {Fmt::kY408, true, -127, 1},
    {Fmt::kY408, true, 127, 255},
    {Fmt::kY408, false, 32767, 255},
    {Fmt::kY408, false, -32768, 0},
    {Fmt::kY408, false, 0, 128},
};

TEST(CorStore8Bit, ValueTables) {
  for (const ValueCase& c : kValues) {
    for (const Family& f : Families()) {
      if (f.fmt != c.fmt) continue;
      for (Level lv : LevelsOf(f)) {
        for (const Member& m : Members(f, lv, false)) {
          Blocks b;
          // The sample under test in its component, a neutral 0 in the others.
          const int bs = (8 >> lv.h) * (8 >> lv.v);
          // Blocks are packed at bs samples each, so at (3, 3) the whole macroblock is 12 values.
          // A 4:2:2 macroblock ends at block 7; the remaining ones are filled all the same.
          for (int k = 0; k < 12; ++k) {
            const bool lumaBlock = k < 4;
            for (int i = 0; i < bs; ++i) b.s[size_t(k * bs + i)] = int16_t(lumaBlock == c.luma ? c.s : 0);
          }
          const int rowsMax = 16 >> lv.v, mb = MacroblockBytes(f.fmt, lv.h);
          Dest d(mb, rowsMax, 64, 0, 0);
          m.fn(d.dst, b.s.data(), 64, rowsMax, nullptr, 0, 1, nullptr);
          // Byte position of the component in the pixel.
          const int pos = f.fmt == Fmt::k2vuy ? (c.luma ? 1 : 0)
                                              : (f.fmt == Fmt::kV408 ? (c.luma ? 1 : 0) : (c.luma ? 1 : 2));
          for (int r = 0; r < rowsMax; ++r) {
            ASSERT_EQ(d.at(64, r, pos), c.expected)
                << f.name << " " << m.name << " s " << c.s << " row " << r;
            // The last four bytes of the row are the last pixel, or the last pair in '2vuy'. Their
            // luma reaches the right-hand blocks, which the check of the first pixel doesn't
            // touch.
            ASSERT_EQ(d.at(64, r, mb - 4 + pos), c.expected) << f.name << " " << m.name << " s " << c.s;
          }
          if (f.fmt == Fmt::kV408) {
            EXPECT_EQ(d.at(64, 0, 3), 235);  // opaque 'v408' alpha
          }
          if (f.fmt == Fmt::kR408 || f.fmt == Fmt::kY408) {
            EXPECT_EQ(d.at(64, 0, 0), 255);
          }
        }
      }
    }
  }
}

// ---- Hand-worked examples ---------------------------------------------------------------

TEST(CorStore8Bit, SmallestPairOfA444Macroblock) {
  // At (3, 3) every block is one sample, s0 to s11 in block order.
  Blocks b;
  // This makes two rows of two pixels. Luma is s0 to s3; s4 and s5 are Cb and Cr of the upper left
  // pixel, s6 and s7 of the lower left, s8 and s9 of the upper right, s10 and s11 of the lower
  // right.
  const int16_t s[12] = {-100, -40, 3, 60, -7, 21, 90, -128, 11, -13, 50, -60};
  std::copy(std::begin(s), std::end(s), b.s.begin());
  AlphaPlane alpha;
  // At (3, 3) the alpha plane is sampled at every eighth row and column, so these are the four
  // entries that count.
  alpha.row(0)[0] = 10, alpha.row(0)[8] = 20, alpha.row(8)[0] = 30, alpha.row(8)[8] = 40;
  const auto c = [](int v) { return uint8_t(Clamp(v + 128, 0, 255)); };
  // The literal 1 is s7 = -128 under the '2vuy' clamp to 1..254; 'y408' clamps to 0..255 and
  // expects c(-128) = 0. s8 to s11 belong to odd pixels and are absent from '2vuy'.
  const std::vector<uint8_t> expect2vuy[2] = {{c(-7), c(-100), c(21), c(-40)}, {c(90), c(3), 1, c(60)}};
  const std::vector<uint8_t> expectY408[2] = {{10, c(-100), c(-7), c(21), 20, c(-40), c(11), c(-13)},
                                              {30, c(3), c(90), c(-128), 40, c(60), c(50), c(-60)}};
  const Family& f2 = Families()[0];
  const Family& f4 = Families()[1];
  for (const Member& m : Members(f2, {3, 3}, false)) {
    uint8_t out[2][16] = {};
    m.fn(out[0], b.s.data(), 16, 2, nullptr, 0, 1, nullptr);
    for (int r = 0; r < 2; ++r) EXPECT_EQ(std::vector<uint8_t>(out[r], out[r] + 4), expect2vuy[r]) << m.name;
  }
  for (const Member& m : Members(f4, {3, 3}, true)) {
    uint8_t out[2][16] = {};
    m.fn(out[0], b.s.data(), 16, 2, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
    for (int r = 0; r < 2; ++r) EXPECT_EQ(std::vector<uint8_t>(out[r], out[r] + 8), expectY408[r]) << m.name;
  }
}

// Two inputs that differ only in chroma for which '2vuy' has no place must give identical output.
TEST(CorStore8Bit, TwoVuyOf444DropsTheOddPixelsChroma) {
  std::mt19937 rng(5);
  for (Level lv : kLevels) {
    Blocks a;
    cortest::FillRandom(a, rng);
    Blocks b = a;
    const int bw = 8 >> lv.h, bh = 8 >> lv.v;
    for (int k = 4; k < 12; ++k)
      for (int i = 0; i < bh; ++i)
        for (int j = 1; j < bw; j += 2) b.at(k, i, j, lv.h, lv.v) += 37;
    // At h = 3 a block is one column wide and the loop above changes nothing. The odd pixel is
    // then the right half, whose chroma is in blocks 8 to 11.
    if (lv.h == 3)
      for (int k = 8; k < 12; ++k) b.at(k, 0, 0, lv.h, lv.v) -= 55;  // the right half's chroma is unused
    for (const Member& m : Members(Families()[0], lv, false)) {
      Dest da(MacroblockBytes(Fmt::k2vuy, lv.h), 16 >> lv.v, 48, 0, 0),
          db(MacroblockBytes(Fmt::k2vuy, lv.h), 16 >> lv.v, 48, 0, 0);
      m.fn(da.dst, a.s.data(), 48, 16 >> lv.v, nullptr, 0, 1, nullptr);
      m.fn(db.dst, b.s.data(), 48, 16 >> lv.v, nullptr, 0, 1, nullptr);
      EXPECT_EQ(da.storage, db.storage) << m.name << " (" << lv.h << "," << lv.v << ")";
    }
  }
}

TEST(CorStore8Bit, AlphaPointSamplingAndPassThrough) {
  AlphaPlane alpha;
  // The value encodes row and column, so a wrong output byte tells which entry was read instead.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) alpha.row(r)[c] = uint8_t(r * 16 + c);
  alpha.row(0)[0] = 0;
  alpha.row(2)[4] = 255;
  alpha.row(0)[1] = 16;  // 'v408' writes alpha unchanged, even below 16
  Blocks b;
  struct Probe {
    const char* family;
    Level lv;
    int row, pixel, byte;
    uint8_t expected;
  };
  // At (3, 3), row 1, pixel 1 reads plane row 8, column 8, hence 8 * 16 + 8 = 136. At (2, 1) the
  // same pixel reads row 2, column 4, where 255 was placed. byte is 0 where alpha leads the pixel
  // and 3 in 'v408'.
  const Probe probes[] = {{"422ToR408", {1, 0}, 0, 1, 0, 2},
                          {"422ToR408", {2, 1}, 1, 0, 0, 2 * 16},
                          {"422ToR408", {2, 1}, 1, 1, 0, 255},
                          {"444R408", {3, 3}, 1, 1, 0, 8 * 16 + 8},
                          {"444ToY408", {0, 1}, 5, 15, 0, 10 * 16 + 15},
                          {"444V408", {0, 0}, 0, 1, 3, 16},
                          {"422ToV408", {0, 0}, 0, 0, 3, 0}};
  for (const Probe& p : probes) {
    for (const Family& f : Families()) {
      if (std::string(f.name) != p.family) continue;
      for (const Member& m : Members(f, p.lv, true)) {
        uint8_t out[16][64] = {};
        m.fn(out[0], b.s.data(), 64, 16 >> p.lv.v, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
        EXPECT_EQ(out[p.row][4 * p.pixel + p.byte], p.expected) << p.family << " " << m.name;
      }
    }
  }
}

// ---- Every member against the model --------------------------------------------------------

TEST(CorStore8Bit, EveryMemberMatchesTheModel) {
  std::mt19937 rng(77);
  Blocks blocks;
  AlphaPlane alpha;
  for (const Family& f : Families()) {
    for (Level lv : LevelsOf(f)) {
      cortest::FillRandom(blocks, rng);
      cortest::FillRandom(alpha, rng);
      const int mb = MacroblockBytes(f.fmt, lv.h);
      // Rounds mb up to a multiple of 16 and adds a gap of 16: 8 gives 32, 64 gives 80.
      const int alignedStride = (mb + 15) / 16 * 16 + 16;
      // The others are rows without a gap, rows with an odd stride, and images stored bottom-up
      // through negative strides.
      const int32_t strides[] = {alignedStride, mb, mb + 13, -alignedStride, -(mb + 7)};
      for (bool withAlpha : {false, true}) {
        if (withAlpha && !f.alpha) continue;
        for (const Member& m : Members(f, lv, withAlpha)) {
          for (int32_t stride : strides) {
            for (int offset : {0, 16, 3}) {
              // A stride of mb suits the aligned members from 16 bytes up, but not at 4 or 8, the
              // narrowest rows of '2vuy' and of the four-byte formats.
              if (m.aligned && (offset % 16 != 0 || stride % 16 != 0)) continue;
              // Nothing to do (-1 and 0), a single row, one row into the lower blocks, the full
              // height, and three rows too many. At v = 3 these are -1, 0, 1, 2, 2 and 5.
              for (int32_t rows : {-1, 0, 1, (8 >> lv.v) + 1, 16 >> lv.v, (16 >> lv.v) + 3}) {
                ASSERT_TRUE(MatchesModel(f, m, lv, withAlpha, rows, stride, offset, blocks, alpha));
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
