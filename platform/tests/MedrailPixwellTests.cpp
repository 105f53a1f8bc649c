// Medrail derived objects, format descriptions, block and sample buffers;
// Pixwell buffers, pools and attachments.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "platform/medrail/Medrail.h"
#include "platform/pixwell/Pixwell.h"

namespace {

// Exercises reference-counted media objects: derived objects with their class callbacks, block and
// sample buffers, format descriptions, and pixel buffers with their pools. The fixture notes the
// number of live objects before each test and compares it afterwards, so a test has to release
// everything it creates, on its error paths too. Injected faults and failures drive the paths
// where a create call returns a bad status, no object or no storage. Several checks compare
// pointers rather than contents, to tell shared memory from a copy.
class MedrailTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = BFLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(BFLiveObjectCount(), live_) << "objects leaked"; }
  int64_t live_ = 0;
};

// The finalize callback receives only the object, so the count lives in a global. Tests set it to
// 0 just before the release they measure.
int gFinalized = 0;
void CountFinalize(QZBaseObjectRef) { ++gFinalized; }

TEST_F(MedrailTest, DerivedObjectStorageAndFinalize) {
  static const QZBaseObjectClass base = {1,       8,       nullptr, nullptr, CountFinalize,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
  // The object reports this very address back, so the table is static and outlives it.
  static const QZBaseObjectVTable vtable = {nullptr, &base, nullptr};
  // Only the address serves as the identity; the value is never read.
  static const char classID = 0;
  QZBaseObjectRef object = nullptr;
  ASSERT_EQ(QZDerivedObjectCreate(kBFAllocatorDefault, &vtable, &classID, &object), 0);
  auto* storage = static_cast<void**>(QZBaseObjectGetDerivedStorage(object));
  ASSERT_NE(storage, nullptr);
  // New storage starts out zeroed, which a class can rely on before its own setup.
  EXPECT_EQ(*storage, nullptr);
  EXPECT_EQ(QZBaseObjectGetVTable(object), &vtable);
  EXPECT_EQ(QZBaseObjectGetClassID(object), &classID);
  gFinalized = 0;
  BFRelease(object);
  EXPECT_EQ(gFinalized, 1);
}

TEST_F(MedrailTest, DerivedObjectFaults) {
  static const QZBaseObjectClass base = {1,       8,       nullptr, nullptr, CountFinalize,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
  static const QZBaseObjectVTable vtable = {nullptr, &base, nullptr};
  struct Case {
    QZDerivedObjectFault fault;
    bool failsStatus, hasObject, hasStorage;
  };
  // Status and object fail independently: the first row returns an error together with an object,
  // the third returns success with none. Checking just one of the two is not enough to know what
  // came back.
  const Case cases[] = {
      {kQZDerivedObjectFaultStatus, true, true, true},
      {kQZDerivedObjectFaultStatusNoObject, true, false, false},
      {kQZDerivedObjectFaultNoObject, false, false, false},
      {kQZDerivedObjectFaultNoStorage, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fault));
    // Has to be set before the create call, which is where the fault shows.
    QZDerivedObjectInjectFault(c.fault);
    QZBaseObjectRef object = nullptr;
    const OSStatus status = QZDerivedObjectCreate(kBFAllocatorDefault, &vtable, nullptr, &object);
    EXPECT_EQ(status != 0, c.failsStatus);
    EXPECT_EQ(object != nullptr, c.hasObject);
    if (object) {
      EXPECT_EQ(QZBaseObjectGetDerivedStorage(object) != nullptr, c.hasStorage);
    }
    gFinalized = 0;
    // Runs for the two rows without an object as well, so BFRelease has to accept null here.
    BFRelease(object);
    // An object handed out with a failure status never reaches the class.
    if (c.failsStatus) {
      EXPECT_EQ(gFinalized, 0);
    }
  }
}

TEST_F(MedrailTest, BlockBufferExtentsAndReferences) {
  QZBlockBufferRef buffer = nullptr;
  ASSERT_EQ(QZBlockBufferCreateEmpty(kBFAllocatorDefault, 0, 0, &buffer), 0);
  std::vector<uint8_t> bytes(100);
  // Each byte equals its own offset, so a value read back tells where it came from.
  std::iota(bytes.begin(), bytes.end(), 0);
  ASSERT_EQ(QZBlockBufferAppendBytes(buffer, bytes.data(), 30), 0);
  // The second append makes a second extent: offsets 0 to 29 lie in the first, 30 to 99 in the
  // second.
  ASSERT_EQ(QZBlockBufferAppendBytes(buffer, bytes.data() + 30, 70), 0);
  EXPECT_EQ(QZBlockBufferGetDataLength(buffer), 100u);
  size_t available = 0, total = 0;
  uint8_t* data = nullptr;
  // The available length stops at the end of the extent: from offset 10 it is 30 - 10 = 20, while
  // the total stays 100.
  ASSERT_EQ(QZBlockBufferGetDataPointer(buffer, 10, &available, &total, &data), 0);
  EXPECT_EQ(available, 20u);
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(*data, 10);
  ASSERT_EQ(QZBlockBufferGetDataPointer(buffer, 30, &available, nullptr, &data), 0);
  EXPECT_EQ(available, 70u);
  EXPECT_EQ(*data, 30);
  // An offset equal to the length is already out of range; 99 is the last valid one.
  EXPECT_NE(QZBlockBufferGetDataPointer(buffer, 100, &available, nullptr, &data), 0);
  // Bytes 20 to 39 straddle the boundary at 30.
  EXPECT_FALSE(QZBlockBufferIsRangeContiguous(buffer, 20, 20));

  QZBlockBufferRef view = nullptr;
  // The view covers offsets 25 to 34 and so crosses the boundary, with 5 bytes in each extent.
  // Copying has to join both parts, while a data pointer at its start reaches just the first 5.
  ASSERT_EQ(QZBlockBufferCreateWithBufferReference(kBFAllocatorDefault, buffer, 25, 10, 0, &view), 0);
  std::vector<uint8_t> out(10);
  ASSERT_EQ(QZBlockBufferCopyDataBytes(view, 0, 10, out.data()), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin() + 25, bytes.begin() + 35));
  uint8_t* viewData = nullptr;
  ASSERT_EQ(QZBlockBufferGetDataPointer(view, 0, &available, nullptr, &viewData), 0);
  ASSERT_EQ(QZBlockBufferGetDataPointer(buffer, 25, nullptr, nullptr, &data), 0);
  EXPECT_EQ(viewData, data);  // no copy
  EXPECT_EQ(available, 5u);
  QZBlockBufferRef bad = nullptr;
  // 95 + 10 = 105 runs past the 100 bytes, so no view is made.
  EXPECT_NE(QZBlockBufferCreateWithBufferReference(kBFAllocatorDefault, buffer, 95, 10, 0, &bad), 0);
  EXPECT_EQ(bad, nullptr);
  BFRelease(buffer);
  BFRelease(view);  // keeps the extents alive on its own
}

