// One 4:2:2 and one 4:4:4 frame with busy coefficients, and 4:4:4:4 frames
// made by the encoder from sources with 8-bit and 16-bit alpha (translucent and
// opaque), decoded into every destination format the selection offers, at every
// level pair it offers.
// Each result is checked against the frame's decoded samples (taken from the
// formats that hold them unchanged: 'y408' at 8 bits, 'w216' at 10 bits,
// 'v216' and 'y416' at 13 bits) converted in double precision by the formats'
// rules; the alpha of the destination is the source's alpha (coded without
// loss) at the points the kernels sample, in the destination's sample type.
// The reference kernels must give the same bytes as the vector ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "corlen/decoder/CorDecoder.h"
#include "corlen/dsp/CorUpscale.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorEncodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"

namespace {

constexpr int32_t kWidth = 88, kHeight = 40;  // a partial last macroblock in both directions

std::vector<uint8_t> BusyFrame(int32_t chromaFormat, int32_t fieldMode) {
  CorTestFrameRecipe recipe;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.chromaFormat = chromaFormat;
  recipe.fieldMode = fieldMode;
  recipe.yCbCrMatrix = 9;
  recipe.coefficients = [](int32_t p, int32_t x, int32_t y, int32_t b, int16_t* c) {
    uint32_t h = uint32_t(p * 7919 + x * 104729 + y * 1299709 + b * 15485863) | 1;
    const auto next = [&h]() { return h ^= h << 13, h ^= h >> 17, h ^= h << 5, h; };
    c[0] = int16_t(int32_t(next() % 3600) - 1800);
    for (int i = 1; i < 12; ++i) c[i] = int16_t(int32_t(next() % 81) - 40);
  };
  return CorBuildTestFrame(recipe);
}

enum class Kind { F422, F444, F444Alpha8, F444Alpha16, F444Opaque8 };

// A frame under test and the source alpha it carries.
struct TestFrame {
  std::vector<uint8_t> bytes;
  int32_t chroma = 2;
  int32_t fieldMode = 0;
  int32_t alphaBits = 0;          // 0: no alpha coded
  std::vector<uint32_t> alpha16;  // source alpha of every pixel, 16-bit codes (8-bit ones as v * 257)
  bool translucent = false;
};

// A 4:4:4:4 frame made by the encoder from a textured 'ARGB' (8-bit alpha) or
// 'y416' (16-bit alpha) source, keeping its alpha.
TestFrame EncodedAlphaFrame(uint32_t sourceFormat, bool opaque, int32_t fieldMode) {
  CorPicture picture = CorMakePicture(CorContent::Texture, kWidth, kHeight, 21);
  if (opaque) std::fill(picture.a.begin(), picture.a.end(), 1.0);
  const CorSourceWithTruth source = CorMakeAnySource(picture, sourceFormat, 9);
  CorEncodeParams params = CorParamsFor(kCorProfile4444, kWidth, kHeight, sourceFormat, fieldMode);
  params.yCbCrMatrix = 9;
  params.preserveAlpha = 1;
  CorEncoder encoder(2);
  const CorEncodeResult r = CorRunEncode(encoder, source.source.image, params);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.opaque, opaque ? 1 : 0);
  TestFrame f;
  f.bytes = r.frame;
  f.chroma = 3;
  f.fieldMode = fieldMode;
  f.alphaBits = source.alphaBits;
  f.alpha16 = source.alpha16;
  f.translucent = !opaque;
  EXPECT_EQ(f.translucent,
            std::any_of(f.alpha16.begin(), f.alpha16.end(), [](uint32_t a) { return a != 65535; }));
  return f;
}

TestFrame MakeFrame(Kind kind, int32_t fieldMode) {
  switch (kind) {
    case Kind::F422:
    case Kind::F444: {
      TestFrame f;
      f.chroma = kind == Kind::F422 ? 2 : 3;
      f.fieldMode = fieldMode;
      f.bytes = BusyFrame(f.chroma, fieldMode);
      return f;
    }
    case Kind::F444Alpha8: return EncodedAlphaFrame(kCorPixelARGB, false, fieldMode);
    case Kind::F444Alpha16: return EncodedAlphaFrame(kCorPixelY416, false, fieldMode);
    case Kind::F444Opaque8: return EncodedAlphaFrame(kCorPixelARGB, true, fieldMode);
  }
  return {};
}

struct Geometry {
  int32_t h, v;         // levels of the stored picture
  int32_t width, rows;  // visible pixels and rows
  int32_t destHeight;
};

