// Fuzz target: the Corlen decompressor component driven through the component
// manager and the base image decompressor with arbitrary frames: the image
// description (size and colour record), preflight with any destination
// rectangle, accuracy and single-field request, then begin band and draw band.
#include <cstdint>
#include <memory>
#include <vector>

#include "CorGlueComponents.h"
#include "corlen/component/CorDecompressor.h"
#include "platform/halvern/Halvern.h"

namespace {

// The component of every codec type, registered once.
SVComponent ComponentFor(size_t index) {
  static const std::vector<SVComponent> components = [] {
    HVRegisterBaseImageDecompressor();
    return CorGlueRegisterComponents(kHVDecompressorComponentType, CorDecompressorComponentDispatch);
  }();
  return components[index % components.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorGluePrefix p;
  if (!CorGlueSplit(data, size, &p) || size > INT32_MAX) return 0;
  SVComponentInstance instance = nullptr;
  if (SVOpenComponent(ComponentFor(p.codec), &instance) != kSVNoErr) return 0;

  const int32_t codedWidth = CorGlueDimension(p.width, 64), codedHeight = CorGlueDimension(p.height, 32);
  HVImageDescription description;
  description.cType = CorGluePick(kCorGlueCodecs, p.codec);
  description.width = int16_t(codedWidth);
  description.height = int16_t(codedHeight);
  // A colour record from the input's spare bytes.
  const uint8_t colour[10] = {'n', 'c', 'l', 'c', 0, p.spare[0], 0, p.spare[1], 0, uint8_t(p.mode >> 4)};
  if (p.upscale & 4) HVAddImageDescriptionExtension(&description, colour, sizeof colour, SVFourCC("colr"));

  // The destination: the coded size, a reduction of it or a 4:3 wider one.
  const int32_t shapes[6][2] = {
      {codedWidth, codedHeight},         {codedWidth / 2, codedHeight / 2},
      {codedWidth / 4, codedHeight / 4}, {codedWidth, codedHeight / 2},
      {codedWidth * 4 / 3, codedHeight}, {1 + p.spare[0] % 128, 1 + p.spare[1] % 128}};
  const int32_t width = std::max(1, shapes[p.mode % 6][0]), height = std::max(1, shapes[p.mode % 6][1]);
  const uint32_t format = CorGluePick(kCorGlueFormats, p.format);
  const int64_t rowBytes = (HVRowBytesFor(format, width) + 15) / 16 * 16 + (p.pieces & 3) * 16;
  std::vector<uint8_t> pixels(size_t(std::max<int64_t>(rowBytes, 16)) * size_t(height));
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
  params.accuracy = uint32_t(p.accuracy) * 4;
  params.requestedSingleField = (p.upscale & 8) != 0;
  params.capabilities = &capabilities;
  params.wantedDestinationPixelTypes = &offered;
  if (SVCallComponentSelector(instance, kHVImageCodecPreDecompressSelect, &params) == kSVNoErr && size > 0)
    SVCallComponentSelector(instance, kHVImageCodecBandDecompressSelect, &params);
  SVCloseComponent(instance);
  return 0;
}
