// The CABAC slice-data decoder: the arithmetic decoding engine with its 460
// context models, and the macroblock layer and residual blocks of I slices in
// 4:2:0 and 4:2:2, frame, field and MBAFF pictures.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciSliceDecoder.h"
#include "avci_decoder/core/internal/AvciCabacTables.h"

namespace avci {

constexpr int kCabacContexts = 460;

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

  void initContexts(int sliceQp);
  const CabacContextModel& model(int ctxIdx) const { return contexts_[ctxIdx]; }
  // The engine: the 64-bit form, or the one over a bit reader while the
  // offset read at the engine's start is not below its range (damaged data,
  // whose decoding the 64-bit form cannot follow).
  bool referenceEngine() const { return useReference_; }
  uint32_t codIRange() const { return useReference_ ? reference_.range : engine_.range; }

 private:
  // Starts the engine at bit `pos` of the slice data's reader.
  void startEngineAt(int64_t pos);
  // The macroblock's elements up to its residual (end_of_slice_flag and the
  // read position are checked by the caller); 2 for I_PCM, its samples read
  // and pcmEnd_ set.
  template <class Engine>
  int decodeMacroblock(Engine& e, MacroblockRecord& record, SliceWorker& worker);
  template <class Engine>
  int decodeMbTypeI(Engine& e, const NeighbourContext& n);
  template <class Engine>
  int decodeCodedBlockPattern(Engine& e, const NeighbourContext& n);
  template <class Engine>
  int decodeCodedBlockFlag(Engine& e, const NeighbourContext& n, int cat, int plane, int blk);
  // The levels of one block of ctxBlockCat `cat`: into levels 0 to
  // numCoeff - 1 (the DC blocks, zeros included), or each nonzero one handed
  // to store(scanIndex, level); 1 when a level is longer than any this
  // decoder's sample depths allow.
  template <class Engine>
  int decodeDcBlock(Engine& e, int cat, int numCoeff, bool field, int32_t* levels);
  template <class Engine, class Store>
  int decodeResidualBlock(Engine& e, int cat, int numCoeff, bool field, Store&& store);
  template <class Engine>
  int decodeResidualWith(Engine& e, MacroblockRecord& record, NeighbourContext& n);
  template <class Engine>
  int decodeResidual(Engine& e, MacroblockRecord& record, NeighbourContext& n);

  CabacEngine engine_;
  CabacEngineState reference_{};
  bool useReference_ = false;
  CabacContextModel contexts_[kCabacContexts];
  uint8_t prevQpDeltaNonZero_ = 0;
  uint8_t endOfSlice_ = 0;
  int64_t endBit_ = 0;  // bit size of the slice data
  int64_t pcmEnd_ = 0;  // the read position after I_PCM samples
};

}  // namespace avci
