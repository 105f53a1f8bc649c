// The component templates driven through the component manager with a small
// compressor and decompressor class whose tables have the Corlen components' shape.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "component_base/ImageCompressorBase.h"
#include "component_base/ImageDecompressorBase.h"
#include "component_base/testing/ComponentTableCheck.h"

namespace {

// Drives the component templates from open to close with two small classes, a compressor that has
// no delegate and a decompressor that forwards to the base decompressor. Their selector tables mix
// real handlers, marks, gaps and a handler with layout 0, so that each dispatch rule has a
// selector that shows it. The fixture registers both classes afresh for each test, and the tests
// then go through the component manager. Two globals link tests and objects: one chooses how the
// next construction ends, the other counts live objects so that leaks show.
constexpr OSType kType = SVFourCC("tst1");
constexpr OSType kManufacturer = SVFourCC("test");

// What the constructor of the next object does.
enum class OpenBehaviour { Succeed, ThrowStatus, ThrowOther, ThrowZero };
OpenBehaviour gOpenBehaviour = OpenBehaviour::Succeed;
// Returns to 0 once the opened objects are closed; a value left above 0 means an object was not
// destroyed.
int gLiveObjects = 0;

// Declared ahead because the constructor of Tracked calls it.
void openCheck();

// Counts the live component objects; its construction runs the open check.
struct Tracked {
  Tracked() {
    ++gLiveObjects;
    try {
      openCheck();
    } catch (...) {
      // The destructor does not run for an object whose constructor threw, so the count has to be
      // taken back here.
      --gLiveObjects;
      throw;
    }
  }
  ~Tracked() { --gLiveObjects; }
};

void openCheck() {
  switch (gOpenBehaviour) {
    case OpenBehaviour::Succeed: return;
    // The thrown type matters: the guard in Open catches int32_t as a status and turns anything
    // else into kSVCantOpenHandlerErr.
    case OpenBehaviour::ThrowStatus: throw int32_t(-2097);
    case OpenBehaviour::ThrowOther: throw std::runtime_error("not a status");
    case OpenBehaviour::ThrowZero: throw int32_t(0);
  }
}

class TestCompressor : public ImageCompressorBase<TestCompressor> {
 public:
  explicit TestCompressor(SVComponentInstance instance) : ImageCompressorBase(instance) {}
  // Built after the base class, so a throw from the open check happens inside the construction of
  // the component object, with the base already complete.
  Tracked tracked;

  int32_t getMaxCompressionSize(HVPixMap*, const HVRect* rect, int16_t depth, uint32_t quality,
                                int32_t* size) override {
    // The result adds area, depth and quality, so an argument that was shifted or cut short while
    // being unpacked changes the sum.
    if (size == nullptr || rect == nullptr) return kSVParamErr;
    *size = (rect->right - rect->left) * (rect->bottom - rect->top) + depth + int32_t(quality);
    return kSVNoErr;
  }
  int32_t requestSettings(SVHandle, const HVRect*, TRModalFilterProc) override { return kSVNoErr; }
  int32_t preCompress(HVCompressParams* params) override {
    lastParams = params;
    // An arbitrary nonzero value, which lets a test see that the handler's own result comes back
    // unchanged.
    return 7;
  }

