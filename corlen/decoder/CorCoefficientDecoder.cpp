// Coefficient decoder of one component.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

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

// Longest pair codes (run and level, without the sign) of the second-level
// tables.
constexpr int32_t kLongPairBits = 16;

// Entry of a pair: bits 0-5 the bits of the pair's codes and its sign, 6-11
// the run + 1, 12-17 the state that follows (so that the entry masked is the
// byte offset of its row), 18-31 the magnitude. Bits 0-5 of 0 leave the pair
// to the general path. There, when the codes of some pair of up to
// kLongPairBits bits start with the ten bits, bits 24-27 hold the count of
// bits after the ten that index a second-level table of entries of the same
// form and bits 6-23 where it starts; else, if the run code ends within the
// bits, bits 6-11 hold the run + 1 and 12-17 the bits of its code; else the
// entry is 0.
struct DecoderTables {
  uint32_t pairs[kClasses * kClasses][kRowEntries];
  std::vector<uint32_t> longPairs;

  // The state after (run, magnitude).
  static uint32_t stateAfter(const CorEntropyTables& shared, uint32_t run, uint32_t magnitude) {
    return uint32_t(shared.runClass[run] * kClasses + shared.levelClass[magnitude]);
  }
};

// The entry of the top `avail` bits of `bits` (left aligned in 32) in state
// (rc, lc).
uint32_t PairEntry(const CorEntropyTables& shared, int32_t rc, int32_t lc, uint32_t bits, int32_t avail) {
  const uint8_t runBook = kCorCodebooks[shared.runClassCodebook[rc]];
  uint32_t run = 0, level = 0;
  const int32_t runLength = CorDecodeWithin(runBook, bits, avail, &run);
  const int32_t levelLength = runLength > 0 ? CorDecodeWithin(kCorCodebooks[shared.levelClassCodebook[lc]],
                                                              bits << runLength, avail - runLength, &level)
                                            : 0;
  // Pairs the fields cannot hold take the general path, as codes that do not
  // end within the bits do.
  if (levelLength == 0 || run > 62 || level >= 16383)
    return runLength > 0 && run <= 62 ? (run + 1) << 6 | uint32_t(runLength) << 12 : 0;
  return uint32_t(runLength + levelLength + 1) | (run + 1) << 6 |
         DecoderTables::stateAfter(shared, run, level + 1) << 12 | (level + 1) << 18;
}

