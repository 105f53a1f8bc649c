// The base of every Codexa video codec plug-in object, and the pixel-format
// lists that plug-ins build once per process.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/codexa/Codexa.h"
#include "platform/dispatch/dispatch.h"

// A constant list of pixel-format codes and the array object built from it at
// first use (once per process, never released).
struct PixelFormatList {
  const uint32_t* codes;
  int32_t count;
  BFArrayRef array;
  dispatch::OnceFlag once;
};

// A new array of the first count codes (at most 64) as numbers; null when a
// number or the array could not be made.
inline BFArrayRef PixelFormatArrayCreate(const uint32_t* codes, int32_t count) {
  BFTypeRef numbers[64] = {};
  if (count > 64) count = 64;
  bool made = true;
  for (int32_t i = 0; i < count; ++i) {
    numbers[i] = BFNumberCreateSInt32(kBFAllocatorDefault, int32_t(codes[i]));
    made = made && numbers[i];
  }
  BFArrayRef array = made ? BFArrayCreate(kBFAllocatorDefault, numbers, count) : nullptr;
  for (int32_t i = 0; i < count; ++i) BFRelease(numbers[i]);
  return array;
}

// The list's array (borrowed); null when it could not be built.
inline BFArrayRef PixelFormatListGetArray(PixelFormatList* list) {
  dispatch::once(&list->once, list, [](void* context) {
    auto* l = static_cast<PixelFormatList*>(context);
    l->array = PixelFormatArrayCreate(l->codes, l->count);
  });
  return list->array;
}

#define PIXEL_FORMAT_LIST(codes)                                    \
  PixelFormatList {                                                 \
    codes, int32_t(sizeof(codes) / sizeof((codes)[0])), nullptr, {} \
  }

// T is the concrete plug-in class.
template <class T>
class VideoCodecBase {
 public:
  explicit VideoCodecBase(FourCharCode type)
      : codecType(type), supportedProperties(BFDictionaryCreateMutable(kBFAllocatorDefault, 0)) {}
  VideoCodecBase(const VideoCodecBase&) = delete;
  VideoCodecBase& operator=(const VideoCodecBase&) = delete;

  virtual ~VideoCodecBase() {
    BFRelease(formatDescription);
    BFRelease(supportedProperties);
  }
  virtual OSStatus invalidate() {
    active = 0;
    return 0;
  }
  virtual void finalize() {
    BFRelease(formatDescription);
    formatDescription = nullptr;
  }
  virtual OSStatus copyProperty(BFStringRef key, BFAllocatorRef allocator, BFTypeRef* valueOut) {
    return kCWPropertyNotSupportedErr;
  }
  virtual OSStatus setProperty(BFStringRef key, BFTypeRef value) { return kCWPropertyNotSupportedErr; }

  uint8_t active = 0;
  FourCharCode codecType;
  QZFormatDescriptionRef formatDescription = nullptr;
  BFMutableDictionaryRef supportedProperties;

 protected:
  // Maps each key to one shared empty dictionary (the property's description);
  // adds nothing when that dictionary cannot be made.
  void addSupportedProperties(const BFStringRef* keys, int32_t count) {
    BFMutableDictionaryRef description = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
    if (!description) return;
    for (int32_t i = 0; i < count; ++i) BFDictionarySetValue(supportedProperties, keys[i], description);
    BFRelease(description);
  }
};
