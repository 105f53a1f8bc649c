// Reference members of the row writers for 4:2:0 blocks: 8 chroma rows of 8
// Cb/Cr pairs for 16 luma rows, interpolated vertically at full size, within
// the frame or within each field of an MBAFF pair. Every interpolated sample is
// S = wa a + wb b (wa + wb = 8) of two 10-bit samples of the same column.
#include "avci_decoder/output/AvciRowWriters.h"
#include "avci_decoder/output/internal/AvciPixelStores.h"

namespace avci {

using namespace out;

namespace {

// The chroma of one line: two rows of 8 pairs and their weights.
struct ChromaLine {
  const uint16_t* a;
  int32_t wa;
  const uint16_t* b;
  int32_t wb;
  int32_t S(int i) const { return wa * a[i] + wb * b[i]; }
};

// Progressive interpolation of block row r of R: row 0 and the last row from
// the nearest chroma row alone, the others 6:2 and 2:6 between the two chroma
// rows about them.
ChromaLine ProgressiveLine(const uint16_t* chroma, int r, int R) {
  const int m = (R + 1) / 2;  // chroma rows that cover the R luma rows
  auto row = [&](int k) { return chroma + 16 * k; };
  if (r == 0) return {row(0), 8, row(0), 0};
  if (r & 1) {
    const int k = (r - 1) / 2;
    return k + 1 < m ? ChromaLine{row(k), 6, row(k + 1), 2} : ChromaLine{row(k), 8, row(k), 0};
  }
  const int k = (r - 2) / 2;
  return k + 1 < m ? ChromaLine{row(k), 2, row(k + 1), 6} : ChromaLine{row(m - 1), 8, row(m - 1), 0};
}

// The rows of one field of an MBAFF pair that a call can see: F[k] for
// first <= k <= last.
struct FieldRows {
  const uint16_t* rows[8] = {};
  int first = 0, last = 7;
};

// Field line m of field p: top field 1:7 from the row above (m even) and 5:3
// to the row below (m odd); bottom field 3:5 and 7:1. A neighbour row the
// call cannot see is the row itself.
ChromaLine FieldLine(const FieldRows& f, int p, int m) {
  const int k = m >> 1;
  const uint16_t* own = f.rows[k];
  if ((m & 1) == 0) {
    const int w = p == 0 ? 1 : 3;
    return k - 1 >= f.first ? ChromaLine{f.rows[k - 1], w, own, 8 - w} : ChromaLine{own, 8, own, 0};
  }
  const int w = p == 0 ? 3 : 1;
  return k + 1 <= f.last ? ChromaLine{own, 8 - w, f.rows[k + 1], w} : ChromaLine{own, 8, own, 0};
}

// Calls put(line start, luma row, chroma line) for every line a progressive
// block writes.
template <class Put>
void ForProgressiveLines(const MbRowOutput& b, int bytesPerPixel, Put put) {
  const int R = RowsOf(b);
  for (int r = 0; r < R; ++r) {
    uint8_t* d = b.pixels + int64_t(b.y + r) * b.rowBytes + int64_t(b.x) * bytesPerPixel;
    put(d, b.luma + 16 * r, ProgressiveLine(b.chroma, r, R));
  }
}

// The same over an MBAFF pair: a field macroblock writes its field's lines; the
// top macroblock of a frame pair lines L0 to L15 with the field rows it holds
// (F[0] to F[3] of each field); the bottom one first rewrites L14 and L15 now
// that F[4] is known (with the top macroblock's rows, which lie before its own
// blocks), then its own lines from L16.
template <class Put>
void ForMbaffLines(const MbRowOutput& b, int bytesPerPixel, Put put) {
  const int R = RowsOf(b);
  auto line = [&](int64_t frameLine) {
    return b.pixels + frameLine * b.rowBytes + int64_t(b.x) * bytesPerPixel;
  };
  if (b.fieldRows) {
    FieldRows f;
    for (int k = 0; k < 8; ++k) f.rows[k] = b.chroma + 16 * k;
    const int p = b.y & 1;
    for (int r = 0; r < R; ++r) put(line(int64_t(b.y) + 2 * r), b.luma + 16 * r, FieldLine(f, p, r));
    return;
  }
  FieldRows f[2];
  const bool bottom = (b.y & 16) != 0;
  const uint16_t* top = bottom ? b.chroma - 128 : b.chroma;
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < 4; ++k) f[p].rows[k] = top + 16 * (2 * k + p);
    for (int k = 0; k < 4 && bottom; ++k) f[p].rows[4 + k] = b.chroma + 16 * (2 * k + p);
    f[p].last = bottom ? 7 : 3;
  }
  if (bottom) {
    for (int i = 14; i < 16; ++i)
      put(line(int64_t(b.y) - 16 + i), b.luma - 16 * (16 - i), FieldLine(f[i & 1], i & 1, i >> 1));
  }
  const int first = bottom ? 16 : 0;
  for (int r = 0; r < R; ++r) {
    const int i = first + r;
    put(line(int64_t(b.y) + r), b.luma + 16 * r, FieldLine(f[i & 1], i & 1, i >> 1));
  }
}

