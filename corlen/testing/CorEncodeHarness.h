// Encoding helpers for tests: generated picture content, source pictures in
// the accepted pixel formats, encode and decode round trips and PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "corlen/decoder/CorDecoder.h"
#include "corlen/encoder/CorEncoder.h"
#include "corlen/testing/CorDecodeHarness.h"

// Builds synthetic pictures, packs them into the encoder's source formats, encodes and decodes
// them, and measures the difference. CorMakePicture supplies planes of doubles, which
// CorMakeSource or CorMakeAnySource turn into bytes; the latter also returns the values those
// bytes stand for after rounding. CorParamsFor and CorRunEncode produce a frame, CorDecodeTo or
// CorDecodePlanes bring it back, and CorPsnr2vuy or CorPlanePsnr score it. The helpers share no
// state, and each decode uses a fresh decoder, so runs do not affect one another.
enum class CorContent { Gradient, Edges, Texture, ZonePlate, Noise };

// One picture in 8-bit-equivalent video-range YCbCr 4:4:4, as doubles.
struct CorPicture {
  int32_t width = 0, height = 0;
  std::vector<double> y, cb, cr, a;  // a: alpha 0..1

  // Gives write access for tests that place their own values; x and r must lie inside the picture.
  // Values written here bypass the video-range clamp of CorMakePicture and are limited only when
  // packed.
  double& Y(int32_t x, int32_t r) { return y[size_t(r) * size_t(width) + size_t(x)]; }
};

// The seed matters for Noise alone; the other contents depend on nothing but position and size.
inline CorPicture CorMakePicture(CorContent content, int32_t width, int32_t height, uint32_t seed = 1) {
  CorPicture p;
  p.width = width;
  p.height = height;
  const size_t n = size_t(width) * size_t(height);
  p.y.resize(n);
  p.cb.resize(n);
  p.cr.resize(n);
  p.a.resize(n);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  const double pi = 3.14159265358979323846;
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(r) * size_t(width) + size_t(x);
      // A picture one pixel wide or high would divide zero by zero, so its ramp stays at 0.
      const double u = width > 1 ? double(x) / (width - 1) : 0, v = height > 1 ? double(r) / (height - 1) : 0;
      double Y = 0, Cb = 128, Cr = 128;
      switch (content) {
        // Reaches the ends of video range: Cb runs from 16 to 240 along a row and Cr from 240 down
        // to 16 over the height.
        case CorContent::Gradient:
          Y = 16 + 219 * (0.5 * u + 0.5 * v);
          Cb = 16 + 224 * u;
          Cr = 240 - 224 * v;
          break;
        case CorContent::Edges: {
          // The cell sizes are not multiples of 16, so edges wander through the macroblocks: the
          // luma edges at 37, 74 and 111 lie 5, 10 and 15 pixels into theirs.
          const bool a = ((x / 37) + (r / 29)) % 2 == 0;
          Y = a ? 40 : 200;
          Cb = (x / 53) % 2 ? 90 : 170;
          Cr = (r / 41) % 2 ? 100 : 160;
          break;
        }
        case CorContent::Texture:
          // The two waves together swing by at most 80, so luma stays within 48 to 208 and is not
          // flattened by the clamp below.
          Y = 128 + 50 * std::sin(x * 0.9) * std::cos(r * 0.7) + 30 * std::sin((x + r) * 0.31);
          Cb = 128 + 40 * std::sin(x * 0.23 + r * 0.05);
          Cr = 128 + 40 * std::cos(r * 0.19 - x * 0.03);
          break;
        case CorContent::ZonePlate: {
          const double dx = x - width / 2.0, dy = r - height / 2.0;
          // Detail gets finer away from the centre. The phase grows by pi * dx / width per pixel,
          // so at the left and right edges, where dx is half the width, a luma wave is four pixels
          // long.
          const double k = pi / std::max(width, 1) * 0.5;
          Y = 126 + 100 * std::cos(k * (dx * dx + dy * dy));
          Cb = 128 + 60 * std::cos(k * 0.5 * dx * dx);
          Cr = 128 + 60 * std::cos(k * 0.5 * dy * dy);
          break;
        }
        case CorContent::Noise:
          // Three draws per pixel in the order Y, Cb, Cr; another draw or another order would
          // change the whole picture for a given seed.
          Y = 16 + 219 * uni(rng);
          Cb = 16 + 224 * uni(rng);
          Cr = 16 + 224 * uni(rng);
          break;
      }
      p.y[i] = std::min(235.0, std::max(16.0, Y));
      p.cb[i] = std::min(240.0, std::max(16.0, Cb));
      p.cr[i] = std::min(240.0, std::max(16.0, Cr));
      // Mixes solid and varying alpha. In the first row pixels 0 to 6 are opaque, pixel 7 gives
      // 49, which is not below 48, and takes 7/255, and pixel 14 is opaque again.
      p.a[i] = (x * 7 + r * 3) % 97 < 48 ? 1.0 : double((x + 2 * r) % 256) / 255.0;
    }
  }
  return p;
}

