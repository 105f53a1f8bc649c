// Medrail objects: derived objects, format descriptions, block and sample buffers.
#include "platform/medrail/Medrail.h"
#include "platform/PlatformGuard.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/basefold/BasefoldInternal.h"

// --- Derived objects ----------------------------------------------------------

struct QZBaseObject : BFObject {
  QZBaseObject() : BFObject(kQZDerivedObjectTypeID) {}
  ~QZBaseObject() override {
    // The body runs before the members are destroyed, so the class's finalize can still reach its
    // derived storage and classID. A null vtable, as on an object whose creation failed, skips the
    // call.
    if (vtable && vtable->baseClass && vtable->baseClass->finalize) vtable->baseClass->finalize(this);
  }
  const QZBaseObjectVTable* vtable = nullptr;
  QZClassID classID = nullptr;
  // Makes QZBaseObjectGetDerivedStorage answer null although the storage below was allocated; set
  // only by an injected fault.
  bool storageMissing = false;
  std::vector<uint64_t> storage;  // 8-byte aligned derived storage
};

namespace {
std::mutex gFaultMutex;
// Shared by all threads and guarded by gFaultMutex. It holds one pending fault, so a second
// injection before a creation replaces the first.
QZDerivedObjectFault gFault = kQZDerivedObjectFaultNone;

// Reads and clears under one lock, so a fault hits a single creation even when several threads
// create objects at once.
QZDerivedObjectFault TakeFault() {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  const QZDerivedObjectFault fault = gFault;
  gFault = kQZDerivedObjectFaultNone;
  return fault;
}
}  // namespace

// Arms the fault for the next QZDerivedObjectCreate that passes its parameter check, on whichever
// thread that runs. Passing kQZDerivedObjectFaultNone disarms it.
void QZDerivedObjectInjectFault(QZDerivedObjectFault fault) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  gFault = fault;
}

// Allocates the object with zeroed derived storage but calls nothing in the class; the vtable is
// only stored. A vtable without a baseClass is refused, because the storage size is read from
// there.
OSStatus QZDerivedObjectCreate(BFAllocatorRef, const QZBaseObjectVTable* vtable, QZClassID classID,
                               QZBaseObjectRef* objectOut) {
  return PlatformGuarded<OSStatus>(kQZDerivedObjectCreateFailedErr, [&]() -> OSStatus {
    if (!objectOut || !vtable || !vtable->baseClass) return kQZParamErr;
    *objectOut = nullptr;
    // Taken after the parameter check, so a call refused with kQZParamErr leaves the pending fault
    // for the next one.
    const QZDerivedObjectFault fault = TakeFault();
    if (fault == kQZDerivedObjectFaultStatusNoObject) return kQZDerivedObjectCreateFailedErr;
    // Reports success while *objectOut stays null, so a caller that tests only the status ends up
    // with no object.
    if (fault == kQZDerivedObjectFaultNoObject) return 0;
    if (BFCreationShouldFail(kQZDerivedObjectTypeID)) return kQZAllocationFailedErr;
    auto* object = new QZBaseObject;
    object->classID = classID;
    // Rounds the byte size up to whole 8-byte words: a derivedStorageSize of 20 gives (20 + 7) / 8
    // = 3 words, 24 bytes. A size of 0 leaves the vector empty, and the storage getter then
    // answers null.
    object->storage.assign((vtable->baseClass->derivedStorageSize + 7) / 8, 0);
    object->storageMissing = fault == kQZDerivedObjectFaultNoStorage;
    // Set last: a failed creation's object is released without calling the class.
    *objectOut = object;
    // This fault returns an error and an object together. The caller holds a reference to release,
    // and since vtable is still null here, finalize is not called.
    if (fault == kQZDerivedObjectFaultStatus) return kQZDerivedObjectCreateFailedErr;
    object->vtable = vtable;
    return 0;
  });
}

// The pointer belongs to the object and lasts as long as it does; the vector is never resized
// after creation. Null means a wrong object, an injected missing storage or a class that asked for
// 0 bytes.
void* QZBaseObjectGetDerivedStorage(QZBaseObjectRef object) {
  auto* o = BFCast<QZBaseObject>(object, kQZDerivedObjectTypeID);
  if (!o || o->storageMissing || o->storage.empty()) return nullptr;
  return o->storage.data();
}