Geometry GeometryOf(uint32_t mode, int32_t fieldMode) {
  int32_t h, v;
  CorModeLevels(mode, &h, &v);
  Geometry g{h, v, kWidth >> h, 0, kHeight >> v};
  if (fieldMode != 0 && mode != 1) g.v -= 1;
  g.rows = fieldMode != 0 && mode != 1 ? (((kHeight + 1) / 2) >> g.v) : (kHeight >> g.v);
  g.rows = std::min(g.rows, g.destHeight);
  return g;
}

int32_t Bpp(uint32_t f) {
  switch (f) {
    case kCorPixel2vuy: return 2;
    case kCorPixelY416:
    case kCorPixelB64a: return 8;
    case kCorPixelR4fl: return 16;
    default: return 4;
  }
}

int64_t RowBytesFor(uint32_t f, int32_t h) {
  if (f == kCorPixelV210) return 16 * ((kWidth + 5) / 6) + 32;
  return int64_t(((kWidth + 15) / 16) * (16 >> h) * Bpp(f) + 16);
}

struct Decoded {
  int32_t result;
  std::vector<uint8_t> pixels;
  int64_t rowBytes;
  uint8_t opaque;
  const uint8_t* row(int32_t y) const { return pixels.data() + size_t(y) * size_t(rowBytes); }
};

// cpuFlags: the vector tiers of the decoder's kernels (all this machine has,
// or none for the reference members).
Decoded Decode(const std::vector<uint8_t>& frame, uint32_t format, uint32_t mode, int32_t fieldMode,
               uint32_t cpuFlags = sys::kCpuFlagsAll) {
  const Geometry g = GeometryOf(mode, fieldMode);
  CorDecoder decoder(3, cpuFlags);
  const int64_t rowBytes = RowBytesFor(format, g.h);
  const CorDecodeRun run = CorRunDecode(decoder, frame, format, mode, g.width, g.destHeight, rowBytes);
  return {run.result, run.pixels, rowBytes, run.opaque};
}

