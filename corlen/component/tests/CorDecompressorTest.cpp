// The Corlen decompressor component, driven as a host would: through the
// component manager, with the base image decompressor running the bands.
#include <gtest/gtest.h>

#include "corlen/dsp/CorUpscale.h"

#include <cmath>
#include <cstring>

#include "CorDcModel.h"
#include "component_base/testing/ComponentTableCheck.h"
#include "corlen/common/CorMemory.h"
#include "corlen/component/CorComponentResources.h"
#include "corlen/component/CorDecompressor.h"
#include "corlen/testing/CorDecodeHarness.h"
#include "corlen/testing/CorEncodeHarness.h"
#include "corlen/testing/CorTestFrameWriter.h"

namespace {

// The tests compare only the addresses of these five routines, so the bodies stay empty. They have
// to be separate functions, because the address is what shows which row of the lookup was taken.
void upscaleA(const CorUpscaleJob*) {}
void upscaleB(const CorUpscaleJob*) {}
void upscaleC(const CorUpscaleJob*) {}
void upscaleD(const CorUpscaleJob*) {}
void upscaleE(const CorUpscaleJob*) {}

// The 4:3 routines by destination format.
CorUpscaleRoutine testUpscalers(uint32_t format) {
  // Five formats share upscaleC, so a test that sees upscaleC knows the group and not the exact
  // format. A format outside the switch yields null, and the width test then expects the buffer to
  // keep the coded width, as with kCorPixelR4fl staying at 1440.
  switch (format) {
    case kCorPixel2vuy: return upscaleA;
    case kCorPixelV216: return upscaleB;
    case kCorPixelARGB:
    case kCorPixelBGRA:
    case kCorPixelR408:
    case kCorPixelV408:
    case kCorPixelY408: return upscaleC;
    case kCorPixelB64a: return upscaleD;
    case kCorPixelY416: return upscaleE;
    default: return nullptr;
  }
}

class CorDecompressorTest : public testing::Test {
 protected:
  // The hooks and caches put back here are set through static or free functions, so a value left
  // by one test would still hold in the next. The component registry is reset before the base
  // decompressor is registered; in the reverse order the registration could be lost to the reset.
  void SetUp() override {
    SVResetForTesting();
    HVRegisterBaseImageDecompressor();
    CorResetSystemVersionCacheForTesting();
    CorDecompressor::resetFirstOpenForTesting();
    CorDecompressor::setHostBundleIdentifierForTesting("");
    CorDecompressor::setUpscalerLookupForTesting(nullptr);
    CorSetVectorUnitQueryForTesting(nullptr);
    resources = CorMakeComponentResources();
  }
  // Instances have to be closed before the counts are read. An open Corlen instance also holds a
  // base decompressor instance, so a count of zero shows that closing the outer one released the
  // inner one too. The handle count covers the pixel format lists in the same way.
  void TearDown() override {
    for (SVComponentInstance i : open) SVCloseComponent(i);
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    CorSetVectorUnitQueryForTesting(nullptr);
    SVResetForTesting();
  }

  // Each call registers a component anew and then opens it. An instance is recorded for TearDown
  // only when the open succeeds, so a refused open must clean up after itself or the final counts
  // will not reach zero.
  int32_t openType(OSType subtype, SVComponentInstance* instance) {
    SVComponent c = SVRegisterComponent({kHVDecompressorComponentType, subtype, SVFourCC("vrn0"), 0, 0},
                                        CorDecompressorComponentDispatch, resources);
    const int32_t status = SVOpenComponent(c, instance);
    if (status == 0) open.push_back(*instance);
    return status;
  }
  // The cast holds only for instances whose component uses CorDecompressorComponentDispatch, which
  // is what openType registers. It lets a test read the fields behind an instance that it
  // otherwise drives through selectors.
  CorDecompressor* objectOf(SVComponentInstance i) {
    return static_cast<CorDecompressor*>(SVGetComponentInstanceStorage(i));
  }
  // A gtest ASSERT cannot be used in a function that returns a value, so a failed open is recorded
  // with EXPECT and null comes back.
  CorDecompressor* openObject(OSType subtype) {
    SVComponentInstance i = nullptr;
    EXPECT_EQ(openType(subtype, &i), 0);
    return i ? objectOf(i) : nullptr;
  }

  // One table is shared by all registrations a test makes, and the fixture holds a reference to it
  // until the test ends.
  std::shared_ptr<SVResourceTable> resources;
  // Filled by openType and emptied of live instances by TearDown; a test must not close one of
  // these itself, or it would be closed twice.
  std::vector<SVComponentInstance> open;
};

TEST_F(CorDecompressorTest, SelectorTableMatchesTheLayouts) {
  // The comparison is by position as well as by value, so a selector added to the table needs its
  // place in the ascending list below.
  const std::vector<int16_t> handled = ComponentCheckTableLayouts(CorDecompressor::kSelectorTable);
  const std::vector<int16_t> expected = {-4,    -3,    -2,    -1,    0x00,  0x28,  0x29,
                                         0x36,  0x3D,  0x3E,  0x3F,  0x40,  0x41,  0x42,
                                         0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206};
  EXPECT_EQ(handled, expected);
  SVComponentInstance i = nullptr;
  ASSERT_EQ(openType(SVFourCC("crcn"), &i), 0);
  // These negative selectors are answered with an error by the component and are not passed on,
  // unlike the unknown positive selector 0x10 further down.
  for (int16_t s : {-8, -7, -6, -5}) EXPECT_EQ(SVCallComponentSelector(i, s), kSVBadComponentSelector);
  EXPECT_EQ(SVCallComponentVersion(i), 0x20107);
  // An unknown selector goes to the base decompressor.
  HVBaseDecompressorStateOf(objectOf(i)->delegate)->answers.push_back({0x10, 77});
  // Selector 0x10 is absent from the expected list above, so the scripted 77 can only have come
  // from the delegate.
  EXPECT_EQ(SVCallComponentSelector(i, 0x10), 77);
  EXPECT_EQ(SVCallComponentCanDo(i, 0x05), 1);  // the base serves pre-decompress
  // Can-do is answered for both layers together: 0x05 is missing from the component's own table
  // and still gives 1, while 0x07 gives 0.
  EXPECT_EQ(SVCallComponentCanDo(i, 0x07), 0);
}

TEST_F(CorDecompressorTest, OpenBySubtype) {
  // The last row is a subtype the component does not know. Its open must fail with -2005, and its
  // codecInfoID is not looked at.
  struct Row {
    const char* subtype;
    int32_t status;
    int32_t codecInfoID;
  } rows[] = {{"crch", 0, 257}, {"crcn", 0, 258}, {"crcs", 0, 259},  {"crco", 0, 260},
              {"cr4h", 0, 261}, {"cr4x", 0, 262}, {"avc1", -2005, 0}};
  for (const Row& row : rows) {
    SVComponentInstance i = nullptr;
    // SVFourCC takes a reference to an array of five characters, four letters and the terminating
    // zero, so the pointer is cast back to that shape. The string must therefore be exactly four
    // characters long.
    const OSType t = SVFourCC(*reinterpret_cast<const char(*)[5]>(row.subtype));
    ASSERT_EQ(openType(t, &i), row.status) << row.subtype;
    if (row.status == 0) {
      EXPECT_EQ(objectOf(i)->codecInfoID, row.codecInfoID);
      HVCodecInfo info;
      EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecGetCodecInfoSelect, &info), 0);
      EXPECT_GT(info.typeName[0], 0);
    }
  }
  // The refused 'avc1' open must add nothing here, not even a base decompressor opened on the way:
  // 6 x 2 + 0 = 12.
  EXPECT_EQ(SVCountOpenInstances(), 12);  // six components, six base decompressors
}

