// Scan tables, codebook choice, fast decoding and encoding tables.
#include "corlen/common/CorEntropyTables.h"

#include <cstring>
#include <memory>

// Scan position to raster position (row * 8 + column). Each inverse table must stay the exact
// inverse of its scan: inverse[scan[i]] == i.
const uint8_t kCorProgressiveScan[64] = {0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27,  //
                                         4,  5,  12, 20, 13, 6,  7,  14, 21, 28, 29, 22, 15, 23, 30, 31,  //
                                         32, 33, 40, 48, 41, 34, 35, 42, 49, 56, 57, 50, 43, 36, 37, 44,  //
                                         51, 58, 59, 52, 45, 38, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const uint8_t kCorProgressiveInverse[64] = {
    0,  1,  4,  5,  16, 17, 21, 22, 2,  3,  6,  7,  18, 20, 23, 28,  //
    8,  9,  12, 13, 19, 24, 27, 29, 10, 11, 14, 15, 25, 26, 30, 31,  //
    32, 33, 37, 38, 45, 46, 53, 54, 34, 36, 39, 44, 47, 52, 55, 60,  //
    35, 40, 43, 48, 51, 56, 59, 61, 41, 42, 49, 50, 57, 58, 62, 63};

const uint8_t kCorInterlacedScan[64] = {0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27,  //
                                        32, 40, 33, 34, 41, 48, 56, 49, 42, 35, 43, 50, 57, 58, 51, 59,  //
                                        4,  12, 5,  6,  13, 20, 28, 21, 14, 7,  15, 22, 29, 36, 44, 37,  //
                                        30, 23, 31, 38, 45, 52, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

const uint8_t kCorInterlacedInverse[64] = {0,  2,  8,  10, 32, 34, 35, 41, 1,  3,  9,  11, 33, 36, 40, 42,  //
                                           4,  6,  12, 14, 37, 39, 43, 49, 5,  7,  13, 15, 38, 44, 48, 50,  //
                                           16, 18, 19, 25, 45, 47, 51, 57, 17, 20, 24, 26, 46, 52, 56, 58,  //
                                           21, 23, 27, 30, 53, 55, 59, 62, 22, 28, 29, 31, 54, 60, 61, 63};

namespace {

// Run codebook by previous run, level codebook by previous magnitude.
uint8_t RunCodebookFor(int32_t previousRun) {
  if (previousRun <= 1) return 8;
  if (previousRun <= 3) return 5;
  if (previousRun == 4) return 0;
  if (previousRun <= 8) return 6;
  if (previousRun <= 14) return 1;
  return 2;
}

// Magnitude 0 lands in the default branch and gets codebook 1.
uint8_t LevelCodebookFor(int32_t previousMagnitude) {
  switch (previousMagnitude) {
    case 1: return 9;
    case 2: return 5;
    case 3: return 8;
    case 4: return 0;
    default: return previousMagnitude <= 8 ? 1 : 2;
  }
}

// Numbers the codebooks of a choice table in the order they first occur.
void ClassesOf(const uint8_t* choice, int32_t count, int32_t first, uint8_t* classOf, uint8_t* codebooks) {
  int32_t classes = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Indexes below first borrow the choice at first. For levels, first is 1, so index 0 shares
    // class 0 (codebook 9) with magnitude 1, and codebook 1 is not numbered until magnitude 5.
    const uint8_t book = choice[i < first ? first : i];
    int32_t c = 0;
    while (c < classes && codebooks[c] != book) ++c;
    if (c == classes) codebooks[classes++] = book;
    classOf[i] = uint8_t(c);
  }
}

void BuildTables(CorEntropyTables* t) {
  for (int32_t i = 0; i < 2048; ++i) t->runCodebook[i] = RunCodebookFor(i);
  for (int32_t i = 0; i < 16384; ++i) t->levelCodebook[i] = LevelCodebookFor(i);
  ClassesOf(t->runCodebook, 2048, 0, t->runClass, t->runClassCodebook);
  ClassesOf(t->levelCodebook, 16384, 1, t->levelClass, t->levelClassCodebook);

  for (int32_t c = 0; c < 10; ++c) {
    for (uint32_t u = 0; u < 1024; ++u) {
      uint64_t code = 0;
      t->codeLength[c][u] = uint8_t(CorCodeByRule(kCorCodebooks[c], u, &code));
      t->code[c][u] = uint16_t(code);
    }
  }

  for (int32_t i = 0; i < 10; ++i) {
    for (int32_t j = 0; j < 10; ++j) {
      uint32_t* entries = t->fast[i * 10 + j];
      for (uint32_t v = 0; v < 1024; ++v) {
        entries[v] = 0;
        // Moves the 10-bit index to the top of the word, where CorDecodeWithin expects the next
        // unread bit.
        const uint32_t bits = v << 22;
        uint32_t run = 0, level = 0;
        const int32_t runLength = CorDecodeWithin(kCorCodebooks[i], bits, 10, &run);
        // An entry of 0 means that no complete run and level pair fits in 10 bits. It cannot be
        // mistaken for a pair, whose total length is at least 2.
        if (runLength == 0) continue;
        const int32_t levelLength =
            CorDecodeWithin(kCorCodebooks[j], bits << runLength, 10 - runLength, &level);
        if (levelLength == 0 || run > 255 || level > 255) continue;
        // Total length in the low bits, run in bits 16 to 23, level in bits 24 to 31; hence the
        // limit of 255 on both values.
        entries[v] = uint32_t(runLength + levelLength) | (run << 16) | (level << 24);
      }
    }
  }

  // Reduced scans: the first entries of the full table, each raster position
  // renumbered for a block 8 >> h samples wide.
  std::memset(t->reducedScan, 0, sizeof(t->reducedScan));
  const uint8_t* full[2] = {kCorProgressiveScan, kCorInterlacedScan};
  for (int32_t f = 0; f < 2; ++f) {
    for (int32_t h = 0; h < 4; ++h) {
      // Progressive blocks shrink both ways (16, 4, 1 entries), while interlaced ones stay twice
      // as tall as wide (32, 8, 2).
      const int32_t count = h == 0 ? 64 : (f == 0 ? 64 >> (2 * h) : 64 >> (2 * h - 1));
      for (int32_t i = 0; i < count; ++i) {
        const int32_t row = full[f][i] >> 3, column = full[f][i] & 7;
        // With h = 1, raster 17 is row 2, column 1 and becomes 2 * 4 + 1 = 9.
        t->reducedScan[f][h][i] = uint8_t(row * (8 >> h) + column);
      }
    }
  }
}

}  // namespace

// Decodes one code from the top of bits and returns its length, or 0 with *value untouched if it
// does not fit in avail bits. avail must not exceed 32, since the shifts rely on it.
int32_t CorDecodeWithin(uint8_t d, uint32_t bits, int32_t avail, uint32_t* value) {
  // __builtin_clz is undefined for zero.
  if (bits == 0) return 0;
  const int32_t r = CorCodebookR(d), e = CorCodebookE(d), k = CorCodebookK(d);
  const int32_t z = __builtin_clz(bits);
  if (z <= k) {
    const int32_t length = z + 1 + r;
    if (length > avail) return 0;
    // Without the test for r, r = 0 would shift by 32, which is undefined.
    const uint32_t low = r ? (bits << (z + 1)) >> (32 - r) : 0;
    *value = (uint32_t(z) << r) + low;
    return length;
  }
  // Longer prefixes switch to an exponential code that continues where the short form ends. With r
  // = 0, e = 1, k = 1, the bits 0010 give z = 2, length 4, x = 2 and value 2 + 2 - 2 = 2.
  const int32_t length = 2 * z - k + e;
  if (length > avail) return 0;
  const uint32_t x = bits >> (32 - length);
  *value = (uint32_t(k + 1) << r) + x - (uint32_t(1) << e);
  return length;
}

// The first call builds the tables and later ones share them; initialization of a local static is
// thread-safe. They live on the heap, as the fast table alone holds 100 * 1024 entries.
const CorEntropyTables& CorGetEntropyTables() {
  static const std::unique_ptr<CorEntropyTables> tables = [] {
    auto built = std::make_unique<CorEntropyTables>();
    BuildTables(built.get());
    return built;
  }();
  return *tables;
}

// Returns null for h outside 0..3 or an unknown field mode, so callers must check. Field modes 1
// and 2 share the interlaced scan, and h = 0 is answered without building the entropy tables.
const uint8_t* CorSelectScan(int32_t fieldMode, int32_t h) {
  if (h < 0 || h > 3) return nullptr;
  if (fieldMode == 0) return h == 0 ? kCorProgressiveScan : CorGetEntropyTables().reducedScan[0][h];
  if (fieldMode == 1 || fieldMode == 2)
    return h == 0 ? kCorInterlacedScan : CorGetEntropyTables().reducedScan[1][h];
  return nullptr;
}
