// Test pictures in the coded planes' layout of a format: noise, a zone plate
// and natural-looking gradients with edges, 10-bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace avctest {

// NoisePatch: a flat picture with a square of noise, whose macroblocks need
// I_PCM at the QP the rest of the picture allows.
enum class Content { Noise, ZonePlate, Gradients, Flat, NoisePatch };

// Samples are stored row by row with no padding. The y plane holds width x height values, and cb
// and cr hold (width / 2) x chromaHeight each.
struct Picture {
  int width = 0, height = 0, chromaHeight = 0;
  std::vector<uint16_t> y, cb, cr;
};

// Rounds before clamping, so 1023.6 becomes 1024 and then 1023, and a negative sum from the grain
// becomes 0.
inline uint16_t Clip10(double v) { return uint16_t(std::clamp(int(std::lround(v)), 0, 1023)); }

// frame: moves moving content (gradients shift, the zone plate drifts).
inline Picture MakePicture(Content content, int width, int height, bool chroma420, uint32_t seed = 1,
                           int frame = 0) {
  Picture p;
  p.width = width;
  p.height = height;
  p.chromaHeight = chroma420 ? height / 2 : height;
  p.y.resize(size_t(width) * height);
  p.cb.resize(size_t(width / 2) * p.chromaHeight);
  p.cr.resize(p.cb.size());
  // One generator feeds luma first and then chroma, so a sample depends on how many draws came
  // before it. Changing the loop order or adding a draw changes the picture for a given seed.
  std::mt19937 rng(seed);
  std::normal_distribution<double> grain(0.0, 6.0);
  auto lumaAt = [&](int x, int y) -> double {
    switch (content) {
      case Content::Noise: return double(rng() % 1024);
      case Content::Flat: return 512.0;
      case Content::ZonePlate: {
        const double cx = x - width / 2.0 + frame, cy = y - height / 2.0;
        // The phase grows with the squared distance from the centre. At the left and right edges
        // it advances by about pi / 4 per sample, a period of 8 samples.
        return 512.0 + 400.0 * std::cos((cx * cx + cy * cy) * 3.14159 / (4.0 * width));
      }
      case Content::NoisePatch:
        // For 1920 x 1080 the patch covers x 480 to 719 and y 270 to 404.
        if (x >= width / 4 && x < width / 4 + width / 8 && y >= height / 4 && y < height / 4 + height / 8)
          return double(rng() % 1024);
        return 512.0;
      case Content::Gradients: {
        const double sky = 300.0 + 400.0 * y / height + 60.0 * std::sin((x + 3 * frame) / 97.0);
        // Integer division makes tiles of 173 x 131 samples, and those whose tile indices sum to a
        // multiple of 4 are 180 brighter, which gives hard edges.
        const bool object = ((x + 2 * frame) / 173 + y / 131) % 4 == 0;
        return sky + (object ? 180.0 : 0.0) + grain(rng);
      }
    }
    return 0.0;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.y[size_t(y) * width + x] = Clip10(lumaAt(x, y));
  for (int y = 0; y < p.chromaHeight; ++y)
    for (int x = 0; x < width / 2; ++x) {
      double u = 512, v = 512;
      // Chroma positions are scaled back to luma positions, so the patch covers the same area with
      // half-height and full-height chroma.
      const bool inPatch = content == Content::NoisePatch && 2 * x >= width / 4 &&
                           2 * x < width / 4 + width / 8 && y * height / p.chromaHeight >= height / 4 &&
                           y * height / p.chromaHeight < height / 4 + height / 8;
      if (content == Content::Noise || inPatch) {
        u = double(rng() % 1024);
        v = double(rng() % 1024);
      } else if (content == Content::ZonePlate) {
        u = 512 + 200 * std::sin((x + frame) / 7.0);
        v = 512 + 200 * std::cos(y / 5.0);
      } else if (content == Content::Gradients) {
        u = 420 + 180.0 * x / width + grain(rng) / 2;
        v = 600 - 150.0 * y / p.chromaHeight + grain(rng) / 2;
      }
      p.cb[size_t(y) * (width / 2) + x] = Clip10(u);
      p.cr[size_t(y) * (width / 2) + x] = Clip10(v);
    }
  return p;
}

}  // namespace avctest
