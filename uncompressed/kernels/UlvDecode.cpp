// Reference members of the decoders of v210 and 2vuy frames: to '2vuy',
// 'r408', 'b64a' and 'r4fl' at full size, half height (by the source step)
// and half size, and the BT.709 to BT.601 conversion of 2vuy rows. Full-size
// routines round 10-bit samples to 8 bits ((v + 2) / 4), half-size ones take
// the upper eight bits (v / 4).
#include <cmath>
#include <cstring>
#include <vector>

#include "uncompressed/kernels/UlvMatrices.h"
#include "uncompressed/kernels/internal/UlvKernelSupport.h"

namespace ulv {
namespace {

// Sample i of a v210 row in word order (12 a group).
inline uint16_t SampleAt(const uint8_t* row, int64_t i) {
  // A group is 16 bytes holding four little-endian words with three 10-bit samples in each, lowest
  // bits first. Sample 16, for example, is sample 4 of group 1: it sits in that group's second
  // word (4 / 3 = 1) and is shifted down by 10 bits (4 % 3 = 1).
  const uint32_t word = LoadLE32(row + (i / 12) * kGroupBytes + ((i % 12) / 3) * 4);
  return uint16_t((word >> (10 * ((i % 12) % 3))) & 0x3FF);
}
// A group covers six pixels, so x / 6 picks the group and the table gives the luma's place among
// its 12 samples. Pixel 8 reads sample 12 + kLumaAt[2].
inline uint16_t LumaAt(const uint8_t* row, int64_t x) { return SampleAt(row, 12 * (x / 6) + kLumaAt[x % 6]); }
// Chroma is indexed by pixel pair, three to a group; callers pass x / 2, not x. Pair 4 is the
// second pair of group 1.
inline uint16_t CbAt(const uint8_t* row, int64_t pair) {
  return SampleAt(row, 12 * (pair / 3) + kCbAt[pair % 3]);
}
inline uint16_t CrAt(const uint8_t* row, int64_t pair) {
  return SampleAt(row, 12 * (pair / 3) + kCrAt[pair % 3]);
}

// The chroma codes of pixel x for the 4:4:4 destinations: an even pixel its
// pair's, an odd pixel both neighbouring pairs' (the last pair of the row,
// without a next pair, its own twice).
struct ChromaPair {
  // The A codes belong to the pixel's own pair and the B codes to the following one. For even
  // pixels B merely repeats A, so callers read B for odd pixels.
  int32_t cbA, crA, cbB, crB;
};
inline ChromaPair ChromaOf(const uint8_t* row, int64_t x, int32_t width) {
  const int64_t k = x / 2;
  ChromaPair c{CbAt(row, k), CrAt(row, k), 0, 0};
  // The bound keeps the read inside the row. With width 6, pixel 3 (pair 1) may look at pair 2
  // because 4 < 6, while pixel 5 would need pair 3 (6 < 6 fails) and so uses its own pair twice.
  const bool next = (x & 1) != 0 && 2 * (k + 1) < width;
  c.cbB = next ? CbAt(row, k + 1) : c.cbA;
  c.crB = next ? CrAt(row, k + 1) : c.crA;
  return c;
}

// Without the limit the top codes would wrap to 0 in the byte: 1023 gives 1025 / 4 = 256. Callers
// pass 254 for luma, which keeps 255 out of the output, and 255 where the full byte range is
// wanted.
inline uint8_t Round10To8(int32_t v, int32_t limit) {
  const int32_t r = (v + 2) / 4;
  return uint8_t(r > limit ? limit : r);
}

// Both formats store samples in the order Cb, Y, Cr, Y, so the unpacked group can be written
// straight through without sorting luma from chroma. Note the argument order: the source step
// comes before the destination, unlike the other v210 decoders here.
int32_t v210To2vuyReference(const uint8_t* src, int32_t step, uint8_t* dst, int32_t drb, int32_t width,
                            int32_t rows) {
  // Empty work is answered as done before the strides are examined, so a zero width with a useless
  // stride is not an error.
  if (width <= 0 || rows <= 0) return kUlvDone;
  if (V210RowBytes(width) > step || 2 * int64_t(width) > drb) return kUlvRefused;
  const int64_t bytes = 2 * int64_t(width);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int64_t g = 0; g * 12 < bytes; ++g) {
      uint16_t samples[12];
      UnpackGroup(s + g * kGroupBytes, samples);
      // The last group may be partial. Width 8 needs 16 bytes: group 0 writes 12 and group 1
      // writes the remaining 4, leaving bytes beyond the row untouched.
      const int64_t n = bytes - g * 12 < 12 ? bytes - g * 12 : 12;
      // The 254 limit covers the chroma samples too, whereas the adjusted routine limits
      // unconverted chroma at 255. Codes from 1018 up therefore all come out as 254 here.
      for (int64_t i = 0; i < n; ++i) d[g * 12 + i] = Round10To8(samples[i], 254);
    }
  }
  return kUlvDone;
}

