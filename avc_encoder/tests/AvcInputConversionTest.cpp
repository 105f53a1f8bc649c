// The source stages of the frame driver as band jobs over a guarded picture
// work area: conversion of v210, planar 8-bit and UYVY sources in every
// geometry and item count (vector tables equal the reference), the clip
// rule, the band split and padding lines; the Class 50 3:4 reducers and the
// 4:2:2 to 4:2:0 recovery and filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "AvcTestFormats.h"
#include "avc_encoder/library/AvcInputConversion.h"
#include "platform/system/system.h"

namespace {

// At 51966 the value lies far above 1023, so no 10-bit sample can be mistaken for an untouched
// one. Tests also refill the whole area with it, which marks the samples a stage leaves alone.
constexpr uint16_t kCanary = 0xCAFE;
constexpr size_t kGuardSamples = 64;

// A format's contexts with a work area of its own between canaries.
struct Stage {
  avctest::Contexts c;
  // s()->planes points into this buffer, so it must not be resized after the constructor. Tests
  // refill it in place.
  std::vector<uint16_t> area;
  size_t samples;
  Stage(uint32_t code, uint32_t cpuFlags) {
    AvcDsp dsp;
    avcDspInit(&dsp, cpuFlags);
    c = avctest::ContextsFor(code, &dsp);
    // avciPlaneAreaBytes counts bytes, hence the division by 2. The plane offsets in the tests,
    // such as 2350080, count 16-bit samples.
    samples = avciPlaneAreaBytes(c.params->width, c.params->height, c.params->class50) / 2;
    // The layout is guard, work area, guard, then 8 more samples. canariesIntact does not look at
    // those last 8, but a comparison of two whole areas does.
    area.assign(samples + 2 * kGuardSamples + 8, kCanary);
    s()->planes = area.data() + kGuardSamples;
  }
  avciSliceContext* s() { return c.slice.get(); }
  uint16_t* work() { return area.data() + kGuardSamples; }
  // Detects writes within 64 samples on either side of the work area. A write to a wrong place
  // inside the area shows up only where planes or whole areas are compared.
  bool canariesIntact() const {
    for (size_t i = 0; i < kGuardSamples; ++i)
      if (area[i] != kCanary || area[kGuardSamples + samples + i] != kCanary) return false;
    return true;
  }
  // Calls the items one after another on the calling thread. Each call gets the total count as
  // well, since an item works out its own band from its index and that total.
  template <typename Fn>
  void run(Fn fn, int items, int fullWidth) {
    for (int i = 0; i < items; ++i) fn(s(), i, items, fullWidth);
  }
};

// ---- Conversion --------------------------------------------------------------------

TEST(AvcBandSplit, SevenItemsOverSevenHundredTwentyLines) {
  int32_t next = 0;
  for (int i = 0; i < 7; ++i) {
    const avciBand b = avciBandSplit(720, 7, i);
    EXPECT_EQ(b.first, next);
    // 720 = 7 * 102 + 6, so the first six items take one line more: 6 * 103 + 102 = 720.
    EXPECT_EQ(b.count, i < 6 ? 103 : 102);
    next += b.count;
  }
  EXPECT_EQ(next, 720);
  // Each band has to start where the one before it ended and the counts have to reach 1080, so a
  // gap, an overlap or a dropped remainder fails.
  for (int n = 1; n <= 10; ++n) {
    int32_t covered = 0;
    for (int i = 0; i < n; ++i) {
      const avciBand b = avciBandSplit(1080, n, i);
      EXPECT_EQ(b.first, covered);
      covered += b.count;
    }
    EXPECT_EQ(covered, 1080);
  }
}

// Keeps samples out of the codes 0 to 3 and 1020 to 1023, which 10-bit video interfaces reserve
// for timing. An 8-bit 255 arrives here as 1020 and becomes 1019.
uint16_t Clip(uint32_t v) { return uint16_t(std::clamp<uint32_t>(v, 4, 1019)); }

// The samples of source line y at pixel x (component 0 Y, 1 Cb, 2 Cr at x/2),
// read from the layouts directly.
uint16_t SourceSample(uint8_t format, const std::vector<uint8_t>& src, uint32_t w, uint32_t lines, uint32_t y,
                      uint32_t x, int component) {
  if (format == kAvciSourceV210) {
    // The line step is not derived from w alone: v210 lines are padded, so 1280 pixels take 3456
    // bytes.
    const uint8_t* line = src.data() + size_t(y) * avciSourceLineBytes(0, w);
    // Position of each pixel's sample in the sequence of 12 fields of a group.
    const uint32_t group = x / 6, i = x % 6, c = (x % 6) / 2;
    // The 12 fields run Cb Y Cr Y Cb Y Cr Y Cb Y Cr Y. Luma therefore has the odd numbers, and
    // each pixel pair shares one Cb and one Cr.
    static const int kY[6] = {1, 3, 5, 7, 9, 11}, kCb[3] = {0, 4, 8}, kCr[3] = {2, 6, 10};
    const int field = component == 0 ? kY[i] : component == 1 ? kCb[c] : kCr[c];
    // Luma of pixel 9 is in group 1 with i = 3, so field 7: the word at byte 16 + 4 * 2 = 24 and,
    // as 7 % 3 = 1, bits 10 to 19 of it.
    const uint8_t* word = line + 16 * group + 4 * (field / 3);
    const uint32_t v =
        uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    return Clip((v >> (10 * (field % 3))) & 1023);
  }
  if (format == kAvciSourceYV16) {
    const size_t plane = size_t(w) * lines;
    if (component == 0) return Clip(4u * src[size_t(y) * w + x]);
    // Component 1 is read from the half-size plane directly behind the luma and component 2 from
    // the one after it. Multiplying by 4 brings 8-bit values to the 10-bit scale.
    return Clip(4u * src[plane + (component - 1) * plane / 2 + size_t(y) * (w / 2) + x / 2]);
  }
  const uint8_t* pair = src.data() + size_t(y) * 2 * w + 4 * (x / 2);
  // Four bytes hold two pixels as Cb, Y, Cr, Y, so an odd x takes its luma from byte 3.
  return Clip(4u * (component == 0 ? pair[1 + 2 * (x % 2)] : pair[component == 1 ? 0 : 2]));
}

struct Geometry {
  uint32_t code;
  int fullWidth;
  // Code 1 at reduced width keeps room for a coded 4:2:0 picture of 1440 * 1088 * 3 / 2 = 2350080
  // samples. Its 4:2:2 chroma starts behind that, with Cr another 720 * 1080 samples on, at
  // 3127680. At full width the luma moves behind the coded picture too.
  uint32_t yOffset, cbOffset, crOffset;  // where the conversion writes
  bool padY, padC;
};

// The seven geometries (the 2160-line one in both widths).
const Geometry kGeometries[] = {
    {33, 1, 0, 2088960, 3133440, true, true},           {1, 1, 2350080, 4423680, 5460480, false, false},
    {1, 0, 0, 2350080, 3127680, true, false},           {40, 1, 0, 921600, 1382400, false, false},
    {8, 1, 1036800, 1958400, 2419200, false, false},    {8, 0, 0, 1036800, 1382400, false, false},
    {48, 1, 0, 3840 * 2160, 3840 * 3240, false, false}, {54, 1, 0, 4096 * 2160, 4096 * 3240, false, false},
};

using Conversion = void (*)(avciSliceContext*, int, int, int);
// The tests use one number both as the index here and as the source format, so the order has to
// follow the format values.
const Conversion kConversions[3] = {UYVY_V210ToYUV_SSE2, YV16ToYUV_SSE2, UYVY_8bitToYUV_SSE2};

TEST(AvcInputConversion, EveryGeometryFormatAndItemCount) {
  std::mt19937 rng(99);
  for (const Geometry& g : kGeometries) {
    // The table built with flags 0 is the reference. It runs as a single item and is checked
    // against the source; the vector stage is then compared with it.
    Stage ref(g.code, 0), vec(g.code, sys::cpuFlags());
    const avciEncodingParameters& p = *ref.c.params;
    const avciSourceGeometry sg = avciSourceGeometryOf(p.width, p.height, p.class50, g.fullWidth != 0);
    for (uint8_t format = 0; format < 3; ++format) {
      std::vector<uint8_t> src(avciSourcePictureBytes(format, sg));
      for (uint8_t& b : src) b = uint8_t(rng());
      // Both stages read the same buffer, which has to outlive every run of this format.
      ref.s()->source = vec.s()->source = src.data();
      std::fill(ref.area.begin(), ref.area.end(), kCanary);
      ref.run(kConversions[format], 1, g.fullWidth);
      ASSERT_TRUE(ref.canariesIntact());
      // The planes hold the source samples, clipped.
      const uint32_t lines = p.height == 2160 ? 2160 : (p.height == 1088 ? 1080 : 720);
      // A step of 5 pixels shares no factor with the 6-pixel v210 group, so the samples visited
      // cover all six positions in it.
      for (uint32_t y = 0; y < lines; y += 37)
        for (uint32_t x = 0; x < sg.width; x += 5) {
          ASSERT_EQ(ref.work()[g.yOffset + size_t(y) * sg.width + x],
                    SourceSample(format, src, sg.width, lines, y, x, 0))
              << g.code << " format " << int(format) << " Y " << x << "," << y;
          const size_t c = size_t(y) * (sg.width / 2) + x / 2;
          ASSERT_EQ(ref.work()[g.cbOffset + c], SourceSample(format, src, sg.width, lines, y, x, 1));
          ASSERT_EQ(ref.work()[g.crOffset + c], SourceSample(format, src, sg.width, lines, y, x, 2));
        }
      // Padding lines repeat line 1079 where the geometry names them, else stay.
      for (uint32_t line = 1080; line < 1088 && p.height == 1088; ++line) {
        const uint16_t* row = ref.work() + g.yOffset + size_t(line) * sg.width;
        const uint16_t* last = ref.work() + g.yOffset + size_t(1079) * sg.width;
        EXPECT_EQ(std::equal(row, row + sg.width, last), g.padY) << g.code << " line " << line;
        // Nothing can be asked of the chroma otherwise: for code 1 at reduced width, the line
        // after the last Cb line is the first line of Cr.
        if (g.padC) {
          for (uint32_t off : {g.cbOffset, g.crOffset}) {
            const uint16_t* c = ref.work() + off + size_t(line) * (sg.width / 2);
            EXPECT_TRUE(std::equal(c, c + sg.width / 2, ref.work() + off + size_t(1079) * (sg.width / 2)));
          }
        }
      }
      for (int items = 1; items <= 10; ++items) {
        if (p.height == 2160 && items != 3 && items != 8) continue;  // the large rasters: two counts
        std::fill(vec.area.begin(), vec.area.end(), kCanary);
        vec.run(kConversions[format], items, g.fullWidth);
        ASSERT_TRUE(vec.canariesIntact());
        // Comparing whole areas also covers padding, guards and samples that neither stage should
        // write, which must still hold the canary in both.
        ASSERT_TRUE(ref.area == vec.area) << g.code << " format " << int(format) << " items " << items;
      }
    }
  }
}

TEST(AvcInputConversion, ClipRule) {
  Stage st(40, sys::cpuFlags());
  const avciSourceGeometry g{1280, 720};
  // v210: every value of a component in turn, with bits 30 and 31 set.
  std::vector<uint8_t> v210(avciSourcePictureBytes(0, g), 0);
  const uint32_t values[] = {0, 1, 2, 3, 4, 512, 1019, 1020, 1021, 1023};
  const uint16_t expected[] = {4, 4, 4, 4, 4, 512, 1019, 1019, 1019, 1019};
  for (size_t i = 0; i < std::size(values); ++i) {
    // The value goes into all three fields of the word. Bits 30 and 31 carry no sample, so setting
    // them shows whether the conversion masks them off.
    const uint32_t w = values[i] | values[i] << 10 | values[i] << 20 | 0xC0000000u;
    for (int b = 0; b < 4; ++b) v210[4 * i + b] = uint8_t(w >> (8 * b));
  }
  st.s()->source = v210.data();
  st.run(UYVY_V210ToYUV_SSE2, 3, 1);
  // Word i holds three fields of one value: Y samples of word 1 are pixels 1 and 2.
  EXPECT_EQ(st.work()[1], expected[1]);
  EXPECT_EQ(st.work()[2], expected[1]);
  // Words 0, 4 and 8 each open a group, and their lowest field is the Cb of the group's first
  // pixel. With three Cb per group they land at Cb 0, 3 and 6 behind the 1280 * 720 luma samples.
  for (size_t i = 0; i < std::size(values); i += 4) EXPECT_EQ(st.work()[921600 + 3 * (i / 4)], expected[i]);
  EXPECT_EQ(st.work()[921600 + 0], 4);  // Cb0 of word 0 (value 0)
  // 8-bit: 0, 1, 2, 128, 254 and 255.
  std::vector<uint8_t> uyvy(avciSourcePictureBytes(2, g), 0);
  const uint8_t bytes[] = {0, 1, 2, 128, 254, 255};
  // Each byte times 4, then clipped: 0 is raised to 4, 1 already gives 4, 254 gives 1016 and 255
  // is cut from 1020 to 1019.
  const uint16_t stored[] = {4, 4, 8, 512, 1016, 1019};
  for (size_t i = 0; i < 6; ++i) uyvy[2 * i + 1] = bytes[i];  // luma bytes of pixels 0..5
  st.s()->source = uyvy.data();
  st.run(UYVY_8bitToYUV_SSE2, 1, 1);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(st.work()[i], stored[i]) << int(bytes[i]);
}

TEST(AvcInputConversion, SourceSizes) {
  // A v210 line is filled up to a multiple of 48 pixels, or 128 bytes. 1920 pixels are 40 such
  // units, 5120 bytes, and 5120 * 1080 = 5529600.
  EXPECT_EQ(avciSourcePictureBytes(0, {1920, 1080}), 5529600u);
  EXPECT_EQ(avciSourcePictureBytes(0, {1280, 720}), 2488320u);
  EXPECT_EQ(avciSourceLineBytes(0, 1440), 3840u);
  EXPECT_EQ(avciSourceLineBytes(0, 960), 2560u);
  EXPECT_EQ(avciSourceLineBytes(0, 3840), 10240u);
  // 4096 / 48 is 85.3, so the line takes 86 units: 86 * 128 = 11008.
  EXPECT_EQ(avciSourceLineBytes(0, 4096), 11008u);
  EXPECT_EQ(avciSourcePictureBytes(1, {1920, 1080}), 1920u * 1080 * 2);
}

// ---- Class 50 horizontal reduction ----------------------------------------------------

TEST(AvcHorizontalFilters, ConstantLinesStayConstant) {
  for (uint32_t cpu : {0u, sys::cpuFlags()}) {
    AvcDsp d;
    avcDspInit(&d, cpu);
    // A constant line comes out unchanged only if the taps of every phase, including those at the
    // line ends, add up to unity after rounding.
    for (uint16_t v : {4, 300, 512, 1019}) {
      const std::vector<uint16_t> in(1920, v);
      std::vector<uint16_t> luma(1440), chroma(1440);
      d.hfilterLuma(luma.data(), in.data(), 1920);
      d.hfilterChroma(chroma.data(), in.data(), 1920);
      EXPECT_TRUE(std::all_of(luma.begin(), luma.end(), [v](uint16_t s) { return s == v; })) << v;
      EXPECT_TRUE(std::all_of(chroma.begin(), chroma.end(), [v](uint16_t s) { return s == v; })) << v;
    }
  }
}

TEST(AvcHorizontalFilters, RoundingOfHalves) {
  for (uint32_t cpu : {0u, sys::cpuFlags()}) {
    AvcDsp d;
    avcDspInit(&d, cpu);
    // Output 3g (phase 0, centre 4g) takes tap 1 at input 4g - 10 and tap 2 at 4g - 9.
    const int g = 10;
    // One output level is worth 2048 in S, so these sums are exact halves. Luma rounds them up,
    // 0.5 to 1 and 1.5 to 2, while chroma rounds away from 512, to 511 and 513. The rest value (0
    // for luma, 512 for chroma) makes the other taps add nothing. The luma inputs exceed 10 bits
    // because tap 1 has weight 1.
    const struct {
      bool chroma;
      int position;
      uint16_t value, rest, out;
    } cases[] = {
        {false, 4 * g - 10, 1024, 0, 1},   // S = 1024
        {false, 4 * g - 10, 3072, 0, 2},   // S = 3072
        {true, 4 * g - 9, 0, 512, 511},    // S = -1024
        {true, 4 * g - 9, 1024, 512, 513}  // S = +1024
    };
    for (const auto& k : cases) {
      std::vector<uint16_t> in(1920, k.rest), out(1440);
      in[size_t(k.position)] = k.value;
      (k.chroma ? d.hfilterChroma : d.hfilterLuma)(out.data(), in.data(), 1920);
      EXPECT_EQ(out[3 * g], k.out) << (k.chroma ? "chroma " : "luma ") << k.value;
    }
    // A sharp edge rings past the range and is clipped.
    std::vector<uint16_t> edge(1920, 0), out(1440);
    std::fill(edge.begin() + 960, edge.end(), 1023);
    d.hfilterLuma(out.data(), edge.data(), 1920);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
    // A negative sum stored without clipping would read as a huge unsigned number, so the maximum
    // catches errors at both ends.
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1023);
  }
}

