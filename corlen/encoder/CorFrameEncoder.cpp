/*
 * Codes one source picture into a slice-based bitstream: encodePicture lays out the slices, runs
 * two or three passes on the worker pool with one job per macroblock row, then joins the slice
 * data behind a header and a size table. The first pass codes alpha, converts the pixels and
 * leaves transform coefficients in the slices; later passes code from those coefficients without
 * reading the source again. Between passes CorRateControl reads the slice sizes and sets indices
 * and budgets, so a pass must have ended before the next one is planned.
 */
#include "corlen/encoder/internal/CorFrameEncoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "corlen/common/CorFrameFormat.h"
#include "corlen/common/CorMemory.h"
#include "corlen/common/CorPixelFormat.h"
#include "corlen/dsp/CorForwardTransform.h"
#include "corlen/encoder/internal/CorAlphaEncoder.h"
#include "corlen/encoder/internal/CorRateControl.h"
#include "corlen/encoder/internal/CorReciprocalTable.h"
#include "corlen/encoder/internal/CorSliceCoder.h"

namespace {

// Relaxed order is enough because no other data depends on these counts; a snapshot taken during
// encoding can mix values of different moments.
std::atomic<uint64_t> gPictures{0}, gSearched{0}, gThirdPass{0};

// Per-task state of one pass, in a cache-line aligned block.
struct CorEncodeWorker {
  CorScratch rows;  // 16 prepared source rows
  CorReciprocalTable table;
  // Levels of one slice, sized for the widest slice with the most blocks. CorCodeSlice fills it
  // anew before coding, so nothing in it carries over between slices or passes.
  alignas(16) uint16_t quantised[kCorMaxSliceMacroblocks * kCorMaxBlocksPerMacroblock * 64];

