// The kernel table's init: mask 0 gives the reference members, the same table
// every time; a vector mask the processor has replaces members; a frame
// context made without a table takes the one of sys::cpuFlags(), which the
// host's mask limits. The members themselves are compared with the
// reference members by the kernel check.
#include <gtest/gtest.h>

#include <cstring>

#include "AvcTestFormats.h"
#include "avc_encoder/dsp/AvcDsp.h"
#include "platform/system/system.h"

namespace {

AvcDsp Table(uint32_t mask) {
  AvcDsp d;
  avcDspInit(&d, mask);
  return d;
}

TEST(AvcDspInit, ReferenceMaskSelectsReferenceMembers) {
  const AvcDsp a = Table(sys::kCpuFlagsNone), b = Table(sys::kCpuFlagsNone);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  if ((sys::machineCpuFlags() & sys::kCpuFlagSSSE3) && (sys::machineCpuFlags() & sys::kCpuFlagSSE2)) {
    const AvcDsp v = Table(sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3);
    EXPECT_NE(v.lumaCost[kAvciLumaDdl], a.lumaCost[kAvciLumaDdl]);
    EXPECT_NE(v.pass2_add8x8_idct, a.pass2_add8x8_idct);
    EXPECT_NE(v.FAST_MEMCPY_ALIGN, a.FAST_MEMCPY_ALIGN);
  }
  // A tier the processor lacks or the mask leaves out changes nothing.
  const AvcDsp sse2Only = Table(sys::kCpuFlagSSE2);
  EXPECT_EQ(sse2Only.lumaCost[kAvciLumaDdl], a.lumaCost[kAvciLumaDdl]);
}

TEST(AvcDspInit, FrameContextsDefaultToTheHostMask) {
  const uint32_t saved = sys::cpuFlagsMask();
  auto params = avctest::ParametersFor(35);
  for (uint32_t mask : {sys::kCpuFlagsNone, sys::kCpuFlagsAll}) {
    sys::setCpuFlagsMask(mask);
    const AvcDsp expected = Table(sys::cpuFlags());
    avctest::FramePtr frame(AllocateAFrame(params.get()));
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::memcmp(&frame->dsp, &expected, sizeof expected), 0) << "mask " << mask;
  }
  sys::setCpuFlagsMask(saved);
}

}  // namespace