  static constexpr int32_t kComponentVersion = 0x20107;
  // Only declared here and defined after the class, because the entries take addresses of members
  // of the finished class.
  static const ComponentSelectorTable kSelectorTable;
  int32_t codecInfoID = 257;
  HVCompressParams* lastParams = nullptr;
};

using CE = ImageCompressorEntries<TestCompressor>;
using CB = ComponentBase<TestCompressor>;

// The position gives the selector: element 0 serves -15 and element 14 serves -1. The length must
// match the negativeCount of 15 in kSelectorTable, or the entries shift to other selectors.
constexpr ComponentSelectorEntry kCompressorNegative[15] = {
    CE::removeComponentPropertyListener,  // -15
    CE::addComponentPropertyListener,     // -14
    CE::setComponentProperty,             // -13
    CE::getComponentProperty,             // -12
    CE::getComponentPropertyInfo,         // -11
    kNoComponentEntry,
    kNoComponentEntry,
    kNoComponentEntry,
    kNoComponentEntry,
    kNoComponentEntry,
    kNoComponentEntry,  // -10 .. -5
    CB::kVersionEntry,  // -4
    CB::kCanDoEntry,    // -3
    CB::kCloseEntry,    // -2
    CB::kOpenEntry,     // -1
};

// Fills the slots for selectors 0x00 to 0x42. The braces leave the remaining elements with a null
// handler and no mark, which the lookup treats as no entry.
constexpr std::array<ComponentSelectorEntry, 0x43> compressorRange0() {
  std::array<ComponentSelectorEntry, 0x43> e{};
  e[0x00] = CE::getCodecInfo;
  e[0x01] = CE::getCompressionTime;
  e[0x02] = CE::getMaxCompressionSize;
  e[0x03] = CE::preCompress;
  e[0x04] = CE::bandCompress;
  e[0x05] = ComponentNotImplemented(0x3F0);  // test marks
  e[0x06] = ComponentAcceptedWithoutAction(0x3F0);
  // Borrows a real handler but gives it layout 0, which separates the two rules: a call to 0x07 is
  // refused, yet can-do answers 1.
  e[0x07] = ComponentSelectorEntry{CE::preCompress.handler, 0, kComponentEntryHandler, 0};  // layout 0
  e[0x0B] = CE::requestSettings;
  e[0x0C] = CE::getSettings;
  e[0x0D] = CE::setSettings;
  e[0x1A] = CE::getSettingsAsText;
  e[0x2E] = CE::getDITLForSize;
  e[0x2F] = CE::DITLInstall;
  e[0x30] = CE::DITLEvent;
  e[0x31] = CE::DITLItem;
  e[0x32] = CE::DITLRemove;
  e[0x33] = CE::DITLValidateInput;
  e[0x37] = CE::prepareToCompressFrames;
  e[0x38] = CE::encodeFrame;
  e[0x39] = CE::completeFrame;
  return e;
}
// Kept as a named object because the range below stores a pointer into it; a temporary array would
// be gone by the time of a call.
constexpr auto kCompressorRange0 = compressorRange0();
constexpr ComponentSelectorRange kCompressorRanges[1] = {
    {int16_t(kCompressorRange0.size()), kCompressorRange0.data()}};
const ComponentSelectorTable TestCompressor::kSelectorTable = {15, kCompressorNegative, 1, kCompressorRanges};

class TestDecompressor : public ImageDecompressorBase<TestDecompressor> {
 public:
  explicit TestDecompressor(SVComponentInstance instance) : ImageDecompressorBase(instance) {}
  // By the time this member can throw, the base class has opened its delegate. Unwinding then runs
  // the base destructor, which closes the delegate again.
  Tracked tracked;

