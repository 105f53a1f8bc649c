// The CAVLC slice-data decoder: macroblock layer and residual blocks of I
// slices in 4:2:0, 4:2:2 and 4:4:4, frame, field and MBAFF pictures.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciNalUnits.h"
#include "avci_decoder/core/AvciSliceDecoder.h"

namespace avci {

class CavlcDecoder final : public SliceDataMbLayerDecoder {
 public:
  void bindReader(RbspBuffer& rbsp);
  void startSlice(const SequenceParameterSet& sps, const SliceHeader& header, int sliceQp) override;
  int decodeSliceData(MacroblockRecord& record, SliceWorker& worker) override;
  bool moreSliceData() override;

 private:
  int decodeCavlcResidual(MacroblockRecord& record, NeighbourContext& n);
  int decodeLumaPlane(BitReader& shared, MacroblockRecord& record, NeighbourContext& n, int plane,
                      bool fieldScan);
  // The block readers take a reader that is a local of their caller (inlined
  // there, so that its state stays in registers).
  [[gnu::always_inline]] int decodeLumaBlocks(BitReader& r, MacroblockRecord& record, NeighbourContext& n,
                                              int plane, bool fieldScan);
  int decodeChromaPlanes(BitReader& shared, MacroblockRecord& record, NeighbourContext& n, bool fieldScan);
  [[gnu::always_inline]] int decodeChroma(BitReader& r, MacroblockRecord& record, NeighbourContext& n,
                                          bool fieldScan);
  // nC of a block (inline in the slice-data decoder, which calls them per block).
  [[gnu::always_inline]] int predictTotalCoeffLuma(const NeighbourContext& n, int plane, int blkIdx) const;
  [[gnu::always_inline]] int predictTotalCoeffChroma(const NeighbourContext& n, int component,
                                                     int blkIdx) const;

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

// One residual_block_cavlc() (nC -1 and -2 select the chroma DC tables): 0, or
// 1 for a damaged code.
int ReadCavlcResidualBlock(BitReader& reader, int nC, int maxNumCoeff, CavlcCoefficients& out);
// The same with the levels of coefficients 0 to maxNumCoeff - 1 (unscaled) in
// `levels` and TotalCoeff in totalCoeff.
int ReadCavlcResidualBlock(BitReader& reader, int nC, int maxNumCoeff, int32_t* levels, int& totalCoeff);

}  // namespace avci
