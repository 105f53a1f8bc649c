/*
 * Expands a slice's run-length and difference coded alpha into the destination's sample format.
 * CorSelectAlphaDecoder maps the pixel format to an output type and the alpha type to a bit depth,
 * which together name one DecodeAlpha instance. That instance rebuilds each run's value from the
 * previous one, converts it once and repeats it over the rows.
 */
#include "corlen/decoder/internal/CorAlphaDecoder.h"

#include <cstring>

#include "corlen/common/CorTypes.h"

namespace {

struct To8 {
  using T = uint8_t;
  static T from8(uint32_t v) { return T(v); }
  static T from16(uint32_t v) { return T((v * 65281u + (1u << 23)) >> 24); }
};
struct ToV408 {
  using T = uint8_t;
  static T from8(uint32_t v) { return kCorV408AlphaRange.fromFull[v]; }
  // Scales to 0..219 with rounding, then adds 16: 0 gives 16 and 65535 gives 235.
  static T from16(uint32_t v) { return T(((uint64_t(v) * 56065u + (1u << 23)) >> 24) + 16); }
};
struct To16 {
  using T = uint16_t;
  // 257 repeats the byte in both halves, so 255 becomes 65535.
  static T from8(uint32_t v) { return T(v * 257); }
  static T from16(uint32_t v) { return T(v); }
};
struct ToFloat {
  using T = float;
  static T from8(uint32_t v) { return float(v * (1.0 / 255)); }
  static T from16(uint32_t v) { return float(v * (1.0 / 65535)); }
};

template <typename Out, int32_t Bits>
uint8_t DecodeAlpha(CorBitReader* reader, uint8_t* buffer, uint32_t rowBytes, int32_t width, int32_t rows) {
  constexpr uint32_t mask = (1u << Bits) - 1;
  constexpr int32_t payloadBits = Bits == 8 ? 4 : 7;
  if (width < 1 || rows < 1) return 1;
  const int64_t total = int64_t(width) * rows;
  int64_t written = 0;
  // mask equals -1 modulo 2^Bits, so a first difference of 1 gives the value 0.
  uint32_t value = mask;  // the previous value before the first run is -1
  uint32_t andAll = mask;
  int32_t x = 0;
  uint8_t* row = buffer;
  while (written < total) {
    if (CorBitReaderRead(reader, 1)) {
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
      // Four zero bits announce the 11-bit form. Both forms store the repeats after the first
      // sample, hence the + 1.
      count = four != 0 ? int64_t(four) + 1 : int64_t(CorBitReaderRead(reader, 11)) + 1;
    }
    // A damaged run never writes past the slice's samples.
    if (count > total - written) count = total - written;
    written += count;
    while (count > 0) {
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
  // Tests the coded values before conversion, so an opaque 'v408' slice counts as opaque although
  // its stored samples are 235.
  return andAll == mask ? 1 : 0;
}

template <typename Out>
CorAlphaDecodeFunction DecoderFor(int32_t alphaType) {
  if (alphaType == kCorAlpha8) return DecodeAlpha<Out, 8>;
  if (alphaType == kCorAlpha16) return DecodeAlpha<Out, 16>;
  return nullptr;
}

}  // namespace

// decode stays null when alpha is skipped or when the pixel format or alpha type has no decoder.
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
