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

[[gnu::always_inline]] inline int CabacDecision(uint32_t& range, uint32_t& offset, BitReader& reader,
                                                uint8_t& pStateIdx, uint8_t& valMPS) {
  const uint32_t rLPS = kRangeTabLPS[pStateIdx][(range >> 6) & 3];
  range -= rLPS;
  int bin;
  if (offset >= range) {
    bin = 1 - valMPS;
    offset -= range;
    range = rLPS;
    if (pStateIdx == 0) valMPS = uint8_t(1 - valMPS);
    pStateIdx = kTransIdxLPS[pStateIdx];
  } else {
    bin = valMPS;
    if (pStateIdx < 62) ++pStateIdx;
  }
  if (range < 256) {
    const int shift = __builtin_clz(range) - 23;
    range <<= shift;
    offset = (offset << shift) | ReadBits(reader, shift);
  }
  return bin;
}

[[gnu::always_inline]] inline int CabacBypass(uint32_t range, uint32_t& offset, BitReader& reader) {
  offset = (offset << 1) | ReadBits(reader, 1);
  if (offset >= range) {
    offset -= range;
    return 1;
  }
  return 0;
}

}  // namespace avci
