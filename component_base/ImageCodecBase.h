// The polymorphic part every image codec component shares: the property
// operations and the codec information. Virtual operations stand in slot order.
#pragma once

#include <cstring>

#include "component_base/ComponentBase.h"
#include "platform/halvern/Halvern.h"

constexpr OSType kComponentCodecInfoResourceType = SVFourCC("cdci");

template <class T>
class ImageCodecBase : public ComponentBase<T> {
 public:
  explicit ImageCodecBase(SVComponentInstance instance) : ComponentBase<T>(instance) {}

  // Slots 0 and 1.
  virtual ~ImageCodecBase() = default;

  // Slots 2 to 6 (selectors -11 to -15).
  virtual int32_t getComponentPropertyInfo(OSType propClass, OSType propID, OSType* type, uint32_t* size,
                                           uint32_t* flags) {
    return kSVBadComponentSelector;
  }
  virtual int32_t getComponentProperty(OSType propClass, OSType propID, uint32_t bufferSize, void* value,
                                       uint32_t* sizeUsed) {
    return kSVBadComponentSelector;
  }
  virtual int32_t setComponentProperty(OSType propClass, OSType propID, uint32_t size, const void* value) {
    return kSVBadComponentSelector;
  }
  virtual int32_t addComponentPropertyListener(OSType propClass, OSType propID,
                                               HVComponentPropertyListenerProc proc, void* refCon) {
    return kSVBadComponentSelector;
  }
  virtual int32_t removeComponentPropertyListener(OSType propClass, OSType propID,
                                                  HVComponentPropertyListenerProc proc, void* refCon) {
    return kSVBadComponentSelector;
  }

  // Slot 7 (selector 0x00): copies the first 72 bytes of the 'cdci' resource
  // whose id T keeps in codecInfoID. A resource shorter than the record is
  // refused as missing rather than read past its end.
  virtual int32_t getCodecInfo(HVCodecInfo* info) {
    if (info == nullptr) return kSVParamErr;
    SVHandle resource = nullptr;
    const int32_t status = SVGetComponentResource(this->self, kComponentCodecInfoResourceType,
                                                  int16_t(static_cast<T*>(this)->codecInfoID), &resource);
    if (status != kSVNoErr) return status;
    if (SVGetHandleSize(resource) < sizeof(HVCodecInfo)) {
      SVDisposeHandle(resource);
      return kSVResourceNotFoundErr;
    }
    std::memcpy(info, SVHandleData(resource), sizeof(HVCodecInfo));
    SVDisposeHandle(resource);
    return kSVNoErr;
  }

  // No delegate unless the class is a decompressor.
  static SVComponentInstance delegateOf(void* storage) { return nullptr; }
};

// Entries common to every image codec class T: the component calls.
template <class T>
struct ImageCodecEntries {
  static constexpr ComponentSelectorEntry getComponentPropertyInfo =
      ComponentMemberEntry<T, &T::getComponentPropertyInfo>(0x3FFF0);
  static constexpr ComponentSelectorEntry getComponentProperty =
      ComponentMemberEntry<T, &T::getComponentProperty>(0x3FFF0);
  static constexpr ComponentSelectorEntry setComponentProperty =
      ComponentMemberEntry<T, &T::setComponentProperty>(0xFFF0);
  static constexpr ComponentSelectorEntry addComponentPropertyListener =
      ComponentMemberEntry<T, &T::addComponentPropertyListener>(0xFFF0);
  static constexpr ComponentSelectorEntry removeComponentPropertyListener =
      ComponentMemberEntry<T, &T::removeComponentPropertyListener>(0xFFF0);
  static constexpr ComponentSelectorEntry getCodecInfo = ComponentMemberEntry<T, &T::getCodecInfo>(0x3F0);
};
