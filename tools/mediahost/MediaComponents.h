// The component path: image codec components of the bundles on the plug-in
// path, registered with the component manager from their manifests and driven
// through it as a host application would (preCompress and bandCompress;
// preDecompress and bandDecompress through the base decompressor).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/halvern/Halvern.h"
#include "platform/servel/ServelBundle.h"
#include "tools/mediahost/MediaPlugins.h"

// Registers the components of every bundle whose manifest lists some (other
// bundles are passed over); unregisters them when destroyed.
class MediaComponentRegistry {
 public:
  explicit MediaComponentRegistry(const std::vector<MediaBundle>& bundles);
  ~MediaComponentRegistry();
  MediaComponentRegistry(const MediaComponentRegistry&) = delete;
  MediaComponentRegistry& operator=(const MediaComponentRegistry&) = delete;

 private:
  std::vector<SVBundleRegistration> registrations_;
};

// One compressor instance of a codec type.
class MediaComponentEncoder {
 public:
  ~MediaComponentEncoder();
  // Opens the compressor. Answers the component manager's or the component's
  // status. A Corlen compressor is set as the plug-in path encodes: 4:4:4
  // and RGB sources low-passed into the 4:2:2 profiles, alpha kept in the
  // 4444 family, progressive frames.
  int32_t open(uint32_t codecType);
  // The field order as a host sets it ('fiel'): fieldMode 0 progressive, 1
  // top field first, 2 bottom field first.
  int32_t setFieldMode(int32_t fieldMode);
  // The frames' field order as the compressor's settings give it, the way it
  // codes them (answers the component's status).
  int32_t fieldMode(int32_t* mode) const;
  // A settings property of class 'KeyG' (size bytes of value, host order).
  int32_t setSetting(const char (&id)[5], uint32_t size, const void* value);
  // The settings record restored (setSettings) or saved (getSettings).
  int32_t restoreSettings(const std::vector<uint8_t>& record);
  int32_t saveSettings(std::vector<uint8_t>* record) const;
  // The settings text, one string a line.
  int32_t settingsText(std::vector<std::string>* lines) const;
  // The gamma level of the source pixel maps (16.16; -1 leaves it alone).
  void setSourceGamma(int32_t gamma) { sourceGamma_ = gamma; }
  // Compresses one frame of width x height pixels with rows of rowBytes.
  int32_t encode(const uint8_t* frame, int64_t rowBytes, uint32_t pixelFormat, int32_t width, int32_t height,
                 std::vector<uint8_t>* out);
  // The image description the compressor prepared and marked with its
  // extensions (after the first frame).
  const HVImageDescription& description() const { return description_; }
  // The source pixel format the compressor asked for at its preCompress (0
  // before the first frame).
  uint32_t wantedSourceFormat() const { return wantedSourceFormat_; }

 private:
  SVComponentInstance instance_ = nullptr;
  uint32_t codecType_ = 0;
  uint32_t wantedSourceFormat_ = 0;
  bool prepared_ = false;
  int32_t sourceGamma_ = -1;
  HVImageDescription description_;
  HVCodecCapabilities capabilities_;
};

// What one decompression asks for: the coded size, the destination
// rectangle (the full size, or a reduced one), the accuracy and a single
// field, which the decompressor's preflight turns into a decode mode.
struct MediaComponentRequest {
  int32_t codedWidth = 0, codedHeight = 0;
  int32_t width = 0, height = 0;
  uint32_t accuracy = 1024;
  bool singleField = false;
  uint32_t pixelFormat = 0;
  int64_t rowBytes = 0;
  // The image description's 'fiel' extension (field count, detail); none when 0.
  uint8_t fields = 0, fieldDetail = 0;
};

// decode()'s answer when the preflight asks for a buffer of another size than
// the rectangle (it does not offer that reduction for the format).
constexpr int32_t kMediaComponentOtherSize = 1;

// One decompressor instance of a codec type.
class MediaComponentDecoder {
 public:
  ~MediaComponentDecoder();
  int32_t open(uint32_t codecType);
  // Decompresses one frame into `out`, rows of request.rowBytes. -8962 when
  // the decompressor does not offer the pixel format, kMediaComponentOtherSize
  // when it does not offer the rectangle's size.
  int32_t decode(const uint8_t* data, uint32_t size, const MediaComponentRequest& request,
                 std::vector<uint8_t>* out);

 private:
  SVComponentInstance instance_ = nullptr;
  uint32_t codecType_ = 0;
};
