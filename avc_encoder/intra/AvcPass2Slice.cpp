/*
 * Codes one slice of pass 2 from its macroblock records to a finished RBSP and, when it is small
 * enough, to a complete NAL unit. Each macroblock is placed, given its final QP and modes, loaded,
 * encoded and written, after which its edges go to the line buffers for the next one. Four entry
 * points share this loop and differ only in pair handling and entropy coder. A slice that exceeds
 * its byte budget is given up and reported through its slice result.
 */
#include "avc_encoder/intra/AvcPass2Slice.h"

#include <algorithm>

#include "avc_encoder/intra/AvcArithmeticCoder.h"
#include "avc_encoder/intra/AvcCodingTables.h"
#include "avc_encoder/intra/AvcPass2Macroblock.h"

namespace {

// Reports twice the budget as the size, so that the slice reads as too large: a budget of 10000
// yields 20000. No NAL is offered.
void Abandon(avciSliceContext* s) {
  s->sliceResult->rbspBytes = int32_t(2 * int64_t(s->sliceBudget));
  s->sliceResult->nalBytes = 0;
  s->sliceResult->nalOffset = 0;
  s->sliceResult->nalReady = 0;
}

int64_t DataPosition(const avciSliceContext* s, bool cabac) {
  return cabac ? s->cabacStore->position : s->bitWriter.position;
}
bool Overflowed(const avciSliceContext* s, bool cabac) {
  return cabac ? s->cabacStore->overflow != 0 : s->bitWriter.overflow != 0;
}

void PrepareMacroblock(avciSliceContext* s) {
  avciMacroblockRecord& rec = s->macroblocks[s->mbAddress];
  rec.mbType = 0;
  rec.codedBlockPattern = 0;
  const int qp = std::clamp(int(s->qp) + int(rec.qpOffset), -12, 51);
  rec.mbQp = int8_t(qp);
  // Pass 2 works on copies of the modes because the CAVLC writer replaces them when it falls back
  // to I_PCM; the pass 1 choice stays intact.
  for (int b = 0; b < 4; ++b) rec.lumaModesPass2[b] = rec.lumaModes[b];
  rec.chromaModePass2 = rec.chromaMode;
  // Wraps the difference into -32..31, since 10-bit QP is decoded modulo 64. From -12 to 51 the
  // difference is 63, which is sent as -1.
  s->qpDelta = int8_t(((qp - s->lastQp + 32) & 63) - 32);
}

uint64_t CodeSlice(avciSliceContext* s, int sliceIndex, bool mbaff, bool cabac) {
  const uint32_t first = s->sliceTable[sliceIndex][0], end = s->sliceTable[sliceIndex][1];
  s->sliceIndex = sliceIndex;
  s->sliceFirst = first;
  s->sliceEnd = end;
  s->sliceResult = &s->sliceResults[sliceIndex];
  *s->sliceResult = avciSliceResult{};
  // Every slice has an area of codedFrameSize bytes to itself, so slices do not write over one
  // another's streams.
  uint8_t* area = s->sliceStreams + size_t(sliceIndex) * s->codedFrameSize;
  s->bitWriter.start(area, int32_t(s->codedFrameSize));
  s->bitFraction = 0;
  s->lastQp = s->qp;
  s->lastQpDelta = 0;
  writeAvciSliceHeader(s, s->qp);
  if (cabac) {
    s->sliceBinCount = &s->binCounts[sliceIndex];
    initAvciCabacSlice(s, s->qp);
  }

  const uint32_t step = mbaff ? 2 : 1;
  for (uint32_t a = first; a < end; a += step) {
    for (uint32_t m = 0; m < step; ++m) {
      avciPlaceMacroblock(s, a + m);
      PrepareMacroblock(s);
      loadPass2Macroblock(s);
      encodePass2Macroblock(s, s->macroblocks[s->mbAddress].mbQp);
      if (!cabac)
        writeMacroblockCavlc(s);
      else if (m == 0)
        writeMacroblockCabac(s, a != first);
      else
        writeBottomMacroblockCabac(s);
      if (s->frame->macroblockObserver) s->frame->macroblockObserver(s->frame->observerContext, s);
      // The bottom macroblock reuses the same work area, so the top one has to be saved between
      // the two.
      if (mbaff && m == 0) keepPairTop(s);
    }
    // Checked after each macroblock or pair, so an oversized slice stops early.
    if (DataPosition(s, cabac) > int64_t(s->sliceBudget) || Overflowed(s, cabac)) {
      Abandon(s);
      return 1;
    }
    if (mbaff)
      storePairLines(s);
    else
      storeMacroblockLines(s);
  }

  int32_t rbsp = 0;
  if (cabac) {
    avciCabacEngine* e = s->cabacStore;
    pass2_biari_encode_symbol_final1(e);
    pass2_arienco_done_encoding(e);
    flush(e);
    rbsp = e->position;
  } else {
    s->bitWriter.put(1, 1);
    s->bitWriter.finish();
    rbsp = s->bitWriter.position;
  }
  // The closing bits can still push the slice over the limit, hence a second check.
  if (Overflowed(s, cabac) || rbsp > int64_t(s->sliceBudget)) {
    Abandon(s);
    return 1;
  }
  avciSliceResult& r = *s->sliceResult;
  r.rbspBytes = rbsp;
  r.nalReady = 0;
  // Small slices are wrapped here, behind the RBSP in the slice's own area.
  if ((4 * int64_t(rbsp)) / 3 < int64_t(s->sliceBudget) / 2) {
    // Rounds up to a multiple of 16, so the NAL starts behind the RBSP it is copied from: 1000
    // bytes give offset 1008. If wrapping runs out of room, nalReady stays 0 and the RBSP alone is
    // the result.
    const size_t offset = (size_t(rbsp) + 15) & ~size_t(15);
    const int64_t bytes = avciWrapSliceNal(area + offset, s->codedFrameSize - offset, area, size_t(rbsp));
    if (bytes > 0) {
      r.nalOffset = int32_t(offset);
      r.nalBytes = int32_t(bytes);
      r.nalReady = 1;
    }
  }
  return 0;
}

}  // namespace

