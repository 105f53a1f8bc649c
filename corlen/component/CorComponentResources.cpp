// Resource contents of the Corlen components.
#include "corlen/component/CorComponentResources.h"

#include <cstring>
#include <string>

#include "corlen/component/CorCompressorSettings.h"
#include "platform/halvern/Halvern.h"
#include "platform/tarrow/Tarrow.h"

namespace {

// Builds the resources that describe the codec components: one 'cdci' record per codec type, two
// encoded item lists and a list of settings texts. Both public functions read the kCodecs rows, so
// the id that CorCodecInfoResourceID gives for a type is the id its record is stored under. The
// settings items are made once and encoded twice, behind two buttons for the modal dialog and
// alone for the embeddable list. Each call makes a new table.
struct CodecRow {
  OSType type;
  int16_t id;
  const char* name;
};

const CodecRow kCodecs[] = {
    {SVFourCC("crch"), 257, "Corlen 422 Meldo"}, {SVFourCC("crcn"), 258, "Corlen 422"},
    {SVFourCC("crcs"), 259, "Corlen 422 Varo"},  {SVFourCC("crco"), 260, "Corlen 422 Kesto"},
    {SVFourCC("cr4h"), 261, "Corlen 4444"},      {SVFourCC("cr4x"), 262, "Corlen 4444 Zanto"},
};

std::vector<uint8_t> codecInfoBytes(const CodecRow& row) {
  HVCodecInfo info;
  const size_t length = std::strlen(row.name);
  // The name is stored with its length in front: "Corlen 422" becomes the byte 10 followed by ten
  // characters, and no terminator is copied. A longer name in kCodecs must still fit in typeName
  // behind that byte.
  info.typeName[0] = char(length);
  std::memcpy(info.typeName + 1, row.name, length);
  info.version = 1;
  info.revisionLevel = 0x0107;
  info.vendor = SVFourCC("vrn0");
  info.compressionAccuracy = 100;
  info.decompressionAccuracy = 100;
  info.minimumWidth = 16;
  info.minimumHeight = 16;
  std::vector<uint8_t> bytes(sizeof(info));
  std::memcpy(bytes.data(), &info, sizeof(info));
  return bytes;
}

// The settings items after an item base: interlaced, field order, chroma
// filter, a label, gamma.
std::vector<TRItemSpec> settingsItems() {
  return {
      {kTRCheckBox, 0, 0, 1, true, "Interlaced"},
      {kTRPopUp, 1, 1, 2, true, "Field order"},
      {kTRCheckBox, 0, 0, 1, true, "Chroma filter"},
      {kTRStaticText, 0, 0, 0, true, "Gamma:"},
      {kTRPopUp, 1, 1, 2, true, "Gamma"},
  };
}

}  // namespace

int16_t CorCodecInfoResourceID(OSType codecType) {
  for (const CodecRow& row : kCodecs)
    if (row.type == codecType) return row.id;
  // No row has id 0, so the result cannot be taken for a real record.
  return 0;
}

std::shared_ptr<SVResourceTable> CorMakeComponentResources() {
  auto table = std::make_shared<SVResourceTable>();
  for (const CodecRow& row : kCodecs) table->set(SVFourCC("cdci"), row.id, codecInfoBytes(row));
  // The modal dialog has OK and Cancel before the settings items; the
  // embeddable list has the settings items alone.
  const std::vector<TRItemSpec> items = settingsItems();
  std::vector<TRItemSpec> dialog = {{kTRButton, 0, 0, 1, true, "OK"}, {kTRButton, 0, 0, 1, true, "Cancel"}};
  // The buttons come first, so a settings item sits two places later than in the embeddable list:
  // "Interlaced" is the first item there and the third here.
  dialog.insert(dialog.end(), items.begin(), items.end());
  table->set(kTRItemListResourceType, kCorSettingsDialogID, TREncodeItemList(dialog));
  table->set(kTREmbeddableItemListResourceType, kCorSettingsItemListID, TREncodeItemList(items));
  table->setStringList(kCorSettingsStringListID, {
                                                     "Progressive",
                                                     "Interlaced, upper field first",
                                                     "Interlaced, lower field first",
                                                     "Chroma filter on",
                                                     "Gamma corrected to 2.2",
                                                     "Source gamma kept and tagged",
                                                 });
  return table;
}
