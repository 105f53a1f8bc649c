/*
 * Codes binary decisions into a bit stream by interval subdivision and prices them from tables
 * built by simulating the same subdivision. The pass 2 functions go through EncodeDecision, which
 * updates low, range and the context and hands small ranges to renorm; bypass bins shift low
 * directly. The pass 1 functions leave low and range alone and touch only the context, the
 * estimate and, for runs, shadowRange. That field links a run of ones to its closing 0, so it must
 * hold the run's final range before the 0 is priced. Prices must also be looked up before the
 * context moves.
 */
#include "avc_encoder/intra/AvcArithmeticCoder.h"

#include <cmath>

const uint8_t rLPS_table_64x4[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

// States 0..62 never lead to 63: this table gives at most 38 for them, and the other transition
// stops at 62. The cost tables can therefore hold 63 states.
const uint8_t AC_next_state_LPS_64[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

namespace {

// A renormalised range is 256..511, so range >> 6 is 4..7 and the mask leaves 0..3. A range of 510
// in state 0 selects column 3, which is 240.
uint32_t RangeLps(uint32_t state, uint32_t range) { return rLPS_table_64x4[state][(range >> 6) & 3]; }

// Codes one bin on a private range: the range and context after it, and the
// doublings that bring the range back to at least 256.
uint32_t StepRange(uint32_t* range, uint8_t* state, uint8_t* mps, int bin) {
  // In state 0 from range 510, the less probable bin leaves 240, doubled once to 480, and the
  // other leaves 270 with no doubling. The smallest entry for states up to 62 is 6, so at most six
  // doublings follow.
  const uint32_t lps = RangeLps(*state, *range);
  if (bin == *mps) {
    *range -= lps;
    if (*state < 62) ++*state;
  } else {
    *range = lps;
    // The flip depends on the old state, so it has to precede the table step below.
    if (*state == 0) *mps = uint8_t(1 - *mps);
    *state = AC_next_state_LPS_64[*state];
  }
  uint32_t doublings = 0;
  while (*range < 256) {
    *range <<= 1;
    ++doublings;
  }
  return doublings;
}

struct Tables {
  uint16_t m[256];
  avciSingleBinCost single[252];
  avciRunCostMps1 run1[63 * 13];
  avciRunCostMps0 run0[63 * 13];
};

const Tables& Built() {
  // Built once, on the first call. Functions that reach the tables through Built() therefore do
  // not depend on the initialisation order of the references further down.
  static const Tables t = [] {
    Tables b{};
    for (int r = 256; r < 512; ++r) {
      // The part of a cost that whole doublings miss. R = 256 gives 509; R = 511 is above 510, so
      // its logarithm is negative and becomes 0.
      const double v = 512.0 * std::log2(510.0 / double(r));
      b.m[r - 256] = uint16_t(v <= 0 ? 0 : std::lround(v));
    }
    for (int mps = 0; mps < 2; ++mps)
      for (int bin = 0; bin < 2; ++bin)
        for (int state = 0; state < 63; ++state) {
          uint32_t range = 510;
          uint8_t s = uint8_t(state), m = uint8_t(mps);
          const uint32_t d = StepRange(&range, &s, &m, bin);
          // Doublings plus fraction / 512 approximate log2(510 / interval). For an interval of 240
          // that is 1 + 45 / 512, about 1.088 bits.
          b.single[mps * 126 + bin * 63 + state] = {uint16_t(d), b.m[range - 256], s, 0, m, 0};
        }
    for (int mps = 0; mps < 2; ++mps)
      for (int state = 0; state < 63; ++state) {
        uint32_t range = 510, doublings = 0;
        uint8_t s = uint8_t(state), m = uint8_t(mps);
        // Range, doublings and context carry over from one k to the next, so entry k - 1 holds the
        // totals of the whole run. With mps 0 the first ones are improbable bins until the context
        // flips.
        for (int k = 1; k <= 13; ++k) {
          doublings += StepRange(&range, &s, &m, 1);
          if (mps == 1)
            b.run1[state * 13 + k - 1] = {uint16_t(range), uint16_t(doublings)};
          else
            b.run0[state * 13 + k - 1] = {uint16_t(range), uint16_t(doublings), s, m};
        }
      }
    return b;
  }();
  return t;
}

// Looks up a single bin's cost and moves the context as coding it would.
const avciSingleBinCost& SingleBin(int bin, uint8_t* context) {
  // bin must be exactly 0 or 1, since it is part of the index: mps 1, bin 0, state 5 is entry 131.
  // The context is only read here.
  return Built().single[context[1] * 126 + bin * 63 + context[0]];
}

void AddSingle(const avciSingleBinCost& c, uint8_t* context, avciBitEstimate* estimate) {
  estimate->bits += c.doublings;
  estimate->fraction += c.fraction;
  context[0] = c.nextState;
  context[1] = c.nextMps;
}

// The closing 0 of a run on shadowRange: context update and the doublings.
uint32_t ShadowZero(avciCabacEngine* e, uint8_t* context) {
  // Reads the context without moving it, so callers apply the transition afterwards. With range
  // 480, state 10 and mps 1 the interval is 142, stored back as 284 with one doubling returned.
  uint32_t shadow = e->shadowRange;
  const uint32_t lps = RangeLps(context[0], shadow);
  if (context[1] == 0) {
    shadow -= lps;
  } else {
    shadow = lps;
  }
  uint32_t s = 0;
  while ((shadow << s) < 256) ++s;  // 8 - floor(log2(shadow)), never negative here
  e->shadowRange = uint16_t(shadow << s);
  return s;
}

// The context transition of a bin of value 0.
void MoveOnZero(uint8_t* context) {
  if (context[1] == 0) {
    if (context[0] < 62) ++context[0];
  } else {
    if (context[0] == 0) context[1] = 0;  // an LPS 0 in state 0 makes 0 the MPS
    context[0] = AC_next_state_LPS_64[context[0]];
  }
}

// EncodeDecision on the engine's registers and the context.
void EncodeDecision(avciCabacEngine* e, int bin, uint8_t* context) {
  const uint32_t lps = RangeLps(context[0], e->range);
  // The more probable bin keeps the lower part of the interval and the other takes the top, so low
  // must advance by the reduced range before range is replaced.
  uint32_t range = e->range - lps, low = e->low;
  if (bin == context[1]) {
    if (context[0] < 62) ++context[0];
  } else {
    low += range;
    range = lps;
    if (context[0] == 0) context[1] = uint8_t(1 - context[1]);
    context[0] = AC_next_state_LPS_64[context[0]];
  }
  if (range >= 256) {  // most bins: nothing to renormalise
    e->low = low;
    e->range = range;
    return;
  }
  renorm(e, low, range);
}

}  // namespace

const uint16_t (&mTbl)[256] = Built().m;
const avciSingleBinCost (&table3_encode_symbols)[252] = Built().single;
const avciRunCostMps1 (&table_encode_symbols)[63 * 13] = Built().run1;
const avciRunCostMps0 (&table2_encode_symbols)[63 * 13] = Built().run0;

// Needs k in 1..13 and a state up to 62; state 3 with k = 5 is entry 43.
avciRunCost avciRunOfOnes(const uint8_t* context, int k) {
  const int index = context[0] * 13 + k - 1;
  if (context[1] == 1) {
    const avciRunCostMps1& r = Built().run1[index];
    // Every one is the probable bin here, so the next state is just state + k capped at 62, and
    // run1 need not store it.
    return {r.range, r.doublings, uint8_t(context[0] + k > 62 ? 62 : context[0] + k), 1};
  }
  const avciRunCostMps0& r = Built().run0[index];
  return {r.range, r.doublings, uint8_t(r.nextState), uint8_t(r.nextMps)};
}

void pass2_biari_encode_symbol_no_cdl(avciCabacEngine* e, int bin, uint8_t* context) {
  EncodeDecision(e, bin != 0, context);
}

void pass2_biari_encode_symbol_with_estimation(avciCabacEngine* e, int bin, uint8_t* context,
                                               avciBitEstimate* estimate) {
  // The entry is fetched first because EncodeDecision changes the context that indexes it.
  const avciSingleBinCost& c = SingleBin(bin, context);
  EncodeDecision(e, bin, context);
  estimate->bits += c.doublings;
  estimate->fraction += c.fraction;
}

void pass2_biari_encode_symbol_fast(avciCabacEngine* e, uint8_t* context) { EncodeDecision(e, 1, context); }

void pass2_biari_encode_symbol(avciCabacEngine* e, uint8_t* context, avciBitEstimate* estimate) {
  estimate->bits += ShadowZero(e, context);
  EncodeDecision(e, 0, context);
}

void pass2_biari_encode_symbol_eq_prob(avciCabacEngine* e, int bin) {
  // A bypass bin halves the interval; doubling low instead leaves range unchanged. With low 300,
  // range 400 and bin 1, low becomes 1000, which lies in 512..1023: the bit is still undecided, so
  // outstanding grows and low becomes 488.
  uint32_t low = e->low << 1;
  if (bin) low += e->range;
  if (low >= 1024) {
    put_one_bit_1_plus_outstanding(e);
    low -= 1024;
  } else if (low < 512) {
    put_one_bit_0_plus_outstanding(e);
  } else {
    low -= 512;
    ++e->outstanding;
  }
  e->low = low;
}

void pass2_arienco_done_encoding(avciCabacEngine* e) {
  // Bit 9 goes first and through the outstanding-bit helpers, which settles postponed bits before
  // bit 8 is written plainly.
  if ((e->low >> 9) & 1)
    put_one_bit_1_plus_outstanding(e);
  else
    put_one_bit_0_plus_outstanding(e);
  put_one_bit(int((e->low >> 8) & 1), e);
  put_one_bit(1, e);
  align(e);
}

void pass1_biari_encode_symbol_with_estimation(int bin, uint8_t* context, avciBitEstimate* estimate) {
  AddSingle(SingleBin(bin, context), context, estimate);
}

void pass1_biari_encode_symbol(avciCabacEngine* e, uint8_t* context, avciBitEstimate* estimate) {
  estimate->bits += ShadowZero(e, context);
  MoveOnZero(context);
}

void pass1_unary_exp_golomb_level_encode(avciCabacEngine* e, int n, uint8_t* context,
                                         avciBitEstimate* estimate) {
  // Without ones there is no run, so the lone 0 is priced from the single-bin table and
  // shadowRange stays as it was.
  if (n <= 0) {
    pass1_biari_encode_symbol_with_estimation(0, context, estimate);
    estimate->bins += 1;
    return;
  }
  const int k = n < 13 ? n : 13;
  const avciRunCost run = avciRunOfOnes(context, k);
  context[0] = run.state;
  context[1] = run.mps;
  estimate->bits += run.doublings;
  // From here the context is the one after the run, and ShadowZero continues from this range. The
  // fraction is added once, from the last range, because the doublings already count exactly.
  e->shadowRange = uint16_t(run.range);
  if (n < 13) {
    estimate->bits += ShadowZero(e, context);
    MoveOnZero(context);
    estimate->fraction += mTbl[e->shadowRange - 256];
    estimate->bins += uint32_t(n + 1);
    return;
  }
  estimate->fraction += mTbl[e->shadowRange - 256];
  // Thirteen ones carry no closing 0; the remainder is priced as an Exp-Golomb suffix of bypass
  // bins. For n = 16, v + 1 = 4 gives m = 2, hence 5 more bits and 18 bins in all.
  const uint32_t v = uint32_t(n - 13);
  uint32_t m = 0;
  while ((v + 1) >> (m + 1)) ++m;
  estimate->bits += 2 * m + 1;
  estimate->bins += 2 * m + 1 + 13;
}
