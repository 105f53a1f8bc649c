#include "avci_decoder/core/AvciFrameDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "avci_decoder/core/AvciReconstruct.h"
#include "platform/dispatch/dispatch.h"
#include "platform/system/system.h"

namespace avci {

void SliceWorkerMain(SliceWorkerPool* pool);

namespace {

// True when the n bytes at p are all 0. A sample padded to its class's size
// ends in hundreds of kilobytes of zeros: they are read eight at a time,
// without a test per byte.
bool AllZero(const uint8_t* p, size_t n) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  for (; i < n; ++i) any |= p[i];
  return any == 0;
}

size_t Alignment(size_t minimum) {
  const int64_t line = sys::cacheLineSize();
  return std::max<size_t>(line > 0 ? size_t(line) : 256, minimum);
}

void* AllocAligned(size_t n, size_t alignment) {
  const size_t m = (n + 7 + alignment) / alignment * alignment;
  auto* block = static_cast<uint8_t*>(std::malloc(alignment + m));
  if (block == nullptr) throw std::bad_alloc();
  uintptr_t p = (reinterpret_cast<uintptr_t>(block) + 8 + alignment - 1) / alignment * alignment;
  const uint64_t distance = p - reinterpret_cast<uintptr_t>(block);
  std::memcpy(reinterpret_cast<void*>(p - 8), &distance, 8);
  return reinterpret_cast<void*>(p);
}

template <typename T>
T* NewCacheAligned() {
  void* p = AllocAligned(sizeof(T), Alignment(alignof(T)));
  return new (p) T();
}

template <typename T>
void DeleteCacheAligned(T* p) {
  if (p == nullptr) return;
  p->~T();
  FreeCacheAligned(p);
}

// Whether two sets have the same macroblock raster and scan. Their
// mb_adaptive_frame_field_flag may differ: it has no effect on field pictures,
// and a frame picture is refused slice by slice when its MBAFF state is not
// the output writer's.
bool SameGeometry(const SequenceParameterSet& a, const SequenceParameterSet& b) {
  return a.pic_width_in_mbs_minus1 == b.pic_width_in_mbs_minus1 &&
         a.pic_height_in_map_units_minus1 == b.pic_height_in_map_units_minus1 &&
         a.frame_mbs_only_flag == b.frame_mbs_only_flag;
}

// Whether both sample depths of the set are `depth` bits.
bool SameSampleDepth(const SequenceParameterSet& sps, int depth) {
  return sps.bit_depth_luma_minus8 + 8 == depth && sps.bit_depth_chroma_minus8 + 8 == depth;
}

// A reader over the payload of a parameter-set NAL unit (after its header
// byte), through every escape segment.
BitReader& ParameterSetReader(DecoderContext& context, const uint8_t* header, EscapeSegments& segments) {
  if (!segments.empty()) segments[0] -= 1;
  BuildRbsp(context.parameterRbsp, header + 1, segments);
  return context.parameterRbsp.reader;
}

// first_mb_in_slice from the first bytes of the slice's RBSP.
uint32_t FirstMbOfSlice(const uint8_t* header, const EscapeSegments& segments) {
  uint8_t bytes[9];
  PeekRbspBytes(header, segments, bytes, 9);
  BitReader r;
  InitBitReader(r, bytes + 1, 8);
  return ReadUe(r);
}

bool IsScratchFormat(uint32_t f) {
  return f == FourCC('b', '6', '4', 'a') || f == FourCC('v', '2', '1', '0');
}

// What the macroblocks of a chunk hand the row writer alike, looked up once a
// chunk: the destination, the frame's line count, the field of a field picture.
struct ChunkOutput {
  MbRowOutput block;
  RowWriter writer = nullptr;
  int32_t lines = 0;
  uint8_t fieldPicture = 0;
  uint8_t bottomField = 0;
};

ChunkOutput StartChunkOutput(const SliceWorker& w) {
  const OutputWriter* out = w.context->outputWriter;
  ChunkOutput o;
  const OutputDestination& dst =
      IsScratchFormat(out->destination.pixelFormat) ? out->scratch : out->destination;
  o.block.pixels = dst.baseAddress;
  o.block.rowBytes = int32_t(dst.rowBytes);
  o.writer = out->rowWriter;
  o.lines = out->destination.height * (out->scaleLevel == 3 ? 2 : 1);
  o.fieldPicture = w.header.field_pic_flag ? 1 : 0;
  o.bottomField = w.header.bottom_field_flag ? 1 : 0;
  return o;
}

void WriteMacroblock(const ChunkOutput& o, const uint16_t* luma, const uint16_t* chroma, int mbX, int mbY,
                     int pairState, bool fieldMb) {
  MbRowOutput b = o.block;
  b.luma = luma;
  b.chroma = chroma;
  b.x = 16 * mbX;
  if (o.fieldPicture) {
    b.fieldRows = 1;
    b.y = 32 * mbY + o.bottomField;
  } else if (fieldMb) {
    b.fieldRows = 1;
    b.y = 16 * mbY - (pairState == 1 ? 15 : 0);
  } else {
    b.fieldRows = 0;
    b.y = 16 * mbY;
  }
  b.rowCount = std::min(16, (o.lines >> b.fieldRows) - (b.y >> b.fieldRows));
  if (b.rowCount > 0 && o.writer) o.writer(&b);
}

// One macroblock: parse, predict, reconstruct, store its edges, advance.
// Answers the parse result; on success the position before the advance.
int DecodeOneMacroblock(MacroblockRecord& rec, SliceWorker& w, const SliceWorkerSet* set, uint16_t* luma,
                        uint16_t* chroma, int& mbX, int& mbY, int& pairState, bool& fieldMb) {
  rec.lumaOut = luma;
  rec.chromaOut = chroma;
  if (w.entropy->decodeSliceData(rec, w)) return 1;
  if (set && set->macroblockObserver) set->macroblockObserver(set->observerContext, w, rec);
  NeighbourContext& n = w.neighbours;
  PredictIntraModes(n, rec);
  ReconstructMacroblock(rec, w.context->sps, n, w.context->dsp);
  StoreMacroblockNeighbours(n, luma, chroma);
  mbX = n.mbX;
  mbY = n.mbY;
  pairState = n.pairState;
  fieldMb = n.fieldMb;
  AdvanceMacroblock(n);
  return 0;
}

// Adds the slice to the job list and posts a task for it.
void QueueSlice(SliceWorkerPool& pool, SliceWorker* worker, int32_t count) {
  worker->unitsAssigned = count;
  SliceJob* job = &pool.jobStore[worker->index];
  *job = SliceJob{worker, count, nullptr};
  dispatch::semaphoreWait(pool.lock);
  job->next = pool.jobs;
  pool.jobs = job;
  dispatch::semaphoreSignal(pool.lock);
  dispatch::groupPost(pool.group, pool.queue, &pool,
                      [](void* p) { SliceWorkerMain(static_cast<SliceWorkerPool*>(p)); });
}

// The waiting job with the largest remaining count (ties: the later one in the
// list), unlinked. The caller holds the lock.
SliceJob* TakeLargest(SliceWorkerPool& pool) {
  SliceJob** best = nullptr;
  for (SliceJob** j = &pool.jobs; *j; j = &(*j)->next)
    if (best == nullptr || (*j)->remaining >= (*best)->remaining) best = j;
  if (best == nullptr) return nullptr;
  SliceJob* job = *best;
  *best = job->next;
  job->next = nullptr;
  return job;
}

}  // namespace

