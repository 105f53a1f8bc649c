// Bit writer and the writing and counting coefficient coders of one component.
#include <cstring>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/dsp/CorDsp.h"
#include "corlen/encoder/internal/CorCoefficientWriter.h"

namespace {

// Destination of the coder: the bit writer (held in registers), or a plain
// bit counter.
struct WriterSink {
  static constexpr bool kWrites = true;
  CorBitWriter writer;
  // Everything inline, so that the writer's state is never addressed and
  // stays in registers. Long codes (large DC differences) go out as two
  // puts, but only when the whole code fits: a code is never split across
  // the capacity limit.
  __attribute__((always_inline)) bool put(uint64_t code, int32_t length) {
    if (length <= 32) [[likely]]
      return CorBitWriterPutBits(&writer, code, length);
    if (writer.bitsLeft < uint32_t(length)) {
      CorBitWriterClose(&writer);
      return false;
    }
    CorBitWriterPutBits(&writer, code >> 32, length - 32);
    CorBitWriterPutBits(&writer, code & 0xFFFFFFFFu, 32);
    return true;
  }
};

// The counter measures the DC codes one by one; the AC levels it collects in
// coded order, and the level count kernel measures them together.
struct CounterSink {
  static constexpr bool kWrites = false;
  uint32_t bits = 0;
  bool put(uint64_t, int32_t length) {
    bits += uint32_t(length);
    return true;
  }
};

// Length of the code of u under codebook c; the code itself in *code when the
// sink writes.
template <bool Writes>
inline int32_t CodeOf(const CorEntropyTables& tables, int32_t codebook, uint64_t u, uint64_t* code) {
  if (u < 1024) [[likely]] {
    if constexpr (Writes) *code = tables.code[codebook][u];
    return tables.codeLength[codebook][u];
  }
  return CorCodeByRule(kCorCodebooks[codebook], u, code);
}

inline int32_t SignedOf(uint16_t word) {
  const int32_t magnitude = word >> 1;
  return (word & 1) ? -magnitude : magnitude;
}

inline uint64_t UnsignedOf(int64_t v) { return v >= 0 ? uint64_t(v) << 1 : (uint64_t(-v) << 1) - 1; }

inline int32_t Log2(int32_t n) { return 31 - __builtin_clz(uint32_t(n)); }

// The kernels the coders use: the caller's table, or the reference members.
const CorDsp& CoderKernels(const CorDsp* dsp) {
  if (dsp) return *dsp;
  static const CorDsp reference = [] {
    CorDsp table;
    CorDspInit(&table, 0);
    return table;
  }();
  return reference;
}

// Number of thresholds below a magnitude (0 to 8).
inline int32_t LevelBucket(int32_t magnitude) {
  int32_t bucket = 0;
  for (uint16_t threshold : kCorLevelThresholds) bucket += magnitude > threshold ? 1 : 0;
  return bucket;
}

// Codes of the small runs and levels by the class of the codebook chosen
// before them (the shared tables' classes), each with what the coder needs
// next in one word: code << 32 | bucket << 16 | next class << 8 | length. The
// level entries carry the code shifted up by one with one more bit of length,
// the place of the sign; their bucket is the magnitude's LevelBucket. What
// nearly every level needs, in 6 KB.
constexpr int32_t kSmall = 64;
struct SmallCodes {
  uint64_t run[kCorChoiceClasses][kSmall];    // runs 0..63
  uint64_t level[kCorChoiceClasses][kSmall];  // magnitudes 1..64 (u = magnitude - 1)
  // The level counts as eight 16-bit lanes in two words (lanes 0-3, 4-7):
  // what a level of each bucket adds to them.
  uint64_t bucketCounts[9][2];
  SmallCodes() {
    const CorEntropyTables& t = CorGetEntropyTables();
    for (int32_t c = 0; c < kCorChoiceClasses; ++c) {
      for (int32_t u = 0; u < kSmall; ++u) {
        const int32_t rb = t.runClassCodebook[c], lb = t.levelClassCodebook[c];
        run[c][u] = uint64_t(t.code[rb][u]) << 32 | uint64_t(t.runClass[u]) << 8 | t.codeLength[rb][u];
        level[c][u] = uint64_t(t.code[lb][u]) << 33 | uint64_t(LevelBucket(u + 1)) << 16 |
                      uint64_t(t.levelClass[u + 1]) << 8 | uint64_t(t.codeLength[lb][u] + 1);
      }
    }
    for (int32_t bucket = 0; bucket <= 8; ++bucket) {
      bucketCounts[bucket][0] = bucketCounts[bucket][1] = 0;
      for (int32_t j = 0; j < bucket; ++j) bucketCounts[bucket][j >> 2] |= uint64_t(1) << (16 * (j & 3));
    }
  }
};
const SmallCodes& Small() {
  static const SmallCodes codes;
  return codes;
}

// Codes one component into the sink. Everything the loops change lives in
// locals (the statistics included) and is stored once at the end, so that it
// stays in registers.
template <typename Sink>
void CodeComponent(Sink& out, CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance,
                   int32_t N, const uint8_t* scan, const uint8_t* inverse, const CorDsp& kernels) {
  const CorEntropyTables& tables = CorGetEntropyTables();
  Sink sink = out;
  uint32_t nzDc = 0, dcBits = 0, acBits = 0, runBits = 0;
  // Level counts per threshold; a component has at most 2048 levels. Eight
  // lanes of 16 bits in two words.
  uint64_t levelsLow = 0, levelsHigh = 0;
  // The classes of the codebooks chosen by the previous run (4) and the
  // previous magnitude (2) before the first level.
  const SmallCodes& small = Small();
  int32_t runClass = tables.runClass[4], levelClass = tables.levelClass[2];

  // One AC level after `run` zeros; false when the sink refused it.
  auto codeLevel = [&](int32_t run, uint16_t word) __attribute__((always_inline)) {
    const int32_t magnitude = word >> 1;
    const uint32_t u = uint32_t(magnitude - 1);
    uint64_t runCode = 0, levelCode = 0;
    int32_t runLength, levelLength, nextRunClass, nextLevelClass, bucket;
    if (uint32_t(run) < uint32_t(kSmall)) [[likely]] {
      const uint64_t e = small.run[runClass][run];
      runCode = e >> 32;
      runLength = int32_t(e & 0xFF);
      nextRunClass = int32_t(e >> 8 & 0xFF);
    } else {
      runLength = CodeOf<Sink::kWrites>(tables, tables.runClassCodebook[runClass], uint64_t(run), &runCode);
      nextRunClass = tables.runClass[run < 2047 ? run : 2047];
    }
    // levelLength counts the sign bit; levelCode has it clear.
    if (u < uint32_t(kSmall)) [[likely]] {
      const uint64_t e = small.level[levelClass][u];
      levelCode = e >> 32;
      levelLength = int32_t(e & 0xFF);
      nextLevelClass = int32_t(e >> 8 & 0xFF);
      bucket = int32_t(e >> 16 & 0xFF);
    } else {
      levelLength =
          CodeOf<Sink::kWrites>(tables, tables.levelClassCodebook[levelClass], uint64_t(u), &levelCode) + 1;
      levelCode <<= 1;
      nextLevelClass = magnitude < 16383 ? tables.levelClass[magnitude] : tables.levelClass[16383];
      bucket = LevelBucket(magnitude);
    }
    const int32_t total = runLength + levelLength;
    if (!Sink::kWrites || total <= 32) [[likely]] {
      if (!sink.put((runCode << levelLength) | levelCode | (word & 1), total)) return false;
      runBits += uint32_t(runLength);
      acBits += uint32_t(total);
    } else {
      if (!sink.put(runCode, runLength)) return false;
      runBits += uint32_t(runLength);
      acBits += uint32_t(runLength);
      if (!sink.put(levelCode | (word & 1), levelLength)) return false;
      acBits += uint32_t(levelLength);
    }
    levelsLow += small.bucketCounts[bucket][0];
    levelsHigh += small.bucketCounts[bucket][1];
    runClass = nextRunClass;
    levelClass = nextLevelClass;
    return true;
  };

  // The DC coefficients: the first one, then differences; false when the
  // sink refused a code.
  auto codeDc = [&]() __attribute__((always_inline)) {
    int32_t dc = SignedOf(firstBlock[0]);
    uint64_t code = 0;
    int32_t length = CodeOf<Sink::kWrites>(tables, kCorFirstDcCodebook, UnsignedOf(dc), &code);
    if (!sink.put(code, length)) return false;
    dcBits += uint32_t(length);
    if (dc != 0) ++nzDc;
    int16_t previousDelta = 3;
    for (int32_t b = 1; b < N; ++b) {
      const int32_t value = SignedOf(firstBlock[size_t(b) * size_t(blockDistance)]);
      const int32_t delta = value - dc;
      const int32_t magnitude = previousDelta < 0 ? -int32_t(previousDelta) : previousDelta;
      const int32_t codebook = kCorDcCodebook[magnitude < 3 ? magnitude : 3];
      length = CodeOf<Sink::kWrites>(tables, codebook, UnsignedOf(previousDelta < 0 ? -delta : delta), &code);
      if (!sink.put(code, length)) return false;
      dcBits += uint32_t(length);
      if (delta != 0) ++nzDc;
      previousDelta = int16_t(uint16_t(uint32_t(delta)));
      dc = value;
    }
    return true;
  };

  // Components of 4 to 32 blocks are gathered into coded order and their
  // levels collected (coded positions and words) and measured by the kernels:
  // the counter takes the totals, the writer the codes of every level.
  alignas(16) uint16_t positions[64 * 32];
  alignas(16) uint16_t words[64 * 32];
  bool measured = false;
  CorLevelTotals totals{};

  // The AC coefficients in coded order; false when the sink refused one.
  auto codeAc = [&]() __attribute__((always_inline)) {
    const int32_t log2N = Log2(N);
    if (N < 4 || N > 32) {
      // Scan index by scan index, block by block, one level at a time.
      int32_t last = N - 1;  // last coded position; the first run counts from N
      for (int32_t i = 1; i < 64; ++i) {
        for (int32_t b = 0; b < N; ++b) {
          const uint16_t word = firstBlock[size_t(b) * size_t(blockDistance) + scan[i]];
          if ((word >> 1) == 0) continue;
          const int32_t p = (i << log2N) + b;
          if (!codeLevel(p - last - 1, word)) return false;
          last = p;
        }
      }
      return true;
    }
    // Four blocks at a time: gather the coefficients of four blocks into
    // coded order (each raster position placed through the inverse table),
    // then mark the words with a magnitude in each group of 64 (the DC
    // positions left out) and collect them.
    alignas(16) uint16_t coded[64 * 32];
    for (int32_t b0 = 0; b0 < N; b0 += 4) {
      const uint16_t* src0 = firstBlock + size_t(b0) * size_t(blockDistance);
      const uint16_t* src1 = src0 + blockDistance;
      const uint16_t* src2 = src1 + blockDistance;
      const uint16_t* src3 = src2 + blockDistance;
      for (int32_t k = 0; k < 64; ++k) {
        uint16_t* dst = coded + (size_t(inverse[k]) << log2N) + b0;
        dst[0] = src0[k];
        dst[1] = src1[k];
        dst[2] = src2[k];
        dst[3] = src3[k];
      }
    }
    uint64_t masks[32];
    kernels.nonzeroMasks(coded, N, masks);
    masks[0] &= ~((uint64_t(1) << N) - 1);
    const int32_t levels = kernels.collectLevels(coded, masks, N, positions, words);
    measured = true;
    if constexpr (!Sink::kWrites) {
      kernels.countLevels(positions, words, levels, N, &totals);
      sink.bits += totals.acBits;
      return true;
    } else {
      // Run code, level code and sign of at most 32 bits are one put, else
      // the run code and the level code with its sign are two. The
      // statistics are those of the codes written.
      alignas(16) uint16_t codes[4 * 64 * 32];
      kernels.levelCodes(positions, words, levels, N, codes, &totals);
      for (int32_t i = 0; i < levels; ++i) {
        uint64_t e;
        std::memcpy(&e, codes + 4 * i, 8);
        const uint64_t runCode = e & 0xFFFF, levelCode = (e >> 31 & 0x1FFFE) | (words[i] & 1);
        const int32_t runLength = int32_t(e >> 16 & 0xFFFF), levelLength = int32_t(e >> 48) + 1;
        const int32_t length = runLength + levelLength;
        if (length <= 32) [[likely]] {
          if (sink.put((runCode << levelLength) | levelCode, length)) continue;
          kernels.countLevels(positions, words, i, N, &totals);
          return false;
        }
        const bool runWritten = sink.put(runCode, runLength);
        if (runWritten && sink.put(levelCode, levelLength)) continue;
        kernels.countLevels(positions, words, i, N, &totals);
        if (runWritten) {
          totals.runBits += uint32_t(runLength);
          totals.acBits += uint32_t(runLength);
        }
        return false;
      }
      return true;
    }
  };

  if (N > 0 && codeDc()) codeAc();
  if (measured) {
    acBits = totals.acBits;
    runBits = totals.runBits;
    for (int32_t j = 0; j < 8; ++j) stats->levelCount[j] = totals.levelCount[j];
  } else {
    for (int32_t j = 0; j < 4; ++j) {
      stats->levelCount[j] = uint32_t(levelsLow >> (16 * j) & 0xFFFF);
      stats->levelCount[j + 4] = uint32_t(levelsHigh >> (16 * j) & 0xFFFF);
    }
  }
  stats->nzDc = nzDc;
  stats->dcBits = dcBits;
  stats->acBits = acBits;
  stats->runBits = runBits;
  out = sink;
}

}  // namespace

