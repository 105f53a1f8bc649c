#include "corlen/output/CorIntermediateRows.h"

void CorConvertIntermediateRows(const CorBlockStorePlan* plan, const uint8_t* intermediate,
                                int32_t intermediateRowBytes, const uint8_t* alpha,
                                uint32_t alphaRowBytes, uint8_t* destRow, int32_t destRowBytes,
                                int32_t width, int32_t rows, int32_t matrixCode,
                                const uint8_t* outputTable) {
  if (rows <= 0) return;
  // Intermediate formats ('w216', 'v216' for RGB) have no writers yet; the
  // selection gives those destinations no kernels, so no row arrives here.
  const CorDestImage* dest = plan->destImage;
  if (dest && dest->upscaler) {
    const CorUpscaleJob job{destRow, width, destRowBytes, destRow, dest->width, destRowBytes, rows};
    dest->upscaler(&job);
  }
}
