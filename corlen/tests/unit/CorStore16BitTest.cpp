// The full-size 16-bit and float block stores ('w216', 'v216', 'y416', 'r4fl')
// of 4:2:2 and 4:4:4 frames: value tables and a model of the rows (vector
// against reference members: the kernel check).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CorKernelTestSupport.h"

namespace {

using cortest::AlphaPlane;
using cortest::Blocks;
using cortest::Dest;
using cortest::kAlphaRowBytes;

// Picks the model's conversion and the pixel size. The first two pack a pixel pair as Cb Y Cr Y in
// 16-bit words, kY416 holds alpha, Y, Cb, Cr words for each pixel, and kR4fl holds the same four
// as floats.
enum class Fmt { kW216, kV216, kY416, kR4fl };

// One store under test. A chroma of 2 means 4:2:2 and 3 means 4:4:4, which decides where Samples
// looks for Cb and Cr. The alpha flag says that lookup has an alpha variant to ask for; the
// entries without it ignore the bool.
struct Family {
  const char* name;
  Fmt fmt;
  int chroma;
  bool alpha;
  std::function<CorBlockStorePair(bool, const CorDsp&)> lookup;
};

const std::vector<Family>& Families() {
  // The order matters: later tests pick entries by index, 1 and 4 for the 4:4:4 pair stores, 5 for
  // 422ToY416, 7 and 8 for the float stores. Append new entries at the end or adjust those
  // indices.
  static const std::vector<Family> f = {
      {"422ToW216", Fmt::kW216, 2, false, [](bool, const CorDsp& i) { return CorStore422ToW216(i); }},
      {"444W216", Fmt::kW216, 3, false, [](bool, const CorDsp& i) { return CorStore444W216(i); }},
      {"422ToV216 streaming", Fmt::kV216, 2, false,
       [](bool, const CorDsp& i) { return CorStore422ToV216(i, true); }},
      {"422ToV216 ordinary", Fmt::kV216, 2, false,
       [](bool, const CorDsp& i) { return CorStore422ToV216(i, false); }},
      {"444V216", Fmt::kV216, 3, false, [](bool, const CorDsp& i) { return CorStore444V216(i); }},
      {"422ToY416", Fmt::kY416, 2, true, [](bool a, const CorDsp& i) { return CorStore422ToY416(i, a); }},
      {"444Y416", Fmt::kY416, 3, true, [](bool a, const CorDsp& i) { return CorStore444Y416(i, a); }},
      {"422ToR4fl", Fmt::kR4fl, 2, true, [](bool a, const CorDsp& i) { return CorStore422ToR4fl(i, a); }},
      {"444R4fl", Fmt::kR4fl, 3, true, [](bool a, const CorDsp& i) { return CorStore444R4fl(i, a); }},
  };
  return f;
}

// Bytes in one 16-pixel row: 16 per pixel for four floats, 8 for four words, 4 for a pair format
// with two words per pixel.
int MacroblockBytes(Fmt f) { return f == Fmt::kR4fl ? 256 : (f == Fmt::kY416 ? 128 : 64); }

int Clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
// The clamp keeps the 10-bit code within 4..1019 before it moves to the top of the word, so the
// results span 0x0100 to 0xFEC0. For example, -507 gives 5 << 6 = 0x0140.
uint16_t W216(int s) { return uint16_t((Clamp(s, -508, 507) + 512) << 6); }
// Here the full 13-bit code range 0..8191 is kept, so -4096 gives 0 and 4095 gives 0xFFF8; the low
// three bits stay zero.
uint16_t V216(int s) { return uint16_t((Clamp(s, -4096, 4095) + 4096) << 3); }
float Scale() {
  const uint32_t bits = 0x39008081u;  // the single-precision value nearest to 1/8160
  float k;
  std::memcpy(&k, &bits, 4);
  return k;
}
// Luma and chroma share the clamp but not the offset: the numerator runs from -512 to 7648 here,
// so luma can be negative, while chroma runs from 0 to 8160 and ends at 1.0.
float LumaF(int s) { return float(Clamp(s, -4096, 4064) + 3584) * Scale(); }
float ChromaF(int s) { return float(Clamp(s, -4096, 4064) + 4096) * Scale(); }

// Y, Cb, Cr samples of pixel x in row r at full size.
void Samples(Blocks& b, int chroma, int r, int x, int out[3]) {
  // Row 9, pixel 10 gives t = 1, q = 1, half = 1. Luma then comes from block 3, column 2. Cb comes
  // from block 6, column 5 in 4:2:2, and from block 10, column 2 in 4:4:4; Cr is in the block
  // after it.
  const int t = r / 8, q = r % 8, half = x / 8;
  out[0] = b.at(2 * t + half, q, x % 8);
  for (int c = 0; c < 2; ++c)
    out[1 + c] = chroma == 2 ? b.at(4 + 2 * t + c, q, x / 2) : b.at(4 + 2 * t + 4 * half + c, q, x % 8);
}

template <typename T>
void Append(std::vector<uint8_t>& v, T x) {
  uint8_t b[sizeof x];
  std::memcpy(b, &x, sizeof x);
  v.insert(v.end(), b, b + sizeof x);
}

// Expected bytes of row r; `care` is cleared where the rules leave the value open.
std::vector<uint8_t> ModelRow(const Family& f, Blocks& b, int r, AlphaPlane* alpha,
                              std::vector<uint8_t>* care) {
  std::vector<uint8_t> out;
  care->clear();
  for (int x = 0; x < 16; ++x) {
    int s[3];
    Samples(b, f.chroma, r, x, s);
    if (f.fmt == Fmt::kW216 || f.fmt == Fmt::kV216) {
      const auto word = f.fmt == Fmt::kW216 ? W216 : V216;
      int e[3];
      // Both pixels of a pair take chroma from the even pixel, the even one writing Cb and the odd
      // one Cr. In 4:4:4 the chroma of the odd pixel is therefore dropped, not averaged in.
      Samples(b, f.chroma, r, x & ~1, e);
      Append(out, word(x % 2 == 0 ? e[1] : e[2]));
      Append(out, word(s[0]));
      care->resize(out.size(), 1);
      continue;
    }
    // The right-hand neighbour feeds the chroma interpolation of odd 4:2:2 pixels. Pixel 15 has
    // none inside the macroblock, so n stays zero there and must not count in the result.
    int n[3] = {0, 0, 0};
    if (x < 15) Samples(b, f.chroma, r, x + 1, n);
    const bool odd422 = f.chroma == 2 && x % 2 == 1;
    if (f.fmt == Fmt::kY416) {
      uint16_t a = 65535;
      if (alpha) std::memcpy(&a, alpha->row(r) + 2 * x, 2);
      Append(out, a);
      Append(out, V216(s[0]));
      for (int c = 1; c <= 2; ++c)
        Append(out, odd422 ? uint16_t((V216(s[c]) + V216(n[c]) + 1) >> 1) : V216(s[c]));
      // The first resize marks alpha and luma as compared, the second decides on the four chroma
      // bytes just appended. The order matters because resize gives its value only to newly added
      // elements.
      care->resize(out.size() - 4, 1);
      care->resize(out.size(), odd422 && x == 15 ? 0 : 1);  // pixel 15 waits for the row pass
    } else {
      float a = 1.0f;
      if (alpha) std::memcpy(&a, alpha->row(r) + 4 * x, 4);
      Append(out, a);
      Append(out, LumaF(s[0]));
      for (int c = 1; c <= 2; ++c) {
        // Pixel 15 of a 4:2:2 macroblock holds C7 until the row pass.
        Append(out, odd422 && x < 15 ? (ChromaF(s[c]) + ChromaF(n[c])) * 0.5f : ChromaF(s[c]));
      }
      care->resize(out.size(), 1);
    }
  }
  return out;
}

// A routine with its label for failure messages. When aligned is set, callers here pass only
// destinations and strides that are multiples of 16.
struct Member {
  std::string name;
  CorBlockStoreKernel fn;
  bool aligned;
};

std::vector<Member> Members(const Family& f, bool alpha) {
  const CorBlockStorePair r = f.lookup(alpha, cortest::ReferenceDsp()),
                          v = f.lookup(alpha, cortest::VectorDsp());
  return {{"reference unaligned", r.unaligned, false},
          {"reference aligned", r.aligned, true},
          {"vector unaligned", v.unaligned, false},
          {"vector aligned", v.aligned, true}};
}

TEST(CorStore16Bit, EveryMemberMatchesTheModel) {
  std::mt19937 rng(11);
  Blocks blocks;
  AlphaPlane alpha;
  for (const Family& f : Families()) {
    cortest::FillRandom(blocks, rng, 5000);
    cortest::FillRandom(alpha, rng);
    const int mb = MacroblockBytes(f.fmt);
    for (bool withAlpha : {false, true}) {
      if (withAlpha && !f.alpha) continue;
      for (const Member& m : Members(f, withAlpha)) {
        ASSERT_NE(m.fn, nullptr) << f.name << " " << m.name;
        // Covers a tight stride, aligned and unaligned gaps, and two negative strides that store
        // the rows upwards in memory, one of them odd.
        for (int32_t stride : {mb, mb + 32, mb + 8, -(mb + 16), -(mb + 5)}) {
          for (int offset : {0, 16, 8, 3}) {
            if (m.aligned && (offset % 16 || stride % 16)) continue;
            // -1 and 0 must store nothing, 9 stops one row into the lower blocks, and 20 must
            // store no more than the 16 rows there are.
            for (int32_t rows : {-1, 0, 1, 9, 16, 20}) {
              Dest d(mb, 16, stride, offset, 0x5A);
              // The copy is taken before the call, so bytes that no model row overwrites keep the
              // fill value. Since care starts at 1, the gaps between rows and the margins are
              // compared too.
              std::vector<uint8_t> expected = d.storage, care(d.storage.size(), 1), rowCare;
              for (int r = 0; r < std::min(rows, 16); ++r) {
                const auto row = ModelRow(f, blocks, r, withAlpha ? &alpha : nullptr, &rowCare);
                // Signed arithmetic is needed: with a negative stride, row r lies before dstIndex.
                const ptrdiff_t at = ptrdiff_t(d.dstIndex) + ptrdiff_t(r) * stride;
                std::copy(row.begin(), row.end(), expected.begin() + at);
                std::copy(rowCare.begin(), rowCare.end(), care.begin() + at);
              }
              m.fn(d.dst, blocks.s.data(), stride, rows, withAlpha ? alpha.a.data() : nullptr, kAlphaRowBytes,
                   1, nullptr);
              for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_TRUE(!care[i] || d.storage[i] == expected[i])
                    << f.name << " " << m.name << " rows " << rows << " stride " << stride << " offset "
                    << offset << ": byte " << long(i) - long(d.dstIndex);
              }
            }
          }
        }
      }
    }
  }
}