// Limits before rounding, so the narrowing cast cannot wrap.
inline uint8_t CorTo8(double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v)))); }
// Takes the same 8-bit scale and multiplies by four: 16 becomes 64 and 235 becomes 940. Fractions
// of a quarter survive that CorTo8 would round away.
inline uint16_t CorTo10(double v) { return uint16_t(std::lround(std::min(1023.0, std::max(0.0, v * 4)))); }

// A source picture: its bytes and the record pointing at them.
struct CorSource {
  std::vector<uint8_t> bytes;
  // Points into bytes. Moving the struct keeps the pointer valid, because the vector's storage
  // moves along, but a copy would still point at the first object's storage.
  CorSourceImage image;
};

// Low byte first, as 'v216' and 'y416' store their words.
inline void CorPut16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Builds the picture in a pixel format ('2vuy', 'yuvs', 'v210', 'v216',
// 'y408', 'v408', 'y416'); extraRowBytes widens the rows.
inline CorSource CorMakeSource(const CorPicture& p, uint32_t format, int64_t extraRowBytes = 0) {
  CorSource s;
  const int32_t w = p.width, h = p.height;
  // Row sizes round up to whole pixel groups. Seven pixels take two 'v210' groups of six, 32
  // bytes, or four '2vuy' pairs, 16 bytes.
  int64_t rowBytes;
  if (format == kCorPixelV210)
    rowBytes = 16 * ((int64_t(w) + 5) / 6);
  else if (format == kCorPixel2vuy || format == kCorPixelYuvs)
    rowBytes = 2 * ((int64_t(w) + 1) & ~1);
  else if (format == kCorPixelV216)
    rowBytes = 4 * ((int64_t(w) + 1) & ~1);
  else if (format == kCorPixelY416)
    rowBytes = 8 * int64_t(w);
  else
    rowBytes = 4 * int64_t(w);
  rowBytes += extraRowBytes;
  // The spare bytes and the minimum of one row keep the base address on real storage even for a
  // picture without rows.
  s.bytes.assign(size_t(rowBytes) * size_t(std::max(h, 1)) + 16, 0);
  // Columns past the right edge repeat the last pixel, which fills a 'v210' group that reaches
  // beyond the width.
  auto at = [&](int32_t x, int32_t r) { return size_t(r) * size_t(w) + size_t(std::min(x, w - 1)); };
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* row = s.bytes.data() + size_t(r) * size_t(rowBytes);
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = at(x, r);
      // The odd column's chroma is dropped, not averaged. CorMakeAnySource and CorPsnr2vuy pick
      // the same even column and have to change with this line.
      const size_t e = at(x & ~1, r);  // the chroma of a pair is the even pixel's
      switch (format) {
        case kCorPixel2vuy: {
          uint8_t* q = row + (x >> 1) * 4;
          q[0] = CorTo8(p.cb[e]);
          q[2] = CorTo8(p.cr[e]);
          // Luma goes to byte 1 or 3 of the pair. With an odd width the last pair's second luma
          // stays zero.
          q[1 + 2 * (x & 1)] = CorTo8(p.y[i]);
          break;
        }
        case kCorPixelYuvs: {
          uint8_t* q = row + (x >> 1) * 4;
          q[1] = CorTo8(p.cb[e]);
          q[3] = CorTo8(p.cr[e]);
          q[2 * (x & 1)] = CorTo8(p.y[i]);
          break;
        }
        case kCorPixelV216: {
          uint8_t* q = row + (x >> 1) * 8;
          // Ten bits sit at the top of a 16-bit word: luma 940 is stored as 60160.
          CorPut16(q, uint32_t(CorTo10(p.cb[e])) << 6);
          CorPut16(q + 4, uint32_t(CorTo10(p.cr[e])) << 6);
          CorPut16(q + 2 + 4 * (x & 1), uint32_t(CorTo10(p.y[i])) << 6);
          break;
        }
        case kCorPixelY408: {
          uint8_t* q = row + x * 4;
          q[0] = CorTo8(p.a[i] * 255);
          q[1] = CorTo8(p.y[i]);
          q[2] = CorTo8(p.cb[i]);
          q[3] = CorTo8(p.cr[i]);
          break;
        }
        case kCorPixelV408: {
          uint8_t* q = row + x * 4;
          q[0] = CorTo8(p.cb[i]);
          q[1] = CorTo8(p.y[i]);
          q[2] = CorTo8(p.cr[i]);
          // Alpha is in video range here, 16 for clear and 235 for opaque, unlike the full-range
          // alpha of 'y408'.
          q[3] = CorTo8(16 + 219 * p.a[i]);
          break;
        }
        case kCorPixelY416: {
          uint8_t* q = row + x * 8;
          // Alpha uses all 16 bits, while the other three components carry ten bits and six zeros.
          CorPut16(q, uint32_t(std::lround(p.a[i] * 65535)));
          CorPut16(q + 2, uint32_t(CorTo10(p.y[i])) << 6);
          CorPut16(q + 4, uint32_t(CorTo10(p.cb[i])) << 6);
          CorPut16(q + 6, uint32_t(CorTo10(p.cr[i])) << 6);
          break;
        }
        default: break;
      }
    }
    // Packed in a pass of its own, because three components share a word and a pixel pair can
    // straddle two words; the switch above does nothing for this format.
    if (format == kCorPixelV210) {
      for (int32_t g = 0; g * 6 < w; ++g) {
        uint16_t v[12];
        for (int32_t k = 0; k < 6; ++k) {
          const size_t i = at(6 * g + k, r);
          const size_t e = at((6 * g + k) & ~1, r);
          // The twelve slots run Cb Y Cr Y. Luma takes the odd ones, and an even pixel k puts Cb
          // in slot 2k and Cr in 2k + 2, so pixel 4 fills 8 and 10.
          v[2 * k + 1] = CorTo10(p.y[i]);
          if ((k & 1) == 0) {
            v[2 * k] = CorTo10(p.cb[e]);
            v[2 * k + 2] = CorTo10(p.cr[e]);
          }
        }
        for (int32_t word = 0; word < 4; ++word) {
          // Three values per word from the low end, at bits 0, 10 and 20; the top two bits stay
          // zero.
          const uint32_t value =
              uint32_t(v[3 * word]) | uint32_t(v[3 * word + 1]) << 10 | uint32_t(v[3 * word + 2]) << 20;
          std::memcpy(row + 16 * g + 4 * word, &value, 4);
        }
      }
    }
  }
  s.image.baseAddress = s.bytes.data();
  s.image.bytesPerRow = rowBytes;
  s.image.pixelFormat = format;
  s.image.width = w;
  s.image.height = h;
  return s;
}

