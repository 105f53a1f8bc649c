// The anamorphic upscalers against the filter worked by hand (edges repeated,
// rounding, clamps), in place and out of place, with the widths the classes
// use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "avci_decoder/output/AvciUpscale.h"

namespace avci {
namespace {

// The 4:3 filter of one channel as its definition reads: outputs 4k copy
// s[3k]; outputs 4k + 1..3 are the three phases about s[3k], with the
// samples outside the row taken as its first or last sample.
std::vector<int32_t> Widen(const std::vector<int32_t>& s, int32_t low, int32_t high) {
  const int32_t n = int32_t(s.size());
  // For k = 0 the taps reach back to index -8, so reads before the row take s[0]. In the last
  // groups, reads past n - 1 take the last sample.
  auto at = [&](int32_t i) { return s[size_t(std::clamp(i, 0, n - 1))]; };
  std::vector<int32_t> out;
  for (int32_t k = 0; k < n / 3; ++k) {
    out.push_back(s[size_t(3 * k)]);
    for (int p = 0; p < 3; ++p) {
      int64_t sum = 0;
      // Tap 8 falls on s[3k], so the sixteen taps span s[3k - 8] to s[3k + 7]. The sum is 64-bit
      // because sixteen products of 16-bit taps and samples can exceed 32 bits.
      for (int t = 0; t < 16; ++t) sum += int64_t(kAnamorphicTaps[p][t]) * at(3 * k - 8 + t);
      // Adding half of 32768 before the shift rounds to nearest. The clamp comes last, so
      // overshoot is cut only after rounding.
      out.push_back(int32_t(std::clamp<int64_t>((sum + 16384) >> 15, low, high)));
    }
  }
  return out;
}

// A sum of 32768 matches the filter's shift by 15: a flat input v gives (32768 * v + 16384) >> 15
// = v, so flat areas keep their level.
TEST(AvciUpscale, EveryPhaseSumsToOne) {
  for (const auto& phase : kAnamorphicTaps) {
    int32_t sum = 0;
    for (int16_t t : phase) sum += t;
    EXPECT_EQ(sum, 32768);
  }
  // Phases 0.75 and 2.25 are mirror images about 1.5: the tap of s[i + d] in
  // one is the tap of s[i + 3 - d] in the other.
  for (int t = 4; t < 16; ++t) EXPECT_EQ(kAnamorphicTaps[0][t], kAnamorphicTaps[2][19 - t]) << t;
  // The middle phase mirrors onto itself. As tap t belongs to s[i + t - 8], its mirror is tap 19 -
  // t, for example 8 with 11. Taps 0 to 3 would pair with 16 to 19, which do not exist, so the
  // loops start at 4.
  for (int t = 4; t < 16; ++t) EXPECT_EQ(kAnamorphicTaps[1][t], kAnamorphicTaps[1][19 - t]) << t;
}

struct Layout {
  uint32_t format;
  Upscaler upscaler;
  int bytesPerPixel;
};
// The order matters: later tests pick '2vuy', 'v216' and 'r408' as entries 0, 1 and 2.
const Layout kLayouts[] = {{kPixel2vuy, AnamorphicUpscale2vuy, 2},
                           {kPixelV216, AnamorphicUpscaleV216, 4},
                           {kPixelR408, AnamorphicUpscaleR408, 4}};

// The channels of a row as (offset, stride, count) and sample width.
struct ChannelOf {
  // Offset and stride are in bytes; divisor is the number of pixels that share one sample of the
  // channel.
  int offset, stride, divisor;
};
// Luma comes first, then the two chroma channels, which hold one sample for every two pixels in
// '2vuy' and 'v216'. All four 'r408' channels, alpha included, are full width and filtered alike.
std::vector<ChannelOf> Channels(uint32_t format) {
  if (format == kPixel2vuy) return {{1, 2, 1}, {0, 4, 2}, {2, 4, 2}};
  if (format == kPixelV216) return {{2, 4, 1}, {0, 8, 2}, {4, 8, 2}};
  return {{0, 4, 1}, {1, 4, 1}, {2, 4, 1}, {3, 4, 1}};
}

int32_t Sample(const uint8_t* row, uint32_t format, int offset) {
  if (format != kPixelV216) return row[offset];
  uint16_t v;
  std::memcpy(&v, row + offset, 2);
  return v;
}

// Each channel of a widened row equals the filter worked by hand.
void ExpectWidened(const Layout& l, const std::vector<uint8_t>& source, const std::vector<uint8_t>& widened,
                   int width) {
  for (const ChannelOf& c : Channels(l.format)) {
    // Each channel is grouped in threes by its own count. At width 8, '2vuy' luma has 8 samples
    // and gives 8 outputs, while each chroma channel has 4 and gives 4; the leftover samples serve
    // only as filter input.
    const int n = width / c.divisor;
    std::vector<int32_t> s;
    for (int i = 0; i < n; ++i) {
      const int32_t v = Sample(source.data(), l.format, c.offset + i * c.stride);
      // 'v216' is filtered as signed values about 32768. Because the taps sum to one, the offset
      // passes through unchanged and is added back in the comparison below.
      s.push_back(l.format == kPixelV216 ? v - 32768 : v);
    }
    const std::vector<int32_t> want =
        Widen(s, l.format == kPixelV216 ? -32768 : 0, l.format == kPixelV216 ? 32767 : 255);
    ASSERT_EQ(want.size(), size_t(4 * (n / 3)));
    for (size_t j = 0; j < want.size(); ++j) {
      const int32_t got = Sample(widened.data(), l.format, c.offset + int(j) * c.stride);
      ASSERT_EQ(got, l.format == kPixelV216 ? want[j] + 32768 : want[j])
          << "channel at " << c.offset << " output " << j;
    }
  }
}

TEST(AvciUpscale, RowsWidenAsTheFilterDefinesInPlaceAndOutOfPlace) {
  std::mt19937 rng(3);
  for (const Layout& l : kLayouts) {
    for (int width : {960, 1440, 30, 8}) {
      // The stride holds the widened row plus 8 spare pixels. The random fill also covers the
      // bytes after the source pixels, so a filter that read them instead of repeating the last
      // sample would give different results.
      const size_t rowBytes = size_t(width * 4 / 3 + 8) * size_t(l.bytesPerPixel);
      std::vector<uint8_t> source(rowBytes * 2);
      for (uint8_t& b : source) b = uint8_t(rng());
      std::vector<uint8_t> inPlace = source, separate(rowBytes * 2, 0);
      // In place, output group k lands on samples 4k to 4k + 3 while later groups still need input
      // from there, so the upscaler must not overwrite samples it has yet to read. Two rows also
      // exercise the stride.
      UpscaleJob a{inPlace.data(), width, rowBytes, inPlace.data(), width * 4 / 3, rowBytes, 2, nullptr};
      l.upscaler(&a);
      UpscaleJob b{source.data(), width, rowBytes, separate.data(), width * 4 / 3, rowBytes, 2, nullptr};
      l.upscaler(&b);
      // Only these bytes are compared between the two runs: beyond them one buffer started random
      // and the other zero.
      const size_t written = size_t(UpscaledRowBytes(l.format, width));
      for (int row = 0; row < 2; ++row) {
        const std::vector<uint8_t> src(source.begin() + row * rowBytes,
                                       source.begin() + (row + 1) * rowBytes);
        const std::vector<uint8_t> out(inPlace.begin() + row * rowBytes,
                                       inPlace.begin() + (row + 1) * rowBytes);
        ExpectWidened(l, src, out, width);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + written, separate.begin() + row * rowBytes))
            << "in place equals out of place";
      }
    }
  }
}

