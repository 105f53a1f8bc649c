// Stand-in bodies of the horizontal upscalers until the output kernels bring
// the filtered ones: each row is widened in place by repeating the nearest
// source pixel group, working from the right so that no source is overwritten
// before it is read. Drop this file when the filtered upscalers land.
#include <cstring>

#include "corlen/plugin/CorUpscalers.h"

namespace {

// groupBytes bytes hold pixelsPerGroup pixels.
void WidenRows(const CorUpscaleJob* job, int32_t groupBytes, int32_t pixelsPerGroup) {
  const int64_t srcGroups = job->srcWidth / pixelsPerGroup;
  const int64_t dstGroups = job->dstWidth / pixelsPerGroup;
  if (srcGroups <= 0 || dstGroups < srcGroups) return;
  for (int32_t row = 0; row < job->rows; ++row) {
    uint8_t* line = job->dstRows + row * job->dstRowBytes;
    for (int64_t x = dstGroups - 1; x >= 0; --x) {
      const int64_t from = x * srcGroups / dstGroups;
      std::memmove(line + x * groupBytes, line + from * groupBytes, size_t(groupBytes));
    }
  }
}

}  // namespace

void CorUpscale43_2vuy(const CorUpscaleJob* job) { WidenRows(job, 4, 2); }
void CorUpscale32_2vuy(const CorUpscaleJob* job) { WidenRows(job, 4, 2); }
void CorUpscale43_v216(const CorUpscaleJob* job) { WidenRows(job, 8, 2); }
void CorUpscale32_v216(const CorUpscaleJob* job) { WidenRows(job, 8, 2); }
void CorUpscale43_Quad8(const CorUpscaleJob* job) { WidenRows(job, 4, 1); }
void CorUpscale32_Quad8(const CorUpscaleJob* job) { WidenRows(job, 4, 1); }
void CorUpscale43_b64a(const CorUpscaleJob* job) { WidenRows(job, 8, 1); }
void CorUpscale32_b64a(const CorUpscaleJob* job) { WidenRows(job, 8, 1); }
void CorUpscale43_y416(const CorUpscaleJob* job) { WidenRows(job, 8, 1); }
void CorUpscale32_y416(const CorUpscaleJob* job) { WidenRows(job, 8, 1); }