  // Makes room for 16 rows of rowBytes.
  uint8_t* reserveRows(int64_t rowBytes) { return rows.reserve(size_t(16) * size_t(rowBytes)); }
};

// 1918 pixels of 4 bytes give 7672 bytes, rounded up to 7680.
inline int64_t RoundUp16(int64_t n) { return (n + 15) & ~int64_t(15); }

bool IsRgbConvertedFor422(uint32_t f) { return CorPixelFormatOf(f).encode422ThroughV216; }
bool IsLowPassedFor422(uint32_t f) { return CorPixelFormatOf(f).encode422LowPass; }

// Fetches each macroblock as blocksPerMB blocks of 64 values and transforms them in place in the
// slice's own storage, where the later passes find them. rowData points to the start of the
// macroblock row, not of the slice.
void TransformSlice(const CorFrameEncoder* fe, const CorEncodeJob* job, const uint8_t* rowData,
                    int32_t bytesPer16Pixels, int64_t rowBytes, CorSliceState* slice) {
  const CorBlockFetch fetch = fe->conversion.blockFetch;
  const CorForwardDCTFunction dct = fe->dsp->forwardDCT;
  int16_t* out = slice->coefficients;
  const int32_t n = 1 << slice->log2Width;
  for (int32_t m = 0; m < n; ++m) {
    const int32_t x = slice->mbX + m;
    const uint8_t* src = rowData + int64_t(bytesPer16Pixels) * x;
    // The last macroblock can reach past the picture: at width 1918, macroblock 119 starts at
    // pixel 1904 and has 14 real columns.
    const int32_t columns = std::min(16, fe->width - 16 * x);
    fetch(src, out, job->rows, columns, rowBytes, fe->conversion.matrixCode, fe->conversion.gammaTable);
    for (int32_t b = 0; b < fe->blocksPerMB; ++b, out += 64) dct(out, out);
  }
}

void CorEncodeRow(CorEncodeWorker* worker, CorEncodeJob* job) {
  const CorFrameEncoder* fe = job->owner;
  CorSliceCoding coding;
  coding.headerBytes = fe->headerBytes;
  coding.blocksPerMb = fe->blocksPerMB;
  coding.interlaced = fe->pictureKind != 3;
  coding.dsp = fe->dsp;
  // State 1 marks passes 2 and 3: the coefficients of pass 1 are still in the slices, so nothing
  // is converted or transformed again.
  if (job->state == 1) {
    for (int32_t i = 0; i < job->sliceCount; ++i)
      CorCodeSlice(&worker->table, worker->quantised, coding, job->slices[i]);
    return;
  }

  const CorSourceImage* source = job->source;
  const uint32_t format = source->pixelFormat;
  // 1. Alpha, from the caller's rows.
  const CorAlphaEncoderInfo* alpha = fe->alpha;
  // Alpha is coded in pass 1 because encodePicture must subtract its size from the room before the
  // colour budget is set.
  for (int32_t i = 0; i < job->sliceCount; ++i) {
    CorSliceState* s = job->slices[i];
    s->alphaBytes = 0;
    s->alphaOpaque = 1;
    if (alpha && alpha->alphaType != 0 && alpha->encode) {
      const int32_t span = 16 << s->log2Width;
      const int32_t w = std::min(fe->width - 16 * s->mbX, span);
      // Padding up to the slice's right edge: at width 1918 the slice at macroblock 112 spans 128
      // pixels, so w = 126 and p = 2.
      const int32_t p = span - w > 0 ? span - w : 0;
      const uint8_t* src = job->rowData + int64_t(job->bytesPer16Pixels / 16) * 16 * s->mbX;
      s->alphaBytes = alpha->encode(src, source->bytesPerRow, s->alphaData, s->alphaCapacity, w, p, job->rows,
                                    &s->alphaOpaque, alpha->sampleOffset);
    }
  }

  // 2-3. Rows the fetch reads: the caller's, or prepared in the worker's buffer.
  const uint8_t* rowData = job->rowData;
  int32_t bytesPer16 = job->bytesPer16Pixels;
  int64_t rowBytes = source->bytesPerRow;
  // Unpacked rows take 4 bytes per pixel, hence 64 per 16 pixels. encodePicture selects the v216
  // fetch for this case and the next one, so the conditions in both places must stay in step.
  if (format == kCorPixelV210) {
    const int64_t bufferRowBytes = RoundUp16(int64_t(fe->width) * 4);
    uint8_t* buffer = worker->reserveRows(bufferRowBytes);
    CorUnpackV210(*fe->dsp, job->rowData, source->bytesPerRow, buffer, bufferRowBytes, fe->width, job->rows);
    rowData = buffer;
    bytesPer16 = 64;
    rowBytes = bufferRowBytes;
  } else if (fe->is422 && IsRgbConvertedFor422(format)) {
    const int64_t bufferRowBytes = RoundUp16(int64_t(fe->width) * 4);
    uint8_t* buffer = worker->reserveRows(bufferRowBytes);
    CorConvertRowsToV216(*fe->dsp, format, job->rowData, source->bytesPerRow, buffer, bufferRowBytes,
                         fe->width, job->rows, fe->conversion.matrixCode, fe->conversion.gammaTable);
    rowData = buffer;
    bytesPer16 = 64;
    rowBytes = bufferRowBytes;
  } else if (fe->is422 && IsLowPassedFor422(format)) {
    // The filter runs on a private copy: the caller's picture stays as it is.
    const int64_t lineBytes = int64_t(fe->width) * (bytesPer16 / 16);
    const int64_t bufferRowBytes = RoundUp16(lineBytes);
    uint8_t* buffer = worker->reserveRows(bufferRowBytes);
    for (int32_t r = 0; r < job->rows; ++r)
      std::memcpy(buffer + r * bufferRowBytes, job->rowData + r * source->bytesPerRow, size_t(lineBytes));
    CorChromaLowPass(*fe->dsp, format, buffer, fe->width, job->rows, bufferRowBytes);
    // The copy keeps the source's pixel layout, so bytesPer16 stays as it is and the row stride
    // alone changes.
    rowData = buffer;
    rowBytes = bufferRowBytes;
  } else if (fe->rowsEndInsidePair) {
    // The 'v216' fetch reads whole pairs: a copy whose last pair is completed
    // by repeating its even pixel, the pair's Cb standing in for the Cr that
    // the rows do not hold.
    const int64_t pixelBytes = bytesPer16 / 16;
    const int64_t lineBytes = int64_t(fe->width) * pixelBytes;
    // Room for one pixel beyond the line: at width 5 and 4 bytes per pixel, bytes 16 to 19 are
    // repeated at 20 to 23.
    const int64_t bufferRowBytes = RoundUp16(lineBytes + pixelBytes);
    uint8_t* buffer = worker->reserveRows(bufferRowBytes);
    for (int32_t r = 0; r < job->rows; ++r) {
      uint8_t* dst = buffer + r * bufferRowBytes;
      std::memcpy(dst, job->rowData + r * source->bytesPerRow, size_t(lineBytes));
      std::memcpy(dst + lineBytes, dst + lineBytes - pixelBytes, size_t(pixelBytes));
    }
    rowData = buffer;
    rowBytes = bufferRowBytes;
  }

  // 4. Transform and code every slice.
  for (int32_t i = 0; i < job->sliceCount; ++i) {
    TransformSlice(fe, job, rowData, bytesPer16, rowBytes, job->slices[i]);
    // final and passMode are still 0 in this pass, so the call counts sizes and writes no slice
    // data.
    CorCodeSlice(&worker->table, worker->quantised, coding, job->slices[i]);
  }
}

}  // namespace