  int32_t requestGammaLevel(SVFixed, SVFixed, int32_t* canMatch) override {
    if (canMatch) *canMatch = 1;
    return kSVNoErr;
  }
  int32_t getSourceDataGammaLevel(SVFixed* gamma) override {
    *gamma = 0x23333;
    return kSVNoErr;
  }
  int32_t getPreferredChunkSizeAndAlignment(HVImageDescription*, SVFixed, uint32_t, int32_t*,
                                            int32_t*) override {
    return kSVNoErr;
  }
  int32_t initialize(HVSubCodecCapabilities* caps) override {
    // Sixteen bytes are the four int32_t values that beginBand stores in the user record and
    // drawBand reads back.
    caps->decompressRecordSize = 16;
    caps->canAsync = 1;
    return kSVNoErr;
  }
  int32_t preflight(HVDecompressParams* params) override {
    params->requestedBufferWidth = requestWidth;
    params->requestedBufferHeight = requestHeight;
    const int32_t dw = params->destinationRect.right - params->destinationRect.left;
    const int32_t dh = params->destinationRect.bottom - params->destinationRect.top;
    // Asking for a size other than the destination's sets the flags that make the base draw into
    // its own buffer. A 32 by 4 request for a 64 by 8 destination does so; a 64 by 8 request does
    // not.
    if (requestWidth != dw || requestHeight != dh)
      params->capabilities->flags |= kHVCodecRequestsBufferSizeFlags;
    params->capabilities->bandMin = int16_t(requestHeight);
    return kSVNoErr;
  }
  int32_t beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t) override {
    // Refuses before the record is filled, so data that would arrive through a loading procedure
    // never gets as far as drawBand.
    if (record->dataProcRecord.proc != nullptr) return kHVCodecUnimplementedErr;
    record->frameType = 1;
    // The order is shared with drawBand, which takes the width from index 2 and the height from
    // index 3.
    int32_t user[4] = {params->bufferSize, int32_t(params->destinationPixMap->pixelFormat),
                       params->destinationRect.right - params->destinationRect.left,
                       params->destinationRect.bottom - params->destinationRect.top};
    std::memcpy(record->userDecompressRecord, user, sizeof(user));
    return kSVNoErr;
  }
  int32_t drawBand(HVDecompressRecord* record) override {
    int32_t user[4];
    std::memcpy(user, record->userDecompressRecord, sizeof(user));
    drawnWidth = user[2];
    drawnHeight = user[3];
    // Fills each row's first pixel byte with the row number.
    for (int32_t y = 0; y < user[3]; ++y)
      static_cast<uint8_t*>(record->baseAddr)[int64_t(y) * record->rowBytes] = uint8_t(y + 1);
    // Returned after the rows are written, so an injected failure still leaves drawn pixels
    // behind.
    return drawResult;
  }
  int32_t endBand(HVDecompressRecord*, int16_t result, int32_t) override {
    endBandResult = result;
    return kSVNoErr;
  }

  static constexpr int32_t kComponentVersion = 0x20107;
  static const ComponentSelectorTable kSelectorTable;
  int32_t codecInfoID = 262;
  int32_t requestWidth = 0, requestHeight = 0;
  int32_t drawnWidth = 0, drawnHeight = 0;
  int32_t drawResult = 0;
  // Starts at 1, a value a successful band does not pass, so a later 0 proves that endBand was
  // called.
  int32_t endBandResult = 1;
};

using DE = ImageDecompressorEntries<TestDecompressor>;
using DB = ComponentBase<TestDecompressor>;

// Covers three outcomes below the component calls: -8 and -5 have no entry and are delegated, -7
// is refused without asking the base, and -6 answers 0 without running anything.
constexpr ComponentSelectorEntry kDecompressorNegative[8] = {
    kNoComponentEntry,
    ComponentNotImplemented(0x3F0),
    ComponentAcceptedWithoutAction(0x3F0),
    kNoComponentEntry,  // -8 .. -5 (-7 and -6 hold test marks)
    DB::kVersionEntry,
    DB::kCanDoEntry,
    DB::kCloseEntry,
    DB::kOpenEntry,
};

// Stops at 0x36, so a selector such as 0x3D lies beyond the count and the lookup returns null,
// which sends the call to the delegate.
constexpr std::array<ComponentSelectorEntry, 0x37> decompressorRange0() {
  std::array<ComponentSelectorEntry, 0x37> e{};
  e[0x00] = DE::getCodecInfo;
  e[0x28] = DE::requestGammaLevel;
  e[0x29] = DE::getSourceDataGammaLevel;
  e[0x36] = DE::getPreferredChunkSizeAndAlignment;
  // No per-frame option entries (0x3D-0x42): those go to the base decompressor.
  return e;
}
constexpr auto kDecompressorRange0 = decompressorRange0();
constexpr auto kDecompressorRange2 = DE::bandRange();
// Element i serves the selectors from 256 * i. The empty middle range keeps the band calls at
// position 2: 0x203 is 515, which gives range 2 and index 3, drawBand. Selector 0x100 falls in the
// empty range and finds no entry.
constexpr ComponentSelectorRange kDecompressorRanges[3] = {
    {int16_t(kDecompressorRange0.size()), kDecompressorRange0.data()},
    {0, nullptr},
    {int16_t(kDecompressorRange2.size()), kDecompressorRange2.data()}};
const ComponentSelectorTable TestDecompressor::kSelectorTable = {8, kDecompressorNegative, 3,
                                                                 kDecompressorRanges};

