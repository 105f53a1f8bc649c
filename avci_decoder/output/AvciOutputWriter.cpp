// The output writer: the selection tables, the binding of a frame's
// destination, the finishing pass and the planar 16-bit writer.
#include "avci_decoder/output/AvciOutputWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "avci_decoder/output/AvciFrameFinishing.h"
#include "avci_decoder/output/AvciOutputKernels.h"
#include "avci_decoder/output/AvciRowWriters.h"
#include "avci_decoder/output/AvciUpscale.h"
#include "avci_decoder/output/internal/AvciOutputMembers.h"
#include "avci_decoder/output/internal/AvciPlanarRows.h"
#include "platform/dispatch/dispatch.h"

namespace avci {

// 'v210' yields 0 here because six pixels share 16 bytes; OutputRowBytes handles it before asking.
// An unknown format also yields 0, which DestinationFits turns into a refusal.
int32_t OutputBytesPerPixel(uint32_t f) {
  switch (f) {
    case kPixel2vuy: return 2;
    case kPixelV216:
    case kPixelW216:
    case kPixelR408: return 4;
    case kPixelY416:
    case kPixelB64a: return 8;
    case kPixelR4fl: return 16;
    default: return 0;
  }
}

int64_t OutputRowBytes(uint32_t f, int64_t width) {
  if (width <= 0) return 0;
  if (f == kPixelV210) return (width + 5) / 6 * 16;
  return width * OutputBytesPerPixel(f);
}

namespace {
void WritePlanar420(const MbRowOutput* b);
void WritePlanar422(const MbRowOutput* b);
void WritePlanar444(const MbRowOutput* b);
// The reference writers store nothing past the caches.
void FenceStreamsReference() {}
}  // namespace

// Has to run before the vector fill functions: they replace only the slots they implement, and
// whatever they leave alone must already hold a working member.
void AvciOutputKernelsInitReference(AvciOutputKernels* k) {
  k->write422To2vuyFull8 = Write422To2vuyFull8;
  k->write422To2vuyFull10 = Write422To2vuyFull10;
  k->write422To2vuyQuarter8 = Write422To2vuyQuarter8;
  k->write422To2vuyQuarter10 = Write422To2vuyQuarter10;
  k->write422ToR408Full8 = Write422ToR408Full8;
  k->write422ToR408Full10 = Write422ToR408Full10;
  k->write422ToR408Quarter8 = Write422ToR408Quarter8;
  k->write422ToR408Quarter10 = Write422ToR408Quarter10;
  k->write422ToY416Full8 = Write422ToY416Full8;
  k->write422ToY416Full10 = Write422ToY416Full10;
  k->write422ToR4flFull8 = Write422ToR4flFull8;
  k->write422ToR4flFull10 = Write422ToR4flFull10;
  k->write422ToV216Full8 = Write422ToV216Full8;
  k->write422ToV216Full10 = Write422ToV216Full10;
  k->write420To2vuyFull = Write420To2vuyFull;
  k->write420To2vuyFullMbaff = Write420To2vuyFullMbaff;
  k->write420To2vuyQuarter = Write420To2vuyQuarter;
  k->write420ToR408Full = Write420ToR408Full;
  k->write420ToR408FullMbaff = Write420ToR408FullMbaff;
  k->write420ToR408Quarter = Write420ToR408Quarter;
  k->write420ToY416Full = Write420ToY416Full;
  k->write420ToY416FullMbaff = Write420ToY416FullMbaff;
  k->write420ToR4flFull = Write420ToR4flFull;
  k->write420ToR4flFullMbaff = Write420ToR4flFullMbaff;
  k->write420ToV216Full = Write420ToV216Full;
  k->write420ToV216FullMbaff = Write420ToV216FullMbaff;
  k->write444To2vuyFull10 = Write444To2vuyFull10;
  k->write444To2vuyFull12 = Write444To2vuyFull12;
  k->write444To2vuyQuarter10 = Write444To2vuyQuarter10;
  k->write444To2vuyQuarter12 = Write444To2vuyQuarter12;
  k->write444ToR408Full10 = Write444ToR408Full10;
  k->write444ToR408Full12 = Write444ToR408Full12;
  k->write444ToR4flFull10 = Write444ToR4flFull10;
  k->write444ToR4flFull12 = Write444ToR4flFull12;
  k->write444ToV216Full10 = Write444ToV216Full10;
  k->write444ToV216Full12 = Write444ToV216Full12;
  k->write444ToY416Full10 = Write444ToY416Full10;
  k->write444ToY416Full12 = Write444ToY416Full12;
  k->write444ToR4flQuarter = Write444ToR4flQuarter;
  k->writePlanar420 = WritePlanar420;
  k->writePlanar422 = WritePlanar422;
  k->writePlanar444 = WritePlanar444;
  k->fenceStreams = FenceStreamsReference;
  // The seam, packing and conversion slots come from the finishing code and the upscaler's from
  // its own, so these two calls complete the table.
  out::InitFinishingReference(k);
  out::InitUpscaleReference(k);
}

const AvciOutputKernels& AvciReferenceOutputKernels() {
  // Built once on the first call, which the language makes safe between threads, and constant from
  // then on, so the returned reference can be kept for the life of the program.
  static const AvciOutputKernels table = [] {
    AvciOutputKernels k{};
    AvciOutputKernelsInitReference(&k);
    return k;
  }();
  return table;
}

namespace {

// The two spellings that select the 8-bit writers, and only when the chroma format is 4:2:2.
constexpr uint32_t kXfi8 = FourCC('x', 'f', 'i', '8'), kXfi8Capital = FourCC('X', 'f', 'i', '8');
constexpr uint32_t kXf4c = FourCC('x', 'f', '4', 'c'), kAi44 = FourCC('a', 'i', '4', '4');
// Forces 4:4:4 in SelectRowWriter like the two types above, but keeps the 10-bit depth class where
// those two get 12.
constexpr uint32_t kXf4a = FourCC('x', 'f', '4', 'a');

// These two formats are made in two steps: the row writers fill a 16-bit 4:2:2 scratch picture,
// and the finishing pass turns it into the destination's rows.
bool UsesScratch(uint32_t f) { return f == kPixelB64a || f == kPixelV210; }
// The scratch formats count as 16-bit 4:2:2 because this test picks the row writer, and for them
// the writer's target is the scratch picture.
bool Is16Bit422(uint32_t f) {
  return f == kPixelV210 || f == kPixelV216 || f == kPixelW216 || f == kPixelB64a;
}

const AvciOutputKernels& KernelsOf(const OutputWriter& w) {
  return w.kernels ? *w.kernels : AvciReferenceOutputKernels();
}

// The writers that make a quarter-size picture; every other writer writes
// full-size lines.
bool IsQuarterWriter(const AvciOutputKernels& k, RowWriter r) {
  // Compares function pointers, so the table passed in must be the one the writer was chosen from;
  // a vector tier may hold different functions in the same slots.
  for (RowWriter q : {k.write422To2vuyQuarter8, k.write422To2vuyQuarter10, k.write422ToR408Quarter8,
                      k.write422ToR408Quarter10, k.write420To2vuyQuarter, k.write420ToR408Quarter,
                      k.write444To2vuyQuarter10, k.write444To2vuyQuarter12, k.write444ToR4flQuarter})
    if (r == q) return true;
  return false;
}

// The upscaler of a destination format: only the one of its own layout.
Upscaler UpscalerOf(uint32_t f) {
  switch (f) {
    case kPixel2vuy: return AnamorphicUpscale2vuy;
    case kPixelV216: return AnamorphicUpscaleV216;
    case kPixelR408: return AnamorphicUpscaleR408;
    default: return nullptr;
  }
}

// Whether the destination's rows take everything the frame writes into them:
// whole macroblocks of the padded coded width, the seam smoothing's units, the
// packed or converted rows and the upscaler's widened rows.
bool DestinationFits(const OutputWriter& w, const OutputDestination& d, int scaleLevel) {
  // The limit on rowBytes keeps the row size within a signed 32-bit value.
  if (d.baseAddress == nullptr || d.width <= 0 || d.height <= 0 || d.rowBytes > size_t(INT32_MAX) ||
      w.codedWidth <= 0)
    return false;
  const int shift = scaleLevel == 3 ? 1 : 0;
  // Row writers store whole macroblocks, so the coded width is rounded up to 16 and then halved at
  // scale level 3. A coded width of 1000 writes 1008 pixels a row, or 504 at level 3.
  const int64_t written = ((int64_t(w.codedWidth) + 15) & ~int64_t(15)) >> shift;
  const int64_t decoded = int64_t(w.codedWidth) >> shift;
  // With a scratch picture the padded macroblocks land there, so the destination needs room only
  // for its own finished width.
  int64_t need = OutputRowBytes(d.pixelFormat, UsesScratch(d.pixelFormat) ? d.width : written);
  // Seam smoothing runs over the destination width in units of up to 8 pixels, which can reach
  // past the written macroblocks: a width of 1926 needs room for 1928.
  if (w.chromaFormat == 1 && scaleLevel == 1 && !UsesScratch(d.pixelFormat))
    need = std::max(need, OutputRowBytes(d.pixelFormat, (int64_t(d.width) + 7) & ~int64_t(7)));
  if (d.upscaler != nullptr) {
    // An upscaler works on the pixels in place, so one made for another layout is refused.
    if (d.upscaler != UpscalerOf(d.pixelFormat)) return false;
    need = std::max(need, UpscaledRowBytes(d.pixelFormat, int32_t(decoded)));
  }
  // A need of 0 means the format has no known row size, and it is refused here instead of passing
  // as a fit.
  return need > 0 && int64_t(d.rowBytes) >= need;
}

// The scratch picture starts on a cache line and its rows are whole lines
// (multiples of 64 bytes), so that each macroblock's 16 pixels of a row fill
// one line and the writers can store them past the caches.
constexpr size_t kScratchAlignment = 64;

// The memory comes from the aligned form of new, so it must go back through the aligned delete
// with the same alignment. Resetting the struct makes a second call harmless, as deleting null
// does nothing.
void FreeScratch(OutputDestination& scratch) {
  ::operator delete[](scratch.baseAddress, std::align_val_t(kScratchAlignment));
  scratch = OutputDestination{};
}

// The scratch picture for a destination: 'w216' rows as wide as the
// destination and the writers' padded macroblocks.
bool MakeScratch(OutputWriter& w, const OutputDestination& d, int scaleLevel) {
  const int shift = scaleLevel == 3 ? 1 : 0;
  const int64_t written = ((int64_t(w.codedWidth) + 15) & ~int64_t(15)) >> shift;
  // Takes the wider of the destination and the padded macroblocks, because the writers fill one
  // and the conversion reads the other. Rounding to 16 pixels of 4 bytes makes each row a multiple
  // of 64 bytes.
  const int64_t width = (std::max<int64_t>(d.width, written) + 15) & ~int64_t(15);
  const size_t rowBytes = size_t(width) * 4;
  // A scratch picture of the same size is kept from frame to frame. Its rows may be longer than
  // now needed, so later code has to use the stored rowBytes and not work it out again.
  if (w.scratch.baseAddress && w.scratch.width == d.width && w.scratch.height == d.height &&
      w.scratch.rowBytes >= rowBytes)
    return true;
  FreeScratch(w.scratch);
  // While the counter is above zero, each attempt to allocate is made to fail and uses up one
  // count. Reusing an existing scratch picture does not reach this point.
  if (w.failScratchAllocations > 0) {
    --w.failScratchAllocations;
    return false;
  }
  const size_t bytes = rowBytes * size_t(d.height);
  w.scratch.baseAddress =
      static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(kScratchAlignment), std::nothrow));
  // After a failure the scratch stays in its empty state, since the old one was released above and
  // the other fields are set only on success.
  if (w.scratch.baseAddress == nullptr) return false;
  w.scratch.rowBytes = rowBytes;
  w.scratch.pixelFormat = kPixelW216;
  w.scratch.width = d.width;
  w.scratch.height = d.height;
  return true;
}

}  // namespace

