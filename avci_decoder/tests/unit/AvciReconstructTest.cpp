// Macroblock reconstruction of values the syntax does not allow: a damaged
// stream must reconstruct the same samples whichever task's record it lands
// in, whatever that record held before.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciMacroblock.h"
#include "avci_decoder/core/AvciParameterSets.h"
#include "avci_decoder/core/AvciReconstruct.h"
#include "platform/system/system.h"

namespace avci {
namespace {

struct Case {
  int chromaFormat;
  int bitDepth;
  uint8_t chromaMode;
  int32_t dc;  // every chroma DC value
};

// Reconstructs the first macroblock of a slice (no neighbours) as I_16x16 with
// the case's chroma mode, its record's chroma block first filled with random
// samples drawn from `seed`.
std::vector<uint16_t> ChromaOf(const Case& c, const AvciDsp& dsp, uint32_t seed) {
  SequenceParameterSet sps;
  sps.chroma_format_idc = uint8_t(c.chromaFormat);
  sps.bit_depth_luma_minus8 = uint8_t(c.bitDepth - 8);
  sps.bit_depth_chroma_minus8 = uint8_t(c.bitDepth - 8);
  auto n = std::make_unique<NeighbourContext>();
  StartSliceNeighbours(*n, 0, 2, false, c.chromaFormat);
  BeginMacroblock(*n, false);
  auto rec = std::make_unique<MacroblockRecord>();
  std::mt19937 rng(seed);
  for (uint16_t& s : rec->chromaSamples) s = uint16_t(rng() & ((1u << c.bitDepth) - 1));
  rec->kind = kMbI16x16;
  rec->intra16x16PredMode = 2;
  rec->codedBlockPattern = 0;
  rec->intraChromaPredMode = c.chromaMode;
  for (int k = 0; k < 16; ++k) rec->coefficients[2][k] = c.dc;
  rec->lumaOut = rec->lumaSamples[0];
  rec->chromaOut = rec->chromaSamples;
  ReconstructMacroblock(*rec, sps, *n, dsp);
  const int rows = c.chromaFormat == 1 ? 8 : 16;
  return std::vector<uint16_t>(rec->chromaSamples, rec->chromaSamples + 16 * rows);
}

TEST(AvciReconstruct, AChromaModeAboveThreeIsPredictedAsDcWithoutNeighbours) {
  const Case cases[] = {
      {2, 10, 4, 0}, {2, 10, 255, 0}, {2, 10, 7, 160}, {1, 8, 4, 0}, {1, 8, 200, -96}, {2, 12, 5, 64},
  };
  for (uint32_t cpu : {0u, sys::cpuFlags()}) {
    AvciDsp dsp;
    InitAvciDsp(&dsp, cpu);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "cpu " << cpu << " format " << c.chromaFormat << " depth "
                                        << c.bitDepth << " mode " << int(c.chromaMode) << " dc " << c.dc);
      const std::vector<uint16_t> a = ChromaOf(c, dsp, 1);
      EXPECT_EQ(a, ChromaOf(c, dsp, 2)) << "the samples depend on what the record held";
      Case dcMode = c;
      dcMode.chromaMode = 0;
      EXPECT_EQ(a, ChromaOf(dcMode, dsp, 3));
      if (c.dc == 0) {
        for (uint16_t s : a) ASSERT_EQ(s, 1u << (c.bitDepth - 1));
      }
    }
  }
}

}  // namespace
}  // namespace avci
