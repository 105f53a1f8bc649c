// The AVC-Intra format parameter tables and the eight parameter functions.
#include "avc_encoder/library/AvcFormatParameters.h"

#include <cstring>
#include <initializer_list>

#include "avc_encoder/library/internal/AvcFormatTable.h"

namespace {

// Scaling lists in transmission (zig-zag) order.
constexpr uint8_t kListA[16] = {16, 22, 22, 28, 28, 28, 40, 40, 40, 40, 44, 44, 44, 48, 48, 60};
// Luma weights of interlaced Class 50. They are not symmetric: on the fifth diagonal the list runs
// 24, 24, 24, 24, 27, so W[4] becomes 24 and W[32] becomes 27. The transposition in EncoderWeights
// therefore matters for this list.
constexpr uint8_t kListB[64] = {16, 18, 18, 19, 19, 19, 21, 21, 21, 21, 24, 24, 24, 24, 27, 33,
                                30, 27, 27, 27, 24, 27, 27, 30, 30, 30, 33, 81, 87, 81, 78, 33,
                                33, 30, 30, 30, 33, 33, 33, 78, 78, 84, 87, 90, 84, 81, 78, 78,
                                33, 78, 78, 81, 84, 90, 90, 84, 81, 81, 84, 87, 93, 93, 87, 96};
// Luma weights of both progressive Class 50 families. Each diagonal holds a single value (two 18s,
// three 19s, four 21s), so the transposed layout equals the plain one and a wrong scan direction
// would not show up here.
constexpr uint8_t kListC[64] = {16, 18, 18, 19, 19, 19, 21, 21, 21, 21, 24, 24, 24, 24, 24, 27,
                                27, 27, 27, 27, 27, 30, 30, 30, 30, 30, 30, 30, 33, 33, 33, 33,
                                33, 33, 33, 33, 78, 78, 78, 78, 78, 78, 78, 81, 81, 81, 81, 81,
                                81, 84, 84, 84, 84, 84, 87, 87, 87, 87, 90, 90, 90, 93, 93, 96};
// Chroma weights shared by the interlaced and progressive 1080 families of Class 100 and 200.
constexpr uint8_t kListD[16] = {16, 20, 20, 26, 26, 26, 32, 32, 32, 32, 38, 38, 38, 44, 44, 50};
// Luma weights of the interlaced 1080 families of Class 100 and 200, not symmetric either: entries
// 1 and 2 are 19 and 18, which EncoderWeights puts at W[8] and W[1].
constexpr uint8_t kListE[64] = {16, 19, 18, 18, 19, 20, 23, 22, 20, 19, 20, 20, 23, 24, 24, 26,
                                26, 24, 23, 22, 22, 22, 23, 24, 26, 26, 32, 32, 42, 36, 32, 32,
                                26, 24, 23, 22, 23, 24, 26, 32, 36, 36, 42, 63, 42, 36, 32, 26,
                                24, 26, 32, 36, 59, 63, 63, 59, 42, 36, 42, 59, 68, 68, 59, 72};
constexpr uint8_t kListF[64] = {16, 18, 18, 19, 19, 19, 20, 20, 20, 20, 22, 22, 22, 22, 22, 23,
                                23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 26, 26, 26, 26,
                                26, 26, 26, 26, 32, 32, 32, 32, 32, 32, 32, 36, 36, 36, 36, 36,
                                36, 42, 42, 42, 42, 42, 59, 59, 59, 59, 63, 63, 63, 68, 68, 72};
// The 720-line pair of Class 100 and 200, this list for chroma and the next for luma. The next one
// varies along its diagonals but reads the same from both ends, so it is still symmetric.
constexpr uint8_t kListG[16] = {16, 21, 21, 27, 27, 27, 34, 34, 34, 34, 41, 41, 41, 46, 46, 54};
constexpr uint8_t kListH[64] = {16, 18, 18, 19, 19, 19, 21, 19, 19, 21, 22, 21, 21, 21, 22, 24,
                                22, 22, 22, 22, 24, 26, 24, 22, 22, 22, 24, 26, 32, 26, 24, 23,
                                23, 24, 26, 32, 32, 26, 24, 24, 24, 26, 32, 32, 26, 25, 25, 26,
                                32, 34, 26, 26, 26, 34, 34, 34, 34, 34, 36, 36, 36, 38, 38, 42};
// The third list of the two UHD families. FillQuantTables does not read it; it reaches callers
// through avciScalingListsOf.
constexpr uint8_t kListJ[16] = {12, 16, 16, 19, 19, 19, 20, 20, 20, 20, 24, 24, 24, 33, 33, 39};
// UHD chroma weights start at 28, above the flat 16, so even the first coefficient is quantised
// more coarsely: 13107 * 16 / 28 = 7489.
constexpr uint8_t kListK[16] = {28, 39, 39, 56, 56, 56, 67, 67, 67, 67, 77, 77, 77, 104, 104, 133};
// UHD luma weights start at 12, below the flat 16, which raises the first forward factor to 13107
// * 16 / 12 = 17476.
constexpr uint8_t kListL[64] = {12, 14, 14, 16, 16, 16, 17, 17, 17, 17, 19, 19, 19, 19, 19, 20,
                                20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 24, 24, 24, 24,
                                24, 24, 24, 24, 30, 30, 30, 30, 30, 30, 30, 42, 42, 42, 42, 42,
                                42, 56, 56, 56, 56, 56, 72, 72, 72, 72, 76, 76, 76, 80, 80, 84};

// H.264 normAdjust values per QP % 6 and position class, and the encoder's
// forward factors for a flat weight of 16.
constexpr int kV4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                           {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Rows and columns match kV4, with the column taken from Class4. The larger the normAdjust value
// of a class, the smaller its factor here, so the two tables have to be changed together.
constexpr int kQ4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                           {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
// The six columns are the classes returned by Class8, in the same order as in kQ8 below.
constexpr int kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                           {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
constexpr int kQ8[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};

// Class 0 has both coordinates even, 1 both odd, 2 one of each: position 5 is (1, 1) and class 1,
// position 1 is (0, 1) and class 2. Like Class8 it gives the same answer with r and c swapped, so
// it also fits the transposed weights.
int Class4(int r, int c) { return (r % 2 == 0 && c % 2 == 0) ? 0 : (r % 2 == 1 && c % 2 == 1) ? 1 : 2; }

// The order of the tests matters little since the conditions exclude each other; what is left for
// 5 is an odd coordinate paired with one that is 2 modulo 4, such as (1, 2).
int Class8(int r, int c) {
  if (r % 4 == 0 && c % 4 == 0) return 0;
  if (r % 2 == 1 && c % 2 == 1) return 1;
  if (r % 4 == 2 && c % 4 == 2) return 2;
  if ((r % 4 == 0 && c % 2 == 1) || (r % 2 == 1 && c % 4 == 0)) return 3;
  if ((r % 4 == 0 && c % 4 == 2) || (r % 4 == 2 && c % 4 == 0)) return 4;
  return 5;
}

// The weights of a list in the encoder's order: W[r][c] = M[c][r], where M is
// the list placed by the zig-zag scan (M[row][column]); position r n + c.
void EncoderWeights(const uint8_t* list, int n, int* W) {
  // Reads exactly n * n entries, one antidiagonal s = x + y at a time. For n = 4 and s = 4 the
  // column x is held to 1..3, which keeps y inside the block as well.
  int k = 0;
  for (int s = 0; s <= 2 * (n - 1); ++s) {
    // Even diagonals run up to the right, odd ones down to the left.
    const int lo = s < n ? 0 : s - (n - 1), hi = s < n ? s : n - 1;
    // For s = 1 the walk starts at x = 1, y = 0, so with n = 4 list[1] goes to W[4] and list[2] to
    // W[1].
    for (int i = 0; i <= hi - lo; ++i) {
      const int x = (s % 2 == 0) ? lo + i : hi - i, y = s - x;  // column x, row y of M
      W[x * n + y] = list[k++];                                 // W[r = x][c = y] = M[y][x]
    }
  }
}

// Builds one table per QP % 6, the forward factors in the first half and the weighted inverse
// factors in the second. The weights are divisors, so a list may not contain 0.
void FillQuantTables(avciEncodingParameters* p, const AvciScalingLists& lists) {
  int W4[16], W8[64];
  EncoderWeights(lists.chroma4x4, 4, W4);
  EncoderWeights(lists.luma8x8, 8, W8);
  for (int m = 0; m < 6; ++m) {
    for (int i = 0; i < 16; ++i) {
      const int cls = Class4(i / 4, i % 4);
      // The division truncates. With kListA, m = 0 and i = 1 the weight is 22 and the class 2,
      // giving 8066 * 16 / 22 = 5866 forward and 22 * 13 = 286 inverse.
      p->quant4x4[m][i] = uint32_t(kQ4[m][cls] * 16 / W4[i]);
      p->quant4x4[m][16 + i] = uint32_t(W4[i] * kV4[m][cls]);
    }
    for (int i = 0; i < 64; ++i) {
      const int cls = Class8(i / 8, i % 8);
      p->quant8x8[m][i] = uint32_t(kQ8[m][cls] * 16 / W8[i]);
      p->quant8x8[m][64 + i] = uint32_t(W8[i] * kV8[m][cls]);
    }
  }
}

// The picture geometry of a family. Width and height are the coded size, so 1080-line formats have
// 1088 rows, which is 68 rows of macroblocks: 90 * 68 = 6120.
struct FamilyShape {
  AvciFamily family;
  uint32_t width, height, mbWidth, macroblocks, sliceSize;
  uint8_t interlaced, class50, uhd;
};

// Looked up by int(family), so the rows must stay in the order of the AvciFamily enumerators; the
// family column is not compared, and a swapped row would give wrong sizes without an error.
constexpr FamilyShape kShapes[] = {
    {AvciFamily::C50i, 1440, 1088, 90, 6120, 612, 1, 1, 0},
    {AvciFamily::C50p, 1440, 1088, 90, 6120, 612, 0, 1, 0},
    {AvciFamily::C50_720, 960, 720, 60, 2700, 270, 0, 1, 0},
    {AvciFamily::Ci, 1920, 1088, 120, 8160, 816, 1, 0, 0},
    {AvciFamily::Cp, 1920, 1088, 120, 8160, 816, 0, 0, 0},
    {AvciFamily::C720, 1280, 720, 80, 3600, 360, 0, 0, 0},
    {AvciFamily::QFHD, 3840, 2160, 240, 32400, 4080, 0, 0, 1},
    {AvciFamily::K4, 4096, 2160, 256, 34560, 4352, 0, 0, 1},
};

// Expects p->formatCode to be set by the caller. Answers 1 for a null record and 10 for a code
// that is unknown or belongs to another family, in both cases before anything is written.
int FillFamily(avciEncodingParameters* p, AvciFamily family) {
  if (!p) return 1;
  const AvciFormatRow* row = avciFormatRowOf(p->formatCode);
  AvciFamily own;
  if (!row || !avciFamilyOf(p->formatCode, &own) || own != family) return 10;
  const FamilyShape& s = kShapes[int(family)];
  p->width = s.width;
  p->height = s.height;
  p->mbWidth = s.mbWidth;
  p->macroblockCount = s.macroblocks;
  p->interlaced = s.interlaced;
  p->class50 = s.class50;
  p->uhd = s.uhd;
  const int slices = s.uhd ? 8 : 10;
  for (int k = 0; k < slices; ++k) {
    // Each entry is a first macroblock and an end that is not included, so a slice ends where the
    // next begins. The last end is the macroblock count: for 3840x2160 seven slices take 4080
    // each, and the eighth runs from 28560 to 32400, 3840 macroblocks. The largest end, 34560,
    // still fits 16 bits.
    p->sliceTable[k][0] = uint16_t(k * s.sliceSize);
    p->sliceTable[k][1] = uint16_t(k == slices - 1 ? s.macroblocks : (k + 1) * s.sliceSize);
  }
  FillQuantTables(p, avciScalingListsOf(family));
  // This is the format byte of the row, not the timecode rate code that is stored in the two
  // records below.
  p->rateCode = row->formatByte;
  const uint8_t r = row->rateDigit;
  static constexpr uint8_t kIdBase[3][3] = {{0x60, 0x10, 0x00}, {0x40, 0x30, 0x20}, {0x20, 0x50, 0x40}};
  // Row 0 is for Class 50, 1 for Class 100 and 2 for Class 200. The digit must stay at 15 or less
  // to remain in the low four bits: code 46 has digit 15 and gives 0x4F, 0x3F, 0x2F.
  const int cls = p->formatCode <= 14 ? 0 : p->formatCode <= 60 ? 1 : 2;
  for (int i = 0; i < 3; ++i) p->identificationBytes[i] = uint8_t(kIdBase[cls][i] + r);
  p->codedFrameSize = row->codedFrameSize;
  p->sliceBudget = row->sliceBudget;
  // For the other classes the field keeps what the caller put there, which is 0 after the memset
  // in avcuOpenEncoder.
  if (s.class50) p->binTarget = row->binTarget;
  // ClearTimecode derives the drop-frame flag from this rate code, so the records must be filled
  // before OpenIntra clears them.
  for (avcuTimecodeRecord* tc : {&p->timecode, &p->vitc}) {
    tc->rateCode = row->timecodeRateCode;
    tc->framesPerSecond = row->framesPerSecond;
  }
  return 0;
}

}  // namespace

// Per-code values. The rate digit of code 46 (Class 100 720p at 100) is 15, as
// for the other 100 Hz formats (codes 14 and 78), so that the identification
// pack tells it from 720p at 25 (code 45, digit 10).
constexpr AvciFormatRow kFormatRows[] = {
    {1, 1, 5, 232448, 223232, 313153, 3, 30},   {2, 2, 1, 280576, 271360, 363955, 4, 25},
    {3, 3, 7, 232448, 223232, 313153, 3, 30},   {4, 4, 7, 280576, 271360, 363955, 4, 25},
    {5, 3, 9, 232448, 223232, 313153, 8, 24},   {6, 3, 13, 232448, 223232, 313153, 3, 60},
    {7, 4, 4, 280576, 271360, 363955, 4, 50},   {8, 8, 6, 116224, 111014, 151476, 3, 60},
    {9, 9, 9, 140288, 135078, 176877, 4, 50},   {10, 8, 2, 116224, 111014, 151476, 8, 24},
    {11, 8, 12, 116224, 111014, 151476, 3, 30}, {12, 8, 2, 116224, 111014, 151476, 3, 120},
    {13, 9, 10, 140288, 135078, 176877, 4, 25}, {14, 9, 15, 140288, 135078, 176877, 4, 100},
    {33, 33, 5, 472064, 462844, 0, 3, 30},      {34, 34, 1, 568320, 559100, 0, 4, 25},
    {35, 35, 7, 472064, 462844, 0, 3, 30},      {36, 36, 7, 568320, 559100, 0, 4, 25},
    {37, 35, 9, 472064, 462844, 0, 8, 24},      {38, 35, 13, 472064, 462844, 0, 3, 60},
    {39, 36, 4, 568320, 559100, 0, 4, 50},      {40, 40, 6, 236032, 230818, 0, 3, 60},
    {41, 41, 9, 284160, 278946, 0, 4, 50},      {42, 40, 2, 236032, 230818, 0, 8, 24},
    {43, 40, 12, 236032, 230818, 0, 3, 30},     {44, 40, 2, 236032, 230818, 0, 3, 120},
    {45, 41, 10, 284160, 278946, 0, 4, 25},     {46, 41, 15, 284160, 278946, 0, 4, 100},
    {48, 52, 6, 1249488, 1240268, 0, 3, 30},    {49, 52, 6, 1249488, 1240268, 0, 8, 24},
    {50, 53, 6, 1499488, 1490268, 0, 4, 25},    {52, 52, 6, 1249488, 1240268, 0, 3, 60},
    {53, 53, 6, 1499488, 1490268, 0, 4, 50},    {54, 54, 6, 1249488, 1240268, 0, 3, 60},
    {55, 55, 6, 1499488, 1490268, 0, 4, 50},    {58, 54, 6, 1249488, 1240268, 0, 8, 24},
    {59, 54, 6, 1249488, 1240268, 0, 3, 30},    {60, 55, 6, 1499488, 1490268, 0, 4, 25},
    {65, 65, 5, 952320, 943104, 0, 3, 30},      {66, 66, 1, 1143808, 1134592, 0, 4, 25},
    {67, 67, 7, 952320, 943104, 0, 3, 30},      {68, 68, 7, 1143808, 1134592, 0, 4, 25},
    {69, 67, 9, 952320, 943104, 0, 8, 24},      {70, 67, 13, 952320, 943104, 0, 3, 60},
    {71, 68, 4, 1143808, 1134592, 0, 4, 50},    {72, 72, 6, 476160, 470950, 0, 3, 60},
    {73, 73, 9, 571904, 566694, 0, 4, 50},      {74, 72, 2, 476160, 470950, 0, 8, 24},
    {75, 72, 12, 476160, 470950, 0, 3, 30},     {76, 72, 2, 476160, 470950, 0, 3, 120},
    {77, 73, 10, 571904, 566694, 0, 4, 25},     {78, 73, 15, 571904, 566694, 0, 4, 100},
};

// A plain search of a static table, so the pointer stays valid for the life of the program. Codes
// in the gaps, such as 47, 51 or 56, give null.
const AvciFormatRow* avciFormatRowOf(uint32_t formatCode) {
  for (const AvciFormatRow& row : kFormatRows)
    if (row.code == formatCode) return &row;
  return nullptr;
}

const AvciFormatRow* avciFormatRows(int* count) {
  *count = int(sizeof kFormatRows / sizeof kFormatRows[0]);
  return kFormatRows;
}

// The table test comes first because the ranges below have no gaps: code 20 would otherwise pass
// as Ci. On false, family is left unset.
bool avciFamilyOf(uint32_t c, AvciFamily* family) {
  if (!avciFormatRowOf(c)) return false;
  // Code 65 becomes 33 and lands in Ci; code 78 becomes 46 and lands in C720. The table ends at
  // 78, so no Class 200 code reaches the UHD families.
  const uint32_t base = c >= 65 ? c - 32 : c;  // Class 200 shares the Class 100 families
  if (base <= 2)
    *family = AvciFamily::C50i;
  else if (base <= 7)
    *family = AvciFamily::C50p;
  else if (base <= 14)
    *family = AvciFamily::C50_720;
  else if (base <= 34)
    *family = AvciFamily::Ci;
  else if (base <= 39)
    *family = AvciFamily::Cp;
  else if (base <= 46)
    *family = AvciFamily::C720;
  else if (base <= 53)
    *family = AvciFamily::QFHD;
  else
    *family = AvciFamily::K4;
  return true;
}

// The first list is for 4x4 chroma and the second for 8x8 luma. The third is null except for the
// two UHD families, which take the default branch, so a caller has to test it before reading.
AvciScalingLists avciScalingListsOf(AvciFamily family) {
  switch (family) {
    case AvciFamily::C50i: return {kListA, kListB, nullptr};
    case AvciFamily::C50p:
    case AvciFamily::C50_720: return {kListA, kListC, nullptr};
    case AvciFamily::Ci: return {kListD, kListE, nullptr};
    case AvciFamily::Cp: return {kListD, kListF, nullptr};
    case AvciFamily::C720: return {kListG, kListH, nullptr};
    default: return {kListK, kListL, kListJ};
  }
}

// These wrappers bind one family each, giving FillFamily the one-argument form that
// avciParameterFunction needs.
int set_enc_info_C50_1080_5994i_50i(avciEncodingParameters* p) { return FillFamily(p, AvciFamily::C50i); }
int set_enc_info_C50_1080_2997p_25p(avciEncodingParameters* p) { return FillFamily(p, AvciFamily::C50p); }
int set_enc_info_C50_720_5994p_50p(avciEncodingParameters* p) { return FillFamily(p, AvciFamily::C50_720); }
int set_enc_info_C100_C200_1080_5994i_50i(avciEncodingParameters* p) { return FillFamily(p, AvciFamily::Ci); }
int set_enc_info_C100_C200_1080_2997p_25p(avciEncodingParameters* p) { return FillFamily(p, AvciFamily::Cp); }
int set_enc_info_C100_C200_720_5994p_50p(avciEncodingParameters* p) {
  return FillFamily(p, AvciFamily::C720);
}
int set_enc_info_C100_QFHD(avciEncodingParameters* p) { return FillFamily(p, AvciFamily::QFHD); }
int set_enc_info_C100_4k(avciEncodingParameters* p) { return FillFamily(p, AvciFamily::K4); }

avciParameterFunction avciParameterFunctionFor(uint32_t formatCode) {
  AvciFamily family;
  if (!avciFamilyOf(formatCode, &family)) return nullptr;
  // Indexed by int(family) like kShapes. If two entries changed places, FillFamily would see a
  // code of another family and answer 10, and avcuOpenEncoder would report an unknown format.
  static constexpr avciParameterFunction kFunctions[] = {set_enc_info_C50_1080_5994i_50i,
                                                         set_enc_info_C50_1080_2997p_25p,
                                                         set_enc_info_C50_720_5994p_50p,
                                                         set_enc_info_C100_C200_1080_5994i_50i,
                                                         set_enc_info_C100_C200_1080_2997p_25p,
                                                         set_enc_info_C100_C200_720_5994p_50p,
                                                         set_enc_info_C100_QFHD,
                                                         set_enc_info_C100_4k};
  return kFunctions[int(family)];
}