class ComponentTemplates : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    gOpenBehaviour = OpenBehaviour::Succeed;
    gLiveObjects = 0;
    // The constructor of the decompressor opens this component, so it has to be registered before
    // any test opens a decompressor.
    HVRegisterBaseImageDecompressor();
    resources = std::make_shared<SVResourceTable>();
    HVCodecInfo info;
    // Seven bytes: a length byte of 6 and the six letters, without the closing zero of the
    // literal.
    std::memcpy(info.typeName,
                "\x06"
                "Corlen",
                7);
    info.version = 1;
    info.vendor = kManufacturer;
    std::vector<uint8_t> bytes(sizeof(info));
    std::memcpy(bytes.data(), &info, sizeof(info));
    resources->set(kComponentCodecInfoResourceType, 257, bytes);
    // These 40 bytes fall short of the 72-byte record, so getCodecInfo has to refuse the resource
    // that TestDecompressor names.
    resources->set(kComponentCodecInfoResourceType, 262, std::vector<uint8_t>(40));  // too short
    compressor = SVRegisterComponent({kHVCompressorComponentType, kType, kManufacturer, 0, 0},
                                     &TestCompressor::dispatch, resources);
    decompressor = SVRegisterComponent({kHVDecompressorComponentType, kType, kManufacturer, 0, 0},
                                       &TestDecompressor::dispatch, resources);
  }
  void TearDown() override {
    // Catches a resource handle that getCodecInfo did not dispose of on one of its exits.
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }
  std::shared_ptr<SVResourceTable> resources;
  SVComponent compressor = nullptr;
  SVComponent decompressor = nullptr;
};

TEST_F(ComponentTemplates, TableLayoutsMatchTheLayoutTableAndTheHandlerSignatures) {
  // The compressor has 4 component calls, 5 property calls and 18 codec calls. Selectors 0x05 and
  // 0x06 hold marks and 0x07 has layout 0, so the helper skips them.
  EXPECT_EQ(ComponentCheckTableLayouts(TestCompressor::kSelectorTable).size(), 4u + 5 + 18);
  // The sum is 4 component calls, 4 entries in range 0 and the 7 band calls 0x200 to 0x206.
  EXPECT_EQ(ComponentCheckTableLayouts(TestDecompressor::kSelectorTable).size(), 4u + 4 + 7);
}

TEST(ComponentLayouts, DerivedFromParameterTypes) {
  // With no further parameter the word is 0xF0. Each parameter then adds two bits from bit 8
  // upward: 1 for one byte, 2 for two bytes, 3 for four bytes or a pointer. A pointer, an int16_t
  // and an int32_t give 3, 2, 3, or binary 11 10 11, which is 0x3B and makes 0x3BF0.
  EXPECT_EQ((SVLayoutFromTypes<int32_t>()), 0xF0u);
  EXPECT_EQ((SVLayoutFromTypes<int32_t, int16_t>()), 0x2F0u);
  EXPECT_EQ((SVLayoutFromTypes<int32_t, void*>()), 0x3F0u);
  EXPECT_EQ((SVLayoutFromTypes<int32_t, void*, int16_t, int32_t>()), 0x3BF0u);
  EXPECT_EQ((SVLayoutFromTypes<int32_t, void*, uint8_t>()), 0x7F0u);
  EXPECT_EQ(SVLayoutParameterCount(0xF0), 0);
  // The low byte does not count: 0x3FF above it is ten bits, hence five parameters.
  EXPECT_EQ(SVLayoutParameterCount(0x3FFF0), 5);
  EXPECT_EQ(SVLayoutParameterCount(0xFFFF0), 6);
  EXPECT_EQ(SVLayoutParameterCount(0x3FF0), 3);
}

