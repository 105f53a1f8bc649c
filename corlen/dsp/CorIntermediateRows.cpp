/*
 * Finishes a macroblock row by turning intermediate 'w216' or 'v216' rows into destination pixels
 * and filling in the chroma the block kernels left open. The init function puts the plain kernels
 * in the table and must run before any other use of those slots. CorConvertIntermediateRows then
 * drives three steps in a fixed order: convert by pixel format, complete 4:2:2 chroma, upscale in
 * place. The macro-built wrappers and CorPackV210 reach the same table slots directly, without a
 * plan.
 */
#include "corlen/dsp/CorIntermediateRows.h"

#include <cstddef>
#include <cstring>

#include "corlen/dsp/CorUpscale.h"
#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/internal/CorV216Rows.h"

void CorDspInitIntermediateRows(CorDsp* dsp) {
  using corrgb::Format;
  using corrows::ConvertV216;
  // Both slots get the same plain member, so with this table the choice between streamed and
  // ordinary stores changes nothing.
  dsp->packV210[0] = dsp->packV210[1] = corrows::PackV210<>;
  dsp->v216ToN302 = ConvertV216<Format::kN302, false>;
  dsp->v216ToR10k = ConvertV216<Format::kR10k, false>;
  dsp->v216ToR210 = ConvertV216<Format::kR210, false>;
  // In the paired slots the index is the alpha flag: [0] is the opaque member, [1] the one that
  // reads alpha rows. The callers index with 0 or 1 on that basis.
  dsp->v216ToB64a[0] = ConvertV216<Format::kB64a, false>;
  dsp->v216ToB64a[1] = ConvertV216<Format::kB64a, true>;
  dsp->v216ToARGB[0] = ConvertV216<Format::kARGB, false>;
  dsp->v216ToARGB[1] = ConvertV216<Format::kARGB, true>;
  dsp->v216ToBGRA[0] = ConvertV216<Format::kBGRA, false>;
  dsp->v216ToBGRA[1] = ConvertV216<Format::kBGRA, true>;
}

// Takes slot 0, the one CorConvertIntermediateRows uses when the rows are read straight back.
void CorPackV210(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst,
                 int32_t dstRowBytes, int32_t width, int32_t rows) {
  dsp.packV210[0](src, srcRowBytes, dst, dstRowBytes, width, rows);
}

// Slot may carry its own index, as in v216ToB64a[0]. The kernel signature is shared with the alpha
// members, so null and 0 fill the alpha arguments.
#define COR_V216_CONVERTER(Name, Slot)                                                                  \
  void CorConvertV216To##Name(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, \
                              int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode,     \
                              const uint8_t* outputTable) {                                             \
    dsp.Slot(src, srcRowBytes, nullptr, 0, dst, dstRowBytes, width, rows, matrixCode, outputTable);     \
  }
// Slot is the bare array name here, because the macro adds [1] itself. The results overload the
// opaque wrappers of the same name.
#define COR_V216_ALPHA_CONVERTER(Name, Slot)                                                        \
  void CorConvertV216To##Name(const CorDsp& dsp, const uint8_t* src, int32_t srcRowBytes,           \
                              const uint8_t* alpha, uint32_t alphaRowBytes, uint8_t* dst,           \
                              int32_t dstRowBytes, int32_t width, int32_t rows, int32_t matrixCode, \
                              const uint8_t* outputTable) {                                         \
    dsp.Slot[1](src, srcRowBytes, alpha, alphaRowBytes, dst, dstRowBytes, width, rows, matrixCode,  \
                outputTable);                                                                       \
  }
COR_V216_CONVERTER(N302, v216ToN302)
COR_V216_CONVERTER(R10k, v216ToR10k)
COR_V216_CONVERTER(R210, v216ToR210)
COR_V216_CONVERTER(B64a, v216ToB64a[0])
COR_V216_CONVERTER(ARGB, v216ToARGB[0])
COR_V216_CONVERTER(BGRA, v216ToBGRA[0])
COR_V216_ALPHA_CONVERTER(B64a, v216ToB64a)
COR_V216_ALPHA_CONVERTER(ARGB, v216ToARGB)
COR_V216_ALPHA_CONVERTER(BGRA, v216ToBGRA)
#undef COR_V216_CONVERTER
#undef COR_V216_ALPHA_CONVERTER

