// residual_block_cavlc() (clause 9.2) inline, so that the macroblock layer
// keeps the bit reader in registers across its blocks: the lookup tables of
// coeff_token, total_zeros and run_before (built once, in
// AvciCavlcResidual.cpp) and the block reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "avci_decoder/core/AvciCavlc.h"
#include "avci_decoder/core/AvciSliceDecoder.h"
#include "avci_decoder/core/internal/AvciCavlcBits.h"

namespace avci {

// A prefix-free code looked up from the next `Bits` bits, one byte an entry:
// length << 4 | value (0 for no code), so that the tables stay small in cache.
template <int Bits>
struct CodeTable {
  uint8_t entry[1 << Bits] = {};
  void add(int code, int len, int v) {
    const int first = code << (Bits - len), count = 1 << (Bits - len);
    for (int i = 0; i < count; ++i) entry[first + i] = uint8_t(len << 4 | v);
  }
};

// The level states: suffixLength 0 to 6, then suffixLength 0 and 1 for the
// first level after fewer than three trailing ones (its levelCode 2 higher),
// then the state of a block without levels (all its coefficients trailing
// ones), whose entries take no bits.
constexpr int kLevelStates = 10;
constexpr int kFirstLevelState = 7;
constexpr int kNoLevelsState = 9;
// The entry of kNoLevelsState: level 0, next suffixLength 1, length 0.
constexpr uint16_t kNoLevelEntry = 1 << 4;
constexpr int kLevelBits = 10;  // the bits of a level lookup
// The levels of a block (counted from the first after the trailing ones)
// that refill the window before their lookup.
constexpr uint32_t kLevelRefills = 1u << 3 | 1u << 8 | 1u << 13;

// coeff_token, by the number of leading zeros (16 for 16 or more) and the
// kTokenTailBits bits after the first one bit, for every nC alike (the
// fixed-length codes of nC 8 and above are six bits, which those always
// hold): the level state of the block's first level << 12 | TotalCoeff << 7
// | TrailingOnes << 5 | length, 0 for no code. A fixed-length code whose
// TrailingOnes exceed its TotalCoeff has TotalCoeff 31, above every block's
// maximum.
constexpr int kTokenTailBits = 5;
struct TokenTable {
  // 17 rows used of 32, so that a table's place is its number shifted (the
  // rows past 16 are never read and take no cache).
  uint16_t entry[32 << kTokenTailBits] = {};
};
constexpr int kFixedTokenTable = 5;
constexpr int kBadTotalCoeff = 31;
// The codes of coeff_token up to kShortTokenBits long, looked up directly
// from that many next bits (0 for the longer codes, which take the lookup by
// leading zeros): one shift before the load, where counting the leading zeros
// and the shifts after it put six dependent steps before every block.
constexpr int kShortTokenBits = 8;

constexpr int kRunPairBits = 6;  // the bits of a lookup of two run_befores

struct CavlcTables {
  CavlcTables();
  TokenTable token[6];
  // The entries of `token` for the codes up to kShortTokenBits long, by table
  // and the next kShortTokenBits bits.
  alignas(64) uint16_t shortToken[6][1 << kShortTokenBits] = {};
  // The levels of three trailing ones by their sign bits (the first one's
  // the highest), in the first three of four lanes.
  alignas(16) int32_t trailingOnes[8][4] = {};
  // total_zeros: of one coefficient in a 4x4 block by 9 bits, of the other
  // counts by 6 (their longest codes), so that each table of 2 to 15
  // coefficients and of the chroma DC blocks is one cache line.
  CodeTable<9> totalZerosOne;
  alignas(64) CodeTable<6> totalZeros4x4[14];  // TotalCoeff 2 to 15
  alignas(64) CodeTable<6> totalZerosDc420[3];
  alignas(64) CodeTable<6> totalZerosDc422[7];
  // run_before by zerosLeft (0, no code; the rows from 7 on alike but for
  // the runs above zerosLeft) and the next 8 bits: length << 4 | the zeros
  // left after the run; kLongRun for the codes of 8 or more zeros, kBadRun
  // for a run above zerosLeft.
  uint8_t runBefore[16][256] = {};
  // Two run_befores by zerosLeft and the next kRunPairBits bits, when both
  // codes are in those bits and neither run is above the zeros left before
  // it: the zeros left after the first run << 12 | its length << 8 | the
  // zeros left after both << 4 | both lengths; kRunPairMiss otherwise (read
  // one run at a time). Two codes of zerosLeft up to 6 take at most 6 bits,
  // as do two runs below 7 of the larger zerosLeft: a row is two cache lines.
  alignas(64) uint16_t runPair[16 << kRunPairBits] = {};
  // The levels whose prefix and suffix fit in kLevelBits, by level state (a
  // row of 1 << kLevelBits entries each) and the next kLevelBits: level << 7 |
  // next suffixLength << 4 | length, the level signed in 9 bits; 0 for the
  // longer codes; kNoLevelEntry throughout the row of kNoLevelsState.
  uint16_t level[kLevelStates << kLevelBits] = {};
};
constexpr uint8_t kLongRun = 0xFF;
constexpr uint8_t kBadRun = 0xFE;
constexpr uint16_t kRunPairMiss = 0xFFFF;
extern const CavlcTables kCavlcTables;

// The entry of a nonzero window's coeff_token in its TokenTable: its leading
// zeros (16 for 16 or more) and the kTokenTailBits after the first one.
[[gnu::always_inline]] inline uint32_t TokenIndexByZeros(uint32_t window) {
  const int z = std::min(__builtin_clz(window), 16);
  return (uint32_t(z) << kTokenTailBits) + (uint32_t(uint64_t(window) << (z + 1)) >> (32 - kTokenTailBits));
}

// The coeff_token table of nC from -2 to 16: 4 for -2, 3 for -1, then 0, 0,
// 1, 1, 2, 2, 2, 2 and the fixed-length table from 8 on.
constexpr uint8_t kTokenTableOfNc[19] = {4, 3, 0, 0, 1, 1, 2, 2, 2, 2, 5, 5, 5, 5, 5, 5, 5, 5, 5};

// suffixLength after a level of the given magnitude read with suffixLength.
constexpr int NextSuffixLength(int suffixLength, int32_t magnitude) {
  const int s = suffixLength == 0 ? 1 : suffixLength;
  return s + ((magnitude > (3 << (s - 1)) && s < 6) ? 1 : 0);
}

// One block, its coeff_token read with table `tokenTable` (kTokenTableOfNc),
// through `put(i, index, level)` for each nonzero coefficient i (highest
// frequency first; index in the block's scan), with `level` (16 entries) as
// scratch: TotalCoeff, or -1 for a
// damaged code (some coefficients may have been put by then). Refills of at
// least 56 bits cover every code: one before coeff_token and the trailing
// ones' signs (at most 19 bits) that leaves the first three levels' (at most
// 10 bits each but for the longer codes, which refill before and after
// themselves), one before the 4th, the 9th and the 14th level (kLevelRefills),
// and one before total_zeros and the runs (at most
// 9 + 42 bits: at most 14 runs of 3 bits while zerosLeft is up to 6, and
// fewer, longer ones above).
template <class Put>
[[gnu::always_inline]] inline int ReadCavlcBlock(CavlcBits& b, int tokenTable, int maxNumCoeff,
                                                 int32_t* level, Put&& put) {
  const CavlcTables& tables = kCavlcTables;
  RefillBits(b);
  // The table is an index, not a branch: it changes with the neighbours'
  // counts.
  uint32_t token = tables.shortToken[tokenTable][PeekBits(b, kShortTokenBits)];
  if (token == 0) [[unlikely]] {
    // A longer code, by its leading zeros and the bits after them.
    const uint32_t window = PeekBits32(b);
    if (window == 0) return -1;
    token = tables.token[tokenTable].entry[TokenIndexByZeros(window)];
    if (token == 0) return -1;
  }
  const int tc = (token >> 7) & 31, t1 = (token >> 5) & 3, tokenLength = token & 31;
  if (unsigned(tc - 1) >= unsigned(maxNumCoeff)) {  // no coefficients, or too many
    SkipBits(b, tokenLength);
    return tc == 0 ? 0 : -1;
  }
  // The trailing ones' signs without a branch: three levels are copied by the
  // three bits after the token, those past TrailingOnes are overwritten by the
  // levels; one skip for the token and the signs.
  const uint32_t signs = uint32_t((b.cache << tokenLength) >> 61);
  std::memcpy(level, tables.trailingOnes[signs], sizeof tables.trailingOnes[signs]);
  SkipBits(b, tokenLength + t1);
  // The level state as its row of the level table: the next lookup's address
  // is the row plus the peeked bits, so that the row's computation from an
  // entry runs beside the skip and the peek instead of adding a step after
  // them.
  const uint16_t* row = tables.level + ((token >> 12) << kLevelBits);
  int32_t* levels = level + t1;
  // A block without levels makes one pass too, in kNoLevelsState (its
  // coeff_token's state): no bits taken, a level written past the block's
  // levels. The loop then has one exit test, which predicts far better than
  // an entry test and an exit test.
  const uint32_t count = uint32_t(tc - t1);
  uint32_t k = 0;
  do {
    // A short code takes at most kLevelBits: the block's refill leaves at
    // least 37 bits for the first three, a refill before the fourth, the
    // ninth and the 14th covers the five after it (the long codes refill
    // before and after themselves).
    if ((kLevelRefills >> k) & 1) RefillBits(b);
    // The short codes, with the next suffixLength, in one lookup.
    const uint32_t e = row[PeekBits(b, kLevelBits)];
    if (e != 0) [[likely]] {
      SkipBits(b, e & 15);
      levels[k] = int32_t(e << 16) >> 23;
      row = tables.level + ((e & 0x70) << (kLevelBits - 4));
      continue;
    }
    RefillBits(b);
    const uint32_t state = uint32_t(row - tables.level) >> kLevelBits;
    int suffixLength = int(state >= kFirstLevelState ? state - kFirstLevelState : state);
    const int firstBonus = state >= kFirstLevelState ? 2 : 0;
    const uint32_t w = PeekBits32(b);
    if (w == 0) return -1;
    int prefix = __builtin_clz(w);
    int32_t v, magnitude;
    if (prefix < 14) [[likely]] {
      // Prefix and suffix in at most 20 bits: levelCode = prefix <<
      // suffixLength + suffix, one skip for both.
      const uint32_t suffix = uint32_t(((b.cache << prefix << 1) >> 1) >> (63 - suffixLength));
      SkipBits(b, prefix + 1 + suffixLength);
      const int32_t levelCode = (prefix << suffixLength) + firstBonus + int32_t(suffix);
      const int32_t negative = -(levelCode & 1);
      magnitude = (levelCode + 2) >> 1;
      v = (magnitude ^ negative) - negative;
    } else {
      SkipBits(b, prefix + 1);
      RefillBits(b);
      const int suffixSize = (prefix == 14 && suffixLength == 0) ? 4
                             : prefix >= 15                      ? prefix - 3
                                                                 : suffixLength;
      int64_t levelCode = int64_t(std::min(15, prefix)) << suffixLength;
      if (suffixSize > 0) levelCode += TakeBits(b, suffixSize);
      if (prefix >= 15 && suffixLength == 0) levelCode += 15;
      if (prefix >= 16) levelCode += (int64_t(1) << (prefix - 3)) - 4096;
      levelCode += firstBonus;
      v = ClampCoefficient((levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1);
      magnitude = v < 0 ? -v : v;
    }
    RefillBits(b);
    levels[k] = v;
    row = tables.level + (uint32_t(NextSuffixLength(suffixLength, magnitude)) << kLevelBits);
  } while (++k < count);
  RefillBits(b);
  uint32_t totalZeros = 0;
  if (tc < maxNumCoeff) {
    uint8_t e;
    if (maxNumCoeff == 4) {
      e = tables.totalZerosDc420[tc - 1].entry[PeekBits(b, 6)];
    } else if (maxNumCoeff == 8) {
      e = tables.totalZerosDc422[tc - 1].entry[PeekBits(b, 6)];
    } else {
      // One coefficient's table by 9 bits, the others' by 6: chosen by
      // selects, not a branch on TotalCoeff.
      const bool one = tc == 1;
      const uint8_t* t = one ? tables.totalZerosOne.entry : tables.totalZeros4x4[tc - 2].entry;
      e = t[PeekBits(b, one ? 9 : 6)];
    }
    if (e == 0) return -1;
    totalZeros = e & 15;
    SkipBits(b, e >> 4);
    // The tables of 4, 8 and 16 coefficients hold no total_zeros beyond them.
    const bool bounded = maxNumCoeff == 4 || maxNumCoeff == 8 || maxNumCoeff == 16;
    if (!bounded && tc + int(totalZeros) > maxNumCoeff) return -1;
  }
  // Coefficient i (highest frequency first) sits at tc - 1 - i plus the zeros
  // still left below it. One lookup of 6 bits reads two runs (none once no
  // zeros are left), so that a step places two coefficients and the steps,
  // which depend on each other through the window and zerosLeft, are halved;
  // of the last run its code alone. One run at a time when a code does not
  // fit or a run is above the zeros left, the longest codes of zerosLeft
  // above 6 by their zeros.
  uint32_t zerosLeft = totalZeros;
  const uint32_t runs = uint32_t(tc - 1);
  const int32_t* next = level;
  for (uint32_t left = runs;;) {  // the runs still to read
    put(int(runs - left), left + zerosLeft, next[0]);
    if (left == 0) break;
    const uint32_t e = tables.runPair[(zerosLeft << kRunPairBits) + PeekBits(b, kRunPairBits)];
    if (e == kRunPairMiss) [[unlikely]] {
      const uint8_t one = tables.runBefore[zerosLeft][PeekBits(b, 8)];
      uint32_t length;
      if (one < kBadRun) {
        length = one >> 4;
        zerosLeft = one & 15;
      } else {
        if (one == kBadRun) return -1;
        const uint32_t w = PeekBits32(b);
        const uint32_t zeros = w == 0 ? 32 : __builtin_clz(w);  // 8 or more
        if (zeros > 10 || zeros + 4 > zerosLeft) return -1;
        length = zeros + 1;
        zerosLeft -= zeros + 4;
      }
      SkipBits(b, length);
      left -= 1;
      next += 1;
      continue;
    }
    const uint32_t index = left - 1 + (e >> 12);
    SkipBits(b, left == 1 ? (e >> 8) & 15 : e & 15);
    zerosLeft = (e >> 4) & 15;
    put(int(runs + 1 - left), index, next[1]);
    if (left == 1) break;
    left -= 2;
    next += 2;
  }
  return tc;
}

// The block into `out` (index and level of each nonzero coefficient); 0, or 1
// for a damaged code (then no coefficient is handed over).
inline int ReadCavlcBlock(CavlcBits& b, int nC, int maxNumCoeff, CavlcCoefficients& out) {
  int32_t level[16];
  const int tc = ReadCavlcBlock(
      b, kTokenTableOfNc[std::min(nC, 16) + 2], maxNumCoeff,
      level, [&](int i, uint32_t index, int32_t v) __attribute__((always_inline)) {
        out.index[i] = uint8_t(index);
        out.level[i] = v;
      });
  out.count = tc > 0 ? tc : 0;
  return tc < 0 ? 1 : 0;
}

// The levels of coefficients 0 to maxNumCoeff - 1 (unscaled) into `levels`,
// which the caller has zeroed: TotalCoeff, or -1 for a damaged code.
[[gnu::always_inline]] inline int ReadCavlcLevels(CavlcBits& b, int tokenTable, int maxNumCoeff,
                                                  int32_t* levels) {
  int32_t level[16];
  return ReadCavlcBlock(
      b, tokenTable, maxNumCoeff,
      level, [&](int, uint32_t index, int32_t v) __attribute__((always_inline)) { levels[index] = v; });
}

}  // namespace avci
