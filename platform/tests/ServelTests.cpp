// The component manager stand-in: registry, instances, dispatch, handles,
// resources and the system version.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/servel/Servel.h"

namespace {

// Runs the component manager against one recording entry point and checks what reaches it. Opening
// a component calls the entry, which attaches storage to the new instance; later calls pass that
// storage along with a parameter block. What the entry saw goes into a global, since it is a plain
// function, and the fixture clears that global and the manager before each test. Teardown counts
// live handles before resetting, so a test must dispose of each handle it gets. Handles,
// resources, the system version and fixed-point numbers are checked as well.
struct Seen {
  std::vector<int16_t> selectors;
  std::vector<void*> storages;
  SVParamBlock last;
  int32_t openAnswer = 0;
};
Seen gSeen;
// Only its address is used, as a storage pointer that is easy to recognise.
int gStorageObject = 0;

// Answers 100 plus the selector, so a result shows which call arrived: selector 0x28 gives 140.
// Open and version are answered separately, because open has to return 0 to succeed and version
// returns a number of its own.
int32_t recordingEntry(SVParamBlock* params, void* storage) {
  gSeen.selectors.push_back(params->what);
  gSeen.storages.push_back(storage);
  // Copied by value, so that it can be examined after the call has returned.
  gSeen.last = *params;
  if (params->what == kSVComponentOpenSelect) {
    if (gSeen.openAnswer != 0) return gSeen.openAnswer;
    // The first parameter of an open call is the new instance. The manager passes null storage
    // until this is set.
    SVSetComponentInstanceStorage(SVFromSlot<SVComponentInstance>(params->params[0]), &gStorageObject);
    return 0;
  }
  if (params->what == kSVComponentVersionSelect) return 0x10203;
  return 100 + params->what;
}

class Servel : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    gSeen = Seen{};
  }
  void TearDown() override {
    // Counted before the reset, so that the reset cannot hide a leak.
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }
};

TEST_F(Servel, FindNextMatchesTypeSubtypeManufacturerAndFlags) {
  SVComponent a =
      SVRegisterComponent({SVFourCC("imdc"), SVFourCC("crcn"), SVFourCC("vrn0"), 0x1, 0}, recordingEntry);
  SVComponent b =
      SVRegisterComponent({SVFourCC("imdc"), SVFourCC("crch"), SVFourCC("vrn0"), 0x3, 0}, recordingEntry);
  SVComponent c =
      SVRegisterComponent({SVFourCC("imco"), SVFourCC("crcn"), SVFourCC("othr"), 0x2, 0}, recordingEntry);
  // A component without an entry point is not registered, so the counts below see just three.
  EXPECT_EQ(SVRegisterComponent({}, nullptr), nullptr);
  // Zero in type, subtype or manufacturer matches anything. The last two numbers are flags and
  // mask: with 0x2 and 0x2, the components with flags 0x3 and 0x2 match, and the one with 0x1 does
  // not.
  struct Row {
    SVComponentDescription looking;
    std::vector<SVComponent> expected;
  } rows[] = {
      {{0, 0, 0, 0, 0}, {a, b, c}},
      {{SVFourCC("imdc"), 0, 0, 0, 0}, {a, b}},
      {{0, SVFourCC("crcn"), 0, 0, 0}, {a, c}},
      {{0, 0, SVFourCC("othr"), 0, 0}, {c}},
      {{0, 0, 0, 0x2, 0x2}, {b, c}},
      {{SVFourCC("imdc"), SVFourCC("cr4x"), 0, 0, 0}, {}},
  };
  for (const Row& row : rows) {
    std::vector<SVComponent> found;
    // Null starts the search and the previous hit continues it; hits come in the order of
    // registration.
    for (SVComponent x = SVFindNextComponent(nullptr, &row.looking); x;
         x = SVFindNextComponent(x, &row.looking))
      found.push_back(x);
    EXPECT_EQ(found, row.expected);
    EXPECT_EQ(SVCountComponents(&row.looking), int32_t(row.expected.size()));
  }
  SVUnregisterComponent(b);
  EXPECT_EQ(SVCountComponents(nullptr), 2);
  SVComponentInstance i = nullptr;
  // The old reference is refused with a status once its component is unregistered.
  EXPECT_EQ(SVOpenComponent(b, &i), kSVInvalidComponentErr);
  EXPECT_EQ(SVOpenADefaultComponent(SVFourCC("imco"), SVFourCC("crcn"), &i), 0);
  EXPECT_EQ(SVGetInstanceComponent(i), c);
  SVComponentDescription d;
  // Takes the open instance here, not the component it came from.
  EXPECT_EQ(SVGetComponentInfo(i, &d), 0);
  EXPECT_EQ(d.componentManufacturer, SVFourCC("othr"));
  // The entry's own answer to the close call is passed back, so a nonzero result here is no
  // failure.
  EXPECT_EQ(SVCloseComponent(i), 100 + kSVComponentCloseSelect);
  EXPECT_EQ(SVOpenADefaultComponent(SVFourCC("none"), 0, &i), kSVInvalidComponentErr);
}

