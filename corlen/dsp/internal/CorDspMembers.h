// The fill functions behind CorDspInit: each family file sets the slots of its
// reference members, and each vector file (x86/<Family><Tier>.cpp, compiled
// with its tier's target flags) overwrites the slots it has members for. A new
// vector member is one file (listed in corlen/CMakeLists.txt), its fill
// function declared here, and one line in CorDspInit.
//
// Above SSE2 (the x86-64 baseline), a vector file must not emit inline code
// that reference files share (the linker keeps one copy, which might then use
// the higher tier's instructions): its own helpers go in an anonymous
// namespace, and shared inline functions it calls are forced inline or
// reached through the reference members.
#pragma once

#include "corlen/dsp/CorDsp.h"

// Reference members.
void CorDspInitInverseTransform(CorDsp* dsp);
void CorDspInitForwardTransform(CorDsp* dsp);
void CorDspInitStore8Bit(CorDsp* dsp);
void CorDspInitStore16Bit(CorDsp* dsp);
void CorDspInitStore444Rgb(CorDsp* dsp);
void CorDspInitIntermediateRows(CorDsp* dsp);
void CorDspInitUpscale(CorDsp* dsp);
void CorDspInitBlockFetch(CorDsp* dsp);
void CorDspInitRgbKernels(CorDsp* dsp);
void CorDspInitLevelCount(CorDsp* dsp);

// SSE2 members.
void CorDspInitInverseTransformSse2(CorDsp* dsp);
void CorDspInitForwardTransformSse2(CorDsp* dsp);
void CorDspInitStore422To2vuySse2(CorDsp* dsp);
void CorDspInitStore422ToY408Sse2(CorDsp* dsp);
void CorDspInitStore8BitSse2(CorDsp* dsp);
void CorDspInitStore16BitSse2(CorDsp* dsp);
void CorDspInitStore444RgbSse2(CorDsp* dsp);
void CorDspInitStoreFenceSse2(CorDsp* dsp);
void CorDspInitIntermediateRowsSse2(CorDsp* dsp);
void CorDspInitUpscaleSse2(CorDsp* dsp);
void CorDspInitBlockFetchSse2(CorDsp* dsp);
void CorDspInitRgbKernelsSse2(CorDsp* dsp);
void CorDspInitLevelCountSse2(CorDsp* dsp);

// SSSE3 members.
void CorDspInitLevelCountSsse3(CorDsp* dsp);

// AVX2 members.
void CorDspInitInverseTransformAvx2(CorDsp* dsp);
void CorDspInitIntermediateRowsAvx2(CorDsp* dsp);