TEST(AvcHorizontalFilters, PaddingLinesOfTheLastItem) {
  Stage st(1, sys::cpuFlags());
  std::mt19937 rng(5);
  for (size_t i = 0; i < st.samples; ++i) st.work()[i] = uint16_t(rng() % 1024);
  st.run(HFilterY_SSSE3, 1, 1);
  st.run(HFilterC_SSSE3, 1, 1);
  for (uint32_t line = 1080; line < 1088; ++line)
    EXPECT_TRUE(std::equal(st.work() + line * 1440, st.work() + line * 1440 + 1440, st.work() + 1079 * 1440));
  // The coded 4:2:0 planes follow the 1440 * 1088 luma samples, and each holds 720 * 544 = 391680.
  // Their 540 picture lines are padded by four.
  for (uint32_t off : {1566720u, 1958400u})
    for (uint32_t line = 540; line < 544; ++line)
      EXPECT_TRUE(std::equal(st.work() + off + line * 720, st.work() + off + line * 720 + 720,
                             st.work() + off + 539 * 720));
  EXPECT_TRUE(st.canariesIntact());
  // 720 lines: nothing below the picture.
  Stage small(8, sys::cpuFlags());
  std::fill(small.work(), small.work() + small.samples, 7);
  small.run(HFilterY_SSSE3, 3, 1);
  small.run(HFilterC_SSSE3, 3, 1);
  EXPECT_EQ(small.work()[960 * 720], 7) << "the coded Cb plane is not written by the luma filter";
  EXPECT_TRUE(small.canariesIntact());
}

