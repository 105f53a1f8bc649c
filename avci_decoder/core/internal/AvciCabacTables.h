#pragma once
// Constant tables of the CABAC engine (clause 9.3): the I-slice initialisation
// values of the 460 context models, rangeTabLPS, the state transitions and the
// 8x8 significance context increments.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avci_decoder/core/AvciBitReader.h"

namespace avci {

struct CabacInitTable {
  int8_t v[460][2];  // (m, n) by ctxIdx
};
extern const CabacInitTable kCabacInitI;
extern const uint8_t kRangeTabLPS[64][4];
extern const uint8_t kTransIdxLPS[64];
// A context model's state as one byte: 2 * pStateIdx + valMPS.
// lpsShiftRows[state]: for qCodIRangeIdx 0 to 3, 16 bits each from the
// lowest: rangeTabLPS in the low 8, the shift that renormalises it above them.
// lpsRows[state]: rangeTabLPS of the state's pStateIdx for qCodIRangeIdx 0 to
// 3, one byte each from the lowest. transition[bin != valMPS][state]: the
// state after a decision.
struct CabacEngineTables {
  uint64_t lpsShiftRows[128];
  uint32_t lpsRows[128];
  uint8_t transition[2][128];
};
// One object whose address is a constant (no reference to load), so that the
// engine addresses the rows directly.
extern const CabacEngineTables kCabacEngineTables;
inline constexpr const uint64_t (&kCabacLpsShiftRows)[128] = kCabacEngineTables.lpsShiftRows;
inline constexpr const uint32_t (&kCabacLpsRows)[128] = kCabacEngineTables.lpsRows;
inline constexpr const uint8_t (&kCabacTransition)[2][128] = kCabacEngineTables.transition;
extern const uint8_t kSigCtxInc8x8Frame[64];
extern const uint8_t kSigCtxInc8x8Field[64];
extern const uint8_t kLastCtxInc8x8[64];
// For the 8x8 blocks' scan positions, frame then field:
// significant_coeff_flag's ctxIdxInc in the low byte,
// last_significant_coeff_flag's in the high one.
struct CabacSigLastInc8x8 {
  uint16_t inc[2][64];
};
extern const CabacSigLastInc8x8 kCabacSigLastInc8x8;

// The arithmetic decoding engine (clause 9.3.3.2) over its range, offset and
// bit reader, inline so that a caller may keep all three in locals (in
// registers) over a run of decisions.
struct CabacEngineState {
  uint32_t range;
  uint32_t offset;
  BitReader reader;