// Works a group at a time, as three pixel pairs: matrix or plain rounding first, then the luma
// table, then the bytes in 2vuy order. The table is indexed with the finished 8-bit luma, so it
// has to describe the converted picture, not the source.
int32_t v210To2vuyAdjustedReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                                    int32_t start, int32_t width, const uint8_t* lumaTable,
                                    int32_t bt709To601) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!RowsFit(V210RowBytes(width), step, 2 * int64_t(width), drb)) return kUlvRefused;
  const Ulv709To601Integer& m = kUlv709To601Integer;
  const int64_t bytes = 2 * int64_t(width);
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int64_t g = 0; g * 12 < bytes; ++g) {
      uint16_t v[12];
      UnpackGroup(s + g * kGroupBytes, v);
      uint8_t out[12];
      for (int k = 0; k < 3; ++k) {
        const int32_t cb = v[kCbAt[k]], cr = v[kCrAt[k]];
        const int32_t y[2] = {v[kLumaAt[2 * k]], v[kLumaAt[2 * k + 1]]};
        uint8_t y8[2], cb8, cr8;
        if (bt709To601) {
          // Chroma is centred on zero before the matrix. The 64-bit type carries into the products
          // below, whose coefficients are scaled by 1000000.
          const int64_t cbp = cb - 512, crp = cr - 512;
          for (int i = 0; i < 2; ++i) {
            // The matrix term is divided down before luma is added, and the 2 rounds the later
            // division by 4. With neutral chroma (512, 512) the term is zero, so luma 940 gives
            // 942 / 4 = 235.
            const int64_t t = y[i] + (m.yFromCb * cbp + m.yFromCr * crp) / 1000000 + 2;
            // Converted luma is held to 1..254. A quotient of 0 is raised to 1, and a negative sum
            // goes straight to 1 because its cast to a byte would wrap.
            y8[i] = t > 1019 ? 254 : t < 0 ? 1 : (t / 4 == 0 ? 1 : uint8_t(t / 4));
          }
          // 514 is the 512 centre plus 2 for rounding, so neutral chroma yields 514 / 4 = 128.
          const int64_t u = (m.cbFromCb * cbp + m.cbFromCr * crp) / 1000000 + 514;
          const int64_t w = (m.crFromCr * crp + m.crFromCb * cbp) / 1000000 + 514;
          // C++ division truncates towards zero, so negative sums take a separate path that rounds
          // down: -5 becomes -2 instead of -1. The clamp below then turns every negative quotient
          // into 0.
          const int64_t u8 = u >= 0 ? u / 4 : -((-u + 3) / 4), w8 = w >= 0 ? w / 4 : -((-w + 3) / 4);
          cb8 = uint8_t(u8 < 0 ? 0 : u8 > 255 ? 255 : u8);
          cr8 = uint8_t(w8 < 0 ? 0 : w8 > 255 ? 255 : w8);
        } else {
          y8[0] = Round10To8(y[0], 254);
          y8[1] = Round10To8(y[1], 254);
          cb8 = Round10To8(cb, 255);
          cr8 = Round10To8(cr, 255);
        }
        // Chroma bypasses the table. The index is at most 254 on both paths, so 256 entries
        // suffice.
        if (lumaTable != nullptr) {
          y8[0] = lumaTable[y8[0]];
          y8[1] = lumaTable[y8[1]];
        }
        out[4 * k] = cb8;
        out[4 * k + 1] = y8[0];
        out[4 * k + 2] = cr8;
        out[4 * k + 3] = y8[1];
      }
      const int64_t n = bytes - g * 12 < 12 ? bytes - g * 12 : 12;
      // The group is assembled in a local buffer because a row may end inside it; at width 8 the
      // second group has only 4 bytes to deliver.
      std::memcpy(d + g * 12, out, size_t(n));
    }
  }
  return kUlvDone;
}

