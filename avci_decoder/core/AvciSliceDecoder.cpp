#include "avci_decoder/core/AvciSliceDecoder.h"

#include <cstring>

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciScans.h"

namespace avci {

namespace {

// The 4:2:0 chroma DC values of a component: a fixed count, so that the
// test, the transform and the scaling unroll with constant indices.
void StoreChromaDc420(const AvciDsp& dsp, const ChromaDcScale& s, const int32_t* levels, int32_t* out) {
  int32_t any = 0;
  for (int k = 0; k < 4; ++k) any |= levels[k];
  // No levels: every value transforms and scales to 0.
  if (any == 0) {
    std::memset(out, 0, 4 * sizeof(int32_t));
    return;
  }
  int32_t dc[4];
  std::memcpy(dc, levels, sizeof dc);
  dsp.inverseChromaDcTransform2x2(dc);
  const int64_t scale = s.scale, round = s.round;
  const int down = s.down;
  for (int k = 0; k < 4; ++k) out[k] = ScaleChromaDcValue(dc[k], scale, round, down);
}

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

void SliceDataMbLayerDecoder::storeChromaDc420(MacroblockRecord& rec, const int32_t* levels) const {
  int32_t* out = rec.coefficients[2];
  StoreChromaDc420(*dsp, dequant.chromaDc[0], levels, out);
  StoreChromaDc420(*dsp, dequant.chromaDc[1], levels + 8, out + 8);
}

}  // namespace avci
