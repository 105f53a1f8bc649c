// Synthetic essence for the splitter and WAV reader tests, the fuzz seed
// corpora and the wrap tests: streams that carry the start codes, headers and
// sizes the readers look at, with the frame boundaries they were built with.
#pragma once

#include <cstdint>
#include <vector>

#include "media_stream/MediaStream.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXWrap::Testing {

struct SampleStream {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> frameOffsets;  // where each frame starts
  std::vector<uint64_t> frameSizes;
};

// The picture an AVC sequence parameter set describes.
struct AVCIntraShape {
  uint32_t width = 1920, height = 1080;
  bool interlaced = true;
  uint32_t chromaFormat = 2;  // 1 4:2:0, 2 4:2:2
  uint32_t bitDepth = 10;
  // With a time scale, VUI whose timing information fixes the frame rate
  // timeScale / (2 x unitsInTick); without one, no VUI.
  uint32_t timeScale = 0, unitsInTick = 1;
};
// A sequence parameter set NAL unit (header byte, payload with emulation
// prevention) for the shape: High 4:2:2 Intra (High 10 Intra for 4:2:0),
// cropped to the raster, no scaling matrices, and VUI only for a time scale.
std::vector<uint8_t> makeAVCSequenceNAL(const AVCIntraShape& shape);

// AVC-Intra pictures of pictureBytes each (delimiter, SEI, slices, zero fill);
// with parameterSets the first picture (or every picture, when everyPicture)
// carries the 512-byte parameter-set block in front of its delimiter: a
// delimiter, the shape's sequence parameter set and a picture parameter set.
SampleStream makeAVCIntraStream(int frames, size_t pictureBytes, bool parameterSets, bool everyPicture,
                                uint32_t seed = 1, const AVCIntraShape& shape = {});

// An MPEG-2 elementary stream: a sequence header and GOP header before each
// I picture, pictures in the given coding types (1 I, 2 P, 3 B) with their
// temporal references, slices, and a sequence end code after the last.
struct MPEG2Picture {
  int codingType;
  int temporalReference;
};
// The sequence the headers declare; `allRows` gives every picture a slice
// for each macroblock row (a complete picture), else four slices.
struct MPEG2Shape {
  uint32_t width = 1920, height = 1080;
  uint32_t chromaFormat = 1;  // 1 4:2:0, 2 4:2:2
  uint32_t aspect = 3;        // 2 4:3, 3 16:9
  uint32_t profileAndLevel = 0x48;
  bool progressive = false;
  bool allRows = false;
  uint32_t frameRateCode = 4;    // 29.97
  bool progressiveFrame = true;  // each picture's progressive_frame
  // Each frame coded as a top and a bottom field picture of its coding type
  // and temporal reference, each with half the rows' slices.
  bool fieldPictures = false;
};
// The MPEG-2 frame_rate_code of a packed edit rate; 4 (29.97) for one no code
// names.
uint32_t mpeg2FrameRateCode(uint32_t editRate);
SampleStream makeMPEG2Stream(const std::vector<MPEG2Picture>& pictures, size_t sliceBytes, uint32_t seed = 1,
                             const MPEG2Shape& shape = {});
// A long-GOP pattern of `frames` pictures, GOPs of gopLength in I B B P ... order.
std::vector<MPEG2Picture> longGOPPattern(int frames, int gopLength);

// The system DIF frames declare: the header block's DSF and APT, the VAUX
// source pack's signal type and the source control pack's display mode.
struct DIFShape {
  bool fiftyHz = true;
  uint32_t apt = 0;
  uint32_t stype = 0;
  uint32_t display = 2;  // 0 4:3, 2 16:9
};
// The system of an IEC DV frame of frameBytes: 50 Hz when the frame holds a
// multiple of 12 DIF sequences.
DIFShape difShapeOfSize(size_t frameBytes);
// DIF frames of frameBytes each (a multiple of 80), opening with a header
// block; the VAUX blocks of the first sequence hold the source and source
// control packs.
SampleStream makeDIFFrames(int frames, size_t frameBytes, uint32_t seed = 1);
SampleStream makeDIFFrames(int frames, size_t frameBytes, uint32_t seed, const DIFShape& shape);

// Raw frames of frameBytes each, filled with a ramp.
SampleStream makeRawFrames(int frames, size_t frameBytes);

// A stream header of the given raster, field mode and rate (codec 'apch').
MediaStreamHeader makeStreamHeader(int32_t width, int32_t height, int32_t fieldMode, uint32_t rateNumerator,
                                   uint32_t rateDenominator);

// A Corlen stream as `mediahost encode` writes it: the stream header, then
// each frame behind its length; a frame's first eight bytes are its size and
// "corf", then (in frames of 28 bytes or more) a frame header giving the
// stream's raster. frameOffsets point at the frames, past their lengths.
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
