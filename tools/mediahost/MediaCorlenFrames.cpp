// Checks of Corlen frames against the stream that carries them.
#include "tools/mediahost/MediaCorlenFrames.h"

#include "corlen/common/CorFrameFormat.h"

bool MediaIsCorlenType(uint32_t codecType) {
  for (const char* type : {"crch", "crcn", "crcs", "crco", "cr4h", "cr4x"}) {
    const uint32_t code = uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 |
                          uint32_t(uint8_t(type[2])) << 8 | uint32_t(uint8_t(type[3]));
    if (code == codecType) return true;
  }
  return false;
}

std::string MediaCorlenFrameProblem(const uint8_t* frame, size_t size, int32_t width, int32_t height) {
  const CorDataSegment segment{frame, size, nullptr};
  const CorDataPosition start = CorDataPosition::start(&segment);
  CorDataPosition at = start;
  uint64_t headerStart = 0;
  if (!CorIsSecondHeaderLayout(start)) {
    at.advance(8);
    headerStart = 8;
  }
  CorFrameHeader header;
  const int32_t headerSize = CorParseFrameHeader(at, &header);
  if (headerSize == 0 || size < 8 || headerStart + uint64_t(headerSize) > size)
    return "not a Corlen frame (its header cannot be read)";
  if (header.width != width || header.height != height)
    return "its header gives " + std::to_string(header.width) + "x" + std::to_string(header.height) +
           ", the stream " + std::to_string(width) + "x" + std::to_string(height);
  // Every picture has a header of at least 8 bytes and a slice table of two
  // bytes a slice, with slices of at most 8 macroblocks.
  const uint64_t mbWidth = (uint64_t(header.width) + 15) / 16;
  const uint64_t slicesPerRow = (mbWidth + 7) / 8;
  const bool interlaced = header.fieldMode == 1 || header.fieldMode == 2;
  uint64_t needed = headerStart + uint64_t(headerSize);
  const int64_t pictureRows[2] = {interlaced ? (header.height + 1) / 2 : header.height, header.height / 2};
  for (int p = 0; p < (interlaced ? 2 : 1); ++p)
    needed += 8 + 2 * slicesPerRow * ((uint64_t(pictureRows[p]) + 15) / 16);
  if (size < needed)
    return std::to_string(size) + " bytes cannot hold a " + std::to_string(width) + "x" +
           std::to_string(height) + " picture (its slice tables alone take " + std::to_string(needed) + ")";
  return "";
}
