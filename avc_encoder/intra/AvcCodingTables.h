// Scan orders and the CAVLC code tables of the AVC-Intra encoder: the 4x4 and
// 8x8 zig-zag and field scans (H.264 8.5.6, 8.5.7) in the encoder's
// coefficient order (element N u + v), and the codes of H.264 9.2 that the
// CAVLC macroblock layer writes (coeff_token, total_zeros, run_before and the
// intra coded_block_pattern mapping of Table 9-4).
#pragma once

#include <cstdint>

extern const uint8_t (&SNGL_SCAN_T)[16];
extern const uint8_t (&FIELD_SCAN_T)[16];
extern const uint8_t (&SNGL_SCAN8x8_T)[64];
extern const uint8_t (&FIELD_SCAN8x8_T)[64];

// A code: its length in bits and its value (the low length bits).
struct avciVlc {
  uint8_t length;
  uint8_t value;
};

// coeff_token of Table 9-5 [table][TrailingOnes][TotalCoeff]: table 0 for
// 0 <= nC < 2, 1 for 2 <= nC < 4, 2 for 4 <= nC < 8; length 0 where no code
// exists. nC >= 8 takes the 6-bit fixed code.
extern const avciVlc (&kAvciCoeffToken)[3][4][17];
// coeff_token for nC = -2 (4:2:2 chroma DC) [TrailingOnes][TotalCoeff 0..8].
extern const avciVlc (&kAvciCoeffTokenChromaDc422)[4][9];
// total_zeros of Tables 9-7 and 9-8 [TotalCoeff 1..15][total_zeros 0..15].
extern const avciVlc (&kAvciTotalZeros4x4)[16][16];
// total_zeros of Table 9-9 for 4:2:2 chroma DC [TotalCoeff 1..7][total_zeros 0..7].
extern const avciVlc (&kAvciTotalZerosChromaDc422)[8][8];
// run_before of Table 9-10 [min(zerosLeft, 7)][run_before 0..14].
extern const avciVlc (&kAvciRunBefore)[8][15];
// The codeword of coded_block_pattern 0..47 of intra macroblocks (ChromaArrayType
// 1 or 2): the Exp-Golomb code of its codeNum.
struct avciCbpCode {
  uint8_t length;
  uint16_t value;
};
extern const avciCbpCode (&kAvciCbpCodes)[48];
// codeNum to coded_block_pattern, the intra column of Table 9-4.
extern const uint8_t (&kAvciCbpOfCodeNum)[48];

// Length in bits of ue(v) and se(v).
int avciUeBits(uint32_t value);
int avciSeBits(int32_t value);
// The ue(v) and se(v) codes as values of that length.
inline uint32_t avciSeCodeNum(int32_t v) { return v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v)); }

// level_prefix and level_suffix of a levelCode at a suffixLength as one code
// (value of length bits, at most 64; the escapes with their long suffixes).
struct avciLevelCode {
  uint64_t value;
  int length;
};
constexpr avciLevelCode avciCodeLevel(int levelCode, int suffixLength) {
  if (suffixLength == 0 && levelCode < 14) return {1, levelCode + 1};
  if (suffixLength == 0 && levelCode < 30)
    return {(1u << 4) | uint32_t(levelCode - 14), 15 + 4};  // level_prefix 14, 4-bit suffix
  if (suffixLength > 0 && levelCode < (15 << suffixLength))
    return {(1u << suffixLength) | (uint32_t(levelCode) & ((1u << suffixLength) - 1)),
            (levelCode >> suffixLength) + 1 + suffixLength};
  // Escape: level_prefix 15 with a 12-bit suffix, or longer prefixes whose
  // suffix has level_prefix - 3 bits.
  const int escape = levelCode - (15 << suffixLength) - (suffixLength == 0 ? 15 : 0);
  int prefix = 15;
  int64_t suffix = escape;
  if (escape >= 4096) {
    prefix = 16;
    while (int64_t(escape) - ((int64_t(1) << (prefix - 3)) - 4096) >= (int64_t(1) << (prefix - 3))) ++prefix;
    suffix = int64_t(escape) - ((int64_t(1) << (prefix - 3)) - 4096);
  }
  return {(uint64_t(1) << (prefix - 3)) | uint64_t(suffix), prefix + 1 + prefix - 3};
}
// suffixLength after a level of the given magnitude.
constexpr int avciNextSuffixLength(int suffixLength, int magnitude) {
  if (suffixLength == 0) suffixLength = 1;
  if (magnitude > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  return suffixLength;
}
// The codes of the small levelCodes at every suffixLength, and the
// suffixLength that follows each small magnitude.
struct avciLevelCodeTable {
  static constexpr int kCodes = 64, kMagnitudes = 33;
  uint32_t value[7][kCodes];
  uint8_t length[7][kCodes];
  uint8_t next[7][kMagnitudes];
};
constexpr avciLevelCodeTable avciMakeLevelCodes() {
  avciLevelCodeTable t{};
  for (int l = 0; l < 7; ++l) {
    for (int c = 0; c < avciLevelCodeTable::kCodes; ++c) {
      const avciLevelCode code = avciCodeLevel(c, l);
      t.value[l][c] = uint32_t(code.value);
      t.length[l][c] = uint8_t(code.length);
    }
    for (int m = 0; m < avciLevelCodeTable::kMagnitudes; ++m)
      t.next[l][m] = uint8_t(avciNextSuffixLength(l, m));
  }
  return t;
}
inline constexpr avciLevelCodeTable kAvciLevelCodes = avciMakeLevelCodes();