TEST_F(MedrailTest, SampleBufferAndFormatDescription) {
  BFMutableDictionaryRef ext = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  BFDictionarySetValue(ext, kQZFormatDescriptionExtension_FormatName, BFSTR("name"));
  QZVideoFormatDescriptionRef desc = nullptr;
  ASSERT_EQ(QZVideoFormatDescriptionCreate(kBFAllocatorDefault, 0x61626364, 1920, 1080, ext, &desc), 0);
  BFDictionarySetValue(ext, kQZFormatDescriptionExtension_Depth, BFSTR("later"));  // copied, not shared
  EXPECT_EQ(QZVideoFormatDescriptionGetDimensions(desc).width, 1920);
  EXPECT_EQ(QZVideoFormatDescriptionGetDimensions(desc).height, 1080);
  EXPECT_EQ(QZFormatDescriptionGetMediaSubType(desc), 0x61626364u);
  EXPECT_EQ(QZFormatDescriptionGetExtension(desc, kQZFormatDescriptionExtension_Depth), nullptr);

  QZBlockBufferRef block = nullptr;
  // No memory is passed in, so the flag asks for the 64 bytes to be allocated at once.
  ASSERT_EQ(QZBlockBufferCreateWithMemoryBlock(kBFAllocatorDefault, nullptr, 64, nullptr, nullptr, 0, 64,
                                               kQZBlockBufferAssureMemoryNowFlag, &block),
            0);
  const size_t size = 64;
  // Duration 1/25, presentation time 3/25 and no decode time. The missing decode time has to come
  // back invalid, not filled in from the presentation time.
  const QZSampleTimingInfo timing = {QZTimeMake(1, 25), QZTimeMake(3, 25), kQZTimeInvalid};
  QZSampleBufferRef sample = nullptr;
  ASSERT_EQ(QZSampleBufferCreate(kBFAllocatorDefault, block, true, nullptr, nullptr, desc, 1, 1, &timing, 1,
                                 &size, &sample),
            0);
  EXPECT_EQ(QZSampleBufferGetNumSamples(sample), 1);
  EXPECT_EQ(QZSampleBufferGetSampleSize(sample, 0), 64u);
  // The sample refers to the same block object and does not copy it.
  EXPECT_EQ(QZSampleBufferGetDataBuffer(sample), block);
  QZSampleTimingInfo back{};
  ASSERT_EQ(QZSampleBufferGetSampleTimingInfo(sample, 0, &back), 0);
  EXPECT_EQ(back.presentationTimeStamp.value, 3);
  EXPECT_FALSE(QZTimeIsValid(back.decodeTimeStamp));
  for (BFTypeRef o : {BFTypeRef(sample), BFTypeRef(block), BFTypeRef(desc), BFTypeRef(ext)}) BFRelease(o);
}

