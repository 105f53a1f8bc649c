// Packing and unpacking of the raw pixel layouts.
#include "tools/mediahost/MediaPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Converts between planar pictures and the raw byte layouts, and measures or displays the result.
// MediaPack takes a full-resolution Y'CbCr picture on the 8-bit video scale and writes tightly
// packed rows; MediaUnpackInto reads such rows back into planes of native sample values, each with
// its peak. The PSNR meter and MediaToRgb8 work on those planes. Both directions size their rows
// with MediaRowBytes and switch on the same codes, so a layout change has to be made in the row
// size, the packer and the unpacker together.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// The first character lands in the top byte, so '2vuy' is 0x32767579. kARGB is the plain number
// 32, not four characters.
constexpr uint32_t k2vuy = FourCC("2vuy"), kYuvs = FourCC("yuvs"), kV210 = FourCC("v210"),
                   kV216 = FourCC("v216"), kY408 = FourCC("y408"), kR408 = FourCC("r408"),
                   kV408 = FourCC("v408"), kY416 = FourCC("y416"), kBGRA = FourCC("BGRA"),
                   kB64a = FourCC("b64a"), kR4fl = FourCC("r4fl"), kN302 = FourCC("n302"),
                   kR10k = FourCC("R10k"), kR210 = FourCC("r210"), kL302 = FourCC("l302"), kARGB = 32;

// Limits before rounding, so the result stays within lo..hi and lround gets a value it can
// represent. Halves round away from zero: 127.5 gives 128.
int Clamp(double v, int lo, int hi) {
  return int(std::lround(std::min<double>(hi, std::max<double>(lo, v))));
}