int SampleDepthClass(uint32_t codecType, int chromaFormat) {
  // The codec type counts only together with its chroma format: the same type with another format
  // falls through to 10.
  if (chromaFormat == 2 && (codecType == kXfi8 || codecType == kXfi8Capital)) return 8;
  if (chromaFormat == 3 && (codecType == kXf4c || codecType == kAi44)) return 12;
  return 10;
}

RowWriter RowWriterFor(const AvciOutputKernels& k, int chromaFormat, uint32_t f, int scaleLevel,
                       int mbaffFlag, uint32_t codecType) {
  // For 4:2:2 and 4:2:0, each level other than 1 asks for a quarter-size writer. 'y416', 'r4fl'
  // and the 16-bit formats have none there and return their full-size writer regardless;
  // SelectRowWriter rejects that result.
  const bool full = scaleLevel == 1;
  const int depth = SampleDepthClass(codecType, chromaFormat);
  if (chromaFormat == 2) {
    const bool eight = depth == 8;
    if (f == kPixel2vuy)
      return full ? (eight ? k.write422To2vuyFull8 : k.write422To2vuyFull10)
                  : (eight ? k.write422To2vuyQuarter8 : k.write422To2vuyQuarter10);
    if (f == kPixelR408)
      return full ? (eight ? k.write422ToR408Full8 : k.write422ToR408Full10)
                  : (eight ? k.write422ToR408Quarter8 : k.write422ToR408Quarter10);
    if (f == kPixelY416) return eight ? k.write422ToY416Full8 : k.write422ToY416Full10;
    if (f == kPixelR4fl) return eight ? k.write422ToR4flFull8 : k.write422ToR4flFull10;
    if (Is16Bit422(f)) return eight ? k.write422ToV216Full8 : k.write422ToV216Full10;
    return nullptr;
  }
  if (chromaFormat == 1) {
    // The MBAFF flag matters only for full-size 4:2:0 output. The quarter-size writers are shared
    // by both kinds of picture.
    const bool mbaff = mbaffFlag != 0;
    if (f == kPixel2vuy)
      return !full ? k.write420To2vuyQuarter : mbaff ? k.write420To2vuyFullMbaff : k.write420To2vuyFull;
    if (f == kPixelR408)
      return !full ? k.write420ToR408Quarter : mbaff ? k.write420ToR408FullMbaff : k.write420ToR408Full;
    if (f == kPixelY416) return mbaff ? k.write420ToY416FullMbaff : k.write420ToY416Full;
    if (f == kPixelR4fl) return mbaff ? k.write420ToR4flFullMbaff : k.write420ToR4flFull;
    if (Is16Bit422(f)) return mbaff ? k.write420ToV216FullMbaff : k.write420ToV216Full;
    return nullptr;
  }
  // Reached for each chroma format other than 1 and 2. Unlike the branches above, this one tells
  // levels 1 and 3 apart and returns null for the rest.
  const bool twelve = depth == 12;
  if (scaleLevel == 1) {
    if (f == kPixel2vuy) return twelve ? k.write444To2vuyFull12 : k.write444To2vuyFull10;
    if (f == kPixelR408) return twelve ? k.write444ToR408Full12 : k.write444ToR408Full10;
    if (f == kPixelR4fl) return twelve ? k.write444ToR4flFull12 : k.write444ToR4flFull10;
    if (Is16Bit422(f)) return twelve ? k.write444ToV216Full12 : k.write444ToV216Full10;
    if (f == kPixelY416) return twelve ? k.write444ToY416Full12 : k.write444ToY416Full10;
    return nullptr;
  }
  if (scaleLevel == 3) {
    if (f == kPixel2vuy) return twelve ? k.write444To2vuyQuarter12 : k.write444To2vuyQuarter10;
    // One writer serves both sample depths here, so the depth class is not consulted.
    if (f == kPixelR4fl) return k.write444ToR4flQuarter;
  }
  return nullptr;
}

