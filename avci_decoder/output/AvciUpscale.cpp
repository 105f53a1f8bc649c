// The anamorphic upscalers and the reference member of their filter.
#include "avci_decoder/output/AvciUpscale.h"

#include <algorithm>
#include <cstring>

#include "avci_decoder/output/AvciOutputKernels.h"
#include "avci_decoder/output/internal/AvciOutputMembers.h"

namespace avci {

const int16_t kAnamorphicTaps[3][16] = {
    {0, 0, 0, 0, 89, -454, 1305, -3193, 9352, 29317, -5130, 2052, -798, 228, 0, 0},
    {0, 0, 0, 0, 0, 211, -861, 2322, -5679, 20391, 20391, -5679, 2322, -861, 211, 0},
    {0, 0, 0, 0, 0, 0, 228, -798, 2052, -5130, 29317, 9352, -3193, 1305, -454, 89},
};

namespace {

constexpr int kEdge = 8;

// Strided copies with the stride fixed, so that the loops unroll and vectorise.
template <int Stride, class Read>
void Gather(int16_t* samples, const uint8_t* first, int32_t n, Read read) {
  for (int32_t i = 0; i < n; ++i) samples[i] = read(first + Stride * i);
}
template <int Stride, class Write>
void Scatter(uint8_t* first, const int16_t* values, int32_t n, Write write) {
  for (int32_t j = 0; j < n; ++j) write(first + Stride * j, values[j]);
}

// One channel of a row: its samples with 8 copies of the first before them and
// 8 of the last after them, and its outputs.
struct Channel {
  int16_t samples[kEdge + kUpscaleMaxSamples + kEdge];
  int16_t out[kUpscaleMaxSamples * 4 / 3 + 4];
  int32_t count = 0;