TEST_F(ComponentTemplates, CompressorAnswersEveryUnusableSelectorWithNoSuchSelector) {
  SVComponentInstance ci = nullptr;
  ASSERT_EQ(SVOpenComponent(compressor, &ci), 0);
  struct Row {
    int16_t selector;
    int32_t expected;
  } rows[] = {
      {0x100, kSVBadComponentSelector},
      {-16, kSVBadComponentSelector},
      {-7, kSVBadComponentSelector},
      {0x43, kSVBadComponentSelector},
      {0x0A, kSVBadComponentSelector},
      {0x05, kSVBadComponentSelector},
      {0x06, 0},
      {0x07, kSVBadComponentSelector},
      {0x203, kSVBadComponentSelector},
      {-11, kSVBadComponentSelector},
      {0x0C, kSVBadComponentSelector},  // template defaults
  };
  // The rows reach a refusal by different ways: 0x100 and 0x203 lie past the single range, -16 is
  // below the negative table, 0x43 is one past the count, 0x0A is a gap, and -11 and 0x0C do run a
  // default that refuses.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    // Five arguments are enough for -11, the longest layout among the rows whose handler runs.
    // With fewer, the call would answer kSVParamErr and hide the result under test.
    EXPECT_EQ(SVCallComponentSelector(ci, row.selector, nullptr, nullptr, nullptr, nullptr, nullptr),
              row.expected);
  }
  EXPECT_EQ(SVCallComponentVersion(ci), 0x20107);
  HVCompressParams params;
  EXPECT_EQ(SVCallComponentSelector(ci, kHVImageCodecPreCompressSelect, &params), 7);
  // Open stored a T pointer as the instance storage, so casting back to the same class is valid
  // until the instance is closed.
  auto* object = static_cast<TestCompressor*>(SVGetComponentInstanceStorage(ci));
  EXPECT_EQ(object->lastParams, &params);
  EXPECT_EQ(object->self, ci);
  EXPECT_EQ(SVCloseComponent(ci), 0);
  EXPECT_EQ(gLiveObjects, 0);
}

TEST_F(ComponentTemplates, DecompressorDelegatesWhatItsTableDoesNotServe) {
  SVComponentInstance di = nullptr;
  ASSERT_EQ(SVOpenComponent(decompressor, &di), 0);
  auto* object = static_cast<TestDecompressor*>(SVGetComponentInstanceStorage(di));
  HVBaseDecompressorState* base = HVBaseDecompressorStateOf(object->delegate);
  ASSERT_NE(base, nullptr);
  // The base constructor named this instance as the target, which is how the base's band calls
  // find their way back to the class.
  EXPECT_EQ(base->target, di);
  // Each scripted answer has its own number, so a matching result shows that the base received
  // that very selector.
  base->answers.push_back({0x100, 41});
  base->answers.push_back({-16, 42});
  base->answers.push_back({0x300, 43});
  base->answers.push_back({0x10, 44});
  base->answers.push_back({-8, 45});
  EXPECT_EQ(SVCallComponentSelector(di, 0x100), 41);
  EXPECT_EQ(SVCallComponentSelector(di, -16), 42);
  EXPECT_EQ(SVCallComponentSelector(di, 0x300), 43);
  EXPECT_EQ(SVCallComponentSelector(di, 0x10), 44);  // handler 0 inside a range
  EXPECT_EQ(SVCallComponentSelector(di, -8), 45);    // handler 0 in the negative table
  EXPECT_EQ(SVCallComponentSelector(di, 0x210),
            kSVBadComponentSelector);  // beyond the count, base has no answer
  EXPECT_EQ(SVCallComponentSelector(di, -7), kSVBadComponentSelector);  // not implemented: not delegated
  EXPECT_EQ(SVCallComponentSelector(di, -6), 0);                        // accepted without action
  // Holds the calls in the order made above. 0x210 is listed because the base was asked even
  // though it refused; -7 and -6 are absent because their marks end the call in the table.
  const std::vector<int16_t> expectedDelegated = {0x100, -16, 0x300, 0x10, -8, 0x210};
  std::vector<int16_t> delegated;
  // The target call made during construction was recorded as well and is left out here, as it was
  // not a delegated selector.
  for (int16_t s : base->receivedSelectors)
    if (s != kSVComponentTargetSelect) delegated.push_back(s);
  EXPECT_EQ(delegated, expectedDelegated);
  // Template defaults reached through the table.
  EXPECT_EQ(SVCallComponentSelector(di, kHVImageCodecQueueStartingSelect), 0);
  EXPECT_EQ(SVCallComponentSelector(di, kHVImageCodecQueueStoppingSelect), 0);
  base->answers.push_back({kHVImageCodecExtendedFrameOptionsCreateSelect, 46});
  EXPECT_EQ(SVCallComponentSelector(di, kHVImageCodecExtendedFrameOptionsCreateSelect, nullptr), 46);
  // One instance is the decompressor and the other is the base it opened.
  EXPECT_EQ(SVCountOpenInstances(), 2);
  EXPECT_EQ(SVCloseComponent(di), 0);
  EXPECT_EQ(SVCountOpenInstances(), 0);  // the base decompressor closed with it
  EXPECT_EQ(gLiveObjects, 0);
}

