// The kernel table of a decoder and of an encoder: filled per instance from
// its CPU-flags mask, reference members only for the mask 0, the host's mask
// as the default.
#include <gtest/gtest.h>

#include <cstring>

#include "CorTestDsp.h"
#include "corlen/decoder/CorDecoder.h"
#include "corlen/encoder/CorEncoder.h"
#include "platform/system/system.h"

namespace {

bool SameTable(const CorDsp& a, const CorDsp& b) { return std::memcmp(&a, &b, sizeof(CorDsp)) == 0; }

CorDsp TableOf(uint32_t cpuFlags) { return cortest::MakeDsp(cpuFlags); }

class CorDspInstances : public ::testing::Test {
 protected:
  void TearDown() override { sys::setCpuFlagsMask(sys::kCpuFlagsAll); }
};

TEST_F(CorDspInstances, MaskZeroGivesReferenceMembersOnly) {
  const CorDecoder decoder(1, sys::kCpuFlagsNone);
  const CorEncoder encoder(1, sys::kCpuFlagsNone);
  EXPECT_TRUE(SameTable(decoder.dsp(), cortest::ReferenceDsp()));
  EXPECT_TRUE(SameTable(encoder.dsp(), cortest::ReferenceDsp()));
  // Slot by slot: the reference table has no member of a vector tier.
  const CorDsp vector = TableOf(sys::kCpuFlagsAll);
  if (sys::machineCpuFlags() & sys::kCpuFlagSSE2) {
    EXPECT_FALSE(SameTable(vector, cortest::ReferenceDsp()));
    EXPECT_NE(decoder.dsp().inverseTransform[0], vector.inverseTransform[0]);
    EXPECT_NE(encoder.dsp().forwardDCT, vector.forwardDCT);
  }
}

TEST_F(CorDspInstances, EachInstanceUsesItsOwnMask) {
  const CorDecoder reference(1, sys::kCpuFlagsNone), vector(1, sys::kCpuFlagsAll);
  EXPECT_TRUE(SameTable(vector.dsp(), TableOf(sys::kCpuFlagsAll)));
  EXPECT_TRUE(SameTable(reference.dsp(), TableOf(sys::kCpuFlagsNone)));
  // A tier the processor lacks adds nothing: the mask is limited to what it has.
  EXPECT_TRUE(SameTable(TableOf(sys::kCpuFlagsAll), TableOf(sys::machineCpuFlags())));
  const CorEncoder sse2(1, sys::kCpuFlagSSE2);
  EXPECT_TRUE(SameTable(sse2.dsp(), TableOf(sys::kCpuFlagSSE2 & sys::machineCpuFlags())));
}

TEST_F(CorDspInstances, DefaultFollowsTheHostMask) {
  sys::setCpuFlagsMask(sys::kCpuFlagsNone);
  const CorDecoder decoder(1);
  const CorEncoder encoder(1);
  EXPECT_TRUE(SameTable(decoder.dsp(), cortest::ReferenceDsp()));
  EXPECT_TRUE(SameTable(encoder.dsp(), cortest::ReferenceDsp()));
  sys::setCpuFlagsMask(sys::kCpuFlagsAll);
  const CorDecoder best(1);
  EXPECT_TRUE(SameTable(best.dsp(), TableOf(sys::cpuFlags())));
  // The instances made before keep their tables.
  EXPECT_TRUE(SameTable(decoder.dsp(), cortest::ReferenceDsp()));
}

}  // namespace
