/*
 * Codes and decodes a slice's alpha as runs of equal samples, each written as the difference from
 * the previous run's value followed by a repeat count. EncodeAlpha reads through a sample type
 * that turns the source format into full-range 8 or 16 bits, and sends its codes through PutValue
 * and PutRun to AlphaBitWriter. DecodeAlpha reverses this and passes each value to an output type
 * that converts it for the destination. The selectors pick the template instance. Both directions
 * must agree on the bit layout and on a starting previous value of -1.
 */
#include "corlen/core/CorAlpha.h"

#include <cmath>
#include <cstring>

#include "corlen/core/CorTypes.h"

namespace {

struct RangeTables {
  uint8_t toFull[256];
  uint8_t fromFull[256];
  RangeTables() {
    for (int v = 0; v < 256; ++v) {
      // Rounds to nearest, then clamps codes outside 16..235: 126 gives 110 * 255 / 219 = 128.08,
      // so 128, while 10 gives 0 and 240 gives 255.
      const double full = std::floor((v - 16) * 255.0 / 219.0 + 0.5);
      toFull[v] = uint8_t(full < 0 ? 0 : full > 255 ? 255 : full);
      fromFull[v] = uint8_t(std::floor(v * 219.0 / 255.0 + 0.5) + 16);
    }
  }
};
const RangeTables kRange;

// ---------------------------------------------------------------- encoding

// Bit string most significant bit first, cut at the capacity.
class AlphaBitWriter {
 public:
  AlphaBitWriter(uint8_t* out, uint32_t capacity) : out_(out), capacityBits_(uint64_t(capacity) * 8) {}
  void put(uint32_t code, int32_t length) {
    for (int32_t i = length - 1; i >= 0; --i) {
      if (bits_ >= capacityBits_) return;  // everything past the capacity is dropped
      const uint64_t byte = bits_ >> 3;
      // Clearing each byte when its first bit arrives means the buffer needs no clearing
      // beforehand, and the unused low bits of the last byte are 0.
      if ((bits_ & 7) == 0) out_[byte] = 0;
      if ((code >> i) & 1) out_[byte] |= uint8_t(0x80 >> (bits_ & 7));
      ++bits_;
    }
  }
  uint32_t bytes() const { return uint32_t((bits_ + 7) >> 3); }

