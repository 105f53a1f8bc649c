// The image compressor template: the compressor's virtual operations in slot
// order with their defaults. A selector without a usable entry answers 0x80008002.
#pragma once

#include "component_base/ImageCodecBase.h"
#include "platform/tarrow/Tarrow.h"

// Gives a compressor class T a full set of virtual operations, most of which answer
// kSVBadComponentSelector, and prepares the table entries that lead selectors to them. T derives
// from the class template with itself as the argument, overrides what it serves, and copies
// entries from the companion struct into its kSelectorTable. At a call, the dispatch finds the
// entry and its handler runs the member on the T object held as instance storage. The maximum size
// and the settings request have no default, so T must define both.
struct BFDictionary;

template <class T>
class ImageCompressorBase : public ImageCodecBase<T> {
 public:
  explicit ImageCompressorBase(SVComponentInstance instance) : ImageCodecBase<T>(instance) {}

  // Dispatch and can-do read this through T. With false, a selector without an entry is refused at
  // once, and the inherited delegateOf gives null in any case.
  static constexpr bool kUnknownSelectorsDelegate = false;

  // Slot 8 (0x01): spatial quality 1023, temporal quality 0, time 0.
  virtual int32_t getCompressionTime(HVPixMap* source, const HVRect* sourceRect, int16_t depth,
                                     uint32_t* spatialQuality, uint32_t* temporalQuality, uint32_t* time) {
    // Each result pointer is tested on its own, so a caller may ask for just one of the three
    // values by passing null for the others.
    if (spatialQuality) *spatialQuality = 1023;
    if (temporalQuality) *temporalQuality = 0;
    if (time) *time = 0;
    return kSVNoErr;
  }
  // Slot 9 (0x02).
  virtual int32_t getMaxCompressionSize(HVPixMap* source, const HVRect* sourceRect, int16_t depth,
                                        uint32_t quality, int32_t* size) = 0;
  // Slots 10 and 11 (0x03, 0x04).
  virtual int32_t preCompress(HVCompressParams* params) { return kSVBadComponentSelector; }
  // A default listed in the table still counts as a handler: can-do answers 1 for it although the
  // call answers kSVBadComponentSelector. Leave the entry out if can-do should answer 0.
  virtual int32_t bandCompress(HVCompressParams* params) { return kSVBadComponentSelector; }
  // Slots 12 to 15 (0x37, 0x38, 0x39, none).
  virtual int32_t prepareToCompressFrames(HVCompressorSession* session, HVCompressionSessionOptions* options,
                                          HVImageDescription* desc, void* reserved,
                                          const BFDictionary** compressorProperties) {
    return kSVBadComponentSelector;
  }
  virtual int32_t encodeFrame(HVSourceFrame* frame, uint32_t flags) { return kSVBadComponentSelector; }
  virtual int32_t completeFrame(HVSourceFrame* frame, uint32_t flags) { return kSVBadComponentSelector; }
  // Has no table entry; it holds slot 15, so that getSettings and the operations after it keep
  // their slot numbers.
  virtual int32_t spareFrameCall() { return kSVBadComponentSelector; }
  // Slots 16 to 18 (0x0C, 0x0D, 0x1A).
  virtual int32_t getSettings(SVHandle settings) { return kSVBadComponentSelector; }
  virtual int32_t setSettings(SVHandle settings) { return kSVBadComponentSelector; }
  virtual int32_t getSettingsAsText(SVHandle* text) { return kSVBadComponentSelector; }
  // Slots 19 to 24 (0x2E to 0x33).
  virtual int32_t getDITLForSize(SVHandle* items, HVPoint* requestedSize) { return kSVBadComponentSelector; }
  virtual int32_t DITLInstall(TRDialogRef dialog, int16_t itemOffset) { return kSVBadComponentSelector; }
  virtual int32_t DITLEvent(TRDialogRef dialog, int16_t itemOffset, const TREvent* event, int16_t* itemHit,
                            uint8_t* handled) {
    return kSVBadComponentSelector;
  }
  virtual int32_t DITLItem(TRDialogRef dialog, int16_t itemOffset, int16_t itemNumber) {
    return kSVBadComponentSelector;
  }
  virtual int32_t DITLRemove(TRDialogRef dialog, int16_t itemOffset) { return kSVBadComponentSelector; }
  virtual int32_t DITLValidateInput(uint8_t* ok) { return kSVBadComponentSelector; }
  // Slot 25 (0x0B).
  virtual int32_t requestSettings(SVHandle settings, const HVRect* rect, TRModalFilterProc filterProc) = 0;
};

// Entries for the compressor selectors of class T, with the layouts every
// compressor uses.
template <class T>
struct ImageCompressorEntries : ImageCodecEntries<T> {
  // The member is named through T, so an override in T and an inherited default are both found.
  // The literal must equal the layout derived from the member's signature, so a changed parameter
  // list needs a changed literal. Here 0xFEFF0 holds two pointers, a 16-bit depth and three
  // pointers.
  static constexpr ComponentSelectorEntry getCompressionTime =
      ComponentMemberEntry<T, &T::getCompressionTime>(0xFEFF0);
  static constexpr ComponentSelectorEntry getMaxCompressionSize =
      ComponentMemberEntry<T, &T::getMaxCompressionSize>(0x3EFF0);
  static constexpr ComponentSelectorEntry preCompress = ComponentMemberEntry<T, &T::preCompress>(0x3F0);
  static constexpr ComponentSelectorEntry bandCompress = ComponentMemberEntry<T, &T::bandCompress>(0x3F0);
  static constexpr ComponentSelectorEntry prepareToCompressFrames =
      ComponentMemberEntry<T, &T::prepareToCompressFrames>(0x3FFF0);
  static constexpr ComponentSelectorEntry encodeFrame = ComponentMemberEntry<T, &T::encodeFrame>(0xFF0);
  static constexpr ComponentSelectorEntry completeFrame = ComponentMemberEntry<T, &T::completeFrame>(0xFF0);
  static constexpr ComponentSelectorEntry requestSettings =
      ComponentMemberEntry<T, &T::requestSettings>(0x3FF0);
  static constexpr ComponentSelectorEntry getSettings = ComponentMemberEntry<T, &T::getSettings>(0x3F0);
  static constexpr ComponentSelectorEntry setSettings = ComponentMemberEntry<T, &T::setSettings>(0x3F0);
  static constexpr ComponentSelectorEntry getSettingsAsText =
      ComponentMemberEntry<T, &T::getSettingsAsText>(0x3F0);
  static constexpr ComponentSelectorEntry getDITLForSize = ComponentMemberEntry<T, &T::getDITLForSize>(0xFF0);
  // Above the low byte 0xF0, each parameter takes two bits, the first one lowest: 0xB is binary 10
  // 11, a pointer (11) followed by a 16-bit offset (10).
  static constexpr ComponentSelectorEntry DITLInstall = ComponentMemberEntry<T, &T::DITLInstall>(0xBF0);
  static constexpr ComponentSelectorEntry DITLEvent = ComponentMemberEntry<T, &T::DITLEvent>(0x3FBF0);
  static constexpr ComponentSelectorEntry DITLItem = ComponentMemberEntry<T, &T::DITLItem>(0x2BF0);
  static constexpr ComponentSelectorEntry DITLRemove = ComponentMemberEntry<T, &T::DITLRemove>(0xBF0);
  static constexpr ComponentSelectorEntry DITLValidateInput =
      ComponentMemberEntry<T, &T::DITLValidateInput>(0x3F0);
};