uint16_t W16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
float F32(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Decoded 13-bit samples of pixel (x, y): Y, Cb, Cr (4:2:2: the pair's chroma;
// `pair` selects pair x / 2 directly).
struct Samples13 {
  Decoded raw;
  int chroma;
  int y(int x, int row) const {
    return chroma == 3 ? (W16(raw.row(row) + 8 * x + 2) >> 3) - 4096
                       : (W16(raw.row(row) + 8 * (x / 2) + 2 + 4 * (x % 2)) >> 3) - 4096;
  }
  int c(int x, int row, int k) const {  // 4:4:4: pixel x; 4:2:2: pair x
    return chroma == 3 ? (W16(raw.row(row) + 8 * x + 4 + 2 * k) >> 3) - 4096
                       : (W16(raw.row(row) + 8 * x + 4 * k) >> 3) - 4096;
  }
};

double Clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

void RgbOf(int32_t code, double M, double y, double cb, double cr, double out[3]) {
  double kr = 0.299, kb = 0.114;
  if (code == 1) kr = 0.2126, kb = 0.0722;
  if (code == 9) kr = 0.2627, kb = 0.0593;
  const double kg = 1 - kr - kb, L = M / 7008, c = M / 7168, yy = (y + 3584) * L;
  out[0] = yy + 2 * (1 - kr) * c * cr;
  out[1] = yy - 2 * kr * (1 - kr) / kg * c * cr - 2 * kb * (1 - kb) / kg * c * cb;
  out[2] = yy + 2 * (1 - kb) * c * cb;
}

// R, G, B, A of pixel x of a destination row.
void ReadRgb(uint32_t f, const uint8_t* p, int out[4]) {
  switch (f) {
    case kCorPixelARGB: out[0] = p[1], out[1] = p[2], out[2] = p[3], out[3] = p[0]; return;
    case kCorPixelBGRA: out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3]; return;
    case kCorPixelB64a:
      for (int i = 0; i < 4; ++i) out[(i + 3) % 4] = p[2 * i] << 8 | p[2 * i + 1];
      return;
    default: {
      uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      if (f != kCorPixelN302) w = __builtin_bswap32(w);
      if (f == kCorPixelR210) w <<= 2;
      out[0] = int(w >> 22) & 1023, out[1] = int(w >> 12) & 1023, out[2] = int(w >> 2) & 1023, out[3] = -1;
    }
  }
}

// The alpha destination pixel (x, y) holds: the source sample at row y << v
// and column x << h of its picture, converted to the destination's sample type
// (8-bit, 'v408' video range, 16-bit or float); the format's maximum for a
// frame without alpha. -1 for formats without alpha.
bool HoldsAlpha(uint32_t f) { return CorAlphaForDest(f, 8, 0) >= 0; }

double ExpectedAlpha(const TestFrame& fr, uint32_t f, int32_t x, int32_t y, const Geometry& g,
                     uint32_t mode) {
  if (!HoldsAlpha(f)) return -1;
  if (fr.alphaBits == 0) return f == kCorPixelV408 ? 235 : CorAlphaForDest(f, 16, 65535);
  // Of an interlaced frame (even rows first) mode 4 decodes the odd-row field,
  // the other single-field modes the even-row one.
  const int32_t row = fr.fieldMode != 0 && mode != 1 ? 2 * (y << g.v) + (mode == 4 ? 1 : 0) : y << g.v;
  const uint32_t a16 = fr.alpha16[size_t(row) * kWidth + size_t(x << g.h)];
  return CorAlphaForDest(f, fr.alphaBits, fr.alphaBits == 8 ? a16 / 257 : a16);
}

// The alpha-opaque result: 1 without alpha; 0 when the destination holds no
// alpha (it is not decoded) and in the single-field modes of an interlaced
// frame; else whether every sample is opaque.
uint8_t ExpectedOpaque(const TestFrame& fr, uint32_t f, uint32_t mode) {
  if (fr.alphaBits == 0) return 1;
  if (!HoldsAlpha(f) || (fr.fieldMode != 0 && mode != 1)) return 0;
  return fr.translucent ? 0 : 1;
}

const uint32_t kFullSizeFormats[] = {kCorPixelV408, kCorPixelV210, kCorPixelV216, kCorPixelY416,
                                     kCorPixelR4fl, kCorPixelARGB, kCorPixelBGRA, kCorPixelN302,
                                     kCorPixelR10k, kCorPixelR210, kCorPixelB64a};

class CorDecodeFormats : public ::testing::TestWithParam<Kind> {};

// '2vuy', 'r408' and 'v408' against the 8-bit samples of a 'y408' decode, at
// every mode (and so every level pair) of progressive and interlaced frames.
TEST_P(CorDecodeFormats, EightBitFormatsAtEveryLevelPair) {
  for (int32_t fieldMode : {0, 1}) {
    const TestFrame fr = MakeFrame(GetParam(), fieldMode);
    const auto& frame = fr.bytes;
    for (uint32_t mode = 1; mode <= 11; ++mode) {
      if (fieldMode == 0 && mode >= 3 && mode <= 5) continue;
      const Geometry g = GeometryOf(mode, fieldMode);
      const Decoded raw = Decode(frame, kCorPixelY408, mode, fieldMode);
      ASSERT_GE(raw.result, 0) << "mode " << mode;
      EXPECT_EQ(raw.opaque, ExpectedOpaque(fr, kCorPixelY408, mode)) << "mode " << mode;
      if (fr.alphaBits != 0) {
        for (int32_t y = 0; y < g.rows; ++y)
          for (int32_t x = 0; x < g.width; ++x)
            ASSERT_EQ(raw.row(y)[4 * x], ExpectedAlpha(fr, kCorPixelY408, x, y, g, mode))
                << "y408 mode " << mode << " field " << fieldMode << " pixel " << x << " row " << y;
      }
      for (uint32_t f : {kCorPixel2vuy, kCorPixelR408, kCorPixelV408}) {
        const Decoded d = Decode(frame, f, mode, fieldMode);
        const std::string what = "format " + std::to_string(f) + " mode " + std::to_string(mode) + " field " +
                                 std::to_string(fieldMode);
        if (f == kCorPixelV408 && (g.h != 0 || g.v != 0)) {
          // Full-size-only kernels at another level pair: refused, destination untouched.
          EXPECT_EQ(d.result, kCorNoStoreKernels) << what;
          EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), 0xA5)) << what;
          continue;
        }
        ASSERT_GE(d.result, 0) << what;
        EXPECT_EQ(d.opaque, ExpectedOpaque(fr, f, mode)) << what;
        for (int32_t y = 0; y < g.rows; ++y) {
          for (int32_t x = 0; x < g.width; ++x) {
            const double alpha = ExpectedAlpha(fr, f, x, y, g, mode);
            const uint8_t* s = raw.row(y) + 4 * x;
            const uint8_t* e = raw.row(y) + 4 * (x & ~1);  // the pair's even pixel
            const uint8_t* p = d.row(y) + Bpp(f) * x;
            if (f == kCorPixel2vuy) {
              ASSERT_EQ(p[1], Clamp(s[1], 1, 254)) << what;
              ASSERT_EQ(p[0], Clamp(e[2 + x % 2], 1, 254)) << what;
            } else if (f == kCorPixelR408) {
              const uint8_t want[4] = {uint8_t(alpha), uint8_t(std::max(0, s[1] - 16)), s[2], s[3]};
              ASSERT_EQ(std::memcmp(p, want, 4), 0) << what << " pixel " << x << " row " << y;
            } else {
              const uint8_t want[4] = {uint8_t(Clamp(s[2], 1, 254)), uint8_t(Clamp(s[1], 1, 254)),
                                       uint8_t(Clamp(s[3], 1, 254)), uint8_t(alpha)};
              ASSERT_EQ(std::memcmp(p, want, 4), 0) << what << " pixel " << x << " row " << y;
            }
          }
        }
      }
    }
  }
}