// Word values from the rules, one sample value in every block.
struct WordCase {
  int s;
  uint16_t w216, v216;
};
// Neighbouring values sit on both sides of each clamp limit. For -600, w216 clamps to 4 << 6 = 256
// while v216 still gives 3496 << 3 = 0x6D40.
const WordCase kWords[] = {{-32768, 0x0100, 0},    {-4096, 0x0100, 0},     {-4095, 0x0100, 8},
                           {-600, 256, 0x6D40},    {-508, 0x0100, 0x7020}, {-507, 0x0140, 0x7028},
                           {-1, 0x7FC0, 0x7FF8},   {0, 0x8000, 0x8000},    {506, 0xFE80, 0x8FD0},
                           {507, 0xFEC0, 0x8FD8},  {600, 65216, 0x92C0},   {4094, 0xFEC0, 0xFFF0},
                           {4095, 0xFEC0, 0xFFF8}, {5000, 0xFEC0, 65528},  {32767, 0xFEC0, 0xFFF8}};

TEST(CorStore16Bit, WordTables) {
  for (const WordCase& c : kWords) {
    Blocks b;
    // With one value in all blocks, Y, Cb and Cr share one expected word, and averaging equal
    // codes changes nothing, so sample positions play no part here.
    b.s.fill(int16_t(c.s));
    for (const Family& f : Families()) {
      if (f.fmt == Fmt::kR4fl) continue;
      for (const Member& m : Members(f, false)) {
        alignas(16) uint8_t out[16][128];
        m.fn(out[0], b.s.data(), 128, 16, nullptr, 0, 1, nullptr);
        const uint16_t expected = f.fmt == Fmt::kW216 ? c.w216 : c.v216;
        for (int r = 0; r < 16; ++r) {
          for (int i = 0; i < MacroblockBytes(f.fmt) / 2; ++i) {
            uint16_t w;
            std::memcpy(&w, out[r] + 2 * i, 2);
            if (f.fmt == Fmt::kY416 && i % 4 == 0) {
              ASSERT_EQ(w, 65535) << f.name << " opaque alpha";
            } else {
              ASSERT_EQ(w, expected) << f.name << " " << m.name << " s " << c.s << " word " << i;
            }
          }
        }
      }
    }
  }
}

