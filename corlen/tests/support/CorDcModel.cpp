/*
 * Gives a test recipe blocks with a single DC coefficient and computes, without running a decoder,
 * the destination bytes such a frame should produce. Both halves meet in value(): install() turns
 * its sample into a coefficient, expect() turns the same sample into pixels. install() captures a
 * copy of the model, so a seed or range changed afterwards reaches expect() but not the frame, and
 * the two stop matching.
 */
#include "CorDcModel.h"

#include <algorithm>
#include <memory>

#include "corlen/common/CorTypes.h"

void CorDcModel::install(CorTestFrameRecipe& recipe) const {
  auto self = std::make_shared<CorDcModel>(*this);
  const int32_t mbWidth = (recipe.width + 15) / 16;
  const uint32_t log2 = recipe.log2SliceWidth;
  // Whole slices plus one for each set bit of the remainder, which is cut into falling powers of
  // two: 11 macroblocks at log2 3 give 1 + 2 slices, of widths 8, 2 and 1.
  const int32_t slicesPerRow = (mbWidth >> log2) + __builtin_popcount(uint32_t(mbWidth) & ((1u << log2) - 1));
  recipe.quantIndex = [](int32_t, int32_t slice) { return quant(slice); };
  recipe.coefficients = [self, mbWidth, slicesPerRow, log2](int32_t p, int32_t mbX, int32_t mbY, int32_t b,
                                                            int16_t* coeffs) {
    // Slice index of this macroblock (same cut as the writer's).
    int32_t slice = mbY * slicesPerRow, x = 0, width = 1 << log2;
    while (true) {
      while (width > mbWidth - x) width >>= 1;
      if (mbX < x + width) break;
      x += width;
      ++slice;
    }
    const int32_t k = self->value(p, mbX, mbY, b);
    const int32_t q = quant(slice);
    // x = c·w·q/2 = 64k + 16.
    const int32_t w = b < 4 ? self->lumaWeight : self->chromaWeight;
    // With w = 4 and q = 2, k = 3 gives c = 416 / 8 = 52, and 52·4·2/2 = 208 = 64·3 + 16. The
    // division is exact whenever w·q divides 32.
    coeffs[0] = int16_t((128 * k + 32) / (w * q));
  };
}

namespace {
struct Levels {
  int32_t h, v;
};
constexpr Levels kLevels[12] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
                                {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};
}  // namespace

CorDcModel::Expected CorDcModel::expect(const CorTestFrameRecipe& recipe, uint32_t mode, uint32_t format,
                                        int32_t destWidth, int32_t destHeight, int64_t rowBytes,
                                        uint8_t canary) const {
  Expected e;
  e.bytes.assign(size_t(rowBytes) * size_t(destHeight), canary);
  e.care.assign(e.bytes.size(), 1);
  const int32_t h = kLevels[mode].h;
  int32_t v = kLevels[mode].v;
  const bool interlaced = recipe.fieldMode != 0;
  // A single field already holds half the frame's rows, which accounts for one vertical halving.
  // Mode 1 weaves both fields and keeps v as it is.
  if (interlaced && mode != 1) v -= 1;
  const int32_t bpp = format == kCorPixel2vuy ? 2 : 4;
  const int32_t mbPixels = 16 >> h, mbRows = 16 >> v;
  const int32_t width = recipe.width >> h;
  const int32_t mbWidth = (recipe.width + 15) / 16;

  // Which pictures are decoded, and where their rows go.
  struct Target {
    int32_t picture, firstRow, rowStep, rowsAvailable;
  };
  std::vector<Target> targets;
  if (!interlaced) {
    targets.push_back({0, 0, 1, destHeight});
  } else if (mode == 1) {
    const bool firstIsEven = recipe.fieldMode == 1;
    targets.push_back({0, firstIsEven ? 0 : 1, 2, firstIsEven ? (destHeight + 1) / 2 : destHeight / 2});
    targets.push_back({1, firstIsEven ? 1 : 0, 2, firstIsEven ? destHeight / 2 : (destHeight + 1) / 2});
  } else {
    int32_t picture = 0;
    // Mode 3 picks the field on the even rows and mode 4 the one on the odd rows, whichever was
    // coded first.
    if (mode == 3) picture = recipe.fieldMode == 1 ? 0 : 1;
    if (mode == 4) picture = recipe.fieldMode == 2 ? 0 : 1;
    targets.push_back({picture, 0, 1, destHeight});
  }

  for (const Target& t : targets) {
    const int32_t pictureRows = CorTestPictureRows(recipe, t.picture);
    const int32_t rows = std::min(pictureRows >> v, t.rowsAvailable);
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* row = &e.bytes[size_t(t.firstRow + y * t.rowStep) * size_t(rowBytes)];
      uint8_t* care = &e.care[size_t(t.firstRow + y * t.rowStep) * size_t(rowBytes)];
      const int32_t mbY = y / mbRows, py = y % mbRows;
      const int32_t half = py >= (mbRows / 2) ? 1 : 0;
      // Whole macroblocks may be written; only the visible width is checked.
      const int64_t written = std::min<int64_t>(rowBytes, int64_t(mbWidth) * mbPixels * bpp);
      // At width 120 in 2vuy, bytes 240 to 255 of a row are ignored, while from 256 on the canary
      // must survive.
      std::fill(care + width * bpp, care + written, 0);
      for (int32_t x = 0; x < width; ++x) {
        const int32_t mbX = x / mbPixels, px = x % mbPixels;
        const int32_t lumaBlock = 2 * half + (px >= mbPixels / 2 ? 1 : 0);
        const int32_t Y = value(t.picture, mbX, mbY, lumaBlock);
        // One chroma block spans the whole macroblock width, as in 4:2:2: blocks 4 and 5 are the
        // upper Cb and Cr, 6 and 7 the lower.
        const int32_t Cb = value(t.picture, mbX, mbY, 4 + 2 * half);
        const int32_t Cr = value(t.picture, mbX, mbY, 5 + 2 * half);
        if (format == kCorPixel2vuy) {
          auto code = [](int32_t s) { return uint8_t(std::clamp(s + 128, 1, 254)); };
          row[2 * x + 1] = code(Y);
          row[2 * x] = (x % 2 == 0) ? code(Cb) : code(Cr);
        } else {
          auto code = [](int32_t s) { return uint8_t(std::clamp(s + 128, 0, 255)); };
          row[4 * x] = 255;
          row[4 * x + 1] = code(Y);
          row[4 * x + 2] = code(Cb);
          row[4 * x + 3] = code(Cr);
        }
      }
    }
  }
  return e;
}
