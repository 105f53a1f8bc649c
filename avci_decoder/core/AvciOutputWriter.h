// Where reconstructed macroblocks go: the frame's destination, the row writer
// chosen for it and the argument of one row-writer call. The row writers into
// the host's pixel formats and the finishing pass plug in here; this core
// carries the planar 16-bit writer that tests and tools read pictures through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avci {

struct UpscaleJob;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

struct OutputDestination {
  uint8_t* baseAddress = nullptr;
  size_t rowBytes = 0;
  uint32_t pixelFormat = 0;
  int32_t width = 0;
  int32_t height = 0;
  void (*upscaler)(const UpscaleJob* job) = nullptr;
};

// One macroblock's sample blocks and where they go.
struct MbRowOutput {
  uint8_t* pixels = nullptr;
  int32_t rowBytes = 0;
  const uint16_t* luma = nullptr;    // 16 rows of 16 samples
  const uint16_t* chroma = nullptr;  // Cb/Cr pairs, 8 a row (8 or 16 rows); or 16x16 Cb then Cr for 4:4:4
  uint8_t fieldRows = 0;             // rows go to every second frame line
  int32_t rowCount = 0;              // block rows to write, 1 to 16
  int32_t x = 0;                     // column of the block's first sample
  int32_t y = 0;                     // frame line of the block's first row
};

using RowWriter = void (*)(const MbRowOutput* block);

struct OutputWriter {
  OutputDestination destination;
  RowWriter rowWriter = nullptr;
  int32_t chromaFormat = 0;
  int32_t scaleLevel = 0;
  int32_t mbaffFlag = 0;
  OutputDestination scratch;
  int32_t codedWidth = 0;
  uint32_t codecType = 0;
};

void InitOutputWriter(OutputWriter& writer, int chromaFormat, int mbaffFlag, int codedWidth,
                      uint32_t codecType);
void DestroyOutputWriter(OutputWriter& writer);

// The pass that completes a frame once every slice is decoded (packing from the
// scratch picture, upscaling); nothing is left to do for the planar output.
void FinishOutputFrame(OutputWriter* writer);

// The planar 16-bit picture: Y, Cb and Cr planes of unsigned samples at the
// stream's bit depth, each with its own size and stride (in samples).
struct PlanarPicture16 {
  uint16_t* planes[3] = {};
  ptrdiff_t stride[3] = {};
  int32_t width[3] = {};
  int32_t height[3] = {};
  int32_t chromaFormat = 0;
};

// Planes of a picture of the given luma size and chroma format, owned here.
struct PlanarPictureStore {
  std::vector<uint16_t> planes[3];
  PlanarPicture16 picture;
  void allocate(int lumaWidth, int lumaHeight, int chromaFormat, uint16_t fill = 0);
};

constexpr uint32_t kPlanar16PixelFormat = FourCC('p', 'l', '1', '6');

// Binds the writer's destination to a planar picture and chooses the planar row
// writer of its chroma format (scale level 1). Rows and columns outside the
// planes are not written.
void SelectPlanarOutput(OutputWriter& writer, PlanarPicture16* picture);

}  // namespace avci