// ---- Class 50 4:2:2 to 4:2:0 ------------------------------------------------------------

// 4:2:2 chroma made from random 4:2:0 chroma (levels 4..1019) by the
// interpolation weights, rounded to the nearest level, into both input planes.
void Interpolated422(Stage& st, bool big, uint32_t inCb, uint32_t inCr, uint32_t width, std::mt19937& rng) {
  const int lines = big ? 1080 : 720;
  for (uint32_t off : {inCb, inCr})
    for (uint32_t x = 0; x < width; ++x) {
      auto put = [&](int line, double v) {
        st.work()[off + size_t(line) * width + x] = uint16_t(std::lround(v));
      };
      if (big) {
        // The 1080-line picture is interlaced: each field has 540 lines of its own and is built
        // from 270 independent chroma lines.
        for (int f = 0; f < 2; ++f) {
          std::vector<double> F(271);
          for (int k = 0; k < 270; ++k) F[size_t(k)] = 4 + double(rng() % 1016);
          // The last line has no successor, so it is repeated. This lets the final step read F[k +
          // 1] and gives a constant end.
          F[270] = F[269];
          auto line = [&](int j) { return 2 * j + f; };
          put(line(0), F[0]);
          for (int k = 0; k < 270; ++k) {
            const double a = F[size_t(k)], b = F[size_t(k) + 1];
            put(line(2 * k + 1), f == 0 ? (5 * a + 3 * b) / 8 : (7 * a + b) / 8);
            if (2 * k + 2 < 540) put(line(2 * k + 2), f == 0 ? (a + 7 * b) / 8 : (3 * a + 5 * b) / 8);
          }
        }
      } else {
        std::vector<double> F(361);
        for (int k = 0; k < 360; ++k) F[size_t(k)] = 4 + double(rng() % 1016);
        F[360] = F[359];
        put(0, F[0]);
        for (int k = 0; k < 360; ++k) {
          put(2 * k + 1, (3 * F[size_t(k)] + F[size_t(k) + 1]) / 4);
          if (2 * k + 2 < lines) put(2 * k + 2, (F[size_t(k)] + 3 * F[size_t(k) + 1]) / 4);
        }
      }
    }
}

