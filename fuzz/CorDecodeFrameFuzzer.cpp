// Feeds arbitrary frames to CorDecoder::decodeFrame with a destination chosen
// by the input's first four bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CorDecodeFrameFuzzer.h"
#include "corlen/common/CorFrameFormat.h"
#include "corlen/common/CorPixelFormat.h"
#include "corlen/decoder/CorDecoder.h"
#include "corlen/dsp/CorUpscale.h"

namespace {

constexpr int64_t kMaxDestBytes = int64_t(64) << 20;

// Bytes a pixel of the destination takes; 'v210', which has no store format of
// its own, is given 4 (more than its 16 bytes per 6 pixels).
int32_t BytesPerPixel(uint32_t format) {
  const int32_t bytes = CorPixelFormatOf(format).bytesPerPixel;
  return bytes != 0 ? bytes : 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(CorFuzzPrefix)) return 0;
  CorFuzzPrefix prefix;
  std::memcpy(&prefix, data, sizeof(prefix));
  data += sizeof(prefix);
  size -= sizeof(prefix);

  const uint32_t format = kCorFuzzFormats[prefix.format % kCorFuzzFormatCount];
  const uint32_t mode = prefix.mode % 13;
  // Size the destination from the frame's own header so that decoding gets past
  // the destination checks; keep it bounded.
  CorDataSegment whole{data, size, nullptr};
  CorDataPosition frame = CorDataPosition::start(&whole);
  if (!CorIsSecondHeaderLayout(frame)) frame.advance(8);
  CorFrameHeader header;
  CorParseFrameHeader(frame, &header);
  const int32_t width = (header.width & 0x7FF) + (prefix.slack & 7);
  const int32_t height = (header.height & 0x7FF) + ((prefix.slack >> 3) & 7);
  // Bits 3-4 of `pieces`: no upscaler, 4:3 or 3:2; bits 5-6 narrow the
  // widened destination below what the ratio needs.
  const uint32_t upscale = (prefix.pieces >> 3) % 3;
  const CorUpscaleRoutine upscaler = upscale ? CorUpscalerFor(format, upscale == 1) : nullptr;
  int32_t destWidth = width;
  if (upscaler) destWidth = (upscale == 1 ? width * 4 / 3 : width * 3 / 2) - ((prefix.pieces >> 5) & 3);
  const int64_t rowBytes =
      std::max(int64_t((width + 15) / 16) * 16, int64_t(destWidth)) * BytesPerPixel(format) +
      (prefix.slack >> 6);
  if (rowBytes * height > kMaxDestBytes || height <= 0) return 0;
  std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height));

  // The frame as several pieces, each its own heap block.
  const size_t count = 1 + prefix.pieces % 8;
  std::vector<std::vector<uint8_t>> blocks(count);
  std::vector<CorDataSegment> pieces(count);
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t length = i + 1 == count ? size - at : (size - at) / (count - i) + (i % 3);
    const size_t take = length > size - at ? size - at : length;
    blocks[i].assign(data + at, data + at + take);
    pieces[i] = {blocks[i].data(), take, i + 1 < count ? &pieces[i + 1] : nullptr};
    at += take;
  }

  CorDestImage dest;
  dest.baseAddress = pixels.data();
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = format;
  dest.width = destWidth;
  dest.height = height;
  dest.upscaler = upscaler;
  static CorDecoder decoder(2);
  uint8_t opaque;
  decoder.decodeFrame(&pieces[0], &dest, mode, false, &opaque);
  return 0;
}
