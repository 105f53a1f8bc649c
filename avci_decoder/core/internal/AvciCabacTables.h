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
// pStateIdx after a decision: [0] after the MPS (transIdxMPS), [1] after the
// LPS (transIdxLPS).
extern const uint8_t (&kCabacNextState)[2][64];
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

// Renormalisation by the count of leading zeros of the range, without a
// branch: a shift of 0 reads and skips no bits.
[[gnu::always_inline]] inline void CabacRenormalise(uint32_t& range, uint32_t& offset, BitReader& reader) {
  const int shift = __builtin_clz(range) - 23;  // range is 2 to 510
  range <<= shift;
  offset = (offset << shift) | uint32_t((reader.cache >> 1) >> (63 - shift));
  SkipBits(reader, shift);
}

// One decision without branches on the bin: the LPS case selected by a mask,
// the state transition from one table.
[[gnu::always_inline]] inline int CabacDecision(uint32_t& range, uint32_t& offset, BitReader& reader,
                                                uint8_t& pStateIdx, uint8_t& valMPS) {
  const uint32_t p = pStateIdx;
  const uint32_t rLPS = kRangeTabLPS[p][(range >> 6) & 3];
  const uint32_t rMPS = range - rLPS;
  const uint32_t lps = offset >= rMPS ? 1u : 0u;
  const uint32_t mask = 0u - lps;
  offset -= rMPS & mask;
  range = rMPS ^ ((rMPS ^ rLPS) & mask);
  const int bin = int(valMPS ^ lps);
  valMPS = uint8_t(valMPS ^ (lps & (p == 0 ? 1u : 0u)));
  pStateIdx = kCabacNextState[lps][p];
  CabacRenormalise(range, offset, reader);
  return bin;
}

[[gnu::always_inline]] inline int CabacBypass(uint32_t range, uint32_t& offset, BitReader& reader) {
  offset = (offset << 1) | ReadBits(reader, 1);
  const uint32_t bin = offset >= range ? 1u : 0u;
  offset -= range & (0u - bin);
  return int(bin);
}

}  // namespace avci