// The full-size formats against the 13-bit samples (and 'v210' against the
// 10-bit ones), and the reduced modes refused for them.
TEST_P(CorDecodeFormats, FullSizeFormats) {
  const TestFrame fr = MakeFrame(GetParam(), 0);
  const auto& frame = fr.bytes;
  const int32_t chroma = fr.chroma;
  const Geometry full = GeometryOf(1, 0);
  const Samples13 s{Decode(frame, chroma == 3 ? kCorPixelY416 : kCorPixelV216, 1, 0), chroma};
  ASSERT_GE(s.raw.result, 0);
  const Decoded w216 = Decode(frame, kCorPixelW216, 1, 0);
  ASSERT_GE(w216.result, 0);
  const double k = 1.0 / 8160;
  for (uint32_t f : kFullSizeFormats) {
    const std::string what = "format " + std::to_string(f);
    for (uint32_t mode : {2u, 6u, 9u}) {
      const Decoded d = Decode(frame, f, mode, 0);
      EXPECT_EQ(d.result, kCorNoStoreKernels) << what << " mode " << mode;
      EXPECT_EQ(d.pixels, std::vector<uint8_t>(d.pixels.size(), 0xA5)) << what;
    }
    const Decoded d = Decode(frame, f, 1, 0);
    ASSERT_GE(d.result, 0) << what;
    EXPECT_EQ(d.opaque, ExpectedOpaque(fr, f, 1)) << what;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const double alpha = ExpectedAlpha(fr, f, x, y, full, 1);
        const uint8_t* p = d.row(y) + (f == kCorPixelV210 ? 0 : Bpp(f) * x);
        // Decoded samples of the pixel: Y, and its chroma (4:4:4) or the
        // pair's with the next pair's (4:2:2).
        const int sy = s.y(x, y);
        int cb, cr, cbNext = 0, crNext = 0;
        if (chroma == 3) {
          cb = s.c(x, y, 0), cr = s.c(x, y, 1);
        } else {
          cb = s.c(x / 2, y, 0), cr = s.c(x / 2, y, 1);
          cbNext = s.c(x / 2 + 1, y, 0), crNext = s.c(x / 2 + 1, y, 1);
        }
        const int ecb = chroma == 3 ? s.c(x & ~1, y, 0) : cb, ecr = chroma == 3 ? s.c(x & ~1, y, 1) : cr;
        switch (f) {
          case kCorPixelV216: {
            const int word = 4 * (x / 2) + (x % 2 ? 3 : 1);
            ASSERT_EQ(W16(d.row(y) + 2 * word), (Clamp(sy, -4096, 4095) + 4096) * 8) << what;
            ASSERT_EQ(W16(d.row(y) + 8 * (x / 2) + 4 * (x % 2)),
                      (Clamp(x % 2 ? ecr : ecb, -4096, 4095) + 4096) * 8);
            break;
          }
          case kCorPixelY416: {
            const auto word = [](int v) { return (int(Clamp(v, -4096, 4095)) + 4096) * 8; };
            ASSERT_EQ(W16(p), alpha) << what << " pixel " << x << " row " << y;
            ASSERT_EQ(W16(p + 2), word(sy)) << what;
            const bool lastOfPicture = x == kWidth - 1 && kWidth % 16 == 0;
            for (int c = 0; c < 2; ++c) {
              const int own = word(c ? cr : cb), next = word(c ? crNext : cbNext);
              const int want = chroma == 3 || x % 2 == 0 || lastOfPicture ? own : (own + next + 1) >> 1;
              ASSERT_EQ(W16(p + 4 + 2 * c), want) << what << " pixel " << x << " row " << y;
            }
            break;
          }
          case kCorPixelR4fl: {
            const auto lum = [&](int v) { return float(Clamp(v, -4096, 4064) + 3584) * float(k); };
            const auto chr = [&](int v) { return float(Clamp(v, -4096, 4064) + 4096) * float(k); };
            ASSERT_EQ(F32(p), float(alpha)) << what << " pixel " << x << " row " << y;
            ASSERT_EQ(F32(p + 4), lum(sy)) << what;
            for (int c = 0; c < 2; ++c) {
              const float own = chr(c ? cr : cb), next = chr(c ? crNext : cbNext);
              const bool lastOfRow = x % 16 == 15 && x / 16 == (kWidth - 1) / 16;
              const float want = chroma == 3 || x % 2 == 0 || lastOfRow ? own : (own + next) * 0.5f;
              ASSERT_EQ(F32(p + 8 + 4 * c), want) << what << " pixel " << x;
            }
            break;
          }
          case kCorPixelV408: {
            const auto b = [](int v) { return uint8_t(Clamp(std::round(v / 32.0) + 128, 1, 254)); };
            // 8-bit samples against 13-bit ones: within one code.
            ASSERT_LE(std::abs(p[1] - b(sy)), 1) << what;
            ASSERT_LE(std::abs(p[0] - b(cb)), 1) << what;
            ASSERT_EQ(p[3], alpha) << what << " pixel " << x << " row " << y;
            break;
          }
          case kCorPixelV210: {
            // 10-bit codes against the 13-bit samples: within one code.
            const int pair = x / 2;
            const int y10 = W16(w216.row(y) + 8 * pair + 2 + 4 * (x % 2)) >> 6;
            const int c10 = W16(w216.row(y) + 8 * pair + 4 * (x % 2)) >> 6;
            ASSERT_LE(std::abs(y10 - Clamp(std::round(sy / 8.0) + 512, 4, 1019)), 1) << what;
            ASSERT_LE(std::abs(c10 - Clamp(std::round((x % 2 ? ecr : ecb) / 8.0) + 512, 4, 1019)), 1) << what;
            // The packed row holds exactly those codes.
            const int g = x / 6, i = x % 6;
            const int lumaSlot[6] = {1, 3, 5, 7, 9, 11}, chromaSlot[6] = {0, 2, 4, 6, 8, 10};
            const auto code = [&](int slot) {
              uint32_t word;
              std::memcpy(&word, d.row(y) + 16 * g + 4 * (slot / 3), 4);
              return int(word >> (10 * (slot % 3))) & 1023;
            };
            ASSERT_EQ(code(lumaSlot[i]), y10) << what << " pixel " << x;
            ASSERT_EQ(code(chromaSlot[i]), c10) << what << " pixel " << x;
            break;
          }
          default: {
            const double M =
                f == kCorPixelB64a ? 65535 : (f == kCorPixelARGB || f == kCorPixelBGRA ? 255 : 1023);
            double rgb[3];
            double ccb = cb, ccr = cr;
            if (chroma == 2 && x % 2 == 1) {
              // The odd pixel takes the mean with the next pair, the last pair its own.
              const bool real = kWidth - (x & ~1) >= 3;
              ccb = (cb + (real ? cbNext : cb)) / 2.0, ccr = (cr + (real ? crNext : cr)) / 2.0;
            }
            RgbOf(9, M, sy, ccb, ccr, rgb);
            int got[4];
            ReadRgb(f, p, got);
            for (int c = 0; c < 3; ++c) {
              ASSERT_LE(std::abs(got[c] - Clamp(rgb[c], 0, M)), M > 60000 ? 1.5 : 1.0)
                  << what << " pixel " << x << " row " << y << " component " << c;
            }
            if (got[3] >= 0) {
              ASSERT_EQ(got[3], alpha) << what << " pixel " << x << " row " << y;
            } else {
              ASSERT_EQ(alpha, -1) << what;
            }
          }
        }
      }
    }
  }
}