TEST_F(CorDecompressorTest, FirstOpenNeedsTheVectorUnit) {
  // Two separate answers mean no vector unit: a query that returns an error, here 2, and a query
  // that succeeds but stores zero. Both the status and the value have to be tested.
  EXPECT_FALSE(CorHasVectorUnitFrom([](const char*, void*, size_t*) { return 2; }));
  EXPECT_FALSE(CorHasVectorUnitFrom([](const char*, void* out, size_t* size) {
    *static_cast<int32_t*>(out) = 0;
    *size = 4;
    return 0;
  }));
  // No query is injected at this point, so this line expects the machine running the tests to have
  // a vector unit.
  EXPECT_TRUE(CorHasVectorUnit());
  CorSetVectorUnitQueryForTesting([](const char*, void*, size_t*) { return 2; });
  SVComponentInstance i = nullptr;
  EXPECT_EQ(openType(SVFourCC("crcn"), &i), -2097);
  // The check fails the open as a whole, so neither the component nor a base decompressor may
  // remain open.
  EXPECT_EQ(SVCountOpenInstances(), 0);
  CorSetVectorUnitQueryForTesting(nullptr);
  // The earlier failure is not remembered: with the default query back, the next open checks again
  // and succeeds.
  EXPECT_EQ(openType(SVFourCC("crcn"), &i), 0);
  // Once the check passed it is not made again.
  CorSetVectorUnitQueryForTesting([](const char*, void*, size_t*) { return 2; });
  // The failing query is still installed here, so success proves that it was not consulted. This
  // memory outlasts the instance, which is why SetUp calls resetFirstOpenForTesting.
  EXPECT_EQ(openType(SVFourCC("crcn"), &i), 0);
}

// The fields up to singleField are the input: coded size, destination format and rectangle,
// accuracy. The last three are the expected decode mode and the buffer size that preflight asks
// for.
struct PreflightRow {
  const char* name;
  OSType codecType;
  int32_t cw, ch;
  OSType format;
  int32_t dw, dh;
  uint32_t accuracy;
  bool singleField;
  int32_t mode;
  int32_t width, height;
};

// One preflight of a cw x ch stream into a dw x dh rectangle of format.
struct Preflight {
  // The parameter block points at the sibling members desc, map, caps and list. A copy of this
  // struct would still point into the object it was copied from, so use it in place and keep it
  // alive while its results are read.
  HVImageDescription desc;
  HVPixMap map;
  HVCodecCapabilities caps;
  SVHandle list = nullptr;
  HVDecompressParams params;
  Preflight(int32_t cw, int32_t ch, OSType format, int32_t dw, int32_t dh, uint32_t accuracy = 1024,
            bool singleField = false) {
    desc.width = int16_t(cw);
    desc.height = int16_t(ch);
    map.pixelFormat = format;
    params.imageDescription = &desc;
    params.destinationPixMap = &map;
    // The rectangle is ordered top, left, bottom, right, so the height comes before the width.
    params.destinationRect = {0, 0, int16_t(dh), int16_t(dw)};
    params.accuracy = accuracy;
    params.requestedSingleField = singleField;
    params.capabilities = &caps;
    params.wantedDestinationPixelTypes = &list;
  }
  // This calls the object directly and not through a selector. Results land in params, caps and
  // list, and in fields of the decompressor.
  int32_t run(CorDecompressor* d) { return d->preflight(&params); }
};

