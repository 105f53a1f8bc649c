// Builds Corlen frames from chosen coefficients, for tests, benchmarks and the
// fuzz seed corpus. The coefficients are coded with the codec's own slice coder;
// everything around them (headers, slice tables, geometry) is written here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct CorSourceImage;

struct CorTestFrameRecipe {
  int32_t width = 64;
  int32_t height = 32;
  int32_t chromaFormat = 2;  // 2 = 4:2:2, 3 = 4:4:4
  int32_t fieldMode = 0;     // 0 progressive, 1 top field first, 2 bottom field first
  uint8_t yCbCrMatrix = 1;
  uint8_t version = 0;
  uint32_t log2SliceWidth = 3;
  bool secondLayout = false;  // 24-byte second header layout (no matrices)
  bool hasLumaMatrix = false;
  bool hasChromaMatrix = false;
  uint8_t lumaMatrix[64] = {};
  uint8_t chromaMatrix[64] = {};
  bool padding = true;
  // Raster-order coefficients (64) of block `block` of macroblock (mbX, mbY) of
  // picture `picture`, in the block-buffer order of the decoder (0-3 luma, then
  // the chroma blocks). Unset: all zero.
  std::function<void(int32_t picture, int32_t mbX, int32_t mbY, int32_t block, int16_t* coeffs)> coefficients;
  // Quantiser index of a slice (index counted over the picture). Unset: 1.
  std::function<int32_t(int32_t picture, int32_t slice)> quantIndex;
};

// Where each part of the frame landed, for tests that damage it.
struct CorTestFrameLayout {
  struct Slice {
    size_t offset;  // frame offset of the slice header
    size_t bytes;
    int32_t mbX, mbY, mbCount, picture;
  };
  size_t pictureOffset[2] = {0, 0};
  std::vector<Slice> slices;
};

std::vector<uint8_t> CorBuildTestFrame(const CorTestFrameRecipe& recipe,
                                       CorTestFrameLayout* layout = nullptr);

// Rows of picture `picture` of a frame (the whole frame, or one field).
int32_t CorTestPictureRows(const CorTestFrameRecipe& recipe, int32_t picture);

// Encodes a source picture with the 4:4:4:4 profile's quantiser, size limits and
// the given chroma format (2 or 3), keeping its alpha when asked. Empty when
// the encoder refuses it.
std::vector<uint8_t> CorEncodeTestFrame(const CorSourceImage& image, int32_t chromaFormat,
                                        bool preserveAlpha);
