#pragma once
// Constant tables of the CABAC engine (clause 9.3): the I-slice initialisation
// values of the 460 context models, rangeTabLPS, the state transitions and the
// 8x8 significance context increments.
#include <cstdint>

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

}  // namespace avci
