// Image descriptions and their properties, pixel maps and property listeners.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/halvern/Halvern.h"

namespace {

constexpr OSType kIdsc = SVFourCC("idsc");

TEST(HalvernImageDescription, PropertiesAreStoredAsBigEndianExtensions) {
  // Packing makes the struct exactly 4 + 3 * 2 = 10 bytes. Without it the compiler would round it
  // up to 12, to suit the 4-byte tag.
  struct Nclc {
    uint32_t tag;
    uint16_t primaries, transfer, matrix;
  } __attribute__((packed));
  // The property id and the extension type are separate because they can differ: "nclc" is stored
  // under "colr".
  struct Row {
    OSType id;
    OSType extension;
    std::vector<uint8_t> hostValue;  // filled below
    std::vector<uint8_t> stored;
  };
  // The value 0x0102 has two different bytes, so a missing or doubled byte swap shows in the
  // stored 1, 2.
  Nclc nclc{SVFourCC("nclc"), 1, 0x0102, 6};
  uint32_t pasp[2] = {40, 33};
  uint8_t fiel[2] = {2, 14};
  int32_t gama = 0x1CCCC;
  int32_t clap[8] = {1920, 1, 1080, 1, 0, 1, -2, 1};
  auto bytesOf = [](const void* p, size_t n) {
    return std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  std::vector<uint8_t> clapStored;
  // Writes each number highest byte first. The cast to unsigned comes before the shift, so -2
  // gives FF FF FF FE.
  for (int32_t v : clap)
    for (int s = 24; s >= 0; s -= 8) clapStored.push_back(uint8_t(uint32_t(v) >> s));
  Row rows[] = {
      {SVFourCC("nclc"), SVFourCC("colr"), bytesOf(&nclc, 10), {'n', 'c', 'l', 'c', 0, 1, 1, 2, 0, 6}},
      {SVFourCC("pasp"), SVFourCC("pasp"), bytesOf(pasp, 8), {0, 0, 0, 40, 0, 0, 0, 33}},
      {SVFourCC("fiel"), SVFourCC("fiel"), bytesOf(fiel, 2), {2, 14}},
      {SVFourCC("gama"), SVFourCC("gama"), bytesOf(&gama, 4), {0, 1, 0xCC, 0xCC}},
      {SVFourCC("clap"), SVFourCC("clap"), bytesOf(clap, 32), clapStored},
  };
  HVImageDescription desc;
  for (const Row& row : rows) {
    ASSERT_EQ(TRQImageDescriptionSetProperty(&desc, kIdsc, row.id, uint32_t(row.hostValue.size()),
                                             row.hostValue.data()),
              0);
    std::vector<uint8_t> stored;
    ASSERT_EQ(HVGetImageDescriptionExtension(&desc, row.extension, 1, &stored), 0);
    EXPECT_EQ(stored, row.stored);
    // The buffer is 4 bytes too long and filled with 0xEE, so the reported size must be that of
    // the value and not of the buffer. Cutting it to that size then allows an exact comparison.
    std::vector<uint8_t> back(row.hostValue.size() + 4, 0xEE);
    uint32_t used = 0;
    ASSERT_EQ(TRQImageDescriptionGetProperty(&desc, kIdsc, row.id, uint32_t(back.size()), back.data(), &used),
              0);
    EXPECT_EQ(used, row.hostValue.size());
    back.resize(used);
    EXPECT_EQ(back, row.hostValue);
    // The size passed is one more than the bytes in back, so it has to be refused before the data
    // is read.
    EXPECT_EQ(
        TRQImageDescriptionSetProperty(&desc, kIdsc, row.id, uint32_t(row.hostValue.size() + 1), back.data()),
        kHVPropertyValueSizeErr);
    EXPECT_EQ(TRQImageDescriptionGetProperty(&desc, kIdsc, row.id, used - 1, back.data(), nullptr),
              kHVPropertyValueSizeErr);
  }
  // Setting again replaces; one extension per property.
  ASSERT_EQ(TRQImageDescriptionSetProperty(&desc, kIdsc, SVFourCC("fiel"), 2, fiel), 0);
  int32_t count = 0;
  EXPECT_EQ(HVCountImageDescriptionExtensionType(&desc, SVFourCC("fiel"), &count), 0);
  EXPECT_EQ(count, 1);
  uint8_t value[16];
  EXPECT_EQ(TRQImageDescriptionGetProperty(&desc, SVFourCC("imco"), SVFourCC("fiel"), 16, value, nullptr),
            kHVPropertyNotSupportedErr);
  // "encw" has not been set yet, so it is reported as not supported; once it is set further down,
  // the same query succeeds.
  EXPECT_EQ(TRQImageDescriptionGetProperty(&desc, kIdsc, SVFourCC("encw"), 16, value, nullptr),
            kHVPropertyNotSupportedErr);
  EXPECT_EQ(TRQImageDescriptionSetProperty(&desc, kIdsc, SVFourCC("fiel"), 2, nullptr), kSVParamErr);
  // Other ids are kept verbatim.
  uint32_t width = 1440;
  ASSERT_EQ(TRQImageDescriptionSetProperty(&desc, kIdsc, SVFourCC("encw"), 4, &width), 0);
  uint32_t widthBack = 0;
  ASSERT_EQ(TRQImageDescriptionGetProperty(&desc, kIdsc, SVFourCC("encw"), 4, &widthBack, nullptr), 0);
  EXPECT_EQ(widthBack, 1440u);
  // A damaged stored extension is reported, not read past.
  HVImageDescription damaged;
  // Only the 4-byte tag is present out of the 10 bytes the property needs. The error differs from
  // the one for an absent extension, so callers can tell damaged from missing.
  const uint8_t shortColr[4] = {'n', 'c', 'l', 'c'};
  HVAddImageDescriptionExtension(&damaged, shortColr, 4, SVFourCC("colr"));
  EXPECT_EQ(TRQImageDescriptionGetProperty(&damaged, kIdsc, SVFourCC("nclc"), 10, value, nullptr),
            kHVCodecBadDataErr);
}

TEST(HalvernImageDescription, RawExtensionsByIndex) {
  HVImageDescription desc;
  const uint8_t a[] = {1}, b[] = {2, 2}, c[] = {3};
  HVAddImageDescriptionExtension(&desc, a, 1, SVFourCC("hpre"));
  HVAddImageDescriptionExtension(&desc, b, 2, SVFourCC("gama"));
  HVAddImageDescriptionExtension(&desc, c, 1, SVFourCC("hpre"));
  int32_t count = 0;
  HVCountImageDescriptionExtensionType(&desc, SVFourCC("hpre"), &count);
  EXPECT_EQ(count, 2);
  std::vector<uint8_t> bytes;
  // Indexes start at 1 and count only extensions of the given type, so index 2 skips "gama" and
  // finds the third one added. Both 0 and 3 are out of range.
  ASSERT_EQ(HVGetImageDescriptionExtension(&desc, SVFourCC("hpre"), 2, &bytes), 0);
  EXPECT_EQ(bytes, std::vector<uint8_t>{3});
  EXPECT_EQ(HVGetImageDescriptionExtension(&desc, SVFourCC("hpre"), 3, &bytes), kHVPropertyNotSupportedErr);
  EXPECT_EQ(HVGetImageDescriptionExtension(&desc, SVFourCC("hpre"), 0, &bytes), kHVPropertyNotSupportedErr);
  // Removing an extension moves the later ones of its type down by one, so code that removes
  // several must not step its index forward after each removal.
  ASSERT_EQ(HVRemoveImageDescriptionExtension(&desc, SVFourCC("hpre"), 1), 0);
  ASSERT_EQ(HVGetImageDescriptionExtension(&desc, SVFourCC("hpre"), 1, &bytes), 0);
  EXPECT_EQ(bytes, std::vector<uint8_t>{3});
}

TEST(HalvernPixMap, RowBytesGammaAndFormatSizes) {
  HVPixMap map;
  map.rowBytes = 3840;
  map.gammaLevel = 0x1CCCC;
  EXPECT_EQ(HVGetPixMapPtrRowBytes(&map), 3840);
  EXPECT_EQ(HVGetPixMapPtrGammaLevel(&map), 0x1CCCC);
  HVSetPixMapPtrGammaLevel(&map, -1);
  EXPECT_EQ(HVGetPixMapPtrGammaLevel(&map), -1);
  EXPECT_EQ(HVGetPixMapPtrRowBytes(nullptr), 0);
  EXPECT_EQ(HVRowBytesFor(kHVPixelV210, 1920), 5120);  // 40 groups of 48 pixels
  // Even a single pixel takes a whole group of 48, which is 128 bytes. An unknown format gives 0,
  // which callers must not take for a usable row size.
  EXPECT_EQ(HVRowBytesFor(kHVPixelV210, 1), 128);
  EXPECT_EQ(HVRowBytesFor(kHVPixel2vuy, 1920), 3840);
  EXPECT_EQ(HVRowBytesFor(kHVPixelR4fl, 10), 160);
  EXPECT_EQ(HVRowBytesFor(SVFourCC("none"), 10), 0);
}

std::vector<std::pair<OSType, void*>> gCalls;
int32_t listenerA(SVComponentInstance, OSType, OSType id, void* ref) {
  gCalls.push_back({id, ref});
  return 0;
}
// The non-zero result makes it visible whether a listener's error reaches whoever sent the
// notification.
int32_t listenerB(SVComponentInstance, OSType, OSType id, void* ref) {
  gCalls.push_back({id, ref});
  return -9;
}

TEST(HalvernListeners, NotifyCallsTheListenersOfTheProperty) {
  gCalls.clear();
  // The count is taken first and compared relatively, so collections that are alive elsewhere do
  // not matter.
  const int live = HVCountLiveListenerCollections();
  HVComponentPropertyListenerCollection* c = nullptr;
  ASSERT_EQ(HVCreateComponentPropertyListenerCollection(&c), 0);
  EXPECT_EQ(HVCountLiveListenerCollections(), live + 1);
  const OSType imco = SVFourCC("imco"), enfi = SVFourCC("enfi"), enpa = SVFourCC("enpa");
  int r1 = 0, r2 = 0;
  EXPECT_EQ(HVAddComponentPropertyListener(c, imco, enfi, listenerA, &r1), 0);
  // The repeated listener is accepted with 0 but not added, which is why three remain after four
  // calls.
  EXPECT_EQ(HVAddComponentPropertyListener(c, imco, enfi, listenerA, &r1), 0);  // once per (class, id)
  EXPECT_EQ(HVAddComponentPropertyListener(c, imco, enfi, listenerB, &r2), 0);
  EXPECT_EQ(HVAddComponentPropertyListener(c, imco, enpa, listenerA, &r2), 0);
  EXPECT_EQ(HVCountComponentPropertyListeners(c), 3);
  // Listener A is called first and returns 0, then B returns -9, and that error becomes the
  // result. Once B is removed the same notification gives 0.
  EXPECT_EQ(HVNotifyComponentPropertyListeners(c, nullptr, imco, enfi), -9);
  EXPECT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0], (std::pair<OSType, void*>{enfi, &r1}));
  EXPECT_EQ(HVNotifyComponentPropertyListeners(c, nullptr, imco, enpa), 0);
  EXPECT_EQ(gCalls.back(), (std::pair<OSType, void*>{enpa, &r2}));
  EXPECT_EQ(HVRemoveComponentPropertyListener(c, imco, enfi, listenerB, &r2), 0);
  EXPECT_EQ(HVRemoveComponentPropertyListener(c, imco, enfi, listenerB, &r2), kSVParamErr);
  EXPECT_EQ(HVNotifyComponentPropertyListeners(c, nullptr, imco, enfi), 0);
  // Two listeners are still registered at this point; releasing the collection does not need them
  // removed first.
  HVReleaseComponentPropertyListenerCollection(c);
  EXPECT_EQ(HVCountLiveListenerCollections(), live);
}

}  // namespace
