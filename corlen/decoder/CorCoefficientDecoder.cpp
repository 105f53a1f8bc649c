// Coefficient decoder of one component.
#include <memory>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"

namespace {

// The codebook choices are six run codebooks and six level codebooks: the
// decoder's state is the pair of their classes, and its (run, level) table
// holds the 36 pairs of the shared table that can occur, each entry with the
// state that follows it, so that one look-up gives both the pair and the
// next table row. 36 rows of 1024 entries (144 KB, against 400 KB for every
// pair of codebooks); the rows a stream uses stay in the first cache levels.
constexpr int32_t kClasses = kCorChoiceClasses;
constexpr int32_t kRowEntries = 1024;

// Entry: bits 0-3 the bit count of run and level code (0: not filled), 4-9
// the run, 10-15 the magnitude - 1, 16-31 the first entry of the next
// state's row.
struct DecoderTables {
  uint32_t pairs[kClasses * kClasses * kRowEntries];

  // The first entry of the row of the state after (run, magnitude).
  static uint32_t rowAfter(const CorEntropyTables& shared, uint32_t run, uint32_t magnitude) {
    return uint32_t(shared.runClass[run] * kClasses + shared.levelClass[magnitude]) * kRowEntries;
  }
};

std::unique_ptr<DecoderTables> BuildDecoderTables() {
  const CorEntropyTables& shared = CorGetEntropyTables();
  auto t = std::make_unique<DecoderTables>();
  for (int32_t rc = 0; rc < kClasses; ++rc) {
    for (int32_t lc = 0; lc < kClasses; ++lc) {
      const uint32_t* from = shared.fast[shared.runClassCodebook[rc] * 10 + shared.levelClassCodebook[lc]];
      uint32_t* to = t->pairs + (rc * kClasses + lc) * kRowEntries;
      for (int32_t v = 0; v < kRowEntries; ++v) {
        const uint32_t entry = from[v];
        const uint32_t count = entry & 0xFFFF, run = (entry >> 16) & 0xFF, level = entry >> 24;
        // Pairs the compact entry cannot hold take the general path, as
        // unfilled entries do.
        if (count == 0 || count > 15 || run > 63 || level > 63) {
          to[v] = 0;
          continue;
        }
        to[v] = count | run << 4 | level << 10 | DecoderTables::rowAfter(shared, run, level + 1) << 16;
      }
    }
  }
  return t;
}

const DecoderTables& Tables() {
  static const std::unique_ptr<DecoderTables> tables = BuildDecoderTables();
  return *tables;
}

// Decodes one value of codebook d. The next 32 bits must not all be 0.
COR_READER_INLINE uint64_t DecodeValue(CorBitReader* reader, uint8_t d) {
  const int32_t r = CorCodebookR(d), e = CorCodebookE(d), k = CorCodebookK(d);
  const int32_t z = __builtin_clz(CorBitReaderPeek32(reader));
  if (z <= k) {
    CorBitReaderSkip(reader, z + 1);
    return (uint64_t(z) << r) + CorBitReaderRead(reader, r);
  }
  CorBitReaderSkip(reader, z);
  const int32_t n = z - k + e;
  uint64_t x;
  if (n <= 32) {
    x = CorBitReaderRead(reader, n);
  } else {
    const uint64_t high = CorBitReaderRead(reader, n - 32);
    x = (high << 32) | CorBitReaderRead(reader, 32);
  }
  return (uint64_t(k + 1) << r) + x - (uint64_t(1) << e);
}

// Signed value of an unsigned code value: 0, -1, 1, -2, 2 ... for 0, 1, 2, 3, 4 ...
inline int64_t SignedValue(uint64_t u) { return (u & 1) ? -int64_t((u + 1) >> 1) : int64_t(u >> 1); }

// AC coefficients as runs and levels in coded order, starting with the
// previous run 4 and the previous magnitude 2, from position N up to limit.
// kLog2N and kT, when not -1, are log2N and t as constants, so that the
// common slice layouts keep every value of the loop in registers.
template <int32_t kLog2N, int32_t kT>
COR_READER_INLINE void DecodeAc(CorBitReader& r, int16_t* coefficients, int32_t log2NValue, uint32_t limit,
                                int32_t tValue, const uint8_t* scan) {
  const DecoderTables& tables = Tables();
  const CorEntropyTables& shared = CorGetEntropyTables();
  const int32_t log2N = kLog2N >= 0 ? kLog2N : log2NValue;
  const int32_t t = kT >= 0 ? kT : tValue;
  const uint32_t blockMask = (uint32_t(1) << log2N) - 1;
  uint32_t pos = uint32_t(1) << log2N;
  uint32_t row = DecoderTables::rowAfter(shared, 4, 2);
  // The next ten bits, the index of the next look-up.
  uint32_t next = uint32_t(r.window >> 54);
  for (;;) {
    const uint32_t peek = CorBitReaderPeek32(&r);
    if (peek == 0) break;
    const uint32_t entry = tables.pairs[row + next];
    uint32_t run, magnitude, negative;
    if (entry & 15) [[likely]] {
      const uint32_t count = entry & 15;
      run = (entry >> 4) & 63;
      magnitude = ((entry >> 10) & 63) + 1;
      negative = (peek >> (31 - count)) & 1;
      row = entry >> 16;
      // Topped up after every pair rather than when it runs low: the load
      // does not wait for the look-up, and no unpredictable branch decides it.
      // More than ten valid bits remain after a pair, so the next index is
      // taken before the top-up and does not wait for it.
      r.window <<= count + 1;
      next = uint32_t(r.window >> 54);
      r.bits -= int32_t(count + 1);
      CorBitReaderRefill(&r);
    } else {
      const uint32_t rc = row / (kClasses * kRowEntries), lc = (row / kRowEntries) % kClasses;
      const uint64_t runValue = DecodeValue(&r, kCorCodebooks[shared.runClassCodebook[rc]]);
      if (CorBitReaderPeek32(&r) == 0) break;
      const uint64_t levelValue = DecodeValue(&r, kCorCodebooks[shared.levelClassCodebook[lc]]);
      negative = CorBitReaderRead(&r, 1);
      next = uint32_t(r.window >> 54);
      if (runValue > 2015 || levelValue >= 16383) break;
      run = uint32_t(runValue);
      magnitude = uint32_t(levelValue) + 1;
      row = DecoderTables::rowAfter(shared, run, magnitude);
    }
    const uint32_t p = pos + run;
    if (p >= limit) break;
    const int32_t value = negative ? -int32_t(magnitude) : int32_t(magnitude);
    coefficients[(size_t(p & blockMask) << t) + scan[p >> log2N]] = int16_t(value);
    pos = p + 1;
  }
}

}  // namespace

