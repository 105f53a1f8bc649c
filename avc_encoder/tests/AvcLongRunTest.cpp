// A hundred pictures of moving content per class through the test driver:
// every access unit has the format's fixed size, decodes with the decoder core
// to the encoder's reconstruction, the QP settles and stays, and the luma PSNR
// against the source stays above a floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "AvcTestPictures.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "avci_decoder/core/AvciFrameDecoder.h"
#include "platform/system/system.h"

namespace {

using avcenc::testing::CodedPicture;
using avcenc::testing::TestEncoder;

// The floor is compared with the worst picture of the run, not with the mean.
struct RunCase {
  uint32_t code;
  const char* name;
  double psnrFloor;  // dB, set from the first measurement
};

class LongRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(LongRun, HundredPictures) {
  const RunCase k = GetParam();
  TestEncoder enc(k.code, sys::cpuFlags(), 10);
  ASSERT_TRUE(enc.ok());
  const avciEncodingParameters& p = enc.params();
  auto context = std::make_unique<avci::DecoderContext>();
  avci::StartDecoderSession(*context, int(p.width), int(p.height), p.interlaced != 0);
  avci::OutputWriter writer;
  avci::InitOutputWriter(writer, p.class50 ? 1 : 2, p.interlaced, int(p.width), 0);
  // The context keeps a plain pointer to the writer, and the writer is given the address of the
  // store's picture, so both must stay alive until the last decode. The store is allocated before
  // its picture is selected.
  context->outputWriter = &writer;
  avci::PlanarPictureStore store;
  store.allocate(int(p.width), int(p.height), p.class50 ? 1 : 2, 0);
  avci::SelectPlanarOutput(writer, &store.picture);
  auto set = std::make_unique<avci::SliceWorkerSet>();
  avci::CreateSliceWorkers(*set);

  std::vector<int> qps;
  double minPsnr = 99, sumPsnr = 0;
  for (int n = 0; n < 100; ++n) {
    // Both the seed and the picture index change with n, so the rate control sees new content for
    // each picture.
    const avctest::Picture pic = avctest::MakePicture(avctest::Content::Gradients, int(p.width),
                                                      int(p.height), p.class50, 11 + uint32_t(n), n);
    const CodedPicture coded = enc.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    // The first access unit is 512 bytes longer than the others, which all have exactly the coded
    // frame size.
    ASSERT_EQ(coded.bytes.size(), p.codedFrameSize + (n == 0 ? 512u : 0u)) << n;
    qps.push_back(coded.qp);
    const double psnr = avcenc::testing::LumaPsnr(enc.reconstruction().data(), pic.y.data(), pic.y.size());
    minPsnr = std::min(minPsnr, psnr);
    sumPsnr += psnr;
    // Eleven pictures are decoded: 0, 10 and so on to 90, then 99. Skipping those between works
    // only because a picture decodes without its predecessors.
    if (n % 10 == 0 || n == 99) {
      const avci::FrameDecodeReport report =
          avci::DecodeFrame(*set, coded.bytes.data(), coded.bytes.size(), context.get());
      ASSERT_TRUE(report.exact()) << n;
      // The comparison covers luma alone: the first lumaSamples() values of the reconstruction
      // against plane 0, sample for sample.
      ASSERT_EQ(store.planes[0], std::vector<uint16_t>(enc.reconstruction().begin(),
                                                       enc.reconstruction().begin() + enc.lumaSamples()))
          << "picture " << n;
    }
  }
  avci::DestroySliceWorkers(*set);
  avci::DestroyOutputWriter(writer);
  // The first ten pictures are left out as the settling time. After them a range of 20 to 23 would
  // pass and 20 to 24 would fail.
  const auto [low, high] = std::minmax_element(qps.begin() + 10, qps.end());
  std::printf("%s: QP first %d, from picture 10 %d..%d; luma PSNR mean %.2f dB, min %.2f dB\n", k.name,
              qps[0], *low, *high, sumPsnr / 100, minPsnr);
  EXPECT_LE(*high - *low, 3) << "the QP does not settle";
  EXPECT_GE(minPsnr, k.psnrFloor);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Classes, LongRun,
    ::testing::Values(RunCase{35, "Class100_1080p", 46.5}, RunCase{67, "Class200_1080p", 50.0},
                      RunCase{3, "Class50_1080p", 45.0}, RunCase{1, "Class50_1080i", 45.5}),
    [](const ::testing::TestParamInfo<RunCase>& param) { return std::string(param.param.name); });

}  // namespace
