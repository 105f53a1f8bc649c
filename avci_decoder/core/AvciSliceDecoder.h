// The abstract slice-data decoder that CABAC and CAVLC slices share, with the
// dequantisation parameters of the current macroblock's QP.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciBitReader.h"
#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciMacroblock.h"
#include "avci_decoder/core/AvciParameterSets.h"

namespace avci {

struct SliceWorker;

// The scaling of a component's chroma DC values after their transform,
// (f x scale + round) >> down, worked out once for a QP.
struct ChromaDcScale {
  int64_t scale = 0;
  int64_t round = 0;
  int32_t down = 0;
};

// Per plane (Y, Cb, Cr): QP' and the LevelScale rows of QP' % 6; the chroma DC
// scales of Cb and Cr. derivedQp is the QP'Y they were derived for (-1: none,
// as at a slice start), so that a macroblock that keeps the QP derives nothing.
struct DequantParams {
  int32_t qp[3] = {};
  const int16_t* ls4x4[3] = {};
  const int16_t* ls8x8[3] = {};
  const DequantTables* tables = nullptr;
  ChromaDcScale chromaDc[2];
  int32_t derivedQp = -1;
};

class SliceDataMbLayerDecoder {
 public:
  virtual ~SliceDataMbLayerDecoder() = default;
  virtual void startSlice(const SequenceParameterSet& sps, const SliceHeader& header, int sliceQp) = 0;
  // Decodes one macroblock into the record: 0, or 1 when the data is damaged.
  virtual int decodeSliceData(MacroblockRecord& record, SliceWorker& worker) = 0;
  virtual bool moreSliceData() = 0;

  BitReader* reader = nullptr;
  const SequenceParameterSet* sps = nullptr;
  const SliceHeader* sliceHeader = nullptr;
  uint32_t mbaffFrameFlag = 0;
  uint32_t pairFieldFlag = 0;
  uint32_t fieldPicture = 0;  // field_pic_flag: every macroblock uses the field scans and contexts
  const AvciDsp* dsp = nullptr;
  DequantParams dequant;

 protected:
  // The Intra16x16 DC levels of a plane (scan order) through the luma DC
  // transform and scaling into position 0 of each 4x4 block.
  void storeLumaDc(MacroblockRecord& record, int plane, const int32_t* levels, const uint8_t* scan) const;
  // The chroma DC levels of both components (parse order, Cb's from 0 and
  // Cr's from 8; 0 for a component without any) through the 2x2 or 2x4
  // transform and scaling into the record's DC values. Inline: 4:2:2 is one
  // kernel call (levels of 0 transform and scale to 0, so no test for them
  // pays).
  void storeChromaDc(MacroblockRecord& record, const int32_t* levels, int chromaArrayType) const {
    if (chromaArrayType == 1)
      storeChromaDc420(record, levels);
    else
      dsp->scaleChromaDc2x4Pair(levels, record.coefficients[2], dequant.chromaDc);
  }

 private:
  void storeChromaDc420(MacroblockRecord& record, const int32_t* levels) const;
};

// Dequantised values are kept within what a conforming stream can hold (far
// inside), so that the transforms never overflow 32 bits on damaged input.
constexpr int32_t kCoefficientLimit = 1 << 21;
inline int32_t ClampCoefficient(int64_t v) {
  return int32_t(v > kCoefficientLimit ? kCoefficientLimit : v < -kCoefficientLimit ? -kCoefficientLimit : v);
}

// A chroma DC value after its transform, scaled: (f x scale + round) >> down.
inline int32_t ScaleChromaDcValue(int32_t f, int64_t scale, int64_t round, int down) {
  return ClampCoefficient((f * scale + round) >> down);
}

// (level x scale) with the shift s = base - qp / 6: rounded right shift when
// s > 0, left shift otherwise. base 4 for 4x4 blocks, 6 for 8x8 blocks and the
// luma and 4:2:2 chroma DC.
inline int32_t ScaleLevel(int32_t level, int scale, int qp, int base) {
  const int s = base - qp / 6;
  const int64_t v = int64_t(level) * scale;
  return ClampCoefficient(s > 0 ? (v + (int64_t(1) << (s - 1))) >> s : v * (int64_t(1) << -s));
}

// ScaleLevel with its shift worked out once for a block kind and QP': the
// same values, for the coefficients of a macroblock's blocks.
struct LevelScaler {
  int up = 0, down = 0;  // left shift folded into the scale, rounded right shift
  int64_t round = 0;
  LevelScaler(int qp, int base) {
    const int s = base - qp / 6;
    up = s < 0 ? -s : 0;
    down = s > 0 ? s : 0;
    round = down > 0 ? int64_t(1) << (down - 1) : 0;
  }
  int32_t operator()(int32_t level, int scale) const {
    return ClampCoefficient((int64_t(level) * (int64_t(scale) << up) + round) >> down);
  }
};

}  // namespace avci
