// Packed rationals of the importer (numerator in the upper 16 bits,
// denominator in the lower 16) and the conversion of edit-unit counts
// between edit rates.
#pragma once

#include <cstdint>

namespace MXImport {

constexpr uint32_t packRate(uint32_t numerator, uint32_t denominator) {
  return numerator << 16 | (denominator & 0xFFFF);
}
constexpr uint32_t rateNumerator(uint32_t packed) { return packed >> 16; }
constexpr uint32_t rateDenominator(uint32_t packed) { return packed & 0xFFFF; }

constexpr uint32_t kRate48000 = 0xBB800001;
constexpr uint32_t kRate60000_1001 = 0xEA6003E9;
constexpr uint32_t kRate30000_1001 = 0x753003E9;
constexpr uint32_t kRate24000_1001 = 0x5DC003E9;
constexpr uint32_t kRate32000 = 0x7D000001;
constexpr uint32_t kRate25 = 0x00190001;

// 0 for 0, -1 for a negative count, the count at equal rates; otherwise
// v x den(from) x num(to) / (num(from) x den(to)), truncated. A rate with a
// zero part gives 0 rather than a division by zero.
inline int64_t convertEditUnits(int64_t v, uint32_t from, uint32_t to) {
  if (v == 0) return 0;
  if (v < 0) return -1;
  if (from == to) return v;
  const __int128 num = __int128(v) * rateDenominator(from) * rateNumerator(to);
  const __int128 den = __int128(rateNumerator(from)) * rateDenominator(to);
  if (den == 0) return 0;
  const __int128 q = num / den;
  return q > INT64_MAX ? INT64_MAX : int64_t(q);
}

}  // namespace MXImport
