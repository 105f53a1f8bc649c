// The compressor's settings record, settings text and dialog logic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "corlen/component/CorComponentResources.h"
#include "corlen/component/CorCompressorSettings.h"

namespace {

// A component that only opens and closes: the settings model's self.
int32_t plainEntry(SVParamBlock* params, void*) {
  // Other selectors are refused, so the settings model can use this instance as its self but gets
  // no codec behaviour from it.
  return params->what == kSVComponentOpenSelect || params->what == kSVComponentCloseSelect
             ? 0
             : kSVBadComponentSelector;
}

// Both globals are shared with the listener callback and reset in SetUp, so a count or answer left
// by one test can't leak into the next.
int gNotifications = 0;
int32_t gListenerAnswer = 0;
// Registered in SetUp for exactly this class and property pair, so a notification sent under
// another pair would not be counted. The returned value lets a test choose what the notifying call
// sees.
int32_t countingListener(SVComponentInstance, OSType propClass, OSType propID, void*) {
  EXPECT_EQ(propClass, SVFourCC("imco"));
  EXPECT_EQ(propID, SVFourCC("enfi"));
  ++gNotifications;
  return gListenerAnswer;
}

int gFilterCalls = 0;
// Claims the 'o' key as a hit on item 1, the OK item, by setting itemHit and returning true. False
// leaves the event to the dialog's own handling, which the return and escape key rows depend on.
bool callerFilter(TRDialogRef, TREvent* event, int16_t* itemHit) {
  ++gFilterCalls;
  if (event->kind == TREventKind::KeyDown && event->key == 'o') {
    *itemHit = 1;
    return true;
  }
  return false;
}

// Gives each test a freshly reset component manager, one open instance and one listener
// collection, and checks at the end that nothing is left open or allocated. A test must therefore
// dispose of each handle it creates.
class CorSettings : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    TRClearScriptForTesting();
    gNotifications = 0;
    gListenerAnswer = 0;
    gFilterCalls = 0;
    // The table is registered with the component and also kept here, so a test can clear its
    // entries and make the component's later resource lookups fail.
    resources = CorMakeComponentResources();
    component = SVRegisterComponent({SVFourCC("imco"), SVFourCC("crcn"), SVFourCC("vrn0"), 0, 0}, plainEntry,
                                    resources);
    ASSERT_EQ(SVOpenComponent(component, &self), 0);
    ASSERT_EQ(HVCreateComponentPropertyListenerCollection(&listeners), 0);
    ASSERT_EQ(HVAddComponentPropertyListener(listeners, SVFourCC("imco"), SVFourCC("enfi"), countingListener,
                                             nullptr),
              0);
  }
  void TearDown() override {
    // The instance and the collection go first, so that the counts below measure only what the
    // test body or the code under test left behind.
    SVCloseComponent(self);
    HVReleaseComponentPropertyListenerCollection(listeners);
    EXPECT_EQ(TRCountLiveDialogs(), 0);
    EXPECT_EQ(SVCountOpenResFiles(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }

  // The caller owns the returned handle. An empty vector may have a null data pointer, so the copy
  // is skipped for it.
  SVHandle handleWith(const std::vector<uint8_t>& bytes) {
    SVHandle h = SVNewHandle(bytes.size());
    if (!bytes.empty()) std::memcpy(SVHandleData(h), bytes.data(), bytes.size());
    return h;
  }

  std::shared_ptr<SVResourceTable> resources;
  SVComponent component = nullptr;
  SVComponentInstance self = nullptr;
  HVComponentPropertyListenerCollection* listeners = nullptr;
};

// The values are chosen to expose mix-ups: 0x0102 reads as 0x0201 if its bytes are swapped, the
// two aspect terms differ, and alphaState 1 differs from the 255 of a fresh settings object.
CorCompressorSettings sample() {
  CorCompressorSettings s;
  s.colorTag = SVFourCC("nclc");
  s.primaries = 1;
  s.transferFunction = 0x0102;
  s.matrix = 6;
  s.fieldCount = 2;
  s.fieldDetail = 14;
  s.aspectHorizontal = 40;
  s.aspectVertical = 33;
  s.colorSet = 1;
  s.fieldSet = 1;
  s.aspectSet = 0;
  s.chromaFilter = 1;
  s.alphaState = 1;
  s.gammaCode = 2;
  return s;
}

// The record of sample(), big-endian, byte by byte from the record's table.
const std::vector<uint8_t> kSampleRecord = {'c', 'o', 'r', 't', 'n', 'c', 'l', 'c', 0,  1, 1, 2, 0, 6, 2,
                                            14,  0,   0,   0,   40,  0,   0,   0,   33, 1, 1, 0, 1, 1, 2};

// Offsets in the 30 bytes: tag 0, colour tag 4, three 16-bit colour codes from 8, field count 14,
// field detail 15, two 32-bit aspect terms at 16 and 20, the three set flags from 24, chroma
// filter 27, alpha state 28, gamma code 29.
TEST_F(CorSettings, RecordBytesFollowTheLayout) {
  uint8_t record[30];
  CorWriteSettingsRecord(sample(), record);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 30), kSampleRecord);
}

