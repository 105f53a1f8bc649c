// Whole pictures through pass 1 and pass 2: every access unit decodes with the
// AVC-Intra decoder core to exactly the encoder's own reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "AvcTestDecoder.h"
#include "AvcTestPictures.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "platform/system/system.h"

namespace {

using avcenc::testing::CodedPicture;
using avcenc::testing::TestEncoder;
using avctest::Content;

using avctest::Decoder;

// One encoder and one decoder serve all the frames of a case, so later pictures run with whatever
// state the earlier ones left behind. A failed ASSERT leaves this helper at once, and the frames
// after it are not coded.
void ExpectDecodesToReconstruction(uint32_t code, Content content, int frames = 1) {
  TestEncoder enc(code, sys::cpuFlags());
  ASSERT_TRUE(enc.ok());
  const avciEncodingParameters& p = enc.params();
  Decoder decoder(p);
  for (int f = 0; f < frames; ++f) {
    const avctest::Picture pic = avctest::MakePicture(content, int(p.width), int(p.height), p.class50, 7, f);
    const CodedPicture coded = enc.encode(pic.y.data(), pic.cb.data(), pic.cr.data());
    // The first access unit is 512 bytes longer than codedFrameSize, the room of the parameter-set
    // block. The 2160-line formats carry those bytes with every picture, so for code 35 frame 1
    // must be exactly codedFrameSize, while for code 48 it would still be 512 more.
    ASSERT_EQ(coded.bytes.size(), p.codedFrameSize + (f == 0 || p.uhd ? 512u : 0u));
    int pcm = 0;
    for (uint32_t a = 0; a < p.macroblockCount; ++a) pcm += enc.frame()->macroblocks[a].mbType == 25;
    // Class 50 is left out because its rate control need not reach I_PCM on this content; the
    // low-QP test below forces it there.
    if (content == Content::NoisePatch && !p.class50) {
      EXPECT_GT(pcm, 0) << "the noise patch codes I_PCM macroblocks at QP " << coded.qp;
    }
    const avci::FrameDecodeReport report = decoder.decode(coded.bytes);
    EXPECT_TRUE(report.exact()) << "failed " << report.failedSlices << " dropped " << report.droppedSlices;
    const uint16_t* recon = enc.reconstruction().data();
    const size_t sizes[3] = {enc.lumaSamples(), enc.chromaSamples(), enc.chromaSamples()};
    // The reconstruction is one array holding luma, Cb and Cr in turn, and offset is the start of
    // the current plane. The size check comes before the loop because the loop indexes the
    // decoder's plane by the encoder's size.
    size_t offset = 0;
    for (int plane = 0; plane < 3; ++plane) {
      ASSERT_EQ(decoder.plane(plane).size(), sizes[plane]);
      size_t mismatches = 0, first = 0;
      // The count goes up only on a sample that differs, and the post-increment is 0 just once, so
      // first keeps the earliest position while mismatches still counts the rest.
      for (size_t i = 0; i < sizes[plane]; ++i)
        if (decoder.plane(plane)[i] != recon[offset + i] && mismatches++ == 0) first = i;
      EXPECT_EQ(mismatches, 0u) << "code " << code << " frame " << f << " plane " << plane << " first at "
                                << first << " qp " << coded.qp;
      offset += sizes[plane];
    }
  }
}

struct Case {
  uint32_t code;
  Content content;
  int frames;
};

class EncodeDecode : public ::testing::TestWithParam<Case> {};

TEST_P(EncodeDecode, AccessUnitsDecodeToTheReconstruction) {
  ExpectDecodesToReconstruction(GetParam().code, GetParam().content, GetParam().frames);
}

// The table is indexed by the value of Content, so its order must follow that enum. Code 35 with
// Gradients becomes "Code35Gradients". The frame count is not in the name, so two cases that
// differ only in frames would clash, as gtest needs unique names.
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  static const char* contentNames[] = {"Noise", "ZonePlate", "Gradients", "Flat", "NoisePatch"};
  return "Code" + std::to_string(param.param.code) + contentNames[int(param.param.content)];
}

// Class 100 and 200 (CAVLC, 4:2:2) progressive, interlaced and 720-line, the
// 2160-line format, and Class 50 (CABAC, 4:2:0) 1080 interlaced, progressive
// and 720-line, on noise (I_PCM and QP 51), a zone plate and gradients.
INSTANTIATE_TEST_SUITE_P(Formats, EncodeDecode,
                         ::testing::Values(Case{35, Content::Gradients, 3}, Case{35, Content::Noise, 2},
                                           Case{33, Content::ZonePlate, 2}, Case{33, Content::Noise, 2},
                                           Case{40, Content::Gradients, 2}, Case{65, Content::Gradients, 2},
                                           Case{67, Content::Noise, 2}, Case{72, Content::ZonePlate, 2},
                                           Case{48, Content::Gradients, 1}, Case{1, Content::Gradients, 3},
                                           Case{1, Content::Noise, 2}, Case{3, Content::ZonePlate, 2},
                                           Case{3, Content::Flat, 2}, Case{8, Content::Gradients, 2},
                                           Case{8, Content::Noise, 2}, Case{35, Content::NoisePatch, 2},
                                           Case{33, Content::NoisePatch, 2}, Case{1, Content::NoisePatch, 2},
                                           Case{8, Content::NoisePatch, 2}),
                         CaseName);

// Pictures coded once at low QPs, where the noise of the patch needs I_PCM in
// CABAC as well, decode to the reconstruction.
TEST(AvcEncodeDecode, PcmMacroblocksAtLowQps) {
  for (uint32_t code : {1u, 8u, 35u}) {
    // -12 is the lowest QP of 10-bit H.264, 6 below zero for each bit over 8.
    for (int qp : {-12, -3, 0}) {
      TestEncoder enc(code, sys::cpuFlags(), 4);
      const avciEncodingParameters& p = enc.params();
      Decoder decoder(p);
      const avctest::Picture pic =
          avctest::MakePicture(Content::NoisePatch, int(p.width), int(p.height), p.class50, 2);
      // encodeAt takes the QP from the caller, so the picture is coded at exactly the value under
      // test.
      const CodedPicture coded = enc.encodeAt(pic.y.data(), pic.cb.data(), pic.cr.data(), qp);
      ASSERT_EQ(coded.results[0] & 1, 0) << code << " qp " << qp;
      int pcm = 0;
      for (uint32_t a = 0; a < p.macroblockCount; ++a) pcm += enc.frame()->macroblocks[a].mbType == 25;
      // Unlike the helper above, this expects I_PCM from Class 50 too (codes 1 and 8).
      EXPECT_GT(pcm, 0);
      const avci::FrameDecodeReport report = decoder.decode(coded.bytes);
      EXPECT_TRUE(report.exact());
      // Luma is the first lumaSamples() values of the reconstruction, so the copy stops there.
      EXPECT_EQ(decoder.plane(0), std::vector<uint16_t>(enc.reconstruction().begin(),
                                                        enc.reconstruction().begin() + enc.lumaSamples()))
          << code << " qp " << qp;
    }
  }
}

}  // namespace
