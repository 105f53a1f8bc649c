// Driving image codec components through the component manager.
#include "tools/mediahost/MediaComponents.h"

#include <cstring>
#include <string>

// The base image decompressor is registered before the bundles. A bundle whose registration fails
// is passed over without an error, and only successful registrations are kept, so the destructor
// unregisters exactly those.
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

// Call this once per object, because the destructor closes only the instance held last. When a
// setting is refused, its status is returned while the instance stays open until destruction.
int32_t MediaComponentEncoder::open(uint32_t codecType) {
  int32_t status = SVOpenADefaultComponent(kHVCompressorComponentType, codecType, &instance_);
  if (status != kSVNoErr) return status;
  codecType_ = codecType;
  // The uncompressed compressor takes no component properties: its selector
  // -13 sets colour parameters instead.
  if (codecType == SVFourCC("v210") || codecType == SVFourCC("2vuy")) return kSVNoErr;
  // The chroma filter is a setting of the 4:2:2 profiles alone (the 4444
  // family codes its chroma in full); alpha is coded by the 4444 family alone.
  const uint8_t on = 1;
  // For 'cr4h' the status is still kSVNoErr from the open, so 'alph' is sent next. For the other
  // types a refused 'filt' skips 'alph' and its status becomes the answer.
  if (codecType != SVFourCC("cr4h")) status = setSetting("filt", 1, &on);
  if (status == kSVNoErr) status = setSetting("alph", 1, &on);
  return status;
}

int32_t MediaComponentEncoder::setFieldMode(int32_t fieldMode) {
  // The two bytes are the field count and the detail: mode 0 gives {1, 0}, mode 1 gives {2, 9} and
  // mode 2 gives {2, 14}. Any other nonzero mode is sent like mode 1.
  const uint8_t field[2] = {uint8_t(fieldMode != 0 ? 2 : 1), uint8_t(fieldMode == 0   ? 0
                                                                     : fieldMode == 2 ? 14
                                                                                      : 9)};
  return setSetting("fiel", 2, field);
}

// The reverse of setFieldMode, but read from property class 'imco' instead of 'KeyG'. {2, 14}
// reads as 2, {2, 9} and {2, 0} as 1, and two fields with another detail as 0. On failure *mode is
// left untouched.
int32_t MediaComponentEncoder::fieldMode(int32_t* mode) const {
  // Preset to one field, so a component that answers success without writing the value reads as
  // progressive.
  uint8_t field[2] = {1, 0};
  uint32_t size = 0;
  const int32_t status = SVCallComponentSelector(instance_, kHVGetComponentPropertySelect, SVFourCC("imco"),
                                                 SVFourCC("fiel"), uint32_t(2), field, &size);
  if (status != kSVNoErr) return status;
  // As the compressor codes them: two fields, the first line late (14) or
  // early (9, or no detail).
  *mode = field[0] != 2 ? 0 : field[1] == 14 ? 2 : field[1] == 0 || field[1] == 9 ? 1 : 0;
  return kSVNoErr;
}

// The reference to an array of five chars admits a four-character literal with its terminator, so
// an id of the wrong length does not compile.
int32_t MediaComponentEncoder::setSetting(const char (&id)[5], uint32_t size, const void* value) {
  return SVCallComponentSelector(instance_, kHVSetComponentPropertySelect, SVFourCC("KeyG"), SVFourCC(id),
                                 size, value);
}

int32_t MediaComponentEncoder::restoreSettings(const std::vector<uint8_t>& record) {
  SVHandle handle = nullptr;
  int32_t status = SVPtrToHand(record.data(), &handle, record.size());
  if (status != kSVNoErr) return status;
  status = SVCallComponentSelector(instance_, kHVImageCodecSetSettingsSelect, handle);
  // Disposed before the status is looked at, so the temporary copy of the record is released on
  // failure too.
  SVDisposeHandle(handle);
  return status;
}

int32_t MediaComponentEncoder::saveSettings(std::vector<uint8_t>* record) const {
  // Starts empty; the record's length is taken from the handle's size after the call. On failure
  // *record keeps its old contents.
  SVHandle handle = SVNewHandle(0);
  if (handle == nullptr) return SVMemError();
  const int32_t status = SVCallComponentSelector(instance_, kHVImageCodecGetSettingsSelect, handle);
  if (status == kSVNoErr)
    record->assign(SVHandleData(handle), SVHandleData(handle) + SVGetHandleSize(handle));
  SVDisposeHandle(handle);
  return status;
}

int32_t MediaComponentEncoder::settingsText(std::vector<std::string>* lines) const {
  SVHandle text = nullptr;
  const int32_t status = SVCallComponentSelector(instance_, kHVImageCodecGetSettingsAsTextSelect, &text);
  lines->clear();
  if (status == kSVNoErr && text != nullptr) {
    // Lines end with carriage returns.
    std::string line;
    const uint8_t* bytes = SVHandleData(text);
    for (size_t i = 0; i < SVGetHandleSize(text); ++i) {
      if (bytes[i] == '\r') {
        lines->push_back(line);
        line.clear();
      } else {
        line += char(bytes[i]);
      }
    }
    // The text after the last carriage return is a line as well: "a\rb" gives "a" and "b", while
    // "a\r" gives "a" and an empty string.
    lines->push_back(line);
  }
  // Outside the success branch, so a handle that comes back with an error status is also released.
  if (text != nullptr) SVDisposeHandle(text);
  return status;
}