 private:
  uint8_t* out_;
  uint64_t capacityBits_;
  uint64_t bits_ = 0;
};

// A small difference is a 0 bit, magnitude - 1, then the sign: at 8 bits, -3 becomes 0 010 1.
// Others, 0 included, are a 1 bit and the low Bits bits of d, because the decoder adds modulo
// 2^Bits. A first sample of 255 gives d = 256, stored as eight zero bits.
template <int32_t Bits>
void PutValue(AlphaBitWriter& w, int32_t d) {
  constexpr int32_t kSmall = Bits == 8 ? 8 : 64;
  constexpr int32_t kPayload = Bits == 8 ? 3 : 6;
  const int32_t magnitude = d < 0 ? -d : d;
  if (magnitude >= 1 && magnitude <= kSmall) {
    w.put(uint32_t(((magnitude - 1) << 1) | (d < 0 ? 1 : 0)), kPayload + 2);
  } else {
    w.put((1u << Bits) | (uint32_t(d) & ((1u << Bits) - 1)), Bits + 1);
  }
}

// r counts the repeats after a run's first sample. No repeat is a single 1 bit, 1..15 is a 0 bit
// and four bits, and longer runs are five 0 bits and eleven bits, so r must not exceed 2047.
void PutRun(AlphaBitWriter& w, int32_t r) {
  if (r == 0)
    w.put(1, 1);
  else if (r <= 15)
    w.put(uint32_t(r), 5);
  else
    w.put(uint32_t(r), 16);
}

struct Alpha8 {
  static constexpr int32_t kBits = 8, kStep = 4;
  static uint32_t at(const uint8_t* p, int32_t offset) { return p[offset]; }
};
struct AlphaV408 {
  static constexpr int32_t kBits = 8, kStep = 4;
  static uint32_t at(const uint8_t* p, int32_t offset) { return kRange.toFull[p[offset]]; }
};
struct AlphaY416 {
  static constexpr int32_t kBits = 16, kStep = 8;
  static uint32_t at(const uint8_t* p, int32_t) { return uint32_t(p[0] | p[1] << 8); }
};
struct AlphaB64a {
  static constexpr int32_t kBits = 16, kStep = 8;
  static uint32_t at(const uint8_t* p, int32_t) { return uint32_t(p[0] << 8 | p[1]); }
};
struct AlphaR4fl {
  static constexpr int32_t kBits = 16, kStep = 16;
  static uint32_t at(const uint8_t* p, int32_t) {
    float s;
    std::memcpy(&s, p, 4);
    float x = s * 65535.0f;
    // Written as a negated test so that NaN also becomes 0.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 65535.0f) x = 65535.0f;
    return uint32_t(std::floor(x + 0.5f));
  }
};

// Holds back the current run until a different sample arrives, so a run can continue across row
// ends. The opaque result comes from the source samples and stays right even when the writer drops
// bits at the capacity.
template <typename Sample>
uint32_t EncodeAlpha(const uint8_t* source, int64_t rowBytes, uint8_t* out, uint32_t capacity, int32_t width,
                     int32_t padding, int32_t rows, uint32_t* opaque, int32_t offset) {
  constexpr int32_t allOnes = (1 << Sample::kBits) - 1;
  AlphaBitWriter w(out, capacity);
  if (rows < 1 || width < 1) {
    if (opaque) *opaque = 1;
    return 0;
  }
  int32_t cur = int32_t(Sample::at(source, offset));
  int32_t prev = -1;
  int32_t run = 0;
  int32_t andAll = allOnes;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = source + r * rowBytes;
    for (int32_t x = r == 0 ? 1 : 0; x < width; ++x) {
      const int32_t s = int32_t(Sample::at(row + x * Sample::kStep, offset));
      if (s == cur) {
        ++run;
      } else {
        PutValue<Sample::kBits>(w, cur - prev);
        PutRun(w, run);
        andAll &= cur;
        prev = cur;
        cur = s;
        run = 0;
      }
    }
    // cur is now the row's last sample, so the padding copies only lengthen its run.
    run += padding;
  }
  // The last run is still pending here, which is why cur is also ANDed in below.
  PutValue<Sample::kBits>(w, cur - prev);
  PutRun(w, run);
  if (opaque) *opaque = (andAll & cur) == allOnes ? 1 : 0;
  return w.bytes();
}

// ---------------------------------------------------------------- decoding

struct To8 {
  using T = uint8_t;
  static T from8(uint32_t v) { return T(v); }
  // Rounded v * 255 / 65535 in fixed point. The largest sum, for 65535, still fits 32 bits and
  // gives 255.
  static T from16(uint32_t v) { return T((v * 65281u + (1u << 23)) >> 24); }
};
struct ToV408 {
  using T = uint8_t;
  static T from8(uint32_t v) { return kRange.fromFull[v]; }
  static T from16(uint32_t v) { return T(((uint64_t(v) * 56065u + (1u << 23)) >> 24) + 16); }
};
struct To16 {
  using T = uint16_t;
  static T from8(uint32_t v) { return T(v * 257); }
  static T from16(uint32_t v) { return T(v); }
};
struct ToFloat {
  using T = float;
  static T from8(uint32_t v) { return float(v * (1.0 / 255)); }
  static T from16(uint32_t v) { return float(v * (1.0 / 65535)); }
};

