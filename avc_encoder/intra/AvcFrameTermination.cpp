/*
 * Closes a coded picture in one forward walk over the output: the slices are copied or escaped in
 * order, zero words and padding follow, and the fill is graded last. The count of bytes left in
 * the budget guards every slice byte before it is written. The activity histograms of all slices
 * are then turned into the offset control that pass1_aq_offset reads, so they must be complete by
 * that time.
 */
#include "avc_encoder/intra/AvcFrameTermination.h"

#include <cstring>

#include "avc_encoder/intra/AvcHeaderArea.h"

// For 2,000,000 bins, 8160 macroblocks, 10 slices and 90,050 bytes used, payload is 90,000 and
// needed is 95,700 - 10 = 95,690; the shortage of 5690 bytes is rounded up to 1897 entries of 3
// bytes.
int32_t avciCabacZeroWords(int64_t bins, uint32_t macroblockCount, uint32_t sliceCount, int64_t used) {
  const int64_t payload = used - 5 * int64_t(sliceCount);
  // Truncating division, as the signed 32-bit arithmetic of the count does.
  const int64_t numerator = 3 * (32 * bins - 3840 * int64_t(macroblockCount)) + 1023;
  const int64_t needed = numerator / 1024 - int64_t(sliceCount);
  return needed > payload ? int32_t((needed - payload + 2) / 3) : 0;
}

int pass2_terminate_frame(avciFrameContext* f, uint8_t* output, uint8_t qp, uint32_t allowLower,
                          uint64_t pictureCount, int parameterSets) {
  const int64_t budget = f->sliceBudget;
  const bool behindBlock = pictureCount == 0 || parameterSets == 1;
  uint8_t* area = output + (behindBlock ? 512 : 0);
  const int header = avciHeaderAreaBytes(f->height);
  int64_t total = 0;
  for (int s = 0; s < f->sliceCount; ++s) total += f->sliceResults[s].rbspBytes;
  // The percentage is truncated: with a budget of 1000, a total of 1109 still passes and 1110 is
  // rejected. Testing the budget first keeps zero out of the division.
  if (budget <= 0 || (100 * total) / budget > 110) return kAvciFrameFarTooBig;

  // Every byte written is counted against the budget before it is written.
  uint8_t* out = area + header;
  int64_t remaining = budget;
  for (int s = 0; s < f->sliceCount; ++s) {
    const avciSliceResult& r = f->sliceResults[s];
    const uint8_t* slice = f->sliceStreams + size_t(s) * f->codedFrameSize;
    if (r.nalReady) {
      if (r.nalBytes > remaining) return kAvciFrameTooBig;
      std::memcpy(out, slice + r.nalOffset, size_t(r.nalBytes));
      out += r.nalBytes;
      remaining -= r.nalBytes;
      continue;
    }
    if (remaining < 5 || r.rbspBytes < 0) return kAvciFrameTooBig;
    static constexpr uint8_t kStart[5] = {0, 0, 0, 1, 0x65};
    std::memcpy(out, kStart, 5);
    out += 5;
    remaining -= 5;
    int zeros = 0;
    for (int32_t i = 0; i < r.rbspBytes; ++i) {
      const uint8_t b = slice[i];
      // Emulation prevention: 00 00 01 becomes 00 00 03 01. The run restarts after the inserted
      // byte, so a zero that follows it counts as the first of a new run.
      if (zeros == 2 && b <= 3) {
        if (remaining == 0) return kAvciFrameTooBig;
        *out++ = 3;
        --remaining;
        zeros = 0;
      }
      if (remaining == 0) return kAvciFrameTooBig;
      *out++ = b;
      --remaining;
      zeros = b == 0 ? zeros + 1 : 0;
    }
  }
  int64_t used = budget - remaining;

  if (f->class50) {
    int64_t bins = 0;
    for (int s = 0; s < f->sliceCount; ++s) bins += f->binCounts[s];
    const int32_t k = avciCabacZeroWords(bins, f->macroblockCount, f->sliceCount, used);
    if (used + 3 * int64_t(k) > budget) return kAvciFrameTooBig;
    for (int32_t i = 0; i < k; ++i) {
      *out++ = 0;
      *out++ = 0;
      *out++ = 3;
    }
    used += 3 * int64_t(k);
  }

  uint8_t* end = area + f->codedFrameSize;
  if (out < end) std::memset(out, 0, size_t(end - out));

  const bool lower = allowLower != 0 && qp != 3;
  const int64_t fill = (100 * used) / budget;
  if (fill >= 87) return kAvciFrameAccepted;
  if (fill >= 70) return lower ? kAvciFrameFillsLittle : kAvciFrameAccepted;
  return lower ? kAvciFrameFillsVeryLittle : kAvciFrameAccepted;
}

void update_aqc_avci(avciFrameContext* f) {
  int64_t cumulative[kAvciActivityBins];
  int64_t sum = 0;
  for (int i = 0; i < kAvciActivityBins; ++i) {
    for (int s = 0; s < f->sliceCount; ++s) sum += f->activityHistograms[s][i];
    cumulative[i] = sum;
  }
  const int64_t n = f->macroblockCount, low = n / 10, high = n - n / 10;
  int p10 = kAvciActivityBins - 1, p90 = kAvciActivityBins - 1;
  // Scanning downwards leaves the lowest bin whose cumulative count reaches each limit; 8160
  // macroblocks give the limits 816 and 7344.
  for (int i = kAvciActivityBins - 1; i >= 0; --i) {
    if (cumulative[i] >= high) p90 = i;
    if (cumulative[i] >= low) p10 = i;
  }
  avciAqParameters& aq = f->aqParameters;
  aq.base = p10;
  aq.width = p90 - p10;
  static constexpr int kT[12] = {1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 6};
  const int t = kT[aq.width >> 3 < 12 ? aq.width >> 3 : 11];
  const int qp = f->qp;
  // From QP 9 to 14 the limit ramps up to t: width 30 gives t = 3, and QP 11 then gives (3 * 3 +
  // 3) / 6 = 2.
  aq.maxOffset = int8_t(qp <= 8 ? 0 : qp <= 14 ? ((qp - 8) * t + 3) / 6 : t);
}
