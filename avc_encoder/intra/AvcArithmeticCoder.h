// The bin coders of the CABAC engine (H.264 9.3.4: EncodeDecision, EncodeBypass
// and the end of EncodeFlush) and the bit estimate that rides on them: pass 2
// codes and prices the residual bins, pass 1 only moves the context states and
// prices. Estimates are fixed point in 1/512 of a bit; a bin is priced as if it
// were coded from a fresh range of 510, a unary run of ones and its closing 0
// together from 510, and a bypass bin as one bit.
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcBitWriter.h"

// Estimated bits and bins of the blocks a caller prices.
struct avciBitEstimate {
  uint32_t bits;      // whole bits
  uint32_t fraction;  // bits in units of 1/512
  uint32_t bins;      // bins counted by the syntax writers
};

// ---- Tables -------------------------------------------------------------------------------

// rangeTabLPS of H.264 Table 9-44 [pStateIdx][(range >> 6) & 3].
extern const uint8_t rLPS_table_64x4[64][4];
// transIdxLPS of H.264 Table 9-45 (transIdxMPS is min(state + 1, 62)).
extern const uint8_t AC_next_state_LPS_64[64];
// Entry R - 256 for R = 256..511: 512 log2(510 / R) to the nearest integer, not below 0.
extern const uint16_t (&mTbl)[256];

// One bin coded from range 510: entry valMPS x 126 + bin x 63 + pStateIdx.
struct avciSingleBinCost {
  uint16_t doublings;
  uint16_t fraction;  // mTbl of the final range
  uint8_t nextState;
  uint8_t pad0;
  uint8_t nextMps;
  uint8_t pad1;
};
extern const avciSingleBinCost (&table3_encode_symbols)[252];
// k = 1..13 bins of value 1 in a context of valMPS 1 from range 510: entry
// pStateIdx x 13 + (k - 1).
struct avciRunCostMps1 {
  uint16_t range;
  uint16_t doublings;
};
extern const avciRunCostMps1 (&table_encode_symbols)[63 * 13];
// The same run in a context of valMPS 0.
struct avciRunCostMps0 {
  uint16_t range;
  uint16_t doublings;
  uint16_t nextState;
  uint16_t nextMps;
};
extern const avciRunCostMps0 (&table2_encode_symbols)[63 * 13];

// ---- Pass 2 coders (a context is two bytes: pStateIdx, valMPS) ------------------------------

// One regular bin; any non-zero value codes a 1.
void pass2_biari_encode_symbol_no_cdl(avciCabacEngine* e, int bin, uint8_t* context);
// One regular bin (0 or 1) and its estimate from table3_encode_symbols.
void pass2_biari_encode_symbol_with_estimation(avciCabacEngine* e, int bin, uint8_t* context,
                                               avciBitEstimate* estimate);
// One regular bin of value 1, no estimate.
void pass2_biari_encode_symbol_fast(avciCabacEngine* e, uint8_t* context);
// One regular bin of value 0 that closes a run: its exact doublings on
// shadowRange (which the caller set to the run's final range) go to bits.
void pass2_biari_encode_symbol(avciCabacEngine* e, uint8_t* context, avciBitEstimate* estimate);
// One bypass bin; any non-zero value codes a 1.
void pass2_biari_encode_symbol_eq_prob(avciCabacEngine* e, int bin);
// After a terminating bin of value 1: the last bits of the arithmetic code, a
// 1 bit (the stop bit, or the bit before the PCM alignment) and zero bits up
// to the byte boundary.
void pass2_arienco_done_encoding(avciCabacEngine* e);

// ---- Pass 1 estimators ------------------------------------------------------------------

void pass1_biari_encode_symbol_with_estimation(int bin, uint8_t* context, avciBitEstimate* estimate);
// A closing 0 on shadowRange alone.
void pass1_biari_encode_symbol(avciCabacEngine* e, uint8_t* context, avciBitEstimate* estimate);
// The coeff_abs_level_minus1 bins after the first, n = |level| - 2.
void pass1_unary_exp_golomb_level_encode(avciCabacEngine* e, int n, uint8_t* context,
                                         avciBitEstimate* estimate);

// The run tables' entry for k ones in a context, as pass 2 and pass 1 take it:
// final range, doublings and the context after the run.
struct avciRunCost {
  uint32_t range, doublings;
  uint8_t state, mps;
};
avciRunCost avciRunOfOnes(const uint8_t* context, int k);
