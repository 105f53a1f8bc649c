// The CAVLC slice-data decoder: macroblock layer and residual blocks of I
// slices in 4:2:0, 4:2:2 and 4:4:4, frame, field and MBAFF pictures.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciNalUnits.h"
#include "avci_decoder/core/AvciSliceDecoder.h"
#include "avci_decoder/core/internal/AvciCavlcBits.h"

namespace avci {

class CavlcDecoder final : public SliceDataMbLayerDecoder {
 public:
  void bindReader(RbspBuffer& rbsp);
  void startSlice(const SequenceParameterSet& sps, const SliceHeader& header, int sliceQp) override;
  int decodeSliceData(MacroblockRecord& record, SliceWorker& worker) override;
  bool moreSliceData() override;

 private:
  // The macroblock layer and its residual blocks read through `b`, a local
  // of decodeSliceData (these are inlined there, so that its state stays in
  // registers for the whole macroblock).
  [[gnu::always_inline]] int decodeMacroblock(CavlcBits& b, MacroblockRecord& record, SliceWorker& worker);
  // The coefficient counts around a macroblock's blocks, for their nC.
  struct CountGrids;
  [[gnu::always_inline]] int decodeCavlcResidual(CavlcBits& b, MacroblockRecord& record, NeighbourContext& n);
  [[gnu::always_inline]] int decodeLumaBlocks(CavlcBits& b, MacroblockRecord& record, NeighbourContext& n,
                                              int plane, bool fieldScan, CountGrids& grids);
  [[gnu::always_inline]] int decodeChroma(CavlcBits& b, MacroblockRecord& record, NeighbourContext& n,
                                          bool fieldScan, CountGrids& grids);
  // The three planes of a 4:4:4 macroblock, out of line: 0, or 1 when the
  // data is damaged.
  [[gnu::noinline]] CavlcOutOfLine decodeResidual444(CavlcBits b, MacroblockRecord& record,
                                                     NeighbourContext& n, bool fieldScan);

  // The slice data's window (from the reader's position at bindReader on) and
  // the copy of the data, zeros after it, that it loads from.
  CavlcBits bits_;
  CavlcData data_;
  RbspBuffer* rbsp_ = nullptr;
  int64_t stopBit_ = -1;  // bit position of rbsp_stop_one_bit
  int picWidthInMbs_ = 0;
};

// The nonzero coefficients of one block: coefficient index and level.
struct CavlcCoefficients {
  int count = 0;  // TotalCoeff
  uint8_t index[16];
  int32_t level[16];
};

// The coefficient counts that a plane's blocks at the macroblock's left and
// upper edges take their nC from, each one above the count (0 for a
// neighbour that is not available), by column into top[] and by row into
// left[]: the 4x4 blocks of luma or of a 4:4:4 chroma plane (4 and 4), or the
// blocks of a 4:2:0 or 4:2:2 chroma component (2, and 2 or 4 rows). For the
// macroblock that BeginMacroblock started.
void CavlcLumaEdgeCounts(const NeighbourContext& n, int plane, uint8_t* top, uint8_t* left);
void CavlcChromaEdgeCounts(const NeighbourContext& n, int component, uint8_t* top, uint8_t* left);

// One residual_block_cavlc() (nC -1 and -2 select the chroma DC tables): 0, or
// 1 for a damaged code.
int ReadCavlcResidualBlock(BitReader& reader, int nC, int maxNumCoeff, CavlcCoefficients& out);
// The same with the levels of coefficients 0 to maxNumCoeff - 1 (unscaled) in
// `levels` and TotalCoeff in totalCoeff.
int ReadCavlcResidualBlock(BitReader& reader, int nC, int maxNumCoeff, int32_t* levels, int& totalCoeff);

}  // namespace avci
