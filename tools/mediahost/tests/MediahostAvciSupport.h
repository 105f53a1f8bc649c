// Running mediahost on AVC-Intra elementary streams made by the decoder's
// test-side writers (access units led by delimiters, as an encoder writes
// them), and what their frames must decode to.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AvciDecodeHarness.h"
#include "avci_decoder/testing/AvciTestStreamWriter.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace mediahost_avci {

struct Raster {
  const char* codec;  // the codec type mediahost must find
  int width, height;
  bool interlaced;
  int chroma;
  bool cabac;
};

// The rasters of the classes: Class 50 (4:2:0, CABAC), Class 100 and 200
// (4:2:2, CAVLC).
inline const std::vector<Raster>& Rasters() {
  static const std::vector<Raster> rasters = {
      {"ai5p", 960, 720, false, 1, true},    {"ai52", 1440, 1080, false, 1, true},
      {"ai55", 1440, 1080, true, 1, true},   {"ai1p", 1280, 720, false, 2, false},
      {"ai12", 1920, 1080, false, 2, false}, {"ai15", 1920, 1080, true, 2, false},
  };
  return rasters;
}

// A picture of the raster (seed by frame), with its delimiter and parameter sets.
inline const avci::testing::TestPicture& Picture(const Raster& r, uint32_t seed) {
  static std::map<std::pair<std::string, uint32_t>, avci::testing::TestPicture> made;
  const auto key = std::make_pair(std::string(r.codec), seed);
  if (auto f = made.find(key); f != made.end()) return f->second;
  avci::testing::TestStreamConfig c;
  c.widthMbs = r.width / 16;
  c.heightMapUnits = r.interlaced ? (r.height + 31) / 32 : (r.height + 15) / 16;
  c.chromaFormat = r.chroma;
  c.cabac = r.cabac;
  c.mbaff = r.interlaced;
  const int units = c.widthMbs * c.heightMapUnits;
  c.sliceStarts = {0, units / 4, units / 2, 3 * units / 4};
  c.maxLevel = 6;
  c.largeLevelPercent = 0;
  c.accessUnitDelimiter = true;
  c.seed = seed;
  return made.emplace(key, avci::testing::BuildTestPicture(c)).first->second;
}

// An elementary stream of `frames` pictures of the raster.
inline std::vector<uint8_t> Stream(const Raster& r, int frames) {
  std::vector<uint8_t> out;
  for (int f = 0; f < frames; ++f) {
    const avci::testing::TestPicture& p = Picture(r, uint32_t(f + 1));
    out.insert(out.end(), p.stream.begin(), p.stream.end());
  }
  return out;
}

// The planes the decoder core's planar writer gives for one access unit.
struct Planes {
  std::vector<uint16_t> plane[3];
  int width = 0, chromaWidth = 0;
};
inline Planes CorePlanes(const Raster& r, const std::vector<uint8_t>& unit) {
  avci::testing::DecodeHarness h(r.width, r.height, r.interlaced);
  const avci::FrameDecodeReport report = h.decode(unit);
  EXPECT_TRUE(report.exact());
  Planes p;
  for (int k = 0; k < 3; ++k) p.plane[k] = h.plane(k);
  p.width = 16 * ((r.width + 15) / 16);
  p.chromaWidth = r.chroma == 3 ? p.width : p.width / 2;
  return p;
}

using mediahost_test::CommandResult;
using mediahost_test::ReadBytes;
using mediahost_test::ReadText;
using mediahost_test::WriteBytes;

class MediahostAvci : public mediahost_test::MediahostTest {
 protected:
  // Writes the stream and answers its path.
  std::string streamFile(const Raster& r, int frames) const {
    const std::string p = path(std::string(r.codec) + ".h264");
    WriteBytes(p, Stream(r, frames));
    return p;
  }
};

// The 16-bit words of a 'v216' frame of width x height.
inline uint16_t V216Word(const std::vector<uint8_t>& frame, int width, int x, int y, int k) {
  uint16_t v;
  std::memcpy(&v, frame.data() + (size_t(y) * size_t(width) + size_t(x & ~1)) * 4 + 2 * size_t(k), 2);
  return v;
}

}  // namespace mediahost_avci