// The plain C++ kernels decode to the same bytes as the vector kernels.
TEST_P(CorDecodeFormats, ReferenceKernelsDecodeToTheSameBytes) {
  for (int32_t fieldMode : {0, 1}) {
    const TestFrame fr = MakeFrame(GetParam(), fieldMode);
    const auto& frame = fr.bytes;
    for (uint32_t f : {kCorPixel2vuy, kCorPixelY408, kCorPixelR408}) {
      for (uint32_t mode : {1u, 2u, 6u, 8u, 9u, 10u, 11u}) {
        const Decoded a = Decode(frame, f, mode, fieldMode),
                      b = Decode(frame, f, mode, fieldMode, sys::kCpuFlagsNone);
        EXPECT_EQ(a.result, b.result);
        EXPECT_EQ(a.pixels, b.pixels) << "format " << f << " mode " << mode;
      }
    }
    if (fieldMode) continue;
    for (uint32_t f : kFullSizeFormats) {
      const Decoded a = Decode(frame, f, 1, 0), b = Decode(frame, f, 1, 0, sys::kCpuFlagsNone);
      ASSERT_GE(a.result, 0);
      EXPECT_EQ(a.pixels, b.pixels) << "format " << f;
    }
  }
}

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  static const char* const names[] = {"F422", "F444", "F444Alpha8", "F444Alpha16", "F444Opaque8"};
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Frames, CorDecodeFormats,
                         ::testing::Values(Kind::F422, Kind::F444, Kind::F444Alpha8, Kind::F444Alpha16,
                                           Kind::F444Opaque8),
                         KindName);