  int decision(uint8_t& state);
  int bypass();
  uint32_t bypassBins(int n);
  int bypassOnes();
  int terminate();
  // Bits of the data taken so far.
  int64_t position() const { return BitPosition(reader); }
  // Starts decoding at bit `pos` of the data: the offset is its next 9 bits.
  void startAt(const uint8_t* data, size_t length, int64_t pos);
};

// Takes n bits (0 to 32) from the reader's window after they are used.
[[gnu::always_inline]] inline void CabacDropBits(BitReader& reader, int n) {
  reader.cache <<= n;
  reader.count -= n;
  if (reader.count < 0) [[unlikely]] {
    reader.cache |= uint64_t(LoadReaderWord(reader)) << (-reader.count);
    reader.count += 32;
  }
}

// Renormalisation by the count of leading zeros of the range, without a
// branch on the shift: a shift of 0 reads and skips no bits.
[[gnu::always_inline]] inline void CabacRenormalise(uint32_t& range, uint32_t& offset, BitReader& reader) {
  const int shift = __builtin_clz(range) - 23;  // range is 2 to 510
  range <<= shift;
  offset = (offset << shift) | uint32_t((reader.cache >> 1) >> (63 - shift));
  CabacDropBits(reader, shift);
}

// One decision without branches on the bin: the LPS case selected by a mask,
// rangeTabLPS picked out of the state's row by qCodIRangeIdx, the next state
// from one table.
[[gnu::always_inline]] inline int CabacDecision(uint32_t& range, uint32_t& offset, BitReader& reader,
                                                uint8_t& state) {
  const uint32_t s = state;
  const uint32_t rLPS = (kCabacLpsRows[s] >> ((range >> 3) & 0x18)) & 0xFF;
  const uint32_t rMPS = range - rLPS;
  const uint32_t lps = offset >= rMPS ? 1u : 0u;
  const uint32_t mask = 0u - lps;
  offset -= rMPS & mask;
  range = rMPS ^ ((rMPS ^ rLPS) & mask);
  state = kCabacTransition[lps][s];
  CabacRenormalise(range, offset, reader);
  return int((s & 1) ^ lps);
}

[[gnu::always_inline]] inline int CabacBypass(uint32_t range, uint32_t& offset, BitReader& reader) {
  offset = (offset << 1) | uint32_t(reader.cache >> 63);
  CabacDropBits(reader, 1);
  const uint32_t bin = offset >= range ? 1u : 0u;
  offset -= range & (0u - bin);
  return int(bin);
}

// n bypass bins at once (n from 1 to 16), the first in the highest bit: the
// bins of a run of bypass decodings are the digits of one long division of
// the offset, extended by the run's bits, by the range.
[[gnu::always_inline]] inline uint32_t CabacBypassBins(uint32_t range, uint32_t& offset, BitReader& reader,
                                                       int n) {
  const uint32_t extended = (offset << n) | (PeekBits32(reader) >> (32 - n));
  const uint32_t bins = extended / range;
  offset = extended - bins * range;
  CabacDropBits(reader, n);
  return bins;
}

// The count of 1 bins of a run of bypass bins before its first 0, at most 16,
// with those bins and the 0 taken (16 bins when all 16 are 1): one long
// division over 16 bins, then the bins up to the 0 taken from it.
[[gnu::always_inline]] inline int CabacBypassOnes(uint32_t range, uint32_t& offset, BitReader& reader) {
  const uint32_t bits = PeekBits32(reader) >> 16;
  const uint32_t bins = ((offset << 16) | bits) / range;
  const int ones = __builtin_clz(~(bins << 16));  // bins < 2^16: 0 to 16
  const int taken = ones < 16 ? ones + 1 : 16;
  offset = ((offset << taken) | (bits >> (16 - taken))) - (bins >> (16 - taken)) * range;
  CabacDropBits(reader, taken);
  return ones;
}

inline int CabacEngineState::decision(uint8_t& state) { return CabacDecision(range, offset, reader, state); }
inline int CabacEngineState::bypass() { return CabacBypass(range, offset, reader); }
inline uint32_t CabacEngineState::bypassBins(int n) { return CabacBypassBins(range, offset, reader, n); }
inline int CabacEngineState::bypassOnes() { return CabacBypassOnes(range, offset, reader); }
inline int CabacEngineState::terminate() {
  range -= 2;
  if (offset >= range) return 1;
  if (range < 256) {
    range <<= 1;
    offset = (offset << 1) | ReadBits(reader, 1);
  }
  return 0;
}
inline void CabacEngineState::startAt(const uint8_t* data, size_t length, int64_t pos) {
  InitBitReader(reader, data, length);
  SeekBitReader(reader, pos);
  range = 510;
  offset = ReadBits(reader, 9);
}

// The engine with the offset and the bits read ahead of it in one 64-bit
// value: value = codIOffset << bits | the next `bits` bits of the data. A
// renormalisation only lowers `bits`; whole bytes are loaded when fewer than
// kCabacReserveBits remain, as many as keep the value within 64 bits. It needs
// codIOffset < codIRange from its start (CabacEngineState takes the others).
constexpr int kCabacReserveBits = 8;  // a decision takes at most 6 bits, a bypass bin 1

// n bytes (1 to 8) from `next` as one number, zeros past `end`, and where the
// next load starts.
struct CabacBytes {
  uint64_t bytes;
  const uint8_t* next;
};
[[gnu::noinline]] CabacBytes CabacLoadNearEnd(const uint8_t* next, const uint8_t* end, int n);

struct CabacEngine {
  uint64_t value = 0;
  uint32_t range = 510;
  int32_t bits = 0;
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  const uint8_t* data = nullptr;
  int64_t pastEnd = 0;  // zero bits supplied past `end`

