// Streams the AVC-Intra encoder writes, Class 50, 100 and 200 at 1080i, 1080p
// and 720p, through mediahost decode: both deliverables give the same bytes in
// every format they offer, and 'v216' carries the encoder's own
// reconstruction sample for sample (the chroma too for 4:2:2; for Class 50's
// 4:2:0 the writers interpolate the chroma, so only the luma is compared).
#include <cmath>

#include "MediahostAvciSupport.h"
#include "avc_encoder/testing/AvcTestEncoder.h"
#include "platform/system/system.h"

namespace mediahost_avci {
namespace {

struct EncoderCase {
  uint32_t code;      // the encoder's format code
  const char* codec;  // the codec type mediahost must find for its stream
};
void PrintTo(const EncoderCase& c, std::ostream* os) { *os << "code " << c.code << " '" << c.codec << "'"; }

// Diagonal gradients with a moving edge, 10-bit, in the coded planes' layout.
void MakeSource(const avciEncodingParameters& p, int frame, std::vector<uint16_t>& y,
                std::vector<uint16_t>& cb, std::vector<uint16_t>& cr) {
  const int w = int(p.width), h = int(p.height), ch = p.class50 ? h / 2 : h;
  y.resize(size_t(w) * size_t(h));
  cb.resize(size_t(w / 2) * size_t(ch));
  cr.resize(cb.size());
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      const int edge = (x + r / 2 + 37 * frame) % 331 < 160 ? 180 : 0;
      y[size_t(r) * size_t(w) + size_t(x)] = uint16_t(64 + (x * 3 + r * 2) % 700 + edge);
    }
  for (int r = 0; r < ch; ++r)
    for (int x = 0; x < w / 2; ++x) {
      cb[size_t(r) * size_t(w / 2) + size_t(x)] = uint16_t(512 + 200 * std::sin((x + frame * 9) / 40.0));
      cr[size_t(r) * size_t(w / 2) + size_t(x)] = uint16_t(512 + 150 * std::cos(r / 30.0));
    }
}

class MediahostAvciEncoderStreams : public MediahostAvci,
                                    public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(MediahostAvciEncoderStreams, DecodeToTheEncodersReconstruction) {
  constexpr int kFrames = 2;
  avcenc::testing::TestEncoder enc(GetParam().code, sys::cpuFlags(), 4);
  ASSERT_TRUE(enc.ok());
  const avciEncodingParameters& p = enc.params();
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint16_t>> recon;
  std::vector<uint16_t> y, cb, cr;
  for (int f = 0; f < kFrames; ++f) {
    MakeSource(p, f, y, cb, cr);
    const avcenc::testing::CodedPicture coded = enc.encode(y.data(), cb.data(), cr.data());
    ASSERT_EQ(coded.bytes.size(), p.codedFrameSize + (f == 0 || p.uhd ? 512u : 0u));
    stream.insert(stream.end(), coded.bytes.begin(), coded.bytes.end());
    recon.push_back(enc.reconstruction());
  }
  const std::string in = path("encoded.h264");
  WriteBytes(in, stream);

  std::map<std::string, std::vector<uint8_t>> byPlugin;
  for (const char* f : {"v216", "v210", "2vuy", "r4fl", "r408"}) {
    const CommandResult d = run("decode -i " + in + " --pixfmt " + f + " -o " + path("p.raw") + " --json");
    ASSERT_EQ(d.status, 0) << f << ": " << d.err;
    EXPECT_NE(d.out.find(std::string("\"codec\":\"") + GetParam().codec + "\",\"frames\":2"),
              std::string::npos)
        << d.out;
    byPlugin[f] = ReadBytes(path("p.raw"));
  }
  for (const char* f : {"2vuy", "v210", "v216", "r408", "r4fl", "b64a"}) {
    const CommandResult d =
        run("decode -i " + in + " --pixfmt " + f + " --via component -o " + path("c.raw"));
    ASSERT_EQ(d.status, 0) << f << ": " << d.err;
    if (byPlugin.count(f)) {
      EXPECT_EQ(ReadBytes(path("c.raw")), byPlugin[f]) << f;
    }
  }

  const std::vector<uint8_t>& v216 = byPlugin["v216"];
  const int w = int(p.width);
  const int rows = p.height == 1088 ? 1080 : int(p.height);
  const size_t frameBytes = size_t(w) * size_t(rows) * 4;
  ASSERT_EQ(v216.size(), kFrames * frameBytes);
  const size_t lumaSamples = enc.lumaSamples();
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<uint8_t> one(v216.begin() + long(size_t(f) * frameBytes),
                                   v216.begin() + long(size_t(f + 1) * frameBytes));
    const uint16_t* ry = recon[size_t(f)].data();
    const uint16_t* rcb = ry + lumaSamples;
    const uint16_t* rcr = rcb + enc.chromaSamples();
    size_t mismatches = 0;
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < w; x += 2) {
        mismatches += V216Word(one, w, x, r, 1) != (ry[size_t(r) * size_t(w) + size_t(x)] << 6);
        mismatches += V216Word(one, w, x, r, 3) != (ry[size_t(r) * size_t(w) + size_t(x) + 1] << 6);
        if (!p.class50) {
          const size_t c = size_t(r) * size_t(w / 2) + size_t(x / 2);
          mismatches += V216Word(one, w, x, r, 0) != (rcb[c] << 6);
          mismatches += V216Word(one, w, x, r, 2) != (rcr[c] << 6);
        }
      }
    EXPECT_EQ(mismatches, 0u) << "frame " << f;
  }
}

std::string CaseName(const ::testing::TestParamInfo<EncoderCase>& param) {
  return "Code" + std::to_string(param.param.code);
}

// Class 50 (codes 1, 3, 8), Class 100 (33, 35, 40) and Class 200 (65, 67, 72):
// 1080i, 1080p and 720p each, of the 59.94 Hz family (the importer's types:
// '6' for 1080i, '3' for 1080p, 'p' for 720p); and of the 50 Hz family ('5',
// '2', 'q') Class 100 1080i 50 (34), Class 200 1080p 25 (68), Class 50 720p
// 50 (9). Class 100 QFHD (48) and 4K (55) are 'aivx', whose decoders take the
// raster from the format description.
INSTANTIATE_TEST_SUITE_P(Classes, MediahostAvciEncoderStreams,
                         ::testing::Values(EncoderCase{1, "ai56"}, EncoderCase{3, "ai53"},
                                           EncoderCase{8, "ai5p"}, EncoderCase{33, "ai16"},
                                           EncoderCase{35, "ai13"}, EncoderCase{40, "ai1p"},
                                           EncoderCase{65, "ai26"}, EncoderCase{67, "ai23"},
                                           EncoderCase{72, "ai2p"}, EncoderCase{34, "ai15"},
                                           EncoderCase{68, "ai22"}, EncoderCase{9, "ai5q"},
                                           EncoderCase{48, "aivx"}, EncoderCase{55, "aivx"}),
                         CaseName);

}  // namespace
}  // namespace mediahost_avci
