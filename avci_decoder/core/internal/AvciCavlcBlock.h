// residual_block_cavlc() (clause 9.2) inline, so that the macroblock layer
// keeps the bit reader in registers across its blocks: the lookup tables of
// coeff_token, total_zeros and run_before (built once, in
// AvciCavlcResidual.cpp) and the block reader.
#pragma once

#include <algorithm>
#include <cstdint>

#include "avci_decoder/core/AvciCavlc.h"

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

// coeff_token, by the number of leading zeros and the three bits after the
// first one bit: TotalCoeff << 10 | TrailingOnes << 5 | length, as the tables
// of the slice-data decoder hold them.
struct TokenTable {
  uint16_t entry[16][8] = {};
};

struct CavlcTables {
  CavlcTables();
  TokenTable token[5];
  CodeTable<9> totalZeros4x4[15];
  CodeTable<9> totalZerosDc420[3];
  CodeTable<9> totalZerosDc422[7];
  CodeTable<3> runBefore[6];  // zerosLeft 1 to 6; above 6 the code is read by its leading zeros
};
extern const CavlcTables kCavlcTables;

// The coeff_token table of nC from -2 to 7: 4 for -2, 3 for -1, then 0, 0,
// 1, 1, 2, 2, 2, 2.
constexpr uint8_t kTokenTableOfNc[10] = {4, 3, 0, 0, 1, 1, 2, 2, 2, 2};

template <int Bits>
inline bool ReadCode(BitReader& r, const CodeTable<Bits>& t, int& value) {
  const uint8_t e = t.entry[PeekBits32(r) >> (32 - Bits)];
  if (e == 0) return false;
  value = e & 15;
  SkipBits(r, e >> 4);
  return true;
}

// run_before: by table for zerosLeft up to 6; above, 111 to 001 are runs 0
// to 6 and k zeros before a one (k from 3 to 10) run k + 4.
inline bool ReadRunBefore(BitReader& r, const CavlcTables& tables, int zerosLeft, int& run) {
  if (zerosLeft <= 6) return ReadCode(r, tables.runBefore[zerosLeft - 1], run);
  const uint32_t w = PeekBits32(r);
  if (w >= 0x20000000u) {
    run = 7 - int(w >> 29);
    SkipBits(r, 3);
    return true;
  }
  const int z = w == 0 ? 32 : __builtin_clz(w);
  if (z > 10) return false;
  run = z + 4;
  SkipBits(r, z + 1);
  return true;
}

