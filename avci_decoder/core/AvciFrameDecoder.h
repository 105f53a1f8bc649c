// Decoding of one access unit: the NAL walk on the calling thread, in-band
// parameter sets, and up to 16 slices decoded by slice workers in chunks on
// the global dispatch queue, each reconstructed macroblock handed to the row
// writer of the frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "avci_decoder/core/AvciCabac.h"
#include "avci_decoder/core/AvciCavlc.h"
#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciMacroblock.h"
#include "avci_decoder/core/AvciNalUnits.h"
#include "avci_decoder/core/AvciParameterSets.h"
#include "avci_decoder/output/AvciOutputWriter.h"
#include "platform/system/system.h"

namespace dispatch {
struct Group;
struct Queue;
struct Semaphore;
}  // namespace dispatch

namespace avci {

constexpr int kMaxSlices = 16;

// The dequantisation parameters of every QP'Y of a frame's parameter sets
// (range 52 + QpBdOffsetY, at most kMaxQpRange), derived once as the frame's
// first slice is queued: a macroblock whose QP changes copies them instead of
// deriving them again. count 0 outside a frame.
constexpr int kMaxQpRange = 52 + 6 * 6;
struct DequantParamsByQp {
  int32_t count = 0;
  int32_t qpBdOffsetY = 0;
  int32_t chromaFormatIdc = 0;
  DequantParams params[kMaxQpRange];
};

struct DecoderContext {
  SequenceParameterSet sps;
  PictureParameterSet pps;
  DequantTables dequant;
  OutputWriter* outputWriter = nullptr;
  // The geometry the session was started for: an in-band set of another size
  // or scan is refused, and a frame whose chroma format is not the output
  // writer's is not decoded.
  SequenceParameterSet sessionSps;
  AvciDsp dsp{};
  RbspBuffer parameterRbsp;
  DequantParamsByQp dequantByQp;
};

// Installs the default parameter sets of a coded size, their dequantisation
// tables and the kernels the CPU flags allow (by default those the host lets
// the process use). Answers what InitDefaultSequenceParameterSet answers (0
// for the AVC-Intra sizes).
int StartDecoderSession(DecoderContext& context, int codedWidth, int codedHeight, bool interlaced,
                        uint32_t cpuFlags = sys::cpuFlags());

// What DecodeFrame found; the glue flags a frame that was not decoded exactly.
struct FrameDecodeReport {
  int32_t slices = 0;         // slice NAL units taken (at most 16)
  int32_t decodedSlices = 0;  // slices decoded to their end without error
  int32_t failedSlices = 0;   // a macroblock failed to parse, or the data ran out early
  int32_t droppedSlices = 0;  // not decoded: after the sixteenth, empty, refused header, no record,
                              // another picture's
  // Decoded to their count with slice data left: the next slice of the
  // picture starts before this one's macroblocks end (a first_mb_in_slice
  // damaged, or slices of two pictures mixed), and this one's last
  // macroblocks are not decoded.
  int32_t overrunSlices = 0;
  int32_t deblockingSlices = 0;  // ask for the loop filter, which this decoder does not apply
  int32_t refusedParameterSets = 0;
  int32_t ignoredParameterSets = 0;  // after the sample's first slice, or a PPS without an SPS
  bool geometryRefused = false;      // the active sets do not fit the session's output
                                     // (its size, scan, chroma format or sample depth)
  // Bytes that are not zeros after the last NAL unit the scan could reach: a
  // damaged start code, with whatever followed it (another picture's slices
  // when a delimiter was lost) never looked at.
  bool unreachedData = false;
  // The decoded slices do not tile one picture, so that some of its rows keep
  // what the destination held, or rows of another picture: the first does
  // not start at macroblock 0, or the slices are not those of one frame or of
  // one pair of fields of opposite parity (a field without its pair, frame
  // and field slices mixed, a slice whose idr_pic_id or pic_order_cnt_lsb is
  // not that of its frame's or field's first slice).
  bool incompletePicture = false;
  bool failed() const {
    return failedSlices || droppedSlices || overrunSlices || refusedParameterSets || geometryRefused ||
           unreachedData || incompletePicture;
  }
  bool exact() const { return !failed() && deblockingSlices == 0; }
};

struct alignas(64) SliceWorker {
  DecoderContext* context = nullptr;
  SliceHeader header;
  const uint8_t* nalUnit = nullptr;
  EscapeSegments escapeSegments;
  RbspBuffer rbsp;
  CavlcDecoder cavlc;
  CabacDecoder cabac;
  SliceDataMbLayerDecoder* entropy = nullptr;
  int32_t sliceQp = 0;
  NeighbourContext neighbours;
  int32_t chromaFormat = 0;
  int32_t mbCounter = 0;
  uint8_t started = 0;
  // Outcome of the worker's slice in the current frame.
  int32_t index = 0;
  int32_t unitsDecoded = 0;
  int32_t unitsAssigned = 0;
  uint8_t failed = 0;
  uint8_t ended = 0;
  uint8_t refused = 0;
  uint8_t dropped = 0;
  // The count runs to the next slice's start, not to the end of the picture
  // or field (where bytes after the last macroblock are left unread).
  uint8_t endsAtNextSlice = 0;
};

// The dequantisation parameters of QP'Y qp (QPY qpY): the chroma QPs, the
// LevelScale rows and the chroma DC scales (clauses 8.5.8, 8.5.9).
void DeriveDequantParams(DequantParams& dq, const DecoderContext& context, int qp, int qpY,
                         int chromaFormatIdc);

// The QP update of one macroblock (clause 7.4.5): the worker's QPY and, when
// QP'Y changes, the decoder's dequantisation parameters.
inline void SetMacroblockQp(SliceDataMbLayerDecoder& d, int mbQpDelta, SliceWorker& w, int chromaFormatIdc) {
  const int offY = w.context->sps.QpBdOffsetY;
  const int range = 52 + offY;
  int qp = w.sliceQp + mbQpDelta + offY;
  // A QP'Y outside the range wraps once; only a damaged delta wraps further.
  if (qp >= range) qp -= range;
  if (qp < 0) qp += range;
  if (unsigned(qp) >= unsigned(range)) [[unlikely]] {
    qp = (w.sliceQp + mbQpDelta + 52 + 2 * offY) % range;
    if (qp < 0) qp += range;
  }
  w.sliceQp = qp - offY;
  if (qp != d.dequant.derivedQp) DeriveDequantParams(d.dequant, *w.context, qp, w.sliceQp, chromaFormatIdc);
}

struct SliceJob {
  SliceWorker* worker = nullptr;
  int32_t remaining = 0;
  SliceJob* next = nullptr;
};

// The pool's block also keeps what the tasks of every frame use, so that a
// frame allocates nothing: a job for each worker and the macroblock records of
// the tasks, made when a frame first has that many tasks. DecodeFrame runs one
// frame of a set at a time and waits for its tasks, so a frame's tasks have
// the records to themselves.
struct SliceWorkerPool {
  void* rawBlock = nullptr;
  SliceJob* jobs = nullptr;
  dispatch::Group* group = nullptr;
  dispatch::Queue* queue = nullptr;
  dispatch::Semaphore* lock = nullptr;
  struct SliceWorkerSet* set = nullptr;
  SliceJob jobStore[kMaxSlices];                      // by worker index
  struct MacroblockRecord* records[kMaxSlices] = {};  // by task, in the order the tasks start
  std::atomic<int32_t> tasksStarted{0};               // of the current frame
};

// Test hooks: each chunk a callback decodes, and each macroblock record as the
// slice-data decoder left it (before reconstruction).
using ChunkObserver = void (*)(void* context, int workerIndex, int chunk);
using MacroblockObserver = void (*)(void* context, const SliceWorker& worker, const MacroblockRecord& record);

struct SliceWorkerSet {
  SliceWorker* workers[kMaxSlices] = {};
  SliceWorkerPool* pool = nullptr;
  ChunkObserver chunkObserver = nullptr;
  MacroblockObserver macroblockObserver = nullptr;
  void* observerContext = nullptr;
  std::atomic<int32_t> failRecordAllocations{0};  // test knob: refuse this many records
};

void CreateSliceWorkers(SliceWorkerSet& set);
void DestroySliceWorkers(SliceWorkerSet& set);

// Decodes one access unit into the output writer's destination and runs the
// finishing pass. An allocation failure leaves with the allocation exception,
// once the slices already queued are done.
FrameDecodeReport DecodeFrame(SliceWorkerSet& set, const uint8_t* data, size_t size, DecoderContext* context);

void DecodeSliceChunk(MacroblockRecord& record, SliceWorker& worker, int n,
                      const SliceWorkerSet* set = nullptr);

// Allocation aligned to the cache line ("hw.cachelinesize", 256 when the query
// fails); throws the allocation exception when memory cannot be had.
void* AllocCacheAligned(size_t n);
void FreeCacheAligned(void* p);

// The number of macroblocks of a frame's picture, of one field, or of macroblock
// pairs (PicWidthInMbs x PicHeightInMapUnits).
inline int32_t MapUnits(const SequenceParameterSet& sps) {
  return (sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1);
}

}  // namespace avci