// Adds the start code and emulation prevention: after two zero bytes, a byte of 0 to 3 gets a 3
// put before it, so 00 00 01 becomes 00 00 03 01. Returns the size written, or -1 if the capacity
// is too small.
int64_t avciWrapSliceNal(uint8_t* dst, size_t capacity, const uint8_t* rbsp, size_t rbspBytes) {
  static constexpr uint8_t kHeader[5] = {0, 0, 0, 1, 0x65};
  if (capacity < 5) return -1;
  std::copy(kHeader, kHeader + 5, dst);
  size_t out = 5;
  int zeros = 0;
  for (size_t i = 0; i < rbspBytes; ++i) {
    const uint8_t b = rbsp[i];
    if (zeros == 2 && b <= 3) {
      if (out >= capacity) return -1;
      dst[out++] = 3;
      zeros = 0;
    }
    if (out >= capacity) return -1;
    dst[out++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return int64_t(out);
}

void writeAvciSliceHeader(avciSliceContext* s, int sliceQp) {
  avciBitWriter& w = s->bitWriter;
  // In a slice with macroblock pairs, first_mb_in_slice counts pairs, so the address is halved.
  const uint32_t first = s->sliceTable[s->sliceIndex][0] >> (s->interlaced ? 1 : 0);
  w.put(first + 1, avciUeBits(first));
  // Cycles through 3, 4 and 5, so consecutive IDR pictures carry different ids, as H.264 demands.
  // All three take 5 bits as ue(v), which keeps the length below fixed.
  const uint32_t idr = 3 + uint32_t((s->pictureNumber + 2) % 3);
  // slice_type ue(7), pic_parameter_set_id ue(0), frame_num u(4) 0,
  // [field_pic_flag 0], idr_pic_id ue(3..5), pic_order_cnt_lsb u(4) 0,
  // no_output_of_prior_pics_flag 0, long_term_reference_flag 0.
  uint32_t bits = 0b0001000;
  bits = (bits << 1) | 1;
  bits <<= 4;
  int length = 12;
  if (s->interlaced) {
    bits <<= 1;
    ++length;
  }
  bits = (bits << 5) | (idr + 1);
  bits <<= 4 + 1 + 1;
  length += 5 + 6;
  w.put(bits, length);
  // The delta is relative to 26, so the picture parameter set must carry an initial QP of 26.
  const int delta = sliceQp - 26;
  w.put(avciSeCodeNum(delta) + 1, avciSeBits(delta));
  w.put(0b010, 3);  // disable_deblocking_filter_idc 1
}

uint64_t pass2_encode_one_slice_NOMBAFF_CAVLC(avciSliceContext* s, int8_t i) {
  return CodeSlice(s, i, false, false);
}
uint64_t pass2_encode_one_slice_MBAFF_CAVLC(avciSliceContext* s, int8_t i) {
  return CodeSlice(s, i, true, false);
}
uint64_t pass2_encode_one_slice_NOMBAFF_CABAC(avciSliceContext* s, int8_t i) {
  return CodeSlice(s, i, false, true);
}
uint64_t pass2_encode_one_slice_MBAFF_CABAC(avciSliceContext* s, int8_t i) {
  return CodeSlice(s, i, true, true);
}

// The returned functions drop the status value; callers learn the outcome from the slice result.
// The index is narrowed to int8_t, so it must not exceed 127.
avciSliceFunction avciPass2SliceFunction(bool interlaced, bool class50) {
  if (interlaced)
    return class50 ? [](avciSliceContext* s, int i) { pass2_encode_one_slice_MBAFF_CABAC(s, int8_t(i)); }
                   : [](avciSliceContext* s, int i) { pass2_encode_one_slice_MBAFF_CAVLC(s, int8_t(i)); };
  return class50 ? [](avciSliceContext* s, int i) { pass2_encode_one_slice_NOMBAFF_CABAC(s, int8_t(i)); }
                 : [](avciSliceContext* s, int i) { pass2_encode_one_slice_NOMBAFF_CAVLC(s, int8_t(i)); };
}
