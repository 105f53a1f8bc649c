// The 4:4:4 RGB writers ('n302', 'R10k', 'r210', 'b64a', 32-bit ARGB, 'BGRA'):
// conversion constants, value tables, a double-precision reference, the
// rounding-mode contract (vector against reference members: the kernel
// check).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CorKernelTestSupport.h"
#include "corlen/dsp/internal/CorRgb.h"

namespace {

using cortest::AlphaPlane;
using cortest::Blocks;
using cortest::Dest;
using cortest::kAlphaRowBytes;

// The enumerator values index Families(), so this order and the order of that table must stay the
// same.
enum class Fmt { kN302, kR10k, kR210, kB64a, kARGB, kBGRA };

// One row per writer under test. The bool of lookup asks for kernels that take an alpha plane; the
// families with alpha false ignore it.
struct Family {
  const char* name;
  Fmt fmt;
  bool alpha;
  std::function<CorBlockStorePair(bool, const CorDsp&)> lookup;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> f = {
      {"N302", Fmt::kN302, false, [](bool, const CorDsp& i) { return CorStore444N302(i); }},
      {"R10k", Fmt::kR10k, false, [](bool, const CorDsp& i) { return CorStore444R10k(i); }},
      {"R210", Fmt::kR210, false, [](bool, const CorDsp& i) { return CorStore444R210(i); }},
      {"B64a", Fmt::kB64a, true, [](bool a, const CorDsp& i) { return CorStore444B64a(i, a); }},
      {"Argb32", Fmt::kARGB, true, [](bool a, const CorDsp& i) { return CorStore444Argb32(i, a); }},
      {"Bgra", Fmt::kBGRA, true, [](bool a, const CorDsp& i) { return CorStore444Bgra(i, a); }},
  };
  return f;
}
const Family& FamilyOf(Fmt f) { return Families()[size_t(f)]; }

int Bpp(Fmt f) { return f == Fmt::kB64a ? 8 : 4; }

// Reference and vector kernels, each unaligned and aligned. Callers run all four on the same
// destination without telling them apart, so it has to suit the aligned ones: the strides used are
// 64 or 128 bytes.
std::vector<CorBlockStoreKernel> Kernels(const Family& f, bool alpha) {
  const CorBlockStorePair r = f.lookup(alpha, cortest::ReferenceDsp()),
                          v = f.lookup(alpha, cortest::VectorDsp());
  return {r.unaligned, r.aligned, v.unaligned, v.aligned};
}

// Decoded R, G, B (and alpha) of pixel x of a row in the destination layout.
struct Pixel {
  int a, r, g, b;
};
Pixel Unpack(Fmt f, const uint8_t* p) {
  switch (f) {
    case Fmt::kARGB: return {p[0], p[1], p[2], p[3]};
    case Fmt::kBGRA: return {p[3], p[2], p[1], p[0]};
    case Fmt::kB64a: return {p[0] << 8 | p[1], p[2] << 8 | p[3], p[4] << 8 | p[5], p[6] << 8 | p[7]};
    default: {
      // Assembling the word from bytes keeps the result independent of the host's byte order.
      // 'n302' is stored low byte first, the other two high byte first, hence the swap.
      uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      if (f != Fmt::kN302) w = __builtin_bswap32(w);
      // 'r210' has its two unused bits at the top, the others at the bottom. After the shift red,
      // green and blue start at bits 22, 12 and 2 in all three: white 3F FF FF FF becomes FFFFFFFC
      // and gives 1023 three times.
      if (f == Fmt::kR210) w <<= 2;
      return {-1, int(w >> 22) & 1023, int(w >> 12) & 1023, int(w >> 2) & 1023};
    }
  }
}

// Double-precision conversion of a 13-bit sample triple.
void Reference(int32_t code, double M, int y, int cb, int cr, double out[3]) {
  double kr = 0.299, kb = 0.114;
  if (code == 1) kr = 0.2126, kb = 0.0722;
  if (code == 9) kr = 0.2627, kb = 0.0593;
  // 7008 is the distance from black (-3584) to white (3424), so y = 3424 gives 7008 * M / 7008 =
  // M. The results are neither rounded nor clamped; the caller limits them to 0..M.
  const double kg = 1 - kr - kb, L = M / 7008, c = M / 7168;
  // The distance above black is taken in wrapping 16-bit arithmetic.
  const double yy = int16_t(uint16_t(y + 3584)) * L;
  out[0] = yy + 2 * (1 - kr) * c * cr;
  // Green comes from solving Y = kr R + kg G + kb B for G, which is why both chroma terms are
  // divided by kg.
  out[1] = yy - 2 * kr * (1 - kr) / kg * c * cr - 2 * kb * (1 - kb) / kg * c * cb;
  out[2] = yy + 2 * (1 - kb) * c * cb;
}

// Compares MakeFactors with literal single-precision values. For code 1 and M = 4095, luma is 4095
// / 7008 = 0.58433 and rCr is 2 * (1 - 0.2126) * 4095 / 7168 = 0.89967.
TEST(CorRgbFactors, MatchTheTables) {
  struct Row {
    int32_t code;
    double M;
    float luma, rCr, gCr, gCb, bCb;
  };
  const Row rows[] = {{1, 4095, 0.584332168f, 0.899666011f, -0.267434269f, -0.10701631f, 1.06008399f},
                      {9, 4095, 0.584332168f, 0.842422843f, -0.32640779f, -0.0940074027f, 1.07482326f},
                      {6, 4095, 0.584332168f, 0.800947249f, -0.407978237f, -0.196601301f, 1.01232421f},
                      {1, 255, 0.0363869853f, 0.0560231581f, -0.0166534167f, -0.00666401908f, 0.0660125539f},
                      {9, 255, 0.0363869853f, 0.0524585657f, -0.0203257594f, -0.00585394073f, 0.0669303834f},
                      {0, 255, 0.0363869853f, 0.0498758368f, -0.0254052393f, -0.0122425715f, 0.0630385056f},
                      {1, 1023, 0.14597602f, 0.22475173f, -0.066809587f, -0.026734477f, 0.26482683f}};
  for (const Row& r : rows) {
    const corrgb::Factors f = corrgb::MakeFactors(r.code, r.M, 7008, 7168);
    EXPECT_FLOAT_EQ(f.luma, r.luma);
    EXPECT_FLOAT_EQ(f.rCr, r.rCr) << r.code << " " << r.M;
    EXPECT_FLOAT_EQ(f.gCr, r.gCr) << r.code << " " << r.M;
    EXPECT_FLOAT_EQ(f.gCb, r.gCb) << r.code << " " << r.M;
    EXPECT_FLOAT_EQ(f.bCb, r.bCb) << r.code << " " << r.M;
  }
  // 'v216' words: luma M / 56064, chroma k M / 57344, odd pixels half that.
  const corrgb::Factors v = corrgb::MakeFactors(1, 1023, 56064, 57344);
  // 56064 and 57344 are 8 times 7008 and 7168. Doubling only the chroma divisor halves rCr, from
  // 0.028093966 to 0.014046983.
  const corrgb::Factors odd = corrgb::MakeFactors(1, 1023, 56064, 2 * 57344);
  EXPECT_FLOAT_EQ(v.luma, 0.018247003f);
  EXPECT_FLOAT_EQ(v.rCr, 0.028093966f);
  EXPECT_FLOAT_EQ(odd.rCr, 0.014046983f);
}

// Runs a kernel on a macroblock of one sample triple everywhere.
std::vector<uint8_t> StoreOne(CorBlockStoreKernel k, Fmt f, int y, int cb, int cr, int32_t code = 1,
                              const uint8_t* table = nullptr, const AlphaPlane* alpha = nullptr) {
  Blocks b;
  for (int i = 0; i < 64; ++i) {
    // Blocks 0 to 3 are luma. From 4 on Cb and Cr alternate: 4, 6, 8 and 10 get cb, 5, 7, 9 and 11
    // get cr.
    for (int q = 0; q < 4; ++q) b.s[size_t(q * 64 + i)] = int16_t(y);
    for (int q = 0; q < 4; ++q) {
      b.s[size_t((4 + 2 * q) * 64 + i)] = int16_t(cb);
      b.s[size_t((5 + 2 * q) * 64 + i)] = int16_t(cr);
    }
  }
  // Room for 16 rows of the widest format, 16 pixels of 8 bytes. Successive calls share the
  // buffer, so it is refilled each time; a kernel that writes nothing then returns 0xEE and not an
  // earlier result.
  alignas(16) static uint8_t out[16 * 128];
  std::memset(out, 0xEE, sizeof out);
  k(out, b.s.data(), 128, 16, alpha ? alpha->a.data() : nullptr, kAlphaRowBytes, code, table);
  // The colour is the same everywhere, so the first pixel stands for all; of an alpha plane only
  // the first entry matters.
  return std::vector<uint8_t>(out, out + Bpp(f));
}

// The byte patterns also pin the unused bits of the 10-bit words to zero. Without an alpha plane
// the alpha bytes are opaque, even for black.
TEST(CorStore444Rgb, BlackAndWhiteBytes) {
  struct Case {
    Fmt f;
    std::vector<uint8_t> black, white;
  };
  const Case cases[] = {
      {Fmt::kN302, {0, 0, 0, 0}, {0xFC, 0xFF, 0xFF, 0xFF}},
      {Fmt::kR10k, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFC}},
      {Fmt::kR210, {0, 0, 0, 0}, {0x3F, 0xFF, 0xFF, 0xFF}},
      {Fmt::kB64a, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {Fmt::kARGB, {255, 0, 0, 0}, {255, 255, 255, 255}},
      {Fmt::kBGRA, {0, 0, 0, 255}, {255, 255, 255, 255}}};
  for (const Case& c : cases) {
    for (CorBlockStoreKernel k : Kernels(FamilyOf(c.f), false)) {
      EXPECT_EQ(StoreOne(k, c.f, -3584, 0, 0), c.black) << FamilyOf(c.f).name;
      EXPECT_EQ(StoreOne(k, c.f, 3424, 0, 0), c.white) << FamilyOf(c.f).name;
      EXPECT_EQ(StoreOne(k, c.f, 4000, 0, 0), c.white) << FamilyOf(c.f).name << " above white clamps";
      EXPECT_EQ(StoreOne(k, c.f, -4000, 0, 0), c.black) << FamilyOf(c.f).name << " below black clamps";
    }
  }
}

// -80 is exact mid-grey: (-80 + 3584) / 7008 = 0.5. Scaled to 255 that is the tie 127.5, while the
// table path scales to 4095 and uses the rounded value as an index into 4096 entries.
TEST(CorStore444Rgb, MidGreyTiesToEvenAndTheOutputTable) {
  std::vector<uint8_t> table(4096), zeros(4096, 0);
  for (int i = 0; i < 4096; ++i) table[size_t(i)] = uint8_t(i >> 4);  // 2047 -> 127, 2048 -> 128
  for (Fmt f : {Fmt::kARGB, Fmt::kBGRA}) {
    for (CorBlockStoreKernel k : Kernels(FamilyOf(f), false)) {
      const Pixel direct = Unpack(f, StoreOne(k, f, -80, 0, 0).data());
      EXPECT_EQ(direct.r, 128);  // 127.5 rounds to even
      EXPECT_EQ(direct.g, 128);
      const Pixel viaTable = Unpack(f, StoreOne(k, f, -80, 0, 0, 1, table.data()).data());
      // The exact product 3504 * 4095 / 7008 is 2047.5 and would round to the even 2048, giving
      // 128. The single-precision product lands just below the tie, so a kernel with more precise
      // arithmetic would fail here.
      EXPECT_EQ(viaTable.r, 127);  // 2047.49988: index 2047
      EXPECT_EQ(viaTable.b, 127);
      EXPECT_EQ(viaTable.a, 255);
      EXPECT_EQ(Unpack(f, StoreOne(k, f, 3424, 0, 0, 1, table.data()).data()).g, 255);
      const Pixel zero = Unpack(f, StoreOne(k, f, 3424, 500, -500, 1, zeros.data()).data());
      EXPECT_EQ(zero.r + zero.g + zero.b, 0);
      EXPECT_EQ(zero.a, 255);
    }
  }
  // The 10-bit and 16-bit writers never use a table.
  for (Fmt f : {Fmt::kN302, Fmt::kB64a}) {
    // A lookup in the all-zero table would turn this white to black, so equality shows that the
    // argument is ignored.
    for (CorBlockStoreKernel k : Kernels(FamilyOf(f), false)) {
      EXPECT_EQ(StoreOne(k, f, 3424, 0, 0, 1, zeros.data()), StoreOne(k, f, 3424, 0, 0));
    }
  }
}

TEST(CorStore444Rgb, AlphaBytes) {
  AlphaPlane alpha;
  const uint16_t a16 = 0x1234;
  // The plane holds 16-bit words in host byte order, whereas 'b64a' stores the high byte first.
  std::memcpy(alpha.row(0), &a16, 2);
  for (CorBlockStoreKernel k : Kernels(FamilyOf(Fmt::kB64a), true)) {
    const auto px = StoreOne(k, Fmt::kB64a, 0, 0, 0, 1, nullptr, &alpha);
    EXPECT_EQ(px[0], 0x12);
    EXPECT_EQ(px[1], 0x34);
  }
  for (uint8_t a : {uint8_t(0), uint8_t(255), uint8_t(77)}) {
    alpha.row(0)[0] = a;
    for (Fmt f : {Fmt::kARGB, Fmt::kBGRA}) {
      for (CorBlockStoreKernel k : Kernels(FamilyOf(f), true)) {
        EXPECT_EQ(Unpack(f, StoreOne(k, f, 0, 0, 0, 1, nullptr, &alpha).data()).a, a);
      }
    }
  }
}

// The chroma must be non-zero, because grey is the same under every matrix. Here red comes out
// near 366 for code 1, 376 for code 9 and 383 for code 6, well inside 0..1023, so clamping can't
// hide the difference.
TEST(CorStore444Rgb, MatrixCodes) {
  for (CorBlockStoreKernel k : Kernels(FamilyOf(Fmt::kN302), false)) {
    const auto c1 = StoreOne(k, Fmt::kN302, 0, 900, -700, 1), c9 = StoreOne(k, Fmt::kN302, 0, 900, -700, 9);
    const auto c6 = StoreOne(k, Fmt::kN302, 0, 900, -700, 6);
    EXPECT_NE(c1, c9);
    EXPECT_NE(c1, c6);
    EXPECT_NE(c9, c6);
    for (int32_t other : {0, 2, 7, -5}) EXPECT_EQ(StoreOne(k, Fmt::kN302, 0, 900, -700, other), c6);
  }
}

// The samples lie where the modes differ: 8-bit red is 127.5 - 29 * 0.0560 = 125.88, which rounds
// to 126 but truncates to 125. A kernel must round to nearest whatever the caller's mode is, and
// leave that mode in place.
TEST(CorStore444Rgb, CallersRoundingModeSurvives) {
  for (const Family& f : Families()) {
    for (CorBlockStoreKernel k : Kernels(f, false)) {
      const auto nearest = StoreOne(k, f.fmt, -80, 13, -29);
      std::fesetround(FE_TOWARDZERO);
      const auto underZero = StoreOne(k, f.fmt, -80, 13, -29);
      EXPECT_EQ(std::fegetround(), FE_TOWARDZERO) << f.name;
      // Restored before the next iteration, whose 'nearest' result would otherwise be computed
      // under truncation too.
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(underZero, nearest) << f.name;
    }
  }
}

TEST(CorStore444Rgb, RandomBlocksAgainstDoublePrecision) {
  std::mt19937 rng(99);
  for (const Family& f : Families()) {
    for (bool withAlpha : {false, true}) {
      if (withAlpha && !f.alpha) continue;
      for (CorBlockStoreKernel k : Kernels(f, withAlpha)) {
        for (int32_t code : {1, 6, 9}) {
          Blocks b;
          cortest::FillRandom(b, rng, 4000);
          AlphaPlane alpha;
          cortest::FillRandom(alpha, rng);
          // A full macroblock, a cut inside the lower blocks and a cut inside the upper ones.
          for (int32_t rows : {16, 12, 3}) {
            Dest d(16 * Bpp(f.fmt), 16, 16 * Bpp(f.fmt), 0, 0x6B);
            k(d.dst, b.s.data(), 16 * Bpp(f.fmt), rows, withAlpha ? alpha.a.data() : nullptr, kAlphaRowBytes,
              code, nullptr);
            const double M =
                f.fmt == Fmt::kB64a ? 65535 : (f.fmt == Fmt::kARGB || f.fmt == Fmt::kBGRA ? 255 : 1023);
            for (int r = 0; r < 16; ++r) {
              for (int x = 0; x < 16; ++x) {
                const uint8_t* p = d.dst + r * 16 * Bpp(f.fmt) + x * Bpp(f.fmt);
                if (r >= rows) {
                  for (int i = 0; i < Bpp(f.fmt); ++i) ASSERT_EQ(p[i], 0x6B) << "row " << r << " written";
                  continue;
                }
                // t picks the upper or lower blocks, half the left or right ones: row 9, pixel 12
                // reads row 1, column 4 of luma block 3, Cb block 10 and Cr block 11.
                const int t = r / 8, q = r % 8, half = x / 8;
                double e[3];
                Reference(code, M, b.at(2 * t + half, q, x % 8), b.at(4 + 2 * t + 4 * half, q, x % 8),
                          b.at(5 + 2 * t + 4 * half, q, x % 8), e);
                const Pixel got = Unpack(f.fmt, p);
                const int v[3] = {got.r, got.g, got.b};
                for (int c = 0; c < 3; ++c) {
                  const double want = std::min(M, std::max(0.0, e[c]));
                  // Single-precision arithmetic: within one code of the exact value.
                  ASSERT_LE(std::abs(v[c] - want), M == 65535 ? 1.5 : 1.0)
                      << f.name << " code " << code << " row " << r << " pixel " << x << " component " << c;
                }
                if (f.alpha) {
                  int a = f.fmt == Fmt::kB64a ? 65535 : 255;
                  if (withAlpha) {
                    if (f.fmt == Fmt::kB64a) {
                      uint16_t w;
                      std::memcpy(&w, alpha.row(r) + 2 * x, 2);
                      a = w;
                    } else {
                      a = alpha.row(r)[x];
                    }
                  }
                  ASSERT_EQ(got.a, a);
                }
              }
            }
          }
        }
      }
    }
  }
}

// The same blocks and matrix must give the same four bytes per pixel in reverse order. Equality is
// exact here, unlike the comparison with Reference, which allows a tolerance.
TEST(CorStore444Rgb, ArgbAndBgraArePermutations) {
  std::mt19937 rng(4);
  Blocks b;
  cortest::FillRandom(b, rng, 4000);
  alignas(16) uint8_t argb[16][64], bgra[16][64];
  CorStore444Argb32(cortest::VectorDsp(), false).aligned(argb[0], b.s.data(), 64, 16, nullptr, 0, 9, nullptr);
  CorStore444Bgra(cortest::VectorDsp(), false).aligned(bgra[0], b.s.data(), 64, 16, nullptr, 0, 9, nullptr);
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x)
      for (int i = 0; i < 4; ++i) ASSERT_EQ(argb[r][4 * x + i], bgra[r][4 * x + 3 - i]);
}

}  // namespace