void* AllocCacheAligned(size_t n) { return AllocAligned(n, Alignment(8)); }

void FreeCacheAligned(void* p) {
  if (p == nullptr) return;
  uint64_t distance;
  std::memcpy(&distance, static_cast<uint8_t*>(p) - 8, 8);
  std::free(static_cast<uint8_t*>(p) - distance);
}

int StartDecoderSession(DecoderContext& c, int w, int h, bool interlaced, uint32_t cpuFlags) {
  const int result = InitDefaultSequenceParameterSet(c.sps, w, h, interlaced);
  InitDefaultPictureParameterSet(c.pps, w, h, c.sps);
  BuildDequantTables(c.dequant, c.pps);
  c.sessionSps = c.sps;
  InitAvciDsp(&c.dsp, cpuFlags);
  return result;
}

namespace {

void ComputeDequantParams(DequantParams& dq, const DecoderContext& c, int qp, int qpY, int chromaFormatIdc) {
  const int offC = c.sps.QpBdOffsetC;
  dq.derivedQp = qp;
  dq.tables = &c.dequant;
  dq.qp[0] = qp;
  const int offsets[2] = {c.pps.chroma_qp_index_offset, c.pps.second_chroma_qp_index_offset};
  for (int i = 0; i < 2; ++i) {
    const int qPI = std::clamp(qpY + offsets[i], -offC, 51);
    dq.qp[1 + i] = ChromaQpFromIndex(qPI) + offC;
  }
  for (int p = 0; p < 3; ++p) {
    dq.ls4x4[p] = c.dequant.levelScale4x4[p][dq.qp[p] % 6];
    dq.ls8x8[p] = c.dequant.levelScale8x8[p][dq.qp[p] % 6];
  }
  // The chroma DC scales: 4:2:0 LevelScale(0, 0) x 2^(QP'C / 6) >> 5; 4:2:2
  // that of QP'C + 3 with the 8x8 shift.
  for (int i = 0; i < 2; ++i) {
    ChromaDcScale& s = dq.chromaDc[i];
    if (chromaFormatIdc == 2) {
      const int qpDc = dq.qp[1 + i] + 3;
      const LevelScaler scale(qpDc, 6);
      s.scale = int64_t(c.dequant.levelScale4x4[1 + i][qpDc % 6][0]) << scale.up;
      s.round = scale.round;
      s.down = scale.down;
    } else {
      s.scale = int64_t(dq.ls4x4[1 + i][0]) << (dq.qp[1 + i] / 6);
      s.round = 0;
      s.down = 5;
    }
  }
}

// Fills the frame's table from the active parameter sets and dequantisation
// tables, before any slice of the frame is queued; none for a range past it.
void StartDequantParamsByQp(DecoderContext& c) {
  DequantParamsByQp& t = c.dequantByQp;
  const int range = 52 + c.sps.QpBdOffsetY;
  t.count = 0;
  if (range > kMaxQpRange) return;
  t.qpBdOffsetY = c.sps.QpBdOffsetY;
  t.chromaFormatIdc = c.sps.chroma_format_idc;
  for (int qp = 0; qp < range; ++qp)
    ComputeDequantParams(t.params[qp], c, qp, qp - t.qpBdOffsetY, t.chromaFormatIdc);
  t.count = range;
}

}  // namespace

