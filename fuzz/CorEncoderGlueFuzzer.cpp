// Fuzz targets: the Corlen encoder plug-in (through the Codexa host) and the
// compressor component (through the component manager) on arbitrary sizes,
// source pixel formats, field orders and pixel values. One source serves
// both; CORLEN_GLUE_COMPONENT chooses the compressor.
#include <cstdint>
#include <memory>
#include <vector>

#include "CorGlueComponents.h"
#include "corlen/component/CorCompressor.h"
#include "corlen/plugin/CorVideoEncoder.h"
#include "platform/codexa/CodexaHost.h"
#include "platform/halvern/Halvern.h"

namespace {

// The source picture: the input's bytes repeated over every row.
std::vector<uint8_t> Source(const uint8_t* data, size_t size, int64_t bytes) {
  std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
  // The repetition runs on across row ends: with 3 input bytes and 16-byte rows, the second row
  // starts at the second byte. An input with nothing after its prefix gives a ramp modulo 256
  // instead, which also avoids a division by zero.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = size ? data[i % size] : uint8_t(i);
  return pixels;
}

#ifndef CORLEN_GLUE_COMPONENT
// Encodes one picture in a fresh plug-in session. Refusals by the host or the pixel buffer end the
// run without complaint; only a success that delivers no sample traps.
void EncodeWithPlugin(const CorGluePrefix& p, uint32_t codec, uint32_t format, int32_t width, int32_t height,
                      const std::vector<uint8_t>& pixels, int64_t rowBytes) {
  CWEncoderHost host;
  if (host.create(CorVideoEncoder_CreateInstance, codec) != 0 || host.startSession(width, height) != 0)
    return;
  // A remainder of 0 sets no field properties; 1 and 2 declare two fields and differ in which line
  // comes first.
  if (p.mode % 3 != 0) {
    BFNumberRef two = BFNumberCreateSInt32(nullptr, 2);
    host.setProperty(kCWCompressionPropertyKey_FieldCount, two);
    BFRelease(two);
    host.setProperty(kCWCompressionPropertyKey_FieldDetail,
                     p.mode % 3 == 2 ? kPWImageBufferFieldDetailSpatialFirstLineLate
                                     : kPWImageBufferFieldDetailSpatialFirstLineEarly);
  }
  PWPixelBufferRef image = nullptr;
  if (PWPixelBufferCreate(nullptr, width, height, format, 0, false, &image) != 0) return;
  PWPixelBufferLockBaseAddress(image, 0);
  // The pixel buffer chooses its own row stride, which may differ from rowBytes. Rows are
  // therefore copied one by one, each limited to the shorter of the two so that neither buffer is
  // overrun.
  const int64_t stride = PWPixelBufferGetBytesPerRow(image);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(PWPixelBufferGetBaseAddress(image) + row * stride, pixels.data() + row * rowBytes,
                size_t(std::min(stride, rowBytes)));
  PWPixelBufferUnlockBaseAddress(image, 0);
  // The single frame is stamped at time 0 and lasts 1/25 of a second.
  const OSStatus status = host.encodeFrame(image, QZTimeMake(0, 25), QZTimeMake(1, 25));
  BFRelease(image);
  // A frame that was encoded is emitted with its sample.
  if (status == 0 && (host.frames().empty() || host.frames().back().sample == nullptr)) __builtin_trap();
  host.clearFrames();
}

#else
// Components are registered on the first call, in the order of kCorGlueCodecs. The same prefix
// byte thus selects matching entries here and in CorGluePick: 8 gives entry 2 of the six in both.
SVComponent Compressor(size_t index) {
  static const std::vector<SVComponent> components =
      CorGlueRegisterComponents(kHVCompressorComponentType, CorCompressorComponentDispatch);
  return components[index % components.size()];
}

// Runs one compression through the component: properties first, then the prepare call, the size
// query and the band call, each of the last three only if the one before succeeded.
void EncodeWithComponent(const CorGluePrefix& p, uint32_t codec, uint32_t format, int32_t width,
                         int32_t height, std::vector<uint8_t>& pixels, int64_t rowBytes) {
  SVComponentInstance instance = nullptr;
  if (SVOpenComponent(Compressor(p.codec), &instance) != kSVNoErr) return;
  const OSType keyG = SVFourCC("KeyG");
  // Bits 0 and 1 of the byte become separate one-byte values of 0 or 1, matching the size of 1
  // passed with each property.
  const uint8_t on = p.upscale & 1, alpha = (p.upscale >> 1) & 1;
  SVCallComponentSelector(instance, kHVSetComponentPropertySelect, keyG, SVFourCC("filt"), uint32_t(1), &on);
  SVCallComponentSelector(instance, kHVSetComponentPropertySelect, keyG, SVFourCC("alph"), uint32_t(1),
                          &alpha);
  // Follows the same three cases as the plug-in variant: remainder 0 leaves the property unset.
  if (p.mode % 3 != 0) {
    const uint8_t field[2] = {2, uint8_t(p.mode % 3 == 2 ? 14 : 9)};
    SVCallComponentSelector(instance, kHVSetComponentPropertySelect, keyG, SVFourCC("fiel"), uint32_t(2),
                            field);
  }
  HVPixMap source;
  source.baseAddr = pixels.data();
  source.rowBytes = int32_t(rowBytes);
  // The order is top, left, bottom, right. The casts lose nothing because both dimensions are at
  // most 255.
  source.bounds = {0, 0, int16_t(height), int16_t(width)};
  source.pixelFormat = format;
  source.gammaLevel = (p.pieces & 1) ? SVFixed(0x1CCCC) : -1;
  HVImageDescription description;
  description.cType = codec;
  description.width = int16_t(width);
  description.height = int16_t(height);
  description.depth = 32;
  HVCodecCapabilities capabilities;
  HVCompressParams params;
  params.imageDescription = &description;
  params.sourcePixMap = &source;
  params.capabilities = &capabilities;
  // Gives 0 to 1020 in steps of 4, below the 1023 used in the size query.
  params.spatialQuality = uint32_t(p.accuracy) * 4;
  int32_t needed = 0;
  // The tests depend on their order: needed is looked at only after the query succeeded, and it
  // must be positive and under 64 MiB before it sizes an allocation.
  if (SVCallComponentSelector(instance, kHVImageCodecPreCompressSelect, &params) == kSVNoErr &&
      SVCallComponentSelector(instance, kHVImageCodecGetMaxCompressionSizeSelect, &source, &source.bounds,
                              int16_t(32), uint32_t(1023), &needed) == kSVNoErr &&
      needed > 0 && needed < (64 << 20)) {
    // The buffer has exactly the size the component asked for, so a frame larger than its own
    // stated maximum has no spare room to hide in.
    std::vector<uint8_t> out(static_cast<size_t>(needed));
    params.data = out.data();
    params.bufferSize = needed;
    if (SVCallComponentSelector(instance, kHVImageCodecBandCompressSelect, &params) == kSVNoErr &&
        (params.dataSize <= 0 || params.dataSize > needed))
      __builtin_trap();  // a frame reported as written must lie in the buffer
  }
  // Reached whether or not the steps above succeeded, so an opened instance is closed in each
  // case.
  SVCloseComponent(instance);
}
#endif

}  // namespace

// Derives the size, codec, format and source pixels from the input, then hands them to whichever
// encoder this build was compiled for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorGluePrefix p;
  if (!CorGlueSplit(data, size, &p)) return 0;
  // Up to 255 x 255: large enough for partial macroblocks and several slices.
  const int32_t width = CorGlueDimension(p.width % 256, 64), height = CorGlueDimension(p.height % 256, 32);
  const uint32_t codec = CorGluePick(kCorGlueCodecs, p.codec);
  const uint32_t format = CorGluePick(kCorGlueFormats, p.format);
  // Rounds the row up to a multiple of 16 bytes, for example 130 to 144.
  const int64_t rowBytes = (HVRowBytesFor(format, width) + 15) / 16 * 16;
  // Source converts the byte count to an unsigned size, so a format without a positive row size
  // has to stop here.
  if (rowBytes <= 0) return 0;
  std::vector<uint8_t> pixels = Source(data, size, rowBytes * height);
#ifdef CORLEN_GLUE_COMPONENT
  EncodeWithComponent(p, codec, format, width, height, pixels, rowBytes);
#else
  EncodeWithPlugin(p, codec, format, width, height, pixels, rowBytes);
#endif
  return 0;
}
