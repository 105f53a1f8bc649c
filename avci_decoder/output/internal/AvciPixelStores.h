// Shared pieces of the row writers' reference members: sample conversions,
// little-endian stores and the placement of block rows at full and quarter
// size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "avci_decoder/output/AvciOutputWriter.h"

namespace avci::out {

inline int32_t Sat8(int32_t v) { return std::clamp(v, 0, 255); }
inline uint8_t Clamp1To254(int32_t v) { return uint8_t(std::clamp(v, 1, 254)); }

inline void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = uint16_t(v);
  std::memcpy(p, &w, 2);
}
inline void StoreFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Multipliers of the float formats, rounded to single precision.
constexpr float kInv255 = float(1.0 / 255.0);
constexpr float kInv1020 = float(1.0 / 1020.0);
constexpr float kInv4080 = float(1.0 / 4080.0);

// Block rows to write (at most 16; none for a count below 1).
inline int RowsOf(const MbRowOutput& b) { return std::clamp(b.rowCount, 0, 16); }

// Calls put(line start, block row r) for the block rows at full size: row r on
// line y + r, or y + 2r for field rows; the line starts at column x.
template <class Put>
void ForFullRows(const MbRowOutput& b, int bytesPerPixel, Put put) {
  const int rows = RowsOf(b);
  for (int r = 0; r < rows; ++r) {
    const int64_t line = int64_t(b.y) + (int64_t(r) << b.fieldRows);
    put(b.pixels + line * b.rowBytes + int64_t(b.x) * bytesPerPixel, r);
  }
}

// Calls put(line start, block row, output line) for the output lines at
// quarter size: none for a bottom-field block; from line y / 2 and column
// x / 2, block rows 0, 2, 4, ... of a frame block and every row of a field
// block, below the row count.
template <class Put>
void ForQuarterRows(const MbRowOutput& b, int bytesPerPixel, Put put) {
  if (b.fieldRows && (b.y & 1)) return;
  const int rows = RowsOf(b);
  const int lines = b.fieldRows ? rows : (rows + 1) / 2;
  uint8_t* start = b.pixels + int64_t(b.y >> 1) * b.rowBytes + int64_t(b.x >> 1) * bytesPerPixel;
  for (int j = 0; j < lines; ++j) put(start + int64_t(j) * b.rowBytes, b.fieldRows ? j : 2 * j, j);
}

// Pixels of the 4:4:4:4 layouts.
inline void PutR408(uint8_t* d, int32_t y, int32_t cb, int32_t cr) {
  d[0] = 255;
  d[1] = uint8_t(y);
  d[2] = uint8_t(cb);
  d[3] = uint8_t(cr);
}
inline void PutY416(uint8_t* d, uint32_t y, uint32_t cb, uint32_t cr) {
  Store16(d, 65535);
  Store16(d + 2, y);
  Store16(d + 4, cb);
  Store16(d + 6, cr);
}
// Luma with its black level taken off in integer, then scaled.
inline void PutR4fl(uint8_t* d, int32_t y, int32_t cb, int32_t cr, int32_t black, float scale) {
  StoreFloat(d, 1.0f);
  StoreFloat(d + 4, float(y - black) * scale);
  StoreFloat(d + 8, float(cb) * scale);
  StoreFloat(d + 12, float(cr) * scale);
}

// 'r408' luma of an 8-bit value: the black level 16 taken off.
inline int32_t R408Luma(int32_t v8) { return std::max(Sat8(v8) - 16, 0); }
// A 10-bit sample rounded to 8 bits.
inline int32_t Round10To8(uint16_t s) { return (int32_t(s) + 2) >> 2; }

// The quarter-size '2vuy' and 'r408' writers of 4:2:2 and 4:2:0 blocks, which
// differ in the chroma row of each output line: chromaRow(block row, output
// line) gives it (rows of 8 Cb/Cr pairs). '2vuy': output pair i from luma
// samples 4i and 4i + 2 and chroma pair 2i; 'r408': pixel j from luma sample
// 2j and chroma pair j.
template <class Conv, class ChromaRow>
void QuarterTo2vuy(const MbRowOutput* b, Conv conv, ChromaRow chromaRow) {
  ForQuarterRows(*b, 2, [&](uint8_t* d, int r, int j) {
    const uint16_t* y = b->luma + 16 * r;
    const uint16_t* c = b->chroma + 16 * chromaRow(r, j);
    for (int i = 0; i < 4; ++i) {
      d[4 * i] = conv(c[4 * i]);
      d[4 * i + 1] = conv(y[4 * i]);
      d[4 * i + 2] = conv(c[4 * i + 1]);
      d[4 * i + 3] = conv(y[4 * i + 2]);
    }
  });
}

template <class Luma, class Chroma, class ChromaRow>
void QuarterToR408(const MbRowOutput* b, Luma luma, Chroma chroma, ChromaRow chromaRow) {
  ForQuarterRows(*b, 4, [&](uint8_t* d, int r, int j) {
    const uint16_t* y = b->luma + 16 * r;
    const uint16_t* c = b->chroma + 16 * chromaRow(r, j);
    for (int p = 0; p < 8; ++p) PutR408(d + 4 * p, luma(y[2 * p]), chroma(c[2 * p]), chroma(c[2 * p + 1]));
  });
}

}  // namespace avci::out