TEST_F(CorDecompressorTest, PreflightChoosesTheDecodeMode) {
  const OSType crcn = SVFourCC("crcn"), cr4h = SVFourCC("cr4h");
  // Both the rectangle and the accuracy can reduce the decode. With the full rectangle, accuracy
  // 512 keeps mode 1, 300 gives mode 6 and 256 gives mode 7, the last two at 960x540. A 960x540
  // rectangle gives mode 6 at accuracy 600 and mode 7 at 100. A single field halves the height
  // alone, 1920x540. The v210, BGRA and b64a rows stay at the coded size even when the rectangle
  // is smaller.
  const PreflightRow rows[] = {
      {"full", crcn, 1920, 1080, kCorPixel2vuy, 1920, 1080, 1024, false, 1, 1920, 1080},
      {"half by rect", crcn, 1920, 1080, kCorPixel2vuy, 960, 540, 600, false, 6, 960, 540},
      {"half low accuracy", crcn, 1920, 1080, kCorPixel2vuy, 960, 540, 100, false, 7, 960, 540},
      {"quarter", crcn, 1920, 1080, kCorPixel2vuy, 480, 270, 600, false, 9, 480, 270},
      {"accuracy 300", crcn, 1920, 1080, kCorPixelY408, 1920, 1080, 300, false, 6, 960, 540},
      {"accuracy 256", crcn, 1920, 1080, kCorPixelR408, 1920, 1080, 256, false, 7, 960, 540},
      {"accuracy 512", crcn, 1920, 1080, kCorPixelR408, 1920, 1080, 512, false, 1, 1920, 1080},
      {"single field", crcn, 1920, 1080, kCorPixel2vuy, 1920, 1080, 1024, true, 2, 1920, 540},
      {"single field v210", crcn, 1920, 1080, kCorPixelV210, 1920, 1080, 1024, true, 1, 1920, 1080},
      {"v210 not reduced", crcn, 1920, 1080, kCorPixelV210, 960, 540, 100, false, 1, 1920, 1080},
      {"4444 into BGRA", cr4h, 1920, 1080, kCorPixelBGRA, 960, 540, 100, false, 1, 1920, 1080},
      {"422 into BGRA", crcn, 1920, 1080, kCorPixelBGRA, 960, 540, 100, false, 1, 1920, 1080},
      {"4444 into y408", cr4h, 1920, 1080, kCorPixelY408, 960, 540, 600, false, 6, 960, 540},
      {"b64a", crcn, 1920, 1080, kCorPixelB64a, 480, 270, 100, false, 1, 1920, 1080},
  };
  for (const PreflightRow& row : rows) {
    SCOPED_TRACE(row.name);
    CorDecompressor* d = openObject(row.codecType);
    Preflight p(row.cw, row.ch, row.format, row.dw, row.dh, row.accuracy, row.singleField);
    ASSERT_EQ(p.run(d), 0);
    EXPECT_EQ(d->decodeMode, row.mode);
    EXPECT_EQ(p.params.requestedBufferWidth, row.width);
    EXPECT_EQ(p.params.requestedBufferHeight, row.height);
    // The buffer size flags are expected only when the wanted size differs from the coded one. The
    // full row has 1920x1080 on both sides and wants none of them; the single field row wants
    // 1920x540 and needs all bits of the mask.
    const bool differs = row.width != row.cw || row.height != row.ch;
    EXPECT_EQ(p.caps.flags & kHVCodecRequestsBufferSizeFlags, differs ? kHVCodecRequestsBufferSizeFlags : 0);
    // Minimum band and band step both equal the buffer height, so the whole picture is handed over
    // as one band.
    EXPECT_EQ(p.caps.bandMin, row.height);
    EXPECT_EQ(p.caps.bandInc, row.height);
    // The host receives the very handle the decompressor keeps, not a copy of it.
    EXPECT_EQ(p.list, d->pixelFormatList);
  }
}

TEST_F(CorDecompressorTest, UpscalerForThreeQuarterWidthStreams) {
  CorDecompressor::setUpscalerLookupForTesting(testUpscalers);
  // A routine is chosen when the destination is 4/3 as wide as the stream and equally high: 1440 x
  // 4 / 3 = 1920 and 960 x 4 / 3 = 1280. The requested width is then the destination's, otherwise
  // the coded one. The kCorPixelR4fl row is null because the lookup has no routine for it. The
  // last two rows use 2vuy, for which the lookup has one, so their null comes from the size rules.
  struct Row {
    OSType format;
    int32_t cw, dw, dh;
    CorUpscaleRoutine expected;
    int32_t width;
  } rows[] = {
      {kCorPixel2vuy, 1440, 1920, 1080, upscaleA, 1920}, {kCorPixelV216, 1440, 1920, 1080, upscaleB, 1920},
      {kCorPixelBGRA, 1440, 1920, 1080, upscaleC, 1920}, {kCorPixelY408, 1440, 1920, 1080, upscaleC, 1920},
      {kCorPixelB64a, 1440, 1920, 1080, upscaleD, 1920}, {kCorPixelY416, 1440, 1920, 1080, upscaleE, 1920},
      {kCorPixelR4fl, 1440, 1920, 1080, nullptr, 1440},  {kCorPixel2vuy, 960, 1280, 1080, upscaleA, 1280},
      {kCorPixel2vuy, 1440, 1920, 1000, nullptr, 1440},  // heights differ
      {kCorPixel2vuy, 720, 960, 1080, nullptr, 720},     // narrower than 960
  };
  for (const Row& row : rows) {
    CorDecompressor* d = openObject(SVFourCC("crcn"));
    Preflight p(row.cw, 1080, row.format, row.dw, row.dh);
    ASSERT_EQ(p.run(d), 0);
    EXPECT_EQ(d->upscaler, row.expected) << row.format;
    EXPECT_EQ(p.params.requestedBufferWidth, row.width) << row.format;
  }
  // Without an injected lookup the decoder's own 4:3 routines are chosen.
  CorDecompressor::setUpscalerLookupForTesting(nullptr);
  CorDecompressor* d = openObject(SVFourCC("crcn"));
  Preflight p(1440, 1080, kCorPixel2vuy, 1920, 1080);
  ASSERT_EQ(p.run(d), 0);
  EXPECT_EQ(d->upscaler, &CorUpscale43_2vuy);
  EXPECT_EQ(p.params.requestedBufferWidth, 1920);
  // The same object is preflighted again with a format that has no routine, so the choice made by
  // the first preflight must be cleared and not carried over.
  Preflight q(1440, 1080, kCorPixelR4fl, 1920, 1080);
  ASSERT_EQ(q.run(d), 0);
  EXPECT_EQ(d->upscaler, nullptr);
}

// A frame of DC blocks (the decoder's model picture) of the given size.
std::vector<uint8_t> dcFrame(int32_t width, int32_t height, CorTestFrameRecipe* recipeOut = nullptr,
                             CorDcModel* modelOut = nullptr) {
  // The optional outputs are copied after the model has been installed in the recipe. A caller
  // needs both together to ask the model for the expected pixels of this very frame.
  CorTestFrameRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  CorDcModel model;
  model.install(recipe);
  if (recipeOut) *recipeOut = recipe;
  if (modelOut) *modelOut = model;
  return CorBuildTestFrame(recipe);
}

std::vector<OSType> listOf(SVHandle h) {
  // The count comes from the handle's size, four bytes per entry, so terminating and unused zero
  // entries are part of the result. Callers have to trim or drop them.
  std::vector<OSType> list(SVGetHandleSize(h) / 4);
  std::memcpy(list.data(), SVHandleData(h), list.size() * 4);
  return list;
}