CorEncodeCounts CorEncodeCountsSnapshot() {
  return {gPictures.load(std::memory_order_relaxed), gSearched.load(std::memory_order_relaxed),
          gThirdPass.load(std::memory_order_relaxed)};
}

int32_t CorBytesPer16Pixels(uint32_t f) {
  const CorPixelFormatInfo& info = CorPixelFormatOf(f);
  return info.encodeSource ? 16 * info.bytesPerPixel : 0;
}

void CorEncodeWorkerLoop(void* argument) {
  CorRunJobs<CorEncodeWorker, CorEncodeJob>(static_cast<CorWorkerRun*>(argument), CorEncodeRow);
}

// The slices point into these two blocks but do not own them.
CorFrameEncoder::~CorFrameEncoder() {
  CorFreeAligned(coefficients);
  CorFreeAligned(alphaBuffer);
}

// Splits the picture into slices and gives each its part of one coefficient block. The layout is
// kept while macroblock counts and chroma format stay the same: widths 1905 to 1920 all give 120
// macroblocks.
void CorFrameEncoder::layout(int32_t pictureWidth, int32_t pictureHeight, int32_t chroma) {
  const int32_t newMbWidth = (pictureWidth + 15) / 16;
  const int32_t newMbHeight = (pictureHeight + 15) / 16;
  pictureHeaderBytes = 8;
  log2MaxSliceWidth = 3;
  const int32_t perRow = CorSlicesPerRow(newMbWidth, 3);
  const int64_t N = int64_t(perRow) * newMbHeight;
  if (newMbWidth == mbWidth && newMbHeight == mbHeight && chroma == chromaFormat &&
      int64_t(slices.size()) == N)
    return;

  // Everything new is made first; the layout is recorded only when all of it exists.
  const int32_t newBlocksPerMB = chroma == 2 ? 8 : chroma == 3 ? 12 : 0;
  while (int64_t(sliceStore.size()) < N) sliceStore.emplace_back(new CorSliceState());
  const int64_t count = int64_t(newMbWidth) * newMbHeight * 64 * newBlocksPerMB;
  int16_t* newCoefficients = nullptr;
  if (count > 0) {
    newCoefficients = static_cast<int16_t*>(CorAllocAligned(size_t(count) * sizeof(int16_t)));
    if (!newCoefficients) throw std::bad_alloc();
  }
  std::vector<CorSliceState*> newSlices;
  // The new block has no owner yet, so a failed resize must free it here; the old layout is then
  // still whole.
  try {
    newSlices.resize(size_t(N));
  } catch (...) {
    CorFreeAligned(newCoefficients);
    throw;
  }
  CorFreeAligned(coefficients);
  coefficients = newCoefficients;
  coefficientCount = count;
  mbWidth = newMbWidth;
  mbHeight = newMbHeight;
  mbRows = newMbHeight;
  slicesPerRow = perRow;
  chromaFormat = chroma;
  blocksPerMB = newBlocksPerMB;
  slices.swap(newSlices);

  // Slice geometry: columns of 8 macroblocks, the rest as 4, 2 and 1.
  struct Column {
    int32_t mbX, log2Width;
  };
  std::vector<Column> columns;
  int32_t x = 0, log2w = 3;
  // Width 720 gives 45 macroblocks: five columns of 8, then one of 4 and one of 1. The column
  // count must equal perRow, from which slices was sized.
  while (x < mbWidth) {
    while ((1 << log2w) > mbWidth - x) --log2w;
    columns.push_back({x, log2w});
    x += 1 << log2w;
  }
  int16_t* part = coefficients;
  size_t j = 0;
  for (int32_t row = 0; row < mbHeight; ++row) {
    for (const Column& c : columns) {
      // sliceStore owns the objects and does not shrink here; slices lists those in use, row by
      // row from the left, the order that the job pointers and the size table rely on.
      CorSliceState* s = sliceStore[j].get();
      s->owner = this;
      s->mbX = c.mbX;
      s->mbRow = row;
      s->log2Width = c.log2Width;
      s->log2Chroma = chroma == 3 ? c.log2Width + 1 : c.log2Width;
      s->coefficients = part;
      // The product is taken before the shift: a slice of 8 macroblocks in 4:2:2 holds 8 * 64 << 3
      // = 4096 coefficients.
      part += size_t(blocksPerMB) * 64 << c.log2Width;
      slices[j++] = s;
    }
  }
}