TEST_F(ComponentTemplates, CanDoFollowsTheTableThenTheBase) {
  SVComponentInstance ci = nullptr, di = nullptr;
  ASSERT_EQ(SVOpenComponent(compressor, &ci), 0);
  ASSERT_EQ(SVOpenComponent(decompressor, &di), 0);
  struct Row {
    int16_t selector;
    int32_t compressor, decompressor;
  } rows[] = {
      {-1, 1, 1},    {-4, 1, 1},  {0x00, 1, 1}, {0x03, 1, 0},  // 0x03: the base does not serve it
      {0x05, 0, 1},  // compressor -1 mark; base serves pre-decompress
      {0x06, 1, 1},  // compressor -2 mark; base band-decompress
      {0x07, 1, 0},  // a handler with layout 0 still counts
      {0x100, 0, 0}, {-16, 0, 0}, {-7, 0, 0},   {-6, 0, 1},   {0x203, 0, 1}, {0x42, 0, 0}, {0x28, 0, 1},
  };
  // Without a usable entry the compressor answers 0, having no delegate, and the decompressor
  // gives the base's answer. That includes -7: its not-implemented mark blocks a call but not the
  // question, and here the base says 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    EXPECT_EQ(SVCallComponentCanDo(ci, row.selector), row.compressor);
    EXPECT_EQ(SVCallComponentCanDo(di, row.selector), row.decompressor);
  }
  SVCloseComponent(ci);
  SVCloseComponent(di);
}

TEST_F(ComponentTemplates, OpenThatThrowsAnswersItsStatusAndLeavesNoStorage) {
  struct Row {
    OpenBehaviour behaviour;
    int32_t expected;
  } rows[] = {{OpenBehaviour::ThrowStatus, -2097},
              {OpenBehaviour::ThrowOther, kSVCantOpenHandlerErr},
              {OpenBehaviour::ThrowZero, kSVCantOpenHandlerErr}};
  // A thrown 0 must not pass for success, since no object exists to store; the guard turns it into
  // kSVCantOpenHandlerErr.
  for (const Row& row : rows) {
    for (SVComponent c : {compressor, decompressor}) {
      gOpenBehaviour = row.behaviour;
      // Starts as a non-null value so that the null check below proves the failed open cleared it.
      SVComponentInstance instance = reinterpret_cast<SVComponentInstance>(1);
      EXPECT_EQ(SVOpenComponent(c, &instance), row.expected);
      EXPECT_EQ(instance, nullptr);
      EXPECT_EQ(SVCountOpenInstances(), 0);  // the base decompressor was closed again
      EXPECT_EQ(gLiveObjects, 0);
    }
  }
}

TEST_F(ComponentTemplates, DecompressorOpenFailsWithoutTheBase) {
  // Drops the base decompressor that SetUp registered. Only the test decompressor is registered
  // again, so its constructor cannot open a delegate and throws the status that the open call
  // answers.
  SVResetForTesting();
  decompressor = SVRegisterComponent({kHVDecompressorComponentType, kType, kManufacturer, 0, 0},
                                     &TestDecompressor::dispatch, resources);
  SVComponentInstance di = nullptr;
  EXPECT_EQ(SVOpenComponent(decompressor, &di), kSVInvalidComponentErr);
  EXPECT_EQ(SVCountOpenInstances(), 0);
  EXPECT_EQ(gLiveObjects, 0);
}

