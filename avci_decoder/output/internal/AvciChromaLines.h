// The lines a 4:2:0 row writer writes at full size and the chroma each takes:
// within the frame, or within each field over the two macroblocks of an MBAFF
// pair. Every interpolated sample is S = wa a + wb b (wa + wb = 8) of two
// 10-bit samples of the same column. Shared by the reference and the vector
// members, which differ only in how they convert a line.
#pragma once

#include <cstdint>

#include "avci_decoder/output/AvciOutputWriter.h"
#include "avci_decoder/output/internal/AvciPixelStores.h"

namespace avci::out {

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
inline ChromaLine ProgressiveLine(const uint16_t* chroma, int r, int R) {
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
inline ChromaLine FieldLine(const FieldRows& f, int p, int m) {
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

}  // namespace avci::out