// Parameters as the callers fill them for a codec type.
inline CorEncodeParams CorParamsFor(uint32_t codecType, int32_t width, int32_t height, uint32_t format,
                                    int32_t fieldMode = 0) {
  CorEncodeParams params;
  params.rateControlMode = 4;
  CorProfileQuantParams(codecType, &params.quantIndex, &params.matrixIndex);
  params.maxFrameBytes = CorMaxFrameSize(codecType, width * height, format);
  // Widened to 64 bits so that the product cannot overflow; a limit of 688128 gives 611669.
  params.targetFrameBytes = int32_t(8LL * params.maxFrameBytes / 9);
  params.fieldMode = fieldMode;
  const bool source422 = format == kCorPixel2vuy || format == kCorPixelYuvs || format == kCorPixelV210 ||
                         format == kCorPixelV216;
  // Full chroma needs both a 4444 type and a source that has it; a 4444 type fed with 'v216' codes
  // 4:2:2.
  params.chromaFormat = CorIs422Profile(codecType) || source422 ? 2 : 3;
  // Matches the default matrix of CorMakeAnySource. A caller who builds an RGB source with another
  // matrix has to set the same code here.
  params.yCbCrMatrix = 1;
  return params;
}

struct CorEncodeResult {
  int32_t status = 0;
  int32_t size = 0;
  // Starts at a value that is neither 0 nor 1, so a test can tell whether the encoder wrote the
  // flag.
  uint8_t opaque = 0xEE;
  std::vector<uint8_t> frame;
};