// One block into `out` (index and level of each nonzero coefficient); 0, or 1
// for a damaged code (then no coefficient is handed over).
[[gnu::always_inline]] inline int ReadCavlcBlock(BitReader& r, int nC, int maxNumCoeff,
                                                 CavlcCoefficients& out) {
  const CavlcTables& tables = kCavlcTables;
  int& totalCoeff = out.count;
  totalCoeff = 0;
  const uint32_t window = PeekBits32(r);
  if (window == 0) return 1;
  int tc, t1;
  if (nC >= 8) {
    const uint32_t v = ReadBits(r, 6);
    if (v == 3) {
      tc = t1 = 0;
    } else {
      tc = int(v >> 2) + 1;
      t1 = int(v & 3);
    }
  } else {
    const int t = kTokenTableOfNc[nC + 2];
    int z = __builtin_clz(window);
    if (z > 15) {
      if (t != 3) return 1;
      z = 15;
    }
    const uint16_t e = tables.token[t].entry[z][(uint32_t(uint64_t(window) << (z + 1)) >> 29) & 7];
    if (e == 0) return 1;
    tc = e >> 10;
    t1 = (e >> 5) & 31;
    SkipBits(r, e & 31);
  }
  if (tc > maxNumCoeff || t1 > tc) return 1;
  if (tc == 0) return 0;
  int32_t* level = out.level;
  // The trailing ones' signs in one read.
  if (t1 > 0) {
    const uint32_t signs = ReadBits(r, t1);
    for (int i = 0; i < t1; ++i) level[i] = (signs >> (t1 - 1 - i)) & 1 ? -1 : 1;
  }
  int suffixLength = (tc > 10 && t1 < 3) ? 1 : 0;
  int firstBonus = t1 < 3 ? 2 : 0;  // the first level after fewer than three trailing ones
  for (int i = t1; i < tc; ++i) {
    const uint32_t w = PeekBits32(r);
    if (w == 0) return 1;
    const int prefix = __builtin_clz(w);
    int32_t v, magnitude;
    if (prefix < 14) {
      // The common codes, prefix and suffix within the 32 bits peeked:
      // levelCode = prefix << suffixLength + suffix, one skip for both; the
      // level (levelCode + 2) / 2, negative for odd codes, without a branch.
      const uint32_t suffix = uint32_t((uint64_t(w << prefix << 1)) >> (32 - suffixLength));
      SkipBits(r, prefix + 1 + suffixLength);
      const int32_t levelCode = (prefix << suffixLength) + firstBonus + int32_t(suffix);
      const int32_t negative = -(levelCode & 1);
      magnitude = (levelCode + 2) >> 1;
      v = (magnitude ^ negative) - negative;
    } else {
      SkipBits(r, prefix + 1);
      const int suffixSize = (prefix == 14 && suffixLength == 0) ? 4
                             : prefix >= 15                      ? prefix - 3
                                                                 : suffixLength;
      int64_t levelCode = int64_t(std::min(15, prefix)) << suffixLength;
      if (suffixSize > 0) levelCode += ReadBits(r, suffixSize);
      if (prefix >= 15 && suffixLength == 0) levelCode += 15;
      if (prefix >= 16) levelCode += (int64_t(1) << (prefix - 3)) - 4096;
      levelCode += firstBonus;
      v = ClampCoefficient((levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1);
      magnitude = v < 0 ? -v : v;
    }
    firstBonus = 0;
    level[i] = v;
    suffixLength += suffixLength == 0 ? 1 : 0;
    suffixLength += (magnitude > (3 << (suffixLength - 1)) && suffixLength < 6) ? 1 : 0;
  }
  int totalZeros = 0;
  if (tc < maxNumCoeff) {
    bool ok;
    if (maxNumCoeff == 4) {
      ok = ReadCode(r, tables.totalZerosDc420[tc - 1], totalZeros);
    } else if (maxNumCoeff == 8) {
      ok = ReadCode(r, tables.totalZerosDc422[tc - 1], totalZeros);
    } else {
      ok = ReadCode(r, tables.totalZeros4x4[tc - 1], totalZeros);
    }
    if (!ok || tc + totalZeros > maxNumCoeff) return 1;
  }
  // Coefficient i (highest frequency first) sits at tc - 1 - i plus the zeros
  // still left below it.
  int zerosLeft = totalZeros;
  for (int i = 0; i < tc - 1; ++i) {
    out.index[i] = uint8_t(tc - 1 - i + zerosLeft);
    if (zerosLeft > 0) {
      int run;
      if (!ReadRunBefore(r, tables, zerosLeft, run) || run > zerosLeft) return 1;
      zerosLeft -= run;
    }
  }
  out.index[tc - 1] = uint8_t(zerosLeft);
  totalCoeff = tc;  // only a block read whole hands over coefficients
  return 0;
}

// The same with the levels of coefficients 0 to maxNumCoeff - 1 (unscaled) in
// `levels` and TotalCoeff in totalCoeff.
inline int ReadCavlcLevels(BitReader& r, int nC, int maxNumCoeff, int32_t* levels, int& totalCoeff) {
  CavlcCoefficients c;
  const int result = ReadCavlcBlock(r, nC, maxNumCoeff, c);
  for (int i = 0; i < maxNumCoeff; ++i) levels[i] = 0;
  if (result != 0) c.count = 0;
  for (int k = 0; k < c.count; ++k) levels[c.index[k]] = c.level[k];
  totalCoeff = c.count;
  return result;
}

}  // namespace avci