void InitOutputWriter(OutputWriter& w, int chromaFormat, int mbaffFlag, int codedWidth, uint32_t codecType,
                      const AvciOutputKernels* kernels) {
  // The scratch fields are cleared without being freed, so a writer that already owns a scratch
  // picture must go through DestroyOutputWriter before it is set up again.
  w.chromaFormat = chromaFormat;
  w.mbaffFlag = mbaffFlag;
  w.codedWidth = codedWidth;
  w.codecType = codecType;
  w.kernels = kernels;
  w.scaleLevel = 0;
  w.rowWriter = nullptr;
  w.scratch = OutputDestination{};
}

void DestroyOutputWriter(OutputWriter& w) { FreeScratch(w.scratch); }

bool SelectRowWriter(OutputWriter& w, const OutputDestination& d, int scaleLevel) {
  // These codec types are 4:4:4 whatever format the writer was set up with. The change stays in
  // the writer, so FinishLines then skips the 4:2:0 seam smoothing too.
  if (w.codecType == kXf4c || w.codecType == kXf4a || w.codecType == kAi44) w.chromaFormat = 3;
  w.destination = d;
  w.scaleLevel = scaleLevel;
  // Stays null until every check below has passed. FinishOutputFrame returns at once on a null
  // writer, so a failed selection cannot lead to finishing an unsuitable destination.
  w.rowWriter = nullptr;
  const AvciOutputKernels& k = KernelsOf(w);
  const RowWriter writer =
      RowWriterFor(k, w.chromaFormat, d.pixelFormat, scaleLevel, w.mbaffFlag, w.codecType);
  // A full-size writer chosen at quarter size would write twice the rows of
  // the destination.
  if (writer == nullptr || (scaleLevel != 1 && !IsQuarterWriter(k, writer))) return false;
  // Checked before the scratch picture is made, so a destination that cannot be used costs no
  // allocation and leaves an existing scratch picture alone.
  if (!DestinationFits(w, d, scaleLevel)) return false;
  if (UsesScratch(d.pixelFormat) && !MakeScratch(w, d, scaleLevel)) return false;
  w.rowWriter = writer;
  return true;
}

