// Fuzz target: the uncompressed decompressor (v210decode) through the
// component manager and the base image decompressor, with frames of any size
// for any coded size, destination format, rectangle (full, halved or any),
// row stride, accuracy, single-field request and data size in the image
// description (zero, the frame's, or any). The first ten bytes choose these;
// the rest is the frame.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/halvern/Halvern.h"
#include "platform/servel/Servel.h"
#include "uncompressed/component/UlvComponentResources.h"
#include "uncompressed/component/v210decode.h"

namespace {

constexpr OSType kCodecs[2] = {SVFourCC("v210"), SVFourCC("2vuy")};
constexpr OSType kFormats[8] = {kHVPixel2vuy, kHVPixelR408,   kHVPixelB64a, kHVPixelR4fl,
                                kHVPixelV210, kHVPixel32ARGB, kHVPixelYuvs, kHVPixelV408};

void RegisterOnce() {
  static const bool registered = [] {
    HVRegisterBaseImageDecompressor();
    const auto resources = UlvMakeComponentResources();
    for (OSType codec : kCodecs)
      SVRegisterComponent({kHVDecompressorComponentType, codec, SVFourCC("vrnl"), 0, 0},
                          v210decodeComponentDispatch, resources);
    return true;
  }();
  (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10 || size > (8u << 20)) return 0;
  RegisterOnce();
  const uint8_t* p = data;
  data += 10;
  size -= 10;
  const OSType codec = kCodecs[p[0] & 1];
  const OSType format = kFormats[(p[0] >> 1) & 7];
  const int32_t codedWidth = 1 + ((p[1] | (p[2] & 3) << 8) % 2048);
  const int32_t codedHeight = (p[3] | (p[2] >> 2 & 3) << 8) % 1200;  // zero heights too
  int32_t width = codedWidth, height = std::max(1, codedHeight);
  switch (p[4] % 4) {
    case 1: width = std::max(1, codedWidth / 2), height = std::max(1, codedHeight / 2); break;
    case 2: width = 1 + p[5] % 256, height = 1 + p[6] % 256; break;
    case 3: height = std::max(1, codedHeight / 2); break;
    default: break;
  }
  SVComponentInstance instance = nullptr;
  if (SVOpenADefaultComponent(kHVDecompressorComponentType, codec, &instance) != kSVNoErr) return 0;

  HVImageDescription description;
  description.cType = codec;
  description.width = int16_t(codedWidth);
  description.height = int16_t(codedHeight);
  description.dataSize = (p[7] & 3) == 0 ? 0 : (p[7] & 3) == 1 ? int32_t(size) : int32_t(p[8] << 8 | p[9]);
  const int64_t rowBytes = std::max<int64_t>(1, HVRowBytesFor(format, width) + (int8_t(p[7]) >> 2));
  std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height));
  HVPixMap destination;
  destination.baseAddr = pixels.data();
  destination.rowBytes = int32_t(rowBytes);
  destination.bounds = {0, 0, int16_t(height), int16_t(width)};
  destination.pixelFormat = format;
  HVCodecCapabilities capabilities;
  SVHandle offered = nullptr;
  HVDecompressParams params;
  params.imageDescription = &description;
  params.data = data;
  params.bufferSize = int32_t(size);
  params.destinationPixMap = &destination;
  params.destinationRect = destination.bounds;
  params.accuracy = uint32_t(p[5]) * 4;
  params.requestedSingleField = (p[6] & 1) != 0;
  params.capabilities = &capabilities;
  params.wantedDestinationPixelTypes = &offered;
  if (SVCallComponentSelector(instance, kHVImageCodecPreDecompressSelect, &params) == kSVNoErr)
    SVCallComponentSelector(instance, kHVImageCodecBandDecompressSelect, &params);
  SVCloseComponent(instance);
  return 0;
}
