// Slices on several workers at once: pass 1 estimation (whose position bands
// all slices add to) and pass 2 (each slice into its own area and records)
// give the same statistics and the same access unit as one worker.
#include <gtest/gtest.h>

#include <cstring>

#include "AvcTestPictures.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "platform/system/system.h"

namespace {

using avcenc::testing::TestEncoder;

TEST(AvcSliceWorkers, ParallelSlicesEqualOneWorker) {
  for (uint32_t code : {33u, 3u}) {
    TestEncoder one(code, sys::kCpuFlagsNone, 1), many(code, sys::kCpuFlagsNone, 10);
    const avciEncodingParameters& p = one.params();
    const avctest::Picture pic =
        avctest::MakePicture(avctest::Content::Gradients, int(p.width), int(p.height), p.class50, 8);
    for (TestEncoder* enc : {&one, &many}) {
      const avciPlanes planes = avciPlanesOf(enc->frame()->planes, p.width, p.height, p.class50);
      std::memcpy(planes.luma, pic.y.data(), pic.y.size() * 2);
      std::memcpy(planes.cb, pic.cb.data(), pic.cb.size() * 2);
      std::memcpy(planes.cr, pic.cr.data(), pic.cr.size() * 2);
      enc->runDetection(26);
      enc->runEstimation();
    }
    EXPECT_EQ(std::memcmp(one.frame()->bitSamples, many.frame()->bitSamples, sizeof one.frame()->bitSamples),
              0);
    EXPECT_EQ(std::memcmp(one.frame()->binSamples, many.frame()->binSamples, sizeof one.frame()->binSamples),
              0);
    one.reset();
    many.reset();
    const auto a = one.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    const auto b = many.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    EXPECT_EQ(a.bytes, b.bytes) << code;
    EXPECT_EQ(one.reconstruction(), many.reconstruction());
  }
}

}  // namespace