namespace {

// The finishing pass over destination lines [first, end): the seams whose
// boundary lies there, then packing or conversion, then the upscaler, each
// line touched by no other band.
void FinishLines(const OutputWriter& w, int32_t first, int32_t end) {
  const AvciOutputKernels& k = KernelsOf(w);
  const OutputDestination& d = w.destination;
  const bool scratch = UsesScratch(d.pixelFormat);
  // Quarter-size pictures are not smoothed. Where smoothing applies it has to come first, since
  // packing, conversion and upscaling read the chroma it changes.
  if (w.chromaFormat == 1 && w.scaleLevel == 1) {
    if (scratch) {
      SmoothChromaSeamsOfLines(k, kPixelV216, w.mbaffFlag != 0, w.scratch.baseAddress, w.scratch.rowBytes,
                               d.width, d.height, first, end);
    } else {
      SmoothChromaSeamsOfLines(k, d.pixelFormat, w.mbaffFlag != 0, d.baseAddress, d.rowBytes, d.width,
                               d.height, first, end);
    }
  }
  // Packing and conversion work on separate rows, so both pointers move to the band's first line
  // and the row count becomes end - first.
  const uint8_t* source = scratch ? w.scratch.baseAddress + size_t(first) * w.scratch.rowBytes : nullptr;
  uint8_t* destination = d.baseAddress + size_t(first) * d.rowBytes;
  if (d.pixelFormat == kPixelV210) {
    W216Tov210(k, source, w.scratch.rowBytes, destination, d.rowBytes, d.width, end - first);
  } else if (d.pixelFormat == kPixelB64a) {
    W216ToB64A(k, source, w.scratch.rowBytes, destination, d.rowBytes, d.width, end - first);
  }
  if (d.upscaler != nullptr) {
    UpscaleJob job;
    // The upscaler widens each row in place: it reads the decoded width from the start of the row
    // and writes the destination width over it. A coded width of 1440 spreads to 1920 pixels,
    // which is why DestinationFits checks the widened size.
    job.sourceBase = job.destinationBase = destination;
    job.sourceWidth = w.scaleLevel == 3 ? w.codedWidth / 2 : w.codedWidth;
    job.sourceRowBytes = job.destinationRowBytes = d.rowBytes;
    job.destinationWidth = d.width;
    job.rows = end - first;
    job.kernels = &k;
    d.upscaler(&job);
  }
}

struct FinishBand {
  const OutputWriter* writer;
  int32_t first, end;
};

// Bands of at least this many lines go to the pool.
constexpr int32_t kFinishBandLines = 64;
// Also the size of the band array on the caller's stack, so the number of bands must not exceed
// it.
constexpr int kMaxFinishBands = 16;

}  // namespace

