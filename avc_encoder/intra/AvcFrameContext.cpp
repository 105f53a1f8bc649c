/*
 * Sets up the memory that both coding passes work in: one frame context, and slice contexts that
 * point into it. AllocateAFrame checks the parameter record, sizes every area, takes a single
 * block and carves it into the context followed by its buffers. AllocateASlice comes second: it
 * copies the geometry, aims its pointers at the frame's shared arrays, and picks kernels and pass
 * functions by chroma format and interlacing. The frame context must outlive the slice contexts
 * made from it, and both calls expect the same parameter record.
 */
#include "avc_encoder/intra/AvcFrameContext.h"

#include <cstring>
#include <new>

#include "avc_encoder/common/AvcMemory.h"
#include "avc_encoder/intra/AvcIntraTables.h"
#include "avc_encoder/intra/AvcPass1Detect.h"
#include "avc_encoder/intra/AvcPass1Estimate.h"
#include "avc_encoder/intra/AvcPass2Slice.h"
#include "platform/system/system.h"

namespace {

constexpr size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }

// The formats' geometry: the plane area is fixed by the raster, and a record
// whose sizes are not one of them is refused.
bool SaneGeometry(const avciEncodingParameters* p) {
  // The width limit also bounds the macroblock count: 4096 x 2160 gives 256 * 135 = 34560, which
  // fits the uint16_t entries of the frame's sliceTable.
  if (!p || p->width == 0 || p->height == 0 || p->width % 16 || p->height % 16 || p->width > 4096)
    return false;
  if (p->height != 1088 && p->height != 720 && p->height != 2160) return false;
  if (p->mbWidth != p->width / 16 || p->macroblockCount != p->mbWidth * (p->height / 16)) return false;
  if (p->macroblockCount % 20 != 0 || p->codedFrameSize == 0) return false;
  // AllocateASlice depends on UHD Class 50 being refused: its choice of chroma conversions only
  // separates 1088 lines from everything else.
  if (p->uhd != (p->height == 2160) || (p->class50 && p->uhd) || (p->interlaced && p->height != 1088))
    return false;
  const int slices = p->uhd ? 8 : 10;
  // The slices must tile the picture in half-open ranges: each starts where the one before ended,
  // none is empty, and the last ends at macroblockCount. After a slice {0, 816} the next has to
  // start at 816.
  uint32_t expectedFirst = 0;
  for (int s = 0; s < slices; ++s) {
    const uint32_t first = p->sliceTable[s][0], end = p->sliceTable[s][1];
    if (first != expectedFirst || end <= first || end > p->macroblockCount) return false;
    // Interlaced pictures are coded in macroblock pairs, and an odd bound would split a pair
    // between two slices.
    if (p->interlaced && (first % 2 || end % 2)) return false;
    expectedFirst = end;
  }
  return expectedFirst == p->macroblockCount;
}

}  // namespace

size_t avciPlaneAreaBytes(uint32_t width, uint32_t height, bool class50) {
  if (height == 1088) return class50 ? 12994560 : 8355840;
  if (height == 720) return class50 ? 5760000 : 3686400;
  // Two samples per pixel, one luma and one from the two half-width chroma planes together, at two
  // bytes each: 3840 x 2160 needs 33177600 bytes.
  return size_t(width) * 2 * height * 2;
}

avciPlanes avciPlanesOf(uint16_t* planes, uint32_t width, uint32_t height, bool class50) {
  avciPlanes p;
  p.luma = planes;
  p.lumaStride = width;
  p.chromaStride = width / 2;
  p.chromaHeight = class50 ? height / 2 : height;
  // Offsets count samples, not bytes. For 1920 x 1088 in 4:2:2, Cb starts at sample 2088960 and Cr
  // 960 * 1088 = 1044480 samples later.
  p.cb = planes + size_t(width) * height;
  p.cr = p.cb + size_t(p.chromaStride) * p.chromaHeight;
  return p;
}

