// Test-side helpers: a parameter record for a format code, and a frame context
// with one slice context over it, freed on scope exit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "avc_encoder/common/AvcMemory.h"
#include "avc_encoder/intra/AvcFrameContext.h"
#include "avc_encoder/library/AvcFormatParameters.h"

namespace avctest {

inline std::unique_ptr<avciEncodingParameters> ParametersFor(uint32_t code) {
  auto p = std::make_unique<avciEncodingParameters>();
  std::memset(p.get(), 0, sizeof *p);
  p->formatCode = code;
  const avciParameterFunction f = avciParameterFunctionFor(code);
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(f(p.get()), 0);
  }
  return p;
}

struct FrameDeleter {
  void operator()(avciFrameContext* f) const { avcAlignedFree(f); }
};
struct SliceDeleter {
  void operator()(avciSliceContext* s) const { avcAlignedFree(s); }
};
using FramePtr = std::unique_ptr<avciFrameContext, FrameDeleter>;
using SlicePtr = std::unique_ptr<avciSliceContext, SliceDeleter>;

// An encoder's contexts for a format, with the reference kernels unless a
// table is given.
struct Contexts {
  std::unique_ptr<avciEncodingParameters> params;
  FramePtr frame;
  SlicePtr slice;
};
inline Contexts ContextsFor(uint32_t code, const AvcDsp* dsp = nullptr,
                            const avciChromaConversions* conversions = nullptr) {
  Contexts c;
  c.params = ParametersFor(code);
  AvcDsp reference;
  avcDspInit(&reference, 0);
  c.frame.reset(AllocateAFrame(c.params.get(), dsp ? dsp : &reference, conversions));
  EXPECT_NE(c.frame, nullptr);
  if (c.frame) c.slice.reset(AllocateASlice(c.frame.get(), c.params.get()));
  return c;
}

}  // namespace avctest
