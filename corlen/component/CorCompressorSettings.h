// The Corlen compressor's settings block, its 30-byte settings record ('cort';
// 28 bytes with the older tag 'cors'), the settings text, and the logic of the
// settings dialog and of the embeddable dialog items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/halvern/Halvern.h"
#include "platform/servel/Servel.h"
#include "platform/tarrow/Tarrow.h"

constexpr OSType kCorSettingsTag = SVFourCC("cort");
constexpr OSType kCorOldSettingsTag = SVFourCC("cors");
constexpr OSType kCorColorTag = SVFourCC("nclc");
constexpr size_t kCorSettingsRecordSize = 30;
constexpr size_t kCorOldSettingsRecordSize = 28;

constexpr OSType kCorPropertyClassCompressor = SVFourCC("imco");
constexpr OSType kCorPropertyFieldInfo = SVFourCC("enfi");

// Resources of the compressor's settings dialog.
constexpr int16_t kCorSettingsDialogID = 256;      // item list of the modal dialog
constexpr int16_t kCorSettingsItemListID = 256;    // embeddable item list ('dito')
constexpr int16_t kCorSettingsStringListID = 256;  // the six settings texts
constexpr uint32_t kCorSettingsDialogFlags = 7;
constexpr int16_t kCorSettingsDialogItemBase = 2;  // the dialog's items after OK and Cancel

// Item offsets from an item base.
constexpr int16_t kCorItemInterlaced = 1;
constexpr int16_t kCorItemFieldOrder = 2;
constexpr int16_t kCorItemChromaFilter = 3;
constexpr int16_t kCorItemGamma = 5;

// The settings block, in host order.
struct CorCompressorSettings {
  OSType settingsTag = kCorSettingsTag;
  OSType colorTag = kCorColorTag;
  uint16_t primaries = 2;
  uint16_t transferFunction = 2;
  uint16_t matrix = 2;
  uint8_t fieldCount = 1;
  uint8_t fieldDetail = 0;
  int32_t aspectHorizontal = 1;
  int32_t aspectVertical = 1;
  uint8_t colorSet = 0;
  uint8_t fieldSet = 0;
  uint8_t aspectSet = 0;
  uint8_t chromaFilter = 0;
  uint8_t alphaState = 255;  // 1 code alpha, 255 do not, 0 decide at the first band
  int32_t gammaCode = 1;     // 1 correct to 2.2, 2 keep and tag

  bool operator==(const CorCompressorSettings&) const = default;
};

// Writes the 30-byte record, big-endian.
void CorWriteSettingsRecord(const CorCompressorSettings& settings, uint8_t record[kCorSettingsRecordSize]);

// Reads a record of size bytes into settings: big-endian, or wholly host
// little-endian when the tag's bytes are reversed. 'cort' needs 30 bytes and
// gives the gamma code; 'cors' needs 28 and sets it to 1. Byte 28 (alpha
// state) is not read. Set flags read as 0 or 1. Answers -50 (settings
// untouched) for a short record or another tag.
int32_t CorReadSettingsRecord(const uint8_t* record, size_t size, CorCompressorSettings* settings);

// The string indexes of the settings text: gamma (0 when none), field, filter (0 when off).
struct CorSettingsTextParts {
  int16_t gamma, field, filter;
};
CorSettingsTextParts CorSettingsTextIndexes(const CorCompressorSettings& settings);

// The settings calls of the compressor component: the compressor keeps one of
// these beside its other members and forwards its selectors to it.
class CorCompressorSettingsModel {
 public:
  CorCompressorSettingsModel(SVComponentInstance self, bool is422Family) : self_(self), is422_(is422Family) {}

  CorCompressorSettings settings;
  // The compressor's 'enfi' listener collection (owned by the compressor; may be null).
  HVComponentPropertyListenerCollection* fieldListeners = nullptr;

  int32_t getSettings(SVHandle handle);
  int32_t setSettings(SVHandle handle);
  int32_t getSettingsAsText(SVHandle* text);
  int32_t requestSettings(SVHandle handle, const HVRect* rect, TRModalFilterProc filterProc);
  int32_t getDITLForSize(SVHandle* items, HVPoint* requestedSize);
  int32_t DITLInstall(TRDialogRef dialog, int16_t base);
  int32_t DITLEvent(TRDialogRef dialog, int16_t base, const TREvent* event, int16_t* itemHit,
                    uint8_t* handled);
  int32_t DITLItem(TRDialogRef dialog, int16_t base, int16_t item);
  int32_t DITLRemove(TRDialogRef dialog, int16_t base);
  int32_t DITLValidateInput(uint8_t* ok);

 private:
  // Stores next; notifies the 'enfi' listeners when the field values change.
  int32_t storeNotifying(const CorCompressorSettings& next);

  SVComponentInstance self_;
  bool is422_;
};

// The modal dialog's filter: the standard filter first, then the caller's
// filter kept as the dialog window's reference constant.
bool CorCompressorDialogFilter(TRDialogRef dialog, TREvent* event, int16_t* itemHit);
