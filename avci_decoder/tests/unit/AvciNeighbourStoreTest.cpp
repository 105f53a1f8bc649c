// The neighbour store: synthetic macroblocks walked in decoding order, frame
// pictures and MBAFF pair mixes, slices starting mid-row, fetch exactly the
// samples that the neighbour processes of clause 6.4.12 name, with their
// availability.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>

#include "avci_decoder/core/AvciMacroblock.h"
#include "avci_decoder/testing/AvciTestReference.h"

namespace avci {
namespace {

using testing::RefLocateNeighbour;
using testing::RefPictureLayout;
using testing::RefSamplePosition;

// A distinct value for each picture position of each plane (0 luma, 1 Cb, 2 Cr).
uint16_t Value(int plane, int x, int y) { return uint16_t((plane * 7919 + x * 31 + y * 1009) & 0xFFFF); }

// Walks one picture in decoding order, where a unit is a macroblock, or a pair when mbaff is set,
// and sliceStarts holds ascending unit numbers beginning with 0. For each macroblock the store's
// answers are compared with the reference functions working on layout; then its samples are stored
// and the store advances. Fetches must come before the store step, since they are to see only what
// earlier macroblocks left behind.
void Walk(int widthMbs, int units, bool mbaff, int chromaFormat, const std::vector<int>& sliceStarts,
          uint32_t seed) {
  const int step = mbaff ? 2 : 1;
  RefPictureLayout layout;
  layout.widthMbs = widthMbs;
  layout.mbaff = mbaff;
  // Slice -1 marks a macroblock that has not been reached yet. Entries are filled one at a time,
  // so the bottom macroblock of a pair is still unmarked while the top one is checked.
  layout.slice.assign(size_t(units * step), -1);
  layout.field.assign(size_t(units * step), 0);
  std::mt19937 rng(seed);
  const int chromaRows = chromaFormat == 2 ? 16 : 8;
  auto n = std::make_unique<NeighbourContext>();
  int checked = 0;
  for (size_t s = 0; s < sliceStarts.size(); ++s) {
    // A slice runs up to the next start or the end of the picture: starts 0, 3, 17 and 30 in 42
    // units give 0-2, 3-16, 17-29 and 30-41.
    const int first = sliceStarts[s], end = s + 1 < sliceStarts.size() ? sliceStarts[s + 1] : units;
    StartSliceNeighbours(*n, first, widthMbs, mbaff, chromaFormat);
    for (int unit = first; unit < end; ++unit) {
      // Drawn once for each unit, because both macroblocks of a pair share the frame or field
      // choice.
      const bool field = mbaff && rng() % 2;
      for (int k = 0; k < step; ++k) {
        const int curr = unit * step + k;
        layout.slice[size_t(curr)] = int(s);
        layout.field[size_t(curr)] = field;
        BeginMacroblock(*n, field);
        // The locations left of and above the macroblock that BeginMacroblock
        // derives against the clause's, each record tagged with its address.
        NeighbourMbInfo& info = CurrentMbInfo(*n);
        // The address is split over two byte-sized entries because the wide pictures go beyond
        // 255: address 700 is stored as 188 and 2.
        info.intraModes[0] = uint8_t(curr);
        info.intraModes[1] = uint8_t(curr >> 8);
        for (const auto& [xN, yN] :
             {std::pair{-1, 0}, {-1, 4}, {-1, 8}, {-1, 12}, {0, -1}, {4, -1}, {12, -1}}) {
          const NeighbourLocation loc = LocateNeighbour(*n, xN, yN, 16, 16);
          const auto want = RefLocateNeighbour(layout, curr, xN, yN, 16, 16);
          ASSERT_EQ(loc.mb != nullptr, want.addr >= 0) << xN << "," << yN << " at " << curr;
          if (!loc.mb) continue;
          EXPECT_EQ(loc.mb->intraModes[0] | loc.mb->intraModes[1] << 8, want.addr) << xN << "," << yN;
          EXPECT_EQ(loc.xW, want.xW) << xN << "," << yN << " at " << curr;
          EXPECT_EQ(loc.yW, want.yW) << xN << "," << yN << " at " << curr;
          EXPECT_FALSE(loc.inside);
        }
        // Luma fetches against the clause's locations.
        auto expectLuma = [&](bool got, const uint16_t* samples, int count, int x0, int y0, int dx, int dy,
                              const char* what) {
          // A luma fetch succeeds or fails as a whole, so one unavailable sample makes the
          // expected answer false.
          bool avail = true;
          for (int i = 0; i < count; ++i) {
            const auto l = RefLocateNeighbour(layout, curr, x0 + i * dx, y0 + i * dy, 16, 16);
            avail &= l.addr >= 0;
          }
          ASSERT_EQ(got, avail) << what << " at " << curr;
          if (!got) return;
          for (int i = 0; i < count; ++i) {
            const auto l = RefLocateNeighbour(layout, curr, x0 + i * dx, y0 + i * dy, 16, 16);
            // The reference turns macroblock address and offset into a picture position, and Value
            // gives the sample that was stored for that position.
            int px, py;
            RefSamplePosition(layout, l.addr, l.xW, l.yW, 16, 16, px, py);
            ASSERT_EQ(samples[i], Value(0, px, py)) << what << " sample " << i << " at " << curr;
          }
          ++checked;
        };
        uint16_t buf[16];
        expectLuma(FetchLumaTop(*n, buf), buf, 16, 0, -1, 1, 0, "top");
        expectLuma(FetchLumaTopRight(*n, buf), buf, 8, 16, -1, 1, 0, "top-right");
        expectLuma(FetchLumaTopLeft(*n, buf), buf, 1, -1, -1, 0, 0, "top-left");
        expectLuma(FetchLumaLeft(*n, buf), buf, 16, -1, 0, 0, 1, "left");
        // Chroma pairs.
        uint16_t cbuf[32];
        auto expectChroma = [&](bool got, int count, int x0, int y0, int dx, int dy, const char* what) {
          // Availability is taken from the first sample of the run, while each sample's position
          // is still located separately below. The buffer alternates Cb and Cr.
          const auto start = RefLocateNeighbour(layout, curr, x0, y0, 8, chromaRows);
          ASSERT_EQ(got, start.addr >= 0) << what << " at " << curr;
          if (!got) return;
          for (int i = 0; i < count; ++i) {
            const auto l = RefLocateNeighbour(layout, curr, x0 + i * dx, y0 + i * dy, 8, chromaRows);
            int px, py;
            RefSamplePosition(layout, l.addr, l.xW, l.yW, 8, chromaRows, px, py);
            ASSERT_EQ(cbuf[2 * i], Value(1, px, py)) << what << " Cb " << i << " at " << curr;
            ASSERT_EQ(cbuf[2 * i + 1], Value(2, px, py)) << what << " Cr " << i << " at " << curr;
          }
        };
        if (chromaFormat != 3) {
          expectChroma(FetchChromaTop(*n, cbuf), 8, 0, -1, 1, 0, "chroma top");
          expectChroma(FetchChromaTopLeft(*n, cbuf), 1, -1, -1, 0, 0, "chroma top-left");
          expectChroma(FetchChromaLeft(*n, cbuf), chromaRows, -1, 0, 0, 1, "chroma left");
        }
        // The macroblock's own samples, then store and advance.
        uint16_t luma[256], chroma[512];
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            int px, py;
            // Samples carry the value of their place in the picture, not of their place in the
            // macroblock, so that field and frame macroblocks can be checked by one rule when
            // later ones fetch them.
            RefSamplePosition(layout, curr, x, y, 16, 16, px, py);
            luma[16 * y + x] = Value(0, px, py);
          }
        for (int y = 0; y < chromaRows; ++y)
          for (int x = 0; x < 8; ++x) {
            int px, py;
            RefSamplePosition(layout, curr, x, y, 8, chromaRows, px, py);
            chroma[16 * y + 2 * x] = Value(1, px, py);
            chroma[16 * y + 2 * x + 1] = Value(2, px, py);
          }
        StoreMacroblockNeighbours(*n, luma, chroma);
        AdvanceMacroblock(*n);
      }
    }
  }
  // Guards against a walk that passes because nothing was available: on average more than one luma
  // fetch per unit must have delivered samples.
  EXPECT_GT(checked, units);
}

TEST(AvciNeighbourStore, FramePicturesWithSlicesStartingMidRow) {
  // In rows of 7, slices start at columns 0, 3, 3 and 2, so the row above a macroblock can belong
  // partly to another slice.
  Walk(7, 7 * 6, false, 2, {0, 3, 17, 30}, 1);
  Walk(7, 7 * 6, false, 1, {0, 10}, 2);
}

TEST(AvciNeighbourStore, MbaffPairMixes) {
  // Each seed gives another mix of frame and field pairs, and thus other combinations of current,
  // left and upper pairs.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Walk(6, 6 * 5, true, 2, {0, 4, 15}, seed);
    Walk(6, 6 * 5, true, 1, {0, 9}, seed + 100);
  }
}

TEST(AvciNeighbourStore, APictureOf256MacroblocksWidthUsesTheWholeLine) {
  // Unit 300 is column 44 of the second row, so the second slice also begins mid-row at this
  // width.
  Walk(256, 256 * 3, false, 2, {0, 300}, 3);
  Walk(256, 256 * 2, true, 1, {0}, 4);
}

}  // namespace
}  // namespace avci