// r408: A 255, luma (Y - 64) rounded and never below 0, chroma rounded and
// limited to 255 (odd pixels: the mean of both pairs, rounded up).
int32_t v210Tor408Reference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                            int32_t start, int32_t width) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!RowsFit(V210RowBytes(width), step, 4 * int64_t(width), drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t y = LumaAt(s, x);
      const ChromaPair c = ChromaOf(s, x, width);
      d[4 * x] = 255;
      // 62 is the offset 64 less the rounding 2, folded into one subtraction. Code 940 gives 878 /
      // 4 = 219. Codes below 62 must be caught first, since the negative difference would wrap in
      // the byte.
      d[4 * x + 1] = uint8_t(y >= 62 ? (y - 62) / 4 : 0);
      if ((x & 1) == 0) {
        d[4 * x + 2] = Round10To8(c.cbA, 255);
        d[4 * x + 3] = Round10To8(c.crA, 255);
      } else {
        // Each code gets its rounding 2 before the mean is taken, and the 1 rounds that mean up.
        // Codes 512 and 516 give 1033 / 2 = 516, then 129. When both pairs are the same the result
        // equals the even-pixel rounding, so the last pixel of a row needs no case of its own.
        const int32_t cb = ((c.cbA + 2 + c.cbB + 2 + 1) / 2) / 4, cr = ((c.crA + 2 + c.crB + 2 + 1) / 2) / 4;
        d[4 * x + 2] = uint8_t(cb > 255 ? 255 : cb);
        d[4 * x + 3] = uint8_t(cr > 255 ? 255 : cr);
      }
    }
  }
  return kUlvDone;
}

// The order of the tests matters: a NaN fails both comparisons and lands on 0, so the conversion
// to an integer never sees an unrepresentable value. Fractions are cut off, not rounded.
inline uint16_t ClampTo16(double v) { return uint16_t(v >= 65535.0 ? 65535.0 : v > 0.0 ? v : 0.0); }