void FinishOutputFrame(OutputWriter* w) {
  // For planar output the base address points to a PlanarPicture16 and not to pixels, so the
  // finishing pass must not run on it.
  if (w == nullptr || w->rowWriter == nullptr || w->destination.pixelFormat == kPlanar16PixelFormat) return;
  const int32_t height = w->destination.height;
  const bool work = (w->chromaFormat == 1 && w->scaleLevel == 1) || UsesScratch(w->destination.pixelFormat) ||
                    w->destination.upscaler != nullptr;
  // Below 128 lines the last term is at most 1 and the frame is finished on the calling thread.
  // With 1080 lines and a pool of 8, the result is 8 bands.
  const int bands = std::min({kMaxFinishBands, int(dispatch::poolSize()), int(height / kFinishBandLines)});
  if (!work || bands <= 1) {
    FinishLines(*w, 0, height);
    return;
  }
  // Bands begin 8 lines past a multiple of 32, where no seam has a line.
  FinishBand band[kMaxFinishBands];
  int n = 0;
  for (int i = 0; i < bands; ++i) {
    const int32_t first = i == 0 ? 0 : int32_t(int64_t(height) * i / bands) / 32 * 32 + 8;
    if (n > 0 && first <= band[n - 1].first) continue;
    // Each band first runs to the bottom and is cut short when the next one starts, so the bands
    // cover the picture without gaps or overlap.
    if (n > 0) band[n - 1].end = first;
    band[n++] = FinishBand{w, first, height};
  }
  dispatch::Group* group = nullptr;
  // Running out of memory here costs only the parallel work: the whole frame is then finished on
  // this thread.
  try {
    group = dispatch::groupCreate();
  } catch (const std::bad_alloc&) {
    group = nullptr;
  }
  if (group == nullptr) {
    FinishLines(*w, 0, height);
    return;
  }
  // The calling thread takes the first band, and any band that cannot be posted.
  int posted = 1;
  // The count rises only after a post succeeds. If one throws, band[posted] was not handed over,
  // and the loop further down takes it and those after it, so each band is finished once.
  try {
    for (; posted < n; ++posted)
      dispatch::groupPost(group, dispatch::getGlobalQueue(), &band[posted], [](void* p) {
        const auto* b = static_cast<const FinishBand*>(p);
        FinishLines(*b->writer, b->first, b->end);
      });
  } catch (const std::bad_alloc&) {
  }
  FinishLines(*w, band[0].first, band[0].end);
  for (int i = posted; i < n; ++i) FinishLines(*w, band[i].first, band[i].end);
  // The posted work points into the local band array, so the function must not return before the
  // wait ends. The wait also means the frame is complete when the caller gets control back.
  dispatch::groupWait(group);
  dispatch::release(group);
}

