// The pixel-format table: its entries agree with one another and with the
// kernels that exist for them.
#include <gtest/gtest.h>

#include <string>

#include "CorTestDsp.h"
#include "corlen/common/CorPixelFormat.h"
#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/dsp/CorBlockStore.h"

namespace {

const uint32_t kFormats[] = {kCorPixel2vuy, kCorPixelYuvs, kCorPixelV210, kCorPixelV216, kCorPixelW216,
                             kCorPixelY408, kCorPixelR408, kCorPixelV408, kCorPixelY416, kCorPixelR4fl,
                             kCorPixelB64a, kCorPixelBGRA, kCorPixelARGB, kCorPixelR10k, kCorPixelR210,
                             kCorPixelN302, kCorPixelL302};

std::string Name(uint32_t f) {
  if (f < 0x20202020u) return std::to_string(f);
  return {char(f >> 24), char(f >> 16), char(f >> 8), char(f)};
}

TEST(CorPixelFormat, EveryFormatHasItsEntryAndOthersTheEmptyOne) {
  for (uint32_t f : kFormats) EXPECT_EQ(CorPixelFormatOf(f).format, f) << Name(f);
  for (uint32_t f : {0u, CorFourCC("abcd"), 31u}) {
    const CorPixelFormatInfo& info = CorPixelFormatOf(f);
    EXPECT_EQ(info.format, 0u);
    EXPECT_EQ(info.bytesPerPixel, 0);
    EXPECT_EQ(info.outputPrecision, 0);
    EXPECT_FALSE(info.encodeSource);
  }
}

TEST(CorPixelFormat, GroupsAndPrecisionsAgreeWithThePixelSizes) {
  for (uint32_t f : kFormats) {
    SCOPED_TRACE(Name(f));
    const CorPixelFormatInfo& info = CorPixelFormatOf(f);
    ASSERT_GT(info.pixelsPerGroup, 0);
    if (info.bytesPerPixel > 0) {
      EXPECT_EQ(info.bytesPerGroup, info.pixelsPerGroup * info.bytesPerPixel);
    }
    // A format the decoder writes has a precision; 8-bit codes take 8.
    if (info.storeFamily != CorStoreFamily::kNone || info.intermediate422 != 0) {
      EXPECT_GT(info.outputPrecision, 0);
    }
    if (info.storeFamily == CorStoreFamily::k8Bit) {
      EXPECT_EQ(info.outputPrecision, 8);
    }
    // Only RGB formats reach a 4:2:2 frame through 'v216' rows.
    EXPECT_EQ(info.intermediate422 == kCorPixelV216, info.rgb);
    // Converted to 'v216' rows for a 4:2:2 profile exactly where a row converter exists.
    uint8_t none[1] = {0};
    EXPECT_EQ(info.encode422ThroughV216,
              CorConvertRowsToV216(cortest::ReferenceDsp(), f, none, 0, none, 0, 0, 0, 1, nullptr));
    // Low-passed for a 4:2:2 profile exactly where the chroma low-pass exists.
    uint8_t pixel[16] = {};
    EXPECT_EQ(info.encode422LowPass, CorChromaLowPass(cortest::ReferenceDsp(), f, pixel, 1, 1, 16));
  }
}

// A format is an encoder source exactly where a fetch exists (4:2:2 and RGB
// sources of 4:2:2 profiles through their 'v216' rows, 'v210' through its
// unpacking).
TEST(CorPixelFormat, EncoderSourcesAreTheFormatsWithAFetch) {
  for (uint32_t f : kFormats) {
    SCOPED_TRACE(Name(f));
    const CorPixelFormatInfo& info = CorPixelFormatOf(f);
    const uint32_t fetchFormat = f == kCorPixelV210 ? kCorPixelV216 : f;
    CorSourceConversion c422, c444;
    CorSelectSourceConversion(&c422, cortest::ReferenceDsp(), fetchFormat, 2, 1, nullptr);
    CorSelectSourceConversion(&c444, cortest::ReferenceDsp(), fetchFormat, 3, 1, nullptr);
    EXPECT_EQ(info.encodeSource, c422.blockFetch != nullptr || c444.blockFetch != nullptr);
    EXPECT_EQ(info.source422, info.encodeSource && c444.blockFetch == nullptr);
  }
}

// The reduced sizes exist exactly for the families stored at every level pair.
TEST(CorPixelFormat, ReducedSizesAreTheFamiliesWithEveryLevelPair) {
  for (uint32_t f : kFormats) {
    SCOPED_TRACE(Name(f));
    CorDestImage dest;
    dest.pixelFormat = f;
    CorBlockStorePlan plan;
    CorSelectBlockStoreKernels(&plan, cortest::ReferenceDsp(), &dest, 2, 3, 3, false);
    EXPECT_EQ(CorPixelFormatOf(f).reducedSizes, plan.storeUnaligned != nullptr);
  }
}

}  // namespace