TEST(AvciUpscale, ConstantRowsStayConstantAndEveryFourthOutputIsASource) {
  for (const Layout& l : kLayouts) {
    const int width = 1440;
    const size_t rowBytes = 1920 * size_t(l.bytesPerPixel);
    std::vector<uint8_t> row(rowBytes, 0);
    // Only the 1440 source pixels are filled and the rest stays zero, so the check over all 1920
    // pixels also shows that the tail was written.
    for (size_t i = 0; i < size_t(width) * l.bytesPerPixel; ++i)
      row[i] = uint8_t(l.format == kPixelV216 ? (i % 2 ? 0x91 : 0x40) : 77);
    UpscaleJob job{row.data(), width, rowBytes, row.data(), 1920, rowBytes, 1, nullptr};
    l.upscaler(&job);
    for (size_t i = 0; i < rowBytes; ++i)
      ASSERT_EQ(row[i], l.format == kPixelV216 ? (i % 2 ? 0x91 : 0x40) : 77) << i;
  }
  std::mt19937 rng(8);
  std::vector<uint8_t> source(1440 * 2), row(1920 * 2);
  for (uint8_t& b : source) b = uint8_t(rng());
  std::copy(source.begin(), source.end(), row.begin());
  UpscaleJob job{row.data(), 1440, row.size(), row.data(), 1920, row.size(), 1, nullptr};
  AnamorphicUpscale2vuy(&job);
  // Output pixel 4k is source pixel 3k: for k = 1, luma byte 9 must equal source byte 7. Cb has
  // 720 samples, hence 240 groups, and for k = 1 its byte 16 comes from byte 12.
  for (int k = 0; k < 480; ++k) ASSERT_EQ(row[size_t(2 * 4 * k + 1)], source[size_t(2 * 3 * k + 1)]) << k;
  for (int k = 0; k < 240; ++k) ASSERT_EQ(row[size_t(4 * 4 * k)], source[size_t(4 * 3 * k)]) << k;
}