TEST_F(CorSettings, RoundTripRestoresEveryMemberButAlpha) {
  CorCompressorSettingsModel writer(self, true);
  writer.settings = sample();
  // Starting at 3 bytes forces getSettings to resize the handle to the full 30.
  SVHandle h = SVNewHandle(3);
  ASSERT_EQ(writer.getSettings(h), 0);
  ASSERT_EQ(SVGetHandleSize(h), 30u);
  EXPECT_FALSE(SVHandleIsLocked(h));

  CorCompressorSettingsModel reader(self, true);
  // The record carries 1 in byte 28. The reader starts at 0 and must still hold 0 afterwards,
  // which shows that setSettings leaves the alpha state alone.
  reader.settings.alphaState = 0;
  ASSERT_EQ(reader.setSettings(h), 0);
  CorCompressorSettings expected = sample();
  expected.alphaState = 0;
  EXPECT_EQ(reader.settings, expected);
  SVDisposeHandle(h);
}

TEST_F(CorSettings, LittleEndianRecordIsReadInHostOrder) {
  // The reversed tag 'troc' marks the other byte order. The 16-bit and 32-bit values are then
  // swapped, so 2, 1 at offset 10 reads as 0x0102, while the single bytes from 24 on keep their
  // places.
  const std::vector<uint8_t> le = {'t', 'r', 'o', 'c', 'c', 'l', 'c', 'n', 1, 0, 2, 1, 6, 0, 2,
                                   9,   40,  0,   0,   0,   33,  0,   0,   0, 7, 0, 1, 0, 1, 2};
  CorCompressorSettings s;
  ASSERT_EQ(CorReadSettingsRecord(le.data(), le.size(), &s), 0);
  EXPECT_EQ(s.colorTag, SVFourCC("nclc"));
  EXPECT_EQ(s.primaries, 1);
  EXPECT_EQ(s.transferFunction, 0x0102);
  EXPECT_EQ(s.matrix, 6);
  EXPECT_EQ(s.fieldCount, 2);
  EXPECT_EQ(s.fieldDetail, 9);
  EXPECT_EQ(s.aspectHorizontal, 40);
  EXPECT_EQ(s.aspectVertical, 33);
  EXPECT_EQ(s.colorSet, 1);  // any non-zero byte is 1
  EXPECT_EQ(s.fieldSet, 0);
  EXPECT_EQ(s.aspectSet, 1);
  EXPECT_EQ(s.gammaCode, 2);
  EXPECT_EQ(s.alphaState, 255);  // byte 28 is not read
  EXPECT_EQ(s.settingsTag, SVFourCC("cort"));
}

