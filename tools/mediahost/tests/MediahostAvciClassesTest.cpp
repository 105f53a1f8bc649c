// mediahost decode of streams of every class raster into every format the
// deliverables offer: the plug-in and the component give the same bytes, and
// 'v216' carries the decoder core's planar samples (all of them for 4:2:2,
// the luma of 4:2:0, whose chroma the writers interpolate).
#include "MediahostAvciSupport.h"

namespace mediahost_avci {
namespace {

TEST_F(MediahostAvci, EveryClassIntoEveryOfferedFormat) {
  const std::vector<const char*> plugin = {"v216", "v210", "2vuy", "r4fl", "r408"};
  // "b64a" is in this list alone, so it has no plug-in bytes to match and is checked only for exit
  // status 0.
  const std::vector<const char*> component = {"2vuy", "v210", "v216", "r408", "r4fl", "b64a"};
  for (const Raster& r : Rasters()) {
    SCOPED_TRACE(r.codec);
    const std::string in = streamFile(r, 2);
    std::map<std::string, std::vector<uint8_t>> byPlugin;
    for (const char* f : plugin) {
      const CommandResult d = run("decode -i " + in + " --pixfmt " + f + " -o " + path("p.raw") + " --json");
      ASSERT_EQ(d.status, 0) << f << ": " << d.err;
      EXPECT_NE(d.out.find(std::string("\"codec\":\"") + r.codec + "\",\"frames\":2"), std::string::npos)
          << d.out;
      // Each format overwrites p.raw, so its bytes are kept here before the next run.
      byPlugin[f] = ReadBytes(path("p.raw"));
    }
    for (const char* f : component) {
      const CommandResult d =
          run("decode -i " + in + " --pixfmt " + f + " --via component -o " + path("c.raw"));
      ASSERT_EQ(d.status, 0) << f << ": " << d.err;
      // Looking up a missing format with [] would insert an empty vector and fail the comparison.
      if (byPlugin.count(f)) {
        EXPECT_EQ(ReadBytes(path("c.raw")), byPlugin[f]) << f;
      }
    }
    const std::vector<uint8_t>& v216 = byPlugin["v216"];
    const size_t frameBytes = size_t(r.width) * size_t(r.height) * 4;
    // The slices below index by frameBytes, so a wrong size must stop the test before they run
    // past the end.
    ASSERT_EQ(v216.size(), 2 * frameBytes);
    for (int frame = 0; frame < 2; ++frame) {
      // Picture numbers start at 1: frame 0 is held against picture 1.
      const Planes core = CorePlanes(r, Picture(r, uint32_t(frame + 1)).stream);
      const std::vector<uint8_t> one(v216.begin() + long(frame * frameBytes),
                                     v216.begin() + long((frame + 1) * frameBytes));
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; x += 2) {
          // Words of a pair run Cb, Y, Cr, Y, hence 1 and 3 for luma. The shift by 6 puts a 10-bit
          // sample at the top of its word: 64 becomes 4096. The core's rows are stepped by its own
          // width, not the raster's.
          ASSERT_EQ(V216Word(one, r.width, x, y, 1), core.plane[0][size_t(y * core.width + x)] << 6)
              << x << "," << y;
          ASSERT_EQ(V216Word(one, r.width, x, y, 3), core.plane[0][size_t(y * core.width + x + 1)] << 6);
          if (r.chroma == 2) {
            // One chroma sample serves two pixels: x = 6 reads column 3.
            ASSERT_EQ(V216Word(one, r.width, x, y, 0),
                      core.plane[1][size_t(y * core.chromaWidth + x / 2)] << 6);
            ASSERT_EQ(V216Word(one, r.width, x, y, 2),
                      core.plane[2][size_t(y * core.chromaWidth + x / 2)] << 6);
          }
        }
    }
  }
}

}  // namespace
}  // namespace mediahost_avci
