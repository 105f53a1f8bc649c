// Driving image codec components through the component manager.
#include "tools/mediahost/MediaComponents.h"

#include <cstring>

MediaComponentRegistry::MediaComponentRegistry(const std::vector<MediaBundle>& bundles) {
  HVRegisterBaseImageDecompressor();
  for (const MediaBundle& b : bundles) {
    SVBundleRegistration registration;
    if (SVRegisterBundleComponents(b.path, &registration) == kSVNoErr)
      registrations_.push_back(std::move(registration));
  }
}

MediaComponentRegistry::~MediaComponentRegistry() {
  for (SVBundleRegistration& r : registrations_) SVUnregisterBundleComponents(&r);
}

MediaComponentEncoder::~MediaComponentEncoder() {
  if (instance_ != nullptr) SVCloseComponent(instance_);
}

int32_t MediaComponentEncoder::open(uint32_t codecType, int32_t fieldMode) {
  int32_t status = SVOpenADefaultComponent(kHVCompressorComponentType, codecType, &instance_);
  if (status != kSVNoErr) return status;
  codecType_ = codecType;
  // As the plug-in path encodes: 4:4:4 and RGB sources low-passed into the
  // 4:2:2 profiles, alpha kept in the 4444 family, the source gamma left alone.
  // The uncompressed compressor takes no component properties: its selector
  // -13 sets colour parameters instead.
  if (codecType == SVFourCC("v210") || codecType == SVFourCC("2vuy")) return kSVNoErr;
  const uint8_t on = 1;
  const OSType keyG = SVFourCC("KeyG");
  status = SVCallComponentSelector(instance_, kHVSetComponentPropertySelect, keyG, SVFourCC("filt"),
                                   uint32_t(1), &on);
  if (status == kSVNoErr)
    status = SVCallComponentSelector(instance_, kHVSetComponentPropertySelect, keyG, SVFourCC("alph"),
                                     uint32_t(1), &on);
  if (status == kSVNoErr && fieldMode != 0) {
    const uint8_t field[2] = {2, uint8_t(fieldMode == 2 ? 14 : 9)};
    status = SVCallComponentSelector(instance_, kHVSetComponentPropertySelect, keyG, SVFourCC("fiel"),
                                     uint32_t(2), field);
  }
  return status;
}

int32_t MediaComponentEncoder::encode(const uint8_t* frame, int64_t rowBytes, uint32_t pixelFormat,
                                      int32_t width, int32_t height, std::vector<uint8_t>* out) {
  if (instance_ == nullptr || rowBytes <= 0 || rowBytes > INT32_MAX || width > INT16_MAX ||
      height > INT16_MAX)
    return kSVParamErr;
  HVPixMap source;
  source.baseAddr = const_cast<uint8_t*>(frame);
  source.rowBytes = int32_t(rowBytes);
  source.bounds = {0, 0, int16_t(height), int16_t(width)};
  source.pixelFormat = pixelFormat;
  source.gammaLevel = -1;
  HVCompressParams params;
  params.imageDescription = &description_;
  params.sourcePixMap = &source;
  params.capabilities = &capabilities_;
  if (!prepared_) {
    description_.cType = codecType_;
    description_.width = int16_t(width);
    description_.height = int16_t(height);
    description_.depth = 32;
    const int32_t status = SVCallComponentSelector(instance_, kHVImageCodecPreCompressSelect, &params);
    if (status != kSVNoErr) return status;
    prepared_ = true;
  }
  int32_t needed = 0;
  int32_t status = SVCallComponentSelector(instance_, kHVImageCodecGetMaxCompressionSizeSelect, &source,
                                           &source.bounds, int16_t(32), uint32_t(1023), &needed);
  if (status != kSVNoErr) return status;
  out->assign(size_t(needed), 0);
  params.data = out->data();
  params.bufferSize = needed;
  status = SVCallComponentSelector(instance_, kHVImageCodecBandCompressSelect, &params);
  out->resize(status == kSVNoErr ? size_t(params.dataSize) : 0);
  return status;
}

MediaComponentDecoder::~MediaComponentDecoder() {
  if (instance_ != nullptr) SVCloseComponent(instance_);
}

int32_t MediaComponentDecoder::open(uint32_t codecType) {
  codecType_ = codecType;
  return SVOpenADefaultComponent(kHVDecompressorComponentType, codecType, &instance_);
}

int32_t MediaComponentDecoder::decode(const uint8_t* data, uint32_t size, const MediaComponentRequest& r,
                                      std::vector<uint8_t>* out) {
  if (instance_ == nullptr || r.rowBytes <= 0 || r.rowBytes > INT32_MAX || r.width <= 0 || r.height <= 0 ||
      r.codedWidth > INT16_MAX || r.codedHeight > INT16_MAX || r.width > INT16_MAX || r.height > INT16_MAX ||
      size > INT32_MAX)
    return kSVParamErr;
  out->assign(size_t(r.rowBytes) * size_t(r.height), 0);
  HVImageDescription description;
  description.cType = codecType_;
  description.width = int16_t(r.codedWidth);
  description.height = int16_t(r.codedHeight);
  description.dataSize = int32_t(size);
  if (r.fields) {
    const uint8_t fiel[2] = {r.fields, r.fieldDetail};
    TRQImageDescriptionSetProperty(&description, kHVImageDescriptionPropertyClass, SVFourCC("fiel"), 2, fiel);
  }
  HVPixMap destination;
  destination.baseAddr = out->data();
  destination.rowBytes = int32_t(r.rowBytes);
  destination.bounds = {0, 0, int16_t(r.height), int16_t(r.width)};
  destination.pixelFormat = r.pixelFormat;
  HVCodecCapabilities capabilities;
  SVHandle offered = nullptr;
  HVDecompressParams params;
  params.imageDescription = &description;
  params.data = data;
  params.bufferSize = int32_t(size);
  params.destinationPixMap = &destination;
  params.destinationRect = destination.bounds;
  params.accuracy = r.accuracy;
  params.requestedSingleField = r.singleField;
  params.capabilities = &capabilities;
  params.wantedDestinationPixelTypes = &offered;
  int32_t status = SVCallComponentSelector(instance_, kHVImageCodecPreDecompressSelect, &params);
  if (status != kSVNoErr) return status;
  // The pixel formats offered are a zero-terminated list.
  bool isOffered = false;
  const size_t count = SVGetHandleSize(offered) / sizeof(OSType);
  for (size_t i = 0; i < count; ++i) {
    OSType f;
    std::memcpy(&f, SVHandleData(offered) + i * sizeof(OSType), sizeof(f));
    if (f == 0) break;
    if (f == r.pixelFormat) isOffered = true;
  }
  if (!isOffered) return kHVCodecUnimplementedErr;
  // A decompressor that wants a buffer of another size would draw into the
  // base decompressor's own buffer, not into ours.
  const bool otherSize =
      (capabilities.flags & kHVCodecRequestsBufferSizeFlags) == kHVCodecRequestsBufferSizeFlags
          ? params.requestedBufferWidth != r.width || params.requestedBufferHeight != r.height
          : r.width != r.codedWidth || r.height != r.codedHeight;
  if (otherSize) return kMediaComponentOtherSize;
  return SVCallComponentSelector(instance_, kHVImageCodecBandDecompressSelect, &params);
}