// b64a through the 10-bit inverse matrix in single precision; with a gamma
// exponent, through a 1024-entry table with linear interpolation, and the
// row's last one to six pixels through the power function.
int32_t v210ToRGB16Reference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                             int32_t start, int32_t width, double gamma, int32_t bt709) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!RowsFit(V210RowBytes(width), step, 8 * int64_t(width), drb)) return kUlvRefused;
  const UlvInverse10& m = bt709 ? kUlvInverse10Bt709 : kUlvInverse10Bt601;
  const bool withGamma = GammaRequested(gamma);
  std::vector<float> G, D;
  if (withGamma) {
    // The table holds the curve at the 1024 points i / 1023, scaled to 16 bits, and D holds the
    // step to the following point. It is built once per call, so small row ranges pay for the
    // whole table each time.
    G.resize(1024);
    D.resize(1024);
    for (int i = 0; i < 1024; ++i) G[size_t(i)] = float(65535.0 * std::pow(i / 1023.0, gamma));
    for (int i = 0; i < 1023; ++i) D[size_t(i)] = G[size_t(i) + 1] - G[size_t(i)];
    // The last point has no successor. A difference is still stored so that index 1023, reached by
    // full-scale components, reads a defined value; its fraction is 0 there, so the value does not
    // alter the result.
    D[1023] = D[1022];
  }
  // First pixel of the row's last group, full or partial: width 8 gives 8 - 2 = 6, and width 12
  // gives 12 - 6 = 6. Pixels from here on take the exact power function, so results can differ
  // slightly from the interpolated ones before them.
  const int32_t lastStart = width - ((width - 1) % 6 + 1);
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int32_t x = 0; x < width; ++x) {
      const ChromaPair c = ChromaOf(s, x, width);
      // The odd-pixel mean keeps its half, unlike the integer means used for r408 and r4fl: codes
      // 512 and 513 give 512.5.
      const float cbCode = (x & 1) ? (float(c.cbA) + float(c.cbB)) / 2.0f : float(c.cbA);
      const float crCode = (x & 1) ? (float(c.crA) + float(c.crB)) / 2.0f : float(c.crA);
      const float y = float(LumaAt(s, x)) - m.offset[0], cb = cbCode - m.offset[1], cr = crCode - m.offset[2];
      StoreBE16(d + 8 * x, 0xFFFF);
      for (int ch = 0; ch < 3; ++ch) {
        // The sum is formed luma and Cb first, then Cr. Float addition is not associative, so
        // regrouping the terms can change the last bit and with it the stored value.
        float v = m.luma[ch] * y + m.cb[ch] * cb;
        v = v + m.cr[ch] * cr;
        // Negative components have to go before the gamma paths: a fractional power of a negative
        // number is NaN, and the table index would fall below 0. Written as a negated test, it
        // catches NaN as well.
        if (!(v >= 0.0f)) v = 0.0f;
        uint16_t out;
        if (!withGamma) {
          // Scaled values are truncated, so 0.5 becomes 32767. The comparison comes before the
          // cast because components above 1.0 are still possible here.
          const float scaled = v * 65535.0f;
          out = uint16_t(scaled >= 65535.0f ? 65535 : int32_t(scaled));
        } else if (x >= lastStart) {
          out = ClampTo16(65535.0 * std::pow(double(v), gamma));
        } else {
          // Limiting to 1023 keeps the index inside the table. A component of 0.5 gives 511.5,
          // which is G[511] plus half of D[511].
          const float at = v > 1.0f ? 1023.0f : v * 1023.0f;
          const int32_t i = int32_t(std::floor(at));
          out = ClampTo16(G[size_t(i)] + (at - float(i)) * D[size_t(i)]);
        }
        StoreBE16(d + 8 * x + 2 + 2 * ch, out);
      }
    }
  }
  return kUlvDone;
}

// r4fl: A 1.0, Y (code - 64) / 1020, Cb and Cr code / 1020.
int32_t v210ToR4flReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                            int32_t start, int32_t width) {
  if (width <= 0 || end <= start) return kUlvDone;
  if (!RowsFit(V210RowBytes(width), step, 16 * int64_t(width), drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int32_t x = 0; x < width; ++x) {
      const ChromaPair c = ChromaOf(s, x, width);
      // The mean is an integer one, rounded up, taken before scaling: 512 and 513 give 513.
      const int32_t cb = (x & 1) ? (c.cbA + c.cbB + 1) / 2 : c.cbA;
      const int32_t cr = (x & 1) ? (c.crA + c.crB + 1) / 2 : c.crA;
      // The luma product is computed in double and narrowed afterwards, while chroma is multiplied
      // in single precision; making them alike could change the last bit. Nothing is clamped, so
      // luma codes below 64 come out negative.
      const float v[4] = {1.0f, float((int32_t(LumaAt(s, x)) - 64) * 0.0009803922148421407),
                          float(cb) * 0.0009803922f, float(cr) * 0.0009803922f};
      std::memcpy(d + 16 * x, v, 16);
    }
  }
  return kUlvDone;
}