// Two tags are accepted with different minimum sizes: 'cors' needs 28 bytes and 'cort' needs 30.
// Bytes beyond that are ignored, so 31 bytes with 'cort' still read.
TEST_F(CorSettings, RecordSizesAndTags) {
  // A 'cors' record shares the first 28 bytes of the layout but ends before the gamma code at
  // offset 29, so reading it sets the code to 1.
  std::vector<uint8_t> cors(kSampleRecord.begin(), kSampleRecord.begin() + 28);
  cors[3] = 's';
  std::vector<uint8_t> corsLE = {'s', 'r', 'o', 'c'};
  corsLE.resize(28, 0);
  std::vector<uint8_t> shortCort(kSampleRecord.begin(), kSampleRecord.begin() + 28);
  std::vector<uint8_t> wrongTag = kSampleRecord;
  wrongTag[0] = 'x';
  std::vector<uint8_t> longer = kSampleRecord;
  longer.push_back(99);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t expected;
    int32_t gamma;
  } rows[] = {
      {"cort 30", kSampleRecord, 0, 2},
      {"cort 31", longer, 0, 2},
      {"cors 28", cors, 0, 1},
      {"cors LE 28", corsLE, 0, 1},
      {"cort 28", shortCort, -50, 7},
      {"other tag", wrongTag, -50, 7},
      {"27 bytes", std::vector<uint8_t>(cors.begin(), cors.begin() + 27), -50, 7},
      {"empty", {}, -50, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CorCompressorSettingsModel model(self, true);
    // 7 is a marker that none of the records yields. A full record replaces it with 2 and a short
    // 'cors' one with 1, so a surviving 7 proves that a refused record changed nothing here.
    model.settings.gammaCode = 7;
    SVHandle h = handleWith(row.bytes);
    EXPECT_EQ(model.setSettings(h), row.expected);
    EXPECT_EQ(model.settings.gammaCode, row.gamma);
    SVDisposeHandle(h);
  }
  CorCompressorSettingsModel model(self, true);
  EXPECT_EQ(model.setSettings(nullptr), -50);
  EXPECT_EQ(model.getSettings(nullptr), -50);
}

TEST_F(CorSettings, GetSettingsAnswersTheMemoryError) {
  CorCompressorSettingsModel model(self, true);
  // An empty handle has to grow to 30 bytes, so getSettings can't avoid the allocation that is
  // made to fail next.
  SVHandle h = SVNewHandle(0);
  SVFailHandleAllocationsAfterForTesting(0, 1);
  EXPECT_EQ(model.getSettings(h), -108);
  // The injected failure is used up by the first call. The same handle then works, so the failed
  // attempt left it usable.
  EXPECT_EQ(model.getSettings(h), 0);
  SVDisposeHandle(h);
}

TEST_F(CorSettings, FieldChangesNotifyTheFieldListeners) {
  CorCompressorSettingsModel model(self, true);
  model.fieldListeners = listeners;
  model.settings.fieldCount = 2;
  model.settings.fieldDetail = 9;
  // Copying the current settings makes the field detail, 9 to 14, the only difference. A change of
  // detail alone must notify even though the field count stays 2.
  CorCompressorSettings next = model.settings;
  next.fieldDetail = 14;
  uint8_t record[30];
  CorWriteSettingsRecord(next, record);
  SVHandle h = handleWith(std::vector<uint8_t>(record, record + 30));
  EXPECT_EQ(model.setSettings(h), 0);
  EXPECT_EQ(gNotifications, 1);
  EXPECT_EQ(model.settings.fieldDetail, 14);
  EXPECT_EQ(model.setSettings(h), 0);  // same values: no notification
  EXPECT_EQ(gNotifications, 1);
  // The listener's answer is the call's answer.
  next.fieldCount = 1;
  next.fieldDetail = 0;
  CorWriteSettingsRecord(next, record);
  std::memcpy(SVHandleData(h), record, 30);
  gListenerAnswer = -7;
  // The new field count is in the model although the call answers -7: a listener's error is passed
  // on but does not undo the settings.
  EXPECT_EQ(model.setSettings(h), -7);
  EXPECT_EQ(model.settings.fieldCount, 1);
  // Without a collection nothing is notified.
  model.fieldListeners = nullptr;
  CorWriteSettingsRecord(sample(), record);
  std::memcpy(SVHandleData(h), record, 30);
  EXPECT_EQ(model.setSettings(h), 0);
  // The last record moved the field count from 1 back to 2, which would have notified with a
  // collection attached. The count stays at the 2 reached before.
  EXPECT_EQ(gNotifications, 2);
  SVDisposeHandle(h);
}