  int64_t position() const { return 8 * int64_t(next - data) + pastEnd - bits; }
  uint32_t offset() const { return uint32_t(value >> bits); }

  // Loads whole bytes so that 48 to 55 bits are read ahead (inline, with
  // scalars only, so that a caller's engine stays in registers).
  [[gnu::always_inline]] void refill() {
    const int n = (55 - bits) >> 3;
    if (end - next >= 8) [[likely]] {
      uint64_t w;
      std::memcpy(&w, next, 8);
      value = (value << (8 * n)) | (__builtin_bswap64(w) >> (64 - 8 * n));
      next += n;
    } else {
      const CabacBytes b = CabacLoadNearEnd(next, end, n);
      value = (value << (8 * n)) | b.bytes;
      pastEnd += 8 * (n - (b.next - next));
      next = b.next;
    }
    bits += 8 * n;
  }
  [[gnu::always_inline]] void reserve() {
    if (bits < kCabacReserveBits) [[unlikely]]
      refill();
  }

  // Starts decoding at bit `pos` of the data: the offset is its next 9 bits.
  void startAt(const uint8_t* bytes, size_t length, int64_t pos);

  // One decision: rangeTabLPS and the shift that renormalises it come from
  // the state's row by shifts alone, the range after the most probable bin
  // needs a shift of 0 or 1. The two outcomes branch: callers branch on the
  // bin anyway, so that a mispredicted decision costs no second one.
  [[gnu::always_inline]] int decision(uint8_t& state) {
    const uint32_t s = state;
    const uint32_t entry = uint32_t(kCabacLpsShiftRows[s] >> ((range >> 2) & 0x30));
    const uint32_t rLPS = entry & 0xFF;
    const uint32_t rMPS = range - rLPS;  // 128 to 510
    const uint64_t scaled = uint64_t(rMPS) << bits;
    int bin;
    if (value >= scaled) {
      const uint32_t shift = (entry >> 8) & 7;
      value -= scaled;
      range = rLPS << shift;
      bits -= int(shift);
      state = kCabacTransition[1][s];
      bin = int(s & 1) ^ 1;
    } else {
      const uint32_t shift = (rMPS >> 8) ^ 1;
      range = rMPS << shift;
      bits -= int(shift);
      state = kCabacTransition[0][s];
      bin = int(s & 1);
    }
    reserve();
    return bin;
  }
  [[gnu::always_inline]] int bypass() {
    bits -= 1;
    const uint64_t scaled = uint64_t(range) << bits;
    const uint32_t bin = value >= scaled ? 1u : 0u;
    value -= scaled & (uint64_t(0) - bin);
    reserve();
    return int(bin);
  }
  // n bypass bins at once (1 to 16), the first in the highest bit: one long
  // division of the offset extended by the run's bits.
  [[gnu::always_inline]] uint32_t bypassBins(int n) {
    if (bits < 16) refill();
    const int rest = bits - n;
    const uint32_t extended = uint32_t(value >> rest);
    const uint32_t bins = extended / range;
    value = (uint64_t(extended - bins * range) << rest) | (value & ((uint64_t(1) << rest) - 1));
    bits = rest;
    reserve();
    return bins;
  }
  // The count of 1 bins before the first 0 of a run of bypass bins, at most
  // 16, with those bins and the 0 taken (16 bins when all 16 are 1).
  [[gnu::always_inline]] int bypassOnes() {
    if (bits < 16) refill();
    const uint32_t extended = uint32_t(value >> (bits - 16));
    const uint32_t bins = extended / range;
    const int ones = __builtin_clz(~(bins << 16));
    const int taken = ones < 16 ? ones + 1 : 16;
    const int rest = bits - taken;
    const uint32_t offset = (extended >> (16 - taken)) - (bins >> (16 - taken)) * range;
    value = (uint64_t(offset) << rest) | (value & ((uint64_t(1) << rest) - 1));
    bits = rest;
    reserve();
    return ones;
  }
  int terminate() {
    range -= 2;
    if (value >= uint64_t(range) << bits) return 1;
    if (range < 256) {
      range <<= 1;
      bits -= 1;
      reserve();
    }
    return 0;
  }
};

}  // namespace avci
