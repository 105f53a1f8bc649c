// The pool's coded frames decoded by the suite's AVC-Intra decoder core: a
// 1280 x 720 Class 100 picture from an 'r4fl' source (luma 0.0 at video
// black, chroma offset-binary) and from a '2vuy' source comes back close to
// the 10-bit values the source stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "KXEncodeTestSupport.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/output/AvciOutputWriter.h"
#include "export_transcoder/encode/KXEncodeWorkerPool.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

// The 10-bit picture the test source stands for: smooth gradients well
// inside the video range.
struct Expected {
  std::vector<int> y, cb, cr;  // chroma at half width
};

Expected Reference() {
  Expected e;
  e.y.resize(kWidth * kHeight);
  e.cb.resize(kWidth / 2 * kHeight);
  e.cr.resize(kWidth / 2 * kHeight);
  for (uint32_t r = 0; r < kHeight; ++r)
    for (uint32_t x = 0; x < kWidth; ++x) {
      e.y[r * kWidth + x] = 64 + int((x + r) * 876 / (kWidth + kHeight));
      if (x % 2 == 0) {
        e.cb[r * kWidth / 2 + x / 2] = 320 + int(x * 384 / kWidth);
        e.cr[r * kWidth / 2 + x / 2] = 320 + int(r * 384 / kHeight);
      }
    }
  return e;
}

void PutFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// 'r4fl': Y10 = Y x 1023 + 64, C10 = C x 1023 (offset-binary); values are
// placed half a step above the level so that truncation keeps it.
std::vector<uint8_t> R4flSource(const Expected& e) {
  std::vector<uint8_t> s(size_t(16) * kWidth * kHeight);
  for (uint32_t r = 0; r < kHeight; ++r)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &s[(size_t(r) * kWidth + x) * 16];
      const size_t c = r * kWidth / 2 + x / 2;
      PutFloat(p, 1.0f);
      PutFloat(p + 4, float((e.y[r * kWidth + x] - 64 + 0.5) / 1023.0));
      PutFloat(p + 8, float((e.cb[c] + 0.5) / 1023.0));
      PutFloat(p + 12, float((e.cr[c] + 0.5) / 1023.0));
    }
  return s;
}

// '2vuy': the 8-bit values (10-bit / 4).
std::vector<uint8_t> TwoVuySource(const Expected& e) {
  std::vector<uint8_t> s(size_t(2) * kWidth * kHeight);
  for (uint32_t r = 0; r < kHeight; ++r)
    for (uint32_t x = 0; x < kWidth; x += 2) {
      uint8_t* p = &s[(size_t(r) * kWidth + x) * 2];
      const size_t c = r * kWidth / 2 + x / 2;
      p[0] = uint8_t(e.cb[c] / 4);
      p[1] = uint8_t(e.y[r * kWidth + x] / 4);
      p[2] = uint8_t(e.cr[c] / 4);
      p[3] = uint8_t(e.y[r * kWidth + x + 1] / 4);
    }
  return s;
}

double Psnr(const std::vector<int>& expected, const uint16_t* decoded, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = double(expected[i]) - decoded[i];
    sum += d * d;
  }
  const double mse = std::max(sum / double(count), 1e-9);
  return 10 * std::log10(1023.0 * 1023.0 / mse);
}

struct SourceCase {
  const char* label;
  uint32_t pixelFormat;
  bool exact8bit;  // the source holds only the top 8 bits
};

TEST(KXEncodeWorkerPoolDecodeTest, CodedFramesDecodeCloseToTheSource) {
  const Expected e = Reference();
  const SourceCase cases[] = {{"r4fl", kKXPixelR4fl, false}, {"2vuy", kKXPixel2vuy, true}};
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.label);
    Expected want = e;
    if (c.exact8bit)
      for (auto* v : {&want.y, &want.cb, &want.cr})
        for (int& s : *v) s = s / 4 * 4;
    const std::vector<uint8_t> source = c.pixelFormat == kKXPixelR4fl ? R4flSource(e) : TwoVuySource(e);
    const uint32_t rowBytes = uint32_t(KXSourceConverter::sourceRowLength(c.pixelFormat, kWidth));

    KXEncodeWorkerPool pool("MEFT_KX_AVC_I_100_720_5994p", 1);
    ASSERT_EQ(pool.setupStatus(), kKXPoolReady);
    const KXEncodeJob format = kxtest::SourceFormat(c.pixelFormat, kWidth, kHeight);
    pool.setSourceFormat(format);
    ASSERT_TRUE(pool.submitFrame(source.data(), rowBytes, kHeight, kWidth, 1, source.size()));
    KXEncodedFrameBuffer* frame = pool.takeNextResult();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->status, 0);
    ASSERT_EQ(frame->length, 236544u);

    auto context = std::make_unique<avci::DecoderContext>();
    ASSERT_EQ(avci::StartDecoderSession(*context, int(kWidth), int(kHeight), false), 0);
    avci::OutputWriter writer;
    avci::InitOutputWriter(writer, 2, 0, int(kWidth), 0);
    context->outputWriter = &writer;
    avci::PlanarPictureStore store;
    store.allocate(int(kWidth), int(kHeight), 2, 0xDEAD);
    avci::SelectPlanarOutput(writer, &store.picture);
    avci::SliceWorkerSet set;
    avci::CreateSliceWorkers(set);
    const avci::FrameDecodeReport report = avci::DecodeFrame(set, frame->data, frame->length, context.get());
    avci::DestroySliceWorkers(set);
    avci::DestroyOutputWriter(writer);
    pool.recycleBuffer(frame);
    EXPECT_FALSE(report.failed());

    ASSERT_EQ(store.planes[0].size(), size_t(kWidth) * kHeight);
    EXPECT_GT(Psnr(want.y, store.planes[0].data(), want.y.size()), 45.0);
    EXPECT_GT(Psnr(want.cb, store.planes[1].data(), want.cb.size()), 45.0);
    EXPECT_GT(Psnr(want.cr, store.planes[2].data(), want.cr.size()), 45.0);
    // The right-hand column, which lies in the last, partly filled v210 group.
    for (uint32_t r = 0; r < kHeight; r += 97)
      EXPECT_NEAR(store.planes[0][r * kWidth + kWidth - 1], want.y[r * kWidth + kWidth - 1], 8)
          << "row " << r;
  }
}

}  // namespace
