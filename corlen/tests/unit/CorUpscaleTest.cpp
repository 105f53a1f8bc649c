// The horizontal 4:3 and 3:2 upscalers: every layout against a model of the
// filters, constant rows, exact phases, edge replication, clamping, row sizes,
// and vector against reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CorTestDsp.h"
#include "corlen/dsp/CorUpscale.h"

namespace {

// Filter taps from tap r - 8 to r + 7 for each phase after the copy.
const int kTaps43[3][16] = {{0, 0, 0, 0, 89, -454, 1305, -3193, 9352, 29317, -5130, 2052, -798, 228, 0, 0},
                            {0, 0, 0, 0, 0, 211, -861, 2322, -5679, 20391, 20391, -5679, 2322, -861, 211, 0},
                            {0, 0, 0, 0, 0, 0, 228, -798, 2052, -5130, 29317, 9352, -3193, 1305, -454, 89}};
// Each row sums to 32768, which the shift by 15 in Model() turns into a gain of exactly 1. The
// second row is the first mirrored around tap 9, which is sample r + 1: -129 stands at tap 3 in
// one and at tap 15 in the other.
const int kTaps32[2][16] = {
    {0, 0, 0, -129, 454, -1082, 2242, -4639, 13233, 26976, -6139, 2834, -1392, 622, -212, 0},
    {0, 0, 0, 0, -212, 622, -1392, 2834, -6139, 26976, 13233, -4639, 2242, -1082, 454, -129}};

enum class Layout { k2vuy, kV216, kQuad8, kB64a, kY416 };

// Every `in` source samples of a channel become `out` output samples. Model() picks its tap table
// from `in` alone, so a ratio with another `in` needs a table and a branch there.
struct Routine {
  const char* name;
  CorUpscaleRoutine fn;
  Layout layout;
  int in, out;
};
// The order matters: later tests pick entries 0, 2, 3 and 5 by index and expect the layout and
// ratio found there.
const Routine kRoutines[] = {{"43_2vuy", CorUpscale43_2vuy, Layout::k2vuy, 3, 4},
                             {"43_v216", CorUpscale43_v216, Layout::kV216, 3, 4},
                             {"43_Quad8", CorUpscale43_Quad8, Layout::kQuad8, 3, 4},
                             {"43_b64a", CorUpscale43_b64a, Layout::kB64a, 3, 4},
                             {"43_y416", CorUpscale43_y416, Layout::kY416, 3, 4},
                             {"32_2vuy", CorUpscale32_2vuy, Layout::k2vuy, 2, 3},
                             {"32_v216", CorUpscale32_v216, Layout::kV216, 2, 3},
                             {"32_Quad8", CorUpscale32_Quad8, Layout::kQuad8, 2, 3},
                             {"32_b64a", CorUpscale32_b64a, Layout::kB64a, 2, 3},
                             {"32_y416", CorUpscale32_y416, Layout::kY416, 2, 3}};

int BytesPerPixel(Layout l) { return l == Layout::k2vuy ? 2 : (l == Layout::kQuad8 ? 4 : 8); }

// Channel c of a layout: byte offset, bytes between samples, pixels per
// sample, width of a sample, big-endian.
struct Channel {
  int offset, step, per;
  bool wide, be;
};
// In the two 4:2:2 layouts the first channel has a sample for every pixel and the other two have
// one for every second pixel. For 2vuy that means luma at bytes 1, 3, 5 and chroma at bytes 0, 4,
// 8 and 2, 6, 10.
std::vector<Channel> Channels(Layout l) {
  switch (l) {
    case Layout::k2vuy: return {{1, 2, 1, false, false}, {0, 4, 2, false, false}, {2, 4, 2, false, false}};
    case Layout::kV216: return {{2, 4, 1, true, false}, {0, 8, 2, true, false}, {4, 8, 2, true, false}};
    case Layout::kQuad8:
      return {
          {0, 4, 1, false, false}, {1, 4, 1, false, false}, {2, 4, 1, false, false}, {3, 4, 1, false, false}};
    case Layout::kB64a:
      return {{0, 8, 1, true, true}, {2, 8, 1, true, true}, {4, 8, 1, true, true}, {6, 8, 1, true, true}};
    default:
      return {{0, 8, 1, true, false}, {2, 8, 1, true, false}, {4, 8, 1, true, false}, {6, 8, 1, true, false}};
  }
}

// 16-bit samples are moved to a signed range, so 0x8000 reads as 0 and 0xFFFF as 32767. The offset
// does not disturb the filters, because taps that sum to 32768 pass a constant through unchanged.
int Read(const uint8_t* p, const Channel& c) {
  if (!c.wide) return *p;
  const int w = c.be ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8);
  return w - 32768;
}
// Clamps first and takes the offset off afterwards, so a filtered 16-bit value of -40000 becomes
// -32768 and is stored as 0.
void Write(uint8_t* p, const Channel& c, int v) {
  if (!c.wide) {
    *p = uint8_t(std::clamp(v, 0, 255));
    return;
  }
  const int w = std::clamp(v, -32768, 32767) + 32768;
  if (c.be)
    p[0] = uint8_t(w >> 8), p[1] = uint8_t(w);
  else
    p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
}

