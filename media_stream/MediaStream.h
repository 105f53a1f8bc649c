// The compressed stream file mediahost writes and reads outside MXF: a 32-byte
// header, then each frame as a 32-bit big-endian length and its bytes.
//
//   0  'mhst'            4  version (1), 16-bit    6  header size (32), 16-bit
//   8  codec type        12 width                  16 height
//   20 field mode (0 progressive, 1 top field first, 2 bottom field first), 8-bit
//   21 three zero bytes  24 frame rate numerator   28 frame rate denominator
// All multi-byte fields big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MediaStreamHeader {
  uint32_t codecType = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fieldMode = 0;
  uint32_t rateNumerator = 25;
  uint32_t rateDenominator = 1;
};

constexpr uint32_t kMediaStreamMagic = 0x6D687374;  // 'mhst'
constexpr size_t kMediaStreamHeaderSize = 32;
constexpr int32_t kMediaStreamMaxDimension = 16384;
constexpr uint32_t kMediaStreamMaxFrameBytes = 256u << 20;

std::vector<uint8_t> MediaStreamWriteHeader(const MediaStreamHeader& header);
void MediaStreamAppendFrame(std::vector<uint8_t>* out, const uint8_t* frame, uint32_t size);

// Reads the header from the first `size` bytes (a reader holding only part
// of a stream passes what it has; a header is at most 65535 bytes). On
// success `headerSize` is where the first frame's length starts; on failure
// `error` and `errorOffset` give the reason and the byte offset.
bool MediaStreamParseHeader(const uint8_t* bytes, size_t size, MediaStreamHeader* header, size_t* headerSize,
                            std::string* error, size_t* errorOffset);

// A frame inside the stream's bytes.
struct MediaStreamFrame {
  size_t offset;  // of the frame's first byte
  uint32_t size;
};

// Reads a whole stream held in memory. Every length is checked against the
// bytes present; on failure `error` names the byte offset and the reason.
struct MediaStreamReader {
  bool parse(const uint8_t* bytes, size_t size);
  MediaStreamHeader header;
  std::vector<MediaStreamFrame> frames;
  std::string error;
  size_t errorOffset = 0;
};
