/*
 * Turns compact constant tables into the arrays the encoder looks up, at compile time. The CAVLC
 * codes are typed as parallel length and value tables; Build() joins each pair into avciVlc
 * entries, converts the field scans from (x, y) pairs to element indices, and inverts the codeNum
 * mapping into codewords. The zig-zag scans are computed from the diagonal rule instead. The
 * references at the end bind to these constant objects, so a lookup needs no set-up call. UeBits
 * serves both the table construction and the run-time length functions.
 */
#include "avc_encoder/intra/AvcCodingTables.h"

namespace {

// Zig-zag order of an n x n block: diagonal s = x + y, even diagonals with x
// rising, odd ones with x falling; element n x + y.
struct Scan8 {
  // A function cannot return a bare array, so the scan travels inside a struct and the public
  // reference binds to v.
  uint8_t v[64];
};
struct Scan4 {
  uint8_t v[16];
};
constexpr Scan8 ZigZag8() {
  Scan8 out{};
  int i = 0;
  // The last diagonal is 14 = 7 + 7. Diagonal 1 is odd, so x falls: (1, 0) then (0, 1), which puts
  // elements 8 and 1 after element 0.
  for (int s = 0; s <= 14; ++s)
    for (int k = 0; k <= s; ++k) {
      const int x = (s % 2 == 0) ? k : s - k, y = s - x;
      // From s = 8 on, a diagonal also crosses positions outside the block. Skipping them lets i
      // advance exactly 64 times, once per element.
      if (x < 8 && y < 8) out.v[i++] = uint8_t(8 * x + y);
    }
  return out;
}
constexpr Scan4 ZigZag4() {
  Scan4 out{};
  int i = 0;
  // The same walk on a 4x4 block starts 0, 4, 1, 2, 5, 8.
  for (int s = 0; s <= 6; ++s)
    for (int k = 0; k <= s; ++k) {
      const int x = (s % 2 == 0) ? k : s - k, y = s - x;
      if (x < 4 && y < 4) out.v[i++] = uint8_t(4 * x + y);
    }
  return out;
}
constexpr Scan8 kZigZag8 = ZigZag8();
constexpr Scan4 kZigZag4 = ZigZag4();

// Field scans as (x, y) pairs of H.264 Tables 8-12 and 8-13.
constexpr uint8_t kField4[16][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3},
                                    {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
constexpr uint8_t kField8[64][2] = {
    {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 3}, {0, 4}, {1, 2}, {2, 0}, {1, 3}, {0, 5}, {0, 6}, {0, 7},
    {1, 4}, {2, 1}, {3, 0}, {2, 2}, {1, 5}, {1, 6}, {1, 7}, {2, 3}, {3, 1}, {4, 0}, {3, 2}, {2, 4}, {2, 5},
    {2, 6}, {2, 7}, {3, 3}, {4, 1}, {5, 0}, {4, 2}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {4, 3}, {5, 1}, {6, 0},
    {5, 2}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {5, 3}, {6, 1}, {6, 2}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {6, 3},
    {7, 0}, {7, 1}, {6, 4}, {6, 5}, {6, 6}, {6, 7}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}};

// coeff_token lengths and values [TrailingOnes][TotalCoeff].
constexpr uint8_t kTokenLength[3][4][17] = {
    {{1, 6, 8, 9, 10, 11, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16},
     {0, 2, 6, 8, 9, 10, 11, 13, 13, 14, 14, 15, 15, 15, 16, 16, 16},
     {0, 0, 3, 7, 8, 9, 10, 11, 13, 13, 14, 14, 15, 15, 16, 16, 16},
     {0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 13, 14, 14, 15, 15, 16, 16}},
    {{2, 6, 6, 7, 8, 8, 9, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14},
     {0, 2, 5, 6, 6, 7, 8, 9, 11, 11, 12, 12, 13, 13, 14, 14, 14},
     {0, 0, 3, 6, 6, 7, 8, 9, 11, 11, 12, 12, 13, 13, 13, 14, 14},
     {0, 0, 0, 4, 4, 5, 6, 6, 7, 9, 11, 11, 12, 13, 13, 13, 14}},
    {{4, 6, 6, 6, 7, 7, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10, 10},
     {0, 4, 5, 5, 5, 5, 6, 6, 7, 8, 8, 9, 9, 9, 10, 10, 10},
     {0, 0, 4, 5, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 10},
     {0, 0, 0, 4, 4, 4, 4, 4, 5, 6, 7, 8, 8, 9, 10, 10, 10}},
};
// No value exceeds 15 although codes reach 16 bits, because the long codes start with zeros;
// uint8_t is therefore enough. In table 0, one trailing one with TotalCoeff 1 has length 2 and
// value 1, the bits 01.
constexpr uint8_t kTokenValue[3][4][17] = {
    {{1, 5, 7, 7, 7, 7, 15, 11, 8, 15, 11, 15, 11, 15, 11, 7, 4},
     {0, 1, 4, 6, 6, 6, 6, 14, 10, 14, 10, 14, 10, 1, 14, 10, 6},
     {0, 0, 1, 5, 5, 5, 5, 5, 13, 9, 13, 9, 13, 9, 13, 9, 5},
     {0, 0, 0, 3, 3, 4, 4, 4, 4, 4, 12, 12, 8, 12, 8, 12, 8}},
    {{3, 11, 7, 7, 7, 4, 7, 15, 11, 15, 11, 8, 15, 11, 7, 9, 7},
     {0, 2, 7, 10, 6, 6, 6, 6, 14, 10, 14, 10, 14, 10, 11, 8, 6},
     {0, 0, 3, 9, 5, 5, 5, 5, 13, 9, 13, 9, 13, 9, 6, 10, 5},
     {0, 0, 0, 5, 4, 6, 8, 4, 4, 4, 12, 8, 12, 12, 8, 1, 4}},
    {{15, 15, 11, 8, 15, 11, 9, 8, 15, 11, 15, 11, 8, 13, 9, 5, 1},
     {0, 14, 15, 12, 10, 8, 14, 10, 14, 14, 10, 14, 10, 7, 12, 8, 4},
     {0, 0, 13, 14, 11, 9, 13, 9, 13, 10, 13, 9, 13, 9, 11, 7, 3},
     {0, 0, 0, 12, 11, 10, 9, 8, 13, 12, 12, 12, 8, 12, 10, 6, 2}},
};
// The zeros at the start of a row are gaps: TotalCoeff cannot be smaller than TrailingOnes.
constexpr uint8_t kDc422Length[4][9] = {{1, 7, 7, 9, 9, 10, 11, 12, 13},
                                        {0, 2, 7, 7, 9, 10, 11, 12, 12},
                                        {0, 0, 3, 7, 7, 9, 10, 11, 12},
                                        {0, 0, 0, 5, 6, 7, 7, 10, 11}};
constexpr uint8_t kDc422Value[4][9] = {{1, 15, 14, 7, 6, 7, 7, 7, 7},
                                       {0, 1, 13, 12, 5, 6, 6, 6, 5},
                                       {0, 0, 1, 11, 10, 4, 5, 5, 4},
                                       {0, 0, 0, 1, 1, 9, 8, 4, 4}};

// total_zeros [TotalCoeff][total_zeros] as lengths and values.
constexpr uint8_t kTzLength[16][16] = {
    {},
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
    {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},
    {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},
    {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},
    {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},
    {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},
    {4, 4, 2, 1, 3},
    {3, 3, 1, 2},
    {2, 2, 1},
    {1, 1},
};
// A value of 0 can be a real code: [3][13] has length 6 and value 0, the bits 000000. Only the
// length tells a code from a gap. Row c holds 17 - c codes, as coefficients and zeros share 16
// positions.
constexpr uint8_t kTzValue[16][16] = {
    {},
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1},
    {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},
    {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},
    {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},
    {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},
    {0, 1, 1, 1, 1},
    {0, 1, 1, 1},
    {0, 1, 1},
    {0, 1},
};
// Row c holds 9 - c codes, since a 4:2:2 chroma DC block has 8 coefficients.
constexpr uint8_t kTzDcLength[8][8] = {
    {},
    {1, 3, 3, 4, 4, 4, 5, 5},
    {3, 2, 3, 3, 3, 3, 3},
    {3, 3, 2, 2, 3, 3},
    {3, 2, 2, 2, 3},
    {2, 2, 2, 2},
    {2, 2, 1},
    {1, 1},
};
constexpr uint8_t kTzDcValue[8][8] = {
    {},
    {1, 2, 3, 2, 3, 1, 1, 0},
    {0, 1, 1, 4, 5, 6, 7},
    {0, 1, 1, 2, 6, 7},
    {6, 0, 1, 2, 7},
    {0, 1, 2, 3},
    {0, 1, 1},
    {0, 1},
};
// In row 7, a run r of 7 or more is a single 1 behind zeros, r - 3 bits long: run 14 takes 11
// bits.
constexpr uint8_t kRunLength[8][15] = {
    {},
    {1, 1},
    {1, 2, 2},
    {2, 2, 2, 2},
    {2, 2, 2, 3, 3},
    {2, 2, 3, 3, 3, 3},
    {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
constexpr uint8_t kRunValue[8][15] = {
    {},
    {1, 0},
    {1, 1, 0},
    {3, 2, 1, 0},
    {3, 2, 1, 1, 0},
    {3, 2, 3, 2, 1, 0},
    {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

struct Built {
  uint8_t field4[16], field8[64];
  avciVlc token[3][4][17], tokenDc[4][9], tz[16][16], tzDc[8][8], run[8][15];
  avciCbpCode cbp[48];
};
// A permutation of 0..47. Build() relies on that when it inverts the table: a repeated entry would
// leave some other pattern with length 0.
constexpr uint8_t kCbpOfCodeNum[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                       16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                       8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};

// The code is n zeros, a one and n more bits, with n = floor(log2(v + 1)); v = 3 gives n = 2 and 5
// bits. The sum is formed in 64 bits because v = 0xFFFFFFFF would otherwise wrap to 0 and yield 1
// bit instead of 65.
constexpr int UeBits(uint32_t v) {
  int bits = 0;
  while ((uint64_t(v) + 1) >> (bits + 1)) ++bits;
  return 2 * bits + 1;
}

constexpr Built Build() {
  Built b{};
  // The pair (1, 0), third in the 4x4 field scan, becomes element 4 * 1 + 0 = 4, the same x-major
  // order as the zig-zag scans.
  for (int i = 0; i < 16; ++i) b.field4[i] = uint8_t(4 * kField4[i][0] + kField4[i][1]);
  for (int i = 0; i < 64; ++i) b.field8[i] = uint8_t(8 * kField8[i][0] + kField8[i][1]);
  for (int t = 0; t < 3; ++t)
    for (int o = 0; o < 4; ++o)
      for (int c = 0; c < 17; ++c) b.token[t][o][c] = {kTokenLength[t][o][c], kTokenValue[t][o][c]};
  for (int o = 0; o < 4; ++o)
    for (int c = 0; c < 9; ++c) b.tokenDc[o][c] = {kDc422Length[o][c], kDc422Value[o][c]};
  for (int c = 0; c < 16; ++c)
    for (int z = 0; z < 16; ++z) b.tz[c][z] = {kTzLength[c][z], kTzValue[c][z]};
  for (int c = 0; c < 8; ++c)
    for (int z = 0; z < 8; ++z) b.tzDc[c][z] = {kTzDcLength[c][z], kTzDcValue[c][z]};
  for (int z = 0; z < 8; ++z)
    for (int r = 0; r < 15; ++r) b.run[z][r] = {kRunLength[z][r], kRunValue[z][r]};
  // An Exp-Golomb code read as a number is codeNum + 1, with the leading zeros implied by the
  // length. Pattern 0 sits at codeNum 3 and gets length 5 and value 4, the bits 00100; codeNum 47
  // gives the longest code, 11 bits.
  for (int codeNum = 0; codeNum < 48; ++codeNum)
    b.cbp[kCbpOfCodeNum[codeNum]] = {uint8_t(UeBits(uint32_t(codeNum))), uint16_t(codeNum + 1)};
  return b;
}
// Being constexpr, this forces Build() to run in the compiler, where an index outside a table is
// an error.
constexpr Built kBuilt = Build();

}  // namespace

// Binding to constant objects is constant initialisation, so these references are already valid
// while static initialisers of other source files run.
const uint8_t (&SNGL_SCAN_T)[16] = kZigZag4.v;
const uint8_t (&FIELD_SCAN_T)[16] = kBuilt.field4;
const uint8_t (&SNGL_SCAN8x8_T)[64] = kZigZag8.v;
const uint8_t (&FIELD_SCAN8x8_T)[64] = kBuilt.field8;
const avciVlc (&kAvciCoeffToken)[3][4][17] = kBuilt.token;
const avciVlc (&kAvciCoeffTokenChromaDc422)[4][9] = kBuilt.tokenDc;
const avciVlc (&kAvciTotalZeros4x4)[16][16] = kBuilt.tz;
const avciVlc (&kAvciTotalZerosChromaDc422)[8][8] = kBuilt.tzDc;
const avciVlc (&kAvciRunBefore)[8][15] = kBuilt.run;
const avciCbpCode (&kAvciCbpCodes)[48] = kBuilt.cbp;
const uint8_t (&kAvciCbpOfCodeNum)[48] = kCbpOfCodeNum;

int avciUeBits(uint32_t value) { return UeBits(value); }
// Signed values 1, -1, 2, -2 become codeNum 1, 2, 3, 4, so -1 takes 3 bits and 2 takes 5.
int avciSeBits(int32_t value) { return UeBits(avciSeCodeNum(value)); }