// The text is the gamma line, the field line and, with the filter on, the filter line, joined by
// carriage returns. Detail 14 means lower field first, while 9 and 0 both give upper. A gamma code
// of 3 has no text but keeps its separator, hence the leading return in the last row.
TEST_F(CorSettings, SettingsText) {
  const std::string s1 = "Progressive", s2 = "Interlaced, upper field first",
                    s3 = "Interlaced, lower field first", s4 = "Chroma filter on",
                    s5 = "Gamma corrected to 2.2", s6 = "Source gamma kept and tagged";
  struct Row {
    uint8_t fieldCount, fieldDetail, filter;
    int32_t gamma;
    std::string expected;
  } rows[] = {
      {1, 0, 1, 2, s6 + "\r" + s1 + "\r" + s4},
      {1, 0, 0, 1, s5 + "\r" + s1},
      {2, 9, 0, 1, s5 + "\r" + s2},
      {2, 0, 0, 2, s6 + "\r" + s2},
      {2, 14, 1, 1, s5 + "\r" + s3 + "\r" + s4},
      {2, 14, 0, 3, "\r" + s3},
  };
  for (const Row& row : rows) {
    CorCompressorSettingsModel model(self, true);
    model.settings.fieldCount = row.fieldCount;
    model.settings.fieldDetail = row.fieldDetail;
    model.settings.chromaFilter = row.filter;
    model.settings.gammaCode = row.gamma;
    // A null handle makes getSettingsAsText allocate one, which then belongs to the caller.
    SVHandle text = nullptr;
    ASSERT_EQ(model.getSettingsAsText(&text), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(SVHandleData(text)), SVGetHandleSize(text)), row.expected);
    // An existing handle is resized.
    ASSERT_EQ(model.getSettingsAsText(&text), 0);
    EXPECT_EQ(SVGetHandleSize(text), row.expected.size());
    SVDisposeHandle(text);
  }
  CorCompressorSettingsModel model(self, true);
  EXPECT_EQ(model.getSettingsAsText(nullptr), -50);
  // With the strings gone the call must fail and leave the handle null, so there is nothing to
  // dispose of.
  resources->entries.clear();  // no string list
  SVHandle text = nullptr;
  EXPECT_EQ(model.getSettingsAsText(&text), kSVResourceNotFoundErr);
  EXPECT_EQ(text, nullptr);
}

// Runs the modal dialog with a script; answers the status and the record the
// caller's handle holds afterwards.
struct DialogRun {
  int32_t status;
  CorCompressorSettings fromHandle;
};

