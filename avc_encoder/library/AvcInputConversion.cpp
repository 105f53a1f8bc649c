/*
 * Turns a packed or planar source picture into 16-bit planes inside one work area, split into
 * bands so that workers write separate lines or column strips. Most formats are converted straight
 * into their coded planes. Class 50 passes through scratch regions behind its final 4:2:0 picture,
 * and those regions are reused between stages. The order is therefore conversion, luma reduction
 * when the source has full width, chroma recovery or filtering, then chroma reduction, each
 * finished by every worker before the next begins.
 */
#include "avc_encoder/library/AvcInputConversion.h"

#include <algorithm>
#include <cstring>

namespace {

// Regions of the picture work area, offsets in samples from the work pointer.
struct Region {
  uint32_t offset;
  // Also the line stride: the planes have no gap between lines.
  uint32_t width;
};

// Where the conversion of one geometry writes.
struct ConversionTarget {
  uint32_t width, lines;
  Region y, cb, cr;
  bool padLuma, padChroma;  // lines 1080..1087 repeat line 1079
};

// Offsets follow from the plane sizes. For Class 50 at 1088 lines the final picture takes 1440 x
// 1088 x 3/2 = 2350080 samples, so scratch begins there. Full-width luma adds 1920 x 1080, which
// puts Cb at 4423680, and 960 x 1080 more puts Cr at 5460480. The 720-line offsets are made the
// same way from 960 x 720.
ConversionTarget TargetOf(const avciSliceContext* s, bool fullWidth) {
  const uint32_t h = s->height;
  if (h == 1088 || h == 720) {
    const uint32_t lines = h == 1088 ? 1080 : 720;
    if (!s->class50) {
      const uint32_t w = s->width, plane = w * h;
      return {w, lines, {0, w}, {plane, w / 2}, {plane + plane / 2, w / 2}, h == 1088, h == 1088};
    }
    // Class 50: the 4:2:2 chroma always goes to the scratch planes.
    const bool big = h == 1088;
    // Neither plane is padded here, since these are scratch planes of 1080 lines; the later stages
    // pad the final ones.
    if (fullWidth) {
      const uint32_t w = big ? 1920 : 1280, y = big ? 2350080 : 1036800;
      const uint32_t cb = big ? 4423680 : 1958400, cr = big ? 5460480 : 2419200;
      return {w, lines, {y, w}, {cb, w / 2}, {cr, w / 2}, false, false};
    }
    // Luma already has its coded width and lands in its final place at offset 0, so it is padded
    // now, while chroma still has to lose half its lines.
    const uint32_t w = big ? 1440 : 960, cb = big ? 2350080 : 1036800, cr = big ? 3127680 : 1382400;
    return {w, lines, {0, w}, {cb, w / 2}, {cr, w / 2}, big, false};
  }
  const uint32_t w = s->width == 3840 ? 3840 : 4096;
  return {w, 2160, {0, w}, {w * 2160, w / 2}, {w * 3240, w / 2}, false, false};
}

uint16_t* Line(const avciSliceContext* s, Region r, uint32_t line) {
  return s->planes + r.offset + size_t(r.width) * line;
}

void PadLines(const avciSliceContext* s, Region r, uint32_t last, uint32_t to) {
  // Twice the width, because samples are 16 bits.
  for (uint32_t line = last + 1; line < to; ++line)
    std::memcpy(Line(s, r, line), Line(s, r, last), size_t(r.width) * 2);
}

template <typename ConvertLine>
void ConvertBand(avciSliceContext* s, int item, int count, int fullWidth, ConvertLine convert) {
  const ConversionTarget t = TargetOf(s, fullWidth != 0);
  const avciBand band = avciBandSplit(int32_t(t.lines), count, item);
  for (int32_t line = band.first; line < band.first + band.count; ++line)
    convert(t, uint32_t(line), Line(s, t.y, uint32_t(line)), Line(s, t.cb, uint32_t(line)),
            Line(s, t.cr, uint32_t(line)));
  if (item == count - 1) {
    if (t.padLuma) PadLines(s, t.y, 1079, 1088);
    if (t.padChroma) {
      PadLines(s, t.cb, 1079, 1088);
      PadLines(s, t.cr, 1079, 1088);
    }
  }
}

}  // namespace

// The first r items take one unit more, so bands are contiguous and cover every unit once. With
// 1080 lines and 7 items, q = 154 and r = 2: item 0 takes 155 lines from 0, item 2 takes 154 from
// 310, and item 6 takes 154 from 926, ending at 1080.
avciBand avciBandSplit(int32_t units, int32_t items, int32_t item) {
  if (items < 1) return {0, 0};
  const int32_t q = units / items, r = units % items;
  return {q * item + std::min(item, r), item < r ? q + 1 : q};
}