void DeriveDequantParams(DequantParams& dq, const DecoderContext& c, int qp, int qpY, int chromaFormatIdc) {
  const DequantParamsByQp& t = c.dequantByQp;
  if (unsigned(qp) < unsigned(t.count) && qpY == qp - t.qpBdOffsetY && chromaFormatIdc == t.chromaFormatIdc) {
    dq = t.params[qp];
    return;
  }
  ComputeDequantParams(dq, c, qp, qpY, chromaFormatIdc);
}

void CreateSliceWorkers(SliceWorkerSet& set) {
  for (int i = 0; i < kMaxSlices; ++i) {
    if (set.workers[i] == nullptr) set.workers[i] = NewCacheAligned<SliceWorker>();
    set.workers[i]->index = i;
  }
  if (set.pool != nullptr) return;
  SliceWorkerPool* pool = nullptr;
  try {
    pool = NewCacheAligned<SliceWorkerPool>();
    pool->rawBlock = pool;
    pool->set = &set;
    pool->queue = dispatch::getGlobalQueue();
    pool->group = dispatch::groupCreate();
    pool->lock = dispatch::semaphoreCreate(1);
    set.pool = pool;
  } catch (const std::bad_alloc&) {
    if (pool) {
      if (pool->group) dispatch::release(pool->group);
      DeleteCacheAligned(pool);
    }
    set.pool = nullptr;
  }
}

void DestroySliceWorkers(SliceWorkerSet& set) {
  for (auto& w : set.workers) {
    DeleteCacheAligned(w);
    w = nullptr;
  }
  if (SliceWorkerPool* pool = set.pool) {
    dispatch::groupWait(pool->group);
    for (MacroblockRecord*& record : pool->records) {
      DeleteCacheAligned(record);
      record = nullptr;
    }
    dispatch::release(pool->lock);
    dispatch::release(pool->group);
    DeleteCacheAligned(pool);
    set.pool = nullptr;
  }
}