// Each row scripts a dialog session from progressive settings. Toggling interlacing notifies once,
// and leaving by cancel or escape notifies again when the old field values return. Item 4 changes
// nothing, and running out of events ends the dialog like a cancel.
TEST_F(CorSettings, DialogOkWritesTheChoicesAndCancelRestores) {
  struct Row {
    const char* name;
    std::vector<TREvent> script;
    bool ok;
    uint8_t fieldCount, fieldDetail, filter;
    int notifications;
  } rows[] = {
      // Item 3 toggles interlacing on (field order shows 1: detail 9), item 5 the filter.
      {"ok",
       {{TREventKind::ItemHit, 3, 0}, {TREventKind::ItemHit, 5, 0}, {TREventKind::ItemHit, 1, 0}},
       true,
       2,
       9,
       1,
       1},
      {"return key",
       {{TREventKind::ItemHit, 3, 0}, {TREventKind::KeyDown, 0, kTRReturnKey}},
       true,
       2,
       9,
       0,
       1},
      {"caller filter", {{TREventKind::ItemHit, 3, 0}, {TREventKind::KeyDown, 0, 'o'}}, true, 2, 9, 0, 1},
      // Cancel after toggling: the old values come back, and the listeners
      // hear of the change and of the restore.
      {"cancel",
       {{TREventKind::ItemHit, 3, 0}, {TREventKind::ItemHit, 5, 0}, {TREventKind::ItemHit, 2, 0}},
       false,
       1,
       0,
       0,
       2},
      {"escape", {{TREventKind::ItemHit, 3, 0}, {TREventKind::KeyDown, 0, kTREscapeKey}}, false, 1, 0, 0, 2},
      {"script runs out", {{TREventKind::ItemHit, 4, 0}}, false, 1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gNotifications = 0;
    CorCompressorSettingsModel model(self, true);
    model.fieldListeners = listeners;
    model.settings.gammaCode = 2;
    const CorCompressorSettings before = model.settings;
    SVHandle h = SVNewHandle(30);
    // The handle must hold a valid record before the dialog opens, because requestSettings applies
    // it first and answers -50 if it can't.
    ASSERT_EQ(model.getSettings(h), 0);
    const int16_t resFileBefore = SVCurResFile();
    TRScriptEvents(row.script);
    HVRect rect;
    // The status is 0 for OK and for cancel alike, so the outcome shows only in the model and the
    // handle.
    EXPECT_EQ(model.requestSettings(h, &rect, &callerFilter), 0);
    EXPECT_EQ(SVCurResFile(), resFileBefore);
    // An event left over would mean that the dialog closed before the scripted item or key was
    // reached.
    EXPECT_EQ(TRPendingScriptEvents(), 0u);
    EXPECT_EQ(gNotifications, row.notifications);
    CorCompressorSettings fromHandle;
    ASSERT_EQ(CorReadSettingsRecord(SVHandleData(h), SVGetHandleSize(h), &fromHandle), 0);
    if (row.ok) {
      EXPECT_EQ(model.settings.fieldCount, row.fieldCount);
      EXPECT_EQ(model.settings.fieldDetail, row.fieldDetail);
      EXPECT_EQ(model.settings.chromaFilter, row.filter);
      EXPECT_EQ(model.settings.fieldSet, 1);
      EXPECT_EQ(model.settings.gammaCode, 2);
      // Whole-object equality works although byte 28 is never read back, because the alpha state
      // still has its initial value on both sides.
      EXPECT_EQ(fromHandle, model.settings);
    } else {
      EXPECT_EQ(model.settings, before);
      EXPECT_EQ(fromHandle.fieldCount, before.fieldCount);
    }
    SVDisposeHandle(h);
  }
  // The count runs over all rows, so this only shows that the dialog consulted the caller's filter
  // at some point.
  EXPECT_GT(gFilterCalls, 0);
}

// Both failures happen after requestSettings has been entered, one on the record and one on the
// dialog resource. The current resource file must be the same afterwards, or later lookups by the
// host would search the wrong file.
TEST_F(CorSettings, DialogEarlyExitsRestoreTheResourceFile) {
  CorCompressorSettingsModel model(self, true);
  const int16_t before = SVCurResFile();
  // A settings handle the dialog cannot apply.
  SVHandle bad = handleWith({1, 2, 3});
  HVRect rect;
  EXPECT_EQ(model.requestSettings(bad, &rect, nullptr), -50);
  EXPECT_EQ(SVCurResFile(), before);
  SVDisposeHandle(bad);
  // No dialog resource: -108.
  resources->entries.clear();
  SVHandle h = SVNewHandle(30);
  // Writing the record needs no resources, so this still works with the table cleared and the next
  // call gets past the record to the missing dialog.
  model.getSettings(h);
  EXPECT_EQ(model.requestSettings(h, &rect, nullptr), -108);
  EXPECT_EQ(SVCurResFile(), before);
  SVDisposeHandle(h);
}

// Installs the settings items behind a host's own items, checks the controls against the model,
// changes them, and checks that removal carries the choices back. Item numbers are relative to
// base, with the model's first item at base + 1.
TEST_F(CorSettings, EmbeddableItemsAtAnItemBase) {
  struct Row {
    bool is422;
    uint8_t fieldCount, fieldDetail, filter;
    int32_t gamma;
  } rows[] = {{true, 1, 0, 1, 1}, {true, 2, 14, 0, 2}, {false, 2, 9, 0, 1}};
  for (const Row& row : rows) {
    CorCompressorSettingsModel model(self, row.is422);
    model.fieldListeners = listeners;
    model.settings.fieldCount = row.fieldCount;
    model.settings.fieldDetail = row.fieldDetail;
    model.settings.chromaFilter = row.filter;
    model.settings.gammaCode = row.gamma;
    SVHandle items = nullptr;
    HVPoint size{0, -1};
    ASSERT_EQ(model.getDITLForSize(&items, &size), 0);
    HVPoint other{0, 200};
    SVHandle none = nullptr;
    // Only the first size is supported. A list allocated for this refused one would show up as a
    // live handle in TearDown.
    EXPECT_EQ(model.getDITLForSize(&none, &other), kSVBadComponentSelector);

    // A host dialog of its own with three items, then ours.
    SVResourceTable hostTable;
    auto host = std::make_shared<SVResourceTable>();
    host->set(kTRItemListResourceType, 1, TREncodeItemList({{}, {}, {}}));
    SVComponent hostComponent = SVRegisterComponent({SVFourCC("host"), 0, 0, 0, 0}, plainEntry, host);
    const int16_t ref = SVOpenComponentResFile(hostComponent);
    TRDialogRef dialog = TRGetNewDialog(1, true, 0);
    ASSERT_NE(dialog, nullptr);
    int16_t base = 0;
    ASSERT_EQ(TRAppendDialogItemList(dialog, SVHandleData(items), SVGetHandleSize(items), &base), 0);
    // The base equals the host's three items, so the settings items start at dialog item 4.
    EXPECT_EQ(base, 3);
    // Install fills the controls from the model. For the second row, field count 2 and detail 14,
    // the interlace box is 1, the field order item is visible with value 2, and the gamma item is
    // 2.
    ASSERT_EQ(model.DITLInstall(dialog, base), 0);
    EXPECT_EQ(TRGetDialogItemValue(dialog, base + 1), row.fieldCount == 2 ? 1 : 0);
    EXPECT_EQ(TRIsDialogItemVisible(dialog, base + 2), row.fieldCount == 2);
    EXPECT_EQ(TRGetDialogItemValue(dialog, base + 2), row.fieldDetail == 14 ? 2 : 1);
    EXPECT_EQ(TRIsDialogItemVisible(dialog, base + 3), row.is422);
    EXPECT_EQ(TRGetDialogItemValue(dialog, base + 5), row.gamma == 2 ? 2 : 1);
    EXPECT_TRUE(TRIsDialogItemActive(dialog, base + 5));

    // Starting from 9 proves that DITLEvent writes the 0 itself. It must also accept a null event
    // and a null item pointer.
    uint8_t handled = 9;
    EXPECT_EQ(model.DITLEvent(dialog, base, nullptr, nullptr, &handled), 0);
    EXPECT_EQ(handled, 0);
    uint8_t valid = 0;
    EXPECT_EQ(model.DITLValidateInput(&valid), 0);
    EXPECT_EQ(valid, 1);

    // Toggle interlacing and the filter, choose the other field order and gamma.
    gNotifications = 0;
    // The toggle shows or hides the field order item at once, before anything is read back on
    // removal.
    model.DITLItem(dialog, base, int16_t(base + 1));
    EXPECT_EQ(TRIsDialogItemVisible(dialog, base + 2), row.fieldCount != 2);
    // In the row that isn't 4:2:2 this item is hidden, yet a hit on it still toggles the value
    // that removal stores.
    model.DITLItem(dialog, base, int16_t(base + 3));
    model.DITLItem(dialog, base, int16_t(base + 4));  // ignored
    // The value is set in the control directly, without an item hit, so the model has to read it
    // from the dialog.
    TRSetDialogItemValue(dialog, base + 2, 2);
    TRSetDialogItemValue(dialog, base + 5, row.gamma == 2 ? 1 : 2);
    ASSERT_EQ(model.DITLRemove(dialog, base), 0);
    EXPECT_EQ(model.settings.fieldCount, row.fieldCount == 2 ? 1 : 2);
    // Progressive always stores detail 0, even though the field order control was just set to 2.
    // For the first row, now interlaced, that same 2 becomes 14.
    EXPECT_EQ(model.settings.fieldDetail, row.fieldCount == 2 ? 0 : 14);
    EXPECT_EQ(model.settings.fieldSet, 1);
    EXPECT_EQ(model.settings.chromaFilter, row.filter ? 0 : 1);
    EXPECT_EQ(model.settings.gammaCode, row.gamma == 2 ? 1 : 2);
    // Field count and field detail both changed, but listeners hear of it once.
    EXPECT_EQ(gNotifications, 1);

    // The dialog goes before the resource file it was made from is closed. The item list handle
    // stayed with the test after the append and is disposed of separately.
    TRDisposeDialog(dialog);
    SVCloseComponentResFile(ref);
    SVDisposeHandle(items);
  }
}

}  // namespace