namespace {

// Copies the samples of a block row that fall inside the plane's width.
void CopyRow(uint16_t* dst, int dstWidth, int x, const uint16_t* src, int count, int step) {
  // Clips the block on both sides. At x = -4 copying starts with sample 4; at x = 1904 in a plane
  // 1918 wide it stops after 14 of 16 samples.
  const int first = std::max(0, -x), last = std::min(count, dstWidth - x);
  if (step == 1) {
    // A block wholly outside the plane gives last <= first, and the test keeps a negative length
    // from reaching memcpy.
    if (last > first) std::memcpy(dst + x + first, src + first, size_t(last - first) * 2);
    return;
  }
  for (int i = first; i < last; ++i) dst[x + i] = src[i * step];
}

// Luma (and the 4:4:4 planes): rows y + (r << fieldRows).
void WritePlaneRows(const PlanarPicture16& p, int plane, const MbRowOutput& b, const uint16_t* block) {
  // A block wholly inside the plane needs no clipping, so its 16 rows are copied as fixed runs of
  // 32 bytes. The loop below handles blocks at an edge and those with fewer rows.
  if (out::PlanarBlockInside(p, plane, b)) {
    for (int r = 0; r < 16; ++r)
      std::memcpy(p.planes[plane] + out::PlanarLine(b, r) * p.stride[plane] + b.x, block + 16 * r, 32);
    return;
  }
  for (int r = 0; r < b.rowCount && r < 16; ++r) {
    const int line = out::PlanarLine(b, r);
    if (line < 0 || line >= p.height[plane]) continue;
    CopyRow(p.planes[plane] + line * p.stride[plane], p.width[plane], b.x, block + 16 * r, 16, 1);
  }
}

void WriteInterleavedChroma(const PlanarPicture16& p, const MbRowOutput& b, int rows, bool halfHeight) {
  const int cx = b.x / 2;
  if (out::PlanarChromaInside(p, b, rows, halfHeight)) {
    for (int r = 0; r < rows; ++r) {
      const int line = halfHeight ? out::PlanarHalfLine(b, r) : out::PlanarLine(b, r);
      uint16_t* cb = p.planes[1] + line * p.stride[1] + cx;
      uint16_t* cr = p.planes[2] + line * p.stride[2] + cx;
      // Each chroma row holds eight Cb, Cr pairs side by side, 16 values in all, which are split
      // here into the two planes.
      const uint16_t* pairs = b.chroma + 16 * r;
      for (int i = 0; i < 8; ++i) {
        cb[i] = pairs[2 * i];
        cr[i] = pairs[2 * i + 1];
      }
    }
    return;
  }
  for (int r = 0; r < rows; ++r) {
    int line;
    if (!halfHeight) {
      line = out::PlanarLine(b, r);
      if (r >= b.rowCount) break;
    } else {
      line = out::PlanarHalfLine(b, r);
      // A half-height chroma row stands for two luma rows, so the block's row count is compared
      // with 2 * r: 16 rows give 8 chroma rows, and 7 give 4.
      if (2 * r >= b.rowCount) break;
    }
    for (int c = 0; c < 2; ++c) {
      if (line < 0 || line >= p.height[1 + c]) continue;
      // Starting at offset c with a step of 2 picks Cb for the first plane and Cr for the second
      // out of the interleaved row.
      CopyRow(p.planes[1 + c] + line * p.stride[1 + c], p.width[1 + c], cx, b.chroma + 16 * r + c, 8, 2);
    }
  }
}

void WritePlanar420(const MbRowOutput* b) {
  const auto& p = *reinterpret_cast<const PlanarPicture16*>(b->pixels);
  WritePlaneRows(p, 0, *b, b->luma);
  WriteInterleavedChroma(p, *b, 8, true);
}

void WritePlanar422(const MbRowOutput* b) {
  const auto& p = *reinterpret_cast<const PlanarPicture16*>(b->pixels);
  WritePlaneRows(p, 0, *b, b->luma);
  WriteInterleavedChroma(p, *b, 16, false);
}

void WritePlanar444(const MbRowOutput* b) {
  const auto& p = *reinterpret_cast<const PlanarPicture16*>(b->pixels);
  WritePlaneRows(p, 0, *b, b->luma);
  WritePlaneRows(p, 1, *b, b->chroma);
  // In 4:4:4 blocks the chroma is not interleaved: 256 Cb samples come first, followed by 256 Cr
  // samples, each laid out like luma.
  WritePlaneRows(p, 2, *b, b->chroma + 256);
}

}  // namespace

