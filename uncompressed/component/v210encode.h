// The image compressor component of the uncompressed 4:2:2 codec, for the
// codec types 'v210' and '2vuy' (the subtype it was registered under). It
// asks the host for a source format it converts, converts each frame in one
// band with the routine registered for that format, and labels the image
// description with colour information.
#pragma once

#include <cstdint>

#include "component_base/ImageCompressorBase.h"
#include "uncompressed/kernels/UlvDsp.h"

class v210encode : public ImageCompressorBase<v210encode> {
 public:
  explicit v210encode(SVComponentInstance instance);

  // Selector -1: a record that cannot be allocated answers -108.
  static int32_t Open(void* storage, SVComponentInstance instance);

  int32_t getCodecInfo(HVCodecInfo* info) override;
  int32_t getCompressionTime(HVPixMap* source, const HVRect* sourceRect, int16_t depth,
                             uint32_t* spatialQuality, uint32_t* temporalQuality, uint32_t* time) override;
  int32_t getMaxCompressionSize(HVPixMap* source, const HVRect* sourceRect, int16_t depth, uint32_t quality,
                                int32_t* size) override;
  int32_t preCompress(HVCompressParams* params) override;
  int32_t bandCompress(HVCompressParams* params) override;
  int32_t requestSettings(SVHandle settings, const HVRect* rect, TRModalFilterProc filterProc) override;

  // Selector 0x08.
  int32_t getCompressedImageSize(HVImageDescription* desc, const void* data, int32_t bufferSize,
                                 HVDataProcRecord* dataProc, int32_t* dataSize);
  // Selectors 0x09 and 0x0A: not implemented (-8962).
  int32_t getSimilarity(HVPixMap* source, const HVRect* sourceRect, HVImageDescription* desc, void* data,
                        SVFixed* similarity);
  int32_t trimImage(HVImageDescription* desc, void* inData, int32_t inBufferSize, HVDataProcRecord* dataProc,
                    void* outData, int32_t outBufferSize, HVFlushProcRecord* flushProc, HVRect* trimRect,
                    void* progressProc);
  // Selector -6.
  int32_t target(SVComponentInstance newTarget);
  // Selector -13: a 10-byte 'nclc' record, in host order ('nclc') or
  // big-endian ('clcn' when read as a host-order value).
  int32_t setColorParameters(OSType kind, int32_t index, uint32_t length, const void* record);

  // Bytes of a frame of width x height, and of one row (GetDestRowBytes); 0
  // for a subtype other than 'v210' and '2vuy'.
  int64_t frameSize(int32_t width, int32_t height) const;
  int64_t GetDestRowBytes(int32_t width) const;

  static constexpr int32_t kComponentVersion = 0x00010202;
  static constexpr int32_t MAX_ENCODERS = 8;
  static const ComponentSelectorTable kSelectorTable;

  struct Encoder {
    OSType pixelFormat = 0;
    bool gammaCapable = false;
    UlvRowConversion routine = nullptr;
    const char* description = nullptr;
  };

  // The instance record.
  SVComponentInstance targetInstance = nullptr;
  SVComponentDescription componentDescription;
  int32_t codecInfoID = 0;  // the 'cdci' resource read at open
  HVCodecInfo codecInfo;
  int32_t encodersCount = 0;
  Encoder encoders[MAX_ENCODERS];
  struct ColorParameters {
    OSType kind;
    uint16_t primaries, transferFunction, matrix;
  } color{SVFourCC("nclc"), 6, 2, 6};
  SVFixed gammaLevel = 0x00023333;
  bool colorParametersSet = false;
  int32_t frameworkVersion = 0;
  bool vectorForms = false;
  UlvDsp dsp;

 private:
  void registerEncoder(OSType format, bool gammaCapable, UlvRowConversion scalar, UlvRowConversion vector,
                       const char* scalarText, const char* vectorText);
};

extern "C" int32_t v210encodeComponentDispatch(SVParamBlock* params, void* storage);
