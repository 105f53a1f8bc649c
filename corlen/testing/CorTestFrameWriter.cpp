/*
 * Builds complete frames in a growing byte vector, either from a recipe's coefficients or by
 * running the real encoder on a source image. On the recipe path the frame header comes first,
 * then for each picture a header, a table of slice sizes and the coded slices. Sizes known only
 * after coding are patched back: each slice's once it is appended, each picture's after its last
 * slice, the frame's at the very end. The encoder path shares none of this code and returns the
 * encoder's own bytes.
 */
#include "corlen/testing/CorTestFrameWriter.h"

#include <cstring>

#include "corlen/common/CorFrameFormat.h"
#include "corlen/encoder/CorEncoder.h"
#include "corlen/encoder/internal/CorSliceCoder.h"

namespace {

// The frame format's big-endian stores at a byte offset of the frame.
void PutBE16(std::vector<uint8_t>& out, size_t at, uint32_t value) { CorStoreBE16(&out[at], value); }
void PutBE32(std::vector<uint8_t>& out, size_t at, uint32_t value) { CorStoreBE32(&out[at], value); }

// Puts the magnitude above a sign in bit 0, so 3 becomes 6 and -3 becomes 7.
uint16_t QuantisedWord(int16_t value) {
  if (value == 0) return 0;
  const uint32_t magnitude = value < 0 ? uint32_t(-int32_t(value)) : uint32_t(value);
  return uint16_t((magnitude << 1) | (value < 0 ? 1 : 0));
}

}  // namespace

// The field with the even rows gets the extra row of an odd height: 5 rows split into 3 and 2.
// Mode 1 puts that field in picture 0, mode 2 in picture 1.
int32_t CorTestPictureRows(const CorTestFrameRecipe& recipe, int32_t picture) {
  if (recipe.fieldMode == 0) return recipe.height;
  const bool evenField = (picture == 0) == (recipe.fieldMode == 1);
  return evenField ? (recipe.height + 1) / 2 : recipe.height / 2;
}