TEST_F(Servel, OpenCallAndCloseReachTheEntryWithTheStorage) {
  SVComponent c = SVRegisterComponent({SVFourCC("imdc"), SVFourCC("test"), 0, 0, 0}, recordingEntry);
  SVComponentInstance i = nullptr;
  ASSERT_EQ(SVOpenComponent(c, &i), 0);
  EXPECT_EQ(gSeen.storages[0], nullptr);
  EXPECT_EQ(SVFromSlot<SVComponentInstance>(gSeen.last.params[0]), i);
  EXPECT_EQ(SVGetComponentInstanceStorage(i), &gStorageObject);
  // Arguments of different widths each take one slot and keep their sign. The size recorded in the
  // block is the number of arguments, 3, not a number of bytes.
  EXPECT_EQ(SVCallComponentSelector(i, int16_t(0x203), int16_t(-2), int32_t(-70000), &gSeen), 100 + 0x203);
  EXPECT_EQ(gSeen.last.paramSize, 3);
  EXPECT_EQ(SVFromSlot<int16_t>(gSeen.last.params[0]), -2);
  EXPECT_EQ(SVFromSlot<int32_t>(gSeen.last.params[1]), -70000);
  EXPECT_EQ(SVFromSlot<Seen*>(gSeen.last.params[2]), &gSeen);
  EXPECT_EQ(gSeen.storages.back(), &gStorageObject);
  EXPECT_EQ(SVCallComponentCanDo(i, 0x42), 100 + kSVComponentCanDoSelect);
  EXPECT_EQ(SVFromSlot<int16_t>(gSeen.last.params[0]), 0x42);
  EXPECT_EQ(SVCallComponentVersion(i), 0x10203);
  EXPECT_EQ(SVCallComponentTarget(i, i), 100 + kSVComponentTargetSelect);
  // Delegation passes the caller's block unchanged.
  SVParamBlock block = SVMakeParamBlock(0x28, int32_t(1), int32_t(2), &gSeen);
  EXPECT_EQ(SVDelegateComponentCall(&block, i), 100 + 0x28);
  EXPECT_EQ(std::memcmp(&gSeen.last, &block, sizeof(block)), 0);
  EXPECT_EQ(SVCountOpenInstances(), 1);
  SVCloseComponent(i);
  EXPECT_EQ(gSeen.selectors.back(), kSVComponentCloseSelect);
  EXPECT_EQ(SVCountOpenInstances(), 0);
  EXPECT_EQ(SVCallComponentSelector(i, 1), kSVInvalidComponentErr);  // closed
}

TEST_F(Servel, FailedOpenLeavesNoInstance) {
  SVComponent c = SVRegisterComponent({SVFourCC("imdc"), SVFourCC("test"), 0, 0, 0}, recordingEntry);
  // Makes the entry refuse the open; its status has to reach the caller unchanged.
  gSeen.openAnswer = -2097;
  // A non-null start value, so the check for null proves that the failed open cleared it. It is
  // never dereferenced.
  SVComponentInstance i = reinterpret_cast<SVComponentInstance>(8);
  EXPECT_EQ(SVOpenComponent(c, &i), -2097);
  EXPECT_EQ(i, nullptr);
  EXPECT_EQ(SVCountOpenInstances(), 0);
}

// The sum shows that both slots arrived, and the extra 1000 shows that the storage did: 2 + 3
// gives 5 without it and 1005 with it.
int32_t sumHandler(void* storage, const SVParamBlock* params) {
  return int32_t(params->params[0] + params->params[1]) + (storage ? 1000 : 0);
}