TEST_F(MedrailTest, PoolMakesBuffersByPolicyAndFails) {
  BFMutableDictionaryRef attrs = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  const uint32_t format = 0x32767579;  // '2vuy'
  BFNumberRef f = BFNumberCreateSInt32(kBFAllocatorDefault, int32_t(format));
  BFTypeRef list[] = {f};
  BFArrayRef formats = BFArrayCreate(kBFAllocatorDefault, list, 1);
  // The format is given here as an array of one number; the reuse test below passes a plain number
  // under the same key, and both forms have to work.
  BFDictionarySetValue(attrs, kPWPixelBufferPixelFormatTypeKey, formats);
  BFDictionarySetSInt32(attrs, kPWPixelBufferWidthKey, 1916);
  BFDictionarySetSInt32(attrs, kPWPixelBufferHeightKey, 4);
  // Four extra pixels on the right: 1916 + 4 = 1920 pixels at 2 bytes give the padded row of 3840.
  // The tight row of 1916 * 2 = 3832 has no room for them, and the reported width stays 1916 in
  // both cases.
  BFDictionarySetSInt32(attrs, kPWPixelBufferExtendedPixelsRightKey, 4);
  struct Case {
    PWRowPolicy policy;
    int64_t rowBytes;
  };
  for (const Case c : {Case{kPWRowPolicyTight, 1916 * 2}, Case{kPWRowPolicyPadded, 3840}}) {
    PWPixelBufferPoolRef pool = nullptr;
    ASSERT_EQ(PWPixelBufferPoolCreate(kBFAllocatorDefault, attrs, c.policy, &pool), 0);
    PWPixelBufferRef buffer = nullptr;
    ASSERT_EQ(PWPixelBufferPoolCreatePixelBuffer(kBFAllocatorDefault, pool, &buffer), 0);
    EXPECT_EQ(PWPixelBufferGetPixelFormatType(buffer), format);
    EXPECT_EQ(PWPixelBufferGetWidth(buffer), 1916);
    EXPECT_EQ(PWPixelBufferGetBytesPerRow(buffer), c.rowBytes);
    EXPECT_EQ(PWPixelBufferGetBaseAddress(buffer), nullptr);  // not locked
    ASSERT_EQ(PWPixelBufferLockBaseAddress(buffer, 0), 0);
    EXPECT_NE(PWPixelBufferGetBaseAddress(buffer), nullptr);
    EXPECT_EQ(PWPixelBufferUnlockBaseAddress(buffer, 0), 0);
    EXPECT_NE(PWPixelBufferUnlockBaseAddress(buffer, 0), 0);  // not locked any more
    PWBufferSetAttachment(buffer, BFSTR("k"), kBFBooleanTrue, kPWAttachmentMode_ShouldPropagate);
    // Starts at the opposite value, so the check below proves that the call wrote it.
    PWAttachmentMode mode = kPWAttachmentMode_ShouldNotPropagate;
    EXPECT_EQ(PWBufferGetAttachment(buffer, BFSTR("k"), &mode), kBFBooleanTrue);
    EXPECT_EQ(mode, kPWAttachmentMode_ShouldPropagate);
    BFRelease(buffer);
    // Lets one more buffer through; the creation after that fails.
    PWPixelBufferPoolInjectFailure(pool, 1);
    ASSERT_EQ(PWPixelBufferPoolCreatePixelBuffer(kBFAllocatorDefault, pool, &buffer), 0);
    BFRelease(buffer);
    EXPECT_NE(PWPixelBufferPoolCreatePixelBuffer(kBFAllocatorDefault, pool, &buffer), 0);
    // The variable still held the buffer released above, so null shows that a failed creation
    // clears it.
    EXPECT_EQ(buffer, nullptr);
    BFRelease(pool);
  }
  // v210 packs 6 pixels into 16 bytes: 1920 / 6 * 16 = 5120.
  EXPECT_EQ(PWPixelFormatRowBytes(0x76323130 /* v210 */, 1920), 5120);
  for (BFTypeRef o : {BFTypeRef(attrs), BFTypeRef(formats), BFTypeRef(f)}) BFRelease(o);
}