void SliceWorkerMain(SliceWorkerPool* pool) {
  SliceWorkerSet& set = *pool->set;
  // One task per job, at most kMaxSlices a frame: each has a record of its own.
  MacroblockRecord*& record = pool->records[pool->tasksStarted.fetch_add(1, std::memory_order_relaxed)];
  try {
    if (set.failRecordAllocations.load() > 0 && set.failRecordAllocations.fetch_sub(1) > 0)
      throw std::bad_alloc();
    if (record == nullptr) record = NewCacheAligned<MacroblockRecord>();
  } catch (const std::bad_alloc&) {
    // The task drops one slice.
    dispatch::semaphoreWait(pool->lock);
    SliceJob* job = TakeLargest(*pool);
    dispatch::semaphoreSignal(pool->lock);
    if (job) job->worker->dropped = 1;
    return;
  }
  SliceJob* held = nullptr;
  for (;;) {
    dispatch::semaphoreWait(pool->lock);
    SliceJob* largest = nullptr;
    for (SliceJob* j = pool->jobs; j; j = j->next)
      if (largest == nullptr || j->remaining >= largest->remaining) largest = j;
    if (largest != nullptr && (held == nullptr || largest->remaining > held->remaining)) {
      SliceJob* m = TakeLargest(*pool);
      if (held) {
        held->next = pool->jobs;
        pool->jobs = held;
      }
      held = m;
    }
    dispatch::semaphoreSignal(pool->lock);
    if (held == nullptr) break;
    const int chunk = std::min(held->remaining, std::max(20, held->remaining / 4));
    if (set.chunkObserver) set.chunkObserver(set.observerContext, held->worker->index, chunk);
    const bool failedBefore = held->worker->failed != 0;
    try {
      DecodeSliceChunk(*record, *held->worker, chunk, &set);
    } catch (...) {
      held->worker->failed = 1;
      held->worker->ended = 1;
    }
    // A macroblock that failed may have left the record half written. The
    // next chunk this task decodes, of another slice or of the next frame,
    // starts with a clean record, as it would on any other task: otherwise
    // what a good slice decodes would depend on which task ran it.
    if (held->worker->failed && !failedBefore) {
      record->~MacroblockRecord();
      new (record) MacroblockRecord();
    }
    held->remaining -= chunk;
    if (held->remaining <= 0) break;
  }
}

void DecodeSliceChunk(MacroblockRecord& record, SliceWorker& w, int n, const SliceWorkerSet* set) {
  DecoderContext& c = *w.context;
  if (!w.started) {
    w.started = 1;
    BuildRbsp(w.rbsp, w.nalUnit, w.escapeSegments);
    BitReader& r = w.rbsp.reader;
    const uint32_t nalHeader = ReadBits(r, 8);
    if (ParseSliceHeader(w.header, r, c.sps, c.pps, int(nalHeader & 31), int((nalHeader >> 5) & 3)) != 0) {
      w.refused = 1;
      w.ended = 1;
      return;
    }
    const bool mbaff = c.sps.mb_adaptive_frame_field_flag && !w.header.field_pic_flag;
    // The writer places a frame picture's macroblocks and smooths its chroma
    // for one MBAFF state: a frame of the other is not decoded. A field
    // picture is never MBAFF and lands field line by field line either way.
    if (!w.header.field_pic_flag && mbaff != (c.outputWriter->mbaffFlag != 0)) {
      w.refused = 1;
      w.ended = 1;
      return;
    }
    w.chromaFormat = c.sps.chroma_format_idc;
    StartSliceNeighbours(w.neighbours, w.header.first_mb_in_slice, c.sps.pic_width_in_mbs_minus1 + 1, mbaff,
                         w.chromaFormat);
    w.sliceQp = 26 + c.pps.pic_init_qp_minus26 + w.header.slice_qp_delta;
    SliceDataMbLayerDecoder* e;
    if (c.pps.entropy_coding_mode_flag) {
      w.cabac.bindReader(r);
      e = &w.cabac;
    } else {
      w.cavlc.bindReader(w.rbsp);
      e = &w.cavlc;
    }
    e->dsp = &c.dsp;
    e->dequant.tables = &c.dequant;
    e->dequant.derivedQp = -1;
    e->startSlice(c.sps, w.header, w.sliceQp);
    w.entropy = e;
    w.mbCounter = w.header.first_mb_in_slice << (mbaff ? 1 : 0);
  }
  if (w.ended) return;
  NeighbourContext& nb = w.neighbours;
  const int mbaff = nb.mbaff;
  const int step = (mbaff && w.chromaFormat == 1) ? 2 : 1;
  int left = n << mbaff;
  const ChunkOutput output = StartChunkOutput(w);
  // The lines the row writer streamed past the caches are fenced as the chunk
  // ends, however it ends, before the task that decoded it tells anyone.
  struct ChunkStreamFence {
    const OutputWriter& writer;
    ~ChunkStreamFence() { FenceRowStreams(writer); }
  } fence{*c.outputWriter};
  while (left > 0) {
    if ((!mbaff || nb.pairState == 0) && !w.entropy->moreSliceData()) {
      w.ended = 1;
      break;
    }
    int x[2], y[2], pair[2];
    bool field[2];
    uint16_t* luma[2] = {record.lumaSamples[0], record.lumaSamples[1]};
    uint16_t* chroma[2] = {record.chromaSamples, record.chromaSamples + 128};
    bool ok = true;
    for (int i = 0; i < step && ok; ++i) {
      ok = DecodeOneMacroblock(record, w, set, luma[i], chroma[i], x[i], y[i], pair[i], field[i]) == 0;
      if (ok) w.mbCounter += 1;
    }
    if (!ok) {
      w.failed = 1;
      w.ended = 1;
      break;
    }
    for (int i = 0; i < step; ++i) WriteMacroblock(output, luma[i], chroma[i], x[i], y[i], pair[i], field[i]);
    w.unitsDecoded = (w.mbCounter >> mbaff) - w.header.first_mb_in_slice;
    left -= step;
  }
}

