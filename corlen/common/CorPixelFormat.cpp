/*
 * Holds one constant table of pixel format facts and a linear lookup by format code. The lookup
 * returns a reference to static data, so callers may keep it and need no null check.
 */
#include "corlen/common/CorPixelFormat.h"

namespace {

using F = CorStoreFamily;
constexpr uint32_t kW216 = kCorPixelW216, kV216 = kCorPixelV216;

// format, bytes per pixel, pixels and bytes per group, component bits, output
// precision, intermediates (4:2:2, 4:4:4), alpha bytes, store family, rgb,
// reduced sizes, encoder source, 4:2:2 source, 4:2:2 encode through 'v216',
// 4:2:2 encode low-pass.
constexpr CorPixelFormatInfo kFormats[] = {
    {kCorPixel2vuy, 2, 2, 4, 8, 8, 0, 0, 0, F::k8Bit, false, true, true, true, false, false},
    {kCorPixelYuvs, 2, 2, 4, 8, 0, 0, 0, 0, F::kNone, false, false, true, true, false, false},
    {kCorPixelV210, 0, 6, 16, 10, 10, kW216, kW216, 0, F::kNone, false, false, true, true, false, false},
    {kCorPixelV216, 4, 2, 8, 16, 13, 0, 0, 0, F::k16Bit, false, false, true, true, false, false},
    {kCorPixelW216, 4, 2, 8, 16, 10, 0, 0, 0, F::k16Bit, false, false, false, false, false, false},
    {kCorPixelY408, 4, 1, 4, 8, 8, 0, 0, 1, F::k8Bit, false, true, true, false, false, true},
    {kCorPixelR408, 4, 1, 4, 8, 8, 0, 0, 1, F::k8Bit, false, true, true, false, false, true},
    {kCorPixelV408, 4, 1, 4, 8, 8, 0, 0, 1, F::k8Bit, false, false, true, false, false, true},
    {kCorPixelY416, 8, 1, 8, 16, 13, 0, 0, 2, F::k16Bit, false, false, true, false, false, true},
    {kCorPixelR4fl, 16, 1, 16, 32, 13, 0, 0, 4, F::kFloat, false, false, true, false, false, true},
    {kCorPixelB64a, 8, 1, 8, 16, 13, kV216, 0, 2, F::kRgb444, true, false, true, false, true, false},
    {kCorPixelBGRA, 4, 1, 4, 8, 13, kV216, 0, 1, F::kRgb444, true, false, false, false, false, false},
    {kCorPixelARGB, 4, 1, 4, 8, 13, kV216, 0, 1, F::kRgb444, true, false, true, false, true, false},
    {kCorPixelR10k, 4, 1, 4, 10, 13, kV216, 0, 0, F::kRgb444, true, false, true, false, true, false},
    {kCorPixelR210, 4, 1, 4, 10, 13, kV216, 0, 0, F::kRgb444, true, false, true, false, true, false},
    {kCorPixelN302, 4, 1, 4, 10, 13, kV216, 0, 0, F::kRgb444, true, false, true, false, false, false},
    {kCorPixelL302, 4, 1, 4, 10, 13, kV216, 0, 0, F::kNone, true, false, false, false, false, false},
};

// Its format field is 0, which is how a caller can tell an unknown format from a table entry. Its
// group sizes are 0 as well, so check before dividing by them.
constexpr CorPixelFormatInfo kUnknown{};

}  // namespace

const CorPixelFormatInfo& CorPixelFormatOf(uint32_t format) {
  if (format == 0) return kUnknown;
  for (const CorPixelFormatInfo& info : kFormats) {
    if (info.format == format) return info;
  }
  return kUnknown;
}
