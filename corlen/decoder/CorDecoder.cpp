#include "corlen/decoder/CorDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/common/CorPixelFormat.h"
#include "corlen/decoder/internal/CorAlphaDecoder.h"
#include "corlen/decoder/internal/CorDecodeJobs.h"
#include "corlen/dsp/CorUpscale.h"

namespace {

// Jobs per worker that the rows are cut into, where the conversion allows.
constexpr int32_t kCorJobsPerWorker = 24;

struct ModeLevels {
  int32_t h, v;
};

// Reduction levels of decode modes 1..11.
constexpr ModeLevels kModeLevels[12] = {{-1, -1}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
                                        {1, 1},   {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};

constexpr uint8_t kFlatMatrix[64] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                     4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                     4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};

// Minimum destination row bytes for `width` pixels of a format; -1 when the
// format has no check.
int64_t MinimumRowBytes(uint32_t format, int64_t width) {
  const CorPixelFormatInfo& info = CorPixelFormatOf(format);
  // 'v210' rows hold whole 6-pixel groups of 16 bytes: the row packer writes them all.
  if (info.bytesPerPixel == 0 && info.bytesPerGroup != 0)
    return info.bytesPerGroup * ((width + info.pixelsPerGroup - 1) / info.pixelsPerGroup);
  return info.bytesPerPixel ? width * info.bytesPerPixel : -1;
}

}  // namespace

int32_t CorOutputPrecision(uint32_t storeFormat) { return CorPixelFormatOf(storeFormat).outputPrecision; }

CorDecoder::CorDecoder(int32_t workerCount, uint32_t cpuFlags) {
  CorDspInit(&dsp_, cpuFlags);
  pool_ = CorWorkerPool::create(workerCount);
  try {
    workers_ = new CorDecodeWorkers(pool_->workerCount);
  } catch (...) {
    CorWorkerPool::destroy(pool_);
    throw;
  }
}

CorDecoder::~CorDecoder() {
  // The pool first: it waits for tasks still queued, which read the states' address.
  CorWorkerPool::destroy(pool_);
  delete workers_;
}

int32_t CorDecoder::workerCount() const { return pool_->workerCount; }

void CorParsePictureHeader(CorPictureLayout* layout, const CorDecodeContext* context) {
  *layout = CorPictureLayout{};
  const uint64_t available = context->data.remaining();
  if (available == 0) return;
  const int32_t headerSize = context->data.byteAt(0) >> 3;
  if (headerSize < 8 || uint64_t(headerSize) > available) return;
  const uint32_t log2SliceWidth = (context->data.byteAt(7) >> 4) & 3;
  layout->headerSize = headerSize;
  layout->mbWidth = (context->frameWidth + 15) / 16;
  layout->mbHeight = (context->pictureRows + 15) / 16;
  layout->sliceWidth = 1 << log2SliceWidth;
  layout->slicesPerRow = CorSlicesPerRow(layout->mbWidth, log2SliceWidth);
  layout->sliceCount = layout->slicesPerRow * layout->mbHeight;
}

uint32_t CorReadPictureSize(const CorDataPosition& picture) { return picture.be32At(1); }

CorRowParts CorRowPartsFor(const CorBlockStorePlan& plan, int32_t h, int32_t frameWidth, int32_t destRowBytes,
                           int32_t perRow) {
  CorRowParts parts;
  const CorDestImage* dest = plan.destImage;
  if (perRow <= 1 || !dest || dest->upscaler) return parts;
  const uint32_t format = dest->pixelFormat;
  if (plan.writesDestination) {
    // The last-pixel chroma of 4:2:2 'y416' and 'r4fl' rows reads the next macroblock.
    if (plan.chromaFormat == 2 && (format == kCorPixelY416 || format == kCorPixelR4fl)) return parts;
    parts.unit = 1;
    parts.destBytes = plan.macroblockBytes;
    parts.destPixels = 16 >> h;
  } else if (format == kCorPixelV210) {
    // Parts pack whole groups of six pixels, into rows that hold the whole packed row.
    const int64_t packed = 16 * ((int64_t(frameWidth >> h) + 5) / 6);
    if (destRowBytes < packed) return parts;
    parts.unit = 6;
    parts.destBytes = 16;
    parts.destPixels = 6;
  } else {
    return parts;  // the RGB conversions read the next pair's chroma
  }
  parts.perRow = perRow;
  return parts;
}

