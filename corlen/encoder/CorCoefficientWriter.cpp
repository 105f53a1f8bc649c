// Bit writer and the writing and counting coefficient coders of one component.
#include <cstring>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/encoder/internal/CorCoefficientWriter.h"

namespace {

inline void StoreBigEndian64(uint8_t* out, uint64_t value) {
  value = __builtin_bswap64(value);
  std::memcpy(out, &value, 8);
}

inline void StoreBigEndian32(uint8_t* out, uint32_t value) {
  value = __builtin_bswap32(value);
  std::memcpy(out, &value, 4);
}

// Stores the accumulator's used bits byte by byte (zero bits after them) and
// closes the writer: it accepts nothing more.
void StorePendingAndClose(CorBitWriter* writer) {
  const int32_t used = writer->wordBits - writer->freeBits;
  const int32_t bytes = (used + 7) >> 3;
  for (int32_t i = 0; i < bytes; ++i)
    writer->out[i] = uint8_t(writer->accumulator >> (writer->wordBits - 8 - 8 * i));
  writer->out += bytes;
  writer->bitsWritten += uint32_t(used);
  writer->accumulator = 0;
  writer->wordBits = 0;
  writer->freeBits = 0;
  writer->capacityLeft = 0;
}

// Stores the full current word and starts the next one of nextWordBits,
// holding the `rest` low bits of code.
inline void StoreWordAndStart(CorBitWriter* writer, uint64_t code, int32_t rest, int32_t nextWordBits) {
  const uint64_t word = writer->accumulator | (code >> rest);
  if (writer->wordBits == 64)
    StoreBigEndian64(writer->out, word);
  else
    StoreBigEndian32(writer->out, uint32_t(word));
  writer->out += writer->wordBits >> 3;
  writer->bitsWritten += uint32_t(writer->wordBits);
  writer->capacityLeft -= uint32_t(nextWordBits >> 3);
  writer->wordBits = nextWordBits;
  writer->freeBits = nextWordBits - rest;
  writer->accumulator = rest ? (code & ((uint64_t(1) << rest) - 1)) << writer->freeBits : 0;
}

// Free bits of the whole remaining capacity.
inline uint64_t BitsAvailable(const CorBitWriter* writer) {
  return writer->wordBits == 0 ? 0 : uint64_t(writer->freeBits) + 8 * uint64_t(writer->capacityLeft);
}

// Destination of the coder: the bit writer, or a plain bit counter.
struct WriterSink {
  CorBitWriter* writer;
  bool put(uint64_t code, int32_t length) {
    if (length <= 32) return CorBitWriterPut(writer, uint32_t(code), length) != 0;
    // Long codes (large DC differences) go out as two puts, but only when the
    // whole code fits: a code is never split across the capacity limit.
    if (BitsAvailable(writer) < uint64_t(length)) {
      StorePendingAndClose(writer);
      return false;
    }
    CorBitWriterPut(writer, uint32_t(code >> 32), length - 32);
    CorBitWriterPut(writer, uint32_t(code), 32);
    return true;
  }
};

struct CounterSink {
  uint32_t bits = 0;
  bool put(uint64_t, int32_t length) {
    bits += uint32_t(length);
    return true;
  }
};

inline int32_t CodeOf(const CorEntropyTables& tables, int32_t codebook, uint64_t u, uint64_t* code) {
  if (u < 1024) {
    *code = tables.code[codebook][u];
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

template <typename Sink>
class CoefficientCoder {
 public:
  CoefficientCoder(Sink& sink, CorCoderStats* stats) : sink_(sink), stats_(stats) {}

  // Codes the DC coefficients; false when the sink refused a code.
  bool codeDc(const uint16_t* firstBlock, int32_t blockDistance, int32_t N) {
    int32_t dc = SignedOf(firstBlock[0]);
    uint64_t code;
    int32_t length = CodeOf(tables_, kCorFirstDcCodebook, UnsignedOf(dc), &code);
    if (!sink_.put(code, length)) return false;
    stats_->dcBits += uint32_t(length);
    if (dc != 0) ++stats_->nzDc;
    int16_t previousDelta = 3;
    for (int32_t b = 1; b < N; ++b) {
      const int32_t value = SignedOf(firstBlock[size_t(b) * size_t(blockDistance)]);
      const int32_t delta = value - dc;
      const int32_t magnitude = previousDelta < 0 ? -int32_t(previousDelta) : previousDelta;
      const int32_t codebook = kCorDcCodebook[magnitude < 3 ? magnitude : 3];
      length = CodeOf(tables_, codebook, UnsignedOf(previousDelta < 0 ? -delta : delta), &code);
      if (!sink_.put(code, length)) return false;
      stats_->dcBits += uint32_t(length);
      if (delta != 0) ++stats_->nzDc;
      previousDelta = int16_t(uint16_t(uint32_t(delta)));
      dc = value;
    }
    return true;
  }

  // Codes one AC level after `run` zeros; false when the sink refused it.
  bool codeLevel(int32_t run, uint16_t word) {
    const int32_t magnitude = word >> 1;
    uint64_t runCode, levelCode;
    const int32_t runLength = CodeOf(tables_, tables_.runCodebook[previousRun_ < 2047 ? previousRun_ : 2047],
                                     uint64_t(run), &runCode);
    const int32_t levelLength =
        CodeOf(tables_, tables_.levelCodebook[previousMagnitude_ < 16383 ? previousMagnitude_ : 16383],
               uint64_t(magnitude - 1), &levelCode);
    const uint64_t levelWithSign = (levelCode << 1) | (word & 1);
    if (runLength + levelLength + 1 <= 32) {
      if (!sink_.put((runCode << (levelLength + 1)) | levelWithSign, runLength + levelLength + 1))
        return false;
      stats_->runBits += uint32_t(runLength);
      stats_->acBits += uint32_t(runLength + levelLength + 1);
    } else {
      if (!sink_.put(runCode, runLength)) return false;
      stats_->runBits += uint32_t(runLength);
      stats_->acBits += uint32_t(runLength);
      if (!sink_.put(levelWithSign, levelLength + 1)) return false;
      stats_->acBits += uint32_t(levelLength + 1);
    }
    for (int32_t j = 0; j < 8; ++j) stats_->levelCount[j] += magnitude > kLevelThresholds[j] ? 1u : 0u;
    previousRun_ = run;
    previousMagnitude_ = magnitude;
    return true;
  }

 private:
  static constexpr int32_t kLevelThresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};
  const CorEntropyTables& tables_ = CorGetEntropyTables();
  Sink& sink_;
  CorCoderStats* stats_;
  int32_t previousRun_ = 4;
  int32_t previousMagnitude_ = 2;
};

// Codes one component into the sink.
template <typename Sink>
void CodeComponent(Sink& sink, CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance,
                   int32_t N, const uint8_t* scan, const uint8_t* inverse) {
  *stats = CorCoderStats{};
  if (N <= 0) return;
  CoefficientCoder<Sink> coder(sink, stats);
  if (!coder.codeDc(firstBlock, blockDistance, N)) return;

  const int32_t log2N = Log2(N);
  int32_t last = N - 1;  // last coded position; the first run counts from N
  if (N < 4 || N > 32) {
    // Scan index by scan index, block by block.
    for (int32_t i = 1; i < 64; ++i) {
      for (int32_t b = 0; b < N; ++b) {
        const uint16_t word = firstBlock[size_t(b) * size_t(blockDistance) + scan[i]];
        if ((word >> 1) == 0) continue;
        const int32_t p = (i << log2N) + b;
        if (!coder.codeLevel(p - last - 1, word)) return;
        last = p;
      }
    }
    return;
  }

  // Four blocks at a time: gather the coefficients of four blocks into coded
  // order (each raster position placed through the inverse table), then find
  // the non-zero positions of each group of 16 with a bit mask.
  uint16_t coded[64 * 32];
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
  const int32_t total = N << 6;
  for (int32_t base = N & ~15; base < total; base += 16) {
    uint32_t mask = 0;
    for (int32_t j = 0; j < 16; ++j) mask |= uint32_t(coded[base + j] > 1) << j;  // magnitude != 0
    if (base < N) mask &= ~((uint32_t(1) << (N - base)) - 1);                     // DC positions
    while (mask) {
      const int32_t p = base + __builtin_ctz(mask);
      mask &= mask - 1;
      if (!coder.codeLevel(p - last - 1, coded[p])) return;
      last = p;
    }
  }
}

}  // namespace

void CorBitWriterInit(CorBitWriter* writer, uint8_t* out, uint32_t capacityBytes) {
  capacityBytes &= ~uint32_t(3);
  const uint32_t first = capacityBytes < 8 ? capacityBytes : 8;
  writer->out = out;
  writer->accumulator = 0;
  writer->wordBits = int32_t(first * 8);
  writer->freeBits = writer->wordBits;
  writer->capacityLeft = capacityBytes - first;
  writer->bitsWritten = 0;
}

int32_t CorBitWriterPut(CorBitWriter* writer, uint32_t code, int32_t length) {
  if (length <= 0) return 1;
  if (length > 32) length = 32;
  const uint64_t value = uint64_t(code) & ((uint64_t(1) << length) - 1);
  if (length < writer->freeBits) {
    writer->freeBits -= length;
    writer->accumulator |= value << writer->freeBits;
    return 1;
  }
  const int32_t rest = length - writer->freeBits;
  if (writer->wordBits == 64 && writer->capacityLeft >= 8) {
    StoreWordAndStart(writer, value, rest, 64);
    return 1;
  }
  if (BitsAvailable(writer) < uint64_t(length)) {
    StorePendingAndClose(writer);
    return 0;
  }
  if (writer->capacityLeft == 0) {
    // Exactly fills the last word.
    writer->accumulator |= value;
    writer->freeBits = 0;
    return 1;
  }
  StoreWordAndStart(writer, value, rest, int32_t(writer->capacityLeft * 8));
  return 1;
}

uint32_t CorBitWriterFinish(CorBitWriter* writer) {
  StorePendingAndClose(writer);
  return (writer->bitsWritten + 7) >> 3;
}

void CorWriteCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance, int32_t N,
                          const uint8_t* scan, const uint8_t* inverse, CorBitWriter* writer) {
  CorCoderStats local;
  WriterSink sink{writer};
  CodeComponent(sink, stats ? stats : &local, firstBlock, blockDistance, N, scan, inverse);
}

uint32_t CorCountCoefficients(CorCoderStats* stats, const uint16_t* firstBlock, int32_t blockDistance,
                              int32_t N, const uint8_t* scan, const uint8_t* inverse) {
  CorCoderStats local;
  CounterSink sink;
  CodeComponent(sink, stats ? stats : &local, firstBlock, blockDistance, N, scan, inverse);
  return sink.bits;
}