// Keeps the low 16 bits only, so callers clamp to 0..65535 first. Writing byte by byte gives the
// same layout on a host of either byte order.
void PutLE16(uint8_t* p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutBE16(uint8_t* p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
int GetLE16(const uint8_t* p) { return p[0] | p[1] << 8; }
int GetBE16(const uint8_t* p) { return p[0] << 8 | p[1]; }
// memcpy, because a sample's address in a byte buffer need not suit a float. Unlike the integer
// helpers, this keeps the host's byte order.
void PutFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
float GetFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// The 32-bit word of a 10-bit RGB pixel: 'n302' and 'R10k' keep R, G, B in
// bits 31-22, 21-12 and 11-2 ('n302' little-endian, 'R10k' big-endian);
// 'r210' in bits 29-20, 19-10 and 9-0, big-endian.
void PutRgb10(uint32_t code, uint8_t* p, int r, int g, int b) {
  // Full red with no green or blue is 0x3FF00000 for 'r210' and 0xFFC00000 for the other two.
  const uint32_t word =
      code == kR210 ? uint32_t(r << 20 | g << 10 | b) : uint32_t(r << 22 | g << 12 | b << 2);
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(word >> (code == kN302 ? 8 * k : 24 - 8 * k));
}
void GetRgb10(uint32_t code, const uint8_t* p, int* r, int* g, int* b) {
  uint32_t word = 0;
  for (int k = 0; k < 4; ++k) word |= uint32_t(p[k]) << (code == kN302 ? 8 * k : 24 - 8 * k);
  // Moves the 'r210' fields up to where the other two layouts have them, so one set of shifts
  // reads all three; its two unused top bits fall out.
  if (code == kR210) word <<= 2;
  *r = int(word >> 22) & 1023, *g = int(word >> 12) & 1023, *b = int(word >> 2) & 1023;
}

bool IsRgb10(uint32_t code) { return code == kN302 || code == kR10k || code == kR210; }

// Video-range 8-bit scale Y'CbCr to full-range RGB in 0..1.
void ToRgb(double y, double cb, double cr, bool hd, double* r, double* g, double* b) {
  // The luma weights of BT.709 for HD and BT.601 otherwise. Green has no difference signal of its
  // own: it is solved from yy = kr*R + kg*G + kb*B, so R and B must be computed first.
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1 - kr - kb;
  // Luma 16..235 maps to 0..1 and chroma 16..240 to -0.5..0.5. Y 180 with neutral chroma gives
  // about 0.749 in each component. Codes beyond those ranges give results outside 0..1, which
  // callers clamp.
  const double yy = (y - 16) / 219, pb = (cb - 128) / 224, pr = (cr - 128) / 224;
  *r = yy + 2 * (1 - kr) * pr;
  *b = yy + 2 * (1 - kb) * pb;
  *g = (yy - kr * *r - kb * *b) / kg;
}

}  // namespace

// Built on first use and not changed afterwards, so the pointers MediaFindPixelFormat hands out
// into it stay valid. Each entry gives the name, the code, whether it is RGB and whether it has
// alpha.
const std::vector<MediaPixelFormat>& MediaPixelFormats() {
  static const std::vector<MediaPixelFormat> formats = {
      {"2vuy", k2vuy, false, false}, {"yuvs", kYuvs, false, false}, {"v210", kV210, false, false},
      {"v216", kV216, false, false}, {"y408", kY408, false, true},  {"r408", kR408, false, true},
      {"v408", kV408, false, true},  {"y416", kY416, false, true},  {"32", kARGB, true, true},
      {"BGRA", kBGRA, true, true},   {"b64a", kB64a, true, true},   {"r4fl", kR4fl, false, true},
      {"n302", kN302, true, false},  {"R10k", kR10k, true, false},  {"r210", kR210, true, false},
  };
  return formats;
}

// The match is exact, including case ('R10k', not 'r10k'); an unknown name gives null.
const MediaPixelFormat* MediaFindPixelFormat(const std::string& name) {
  // 'l302' can be looked up and has a row size, but is left out of MediaPixelFormats() because its
  // bit layout is not known. MediaPack has no case for it and would return zeros.
  static const MediaPixelFormat nameOnly[] = {{"l302", kL302, true, false, false}};
  for (const MediaPixelFormat& f : MediaPixelFormats()) {
    if (name == f.name) return &f;
  }
  for (const MediaPixelFormat& f : nameOnly) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// The bytes of a row with no padding beyond the layout's own pixel groups; 0 for an unknown code.
// Widths are widened to 64 bits before multiplying.
int64_t MediaRowBytes(uint32_t code, int32_t width) {
  switch (code) {
    case k2vuy:
    case kYuvs: return 2 * int64_t(width);
    // Six pixels take 16 bytes and a started group counts whole: width 1280 needs 214 groups, 3424
    // bytes.
    case kV210: return 16 * ((int64_t(width) + 5) / 6);
    // Two pixels take 8 bytes and an odd width is rounded up to a pair, so 3 pixels take 16 bytes.
    // The 8-bit 4:2:2 formats above do not round: 5 pixels take 10 bytes there.
    case kV216: return 4 * ((int64_t(width) + 1) / 2) * 2;
    case kY408:
    case kR408:
    case kV408:
    case kARGB:
    case kBGRA:
    case kN302:
    case kR10k:
    case kR210:
    case kL302: return 4 * int64_t(width);
    case kY416:
    case kB64a: return 8 * int64_t(width);
    case kR4fl: return 16 * int64_t(width);
  }
  return 0;
}

int64_t MediaFrameBytes(uint32_t code, int32_t width, int32_t height) {
  return MediaRowBytes(code, width) * height;
}

// A padded row length: 'v210' goes up to a multiple of 128 bytes (3424 becomes 3456) and '2vuy' to
// a multiple of 4 (10 becomes 12). MediaPack and MediaUnpackInto use the unpadded MediaRowBytes,
// so rows of this length must be copied one by one between the two.
int64_t MediaComponentRowBytes(uint32_t code, int32_t width) {
  const int64_t rowBytes = MediaRowBytes(code, width);
  if (code == kV210) return (rowBytes + 127) / 128 * 128;
  if (code == k2vuy) return (rowBytes + 3) / 4 * 4;
  return rowBytes;
}

// The four planes of the picture must each hold width * height samples, chroma included;
// subsampling happens here.
std::vector<uint8_t> MediaPack(const MediaPixelFormat& format, const MediaPicture& p) {
  const int32_t w = p.width, h = p.height;
  const int64_t rowBytes = MediaRowBytes(format.code, w);
  std::vector<uint8_t> out(size_t(rowBytes * h), 0);
  // The picture's own height picks the RGB matrix. MediaToRgb8 must be given a height on the same
  // side of 720 to undo it.
  const bool hd = h >= 720;
  for (int32_t row = 0; row < h; ++row) {
    uint8_t* line = out.data() + row * rowBytes;
    const size_t base = size_t(row) * size_t(w);
    // A column past the right edge repeats the last pixel, which fills incomplete 4:2:2 pairs and
    // 'v210' groups.
    auto Y = [&](int32_t x) { return double(p.y[base + size_t(std::min(x, w - 1))]); };
    // The chroma of a pair: the mean of its two pixels.
    auto pairC = [&](const std::vector<float>& c, int32_t x) {
      // At an odd width the last pixel is averaged with itself: for w = 5 and x = 4 both indices
      // are 4.
      const int32_t x0 = std::min(x & ~1, w - 1), x1 = std::min(x0 + 1, w - 1);
      return (double(c[base + size_t(x0)]) + double(c[base + size_t(x1)])) / 2;
    };
    // This and A do not limit x, so they are for the loops that visit single pixels below w.
    auto C = [&](const std::vector<float>& c, int32_t x) { return double(c[base + size_t(x)]); };
    auto A = [&](int32_t x) { return double(p.a[base + size_t(x)]); };
    switch (format.code) {
      case k2vuy:
      case kYuvs:
        for (int32_t x = 0; x < w; x += 2) {
          uint8_t* q = line + 2 * x;
          // Codes 0 and 255 are kept out, as digital video reserves them for timing signals. The
          // 16-bit and 10-bit 4:2:2 cases keep the same margin on their scales.
          const uint8_t cb = uint8_t(Clamp(pairC(p.cb, x), 1, 254)),
                        cr = uint8_t(Clamp(pairC(p.cr, x), 1, 254));
          const uint8_t y0 = uint8_t(Clamp(Y(x), 1, 254)), y1 = uint8_t(Clamp(Y(x + 1), 1, 254));
          if (format.code == k2vuy) {
            q[0] = cb, q[1] = y0;
            // The row has only two bytes for a last unpaired pixel. Storing the other two would
            // run into the next row or, on the last one, past the buffer.
            if (x + 1 < w) q[2] = cr, q[3] = y1;
          } else {
            q[0] = y0, q[1] = cb;
            if (x + 1 < w) q[2] = y1, q[3] = cr;
          }
        }
        break;
      case kV216:
        for (int32_t x = 0; x < w; x += 2) {
          uint8_t* q = line + 4 * x;
          // Times 256 takes an 8-bit code to 16 bits: luma 235 becomes 60160. The second half of a
          // last odd pair has room, as the row size is rounded up to pairs.
          PutLE16(q, Clamp(pairC(p.cb, x) * 256, 256, 65279));
          PutLE16(q + 2, Clamp(Y(x) * 256, 256, 65279));
          PutLE16(q + 4, Clamp(pairC(p.cr, x) * 256, 256, 65279));
          PutLE16(q + 6, Clamp(Y(x + 1) * 256, 256, 65279));
        }
        break;
      case kV210:
        for (int32_t x = 0; x < w; x += 6) {
          int s[12];  // Cb0 Y0 Cr0 Y1 Cb2 Y2 Cr2 Y3 Cb4 Y4 Cr4 Y5
          for (int k = 0; k < 3; ++k) {
            // Times 4 takes 8-bit codes to 10 bits, black 16 becoming 64. Pairs beyond the edge
            // reuse the last one: at width 1280 the group at x = 1278 has one real pair and two
            // repeats.
            s[4 * k] = Clamp(pairC(p.cb, std::min(x + 2 * k, w - 1)) * 4, 4, 1019);
            s[4 * k + 1] = Clamp(Y(x + 2 * k) * 4, 4, 1019);
            s[4 * k + 2] = Clamp(pairC(p.cr, std::min(x + 2 * k, w - 1)) * 4, 4, 1019);
            s[4 * k + 3] = Clamp(Y(x + 2 * k + 1) * 4, 4, 1019);
          }
          // Three samples a word, the first in the lowest bits and the top two bits zero; the
          // words are then stored little-endian.
          const uint32_t words[4] = {
              uint32_t(s[0] | s[1] << 10 | s[2] << 20), uint32_t(s[3] | s[4] << 10 | s[5] << 20),
              uint32_t(s[6] | s[7] << 10 | s[8] << 20), uint32_t(s[9] | s[10] << 10 | s[11] << 20)};
          uint8_t* q = line + (x / 6) * 16;
          for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 4; ++b) q[4 * k + b] = uint8_t(words[k] >> (8 * b));
        }
        break;
      case kY408:
      case kR408:
      case kV408:
        for (int32_t x = 0; x < w; ++x) {
          uint8_t* q = line + 4 * x;
          const int a = Clamp(A(x), 0, 255), yv = Clamp(Y(x), 0, 255), cb = Clamp(C(p.cb, x), 0, 255),
                    cr = Clamp(C(p.cr, x), 0, 255);
          // The integer formula rounds to nearest: alpha 128 becomes 110 + 16 = 126, which
          // MediaUnpackInto turns back into 128.
          if (format.code == kV408) {
            // 'v408' keeps its alpha in video range: 16 transparent, 235 opaque.
            q[0] = uint8_t(cb), q[1] = uint8_t(yv), q[2] = uint8_t(cr),
            q[3] = uint8_t((a * 219 + 127) / 255 + 16);
          } else {
            // 'r408' luma is stored 16 lower, so black is 0 and white 219; anything below black is
            // cut to 0.
            q[0] = uint8_t(a), q[1] = uint8_t(format.code == kR408 ? std::max(0, yv - 16) : yv),
            q[2] = uint8_t(cb), q[3] = uint8_t(cr);
          }
        }
        break;
      case kY416:
        for (int32_t x = 0; x < w; ++x) {
          uint8_t* q = line + 8 * x;
          // Alpha is full range and is scaled by 257, so 255 reaches exactly 65535. The
          // video-range components use 256 instead, which keeps them 8-bit codes shifted up.
          PutLE16(q, Clamp(A(x) * 257, 0, 65535));
          PutLE16(q + 2, Clamp(Y(x) * 256, 0, 65535));
          PutLE16(q + 4, Clamp(C(p.cb, x) * 256, 0, 65535));
          PutLE16(q + 6, Clamp(C(p.cr, x) * 256, 0, 65535));
        }
        break;
      case kR4fl:
        // Alpha, Y, Cb, Cr as floats: luma 0 at video black, 8-bit codes / 255.
        for (int32_t x = 0; x < w; ++x) {
          uint8_t* q = line + 16 * x;
          PutFloat(q, float(A(x) / 255));
          // Only luma has the 16 taken off; chroma stays centred on 128/255. Nothing is clamped,
          // so values outside the video range survive.
          PutFloat(q + 4, float((Y(x) - 16) / 255));
          PutFloat(q + 8, float(C(p.cb, x) / 255));
          PutFloat(q + 12, float(C(p.cr, x) / 255));
        }
        break;
      case kN302:
      case kR10k:
      case kR210:
      case kARGB:
      case kBGRA:
      case kB64a:
        for (int32_t x = 0; x < w; ++x) {
          double r, g, b;
          // Colours outside the RGB range are cut off by the clamps below, so packing to RGB and
          // back can lose them.
          ToRgb(Y(x), C(p.cb, x), C(p.cr, x), hd, &r, &g, &b);
          if (IsRgb10(format.code)) {
            PutRgb10(format.code, line + 4 * x, Clamp(r * 1023, 0, 1023), Clamp(g * 1023, 0, 1023),
                     Clamp(b * 1023, 0, 1023));
          } else if (format.code == kB64a) {
            uint8_t* q = line + 8 * x;
            PutBE16(q, Clamp(A(x) * 257, 0, 65535));
            PutBE16(q + 2, Clamp(r * 65535, 0, 65535));
            PutBE16(q + 4, Clamp(g * 65535, 0, 65535));
            PutBE16(q + 6, Clamp(b * 65535, 0, 65535));
          } else {
            uint8_t* q = line + 4 * x;
            const uint8_t a = uint8_t(Clamp(A(x), 0, 255)), R = uint8_t(Clamp(r * 255, 0, 255)),
                          G = uint8_t(Clamp(g * 255, 0, 255)), B = uint8_t(Clamp(b * 255, 0, 255));
            // The two 8-bit layouts are each other's byte order reversed.
            if (format.code == kARGB) {
              q[0] = a, q[1] = R, q[2] = G, q[3] = B;
            } else {
              q[0] = B, q[1] = G, q[2] = R, q[3] = a;
            }
          }
        }
        break;
    }
  }
  return out;
}

// `frame` must hold height rows of MediaRowBytes each. Samples keep the format's own scale, so a
// 10-bit value stays 0..1023 and is to be read against the plane's peak.
void MediaUnpackInto(const MediaPixelFormat& format, const uint8_t* frame, int32_t w, int32_t h,
                     std::vector<MediaPlane>* out) {
  const int64_t rowBytes = MediaRowBytes(format.code, w);
  const bool sub =
      format.code == k2vuy || format.code == kYuvs || format.code == kV210 || format.code == kV216;
  // Rounded up, so the last pixel of an odd width still has a chroma sample: 5 pixels have 3.
  const int32_t cw = sub ? (w + 1) / 2 : w;
  std::vector<MediaPlane>& planes = *out;
  size_t count = 0;
  // The planes' buffers are kept from the last frame of the same shape.
  auto plane = [&](const char* name, int32_t pw, double peak) {
    // Adding a plane may move the others, so the reference is taken afterwards, and the row
    // pointers only once the planes are complete.
    if (planes.size() <= count) planes.emplace_back();
    MediaPlane& p = planes[count++];
    p.name = name;
    p.width = pw;
    p.height = h;
    p.peak = peak;
    p.samples.assign(size_t(pw) * size_t(h), 0.0);
  };
  if (format.rgb) {
    const double peak = format.code == kB64a ? 65535 : IsRgb10(format.code) ? 1023 : 255;
    // This order is what the p[] indices below rely on: R, G, B or Y, Cb, Cr in 0..2, and alpha,
    // if the format has it, in 3.
    plane("R", w, peak), plane("G", w, peak), plane("B", w, peak);
    if (format.hasAlpha) plane("A", w, peak);
  } else if (format.code == kR4fl) {
    // On the 8-bit video scale, at the floats' own precision.
    plane("Y", w, 255), plane("Cb", w, 255), plane("Cr", w, 255), plane("A", w, 255);
  } else {
    const double peak = format.code == kV210                             ? 1023
                        : (format.code == kV216 || format.code == kY416) ? 65535
                                                                         : 255;
    plane("Y", w, peak), plane("Cb", cw, peak), plane("Cr", cw, peak);
    if (format.hasAlpha) plane("A", w, format.code == kY416 ? 65535 : 255);
  }
  // Drops planes left from an earlier format, such as the alpha of 'y408' when 'v210' follows.
  planes.resize(count);
  // Each plane's row, and one loop a format, so that no sample waits on the
  // format's test.
  double* p[4] = {};
  for (int32_t row = 0; row < h; ++row) {
    const uint8_t* line = frame + row * rowBytes;
    for (size_t k = 0; k < count; ++k)
      p[k] = planes[k].samples.data() + size_t(row) * size_t(planes[k].width);
    switch (format.code) {
      case k2vuy:
      case kYuvs: {
        // 2vuy: Cb Y0 Cr Y1; yuvs: Y0 Cb Y1 Cr.
        const int y = format.code == k2vuy ? 1 : 0, c = 1 - y;
        for (int32_t x = 0; x < w; ++x) p[0][x] = line[2 * x + y];
        for (int32_t x = 0; x < w; x += 2) {
          p[1][x / 2] = line[2 * x + c];
          // A last unpaired pixel has no Cr in the row, so 0 stands in rather than a byte beyond
          // it.
          p[2][x / 2] = x + 1 < w ? line[2 * x + c + 2] : 0;
        }
        break;
      }
      case kV216:
        for (int32_t x = 0; x < w; ++x) {
          // Steps back to the start of the pair, 8 bytes for two pixels; the chroma is read once,
          // at the even pixel.
          const uint8_t* q = line + 4 * (x & ~1);
          p[0][x] = GetLE16(q + ((x & 1) ? 6 : 2));
          if (!(x & 1)) p[1][x / 2] = GetLE16(q), p[2][x / 2] = GetLE16(q + 4);
        }
        break;
      case kV210:
        // A group of 16 bytes holds 6 pixels: four words of three 10-bit
        // samples, Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
        for (int32_t x0 = 0; x0 < w; x0 += 6) {
          const uint8_t* q = line + (x0 / 6) * 16;
          double v[12];
          for (int k = 0; k < 4; ++k) {
            const uint32_t word = uint32_t(q[4 * k]) | uint32_t(q[4 * k + 1]) << 8 |
                                  uint32_t(q[4 * k + 2]) << 16 | uint32_t(q[4 * k + 3]) << 24;
            for (int j = 0; j < 3; ++j) v[3 * k + j] = double((word >> (10 * j)) & 1023);
          }
          // The last group may be partial: its filler samples are decoded but not stored, since
          // they would run over the end of the plane's row.
          const int32_t n = std::min(6, w - x0);
          for (int32_t k = 0; k < n; ++k) {
            // Luma sits at the odd positions of v. For k = 2 that is v[5], with its pair's Cb in
            // v[4] and Cr in v[6].
            p[0][x0 + k] = v[1 + 2 * k];
            if (!(k & 1)) p[1][(x0 + k) / 2] = v[2 * k], p[2][(x0 + k) / 2] = v[2 * k + 2];
          }
        }
        break;
      case kV408:
        for (int32_t x = 0; x < w; ++x)
          p[1][x] = line[4 * x], p[0][x] = line[4 * x + 1], p[2][x] = line[4 * x + 2],
          p[3][x] = std::clamp(std::round((line[4 * x + 3] - 16) * 255.0 / 219), 0.0, 255.0);
        break;
      case kY416:
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* q = line + 8 * x;
          p[3][x] = GetLE16(q), p[0][x] = GetLE16(q + 2), p[1][x] = GetLE16(q + 4), p[2][x] = GetLE16(q + 6);
        }
        break;
      case kY408:
      case kR408:
      case kARGB:  // alpha first, then the three components in plane order
        for (int32_t x = 0; x < w; ++x) {
          // 'r408' luma is left as stored, 16 below the video scale; MediaToRgb8 adds the offset
          // back.
          if (count > 3) p[3][x] = line[4 * x];
          p[0][x] = line[4 * x + 1], p[1][x] = line[4 * x + 2], p[2][x] = line[4 * x + 3];
        }
        break;
      case kBGRA:
        for (int32_t x = 0; x < w; ++x) {
          p[2][x] = line[4 * x], p[1][x] = line[4 * x + 1], p[0][x] = line[4 * x + 2];
          if (count > 3) p[3][x] = line[4 * x + 3];
        }
        break;
      case kB64a:
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* q = line + 8 * x;
          if (count > 3) p[3][x] = GetBE16(q);
          p[0][x] = GetBE16(q + 2), p[1][x] = GetBE16(q + 4), p[2][x] = GetBE16(q + 6);
        }
        break;
      case kR4fl:
        for (int32_t x = 0; x < w; ++x) {
          // Undoes MediaPack's scaling, with the 16 added back to luma only.
          const uint8_t* q = line + 16 * x;
          p[3][x] = 255.0 * GetFloat(q), p[0][x] = 255.0 * GetFloat(q + 4) + 16,
          p[1][x] = 255.0 * GetFloat(q + 8), p[2][x] = 255.0 * GetFloat(q + 12);
        }
        break;
      case kN302:
      case kR10k:
      case kR210:
        for (int32_t x = 0; x < w; ++x) {
          int r, g, b;
          GetRgb10(format.code, line + 4 * x, &r, &g, &b);
          p[0][x] = r, p[1][x] = g, p[2][x] = b;
        }
        break;
    }
  }
}

