// The decoding tasks: each takes macroblock-row jobs from the pool's cursor,
// decodes the row's slices, inverse-transforms and stores every macroblock,
// then converts the row's intermediate rows into the destination.
#include <algorithm>
#include <cstring>
#include <new>

#include "corlen/common/CorMemory.h"
#include "corlen/decoder/CorDecoder.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"
#include "corlen/decoder/internal/CorDecodeJobs.h"
#include "corlen/decoder/internal/CorDequant.h"
#include "corlen/dsp/CorIntermediateRows.h"

namespace {

// Points a reader at n bytes of the chain, gathering them when they straddle
// pieces.
void InitReader(CorBitReader* reader, const CorDataPosition& pos, uint32_t n, CorScratch* gather) {
  if (pos.contiguous(n)) {
    CorBitReaderInit(reader, n ? pos.ptr : nullptr, n);
    return;
  }
  uint8_t* buffer = gather->reserve(n);
  pos.copyTo(buffer, n);
  CorBitReaderInit(reader, buffer, n);
}

// The full-size transform pair that clears the coefficients it reads (null
// for the other sizes): with it, every slice leaves the whole coefficient
// buffer 0 for the next one.
CorInverseTransformClear ClearingPair(const CorDecodeContext* ctx) {
  return ctx->inverseTransformPair ? ctx->plan->dsp->inverseTransform88PairClear : nullptr;
}

// Clears the worker's coefficient buffer for the slice's macroblocks: at full
// size only when the slices before were of another size (or there were none),
// as the transforms of full-size slices clear what they read.
void ClearCoefficients(CorDecodeWorker* worker, const CorDecodeSlice* slice) {
  const CorDecodeContext* ctx = slice->context;
  if (ClearingPair(ctx)) {
    if (!worker->coefficientsClear) std::memset(worker->coefficients, 0, sizeof worker->coefficients);
    worker->coefficientsClear = true;
    return;
  }
  worker->coefficientsClear = false;
  std::memset(worker->coefficients, 0,
              sizeof(int16_t) * (size_t(slice->mbCount * ctx->blocksPerMacroblock) << (6 - ctx->h - ctx->v)));
}

// Inverse-transforms the slice's coefficients in the worker's buffer, `step`
// blocks a call, and stores its macroblocks from left to right.
template <typename Transform>
void TransformAndStoreWith(CorDecodeWorker* worker, const CorDecodeSlice* slice, Transform transform,
                           int32_t step) {
  const CorDecodeContext* ctx = slice->context;
  const int32_t n = slice->mbCount;
  const int32_t s = 1 << (6 - ctx->h - ctx->v);
  const int32_t chromaPerMb = ctx->blocksPerMacroblock - 4;
  int16_t* coeffs = worker->coefficients;
  const int32_t B = ctx->outputPrecision;
  uint8_t* dest = slice->dest;
  const uint8_t* alpha = slice->alphaBuffer;
  const int32_t alphaStep = 16 * ctx->alpha.bytesPerSample;
  const int32_t macroblockBytes = ctx->plan->macroblockBytes;
  int16_t* blocks = worker->blocks;
  for (int32_t mb = 0; mb < n; ++mb) {
    for (int32_t b = 0; b < 4; b += step) {
      transform(coeffs + (4 * mb + b) * s, blocks + b * s, B, worker->dequant.luma);
    }
    int16_t* chroma = coeffs + (4 * n + chromaPerMb * mb) * s;
    for (int32_t j = 0; j < chromaPerMb; j += step) {
      transform(chroma + j * s, blocks + (4 + j) * s, B, worker->dequant.chroma);
    }
    slice->kernel(dest, blocks, slice->destRowBytes, slice->rows, alpha, slice->alphaRowBytes,
                  ctx->matrixCode, ctx->outputTable);
    dest += macroblockBytes;
    if (alpha) alpha += alphaStep;
  }
}

// Full-size blocks go two at a time through the clearing pair (every
// component has an even number of blocks per macroblock), other sizes one at
// a time.
void TransformAndStore(CorDecodeWorker* worker, const CorDecodeSlice* slice) {
  if (const CorInverseTransformClear pair = ClearingPair(slice->context)) {
    TransformAndStoreWith(worker, slice, pair, 2);
  } else {
    TransformAndStoreWith(worker, slice, slice->context->inverseTransform, 1);
  }
}

// A slice that cannot be decoded. Stored straight into the destination, it
// leaves the destination as it was. In the worker's intermediate rows, which
// still hold whatever this worker stored before (another part of the picture,
// or another frame), it is stored as a slice whose coefficients are all 0, and
// its alpha, if any, as opaque, so that the row's output does not depend on
// which worker ran it. Answers 0.
uint8_t CorSkipSlice(CorDecodeWorker* worker, const CorDecodeSlice* slice) {
  const CorDecodeContext* ctx = slice->context;
  if (ctx->plan->writesDestination) return 0;
  if (slice->alphaBuffer) {
    // The row conversions read 8-bit and 16-bit alpha, where all ones is opaque.
    const size_t bytes = size_t(slice->mbCount) * 16 * size_t(ctx->alpha.bytesPerSample);
    for (int32_t r = 0; r < slice->rows << ctx->v; ++r)
      std::memset(slice->alphaBuffer + size_t(r) * slice->alphaRowBytes, 0xFF, bytes);
  }
  // Zero coefficients give the same samples whatever the dequantisation factors.
  ClearCoefficients(worker, slice);
  TransformAndStore(worker, slice);
  return 0;
}

// Decodes and stores one slice; 1 when it decoded and its alpha, if coded, was
// fully opaque.
uint8_t CorDecodeSliceData(CorDecodeWorker* worker, const CorDecodeSlice* slice) {
  const CorDecodeContext* ctx = slice->context;
  const CorDataPosition& data = slice->data;
  const int32_t byteCount = slice->byteCount;
  const uint8_t first = data.byteAt(0);
  const int32_t headerSize = first == 0x7F ? 8 : first >> 3;
  const bool codedAlpha = ctx->alpha.alphaType != 0;
  // The header must hold every field that is read from it.
  if (headerSize >= byteCount || headerSize < (codedAlpha ? 8 : 6)) return CorSkipSlice(worker, slice);

  const int32_t scale = CorQuantScale(data.byteAt(1));
  const int64_t yBytes = data.be16At(2);
  const int64_t cbBytes = data.be16At(4);
  int64_t crBytes, alphaBytes = 0;
  if (codedAlpha) {
    crBytes = data.be16At(6);
    alphaBytes = int64_t(byteCount) - headerSize - yBytes - cbBytes - crBytes;
  } else {
    crBytes = int64_t(byteCount) - headerSize - yBytes - cbBytes;
  }
  if (crBytes < 0 || alphaBytes < 0) return CorSkipSlice(worker, slice);

  CorDequantBuild(&worker->dequant, ctx->lumaMatrix, ctx->chromaMatrix, scale);

  const int32_t n = slice->mbCount;
  const int32_t log2s = 6 - ctx->h - ctx->v;
  const int32_t s = 1 << log2s;
  const int32_t chromaPerMb = ctx->blocksPerMacroblock - 4;
  int16_t* coeffs = worker->coefficients;
  ClearCoefficients(worker, slice);

  const int32_t log2n = n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3;
  const int32_t log2c = chromaPerMb == 4 ? log2n + 1 : log2n + 2;
  CorDataPosition pos = data;
  pos.advance(uint64_t(headerSize));
  CorBitReader reader;
  InitReader(&reader, pos, uint32_t(yBytes), &worker->gather);
  CorDecodeCoefficients(&reader, coeffs, log2n + 2, ctx->coefficientCount, log2s, ctx->scan);
  pos.advance(uint64_t(yBytes));
  InitReader(&reader, pos, uint32_t(cbBytes), &worker->gather);
  CorDecodeCoefficients(&reader, coeffs + 4 * n * s, log2c, ctx->coefficientCount, log2s + 1, ctx->scan);
  pos.advance(uint64_t(cbBytes));
  InitReader(&reader, pos, uint32_t(crBytes), &worker->gather);
  CorDecodeCoefficients(&reader, coeffs + 4 * n * s + s, log2c, ctx->coefficientCount, log2s + 1, ctx->scan);
  pos.advance(uint64_t(crBytes));

  uint8_t result;
  if (slice->alphaBuffer && ctx->alpha.decode) {
    InitReader(&reader, pos, uint32_t(alphaBytes), &worker->gather);
    result =
        ctx->alpha.decode(&reader, slice->alphaBuffer, slice->alphaRowBytes, n * 16, slice->rows << ctx->v);
  } else {
    result = ctx->alpha.alphaType == 0 ? 1 : 0;
  }

  TransformAndStore(worker, slice);
  return result;
}

// The slice records of a job, made from the picture's table in the worker's
// buffer: each slice's data and bytes as the table gives them (clamped to the
// data left), its macroblocks (the slice width, halved at the row's end) and
// the row's output rows.
CorDecodeSlice* MakeSlices(CorDecodeWorker* worker, const CorDecodeJob* job) {
  const CorDecodeContext* ctx = job->context;
  auto* slices = reinterpret_cast<CorDecodeSlice*>(
      worker->slices.reserve(sizeof(CorDecodeSlice) * size_t(job->sliceCount)));
  CorDataPosition table = ctx->sliceTable;
  table.advance(2 * uint64_t(job->firstSlice));
  CorDataPosition data = ctx->sliceData;
  data.advance(job->dataOffset);
  uint64_t remaining = ctx->sliceBytes - job->dataOffset;
  int32_t width = ctx->sliceWidth;
  int32_t mb = job->firstMb;
  for (int32_t i = 0; i < job->sliceCount; ++i) {
    while (width > ctx->mbWidth - mb) width >>= 1;
    const uint64_t byteCount = std::min(uint64_t(table.be16At(0)), remaining);
    table.advance(2);
    CorDecodeSlice* slice = new (&slices[i]) CorDecodeSlice();
    slice->data = data;
    slice->byteCount = int32_t(byteCount);
    slice->mbCount = width;
    slice->rows = job->rows;
    slice->context = ctx;
    data.advance(byteCount);
    remaining -= byteCount;
    mb += width;
  }
  return slices;
}

void CorDecodeRow(CorDecodeWorker* worker, CorDecodeJob* job) {
  if (job->sliceCount <= 0 || job->rows <= 0) {
    // Nothing of this row is stored: it cannot make the frame less opaque.
    job->opaque = 1;
    return;
  }
  CorDecodeSlice* slices = MakeSlices(worker, job);
  const CorDecodeContext* ctx = job->context;
  const CorBlockStorePlan* plan = ctx->plan;
  uint8_t* dest;
  int32_t rowBytes;
  if (plan->writesDestination) {
    dest = job->destRow;
    rowBytes = ctx->destRowBytes;
  } else {
    rowBytes = job->mbCount * plan->macroblockBytes;
    dest = worker->intermediate.reserve(size_t(16) * size_t(rowBytes));
    worker->intermediateRowBytes = rowBytes;
  }
  const bool aligned =
      (reinterpret_cast<uintptr_t>(dest) % 16) == 0 && plan->macroblockBytes % 16 == 0 && rowBytes % 16 == 0;
  const CorBlockStoreKernel kernel = aligned ? plan->storeAligned : plan->storeUnaligned;
  for (int32_t i = 0; i < job->sliceCount; ++i) {
    slices[i].kernel = kernel;
    slices[i].dest = dest;
    slices[i].destRowBytes = rowBytes;
    dest += slices[i].mbCount * plan->macroblockBytes;
  }

  uint8_t* alphaBase = nullptr;
  uint32_t alphaRowBytes = 0;
  if (ctx->alpha.decode) {
    const uint32_t b = 16 * uint32_t(ctx->alpha.bytesPerSample);
    alphaRowBytes = plan->writesDestination ? 8 * b : uint32_t(job->mbCount) * b;
    alphaBase = worker->alpha.reserve(size_t(16) * alphaRowBytes);
    worker->alphaRowBytes = alphaRowBytes;
    uint8_t* alpha = alphaBase;
    for (int32_t i = 0; i < job->sliceCount; ++i) {
      slices[i].alphaBuffer = alpha;
      slices[i].alphaRowBytes = plan->writesDestination ? slices[i].mbCount * b : alphaRowBytes;
      if (!plan->writesDestination) alpha += slices[i].mbCount * b;
    }
  } else {
    for (int32_t i = 0; i < job->sliceCount; ++i) {
      slices[i].alphaBuffer = nullptr;
      slices[i].alphaRowBytes = 0;
    }
  }

  CorDequantReset(&worker->dequant);
  uint8_t opaque = 1;
  for (int32_t i = 0; i < job->sliceCount; ++i) {
    if (!CorDecodeSliceData(worker, &slices[i])) opaque = 0;
  }
  job->opaque = opaque;
  if (plan->streamingStores) plan->dsp->storeFence();
  CorConvertIntermediateRows(plan, worker->intermediate.data, worker->intermediateRowBytes, alphaBase,
                             alphaRowBytes, job->destRow, ctx->destRowBytes, job->width, job->rows,
                             ctx->matrixCode, ctx->outputTable);
}

}  // namespace

void CorDecodeWorkerLoop(void* argument) {
  auto* run = static_cast<CorWorkerRun*>(argument);
  CorRunJobs<CorDecodeWorker, CorDecodeJob>(run, CorDecodeRow, static_cast<CorDecodeWorkers*>(run->context));
}
