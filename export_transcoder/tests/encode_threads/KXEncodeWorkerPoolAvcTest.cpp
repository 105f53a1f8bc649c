// The encode worker pool over the AVC-Intra frame encoder: every coded frame
// has the table's size and begins with the 512-byte parameter-set block,
// from '2vuy' and from 'r4fl' sources; a name outside the table is refused
// at setup.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KXEncodeTestSupport.h"
#include "avc_encoder/library/AvcEncoder.h"
#include "avc_encoder/library/AvcThreads.h"
#include "export_transcoder/encode/KXEncodeWorkerPool.h"

namespace {

void PutFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// A moving gradient in '2vuy' (8-bit) or 'r4fl' (floats A, Y, Cb, Cr with
// luma 0.0 at video black and offset-binary chroma).
std::vector<uint8_t> Source(uint32_t format, uint32_t width, uint32_t height, uint32_t frame) {
  const uint64_t rowLength = KXSourceConverter::sourceRowLength(format, width);
  std::vector<uint8_t> p(rowLength * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t luma = 16 + (x + 2 * y + 5 * frame) % 220;
      uint8_t* row = &p[rowLength * y];
      if (format == kKXPixel2vuy) {
        row[2 * x + 1] = uint8_t(luma);
        row[2 * x & ~3u] = uint8_t(64 + x % 128);
        row[(2 * x & ~3u) + 2] = uint8_t(64 + y % 128);
      } else {
        uint8_t* px = row + 16 * x;
        PutFloat(px, 1.0f);
        PutFloat(px + 4, float(luma - 16) / 219.0f * (876.0f / 1023.0f));
        PutFloat(px + 8, float(256 + x % 512) / 1023.0f);
        PutFloat(px + 12, float(256 + y % 512) / 1023.0f);
      }
    }
  return p;
}

struct PoolCase {
  const char* name;
  uint32_t formatCode, codedFrameSize, pixelFormat, width, height;
};

TEST(KXEncodeWorkerPoolAvcTest, EveryFrameHasTheTableSizeAndStartsWithTheParameterSetBlock) {
  const PoolCase cases[] = {
      {"MEFT_KX_AVC_I_50_720_5994p", 8, 116736, kKXPixel2vuy, 1280, 720},
      {"MEFT_KX_AVC_I_100_1080_5994i", 33, 472576, kKXPixelR4fl, 1920, 1080},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> block = kxtest::ParameterSetBlock(c.formatCode);
    KXEncodeWorkerPool pool(c.name, 1);
    ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
    EXPECT_EQ(pool.workerCount(), 2u);
    EXPECT_EQ(pool.codedFrameSize(), c.codedFrameSize);
    const KXEncodeJob format = kxtest::SourceFormat(c.pixelFormat, c.width, c.height);
    pool.setSourceFormat(format);
    const uint32_t frames = 3;
    for (uint32_t i = 0; i < frames; ++i) {
      const std::vector<uint8_t> source = Source(c.pixelFormat, c.width, c.height, i);
      pool.waitForFreeWorker();
      ASSERT_TRUE(pool.submitFrame(source.data(), format.rowBytes, c.height, c.width, int32_t(1000 + i),
                                   source.size()));
    }
    for (uint32_t i = 0; i < frames; ++i) {
      KXEncodedFrameBuffer* b = pool.takeNextResult();
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->status, 0);
      EXPECT_EQ(b->tag, 1000 + i);
      EXPECT_EQ(b->length, c.codedFrameSize);
      EXPECT_EQ(b->capacity, c.codedFrameSize);
      EXPECT_EQ(std::memcmp(b->data, block.data(), 512), 0);
      pool.recycleBuffer(b);
    }
    EXPECT_EQ(pool.takeNextResult(), nullptr);
  }
}