// A pool hands the memory of its released buffers out again (a new frame is
// not allocated and cleared each time), keeps buffers alive apart in memory of
// their own, and may be released before the buffers it made.
TEST_F(MedrailTest, PoolReusesTheMemoryOfReleasedBuffers) {
  BFMutableDictionaryRef attrs = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  BFDictionarySetSInt32(attrs, kPWPixelBufferPixelFormatTypeKey, 0x76323130);  // 'v210'
  BFDictionarySetSInt32(attrs, kPWPixelBufferWidthKey, 1366);
  BFDictionarySetSInt32(attrs, kPWPixelBufferHeightKey, 70);
  PWPixelBufferPoolRef pool = nullptr;
  ASSERT_EQ(PWPixelBufferPoolCreate(kBFAllocatorDefault, attrs, kPWRowPolicyPadded, &pool), 0);
  // The base address is null while a buffer is unlocked, so it is read inside a lock, and the
  // unlock keeps the calls balanced for the next use.
  const auto base = [](PWPixelBufferRef buffer) {
    EXPECT_EQ(PWPixelBufferLockBaseAddress(buffer, 0), 0);
    auto* p = static_cast<uint8_t*>(PWPixelBufferGetBaseAddress(buffer));
    EXPECT_EQ(PWPixelBufferUnlockBaseAddress(buffer, 0), 0);
    return p;
  };
  PWPixelBufferRef first = nullptr, second = nullptr, third = nullptr;
  ASSERT_EQ(PWPixelBufferPoolCreatePixelBuffer(kBFAllocatorDefault, pool, &first), 0);
  ASSERT_EQ(PWPixelBufferPoolCreatePixelBuffer(kBFAllocatorDefault, pool, &second), 0);
  uint8_t* const firstBase = base(first);
  EXPECT_NE(base(second), firstBase);
  EXPECT_EQ(firstBase[0], 0);  // fresh memory is cleared
  // A mark that cleared memory could not show, to recognise the same bytes in the third buffer.
  firstBase[0] = 0xA7;
  // Only the first buffer is given back. The second is still alive, so its memory must not be
  // handed out.
  BFRelease(first);
  ASSERT_EQ(PWPixelBufferPoolCreatePixelBuffer(kBFAllocatorDefault, pool, &third), 0);
  EXPECT_EQ(base(third), firstBase);
  EXPECT_EQ(base(third)[0], 0xA7);  // the released buffer's bytes, not cleared again
  // 1366 pixels need 228 groups of six, the last one partly filled, and 228 * 16 = 3648.
  EXPECT_EQ(PWPixelBufferGetBytesPerRow(third), 3648);
  BFRelease(pool);
  base(second)[100] = 1;  // still the buffer's own memory after the pool is gone
  BFRelease(second);
  BFRelease(third);
  BFRelease(attrs);
}

}  // namespace