// Also null for an object handed out by a creation that failed, as its vtable was never set.
const QZBaseObjectVTable* QZBaseObjectGetVTable(QZBaseObjectRef object) {
  auto* o = BFCast<QZBaseObject>(object, kQZDerivedObjectTypeID);
  return o ? o->vtable : nullptr;
}

QZClassID QZBaseObjectGetClassID(QZBaseObjectRef object) {
  auto* o = BFCast<QZBaseObject>(object, kQZDerivedObjectTypeID);
  return o ? o->classID : nullptr;
}

// --- Format descriptions ------------------------------------------------------

struct QZFormatDescription : BFObject {
  QZFormatDescription() : BFObject(kQZFormatDescriptionTypeID) {}
  // Gives up the reference that QZVideoFormatDescriptionCreate took over from the dictionary
  // creation call.
  ~QZFormatDescription() override { BFRelease(extensions); }
  FourCharCode codecType = 0;
  QZVideoDimensions dimensions{};
  BFDictionaryRef extensions = nullptr;
};

const BFStringRef kQZFormatDescriptionExtension_Vendor = BFSTR("Vendor");
const BFStringRef kQZFormatDescriptionExtension_FormatName = BFSTR("FormatName");
const BFStringRef kQZFormatDescriptionExtension_TemporalQuality = BFSTR("TemporalQuality");
const BFStringRef kQZFormatDescriptionExtension_SpatialQuality = BFSTR("SpatialQuality");
const BFStringRef kQZFormatDescriptionExtension_Depth = BFSTR("Depth");
const BFStringRef kQZFormatDescriptionExtension_SampleDescriptionExtensionAtoms =
    BFSTR("SampleDescriptionExtensionAtoms");
const BFStringRef kQZFormatDescriptionExtension_FieldCount = BFSTR("FieldCount");
const BFStringRef kQZFormatDescriptionVendor_Varnel = BFSTR("vrnl");

OSStatus QZVideoFormatDescriptionCreate(BFAllocatorRef allocator, FourCharCode codecType, int32_t width,
                                        int32_t height, BFDictionaryRef extensions,
                                        QZVideoFormatDescriptionRef* descriptionOut) {
  return PlatformGuarded<OSStatus>(kQZFormatDescriptionAllocationFailedErr, [&]() -> OSStatus {
    if (!descriptionOut) return kQZParamErr;
    *descriptionOut = nullptr;
    if (BFCreationShouldFail(kQZFormatDescriptionTypeID)) return kQZFormatDescriptionAllocationFailedErr;
    // Without extensions an empty dictionary is made instead, so a created description has a
    // dictionary in either case and QZFormatDescriptionGetExtensions answers null only when the
    // cast fails.
    BFDictionaryRef copy =
        extensions ? BFDictionaryCreateCopy(allocator, extensions) : BFDictionaryCreateMutable(allocator, 0);
    if (!copy) return kQZFormatDescriptionAllocationFailedErr;
    auto* d = new QZFormatDescription;
    d->codecType = codecType;
    d->dimensions = {width, height};
    d->extensions = copy;
    *descriptionOut = d;
    return 0;
  });
}

QZVideoDimensions QZVideoFormatDescriptionGetDimensions(QZVideoFormatDescriptionRef description) {
  auto* d = BFCast<const QZFormatDescription>(description, kQZFormatDescriptionTypeID);
  return d ? d->dimensions : QZVideoDimensions{0, 0};
}

FourCharCode QZFormatDescriptionGetMediaSubType(QZFormatDescriptionRef description) {
  auto* d = BFCast<const QZFormatDescription>(description, kQZFormatDescriptionTypeID);
  return d ? d->codecType : 0;
}

// Adds no reference: the dictionary is held by the description, and a caller that needs it for
// longer must retain it.
BFDictionaryRef QZFormatDescriptionGetExtensions(QZFormatDescriptionRef description) {
  auto* d = BFCast<const QZFormatDescription>(description, kQZFormatDescriptionTypeID);
  return d ? d->extensions : nullptr;
}

BFTypeRef QZFormatDescriptionGetExtension(QZFormatDescriptionRef description, BFStringRef key) {
  return BFDictionaryGetValue(QZFormatDescriptionGetExtensions(description), key);
}