TEST_F(CorDecompressorTest, DestinationPixelFormatLists) {
  // The first four rows show three rules. A 4:4:4:4 list gains the destination format as an extra
  // entry when it lacks it, as with v210. If the format is already listed, as BGRA is, that slot
  // stays zero and the list ends in two zeros. The compositing host gets the short list, but only
  // for the destinations b64a and 32; with 2vuy it gets the usual 4:2:2 list.
  struct Row {
    OSType codecType;
    OSType destination;
    const char* host;
    std::vector<OSType> expected;
  } rows[] = {
      {SVFourCC("crch"),
       kCorPixel2vuy,
       "",
       {kCorPixel2vuy, kCorPixelV210, kCorPixelV216, kCorPixelY416, kCorPixelY408, kCorPixelR408,
        kCorPixelV408, kCorPixelR4fl, kCorPixelB64a, 0}},
      {SVFourCC("cr4x"),
       kCorPixelV210,
       "",
       {kCorPixelB64a, kCorPixelN302, kCorPixelR10k, 32, kCorPixelBGRA, kCorPixelY416, kCorPixelY408,
        kCorPixelR408, kCorPixelV408, kCorPixelR4fl, kCorPixelV210, 0}},
      {SVFourCC("cr4h"),
       kCorPixelBGRA,
       "",
       {kCorPixelB64a, kCorPixelN302, kCorPixelR10k, 32, kCorPixelBGRA, kCorPixelY416, kCorPixelY408,
        kCorPixelR408, kCorPixelV408, kCorPixelR4fl, 0, 0}},
      {SVFourCC("crcn"), kCorPixelB64a, kCorCompositingApplicationIdentifier, {kCorPixelB64a, 32, 0}},
      {SVFourCC("crcn"), 32, kCorCompositingApplicationIdentifier, {kCorPixelB64a, 32, 0}},
      {SVFourCC("crcn"),
       kCorPixel2vuy,
       kCorCompositingApplicationIdentifier,
       {kCorPixel2vuy, kCorPixelV210, kCorPixelV216, kCorPixelY416, kCorPixelY408, kCorPixelR408,
        kCorPixelV408, kCorPixelR4fl, kCorPixelB64a, 0}},
  };
  for (const Row& row : rows) {
    CorDecompressor::setHostBundleIdentifierForTesting(row.host);
    CorDecompressor* d = openObject(row.codecType);
    Preflight p(64, 32, row.destination, 64, 32);
    ASSERT_EQ(p.run(d), 0);
    std::vector<OSType> list = listOf(d->pixelFormatList);
    // The list is cut, or filled up with zeros, to the length of the expected row, so entries
    // beyond that row are not compared. Each expected row includes its closing zero to prove where
    // the list ends.
    list.resize(row.expected.size());
    EXPECT_EQ(list, row.expected);
  }
  // Every profile gets its family's list; a codec type of no profile gets none.
  CorDecompressor::setHostBundleIdentifierForTesting("");
  for (const char* type : {"crch", "crcn", "crcs", "crco", "cr4h", "cr4x"}) {
    const OSType t = SVFourCC(*reinterpret_cast<const char(*)[5]>(type));
    CorDecompressor* d = openObject(t);
    Preflight p(64, 32, kCorPixelB64a, 64, 32);
    ASSERT_EQ(p.run(d), 0) << type;
    // The second entry is enough to tell the families apart: N302 follows b64a in the 4:4:4:4
    // list, and v210 follows 2vuy in the 4:2:2 list.
    EXPECT_EQ(listOf(d->pixelFormatList)[1], CorIs4444Profile(t) ? kCorPixelN302 : kCorPixelV210) << type;
  }
  CorDecompressor* d = openObject(SVFourCC("crcn"));
  // The type is overwritten after opening because a component with this subtype cannot be opened
  // at all. This is the way to reach preflight's own refusal.
  d->codecType = SVFourCC("avc1");
  Preflight p(64, 32, kCorPixel2vuy, 64, 32);
  EXPECT_EQ(p.run(d), kHVCodecErr);
}

TEST_F(CorDecompressorTest, GammaTables) {
  // Levels are 16.16 fixed point: 0x23333 is about 2.2, 0x1CCCC about 1.8 and 0x238E4 about 2.222.
  // A destination of 0 takes the system's level, about 1.8 for minor 5, so the exponent is 2.2 /
  // 1.8 = 1.222; for minor 8 no table is made. The 2.222 source is treated as 2.2 and gives the
  // same exponent. A destination of -1 makes no table, and 2vuy cannot be matched.
  struct Row {
    int32_t minor;  // system 10.minor
    SVFixed source, destination;
    OSType format;
    int32_t canMatch;
    bool active;
    double exponent;
  } rows[] = {
      {5, 0x23333, 0, 32, 1, true, 2.2 / (0x1CCCC / 65536.0)},
      {5, 0x238E4, 0, kCorPixelBGRA, 1, true, 2.2 / (0x1CCCC / 65536.0)},
      {8, 0x23333, 0, 32, 1, false, 0},
      {5, 0x23333, -1, 32, 1, false, 0},
      {8, 0x1CCCC, 0x23333, 32, 1, true, (0x1CCCC / 65536.0) / (0x23333 / 65536.0)},
      {5, 0x23333, 0, kCorPixel2vuy, 0, false, 0},
  };
  for (const Row& row : rows) {
    SVSetSystemVersionForTesting(10, row.minor, 0);
    // The system version is cached, so the cache must be dropped after each change, or later rows
    // would run with the version of an earlier one.
    CorResetSystemVersionCacheForTesting();
    CorDecompressor* d = openObject(SVFourCC("crcn"));
    // No preflight runs in this test, so the field that selects the table's format is set by hand.
    d->destinationFormat = row.format;
    // Starting from -1 makes a missing write visible, since the expected values are 0 and 1.
    int32_t canMatch = -1;
    ASSERT_EQ(d->requestGammaLevel(row.source, row.destination, &canMatch), 0);
    EXPECT_EQ(canMatch, row.canMatch);
    EXPECT_EQ(d->gammaActive != 0, row.active);
    if (row.active) {
      EXPECT_EQ(d->gammaTableFormat, row.format);
      int mismatches = 0;
      for (int i = 0; i < 4096; ++i) {
        // The table takes a 12-bit index to an 8-bit value, rounded to nearest. With exponent
        // 1.222, index 2048 gives 255 x 0.4288 = 109.3, stored as 109. Differences are counted so
        // that a wrong table reports one failure and not thousands.
        const int expected = int(std::floor(255.0 * std::pow(i / 4095.0, row.exponent) + 0.5));
        mismatches += d->gammaTable[i] != expected;
      }
      EXPECT_EQ(mismatches, 0);
      EXPECT_EQ(d->gammaTable[0], 0);
      EXPECT_EQ(d->gammaTable[4095], 255);
    }
  }
  CorDecompressor* d = openObject(SVFourCC("crcn"));
  // The can-match pointer is optional; null must be accepted.
  EXPECT_EQ(d->requestGammaLevel(0x23333, 0x23333, nullptr), 0);
}

