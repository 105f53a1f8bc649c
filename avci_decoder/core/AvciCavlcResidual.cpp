// residual_block_cavlc(): coeff_token, levels, total_zeros and run_before
// (clause 9.2), looked up from tables built once from the codes of Tables 9-5,
// 9-7, 9-8, 9-9 and 9-10.
#include <algorithm>

#include "avci_decoder/core/internal/AvciCavlcBlock.h"

namespace avci {

namespace {

// Table 9-5: code lengths and values by [table][TrailingOnes][TotalCoeff];
// tables 0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, nC = -1, nC = -2.
constexpr uint8_t kTokenLen[5][4][17] = {{{1, 6, 8, 9, 10, 11, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16},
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
// Codes are stored as plain numbers without their leading zeros, so a value means something only
// with its length from kTokenLen: in the first table 7 is 00000111 for TotalCoeff 2 with no
// trailing ones (length 8), but 000000111 for TotalCoeff 3 (length 9).
constexpr uint8_t kTokenCode[5][4][17] = {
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
// Highest TotalCoeff of each table. It ends the constructor's walk before the unused zero columns
// of the two chroma DC tables.
constexpr int kTokenMaxCoeff[5] = {16, 16, 16, 4, 8};

// Tables 9-7 and 9-8 (tzVlcIndex 1-15), 9-9 (a) (1-3) and (b) (1-7): by
// total_zeros.
constexpr uint8_t kTz4x4Len[15][16] = {{1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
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
// A code value of 0 is a real code here, as in the last row, where 0 and 1 are both one bit long.
// Rows get shorter because TotalCoeff and total_zeros together cannot exceed 16.
constexpr uint8_t kTz4x4Code[15][16] = {{1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1},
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
constexpr uint8_t kTzDc420Len[3][4] = {{1, 2, 3, 3}, {1, 2, 2}, {1, 1}};
constexpr uint8_t kTzDc420Code[3][4] = {{1, 1, 1, 0}, {1, 1, 0}, {1, 0}};
constexpr uint8_t kTzDc422Len[7][8] = {{1, 3, 3, 4, 4, 4, 5, 5},
                                       {3, 2, 3, 3, 3, 3, 3},
                                       {3, 3, 2, 2, 3, 3},
                                       {3, 2, 2, 2, 3},
                                       {2, 2, 2, 2},
                                       {2, 2, 1},
                                       {1, 1}};
constexpr uint8_t kTzDc422Code[7][8] = {{1, 2, 3, 2, 3, 1, 1, 0},
                                        {0, 1, 1, 4, 5, 6, 7},
                                        {0, 1, 1, 2, 6, 7},
                                        {6, 0, 1, 2, 7},
                                        {0, 1, 2, 3},
                                        {0, 1, 1},
                                        {0, 1}};
// Table 9-10: zerosLeft 1-6 and > 6, by run_before (of the row above 6, the
// codes of 8 or more zeros are read by their zeros).
constexpr uint8_t kRunLen[7][15] = {{1, 1},
                                    {1, 2, 2},
                                    {2, 2, 2, 2},
                                    {2, 2, 2, 3, 3},
                                    {2, 2, 3, 3, 3, 3},
                                    {2, 3, 3, 3, 3, 3, 3},
                                    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// In the last row, runs of 7 and more are a single one after run - 4 zeros: run 7 is 0001 and run
// 14 is 00000000001.
constexpr uint8_t kRunCode[7][15] = {{1, 0},
                                     {1, 1, 0},
                                     {3, 2, 1, 0},
                                     {3, 2, 1, 1, 0},
                                     {3, 2, 3, 2, 1, 0},
                                     {3, 0, 1, 3, 2, 5, 4},
                                     {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

// A coeff_token code of `len` bits in every entry whose leading zeros and
// the bits after the first one start with it (every row from its length on
// for the all-zero code).
void AddToken(TokenTable& table, int len, int code, uint16_t e) {
  // The test for 0 is needed because __builtin_clz(0) is undefined. For code 3 of length 5
  // (00011), bitsOfCode is 2, which leaves 3 leading zeros, and the tail after the first one is
  // the single bit 1.
  const int bitsOfCode = code == 0 ? 0 : 32 - __builtin_clz(unsigned(code));
  // The tail must fit in kTokenTailBits, or the shift below would be negative. The longest tail is
  // 5 bits, from the fixed-length codes 32 to 63.
  const int tail = code == 0 ? 0 : bitsOfCode - 1, tailValue = code & ((1 << tail) - 1);
  // A code with a one in it has exactly one row, its number of leading zeros. The all-zero code
  // runs on to row 16, since the bits after it may be zeros too.
  for (int z = len - bitsOfCode; z <= (code == 0 ? 16 : len - bitsOfCode); ++z)
    for (int i = 0; i < 1 << kTokenTailBits; ++i)
      if (code == 0 || (i >> (kTokenTailBits - tail)) == tailValue)
        table.entry[(z << kTokenTailBits) + i] = e;
}

// The level state of a block's first level: after fewer than three trailing
// ones its own state, suffixLength 1 when TotalCoeff is above 10; none when
// every coefficient is a trailing one.
uint32_t FirstLevelState(int tc, int t1) {
  // This also covers TotalCoeff 0, where both counts are 0.
  if (tc == t1) return kNoLevelsState;
  return t1 == 3 ? 0 : kFirstLevelState + (tc > 10 ? 1 : 0);
}

}  // namespace

// Fills the tables in an order that matters: shortToken is copied out of token, and runPair is
// composed from runBefore, so each has to come after its source.
CavlcTables::CavlcTables() {
  for (int t = 0; t < 5; ++t)
    for (int t1 = 0; t1 < 4; ++t1)
      for (int tc = 0; tc <= kTokenMaxCoeff[t]; ++tc) {
        const int len = kTokenLen[t][t1][tc], code = kTokenCode[t][t1][tc];
        // Length 0 marks pairs that cannot occur, with more trailing ones than coefficients.
        if (len == 0) continue;
        const uint32_t firstState = FirstLevelState(tc, t1);
        // Packed as length in bits 0-4, TrailingOnes in bits 5-6, TotalCoeff in bits 7-11 and the
        // first level state from bit 12. TotalCoeff 5 with three trailing ones and length 7 has
        // state 0 and gives 640 + 96 + 7 = 743.
        const uint16_t e = uint16_t(firstState << 12 | uint32_t(tc << 7 | t1 << 5 | len));
        AddToken(token[t], len, code, e);
      }
  // nC of 8 and above: TotalCoeff - 1 in four bits, then TrailingOnes, but
  // 000011 for no coefficients.
  for (int v = 0; v < 64; ++v) {
    // For example 010110 (22) gives TotalCoeff 6 and TrailingOnes 2. Values 2 and 7 would have
    // more trailing ones than coefficients and get kBadTotalCoeff; 3 would too, but it is the code
    // for an empty block, so its entry is just the length 6.
    const int tc = (v >> 2) + 1, t1 = v & 3;
    const uint32_t firstState = FirstLevelState(tc, t1);
    const uint16_t e =
        v == 3 ? 6
               : uint16_t(firstState << 12 | uint32_t((t1 > tc ? kBadTotalCoeff : tc) << 7 | t1 << 5 | 6));
    AddToken(token[kFixedTokenTable], 6, v, e);
  }
  // Each short code's entry as the lookup by leading zeros finds it for its
  // bits followed by zeros.
  for (int t = 0; t < 6; ++t)
    for (uint32_t v = 1; v < 1u << kShortTokenBits; ++v) {
      const uint16_t e = token[t].entry[TokenIndexByZeros(v << (32 - kShortTokenBits))];
      // Only a code that lies wholly within the short lookup may be stored. A longer one was
      // matched against the zeros filled in behind v, not against real data, so its slot is left
      // alone.
      if ((e & 31) <= kShortTokenBits) shortToken[t][v] = e;
    }
  // The three sign bits are taken from the highest down, and a set bit means -1: s = 5 (101) gives
  // -1, 1, -1.
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < 3; ++k) trailingOnes[s][k] = (s >> (2 - k)) & 1 ? -1 : 1;
  // TotalCoeff 1 has a table of its own. Its codes reach 9 bits, while those of the other rows
  // stop at 6.
  for (int tz = 0; tz <= 15; ++tz) totalZerosOne.add(kTz4x4Code[0][tz], kTz4x4Len[0][tz], tz);
  // Here tc is TotalCoeff - 1, and as the first row is held apart, the table for a block is
  // totalZeros4x4[TotalCoeff - 2]. The chroma DC tables below are indexed by TotalCoeff - 1
  // instead.
  for (int tc = 1; tc < 15; ++tc)
    for (int tz = 0; tz <= 15 - tc; ++tz)
      totalZeros4x4[tc - 1].add(kTz4x4Code[tc][tz], kTz4x4Len[tc][tz], tz);
  for (int tc = 0; tc < 3; ++tc)
    for (int tz = 0; tz <= 3 - tc; ++tz)
      totalZerosDc420[tc].add(kTzDc420Code[tc][tz], kTzDc420Len[tc][tz], tz);
  for (int tc = 0; tc < 7; ++tc)
    for (int tz = 0; tz <= 7 - tc; ++tz)
      totalZerosDc422[tc].add(kTzDc422Code[tc][tz], kTzDc422Len[tc][tz], tz);
  // With no levels to read, every bit pattern must give the same entry, because the bits looked up
  // already belong to the next syntax element.
  for (int i = 0; i < 1 << kLevelBits; ++i) level[(kNoLevelsState << kLevelBits) + i] = kNoLevelEntry;
  for (int state = 0; state < kNoLevelsState; ++state) {
    // States below kFirstLevelState are the suffixLength itself. Those from it on are a block's
    // first level after fewer than three trailing ones; that level cannot be 1 or -1, so its
    // levelCode is raised by 2.
    const int suffixLength = state >= kFirstLevelState ? state - kFirstLevelState : state;
    const int bonus = state >= kFirstLevelState ? 2 : 0;
    // Only codes that fit entirely in kLevelBits get an entry here.
    for (int prefix = 0; prefix + 1 + suffixLength <= kLevelBits; ++prefix)
      for (int suffix = 0; suffix < 1 << suffixLength; ++suffix) {
        const int len = prefix + 1 + suffixLength;
        // Even codes are positive and odd ones negative. With suffixLength 1 and no bonus, 0011
        // has prefix 2 and suffix 1: levelCode 5, magnitude 3, level -3. With the bonus the same
        // bits give levelCode 7 and level -4.
        const int levelCode = (prefix << suffixLength) + suffix + bonus;
        const int magnitude = (levelCode + 2) >> 1;
        const int v = (levelCode & 1) ? -magnitude : magnitude;
        // Length in bits 0-3, the suffixLength for the next level in bits 4-6, and the level as a
        // 9-bit two's complement number above, which needs sign extension when read.
        const uint16_t e = uint16_t((v & 511) << 7 | NextSuffixLength(suffixLength, magnitude) << 4 | len);
        const int first = ((1 << suffixLength) | suffix) << (kLevelBits - len);
        for (int i = 0; i < 1 << (kLevelBits - len); ++i) level[(state << kLevelBits) + first + i] = e;
      }
  }
  for (int zl = 1; zl < 16; ++zl) {
    uint8_t* row = runBefore[zl];
    const int k = zl < 7 ? zl - 1 : 6;
    // Must be set before the loop: for zerosLeft 1 to 6 the row's own all-zero code then
    // overwrites it.
    row[0] = kLongRun;  // eight zeros: only zerosLeft above 6 has such codes, read by their zeros
    for (int run = 0; run <= (zl < 7 ? zl : 14); ++run) {
      const int len = kRunLen[k][run], code = kRunCode[k][run];
      // These are runs 12 to 14, whose first eight bits are all zero, so they land on row[0].
      if (len > 8) continue;
      // Length in the high four bits, the zeros still left after the run in the low four. With
      // zerosLeft 3, run 1 is the code 10 and fills entries 128 to 191 with 0x22. A run beyond
      // zerosLeft, such as 9 when 7 are left, is marked bad.
      const uint8_t e = run > zl ? kBadRun : uint8_t(len << 4 | (zl - run));
      for (int i = 0; i < 1 << (8 - len); ++i) row[(code << (8 - len)) + i] = e;
    }
  }
  for (int zl = 0; zl < 16; ++zl)
    for (int bits = 0; bits < 1 << kRunPairBits; ++bits) {
      uint16_t& pair = runPair[(zl << kRunPairBits) + bits];
      // Stays in place when either run is bad or long, or when the two codes do not fit in the
      // lookup together.
      pair = kRunPairMiss;
      const int v = bits << (8 - kRunPairBits);  // the codes' 8 bits, zeros after the lookup's
      // With no zeros left there is no run_before to read, so the run takes no bits; the same
      // holds for the second run below.
      const uint8_t first = zl == 0 ? 0 : runBefore[zl][v];
      if (first >= kBadRun) continue;
      const int length1 = first >> 4, left1 = first & 15;
      const uint8_t second = left1 == 0 ? 0 : runBefore[left1][(v << length1) & 255];
      // The length check also rejects a second code that was completed by the filled-in zeros
      // rather than by looked-up bits.
      if (second >= kBadRun || length1 + (second >> 4) > kRunPairBits) continue;
      // From the top, four bits each: zeros left after the first run, its length, zeros left after
      // the second, and the length of both. With zerosLeft 3, bits 101 are run 1 (two left) and
      // then run 0, giving 0x2223.
      pair = uint16_t(left1 << 12 | length1 << 8 | (second & 15) << 4 | (length1 + (second >> 4)));
    }
}

// Filled during static initialisation, so initialisers of statics in other source files must not
// rely on it.
const CavlcTables kCavlcTables;

// The block over a window started at the reader's position; the reader is
// moved past what the block read.
int ReadCavlcResidualBlock(BitReader& reader, int nC, int maxNumCoeff, CavlcCoefficients& out) {
  // The window loads from this copy, so it has to live until the block has been read.
  CavlcData copy;
  CavlcBits b = StartCavlcBits(reader, copy, BitPosition(reader));
  const int result = ReadCavlcBlock(b, nC, maxNumCoeff, out);
  // Done for a damaged block as well, so the reader moves on whatever the result.
  SeekBitReader(reader, BitPosition(b));
  return result;
}

int ReadCavlcResidualBlock(BitReader& reader, int nC, int maxNumCoeff, int32_t* levels, int& totalCoeff) {
  CavlcCoefficients c;
  const int result = ReadCavlcResidualBlock(reader, nC, maxNumCoeff, c);
  // The caller's array needs room for maxNumCoeff levels. All are cleared first because c lists
  // just the nonzero ones, and its entries from count on are uninitialised.
  for (int i = 0; i < maxNumCoeff; ++i) levels[i] = 0;
  for (int k = 0; k < c.count; ++k) levels[c.index[k]] = c.level[k];
  totalCoeff = c.count;
  return result;
}

}  // namespace avci
