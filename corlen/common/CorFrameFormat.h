// Corlen frame layout: the frame header, the reader's view of a frame spread
// over a chain of data pieces, and the slice geometry shared by both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "corlen/common/CorTypes.h"

constexpr uint32_t kCorFrameIdentifier = CorFourCC("corf");
constexpr uint32_t kCorCreator = CorFourCC("vrn0");
constexpr int32_t kCorWrittenHeaderSize = 148;

// A position in a chain of data pieces. A byte read beyond the last piece reads
// as 0; nothing outside the pieces is ever touched.
struct CorDataPosition {
  const uint8_t* ptr = nullptr;          // current byte (null at the end of the chain)
  uint64_t left = 0;                     // bytes left in the current piece from ptr
  const CorDataSegment* next = nullptr;  // piece after the current one

  static CorDataPosition start(const CorDataSegment* first);
  // Bytes from here to the end of the chain.
  uint64_t remaining() const;
  // The byte `offset` bytes ahead, 0 beyond the chain.
  uint8_t byteAt(uint64_t offset) const;
  uint32_t be16At(uint64_t offset) const;
  uint32_t be32At(uint64_t offset) const;
  // Moves n bytes on (to the end of the chain at most).
  void advance(uint64_t n);
  // Copies n bytes from here into out, zeros beyond the chain.
  void copyTo(uint8_t* out, uint64_t n) const;
  // True when the next n bytes lie in the current piece.
  bool contiguous(uint64_t n) const { return n <= left; }

 private:
  void skipEmpty();
};

// The frame header as parsed.
struct CorFrameHeader {
  int32_t headerSize;
  int32_t width;
  int32_t height;
  int32_t chromaFormat;
  int32_t fieldMode;
  int32_t colourPrimaries;
  int32_t transferFunction;
  int32_t yCbCrMatrix;
  uint32_t sourcePixelFormat;  // four-character code, 0 for none
  int32_t alphaType;
  uint8_t hasLumaMatrix;
  uint8_t hasChromaMatrix;
  uint8_t lumaMatrix[64];
  uint8_t chromaMatrix[64];
};

// The pixel format of a sourceFormatCode (0 for none) and back (0 for a format
// outside the table; 'yuvs' writes as '2vuy').
uint32_t CorSourceFormatFromCode(uint32_t code);
uint32_t CorSourceFormatCode(uint32_t pixelFormat);

// Parses the frame header at the position (frame byte 8, or frame byte 0 for the
// second layout); returns the header size, or 0 when the header is refused.
int32_t CorParseFrameHeader(const CorDataPosition& header, CorFrameHeader* out);

// True when frame bytes 4 and 5 mark the second header layout.
bool CorIsSecondHeaderLayout(const CorDataPosition& frame);

// What a stream's header says of every one of its frames.
struct CorStreamFormat {
  uint32_t codecType;
  int32_t width;
  int32_t height;
  int32_t fieldMode;  // 0 progressive, 1 top field first, 2 bottom field first
};

// What a host checks of a whole Corlen frame of `size` bytes before a decoder
// or a file gets it: that its header gives the stream's raster, chroma a
// profile of the stream's codec type carries (a 4:2:2 profile has no 4:4:4
// frames) and field order, and that it is long enough for the slice tables of
// that raster, so that a damaged stream cannot make a decoder lay out (and a
// host allocate) a picture its bytes cannot hold, nor be decoded and labelled
// as what it is not. Empty when it fits; otherwise the reason.
std::string CorFrameProblem(const uint8_t* frame, size_t size, const CorStreamFormat& stream);

// Slices in one macroblock row: full slices of 2^log2SliceWidth macroblocks, then
// one slice per set bit of the remainder.
int32_t CorSlicesPerRow(int32_t mbWidth, uint32_t log2SliceWidth);

// The largest slice in macroblocks, and the most blocks a macroblock has (4:4:4:
// four luma and eight chroma): the sizes of the workers' per-slice buffers.
inline constexpr int32_t kCorMaxSliceMacroblocks = 8;
inline constexpr int32_t kCorMaxBlocksPerMacroblock = 12;

// Big-endian stores of the frame's multi-byte fields.
inline void CorStoreBE16(uint8_t* out, uint32_t value) {
  out[0] = uint8_t(value >> 8);
  out[1] = uint8_t(value);
}
inline void CorStoreBE32(uint8_t* out, uint32_t value) {
  out[0] = uint8_t(value >> 24);
  out[1] = uint8_t(value >> 16);
  out[2] = uint8_t(value >> 8);
  out[3] = uint8_t(value);
}

// Quantiser scale of a slice header's quantIndex: 0 reads as 1, above 224 as 224,
// above 128 the scale is 4 * index - 384.
int32_t CorQuantScale(int32_t quantIndex);
