// Block-store kernel selection: the plan fields for every destination format,
// chroma format, level pair, alpha flag and upscaler, and the listed edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CorTestDsp.h"
#include "corlen/dsp/CorBlockStore.h"

namespace {

// Checks the kernels and plan fields that CorSelectBlockStoreKernels chooses against a
// table-driven model kept here. Model first replaces the destination format by the one its rows
// are stored in, then sizes a macroblock row from kFormatBytes, then looks the store format up in
// kTable to learn whether a kernel exists and whether it streams. The parameterized test feeds the
// same inputs to Select and Model, and the tests after it pin single cases with literal numbers. A
// change to the selection rules therefore has to reach the tables, the model and those literals
// together.
std::string FourCC(uint32_t f) {
  // A code whose top byte lies below the space character is printed as a number, so format 0 reads
  // "0" rather than four NUL characters.
  if (f < 0x20202020u) return std::to_string(f);
  return {char(f >> 24), char(f >> 16), char(f >> 8), char(f)};
}

// Bytes per pixel of each store format, as the format table gives them.
struct FormatBytes {
  uint32_t format;
  int32_t bytes;
};
// A size of 0 covers both unknown codes and 'v210', whose rows are never stored as such. "2vuz"
// differs from a known code in its last letter, so a partial comparison of codes would be caught.
const FormatBytes kFormatBytes[] = {{kCorPixel2vuy, 2},
                                    {kCorPixelYuvs, 2},
                                    {kCorPixelY408, 4},
                                    {kCorPixelR408, 4},
                                    {kCorPixelV408, 4},
                                    {kCorPixelW216, 4},
                                    {kCorPixelV216, 4},
                                    {kCorPixelARGB, 4},
                                    {kCorPixelBGRA, 4},
                                    {kCorPixelN302, 4},
                                    {kCorPixelR10k, 4},
                                    {kCorPixelL302, 4},
                                    {kCorPixelR210, 4},
                                    {kCorPixelY416, 8},
                                    {kCorPixelB64a, 8},
                                    {kCorPixelR4fl, 16},
                                    {kCorPixelV210, 0},
                                    {CorFourCC("abcd"), 0},
                                    {0, 0},
                                    {CorFourCC("2vuz"), 0}};

int32_t ExpectedBytes(uint32_t format) {
  for (const FormatBytes& fb : kFormatBytes)
    if (fb.format == format) return fb.bytes;
  // A format missing from the list counts as unknown, which makes its macroblock size 0 too.
  return 0;
}

// The selection table, one row per store format. levels: which (h, v) have
// kernels; streaming422 / streaming444: streamingStores by chroma format.
enum class Levels { None, TenPairs, FullSize };
struct TableRow {
  // The key is the format after redirection, so a 'v210' destination is looked up under 'w216'.
  uint32_t storeFormat;
  Levels levels422, levels444;
  uint32_t streaming422, streaming444;
};
// A format without a row, such as 'yuvs' or 'l302', has no kernel in either chroma format. The 99
// never reaches a comparison, because Model replaces it whenever a 4:2:2 picture is stored as
// 'v216'.
const TableRow kTable[] = {
    {kCorPixel2vuy, Levels::TenPairs, Levels::TenPairs, 0, 0},
    {kCorPixelY408, Levels::TenPairs, Levels::TenPairs, 0, 0},
    {kCorPixelR408, Levels::TenPairs, Levels::TenPairs, 0, 0},
    {kCorPixelV408, Levels::FullSize, Levels::FullSize, 0, 0},
    {kCorPixelW216, Levels::FullSize, Levels::FullSize, 0, 0},
    {kCorPixelV216, Levels::FullSize, Levels::FullSize, 99 /* depends, below */, 1},
    {kCorPixelY416, Levels::FullSize, Levels::FullSize, 1, 1},
    {kCorPixelR4fl, Levels::FullSize, Levels::FullSize, 1, 1},
    // With chroma 2 these are stored as 'v216' and never looked up here.
    {kCorPixelARGB, Levels::None, Levels::FullSize, 0, 1},
    {kCorPixelBGRA, Levels::None, Levels::FullSize, 0, 1},
    {kCorPixelN302, Levels::None, Levels::FullSize, 0, 1},
    {kCorPixelR10k, Levels::None, Levels::FullSize, 0, 1},
    {kCorPixelR210, Levels::None, Levels::FullSize, 0, 1},
    {kCorPixelB64a, Levels::None, Levels::FullSize, 0, 1},
};

// A null result means that the format has no kernel family, which Model treats as a normal
// outcome.
const TableRow* FindRow(uint32_t storeFormat) {
  for (const TableRow& row : kTable)
    if (row.storeFormat == storeFormat) return &row;
  return nullptr;
}

// The ten pairs are those from 0 to 3 whose levels differ by at most one: (1, 2) is served, (0, 2)
// is not.
bool IsTenPair(int h, int v) {
  static const int pairs[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2},
                                 {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
  return std::any_of(std::begin(pairs), std::end(pairs),
                     [&](const int* p) { return p[0] == h && p[1] == v; });
}

struct Expected {
  uint8_t writesDestination;
  uint32_t storeFormat;
  int32_t macroblockBytes;
  // Kept apart from the sizes because a combination without a kernel still reports its store
  // format and macroblock bytes.
  bool mayHaveKernel;  // the table gives this combination a family
  uint32_t streaming;
};

// The order of the steps matters: the redirection decides the store format, the size follows from
// it, and the early returns come after both. A refused combination thus keeps those fields, with
// no kernel and no streaming.
Expected Model(uint32_t destFormat, uint32_t chroma, int h, int v, bool upscaler) {
  Expected e{1, destFormat, 0, false, 0};
  const uint32_t rgbVia216[] = {kCorPixelB64a, kCorPixelR210, kCorPixelL302, kCorPixelR10k,
                                kCorPixelN302, kCorPixelBGRA, kCorPixelARGB};
  // This redirection holds for any chroma format, while the RGB one below needs chroma 2. Both
  // clear writesDestination, because the kernels then fill rows that still have to be converted.
  if (destFormat == kCorPixelV210) {
    e = {0, kCorPixelW216, 0, false, 0};
  } else if (chroma == 2 &&
             std::find(std::begin(rgbVia216), std::end(rgbVia216), destFormat) != std::end(rgbVia216)) {
    e = {0, kCorPixelV216, 0, false, 0};
  }
  // Bytes for one macroblock, 16 pixels wide before horizontal reduction: 'v216' at h = 0 gives 4
  // * 16 = 64, '2vuy' at h = 2 gives 2 * 4 = 8.
  e.macroblockBytes = ExpectedBytes(e.storeFormat) * (16 >> h);
  if (destFormat == kCorPixelL302) return e;  // no writer for 'l302' in either chroma format
  // Just the values 2 and 3 have a column in the table.
  if (chroma != 2 && chroma != 3) return e;
  const TableRow* row = FindRow(e.storeFormat);
  if (row == nullptr) return e;
  const Levels levels = chroma == 2 ? row->levels422 : row->levels444;
  // The && binds tighter than the ?:, so a FullSize row needs h and v both 0, and a None row
  // yields false for every pair.
  const bool served =
      levels == Levels::TenPairs ? IsTenPair(h, v) : levels == Levels::FullSize && h == 0 && v == 0;
  if (!served) return e;
  e.mayHaveKernel = true;
  e.streaming = chroma == 2 ? row->streaming422 : row->streaming444;
  // An RGB destination redirected to 'v216' has writesDestination 0 and so never streams here; a
  // real 'v216' destination streams unless an upscaler is set.
  if (chroma == 2 && e.storeFormat == kCorPixelV216) e.streaming = e.writesDestination && !upscaler ? 1 : 0;
  return e;
}

// Does nothing: the selection tests need just a non-null upscaler pointer.
void DummyUpscaler(const CorUpscaleJob*) {}

CorBlockStorePlan Select(uint32_t format, uint32_t chroma, int h, int v, bool alpha, bool upscaler,
                         const CorDsp& impl, CorDestImage* destOut = nullptr) {
  // Static because the plan keeps a pointer to the destination, which would dangle after the
  // return if this were a plain local. Every call overwrites it, so the destImage of an earlier
  // plan shows the latest inputs.
  static CorDestImage dest;
  dest = CorDestImage{};
  dest.pixelFormat = format;
  dest.upscaler = upscaler ? &DummyUpscaler : nullptr;
  CorBlockStorePlan plan;
  // A field that the selection left alone would keep its 0xCD bytes and fail the comparisons,
  // where a zeroed plan could hide the omission.
  std::fill_n(reinterpret_cast<unsigned char*>(&plan), sizeof plan, 0xCD);  // the selection resets everything
  CorSelectBlockStoreKernels(&plan, impl, &dest, chroma, h, v, alpha);
  // The caller gets a copy; plan.destImage still points at the static object.
  if (destOut) *destOut = dest;
  return plan;
}

TEST(CorBlockStoreSelect, BytesPerPixelOfEveryStoreFormat) {
  for (const FormatBytes& fb : kFormatBytes) {
    EXPECT_EQ(CorStoreFormatBytesPerPixel(fb.format), fb.bytes) << FourCC(fb.format);
  }
}

// The parameter is the destination format. The other inputs are looped over inside the test, 640
// combinations for each format.
class CorBlockStoreSelectTable : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CorBlockStoreSelectTable, PlanFieldsFollowTheTable) {
  const uint32_t format = GetParam();
  for (const CorDsp* impl : {&cortest::VectorDsp(), &cortest::ReferenceDsp()}) {
    for (uint32_t chroma : {0u, 1u, 2u, 3u, 4u}) {
      for (int h = 0; h <= 3; ++h) {
        for (int v = 0; v <= 3; ++v) {
          for (bool alpha : {false, true}) {
            for (bool upscaler : {false, true}) {
              SCOPED_TRACE(FourCC(format) + " chroma " + std::to_string(chroma) + " (" + std::to_string(h) +
                           "," + std::to_string(v) + ")" + (alpha ? " alpha" : "") +
                           (upscaler ? " upscaler" : "") +
                           (impl == &cortest::ReferenceDsp() ? " reference" : ""));
              CorDestImage dest;
              const CorBlockStorePlan plan = Select(format, chroma, h, v, alpha, upscaler, *impl, &dest);
              const Expected e = Model(format, chroma, h, v, upscaler);
              EXPECT_EQ(plan.chromaFormat, chroma);
              EXPECT_EQ(plan.hasAlpha, alpha ? 1 : 0);
              EXPECT_EQ(plan.writesDestination, e.writesDestination);
              // Compared as text, so a failure prints readable codes instead of two integers.
              EXPECT_EQ(FourCC(plan.storeFormat), FourCC(e.storeFormat));
              EXPECT_EQ(plan.macroblockBytes, e.macroblockBytes);
              // Must be 0 wherever there is no kernel, since Model returns before it sets
              // streaming.
              EXPECT_EQ(plan.streamingStores, e.streaming);
              // Both members or neither.
              EXPECT_EQ(plan.storeUnaligned == nullptr, plan.storeAligned == nullptr);
              // Every family of the table is written: a kernel exactly where the table has one.
              EXPECT_EQ(plan.storeUnaligned != nullptr, e.mayHaveKernel);
              // The families that exist: the plan holds the member pair of the level
              // pair (and for 'y408' of the alpha choice).
              if (chroma == 2 && format == kCorPixel2vuy) {
                // Asks the family lookup directly, so the test proves that the plan holds the
                // member for this very level pair and not merely some non-null kernel.
                const CorBlockStorePair p = CorStore422To2vuy(*impl, h, v);
                EXPECT_EQ(plan.storeUnaligned, p.unaligned);
                EXPECT_EQ(plan.storeAligned, p.aligned);
                EXPECT_EQ(plan.storeUnaligned != nullptr, IsTenPair(h, v));
              }
              if (chroma == 2 && format == kCorPixelY408) {
                // Alpha is part of the lookup here, unlike for '2vuy', where the plan must hold
                // the same pair with and without it.
                const CorBlockStorePair p = CorStore422ToY408(*impl, h, v, alpha);
                EXPECT_EQ(plan.storeUnaligned, p.unaligned);
                EXPECT_EQ(plan.storeAligned, p.aligned);
                EXPECT_EQ(plan.storeUnaligned != nullptr, IsTenPair(h, v));
              }
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, CorBlockStoreSelectTable,
                         ::testing::Values(kCorPixel2vuy, kCorPixelYuvs, kCorPixelV210, kCorPixelV216,
                                           kCorPixelW216, kCorPixelY408, kCorPixelR408, kCorPixelV408,
                                           kCorPixelY416, kCorPixelR4fl, kCorPixelB64a, kCorPixelBGRA,
                                           kCorPixelARGB, kCorPixelR10k, kCorPixelR210, kCorPixelN302,
                                           kCorPixelL302, CorFourCC("abcd"), 0u),
                         [](const ::testing::TestParamInfo<uint32_t>& param) {
                           std::string s = FourCC(param.param);
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // wants them unique, so two formats must not become equal after the
                           // replacement.
                           for (char& c : s)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return "f" + s;
                         });

// ---- The edge cases, one by one -------------------------------------------------------

TEST(CorBlockStoreSelect, PlanRecordsItsInputs) {
  CorDestImage dest;
  dest.pixelFormat = kCorPixel2vuy;
  CorBlockStorePlan plan;
  CorSelectBlockStoreKernels(&plan, cortest::VectorDsp(), &dest, 2, 1, 1, true);
  // The plan refers to the caller's object instead of copying it.
  EXPECT_EQ(plan.destImage, &dest);
  EXPECT_EQ(plan.chromaFormat, 2u);
  EXPECT_EQ(plan.hasAlpha, 1);
  // 2 bytes per pixel times 16 >> 1 = 8 pixels.
  EXPECT_EQ(plan.macroblockBytes, 16);
}

TEST(CorBlockStoreSelect, V210IsStoredAsW216Rows) {
  for (uint32_t chroma : {2u, 3u}) {
    const CorBlockStorePlan plan = Select(kCorPixelV210, chroma, 0, 0, false, false, cortest::VectorDsp());
    EXPECT_EQ(plan.storeFormat, kCorPixelW216);
    EXPECT_EQ(plan.writesDestination, 0);
    // The size comes from 'w216', 4 * 16, and not from 'v210', which counts as 0 bytes per pixel.
    EXPECT_EQ(plan.macroblockBytes, 64);
    EXPECT_EQ(plan.streamingStores, 0u);
  }
}

TEST(CorBlockStoreSelect, RgbDestinationsOf422FramesGoThroughV216) {
  for (uint32_t format :
       {kCorPixelR10k, kCorPixelR210, kCorPixelN302, kCorPixelB64a, kCorPixelBGRA, kCorPixelARGB}) {
    // The upscaler must make no difference: a 4:2:2 picture doesn't stream on this route either
    // way, and a 4:4:4 one streams either way.
    for (bool upscaler : {false, true}) {
      const CorBlockStorePlan p2 = Select(format, 2, 0, 0, true, upscaler, cortest::VectorDsp());
      EXPECT_EQ(p2.storeFormat, kCorPixelV216) << FourCC(format);
      EXPECT_EQ(p2.writesDestination, 0) << FourCC(format);
      // This is the size of 'v216' for each of these formats, even for 'b64a', whose own 8 bytes
      // per pixel would give 128.
      EXPECT_EQ(p2.macroblockBytes, 64) << FourCC(format);
      EXPECT_EQ(p2.streamingStores, 0u)
          << FourCC(format);  // ordinary stores: the row conversion reads them back

      const CorBlockStorePlan p3 = Select(format, 3, 0, 0, true, upscaler, cortest::VectorDsp());
      EXPECT_EQ(p3.storeFormat, format) << FourCC(format);
      EXPECT_EQ(p3.writesDestination, 1) << FourCC(format);
      EXPECT_EQ(p3.streamingStores, 1u) << FourCC(format);
    }
  }
}

TEST(CorBlockStoreSelect, Y408WithAlphaAtLevel23TakesTheAlphaMember) {
  const CorBlockStorePlan plan = Select(kCorPixelY408, 2, 2, 3, true, false, cortest::VectorDsp());
  // 4 bytes per pixel times 16 >> 2 = 4 pixels.
  EXPECT_EQ(plan.macroblockBytes, 16);
  EXPECT_EQ(plan.storeUnaligned, CorStore422ToY408(cortest::VectorDsp(), 2, 3, true).unaligned);
  // An assertion that ends the test, because the pointer is called below.
  ASSERT_NE(plan.storeUnaligned, nullptr);
  // The chosen member really reads alpha: row 0 of (2, 3) is 4 pixels from alpha columns 0, 4, 8, 12.
  alignas(16) int16_t blocks[8 * 2] = {};
  alignas(16) uint8_t alpha[16 * 16] = {};
  // Steps of 3 give each column its own value, so a wrong column shows: column 1 would give 3
  // where column 4 gives 12.
  for (int c = 0; c < 16; ++c) alpha[c] = uint8_t(c * 3);
  // Room for a single row of 4 pixels of 4 bytes, alpha in the first byte of each. The array asks
  // for no alignment, hence the call through storeUnaligned.
  uint8_t out[16] = {};
  plan.storeUnaligned(out, blocks, 16, 1, alpha, 16, 1, nullptr);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], 12);
  EXPECT_EQ(out[8], 24);
  EXPECT_EQ(out[12], 36);

  const CorBlockStorePlan opaque = Select(kCorPixelY408, 2, 2, 3, false, false, cortest::VectorDsp());
  EXPECT_EQ(opaque.storeUnaligned, CorStore422ToY408(cortest::VectorDsp(), 2, 3, false).unaligned);
  // Without this check the test would also pass if one kernel served both alpha choices.
  EXPECT_NE(opaque.storeUnaligned, plan.storeUnaligned);
}

TEST(CorBlockStoreSelect, UnservedLevelPairsHaveNoKernel) {
  for (auto [h, v] : {std::pair{0, 2}, std::pair{3, 1}, std::pair{0, 3}, std::pair{3, 0}}) {
    const CorBlockStorePlan plan = Select(kCorPixel2vuy, 2, h, v, false, false, cortest::VectorDsp());
    EXPECT_EQ(plan.storeUnaligned, nullptr) << h << "," << v;
    EXPECT_EQ(plan.storeAligned, nullptr) << h << "," << v;
    // The size is still filled in for a pair without a kernel: h = 3 gives 2 * 2 = 4 bytes. A
    // non-zero size therefore doesn't tell that the plan can be used.
    EXPECT_EQ(plan.macroblockBytes, 2 * (16 >> h));
  }
}

TEST(CorBlockStoreSelect, V216StreamsOnlyWithoutUpscaler) {
  const CorBlockStorePlan plain = Select(kCorPixelV216, 2, 0, 0, false, false, cortest::VectorDsp());
  EXPECT_EQ(plain.writesDestination, 1);
  EXPECT_EQ(plain.streamingStores, 1u);
  const CorBlockStorePlan upscaled = Select(kCorPixelV216, 2, 0, 0, false, true, cortest::VectorDsp());
  // The destination is still written directly; the upscaler changes just the kind of store.
  EXPECT_EQ(upscaled.writesDestination, 1);
  EXPECT_EQ(upscaled.streamingStores, 0u);
  // A 4:4:4 frame always streams into 'v216'.
  EXPECT_EQ(Select(kCorPixelV216, 3, 0, 0, false, true, cortest::VectorDsp()).streamingStores, 1u);
}

TEST(CorBlockStoreSelect, FullSizeFamiliesServeOnlyLevel00) {
  const CorBlockStorePlan full = Select(kCorPixelR4fl, 3, 0, 0, true, false, cortest::VectorDsp());
  EXPECT_EQ(full.macroblockBytes, 256);
  EXPECT_EQ(full.streamingStores, 1u);
  const CorBlockStorePlan reduced = Select(kCorPixelR4fl, 3, 1, 1, true, false, cortest::VectorDsp());
  // 16 bytes per pixel times 8 pixels, half of the 256 at full size.
  EXPECT_EQ(reduced.macroblockBytes, 128);
  EXPECT_EQ(reduced.storeUnaligned, nullptr);
  EXPECT_EQ(reduced.storeAligned, nullptr);
  EXPECT_EQ(reduced.streamingStores, 0u);
}

TEST(CorBlockStoreSelect, FormatsWithoutAFamilyHaveNoKernel) {
  const CorBlockStorePlan yuvs = Select(kCorPixelYuvs, 2, 0, 0, false, false, cortest::VectorDsp());
  EXPECT_EQ(yuvs.macroblockBytes, 32);
  EXPECT_EQ(yuvs.storeUnaligned, nullptr);
  const CorBlockStorePlan unknown = Select(CorFourCC("zzzz"), 3, 0, 0, false, false, cortest::VectorDsp());
  EXPECT_EQ(unknown.macroblockBytes, 0);
  EXPECT_EQ(unknown.storeUnaligned, nullptr);
  // An unknown format is not redirected, so it keeps this flag at 1 although nothing can be
  // stored.
  EXPECT_EQ(unknown.writesDestination, 1);
}

TEST(CorBlockStoreSelect, L302IsRefusedInBothChromaFormats) {
  // Nothing turns 'v216' rows into 'l302': a decode would report success with
  // the destination unwritten, so there is no kernel at all.
  const CorBlockStorePlan p2 = Select(kCorPixelL302, 2, 0, 0, false, false, cortest::VectorDsp());
  // The plan describes the same route as for the other RGB formats, and the refusal shows in the
  // null kernels alone. Code that uses a plan has to test those pointers, not writesDestination or
  // the size.
  EXPECT_EQ(p2.storeFormat, kCorPixelV216);
  EXPECT_EQ(p2.writesDestination, 0);
  EXPECT_EQ(p2.storeUnaligned, nullptr);
  EXPECT_EQ(p2.storeAligned, nullptr);
  EXPECT_EQ(p2.streamingStores, 0u);
  const CorBlockStorePlan p3 = Select(kCorPixelL302, 3, 0, 0, false, false, cortest::VectorDsp());
  EXPECT_EQ(p3.storeFormat, kCorPixelL302);
  EXPECT_EQ(p3.macroblockBytes, 64);
  EXPECT_EQ(p3.storeUnaligned, nullptr);
  EXPECT_EQ(p3.streamingStores, 0u);
}

TEST(CorBlockStoreSelect, OtherChromaFormatsChooseNothing) {
  for (uint32_t chroma : {0u, 1u, 4u, 0xFFFFFFFFu}) {
    const CorBlockStorePlan plan = Select(kCorPixel2vuy, chroma, 0, 0, false, false, cortest::VectorDsp());
    EXPECT_EQ(plan.storeUnaligned, nullptr);
    EXPECT_EQ(plan.storeAligned, nullptr);
    EXPECT_EQ(plan.streamingStores, 0u);
  }
}

TEST(CorBlockStoreSelect, LevelsOutsideTheRangeAndMissingDestinationAreHarmless) {
  // Unlike an unserved pair inside the range, these give a size of 0, even (0, -1), whose h is
  // valid. The range has to be checked before the size is computed, because 16 >> h is undefined
  // for a negative h or for 32 and more.
  for (auto [h, v] :
       {std::pair{-1, 0}, std::pair{0, -1}, std::pair{4, 0}, std::pair{0, 4}, std::pair{40, 40}}) {
    const CorBlockStorePlan plan = Select(kCorPixel2vuy, 2, h, v, false, false, cortest::VectorDsp());
    EXPECT_EQ(plan.storeUnaligned, nullptr) << h << "," << v;
    EXPECT_EQ(plan.macroblockBytes, 0) << h << "," << v;
  }
  CorBlockStorePlan plan;
  // A missing destination has to yield a complete plan without kernels, not an untouched one; the
  // plan is uninitialized before the call.
  CorSelectBlockStoreKernels(&plan, cortest::VectorDsp(), nullptr, 2, 0, 0, false);
  EXPECT_EQ(plan.destImage, nullptr);
  EXPECT_EQ(plan.storeUnaligned, nullptr);
  CorSelectBlockStoreKernels(nullptr, cortest::VectorDsp(), nullptr, 2, 0, 0,
                             false);  // no plan: nothing to do
}

TEST(CorBlockStoreSelect, PlanTakesTheKernelsOfTheTableItIsGiven) {
  CorDestImage dest;
  dest.pixelFormat = kCorPixel2vuy;
  CorBlockStorePlan plan;
  CorSelectBlockStoreKernels(&plan, cortest::ReferenceDsp(), &dest, 2, 0, 0, false);
  EXPECT_EQ(plan.storeAligned, CorStore422To2vuy(cortest::ReferenceDsp(), 0, 0).aligned);
  EXPECT_EQ(plan.dsp, &cortest::ReferenceDsp());
  // The same plan is filled again, so a pointer kept from the first table would be noticed.
  CorSelectBlockStoreKernels(&plan, cortest::VectorDsp(), &dest, 2, 0, 0, false);
  EXPECT_EQ(plan.storeAligned, CorStore422To2vuy(cortest::VectorDsp(), 0, 0).aligned);
  // The plan stores the address of the table, and the comparison relies on the accessor returning
  // the same object at each call.
  EXPECT_EQ(plan.dsp, &cortest::VectorDsp());
}

}  // namespace