TEST_F(ComponentTemplates, CodecInfoComesFromTheCdciResource) {
  SVComponentInstance ci = nullptr, di = nullptr;
  ASSERT_EQ(SVOpenComponent(compressor, &ci), 0);
  ASSERT_EQ(SVOpenComponent(decompressor, &di), 0);
  HVCodecInfo info;
  EXPECT_EQ(SVCallComponentSelector(ci, kHVImageCodecGetCodecInfoSelect, &info), 0);
  // The first byte of the name is its length, so the text starts at the second.
  EXPECT_EQ(std::string(info.typeName + 1, size_t(info.typeName[0])), "Corlen");
  EXPECT_EQ(info.vendor, kManufacturer);
  // The null check comes before the resource is fetched, so no handle is created on this path.
  EXPECT_EQ(SVCallComponentSelector(ci, kHVImageCodecGetCodecInfoSelect, nullptr), kSVParamErr);
  // Resource 262 is shorter than the record.
  EXPECT_EQ(SVCallComponentSelector(di, kHVImageCodecGetCodecInfoSelect, &info), kSVResourceNotFoundErr);
  // The id is read from the object at each call, so changing it takes effect at once; no resource
  // 300 was set.
  static_cast<TestCompressor*>(SVGetComponentInstanceStorage(ci))->codecInfoID = 300;
  EXPECT_EQ(SVCallComponentSelector(ci, kHVImageCodecGetCodecInfoSelect, &info), kSVResourceNotFoundErr);
  SVCloseComponent(ci);
  SVCloseComponent(di);
}

TEST_F(ComponentTemplates, DefaultsAndParameterUnpacking) {
  SVComponentInstance ci = nullptr;
  ASSERT_EQ(SVOpenComponent(compressor, &ci), 0);
  // Nonzero starting values make the zeros expected below prove that the handler wrote them.
  uint32_t spatial = 5, temporal = 5, time = 5;
  EXPECT_EQ(SVCallComponentSelector(ci, kHVImageCodecGetCompressionTimeSelect, (HVPixMap*)nullptr,
                                    (const HVRect*)nullptr, int16_t(24), &spatial, &temporal, &time),
            0);
  EXPECT_EQ(spatial, 1023u);
  EXPECT_EQ(temporal, 0u);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(SVCallComponentSelector(ci, kHVImageCodecGetCompressionTimeSelect, (HVPixMap*)nullptr,
                                    (const HVRect*)nullptr, int16_t(24), nullptr, nullptr, nullptr),
            0);
  // Slots carry negative 16-bit and 32-bit values intact.
  HVRect rect{0, 0, 10, 20};
  int32_t size = 0;
  EXPECT_EQ(SVCallComponentSelector(ci, kHVImageCodecGetMaxCompressionSizeSelect, (HVPixMap*)nullptr,
                                    (const HVRect*)&rect, int16_t(-3), uint32_t(0xFFFFFFFFu), &size),
            0);
  // The rectangle is 20 wide and 10 high, giving 200; depth adds -3, and the quality 0xFFFFFFFF
  // becomes -1 as int32_t, so the size is 196.
  EXPECT_EQ(size, 200 - 3 - 1);
  // A block with fewer slots than the layout describes is refused.
  SVParamBlock block = SVMakeParamBlock(kHVImageCodecGetMaxCompressionSizeSelect, (HVPixMap*)nullptr);
  // The block has one slot while layout 0x3EFF0 describes five parameters.
  EXPECT_EQ(SVCallComponent(ci, &block), kSVParamErr);
  SVCloseComponent(ci);
}

