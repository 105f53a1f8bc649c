// Intra mode derivation and macroblock reconstruction: prediction from the
// neighbour store, inverse transforms of the record's coefficients, the
// residual added and clipped into the record's sample blocks.
#pragma once

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciMacroblock.h"
#include "avci_decoder/core/AvciParameterSets.h"

namespace avci {

// The Intra4x4 / Intra8x8 modes of the current macroblock (clauses 8.3.1.1,
// 8.3.2.1) into its neighbour record; 2 for I_16x16 and I_PCM.
void PredictIntraModes(NeighbourContext& n, const MacroblockRecord& record);

void ReconstructMacroblock(MacroblockRecord& record, const SequenceParameterSet& sps, NeighbourContext& n,
                           const AvciDsp& dsp);

}  // namespace avci
