// Feeds arbitrary alpha data to the alpha decoders; the plane is exactly as
// large as the slice's samples, so any write past them is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CorAlphaDecodeFuzzer.h"
#include "corlen/common/CorAlpha.h"
#include "corlen/decoder/internal/CorAlphaDecoder.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(CorAlphaFuzzPrefix)) return 0;
  CorAlphaFuzzPrefix prefix;
  std::memcpy(&prefix, data, sizeof(prefix));
  data += sizeof(prefix);
  size -= sizeof(prefix);
  const int32_t type = 1 + (prefix.typeAndFormat & 1);
  const uint32_t format = kCorAlphaFuzzFormats[(prefix.typeAndFormat >> 1) & 7];
  const int32_t width = 16 << (prefix.shape & 3);
  const int32_t rows = 1 + (prefix.shape >> 4);
  const CorAlphaDecoderInfo info = CorSelectAlphaDecoder(type, format, false);
  if (!info.decode) return 0;
  std::vector<uint8_t> plane(size_t(width) * size_t(rows) * size_t(info.bytesPerSample));
  // The reader gets its own copy so that reads past the data are caught too.
  std::vector<uint8_t> bytes(data, data + size);
  CorBitReader reader;
  CorBitReaderInit(&reader, bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
  info.decode(&reader, plane.data(), uint32_t(width * info.bytesPerSample), width, rows);
  return 0;
}