TEST_F(ComponentTemplates, BaseDecompressorRunsTheBandProtocolAgainstItsTarget) {
  SVComponentInstance di = nullptr;
  ASSERT_EQ(SVOpenComponent(decompressor, &di), 0);
  auto* object = static_cast<TestDecompressor*>(SVGetComponentInstanceStorage(di));
  HVBaseDecompressorState* base = HVBaseDecompressorStateOf(object->delegate);

  struct Row {
    int32_t requestWidth, requestHeight;
    bool ownBuffer;
  } rows[] = {{64, 8, false}, {32, 4, true}};
  // The first pass asks for the destination's own size and draws straight into the caller's
  // pixels. The second asks for 32 by 4 and must leave them untouched.
  for (const Row& row : rows) {
    object->requestWidth = row.requestWidth;
    object->requestHeight = row.requestHeight;
    // Cleared in each pass, so the order checked after the loop is that of the last pass alone.
    base->bandCalls.clear();
    std::vector<uint8_t> pixels(64 * 2 * 8, 0);
    HVPixMap pixMap;
    pixMap.baseAddr = pixels.data();
    pixMap.rowBytes = 128;
    pixMap.bounds = {0, 0, 8, 64};
    pixMap.pixelFormat = kHVPixel2vuy;
    HVImageDescription desc;
    HVCodecCapabilities caps;
    HVDecompressParams params;
    params.imageDescription = &desc;
    params.bufferSize = 1234;
    params.destinationPixMap = &pixMap;
    params.destinationRect = {0, 0, 8, 64};
    params.capabilities = &caps;
    ASSERT_EQ(SVCallComponentSelector(di, kHVImageCodecPreDecompressSelect, &params), 0);
    EXPECT_EQ((caps.flags & kHVCodecRequestsBufferSizeFlags) != 0, row.ownBuffer);
    ASSERT_EQ(SVCallComponentSelector(di, kHVImageCodecBandDecompressSelect, &params), 0);
    EXPECT_EQ(object->drawnWidth, row.requestWidth);
    EXPECT_EQ(object->drawnHeight, row.requestHeight);
    EXPECT_EQ(base->bufferWidth, row.requestWidth);
    EXPECT_EQ(pixels[0], row.ownBuffer ? 0 : 1);
    // Row 7 starts at byte 896 and drawBand writes the row number plus one, hence 8.
    EXPECT_EQ(pixels[128 * 7], row.ownBuffer ? 0 : 8);
    if (row.ownBuffer) {
      // The requested 32 by 4 pixels at two bytes each need at least 256 bytes.
      EXPECT_GE(base->ownBuffer.size(), size_t(32 * 2 * 4));
      EXPECT_EQ(base->ownBuffer[0], 1);
    }
    EXPECT_EQ(object->endBandResult, 0);
  }
  // Initialize ran before the first preflight and filled in the capabilities.
  EXPECT_EQ(base->subCodecCapabilities.decompressRecordSize, 16);
  const std::vector<int16_t> order = {kHVImageCodecPreflightSelect, kHVImageCodecBeginBandSelect,
                                      kHVImageCodecDrawBandSelect, kHVImageCodecEndBandSelect};
  EXPECT_EQ(base->bandCalls, order);

  // A draw failure reaches the host and end band hears of it.
  object->drawResult = kHVCodecBadDataErr;
  std::vector<uint8_t> pixels(32 * 2 * 4);
  // The object still requests 32 by 4 from the last pass, which equals this destination, so no
  // separate buffer is asked for.
  HVPixMap pixMap{pixels.data(), 64, {0, 0, 4, 32}, kHVPixel2vuy, 16, 0};
  HVDecompressParams params;
  HVCodecCapabilities caps;
  params.destinationPixMap = &pixMap;
  params.destinationRect = {0, 0, 4, 32};
  params.capabilities = &caps;
  ASSERT_EQ(SVCallComponentSelector(di, kHVImageCodecPreDecompressSelect, &params), 0);
  EXPECT_EQ(SVCallComponentSelector(di, kHVImageCodecBandDecompressSelect, &params), kHVCodecBadDataErr);
  // The failure arrives as the 16-bit result argument of endBand, which still runs after a failed
  // draw.
  EXPECT_EQ(object->endBandResult, kHVCodecBadDataErr);

  // A data-loading procedure reaches begin band.
  params.dataProcRecord.proc = [](void**, int32_t, void*) -> int32_t { return 0; };
  // drawResult still holds the bad-data status, so getting the unimplemented status instead shows
  // that beginBand ended the band before any drawing.
  EXPECT_EQ(SVCallComponentSelector(di, kHVImageCodecBandDecompressSelect, &params),
            kHVCodecUnimplementedErr);
  SVCloseComponent(di);
}

}  // namespace
