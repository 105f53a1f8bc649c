#include "corlen/encoder/internal/CorAlphaEncoder.h"

#include <cmath>
#include <cstring>

#include "corlen/common/CorTypes.h"

namespace {

// Bit string most significant bit first, cut at the capacity. The bits
// gather in a 64-bit accumulator, stored 8 bytes at a time (of which 4 are
// complete) while 8 bytes fit; near the end of the capacity the pending bits
// go out byte by byte and the rest bit by bit, the bits past the capacity
// dropped.
class AlphaBitWriter {
 public:
  AlphaBitWriter(uint8_t* out, uint32_t capacity)
      : out_(out), capacity_(capacity), capacityBits_(uint64_t(capacity) * 8) {}
  void put(uint32_t code, int32_t length) {
    const uint64_t value = uint64_t(code) & ((uint64_t(1) << length) - 1);
    if (fast_ && uint64_t(stored_) + 8 <= capacity_) [[likely]] {
      // At most 31 + 17 bits pending: well inside the accumulator and the
      // capacity.
      accumulator_ |= value << (64 - pending_ - length);
      pending_ += length;
      bits_ += uint64_t(length);
      if (pending_ >= 32) {
        const uint64_t big = __builtin_bswap64(accumulator_);
        std::memcpy(out_ + stored_, &big, 8);
        stored_ += 4;
        accumulator_ <<= 32;
        pending_ -= 32;
      }
      return;
    }
    if (fast_) leaveAccumulator();
    for (int32_t i = length - 1; i >= 0; --i) {
      if (bits_ >= capacityBits_) return;  // everything past the capacity is dropped
      const uint64_t byte = bits_ >> 3;
      if ((bits_ & 7) == 0) out_[byte] = 0;
      if ((value >> i) & 1) out_[byte] |= uint8_t(0x80 >> (bits_ & 7));
      ++bits_;
    }
  }
  // Stores what is pending; the size in bytes.
  uint32_t finish() {
    if (fast_) leaveAccumulator();
    return uint32_t((bits_ + 7) >> 3);
  }

 private:
  // The pending bits byte by byte (zeros after them); bit by bit from here on.
  void leaveAccumulator() {
    for (int32_t i = 0; i < (pending_ + 7) >> 3; ++i)
      out_[stored_ + uint32_t(i)] = uint8_t(accumulator_ >> (56 - 8 * i));
    fast_ = false;
  }

  uint8_t* out_;
  uint32_t capacity_;
  uint64_t capacityBits_;
  uint64_t bits_ = 0;
  uint64_t accumulator_ = 0;  // pending bits from the top
  int32_t pending_ = 0;
  uint32_t stored_ = 0;  // bytes stored whole
  bool fast_ = true;
};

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
  static uint32_t at(const uint8_t* p, int32_t offset) { return kCorV408AlphaRange.toFull[p[offset]]; }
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
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 65535.0f) x = 65535.0f;
    return uint32_t(std::floor(x + 0.5f));
  }
};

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
    run += padding;
  }
  PutValue<Sample::kBits>(w, cur - prev);
  PutRun(w, run);
  if (opaque) *opaque = (andAll & cur) == allOnes ? 1 : 0;
  return w.finish();
}

}  // namespace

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
