// Settings record, settings text and dialog logic of the Corlen compressor.
#include "corlen/component/CorCompressorSettings.h"

#include <cstring>
#include <string>

namespace {

// Field access in one byte order.
struct RecordCursor {
  // A cursor is used for one direction at a time: the writer sets out and leaves in null, the
  // reader does the reverse, so put calls need out and get calls need in. No method checks a
  // length, which leaves the size check to the caller.
  uint8_t* out;
  const uint8_t* in;
  bool littleEndian;

  // Shifts take the value apart instead of copying its memory, so the result does not depend on
  // the host's byte order. With littleEndian false, 0x01020304 at offset 0 puts 04 in byte 3 and
  // 01 in byte 0.
  void put32(size_t at, uint32_t v) const {
    for (int i = 0; i < 4; ++i) out[at + size_t(littleEndian ? i : 3 - i)] = uint8_t(v >> (8 * i));
  }
  void put16(size_t at, uint16_t v) const {
    for (int i = 0; i < 2; ++i) out[at + size_t(littleEndian ? i : 1 - i)] = uint8_t(v >> (8 * i));
  }
  uint32_t get32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(in[at + size_t(littleEndian ? i : 3 - i)]) << (8 * i);
    return v;
  }
  uint16_t get16(size_t at) const {
    uint16_t v = 0;
    for (int i = 0; i < 2; ++i)
      v = uint16_t(v | (uint16_t(in[at + size_t(littleEndian ? i : 1 - i)]) << (8 * i)));
    return v;
  }
};

// Reverses the four bytes, so a tag stored backwards can be compared again: 0x74726F63 becomes
// 0x636F7274, which is 'cort'.
uint32_t byteSwap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

}  // namespace

// The offsets here are the record's layout and must stay in step with CorReadSettingsRecord. Bytes
// 0 to 27 are laid out alike under both tags; the gamma code at byte 29 belongs to the 30-byte
// form and is narrowed from 32 bits to one byte.
void CorWriteSettingsRecord(const CorCompressorSettings& s, uint8_t record[kCorSettingsRecordSize]) {
  const RecordCursor c{record, nullptr, false};
  c.put32(0, s.settingsTag);
  c.put32(4, s.colorTag);
  c.put16(8, s.primaries);
  c.put16(10, s.transferFunction);
  c.put16(12, s.matrix);
  record[14] = s.fieldCount;
  record[15] = s.fieldDetail;
  c.put32(16, uint32_t(s.aspectHorizontal));
  c.put32(20, uint32_t(s.aspectVertical));
  record[24] = s.colorSet;
  record[25] = s.fieldSet;
  record[26] = s.aspectSet;
  record[27] = s.chromaFilter;
  record[28] = s.alphaState;
  record[29] = uint8_t(s.gammaCode);
}

// The tag does two jobs: it names the layout and, by reading correctly or reversed, gives the byte
// order for every later multi-byte field. The minimum size is checked first because even the older
// form reads up to byte 27.
int32_t CorReadSettingsRecord(const uint8_t* record, size_t size, CorCompressorSettings* settings) {
  if (record == nullptr || settings == nullptr || size < kCorOldSettingsRecordSize) return kSVParamErr;
  RecordCursor c{nullptr, record, false};
  uint32_t tag = c.get32(0);
  if (tag != kCorSettingsTag && tag != kCorOldSettingsTag) {
    tag = byteSwap32(tag);
    if (tag != kCorSettingsTag && tag != kCorOldSettingsTag) return kSVParamErr;
    c.littleEndian = true;
  }
  // Working on a copy keeps the caller's settings whole if the size check below fails. The copy
  // also carries over alphaState, which no line here assigns.
  CorCompressorSettings s = *settings;
  if (tag == kCorSettingsTag) {
    if (size < kCorSettingsRecordSize) return kSVParamErr;
    s.gammaCode = record[29];
  } else {
    s.gammaCode = 1;
  }
  s.colorTag = c.get32(4);
  s.primaries = c.get16(8);
  s.transferFunction = c.get16(10);
  s.matrix = c.get16(12);
  s.fieldCount = record[14];
  s.fieldDetail = record[15];
  s.aspectHorizontal = int32_t(c.get32(16));
  s.aspectVertical = int32_t(c.get32(20));
  s.colorSet = record[24] != 0;
  s.fieldSet = record[25] != 0;
  s.aspectSet = record[26] != 0;
  s.chromaFilter = record[27];
  // An older record is promoted once read, so a later getSettings writes it out in the 30-byte
  // form with its gamma code.
  s.settingsTag = kCorSettingsTag;
  *settings = s;
  return kSVNoErr;
}

