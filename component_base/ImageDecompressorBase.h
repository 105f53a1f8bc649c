// The image decompressor template: opens the platform's base image
// decompressor as its delegate and target; every selector without an entry
// goes to it. Virtual operations stand in slot order.
#pragma once

#include <array>

#include "component_base/ImageCodecBase.h"

template <class T>
class ImageDecompressorBase : public ImageCodecBase<T> {
 public:
  explicit ImageDecompressorBase(SVComponentInstance instance) : ImageCodecBase<T>(instance) {
    const int32_t status =
        SVOpenADefaultComponent(kHVDecompressorComponentType, kHVBaseCodecSubType, &delegate);
    if (status != kSVNoErr) throw int32_t(status);
    SVCallComponentTarget(delegate, instance);
  }

  ~ImageDecompressorBase() override {
    if (delegate != nullptr) SVCloseComponent(delegate);
  }

  static constexpr bool kUnknownSelectorsDelegate = true;
  static SVComponentInstance delegateOf(void* storage) {
    return storage ? static_cast<ImageDecompressorBase*>(static_cast<T*>(storage))->delegate : nullptr;
  }

  // Slots 8 and 9 (0x08, 0x10).
  virtual int32_t getCompressedImageSize(HVImageDescription* desc, const void* data, int32_t bufferSize,
                                         HVDataProcRecord* dataProc, int32_t* dataSize) {
    return kSVBadComponentSelector;
  }
  virtual int32_t isImageDescriptionEquivalent(HVImageDescription* newDesc, uint8_t* equivalent) {
    return kSVBadComponentSelector;
  }
  // Slots 10 to 16 (0x28, 0x29, 0x36, 0x201, 0x200, 0x202, 0x203): T gives them.
  virtual int32_t requestGammaLevel(SVFixed sourceGamma, SVFixed destinationGamma,
                                    int32_t* codecCanMatch) = 0;
  virtual int32_t getSourceDataGammaLevel(SVFixed* sourceDataGamma) = 0;
  virtual int32_t getPreferredChunkSizeAndAlignment(HVImageDescription* desc, SVFixed frameRate,
                                                    uint32_t dataRate, int32_t* bytesPerChunk,
                                                    int32_t* alignment) = 0;
  virtual int32_t initialize(HVSubCodecCapabilities* capabilities) = 0;
  virtual int32_t preflight(HVDecompressParams* params) = 0;
  virtual int32_t beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t flags) = 0;
  virtual int32_t drawBand(HVDecompressRecord* record) = 0;
  // Slots 17 to 19 (0x204, 0x205, 0x206).
  virtual int32_t endBand(HVDecompressRecord* record, int16_t result, int32_t flags) { return kSVNoErr; }
  virtual int32_t queueStarting() { return kSVNoErr; }
  virtual int32_t queueStopping() { return kSVNoErr; }
  // Slot 20 (0x20F).
  virtual int32_t decodeBand(HVDecompressRecord* record, uint32_t flags) { return kSVBadComponentSelector; }
  // Slots 21 to 26 (0x3D to 0x42): per-frame options; a class whose table has
  // no entries for them leaves those selectors to the base decompressor.
  virtual int32_t extendedFrameOptionsCreate(HVFrameOptionsRef* options) { return kSVBadComponentSelector; }
  virtual int32_t extendedFrameOptionsDispose(HVFrameOptionsRef options) { return kSVBadComponentSelector; }
  virtual int32_t extendedFrameOptionsCopy(HVFrameOptionsRef options, HVFrameOptionsRef* copy) {
    return kSVBadComponentSelector;
  }
  virtual int32_t extendedFrameOptionsGetPropertyInfo(HVFrameOptionsRef options, OSType propClass,
                                                      OSType propID, OSType* type, uint32_t* size,
                                                      uint32_t* flags) {
    return kSVBadComponentSelector;
  }
  virtual int32_t extendedFrameOptionsGetProperty(HVFrameOptionsRef options, OSType propClass, OSType propID,
                                                  uint32_t bufferSize, void* value, uint32_t* sizeUsed) {
    return kSVBadComponentSelector;
  }
  virtual int32_t extendedFrameOptionsSetProperty(HVFrameOptionsRef options, OSType propClass, OSType propID,
                                                  uint32_t size, const void* value) {
    return kSVBadComponentSelector;
  }

  SVComponentInstance delegate = nullptr;
};