inline CorEncodeResult CorRunEncode(CorEncoder& encoder, const CorSourceImage& image,
                                    const CorEncodeParams& params, int64_t capacity = -1) {
  CorEncodeResult r;
  // A negative capacity asks for a roomy buffer, 64 KiB above the frame limit, so an oversized
  // frame can show itself by its size.
  if (capacity < 0) capacity = int64_t(params.maxFrameBytes) + 65536;
  r.frame.assign(size_t(capacity), 0xCD);
  r.status = encoder.encodeFrame(&image, &params, r.frame.data(), int32_t(capacity), &r.size, &r.opaque);
  // After a failure the full buffer stays, 0xCD filling included, and shows what the encoder had
  // written.
  if (r.status == 0) r.frame.resize(size_t(r.size));
  return r;
}

// Decodes a frame into '2vuy' or 'y408' at full size; the rows hold whole macroblocks.
inline std::vector<uint8_t> CorDecodeTo(const std::vector<uint8_t>& frame, uint32_t format, int32_t width,
                                        int32_t height, int64_t* rowBytesOut, int32_t* result = nullptr,
                                        uint8_t* opaque = nullptr) {
  const int32_t bpp = format == kCorPixel2vuy ? 2 : 4;
  // The width is rounded up to 16 pixels: 100 pixels in '2vuy' take 112 * 2 = 224 bytes. The
  // caller needs this distance to step through the rows.
  const int64_t rowBytes = int64_t((width + 15) / 16) * 16 * bpp;
  std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(std::max(height, 1)) + 16, 0);
  CorDestImage dest;
  dest.baseAddress = pixels.data();
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = format;
  dest.width = width;
  dest.height = height;
  CorDataSegment piece{frame.data(), frame.size(), nullptr};
  CorDecoder decoder(0);
  uint8_t op = 0;
  // Mode 1 decodes without reduction, as CorModeLevels lists it.
  const int32_t res = decoder.decodeFrame(&piece, &dest, 1, false, &op);
  if (result) *result = res;
  if (opaque) *opaque = op;
  *rowBytesOut = rowBytes;
  // Returned whatever the outcome, so a caller has to pass result to tell a failed decode from a
  // dark picture.
  return pixels;
}

struct CorPsnr {
  double luma = 0, chroma = 0;
};

inline double CorPsnrOf(double sse, double count) {
  // 99 stands for "no difference" and also for "nothing to compare", which keeps both divisions
  // away from zero.
  if (count == 0) return 99;
  const double mse = sse / count;
  return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// PSNR of a decoded '2vuy' picture against the source's 8-bit values.
inline CorPsnr CorPsnr2vuy(const CorPicture& p, const std::vector<uint8_t>& decoded, int64_t rowBytes,
                           bool tenBit) {
  double sy = 0, sc = 0, ny = 0, nc = 0;
  // Rounds the reference as the source was packed. A value of 100.3 counts as 100.25 for a ten-bit
  // source and as 100 for an 8-bit one, so the encoder is not charged for rounding done
  // beforehand.
  auto ref = [&](double v) { return tenBit ? CorTo10(v) / 4.0 : double(CorTo8(v)); };
  for (int32_t r = 0; r < p.height; ++r) {
    const uint8_t* row = decoded.data() + size_t(r) * size_t(rowBytes);
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t i = size_t(r) * size_t(p.width) + size_t(x);
      const double dy = row[(x >> 1) * 4 + 1 + 2 * (x & 1)] - ref(p.y[i]);
      sy += dy * dy;
      ny += 1;
      if ((x & 1) == 0) {
        const double db = row[(x >> 1) * 4] - ref(p.cb[i]);
        const double dr = row[(x >> 1) * 4 + 2] - ref(p.cr[i]);
        sc += db * db + dr * dr;
        // Cb and Cr go into one sum, hence two samples per pair.
        nc += 2;
      }
    }
  }
  return {CorPsnrOf(sy, ny), CorPsnrOf(sc, nc)};
}

// ---------------------------------------------------------------- 4:4:4 and RGB sources