int32_t CorBuildSliceJobs(const CorPictureLayout* layout, CorDecodeContext* context, const CorRowParts& parts,
                          CorDecodeJob* jobs) {
  CorDataPosition table = context->data;
  table.advance(uint64_t(layout->headerSize));
  CorDataPosition sliceData = table;
  sliceData.advance(2 * uint64_t(layout->sliceCount));
  // A table that runs past the data leaves nothing for the slices; its missing
  // entries read as 0.
  uint64_t remaining = sliceData.remaining();
  context->sliceTable = table;
  context->sliceData = sliceData;
  context->sliceBytes = remaining;
  context->sliceWidth = layout->sliceWidth;
  context->mbWidth = layout->mbWidth;

  int32_t outputRowsLeft = context->pictureRows >> context->v;
  int32_t destRowsLeft = context->rowsAvailable;
  uint8_t* dest = context->destBase;
  const int32_t fullRows = 16 >> context->v;
  const int32_t mbPixels = 16 >> context->h;
  const int32_t outputWidth = context->frameWidth >> context->h;
  // Macroblocks a part should have at least; whole rows without a unit.
  const int32_t partMbs = parts.unit > 0 ? (layout->mbWidth + parts.perRow - 1) / parts.perRow : INT32_MAX;
  // A table within one piece of data (the usual case) is read in place, not
  // through the chain's byte reads: a 1920x1080 frame has about a thousand slices.
  const uint8_t* entry = table.contiguous(2 * uint64_t(layout->sliceCount)) ? table.ptr : nullptr;
  CorDecodeJob* job = jobs;
  int32_t sliceIndex = 0;
  uint64_t offset = 0;
  for (int32_t row = 0; row < layout->mbHeight; ++row) {
    const int32_t rows = std::max(0, std::min({fullRows, outputRowsLeft, destRowsLeft}));
    CorDecodeJob* const rowJobs = job;
    int32_t width = layout->sliceWidth;
    int32_t mb = 0;
    while (mb < layout->mbWidth) {
      while (width > layout->mbWidth - mb) width >>= 1;
      // A job starts the row, and a new one starts where the last is full
      // and the pixel is on the unit.
      const int32_t x = mb * mbPixels;
      if (job == rowJobs || (job[-1].mbCount >= partMbs && x % parts.unit == 0)) {
        job->context = context;
        job->firstSlice = sliceIndex;
        job->firstMb = mb;
        job->dataOffset = offset;
        job->sliceCount = 0;
        job->mbCount = 0;
        job->rows = rows;
        job->width = outputWidth - x;  // up to the next part's start, set below
        job->destRow = dest + int64_t(x) / parts.destPixels * parts.destBytes;
        job->opaque = 0;
        job->done = 0;
        if (job != rowJobs) job[-1].width -= job->width;
        ++job;
      }
      uint64_t entryBytes;
      if (entry) {
        entryBytes = (uint32_t(entry[0]) << 8) | entry[1];
        entry += 2;
      } else {
        entryBytes = table.be16At(0);
        table.advance(2);
      }
      const uint64_t byteCount = std::min(entryBytes, remaining);
      offset += byteCount;
      remaining -= byteCount;
      ++job[-1].sliceCount;
      job[-1].mbCount += width;
      mb += width;
      ++sliceIndex;
    }
    outputRowsLeft -= rows;
    destRowsLeft -= rows;
    dest += int64_t(rows) * context->destRowBytes;
  }
  return int32_t(job - jobs);
}

