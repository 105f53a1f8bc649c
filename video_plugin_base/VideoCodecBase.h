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

// The list's array (borrowed); null when it could not be built.
inline BFArrayRef PixelFormatListGetArray(PixelFormatList* list) {
  dispatch::once(&list->once, list, [](void* context) {
    auto* l = static_cast<PixelFormatList*>(context);
    BFTypeRef numbers[64] = {};
    const int32_t count = l->count < 64 ? l->count : 64;
    bool made = true;
    for (int32_t i = 0; i < count; ++i) {
      numbers[i] = BFNumberCreateSInt32(kBFAllocatorDefault, int32_t(l->codes[i]));
      made = made && numbers[i];
    }
    if (made) l->array = BFArrayCreate(kBFAllocatorDefault, numbers, count);
    for (int32_t i = 0; i < count; ++i) BFRelease(numbers[i]);
  });
  return list->array;
}

#define PIXEL_FORMAT_LIST(codes) \
  PixelFormatList { codes, int32_t(sizeof(codes) / sizeof((codes)[0])), nullptr, {} }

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