// Full-range RGB (0..1) of a video-range YCbCr sample under a matrix code.
inline void CorYCbCrToRgb(double Y, double Cb, double Cr, int32_t matrix, double* rgb) {
  // Code 1 selects the BT.709 weights and 9 those of BT.2020; any other code falls back to BT.601.
  // CorRgbToYCbCr must use the same choice to be the inverse.
  const double kr = matrix == 1 ? 0.2126 : matrix == 9 ? 0.2627 : 0.299;
  const double kb = matrix == 1 ? 0.0722 : matrix == 9 ? 0.0593 : 0.114;
  const double kg = 1 - kr - kb;
  const double y = (Y - 16) / 219, pb = (Cb - 128) / 224, pr = (Cr - 128) / 224;
  const double r = y + 2 * (1 - kr) * pr;
  const double b = y + 2 * (1 - kb) * pb;
  // Green follows from the luma equation once red and blue are known.
  const double g = (y - kr * r - kb * b) / kg;
  // Many YCbCr triples lie outside RGB and are clipped here, so going back does not always return
  // the input.
  rgb[0] = std::min(1.0, std::max(0.0, r));
  rgb[1] = std::min(1.0, std::max(0.0, g));
  rgb[2] = std::min(1.0, std::max(0.0, b));
}

// Video-range YCbCr of full-range RGB (0..1).
inline void CorRgbToYCbCr(const double* rgb, int32_t matrix, double* ycc) {
  const double kr = matrix == 1 ? 0.2126 : matrix == 9 ? 0.2627 : 0.299;
  const double kb = matrix == 1 ? 0.0722 : matrix == 9 ? 0.0593 : 0.114;
  const double kg = 1 - kr - kb;
  const double y = kr * rgb[0] + kg * rgb[1] + kb * rgb[2];
  // White gives 235, 128, 128. The divisors bring both colour differences into -0.5 to 0.5 before
  // scaling.
  ycc[0] = 16 + 219 * y;
  ycc[1] = 128 + 224 * (rgb[2] - y) / (2 * (1 - kb));
  ycc[2] = 128 + 224 * (rgb[0] - y) / (2 * (1 - kr));
}

// A source in any accepted format with the planes it stands for (8-bit
// video-range YCbCr, full resolution) and its alpha as 16-bit codes.
struct CorSourceWithTruth {
  CorSource source;
  // Chroma is kept at full resolution even for 4:2:2 formats, where both pixels of a pair hold the
  // same value.
  std::vector<double> y, cb, cr;
  std::vector<uint32_t> alpha16;  // alpha of every pixel, 0..65535 (8-bit alpha as v * 257)
  int32_t alphaBits = 0;          // 8 or 16; 0 when the format has none
};