// --- Block buffers ------------------------------------------------------------

namespace {
struct Extent {
  // Shared between a buffer and those made from parts of it, so the bytes are freed with the last
  // extent that uses them. data may point into the middle of the block, which is why the owner is
  // kept apart from it.
  std::shared_ptr<uint8_t> owner;  // null for caller memory
  uint8_t* data;
  size_t length;
};
}  // namespace

struct QZBlockBuffer : BFObject {
  QZBlockBuffer() : BFObject(kQZBlockBufferTypeID) {}
  ~QZBlockBuffer() override { BFRelease(reference); }
  std::vector<Extent> extents;
  // Nonzero only while extents is empty: it is set at creation alone, and whatever adds an extent
  // later calls materialise() first. The pending block therefore always comes first in the data.
  size_t pendingLength = 0;  // a block still to be allocated at first access
  QZBlockBufferRef reference = nullptr;

  // Turns the pending length into a real extent, zero-filled by calloc. On failure pendingLength
  // is kept, so the length stays right and a later access tries again. Calling it with nothing
  // pending costs nothing.
  bool materialise() {
    if (!pendingLength) return true;
    auto* bytes = static_cast<uint8_t*>(std::calloc(pendingLength, 1));
    if (!bytes) return false;
    extents.push_back({std::shared_ptr<uint8_t>(bytes, std::free), bytes, pendingLength});
    pendingLength = 0;
    return true;
  }
  // Counts the pending block too, so asking for the length doesn't force the allocation.
  size_t length() const {
    size_t total = pendingLength;
    for (const Extent& p : extents) total += p.length;
    return total;
  }
};

// Given memory is used in place and never freed here, so the caller must keep it alive for as long
// as this buffer, or one made by reference to it, is in use. With a null memoryBlock the buffer
// allocates its own.
OSStatus QZBlockBufferCreateWithMemoryBlock(BFAllocatorRef, void* memoryBlock, size_t blockLength, BFTypeRef,
                                            const void*, size_t offsetToData, size_t dataLength,
                                            uint32_t flags, QZBlockBufferRef* bufferOut) {
  return PlatformGuarded<OSStatus>(kQZBlockBufferAllocationFailedErr, [&]() -> OSStatus {
    if (!bufferOut) return kQZParamErr;
    *bufferOut = nullptr;
    // The offset is tested first so that the subtraction can't wrap. With a block of 100 and an
    // offset of 60, a dataLength of 50 fails because only 40 bytes remain.
    if (offsetToData > blockLength || dataLength > blockLength - offsetToData)
      return kQZBlockBufferBadLengthErr;
    if (BFCreationShouldFail(kQZBlockBufferTypeID)) return kQZBlockBufferAllocationFailedErr;
    auto* b = new QZBlockBuffer;
    if (memoryBlock) {
      b->extents.push_back({nullptr, static_cast<uint8_t*>(memoryBlock) + offsetToData, dataLength});
    } else {
      // The stand-in allocates exactly the data range.
      b->pendingLength = dataLength;
      // Without the flag the allocation waits for the first access, and so does a failure to
      // allocate, which then comes from that later call.
      if ((flags & kQZBlockBufferAssureMemoryNowFlag) && !b->materialise()) {
        BFRelease(b);
        return kQZBlockBufferAllocationFailedErr;
      }
    }
    *bufferOut = b;
    return 0;
  });
}

