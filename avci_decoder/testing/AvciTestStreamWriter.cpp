/*
 * Builds random intra pictures as AVC byte streams, together with the sample planes and macroblock
 * records that belong to them. Builder draws every random choice from one generator seeded by the
 * configuration. For each macroblock, WriteSlice has syntax values and levels chosen that fit the
 * position, writes them with CAVLC or CABAC, then reconstructs the samples. That order is fixed:
 * coding contexts, mode choice and prediction read what earlier macroblocks left in mbs_ and
 * planes_, and the encoders add the counts and flags that later ones look up. Neighbour lookup,
 * transforms and prediction come from the reference functions. No loop filter runs, so the planes
 * hold samples as they stand before deblocking.
 */
#include "avci_decoder/testing/AvciTestStreamWriter.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "avci_decoder/testing/AvciTestBitWriter.h"
#include "avci_decoder/testing/AvciTestReference.h"

namespace avci::testing {

namespace {

// ---------------------------------------------------------------------------
// Code tables of clause 9.2, the writer's own copy.

// Table 9-5 by [nC class][TrailingOnes][TotalCoeff]: length, value.
const uint8_t kCoeffTokenLen[5][4][17] = {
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
    {{2, 6, 6, 6, 6}, {0, 1, 6, 7, 8}, {0, 0, 3, 7, 8}, {0, 0, 0, 6, 7}},
    {{1, 7, 7, 9, 9, 10, 11, 12, 13},
     {0, 2, 7, 7, 9, 10, 11, 12, 12},
     {0, 0, 3, 7, 7, 9, 10, 11, 12},
     {0, 0, 0, 5, 6, 7, 7, 10, 11}}};
// Read with kCoeffTokenLen at the same indices; the length supplies the leading zeros. Class 0
// with no trailing ones and one coefficient has length 6 and value 5, so the bits are 000101.
const uint8_t kCoeffTokenCode[5][4][17] = {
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
    {{1, 7, 4, 3, 2}, {0, 1, 6, 3, 3}, {0, 0, 1, 2, 2}, {0, 0, 0, 5, 0}},
    {{1, 15, 14, 7, 6, 7, 7, 7, 7},
     {0, 1, 13, 12, 5, 6, 6, 6, 5},
     {0, 0, 1, 11, 10, 4, 5, 5, 4},
     {0, 0, 0, 1, 1, 9, 8, 4, 4}}};
// Tables 9-7, 9-8 by [TotalCoeff - 1][total_zeros].
const uint8_t kTotalZerosLen[15][16] = {{1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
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
                                        {1, 1}};
// Row TotalCoeff - 1 has 17 - TotalCoeff usable entries, as that many zeros at most can lie below
// the last coefficient, counting none as a case. The remaining entries are zero filler.
const uint8_t kTotalZerosCode[15][16] = {{1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1},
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
                                         {0, 1}};
// Table 9-9 (a) and (b).
const uint8_t kTzChroma420Len[3][4] = {{1, 2, 3, 3}, {1, 2, 2}, {1, 1}};
const uint8_t kTzChroma420Code[3][4] = {{1, 1, 1, 0}, {1, 1, 0}, {1, 0}};
const uint8_t kTzChroma422Len[7][8] = {{1, 3, 3, 4, 4, 4, 5, 5},
                                       {3, 2, 3, 3, 3, 3, 3},
                                       {3, 3, 2, 2, 3, 3},
                                       {3, 2, 2, 2, 3},
                                       {2, 2, 2, 2},
                                       {2, 2, 1},
                                       {1, 1}};
const uint8_t kTzChroma422Code[7][8] = {{1, 2, 3, 2, 3, 1, 1, 0},
                                        {0, 1, 1, 4, 5, 6, 7},
                                        {0, 1, 1, 2, 6, 7},
                                        {6, 0, 1, 2, 7},
                                        {0, 1, 2, 3},
                                        {0, 1, 1},
                                        {0, 1}};
// Table 9-10 by [min(zerosLeft, 7) - 1][run_before].
const uint8_t kRunBeforeLen[7][15] = {{1, 1},
                                      {1, 2, 2},
                                      {2, 2, 2, 2},
                                      {2, 2, 2, 3, 3},
                                      {2, 2, 3, 3, 3, 3},
                                      {2, 3, 3, 3, 3, 3, 3},
                                      {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// The last row serves all zerosLeft values above 6. From a run of 7 on, its codes are a single 1
// behind a growing row of zeros.
const uint8_t kRunBeforeCode[7][15] = {{1, 0},
                                       {1, 1, 0},
                                       {3, 2, 1, 0},
                                       {3, 2, 1, 1, 0},
                                       {3, 2, 3, 2, 1, 0},
                                       {3, 0, 1, 3, 2, 5, 4},
                                       {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
// Table 9-4, the Intra_4x4/Intra_8x8 column: codeNum to coded_block_pattern.
const uint8_t kCodeNumToCbp420[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                      16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                      8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
const uint8_t kCodeNumToCbp444[16] = {15, 0, 7, 11, 13, 14, 3, 5, 10, 12, 1, 2, 4, 8, 6, 9};

// Searches the table backwards, from pattern to code number: pattern 0 is at index 3 of the first
// table and is written as ue(3). The tables hold each pattern of their format once, 0 to 47 and 0
// to 15, so a pattern in range is found.
int CodeNumOfCbp(int cbp, bool chroma420or422) {
  const uint8_t* t = chroma420or422 ? kCodeNumToCbp420 : kCodeNumToCbp444;
  const int n = chroma420or422 ? 48 : 16;
  for (int i = 0; i < n; ++i)
    if (t[i] == cbp) return i;
  return 0;
}

// ---------------------------------------------------------------------------
// CABAC tables of clause 9.3, the writer's own copy.

const int8_t kInitMN[][3] = {
    // ctxIdx, m, n  (I slices)
    {0, 20, -15},   {1, 2, 54},      {2, 3, 74},     {3, 20, -15},    {4, 2, 54},     {5, 3, 74},
    {6, -28, 127},  {7, -23, 104},   {8, -6, 53},    {9, -1, 54},     {10, 7, 51},    {60, 0, 41},
    {61, 0, 63},    {62, 0, 63},     {63, 0, 63},    {64, -9, 83},    {65, 4, 86},    {66, 0, 97},
    {67, -7, 72},   {68, 13, 41},    {69, 3, 62},    {70, 0, 11},     {71, 1, 55},    {72, 0, 69},
    {73, -17, 127}, {74, -13, 102},  {75, 0, 82},    {76, -7, 74},    {77, -21, 107}, {78, -27, 127},
    {79, -31, 127}, {80, -24, 127},  {81, -18, 95},  {82, -27, 127},  {83, -21, 114}, {84, -30, 127},
    {85, -17, 123}, {86, -12, 115},  {87, -16, 122}, {88, -11, 115},  {89, -12, 63},  {90, -2, 68},
    {91, -15, 84},  {92, -13, 104},  {93, -3, 70},   {94, -8, 93},    {95, -10, 90},  {96, -30, 127},
    {97, -1, 74},   {98, -6, 97},    {99, -7, 91},   {100, -20, 127}, {101, -4, 56},  {102, -5, 82},
    {103, -7, 76},  {104, -22, 125},
};
// 105-165, 166-226, 227-275, 277-337, 338-398, 399-401, 402-459 in order.
const int8_t kInitRuns[][2] = {
    {-7, 93},   {-11, 87},  {-3, 77},   {-5, 71},   {-4, 63},   {-4, 68},  {-12, 84},  {-7, 62},   {-7, 65},
    {8, 61},    {5, 56},    {-2, 66},   {1, 64},    {0, 61},    {-2, 78},  {1, 50},    {7, 52},    {10, 35},
    {0, 44},    {11, 38},   {1, 45},    {0, 46},    {5, 44},    {31, 17},  {1, 51},    {7, 50},    {28, 19},
    {16, 33},   {14, 62},   {-13, 108}, {-15, 100}, {-13, 101}, {-13, 91}, {-12, 94},  {-10, 88},  {-16, 84},
    {-10, 86},  {-7, 83},   {-13, 87},  {-19, 94},  {1, 70},    {0, 72},   {-5, 74},   {18, 59},   {-8, 102},
    {-15, 100}, {0, 95},    {-4, 75},   {2, 72},    {-11, 75},  {-3, 71},  {15, 46},   {-13, 69},  {0, 62},
    {0, 65},    {21, 37},   {-15, 72},  {9, 57},    {16, 54},   {0, 62},   {12, 72},   {24, 0},    {15, 9},
    {8, 25},    {13, 18},   {15, 9},    {13, 19},   {10, 37},   {12, 18},  {6, 29},    {20, 33},   {15, 30},
    {4, 45},    {1, 58},    {0, 62},    {7, 61},    {12, 38},   {11, 45},  {15, 39},   {11, 42},   {13, 44},
    {16, 45},   {12, 41},   {10, 49},   {30, 34},   {18, 42},   {10, 55},  {17, 51},   {17, 46},   {0, 89},
    {26, -19},  {22, -17},  {26, -17},  {30, -25},  {28, -20},  {33, -23}, {37, -27},  {33, -23},  {40, -28},
    {38, -17},  {33, -11},  {40, -15},  {41, -6},   {38, 1},    {41, 17},  {30, -6},   {27, 3},    {26, 22},
    {37, -16},  {35, -4},   {38, -8},   {38, -3},   {37, 3},    {38, 5},   {42, 0},    {35, 16},   {39, 22},
    {14, 48},   {27, 37},   {21, 60},   {12, 68},   {2, 97},    {-3, 71},  {-6, 42},   {-5, 50},   {-3, 54},
    {-2, 62},   {0, 58},    {1, 63},    {-2, 72},   {-1, 74},   {-9, 91},  {-5, 67},   {-5, 27},   {-3, 39},
    {-2, 44},   {0, 46},    {-16, 64},  {-8, 68},   {-10, 78},  {-6, 77},  {-10, 86},  {-12, 92},  {-15, 55},
    {-10, 60},  {-6, 62},   {-4, 65},   {-12, 73},  {-8, 76},   {-7, 80},  {-9, 88},   {-17, 110}, {-11, 97},
    {-20, 84},  {-11, 79},  {-6, 73},   {-4, 74},   {-13, 86},  {-13, 96}, {-11, 97},  {-19, 117}, {-8, 78},
    {-5, 33},   {-4, 48},   {-2, 53},   {-3, 62},   {-13, 71},  {-10, 79}, {-12, 86},  {-13, 90},  {-14, 97},
    {-6, 93},   {-6, 84},   {-8, 79},   {0, 66},    {-1, 71},   {0, 62},   {-2, 60},   {-2, 59},   {-5, 75},
    {-3, 62},   {-4, 58},   {-9, 66},   {-1, 79},   {0, 71},    {3, 68},   {10, 44},   {-7, 62},   {15, 36},
    {14, 40},   {16, 27},   {12, 29},   {1, 44},    {20, 36},   {18, 32},  {5, 42},    {1, 48},    {10, 62},
    {17, 46},   {9, 64},    {-12, 104}, {-11, 97},  {-16, 96},  {-7, 88},  {-8, 85},   {-7, 85},   {-9, 85},
    {-13, 88},  {4, 66},    {-3, 77},   {-3, 76},   {-6, 76},   {10, 58},  {-1, 76},   {-1, 83},   {-7, 99},
    {-14, 95},  {2, 95},    {0, 76},    {-5, 74},   {0, 70},    {-11, 75}, {1, 68},    {0, 65},    {-14, 73},
    {3, 62},    {4, 62},    {-1, 68},   {-13, 75},  {11, 55},   {5, 64},   {12, 70},   {15, 6},    {6, 19},
    {7, 16},    {12, 14},   {18, 13},   {13, 11},   {13, 15},   {15, 16},  {12, 23},   {13, 23},   {15, 20},
    {14, 26},   {14, 44},   {17, 40},   {17, 47},   {24, 17},   {21, 21},  {25, 22},   {31, 27},   {22, 29},
    {19, 35},   {14, 50},   {10, 57},   {7, 63},    {-2, 77},   {-4, 82},  {-3, 94},   {9, 69},    {-12, 109},
    {36, -35},  {36, -34},  {32, -26},  {37, -30},  {44, -32},  {34, -18}, {34, -15},  {40, -15},  {33, -7},
    {35, -5},   {33, 0},    {38, 2},    {33, 13},   {23, 35},   {13, 58},  {29, -3},   {26, 0},    {22, 30},
    {31, -7},   {35, -15},  {34, -3},   {34, 3},    {36, -1},   {34, 5},   {32, 11},   {35, 5},    {34, 12},
    {39, 11},   {30, 29},   {34, 26},   {29, 39},   {19, 66},   {31, 21},  {31, 31},   {25, 50},   {-17, 120},
    {-20, 112}, {-18, 114}, {-11, 85},  {-15, 92},  {-14, 89},  {-26, 71}, {-15, 81},  {-14, 80},  {0, 68},
    {-14, 70},  {-24, 56},  {-23, 68},  {-24, 50},  {-11, 74},  {23, -13}, {26, -13},  {40, -15},  {49, -14},
    {44, 3},    {45, 6},    {44, 34},   {33, 54},   {19, 82},   {-3, 75},  {-1, 23},   {1, 34},    {1, 43},
    {0, 54},    {-2, 55},   {0, 61},    {1, 64},    {0, 68},    {-9, 92},  {-14, 106}, {-13, 97},  {-15, 90},
    {-12, 90},  {-18, 88},  {-10, 73},  {-9, 79},   {-14, 86},  {-10, 73}, {-10, 70},  {-10, 69},  {-5, 66},
    {-9, 64},   {-5, 58},   {2, 59},    {21, -10},  {24, -11},  {28, -8},  {28, -1},   {29, 3},    {29, 9},
    {35, 20},   {29, 36},   {14, 67}};
// 171 entries cover contexts 105 to 275 and 183 cover 277 to 459. Context 276 belongs to the
// terminating bin, which terminate() codes without a state. One entry too many or too few would
// shift the contexts after it.
static_assert(std::size(kInitRuns) == 171 + 183);
// Width of the less probable symbol by state and range quarter. range_ is 256 to 510 when a bin is
// coded, so (range_ >> 6) & 3 tells the quarters apart.
const uint8_t kLps[64][4] = {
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
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};
// The state to move to after a less probable symbol. The step after a more probable one is a plain
// increment in decision().
const uint8_t kNextLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                              13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                              24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                              33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
// Table 9-43.
const uint8_t kSig8x8Frame[63] = {0,  1,  2,  3,  4,  5,  5,  4, 4,  3,  3,  4,  4,  4,  5, 5,
                                  4,  4,  4,  4,  3,  3,  6,  7, 7,  7,  8,  9,  10, 9,  8, 7,
                                  7,  6,  11, 12, 13, 11, 6,  7, 8,  9,  14, 10, 9,  8,  6, 11,
                                  12, 13, 11, 6,  9,  14, 10, 9, 11, 12, 13, 11, 14, 10, 12};
const uint8_t kSig8x8Field[63] = {0, 1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,
                                  6, 9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  11, 12, 11,
                                  9, 9,  10, 10, 8,  11, 12, 11, 9,  9,  10, 10, 8,  13, 13, 9,
                                  9, 10, 10, 8,  13, 13, 9,  9,  10, 10, 14, 14, 14, 14, 14};
// The 8x8 map tables have 63 entries because the significance of the 64th coefficient is inferred,
// not coded.
const uint8_t kLast8x8[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                              2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
                              4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

// The arithmetic encoder of clause 9.3.4.
class CabacWriter {
 public:
  // The bit writer is borrowed. Slice headers and PCM samples go to it directly, so the coder has
  // to be flushed by terminate(1) before anyone else writes.
  explicit CabacWriter(TestBitWriter& w) : w_(w) {}
  void initContexts(int sliceQp) {
    for (auto& s : state_) s = {62, 0};
    auto set = [&](int idx, int m, int n) {
      // Derives the starting state from the slice QP. With QP 26, m = 20 and n = -15 this is (520
      // >> 4) - 15 = 17, so state 63 - 17 = 46 with 0 as the more probable value; from 64 up, 1 is
      // the more probable one. The clamp to 1 to 126 keeps states within 0 to 62.
      const int pre = std::clamp(((m * std::clamp(sliceQp, 0, 51)) >> 4) + n, 1, 126);
      state_[idx] = pre <= 63 ? Ctx{uint8_t(63 - pre), 0} : Ctx{uint8_t(pre - 64), 1};
    };
    for (const auto& e : kInitMN) set(e[0], e[1], e[2]);
    int idx = 105, k = 0;
    // k runs on across both calls, so the table is consumed without a gap although context 276 is
    // left out.
    auto run = [&](int first, int last) {
      for (idx = first; idx <= last; ++idx, ++k) set(idx, kInitRuns[k][0], kInitRuns[k][1]);
    };
    run(105, 275);
    run(277, 459);
  }
  // Restarts the arithmetic coder and leaves the contexts alone. A PCM macroblock depends on that:
  // adaptation goes on after its raw samples.
  void initEncoder() {
    low_ = 0;
    range_ = 510;
    firstBit_ = true;
    outstanding_ = 0;
  }
  void decision(int ctx, int bin) {
    Ctx& c = state_[ctx];
    // The more probable symbol keeps the lower part of the interval, the other takes the top. With
    // range_ 510 and state 46, lps is 22: the likely bin leaves a range of 488, the unlikely one
    // adds 488 to low_ and renorm() doubles 22 four times to 352. In state 0 an unlikely bin also
    // swaps which value counts as more probable.
    const uint32_t lps = kLps[c.p][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != c.mps) {
      low_ += range_;
      range_ = lps;
      if (c.p == 0) c.mps = uint8_t(1 - c.mps);
      c.p = kNextLps[c.p];
    } else if (c.p < 62) {
      ++c.p;
    }
    renorm();
  }
  void bypass(int bin) {
    // Doubling low_ instead of halving range_ gives an even split without a context. The
    // thresholds are therefore twice those of renorm(): from 1024 a 1 is settled, below 512 a 0,
    // and between them the bit stays open.
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
      putBit(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      putBit(0);
    } else {
      low_ -= 512;
      ++outstanding_;
    }
  }
  void terminate(int bin) {
    // The terminating bin has a fixed width of 2. For a 1 the coder is flushed: renorm() doubles
    // the range seven times, and the last bit written after that is forced to 1. At the end of a
    // slice that bit is the RBSP stop bit.
    range_ -= 2;
    if (bin) {
      low_ += range_;
      range_ = 2;
      renorm();
      putBit((low_ >> 9) & 1);
      w_.u(2, ((low_ >> 7) & 3) | 1);
    } else {
      renorm();
    }
  }

 private:
  struct Ctx {
    uint8_t p = 0, mps = 0;
  };
  void renorm() {
    // Brings range_ back to at least 256, one output bit per doubling. While low_ is in 256 to 511
    // a later addition may still carry into the bit, so it is counted as outstanding instead of
    // written.
    while (range_ < 256) {
      if (low_ < 256) {
        putBit(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        putBit(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }
  void putBit(int b) {
    // The first bit after initEncoder() comes from the spare top position of the register and is
    // dropped. Outstanding bits follow a settled bit with the opposite value: with two waiting, 1
    // is written as 100 and 0 as 011.
    if (firstBit_) {
      firstBit_ = false;
    } else {
      w_.bit(uint32_t(b));
    }
    for (; outstanding_ > 0; --outstanding_) w_.bit(uint32_t(1 - b));
  }
  TestBitWriter& w_;
  Ctx state_[460];
  uint32_t low_ = 0, range_ = 510;
  bool firstBit_ = true;
  int outstanding_ = 0;
};

// ---------------------------------------------------------------------------
// The picture model.

// Tables 7-3 and 7-4 in scan order (the writer's own copy).
const uint8_t kDefault4x4[2][16] = {{6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42},
                                    {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34}};
const uint8_t kDefault8x8[2][64] = {
    {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
     25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
     31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42},
    {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
     22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
     27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35}};

// What later macroblocks see of a macroblock.
struct MbInfo {
  // -1 until WriteSlice() reaches the macroblock, which keeps it from being taken for a neighbour.
  int slice = -1;
  bool field = false;
  // 0 is I_NxN with 4x4 or 8x8 prediction, 1 is Intra16x16, 2 is I_PCM.
  int kind = 0;
  bool t8 = false;
  // Luma quadrants in bits 0 to 3 and the chroma value 0 to 2 above them, so 47 means everything
  // is coded.
  int cbp = 0;
  int chromaMode = 0;
  int qpDelta = 0;
  // Indexed by 4x4 block. An 8x8 block fills four entries with the same mode, so neighbours of
  // either transform size read the array alike.
  int modes[16] = {};
  // Coefficient counts by plane and block, from which CAVLC derives nC.
  int total[3][16] = {};
  // One coded_block_flag per block as bits of each plane's word. cbfDc keeps the DC flags, with
  // the plane number as the bit number.
  uint16_t cbf[3] = {};
  uint8_t cbfDc = 0;
};

// The levels of one macroblock, in coded order.
struct MbLevels {
  int32_t dc[3][16] = {};      // Intra16x16 DC, by scan position
  int32_t ac[3][16][16] = {};  // 4x4 blocks by luma4x4BlkIdx (I_16x16 AC: 15 values)
  int32_t l8[3][4][64] = {};   // 8x8 blocks
  int32_t cdc[2][8] = {};      // chroma DC, parse order
  int32_t cac[2][8][15] = {};  // chroma AC
  uint16_t pcm[3][256] = {};   // luma raster; Cb and Cr raster of their component
};

struct Loc {
  int addr = -1;
  int xW = 0, yW = 0;
};

// Bits 0 and 2 of the index make the column, bits 1 and 3 the row. Block 6 starts at (8, 4), and
// BlkIdxAt(8, 4) returns 4 + 2 = 6.
int BlkX(int b) { return 4 * ((b & 1) + ((b >> 2) & 1) * 2); }
int BlkY(int b) { return 4 * (((b >> 1) & 1) + ((b >> 3) & 1) * 2); }
int BlkIdxAt(int x, int y) { return 8 * (y / 8) + 4 * (x / 8) + 2 * ((y % 8) / 4) + ((x % 8) / 4); }

// Holds the state of one picture build. The neighbour and context helpers read curr_ and slice_
// implicitly, so both must be set before any lookup. With field pictures, mbs_, layout_ and
// planes_ are set up anew for each field.
class Builder {
 public:
  explicit Builder(const TestStreamConfig& c) : c_(c), rng_(c.seed) {
    // Without parameter sets in the stream these values are fixed, whatever the configuration
    // says, and MakeScalingLists() takes the default matrices. A reader has to assume the same
    // values to arrive at the same samples.
    if (!c_.writeParameterSets) {
      c_.chromaQpOffset = c_.secondChromaQpOffset = 4;
      c_.picInitQp = 26;
    }
    W_ = c_.widthMbs;
    // Format 1 halves both directions, 2 halves the width alone and 3 halves neither, so a chroma
    // macroblock is 8 x 8, 8 x 16 or 16 x 16.
    subW_ = c_.chromaFormat == 3 ? 1 : 2;
    subH_ = c_.chromaFormat == 1 ? 2 : 1;
    mbHC_ = 16 / subH_;
    mbWC_ = 16 / subW_;
    // In an interlaced sequence a map unit spans two macroblock rows: 34 units are 68 rows, or
    // 1088 lines.
    frameRows_ = c_.heightMapUnits * (interlaced() ? 2 : 1);
    // Random matrices are drawn here, ahead of all other draws. That is why WriteTestSps() writes
    // the same lists that BuildTestPicture() works with for an equal configuration.
    MakeScalingLists();
  }

  TestPicture build() {
    TestPicture pic;
    pic.width = 16 * W_;
    pic.height = 16 * frameRows_;
    pic.chromaWidth = pic.width / subW_;
    pic.chromaHeight = pic.height / subH_;
    for (int p = 0; p < 3; ++p)
      pic.planes[p].assign(size_t(p ? pic.chromaWidth * pic.chromaHeight : pic.width * pic.height), 0);
    if (c_.accessUnitDelimiter) AppendNalUnit(pic.stream, 0, 9, {0x10});  // primary_pic_type 0 (I)
    if (c_.writeParameterSets) {
      AppendNalUnit(pic.stream, 3, 7, WriteSps());
      AppendNalUnit(pic.stream, 3, 8, WritePps());
    }
    const int fields = c_.fieldPictures ? 2 : 1;
    // A frame takes one pass, a field pair two with the top field first. Each field starts with
    // fresh macroblock records, so no neighbour is found in the other field.
    for (int f = 0; f < fields; ++f) {
      bottomField_ = f == 1;
      const int rows = c_.fieldPictures ? c_.heightMapUnits : frameRows_;
      picH_ = 16 * rows;
      for (int p = 0; p < 3; ++p)
        planes_[p].assign(size_t(p ? (16 * W_ / subW_) * (picH_ / subH_) : 16 * W_ * picH_), 0);
      mbs_.assign(size_t(W_ * rows), MbInfo{});
      layout_.widthMbs = W_;
      layout_.mbaff = mbaffNow();
      layout_.slice.assign(mbs_.size(), -1);
      layout_.field.assign(mbs_.size(), 0);
      // Units of first_mb_in_slice: pairs in MBAFF frames, macroblocks else.
      const int units = W_ * (mbaffNow() ? c_.heightMapUnits : rows);
      for (size_t s = 0; s < c_.sliceStarts.size(); ++s) {
        // sliceStarts must be in rising order. A slice ends where the next one starts, and the
        // last runs to the end of the picture. As MBAFF counts in pairs, a slice cannot split one.
        const int first = c_.sliceStarts[s];
        const int end = s + 1 < c_.sliceStarts.size() ? c_.sliceStarts[s + 1] : units;
        WriteSlice(pic, int(s), first, end);
        ++pic.slices;
      }
      // Field samples go to every second frame line.
      for (int p = 0; p < 3; ++p) {
        const int w = p ? pic.width / subW_ : pic.width, h = p ? picH_ / subH_ : picH_;
        for (int y = 0; y < h; ++y) {
          const int line = c_.fieldPictures ? 2 * y + f : y;
          // The plane offsets count samples while memcpy counts bytes, two for each sample.
          std::memcpy(&pic.planes[p][size_t(line * w)], &planes_[p][size_t(y * w)], size_t(w) * 2);
        }
      }
    }
    return pic;
  }

  // Values go out in syntax order with nothing to name them, so one out of place changes the
  // meaning of what follows. Profile 244 is written for 4:4:4 and 122 otherwise. The zeros after
  // the scaling lists make frame_num and the picture order count four bits wide, and WriteSlice()
  // depends on that.
  std::vector<uint8_t> WriteSps() {
    TestBitWriter w;
    w.u(8, c_.chromaFormat == 3 ? 244 : 122);
    w.u(8, 0);  // constraint flags, reserved
    w.u(8, 41);
    w.ue(0);
    w.ue(uint32_t(c_.chromaFormat));
    if (c_.chromaFormat == 3) w.u(1, 0);
    w.ue(uint32_t(c_.bitDepth - 8));
    w.ue(uint32_t(c_.bitDepth - 8));
    w.u(1, 0);
    w.u(1, scaling_ != kFlat);
    if (scaling_ != kFlat) {
      for (int i = 0; i < 6; ++i) WriteList(w, list4_[i], 16);
      // 4:4:4 has six 8x8 lists, the other formats two. The syntax carries no count, so the number
      // has to agree with the chroma format written above.
      for (int i = 0; i < (c_.chromaFormat == 3 ? 6 : 2); ++i) WriteList(w, list8_[i], 64);
    }
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.u(1, 0);
    w.ue(uint32_t(W_ - 1));
    // The height is in map units, so interlaced sequences write half their number of macroblock
    // rows.
    w.ue(uint32_t(c_.heightMapUnits - 1));
    const bool frameOnly = !interlaced();
    w.u(1, frameOnly);
    if (!frameOnly) w.u(1, c_.mbaff);
    w.u(1, 1);
    w.u(1, 0);
    w.u(1, 1);  // VUI with every flag clear
    for (int i = 0; i < 9; ++i) w.u(1, 0);
    w.trailing();
    return w.bytes();
  }

  // Both identifiers are 0, as in the sequence set and the slices. Two flags shape later syntax:
  // the 1 after the chroma offset makes slice headers carry the deblocking fields, and
  // transform_8x8_mode_flag puts a transform size flag into I_NxN macroblocks. The QP is sent
  // relative to 26, so 30 is written as se(4).
  std::vector<uint8_t> WritePps() {
    TestBitWriter w;
    w.ue(0);
    w.ue(0);
    w.u(1, c_.cabac);
    w.u(1, 0);
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.u(1, 0);
    w.u(2, 0);
    w.se(c_.picInitQp - 26);
    w.se(0);
    w.se(c_.chromaQpOffset);
    w.u(1, 1);
    w.u(1, 0);
    w.u(1, 0);
    w.u(1, 1);
    w.u(1, 0);
    w.se(c_.secondChromaQpOffset);
    w.trailing();
    return w.bytes();
  }

 private:
  enum Scaling { kFlat, kRandom, kDefault };

  void MakeScalingLists() {
    // Left-out parameter sets outrank scalingMatrix. Random weights lie between 6 and 60, so no
    // list contains a 0, which would end the coded list early.
    scaling_ = !c_.writeParameterSets ? kDefault : c_.scalingMatrix ? kRandom : kFlat;
    for (int i = 0; i < 6; ++i) {
      for (int k = 0; k < 16; ++k)
        list4_[i][k] = scaling_ == kFlat      ? 16
                       : scaling_ == kDefault ? kDefault4x4[i < 3 ? 0 : 1][k]
                                              : uint8_t(rnd(6, 60));
      // The 8x8 lists alternate between intra and inter, while the first three 4x4 lists are intra
      // and the last three inter. Hence i & 1 here and i < 3 above.
      for (int k = 0; k < 64; ++k)
        list8_[i][k] = scaling_ == kFlat      ? 16
                       : scaling_ == kDefault ? kDefault8x8[i & 1][k]
                                              : uint8_t(rnd(6, 60));
    }
  }

  static void WriteList(TestBitWriter& w, const uint8_t* list, int n) {
    // After the present flag, each entry is sent as the difference from the one before, starting
    // from 8 and wrapped to -128 to 127. A list that begins 6, 13 gives -2 and 7.
    w.u(1, 1);
    int last = 8;
    for (int k = 0; k < n; ++k) {
      w.se(((list[k] - last + 128) & 255) - 128);
      last = list[k];
    }
  }

  // Both ends are inclusive and lo must not exceed hi. The sequence of draws defines the stream:
  // one more draw changes all later choices for the same seed. The standard leaves the
  // distribution's algorithm open, so another library may turn the seed into another stream.
  int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return rnd(0, 99) < percent; }

  // ---- addressing and neighbours (6.4.8 to 6.4.12) ----

  bool mbaffNow() const { return c_.mbaff && !c_.fieldPictures; }
  // interlacedFrames alone gives frame pictures without MBAFF in a sequence that permits fields.
  // Slice headers then still carry field_pic_flag.
  bool interlaced() const { return c_.mbaff || c_.fieldPictures || c_.interlacedFrames; }

  // Serves the field decoding flag's context, which looks at whole pairs instead of sample
  // locations.
  bool Available(int addr) const { return addr >= 0 && addr <= curr_ && mbs_[size_t(addr)].slice == slice_; }

  Loc Locate(int xN, int yN, int maxW, int maxH) const {
    const RefLocation r = RefLocateNeighbour(layout_, curr_, xN, yN, maxW, maxH);
    Loc l;
    l.addr = r.addr;
    l.xW = r.xW;
    l.yW = r.yW;
    return l;
  }

  // Picture position of sample (x, y) of macroblock addr in plane p.
  void Position(int addr, int p, int x, int y, int& px, int& py) const {
    RefSamplePosition(layout_, addr, x, y, p ? mbWC_ : 16, p ? mbHC_ : 16, px, py);
  }
  // Returns a writable reference into the picture or field being built, so neighbour reads and
  // reconstruction share one address calculation.
  uint16_t& Sample(int addr, int p, int x, int y) {
    int px, py;
    Position(addr, p, x, y, px, py);
    const int stride = p ? 16 * W_ / subW_ : 16 * W_;
    return planes_[p][size_t(py * stride + px)];
  }

  // Neighbour samples of a block at (bx, by) of size n x n (plane p), with
  // the availability of 8.3.1.2 / 8.3.2.2 / 8.3.3 / 8.3.4: outside the
  // macroblock by the neighbour process, inside when the block holding the
  // sample comes earlier in decoding order.
  RefNeighbours Gather(int p, int bx, int by, int n, int widthAbove, int blockSize) {
    RefNeighbours nb;
    // In 4:4:4 the chroma planes have luma geometry and use 16 x 16 throughout.
    const int maxW = p && c_.chromaFormat != 3 ? mbWC_ : 16, maxH = p && c_.chromaFormat != 3 ? mbHC_ : 16;
    auto fetch = [&](int xN, int yN, int& value, bool& avail) {
      const Loc l = Locate(xN, yN, maxW, maxH);
      avail = false;
      if (l.addr < 0) return;
      if (l.addr == curr_) {
        // Inside the current macroblock a sample counts if its block comes earlier. Block 3 at (4,
        // 4) has its upper-right sample (8, 3) in block 4, so it is unavailable; block 2 at (0, 4)
        // finds (4, 3) in block 1 and may use it. 99 is a filler for prediction of the whole
        // macroblock.
        const int cur = blockSize == 4 ? BlkIdxAt(bx, by) : blockSize == 8 ? 2 * (by / 8) + bx / 8 : 99;
        const int other = blockSize == 4   ? BlkIdxAt(l.xW, l.yW)
                          : blockSize == 8 ? 2 * (l.yW / 8) + l.xW / 8
                                           : 99;
        if (blockSize > 8 || other >= cur) return;
      }
      avail = true;
      value = Sample(l.addr, p, l.xW, l.yW);
    };
    for (int x = -1; x < widthAbove; ++x) fetch(bx + x, by - 1, nb.top[x + 1], nb.topAvail[x + 1]);
    // The corner goes into both arrays because prediction reads it through either.
    nb.left[0] = nb.top[0];
    nb.leftAvail[0] = nb.topAvail[0];
    for (int y = 0; y < n; ++y) fetch(bx - 1, by + y, nb.left[y + 1], nb.leftAvail[y + 1]);
    return nb;
  }

  static bool ModeValid(int size, int mode, const RefNeighbours& nb, int n) {
    // Runs the prediction into a throwaway buffer for its answer alone. Availability decides that
    // answer, so the bit depth of 8 does not affect it.
    int scratch[256];
    (void)size;
    return RefPredictLuma(n, mode, nb, 8, scratch);
  }

  // ---- slices ----

  void WriteSlice(TestPicture& pic, int s, int first, int end) {
    // Writes the header, then chooses, codes and reconstructs the macroblocks one after another,
    // and wraps the result in a NAL unit. The slice is an IDR slice, which is why idr_pic_id and
    // two reference marking flags are present.
    TestBitWriter w;
    const bool idr = true;
    w.ue(uint32_t(first));
    w.ue(7);
    w.ue(0);
    w.u(4, 0);
    if (interlaced()) {
      w.u(1, c_.fieldPictures);
      if (c_.fieldPictures) w.u(1, bottomField_);
    }
    if (idr) w.ue(uint32_t(c_.idrPicId));
    w.u(4, uint32_t(c_.picOrderCntLsb));
    w.u(1, 0);
    w.u(1, 0);
    w.se(c_.sliceQpDelta);
    w.ue(uint32_t(c_.deblockingIdc));
    if (c_.deblockingIdc != 1) {
      w.se(0);
      w.se(0);
    }
    slice_ = s;
    // Start of the QP prediction chain. The sum should lie in 6 to 46, because from there
    // ChooseMacroblock() can reach 8 to 44 with a delta of at most 2; outside it the bounds of
    // that draw would cross.
    qp_ = c_.picInitQp + c_.sliceQpDelta;
    prevQpDeltaNonZero_ = false;
    const int step = mbaffNow() ? 2 : 1;
    CabacWriter cabac(w);
    if (c_.cabac) {
      // CABAC data starts on a byte boundary, padded with ones. Contexts depend on the slice QP
      // and are set before the first bin.
      w.alignWith(1);
      cabac.initContexts(qp_);
      cabac.initEncoder();
    }
    // The encoding functions reach these two locals through the members, so the pointers are good
    // until this function returns.
    cabac_ = &cabac;
    writer_ = &w;
    for (int unit = first; unit < end; ++unit)
      for (int k = 0; k < step; ++k) {
        curr_ = unit * step + k;
        MbInfo& info = mbs_[size_t(curr_)];
        info = MbInfo{};
        info.slice = s;
        // One flag covers a pair: the top macroblock draws it and the bottom one copies it.
        if (mbaffNow()) info.field = k == 0 ? chance(50) : mbs_[size_t(curr_ - 1)].field;
        // Neighbour lookup compares with this macroblock's own slice and field entries, so both
        // are stored before anything is chosen.
        layout_.slice[size_t(curr_)] = s;
        layout_.field[size_t(curr_)] = info.field;
        ExpectedRecord rec;
        MbLevels lv;
        ChooseMacroblock(info, rec, lv);
        if (c_.cabac) {
          EncodeCabac(info, rec, lv, k == 0 && mbaffNow());
          // In MBAFF the end-of-slice bin follows the bottom macroblock, since a slice cannot end
          // inside a pair.
          if (!mbaffNow() || k == 1) cabac.terminate(unit + 1 == end ? 1 : 0);
        } else {
          EncodeCavlc(info, rec, lv, k == 0 && mbaffNow());
        }
        Reconstruct(info, rec, lv);
        pic.records.push_back(rec);
        // Coding stopped inside mb_qp_delta. The whole bytes written so far are kept and 4096 zero
        // bytes follow, so an arithmetic decoder reads on into zeros. The macroblock has been
        // recorded and reconstructed by now; the rest of the slice is left out.
        if (zeroTail_) {
          std::vector<uint8_t> bytes = w.bytes();
          bytes.resize(bytes.size() + 4096, 0);
          AppendNalUnit(pic.stream, 3, 5, bytes);
          return;
        }
      }
    if (c_.cabac) {
      // terminate(1) has already written the stop bit, so zero padding completes the payload.
      // CAVLC has no such flush and needs trailing() for both.
      w.alignWith(0);
    } else {
      w.trailing();
    }
    AppendNalUnit(pic.stream, 3, 5, w.bytes());
  }

  // ---- choosing a macroblock ----

  int bitDepth() const { return c_.bitDepth; }
  int qpBdOffset() const { return 6 * (c_.bitDepth - 8); }
  int chromaQp(int comp, int qpY) const {
    static const int table[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                                  36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
    const int off = comp == 0 ? c_.chromaQpOffset : c_.secondChromaQpOffset;
    // Chroma follows luma up to 29 and grows more slowly above. At 10 bits with offset 4, QPY 30
    // gives qPI 34, the table turns that into 32, and the bit-depth offset of 12 makes 44.
    const int qPI = std::clamp(qpY + off, -qpBdOffset(), 51);
    return (qPI < 30 ? qPI : table[qPI - 30]) + qpBdOffset();
  }
  // QP' of plane p (0 Y, 1 Cb, 2 Cr) for the macroblock's QPY.
  int planeQp(int p, int qpY) const { return p == 0 ? qpY + qpBdOffset() : chromaQp(p - 1, qpY); }

  // 8.5.12.1 and 8.5.13.1 scaling of one coefficient at (row i, column j).
  int64_t Dequant(int32_t level, int p, int size, int i, int j, int qp) const {
    // Scaling lists are kept in zig-zag order for field macroblocks too, so the weight for (i, j)
    // is found by walking the frame scan to that position.
    int k = 0, col = 0, row = 0;
    for (; k < size * size; ++k) {
      if (size == 4) {
        RefScan4x4(false, k, col, row);
      } else {
        RefScan8x8(false, k, col, row);
      }
      if (col == j && row == i) break;
    }
    // Intra lists for the three planes: 0, 1 and 2 among the 4x4 lists, but 0, 2 and 4 among the
    // 8x8 lists.
    const int w = size == 4 ? list4_[p][k] : list8_[2 * p][k];
    const int64_t ls =
        int64_t(w) * (size == 4 ? RefNormAdjust4x4(qp % 6, i, j) : RefNormAdjust8x8(qp % 6, i, j));
    const int base = size == 4 ? 4 : 6;
    // High QPs shift left, low ones shift right with rounding. For a 4x4 block at qp 14, level 3
    // at (0, 0) with weight 16 gives 3 * 16 * 13 = 624, and (624 + 2) >> 2 = 156.
    if (qp / 6 >= base) return (int64_t(level) * ls) << (qp / 6 - base);
    return (int64_t(level) * ls + (int64_t(1) << (base - 1 - qp / 6))) >> (base - qp / 6);
  }
  int64_t LevelScaleDc(int p, int qp) const { return int64_t(list4_[p][0]) * RefNormAdjust4x4(qp % 6, 0, 0); }
  int64_t ScaleLumaDc(int64_t f, int p, int qp) const {
    const int64_t ls = LevelScaleDc(p, qp);
    // The base is 6 here against 4 for 4x4 AC, because the DC transform before it does no scaling.
    // At qp 26 the value is rounded with 2 and shifted right by 2.
    if (qp >= 36) return (f * ls) << (qp / 6 - 6);
    return (f * ls + (int64_t(1) << (5 - qp / 6))) >> (6 - qp / 6);
  }
  int64_t ScaleChromaDc(int64_t f, int p, int qp) const {
    // 4:2:0 shifts up first and then drops five bits without rounding. 4:2:2 works with a QP three
    // higher, which changes the factor as well as the shift: qp 32 uses 35 % 6 = 5.
    if (c_.chromaFormat == 1) return ((f * LevelScaleDc(p, qp)) << (qp / 6)) >> 5;
    const int qpDc = qp + 3;
    const int64_t ls = LevelScaleDc(p, qpDc);
    if (qpDc >= 36) return (f * ls) << (qpDc / 6 - 6);
    return (f * ls + (int64_t(1) << (5 - qpDc / 6))) >> (6 - qpDc / 6);
  }
  // Bound for scaled values, 131072 at 10 bits. AC and 8x8 coefficients are kept below it, DC
  // values below half of it.
  int64_t Limit() const { return int64_t(1) << (7 + c_.bitDepth); }

  int32_t RandomLevel() {
    // The result is non-zero as long as maxLevel is at least 1. Levels from 50 up can reach the
    // escape codes of both entropy coders, while the frequent 1 and -1 give CAVLC its trailing
    // ones.
    if (chance(c_.largeLevelPercent)) return (chance(50) ? 1 : -1) * rnd(50, 3000);
    if (chance(60)) return chance(50) ? 1 : -1;
    return (chance(50) ? 1 : -1) * rnd(1, c_.maxLevel);
  }
  void RandomLevels(int32_t* out, int n, bool atLeastOne) {
    for (int i = 0; i < n; ++i) out[i] = 0;
    const int count = atLeastOne ? rnd(1, n) : rnd(0, n);
    const int nonzero = chance(30) ? count : std::min(count, rnd(0, 5));
    // Positions can repeat, so nonzero is an upper bound on the coefficients that end up in the
    // block. With atLeastOne set, at least one is placed.
    for (int k = 0; k < std::max(nonzero, atLeastOne ? 1 : 0); ++k) out[rnd(0, n - 1)] = RandomLevel();
  }
  // Halves the levels until every scaled value fits what a conforming stream
  // may hold.
  template <typename Fits>
  void Conform(int32_t* levels, int n, Fits fits) {
    // fits looks at the same levels through its captures and is asked again after each round.
    // Halving stops at 1 or -1, so 5 goes to 2 and then 1, and single coefficients do not vanish.
    // When nothing can shrink further the whole block is cleared.
    while (!fits()) {
      bool any = false;
      for (int i = 0; i < n; ++i) {
        if (levels[i] / 2 != 0) any = true;
        levels[i] = levels[i] / 2 != 0 ? levels[i] / 2 : levels[i];
      }
      if (!any) {
        for (int i = 0; i < n; ++i) levels[i] = 0;
        return;
      }
    }
  }

  // start is 1 when the DC is coded separately: levels[0] then belongs to scan position 1 and n is
  // 15.
  void BlockLevels4x4(int32_t* levels, int n, int start, int p, int qp, bool atLeastOne) {
    RandomLevels(levels, n, atLeastOne);
    Conform(levels, n, [&] {
      for (int i = 0; i < n; ++i) {
        int col, row;
        RefScan4x4(false, i + start, col, row);
        if (std::abs(Dequant(levels[i], p, 4, row, col, qp)) >= Limit()) return false;
      }
      return true;
    });
  }
  void BlockLevels8x8(int32_t* levels, int p, int qp, bool atLeastOne) {
    RandomLevels(levels, 64, atLeastOne);
    Conform(levels, 64, [&] {
      for (int i = 0; i < 64; ++i) {
        int col, row;
        RefScan8x8(false, i, col, row);
        if (std::abs(Dequant(levels[i], p, 8, row, col, qp)) >= Limit()) return false;
      }
      return true;
    });
  }

  bool FieldScan() const { return c_.fieldPictures || mbs_[size_t(curr_)].field; }

  // Undoes the scan, transforms, then scales. The result is indexed by block row and column, not
  // by block number, so callers convert with by / 4 and bx / 4.
  void LumaDcValues(const int32_t* levels, int p, int qp, int64_t dc[4][4]) const {
    int32_t c[4][4] = {}, f[4][4];
    for (int k = 0; k < 16; ++k) {
      int col, row;
      RefScan4x4(FieldScan(), k, col, row);
      c[row][col] = levels[k];
    }
    RefLumaDcTransform(c, f);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) dc[i][j] = ScaleLumaDc(f[i][j], p, qp);
  }
  void ChromaDcValues(const int32_t* levels, int p, int qp, int64_t* dc) const {
    const int rows = c_.chromaFormat == 1 ? 2 : 4;
    int32_t c[8] = {}, f[8];
    // Place of each parsed level in the matrix of four rows and two columns: level 1 goes to index
    // 2, row 1, column 0, and level 5 to index 3, row 1, column 1. 4:2:0 levels are in raster
    // order already.
    static const int place422[8] = {0, 2, 1, 4, 6, 3, 5, 7};
    for (int k = 0; k < 2 * rows; ++k) c[rows == 2 ? k : place422[k]] = levels[k];
    RefChromaDcTransform(c, rows, f);
    for (int k = 0; k < 2 * rows; ++k) dc[k] = ScaleChromaDc(f[k], p, qp);
  }

  int PredModeOf(const Loc& l, int index) const {
    const MbInfo& m = mbs_[size_t(l.addr)];
    // Intra16x16 and PCM neighbours count as DC, mode 2.
    return m.kind == 0 ? m.modes[index] : 2;
  }

  void ChooseMacroblock(MbInfo& info, ExpectedRecord& rec, MbLevels& lv) {
    rec.fieldDecoding = info.field;
    // One draw picks the kind. With pcmPercent 5 and intra16x16Percent 30, values 0 to 4 give PCM,
    // 5 to 34 Intra16x16 and the rest I_NxN.
    const int r = rnd(0, 99);
    info.kind = r < c_.pcmPercent ? 2 : r < c_.pcmPercent + c_.intra16x16Percent ? 1 : 0;
    rec.kind = info.kind;
    const int planes = c_.chromaFormat == 3 ? 3 : 1;
    if (info.kind == 2) {
      for (int i = 0; i < 256; ++i) lv.pcm[0][i] = uint16_t(rnd(0, (1 << c_.bitDepth) - 1));
      for (int cc = 1; cc < 3; ++cc)
        for (int i = 0; i < mbWC_ * mbHC_; ++i) lv.pcm[cc][i] = uint16_t(rnd(0, (1 << c_.bitDepth) - 1));
      // Later macroblocks see PCM as DC predicted, with 16 coefficients in each block and all
      // flags set, although it codes no levels. The QP is left unchanged.
      for (auto& m : info.modes) m = 2;
      for (auto& t : info.total)
        for (auto& v : t) v = 16;
      info.cbf[0] = info.cbf[1] = info.cbf[2] = 0xFFFF;
      info.cbfDc = 7;
      return;
    }
    if (info.kind == 0) {
      info.t8 = chance(c_.transform8x8Percent);
      rec.transform8x8 = info.t8;
      const int count = info.t8 ? 4 : 16;
      for (int b = 0; b < count; ++b) {
        const int bs = info.t8 ? 8 : 4;
        const int bx = info.t8 ? 8 * (b & 1) : BlkX(b), by = info.t8 ? 8 * (b >> 1) : BlkY(b);
        const RefNeighbours nb = Gather(0, bx, by, bs, 2 * bs, bs);
        const Loc a = Locate(bx - 1, by, 16, 16), bl = Locate(bx, by - 1, 16, 16);
        // The predicted mode is the smaller of the left and upper modes, or DC if either block is
        // missing.
        int pred = 2;
        if (a.addr >= 0 && bl.addr >= 0) {
          if (info.t8) {
            // Within a neighbouring quadrant, block 1 is read on the left side and block 2 above.
            // For a frame macroblock beside a field pair, the third quadrant reads block 3 on the
            // left instead.
            const bool special =
                mbaffNow() && !info.field && a.addr != curr_ && mbs_[size_t(a.addr)].field && b == 2;
            const int b8A = 2 * (a.yW / 8) + a.xW / 8, b8B = 2 * (bl.yW / 8) + bl.xW / 8;
            pred = std::min(PredModeOf(a, 4 * b8A + (special ? 3 : 1)), PredModeOf(bl, 4 * b8B + 2));
          } else {
            pred = std::min(PredModeOf(a, BlkIdxAt(a.xW, a.yW)), PredModeOf(bl, BlkIdxAt(bl.xW, bl.yW)));
          }
        }
        int mode;
        // Taking the predicted mode part of the time produces both values of
        // prev_intra_pred_mode_flag. The retry loop ends because DC is valid with any neighbours.
        if (chance(40) && ModeValid(bs, pred, nb, bs)) {
          mode = pred;
        } else {
          do {
            mode = rnd(0, 8);
          } while (!ModeValid(bs, mode, nb, bs));
        }
        const int e = info.t8 ? 4 * b : b;
        if (mode == pred) {
          rec.prevIntraPredModeFlag[e] = 1;
        } else {
          // The predicted mode needs no code of its own here, so larger modes move down by one:
          // with pred 2, mode 1 is sent as 1 and mode 5 as 4.
          rec.remIntraPredMode[e] = uint8_t(mode < pred ? mode : mode - 1);
        }
        for (int i = 0; i < (info.t8 ? 4 : 1); ++i) info.modes[e + i] = mode;
      }
    } else {
      const RefNeighbours nb = Gather(0, 0, 0, 16, 16, 16);
      do {
        rec.intra16x16PredMode = rnd(0, 3);
      } while (!ModeValid(16, rec.intra16x16PredMode, nb, 16));
      for (auto& m : info.modes) m = 2;
    }
    if (c_.chromaFormat != 3) {
      // Cb stands in for both chroma planes, since they share geometry and thus availability.
      const RefNeighbours nb = Gather(1, 0, 0, mbHC_, 8, 16);
      int scratch[128];
      do {
        rec.intraChromaPredMode = rnd(0, 3);
      } while (!RefPredictChroma(rec.intraChromaPredMode, nb, mbHC_, 8, scratch));
    }
    info.chromaMode = rec.intraChromaPredMode;
    int lumaCbp = 0;
    if (info.kind == 0) {
      for (int q = 0; q < 4; ++q) lumaCbp |= chance(c_.codedBlockPercent) ? 1 << q : 0;
    } else {
      // mb_type has a single luma bit for Intra16x16, so the quadrants are coded together or not
      // at all.
      lumaCbp = chance(50) ? 15 : 0;
    }
    const int chromaCbp = c_.chromaFormat == 3 ? 0 : rnd(0, 2);
    info.cbp = lumaCbp | (chromaCbp << 4);
    rec.codedBlockPattern = info.cbp;
    // An I_NxN macroblock without coefficients sends no mb_qp_delta, so its QP must not change.
    // Intra16x16 sends one even when its pattern is 0.
    if (info.kind == 0 && info.cbp == 0) {
      info.qpDelta = 0;
    } else {
      // Keeps QPY between 8 and 44 in steps of at most 2: at qp_ 43 the draw is from -2 to 1.
      const int lo = std::max(-2, 8 - qp_), hi = std::min(2, 44 - qp_);
      info.qpDelta = rnd(lo, hi);
    }
    rec.qpDelta = info.qpDelta;
    // Updated before any level is drawn, because the limits below depend on this macroblock's QP.
    // Reconstruction later reads the same value.
    qp_ += info.qpDelta;
    for (int p = 0; p < planes; ++p) {
      const int qp = planeQp(p, qp_);
      if (info.kind == 1) {
        RandomLevels(lv.dc[p], 16, false);
        // DC levels are cut back to maxLevel, which leaves the large levels to the other blocks.
        for (auto& v : lv.dc[p]) v = std::clamp(v, -c_.maxLevel, c_.maxLevel);
        Conform(lv.dc[p], 16, [&] {
          int64_t dc[4][4];
          LumaDcValues(lv.dc[p], p, qp, dc);
          for (auto& row : dc)
            for (int64_t v : row)
              if (std::abs(v) >= Limit() / 2) return false;
          return true;
        });
      }
      for (int q = 0; q < 4; ++q) {
        if (!(lumaCbp & (1 << q))) continue;
        if (info.kind == 0 && info.t8) {
          // Outside 4:4:4, CABAC codes an 8x8 block without a coded_block_flag, so a quadrant
          // marked as coded must contain a coefficient. CAVLC can write an empty one.
          BlockLevels8x8(lv.l8[p][q], p, qp, c_.cabac);
        } else {
          for (int k = 0; k < 4; ++k)
            BlockLevels4x4(lv.ac[p][4 * q + k], info.kind == 1 ? 15 : 16, info.kind == 1 ? 1 : 0, p, qp,
                           false);
        }
      }
    }
    if (c_.chromaFormat != 3 && chromaCbp) {
      const int n = c_.chromaFormat == 1 ? 4 : 8;
      for (int cc = 0; cc < 2; ++cc) {
        const int qp = chromaQp(cc, qp_);
        RandomLevels(lv.cdc[cc], n, false);
        for (int k = 0; k < n; ++k) lv.cdc[cc][k] = std::clamp(lv.cdc[cc][k], -c_.maxLevel, c_.maxLevel);
        Conform(lv.cdc[cc], n, [&] {
          int64_t dc[8];
          ChromaDcValues(lv.cdc[cc], 1 + cc, qp, dc);
          for (int k = 0; k < n; ++k)
            if (std::abs(dc[k]) >= Limit() / 2) return false;
          return true;
        });
        // Chroma pattern 1 means DC alone and 2 adds AC. Each DC level belongs to one AC block, so
        // n counts both.
        if (chromaCbp == 2)
          for (int b = 0; b < n; ++b) BlockLevels4x4(lv.cac[cc][b], 15, 1, 1 + cc, qp, false);
      }
    }
  }

  // ---- CAVLC (clause 9.2) ----

  int CombineN(const Loc& a, const Loc& b, int plane, bool chroma) const {
    // -1 marks an unavailable neighbour. Two counts are averaged and rounded up, so 3 and 4 give
    // 4; a single one is used as it is, and none gives 0.
    auto count = [&](const Loc& l) {
      if (l.addr < 0) return -1;
      const MbInfo& m = mbs_[size_t(l.addr)];
      // Chroma blocks are numbered in raster order, two to a row, unlike the nested luma order.
      const int idx = chroma ? 2 * (l.yW / 4) + l.xW / 4 : BlkIdxAt(l.xW, l.yW);
      return m.total[plane][idx];
    };
    const int nA = count(a), nB = count(b);
    if (nA >= 0 && nB >= 0) return (nA + nB + 1) >> 1;
    return nA >= 0 ? nA : nB >= 0 ? nB : 0;
  }
  int LumaNC(int plane, int blk) const {
    const int x = BlkX(blk), y = BlkY(blk);
    return CombineN(Locate(x - 1, y, 16, 16), Locate(x, y - 1, 16, 16), plane, false);
  }
  int ChromaNC(int comp, int blk) const {
    const int x = 4 * (blk & 1), y = 4 * (blk >> 1);
    return CombineN(Locate(x - 1, y, 8, mbHC_), Locate(x, y - 1, 8, mbHC_), 1 + comp, true);
  }

  static void PutCode(TestBitWriter& w, int len, int code) { w.u(len, uint32_t(code)); }

  // residual_block_cavlc(); answers TotalCoeff.
  int WriteCavlcBlock(int nC, const int32_t* levels, int maxNumCoeff) {
    TestBitWriter& w = *writer_;
    // idx collects the positions of the non-zero levels from low to high frequency, and the code
    // below walks it from the end. tc becomes TotalCoeff.
    int idx[16], tc = 0;
    for (int i = 0; i < maxNumCoeff; ++i)
      if (levels[i]) idx[tc++] = i;
    int t1 = 0;
    // Up to three levels of magnitude 1 at the high end are sent as bare sign bits. Counting stops
    // at the first larger level.
    for (int k = tc - 1; k >= 0 && t1 < 3 && std::abs(levels[idx[k]]) == 1; --k) ++t1;
    if (nC >= 8) {
      // From nC 8 on the code is six plain bits. Value 3 is free to mean an empty block, because
      // it would otherwise stand for one coefficient with three trailing ones.
      w.u(6, tc == 0 ? 3u : uint32_t(((tc - 1) << 2) | t1));
    } else {
      // -1 and -2 are the marks callers pass for 4:2:0 and 4:2:2 chroma DC, which have code tables
      // of their own.
      const int t = nC == -1 ? 3 : nC == -2 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : 2;
      PutCode(w, kCoeffTokenLen[t][t1][tc], kCoeffTokenCode[t][t1][tc]);
    }
    if (tc == 0) return 0;
    for (int k = 0; k < t1; ++k) w.bit(levels[idx[tc - 1 - k]] < 0);
    int sl = (tc > 10 && t1 < 3) ? 1 : 0;
    for (int k = t1; k < tc; ++k) {
      const int32_t level = levels[idx[tc - 1 - k]];
      // Positive levels become even codes and negative ones odd: 3 gives 4 and -3 gives 5. After
      // fewer than three trailing ones the next level cannot be 1 or -1, so the step below closes
      // that gap by two.
      int64_t code = level > 0 ? 2 * int64_t(level) - 2 : -2 * int64_t(level) - 1;
      if (k == t1 && t1 < 3) code -= 2;
      int prefix;
      int64_t suffix = 0;
      int suffixSize = 0;
      // The first code that needs an escape: 30 without suffix bits, 15 << sl with them.
      const int64_t base = (int64_t(15) << sl) + (sl == 0 ? 15 : 0);
      if (sl == 0 && code < 14) {
        prefix = int(code);
      } else if (sl == 0 && code < 30) {
        prefix = 14;
        suffix = code - 14;
        suffixSize = 4;
      } else if (sl > 0 && code < (int64_t(15) << sl)) {
        prefix = int(code >> sl);
        suffix = code & ((1 << sl) - 1);
        suffixSize = sl;
      } else {
        const int64_t rem = code - base;
        if (rem < 4096) {
          prefix = 15;
          suffix = rem;
          suffixSize = 12;
        } else {
          // Past twelve suffix bits the prefix grows, and the suffix is prefix - 3 bits long. For
          // rem = 5000 the sum 9096 has its top bit at e = 13, giving prefix 16 and suffix 9096 -
          // 8192 = 904.
          int e = 0;
          while ((int64_t(2) << e) <= rem + 4096) ++e;
          prefix = e + 3;
          suffix = rem + 4096 - (int64_t(1) << e);
          suffixSize = e;
        }
      }
      for (int z = 0; z < prefix; ++z) w.bit(0);
      w.bit(1);
      if (suffixSize) w.u(suffixSize, uint32_t(suffix));
      // The suffix length adapts to the level just written. After a level of 4 it goes from 0 to 1
      // and, as 4 > 3, on to 2. It stops growing at 6.
      if (sl == 0) sl = 1;
      if (std::abs(level) > (3 << (sl - 1)) && sl < 6) ++sl;
    }
    // Counts the zeros below the highest coefficient: positions 0, 2 and 5 give 5 + 1 - 3 = 3. A
    // full block can have none, so nothing is sent for it.
    int zerosLeft = idx[tc - 1] + 1 - tc;
    if (tc < maxNumCoeff) {
      if (maxNumCoeff == 4) {
        PutCode(w, kTzChroma420Len[tc - 1][zerosLeft], kTzChroma420Code[tc - 1][zerosLeft]);
      } else if (maxNumCoeff == 8) {
        PutCode(w, kTzChroma422Len[tc - 1][zerosLeft], kTzChroma422Code[tc - 1][zerosLeft]);
      } else {
        PutCode(w, kTotalZerosLen[tc - 1][zerosLeft], kTotalZerosCode[tc - 1][zerosLeft]);
      }
    }
    // Runs go from the top down until the zeros are used up. For positions 0, 2 and 5 that is a
    // run of 2, then one of 1. Whatever is left belongs to the lowest coefficient and is not
    // written.
    for (int k = tc - 1; k > 0 && zerosLeft > 0; --k) {
      const int run = idx[k] - idx[k - 1] - 1;
      const int t = std::min(zerosLeft, 7) - 1;
      PutCode(w, kRunBeforeLen[t][run], kRunBeforeCode[t][run]);
      zerosLeft -= run;
    }
    return tc;
  }

  void CavlcLumaPlane(MbInfo& info, const MbLevels& lv, int p) {
    // The DC block borrows the nC of block 0. Its own count is not stored, so neighbours see AC
    // counts alone.
    if (info.kind == 1) WriteCavlcBlock(LumaNC(p, 0), lv.dc[p], 16);
    for (int q = 0; q < 4; ++q) {
      if (!(info.cbp & (1 << q))) continue;
      for (int k = 0; k < 4; ++k) {
        const int blk = 4 * q + k;
        if (info.kind == 1) {
          info.total[p][blk] = WriteCavlcBlock(LumaNC(p, blk), lv.ac[p][blk], 15);
        } else if (!info.t8) {
          info.total[p][blk] = WriteCavlcBlock(LumaNC(p, blk), lv.ac[p][blk], 16);
        } else {
          int32_t part[16];
          // CAVLC splits an 8x8 block into four interleaved parts: part k takes scan positions k,
          // k + 4, k + 8 and so on. Each part stores its own count, which gives later blocks four
          // values to derive nC from.
          for (int i = 0; i < 16; ++i) part[i] = lv.l8[p][q][4 * i + k];
          info.total[p][blk] = WriteCavlcBlock(LumaNC(p, blk), part, 16);
        }
      }
    }
  }

  // intra_chroma_pred_mode as CAVLC writes it: 2^16 too high for the
  // macroblock of longChromaModeAt.
  uint32_t ChromaModeCode(const MbInfo& info) const {
    return uint32_t(info.chromaMode) + (curr_ == c_.longChromaModeAt ? 1u << 16 : 0u);
  }

  void EncodeCavlc(MbInfo& info, const ExpectedRecord& rec, const MbLevels& lv, bool topOfPair) {
    TestBitWriter& w = *writer_;
    if (topOfPair) w.u(1, info.field);
    const int chromaCbp = info.cbp >> 4;
    const bool cat12 = c_.chromaFormat == 1 || c_.chromaFormat == 2;
    if (info.kind == 2) {
      w.ue(25);
      w.alignWith(0);
      for (int i = 0; i < 256; ++i) w.u(c_.bitDepth, lv.pcm[0][i]);
      for (int cc = 1; cc < 3; ++cc)
        for (int i = 0; i < mbWC_ * mbHC_; ++i) w.u(c_.bitDepth, lv.pcm[cc][i]);
      return;
    }
    if (info.kind == 0) {
      w.ue(0);
      w.u(1, info.t8);
      for (int b = 0; b < (info.t8 ? 4 : 16); ++b) {
        const int e = info.t8 ? 4 * b : b;
        w.u(1, rec.prevIntraPredModeFlag[e]);
        if (!rec.prevIntraPredModeFlag[e]) w.u(3, rec.remIntraPredMode[e]);
      }
      if (cat12) w.ue(ChromaModeCode(info));
      w.ue(uint32_t(CodeNumOfCbp(info.cbp, cat12)));
      if (info.cbp) w.se(info.qpDelta);
    } else {
      // Packs mode, chroma pattern and the luma bit into one number: mode 2 with chroma 1 and
      // coded luma gives 1 + 2 + 4 + 12 = 19.
      w.ue(uint32_t(1 + rec.intra16x16PredMode + 4 * chromaCbp + 12 * ((info.cbp & 15) ? 1 : 0)));
      if (cat12) w.ue(ChromaModeCode(info));
      w.se(info.qpDelta);
    }
    CavlcLumaPlane(info, lv, 0);
    // In 4:4:4 Cb and Cr are coded as further luma planes under the same pattern bits, with counts
    // kept for each plane.
    if (c_.chromaFormat == 3) {
      CavlcLumaPlane(info, lv, 1);
      CavlcLumaPlane(info, lv, 2);
      return;
    }
    const int n = c_.chromaFormat == 1 ? 4 : 8;
    // DC of both components comes before the AC of either.
    if (chromaCbp)
      for (int cc = 0; cc < 2; ++cc) WriteCavlcBlock(c_.chromaFormat == 1 ? -1 : -2, lv.cdc[cc], n);
    if (chromaCbp == 2)
      for (int cc = 0; cc < 2; ++cc)
        for (int b = 0; b < n; ++b)
          info.total[1 + cc][b] = WriteCavlcBlock(ChromaNC(cc, b), lv.cac[cc][b], 15);
  }

  // ---- CABAC (clause 9.3) ----

  const MbInfo* MbAt(const Loc& l) const { return l.addr >= 0 ? &mbs_[size_t(l.addr)] : nullptr; }

  void CabacResidualBlock(int cat, const int32_t* levels, int numCoeff) {
    CabacWriter& e = *cabac_;
    static const int sigOff[5] = {0, 15, 29, 44, 47}, absOff[5] = {0, 10, 20, 30, 39};
    const bool field = FieldScan();
    int sigBase, lastBase, absBase;
    // Categories 0 to 4 are offsets from shared bases, while the 8x8 category has ranges of its
    // own. Field macroblocks use separate contexts for the significance map, but the level
    // contexts are the same for both.
    if (cat == 5) {
      sigBase = field ? 436 : 402;
      lastBase = field ? 451 : 417;
      absBase = 426;
    } else {
      sigBase = (field ? 277 : 105) + sigOff[cat];
      lastBase = (field ? 338 : 166) + sigOff[cat];
      absBase = 227 + absOff[cat];
    }
    const int numC8x8 = c_.chromaFormat == 2 ? 2 : 1;
    int last = -1;
    for (int i = 0; i < numCoeff; ++i)
      if (levels[i]) last = i;
    // The map stops one short of the end: if no last flag has been sent by then, a reader infers a
    // coefficient at the final position. levels must therefore not be all zero.
    for (int i = 0; i < numCoeff - 1; ++i) {
      int sigInc = i, lastInc = i;
      if (cat == 3) {
        // 4:2:2 chroma DC has eight levels, so the position is halved before the cap at 2.
        sigInc = lastInc = std::min(i / numC8x8, 2);
      } else if (cat == 5) {
        sigInc = field ? kSig8x8Field[i] : kSig8x8Frame[i];
        lastInc = kLast8x8[i];
      }
      const int sig = levels[i] != 0;
      e.decision(sigBase + sigInc, sig);
      if (sig) {
        e.decision(lastBase + lastInc, i == last);
        if (i == last) break;
      }
    }
    int eq1 = 0, gt1 = 0;
    for (int i = last; i >= 0; --i) {
      if (!levels[i]) continue;
      const int absMinus1 = std::abs(levels[i]) - 1;
      // Levels are sent from the highest position down. The first bin's context rises with the
      // number of ones so far, from 1 to 4, and drops to 0 once a larger level has been seen.
      e.decision(absBase + (gt1 != 0 ? 0 : std::min(4, 1 + eq1)), absMinus1 > 0);
      if (absMinus1 > 0) {
        const int ctx = absBase + 5 + std::min(4 - (cat == 3 ? 1 : 0), gt1);
        // Magnitude minus one is sent in unary up to 14, so level 3 gives the bins 1, 1, 0. At 14
        // the closing 0 is left out and the remainder follows in bypass bins.
        const int prefix = std::min(absMinus1, 14);
        for (int b = 1; b < prefix; ++b) e.decision(ctx, 1);
        if (prefix < 14) e.decision(ctx, 0);
        if (absMinus1 >= 14) {  // UEG0 suffix, k = 0
          // Exp-Golomb remainder: an absMinus1 of 17 leaves v = 3, which writes 1, 1, 0 and then
          // the two bits 00.
          int v = absMinus1 - 14, k = 0;
          while (v >= (1 << k)) {
            e.bypass(1);
            v -= 1 << k;
            ++k;
          }
          e.bypass(0);
          while (k--) e.bypass((v >> k) & 1);
        }
      }
      e.bypass(levels[i] < 0);
      if (absMinus1 == 0) {
        ++eq1;
      } else {
        ++gt1;
      }
    }
  }

  // coded_block_flag (9.3.3.1.1.9) for cat 0 to 4; plane 0 luma, 1 Cb, 2 Cr.
  int CodedBlockFlagCtx(int cat, int plane, int blk) const {
    auto dcTerm = [&](const Loc& l) {
      const MbInfo* m = MbAt(l);
      // In an intra macroblock a missing neighbour counts as coded, and so does PCM. Others answer
      // with the stored bit, which is 0 if they sent no such DC block.
      if (!m || m->kind == 2) return 1;
      return (m->cbfDc >> plane) & 1;
    };
    int a, b;
    if (cat == 0 || cat == 3) {
      a = dcTerm(Locate(-1, 0, 16, 16));
      b = dcTerm(Locate(0, -1, 16, 16));
    } else {
      const bool chroma = cat == 4;
      const int w = chroma ? 8 : 16, h = chroma ? mbHC_ : 16;
      const int x = chroma ? 4 * (blk & 1) : BlkX(blk), y = chroma ? 4 * (blk >> 1) : BlkY(blk);
      auto term = [&](const Loc& l) {
        const MbInfo* m = MbAt(l);
        if (!m || m->kind == 2) return 1;
        // Blocks of the current macroblock are found the same way, since info is its entry in mbs_
        // and gains bits as blocks are written.
        const int idx = chroma ? 2 * (l.yW / 4) + l.xW / 4 : BlkIdxAt(l.xW, l.yW);
        return (m->cbf[plane] >> idx) & 1;
      };
      a = term(Locate(x - 1, y, w, h));
      b = term(Locate(x, y - 1, w, h));
    }
    static const int cbfOff[5] = {0, 4, 8, 12, 16};
    // The left flag adds 1 and the upper one 2, giving four contexts for each category from 85 on.
    return 85 + cbfOff[cat] + a + 2 * b;
  }

  void CabacBlockWithFlag(MbInfo& info, int cat, int plane, int blk, const int32_t* levels, int n) {
    bool coded = false;
    for (int i = 0; i < n; ++i) coded |= levels[i] != 0;
    // The context is worked out before this block's own flag is stored. An empty block costs this
    // one bin.
    cabac_->decision(CodedBlockFlagCtx(cat, plane, blk), coded);
    if (cat == 0 || cat == 3) {
      if (coded) info.cbfDc |= uint8_t(1 << plane);
    } else if (coded) {
      info.cbf[plane] |= uint16_t(1 << blk);
    }
    if (coded) CabacResidualBlock(cat, levels, n);
  }

  void EncodeCabac(MbInfo& info, const ExpectedRecord& rec, const MbLevels& lv, bool topOfPair) {
    CabacWriter& e = *cabac_;
    if (topOfPair) {
      const int pair = curr_ / 2, x = pair % W_;
      // Counts how many of the left and upper pairs are field coded. The top macroblock answers
      // for its pair, as both share the flag.
      auto fieldPair = [&](int top) { return top >= 0 && Available(top) && mbs_[size_t(top)].field; };
      const int inc = fieldPair(x > 0 ? 2 * (pair - 1) : -1) + fieldPair(2 * (pair - W_));
      e.decision(70 + inc, info.field);
    }
    const Loc A = Locate(-1, 0, 16, 16), B = Locate(0, -1, 16, 16);
    const MbInfo *ma = MbAt(A), *mb = MbAt(B);
    // mb_type (Table 9-36, ctxIdxOffset 3)
    const int inc0 = (ma && ma->kind != 0) + (mb && mb->kind != 0);
    const int chromaCbp = info.cbp >> 4;
    // inc0 counts the left and upper neighbours that exist and are not I_NxN.
    if (info.kind == 0) {
      e.decision(3 + inc0, 0);
    } else {
      e.decision(3 + inc0, 1);
      // The terminating bin tells PCM from Intra16x16. For PCM it flushes the coder so that raw
      // samples can follow; the coder then restarts with its contexts kept, and the next QP delta
      // sees no preceding change.
      e.terminate(info.kind == 2);
      if (info.kind == 2) {
        writer_->alignWith(0);
        for (int i = 0; i < 256; ++i) writer_->u(c_.bitDepth, lv.pcm[0][i]);
        for (int cc = 1; cc < 3; ++cc)
          for (int i = 0; i < mbWC_ * mbHC_; ++i) writer_->u(c_.bitDepth, lv.pcm[cc][i]);
        e.initEncoder();
        prevQpDeltaNonZero_ = false;
        return;
      }
      // Spells out the Intra16x16 type: luma coded, chroma coded, chroma AC, then two mode bits.
      // The chroma AC bin is skipped when chroma is 0.
      e.decision(3 + 3, (info.cbp & 15) != 0);
      e.decision(3 + 4, chromaCbp != 0);
      if (chromaCbp) e.decision(3 + 5, chromaCbp == 2);
      e.decision(3 + 6, rec.intra16x16PredMode >> 1);
      e.decision(3 + 7, rec.intra16x16PredMode & 1);
    }
    if (info.kind == 0) {
      e.decision(399 + (ma && ma->t8) + (mb && mb->t8), info.t8);
      for (int b = 0; b < (info.t8 ? 4 : 16); ++b) {
        const int idx = info.t8 ? 4 * b : b;
        e.decision(68, rec.prevIntraPredModeFlag[idx]);
        // The three bits go lowest first, the reverse of what CAVLC writes with u(3).
        if (!rec.prevIntraPredModeFlag[idx])
          for (int k = 0; k < 3; ++k) e.decision(69, (rec.remIntraPredMode[idx] >> k) & 1);
      }
    }
    {
      auto term = [](const MbInfo* m) { return m && m->kind != 2 && m->chromaMode != 0 ? 1 : 0; };
      const int mode = info.chromaMode;
      e.decision(64 + term(ma) + term(mb), mode > 0);
      // Truncated unary with a maximum of 3: mode 1 is 1, 0; mode 2 is 1, 1, 0; mode 3 is 1, 1, 1
      // without a closing 0.
      for (int k = 1; k < 3 && k <= mode; ++k) e.decision(67, mode > k);
    }
    if (info.kind == 0) {
      for (int b8 = 0; b8 < 4; ++b8) {
        const int x = 8 * (b8 & 1), y = 8 * (b8 >> 1);
        auto term = [&](const Loc& l) {
          // The term is 1 for a neighbouring quadrant without coefficients; a missing or PCM
          // neighbour gives 0.
          if (l.addr < 0 || mbs_[size_t(l.addr)].kind == 2) return 0;
          const int b8N = 2 * (l.yW / 8) + l.xW / 8;
          const int cbp = l.addr == curr_ ? info.cbp : mbs_[size_t(l.addr)].cbp;
          return ((cbp >> b8N) & 1) ? 0 : 1;
        };
        e.decision(73 + term(Locate(x - 1, y, 16, 16)) + 2 * term(Locate(x, y - 1, 16, 16)),
                   (info.cbp >> b8) & 1);
      }
      // Chroma works the other way round: the term is 1 where the neighbour has coefficients, and
      // PCM counts as having DC and AC.
      auto term = [](const MbInfo* m, int bin) {
        if (!m) return 0;
        if (m->kind == 2) return 1;
        return bin == 0 ? int((m->cbp >> 4) != 0) : int((m->cbp >> 4) == 2);
      };
      e.decision(77 + term(ma, 0) + 2 * term(mb, 0), chromaCbp != 0);
      if (chromaCbp) e.decision(81 + term(ma, 1) + 2 * term(mb, 1), chromaCbp == 2);
    }
    // Writes an mb_qp_delta that is not ended: a 1, then qpDeltaRunThenZeros more of them and no
    // closing 0. The macroblock breaks off here, and zeroTail_ tells WriteSlice() to pad with
    // zeros.
    if ((info.kind == 1 || info.cbp != 0) && c_.qpDeltaRunThenZeros > 0 && !zeroTail_) {
      e.decision(60 + (prevQpDeltaNonZero_ ? 1 : 0), 1);
      for (int i = 0; i < c_.qpDeltaRunThenZeros; ++i) e.decision(i == 0 ? 62 : 63, 1);
      zeroTail_ = true;
      return;
    }
    if (info.kind == 1 || info.cbp != 0) {
      const int d = info.qpDelta;
      // Maps signed to unsigned: 1, -1, 2, -2 become 1, 2, 3, 4. The value is sent in unary, so -2
      // is 1, 1, 1, 1, 0. The first bin's context depends on whether the macroblock before changed
      // the QP.
      const int k = d > 0 ? 2 * d - 1 : -2 * d;
      e.decision(60 + (prevQpDeltaNonZero_ ? 1 : 0), k > 0);
      for (int i = 1; i <= k; ++i) e.decision(i == 1 ? 62 : 63, i < k);
    }
    // Cleared as well when no delta was sent, since the next context looks at the directly
    // preceding macroblock.
    prevQpDeltaNonZero_ = (info.kind == 1 || info.cbp != 0) && info.qpDelta != 0;
    // residual
    if (info.kind == 1) CabacBlockWithFlag(info, 0, 0, 0, lv.dc[0], 16);
    for (int q = 0; q < 4; ++q) {
      if (!(info.cbp & (1 << q))) continue;
      if (info.kind == 0 && info.t8) {
        // No flag is coded for the 8x8 block, so its four bits are set here for later 4x4 blocks
        // that look them up as neighbours.
        info.cbf[0] |= uint16_t(0xF << (4 * q));
        CabacResidualBlock(5, lv.l8[0][q], 64);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        const int blk = 4 * q + k;
        // Category 1 is Intra16x16 AC with 15 levels, category 2 a full 4x4 block with 16.
        CabacBlockWithFlag(info, info.kind == 1 ? 1 : 2, 0, blk, lv.ac[0][blk], info.kind == 1 ? 15 : 16);
      }
    }
    const int n = c_.chromaFormat == 1 ? 4 : 8;
    if (chromaCbp)
      for (int cc = 0; cc < 2; ++cc) CabacBlockWithFlag(info, 3, 1 + cc, 0, lv.cdc[cc], n);
    if (chromaCbp == 2)
      for (int cc = 0; cc < 2; ++cc)
        for (int b = 0; b < n; ++b) CabacBlockWithFlag(info, 4, 1 + cc, b, lv.cac[cc][b], 15);
  }

  // ---- reconstruction (8.3, 8.5) ----

  void Put(int p, int x, int y, int pred, int64_t residual) {
    const int64_t v = std::clamp<int64_t>(pred + residual, 0, (1 << c_.bitDepth) - 1);
    Sample(curr_, p, x, y) = uint16_t(v);
  }

  void Residual4x4(const int32_t* levels, int start, int p, int qp, bool hasDc, int64_t dc, int32_t r[4][4]) {
    int32_t d[4][4] = {};
    // Each level is placed by the frame or field scan and scaled for that position. A separately
    // coded DC arrives scaled already and goes into d[0][0], which start = 1 leaves empty.
    for (int i = 0; i < 16 - start; ++i) {
      if (!levels[i]) continue;
      int col, row;
      RefScan4x4(FieldScan(), i + start, col, row);
      d[row][col] = int32_t(Dequant(levels[i], p, 4, row, col, qp));
    }
    if (hasDc) d[0][0] = int32_t(dc);
    RefInverseTransform4x4(d, r);
  }

  void ReconstructLuma(const MbInfo& info, const ExpectedRecord& rec, const MbLevels& lv, int p) {
    const int qp = planeQp(p, qp_);
    int pred[256];
    if (info.kind == 1) {
      const RefNeighbours nb = Gather(p, 0, 0, 16, 16, 16);
      RefPredictLuma(16, rec.intra16x16PredMode, nb, c_.bitDepth, pred);
      int64_t dc[4][4];
      LumaDcValues(lv.dc[p], p, qp, dc);
      for (int blk = 0; blk < 16; ++blk) {
        const int bx = BlkX(blk), by = BlkY(blk);
        int32_t r[4][4];
        static const int32_t zero[16] = {};
        // Without coded AC the block still has its DC, so the transform runs in either case.
        Residual4x4((info.cbp & 15) ? lv.ac[p][blk] : zero, 1, p, qp, true, dc[by / 4][bx / 4], r);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) Put(p, bx + x, by + y, pred[(by + y) * 16 + bx + x], r[y][x]);
      }
      return;
    }
    if (info.t8) {
      for (int b = 0; b < 4; ++b) {
        const int bx = 8 * (b & 1), by = 8 * (b >> 1);
        // Neighbours are gathered anew for each block, because blocks finished earlier in the loop
        // supply its left and upper samples. The 4x4 loop below depends on the same order.
        const RefNeighbours nb = Gather(p, bx, by, 8, 16, 8);
        RefPredictLuma(8, info.modes[4 * b], nb, c_.bitDepth, pred);
        int32_t d[8][8] = {}, r[8][8] = {};
        if (info.cbp & (1 << b))
          for (int i = 0; i < 64; ++i) {
            if (!lv.l8[p][b][i]) continue;
            int col, row;
            RefScan8x8(FieldScan(), i, col, row);
            d[row][col] = int32_t(Dequant(lv.l8[p][b][i], p, 8, row, col, qp));
          }
        RefInverseTransform8x8(d, r);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) Put(p, bx + x, by + y, pred[y * 8 + x], r[y][x]);
      }
      return;
    }
    for (int blk = 0; blk < 16; ++blk) {
      const int bx = BlkX(blk), by = BlkY(blk);
      const RefNeighbours nb = Gather(p, bx, by, 4, 8, 4);
      RefPredictLuma(4, info.modes[blk], nb, c_.bitDepth, pred);
      int32_t r[4][4] = {};
      // blk >> 2 is the quadrant, whose one pattern bit covers four blocks. An uncoded quadrant is
      // prediction alone.
      if (info.cbp & (1 << (blk >> 2))) Residual4x4(lv.ac[p][blk], 0, p, qp, false, 0, r);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) Put(p, bx + x, by + y, pred[y * 4 + x], r[y][x]);
    }
  }

  void Reconstruct(const MbInfo& info, const ExpectedRecord& rec, const MbLevels& lv) {
    if (info.kind == 2) {
      for (int i = 0; i < 256; ++i) Sample(curr_, 0, i % 16, i / 16) = lv.pcm[0][i];
      for (int cc = 1; cc < 3; ++cc)
        for (int i = 0; i < mbWC_ * mbHC_; ++i) Sample(curr_, cc, i % mbWC_, i / mbWC_) = lv.pcm[cc][i];
      return;
    }
    ReconstructLuma(info, rec, lv, 0);
    if (c_.chromaFormat == 3) {
      // 4:4:4 chroma reuses the luma modes and block layout with its own QP and scaling lists.
      ReconstructLuma(info, rec, lv, 1);
      ReconstructLuma(info, rec, lv, 2);
      return;
    }
    const int n = c_.chromaFormat == 1 ? 4 : 8;
    for (int cc = 0; cc < 2; ++cc) {
      const int p = 1 + cc, qp = chromaQp(cc, qp_);
      const RefNeighbours nb = Gather(p, 0, 0, mbHC_, 8, 16);
      int pred[128];
      RefPredictChroma(info.chromaMode, nb, mbHC_, c_.bitDepth, pred);
      int64_t dc[8] = {};
      // DC is present from chroma pattern 1 on and AC at 2. At 0 both stay zero and the prediction
      // stands as it is.
      if (info.cbp >> 4) ChromaDcValues(lv.cdc[cc], p, qp, dc);
      static const int32_t zero[15] = {};
      for (int b = 0; b < n; ++b) {
        const int bx = 4 * (b & 1), by = 4 * (b >> 1);
        int32_t r[4][4];
        Residual4x4((info.cbp >> 4) == 2 ? lv.cac[cc][b] : zero, 1, p, qp, true, dc[b], r);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) Put(p, bx + x, by + y, pred[(by + y) * 8 + bx + x], r[y][x]);
      }
    }
  }

  // A copy rather than a reference, as the constructor overrides some of the values.
  TestStreamConfig c_;
  std::mt19937 rng_;
  int W_ = 0, subW_ = 2, subH_ = 1, mbHC_ = 16, mbWC_ = 8, frameRows_ = 0, picH_ = 0;
  Scaling scaling_ = kFlat;
  uint8_t list4_[6][16] = {};
  uint8_t list8_[6][64] = {};
  std::vector<uint16_t> planes_[3];
  std::vector<MbInfo> mbs_;
  RefPictureLayout layout_;
  bool bottomField_ = false;
  // curr_ counts in decoding order, in MBAFF twice the pair number plus 0 or 1. qp_ is QPY without
  // the bit-depth offset and carries over from one macroblock to the next.
  int curr_ = 0, slice_ = 0, qp_ = 26;
  bool prevQpDeltaNonZero_ = false;
  bool zeroTail_ = false;
  TestBitWriter* writer_ = nullptr;
  CabacWriter* cabac_ = nullptr;
};

}  // namespace

TestPicture BuildTestPicture(const TestStreamConfig& config) { return Builder(config).build(); }
// Each of these functions seeds a builder of its own, so parameter sets written here match the
// picture built from an equal configuration.
std::vector<uint8_t> WriteTestSps(const TestStreamConfig& config) { return Builder(config).WriteSps(); }
std::vector<uint8_t> WriteTestPps(const TestStreamConfig& config) { return Builder(config).WritePps(); }

}  // namespace avci::testing
