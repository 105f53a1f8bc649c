// The AVC-Intra frame encoder over the suite's AVC encoder: opened with one
// thread for a table format, every frame begins with the parameter-set block
// and has the table's size, and destroying the object (also through the base
// class) closes the encoder and its thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KXEncodeTestSupport.h"
#include "avc_encoder/library/AvcEncoder.h"
#include "export_transcoder/encode/KXFrameEncoder.h"
#include "export_transcoder/encode/KXSourceConverter.h"
#include "test_support/ProcessCounts.h"

namespace {

int ThreadCount() { return int(suite_testing::ThreadCount()); }
int SettledThreadCount(int n) { return int(suite_testing::SettledThreadCount(size_t(n))); }

// A 1280 x 720 v210 picture of a diagonal '2vuy' gradient.
std::vector<uint8_t> GradientPicture720() {
  const uint32_t width = 1280, height = 720, rowBytes = 2560;
  std::vector<uint8_t> source(size_t(rowBytes) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; x += 2) {
      uint8_t* p = &source[size_t(y) * rowBytes + 2 * x];
      p[0] = uint8_t(64 + (x / 8) % 128);
      p[1] = uint8_t(16 + (x + y) % 220);
      p[2] = uint8_t(64 + (y / 4) % 128);
      p[3] = uint8_t(16 + (x + 1 + y) % 220);
    }
  std::vector<uint8_t> picture(3456 * height);
  EXPECT_TRUE(KXSourceConverter().convert(source.data(), source.size(), rowBytes, kKXPixel2vuy, width, height,
                                          picture.data(), picture.size()));
  return picture;
}

TEST(KXAvcIntraFrameEncoderTest, OpensTheTableFormatWithOneThread) {
  const int before = ThreadCount();
  {
    KXAvcIntraFrameEncoder encoder;
    EXPECT_NE(encoder.open("MEFT_KX_AVC_I_50_720_5994p"), 0);
    EXPECT_EQ(encoder.openResult(), kAvcuOk);
    EXPECT_EQ(encoder.formatCode(), 8u);
    EXPECT_EQ(encoder.codedFrameSize(), 116736u);
    EXPECT_EQ(SettledThreadCount(before + 1), before + 1);  // the encoder's one worker
  }
  EXPECT_EQ(SettledThreadCount(before), before);
}

TEST(KXAvcIntraFrameEncoderTest, DeletingThroughTheBaseClassClosesTheEncoder) {
  const int before = ThreadCount();
  std::unique_ptr<KXFrameEncoder> encoder = std::make_unique<KXAvcIntraFrameEncoder>();
  ASSERT_NE(encoder->open("MEFT_KX_AVC_I_100_720_50p"), 0);
  EXPECT_EQ(encoder->codedFrameSize(), 284672u);
  EXPECT_EQ(SettledThreadCount(before + 1), before + 1);
  encoder.reset();
  EXPECT_EQ(SettledThreadCount(before), before);
}

// A second open closes the first encoder; a failed one leaves none open.
TEST(KXAvcIntraFrameEncoderTest, OpeningAgainReplacesTheEncoder) {
  const int before = ThreadCount();
  KXAvcIntraFrameEncoder encoder;
  ASSERT_NE(encoder.open("MEFT_KX_AVC_I_50_720_5994p"), 0);
  ASSERT_NE(encoder.open("MEFT_KX_AVC_I_200_1080_50i"), 0);
  EXPECT_EQ(encoder.formatCode(), 66u);
  EXPECT_EQ(encoder.codedFrameSize(), 1144320u);
  EXPECT_EQ(SettledThreadCount(before + 1), before + 1);
  EXPECT_EQ(encoder.open("MEFT_KX_AVC_I_200_1080_50I"), 0);
  EXPECT_EQ(encoder.codedFrameSize(), 0u);
  EXPECT_EQ(SettledThreadCount(before), before);
}

TEST(KXAvcIntraFrameEncoderTest, EveryFrameStartsWithTheParameterSetBlockAndHasTheTableSize) {
  const std::vector<uint8_t> picture = GradientPicture720();
  const std::vector<uint8_t> block = kxtest::ParameterSetBlock(8);
  KXAvcIntraFrameEncoder encoder;
  ASSERT_NE(encoder.open("MEFT_KX_AVC_I_50_720_5994p"), 0);
  std::vector<uint8_t> out[2];
  for (auto& frame : out) {
    frame.assign(encoder.codedFrameSize(), 0xEE);
    KXFrameEncodeRecord record;
    record.sourcePicture = picture.data();
    record.outputBuffer = frame.data();
    record.outputCapacity = uint32_t(frame.size());
    ASSERT_EQ(encoder.encodeFrame(&record), 0);
    EXPECT_EQ(record.codedBytes, 116736u);
    EXPECT_EQ(std::memcmp(frame.data(), block.data(), 512), 0);
  }
  // The same picture coded twice as a first frame gives the same bytes.
  EXPECT_EQ(out[0], out[1]);
}

TEST(KXAvcIntraFrameEncoderTest, AnOutputBufferSmallerThanTheFrameIsRefused) {
  const std::vector<uint8_t> picture = GradientPicture720();
  KXAvcIntraFrameEncoder encoder;
  ASSERT_NE(encoder.open("MEFT_KX_AVC_I_50_720_5994p"), 0);
  std::vector<uint8_t> frame(116735, 0xEE);
  KXFrameEncodeRecord record;
  record.sourcePicture = picture.data();
  record.outputBuffer = frame.data();
  record.outputCapacity = uint32_t(frame.size());
  EXPECT_EQ(encoder.encodeFrame(&record), kKXOutputTooSmall);
  EXPECT_EQ(record.codedBytes, 0u);
  for (uint8_t b : frame) ASSERT_EQ(b, 0xEE);
}

}  // namespace