// Half size: destination pair j takes the lumas of source pixels 4j and
// 4j + 2 and the chroma of source pair 2j.
int32_t v210To2vuyHalfReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                                int32_t start, int32_t width) {
  // Tested before the empty-work check, so unusable pointers or steps are refused even when there
  // are no pixels to convert.
  if (!V210SourceUsable(src, dst, step)) return kUlvRefused;
  // Four source pixels make one destination pair, and a remainder is dropped: width 10 gives 2
  // pairs, reading pixels 0 to 7. The row check below accordingly asks only for the bytes of those
  // whole quads.
  const int32_t pairs = width > 0 ? width / 4 : 0;
  if (pairs == 0 || end <= start) return kUlvDone;
  if (!RowsFit(V210RowBytes(4 * pairs), step, 4 * int64_t(pairs), drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int32_t j = 0; j < pairs; ++j) {
      // Pair j = 1 takes chroma from source pair 2 and luma from pixels 4 and 6. Samples are
      // picked, not averaged, so the pixels between them leave no trace.
      d[4 * j] = uint8_t(CbAt(s, 2 * j) >> 2);
      d[4 * j + 1] = uint8_t(LumaAt(s, 4 * j) >> 2);
      d[4 * j + 2] = uint8_t(CrAt(s, 2 * j) >> 2);
      d[4 * j + 3] = uint8_t(LumaAt(s, 4 * j + 2) >> 2);
    }
  }
  return kUlvDone;
}

// Half size to r408: destination pixel k takes the luma of source pixel 2k
// and the chroma of source pair k.
int32_t v210Tor408HalfReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                                int32_t start, int32_t width) {
  if (!V210SourceUsable(src, dst, step)) return kUlvRefused;
  // Each destination pixel consumes one whole source pair and has chroma of its own, so no
  // interpolation between pairs is needed. An odd last source pixel is dropped.
  const int32_t pixels = width > 0 ? width / 2 : 0;
  if (pixels == 0 || end <= start) return kUlvDone;
  if (!RowsFit(V210RowBytes(2 * pixels), step, 4 * int64_t(pixels), drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int32_t k = 0; k < pixels; ++k) {
      // Luma is cut to 8 bits before 16 is taken off: code 940 gives 235 - 16 = 219. Darker codes
      // go negative and are held at 0.
      const int32_t y = (LumaAt(s, 2 * k) >> 2) - 16;
      d[4 * k] = 255;
      d[4 * k + 1] = uint8_t(y < 0 ? 0 : y);
      d[4 * k + 2] = uint8_t(CbAt(s, k) >> 2);
      d[4 * k + 3] = uint8_t(CrAt(s, k) >> 2);
    }
  }
  return kUlvDone;
}

int32_t TwovuyTo2vuyHalfReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                                  int32_t start, int32_t width) {
  if (!TwovuySourceUsable(src, dst)) return kUlvRefused;
  const int32_t pairs = width > 0 ? width / 4 : 0;
  if (pairs == 0 || end <= start) return kUlvDone;
  if (!RowsFit(8 * int64_t(pairs), step, 4 * int64_t(pairs), drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int32_t j = 0; j < pairs; ++j) {
      d[4 * j] = s[8 * j];
      d[4 * j + 1] = s[8 * j + 1];
      d[4 * j + 2] = s[8 * j + 2];
      // Eight source bytes carry four pixels, with luma at offsets 1, 3, 5 and 7. Offset 5 is
      // pixel 2, the even pixel of the second pair, whose chroma is discarded.
      d[4 * j + 3] = s[8 * j + 5];
    }
  }
  return kUlvDone;
}

// The comparison stops values under 16 from wrapping round to bright ones; 235 becomes 219.
inline uint8_t LumaLess16(uint8_t y) { return uint8_t(y > 16 ? y - 16 : 0); }

