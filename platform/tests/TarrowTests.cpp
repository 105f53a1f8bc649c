// The headless dialog model.
#include <gtest/gtest.h>

#include "platform/tarrow/Tarrow.h"

namespace {

int32_t plainEntry(SVParamBlock* params, void*) { return 0; }

class Tarrow : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    TRClearScriptForTesting();
    auto table = std::make_shared<SVResourceTable>();
    table->set(kTRItemListResourceType, 128,
               TREncodeItemList({{kTRButton, 0, 0, 1, true, "OK"},
                                 {kTRButton, 0, 0, 1, true, "Cancel"},
                                 {kTRCheckBox, 0, 0, 1, true, "Box"},
                                 {kTRPopUp, 1, 1, 3, false, "Menu"}}));
    component = SVRegisterComponent({SVFourCC("test"), 0, 0, 0, 0}, plainEntry, table);
    ref = SVOpenComponentResFile(component);
  }
  void TearDown() override {
    SVCloseComponentResFile(ref);
    EXPECT_EQ(TRCountLiveDialogs(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }
  SVComponent component = nullptr;
  int16_t ref = 0;
};

TEST_F(Tarrow, ItemListsRoundTripAndDamagedListsAreRefused) {
  const std::vector<TRItemSpec> items = {{kTRCheckBox, 1, 0, 1, false, "a"}, {kTRPopUp, -2, -3, 7, true, ""}};
  const std::vector<uint8_t> bytes = TREncodeItemList(items);
  std::vector<TRItemSpec> back;
  ASSERT_TRUE(TRDecodeItemList(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].text, "a");
  EXPECT_FALSE(back[0].visible);
  EXPECT_EQ(back[1].value, -2);
  EXPECT_EQ(back[1].minimum, -3);
  EXPECT_EQ(back[1].maximum, 7);
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
    EXPECT_FALSE(TRDecodeItemList(cut.data(), cut.size(), &back)) << length;
  }
}

TEST_F(Tarrow, DialogItemsHaveValuesVisibilityAndActivity) {
  EXPECT_EQ(TRGetNewDialog(999, true, 0), nullptr);
  TRDialogRef d = TRGetNewDialog(128, true, 7);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(TRGetDialogFlags(d), 7u);
  EXPECT_TRUE(TRDialogIsInFront(d));
  EXPECT_EQ(TRCountDialogItems(d), 4);
  EXPECT_EQ(TRGetDialogItemKind(d, 3), kTRCheckBox);
  TRSetDialogItemValue(d, 3, 1);
  EXPECT_EQ(TRGetDialogItemValue(d, 3), 1);
  TRSetDialogItemValue(d, 3, 5);  // clamped to the item's range
  EXPECT_EQ(TRGetDialogItemValue(d, 3), 1);
  EXPECT_FALSE(TRIsDialogItemVisible(d, 4));
  TRShowDialogItem(d, 4);
  EXPECT_TRUE(TRIsDialogItemVisible(d, 4));
  TRHideDialogItem(d, 4);
  EXPECT_FALSE(TRIsDialogItemVisible(d, 4));
  TRActivateDialogItem(d, 4, false);
  EXPECT_FALSE(TRIsDialogItemActive(d, 4));
  // Items that do not exist are ignored.
  TRSetDialogItemValue(d, 9, 1);
  EXPECT_EQ(TRGetDialogItemValue(d, 9), 0);
  EXPECT_FALSE(TRIsDialogItemVisible(d, 0));
  int16_t base = 0;
  const std::vector<uint8_t> more = TREncodeItemList({{kTRCheckBox, 1, 0, 1, true, "x"}});
  ASSERT_EQ(TRAppendDialogItemList(d, more.data(), more.size(), &base), 0);
  EXPECT_EQ(base, 4);
  EXPECT_EQ(TRGetDialogItemValue(d, 5), 1);
  EXPECT_EQ(TRAppendDialogItemList(d, more.data(), 3, &base), kSVParamErr);
  int cookie = 0;
  TRSetWRefCon(d, &cookie);
  EXPECT_EQ(TRGetWRefCon(d), &cookie);
  EXPECT_FALSE(TRIsWindowVisible(d));
  TRShowWindow(d);
  EXPECT_TRUE(TRIsWindowVisible(d));
  TRDisposeDialog(d);
}

bool gotKeyA(TRDialogRef, TREvent* event, int16_t* itemHit) {
  if (event->kind == TREventKind::KeyDown && event->key == 'a') {
    *itemHit = 3;
    return true;
  }
  return false;
}

TEST_F(Tarrow, ModalDialogTakesScriptedEvents) {
  TRDialogRef d = TRGetNewDialog(128, true, 0);
  int16_t hit = 0;
  TRScriptEvents({{TREventKind::Null, 0, 0},
                  {TREventKind::KeyDown, 0, 'z'},
                  {TREventKind::ItemHit, 4, 0},
                  {TREventKind::KeyDown, 0, 'a'},
                  {TREventKind::KeyDown, 0, kTRReturnKey},
                  {TREventKind::KeyDown, 0, kTREscapeKey}});
  TRModalDialog(nullptr, &hit);
  EXPECT_EQ(hit, 4);  // null and unhandled key events are dropped
  TRModalDialog(gotKeyA, &hit);
  EXPECT_EQ(hit, 3);
  TRModalDialog(HVStdDialogFilterProc, &hit);
  EXPECT_EQ(hit, 1);
  TRModalDialog(HVStdDialogFilterProc, &hit);
  EXPECT_EQ(hit, 2);
  EXPECT_EQ(TRPendingScriptEvents(), 0u);
  TRModalDialog(nullptr, &hit);  // an exhausted script cancels
  EXPECT_EQ(hit, 2);
  TRScriptHits({1});
  TRModalDialog(gotKeyA, &hit);
  EXPECT_EQ(hit, 1);
  TRDisposeDialog(d);
}

}  // namespace