// Conversions of S and of a luma sample per destination format.
uint8_t Chroma8(int32_t S) { return Clamp1To254(Sat8((S + 16) >> 5)); }
uint32_t Chroma16(int32_t S) { return uint32_t((S + 4) >> 3) << 6; }
uint8_t Luma2vuy(uint16_t s) { return Clamp1To254(Sat8(Round10To8(s))); }

void Put2vuy(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int k = 0; k < 8; ++k) {
    d[4 * k] = Chroma8(c.S(2 * k));
    d[4 * k + 1] = Luma2vuy(y[2 * k]);
    d[4 * k + 2] = Chroma8(c.S(2 * k + 1));
    d[4 * k + 3] = Luma2vuy(y[2 * k + 1]);
  }
}

void PutR408Line(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int p = 0; p < 16; ++p)
    PutR408(d + 4 * p, R408Luma(Round10To8(y[p])), Chroma8(c.S(p & ~1)), Chroma8(c.S(p | 1)));
}

void PutY416Line(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int p = 0; p < 16; ++p)
    PutY416(d + 8 * p, uint32_t(y[p]) << 6, Chroma16(c.S(p & ~1)), Chroma16(c.S(p | 1)));
}

void PutR4flLine(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int p = 0; p < 16; ++p)
    PutR4fl(d + 16 * p, y[p], (c.S(p & ~1) + 4) >> 3, (c.S(p | 1) + 4) >> 3, 64, kInv1020);
}

void PutV216Line(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int k = 0; k < 8; ++k) {
    Store16(d + 8 * k, Chroma16(c.S(2 * k)));
    Store16(d + 8 * k + 2, uint32_t(y[2 * k]) << 6);
    Store16(d + 8 * k + 4, Chroma16(c.S(2 * k + 1)));
    Store16(d + 8 * k + 6, uint32_t(y[2 * k + 1]) << 6);
  }
}

// Quarter size: output lines 2i and 2i + 1 share chroma row 2i of a frame
// block, row i of a field block.
constexpr auto kQuarterChromaRow = [](int, int j) { return j & ~1; };
constexpr auto kQuarterFieldChromaRow = [](int, int j) { return j >> 1; };

}  // namespace

void Write420To2vuyFull(const MbRowOutput* b) { ForProgressiveLines(*b, 2, Put2vuy); }
void Write420To2vuyFullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 2, Put2vuy); }
void Write420ToR408Full(const MbRowOutput* b) { ForProgressiveLines(*b, 4, PutR408Line); }
void Write420ToR408FullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 4, PutR408Line); }
void Write420ToY416Full(const MbRowOutput* b) { ForProgressiveLines(*b, 8, PutY416Line); }
void Write420ToY416FullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 8, PutY416Line); }
void Write420ToR4flFull(const MbRowOutput* b) { ForProgressiveLines(*b, 16, PutR4flLine); }
void Write420ToR4flFullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 16, PutR4flLine); }
void Write420ToV216Full(const MbRowOutput* b) { ForProgressiveLines(*b, 4, PutV216Line); }
void Write420ToV216FullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 4, PutV216Line); }

void Write420To2vuyQuarter(const MbRowOutput* b) {
  const auto conv = [](uint16_t s) { return Clamp1To254(Round10To8(s)); };
  if (b->fieldRows) {
    QuarterTo2vuy(b, conv, kQuarterFieldChromaRow);
  } else {
    QuarterTo2vuy(b, conv, kQuarterChromaRow);
  }
}

void Write420ToR408Quarter(const MbRowOutput* b) {
  const auto luma = [](uint16_t s) { return R408Luma(Round10To8(s)); };
  const auto chroma = [](uint16_t s) { return Sat8(Round10To8(s)); };
  if (b->fieldRows) {
    QuarterToR408(b, luma, chroma, kQuarterFieldChromaRow);
  } else {
    QuarterToR408(b, luma, chroma, kQuarterChromaRow);
  }
}

}  // namespace avci