inline void CorPutBE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// The planes describe the stored bytes and not the picture passed in: each value is rounded, and
// for RGB clipped, as in the source before it is recorded. What a comparison then finds is the
// loss of coding and not of packing.
inline CorSourceWithTruth CorMakeAnySource(const CorPicture& p, uint32_t format, int32_t matrix = 1) {
  CorSourceWithTruth out;
  const int32_t w = p.width, h = p.height;
  const size_t n = size_t(w) * size_t(h);
  out.y.resize(n);
  out.cb.resize(n);
  out.cr.resize(n);
  out.alpha16.assign(n, 65535);
  // Wider than its name: it marks all the formats that CorMakeSource can pack, 4:4:4 ones
  // included.
  const bool yuv422 = format == kCorPixel2vuy || format == kCorPixelYuvs || format == kCorPixelV210 ||
                      format == kCorPixelV216 || format == kCorPixelY408 || format == kCorPixelV408 ||
                      format == kCorPixelY416;
  if (yuv422) {
    out.source = CorMakeSource(p, format);
    const bool ten = format == kCorPixelV210 || format == kCorPixelV216 || format == kCorPixelY416;
    for (size_t i = 0; i < n; ++i) {
      auto q = [&](double v) { return ten ? CorTo10(v) / 4.0 : double(CorTo8(v)); };
      // Parity is taken from the column, not from the index, because an odd width shifts it from
      // row to row. At width 5, index 8 is column 3 and uses index 7.
      const size_t e = (format == kCorPixelY408 || format == kCorPixelV408 || format == kCorPixelY416)
                           ? i
                           : i - (i % size_t(w)) % 2;
      out.y[i] = q(p.y[i]);
      out.cb[i] = q(p.cb[e]);
      out.cr[i] = q(p.cr[e]);
      if (format == kCorPixelY408) out.alpha16[i] = CorTo8(p.a[i] * 255) * 257u;
      if (format == kCorPixelV408) {
        // Video-range alpha, mapped to full range by the coder.
        const double v = CorTo8(16 + 219 * p.a[i]);
        // Stretches 16..235 to 0..255: a stored 126 becomes 128 and is recorded as 128 * 257 =
        // 32896.
        out.alpha16[i] =
            uint32_t(std::min(255.0, std::max(0.0, std::floor((v - 16) * 255 / 219 + 0.5)))) * 257u;
      }
      if (format == kCorPixelY416) out.alpha16[i] = uint32_t(std::lround(p.a[i] * 65535));
    }
    out.alphaBits = format == kCorPixelY416                                ? 16
                    : (format == kCorPixelY408 || format == kCorPixelV408) ? 8
                                                                           : 0;
    return out;
  }
  int32_t bpp = 4;
  if (format == kCorPixelB64a) bpp = 8;
  if (format == kCorPixelR4fl) bpp = 16;
  const int64_t rowBytes = int64_t(w) * bpp;
  out.source.bytes.assign(size_t(rowBytes) * size_t(std::max(h, 1)) + 16, 0);
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = size_t(r) * size_t(w) + size_t(x);
      uint8_t* q = out.source.bytes.data() + size_t(r) * size_t(rowBytes) + size_t(x) * size_t(bpp);
      if (format == kCorPixelR408) {
        q[0] = CorTo8(p.a[i] * 255);
        // This format stores black as 0, so 16 comes off here and goes back on for the reference
        // plane.
        q[1] = CorTo8(p.y[i] - 16);
        q[2] = CorTo8(p.cb[i]);
        q[3] = CorTo8(p.cr[i]);
        out.y[i] = q[1] + 16.0;
        out.cb[i] = q[2];
        out.cr[i] = q[3];
        out.alpha16[i] = q[0] * 257u;
        continue;
      }
      if (format == kCorPixelR4fl) {
        const float a = float(p.a[i]), Y = float((p.y[i] - 16) / 255), Cb = float(p.cb[i] / 255),
                    Cr = float(p.cr[i] / 255);
        std::memcpy(q, &a, 4);
        std::memcpy(q + 4, &Y, 4);
        std::memcpy(q + 8, &Cb, 4);
        std::memcpy(q + 12, &Cr, 4);
        // 4080 is 255 * 16, so the reference is rounded to sixteenths of an 8-bit step. A stored
        // luma of 0.5 gives 127.5 + 16 = 143.5.
        out.y[i] = std::min(255.0, std::nearbyint(4080.0 * Y) / 16 + 16);
        out.cb[i] = std::nearbyint(4080.0 * Cb) / 16;
        out.cr[i] = std::nearbyint(4080.0 * Cr) / 16;
        float sa = a * 65535.0f;
        out.alpha16[i] = uint32_t(std::floor(std::min(std::max(sa, 0.0f), 65535.0f) + 0.5f));
        continue;
      }
      double rgb[3];
      CorYCbCrToRgb(p.y[i], p.cb[i], p.cr[i], matrix, rgb);
      // The formats left over here are the 10-bit RGB ones, hence 1023.
      const uint32_t M = format == kCorPixelARGB ? 255 : format == kCorPixelB64a ? 65535 : 1023;
      uint32_t c[3];
      double coded[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = uint32_t(std::lround(rgb[k] * M));
        // Converted back from the rounded code, so the reference carries the rounding and clipping
        // of the stored RGB.
        coded[k] = double(c[k]) / M;
      }
      double ycc[3];
      CorRgbToYCbCr(coded, matrix, ycc);
      out.y[i] = ycc[0];
      out.cb[i] = ycc[1];
      out.cr[i] = ycc[2];
      if (format == kCorPixelARGB) {
        q[0] = CorTo8(p.a[i] * 255);
        q[1] = uint8_t(c[0]);
        q[2] = uint8_t(c[1]);
        q[3] = uint8_t(c[2]);
        out.alpha16[i] = q[0] * 257u;
      } else if (format == kCorPixelB64a) {
        const uint32_t a = uint32_t(std::lround(p.a[i] * 65535));
        CorPutBE16(q, a);
        CorPutBE16(q + 2, c[0]);
        CorPutBE16(q + 4, c[1]);
        CorPutBE16(q + 6, c[2]);
        out.alpha16[i] = a;
      } else {
        // 'R210' leaves the top two bits empty and the other two formats the low two: full red
        // alone is 0x3FF00000 in the first and 0xFFC00000 in the others.
        const uint32_t word = format == kCorPixelR210 ? (c[0] << 20 | c[1] << 10 | c[2])
                                                      : (c[0] << 22 | c[1] << 12 | c[2] << 2);
        // Written in the machine's byte order, while the other two are stored high byte first.
        if (format == kCorPixelN302) {
          std::memcpy(q, &word, 4);
        } else {
          q[0] = uint8_t(word >> 24);
          q[1] = uint8_t(word >> 16);
          q[2] = uint8_t(word >> 8);
          q[3] = uint8_t(word);
        }
      }
    }
  }
  // Formats without alpha report 0 bits, and their alpha16 keeps the opaque 65535 it was filled
  // with.
  out.alphaBits = (format == kCorPixelARGB || format == kCorPixelR408)   ? 8
                  : (format == kCorPixelB64a || format == kCorPixelR4fl) ? 16
                                                                         : 0;
  out.source.image.baseAddress = out.source.bytes.data();
  out.source.image.bytesPerRow = rowBytes;
  out.source.image.pixelFormat = format;
  out.source.image.width = w;
  out.source.image.height = h;
  return out;
}