int32_t CorDecoder::decodeFrame(const CorDataSegment* data, const CorDestImage* dest, uint32_t mode,
                                bool skipAlpha, uint8_t* alphaOpaque) {
  if (!dest) return kCorRefusedArgument;
  // 1. Frame size against the data handed over.
  const CorDataPosition frame = CorDataPosition::start(data);
  const uint64_t total = frame.remaining();
  const int32_t frameSize = int32_t(frame.be32At(0));
  if (frameSize <= 20 || uint64_t(frameSize) > total) return kCorRefusedFrame;

  // 2. Frame header.
  CorDataPosition headerPos = frame;
  if (!CorIsSecondHeaderLayout(frame)) headerPos.advance(8);
  CorFrameHeader header;
  const int32_t headerSize = CorParseFrameHeader(headerPos, &header);
  if (headerSize == 0) return kCorRefusedFrame;

  // 3. Mode.
  if (mode < 1 || mode > 11) return kCorRefusedArgument;
  const int32_t h = kModeLevels[mode].h;
  int32_t v = kModeLevels[mode].v;

  // 4-5. Destination size and row bytes.
  int64_t decodedWidth = header.width >> h;
  if (dest->upscaler) {
    // The rows are widened in place by the upscaler's own ratio (the 3:2
    // routines ignore the destination width), and its planes hold at most
    // kCorUpscaleMaxWidth samples.
    const CorUpscaleRatio ratio = CorUpscaleRatioOf(dest->upscaler);
    if (ratio.planeLimited && decodedWidth > kCorUpscaleMaxWidth) return kCorRefusedArgument;
    decodedWidth = decodedWidth * ratio.numerator / ratio.denominator;
  }
  if (decodedWidth > dest->width || (header.height >> v) > dest->height) return kCorRefusedArgument;
  const int64_t minRowBytes = MinimumRowBytes(dest->pixelFormat, decodedWidth);
  if (minRowBytes >= 0 && dest->bytesPerRow < minRowBytes) return kCorRefusedArgument;
  // Row distances are 32-bit inside the decoder and doubled for fields.
  if (dest->bytesPerRow > INT32_MAX / 2 || dest->bytesPerRow < INT32_MIN / 2) return kCorRefusedArgument;

  // 6. Context of the first picture.
  const bool interlaced = header.fieldMode == 1 || header.fieldMode == 2;
  CorDecodeContext context{};
  context.data = headerPos;
  context.data.advance(uint64_t(headerSize));
  context.destBase = dest->baseAddress;
  context.destRowBytes = int32_t(dest->bytesPerRow);
  context.rowsAvailable = dest->height;
  context.frameWidth = header.width;
  context.pictureRows = header.height;
  if (interlaced && mode != 1) v -= 1;
  context.h = h;
  context.v = v;
  context.chromaFormat = header.chromaFormat;
  context.blocksPerMacroblock = header.chromaFormat == 3 ? 12 : 8;
  context.scan = CorSelectScan(header.fieldMode, h);
  context.coefficientCount = 64 >> (h + v);
  if (mode == 7) context.coefficientCount >>= 2;

  // 7-8. Alpha decoder and store kernels.
  context.alpha = CorSelectAlphaDecoder(header.alphaType, dest->pixelFormat, skipAlpha);
  CorBlockStorePlan plan;
  CorSelectBlockStoreKernels(&plan, dsp_, dest, uint32_t(header.chromaFormat), h, v,
                             context.alpha.decode != nullptr);
  if (!plan.storeUnaligned) return kCorNoStoreKernels;
  // Direct-writing kernels store whole macroblocks: the rows must hold them.
  const int32_t mbWidth = (header.width + 15) / 16;
  if (plan.writesDestination && dest->bytesPerRow < int64_t(mbWidth) * plan.macroblockBytes)
    return kCorRefusedArgument;

  // 9. Per-frame choices.
  context.inverseTransform = CorSelectInverseTransform(dsp_, h, v);
  context.inverseTransformPair = h == 0 && v == 0 ? dsp_.inverseTransform88Pair : nullptr;
  context.outputPrecision = CorOutputPrecision(plan.storeFormat);
  context.plan = &plan;
  const int32_t m = header.yCbCrMatrix;
  context.matrixCode = (m == 1 || m == 6 || m == 9) ? m : (header.height >= 720 ? 1 : 6);
  context.lumaMatrix = header.hasLumaMatrix ? header.lumaMatrix : kFlatMatrix;
  context.chromaMatrix = header.hasChromaMatrix ? header.chromaMatrix : context.lumaMatrix;
  context.outputTable = dest->outputTable;
  if (!context.inverseTransform || !context.scan) return kCorRefusedArgument;

  // 10. Pictures, jobs and slices.
  CorDecodeContext second = context;
  CorPictureLayout first{}, other{};
  int32_t pictures = 1;
  if (header.fieldMode == 0) {
    if (mode >= 3 && mode <= 5) return kCorRefusedArgument;
    CorParsePictureHeader(&first, &context);
    if (first.mbHeight == 0 || first.sliceCount == 0) return kCorRefusedFrame;
  } else if (interlaced) {
    const uint32_t pictureSize = CorReadPictureSize(context.data);
    CorDataPosition secondData = context.data;
    secondData.advance(pictureSize);
    const int32_t evenRows = (header.height + 1) / 2;
    const int32_t oddRows = header.height / 2;
    if (mode == 1) {
      CorDecodeContext even = context, odd = context;
      even.destRowBytes = odd.destRowBytes = context.destRowBytes * 2;
      odd.destBase = context.destBase + dest->bytesPerRow;
      even.pictureRows = evenRows;
      even.rowsAvailable = (dest->height + 1) / 2;
      odd.pictureRows = oddRows;
      odd.rowsAvailable = dest->height / 2;
      if (header.fieldMode == 1) {
        context = even;
        second = odd;
      } else {
        context = odd;
        second = even;
      }
      second.data = secondData;
      CorParsePictureHeader(&first, &context);
      CorParsePictureHeader(&other, &second);
      if (first.mbHeight == 0 || first.sliceCount == 0 || other.mbHeight == 0 || other.sliceCount == 0)
        return kCorRefusedFrame;
      pictures = 2;
    } else {
      bool useSecond = false;
      if (mode == 3) {
        useSecond = header.fieldMode != 1;
        context.pictureRows = evenRows;
      } else if (mode == 4) {
        useSecond = header.fieldMode != 2;
        context.pictureRows = oddRows;
      } else {
        context.pictureRows = header.fieldMode == 1 ? evenRows : oddRows;
      }
      if (useSecond) context.data = secondData;
      CorParsePictureHeader(&first, &context);
      if (first.mbHeight == 0 || first.sliceCount == 0) return kCorRefusedFrame;
    }
  } else {
    return kCorRefusedArgument;
  }

  // 11. Run the jobs; a failure caught on a task is rethrown here. The tasks
  // are posted before the jobs are made, so that the pool's threads wake
  // meanwhile. Once the tasks have made their states (from the second frame
  // on), this thread is one of the workers; a first frame whose tasks cannot
  // get a state still fails for want of memory.
  CorWorkerRun& run = pool_->begin(CorDecodeWorkerLoop, workers_, false, workers_->has(0));
  try {
    // Rows are cut into parts where the conversion allows it, so that every
    // worker has several jobs and the last ones are short.
    const int32_t rowCount = first.mbHeight + (pictures == 2 ? other.mbHeight : 0);
    const int32_t wanted = (kCorJobsPerWorker * pool_->workerCount + rowCount - 1) / rowCount;
    const CorRowParts parts = CorRowPartsFor(plan, h, header.width, context.destRowBytes, wanted);
    const size_t jobCapacity = size_t(rowCount) * size_t(parts.unit > 0 ? parts.perRow : 1);
    jobs_.resize(jobCapacity);
    size_t jobCount = size_t(CorBuildSliceJobs(&first, &context, parts, jobs_.data()));
    if (pictures == 2) {
      second.plan = &plan;
      jobCount += size_t(CorBuildSliceJobs(&other, &second, parts, jobs_.data() + jobCount));
    }
    jobs_.resize(jobCount);
  } catch (...) {
    // The tasks are waiting for jobs: hand them none, and wait for them.
    jobs_.clear();
    run.publish(nullptr, nullptr, sizeof(CorDecodeJob));
    pool_->finish(run);
    throw;
  }
  run.publish(reinterpret_cast<uint8_t*>(jobs_.data()),
              reinterpret_cast<uint8_t*>(jobs_.data() + jobs_.size()), sizeof(CorDecodeJob));
  pool_->finish(run);
  for (const CorDecodeJob& job : jobs_) {
    // No task could take this job (every worker failed to get its state).
    if (!job.done) throw std::bad_alloc();
  }

  // 12. Alpha result.
  if (alphaOpaque) {
    uint8_t opaque = 1;
    if (header.alphaType != 0) {
      if (mode == 1 || header.fieldMode == 0) {
        for (const CorDecodeJob& job : jobs_) opaque &= job.opaque;
      } else {
        opaque = 0;
      }
    }
    *alphaOpaque = opaque;
  }
  return frameSize;
}
