#include "avci_decoder/core/AvciSliceDecoder.h"

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciScans.h"

namespace avci {

namespace {

// Chroma DC level k of 4:2:2 to its place (2 x row + column) in the 2x4 array.
constexpr uint8_t kChromaDc422Scan[8] = {0, 2, 1, 4, 6, 3, 5, 7};

}  // namespace

void SliceDataMbLayerDecoder::storeLumaDc(MacroblockRecord& rec, int plane, const int32_t* levels,
                                          const uint8_t* scan) const {
  int32_t dc[16] = {};
  for (int i = 0; i < 16; ++i) dc[scan[i]] = levels[i];
  dsp->inverseLumaDcTransform(dc);
  // The DC scale: LevelScale(0, 0) with the 8x8 shift.
  const LevelScaler scale(dequant.qp[plane], 6);
  const int ls = dequant.ls4x4[plane][0];
  for (int raster = 0; raster < 16; ++raster)
    rec.coefficients[plane][16 * kBlkIdxRasterMap[raster]] = scale(dc[raster], ls);
}

void SliceDataMbLayerDecoder::storeChromaDc(MacroblockRecord& rec, int c, const int32_t* levels,
                                            int chromaArrayType) const {
  const int count = chromaArrayType == 1 ? 4 : 8;
  int32_t* out = rec.coefficients[2] + 8 * c;
  int32_t any = 0;
  for (int k = 0; k < count; ++k) any |= levels[k];
  // No levels: every value transforms and scales to 0.
  if (any == 0) {
    for (int k = 0; k < count; ++k) out[k] = 0;
    return;
  }
  int32_t dc[8];
  if (count == 4) {
    for (int k = 0; k < 4; ++k) dc[k] = levels[k];
    dsp->inverseChromaDcTransform2x2(dc);
  } else {
    for (int k = 0; k < 8; ++k) dc[kChromaDc422Scan[k]] = levels[k];
    dsp->inverseChromaDcTransform2x4(dc);
  }
  const ChromaDcScale& s = dequant.chromaDc[c];
  for (int k = 0; k < count; ++k) out[k] = ClampCoefficient((dc[k] * s.scale + s.round) >> s.down);
}

}  // namespace avci