std::unique_ptr<DecoderTables> BuildDecoderTables() {
  const CorEntropyTables& shared = CorGetEntropyTables();
  auto t = std::make_unique<DecoderTables>();
  for (int32_t rc = 0; rc < kClasses; ++rc) {
    for (int32_t lc = 0; lc < kClasses; ++lc) {
      const uint8_t runBook = kCorCodebooks[shared.runClassCodebook[rc]];
      const uint8_t levelBook = kCorCodebooks[shared.levelClassCodebook[lc]];
      uint32_t* to = t->pairs[rc * kClasses + lc];
      for (int32_t v = 0; v < kRowEntries; ++v) to[v] = PairEntry(shared, rc, lc, uint32_t(v) << 22, 10);
      // The pairs of 11 to kLongPairBits bits that the table entries can
      // hold, codes left aligned in kLongPairBits bits. The longest that
      // starts with ten bits sets the size of their second-level table.
      struct LongPair {
        uint32_t code, length, entry;
      };
      std::vector<LongPair> longPairs;
      int32_t longest[kRowEntries] = {};
      for (uint32_t run = 0; run <= 62; ++run) {
        uint64_t runCode = 0;
        const int32_t runLength = CorCodeByRule(runBook, run, &runCode);
        if (runLength >= kLongPairBits) break;
        for (uint32_t level = 0; level < 16383; ++level) {
          uint64_t levelCode = 0;
          const int32_t levelLength = CorCodeByRule(levelBook, level, &levelCode);
          const int32_t length = runLength + levelLength;
          if (length > kLongPairBits) break;
          if (length <= 10) continue;
          const uint32_t code = uint32_t(runCode << levelLength | levelCode) << (kLongPairBits - length);
          const uint32_t v = code >> (kLongPairBits - 10);
          if (length > longest[v]) longest[v] = length;
          longPairs.push_back({code, uint32_t(length),
                               uint32_t(length + 1) | (run + 1) << 6 |
                                   DecoderTables::stateAfter(shared, run, level + 1) << 12 |
                                   (level + 1) << 18});
        }
      }
      uint32_t starts[kRowEntries] = {};
      for (int32_t v = 0; v < kRowEntries; ++v) {
        if (longest[v] == 0) continue;
        const int32_t extra = longest[v] - 10;
        starts[v] = uint32_t(t->longPairs.size());
        t->longPairs.resize(t->longPairs.size() + (size_t(1) << extra), 0);
        to[v] = uint32_t(extra) << 24 | starts[v] << 6;
      }
      for (const LongPair& pair : longPairs) {
        const uint32_t v = pair.code >> (kLongPairBits - 10);
        const int32_t extra = longest[v] - 10;
        // The entries of every continuation of the pair's bits.
        const uint32_t first =
            (pair.code & ((uint32_t(1) << (kLongPairBits - 10)) - 1)) >> (kLongPairBits - 10 - extra);
        const uint32_t count = uint32_t(1) << (longest[v] - int32_t(pair.length));
        for (uint32_t w = first; w < first + count; ++w) t->longPairs[starts[v] + w] = pair.entry;
      }
      // The bits that start no such pair keep the general path's entry.
      for (int32_t v = 0; v < kRowEntries; ++v) {
        if (longest[v] == 0) continue;
        const int32_t extra = longest[v] - 10;
        for (uint32_t w = 0; w < uint32_t(1) << extra; ++w) {
          uint32_t& entry = t->longPairs[starts[v] + w];
          if (entry == 0)
            entry = PairEntry(shared, rc, lc, uint32_t(v) << 22 | w << (22 - extra), longest[v]);
        }
      }
    }
  }
  if (t->longPairs.size() > (size_t(1) << 18)) std::abort();
  return t;
}

const DecoderTables& Tables() {
  static const std::unique_ptr<DecoderTables> tables = BuildDecoderTables();
  return *tables;
}