TEST_F(CorDecompressorTest, SourceGammaAndChunkSizes) {
  // Matrix 1 and 7 give about 2.222 and matrix 6 gives about 2.2, with the height making no
  // difference in these rows. For matrix 2 the height decides: 720 lines give the higher level and
  // 719 the lower.
  struct GammaRow {
    uint16_t matrix;
    int32_t height;
    SVFixed expected;
  } gammas[] = {
      {1, 480, 0x238E4}, {2, 720, 0x238E4}, {2, 719, 0x23333}, {6, 1080, 0x23333}, {7, 1080, 0x238E4}};
  for (const GammaRow& row : gammas) {
    CorDecompressor* d = openObject(SVFourCC("crcn"));
    d->colorInfo.matrix = row.matrix;
    d->codedHeight = row.height;
    SVFixed g = 0;
    ASSERT_EQ(d->getSourceDataGammaLevel(&g), 0);
    EXPECT_EQ(g, row.expected);
  }
  // The chunk doubles once the picture exceeds 720x576: for 'crcn' a width of 720 gives 0x200000
  // and 721 gives 0x400000. 'crco' uses half of those sizes. Without a description the larger size
  // is returned; the dimensions in that row are never passed on.
  struct ChunkRow {
    const char* type;
    int32_t width, height;
    bool description;
    int32_t chunk;
  } chunks[] = {{"crcn", 720, 576, true, 0x200000},    {"crcn", 721, 576, true, 0x400000},
                {"crcn", 1920, 1080, false, 0x400000}, {"crco", 720, 576, true, 0x100000},
                {"crco", 1920, 1080, true, 0x200000},  {"cr4x", 1920, 1080, true, 0x400000}};
  for (const ChunkRow& row : chunks) {
    CorDecompressor* d = openObject(SVFourCC(*reinterpret_cast<const char(*)[5]>(row.type)));
    HVImageDescription desc;
    desc.width = int16_t(row.width);
    desc.height = int16_t(row.height);
    int32_t chunk = 0, alignment = 0;
    ASSERT_EQ(
        d->getPreferredChunkSizeAndAlignment(row.description ? &desc : nullptr, 0, 0, &chunk, &alignment), 0);
    EXPECT_EQ(chunk, row.chunk) << row.type << row.width;
    EXPECT_EQ(alignment, 512);
  }
}

TEST_F(CorDecompressorTest, AlphaFrameOption) {
  SVComponentInstance i = nullptr;
  ASSERT_EQ(openType(SVFourCC("cr4h"), &i), 0);
  HVFrameOptionsRef options = nullptr;
  ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsCreateSelect, &options), 0);
  // The reference is the constant 1, a token and not an address, so it must not be dereferenced.
  // The option itself is kept in the decompressor, as the skipAlpha checks below show.
  EXPECT_EQ(options, reinterpret_cast<HVFrameOptionsRef>(uintptr_t(1)));
  OSType type = 0;
  uint32_t size = 0, flags = 0;
  const OSType keyG = SVFourCC("KeyG"), alph = SVFourCC("alph");
  ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsGetPropertyInfoSelect, options, keyG,
                                    alph, &type, &size, &flags),
            0);
  EXPECT_EQ(type, SVFourCC("ui32"));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(flags, 2u);
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsGetPropertyInfoSelect, options, keyG,
                                    SVFourCC("acur"), &type, &size, &flags),
            kHVPropertyNotSupportedErr);
  uint32_t value = 0;
  uint32_t used = 0;
  // The property can be described and set but not read back: the get call is refused for 'alph'
  // although the info call has just reported it.
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsGetPropertySelect, options, keyG,
                                    alph, uint32_t(4), &value, &used),
            kHVPropertyNotSupportedErr);
  auto set = [&](uint32_t bytes, const void* v, OSType id) {
    return SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsSetPropertySelect, options, keyG, id,
                                   bytes, v);
  };
  CorDecompressor* d = objectOf(i);
  // The stored flag is the inverse of the option: value is still 0 here, meaning no alpha wanted,
  // and skipAlpha becomes 1.
  EXPECT_EQ(set(4, &value, alph), 0);
  EXPECT_EQ(d->skipAlpha, 1);
  value = 3;
  // A wrong size is refused before anything is stored. Had the 3 been taken, skipAlpha would have
  // dropped to 0, so the unchanged 1 on the next line proves the refusal.
  EXPECT_EQ(set(2, &value, alph), kHVPropertyValueSizeErr);
  EXPECT_EQ(d->skipAlpha, 1);
  EXPECT_EQ(set(4, nullptr, alph), kSVParamErr);
  EXPECT_EQ(set(4, &value, SVFourCC("frst")), kHVPropertyNotSupportedErr);
  // Any non-zero value is meant as on, not just 1; the 3 now clears skipAlpha.
  EXPECT_EQ(set(4, &value, alph), 0);
  EXPECT_EQ(d->skipAlpha, 0);
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsDisposeSelect, options), 0);
  HVFrameOptionsRef copy = nullptr;
  EXPECT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsCopySelect, options, &copy), 0);
}

// Decodes one frame through the host calls into a destination of the given
// size and row bytes; answers the band's status.
struct HostDecode {
  // The status of pre-decompress if that call fails, since the band is not attempted then.
  int32_t status = 0;
  std::vector<uint8_t> pixels;
};