TEST_F(Servel, CallWithStorageChecksTheLayoutAgainstTheBlock) {
  SVParamBlock block = SVMakeParamBlock(1, int32_t(2), int32_t(3));
  int storage = 0;
  // This layout value fits a block with two 32-bit arguments. The altered values below are refused
  // with a status, so the handler never reads a block that does not match.
  EXPECT_EQ(SVCallComponentFunctionWithStorageProcInfo(&storage, &block, sumHandler, 0xFF0), 1005);
  EXPECT_EQ(SVCallComponentFunctionWithStorageProcInfo(nullptr, &block, sumHandler, 0xFF0), 5);
  EXPECT_EQ(SVCallComponentFunctionWithStorageProcInfo(&storage, &block, sumHandler, 0x3FF0), kSVParamErr);
  EXPECT_EQ(SVCallComponentFunctionWithStorageProcInfo(&storage, &block, sumHandler, 0xF30),
            kSVBadComponentSelector);
  EXPECT_EQ(SVCallComponentFunctionWithStorageProcInfo(&storage, &block, sumHandler, 0xFF1),
            kSVBadComponentSelector);
  EXPECT_EQ(SVCallComponentFunctionWithStorageProcInfo(&storage, &block, nullptr, 0xFF0), kSVParamErr);
}

TEST_F(Servel, HandlesAndTheMemoryError) {
  SVHandle h = SVNewHandle(4);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SVGetHandleSize(h), 4u);
  std::memcpy(SVHandleData(h), "abcd", 4);
  // Growing a handle must keep its contents, even if the data moves; that is why the data pointer
  // is fetched again below.
  EXPECT_EQ(SVSetHandleSize(h, 30), 0);
  EXPECT_EQ(std::memcmp(SVHandleData(h), "abcd", 4), 0);
  SVHLock(h);
  EXPECT_TRUE(SVHandleIsLocked(h));
  SVHUnlock(h);
  EXPECT_FALSE(SVHandleIsLocked(h));
  // One allocation succeeds and the next two fail. A resize counts too: the first new handle
  // works, the second and the resize to 2 fail, and the repeated resize succeeds.
  SVFailHandleAllocationsAfterForTesting(1, 2);
  SVHandle ok = SVNewHandle(1);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(SVNewHandle(1), nullptr);
  EXPECT_EQ(SVMemError(), kSVMemFullErr);
  EXPECT_EQ(SVSetHandleSize(h, 2), kSVMemFullErr);
  EXPECT_EQ(SVGetHandleSize(h), 30u);  // unchanged by the failed resize
  EXPECT_EQ(SVSetHandleSize(h, 2), 0);
  // A successful call clears the error left by the failed one.
  EXPECT_EQ(SVMemError(), 0);
  EXPECT_EQ(SVSetHandleSize(nullptr, 2), kSVNilHandleErr);
  // The two are h and ok; the failed allocation adds none.
  EXPECT_EQ(SVCountLiveHandles(), 2);
  SVDisposeHandle(ok);
  SVDisposeHandle(h);
}

