// Colour bars, luma and chroma ramps, a zone plate, moving noise and motion.
#include "tools/mediahost/MediaPatterns.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The patterns in the order of PatternNames().
enum PatternKind : size_t { kBars, kRamp, kZonePlate, kNoise, kMotion };

// 75% bars on the video scale: white, yellow, cyan, green, magenta, red, blue, black.
void Bar(int i, float* y, float* cb, float* cr) {
  static const float table[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                    {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
  *y = table[i][0], *cb = table[i][1], *cr = table[i][2];
}

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

const std::vector<std::string>& PatternNames() {
  static const std::vector<std::string> names = {"bars", "ramp", "zoneplate", "noise", "motion"};
  return names;
}

}  // namespace

bool MediaMakePattern(const std::string& name, int32_t w, int32_t h, int32_t index, MediaPicture* p) {
  p->width = w;
  p->height = h;
  const size_t n = size_t(w) * size_t(h);
  p->y.assign(n, 16);
  p->cb.assign(n, 128);
  p->cr.assign(n, 128);
  p->a.assign(n, 255);
  // The name is looked up once, not at every pixel.
  const std::vector<std::string>& names = PatternNames();
  const size_t kind = size_t(std::find(names.begin(), names.end(), name) - names.begin());
  for (int32_t row = 0; row < h; ++row) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = size_t(row) * size_t(w) + size_t(x);
      float& y = p->y[i];
      float& cb = p->cb[i];
      float& cr = p->cr[i];
      const double u = (x + 0.5) / w, v = (row + 0.5) / h;
      switch (kind) {
        case kBars:
          Bar(std::min(7, int(u * 8)), &y, &cb, &cr);
          if (v > 0.75) y = float(16 + 219 * u), cb = cr = 128;  // a luma ramp under the bars
          break;
        case kRamp:
          y = float(16 + 219 * u);
          cb = float(16 + 224 * v);
          cr = float(240 - 224 * u);
          p->a[i] = float(255 * v);
          break;
        case kZonePlate: {
          const double cx = x - w / 2.0, cy = row - h / 2.0;
          const double k = kPi / (2.0 * std::max(w, h));
          y = float(126 + 109 * std::cos(k * (cx * cx + cy * cy) + 0.3 * index));
          cb = float(128 + 40 * std::sin(k * 0.5 * cx * cx));
          cr = float(128 + 40 * std::sin(k * 0.5 * cy * cy));
          break;
        }
        case kNoise: {
          const uint32_t r = Hash(uint32_t(i) * 2654435761u ^ uint32_t(index) * 40503u);
          // Grain over a soft gradient, like a real noisy picture.
          y = float(std::min(235.0, std::max(16.0, 60 + 120 * u + double(int(r & 63) - 32))));
          cb = float(128 + int((r >> 8) & 31) - 16);
          cr = float(128 + int((r >> 16) & 31) - 16);
          break;
        }
        case kMotion: {
          // A bright disc moving over a slowly panning set of bars.
          const int shift = index * 4;
          Bar(((x + shift) * 8 / std::max(1, w)) % 8, &y, &cb, &cr);
          const double dx = x - (w / 4.0 + index * w / 40.0), dy = row - h / 2.0;
          if (dx * dx + dy * dy < (h / 6.0) * (h / 6.0)) y = 230, cb = 100, cr = 160;
          break;
        }
        default: return false;
      }
    }
  }
  return true;
}
