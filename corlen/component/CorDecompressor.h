// The Corlen image decompressor component for the six Corlen codec types. The
// base image decompressor runs the band protocol; this component negotiates
// destination formats and the decode mode at preflight and decodes each frame
// at draw band through the Corlen decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component_base/ImageDecompressorBase.h"
#include "corlen/component/CorComponentSystem.h"
#include "corlen/decoder/CorDecoder.h"

class CorDecompressor : public ImageDecompressorBase<CorDecompressor> {
 public:
  explicit CorDecompressor(SVComponentInstance instance);
  ~CorDecompressor() override;

  int32_t requestGammaLevel(SVFixed sourceGamma, SVFixed destinationGamma, int32_t* codecCanMatch) override;
  int32_t getSourceDataGammaLevel(SVFixed* sourceDataGamma) override;
  int32_t getPreferredChunkSizeAndAlignment(HVImageDescription* desc, SVFixed frameRate, uint32_t dataRate,
                                            int32_t* bytesPerChunk, int32_t* alignment) override;
  int32_t initialize(HVSubCodecCapabilities* capabilities) override;
  int32_t preflight(HVDecompressParams* params) override;
  int32_t beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t flags) override;
  int32_t drawBand(HVDecompressRecord* record) override;
  int32_t extendedFrameOptionsCreate(HVFrameOptionsRef* options) override;
  int32_t extendedFrameOptionsDispose(HVFrameOptionsRef options) override;
  int32_t extendedFrameOptionsCopy(HVFrameOptionsRef options, HVFrameOptionsRef* copy) override;
  int32_t extendedFrameOptionsGetPropertyInfo(HVFrameOptionsRef options, OSType propClass, OSType propID,
                                              OSType* type, uint32_t* size, uint32_t* flags) override;
  int32_t extendedFrameOptionsGetProperty(HVFrameOptionsRef options, OSType propClass, OSType propID,
                                          uint32_t bufferSize, void* value, uint32_t* sizeUsed) override;
  int32_t extendedFrameOptionsSetProperty(HVFrameOptionsRef options, OSType propClass, OSType propID,
                                          uint32_t size, const void* value) override;

  static constexpr int32_t kComponentVersion = 0x20107;
  static const ComponentSelectorTable kSelectorTable;

  // Test hooks: the host application's bundle identifier, the 4:3 upscaler
  // by destination format, and the process-wide once-only values.
  static void setHostBundleIdentifierForTesting(const std::string& identifier);
  using UpscalerLookup = CorUpscaleRoutine (*)(uint32_t destinationFormat);
  static void setUpscalerLookupForTesting(UpscalerLookup lookup);
  static void resetFirstOpenForTesting();

  // Members, in order.
  SVHandle pixelFormatList = nullptr;
  OSType codecType = 0;
  int32_t codecInfoID = 0;
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  struct ColorInfo {
    OSType tag;
    uint16_t primaries, transferFunction, matrix;
  } colorInfo{SVFourCC("nclc"), 2, 2, 2};
  std::unique_ptr<CorDecoder> decoder;
  int32_t decodeMode = 1;
  CorUpscaleRoutine upscaler = nullptr;
  uint8_t skipAlpha = 0;
  uint8_t gammaActive = 0;
  OSType destinationFormat = 0;
  std::unique_ptr<uint8_t[]> gammaTable;
  OSType gammaTableFormat = 0;
  double gammaTableRatio = 0;
  std::unique_ptr<uint8_t[]> scratch;
  size_t scratchCapacity = 0;
};

// The bundle identifier of the outside compositing application that is
// offered only b64a and 32-bit ARGB for 4:2:2 streams.
extern const char kCorCompositingApplicationIdentifier[];

// The status a draw band answers for a decoder result (a frame size: 0).
int32_t CorDecodeStatusFromResult(int32_t result);

extern "C" int32_t CorDecompressorComponentDispatch(SVParamBlock* params, void* storage);