void CorDecodeCoefficients(CorBitReader* reader, int16_t* coefficients, int32_t log2N,
                           int32_t coefficientCount, int32_t log2BlockDistance, const uint8_t* scan) {
  const int32_t N = 1 << log2N;
  const int32_t t = log2BlockDistance;
  // The reader's state lives in registers for the whole component.
  CorBitReader r = *reader;

  // DC coefficients: the first one, then differences.
  if (CorBitReaderPeek32(&r) == 0) {
    *reader = r;
    return;
  }
  int16_t dc = int16_t(SignedValue(DecodeValue(&r, kCorCodebooks[kCorFirstDcCodebook])));
  coefficients[0] = dc;
  int16_t previousDelta = 3;
  for (int32_t b = 1; b < N; ++b) {
    if (CorBitReaderPeek32(&r) == 0) {
      *reader = r;
      return;
    }
    const int32_t magnitude = previousDelta < 0 ? -int32_t(previousDelta) : previousDelta;
    const uint8_t d = kCorCodebooks[kCorDcCodebook[magnitude < 3 ? magnitude : 3]];
    int64_t delta = SignedValue(DecodeValue(&r, d));
    if (previousDelta < 0) delta = -delta;
    dc = int16_t(uint16_t(uint16_t(dc) + uint16_t(uint64_t(delta))));
    coefficients[size_t(b) << t] = dc;
    previousDelta = int16_t(uint16_t(uint64_t(delta)));
  }

  const int32_t kept = coefficientCount < 64 ? coefficientCount : 64;
  const uint32_t limit = uint32_t(kept) << log2N;
  if (log2N == 5 && t == 6) {
    DecodeAc<5, 6>(r, coefficients, log2N, limit, t, scan);  // luma of 8-macroblock slices
  } else if (log2N == 4 && t == 7) {
    DecodeAc<4, 7>(r, coefficients, log2N, limit, t, scan);  // their 4:2:2 chroma
  } else if (log2N == 5 && t == 7) {
    DecodeAc<5, 7>(r, coefficients, log2N, limit, t, scan);  // their 4:4:4 chroma
  } else {
    DecodeAc<-1, -1>(r, coefficients, log2N, limit, t, scan);
  }
  *reader = r;
}