void CorFrameEncoder::runPass(CorWorkerPool* pool) {
  // The jobs are reused for up to three passes; a flag left from the pass before would hide a job
  // that did not run.
  for (CorEncodeJob& job : jobs) job.done = 0;
  if (jobs.empty()) return;
  pool->run(reinterpret_cast<uint8_t*>(jobs.data()), reinterpret_cast<uint8_t*>(jobs.data() + jobs.size()),
            sizeof(CorEncodeJob), CorEncodeWorkerLoop, nullptr, true);
  // Tasks that could not allocate their state take no job; when no task ran
  // a job, the pass failed for want of memory.
  for (const CorEncodeJob& job : jobs)
    if (!job.done) throw std::bad_alloc();
}

// Returns false when no fetch exists for the format or the coded picture exceeds roomLeft; output
// is not written in either case. Throws std::bad_alloc when memory runs out.
bool CorFrameEncoder::encodePicture(CorWorkerPool* pool, const CorSourceImage& source,
                                    const CorPictureBudget& budget, int32_t matrixCode,
                                    uint8_t* alphaOpaque) {
  picture = source;
  width = source.width;
  is422 = source.is422Profile;
  sourceFormat = source.pixelFormat;
  layout(source.width, source.height, frameChromaFormat);
  const int32_t N = int32_t(slices.size());

  // Alpha buffer: grows only.
  if (alpha && alpha->alphaType != 0) {
    const int64_t need = int64_t(mbWidth) * mbHeight * 256 * alpha->allowance;
    if (need > alphaBufferBytes) {
      void* grown = CorAllocAligned(size_t(need));
      if (!grown) throw std::bad_alloc();
      // The old buffer goes after the new one exists, so a throw above leaves pointer and size
      // consistent.
      CorFreeAligned(alphaBuffer);
      alphaBuffer = static_cast<uint8_t*>(grown);
      alphaBufferBytes = need;
    }
    uint8_t* part = alphaBuffer;
    for (CorSliceState* s : slices) {
      s->alphaData = part;
      // 256 is the pixel count of a macroblock. Slice widths in a row add up to mbWidth, so the
      // parts together take exactly the bytes in need.
      s->alphaCapacity = uint32_t(256 * alpha->allowance) << s->log2Width;
      part += s->alphaCapacity;
    }
  } else {
    for (CorSliceState* s : slices) {
      s->alphaData = nullptr;
      s->alphaCapacity = 0;
    }
  }

  // The fetch must match the rows CorEncodeRow prepares, while job.bytesPer16Pixels below goes on
  // describing the source, which the alpha coder still reads.
  uint32_t fetchFormat = source.pixelFormat;
  if (fetchFormat == kCorPixelV210 || (source.is422Profile && IsRgbConvertedFor422(fetchFormat)))
    fetchFormat = kCorPixelV216;
  CorSelectSourceConversion(&conversion, *dsp, fetchFormat, frameChromaFormat, matrixCode, source.gammaTable);
  if (!conversion.blockFetch && N > 0) return false;

  // A picture without slices has no rows to convert either.
  jobs.resize(N > 0 ? size_t(mbRows) : 0);
  const int32_t bp16 = CorBytesPer16Pixels(source.pixelFormat);
  for (int32_t row = 0; row < int32_t(jobs.size()); ++row) {
    CorEncodeJob& job = jobs[size_t(row)];
    job.state = 0;
    job.slices = slices.data() + size_t(row) * slicesPerRow;
    job.sliceCount = slicesPerRow;
    job.conversion = &conversion;
    job.source = &picture;
    job.rowData = source.baseAddress + int64_t(16) * row * source.bytesPerRow;
    job.bytesPer16Pixels = bp16;
    // At height 1080 the last job, row 67, has 1080 - 1072 = 8 rows.
    job.rows = std::min(16, source.height - 16 * row);
    job.owner = this;
    job.done = 0;
  }
  const int32_t initialIndex = std::min(224, std::max(1, budget.quantIndex));
  for (CorSliceState* s : slices) {
    s->passMode = 0;
    s->final = 0;
    s->quantIndex = initialIndex;
    s->matrixIndex = std::min(4, std::max(0, budget.matrixIndex));
    s->budgetBytes = s->estimateBytes = 0;
    s->refineFlag = 0;
  }

  // Pass 1: analysis.
  runPass(pool);
  for (CorEncodeJob& job : jobs) job.state = 1;

  // The slices must also fit the room left beside their alpha data.
  int64_t alphaTotal = 0;
  for (const CorSliceState* s : slices) alphaTotal += s->alphaBytes;
  CorRateControl rate;
  rate.slices = slices.data();
  rate.count = N;
  rate.headerBytes = headerBytes;
  rate.mode = budget.mode;
  rate.initialIndex = initialIndex;
  // begin takes off 8 bytes per slice, 2 for its size entry and 6 for its header. Longer headers
  // are charged to the room here: 8-byte headers in 100 slices cost 200 bytes more.
  const int64_t roomMax = budget.room - alphaTotal - int64_t(headerBytes - 6) * N;
  rate.begin(std::min(budget.maximum, roomMax), budget.target, mbWidth * mbHeight);
  rate.fitAfterAnalysis();
  // Pass 2: code and write.
  runPass(pool);
  // Pass 3: trim or refine.
  const bool third = rate.planThirdPass() != 0;
  if (third) runPass(pool);
  gPictures.fetch_add(1, std::memory_order_relaxed);
  if (rate.searched) gSearched.fetch_add(1, std::memory_order_relaxed);
  if (third) gThirdPass.fetch_add(1, std::memory_order_relaxed);

  // Assembly.
  int64_t total = pictureHeaderBytes + 2 * int64_t(N);
  for (const CorSliceState* s : slices) total += int64_t(s->codedBytes) + s->alphaBytes;
  // Rate control works partly with estimates, so the real sum is checked before the first byte is
  // written.
  if (total > roomLeft) return false;
  uint8_t* table = output + pictureHeaderBytes;
  uint8_t* data = table + 2 * int64_t(N);
  uint32_t opaque = 1;
  for (const CorSliceState* s : slices) {
    CorStoreBE16(table, s->codedBytes + s->alphaBytes);
    table += 2;
    std::memcpy(data, s->codedData, s->codedBytes);
    data += s->codedBytes;
    // Slices without alpha data leave opaque at 1, so a picture without alpha is reported as
    // opaque.
    if (s->alphaBytes != 0) {
      std::memcpy(data, s->alphaData, s->alphaBytes);
      data += s->alphaBytes;
      opaque &= s->alphaOpaque;
    }
  }
  pictureBytes = total;
  // These literals repeat pictureHeaderBytes (8, in the upper five bits) and log2MaxSliceWidth (3,
  // in the upper nibble) from layout and must change with them. A slice count too large for 16
  // bits is stored as 0.
  output[0] = uint8_t(8 << 3);
  CorStoreBE32(output + 1, uint32_t(total));
  CorStoreBE16(output + 5, N > 65535 ? 0 : uint32_t(N));
  output[7] = uint8_t(3 << 4);
  if (alphaOpaque) *alphaOpaque = opaque == 1 ? 1 : 0;
  return true;
}