// A frame decoded by CorDecoder at 13 bits ('y416' for 4:4:4, 'v216' for
// 4:2:2) as 8-bit-equivalent planes (word / 256), 4:2:2 chroma one sample a
// pair; and the chroma format and alpha type of its header.
struct CorDecodedPlanes {
  // To be checked first: the planes are filled from the destination even after a failed decode and
  // may then hold canary bytes.
  int32_t result = 0;
  int32_t chromaFormat = 0, alphaType = 0;
  std::vector<double> y, cb, cr;
};

inline CorDecodedPlanes CorDecodePlanes(const std::vector<uint8_t>& frame, int32_t w, int32_t h) {
  CorDecodedPlanes out;
  // Read from the frame header and not from the parameters, so the output format follows what the
  // encoder really wrote. The frame must have at least 26 bytes for the two reads.
  out.chromaFormat = frame[8 + 12] >> 6;
  out.alphaType = frame[8 + 17] & 15;
  const bool full = out.chromaFormat == 3;
  // Eight bytes per pixel suit 'y416'; 'v216' uses only half of each row.
  const int64_t rowBytes = int64_t((w + 15) / 16) * 16 * 8;
  CorDecoder decoder(0);
  const CorDecodeRun run =
      CorRunDecode(decoder, frame, full ? kCorPixelY416 : kCorPixelV216, 1, w, h, rowBytes);
  out.result = run.result;
  const auto word = [&](int32_t row, int64_t offset) {
    const uint8_t* p = run.pixels.data() + size_t(row) * size_t(rowBytes) + size_t(offset);
    // Dividing by 256 returns to the 8-bit scale and keeps the fraction: 60160 becomes 235.
    return double(p[0] | p[1] << 8) / 256;
  };
  for (int32_t row = 0; row < h; ++row)
    for (int32_t x = 0; x < w; ++x) {
      // In 'v216' the two lumas of a pair lie at bytes 2 and 6 of its eight.
      out.y.push_back(full ? word(row, 8 * x + 2) : word(row, 8 * (x / 2) + 2 + 4 * (x % 2)));
      if (full) {
        out.cb.push_back(word(row, 8 * x + 4));
        out.cr.push_back(word(row, 8 * x + 6));
      } else if (x % 2 == 0) {
        // One sample per pair gives shorter planes than the full-resolution ones of
        // CorMakeAnySource, which a caller has to thin out before comparing.
        out.cb.push_back(word(row, 8 * (x / 2)));
        out.cr.push_back(word(row, 8 * (x / 2) + 4));
      }
    }
  return out;
}

// PSNR (8-bit peak) of a plane against a reference of the same layout.
inline double CorPlanePsnr(const std::vector<double>& got, const std::vector<double>& want) {
  // Planes of different sizes score 0, so a mix-up of layouts fails a PSNR floor instead of
  // reading past the end.
  if (got.size() != want.size()) return 0;
  double sse = 0;
  for (size_t i = 0; i < got.size(); ++i) sse += (got[i] - want[i]) * (got[i] - want[i]);
  return CorPsnrOf(sse, double(got.size()));
}