struct ChromaCase {
  uint32_t code;
  int fullWidth;
  // The inputs sit where the conversion puts the 4:2:2 chroma of the same code and width. Recovery
  // splits its work into vertical strips, not lines: 720 / 16 gives 45 strips.
  uint32_t inCb, inCr, width, stripWidth;
};
const ChromaCase kChromaCases[] = {{1, 0, 2350080, 3127680, 720, 16},
                                   {1, 1, 4423680, 5460480, 960, 16},
                                   {8, 0, 1036800, 1382400, 480, 32},
                                   {8, 1, 1958400, 2419200, 640, 32}};

TEST(AvcChroma420, RecoveryPassesOnInterpolatedChromaAndAnyDisturbanceFailsItsBand) {
  std::mt19937 rng(420);
  for (const ChromaCase& k : kChromaCases) {
    Stage st(k.code, sys::cpuFlags());
    const bool big = k.code == 1;
    Interpolated422(st, big, k.inCb, k.inCr, k.width, rng);
    const auto recover = big ? Dub1080i_422To420_SSSE3 : Dub720p_422To420_SSSE3;
    for (int items = 1; items <= 10; ++items) {
      // Cleared first, so that a 1 afterwards can only come from this run.
      std::fill(st.s()->workerFlags, st.s()->workerFlags + 10, 0);
      st.run(recover, items, k.fullWidth);
      for (int i = 0; i < items; ++i) EXPECT_EQ(st.s()->workerFlags[i], 1) << k.code << " items " << items;
    }
    // +5 on a checked line (input line 4k + 2 is top-field line 2k + 1; 720: line 2k + 1).
    const uint32_t column = k.width - 3, line = big ? 4 * 100 + 2 : 2 * 100 + 1;
    // Only Cr is disturbed, so the flag has to depend on both components.
    st.work()[k.inCr + size_t(line) * k.width + column] += 5;
    const int items = 4;
    st.run(recover, items, k.fullWidth);
    const int strips = int(k.width / k.stripWidth);
    for (int i = 0; i < items; ++i) {
      // For code 1 at width 720, column 717 is in strip 44. Four items split 45 strips into 12,
      // 11, 11 and 11, so only item 3 may report 0.
      const avciBand b = avciBandSplit(strips, items, i);
      const bool holds =
          int(column / k.stripWidth) >= b.first && int(column / k.stripWidth) < b.first + b.count;
      EXPECT_EQ(st.s()->workerFlags[i], holds ? 0 : 1) << k.code << " item " << i;
    }
    EXPECT_TRUE(st.canariesIntact());
  }
}