// Turns the settings into string list indexes, starting from no gamma line, field string 1 and no
// filter line. For example fieldCount 2 with fieldDetail 14, chromaFilter 1 and gammaCode 1 gives
// gamma 5, field 3, filter 4. Any other fieldDetail with two fields picks string 2.
CorSettingsTextParts CorSettingsTextIndexes(const CorCompressorSettings& s) {
  CorSettingsTextParts parts{0, 1, 0};
  if (s.fieldCount == 2) parts.field = s.fieldDetail == 14 ? 3 : 2;
  if (s.chromaFilter == 1) parts.filter = 4;
  if (s.gammaCode == 1) parts.gamma = 5;
  if (s.gammaCode == 2) parts.gamma = 6;
  return parts;
}

int32_t CorCompressorSettingsModel::storeNotifying(const CorCompressorSettings& next) {
  // The comparison has to come before the assignment, which overwrites the old values. Just the
  // count and the detail matter here; a change of fieldSet alone notifies nobody.
  const bool fieldsChanged =
      next.fieldCount != settings.fieldCount || next.fieldDetail != settings.fieldDetail;
  // Stored before the listeners run, so one that reads the property back finds the new values. A
  // failing notification is returned as the status, but the settings stay stored.
  settings = next;
  if (fieldsChanged && fieldListeners != nullptr)
    return HVNotifyComponentPropertyListeners(fieldListeners, self_, kCorPropertyClassCompressor,
                                              kCorPropertyFieldInfo);
  return kSVNoErr;
}

int32_t CorCompressorSettingsModel::getSettings(SVHandle handle) {
  if (handle == nullptr) return kSVParamErr;
  // The handle is resized to exactly 30 bytes whatever it held before, and the raw data pointer is
  // taken only after that, since resizing may move the block. The lock keeps it in place during
  // the write.
  const int32_t status = SVSetHandleSize(handle, kCorSettingsRecordSize);
  if (status != kSVNoErr) return status;
  SVHLock(handle);
  CorWriteSettingsRecord(settings, SVHandleData(handle));
  SVHUnlock(handle);
  return kSVNoErr;
}

int32_t CorCompressorSettingsModel::setSettings(SVHandle handle) {
  if (handle == nullptr) return kSVParamErr;
  // Starting from the current settings lets fields the record reader does not assign keep their
  // values, and a rejected record changes nothing and notifies nobody.
  CorCompressorSettings next = settings;
  const int32_t status = CorReadSettingsRecord(SVHandleData(handle), SVGetHandleSize(handle), &next);
  if (status != kSVNoErr) return status;
  return storeNotifying(next);
}

// Collects all the strings before touching the caller's handle, so a failed lookup leaves it as it
// was. The parts are joined with carriage returns and stored without a terminating zero; the
// handle's size is the text's length.
int32_t CorCompressorSettingsModel::getSettingsAsText(SVHandle* text) {
  if (text == nullptr) return kSVParamErr;
  const CorSettingsTextParts parts = CorSettingsTextIndexes(settings);
  std::string gamma, field, filter;
  int32_t status = kSVNoErr;
  if (parts.gamma != 0)
    status = SVGetComponentIndString(self_, kCorSettingsStringListID, parts.gamma, &gamma);
  if (status == kSVNoErr)
    status = SVGetComponentIndString(self_, kCorSettingsStringListID, parts.field, &field);
  if (status == kSVNoErr && parts.filter != 0)
    status = SVGetComponentIndString(self_, kCorSettingsStringListID, parts.filter, &filter);
  if (status != kSVNoErr) return status;
  std::string all = gamma + '\r' + field;
  if (parts.filter != 0) all += '\r' + filter;
  // A null handle is replaced by a new one handed back through text; an existing one is resized
  // and reused.
  if (*text == nullptr) {
    *text = SVNewHandle(all.size());
    if (*text == nullptr) return SVMemError();
  } else {
    const int32_t resized = SVSetHandleSize(*text, all.size());
    if (resized != kSVNoErr) return resized;
  }
  if (!all.empty()) std::memcpy(SVHandleData(*text), all.data(), all.size());
  return kSVNoErr;
}