// Makes a view of a range without copying bytes, so writes through either buffer show in both. The
// extent list is taken as it stands now: bytes appended to the source later are not part of the
// view.
OSStatus QZBlockBufferCreateWithBufferReference(BFAllocatorRef, QZBlockBufferRef reference, size_t offset,
                                                size_t length, uint32_t, QZBlockBufferRef* bufferOut) {
  return PlatformGuarded<OSStatus>(kQZBlockBufferAllocationFailedErr, [&]() -> OSStatus {
    if (!bufferOut) return kQZParamErr;
    *bufferOut = nullptr;
    auto* source = BFCast<QZBlockBuffer>(reference, kQZBlockBufferTypeID);
    if (!source) return kQZParamErr;
    // A pending block has no extent to share yet. It must exist before the loop below, or the view
    // would come out empty.
    if (!source->materialise()) return kQZBlockBufferAllocationFailedErr;
    const size_t total = source->length();
    if (offset > total || length > total - offset) return kQZBlockBufferBadLengthErr;
    if (BFCreationShouldFail(kQZBlockBufferTypeID)) return kQZBlockBufferAllocationFailedErr;
    auto* b = new QZBlockBuffer;
    b->reference = static_cast<QZBlockBufferRef>(const_cast<void*>(BFRetain(source)));
    size_t at = 0;
    for (const Extent& p : source->extents) {
      // start is where the range begins inside this extent. For extents of 10 and 20 bytes, offset
      // 6 and length 10, the first gives start 6 and take min(4, 10) = 4, the second start 0 and
      // take min(20, 6) = 6. A zero length adds no extent.
      const size_t start = offset > at ? offset - at : 0;
      if (start < p.length && at + start < offset + length) {
        const size_t take = std::min(p.length - start, offset + length - (at + start));
        b->extents.push_back({p.owner, p.data + start, take});
      }
      at += p.length;
    }
    *bufferOut = b;
    return 0;
  });
}

// The buffer starts with length 0 and is filled by QZBlockBufferAppendBytes. Until then even
// offset 0 is a bad offset for QZBlockBufferGetDataPointer.
OSStatus QZBlockBufferCreateEmpty(BFAllocatorRef, uint32_t, uint32_t, QZBlockBufferRef* bufferOut) {
  return PlatformGuarded<OSStatus>(kQZBlockBufferAllocationFailedErr, [&]() -> OSStatus {
    if (!bufferOut) return kQZParamErr;
    *bufferOut = nullptr;
    if (BFCreationShouldFail(kQZBlockBufferTypeID)) return kQZBlockBufferAllocationFailedErr;
    *bufferOut = new QZBlockBuffer;
    return 0;
  });
}

// Copies the bytes, so the caller may reuse its memory at once. Each append adds its own extent,
// and a range that spans two appends is therefore not contiguous.
OSStatus QZBlockBufferAppendBytes(QZBlockBufferRef buffer, const void* bytes, size_t length) {
  return PlatformGuarded<OSStatus>(kQZBlockBufferAllocationFailedErr, [&]() -> OSStatus {
    auto* b = BFCast<QZBlockBuffer>(buffer, kQZBlockBufferTypeID);
    if (!b || (length && !bytes)) return kQZParamErr;
    // Must come before the push below: a block allocated afterwards would land behind the appended
    // bytes and change the order of the data.
    if (!b->materialise()) return kQZBlockBufferAllocationFailedErr;
    if (!length) return 0;
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) return kQZBlockBufferAllocationFailedErr;
    std::memcpy(copy, bytes, length);
    b->extents.push_back({std::shared_ptr<uint8_t>(copy, std::free), copy, length});
    return 0;
  });
}

size_t QZBlockBufferGetDataLength(QZBlockBufferRef buffer) {
  auto* b = BFCast<QZBlockBuffer>(buffer, kQZBlockBufferTypeID);
  return b ? b->length() : 0;
}

// Finds the extent that holds offset and gives the bytes left in that extent alone, not in the
// whole buffer. Each output may be null. A pending block is allocated here, so even a query can
// fail for lack of memory.
OSStatus QZBlockBufferGetDataPointer(QZBlockBufferRef buffer, size_t offset, size_t* lengthAtOffsetOut,
                                     size_t* totalLengthOut, uint8_t** dataPointerOut) {
  auto* b = BFCast<QZBlockBuffer>(buffer, kQZBlockBufferTypeID);
  if (!b) return kQZParamErr;
  if (!b->materialise()) return kQZBlockBufferAllocationFailedErr;
  if (totalLengthOut) *totalLengthOut = b->length();
  size_t at = 0;
  for (const Extent& p : b->extents) {
    // With extents of 4 and 6 bytes, offset 7 passes the first and meets 7 < 4 + 6 in the second:
    // 3 bytes are left, at data + 3. Empty extents never match.
    if (offset < at + p.length) {
      if (lengthAtOffsetOut) *lengthAtOffsetOut = at + p.length - offset;
      if (dataPointerOut) *dataPointerOut = p.data + (offset - at);
      return 0;
    }
    at += p.length;
  }
  // Reached when offset is at or past the end. The total length has already been written, so a
  // caller still learns it along with the error.
  if (lengthAtOffsetOut) *lengthAtOffsetOut = 0;
  if (dataPointerOut) *dataPointerOut = nullptr;
  return kQZBlockBufferBadOffsetErr;
}