// Entries for the decompressor selectors of class T, with the layouts every
// decompressor uses.
template <class T>
struct ImageDecompressorEntries : ImageCodecEntries<T> {
  static constexpr ComponentSelectorEntry getCompressedImageSize =
      ComponentMemberEntry<T, &T::getCompressedImageSize>(0x3FFF0);
  static constexpr ComponentSelectorEntry isImageDescriptionEquivalent =
      ComponentMemberEntry<T, &T::isImageDescriptionEquivalent>(0xFF0);
  static constexpr ComponentSelectorEntry requestGammaLevel =
      ComponentMemberEntry<T, &T::requestGammaLevel>(0x3FF0);
  static constexpr ComponentSelectorEntry getSourceDataGammaLevel =
      ComponentMemberEntry<T, &T::getSourceDataGammaLevel>(0x3F0);
  static constexpr ComponentSelectorEntry getPreferredChunkSizeAndAlignment =
      ComponentMemberEntry<T, &T::getPreferredChunkSizeAndAlignment>(0x3FFF0);
  static constexpr ComponentSelectorEntry extendedFrameOptionsCreate =
      ComponentMemberEntry<T, &T::extendedFrameOptionsCreate>(0x3F0);
  static constexpr ComponentSelectorEntry extendedFrameOptionsDispose =
      ComponentMemberEntry<T, &T::extendedFrameOptionsDispose>(0x3F0);
  static constexpr ComponentSelectorEntry extendedFrameOptionsCopy =
      ComponentMemberEntry<T, &T::extendedFrameOptionsCopy>(0xFF0);
  static constexpr ComponentSelectorEntry extendedFrameOptionsGetPropertyInfo =
      ComponentMemberEntry<T, &T::extendedFrameOptionsGetPropertyInfo>(0xFFFF0);
  static constexpr ComponentSelectorEntry extendedFrameOptionsGetProperty =
      ComponentMemberEntry<T, &T::extendedFrameOptionsGetProperty>(0xFFFF0);
  static constexpr ComponentSelectorEntry extendedFrameOptionsSetProperty =
      ComponentMemberEntry<T, &T::extendedFrameOptionsSetProperty>(0x3FFF0);
  static constexpr ComponentSelectorEntry preflight = ComponentMemberEntry<T, &T::preflight>(0x3F0);
  static constexpr ComponentSelectorEntry initialize = ComponentMemberEntry<T, &T::initialize>(0x3F0);
  static constexpr ComponentSelectorEntry beginBand = ComponentMemberEntry<T, &T::beginBand>(0x3FF0);
  static constexpr ComponentSelectorEntry drawBand = ComponentMemberEntry<T, &T::drawBand>(0x3F0);
  static constexpr ComponentSelectorEntry endBand = ComponentMemberEntry<T, &T::endBand>(0x3BF0);
  static constexpr ComponentSelectorEntry queueStarting = ComponentMemberEntry<T, &T::queueStarting>(0xF0);
  static constexpr ComponentSelectorEntry queueStopping = ComponentMemberEntry<T, &T::queueStopping>(0xF0);
  static constexpr ComponentSelectorEntry decodeBand = ComponentMemberEntry<T, &T::decodeBand>(0xFF0);

  // Selectors -8 to -1 of every decompressor: -8 to -5 not implemented, then
  // version, can-do, close and open.
  static constexpr std::array<ComponentSelectorEntry, 8> negativeRange() {
    using B = ComponentBase<T>;
    return {ComponentNotImplemented(0),
            ComponentNotImplemented(0),
            ComponentNotImplemented(0),
            ComponentNotImplemented(0),
            B::kVersionEntry,
            B::kCanDoEntry,
            B::kCloseEntry,
            B::kOpenEntry};
  }

  // The range of selectors 0x00-0x42 with the codec information, the gamma
  // calls and the chunk size; a class adds the per-frame options (0x3D-0x42)
  // when it has them, else they go to the base decompressor.
  static constexpr std::array<ComponentSelectorEntry, 0x43> codecRange() {
    std::array<ComponentSelectorEntry, 0x43> e{};
    e[0x00] = ImageCodecEntries<T>::getCodecInfo;
    e[0x28] = requestGammaLevel;
    e[0x29] = getSourceDataGammaLevel;
    e[0x36] = getPreferredChunkSizeAndAlignment;
    return e;
  }

  // The range of selectors 0x200-0x20F with the band calls every decompressor
  // serves (0x200-0x206); a class adds decodeBand (0x20F) when it has one.
  static constexpr std::array<ComponentSelectorEntry, 0x10> bandRange() {
    std::array<ComponentSelectorEntry, 0x10> e{};
    e[0x00] = preflight;
    e[0x01] = initialize;
    e[0x02] = beginBand;
    e[0x03] = drawBand;
    e[0x04] = endBand;
    e[0x05] = queueStarting;
    e[0x06] = queueStopping;
    return e;
  }
};