// ---- Upscaled destinations ---------------------------------------------------------

std::vector<uint8_t> WideFrame(int32_t width) {
  CorTestFrameRecipe recipe;
  recipe.width = width;
  recipe.height = 20;
  recipe.coefficients = [](int32_t, int32_t x, int32_t y, int32_t b, int16_t* c) {
    c[0] = int16_t(((x * 37 + y * 11 + b * 5) % 61 - 30) * 40);
    c[1] = int16_t((x + b) % 7 * 9);
  };
  return CorBuildTestFrame(recipe);
}

int32_t DecodeUpscaled(const std::vector<uint8_t>& frame, CorUpscaleRoutine up, int32_t destWidth,
                       std::vector<uint8_t>* pixels, uint32_t format = kCorPixel2vuy) {
  const int64_t rowBytes = int64_t(destWidth) * Bpp(format);
  pixels->assign(size_t(rowBytes) * 20, 0x5C);
  CorDestImage dest;
  dest.baseAddress = pixels->data();
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = format;
  dest.width = destWidth;
  dest.height = 20;
  dest.upscaler = up;
  CorDataSegment piece{frame.data(), frame.size(), nullptr};
  CorDecoder decoder(2);
  return decoder.decodeFrame(&piece, &dest, 1, false, nullptr);
}

TEST(CorDecodeUpscaled, WidthCheckUsesTheUpscalersOwnRatio) {
  std::vector<uint8_t> pixels;
  // A 3:2 session of 1280 -> 1920: a frame of 1440 would need 2160 pixels a row.
  EXPECT_EQ(DecodeUpscaled(WideFrame(1440), CorUpscale32_2vuy, 1920, &pixels), kCorRefusedArgument);
  EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0x5C));
  EXPECT_GE(DecodeUpscaled(WideFrame(1280), CorUpscale32_2vuy, 1920, &pixels), 0);
  EXPECT_EQ(DecodeUpscaled(WideFrame(1280), CorUpscale32_2vuy, 1919, &pixels), kCorRefusedArgument);
  EXPECT_GE(DecodeUpscaled(WideFrame(1440), CorUpscale43_2vuy, 1920, &pixels), 0);
  // Rows wider than the planes of the routines are refused.
  EXPECT_EQ(DecodeUpscaled(WideFrame(1936), CorUpscale43_Quad8, 2600, &pixels, kCorPixelY408),
            kCorRefusedArgument);
}

TEST(CorDecodeUpscaled, RowsAreWidenedInPlaceAfterTheirStores) {
  for (auto [width, up] : {std::pair<int32_t, CorUpscaleRoutine>{1440, CorUpscale43_2vuy},
                           std::pair<int32_t, CorUpscaleRoutine>{1280, CorUpscale32_2vuy}}) {
    const auto frame = WideFrame(width);
    std::vector<uint8_t> widened, plain;
    ASSERT_GE(DecodeUpscaled(frame, up, 1920, &widened), 0);
    ASSERT_GE(DecodeUpscaled(frame, nullptr, 1920, &plain), 0);
    const CorUpscaleJob job{plain.data(), width, 3840, plain.data(), 1920, 3840, 20};
    up(&job);
    EXPECT_EQ(widened, plain) << width;
  }
}

}  // namespace