// Runs cross row ends, so width must be the encoder's width plus its padding. Every run adds at
// least one sample, so the loop ends even when the reader is exhausted and returns only zero bits.
template <typename Out, int32_t Bits>
uint8_t DecodeAlpha(CorBitReader* reader, uint8_t* buffer, uint32_t rowBytes, int32_t width, int32_t rows) {
  constexpr uint32_t mask = (1u << Bits) - 1;
  constexpr int32_t payloadBits = Bits == 8 ? 4 : 7;
  if (width < 1 || rows < 1) return 1;
  const int64_t total = int64_t(width) * rows;
  int64_t written = 0;
  uint32_t value = mask;  // the previous value before the first run is -1
  uint32_t andAll = mask;
  int32_t x = 0;
  uint8_t* row = buffer;
  while (written < total) {
    if (CorBitReaderRead(reader, 1)) {
      // Wraps modulo 2^Bits: from the initial 255, a difference of 10 gives 265 & 255 = 9.
      value = (value + CorBitReaderRead(reader, Bits)) & mask;
    } else {
      const uint32_t p = CorBitReaderRead(reader, payloadBits);
      const int32_t d = int32_t(p >> 1) + 1;
      value = (value + uint32_t((p & 1) ? -d : d)) & mask;
    }
    andAll &= value;
    const typename Out::T converted = Bits == 8 ? Out::from8(value) : Out::from16(value);
    int64_t count;
    if (CorBitReaderRead(reader, 1)) {
      count = 1;
    } else {
      const uint32_t four = CorBitReaderRead(reader, 4);
      count = four != 0 ? int64_t(four) + 1 : int64_t(CorBitReaderRead(reader, 11)) + 1;
    }
    // A damaged run never writes past the slice's samples.
    if (count > total - written) count = total - written;
    written += count;
    while (count > 0) {
      // Splits a run at the row end: with width 4, x = 3 and count = 3, one sample goes here and
      // two on the next row.
      const int32_t n = int32_t(count < width - x ? count : width - x);
      auto* out = reinterpret_cast<typename Out::T*>(row) + x;
      for (int32_t i = 0; i < n; ++i) std::memcpy(out + i, &converted, sizeof(converted));
      x += n;
      count -= n;
      if (x == width) {
        x = 0;
        row += rowBytes;
      }
    }
  }
  return andAll == mask ? 1 : 0;
}

template <typename Out>
CorAlphaDecodeFunction DecoderFor(int32_t alphaType) {
  if (alphaType == kCorAlpha8) return DecodeAlpha<Out, 8>;
  if (alphaType == kCorAlpha16) return DecodeAlpha<Out, 16>;
  return nullptr;
}

}  // namespace

uint8_t CorV408AlphaToFull(uint8_t v) { return kRange.toFull[v]; }
uint8_t CorV408AlphaFromFull(uint8_t v) { return kRange.fromFull[v]; }

int32_t CorAlphaBytesPerSample(uint32_t format) {
  switch (format) {
    case kCorPixelARGB:
    case kCorPixelBGRA:
    case kCorPixelR408:
    case kCorPixelY408:
    case kCorPixelV408: return 1;
    case kCorPixelY416:
    case kCorPixelB64a: return 2;
    case kCorPixelR4fl: return 4;
    default: return 0;
  }
}

// The allowance covers the worst case, where every sample is its own run: 9 + 1 = 10 bits at 8
// bits and 17 + 1 = 18 bits at 16. Without a match, encode stays null.
void CorSelectAlphaEncoder(CorAlphaEncoderInfo* info, bool preserveAlpha, uint32_t f) {
  *info = CorAlphaEncoderInfo{kCorAlphaNone, 0, nullptr, 0};
  if (!preserveAlpha) return;
  switch (f) {
    case kCorPixelARGB:
    case kCorPixelR408:
    case kCorPixelY408: *info = {kCorAlpha8, 2, EncodeAlpha<Alpha8>, 0}; break;
    case kCorPixelV408: *info = {kCorAlpha8, 2, EncodeAlpha<AlphaV408>, 3}; break;
    case kCorPixelY416: *info = {kCorAlpha16, 3, EncodeAlpha<AlphaY416>, 0}; break;
    case kCorPixelB64a: *info = {kCorAlpha16, 3, EncodeAlpha<AlphaB64a>, 0}; break;
    case kCorPixelR4fl: *info = {kCorAlpha16, 3, EncodeAlpha<AlphaR4fl>, 0}; break;
    default: break;
  }
}

// Callers must test decode, not bytesPerSample: an alphaType without a decoder leaves decode null
// while bytesPerSample can be nonzero. With skipAlpha, alphaType is still reported.
CorAlphaDecoderInfo CorSelectAlphaDecoder(int32_t alphaType, uint32_t pixelFormat, bool skipAlpha) {
  CorAlphaDecoderInfo info{alphaType, 0, nullptr};
  if (skipAlpha) return info;
  info.bytesPerSample = CorAlphaBytesPerSample(pixelFormat);
  switch (info.bytesPerSample) {
    case 1:
      info.decode = pixelFormat == kCorPixelV408 ? DecoderFor<ToV408>(alphaType) : DecoderFor<To8>(alphaType);
      break;
    case 2: info.decode = DecoderFor<To16>(alphaType); break;
    case 4: info.decode = DecoderFor<ToFloat>(alphaType); break;
    default: break;
  }
  return info;
}