  // Takes `count` values at `stride` bytes from `first`, as read() gives them.
  template <class Read>
  void take(const uint8_t* first, int32_t n, int32_t stride, Read read) {
    const int32_t taken = std::min(n, kUpscaleMaxSamples);
    switch (stride) {
      case 2: Gather<2>(samples + kEdge, first, taken, read); break;
      case 4: Gather<4>(samples + kEdge, first, taken, read); break;
      case 8: Gather<8>(samples + kEdge, first, taken, read); break;
      default:
        for (int32_t i = 0; i < taken; ++i) samples[kEdge + i] = read(first + int64_t(i) * stride);
    }
    extend(taken);
  }
  // Takes the `n` samples already at samples + kEdge and copies the edges.
  void extend(int32_t n) {
    count = n;
    for (int i = 0; i < kEdge && count > 0; ++i) {
      samples[i] = samples[kEdge];
      samples[kEdge + count + i] = samples[kEdge + count - 1];
    }
  }
  // Filters and answers the number of outputs.
  int32_t filter(const AvciOutputKernels& k, int32_t low, int32_t high) {
    if (count < 3) return 0;
    k.upscaleChannel(samples + kEdge, count, out, low, high);
    return 4 * (count / 3);
  }
  template <class Write>
  void put(uint8_t* first, int32_t outputs, int32_t stride, Write write) const {
    switch (stride) {
      case 2: Scatter<2>(first, out, outputs, write); break;
      case 4: Scatter<4>(first, out, outputs, write); break;
      case 8: Scatter<8>(first, out, outputs, write); break;
      default:
        for (int32_t j = 0; j < outputs; ++j) write(first + int64_t(j) * stride, out[j]);
    }
  }
};

const AvciOutputKernels& KernelsOf(const UpscaleJob* job) {
  return job->kernels ? *job->kernels : AvciReferenceOutputKernels();
}

// Samples in and out of a row (function objects, so that the loops inline
// them).
struct ReadByte {
  int16_t operator()(const uint8_t* p) const { return int16_t(*p); }
};
struct WriteByte {
  void operator()(uint8_t* p, int16_t v) const { *p = uint8_t(v); }
};
// 'v216' samples are filtered about zero, as the signed value minus 32768.
struct ReadWord {
  int16_t operator()(const uint8_t* p) const {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return int16_t(int32_t(v) - 32768);
  }
};
struct WriteWord {
  void operator()(uint8_t* p, int16_t v) const {
    const uint16_t w = uint16_t(int32_t(v) + 32768);
    std::memcpy(p, &w, 2);
  }
};

// Widens every row: each channel is read whole before any output is written,
// so that source and destination may be the same row. A channel is {first
// byte, sample count, stride}.
struct ChannelLayout {
  int32_t offset, divisor, stride;
};

template <class Read, class Write>
void Upscale(const UpscaleJob* job, const ChannelLayout* layout, int channels, int32_t low, int32_t high,
             Read read, Write write) {
  const AvciOutputKernels& k = KernelsOf(job);
  const int32_t w = job->sourceWidth;
  if (w <= 0 || job->rows <= 0) return;
  Channel channel[4];
  for (int32_t r = 0; r < job->rows; ++r) {
    const uint8_t* source = job->sourceBase + size_t(r) * job->sourceRowBytes;
    uint8_t* destination = job->destinationBase + size_t(r) * job->destinationRowBytes;
    for (int c = 0; c < channels; ++c)
      channel[c].take(source + layout[c].offset, w / layout[c].divisor, layout[c].stride, read);
    for (int c = 0; c < channels; ++c) {
      const int32_t outputs = channel[c].filter(k, low, high);
      channel[c].put(destination + layout[c].offset, outputs, layout[c].stride, write);
    }
  }
}

// The reference filter: out[4k] = s[3k]; out[4k + p + 1] the phase p sum,
// rounded, shifted by 15 and clamped.
void UpscaleChannelReference(const int16_t* s, int32_t count, int16_t* out, int32_t low, int32_t high) {
  for (int32_t k = 0; k < count / 3; ++k) {
    const int32_t i = 3 * k;
    out[4 * k] = s[i];
    for (int p = 0; p < 3; ++p) {
      int32_t sum = 0;
      for (int t = 0; t < 16; ++t) sum += int32_t(kAnamorphicTaps[p][t]) * s[i - 8 + t];
      out[4 * k + 1 + p] = int16_t(std::clamp((sum + 16384) >> 15, low, high));
    }
  }
}

int32_t Outputs(int32_t samples) { return 4 * (std::min(samples, kUpscaleMaxSamples) / 3); }

void Split2vuyRowReference(const uint8_t* row, int32_t lumaCount, int32_t chromaCount, int16_t* y,
                           int16_t* cb, int16_t* cr) {
  for (int32_t i = 0; i < lumaCount; ++i) y[i] = int16_t(row[2 * i + 1]);
  for (int32_t i = 0; i < chromaCount; ++i) {
    cb[i] = int16_t(row[4 * i]);
    cr[i] = int16_t(row[4 * i + 2]);
  }
}

void Merge2vuyRowReference(uint8_t* row, const int16_t* y, int32_t lumaCount, const int16_t* cb,
                           const int16_t* cr, int32_t chromaCount) {
  for (int32_t j = 0; j < lumaCount; ++j) row[2 * j + 1] = uint8_t(y[j]);
  for (int32_t j = 0; j < chromaCount; ++j) {
    row[4 * j] = uint8_t(cb[j]);
    row[4 * j + 2] = uint8_t(cr[j]);
  }
}

}  // namespace

// '2vuy' rows go through the kernels' row split and merge: Y, Cb and Cr.
void AnamorphicUpscale2vuy(const UpscaleJob* job) {
  const AvciOutputKernels& k = KernelsOf(job);
  const int32_t w = job->sourceWidth;
  if (w <= 0 || job->rows <= 0) return;
  const int32_t luma = std::min(w, kUpscaleMaxSamples), chroma = std::min(w / 2, kUpscaleMaxSamples);
  Channel channel[3];
  for (int32_t r = 0; r < job->rows; ++r) {
    const uint8_t* source = job->sourceBase + size_t(r) * job->sourceRowBytes;
    uint8_t* destination = job->destinationBase + size_t(r) * job->destinationRowBytes;
    k.upscaleSplit2vuy(source, luma, chroma, channel[0].samples + kEdge, channel[1].samples + kEdge,
                       channel[2].samples + kEdge);
    channel[0].extend(luma);
    channel[1].extend(chroma);
    channel[2].extend(chroma);
    const int32_t lumaOutputs = channel[0].filter(k, 0, 255);
    const int32_t chromaOutputs = channel[1].filter(k, 0, 255);
    channel[2].filter(k, 0, 255);
    k.upscaleMerge2vuy(destination, channel[0].out, lumaOutputs, channel[1].out, channel[2].out,
                       chromaOutputs);
  }
}

void AnamorphicUpscaleV216(const UpscaleJob* job) {
  static constexpr ChannelLayout kLayout[3] = {{2, 1, 4}, {0, 2, 8}, {4, 2, 8}};
  Upscale(job, kLayout, 3, -32768, 32767, ReadWord{}, WriteWord{});
}

void AnamorphicUpscaleR408(const UpscaleJob* job) {
  static constexpr ChannelLayout kLayout[4] = {{0, 1, 4}, {1, 1, 4}, {2, 1, 4}, {3, 1, 4}};
  Upscale(job, kLayout, 4, 0, 255, ReadByte{}, WriteByte{});
}

int64_t UpscaledRowBytes(uint32_t pixelFormat, int32_t sourceWidth) {
  if (sourceWidth <= 0) return 0;
  const int64_t luma = Outputs(sourceWidth), chroma = Outputs(sourceWidth / 2);
  switch (pixelFormat) {
    case kPixel2vuy: return std::max(2 * luma, chroma ? 4 * chroma - 1 : 0);
    case kPixelV216: return std::max(4 * luma, chroma ? 8 * chroma - 2 : 0);
    case kPixelR408: return 4 * luma;
    default: return 0;
  }
}

namespace out {

void InitUpscaleReference(AvciOutputKernels* k) {
  k->upscaleChannel = UpscaleChannelReference;
  k->upscaleSplit2vuy = Split2vuyRowReference;
  k->upscaleMerge2vuy = Merge2vuyRowReference;
}

}  // namespace out

}  // namespace avci