int32_t TwovuyTor408HalfReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                                  int32_t start, int32_t width) {
  if (!TwovuySourceUsable(src, dst)) return kUlvRefused;
  const int32_t quads = width > 0 ? width / 4 : 0;
  if (quads == 0 || end <= start) return kUlvDone;
  if (!RowsFit(8 * int64_t(quads), step, 8 * int64_t(quads), drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    for (int32_t j = 0; j < quads; ++j) {
      const uint8_t* q = s + 8 * j;
      // Four source pixels become two r408 pixels in the order A, Y, Cb, Cr, each built from the
      // first pixel of a source pair. Both sides use 8 bytes per quad, which is why the row check
      // asks the same of each stride.
      const uint8_t out[8] = {255, LumaLess16(q[1]), q[0], q[2], 255, LumaLess16(q[5]), q[4], q[6]};
      std::memcpy(d + 8 * j, out, 8);
    }
  }
  return kUlvDone;
}

// 2vuy to r408 at full size; odd pixels take the mean of both pairs' chroma,
// truncated (roundUp 0) or rounded up (1). The last whole pair keeps its own
// chroma; on an odd width the last pixel repeats the one before it.
int32_t TwovuyTor408Rows(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                         int32_t start, int32_t width, int32_t roundUp) {
  if (width <= 0 || end <= start) return kUlvDone;
  const int32_t pairs = width / 2;
  // A single pixel still needs its whole 4-byte pair, since Cr follows the first luma. For other
  // odd widths the last, unpaired pixel is not read: width 5 needs 8 bytes.
  const int64_t read = width == 1 ? 4 : 4 * int64_t(pairs);
  if (!RowsFit(read, step, 4 * int64_t(width), drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r) {
    const uint8_t* s = src + int64_t(r) * step;
    uint8_t* d = dst + int64_t(r) * drb;
    if (width == 1) {
      const uint8_t out[4] = {255, LumaLess16(s[1]), s[0], s[2]};
      std::memcpy(d, out, 4);
      continue;
    }
    for (int32_t k = 0; k < pairs; ++k) {
      const uint8_t* p = s + 4 * k;
      // Pointing the last pair at itself makes the mean return its own chroma under either
      // rounding, because (2c + 1) / 2 is c again. For differing pairs, 100 and 103 give 101
      // truncated and 102 rounded up.
      const uint8_t* n = k + 1 < pairs ? p + 4 : p;
      const uint8_t out[8] = {255,
                              LumaLess16(p[1]),
                              p[0],
                              p[2],
                              255,
                              LumaLess16(p[3]),
                              uint8_t((p[0] + n[0] + roundUp) / 2),
                              uint8_t((p[2] + n[2] + roundUp) / 2)};
      std::memcpy(d + 8 * k, out, 8);
    }
    // Copies the pixel finished just before, so it has to follow the pair loop. At width 5, bytes
    // 12 to 15 are repeated at 16 to 19.
    if (width & 1) std::memcpy(d + 4 * (width - 1), d + 4 * (width - 2), 4);
  }
  return kUlvDone;
}

int32_t TwovuyTor408Reference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                              int32_t start, int32_t width) {
  return TwovuyTor408Rows(src, dst, step, drb, end, start, width, 0);
}
// Differs from the plain member in two ways: it tests the pointers first, even for empty work, and
// it rounds the odd-pixel chroma mean up.
int32_t TwovuyTor408FrameReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb, int32_t end,
                                   int32_t start, int32_t width) {
  if (!TwovuySourceUsable(src, dst)) return kUlvRefused;
  return TwovuyTor408Rows(src, dst, step, drb, end, start, width, 1);
}

