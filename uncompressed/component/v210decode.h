// The image decompressor component of the uncompressed 4:2:2 codec, for the
// codec types 'v210' and '2vuy' (the instance learns its type from its own
// component description). It answers a few image codec selectors itself and
// hands every other one to the platform's base image decompressor: it tells
// the host which destination formats it draws, chooses full, half-height or
// half-size decoding, checks each frame's size, negotiates gamma and draws
// each frame with the kernels of UlvDsp. Selector 0x100 offers other software
// a private stretch blit.
#pragma once

#include <cstdint>

#include "component_base/ImageDecompressorBase.h"
#include "uncompressed/kernels/UlvDsp.h"

class v210decode : public ImageDecompressorBase<v210decode> {
 public:
  explicit v210decode(SVComponentInstance instance);
  ~v210decode() override;

  int32_t getCodecInfo(HVCodecInfo* info) override;
  int32_t isImageDescriptionEquivalent(HVImageDescription* newDesc, uint8_t* equivalent) override;
  int32_t requestGammaLevel(SVFixed sourceGamma, SVFixed destinationGamma, int32_t* codecCanMatch) override;
  int32_t getSourceDataGammaLevel(SVFixed* sourceDataGamma) override;
  int32_t getPreferredChunkSizeAndAlignment(HVImageDescription* desc, SVFixed frameRate, uint32_t dataRate,
                                            int32_t* bytesPerChunk, int32_t* alignment) override;
  int32_t initialize(HVSubCodecCapabilities* capabilities) override;
  int32_t preflight(HVDecompressParams* params) override;
  int32_t beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t flags) override;
  int32_t drawBand(HVDecompressRecord* record) override;

  // Selector -6: stores the target and passes it on to the delegate.
  int32_t target(SVComponentInstance newTarget);
  // Selector 0x100: a stretch blit between two images, for other software.
  int32_t stretchBlit(void* destinationBase, OSType destinationFormat, int32_t destinationHeight,
                      int32_t destinationWidth, int32_t destinationRowBytes, void* sourceBase,
                      OSType sourceFormat, int32_t sourceHeight, int32_t sourceWidth, int32_t sourceRowBytes);

  static constexpr int32_t kComponentVersion = 0x30202;
  static const ComponentSelectorTable kSelectorTable;

  // The instance record.
  SVComponentInstance targetInstance = nullptr;
  int32_t codecInfoID = 0;  // the 'cdci' resource read at open
  HVCodecInfo codecInfo;
  OSType codecType = 0;
  SVHandle destinationFormats = nullptr;  // 21 four-character codes, zero-terminated
  int32_t width = 0, height = 0;          // of the coded image
  int32_t destinationWidth = 0, destinationHeight = 0;
  int32_t dataSize = 0;
  int32_t suppliedBytes = 0;  // the frame's bytes the host handed over (0: not told)
  OSType destinationFormat = 0;
  SVFixed chosenGamma = 0;
  uint8_t lumaTable[256] = {};
  bool lumaTableActive = false;
  double tableExponent = 0;
  struct ColorParameters {
    OSType kind;
    uint16_t primaries, transferFunction, matrix;
  } color{SVFourCC("nclc"), 2, 2, 2};
  SVFixed codedGamma = 0x23333;
  uint8_t halfWidth = 0, halfHeight = 0;
  uint8_t vectorUnit = 0;
  int32_t frameworkVersion = 0;
  UlvDsp dsp;

 private:
  void readColorInformation(const HVImageDescription* desc);
  bool sourceIsBt709() const;
  int32_t sourceRowBytes() const;
};

extern "C" int32_t v210decodeComponentDispatch(SVParamBlock* params, void* storage);