TEST(AvciUpscale, StepsRingAndAreClamped) {
  // 2vuy luma 0 then 255; 'v216' 0 then 65535.
  std::vector<uint8_t> two(1920 * 2, 128);
  for (int px = 0; px < 960; ++px) two[size_t(2 * px + 1)] = px < 480 ? 0 : 255;
  const std::vector<uint8_t> src2 = two;
  UpscaleJob a{two.data(), 960, two.size(), two.data(), 1280, two.size(), 1, nullptr};
  AnamorphicUpscale2vuy(&a);
  std::vector<int32_t> luma;
  for (int px = 0; px < 960; ++px) luma.push_back(src2[size_t(2 * px + 1)]);
  // These limits cannot take effect: sixteen 16-bit taps on samples up to 255 stay within about
  // 4080. The result therefore shows whether the step really overshoots 0 and 255, without which
  // the clamp would go untested.
  const std::vector<int32_t> unclamped = Widen(luma, -100000, 100000);
  EXPECT_LT(*std::min_element(unclamped.begin(), unclamped.end()), 0);
  EXPECT_GT(*std::max_element(unclamped.begin(), unclamped.end()), 255);
  ExpectWidened(kLayouts[0], src2, two, 960);

  std::vector<uint8_t> wide(1280 * 4, 0);
  for (int px = 0; px < 960; ++px) {
    const uint16_t v = px < 480 ? 0 : 65535;
    std::memcpy(wide.data() + 4 * px + 2, &v, 2);
  }
  const std::vector<uint8_t> srcV = wide;
  UpscaleJob b{wide.data(), 960, wide.size(), wide.data(), 1280, wide.size(), 1, nullptr};
  AnamorphicUpscaleV216(&b);
  ExpectWidened(kLayouts[1], srcV, wide, 960);
  uint16_t lowest = 65535, highest = 0;
  for (int j = 0; j < 1280; ++j) {
    uint16_t v;
    std::memcpy(&v, wide.data() + 4 * j + 2, 2);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 65535);
}

// Widths of the classes: 960 '2vuy' to 1280 pixels (2560 bytes); 1440 'r408'
// to 1920 pixels (7680 bytes); 1441 'r408' gives no output of its own for the
// pixel past the last group of three and still 1920.
TEST(AvciUpscale, ClassWidthsFillTheirWidenedRowsExactly) {
  EXPECT_EQ(UpscaledRowBytes(kPixel2vuy, 960), 2560);
  EXPECT_EQ(UpscaledRowBytes(kPixelR408, 1440), 7680);
  EXPECT_EQ(UpscaledRowBytes(kPixelV216, 1440), 7680);
  EXPECT_EQ(UpscaledRowBytes(kPixelR408, 1441), 7680);
  struct Case {
    const Layout& layout;
    int width;
    size_t written;
  };
  const Case cases[] = {{kLayouts[0], 960, 2560}, {kLayouts[2], 1440, 7680}, {kLayouts[2], 1441, 7680}};
  std::mt19937 rng(1);
  for (const Case& c : cases) {
    std::vector<uint8_t> row(c.written + 64, 0xEE);
    for (int i = 0; i < c.width * c.layout.bytesPerPixel; ++i) row[size_t(i)] = uint8_t(rng());
    // The copy is taken after the random fill, so its bytes past the source pixels still hold the
    // canary.
    const std::vector<uint8_t> source = row;
    // For 1441 pixels the width passed is 1921, one more than the 1920 that the 480 whole groups
    // produce. The canary check below catches a write to that extra pixel.
    UpscaleJob job{row.data(), c.width, c.written, row.data(), c.width * 4 / 3, c.written, 1, nullptr};
    c.layout.upscaler(&job);
    ExpectWidened(c.layout, source, row, c.width);
    for (size_t i = c.written; i < row.size(); ++i) ASSERT_EQ(row[i], 0xEE) << c.width << " byte " << i;
    // The source copy holds 0xEE at this position, so a different value shows that the row was
    // filled to its last byte. The fixed seed keeps the outcome repeatable.
    EXPECT_NE(row[c.written - 1], source[c.written - 1]) << c.width;
  }
}

}  // namespace
}  // namespace avci