HostDecode decodeThroughComponent(SVComponentInstance i, const std::vector<uint8_t>& frame, int32_t cw,
                                  int32_t ch, OSType format, int32_t dw, int32_t dh, int32_t rowBytes,
                                  uint32_t accuracy = 1024, uint8_t canary = 0xA5) {
  HostDecode out;
  // The buffer is filled with a known byte, so a test can tell which bytes the decode left alone.
  // It gets its final size before its address goes into the map, and must not be resized
  // afterwards.
  out.pixels.assign(size_t(rowBytes) * size_t(dh), canary);
  HVImageDescription desc;
  // The description names 'crcn' for every stream, including the 4:4:4:4 ones; the tests vary the
  // subtype of the opened instance instead.
  desc.cType = SVFourCC("crcn");
  desc.width = int16_t(cw);
  desc.height = int16_t(ch);
  HVPixMap map;
  map.baseAddr = out.pixels.data();
  map.rowBytes = rowBytes;
  map.bounds = {0, 0, int16_t(dh), int16_t(dw)};
  map.pixelFormat = format;
  HVCodecCapabilities caps;
  HVDecompressParams params;
  params.imageDescription = &desc;
  params.data = frame.data();
  params.bufferSize = int32_t(frame.size());
  params.destinationPixMap = &map;
  params.destinationRect = {0, 0, int16_t(dh), int16_t(dw)};
  params.accuracy = accuracy;
  params.capabilities = &caps;
  out.status = SVCallComponentSelector(i, kHVImageCodecPreDecompressSelect, &params);
  // The band call uses the parameter block that pre-decompress has filled in, so the order is
  // fixed and a failed first call ends the attempt.
  if (out.status == 0) out.status = SVCallComponentSelector(i, kHVImageCodecBandDecompressSelect, &params);
  return out;
}

TEST_F(CorDecompressorTest, DrawBandEqualsTheDecoderByteForByte) {
  struct Row {
    OSType format;
    int32_t width, height;
    int32_t rowBytes;  // 0: tight
    uint32_t accuracy;
    uint32_t mode;
  } rows[] = {
      {kCorPixel2vuy, 64, 32, 0, 1024, 1},   {kCorPixelY408, 64, 32, 0, 1024, 1},
      {kCorPixel2vuy, 60, 30, 0, 1024, 1},  // rows shorter than the decoder's: through the scratch rows
      {kCorPixel2vuy, 64, 32, 256, 1024, 1}, {kCorPixelY408, 60, 30, 0, 1024, 1},
      {kCorPixel2vuy, 64, 32, 0, 300, 6},  // half size into our own buffer of the base decompressor
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " mode " << row.mode);
    CorTestFrameRecipe recipe;
    CorDcModel model;
    const auto frame = dcFrame(row.width, row.height, &recipe, &model);
    SVComponentInstance i = nullptr;
    ASSERT_EQ(openType(SVFourCC("crcn"), &i), 0);
    const int32_t bpp = HVBytesPerPixel(row.format);
    const int32_t rowBytes = row.rowBytes ? row.rowBytes : row.width * bpp;
    HostDecode got = decodeThroughComponent(i, frame, row.width, row.height, row.format, row.width,
                                            row.height, rowBytes, row.accuracy);
    ASSERT_EQ(got.status, 0);

    // The same frame straight through the decoder.
    const int32_t w = row.mode == 6 ? row.width / 2 : row.width;
    const int32_t h = row.mode == 6 ? row.height / 2 : row.height;
    // The decoder writes whole 16-pixel blocks, so its rows are rounded up. A width of 60 becomes
    // (60 + 15) / 16 x 16 = 64 pixels, or 128 bytes in 2vuy, while the host's tight row has 120.
    // That gap is what sends the 60x30 rows through the scratch rows.
    const int64_t decoderRowBytes = int64_t((w + 15) / 16) * 16 * bpp;
    std::vector<uint8_t> direct(size_t(decoderRowBytes) * size_t(h), 0xA5);
    CorDecoder decoder(1);
    CorDestImage dest;
    dest.baseAddress = direct.data();
    dest.bytesPerRow = decoderRowBytes;
    dest.pixelFormat = row.format;
    dest.width = w;
    dest.height = h;
    const CorDataSegment segment{frame.data(), frame.size(), nullptr};
    // On success the decoder returns the number of bytes it consumed, which here is the entire
    // frame.
    ASSERT_EQ(decoder.decodeFrame(&segment, &dest, row.mode, false, nullptr), int32_t(frame.size()));
    if (row.mode == 1) {
      // Rows are compared one at a time over the visible pixels, because the two buffers can have
      // different strides and the padding need not agree.
      for (int32_t y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(&got.pixels[size_t(y) * rowBytes], &direct[size_t(y * decoderRowBytes)],
                              size_t(w * bpp)),
                  0)
            << "row " << y;
      // And the expected pictures of the model, for full-size rows.
      if (rowBytes >= decoderRowBytes) {
        const auto expected = model.expect(recipe, 1, row.format, w, h, rowBytes, 0xA5);
        EXPECT_EQ(CorFirstMismatch(expected, got.pixels), -1);
      }
    } else {
      // In mode 6 the 64x32 picture is decoded at 32x16, which does not fit the host's rectangle.
      // The base decompressor supplies the buffer, so the decoded pixels are looked for there and
      // not in the host's pixels.
      auto* base = HVBaseDecompressorStateOf(objectOf(i)->delegate);
      ASSERT_EQ(base->bufferWidth, w);
      // The base rounds its rows to 16 bytes, whereas the decoder rounds to 16 pixels. For 32
      // pixels of 2vuy both come to 64 bytes, but the strides are worked out separately.
      const int32_t ownRowBytes = int32_t((HVRowBytesFor(row.format, w) + 15) / 16 * 16);
      for (int32_t y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(&base->ownBuffer[size_t(y) * ownRowBytes], &direct[size_t(y * decoderRowBytes)],
                              size_t(w * bpp)),
                  0)
            << "row " << y;
    }
  }
}

void* failingAlloc(size_t) { return nullptr; }