std::vector<MediaPlane> MediaUnpack(const MediaPixelFormat& format, const uint8_t* frame, int32_t w,
                                    int32_t h) {
  // Allocates new planes on each call; a loop over frames does better with MediaUnpackInto and one
  // kept vector.
  std::vector<MediaPlane> planes;
  MediaUnpackInto(format, frame, w, h, &planes);
  return planes;
}

std::vector<std::pair<std::string, double>> MediaPsnr(const std::vector<MediaPlane>& a,
                                                      const std::vector<MediaPlane>& b) {
  // One frame pair through the same meter that accumulates whole clips, so the two give comparable
  // figures.
  MediaPsnrMeter meter;
  meter.add(a, b);
  return meter.psnr();
}

void MediaPsnrMeter::add(const std::vector<MediaPlane>& a, const std::vector<MediaPlane>& b) {
  // Planes are paired by position and extra ones on either side are ignored. The name and peak
  // come from `a`, so both sides must be in the same format for the figures to mean anything.
  components_.resize(std::min(a.size(), b.size()));
  for (size_t k = 0; k < components_.size(); ++k) {
    Component& c = components_[k];
    c.name = a[k].name;
    c.peak = a[k].peak;
    // Holds the count of a single frame, which psnr() multiplies by the number of frames; frames
    // added to one meter must therefore share one size.
    c.samples = a[k].samples.size();
    for (size_t i = 0; i < a[k].samples.size() && i < b[k].samples.size(); ++i) {
      const double d = a[k].samples[i] - b[k].samples[i];
      c.squaredError += d * d;
    }
  }
  frames_ += 1;
}

