// Frame termination: assembly of the slices behind the header area, the
// cabac_zero_words of Class 50, the zero fill to the fixed size, the fill
// judgement and its result codes, and the adaptive-quantisation update.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AvcGuardPage.h"
#include "AvcTestFormats.h"
#include "AvcTestPictures.h"
#include "avc_encoder/intra/AvcFrameTermination.h"
#include "avc_encoder/intra/AvcHeaderArea.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "platform/system/system.h"

namespace {

constexpr uint8_t kCanary = 0xEE;

// Slices of RBSP bytes 0x55 (no emulation prevention), left to termination.
void SetSlices(avciFrameContext* f, const std::vector<int>& rbspBytes) {
  for (int s = 0; s < f->sliceCount; ++s) {
    avciSliceResult& r = f->sliceResults[s];
    r = avciSliceResult{};
    r.rbspBytes = s < int(rbspBytes.size()) ? rbspBytes[size_t(s)] : 0;
    std::memset(f->sliceStreams + size_t(s) * f->codedFrameSize, 0x55, size_t(r.rbspBytes));
  }
}

// Slice sizes whose NAL units fill `used` bytes of the budget.
std::vector<int> SlicesFilling(const avciFrameContext* f, int64_t used) {
  std::vector<int> sizes(f->sliceCount, 0);
  const int64_t perSlice = used / f->sliceCount;
  int64_t total = 0;
  for (int s = 0; s < f->sliceCount; ++s) {
    sizes[size_t(s)] = int(perSlice - 5);
    total += perSlice;
  }
  sizes.back() += int(used - total);
  return sizes;
}

struct Output {
  std::vector<uint8_t> bytes;
  size_t size;
  Output(const avciFrameContext* f, bool block) : bytes(f->codedFrameSize + 512 + 64, kCanary) {
    size = f->codedFrameSize + (block ? 512 : 0);
  }
  bool canaryIntact() const {
    for (size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != kCanary) return false;
    return true;
  }
};

TEST(AvcFrameTermination, FillJudgementAndResults) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avciFrameContext* f = c.frame.get();
  const int64_t budget = f->sliceBudget;
  struct Case {
    int64_t used;
    uint32_t allowLower;
    uint8_t qp;
    int result;
  };
  const Case cases[] = {
      {budget, 1, 20, 0},                 // exactly the budget: fill 100
      {budget * 87 / 100 + 1, 1, 20, 0},  // fill 87
      {budget * 86 / 100 + 1, 1, 20, 2},  // fill 86
      {budget * 86 / 100 + 1, 0, 20, 0},
      {budget * 69 / 100 + 1, 1, 20, 6},  // fill 69
      {budget * 69 / 100 + 1, 0, 20, 0},
      {budget * 50 / 100, 1, 3, 0},  // QP 3 allows no lower QP
      {budget * 75 / 100, 1, 3, 0},
      {budget + 1, 1, 20, 1},  // one byte too many
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "used " << k.used);
    SetSlices(f, SlicesFilling(f, k.used));
    Output out(f, false);
    EXPECT_EQ(pass2_terminate_frame(f, out.bytes.data(), k.qp, k.allowLower, 5, 0), k.result);
    EXPECT_TRUE(out.canaryIntact());
    if (k.result != 1) {
      const size_t start = size_t(avciHeaderAreaBytes(f->height));
      EXPECT_EQ(out.bytes[start + 4], 0x65);
      for (size_t i = start + size_t(k.used); i < out.size; ++i) ASSERT_EQ(out.bytes[i], 0) << i;
    }
  }
}

TEST(AvcFrameTermination, FarTooBigLeavesTheOutputUntouched) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avciFrameContext* f = c.frame.get();
  const int64_t budget = f->sliceBudget;
  SetSlices(f, SlicesFilling(f, budget * 111 / 100 + 60));
  Output out(f, false);
  EXPECT_EQ(pass2_terminate_frame(f, out.bytes.data(), 20, 1, 5, 0), 5);
  for (uint8_t b : out.bytes) ASSERT_EQ(b, kCanary);
  // 110 % goes on to the assembly, which finds that it does not fit.
  std::vector<int> sizes(f->sliceCount, int(budget * 110 / 100 / f->sliceCount));
  SetSlices(f, sizes);
  EXPECT_EQ(pass2_terminate_frame(f, out.bytes.data(), 20, 1, 5, 0), 1);
  EXPECT_TRUE(out.canaryIntact());
}

TEST(AvcFrameTermination, SlicesStartBehindTheHeaderArea) {
  for (uint32_t code : {35u, 40u}) {
    avctest::Contexts c = avctest::ContextsFor(code);
    avciFrameContext* f = c.frame.get();
    const size_t header = code == 40 ? 5120 : 9216;
    SetSlices(f, std::vector<int>(f->sliceCount, 1000));
    for (int mark : {0, 1}) {
      Output out(f, mark == 0);
      pass2_terminate_frame(f, out.bytes.data(), 20, 0, uint64_t(mark), 0);
      const size_t start = (mark == 0 ? 512 : 0) + header;
      EXPECT_EQ(out.bytes[start - 1], kCanary) << code;  // the header area is the caller's
      EXPECT_EQ(std::memcmp(&out.bytes[start], "\x00\x00\x00\x01\x65\x55", 6), 0) << code << " mark " << mark;
      EXPECT_TRUE(out.canaryIntact());
    }
    // The forced parameter-set flag places the slices as picture 0 does.
    Output out(f, true);
    pass2_terminate_frame(f, out.bytes.data(), 20, 0, 7, 1);
    EXPECT_EQ(std::memcmp(&out.bytes[512 + header], "\x00\x00\x00\x01\x65", 5), 0);
  }
}