TEST_F(CorDecompressorTest, DecodeFailuresReachTheHost) {
  const auto frame = dcFrame(64, 32);
  SVComponentInstance i = nullptr;
  ASSERT_EQ(openType(SVFourCC("crcn"), &i), 0);
  // Damaged data: the decoder refuses the frame.
  std::vector<uint8_t> junk(frame.size(), 0x5A);
  EXPECT_EQ(decodeThroughComponent(i, junk, 64, 32, kCorPixel2vuy, 64, 32, 128).status, kHVCodecBadDataErr);
  std::vector<uint8_t> cut(frame.begin(), frame.begin() + 20);
  EXPECT_EQ(decodeThroughComponent(i, cut, 64, 32, kCorPixel2vuy, 64, 32, 128).status, kHVCodecBadDataErr);
  // Status mapping of every decoder result.
  EXPECT_EQ(CorDecodeStatusFromResult(1234), 0);
  EXPECT_EQ(CorDecodeStatusFromResult(kCorRefusedFrame), kHVCodecBadDataErr);
  EXPECT_EQ(CorDecodeStatusFromResult(kCorNoStoreKernels), kHVCodecErr);
  EXPECT_EQ(CorDecodeStatusFromResult(kCorRefusedArgument), kHVCodecErr);
  // A destination with no store kernels (yuvs is not a Corlen destination).
  EXPECT_EQ(decodeThroughComponent(i, frame, 64, 32, kCorPixelYuvs, 64, 32, 128).status, kHVCodecErr);
  // Allocation failure inside the decode.
  CorSetAllocHookForTesting(failingAlloc);
  // The status is saved first and checked after the hook has been removed, because the hook
  // applies to the whole process and would also fail the decode that follows.
  const int32_t status = decodeThroughComponent(i, frame, 64, 32, kCorPixel2vuy, 64, 32, 128).status;
  CorSetAllocHookForTesting(nullptr);
  EXPECT_EQ(status, kSVMemFullErr);
  // The good frame still decodes.
  EXPECT_EQ(decodeThroughComponent(i, frame, 64, 32, kCorPixel2vuy, 64, 32, 128).status, 0);
}

TEST_F(CorDecompressorTest, BandArgumentsThatCannotBeServed) {
  CorDecompressor* d = openObject(SVFourCC("crcn"));
  HVSubCodecCapabilities caps;
  ASSERT_EQ(d->initialize(&caps), 0);
  // The record size is what the host must provide as userDecompressRecord: four 32-bit fields, 16
  // bytes, as read back below.
  EXPECT_EQ(caps.decompressRecordSize, 16);
  EXPECT_EQ(caps.canAsync, 1);
  EXPECT_EQ(caps.reservedFlag19, 1);
  uint8_t user[16] = {};
  HVPixMap map;
  map.pixelFormat = kCorPixel2vuy;
  HVDecompressParams params;
  params.destinationPixMap = &map;
  params.bufferSize = 99;
  params.destinationRect = {0, 0, 20, 30};
  HVDecompressRecord record;
  record.userDecompressRecord = user;
  // A data procedure would deliver the frame piecemeal. beginBand refuses any record that has one,
  // so drawBand can count on the frame being present in full.
  record.dataProcRecord.proc = [](void**, int32_t, void*) -> int32_t { return 0; };
  EXPECT_EQ(d->beginBand(&params, &record, 0), kHVCodecUnimplementedErr);
  record.dataProcRecord.proc = nullptr;
  ASSERT_EQ(d->beginBand(&params, &record, 0), 0);
  EXPECT_EQ(record.frameType, 1);
  int32_t fields[4];
  // beginBand leaves the per-band facts in the user record in a fixed order: buffer size, pixel
  // format, width, height. The rectangle {0, 0, 20, 30} is top, left, bottom, right, hence width
  // 30 before height 20.
  std::memcpy(fields, user, 16);
  EXPECT_EQ(fields[0], 99);
  EXPECT_EQ(uint32_t(fields[1]), kCorPixel2vuy);
  EXPECT_EQ(fields[2], 30);
  EXPECT_EQ(fields[3], 20);
  // Zero row bytes cannot describe a destination, so drawBand must reject the record.
  record.rowBytes = 0;
  EXPECT_EQ(d->drawBand(&record), kSVParamErr);
}

}  // namespace

namespace {

// Every cell of preflight (destination rectangle and accuracy) for every
// destination of the 4:2:2 list: the formats with kernels at every level pair
// decode through draw band at any size; the full-size-only ones keep the coded
// size, so a smaller rectangle is refused (codec error, destination untouched).
// No byte past the buffer the band was given is written.
TEST_F(CorDecompressorTest, EveryPreflightCellDecodes) {
  const auto frame = dcFrame(128, 64);
  SVComponentInstance i = nullptr;
  ASSERT_EQ(openType(SVFourCC("crch"), &i), 0);
  for (OSType format : {kCorPixel2vuy, kCorPixelV210, kCorPixelV216, kCorPixelY416, kCorPixelY408,
                        kCorPixelR408, kCorPixelV408, kCorPixelR4fl, kCorPixelB64a}) {
    for (int32_t divisor : {1, 2, 4}) {
      for (uint32_t accuracy : {100u, 300u, 600u, 1024u}) {
        SCOPED_TRACE(testing::Message() << format << " /" << divisor << " accuracy " << accuracy);
        const int32_t dw = 128 / divisor, dh = 64 / divisor;
        const int32_t rowBytes = int32_t(HVRowBytesFor(format, dw));
        HostDecode got = decodeThroughComponent(i, frame, 128, 64, format, dw, dh, rowBytes, accuracy);
        // These three formats can be decoded at reduced size, so a smaller rectangle is served for
        // them. The others are tested at full size and, for divisors 2 and 4, for a clean refusal.
        const bool reducible = format == kCorPixel2vuy || format == kCorPixelY408 || format == kCorPixelR408;
        if (!reducible && divisor > 1) {
          EXPECT_EQ(got.status, kHVCodecErr);
          // The refusal must come before any pixel is stored, so every byte still has the fill
          // value.
          EXPECT_EQ(got.pixels, std::vector<uint8_t>(got.pixels.size(), 0xA5));
          continue;
        }
        EXPECT_EQ(got.status, 0);
        auto* base = HVBaseDecompressorStateOf(objectOf(i)->delegate);
        // The host's memory is used directly only if the wanted buffer matches the rectangle. For
        // 2vuy with divisor 1 and accuracy 300 the buffer is 64x32 against a 128x64 rectangle, so
        // the base decompressor's own buffer is used.
        const bool own = base->bufferWidth != dw || base->bufferHeight != dh;
        if (own) {
          EXPECT_FALSE(base->ownBuffer.empty());
        } else {
          EXPECT_NE(got.pixels[0], 0xA5);
        }
      }
    }
  }
}

}  // namespace