bool CorCompressorDialogFilter(TRDialogRef dialog, TREvent* event, int16_t* itemHit) {
  if (HVStdDialogFilterProc(dialog, event, itemHit)) return true;
  // TRModalDialog is given a plain function with no context argument, so the caller's filter
  // travels in the window's reference constant. requestSettings must set it before the modal loop
  // starts.
  auto filter = reinterpret_cast<TRModalFilterProc>(TRGetWRefCon(dialog));
  return filter != nullptr ? filter(dialog, event, itemHit) : false;
}

// Runs the dialog on the settings in the handle: they are loaded into the model, shown by
// DITLInstall, edited, and read back by DITLRemove. OK writes the result to the handle; Cancel
// leaves the handle alone.
int32_t CorCompressorSettingsModel::requestSettings(SVHandle handle, const HVRect* rect,
                                                    TRModalFilterProc filterProc) {
  const int16_t savedResFile = SVCurResFile();
  const int16_t resFile = SVOpenComponentResFile(SVGetInstanceComponent(self_));
  // Every way out closes the component's resource file and makes the
  // remembered one current again.
  auto finish = [&](int32_t status) {
    // Only a positive reference number stands for a file that was opened here and has to be
    // closed.
    if (resFile > 0) SVCloseComponentResFile(resFile);
    SVUseResFile(savedResFile);
    return status;
  };
  TRDialogRef dialog = TRGetNewDialog(kCorSettingsDialogID, true, kCorSettingsDialogFlags);
  if (dialog == nullptr) return finish(kSVMemFullErr);
  int32_t status = setSettings(handle);
  if (status != kSVNoErr) {
    TRDisposeDialog(dialog);
    return finish(status);
  }
  // Taken after the handle has been read, so Cancel returns the model to the handle's settings and
  // not to those it had before the call.
  const CorCompressorSettings kept = settings;
  DITLInstall(dialog, kCorSettingsDialogItemBase);

  TRSetWRefCon(dialog, reinterpret_cast<void*>(filterProc));
  TRShowWindow(dialog);
  int16_t hit = 0;
  do {
    TRModalDialog(&CorCompressorDialogFilter, &hit);
    // With the item base of 2 these are items 3 and 5, the two checkboxes, which DITLItem has to
    // toggle by hand. Items 1 and 2, OK and Cancel, end the loop.
    if (hit == kCorSettingsDialogItemBase + kCorItemInterlaced ||
        hit == kCorSettingsDialogItemBase + kCorItemChromaFilter)
      DITLItem(dialog, kCorSettingsDialogItemBase, hit);
  } while (hit != 1 && hit != 2);

  uint8_t valid = 0;
  DITLValidateInput(&valid);
  // Reads the controls, so it has to run before the dialog is disposed of. It stores the edited
  // values on Cancel too, which is why the branch below puts the kept copy back, notifying the
  // listeners again if the field values differ.
  status = DITLRemove(dialog, kCorSettingsDialogItemBase);
  if (hit == 1) {
    const int32_t written = getSettings(handle);
    if (written != kSVNoErr) status = written;
  } else {
    status = storeNotifying(kept);
  }
  TRDisposeDialog(dialog);
  return finish(status);
}

int32_t CorCompressorSettingsModel::getDITLForSize(SVHandle* items, HVPoint* requestedSize) {
  if (items == nullptr || requestedSize == nullptr) return kSVParamErr;
  // A width of -1 is the one request answered; the height is not looked at.
  if (requestedSize->h != -1) return kSVBadComponentSelector;
  return SVGetComponentResource(self_, kTREmbeddableItemListResourceType, kCorSettingsItemListID, items);
}