// Decodes one value of codebook d, reading it field by field. The next 32
// bits must not all be 0.
COR_READER_INLINE uint64_t DecodeValueByFields(CorBitReader* reader, uint8_t d) {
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

// Decodes one value of codebook d. The next 32 bits must not all be 0 and
// the window must hold at least 32 valid bits. A code of up to 32 bits is
// taken from the window at once, its Rice and exponential readings both
// formed and one chosen without a branch.
COR_READER_INLINE uint64_t DecodeValue(CorBitReader* reader, uint8_t d) {
  const int32_t r = CorCodebookR(d), e = CorCodebookE(d), k = CorCodebookK(d);
  const uint64_t w = reader->window;
  const int32_t z = __builtin_clzll(w);  // below 32
  const bool rice = z <= k;
  const int32_t exponentialLength = 2 * z - k + e;
  if (!rice && exponentialLength > 32) [[unlikely]]
    return DecodeValueByFields(reader, d);
  // The r bits after the one bit (none when r is 0).
  const uint64_t low = ((w << (z + 1)) >> 1) >> (63 - r);
  const int32_t length = rice ? z + 1 + r : exponentialLength;
  // The exponential reading's first bits as a number (any 32 of them for a
  // Rice code, whose reading is not taken).
  const uint64_t x = w >> (64 - (rice ? 32 : exponentialLength));
  const uint64_t value = rice ? (uint64_t(z) << r) + low : (uint64_t(k + 1) << r) + x - (uint64_t(1) << e);
  CorBitReaderSkip(reader, length);
  return value;
}

// Signed value of an unsigned code value: 0, -1, 1, -2, 2 ... for 0, 1, 2, 3, 4 ...
inline int64_t SignedValue(uint64_t u) { return int64_t(u >> 1) ^ -int64_t(u & 1); }

// Where coefficient p of a component lands for the full-size layouts: block
// p & (N - 1) at its distance, scan index p >> log2N at its raster position,
// for every position below 64 << log2N, one table per layout and full scan.
template <int32_t kLog2N, int32_t kT>
struct PositionTable {
  uint16_t at[64 << kLog2N];
  explicit PositionTable(const uint8_t* scan) {
    for (uint32_t p = 0; p < uint32_t(64 << kLog2N); ++p)
      at[p] = uint16_t(((p & ((uint32_t(1) << kLog2N) - 1)) << kT) + scan[p >> kLog2N]);
  }
};

// The table of a layout for the progressive or interlaced full scan, or null
// for any other scan.
template <int32_t kLog2N, int32_t kT>
const uint16_t* PositionsFor(const uint8_t* scan) {
  static const PositionTable<kLog2N, kT> progressive(kCorProgressiveScan);
  static const PositionTable<kLog2N, kT> interlaced(kCorInterlacedScan);
  return scan == kCorProgressiveScan ? progressive.at : scan == kCorInterlacedScan ? interlaced.at : nullptr;
}

// AC coefficients as runs and levels in coded order, starting with the
// previous run 4 and the previous magnitude 2, from position N up to limit.
// kLog2N and kT, when not -1, are log2N and t as constants, so that the
// common slice layouts keep every value of the loop in registers; positions,
// when given, is their table of where each position lands.
template <int32_t kLog2N, int32_t kT>
COR_READER_INLINE void DecodeAc(CorBitReader& r, int16_t* coefficients, int32_t log2NValue, uint32_t limit,
                                int32_t tValue, const uint8_t* scan, const uint16_t* positions) {
  const DecoderTables& tables = Tables();
  const CorEntropyTables& shared = CorGetEntropyTables();
  const int32_t log2N = kLog2N >= 0 ? kLog2N : log2NValue;
  const int32_t t = kT >= 0 ? kT : tValue;
  const uint32_t blockMask = (uint32_t(1) << log2N) - 1;
  // The position after the last one stored, less limit + 1: below 0 while
  // the position lies within the kept coefficients, so that the end test is
  // the sign of the addition that steps it. ends[q] is the place of position
  // q + limit.
  int64_t q = (int64_t(1) << log2N) - int64_t(limit) - 1;
  const uint16_t* const ends = kLog2N >= 0 ? positions + limit : nullptr;
  // A refill leaves at least 56 valid bits and a pair of the table takes at
  // most 11, so that the window is topped up only after every fourth one
  // (and after every pair of the general path) and still holds the next
  // look-up's ten bits.
  CorBitReaderRefill(&r);
  // The next ten bits, the index of the next look-up.
  uint32_t next = uint32_t(r.window >> 54);
  // Steps the position by the pair's run + 1 and stores its level at the
  // position before; false when that position lies beyond the kept
  // coefficients.
  const auto store = [&](uint32_t advance, int32_t magnitude, int32_t sign) __attribute__((always_inline)) {
    q += advance;
    if (q >= 0) return false;
    const uint32_t p = uint32_t(q + limit);
    const size_t at = kLog2N >= 0 ? ends[q] : (size_t(p & blockMask) << t) + scan[p >> log2N];
    coefficients[at] = int16_t((magnitude ^ sign) - sign);
    return true;
  };
  // The table row of the state; the next look-up's address is the row and
  // the next ten bits, so that it does not wait for an addition.
  const uint32_t* row = tables.pairs[DecoderTables::stateAfter(shared, 4, 2)];
  // One pair of a filled entry; the fourth since the last top-up tops up.
  // False at the end of the component.
  const auto fast = [&](uint32_t entry, auto refill) __attribute__((always_inline)) {
    // The shifts take the low six bits of the entry, its bit count.
    const uint32_t bits = entry & 63;
    // The sign is the pair's last bit.
    const int32_t sign = int32_t(int64_t(r.window << (bits - 1)) >> 63);  // 0 or -1
    r.window <<= bits;
    // More than ten valid bits remain after a pair, so the next index is
    // taken before the top-up and does not wait for it.
    next = uint32_t(r.window >> 54);
    r.bits -= int32_t(bits);
    static_assert(sizeof(tables.pairs[0]) == 1 << 12, "a row's offset is its state in bits 12-17");
    row =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(tables.pairs) + (entry & 0x3F000));
    // Kept as a pointer, so that the addition stays off the look-ups' chain.
    __asm__("" : "+r"(row));
    if constexpr (decltype(refill)::value) CorBitReaderRefill(&r);
    return store((entry >> 6) & 63, int32_t(entry >> 18), sign);
  };
  // One pair of the general path (the entry of the next bits holds no pair);
  // false at the end of the component.
  const auto general = [&](uint32_t entry) __attribute__((always_inline)) {
    // A table look-up needs fewer valid bits than the test for 32 zero bits.
    CorBitReaderRefill(&r);
    if (entry >> 24 != 0) {
      // The second-level entry of the bits after the ten (the refill leaves
      // more than kLongPairBits valid bits); a pair there takes at most
      // kLongPairBits + 1, so more than ten remain for the next index.
      const int32_t extra = int32_t(entry >> 24);
      entry = tables.longPairs[((entry >> 6) & 0x3FFFF) + uint32_t((r.window << 10) >> (64 - extra))];
      if ((entry & 63) != 0) return fast(entry, std::true_type{});
    }
    const uint32_t state = uint32_t(row - tables.pairs[0]) / kRowEntries;
    const uint32_t rc = state / kClasses, lc = state % kClasses;
    uint64_t runValue;
    if (entry != 0) {
      // The run from the entry (its code has a one bit, so the next 32 bits
      // are not all 0); the window keeps more than 32 valid bits after it.
      const uint32_t runLength = (entry >> 12) & 63;
      r.window <<= runLength;
      r.bits -= int32_t(runLength);
      runValue = ((entry >> 6) & 63) - 1;
    } else {
      if (CorBitReaderPeek32(&r) == 0) return false;
      // Field by field: the shorter code leaves the pair loop its registers.
      runValue = DecodeValueByFields(&r, kCorCodebooks[shared.runClassCodebook[rc]]);
    }
    if (CorBitReaderPeek32(&r) == 0) return false;
    const uint64_t levelValue = DecodeValue(&r, kCorCodebooks[shared.levelClassCodebook[lc]]);
    const int32_t sign = -int32_t(CorBitReaderRead(&r, 1));
    CorBitReaderRefill(&r);
    next = uint32_t(r.window >> 54);
    if (runValue > 2015 || levelValue >= 16383) return false;
    const uint32_t run = uint32_t(runValue), magnitude = uint32_t(levelValue) + 1;
    row = tables.pairs[DecoderTables::stateAfter(shared, run, magnitude)];
    return store(run + 1, int32_t(magnitude), sign);
  };
  // One pair of the table if the next bits have a filled entry: kNext, or
  // kEnd at the end of the component; else kGeneral. A window whose next ten
  // bits are zero (and so one whose next 32 are) finds no filled entry.
  enum Outcome { kNext, kEnd, kGeneral };
  // The entry of the last look-up.
  uint32_t entry = 0;
  const auto step = [&](auto refill) __attribute__((always_inline)) {
    entry = row[next];
    if ((entry & 63) == 0) [[unlikely]]
      return kGeneral;
    return fast(entry, refill) ? kNext : kEnd;
  };
  // Four pairs of the table between top-ups.
  for (;;) {
    Outcome outcome;
    if ((outcome = step(std::false_type{})) == kNext && (outcome = step(std::false_type{})) == kNext &&
        (outcome = step(std::false_type{})) == kNext && (outcome = step(std::true_type{})) == kNext)
      continue;
    if (outcome == kEnd || !general(entry)) break;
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
  const uint16_t* positions;
  if (log2N == 5 && t == 6 && (positions = PositionsFor<5, 6>(scan))) {
    DecodeAc<5, 6>(r, coefficients, log2N, limit, t, scan, positions);  // luma of 8-macroblock slices
  } else if (log2N == 4 && t == 7 && (positions = PositionsFor<4, 7>(scan))) {
    DecodeAc<4, 7>(r, coefficients, log2N, limit, t, scan, positions);  // their 4:2:2 chroma
  } else if (log2N == 5 && t == 7 && (positions = PositionsFor<5, 7>(scan))) {
    DecodeAc<5, 7>(r, coefficients, log2N, limit, t, scan, positions);  // their 4:4:4 chroma
  } else {
    DecodeAc<-1, -1>(r, coefficients, log2N, limit, t, scan, nullptr);
  }
  *reader = r;
}
