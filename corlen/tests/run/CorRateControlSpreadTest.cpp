// Rate control over a run of natural-looking 1080p pictures (grain over moving
// texture, gradients and edges): every frame of every profile fits between
// its target and its maximum size as the encoder plug-in asks for them
// (target = 8/9 of the maximum), in 30 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corlen/encoder/CorEncoder.h"
#include "corlen/testing/CorEncodeHarness.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080, kFrames = 30;

uint32_t Grain(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

// Frame t on the 8-bit video scale: a panning texture and gradient, a moving
// bright block with hard edges, and grain that changes every frame. The
// texture's factors are tables of one coordinate each.
class Scene {
 public:
  explicit Scene(int32_t t)
      : t_(t), columns_(kWidth), rows_(kHeight), diagonal_(kWidth + kHeight), cb_(kWidth), cr_(kHeight) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const double u = x + 3.0 * t;
      columns_[size_t(x)] = std::sin(u * 0.021);
      cb_[size_t(x)] = 40 * std::sin(u * 0.004);
    }
    for (int32_t y = 0; y < kHeight; ++y) {
      const double v = y + 1.0 * t;
      rows_[size_t(y)] = std::cos(v * 0.017);
      cr_[size_t(y)] = 35 * std::cos(v * 0.006);
    }
    for (int32_t d = 0; d < kWidth + kHeight; ++d) diagonal_[size_t(d)] = 14 * std::sin((d + 4.0 * t) * 0.23);
  }

  void sample(int32_t x, int32_t y, double* Y, double* Cb, double* Cr) const {
    double luma = 60 + 90 * ((x + 3.0 * t_) / kWidth) + 30 * columns_[size_t(x)] * rows_[size_t(y)] +
                  diagonal_[size_t(x + y)];
    const bool block = x > 300 + 20 * t_ && x < 700 + 20 * t_ && y > 200 && y < 600;
    if (block) luma += 70;
    const uint32_t g = Grain(uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(t_) * 97u);
    luma += double(int32_t(g & 31) - 16) * 0.6;
    *Y = std::clamp(luma, 16.0, 235.0);
    *Cb =
        std::clamp(128 + cb_[size_t(x)] + (block ? -30 : 0) + double(int32_t((g >> 8) & 7) - 4), 16.0, 240.0);
    *Cr =
        std::clamp(128 + cr_[size_t(y)] + (block ? 25 : 0) + double(int32_t((g >> 12) & 7) - 4), 16.0, 240.0);
  }

 private:
  int32_t t_;
  std::vector<double> columns_, rows_, diagonal_, cb_, cr_;
};

// '2vuy' for the 4:2:2 profiles, 'y416' (4:4:4, opaque) for 'cr4h'.
std::vector<uint8_t> Frame(uint32_t format, int32_t t, int64_t* rowBytes) {
  const Scene scene(t);
  const bool y416 = format == kCorPixelY416;
  *rowBytes = int64_t(kWidth) * (y416 ? 8 : 2);
  std::vector<uint8_t> out(size_t(*rowBytes) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = out.data() + size_t(y) * size_t(*rowBytes);
    for (int32_t x = 0; x < kWidth; ++x) {
      double Y, Cb, Cr;
      scene.sample(x, y, &Y, &Cb, &Cr);
      if (y416) {
        const uint16_t words[4] = {65535, uint16_t(Y * 256), uint16_t(Cb * 256), uint16_t(Cr * 256)};
        for (int k = 0; k < 4; ++k) {
          row[8 * x + 2 * k] = uint8_t(words[k]);
          row[8 * x + 2 * k + 1] = uint8_t(words[k] >> 8);
        }
      } else {
        row[2 * x + 1] = uint8_t(std::lround(Y));
        row[2 * x] = uint8_t(std::lround(x % 2 ? Cr : Cb));
      }
    }
  }
  return out;
}

std::string Name(uint32_t codec) {
  return {char(codec >> 24), char(codec >> 16), char(codec >> 8), char(codec)};
}

TEST(CorRateControlRun, EveryProfileFitsBetweenTargetAndMaximum) {
  struct Profile {
    uint32_t codec, format;
  };
  const Profile profiles[] = {{kCorProfile422Meldo, kCorPixel2vuy},
                              {kCorProfile422, kCorPixel2vuy},
                              {kCorProfile422Varo, kCorPixel2vuy},
                              {kCorProfile422Kesto, kCorPixel2vuy},
                              {kCorProfile4444, kCorPixelY416}};
  CorEncoder encoder(0);
  struct Spread {
    double lowest = 1e9, highest = 0;
  };
  Spread spread[5];
  for (int32_t t = 0; t < kFrames; ++t) {
    for (uint32_t format : {kCorPixel2vuy, kCorPixelY416}) {
      int64_t rowBytes = 0;
      const std::vector<uint8_t> pixels = Frame(format, t, &rowBytes);
      for (size_t i = 0; i < 5; ++i) {
        const Profile& p = profiles[i];
        if (p.format != format) continue;
        SCOPED_TRACE(Name(p.codec) + " frame " + std::to_string(t));
        const CorEncodeParams params = CorParamsFor(p.codec, kWidth, kHeight, p.format);
        CorSourceImage source;
        source.baseAddress = pixels.data();
        source.bytesPerRow = rowBytes;
        source.pixelFormat = p.format;
        source.width = kWidth;
        source.height = kHeight;
        source.is422Profile = CorIs422Profile(p.codec);
        const CorEncodeResult r = CorRunEncode(encoder, source, params);
        ASSERT_EQ(r.status, 0);
        // Never above the maximum (9/8 of the target); at the target within
        // the search's rounding to whole scales and the trim's budgets.
        ASSERT_LE(r.size, params.maxFrameBytes);
        const double ratio = double(r.size) / params.targetFrameBytes;
        EXPECT_GE(ratio, 0.9) << r.size << " bytes, target " << params.targetFrameBytes;
        spread[i].lowest = std::min(spread[i].lowest, ratio);
        spread[i].highest = std::max(spread[i].highest, ratio);
      }
    }
  }
  for (size_t i = 0; i < 5; ++i)
    std::printf("%s: %d frames at %.3f to %.3f of the target (the maximum is 1.125)\n",
                Name(profiles[i].codec).c_str(), kFrames, spread[i].lowest, spread[i].highest);
}

}  // namespace
