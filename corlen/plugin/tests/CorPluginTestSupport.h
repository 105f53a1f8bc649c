// Shared by the plug-in tests: the decoder plug-in's pixel-format lists are
// built once per process and never released, so a test that counts live
// objects builds them (both families) before it takes the count.
#pragma once

#include "corlen/plugin/CorVideoDecoder.h"

inline void CorBuildDecoderFormatLists() {
  for (FourCharCode type : {CorFourCC("crcn"), CorFourCC("cr4h")}) {
    CorVideoDecoder probe(type);
    probe.copyPixelFormatsByQuality();
    probe.copyPixelFormatsByPerformance();
    probe.copyPixelFormatsWithReducedResolution();
  }
}