namespace {

// A 4:4:4:4 frame with translucent alpha made by the encoder from a 64x32
// 'ARGB' (8-bit alpha) or 'y416' (16-bit alpha) source.
struct AlphaStream {
  std::vector<uint8_t> frame;
  // Kept beside the frame because it holds the alpha of each source pixel, against which the
  // decoded alpha is checked.
  CorSourceWithTruth source;
};
AlphaStream alphaStream(uint32_t sourceFormat) {
  AlphaStream s;
  s.source = CorMakeAnySource(CorMakePicture(CorContent::Texture, 64, 32, 5), sourceFormat, 1);
  CorEncodeParams params = CorParamsFor(kCorProfile4444, 64, 32, sourceFormat);
  params.preserveAlpha = 1;
  CorEncoder encoder(1);
  const CorEncodeResult r = CorRunEncode(encoder, s.source.source.image, params);
  EXPECT_EQ(r.status, 0);
  // The encoder must have found translucent pixels; with an opaque source, the runs with and
  // without alpha could not be told apart.
  EXPECT_EQ(r.opaque, 0);
  s.frame = r.frame;
  return s;
}

// Draw band decodes into every format of the stream's destination list the
// same bytes as the decoder, with the 'alph' option on and off: with it the
// destination's alpha is the source's, without it the format's opaque value.
TEST_F(CorDecompressorTest, DrawBandDecodesEveryListedFormat) {
  struct Stream {
    const char* name;
    OSType codecType;
    std::vector<uint8_t> frame;
    // Points into a8 or a16 below, which are declared before the streams and so outlive them.
    const CorSourceWithTruth* alpha;  // null: no alpha coded
  };
  const AlphaStream a8 = alphaStream(kCorPixelARGB), a16 = alphaStream(kCorPixelY416);
  const Stream streams[] = {{"4:2:2", SVFourCC("crch"), dcFrame(64, 32), nullptr},
                            {"4:4:4:4 8-bit alpha", SVFourCC("cr4h"), a8.frame, &a8.source},
                            {"4:4:4:4 16-bit alpha", SVFourCC("cr4x"), a16.frame, &a16.source}};
  // The widest listed pixel takes 16 bytes, so a row needs at most 16 x 64 = 1024 bytes. The 64
  // extra bytes leave padding in every row, for narrower formats much more.
  constexpr int32_t kW = 64, kH = 32, kRowBytes = 16 * kW + 64;
  for (const Stream& stream : streams) {
    SVComponentInstance i = nullptr;
    ASSERT_EQ(openType(stream.codecType, &i), 0);
    // The list as preflight reports it (with a 4:2:2 destination, which the
    // 4:4:4:4 list then names too).
    Preflight p(kW, kH, kCorPixelV210, kW, kH);
    ASSERT_EQ(p.run(objectOf(i)), 0);
    std::vector<OSType> formats = listOf(objectOf(i)->pixelFormatList);
    // Zero entries are terminators or unused slots and not formats, so they must go before the
    // list is decoded from.
    formats.erase(std::remove(formats.begin(), formats.end(), OSType(0)), formats.end());
    EXPECT_GE(formats.size(), 9u);
    HVFrameOptionsRef options = nullptr;
    ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsCreateSelect, &options), 0);
    for (const bool skip : {false, true}) {
      const uint32_t value = skip ? 0 : 1;
      // The option stays with the instance from one frame to the next, so it is set explicitly at
      // the start of both rounds.
      ASSERT_EQ(SVCallComponentSelector(i, kHVImageCodecExtendedFrameOptionsSetPropertySelect, options,
                                        SVFourCC("KeyG"), SVFourCC("alph"), uint32_t(4), &value),
                0);
      for (const OSType format : formats) {
        SCOPED_TRACE(testing::Message()
                     << stream.name << " format " << format << (skip ? " without alpha" : ""));
        const HostDecode got = decodeThroughComponent(i, stream.frame, kW, kH, format, kW, kH, kRowBytes);
        ASSERT_EQ(got.status, 0);
        CorDecoder decoder(1);
        const CorDecodeRun direct =
            CorRunDecode(decoder, stream.frame, format, 1, kW, kH, kRowBytes, 0xA5, 0, {}, skip);
        ASSERT_EQ(direct.result, int32_t(stream.frame.size()));
        // Whole buffers are compared, padding included, since both start from the same fill byte.
        // Comparing inside EXPECT_TRUE keeps a failure from printing the buffers.
        EXPECT_TRUE(direct.pixels == got.pixels);
        // A negative answer means the format has no alpha, so there is nothing more to check.
        if (CorAlphaForDest(format, 8, 0) < 0) continue;
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kW; ++x) {
            // The opaque value is the default. It stands for the 4:2:2 stream in both rounds and
            // for the 4:4:4:4 streams when alpha is skipped. v408 has its own opaque value, 235.
            double want = format == kCorPixelV408 ? 235 : CorAlphaForDest(format, 16, 65535);
            if (stream.alpha && !skip) {
              const CorSourceWithTruth& src = *stream.alpha;
              const uint32_t sample = src.alpha16[size_t(y) * kW + size_t(x)];
              // The source keeps alpha in 16 bits, where an 8-bit value is stored multiplied by
              // 257. Dividing recovers it exactly: 128 is held as 32896, and 32896 / 257 = 128.
              // The conversion then starts from the depth that was really coded.
              want = CorAlphaForDest(format, src.alphaBits, src.alphaBits == 8 ? sample / 257 : sample);
            }
            ASSERT_EQ(CorDestAlpha(format, &got.pixels[size_t(y) * kRowBytes], x), want) << x << "," << y;
          }
      }
    }
  }
}

}  // namespace