std::vector<uint8_t> CorBuildTestFrame(const CorTestFrameRecipe& recipe, CorTestFrameLayout* layout) {
  std::vector<uint8_t> out;
  // The second layout has no identifier and its header begins at byte 0, so its first four bytes
  // are the frame size patched in at the end. It ignores the recipe's version and matrices.
  const size_t headerStart = recipe.secondLayout ? 0 : 8;
  const size_t headerSize = recipe.secondLayout ? 24 : kCorWrittenHeaderSize;
  out.assign(headerStart + headerSize, 0);
  if (recipe.secondLayout) {
    out[4] = 1;
    out[5] = 18;
    PutBE16(out, 6, uint32_t(recipe.width));
    PutBE16(out, 8, uint32_t(recipe.height));
    out[16] = recipe.fieldMode == 0 ? 0 : (recipe.fieldMode == 2 ? 0xCE : 0xC0);
    out[17] = uint8_t(recipe.chromaFormat << 6);
    out[20] = recipe.yCbCrMatrix;
  } else {
    PutBE32(out, 4, kCorFrameIdentifier);
    const size_t h = 8;
    PutBE16(out, h, uint32_t(headerSize));
    out[h + 3] = recipe.version;
    PutBE32(out, h + 4, kCorCreator);
    PutBE16(out, h + 8, uint32_t(recipe.width));
    PutBE16(out, h + 10, uint32_t(recipe.height));
    out[h + 12] = uint8_t((recipe.chromaFormat << 6) | (recipe.fieldMode << 2));
    out[h + 16] = recipe.yCbCrMatrix;
    out[h + 19] = uint8_t((recipe.hasLumaMatrix ? 2 : 0) | (recipe.hasChromaMatrix ? 1 : 0));
    // The matrices are packed: without a luma matrix the chroma one takes its place here.
    size_t at = h + 20;
    if (recipe.hasLumaMatrix) {
      std::memcpy(&out[at], recipe.lumaMatrix, 64);
      at += 64;
    }
    if (recipe.hasChromaMatrix) std::memcpy(&out[at], recipe.chromaMatrix, 64);
  }

  const int32_t blocksPerMb = recipe.chromaFormat == 3 ? 12 : 8;
  const int32_t chromaPerMb = blocksPerMb - 4;
  const int32_t pictures = recipe.fieldMode == 0 ? 1 : 2;
  const int32_t mbWidth = (recipe.width + 15) / 16;
  const int32_t slicesPerRow = CorSlicesPerRow(mbWidth, recipe.log2SliceWidth);
  for (int32_t picture = 0; picture < pictures; ++picture) {
    const size_t pictureStart = out.size();
    if (layout) layout->pictureOffset[picture] = pictureStart;
    const int32_t mbHeight = (CorTestPictureRows(recipe, picture) + 15) / 16;
    const int32_t sliceCount = slicesPerRow * mbHeight;
    // The table must be reserved before any slice is appended, since slice data follows it
    // directly.
    out.resize(pictureStart + 8 + 2 * size_t(sliceCount), 0);
    out[pictureStart] = 0x40;
    PutBE16(out, pictureStart + 5, sliceCount > 65535 ? 0 : uint32_t(sliceCount));
    out[pictureStart + 7] = uint8_t(recipe.log2SliceWidth << 4);
    int32_t sliceIndex = 0;
    for (int32_t mbY = 0; mbY < mbHeight; ++mbY) {
      int32_t width = 1 << recipe.log2SliceWidth;
      int32_t mbX = 0;
      while (mbX < mbWidth) {
        while (width > mbWidth - mbX) width >>= 1;
        // Quantised words: luma blocks first, then the chroma blocks in coded
        // order (Cb, Cr interleaved, one block apart).
        std::vector<uint16_t> words(size_t(width) * size_t(blocksPerMb) * 64, 0);
        int16_t coeffs[64];
        for (int32_t m = 0; m < width; ++m) {
          for (int32_t b = 0; b < blocksPerMb; ++b) {
            std::memset(coeffs, 0, sizeof(coeffs));
            if (recipe.coefficients) recipe.coefficients(picture, mbX + m, mbY, b, coeffs);
            // With width 2 and 4 chroma blocks per macroblock, block 5 of macroblock 1 lands in
            // slot 8 + 4 + 1 = 13.
            const size_t slot = b < 4 ? size_t(4 * m + b) : size_t(4 * width + chromaPerMb * m + (b - 4));
            for (int k = 0; k < 64; ++k) words[slot * 64 + k] = QuantisedWord(coeffs[k]);
          }
        }
        const int32_t q = recipe.quantIndex ? recipe.quantIndex(picture, sliceIndex) : 1;
        CorSliceState state;
        state.log2Width = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
        CorCodeSliceData(&state, words.data(), q, 65536, 0, nullptr, 6, chromaPerMb, recipe.fieldMode != 0);
        const size_t sliceStart = out.size();
        out.insert(out.end(), state.codedData, state.codedData + state.codedBytes);
        PutBE16(out, pictureStart + 8 + 2 * size_t(sliceIndex), state.codedBytes);
        if (layout) {
          // Slices are appended to whatever the layout already holds, so pass a fresh one for each
          // frame.
          layout->slices.push_back({sliceStart, state.codedBytes, mbX, mbY, width, picture});
        }
        mbX += width;
        ++sliceIndex;
      }
    }
    PutBE32(out, pictureStart + 1, uint32_t(out.size() - pictureStart));
  }

  if (recipe.padding) {
    const size_t n = out.size();
    // Adds 50 to 65 zero bytes so that the frame ends on a multiple of 16: n = 1000 gives p = 56
    // and 1056 bytes in all.
    const size_t p = 50 + ((16 - (n + 2) % 16) % 16);
    out.resize(n + p, 0);
  }
  PutBE32(out, 0, uint32_t(out.size()));
  return out;
}

std::vector<uint8_t> CorEncodeTestFrame(const CorSourceImage& image, int32_t chromaFormat,
                                        bool preserveAlpha) {
  CorEncodeParams params;
  CorProfileQuantParams(kCorProfile4444, &params.quantIndex, &params.matrixIndex);
  params.maxFrameBytes = CorMaxFrameSize(kCorProfile4444, image.width * image.height, image.pixelFormat);
  params.targetFrameBytes = params.maxFrameBytes / 9 * 8;
  params.chromaFormat = chromaFormat;
  params.yCbCrMatrix = 1;
  params.preserveAlpha = preserveAlpha ? 1 : 0;
  std::vector<uint8_t> frame(size_t(params.maxFrameBytes) + 65536);
  int32_t size = 0;
  CorEncoder encoder(0);
  if (encoder.encodeFrame(&image, &params, frame.data(), int32_t(frame.size()), &size, nullptr) != 0)
    return {};
  frame.resize(size_t(size));
  return frame;
}