void CorCompleteLastPixelChroma(uint32_t format, uint8_t* dst, int32_t dstRowBytes, int32_t width,
                                int32_t rows) {
  if (width <= 0 || rows <= 0) return;
  // Counts the macroblock ends that have a right neighbour inside the row: width 33 gives 2
  // (pixels 15 and 31), width 32 gives 1 (pixel 15 only). So p + 1 never passes width - 1.
  const int32_t n = (width - 1) / 16;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = dst + ptrdiff_t(r) * dstRowBytes;
    if (format == kCorPixelY416) {
      // A pixel is four 16-bit words and chroma is the last two, at bytes 4 and 6.
      const auto chroma = [row](int32_t pixel, int k) { return row + 8 * size_t(pixel) + 4 + 2 * k; };
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = 16 * i - 1;
        for (int k = 0; k < 2; ++k) {
          uint16_t a, b;
          std::memcpy(&a, chroma(p - 1, k), 2);
          std::memcpy(&b, chroma(p + 1, k), 2);
          // The sum is taken in 32 bits, as two 16-bit values can overflow, and halves round up:
          // 100 and 103 give 204 >> 1 = 102.
          const uint16_t mean = uint16_t((uint32_t(a) + b + 1) >> 1);
          std::memcpy(chroma(p, k), &mean, 2);
        }
      }
      // The row's last pixel, when it ends a macroblock, repeats its left neighbour's chroma.
      if (width % 16 == 0) std::memmove(chroma(width - 1, 0), chroma(width - 2, 0), 4);
    } else if (format == kCorPixelR4fl) {
      // Four floats a pixel, with chroma at bytes 8 and 12.
      const auto chroma = [row](int32_t pixel, int k) { return row + 16 * size_t(pixel) + 8 + 4 * k; };
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = 16 * i - 1;
        for (int k = 0; k < 2; ++k) {
          float a, b;
          std::memcpy(&a, chroma(p - 1, k), 4);
          std::memcpy(&b, chroma(p + 1, k), 4);
          const float mean = (a + b) * 0.5f;
          std::memcpy(chroma(p, k), &mean, 4);
        }
      }
    }
  }
}

void CorConvertIntermediateRows(const CorBlockStorePlan* plan, const uint8_t* intermediate,
                                int32_t intermediateRowBytes, const uint8_t* alpha, uint32_t alphaRowBytes,
                                uint8_t* destRow, int32_t destRowBytes, int32_t width, int32_t rows,
                                int32_t matrixCode, const uint8_t* outputTable) {
  const CorDestImage* dest = plan->destImage;
  const CorDsp& dsp = *plan->dsp;
  // Without a destination image the format is 0, which must match no case below: the 'v210' case
  // reads dest->upscaler with no null check.
  const uint32_t format = dest ? dest->pixelFormat : 0;
  // With writesDestination set, destRow is taken to hold the pixels already and only the later
  // steps run.
  if (!plan->writesDestination && intermediate != nullptr) {
    // The member with alpha when there is an alpha plane, else the opaque one.
    const uint8_t* a = plan->hasAlpha ? alpha : nullptr;
    // A plan with alpha but a null alpha pointer also falls back to the opaque member.
    const int32_t withAlpha = a != nullptr ? 1 : 0;
    const uint32_t ab = a != nullptr ? alphaRowBytes : 0;
    CorV216ToRgbKernel convert = nullptr;
    switch (format) {
      case kCorPixelV210:
        // Streamed unless the upscaler reads the rows straight back.
        dsp.packV210[dest->upscaler ? 0 : 1](intermediate, intermediateRowBytes, destRow, destRowBytes, width,
                                             rows);
        break;
      case kCorPixelN302: convert = dsp.v216ToN302; break;
      case kCorPixelR10k: convert = dsp.v216ToR10k; break;
      case kCorPixelR210: convert = dsp.v216ToR210; break;
      case kCorPixelB64a: convert = dsp.v216ToB64a[withAlpha]; break;
      case kCorPixelARGB: convert = dsp.v216ToARGB[withAlpha]; break;
      case kCorPixelBGRA: convert = dsp.v216ToBGRA[withAlpha]; break;
      default: break;  // no converter: the selection refuses such destinations
    }
    // Still null after 'v210', which was packed inside the switch.
    if (convert) {
      convert(intermediate, intermediateRowBytes, a, ab, destRow, destRowBytes, width, rows, matrixCode,
              outputTable);
    }
  }
  // Must follow the storing of the whole row, since each mean reads the first pixel of the next
  // macroblock, and precede the upscaler, which would move the pixels away from their multiples of
  // 16.
  if (plan->chromaFormat == 2 && (format == kCorPixelY416 || format == kCorPixelR4fl)) {
    CorCompleteLastPixelChroma(format, destRow, destRowBytes, width, rows);
  }
  if (dest && dest->upscaler) {
    // Source and destination are the same row, so destRow needs room for dest->width pixels and
    // not just width.
    const CorUpscaleJob job{destRow, width, destRowBytes, destRow, dest->width, destRowBytes, rows};
    CorUpscaleRows(dsp, &job, dest->upscaler);
  }
}
