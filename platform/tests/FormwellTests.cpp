// Formwell stand-in: sheets and their end handler, pop-up buttons, array
// controllers, interface files that can fail to load, key-value observation
// and the recording notification centre.
#include <gtest/gtest.h>

#include "platform/formwell/Formwell.h"

namespace {

// The vector owns each window through a unique_ptr, so the raw pointer returned here stays valid
// when a later push_back moves the vector's storage. It must not be used once the vector is gone.
FWWindow* makeWindow(std::vector<std::unique_ptr<FWWindow>>& windows) {
  windows.push_back(std::make_unique<FWWindow>(FWRect{0, 0, 400, 300}, kFWWindowStyleTitled,
                                               kFWBackingStoreBuffered, false));
  return windows.back().get();
}

TEST(Formwell, SheetRunsOnItsHostUntilEndedOnce) {
  std::vector<std::unique_ptr<FWWindow>> windows;
  FWWindow* host = makeWindow(windows);
  FWWindow* sheet = makeWindow(windows);
  std::vector<int64_t> codes;
  int context = 0;
  FWBeginSheet(
      sheet, host,
      [&](FWWindow* ended, int64_t code, void* info) {
        EXPECT_EQ(ended, sheet);
        EXPECT_EQ(info, &context);
        codes.push_back(code);
        // The handler hides its own sheet, so the later visibility check does not show whether
        // FWEndSheet alone would hide it.
        ended->orderOut();
      },
      &context);
  EXPECT_EQ(host->attachedSheet(), sheet);
  EXPECT_EQ(sheet->sheetParent(), host);
  EXPECT_TRUE(sheet->isVisible());
  // A second sheet on the same host begins nothing.
  FWWindow* other = makeWindow(windows);
  // The code 99 is a marker: if the handler of this refused sheet ever ran, 99 would turn up in
  // codes and the comparison with {1} would fail. The marker 98 below does the same for the null
  // host.
  FWBeginSheet(
      other, host, [&](FWWindow*, int64_t, void*) { codes.push_back(99); }, nullptr);
  EXPECT_FALSE(other->isVisible());
  FWEndSheet(sheet, 1);
  FWEndSheet(sheet, 0);  // no longer a sheet: nothing happens
  EXPECT_EQ(codes, std::vector<int64_t>{1});
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(host->attachedSheet(), nullptr);
  // A null host begins nothing.
  FWBeginSheet(
      other, nullptr, [&](FWWindow*, int64_t, void*) { codes.push_back(98); }, nullptr);
  // This window was refused twice, so ending it must call neither of its handlers.
  FWEndSheet(other, 1);
  EXPECT_EQ(codes, std::vector<int64_t>{1});
}

TEST(Formwell, PopUpButtonItemsSeparatorsAndSelection) {
  FWPopUpButton popUp;
  EXPECT_EQ(popUp.selectedItem(), nullptr);
  popUp.addItemWithTitle("DV");
  // The last item has to be reached before the separator is added, because after that the
  // separator would be the last one.
  popUp.lastItem()->representedObject = GDValue("dv node");
  popUp.addSeparatorItem();
  popUp.addItemWithTitle("AVC-Intra 100");
  // The separator takes up an index of its own and reads as "-", so "AVC-Intra 100" sits at index
  // 2, not 1.
  EXPECT_EQ(popUp.itemTitles(), (std::vector<std::string>{"DV", "-", "AVC-Intra 100"}));
  ASSERT_NE(popUp.selectedItem(), nullptr);
  EXPECT_EQ(popUp.selectedItem()->title, "DV");  // the first item added is selected
  EXPECT_EQ(popUp.selectedItem()->representedObject, GDValue("dv node"));
  EXPECT_TRUE(popUp.selectItemWithTitle("AVC-Intra 100"));
  EXPECT_EQ(popUp.indexOfSelectedItem(), 2);
  // A title that is not in the list reports false and leaves the earlier selection as it was,
  // rather than clearing it.
  EXPECT_FALSE(popUp.selectItemWithTitle("XDCAM"));
  EXPECT_EQ(popUp.indexOfSelectedItem(), 2);
  popUp.selectItemAtIndex(1);  // a separator is never selected
  EXPECT_EQ(popUp.indexOfSelectedItem(), 2);
  popUp.removeAllItems();
  EXPECT_EQ(popUp.numberOfItems(), 0u);
  EXPECT_EQ(popUp.selectedItem(), nullptr);
}

TEST(Formwell, ArrayControllerTellsItsBindingOfTheSelection) {
  FWArrayController controller;
  std::vector<GDValue> seen;
  controller.setSelectionBinding([&](const GDValue& value) { seen.push_back(value); });
  controller.setContent(GDArray{GDValue("25 fps"), GDValue("29.97 fps")});
  controller.setSelectionIndex(0);  // shown from the bound property: the binding is not told
  EXPECT_EQ(controller.selectedObject(), GDValue("25 fps"));
  controller.selectRowByUser(1);
  // Row 5 lies beyond the two rows, so the selection becomes empty: the index goes to -1 and the
  // binding is handed an empty GDValue. The row is not clamped to the last one, and the call is
  // not ignored.
  controller.selectRowByUser(5);
  EXPECT_EQ(seen, (std::vector<GDValue>{GDValue("29.97 fps"), GDValue()}));
  EXPECT_EQ(controller.selectionIndex(), -1);
}

class Owner : public FWInterfaceOwner {
 public:
  // Only the raw pointer is recorded. The objects live as long as their shared owners do, which in
  // the test below means the topLevel vector.
  void connectOutlet(const std::string& outlet, FWObject* object) override {
    outlets.push_back({outlet, object});
  }
  void awakeFromInterfaceFile() override { ++awakened; }
  std::vector<std::pair<std::string, FWObject*>> outlets;
  int awakened = 0;
};

TEST(Formwell, InterfaceFileConnectsOutletsThenAwakensOrFails) {
  FWRegisterInterfaceFile("TestPanel", [] {
    FWInterfaceFile file;
    auto window =
        std::make_shared<FWWindow>(FWRect{0, 0, 10, 10}, kFWWindowStyleTitled, kFWBackingStoreBuffered, true);
    auto box = std::make_shared<FWComboBox>();
    // The box is left out of topLevelObjects and the local pointer ends with this function, so the
    // "ibBox" outlet relies on the window keeping its subview alive.
    window->addSubview(box);
    file.outlets = {{"mWindow", window.get()}, {"ibBox", box.get()}};
    file.topLevelObjects = {window};
    return file;
  });
  Owner owner;
  std::vector<std::shared_ptr<FWObject>> topLevel;
  ASSERT_TRUE(FWLoadInterfaceFile("TestPanel", owner, &topLevel));
  ASSERT_EQ(owner.outlets.size(), 2u);
  EXPECT_EQ(owner.outlets[0].first, "mWindow");
  EXPECT_EQ(owner.outlets[0].second, topLevel.at(0).get());
  EXPECT_EQ(owner.awakened, 1);

  // A fresh owner starts with no outlets and no awakening, so the checks at the end show that
  // neither failed load touched it.
  Owner failed;
  FWSetInterfaceFileLoadFails("TestPanel", true);
  EXPECT_FALSE(FWLoadInterfaceFile("TestPanel", failed, &topLevel));
  // The forced failure is switched off again so that it does not outlast this test. The next load
  // fails for another reason, a name that was not registered.
  FWSetInterfaceFileLoadFails("TestPanel", false);
  EXPECT_FALSE(FWLoadInterfaceFile("NoSuchPanel", failed, &topLevel));
  EXPECT_TRUE(failed.outlets.empty());
  EXPECT_EQ(failed.awakened, 0);
}

class Observed : public FWKeyValueObservable {
 public:
  // The value is not stored here; it is only passed on to the observers of the key.
  void setValue(const std::string& key, GDValue value) { didChangeValueForKey(key, value); }
};

class Watcher : public FWKeyValueObserver {
 public:
  void observeValueForKey_ofObject_change_context(const std::string& key, const void* object,
                                                  const GDDictionary& change, void* context) override {
    auto it = change.find("new");
    // A change without a "new" entry is recorded as "key=?", so it stays visible in seen and the
    // end iterator is not dereferenced.
    seen.push_back(key + "=" + (it == change.end() ? "?" : it->second.string()));
    objects.push_back(object);
  }
  std::vector<std::string> seen;
  std::vector<const void*> objects;
};

TEST(Formwell, KeyValueObservationOfChosenKeys) {
  Observed observed;
  Watcher watcher;
  observed.addObserver_forKey_context(&watcher, "timecodeStart", nullptr);
  observed.setValue("timecodeStart", GDValue("Auto"));
  // Nobody observes "frameRate", so this change must leave no trace. The last change comes after
  // the removal, which leaves "timecodeStart=Auto" as the one entry.
  observed.setValue("frameRate", GDValue("25 fps"));
  observed.removeObserver_forKey(&watcher, "timecodeStart");
  observed.setValue("timecodeStart", GDValue("01:00:00:00"));
  EXPECT_EQ(watcher.seen, std::vector<std::string>{"timecodeStart=Auto"});
  EXPECT_EQ(watcher.objects, std::vector<const void*>{&observed});
}

TEST(Formwell, NotificationCentreDeliversAndRecordsPosts) {
  auto& center = FWNotificationCenter::defaultCenter();
  // The centre is shared by the whole process, so posts left by earlier code would upset the count
  // of three below.
  center.clearPostedNotifications();
  int object = 0;
  int delivered = 0;
  const int64_t token = center.addObserverForName("didChangeSettings", [&](const FWNotification& n) {
    EXPECT_EQ(n.object, &object);
    ++delivered;
  });
  center.postNotificationName_object("didChangeSettings", &object);
  center.postNotificationName_object("didCancelSettings", &object);
  center.removeObserver(token);
  // With the observer removed, this post is recorded but not delivered. If it were delivered, its
  // null object would also fail the check inside the observer.
  center.postNotificationName_object("didChangeSettings", nullptr);
  EXPECT_EQ(delivered, 1);
  // Posts are recorded whether or not anyone listens: three are kept although one was delivered.
  // The auto type makes this a copy, so clearing the centre later does not empty it.
  const auto posts = center.postedNotifications();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].name, "didChangeSettings");
  EXPECT_EQ(posts[1].name, "didCancelSettings");
  EXPECT_EQ(posts[1].object, &object);
  center.clearPostedNotifications();
  EXPECT_TRUE(center.postedNotifications().empty());
}

TEST(Formwell, ImagesAndLocalisedTextFallBack) {
  EXPECT_EQ(FWImage::imageWithContentsOfFile("/nonexistent/SD_dark.png"), nullptr);
  EXPECT_EQ(FWImage::imageWithContentsOfFile(""), nullptr);
  EXPECT_EQ(FWBundlePathForResource("/b/Keldane.bundle", "HD_dark", "png"),
            "/b/Keldane.bundle/Resources/HD_dark.png");
  // With no translation to be found, the key itself comes back, so callers can use readable text
  // as the key.
  EXPECT_EQ(FWLocalizedString("Couldn't convert to timecode"), "Couldn't convert to timecode");
  EXPECT_FALSE(FWWorkspace::sharedWorkspace().openURL(""));
  EXPECT_TRUE(FWWorkspace::sharedWorkspace().openURL("https://example.org/"));
  EXPECT_EQ(FWWorkspace::sharedWorkspace().openedURLs().back(), "https://example.org/");
}

}  // namespace