namespace {

// Whether two slices name one coded picture (a frame, or one field): all
// slices of a picture carry the same IDR flag, idr_pic_id and
// pic_order_cnt_lsb (H.264 7.4.3), so a slice that differs in any of them
// belongs to another picture.
bool SamePicture(const SliceHeader& a, const SliceHeader& b) {
  return a.idrPicFlag == b.idrPicFlag && (!a.idrPicFlag || a.idr_pic_id == b.idr_pic_id) &&
         a.pic_order_cnt_lsb == b.pic_order_cnt_lsb;
}

// Whether the slices decoded (those dropped or refused are counted apart) tile
// one picture. Each slice was given the units up to the next one's start, and
// a field's last slice those up to the field's end, so with every slice
// decoded to its count the picture is whole when its first slice starts at
// macroblock 0, the slices after it are of the same picture, and a second
// start at 0 is only the second field of a pair, of the other parity, whose
// slices are all field slices of that parity.
bool SlicesTileOnePicture(const SliceWorkerSet& set, int slices) {
  int pictures = 0;  // a frame, or the fields of a pair
  bool fieldPicture = false, bottom = false;
  const SliceHeader* first = nullptr;  // the first slice of the current frame or field
  for (int i = 0; i < slices; ++i) {
    const SliceWorker& w = *set.workers[i];
    if (w.dropped || w.refused) continue;
    const SliceHeader& h = w.header;
    if (pictures == 0 || h.first_mb_in_slice == 0) {
      if (h.first_mb_in_slice != 0) return false;  // the picture's first macroblocks are missing
      if (pictures == 1 && (!fieldPicture || !h.field_pic_flag || h.bottom_field_flag == bottom))
        return false;
      if (pictures == 2) return false;
      fieldPicture = h.field_pic_flag != 0;
      bottom = h.bottom_field_flag != 0;
      first = &h;
      ++pictures;
    } else if ((h.field_pic_flag != 0) != fieldPicture || (h.bottom_field_flag != 0) != bottom ||
               !SamePicture(*first, h)) {
      return false;
    }
  }
  return pictures == (fieldPicture ? 2 : 1);
}

}  // namespace