TEST(CorStore16Bit, Y416ChromaOf422IsInterpolated) {
  // C(0) = 0x8000 and C(1) = 0x8008: pixels 0, 1, 2 get 0x8000, 0x8004, 0x8008.
  Blocks b;
  // Sets column 1 of the first Cb and Cr rows. Pixel 1 lies between columns 0 and 1 and gets
  // (0x8000 + 0x8008 + 1) >> 1 = 0x8004.
  b.at(4, 0, 1) = 1;
  b.at(5, 0, 1) = 1;
  for (const Member& m : Members(Families()[5], false)) {
    alignas(16) uint8_t out[16][128];
    m.fn(out[0], b.s.data(), 128, 16, nullptr, 0, 1, nullptr);
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 2; ++c) {
        uint16_t w;
        std::memcpy(&w, out[0] + 8 * x + 4 + 2 * c, 2);
        const uint16_t expected[3] = {0x8000, 0x8004, 0x8008};
        EXPECT_EQ(w, expected[x]) << m.name << " pixel " << x;
      }
    }
  }
}

TEST(CorStore16Bit, FloatValues) {
  struct FloatCase {
    int s;
    float luma, chroma;
  };
  const FloatCase cases[] = {{-3584, 0.0f, 0.0627451017f},   {3424, 0.858823597f, 0.921568632f},
                             {4064, 0.937254965f, 1.0f},     {30000, 0.937254965f, 1.0f},
                             {-4096, -0.0627451017f, 0.0f},  {-32768, -0.0627451017f, 0.0f},
                             {0, 0.439215690f, 0.501960814f}};
  for (const FloatCase& c : cases) {
    Blocks b;
    b.s.fill(int16_t(c.s));
    for (int fi : {7, 8}) {
      for (const Member& m : Members(Families()[size_t(fi)], false)) {
        alignas(16) uint8_t out[16][256];
        m.fn(out[0], b.s.data(), 256, 16, nullptr, 0, 1, nullptr);
        for (int x = 0; x < 16; ++x) {
          float v[4];
          std::memcpy(v, out[15] + 16 * x, 16);
          EXPECT_EQ(v[0], 1.0f);
          // The literals check the result independently of the model; the equalities below then
          // demand exactly the model's float.
          EXPECT_NEAR(v[1], c.luma, 1e-7) << "s " << c.s;
          EXPECT_NEAR(v[2], c.chroma, 1e-7) << "s " << c.s;
          EXPECT_EQ(v[1], LumaF(c.s));
          EXPECT_EQ(v[3], ChromaF(c.s));
        }
      }
    }
  }
  // 4:2:2: codes 4096 and 4128 in columns k and k + 1 give pixel 2k + 1 0.503921628.
  Blocks b;
  b.at(4, 0, 3) = 32;
  for (const Member& m : Members(Families()[7], true)) {
    AlphaPlane alpha;
    // Values outside 0..1 show that alpha is copied without clamping. Only row 0 is stored and
    // read, so the other alpha rows don't matter.
    const float a[2] = {-0.5f, 1.5f};
    std::memcpy(alpha.row(0), a, 8);
    alignas(16) uint8_t out[16][256];
    m.fn(out[0], b.s.data(), 256, 1, alpha.a.data(), kAlphaRowBytes, 1, nullptr);
    float v[16][4];
    std::memcpy(v, out[0], 256);
    EXPECT_NEAR(v[5][2], 0.503921628f, 1e-8) << m.name;
    EXPECT_EQ(v[0][0], -0.5f);
    EXPECT_EQ(v[1][0], 1.5f);
  }
}

TEST(CorStore16Bit, OddPixelsChromaOf444NeverReachesPairs) {
  std::mt19937 rng(3);
  Blocks a;
  cortest::FillRandom(a, rng, 5000);
  Blocks b = a;
  // Blocks 4 to 11 hold the 4:4:4 chroma, and odd columns belong to odd pixels. The XOR with a
  // nonzero constant changes each of those samples, yet the pair formats must give identical
  // bytes.
  for (int k = 4; k < 12; ++k)
    for (int i = 0; i < 8; ++i)
      for (int j = 1; j < 8; j += 2) b.at(k, i, j) = int16_t(b.at(k, i, j) ^ 0x155);
  for (int fi : {1, 4}) {
    for (const Member& m : Members(Families()[size_t(fi)], false)) {
      alignas(16) uint8_t oa[16][64], ob[16][64];
      m.fn(oa[0], a.s.data(), 64, 16, nullptr, 0, 1, nullptr);
      m.fn(ob[0], b.s.data(), 64, 16, nullptr, 0, 1, nullptr);
      EXPECT_EQ(std::memcmp(oa, ob, sizeof oa), 0) << m.name;
    }
  }
}

}  // namespace
