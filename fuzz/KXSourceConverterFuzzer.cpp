// Fuzz target: the transcoder plug-in's source conversion to v210 on random
// pixel formats, sizes, row bytes and pixel data. The input is 8 bytes of
// parameters (format, width, height, row bytes) and then the source picture,
// copied into a block of exactly its size; the destination is exactly the
// converted picture's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "export_transcoder/encode/KXSourceConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t formats[] = {kKXPixel2vuy, kKXPixelR408, kKXPixelR4fl, kKXPixel32ARGB, KXFourCC("v210")};
  const uint32_t format = formats[data[0] % 5];
  const uint32_t width = uint32_t(data[1] | data[2] << 8) % 2048;
  const uint32_t height = data[3] % 64;
  const uint32_t rowBytes = uint32_t(data[4] | data[5] << 8 | data[6] << 16) % 65536;
  const bool shortDestination = data[7] & 1;
  const size_t sourceBytes = size - 8;
  std::unique_ptr<uint8_t[]> source(new uint8_t[sourceBytes ? sourceBytes : 1]);
  if (sourceBytes) std::memcpy(source.get(), data + 8, sourceBytes);
  const uint32_t stride = KXSourceConverter::v210Stride(width);
  uint64_t outBytes =
      height ? uint64_t(stride) * (height - 1) + KXSourceConverter::v210RowBytesWritten(width) : 0;
  if (shortDestination && outBytes) --outBytes;
  std::unique_ptr<uint8_t[]> out(new uint8_t[outBytes ? outBytes : 1]);
  const bool converted = KXSourceConverter().convert(source.get(), sourceBytes, rowBytes, format, width,
                                                     height, out.get(), outBytes);
  // A conversion that succeeded had every byte it read and wrote.
  if (converted && (shortDestination && height > 0)) std::abort();
  if (converted && sourceBytes < KXSourceConverter::sourceBytesNeeded(format, rowBytes, width, height))
    std::abort();
  return 0;
}