// The widened row as the filters define it, into a copy of `row`.
std::vector<uint8_t> Model(const Routine& rt, const std::vector<uint8_t>& row, int width) {
  // Starting from a copy keeps the bytes after the widened samples as they were, so comparing
  // whole buffers also catches a routine that writes too far. Samples are read from `row`, not
  // `out`, so the model is free of in-place effects.
  std::vector<uint8_t> out = row;
  for (const Channel& c : Channels(rt.layout)) {
    const int n = width / c.per;
    std::vector<int> s(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) s[size_t(i)] = Read(row.data() + c.offset + i * c.step, c);
    const auto at = [&](int i) { return s[size_t(std::clamp(i, 0, n - 1))]; };  // ends repeated
    // Only whole groups are widened. With a 2vuy row of 5 pixels at 4:3, luma has one group of 3
    // and gives 4 samples, while chroma has 2 samples, no group, and stays untouched. At width 1
    // chroma has n = 0, and this loop keeps at() from being called with an empty range.
    for (int j = 0; j < n / rt.in; ++j) {
      const int r = rt.in * j;
      for (int k = 0; k < rt.out; ++k) {
        int v = s[size_t(r)];
        if (k > 0) {
          long long sum = 0;
          for (int t = 0; t < 16; ++t)
            sum += (long long)(rt.in == 3 ? kTaps43[k - 1][t] : kTaps32[k - 1][t]) * at(r + t - 8);
          // Adding half of 32768 before the shift rounds to nearest. The shift rounds down for
          // negative sums too: -1021785 + 16384 gives -31, which Write() clamps to 0 in an 8-bit
          // layout.
          v = int((sum + 16384) >> 15);
        }
        Write(out.data() + c.offset + (rt.out * j + k) * c.step, c, v);
      }
    }
  }
  return out;
}

// Only the first `width` pixels are random. The rest of the capacity holds 0x77, a canary that
// shows writes past the end of the output.
std::vector<uint8_t> RandomRow(const Routine& rt, int width, int capacity, std::mt19937& rng) {
  std::vector<uint8_t> row(size_t(capacity * BytesPerPixel(rt.layout)), 0x77);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < width * BytesPerPixel(rt.layout); ++i) row[size_t(i)] = uint8_t(byte(rng));
  return row;
}

// Source and destination are the same memory with the same row size, so a routine has to widen in
// place without reading samples it has already overwritten.
void RunJob(CorUpscaleRoutine fn, std::vector<uint8_t>& rows, int width, int rowBytes, int count,
            int dstWidth) {
  const CorUpscaleJob job{rows.data(), width, rowBytes, rows.data(), dstWidth, rowBytes, count};
  fn(&job);
}