void PlanarPictureStore::allocate(int w, int h, int chromaFormat, uint16_t fill) {
  for (int p = 0; p < 3; ++p) {
    // Plane 0 keeps the full size. A 1920 by 1080 picture gets chroma planes of 960 by 540 for
    // 4:2:0, 960 by 1080 for 4:2:2 and the full size for 4:4:4.
    const int pw = p && chromaFormat != 3 ? w / 2 : w, ph = p && chromaFormat == 1 ? h / 2 : h;
    planes[p].assign(size_t(pw) * size_t(ph), fill);
    // The picture borrows this store's memory, so pointers taken from it must not be used after
    // another allocate. Strides count samples, not bytes.
    picture.planes[p] = planes[p].data();
    picture.stride[p] = pw;
    picture.width[p] = pw;
    picture.height[p] = ph;
  }
  picture.chromaFormat = chromaFormat;
}

void FenceRowStreams(const OutputWriter& w) { KernelsOf(w).fenceStreams(); }

void SelectPlanarOutput(OutputWriter& w, PlanarPicture16* picture) {
  w.destination = OutputDestination{};
  // Only the address is kept, so the picture must stay alive while rows are written.
  // WritePlanar420 and its siblings cast it back from MbRowOutput::pixels.
  w.destination.baseAddress = reinterpret_cast<uint8_t*>(picture);
  w.destination.pixelFormat = kPlanar16PixelFormat;
  w.destination.width = picture->width[0];
  w.destination.height = picture->height[0];
  w.scaleLevel = 1;
  const AvciOutputKernels& k = KernelsOf(w);
  // The choice follows the picture's own chroma format, not the writer's, so the two have to agree
  // for the blocks to be read correctly. No fit check or scratch picture is involved.
  w.rowWriter = picture->chromaFormat == 1   ? k.writePlanar420
                : picture->chromaFormat == 2 ? k.writePlanar422
                                             : k.writePlanar444;
}

}  // namespace avci