TEST(AvcChroma420, ConstantChromaIsRecoveredUnchanged) {
  for (const ChromaCase& k : kChromaCases) {
    Stage st(k.code, sys::cpuFlags());
    const bool big = k.code == 1;
    const int lines = big ? 1080 : 720;
    for (uint32_t off : {k.inCb, k.inCr})
      std::fill(st.work() + off, st.work() + off + size_t(lines) * k.width, 700);
    st.run(big ? Dub1080i_422To420_SSSE3 : Dub720p_422To420_SSSE3, 3, k.fullWidth);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(st.s()->workerFlags[i], 1);
    // At full width the 4:2:0 result goes to the offset where the conversion stores the full-width
    // luma, so that luma must have been reduced before recovery runs.
    const uint32_t out = big ? (k.fullWidth ? 2350080 : 1566720) : (k.fullWidth ? 1036800 : 691200);
    const int outLines = lines / 2 + (big && !k.fullWidth ? 4 : 0);
    EXPECT_TRUE(std::all_of(st.work() + out, st.work() + out + size_t(outLines) * k.width,
                            [](uint16_t v) { return v == 700; }))
        << k.code << " full width " << k.fullWidth;
  }
}

TEST(AvcChroma420, FilterImpulseAndPadding) {
  for (uint32_t cpu : {0u, sys::cpuFlags()}) {
    Stage st(1, cpu);
    const ChromaCase& k = kChromaCases[0];
    // 512 is the centre level, so a plane filled with it adds nothing to the filter sums and each
    // impulse can be read off directly.
    for (uint32_t off : {k.inCb, k.inCr}) std::fill(st.work() + off, st.work() + off + 1080 * 720, 512);
    std::fill(st.work() + k.inCb + 4 * 720, st.work() + k.inCb + 5 * 720, 672);
    std::fill(st.work() + k.inCb + 1079 * 720, st.work() + k.inCb + 1080 * 720, 600);
    st.run(Pic1080i_422To420_SSSE3, 5, 0);
    const uint16_t* cb = st.work() + 1566720;
    for (uint32_t x = 0; x < 720; x += 7) {
      EXPECT_EQ(cb[x], 522);
      EXPECT_EQ(cb[2 * 720 + x], 582);
      EXPECT_EQ(cb[4 * 720 + x], 512);
      EXPECT_EQ(cb[1 * 720 + x], 512);
      for (uint32_t line = 540; line < 544; ++line) EXPECT_EQ(cb[line * 720 + x], cb[539 * 720 + x]);
    }
    EXPECT_TRUE(st.canariesIntact());
  }
}

