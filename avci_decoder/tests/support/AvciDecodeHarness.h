// Decoding a test picture through DecodeFrame into planar 16-bit planes, with
// the macroblock records the slice-data decoders produced.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/testing/AvciTestStreamWriter.h"

namespace avci::testing {

// Feeds a coded stream to the decoder and keeps what a test compares with the stream writer's
// intent. The harness ties a session, an output writer and a set of slice workers together and
// points the writer at planar storage. Each decode empties the record list, which the workers
// refill through an observer callback under a mutex. Read the records after decode returns;
// SameRecord then checks one against the expected values.
struct SeenRecord {
  int field = 0;
  int address = 0;
  ExpectedRecord rec;
};

// A Class 50 1080i picture: 1440x1080 4:2:0 CABAC MBAFF, with the slices given.
inline TestStreamConfig Class50InterlacedConfig(std::vector<int> sliceStarts, uint32_t seed) {
  TestStreamConfig c;
  c.widthMbs = 90;
  // Map units are 32 lines high in an interlaced sequence, so 34 of them code 1088 lines, the
  // multiple of 32 that covers 1080.
  c.heightMapUnits = 34;
  c.mbaff = true;
  c.chromaFormat = 1;
  c.cabac = true;
  c.sliceStarts = std::move(sliceStarts);
  c.seed = seed;
  return c;
}

// A codec type whose writers take samples of the depth: 'xfi8' for 8-bit
// 4:2:2, 'ai44' for 12-bit 4:4:4, else one of the 10-bit types (0).
inline uint32_t CodecTypeOfDepth(int chromaFormat, int bitDepth) {
  // Depth alone does not decide: 8-bit 4:2:0 falls through to 0.
  if (chromaFormat == 2 && bitDepth == 8) return FourCC('x', 'f', 'i', '8');
  if (chromaFormat == 3 && bitDepth == 12) return FourCC('a', 'i', '4', '4');
  return 0;
}

class DecodeHarness {
 public:
  DecodeHarness(int codedWidth, int codedHeight, bool interlaced, uint32_t cpuMask = sys::cpuFlags(),
                int chromaFormat = 0, uint32_t codecType = 0) {
    context_ = std::make_unique<DecoderContext>();
    StartDecoderSession(*context_, codedWidth, codedHeight, interlaced, cpuMask);
    // A chromaFormat of 0 means the one in the session's sequence parameters.
    const int cf = chromaFormat ? chromaFormat : context_->sps.chroma_format_idc;
    InitOutputWriter(writer_, cf, context_->sps.mb_adaptive_frame_field_flag, codedWidth, codecType);
    context_->outputWriter = &writer_;
    set_ = std::make_unique<SliceWorkerSet>();
    CreateSliceWorkers(*set_);
    // The lambda captures nothing, so the harness comes back through the context pointer set
    // below. That pointer ties the workers to this object's address; the mutex member keeps the
    // harness from being copied or moved.
    set_->macroblockObserver = [](void* self, const SliceWorker& w, const MacroblockRecord& r) {
      static_cast<DecodeHarness*>(self)->observe(w, r);
    };
    set_->observerContext = this;
    // Without frame_mbs_only_flag a map unit spans two macroblock rows: 34 units give 68 rows, or
    // 1088 lines.
    const int rows =
        (context_->sps.pic_height_in_map_units_minus1 + 1) * (context_->sps.frame_mbs_only_flag ? 1 : 2);
    width_ = 16 * (context_->sps.pic_width_in_mbs_minus1 + 1);
    height_ = 16 * rows;
    store_.allocate(width_, height_, cf, 0xDEAD);
    SelectPlanarOutput(writer_, &store_.picture);
  }
  ~DecodeHarness() {
    // The workers go first, while the writer and the context they were set up with still exist.
    DestroySliceWorkers(*set_);
    DestroyOutputWriter(writer_);
  }

  FrameDecodeReport decode(const std::vector<uint8_t>& stream) {
    // Records cover the latest decode only.
    records_.clear();
    return DecodeFrame(*set_, stream.data(), stream.size(), context_.get());
  }

  std::vector<SeenRecord> records() {
    std::vector<SeenRecord> r = records_;
    // Slices may finish in any order, so sorting makes the list repeatable. Both fields of a
    // picture number their macroblocks from 0, hence the field is compared first.
    std::sort(r.begin(), r.end(), [](const SeenRecord& a, const SeenRecord& b) {
      return a.field != b.field ? a.field < b.field : a.address < b.address;
    });
    return r;
  }

  const std::vector<uint16_t>& plane(int p) const { return store_.planes[p]; }
  DecoderContext& context() { return *context_; }
  SliceWorkerSet& set() { return *set_; }
  OutputWriter& writer() { return writer_; }

 private:
  void observe(const SliceWorker& w, const MacroblockRecord& r) {
    SeenRecord s;
    s.field = w.header.bottom_field_flag;
    s.address = r.mbAddress;
    s.rec.kind = r.kind;
    s.rec.transform8x8 = r.transform8x8;
    s.rec.fieldDecoding = r.fieldDecoding;
    s.rec.codedBlockPattern = r.codedBlockPattern;
    s.rec.qpDelta = r.qpDelta;
    s.rec.intraChromaPredMode = r.intraChromaPredMode;
    s.rec.intra16x16PredMode = r.intra16x16PredMode;
    std::copy(r.prevIntraPredModeFlag, r.prevIntraPredModeFlag + 16, s.rec.prevIntraPredModeFlag);
    std::copy(r.remIntraPredMode, r.remIntraPredMode + 16, s.rec.remIntraPredMode);
    // Slice workers may report at the same time; the record is filled locally, so only the append
    // needs the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(s);
  }

  std::unique_ptr<DecoderContext> context_;
  std::unique_ptr<SliceWorkerSet> set_;
  OutputWriter writer_;
  PlanarPictureStore store_;
  int width_ = 0, height_ = 0;
  std::mutex mutex_;
  std::vector<SeenRecord> records_;
};

// Header values that the writer intended and the decoder's record hold alike.
inline bool SameRecord(const ExpectedRecord& want, const ExpectedRecord& got) {
  if (want.kind != got.kind || want.fieldDecoding != got.fieldDecoding) return false;
  // For kind 2 the kind and the field mode settle the match.
  if (want.kind == 2) return true;
  if (want.codedBlockPattern != got.codedBlockPattern || want.qpDelta != got.qpDelta) return false;
  if (want.kind == 1) return want.intra16x16PredMode == got.intra16x16PredMode;
  if (want.transform8x8 != got.transform8x8) return false;
  // With the 8x8 transform one mode serves four 4x4 blocks, so only entries 0, 4, 8 and 12 are
  // compared.
  const int step = want.transform8x8 ? 4 : 1;
  for (int i = 0; i < 16; i += step) {
    if (want.prevIntraPredModeFlag[i] != got.prevIntraPredModeFlag[i]) return false;
    // The remaining mode is coded only when the flag is 0, so it is ignored otherwise.
    if (!want.prevIntraPredModeFlag[i] && want.remIntraPredMode[i] != got.remIntraPredMode[i]) return false;
  }
  return true;
}

}  // namespace avci::testing
