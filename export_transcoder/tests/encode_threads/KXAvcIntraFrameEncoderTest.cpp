// The AVC-Intra frame encoder over the suite's AVC encoder: opened with one
// thread for a table format, every frame begins with the parameter-set block
// and has the table's size, and destroying the object (also through the base
// class) closes the encoder and its thread.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "avc_encoder/library/AvcEncoder.h"
#include "export_transcoder/encode/KXFrameEncoder.h"
#include "export_transcoder/encode/KXSourceConverter.h"

namespace {

// Threads of this process, from the system's process status.
int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      int n = 0;
      status >> n;
      return n;
    }
  }
  return -1;
}

// The parameter-set block of a format, from an encoder of its own.
std::vector<uint8_t> ParameterSetBlock(uint32_t formatCode) {
  avcuOpenParams params{1, formatCode};
  avcuEncoderContext* handle = nullptr;
  EXPECT_EQ(avcuOpenEncoder(&params, &handle), kAvcuOk);
  std::vector<uint8_t> block(512);
  EXPECT_EQ(avcuGetParameterSet(handle, block.data()), kAvcuOk);
  avcuCloseEncoder(handle);
  return block;
}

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
    EXPECT_EQ(ThreadCount(), before + 1);  // the encoder's one worker
  }
  EXPECT_EQ(ThreadCount(), before);
}

TEST(KXAvcIntraFrameEncoderTest, DeletingThroughTheBaseClassClosesTheEncoder) {
  const int before = ThreadCount();
  std::unique_ptr<KXFrameEncoder> encoder = std::make_unique<KXAvcIntraFrameEncoder>();
  ASSERT_NE(encoder->open("MEFT_KX_AVC_I_100_720_50p"), 0);
  EXPECT_EQ(encoder->codedFrameSize(), 284672u);
  EXPECT_EQ(ThreadCount(), before + 1);
  encoder.reset();
  EXPECT_EQ(ThreadCount(), before);
}

TEST(KXAvcIntraFrameEncoderTest, EveryFrameStartsWithTheParameterSetBlockAndHasTheTableSize) {
  const std::vector<uint8_t> picture = GradientPicture720();
  const std::vector<uint8_t> block = ParameterSetBlock(8);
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