FrameDecodeReport DecodeFrame(SliceWorkerSet& set, const uint8_t* data, size_t size,
                              DecoderContext* context) {
  FrameDecodeReport report;
  if (data == nullptr || size == 0 || context == nullptr || set.pool == nullptr) return report;
  DecoderContext& c = *context;
  SliceWorkerPool& pool = *set.pool;
  const OutputWriter* out = c.outputWriter;
  // The previous frame's tasks have all ended; a job it could not post is
  // forgotten.
  pool.jobs = nullptr;
  pool.tasksStarted.store(0, std::memory_order_relaxed);
  c.dequantByQp.count = 0;
  // Outside the frame the parameter sets may change without DecodeFrame.
  struct ForgetDequantParams {
    DequantParamsByQp& table;
    ~ForgetDequantParams() { table.count = 0; }
  } forget{c.dequantByQp};
  int d = 0;
  // Slices already queued must end before an allocation failure leaves this
  // call: they read the sample and write the destination.
  try {
    NalCursor cursor{data, int32_t(std::min<size_t>(size, INT32_MAX))};
    int32_t P = 0;
    bool spsSeen = false, sliceSeen = false;
    // Starts at macroblock 0 after the first slice: in a sequence that has
    // fields, the first is the second field of a pair; any other begins
    // another picture, whose slices are not decoded over this one's.
    int restarts = 0;
    EscapeSegments scratch;
    const ZeroPairSearch search = c.dsp.findZeroPair ? c.dsp.findZeroPair : FindZeroPairReference;
    for (;;) {
      EscapeSegments& segments = d < kMaxSlices ? set.workers[d]->escapeSegments : scratch;
      const uint8_t* H = FindNextNalUnit(cursor, segments, search);
      if (H == nullptr) {
        report.unreachedData = cursor.left > 0 && !AllZero(cursor.next, size_t(cursor.left));
        break;
      }
      const int type = *H & 31;
      if (type == 7 || type == 8) {
        if (sliceSeen || (type == 8 && !spsSeen)) {
          ++report.ignoredParameterSets;
          continue;
        }
        BitReader& r = ParameterSetReader(c, H, segments);
        if (type == 7) {
          spsSeen = true;
          SequenceParameterSet sps = c.sps;
          if (ParseSequenceParameterSet(sps, r) == 0 && SameGeometry(sps, c.sessionSps)) {
            c.sps = sps;
          } else {
            ++report.refusedParameterSets;
          }
        } else {
          PictureParameterSet pps = c.pps;
          if (ParsePictureParameterSet(pps, r, c.sps) == 0) {
            c.pps = pps;
            BuildDequantTables(c.dequant, c.pps);
          } else {
            ++report.refusedParameterSets;
          }
        }
        continue;
      }
      if (type != 1 && type != 5) continue;
      if (d >= kMaxSlices) {
        ++report.droppedSlices;
        continue;
      }
      if (!sliceSeen) {
        sliceSeen = true;
        // The output must take this picture's geometry and sample depth (the
        // writers' depth follows the codec type), or nothing is decoded.
        const bool fits = out != nullptr && out->rowWriter != nullptr &&
                          (c.sps.pic_width_in_mbs_minus1 + 1) * 16 <= ((out->codedWidth + 15) & ~15) &&
                          c.sps.chroma_format_idc == out->chromaFormat && SameGeometry(c.sps, c.sessionSps) &&
                          SameSampleDepth(c.sps, SampleDepthClass(out->codecType, out->chromaFormat));
        if (!fits) {
          report.geometryRefused = true;
          break;
        }
        StartDequantParamsByQp(c);
      }
      const int32_t T = MapUnits(c.sps);
      const uint32_t firstRaw = FirstMbOfSlice(H, segments);
      const int32_t F = int32_t(std::min<uint32_t>(firstRaw, 65535));
      if (F == 0 && d >= 1) ++restarts;
      if (restarts > (c.sps.frame_mbs_only_flag ? 0 : 1)) {
        ++report.droppedSlices;
        continue;
      }
      SliceWorker* w = set.workers[d];
      w->nalUnit = H;
      w->context = &c;
      w->started = 0;
      w->failed = w->ended = w->refused = w->dropped = w->endsAtNextSlice = 0;
      w->unitsDecoded = w->unitsAssigned = 0;
      if (d >= 1) {
        const int32_t count = F == 0 ? T - P : F - P;
        set.workers[d - 1]->endsAtNextSlice = F != 0 && F <= T;
        if (count >= 1 && P < T) {
          QueueSlice(pool, set.workers[d - 1], std::min(count, T - P));
        } else {
          set.workers[d - 1]->dropped = 1;
        }
      }
      P = F;
      ++d;
    }
    if (d >= 1) {
      const int32_t T = MapUnits(c.sps);
      if (T - P >= 1) {
        QueueSlice(pool, set.workers[d - 1], T - P);
      } else {
        set.workers[d - 1]->dropped = 1;
      }
      dispatch::groupWait(pool.group);
    }
  } catch (...) {
    dispatch::groupWait(pool.group);
    throw;
  }
  FinishOutputFrame(c.outputWriter);
  report.slices = d;
  for (int i = 0; i < d; ++i) {
    const SliceWorker& w = *set.workers[i];
    if (w.dropped || w.refused) {
      ++report.droppedSlices;
      continue;
    }
    if (w.header.disable_deblocking_filter_idc != 1) ++report.deblockingSlices;
    if (w.failed || w.unitsDecoded < w.unitsAssigned) {
      ++report.failedSlices;
    } else if (w.endsAtNextSlice && !w.ended && w.entropy->moreSliceData()) {
      ++report.overrunSlices;
    } else {
      ++report.decodedSlices;
    }
  }
  report.incompletePicture = d >= 1 && !SlicesTileOnePicture(set, d);
  return report;
}

}  // namespace avci
