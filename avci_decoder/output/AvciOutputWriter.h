// Where reconstructed macroblocks go. The decoder keeps no picture of its own:
// each macroblock is converted at once into the frame's destination by the row
// writer that SelectRowWriter chose for the destination's pixel format, size
// and the stream's chroma format and sample depth ('v210' and 'b64a' through a
// 16-bit 4:2:2 scratch picture); FinishOutputFrame then smooths 4:2:0 chroma
// seams, packs 'v210' or converts to 'b64a', and runs the anamorphic upscaler.
// A planar 16-bit writer serves the tests and tools that read pictures as
// planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avci {

struct AvciOutputKernels;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

// The destination pixel formats the writers know.
constexpr uint32_t kPixel2vuy = FourCC('2', 'v', 'u', 'y');
constexpr uint32_t kPixelV210 = FourCC('v', '2', '1', '0');
constexpr uint32_t kPixelV216 = FourCC('v', '2', '1', '6');
constexpr uint32_t kPixelW216 = FourCC('w', '2', '1', '6');
constexpr uint32_t kPixelR408 = FourCC('r', '4', '0', '8');
constexpr uint32_t kPixelR4fl = FourCC('r', '4', 'f', 'l');
constexpr uint32_t kPixelY416 = FourCC('y', '4', '1', '6');
constexpr uint32_t kPixelB64a = FourCC('b', '6', '4', 'a');

// Bytes a pixel of a format the writers know ('v210': 0, it is counted in
// groups of six pixels).
int32_t OutputBytesPerPixel(uint32_t pixelFormat);
// Bytes of one row of `width` pixels ('v210': 16 bytes per six pixels); 0 for
// an unknown format.
int64_t OutputRowBytes(uint32_t pixelFormat, int64_t width);

// One call of an anamorphic upscaler: widens `rows` rows in place from the
// source width to 4/3 of it. `kernels` is the decoder's kernel table (null:
// the reference members).
struct UpscaleJob {
  uint8_t* sourceBase = nullptr;
  int32_t sourceWidth = 0;
  size_t sourceRowBytes = 0;
  uint8_t* destinationBase = nullptr;
  int32_t destinationWidth = 0;
  size_t destinationRowBytes = 0;
  int32_t rows = 0;
  const AvciOutputKernels* kernels = nullptr;
};

using Upscaler = void (*)(const UpscaleJob* job);

struct OutputDestination {
  uint8_t* baseAddress = nullptr;
  size_t rowBytes = 0;
  uint32_t pixelFormat = 0;
  int32_t width = 0;   // pixels; the widened width when an upscaler is set
  int32_t height = 0;  // rows; already halved at quarter size
  Upscaler upscaler = nullptr;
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
  int32_t chromaFormat = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t scaleLevel = 0;    // 1 full size, 3 quarter size (half width and height); 0 before a frame
  int32_t mbaffFlag = 0;
  OutputDestination scratch;  // 'w216' rows for 'v210' and 'b64a' destinations
  int32_t codedWidth = 0;
  uint32_t codecType = 0;
  const AvciOutputKernels* kernels = nullptr;  // the decoder's table; null: the reference members
  int32_t failScratchAllocations = 0;          // test knob: refuse this many scratch pictures
};

// Stores the session's values, sets the scale level to 0 and clears the row
// writer and the scratch picture.
void InitOutputWriter(OutputWriter& writer, int chromaFormat, int mbaffFlag, int codedWidth,
                      uint32_t codecType, const AvciOutputKernels* kernels = nullptr);
// Frees the scratch picture.
void DestroyOutputWriter(OutputWriter& writer);

// The sample depth the writers assume for a codec type: 8 for 'xfi8' and
// 'Xfi8' (looked at for 4:2:2 only), 12 for 'xf4c' and 'ai44' (4:4:4 only),
// 10 for every other type and for every 4:2:0 stream.
int SampleDepthClass(uint32_t codecType, int chromaFormat);

// The writer of the selection tables for a chroma format, destination pixel
// format, scale level, MBAFF flag and codec type; null when the tables have
// none.
RowWriter RowWriterFor(const AvciOutputKernels& kernels, int chromaFormat, uint32_t pixelFormat,
                       int scaleLevel, int mbaffFlag, uint32_t codecType);

// Binds a frame's destination and chooses its row writer (forcing 4:4:4 for
// 'ai44', 'xf4a' and 'xf4c'); makes the scratch picture for 'v210' and 'b64a'
// destinations of a new size. Answers false, and leaves no writer bound, when
// the tables have no writer for the frame, when the destination's rows cannot
// take what the writers, the finishing pass and the upscaler write into them,
// or when the scratch picture cannot be had: the frame must not be decoded.
bool SelectRowWriter(OutputWriter& writer, const OutputDestination& destination, int scaleLevel);

// Completes a frame whose slices are all written: seam smoothing of 4:2:0
// chroma at full size, 'v210' packing or 'b64a' conversion from the scratch
// picture, then the destination's upscaler. Does nothing when no writer is
// bound.
void FinishOutputFrame(OutputWriter* writer);

// Makes the lines the calling thread's row writers stored past the caches (a
// block whose rows all start on cache lines, in the formats that fill whole
// lines) visible before its later stores: a task calls it before it tells
// anyone that its blocks are written.
void FenceRowStreams(const OutputWriter& writer);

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
