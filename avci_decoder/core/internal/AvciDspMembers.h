// The fill functions behind InitAvciDsp: the reference file sets every slot,
// and each vector file (x86/<Family><Tier>.cpp, compiled with its tier's
// target flags) overwrites the slots it has members for. A new vector member
// is one file (listed in avci_decoder/CMakeLists.txt), its fill function
// declared here, and one line in InitAvciDsp.
//
// Above SSE2 (the x86-64 baseline), a vector file must not emit inline code
// that reference files share: its own helpers go in an anonymous namespace.
#pragma once

#include "avci_decoder/core/AvciDsp.h"

namespace avci {

// Reference members: transforms, residual adds, the 8x8 reference filter and
// the intra predictors.
void AvciDspInitReference(AvciDsp* dsp);

// SSE2 members.
void AvciDspInitTransformSse2(AvciDsp* dsp);
void AvciDspInitIntraChromaSse2(AvciDsp* dsp);
void AvciDspInitIntraLumaSse2(AvciDsp* dsp);
void AvciDspInitNalScanSse2(AvciDsp* dsp);

// AVX2 members: the NAL scan; the 8x8 transforms and the chroma transform
// adds on eight lanes, the other transforms, and the luma predictors and the
// reference filter as their SSE2 members built with VEX encoding.
void AvciDspInitNalScanAvx2(AvciDsp* dsp);
void AvciDspInitTransformAvx2(AvciDsp* dsp);
void AvciDspInitIntraLumaAvx2(AvciDsp* dsp);

}  // namespace avci