TEST(AvcChroma420, FilterSumsRoundTowardsTheMiddle) {
  AvcDsp d;
  avcDspInit(&d, 0);
  // 720 kernel, line 0: (8 L0 + 6 L1 + 2 L2) / 16 in centred levels.
  const struct {
    int l0, l1, l2, out;
  } cases[] = {{1, 0, 0, 512}, {-1, 0, 0, 512}, {0, 0, 4, 512}, {1, 0, 1, 513}, {-1, 0, -1, 511}};
  // The sums are 8, -8, 8, 10 and -10 sixteenths. An exact half falls back to 512, unlike in the
  // horizontal chroma reducer, and only more than a half moves the result by one.
  for (const auto& k : cases) {
    std::vector<uint16_t> in(720 * 8, 512), out(360 * 8, 0);
    for (int x = 0; x < 8; ++x) {
      in[size_t(x)] = uint16_t(512 + k.l0);
      in[size_t(8 + x)] = uint16_t(512 + k.l1);
      in[size_t(16 + x)] = uint16_t(512 + k.l2);
    }
    d.filter720(out.data(), 8, in.data(), 8);
    EXPECT_EQ(out[0], k.out) << "sum " << 8 * k.l0 + 6 * k.l1 + 2 * k.l2;
  }
}

TEST(AvcChroma420, ARecoverySetsItsFlagAgain) {
  Stage st(8, sys::cpuFlags());
  const ChromaCase& k = kChromaCases[2];
  for (uint32_t off : {k.inCb, k.inCr}) std::fill(st.work() + off, st.work() + off + 720 * 480, 512);
  std::fill(st.s()->workerFlags, st.s()->workerFlags + 10, 0);
  // Ten items share 480 / 32 = 15 strips, so each has at least one to check.
  st.run(Dub720p_422To420_SSSE3, 10, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(st.s()->workerFlags[i], 1);
}

}  // namespace
