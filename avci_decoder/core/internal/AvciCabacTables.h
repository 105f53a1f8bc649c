#pragma once
// Constant tables of the CABAC engine (clause 9.3): the I-slice initialisation
// values of the 460 context models, rangeTabLPS, the state transitions and the
// 8x8 significance context increments.
#include <cstdint>

#include "avci_decoder/core/AvciBitReader.h"

namespace avci {

struct CabacInitTable {
  int8_t v[460][2];  // (m, n) by ctxIdx
};
extern const CabacInitTable kCabacInitI;
extern const uint8_t kRangeTabLPS[64][4];
extern const uint8_t kTransIdxLPS[64];
// A context model's state as one byte: 2 * pStateIdx + valMPS.
// kCabacLpsRows[state]: rangeTabLPS of the state's pStateIdx for qCodIRangeIdx
// 0 to 3, one byte each from the lowest. kCabacTransition[bin != valMPS][state]:
// the state after a decision.
extern const uint32_t (&kCabacLpsRows)[128];
extern const uint8_t (&kCabacTransition)[2][128];
extern const uint8_t kSigCtxInc8x8Frame[64];
extern const uint8_t kSigCtxInc8x8Field[64];
extern const uint8_t kLastCtxInc8x8[64];

// The arithmetic decoding engine (clause 9.3.3.2) over its range, offset and
// bit reader, inline so that a caller may keep all three in locals (in
// registers) over a run of decisions.
struct CabacEngineState {
  uint32_t range;
  uint32_t offset;
  BitReader reader;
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

}  // namespace avci