TEST(CorUpscale, EveryRoutineMatchesTheFilters) {
  std::mt19937 rng(8);
  for (const Routine& rt : kRoutines) {
    // Widths 1 and 2 give less than a whole 4:3 group, 5, 7 and 37 leave samples over for both
    // ratios, and 6 and 12 divide evenly by both.
    for (int width : {1, 2, 5, 6, 7, 12, 37, 64}) {
      for (const CorDsp* impl : {&cortest::VectorDsp(), &cortest::ReferenceDsp()}) {
        // The 16 pixels beyond the destination width of width * 2 remain as canaries between the
        // two rows, so an overrun of the first row is seen before it reaches the second.
        const int capacity = width * 2 + 16, rowBytes = capacity * BytesPerPixel(rt.layout);
        std::vector<uint8_t> a = RandomRow(rt, width, capacity, rng), b = RandomRow(rt, width, capacity, rng);
        std::vector<uint8_t> rows = a;
        rows.insert(rows.end(), b.begin(), b.end());
        const CorUpscaleJob job{rows.data(), width, rowBytes, rows.data(), width * 2, rowBytes, 2};
        // Here the implementation is passed in, so both the vector and the reference code run.
        // RunJob() calls the routine directly and leaves that choice to it.
        CorUpscaleRows(*impl, &job, rt.fn);
        std::vector<uint8_t> expected = Model(rt, a, width), e2 = Model(rt, b, width);
        expected.insert(expected.end(), e2.begin(), e2.end());
        ASSERT_EQ(rows, expected) << rt.name << " width " << width
                                  << (impl == &cortest::VectorDsp() ? " vector" : " reference");
      }
    }
  }
}

TEST(CorUpscale, ConstantRowsStayConstantAndCopiesAreExact) {
  for (const Routine& rt : kRoutines) {
    for (uint8_t value : {uint8_t(0), uint8_t(200), uint8_t(255)}) {
      const int width = 48, bpp = BytesPerPixel(rt.layout);
      std::vector<uint8_t> row(size_t(width * 2 * bpp), value);
      RunJob(rt.fn, row, width, width * 2 * bpp, 1, width * 2);
      // 48 pixels, and the 24 chroma samples of a 4:2:2 row, divide by both 3 and 2, so no group
      // is left partial. The output is 64 pixels at 4:3 and 72 at 3:2.
      const int written = width * rt.out / rt.in * bpp;
      for (int i = 0; i < written; ++i) ASSERT_EQ(row[size_t(i)], value) << rt.name << " byte " << i;
    }
  }
  // Output 4j (4:3) and 3j (3:2) is source sample 3j or 2j.
  std::mt19937 rng(1);
  for (const Routine& rt : kRoutines) {
    // In this layout a pixel is four one-byte channels, so output pixel out * j can be compared
    // with source pixel in * j byte by byte.
    if (rt.layout != Layout::kQuad8) continue;
    const int width = 30;
    std::vector<uint8_t> row = RandomRow(rt, width, 60, rng), src = row;
    RunJob(rt.fn, row, width, 240, 1, 60);
    for (int j = 0; j < width / rt.in; ++j)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(row[size_t(4 * rt.out * j + c)], src[size_t(4 * rt.in * j + c)]) << rt.name;
  }
}

TEST(CorUpscale, EdgesAreReplicatedAndOvershootClamps) {
  // A row 0 ... 0 255 ... 255: left taps see 0, right taps see 255, and the
  // filters overshoot around the step.
  const Routine& rt = kRoutines[2];
  // 24 source pixels become 32, and the buffer has room for 48. In the group at r = 12, phase 1
  // comes to 273 before clamping to 255; in the group at r = 9, phase 2 comes to -31 before
  // clamping to 0.
  std::vector<uint8_t> row(size_t(24 * 2 * 4), 0);
  for (int x = 12; x < 24; ++x)
    for (int c = 0; c < 4; ++c) row[size_t(4 * x + c)] = 255;
  const std::vector<uint8_t> expected = Model(rt, row, 24);
  RunJob(rt.fn, row, 24, 192, 1, 32);
  EXPECT_EQ(row, expected);
  // The first group has r = 0 and its taps reach sample 7 at most, short of the step at 12. The
  // last has r = 21 and reaches back to sample 13, so neither end may show any ringing.
  for (int i = 0; i < 4 * 4; ++i) EXPECT_EQ(row[size_t(i)], 0);               // left end: copies of 0
  for (int i = 4 * 28; i < 4 * 32; ++i) EXPECT_EQ(row[size_t(i)], 255) << i;  // right end: copies of 255
  // 16-bit layouts clamp at 0 and 65535.
  std::vector<uint8_t> wide(size_t(24 * 2 * 8), 0);
  for (int x = 12; x < 24; ++x)
    for (int c = 0; c < 8; ++c) wide[size_t(8 * x + c)] = 0xFF;
  const auto wideExpected = Model(kRoutines[3], wide, 24);
  RunJob(CorUpscale43_b64a, wide, 24, 384, 1, 32);
  EXPECT_EQ(wide, wideExpected);
}