namespace {

// Truncated, bit-flipped and random records fail cleanly or read; each is
// read from a heap block of its exact size.
TEST(CorSettingsRecordHostile, DamagedRecordsNeverReadPastTheirEnd) {
  uint8_t record[30];
  CorWriteSettingsRecord(sample(), record);
  // Lengths 0 to 29 are refused, including 28 and 29, which would be enough for 'cors' but not for
  // the 'cort' tag used here.
  for (size_t length = 0; length <= 30; ++length) {
    std::vector<uint8_t> bytes(record, record + length);
    CorCompressorSettings s;
    EXPECT_EQ(CorReadSettingsRecord(bytes.data(), bytes.size(), &s), length == 30 ? 0 : -50) << length;
  }
  // Visits all 240 single-bit changes, each on a fresh copy. Bits 0 to 31 lie in the four tag
  // bytes; the later ones only alter values, which the reader accepts as they are.
  for (size_t bit = 0; bit < 30 * 8; ++bit) {
    std::vector<uint8_t> bytes(record, record + 30);
    bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
    CorCompressorSettings s;
    const int32_t status = CorReadSettingsRecord(bytes.data(), bytes.size(), &s);
    // Only the tag decides refusal: no single flip turns 'cort' into another accepted tag.
    EXPECT_EQ(status, bit < 32 ? -50 : 0) << bit;
  }
  // A fixed seed makes a failure repeatable. The shift by 16 takes the higher bits of the
  // generator, since its low bits repeat in short cycles.
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    // Lengths 0 to 39 fall below, at and above both accepted record sizes.
    std::vector<uint8_t> bytes(size_t(i % 40));
    for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    CorCompressorSettings s;
    const CorCompressorSettings before = s;
    // A refused record must leave the output untouched, so a caller can pass its live settings
    // without making a copy first.
    if (CorReadSettingsRecord(bytes.data(), bytes.size(), &s) != 0) {
      EXPECT_EQ(s, before);
    }
  }
  // The item list and string list decoders get random bytes too. No result is expected of them,
  // only that they return; the item vector is reused, so it may hold entries from an earlier
  // round.
  std::vector<TRItemSpec> items;
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes(size_t(i % 64));
    for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    TRDecodeItemList(bytes.data(), bytes.size(), &items);
    std::string text;
    SVStringListAt(bytes, 1 + i % 5, &text);
  }
}

}  // namespace