TEST(AvcFrameTermination, PrewrappedSlicesAreCopied) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avciFrameContext* f = c.frame.get();
  SetSlices(f, std::vector<int>(f->sliceCount, 100));
  avciSliceResult& r = f->sliceResults[0];
  r.nalReady = 1;
  r.nalOffset = 112;
  r.nalBytes = 7;
  std::memcpy(f->sliceStreams + 112, "\x00\x00\x00\x01\x65\xAB\xCD", 7);
  Output out(f, false);
  EXPECT_EQ(pass2_terminate_frame(f, out.bytes.data(), 20, 0, 1, 0), 0);
  EXPECT_EQ(std::memcmp(&out.bytes[9216], "\x00\x00\x00\x01\x65\xAB\xCD\x00\x00\x00\x01\x65\x55", 13), 0);
}

TEST(AvcFrameTermination, CabacZeroWords) {
  // needed = (3 (32 bins - 3840 N) + 1023) / 1024 - slices, against the payload.
  const uint32_t N = 6120, slices = 10;
  const int64_t used = 100000, payload = used - 5 * slices;
  // A bin count that needs exactly 7 bytes more than the payload gives K = 3.
  const int64_t needed = payload + 7;
  const int64_t bins = ((needed + slices) * 1024 - 1023 + 3 * 3840 * int64_t(N)) / 96 + 1;
  ASSERT_EQ((3 * (32 * bins - 3840 * int64_t(N)) + 1023) / 1024 - int64_t(slices), needed);
  EXPECT_EQ(avciCabacZeroWords(bins, N, slices, used), 3);
  EXPECT_EQ(avciCabacZeroWords(100, N, slices, used), 0);  // 32 x bins below 3840 x N

  avctest::Contexts c = avctest::ContextsFor(3);
  avciFrameContext* f = c.frame.get();
  SetSlices(f, SlicesFilling(f, used));
  std::memset(f->binCounts, 0, sizeof f->binCounts);
  f->binCounts[0] = int32_t(bins);
  Output out(f, false);
  EXPECT_EQ(pass2_terminate_frame(f, out.bytes.data(), 20, 0, 1, 0), 0);
  const size_t end = 9216 + size_t(used);
  EXPECT_EQ(std::memcmp(&out.bytes[end], "\x00\x00\x03\x00\x00\x03\x00\x00\x03", 9), 0);
  EXPECT_EQ(out.bytes[end + 9], 0);
  // No room for them: too big.
  SetSlices(f, SlicesFilling(f, f->sliceBudget - 2));
  f->binCounts[0] = int32_t(bins * 3);
  EXPECT_EQ(pass2_terminate_frame(f, out.bytes.data(), 20, 0, 1, 0), 1);
  EXPECT_TRUE(out.canaryIntact());
}

// A whole picture terminated into an output of exactly its size in front of a
// guard page: every slice fits, the zero fill ends at the last byte.
TEST(AvcFrameTermination, AssemblesIntoAnOutputOfExactlyTheCodedSize) {
  for (uint32_t code : {35u, 1u}) {
    avcenc::testing::TestEncoder enc(code, sys::cpuFlags(), 4);
    const avciEncodingParameters& p = enc.params();
    const avctest::Picture pic =
        avctest::MakePicture(avctest::Content::Gradients, int(p.width), int(p.height), p.class50, 6);
    const avcenc::testing::CodedPicture coded = enc.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    ASSERT_EQ(coded.results.back(), 0);
    avctest::GuardPageBuffer out(p.codedFrameSize + 512);
    ASSERT_NE(out.data(), nullptr);
    std::memcpy(out.data(), coded.bytes.data(), 512 + 9216);  // parameter sets and header area
    EXPECT_EQ(pass2_terminate_frame(enc.frame(), out.data(), uint8_t(coded.qp), 0, 0, 0), 0);
    EXPECT_EQ(std::memcmp(out.data(), coded.bytes.data(), coded.bytes.size()), 0);
  }
}

TEST(AvcAdaptiveQuantisation, UpdateFromTheHistograms) {
  avctest::Contexts c = avctest::ContextsFor(35);
  avciFrameContext* f = c.frame.get();
  std::memset(f->activityHistograms, 0, sizeof f->activityHistograms);
  for (int s = 0; s < 10; ++s) f->activityHistograms[s][0] = uint16_t(f->macroblockCount / 10);
  struct Case {
    int qp, maxOffset;
  };
  for (const Case& k : {Case{15, 1}, Case{30, 1}, Case{8, 0}, Case{14, 1}, Case{9, 0}}) {
    f->qp = int8_t(k.qp);
    update_aqc_avci(f);
    EXPECT_EQ(f->aqParameters.base, 0);
    EXPECT_EQ(f->aqParameters.width, 0);
    EXPECT_EQ(f->aqParameters.maxOffset, k.maxOffset) << k.qp;
  }
  // Bins 10 to 49 spread evenly: p10 = 13, p90 = 45, T of width 32 is 3.
  std::memset(f->activityHistograms, 0, sizeof f->activityHistograms);
  for (int bin = 10; bin < 50; ++bin)
    f->activityHistograms[bin % 10][bin] = uint16_t(f->macroblockCount / 40);
  f->qp = 26;
  update_aqc_avci(f);
  EXPECT_EQ(f->aqParameters.base, 13);
  EXPECT_EQ(f->aqParameters.width, 45 - 13);
  EXPECT_EQ(f->aqParameters.maxOffset, 3);
  f->qp = 12;  // ((12 - 8) x 3 + 3) / 6
  update_aqc_avci(f);
  EXPECT_EQ(f->aqParameters.maxOffset, 2);
}

}  // namespace
