// Slice workers on the global queue: the decoded frame does not depend on the
// pool mode (pool, serial, shuffled order with delays) nor on the kernels.
#include <gtest/gtest.h>

#include "AvciDecodeHarness.h"
#include "platform/dispatch/dispatch.h"

namespace avci::testing {
namespace {

class ModeGuard {
 public:
  ModeGuard(dispatch::Mode m, uint32_t seed) { dispatch::setMode(m, seed); }
  ~ModeGuard() { dispatch::setMode(dispatch::Mode::Pool); }
};

TEST(AvciSliceWorkers, TheFrameIsTheSameInEveryPoolMode) {
  TestStreamConfig c;
  c.widthMbs = 120;
  c.heightMapUnits = 34;
  c.mbaff = true;
  c.chromaFormat = 2;
  c.sliceStarts = {0, 400, 410, 1500, 2222, 3000, 3001, 4000};
  c.seed = 21;
  const TestPicture pic = BuildTestPicture(c);
  const std::pair<dispatch::Mode, uint32_t> modes[] = {{dispatch::Mode::Pool, 0},
                                                       {dispatch::Mode::Serial, 0},
                                                       {dispatch::Mode::Shuffle, 1},
                                                       {dispatch::Mode::Shuffle, 2}};
  for (auto [mode, seed] : modes) {
    ModeGuard guard(mode, seed);
    DecodeHarness h(1920, 1080, true);
    for (int repeat = 0; repeat < 2; ++repeat) {
      const FrameDecodeReport r = h.decode(pic.stream);
      EXPECT_TRUE(r.exact());
      for (int p = 0; p < 3; ++p) EXPECT_EQ(h.plane(p), pic.planes[p]) << "plane " << p;
    }
  }
}

// Class 50 1080i: seven slices, two of a single macroblock pair.
TestPicture SevenSlices() {
  return BuildTestPicture(Class50InterlacedConfig({0, 100, 101, 1000, 2000, 2001, 2900}, 23));
}

// Every slice is decoded once and whole, two of them a single macroblock pair,
// in the pool and in shuffled order, frame after frame.
TEST(AvciSliceWorkers, EverySliceOfTheFrameIsDecodedOnceAndWhole) {
  const TestPicture pic = SevenSlices();
  const std::pair<dispatch::Mode, uint32_t> modes[] = {{dispatch::Mode::Pool, 0},
                                                       {dispatch::Mode::Shuffle, 3}};
  for (auto [mode, seed] : modes) {
    ModeGuard guard(mode, seed);
    DecodeHarness h(1440, 1080, true);
    for (int repeat = 0; repeat < 3; ++repeat) {
      const FrameDecodeReport r = h.decode(pic.stream);
      EXPECT_TRUE(r.exact()) << "frame " << repeat;
      EXPECT_EQ(r.decodedSlices, 7) << "frame " << repeat;
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(h.plane(p), pic.planes[p]) << "frame " << repeat << " plane " << p;
      const int expected[7] = {100, 1, 899, 1000, 1, 899, 160};
      for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(h.set().workers[i]->unitsAssigned, expected[i]) << "frame " << repeat << " slice " << i;
        EXPECT_EQ(h.set().workers[i]->unitsDecoded, expected[i]) << "frame " << repeat << " slice " << i;
      }
    }
  }
}

// A task that cannot have its record drops one slice, the others decode, and
// the next frame decodes exactly.
TEST(AvciSliceWorkers, ATaskWithoutARecordDropsOneSlice) {
  const TestPicture pic = SevenSlices();
  DecodeHarness h(1440, 1080, true);
  h.set().failRecordAllocations = 1;
  const FrameDecodeReport r = h.decode(pic.stream);
  EXPECT_EQ(r.droppedSlices, 1);
  EXPECT_EQ(r.decodedSlices, 6);
  const FrameDecodeReport again = h.decode(pic.stream);
  EXPECT_TRUE(again.exact());
  for (int p = 0; p < 3; ++p) EXPECT_EQ(h.plane(p), pic.planes[p]) << "plane " << p;
}

TEST(AvciSliceWorkers, DecodingFromAPoolTaskDoesNotDeadlock) {
  TestStreamConfig c;
  c.widthMbs = 4;
  c.heightMapUnits = 3;
  c.writeParameterSets = false;
  c.sliceStarts = {0, 5, 9};
  const TestPicture pic = BuildTestPicture(c);
  struct Job {
    const TestPicture* pic;
    bool exact = false;
    bool same = false;
  } job{&pic};
  dispatch::Group* g = dispatch::groupCreate();
  dispatch::groupPost(g, dispatch::getGlobalQueue(), &job, [](void* p) {
    auto* j = static_cast<Job*>(p);
    DecodeHarness h(64, 48, false);
    j->exact = h.decode(j->pic->stream).exact();
    j->same = h.plane(0) == j->pic->planes[0];
  });
  dispatch::groupWait(g);
  dispatch::release(g);
  EXPECT_TRUE(job.exact);
  EXPECT_TRUE(job.same);
}

}  // namespace
}  // namespace avci::testing
