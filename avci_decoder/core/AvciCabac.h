// The CABAC slice-data decoder: the arithmetic decoding engine with its 460
// context models, and the macroblock layer and residual blocks of I slices in
// 4:2:0 and 4:2:2, frame, field and MBAFF pictures.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciSliceDecoder.h"

namespace avci {

constexpr int kCabacContexts = 460;

struct CabacEngineState;

// A context model's pStateIdx and valMPS in one byte: 2 * pStateIdx + valMPS.
struct CabacContextModel {
  uint8_t state = 0;
  int pStateIdx() const { return state >> 1; }
  int valMPS() const { return state & 1; }
};

class CabacDecoder final : public SliceDataMbLayerDecoder {
 public:
  // Keeps the reader and drops the bits up to the next byte boundary
  // (cabac_alignment_one_bit).
  void bindReader(BitReader& r);
  void startSlice(const SequenceParameterSet& sps, const SliceHeader& header, int sliceQp) override;
  int decodeSliceData(MacroblockRecord& record, SliceWorker& worker) override;
  bool moreSliceData() override { return !endOfSlice_; }

  // The engine, public for the tests.
  void initEngine();
  void initContexts(int sliceQp);
  [[gnu::always_inline]] int decodeDecision(int ctxIdx);
  [[gnu::always_inline]] int decodeBypass();
  int decodeTerminate();
  const CabacContextModel& model(int ctxIdx) const { return contexts_[ctxIdx]; }
  uint32_t codIRange() const { return codIRange_; }

 private:
  int decodeMbTypeI(const NeighbourContext& n);
  int decodeCodedBlockPattern(const NeighbourContext& n);
  // The residual's elements read with the engine in `e` (the macroblock's
  // residual keeps it in locals).
  int decodeCodedBlockFlag(CabacEngineState& e, const NeighbourContext& n, int cat, int plane, int blk);
  // The positions of the nonzero coefficients of one block (count of them)
  // and their levels (the DC blocks: levels 0 to numCoeff - 1, zeros
  // included); 1 when a level is longer than any this decoder's sample depths
  // allow.
  int decodeResidualBlock(CabacEngineState& e, int cat, int numCoeff, bool field, int32_t* levels,
                          uint8_t* significant, int& count);
  int decodeResidualWith(CabacEngineState& e, MacroblockRecord& record, NeighbourContext& n);
  int decodeResidual(MacroblockRecord& record, NeighbourContext& n);

  uint32_t codIRange_ = 510;
  uint32_t codIOffset_ = 0;
  CabacContextModel contexts_[kCabacContexts];
  uint8_t prevQpDeltaNonZero_ = 0;
  uint8_t endOfSlice_ = 0;
  int64_t endBit_ = 0;  // bit size of the slice data
};

}  // namespace avci