avciFrameContext* AllocateAFrame(const avciEncodingParameters* params, const AvcDsp* dsp,
                                 const avciChromaConversions* conversions) {
  if (!SaneGeometry(params)) return nullptr;
  const int slices = params->uhd ? 8 : 10;
  const size_t fixed = Align16(sizeof(avciFrameContext));
  // Each slice area is as large as a whole coded frame, so a slice's position does not depend on
  // how long the others turn out.
  const size_t sliceAreas = Align16(size_t(params->codedFrameSize) * slices);
  const size_t headerCopy = Align16(size_t(params->codedFrameSize) + 512);
  const size_t records = Align16(size_t(params->macroblockCount) * sizeof(avciMacroblockRecord));
  // Not rounded like the other sizes: the plane sizes of accepted geometries are already multiples
  // of 16, which keeps savedLuma behind them aligned. A new size has to keep this property.
  const size_t planeBytes = avciPlaneAreaBytes(params->width, params->height, params->class50);
  const size_t savedLuma = size_t(params->macroblockCount) * 256 * sizeof(int16_t);
  uint8_t* block = static_cast<uint8_t*>(
      avcAlignedAlloc(fixed + sliceAreas + headerCopy + records + planeBytes + savedLuma));
  if (!block) return nullptr;
  // The empty braces zero the counters and leave reconstruction and the observer null. They do not
  // reach the buffers behind the struct, so the macroblock records are cleared separately below.
  auto* f = new (block) avciFrameContext{};
  // The areas follow one another in the order of the sum passed to the allocator; a new area must
  // be added in both places.
  f->sliceStreams = block + fixed;
  f->headerCopy = f->sliceStreams + sliceAreas;
  f->macroblocks = reinterpret_cast<avciMacroblockRecord*>(f->headerCopy + headerCopy);
  f->planes = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(f->macroblocks) + records);
  f->savedLuma = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(f->planes) + planeBytes);
  std::memset(static_cast<void*>(f->macroblocks), 0, records);
  f->height = params->height;
  f->macroblockCount = params->macroblockCount;
  f->formatCode = params->formatCode;
  f->rateCode = params->rateCode;
  f->class50 = params->class50;
  f->qp = 26;
  f->sliceCount = uint8_t(slices);
  f->uhd = params->uhd;
  // Pictures n mod 3 = 0, 1, 2 carry the third, first and second identification byte.
  f->idBytes[0] = params->identificationBytes[2];
  f->idBytes[1] = params->identificationBytes[0];
  f->idBytes[2] = params->identificationBytes[1];
  f->codedFrameSize = params->codedFrameSize;
  f->sliceBudget = params->sliceBudget;
  if (params->class50) f->binTarget = params->binTarget;
  f->aqParameters = {0, 0, 0};
  for (int s = 0; s < slices; ++s) {
    f->sliceTable[s][0] = params->sliceTable[s][0];
    f->sliceTable[s][1] = params->sliceTable[s][1];
  }
  f->width = params->width;
  f->mbWidth = params->mbWidth;
  f->interlaced = params->interlaced;
  f->planeBytes = planeBytes;
  // The table is copied, so the caller's dsp need not outlive this call.
  if (dsp)
    f->dsp = *dsp;
  else
    avcDspInit(&f->dsp, sys::cpuFlags());
  if (conversions) f->conversions = *conversions;
  return f;
}