// The encoder reads the whole picture of its raster: a picture of another
// size is refused rather than read past.
TEST(KXEncodeWorkerPoolAvcTest, OnlyPicturesOfTheFileTypesSizeAreTaken) {
  KXEncodeWorkerPool pool("MEFT_KX_AVC_I_100_1080_5994i", 1);
  ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
  const KXEncodeJob format = kxtest::SourceFormat(kKXPixel2vuy, 1920, 1080);
  pool.setSourceFormat(format);
  const std::vector<uint8_t> source(size_t(3840) * 1080, 128);
  EXPECT_FALSE(pool.submitFrame(source.data(), 2560, 720, 1280, 1, source.size()));
  EXPECT_FALSE(pool.submitFrame(source.data(), 3840, 1079, 1920, 1, source.size()));
  EXPECT_FALSE(pool.submitFrame(source.data(), 3832, 1080, 1916, 1, source.size()));
  EXPECT_EQ(pool.takeNextResult(), nullptr);
  ASSERT_TRUE(pool.submitFrame(source.data(), 3840, 1080, 1920, 7, source.size()));
  KXEncodedFrameBuffer* b = pool.takeNextResult();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->status, 0);
  EXPECT_EQ(b->tag, 7u);
  EXPECT_EQ(b->length, 472576u);
  pool.recycleBuffer(b);
}

// Encoders that cannot start their worker thread do not open: the pool says
// so at setup, and a frame given to it anyway comes back failed, never as a
// full-size frame of stale bytes.
TEST(KXEncodeWorkerPoolAvcTest, AnEncoderThatDoesNotOpenIsReported) {
  setThreadCreateFailureForTesting(0);
  {
    KXAvcIntraFrameEncoder encoder;
    EXPECT_EQ(encoder.open("MEFT_KX_AVC_I_50_720_5994p"), 0);
    EXPECT_EQ(encoder.openResult(), kAvcuOutOfMemory);
    EXPECT_EQ(encoder.codedFrameSize(), 0u);
  }
  KXEncodeWorkerPool pool("MEFT_KX_AVC_I_50_720_5994p", 1);
  const int32_t status = pool.setupStatus();
  setThreadCreateFailureForTesting(-1);
  EXPECT_EQ(status, kKXPoolEncoderOpenFailed);
  EXPECT_EQ(pool.codedFrameSize(), 0u);
  const KXEncodeJob format = kxtest::SourceFormat(kKXPixel2vuy, 1280, 720);
  pool.setSourceFormat(format);
  const std::vector<uint8_t> source(size_t(2560) * 720, 128);
  ASSERT_TRUE(pool.submitFrame(source.data(), 2560, 720, 1280, 3, source.size()));
  KXEncodedFrameBuffer* b = pool.takeNextResult();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tag, 3u);
  EXPECT_EQ(b->status, kKXEncoderNotOpen);
  EXPECT_EQ(b->length, 0u);
  pool.recycleBuffer(b);
}

// A file type name outside the AVC-Intra table (here one differing only in
// case) starts no worker and opens no encoder; the pool answers at once.
TEST(KXEncodeWorkerPoolAvcTest, AnUnknownFileTypeIsRefusedAtSetup) {
  for (const char* name : {"MEFT_KX_AVC_I_100_1080_5994I", "MEFT_KX_IMX_50_625_50i", ""}) {
    SCOPED_TRACE(name);
    KXEncodeWorkerPool pool(name, 4);
    EXPECT_EQ(pool.setupStatus(), kKXPoolUnknownFileType);
    EXPECT_EQ(pool.workerCount(), 0u);
    EXPECT_EQ(pool.codedFrameSize(), 0u);
    EXPECT_FALSE(pool.hasFreeWorker());
    pool.waitForFreeWorker();  // returns: there is no worker to wait for
    const std::vector<uint8_t> source(2560 * 720);
    EXPECT_FALSE(pool.submitFrame(source.data(), 2560, 720, 1280, 1, source.size()));
    EXPECT_FALSE(pool.hasNextResult());
    EXPECT_EQ(pool.takeNextResult(), nullptr);
  }
}

}  // namespace