TEST_F(Servel, ComponentResourcesStringListsAndResourceFiles) {
  auto table = std::make_shared<SVResourceTable>();
  table->set(SVFourCC("cdci"), 257, {1, 2, 3});
  table->set(SVFourCC("cdci"), 257, {4, 5});  // replaces
  // String indexes start at 1, and an empty string in the middle is a valid entry. Index 2
  // succeeds with no text, while 0 and 4 are errors.
  table->setStringList(256, {"one", "", "three"});
  SVComponent c = SVRegisterComponent({SVFourCC("imdc"), SVFourCC("test"), 0, 0, 0}, recordingEntry, table);
  SVComponentInstance i = nullptr;
  ASSERT_EQ(SVOpenComponent(c, &i), 0);
  SVHandle h = nullptr;
  // The handle belongs to the caller, who has to dispose of it or teardown reports it.
  ASSERT_EQ(SVGetComponentResource(i, SVFourCC("cdci"), 257, &h), 0);
  EXPECT_EQ(std::vector<uint8_t>(SVHandleData(h), SVHandleData(h) + SVGetHandleSize(h)),
            (std::vector<uint8_t>{4, 5}));
  SVDisposeHandle(h);
  EXPECT_EQ(SVGetComponentResource(i, SVFourCC("cdci"), 258, &h), kSVResourceNotFoundErr);
  // The variable still held the handle disposed of above; a failed lookup replaces it with null.
  EXPECT_EQ(h, nullptr);
  std::string text;
  struct Row {
    int16_t index;
    int32_t status;
    const char* text;
  } rows[] = {{1, 0, "one"},
              {2, 0, ""},
              {3, 0, "three"},
              {0, kSVResourceNotFoundErr, ""},
              {4, kSVResourceNotFoundErr, ""}};
  for (const Row& row : rows) {
    // Cleared for each row, so text left from the row before cannot affect the comparison.
    text.clear();
    EXPECT_EQ(SVGetComponentIndString(i, 256, row.index, &text), row.status);
    EXPECT_EQ(text, row.text);
  }
  EXPECT_EQ(SVGetComponentIndString(i, 999, 1, &text), kSVResourceNotFoundErr);
  // A damaged string list: the count promises more than the bytes hold.
  EXPECT_FALSE(SVStringListAt({0, 2, 3, 'a', 'b', 'c', 9, 'x'}, 2, &text));
  EXPECT_TRUE(SVStringListAt({0, 2, 3, 'a', 'b', 'c', 1, 'x'}, 2, &text));
  EXPECT_EQ(text, "x");

  EXPECT_EQ(SVCurResFile(), 0);
  // Without a current resource file the lookup finds nothing, even though the open component has
  // this resource.
  EXPECT_EQ(SVGetResource(SVFourCC("cdci"), 257, &h), kSVResourceNotFoundErr);
  const int16_t ref = SVOpenComponentResFile(c);
  ASSERT_GT(ref, 0);
  EXPECT_EQ(SVCurResFile(), ref);
  ASSERT_EQ(SVGetResource(SVFourCC("cdci"), 257, &h), 0);
  SVDisposeHandle(h);
  // Zero means that no file is current; the opened file stays open and can be selected again.
  SVUseResFile(0);
  EXPECT_EQ(SVCurResFile(), 0);
  SVUseResFile(ref);
  EXPECT_EQ(SVCloseComponentResFile(ref), 0);
  // Closing the current file leaves none selected, and closing it twice is an error.
  EXPECT_EQ(SVCurResFile(), 0);
  EXPECT_EQ(SVCloseComponentResFile(ref), kSVResFileNotOpenErr);
  SVComponent bare = SVRegisterComponent({SVFourCC("imdc"), SVFourCC("bare"), 0, 0, 0}, recordingEntry);
  // This component was registered without a resource table, so there is nothing to open.
  EXPECT_EQ(SVOpenComponentResFile(bare), -1);
  SVCloseComponent(i);
}

TEST_F(Servel, SystemVersionIsInjectable) {
  int32_t major = 0, minor = 0;
  EXPECT_EQ(SVGestalt(kSVGestaltSystemVersionMajor, &major), 0);
  EXPECT_EQ(SVGestalt(kSVGestaltSystemVersionMinor, &minor), 0);
  // The version in force after a reset is 10.8. The fixture resets before and after each test, so
  // the values set below do not carry over.
  EXPECT_EQ(major, 10);
  EXPECT_EQ(minor, 8);
  SVSetSystemVersionForTesting(10, 5, 8);
  EXPECT_EQ(SVGestalt(kSVGestaltSystemVersionMinor, &minor), 0);
  EXPECT_EQ(minor, 5);
  // A negative major version makes the query itself fail, as on a system that does not know the
  // selector.
  SVSetSystemVersionForTesting(-1, 0, 0);
  EXPECT_EQ(SVGestalt(kSVGestaltSystemVersionMajor, &major), kSVGestaltUndefinedErr);
  EXPECT_EQ(SVGestalt(SVFourCC("none"), &major), kSVGestaltUndefinedErr);
  EXPECT_EQ(SVGestalt(kSVGestaltSystemVersionMajor, nullptr), kSVParamErr);
}

// The numbers are 16.16 fixed point, with 65536 standing for 1.0. 2.2 * 65536 = 144179.2 is stored
// as 144179, or 0x23333, so reading it back is only close to 2.2 and needs a tolerance.
TEST(ServelFixed, Conversions) {
  EXPECT_DOUBLE_EQ(SVFix2X(0x10000), 1.0);
  EXPECT_NEAR(SVFix2X(0x23333), 2.2, 1e-4);
  EXPECT_NEAR(SVFix2X(0x1CCCC), 1.8, 1e-4);
  EXPECT_DOUBLE_EQ(SVFix2X(-1), -1.0 / 65536.0);
  EXPECT_EQ(SVX2Fix(2.2), 0x23333);
  EXPECT_EQ(SVX2Fix(-0.5), -0x8000);
  // A value too large for the format stops at the maximum and does not wrap round.
  EXPECT_EQ(SVX2Fix(1e9), INT32_MAX);
}

}  // namespace