uint32_t avciSourceLineBytes(uint8_t pixelFormat, uint32_t width) {
  switch (pixelFormat) {
    // Lines are padded to whole groups of 48 pixels in 128 bytes: width 1280 rounds up to 27
    // groups, 3456 bytes, while 1920 is exactly 40 groups, 5120 bytes.
    case kAvciSourceV210: return (width + 47) / 48 * 128;
    case kAvciSourceYV16: return 2 * width;  // the Y line and both chroma lines
    case kAvciSourceUYVY: return 2 * width;
    default: return 0;
  }
}

avciSourceGeometry avciSourceGeometryOf(uint32_t codedWidth, uint32_t codedHeight, bool class50,
                                        bool fullWidth) {
  // The source has 1080 lines although 1088 are coded; the conversion makes up the other eight.
  if (codedHeight == 1088) return {class50 && !fullWidth ? 1440u : 1920u, 1080};
  if (codedHeight == 720) return {class50 && !fullWidth ? 960u : 1280u, 720};
  return {codedWidth == 3840 ? 3840u : 4096u, 2160};
}

uint64_t avciSourcePictureBytes(uint8_t pixelFormat, avciSourceGeometry g) {
  return uint64_t(avciSourceLineBytes(pixelFormat, g.width)) * g.lines;
}

void UYVY_V210ToYUV_SSE2(avciSliceContext* s, int item, int count, int fullWidth) {
  const auto* src = static_cast<const uint8_t*>(s->source);
  ConvertBand(s, item, count, fullWidth,
              [&](const ConversionTarget& t, uint32_t line, uint16_t* y, uint16_t* cb, uint16_t* cr) {
                const size_t stride = avciSourceLineBytes(kAvciSourceV210, t.width);
                s->dsp->convertV210Line(y, cb, cr, src + stride * line, int32_t(t.width));
              });
}

void YV16ToYUV_SSE2(avciSliceContext* s, int item, int count, int fullWidth) {
  const auto* src = static_cast<const uint8_t*>(s->source);
  ConvertBand(s, item, count, fullWidth,
              [&](const ConversionTarget& t, uint32_t line, uint16_t* y, uint16_t* cb, uint16_t* cr) {
                // One byte per sample: at 1920 x 1080, Cb starts at byte 2073600 and Cr another
                // 1036800 bytes on, with 960 bytes to a chroma line.
                const size_t w = t.width, lumaBytes = w * t.lines, chromaBytes = lumaBytes / 2;
                const uint8_t* srcY = src + w * line;
                const uint8_t* srcCb = src + lumaBytes + w / 2 * line;
                s->dsp->convertPlanar8Line(y, cb, cr, srcY, srcCb, srcCb + chromaBytes, int32_t(w));
              });
}

void UYVY_8bitToYUV_SSE2(avciSliceContext* s, int item, int count, int fullWidth) {
  const auto* src = static_cast<const uint8_t*>(s->source);
  ConvertBand(s, item, count, fullWidth,
              [&](const ConversionTarget& t, uint32_t line, uint16_t* y, uint16_t* cb, uint16_t* cr) {
                s->dsp->convertUyvy8Line(y, cb, cr, src + size_t(2) * t.width * line, int32_t(t.width));
              });
}

// ---- Class 50: horizontal reduction -------------------------------------------------

void HFilterY_SSSE3(avciSliceContext* s, int item, int count, int) {
  const bool big = s->height == 1088;
  const Region in{big ? 2350080u : 1036800u, big ? 1920u : 1280u}, out{0, big ? 1440u : 960u};
  const int32_t lines = big ? 1080 : 720;
  const avciBand band = avciBandSplit(lines, count, item);
  for (int32_t line = band.first; line < band.first + band.count; ++line)
    s->dsp->hfilterLuma(Line(s, out, uint32_t(line)), Line(s, in, uint32_t(line)), int32_t(in.width));
  if (big && item == count - 1) PadLines(s, out, 1079, 1088);
}

void HFilterC_SSSE3(avciSliceContext* s, int item, int count, int) {
  const bool big = s->height == 1088;
  const uint32_t inWidth = big ? 960 : 640, outWidth = big ? 720 : 480;
  // Reads the 4:2:0 planes that the recovery or filter left in scratch. Cr lies 960 x 540 = 518400
  // samples after Cb, or 640 x 360 = 230400 for 720 lines.
  const Region in[2] = {{big ? 2350080u : 1036800u, inWidth}, {big ? 2868480u : 1267200u, inWidth}};
  const Region out[2] = {{big ? 1566720u : 691200u, outWidth}, {big ? 1958400u : 864000u, outWidth}};
  const int32_t lines = big ? 540 : 360;
  const avciBand band = avciBandSplit(lines, count, item);
  for (int c = 0; c < 2; ++c) {
    for (int32_t line = band.first; line < band.first + band.count; ++line)
      s->dsp->hfilterChroma(Line(s, out[c], uint32_t(line)), Line(s, in[c], uint32_t(line)),
                            int32_t(inWidth));
    if (big && item == count - 1) PadLines(s, out[c], 539, 544);
  }
}