TEST(CorUpscale, Widen1440And1280To1920In2vuy) {
  std::mt19937 rng(6);
  // Entries 0 and 5 are the two 2vuy routines: 1440 * 4 / 3 and 1280 * 3 / 2 both give 1920
  // pixels. The 8 spare pixels are 16 canary bytes.
  for (int r : {0, 5}) {
    const Routine& rt = kRoutines[r];
    const int width = rt.in == 3 ? 1440 : 1280;
    std::vector<uint8_t> row = RandomRow(rt, width, 1920 + 8, rng);
    const auto expected = Model(rt, row, width);
    RunJob(rt.fn, row, width, int(row.size()), 1, 1920);
    EXPECT_EQ(row, expected) << rt.name;
    // Exactly 3840 bytes written: the canaries after them are intact.
    for (size_t i = 3840; i < row.size(); ++i) ASSERT_EQ(row[i], 0x77) << rt.name;
  }
}

TEST(CorUpscale, NothingForNoRowsOrRowsTooWide) {
  for (const Routine& rt : kRoutines) {
    std::mt19937 rng(2);
    // A count of zero or below has to leave the buffer alone, so a negative count must not be
    // taken as a large unsigned one.
    for (int rows : {0, -3}) {
      std::vector<uint8_t> row = RandomRow(rt, 30, 60, rng), before = row;
      RunJob(rt.fn, row, 30, 60 * BytesPerPixel(rt.layout), rows, 40);
      EXPECT_EQ(row, before) << rt.name;
    }
    // Two pixels over the limit, an even excess that keeps 4:2:2 pairs whole. The routine has to
    // refuse the row outright and not widen a part of it.
    std::vector<uint8_t> big = RandomRow(rt, kCorUpscaleMaxWidth + 2, 2 * kCorUpscaleMaxWidth, rng),
                         before = big;
    RunJob(rt.fn, big, kCorUpscaleMaxWidth + 2, int(big.size()), 1, 3000);
    EXPECT_EQ(big, before) << rt.name;
  }
}

TEST(CorUpscale, SplitRowsHaveWorkingSamplesAndEdgeCopies) {
  const uint8_t b64a[16] = {0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                            0x00, 0x01, 0x7F, 0xFF, 0x80, 0x01, 0x40, 0x00};
  // Each plane holds 8 copies of the first sample, the 2 samples at indices 8 and 9, and 8 copies
  // of the last. That margin lets a 16-tap filter run at the ends without clamping its index.
  int16_t storage[4][2 + 16];
  int16_t* planes[4] = {storage[0], storage[1], storage[2], storage[3]};
  CorSplitRowB64a(b64a, 2, planes);
  EXPECT_EQ(storage[0][0], 0x1234 - 32768);
  EXPECT_EQ(storage[0][8], 0x1234 - 32768);
  EXPECT_EQ(storage[0][9], 0x0001 - 32768);
  EXPECT_EQ(storage[0][17], 0x0001 - 32768);
  EXPECT_EQ(storage[1][8], 0);
  EXPECT_EQ(storage[2][8], 32767);
  EXPECT_EQ(storage[3][9], 0x4000 - 32768);
  // The same bytes are split again as little-endian words, so 0x12 0x34 now reads as 0x3412. This
  // tells the two byte orders apart.
  CorSplitRowY416(b64a, 2, planes);
  EXPECT_EQ(storage[0][8], 0x3412 - 32768);
}

TEST(CorUpscale, RatiosOfTheRoutines) {
  for (const Routine& rt : kRoutines) {
    // Cross-multiplying compares the ratios without requiring lowest terms. A function that is not
    // one of the upscalers gets 4:3 with planeLimited false, as the lambda below shows.
    const CorUpscaleRatio r = CorUpscaleRatioOf(rt.fn);
    EXPECT_EQ(r.numerator * rt.in, r.denominator * rt.out) << rt.name;
    EXPECT_TRUE(r.planeLimited);
  }
  const CorUpscaleRatio other = CorUpscaleRatioOf([](const CorUpscaleJob*) {});
  EXPECT_EQ(other.numerator, 4);
  EXPECT_EQ(other.denominator, 3);
  EXPECT_FALSE(other.planeLimited);
}

}  // namespace