// Walks the extents by asking for a pointer at each new offset; a successful answer has at least
// one byte, so the loop always advances. The range isn't checked beforehand: if it runs past the
// end, the bytes before the end are already copied when the error returns. A length of 0 succeeds
// without looking at the buffer.
OSStatus QZBlockBufferCopyDataBytes(QZBlockBufferRef buffer, size_t offset, size_t length,
                                    void* destination) {
  auto* out = static_cast<uint8_t*>(destination);
  while (length) {
    size_t available = 0;
    uint8_t* data = nullptr;
    const OSStatus status = QZBlockBufferGetDataPointer(buffer, offset, &available, nullptr, &data);
    if (status) return status;
    const size_t take = std::min(available, length);
    std::memcpy(out, data, take);
    out += take;
    offset += take;
    length -= take;
  }
  return 0;
}

// Contiguous means within one extent; neighbouring extents count as separate even if their memory
// touches. A zero-length range at the very end answers false, since that offset lies in no extent.
bool QZBlockBufferIsRangeContiguous(QZBlockBufferRef buffer, size_t offset, size_t length) {
  size_t available = 0;
  return QZBlockBufferGetDataPointer(buffer, offset, &available, nullptr, nullptr) == 0 &&
         available >= length;
}

// The result shares the source's bytes when the range already lies in one extent and is an
// independent copy otherwise, so callers can't rely on writes staying separate.
OSStatus QZBlockBufferCreateContiguous(BFAllocatorRef allocator, QZBlockBufferRef source, BFAllocatorRef,
                                       const void*, size_t offset, size_t length, uint32_t flags,
                                       QZBlockBufferRef* bufferOut) {
  return PlatformGuarded<OSStatus>(kQZBlockBufferAllocationFailedErr, [&]() -> OSStatus {
    if (!bufferOut) return kQZParamErr;
    *bufferOut = nullptr;
    auto* s = BFCast<QZBlockBuffer>(source, kQZBlockBufferTypeID);
    if (!s) return kQZParamErr;
    if (!s->materialise()) return kQZBlockBufferAllocationFailedErr;
    if (offset > s->length() || length > s->length() - offset) return kQZBlockBufferBadLengthErr;
    if (QZBlockBufferIsRangeContiguous(source, offset, length))
      return QZBlockBufferCreateWithBufferReference(allocator, source, offset, length, flags, bufferOut);
    // Asked only on the copying path; the other one makes the same check inside
    // QZBlockBufferCreateWithBufferReference, so one call doesn't ask twice.
    if (BFCreationShouldFail(kQZBlockBufferTypeID)) return kQZBlockBufferAllocationFailedErr;
    // malloc(0) may return null, which would look like a failed allocation; an empty range at the
    // end of the source does reach this line.
    auto* bytes = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!bytes) return kQZBlockBufferAllocationFailedErr;
    const OSStatus copied = QZBlockBufferCopyDataBytes(source, offset, length, bytes);
    // No extent owns the block yet, so this path has to free it by hand.
    if (copied) {
      std::free(bytes);
      return copied;
    }
    auto* b = new QZBlockBuffer;
    b->extents.push_back({std::shared_ptr<uint8_t>(bytes, std::free), bytes, length});
    *bufferOut = b;
    return 0;
  });
}

// --- Sample buffers -----------------------------------------------------------

struct QZSampleBuffer : BFObject {
  QZSampleBuffer() : BFObject(kQZSampleBufferTypeID) {}
  ~QZSampleBuffer() override {
    BFRelease(data);
    BFRelease(description);
  }
  QZBlockBufferRef data = nullptr;
  QZFormatDescriptionRef description = nullptr;
  int64_t sampleCount = 0;
  // Either empty, one entry for all samples, or a list by sample index;
  // QZSampleBufferGetSampleTimingInfo sorts these cases out.
  std::vector<QZSampleTimingInfo> timing;
  // Holds no entry, one size common to all samples, or exactly sampleCount entries, as checked at
  // creation. QZSampleBufferGetSampleSize indexes it on the strength of that.
  std::vector<size_t> sizes;
};