// ---- Class 50: 4:2:2 to 4:2:0 -------------------------------------------------------

namespace {

struct ChromaPlanes {
  Region in[2], out[2];
  uint32_t stripWidth;
  bool pad;  // coded lines 540..543 repeat line 539
};

// A full-width source sends its 4:2:0 chroma to scratch for the horizontal reduction, which does
// the padding; a narrow one writes the final planes, so the 1088-line case pads here. The output
// never overlaps the 4:2:2 input, so the filter can still read it after a recovery attempt.
ChromaPlanes ChromaPlanesOf(const avciSliceContext* s, bool fullWidth) {
  if (s->height == 1088) {
    if (fullWidth) return {{{4423680, 960}, {5460480, 960}}, {{2350080, 960}, {2868480, 960}}, 16, false};
    return {{{2350080, 720}, {3127680, 720}}, {{1566720, 720}, {1958400, 720}}, 16, true};
  }
  if (fullWidth) return {{{1958400, 640}, {2419200, 640}}, {{1036800, 640}, {1267200, 640}}, 32, false};
  return {{{1036800, 480}, {1382400, 480}}, {{691200, 480}, {864000, 480}}, 32, false};
}

// Runs the 8-column kernel over the item's strips, Cb planes then Cr; false at
// the first failed check of a recovery.
template <typename Kernel>
bool OverStrips(avciSliceContext* s, int item, int count, int fullWidth, Kernel kernel) {
  const ChromaPlanes p = ChromaPlanesOf(s, fullWidth != 0);
  // Strips divide the width evenly: 960 / 16 = 60 and 720 / 16 = 45 for 1088 lines, 640 / 32 = 20
  // and 480 / 32 = 15 for 720.
  const int32_t strips = int32_t(p.in[0].width / p.stripWidth);
  const avciBand band = avciBandSplit(strips, count, item);
  for (int c = 0; c < 2; ++c) {
    for (int32_t strip = band.first; strip < band.first + band.count; ++strip)
      for (uint32_t x = 0; x < p.stripWidth; x += 8) {
        const uint32_t column = uint32_t(strip) * p.stripWidth + x;
        if (!kernel(s->planes + p.out[c].offset + column, int32_t(p.out[c].width),
                    s->planes + p.in[c].offset + column, int32_t(p.in[c].width)))
          return false;
      }
    // Each item pads just its own columns, which are complete by now, so no worker depends on
    // another's strips.
    if (p.pad)
      for (int32_t strip = band.first; strip < band.first + band.count; ++strip) {
        uint16_t* column = s->planes + p.out[c].offset + uint32_t(strip) * p.stripWidth;
        for (uint32_t line = 540; line < 544; ++line)
          std::memcpy(column + size_t(line) * p.out[c].width, column + size_t(539) * p.out[c].width,
                      size_t(p.stripWidth) * 2);
      }
  }
  return true;
}

// A failed check leaves the output partly written, possibly with Cr untouched. That does no harm
// because one cleared flag makes the driver run the filter over both planes in full. Each worker
// writes only the flag of its own item.
void Recover(avciSliceContext* s, int item, int count, int fullWidth, AvcChromaRecoverKernel kernel) {
  s->workerFlags[item] = 1;
  if (!OverStrips(s, item, count, fullWidth, kernel)) s->workerFlags[item] = 0;
}

void Filter(avciSliceContext* s, int item, int count, int fullWidth, AvcChromaFilterKernel kernel) {
  OverStrips(s, item, count, fullWidth, [kernel](uint16_t* d, int32_t ds, const uint16_t* x, int32_t xs) {
    kernel(d, ds, x, xs);
    // The filter has no check to fail, so the strip loop always runs to its end.
    return true;
  });
}

}  // namespace

void Dub1080i_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth) {
  Recover(s, item, count, fullWidth, s->dsp->recover1080);
}
void Pic1080i_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth) {
  Filter(s, item, count, fullWidth, s->dsp->filter1080);
}
void Dub720p_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth) {
  Recover(s, item, count, fullWidth, s->dsp->recover720);
}
void Pic720p_422To420_SSSE3(avciSliceContext* s, int item, int count, int fullWidth) {
  Filter(s, item, count, fullWidth, s->dsp->filter720);
}

avciChromaConversions avciClass50Conversions() {
  return {Dub1080i_422To420_SSSE3, Pic1080i_422To420_SSSE3, Dub720p_422To420_SSSE3, Pic720p_422To420_SSSE3};
}
