// SSSE3 member of the level collection: eight words at a time, the marked
// ones moved to the front by one byte shuffle chosen by their eight mask
// bits, and their positions with them.
#include <tmmintrin.h>

#include <array>

#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

// For each 8-bit mask: the byte shuffle that packs the marked 16-bit lanes
// to the front, and their number.
struct PackTable {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t count[256];
};

constexpr PackTable MakePackTable() {
  PackTable t{};
  for (int32_t m = 0; m < 256; ++m) {
    int32_t n = 0;
    for (int32_t lane = 0; lane < 8; ++lane) {
      if (!(m >> lane & 1)) continue;
      t.shuffle[m][2 * n] = uint8_t(2 * lane);
      t.shuffle[m][2 * n + 1] = uint8_t(2 * lane + 1);
      ++n;
    }
    for (int32_t k = 2 * n; k < 16; ++k) t.shuffle[m][k] = 0x80;
    t.count[m] = uint8_t(n);
  }
  return t;
}

constexpr PackTable kPack = MakePackTable();

int32_t CollectLevelsSsse3(const uint16_t* words, const uint64_t* masks, int32_t groups, uint16_t* positions,
                           uint16_t* levelWords) {
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  int32_t count = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const uint64_t mask = masks[g];
    if (mask == 0) continue;
    for (int32_t c = 0; c < 8; ++c) {
      const uint32_t bits = uint32_t(mask >> (8 * c)) & 0xFF;
      if (bits == 0) continue;
      const int32_t base = 64 * g + 8 * c;
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[bits]));
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + base));
      const __m128i p = _mm_add_epi16(_mm_set1_epi16(int16_t(base)), lanes);
      // Eight entries are stored; those past the marked ones are overwritten
      // by the next chunk or lie within the 64 * groups entries.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(levelWords + count), _mm_shuffle_epi8(w, shuffle));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(positions + count), _mm_shuffle_epi8(p, shuffle));
      count += kPack.count[bits];
    }
  }
  return count;
}

}  // namespace

void CorDspInitLevelCountSsse3(CorDsp* dsp) { dsp->collectLevels = CollectLevelsSsse3; }