std::vector<std::pair<std::string, double>> MediaPsnrMeter::psnr() const {
  std::vector<std::pair<std::string, double>> out;
  // The error is pooled over the frames before the logarithm, which is not the mean of the frames'
  // own figures. With peak 255, a mean squared error of 1 gives about 48.13 dB.
  for (const Component& c : components_) {
    const double count = double(c.samples) * double(frames_);
    const double mse = count > 0 ? c.squaredError / count : 0;
    // Identical planes have no finite ratio, so 99 is reported instead of dividing by zero.
    out.emplace_back(c.name, mse > 0 ? 10 * std::log10(c.peak * c.peak / mse) : 99.0);
  }
  return out;
}

std::vector<uint8_t> MediaToRgb8(const MediaPixelFormat& format, const uint8_t* frame, int32_t w, int32_t h,
                                 int32_t sourceHeight) {
  const std::vector<MediaPlane> planes = MediaUnpack(format, frame, w, h);
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  // The matrix follows the source's height, not h, so a picture decoded smaller than its source
  // keeps the source's colours.
  const bool hd = sourceHeight >= 720;
  const double peak = planes[0].peak;
  // RGB is stretched so that its peak becomes 255; Y'CbCr goes back to 8-bit codes by undoing the
  // factors of 4 and 256, so 10-bit white 940 becomes 235.
  const double scale = format.rgb ? 255.0 / peak : peak == 1023 ? 0.25 : peak == 65535 ? 1.0 / 256 : 1.0;
  // r4fl planes are already on the 8-bit video scale (peak 255).
  for (int32_t row = 0; row < h; ++row) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = &rgb[(size_t(row) * size_t(w) + size_t(x)) * 3];
      if (format.rgb) {
        for (int k = 0; k < 3; ++k)
          q[k] =
              uint8_t(Clamp(planes[size_t(k)].samples[size_t(row) * size_t(w) + size_t(x)] * scale, 0, 255));
        continue;
      }
      // Subsampled chroma is repeated for both pixels of a pair, without interpolation.
      const int32_t cx = planes[1].width == w ? x : x / 2;
      // Samples back on the 8-bit video scale (r408 luma starts at 0 for black).
      double y = planes[0].samples[size_t(row) * size_t(w) + size_t(x)] * scale;
      if (format.code == kR408) y += 16;
      const double cb = planes[1].samples[size_t(row) * size_t(planes[1].width) + size_t(cx)] * scale;
      const double cr = planes[2].samples[size_t(row) * size_t(planes[2].width) + size_t(cx)] * scale;
      double r, g, b;
      ToRgb(y, cb, cr, hd, &r, &g, &b);
      q[0] = uint8_t(Clamp(r * 255, 0, 255));
      q[1] = uint8_t(Clamp(g * 255, 0, 255));
      q[2] = uint8_t(Clamp(b * 255, 0, 255));
    }
  }
  return rgb;
}