avciSliceContext* AllocateASlice(avciFrameContext* frame, const avciEncodingParameters* params) {
  // Only the picture size is compared. The caller must still pass the frame's own record, because
  // class50 and interlaced decide buffer sizes and kernels here.
  if (!frame || !params || params->width != frame->width || params->height != frame->height) return nullptr;
  // Interlaced coding works on macroblock pairs, so the row buffers hold two lines and the columns
  // 32 luma rows. At width 1920 the luma row is 1936 samples, or 3872 when interlaced.
  const size_t w = params->width, twice = params->interlaced ? 2 : 1;
  const size_t lumaRow = (w + 16) * twice, lumaColumn = 16 * twice;
  const size_t chromaRow = (w / 2 + 16) * twice, chromaColumn = (params->class50 ? 8 : 16) * twice;
  const size_t fixed = Align16(sizeof(avciSliceContext));
  // Must list the same buffers with the same rounding as the take() calls below, or the CABAC
  // store behind them would run past the block.
  const size_t lines = Align16(2 * lumaRow) + Align16(2 * lumaColumn) + 2 * Align16(2 * chromaRow) +
                       2 * Align16(2 * chromaColumn);
  uint8_t* block = static_cast<uint8_t*>(avcAlignedAlloc(fixed + lines + kAvciCabacStoreBytes));
  if (!block) return nullptr;
  auto* s = new (block) avciSliceContext{};
  uint8_t* tail = block + fixed;
  auto take = [&](size_t samples) {
    uint16_t* p = reinterpret_cast<uint16_t*>(tail);
    tail += Align16(2 * samples);
    return p;
  };
  s->lumaRowAbove = take(lumaRow);
  s->lumaLeft = take(lumaColumn);
  for (int c = 0; c < 2; ++c) s->chromaRowAbove[c] = take(chromaRow);
  for (int c = 0; c < 2; ++c) s->chromaLeft[c] = take(chromaColumn);
  // After the six buffers, tail points at the reserved store. Its bytes are part of every slice
  // context, but only Class 50 gets a pointer to them.
  if (params->class50) s->cabacStore = reinterpret_cast<avciCabacEngine*>(tail);

  s->width = params->width;
  s->height = params->height;
  s->mbWidth = params->mbWidth;
  s->macroblockCount = params->macroblockCount;
  s->interlaced = params->interlaced;
  s->class50 = params->class50;
  s->codedFrameSize = params->codedFrameSize;
  s->sliceBudget = params->sliceBudget;
  s->quant4x4 = params->quant4x4;
  s->quant8x8 = params->quant8x8;
  s->lumaOffsets = params->interlaced ? Y_LevelOffset_i : Y_LevelOffset_p;
  s->chromaOffsets = params->interlaced ? C_LevelOffset_i : C_LevelOffset_p;
  s->qpDiv6 = kAvciQpDiv6;
  s->qpMod6 = kAvciQpMod6;

  // These are pointers, so all slice contexts of a frame share the data and see later changes to
  // it, whereas qp below is a copy taken now.
  s->macroblocks = frame->macroblocks;
  s->savedLuma = frame->savedLuma;
  s->sliceStreams = frame->sliceStreams;
  s->sliceResults = frame->sliceResults;
  s->bitSamples = frame->bitSamples;
  s->aqParameters = &frame->aqParameters;
  s->activityHistograms = frame->activityHistograms;
  s->sliceTable = frame->sliceTable;
  if (params->class50) {
    s->workerFlags = frame->workerFlags;
    s->binCounts = frame->binCounts;
    s->binSamples = frame->binSamples;
  }
  s->planes = frame->planes;
  s->qp = frame->qp;
  s->frame = frame;

  const AvcDsp& d = frame->dsp;
  s->dsp = &d;
  avciSliceKernels& k = s->kernels;
  for (int m = 0; m < kAvciLumaModes; ++m) {
    k.lumaCost[m] = d.lumaCost[m];
    k.lumaPredict[m] = d.lumaPredict8[m];
    k.pass2LumaPredict[m] = d.lumaPredict16[m];
  }
  // The chroma format is resolved once here, 4:2:0 for Class 50 and 4:2:2 otherwise, so callers
  // index by mode alone.
  for (int m = 0; m < kAvciChromaModes; ++m) {
    k.chromaPredict[m] = params->class50 ? d.chromaPredict8_420[m] : d.chromaPredict8_422[m];
    k.chromaCost[m] = params->class50 ? d.chromaCost420[m] : d.chromaCost422[m];
    k.pass2ChromaPredict[m] = params->class50 ? d.chromaPredict16_420[m] : d.chromaPredict16_422[m];
  }
  if (params->class50) {
    const avciChromaConversions& c = frame->conversions;
    // Height alone decides, so progressive 1088-line pictures take the 1080i kernels too. If the
    // frame was allocated without conversions, these stay empty.
    s->recover422To420 = params->height == 1088 ? c.Dub1080i_422To420 : c.Dub720p_422To420;
    s->filter422To420 = params->height == 1088 ? c.Pic1080i_422To420 : c.Pic720p_422To420;
  }
  // Detection differs only by interlacing, while the estimate and pass 2 also depend on the class.
  k.pass1Detect = params->interlaced ? pass1_detect_one_slice_MBAFF : pass1_detect_one_slice_NOMBAFF;
  k.pass1Encode = avciPass1EstimateFunction(params->interlaced, params->class50);
  k.pass2Encode = avciPass2SliceFunction(params->interlaced, params->class50);
  return s;
}