int32_t MediaComponentEncoder::encode(const uint8_t* frame, int64_t rowBytes, uint32_t pixelFormat,
                                      int32_t width, int32_t height, std::vector<uint8_t>* out) {
  // These limits keep the casts below from cutting values: the pixel map holds rowBytes in 32 bits
  // and its bounds in 16.
  if (instance_ == nullptr || rowBytes <= 0 || rowBytes > INT32_MAX || width > INT16_MAX ||
      height > INT16_MAX)
    return kSVParamErr;
  HVPixMap source;
  source.baseAddr = const_cast<uint8_t*>(frame);
  source.rowBytes = int32_t(rowBytes);
  source.bounds = {0, 0, int16_t(height), int16_t(width)};
  source.pixelFormat = pixelFormat;
  source.gammaLevel = sourceGamma_;
  HVCompressParams params;
  params.imageDescription = &description_;
  params.sourcePixMap = &source;
  params.capabilities = &capabilities_;
  // Preparation runs once, on the first frame, and fixes the description's width and height, so
  // later frames must keep that size. If it fails, prepared_ stays false and the next call tries
  // again.
  if (!prepared_) {
    description_.cType = codecType_;
    description_.width = int16_t(width);
    description_.height = int16_t(height);
    description_.depth = 32;
    const int32_t status = SVCallComponentSelector(instance_, kHVImageCodecPreCompressSelect, &params);
    if (status != kSVNoErr) return status;
    wantedSourceFormat_ = params.wantedSourcePixelType;
    prepared_ = true;
  }
  int32_t needed = 0;
  // The component names the largest size this frame may need, and the buffer is allocated to that
  // before compression.
  int32_t status = SVCallComponentSelector(instance_, kHVImageCodecGetMaxCompressionSizeSelect, &source,
                                           &source.bounds, int16_t(32), uint32_t(1023), &needed);
  if (status != kSVNoErr) return status;
  out->assign(size_t(needed), 0);
  params.data = out->data();
  params.bufferSize = needed;
  status = SVCallComponentSelector(instance_, kHVImageCodecBandCompressSelect, &params);
  // Trims the buffer to the bytes produced: with 1000 reserved and 600 written, 600 remain. A
  // failed compression leaves it empty.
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

// Nothing is kept between calls except the open instance: the description and the preflight are
// made anew for each frame, so sizes and pixel format may change from one to the next.
int32_t MediaComponentDecoder::decode(const uint8_t* data, uint32_t size, const MediaComponentRequest& r,
                                      std::vector<uint8_t>* out) {
  if (instance_ == nullptr || r.rowBytes <= 0 || r.rowBytes > INT32_MAX || r.width <= 0 || r.height <= 0 ||
      r.codedWidth > INT16_MAX || r.codedHeight > INT16_MAX || r.width > INT16_MAX || r.height > INT16_MAX ||
      size > INT32_MAX)
    return kSVParamErr;
  // Sized and zeroed before the preflight, so a refused request still leaves a full-size buffer of
  // zeros. Callers must go by the status, not by whether the buffer is empty.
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
  // The handle's size bounds the scan, so a list without its terminating zero still ends.
  const size_t count = SVGetHandleSize(offered) / sizeof(OSType);
  for (size_t i = 0; i < count; ++i) {
    OSType f;
    std::memcpy(&f, SVHandleData(offered) + i * sizeof(OSType), sizeof(f));
    if (f == 0) break;
    if (f == r.pixelFormat) isOffered = true;
  }
  if (!isOffered) return kHVCodecUnimplementedErr;
  // The size the decompressor draws: that of the buffer it asks for when it
  // sets both scaling flags, the rectangle's when it only says that it
  // scales, else the coded size. One that draws another size than the
  // rectangle would draw into the base decompressor's own buffer, not ours.
  constexpr int32_t kCanScale = 1;
  const int32_t flags = capabilities.flags;
  bool otherSize = false;
  // Both flag bits must be set for this branch. Take 1920x1080 coded and 960x540 requested: a
  // component asking for a 960x540 buffer passes, one that only says it scales passes, and one
  // that sets none of these flags is refused.
  if ((flags & kHVCodecRequestsBufferSizeFlags) == kHVCodecRequestsBufferSizeFlags)
    otherSize = params.requestedBufferWidth != r.width || params.requestedBufferHeight != r.height;
  else if ((flags & kCanScale) == 0)
    otherSize = r.width != r.codedWidth || r.height != r.codedHeight;
  // Tested after the pixel format, so a request wrong in both respects answers
  // kHVCodecUnimplementedErr.
  if (otherSize) return kMediaComponentOtherSize;
  // Uses the same params block as the preflight, so whatever that call stored in it is still there
  // for the drawing.
  return SVCallComponentSelector(instance_, kHVImageCodecBandDecompressSelect, &params);
}
