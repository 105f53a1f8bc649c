// Synthetic essence for the splitter and WAV reader tests, the fuzz seed
// corpora and the wrap tests: streams that carry the start codes, headers and
// sizes the readers look at, with the frame boundaries they were built with.
#pragma once

#include <cstdint>
#include <vector>

#include "media_stream/MediaStream.h"

namespace MXWrap::Testing {

struct SampleStream {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> frameOffsets;  // where each frame starts
  std::vector<uint64_t> frameSizes;
};

// AVC-Intra pictures of pictureBytes each (delimiter, SEI, slices, zero fill);
// with parameterSets the first picture (or every picture, when everyPicture)
// carries the 512-byte parameter-set block in front of its delimiter.
SampleStream makeAVCIntraStream(int frames, size_t pictureBytes, bool parameterSets, bool everyPicture,
                                uint32_t seed = 1);

// An MPEG-2 elementary stream: a sequence header and GOP header before each
// I picture, pictures in the given coding types (1 I, 2 P, 3 B) with their
// temporal references, slices, and a sequence end code after the last.
struct MPEG2Picture {
  int codingType;
  int temporalReference;
};
SampleStream makeMPEG2Stream(const std::vector<MPEG2Picture>& pictures, size_t sliceBytes, uint32_t seed = 1);
// A long-GOP pattern of `frames` pictures, GOPs of gopLength in I B B P ... order.
std::vector<MPEG2Picture> longGOPPattern(int frames, int gopLength);

// DIF frames of frameBytes each (a multiple of 80), opening with a header block.
SampleStream makeDIFFrames(int frames, size_t frameBytes, uint32_t seed = 1);

// Raw frames of frameBytes each, filled with a ramp.
SampleStream makeRawFrames(int frames, size_t frameBytes);

// A stream header of the given raster, field mode and rate (codec 'apch').
MediaStreamHeader makeStreamHeader(int32_t width, int32_t height, int32_t fieldMode, uint32_t rateNumerator,
                                   uint32_t rateDenominator);

// A Corlen stream as `mediahost encode` writes it: the stream header, then
// each frame behind its length; a frame's first eight bytes are its size and
// "corf". frameOffsets point at the frames, past their lengths.
SampleStream makeCorlenStream(const MediaStreamHeader& header, const std::vector<uint32_t>& frameSizes,
                              uint32_t seed = 1);

// A WAV file of interleaved PCM; an extra chunk before "data" and an
// extensible format chunk on request. The samples follow a ramp per channel.
struct WavShape {
  uint32_t channels = 2;
  uint32_t bits = 24;
  uint32_t rate = 48000;
  uint64_t frames = 1920;
  bool extraChunk = false;
  bool extensible = false;
  bool unknownDataSize = false;
};
std::vector<uint8_t> makeWav(const WavShape& shape);
// The sample bytes makeWav writes for frame f, channel c.
void wavSample(const WavShape& shape, uint64_t f, uint32_t c, uint8_t* out);

}  // namespace MXWrap::Testing