OSStatus QZSampleBufferCreate(BFAllocatorRef, QZBlockBufferRef dataBuffer, bool, const void*, void*,
                              QZFormatDescriptionRef formatDescription, int64_t numSamples,
                              int64_t numSampleTimingEntries, const QZSampleTimingInfo* timing,
                              int64_t numSampleSizeEntries, const size_t* sampleSizes,
                              QZSampleBufferRef* sampleBufferOut) {
  return PlatformGuarded<OSStatus>(kQZSampleBufferAllocationFailedErr, [&]() -> OSStatus {
    if (!sampleBufferOut) return kQZParamErr;
    *sampleBufferOut = nullptr;
    // An array may be null only when its count is 0. With 5 samples, 0, 1 or 5 sizes are accepted
    // and 3 are refused; the number of timing entries is not tied to the number of samples.
    if (numSamples < 0 || numSampleTimingEntries < 0 || numSampleSizeEntries < 0 ||
        (numSampleTimingEntries && !timing) || (numSampleSizeEntries && !sampleSizes) ||
        (numSampleSizeEntries > 1 && numSampleSizeEntries != numSamples))
      return kQZParamErr;
    if (BFCreationShouldFail(kQZSampleBufferTypeID)) return kQZSampleBufferAllocationFailedErr;
    auto* s = new QZSampleBuffer;
    // The sample buffer takes its own references to the data and the description, released in its
    // destructor, so the caller keeps and must still release its own.
    s->data = static_cast<QZBlockBufferRef>(const_cast<void*>(BFRetain(dataBuffer)));
    s->description = static_cast<QZFormatDescriptionRef>(BFRetain(formatDescription));
    s->sampleCount = numSamples;
    s->timing.assign(timing, timing + numSampleTimingEntries);
    s->sizes.assign(sampleSizes, sampleSizes + numSampleSizeEntries);
    *sampleBufferOut = s;
    return 0;
  });
}

int64_t QZSampleBufferGetNumSamples(QZSampleBufferRef buffer) {
  auto* s = BFCast<QZSampleBuffer>(buffer, kQZSampleBufferTypeID);
  return s ? s->sampleCount : 0;
}

// 0 stands for a wrong buffer, an index out of range and a buffer created without sizes, as well
// as for a sample that really is empty.
size_t QZSampleBufferGetSampleSize(QZSampleBufferRef buffer, int64_t index) {
  auto* s = BFCast<QZSampleBuffer>(buffer, kQZSampleBufferTypeID);
  if (!s || index < 0 || index >= s->sampleCount || s->sizes.empty()) return 0;
  return s->sizes.size() == 1 ? s->sizes[0] : s->sizes[size_t(index)];
}

// Returns the buffer's own reference without retaining it, as QZSampleBufferGetFormatDescription
// does; it is only sure to last as long as the sample buffer.
QZBlockBufferRef QZSampleBufferGetDataBuffer(QZSampleBufferRef buffer) {
  auto* s = BFCast<QZSampleBuffer>(buffer, kQZSampleBufferTypeID);
  return s ? s->data : nullptr;
}

QZFormatDescriptionRef QZSampleBufferGetFormatDescription(QZSampleBufferRef buffer) {
  auto* s = BFCast<QZSampleBuffer>(buffer, kQZSampleBufferTypeID);
  return s ? s->description : nullptr;
}

// A list shorter than the sample count repeats its last entry: with 3 entries and 5 samples, index
// 4 reads entry min(4, 2) = 2. A buffer without timing is an error, and *out is then left
// untouched.
OSStatus QZSampleBufferGetSampleTimingInfo(QZSampleBufferRef buffer, int64_t index, QZSampleTimingInfo* out) {
  auto* s = BFCast<QZSampleBuffer>(buffer, kQZSampleBufferTypeID);
  if (!s || !out || s->timing.empty() || index < 0 || index >= s->sampleCount) return kQZParamErr;
  *out = s->timing.size() == 1 ? s->timing[0]
                               : s->timing[size_t(std::min<int64_t>(index, int64_t(s->timing.size()) - 1))];
  return 0;
}