// Loads the controls from the settings; DITLRemove is its inverse and must use the same value
// mapping. Field order shows 2 for detail 14 and 1 for anything else, and gamma shows 2 for code 2
// and 1 for anything else.
int32_t CorCompressorSettingsModel::DITLInstall(TRDialogRef dialog, int16_t base) {
  const bool interlaced = settings.fieldCount == 2;
  const int16_t interlacedItem = int16_t(base + kCorItemInterlaced);
  const int16_t orderItem = int16_t(base + kCorItemFieldOrder);
  const int16_t filterItem = int16_t(base + kCorItemChromaFilter);
  const int16_t gammaItem = int16_t(base + kCorItemGamma);
  TRSetDialogItemValue(dialog, interlacedItem, interlaced ? 1 : 0);
  TRSetDialogItemValue(dialog, orderItem, settings.fieldDetail == 14 ? 2 : 1);
  TRSetDialogItemValue(dialog, filterItem, settings.chromaFilter == 1 ? 1 : 0);
  TRSetDialogItemValue(dialog, gammaItem, settings.gammaCode == 2 ? 2 : 1);
  for (int16_t item : {interlacedItem, orderItem, filterItem, gammaItem})
    TRActivateDialogItem(dialog, item, true);
  // The item is hidden but its value was still set above, so DITLRemove reads the same chroma
  // filter setting back for the other profiles.
  if (!is422_) TRHideDialogItem(dialog, filterItem);
  if (interlaced) {
    TRShowDialogItem(dialog, orderItem);
  } else {
    TRHideDialogItem(dialog, orderItem);
  }
  return kSVNoErr;
}

int32_t CorCompressorSettingsModel::DITLEvent(TRDialogRef dialog, int16_t base, const TREvent* event,
                                              int16_t* itemHit, uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  return kSVNoErr;
}

// Changes controls only; the settings follow when DITLRemove runs. The field order item is shown
// just while the interlaced box is on, as DITLInstall arranges at the start.
int32_t CorCompressorSettingsModel::DITLItem(TRDialogRef dialog, int16_t base, int16_t item) {
  if (item == base + kCorItemInterlaced) {
    const int16_t interlacedItem = int16_t(base + kCorItemInterlaced);
    const int16_t orderItem = int16_t(base + kCorItemFieldOrder);
    const bool wasOn = TRGetDialogItemValue(dialog, interlacedItem) != 0;
    TRSetDialogItemValue(dialog, interlacedItem, wasOn ? 0 : 1);
    if (wasOn) {
      TRHideDialogItem(dialog, orderItem);
    } else {
      TRShowDialogItem(dialog, orderItem);
      TRActivateDialogItem(dialog, orderItem, true);
    }
  } else if (item == base + kCorItemChromaFilter) {
    const int16_t filterItem = int16_t(base + kCorItemChromaFilter);
    TRSetDialogItemValue(dialog, filterItem, TRGetDialogItemValue(dialog, filterItem) != 0 ? 0 : 1);
  }
  return kSVNoErr;
}

int32_t CorCompressorSettingsModel::DITLRemove(TRDialogRef dialog, int16_t base) {
  CorCompressorSettings next = settings;
  if (TRGetDialogItemValue(dialog, int16_t(base + kCorItemInterlaced)) != 0) {
    next.fieldCount = 2;
    // Value 1 becomes detail 9 and any other becomes 14. With interlaced off, the order control is
    // ignored and the detail is 0.
    next.fieldDetail = TRGetDialogItemValue(dialog, int16_t(base + kCorItemFieldOrder)) == 1 ? 9 : 14;
  } else {
    next.fieldCount = 1;
    next.fieldDetail = 0;
  }
  // Set even when the user changed nothing, so settings that pass through the dialog count as
  // having explicit field information.
  next.fieldSet = 1;
  next.chromaFilter = TRGetDialogItemValue(dialog, int16_t(base + kCorItemChromaFilter)) != 0 ? 1 : 0;
  next.gammaCode = TRGetDialogItemValue(dialog, int16_t(base + kCorItemGamma)) == 1 ? 1 : 2;
  return storeNotifying(next);
}

int32_t CorCompressorSettingsModel::DITLValidateInput(uint8_t* ok) {
  if (ok != nullptr) *ok = 1;
  return kSVNoErr;
}