void CorBitWriterInit(CorBitWriter* writer, uint8_t* out, uint32_t capacityBytes) {
  capacityBytes &= ~uint32_t(3);
  writer->start = writer->out = out;
  writer->end = out + capacityBytes;
  writer->accumulator = 0;
  writer->pending = 0;
  writer->bitsLeft = capacityBytes * 8;
}

uint32_t CorBitWriterFinish(CorBitWriter* writer) {
  const int32_t bytes = (writer->pending + 7) >> 3;
  for (int32_t i = 0; i < bytes; ++i) writer->out[i] = uint8_t(writer->accumulator >> (56 - 8 * i));
  writer->out += bytes;
  writer->accumulator = 0;
  writer->pending = 0;
  CorBitWriterClose(writer);
  return uint32_t(writer->out - writer->start);
}

void CorWriteCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance, int32_t N,
                          const uint8_t* scan, const uint8_t* inverse, CorBitWriter* writer,
                          const CorDsp* dsp) {
  CorCoderStats local;
  WriterSink sink{*writer};
  CodeComponent(sink, stats ? stats : &local, firstBlock, blockDistance, N, scan, inverse, CoderKernels(dsp));
  *writer = sink.writer;
}

uint32_t CorCountCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance,
                              int32_t N, const uint8_t* scan, const uint8_t* inverse, const CorDsp* dsp) {
  CorCoderStats local;
  CounterSink sink;
  CodeComponent(sink, stats ? stats : &local, firstBlock, blockDistance, N, scan, inverse, CoderKernels(dsp));
  return sink.bits;
}