// BT.709 to BT.601 on whole 2vuy pairs, in single precision.
void Convert709To601Pairs(uint8_t* dst, const uint8_t* src, int64_t pairs) {
  const Ulv709To601& m = kUlv709To601;
  // Both limiters work on the truncated integer, so the rounding half must already be in the value
  // passed in. Luma is kept within 1..254, chroma may use the whole byte.
  auto luma = [](float v) {
    const int32_t t = TruncateToInt32(v);
    return uint8_t(t < 1 ? 1 : t > 254 ? 254 : t);
  };
  auto chroma = [](float v) {
    const int32_t t = TruncateToInt32(v);
    return uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
  };
  for (int64_t k = 0; k < pairs; ++k) {
    const uint8_t* p = src + 4 * k;
    const float cb = float(p[0]) - 128.0f, cr = float(p[2]) - 128.0f;
    uint8_t out[4];
    for (int i = 0; i < 2; ++i) {
      // With neutral chroma both matrix terms vanish and luma passes through: 100 becomes 100.5
      // and truncates to 100. The two-step sum fixes the order of the float roundings.
      float y = float(p[1 + 2 * i]) + m.yFromCb * cb;
      y = y + m.yFromCr * cr;
      out[1 + 2 * i] = luma(y + 0.5f);
    }
    float u = m.cbFromCb * cb + m.cbFromCr * cr;
    float w = m.crFromCr * cr + m.crFromCb * cb;
    // 128.5 restores the chroma centre and adds the rounding half in one go.
    out[0] = chroma(u + 128.5f);
    out[2] = chroma(w + 128.5f);
    std::memcpy(dst + 4 * k, out, 4);
  }
}

// The destination is the first argument, as with memcpy. One to three bytes after the last whole
// pair are neither converted nor copied; that case prints a message but still answers kUlvDone.
int32_t memcpy2vuy709to2vuy601Reference(uint8_t* dst, const uint8_t* src, int32_t byteCount) {
  if (!TwovuySourceUsable(src, dst)) return kUlvRefused;
  if (byteCount < 0) return kUlvRefused;
  Convert709To601Pairs(dst, src, byteCount / 4);
  if (byteCount % 4 != 0)
    std::fputs("ERROR memcpy2vuy709to2vuy601 not aligned (should have never happened)\n", stderr);
  return kUlvDone;
}

int32_t memcpy2vuy709to2vuy601FrameReference(const uint8_t* src, uint8_t* dst, int32_t step, int32_t drb,
                                             int32_t end, int32_t start, int32_t width) {
  if (!TwovuySourceUsable(src, dst)) return kUlvRefused;
  if (width <= 0 || end <= start) return kUlvDone;
  // Only whole pairs are converted, and both strides are checked for just those bytes: width 7
  // means 3 pairs, 12 bytes per row.
  const int64_t pairs = width / 2;
  if (!RowsFit(4 * pairs, step, 4 * pairs, drb)) return kUlvRefused;
  for (int32_t r = start; r < end; ++r)
    Convert709To601Pairs(dst + int64_t(r) * drb, src + int64_t(r) * step, pairs);
  return kUlvDone;
}

}  // namespace

// Assigns its slots unconditionally, so it has to run before InitDecodeSse2 or it would undo the
// vector members.
void InitDecode(UlvDsp* dsp) {
  dsp->v210To2vuy_scalar = v210To2vuyReference;
  dsp->v210To2vuyAdjusted_scalar = v210To2vuyAdjustedReference;
  dsp->v210Tor408_scalar = v210Tor408Reference;
  dsp->v210ToRGB16_scalar = v210ToRGB16Reference;
  dsp->v210ToR4fl_scalar = v210ToR4flReference;
  dsp->v210To2vuyHalf = v210To2vuyHalfReference;
  dsp->v210Tor408Half = v210Tor408HalfReference;
  dsp->TwovuyTo2vuyHalf = TwovuyTo2vuyHalfReference;
  dsp->TwovuyTor408Half = TwovuyTor408HalfReference;
  dsp->TwovuyTor408 = TwovuyTor408Reference;
  dsp->TwovuyTor408Frame = TwovuyTor408FrameReference;
  dsp->memcpy2vuy709to2vuy601 = memcpy2vuy709to2vuy601Reference;
  dsp->memcpy2vuy709to2vuy601Frame = memcpy2vuy709to2vuy601FrameReference;
}

}  // namespace ulv
