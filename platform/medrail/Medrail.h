// Medrail stand-in: derived objects with class tables and storage, video
// format descriptions with extensions, block buffers (possibly made of several
// non-contiguous extents) and sample buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/basefold/Basefold.h"

// --- Status codes -----------------------------------------------------------
constexpr OSStatus kQZParamErr = -12780;
constexpr OSStatus kQZAllocationFailedErr = -12781;
constexpr OSStatus kQZBlockBufferBadOffsetErr = -12702;
constexpr OSStatus kQZBlockBufferBadLengthErr = -12703;
constexpr OSStatus kQZBlockBufferAllocationFailedErr = -12701;
constexpr OSStatus kQZSampleBufferAllocationFailedErr = -12730;
constexpr OSStatus kQZFormatDescriptionAllocationFailedErr = -12711;
constexpr OSStatus kQZDerivedObjectCreateFailedErr = -12790;

// --- Time -------------------------------------------------------------------
struct QZTime {
  int64_t value;
  int32_t timescale;
  uint32_t flags;  // kQZTimeFlagsValid when the time holds a value
  int64_t epoch;
};
constexpr uint32_t kQZTimeFlagsValid = 1;
constexpr QZTime kQZTimeInvalid = {0, 0, 0, 0};
inline QZTime QZTimeMake(int64_t value, int32_t timescale) {
  return {value, timescale, kQZTimeFlagsValid, 0};
}
inline bool QZTimeIsValid(QZTime t) { return (t.flags & kQZTimeFlagsValid) != 0; }

// --- Derived objects ----------------------------------------------------------
struct QZBaseObject;
using QZBaseObjectRef = QZBaseObject*;
using QZClassID = const void*;

// Class records are the framework's layout: packed, the version directly
// followed by the 8-byte members, the first member at byte 4.
#pragma pack(push, 4)
struct QZBaseObjectClass {
  int32_t version;  // 1
  size_t derivedStorageSize;
  bool (*equal)(QZBaseObjectRef, QZBaseObjectRef);
  OSStatus (*invalidate)(QZBaseObjectRef);
  void (*finalize)(QZBaseObjectRef);
  BFStringRef (*copyDebugDescription)(QZBaseObjectRef);
  OSStatus (*copyProperty)(QZBaseObjectRef, BFStringRef key, BFAllocatorRef allocator, void* valueOut);
  OSStatus (*setProperty)(QZBaseObjectRef, BFStringRef key, BFTypeRef value);
  OSStatus (*notificationBarrier)(QZBaseObjectRef);
  const void* protocolTable;
};
#pragma pack(pop)
static_assert(offsetof(QZBaseObjectClass, derivedStorageSize) == 4, "packed class record");

// The record handed to QZDerivedObjectCreate: reserved (null), the base class
// record, then the derived class record of the object's kind.
struct QZBaseObjectVTable {
  const void* reserved;
  const QZBaseObjectClass* baseClass;
  const void* derivedClass;
};

// Creates an object whose derived storage has the size the base class record
// gives; the storage starts zeroed. The object is counted like any Basefold
// object; its last release calls the class's finalize.
OSStatus QZDerivedObjectCreate(BFAllocatorRef allocator, const QZBaseObjectVTable* vtable, QZClassID classID,
                               QZBaseObjectRef* objectOut);
void* QZBaseObjectGetDerivedStorage(QZBaseObjectRef object);
const QZBaseObjectVTable* QZBaseObjectGetVTable(QZBaseObjectRef object);
QZClassID QZBaseObjectGetClassID(QZBaseObjectRef object);

// Failure injection for the next QZDerivedObjectCreate call (one shot).
enum QZDerivedObjectFault : int32_t {
  kQZDerivedObjectFaultNone = 0,
  kQZDerivedObjectFaultStatus,          // answers an error and still hands out an object
  kQZDerivedObjectFaultStatusNoObject,  // answers an error, no object
  kQZDerivedObjectFaultNoObject,        // answers 0 without an object
  kQZDerivedObjectFaultNoStorage,       // an object whose storage cannot be had
};
void QZDerivedObjectInjectFault(QZDerivedObjectFault fault);

// --- Format descriptions ------------------------------------------------------
struct QZFormatDescription;
using QZFormatDescriptionRef = const QZFormatDescription*;
using QZVideoFormatDescriptionRef = QZFormatDescriptionRef;
struct QZVideoDimensions {
  int32_t width;
  int32_t height;
};

extern const BFStringRef kQZFormatDescriptionExtension_Vendor;
extern const BFStringRef kQZFormatDescriptionExtension_FormatName;
extern const BFStringRef kQZFormatDescriptionExtension_TemporalQuality;
extern const BFStringRef kQZFormatDescriptionExtension_SpatialQuality;
extern const BFStringRef kQZFormatDescriptionExtension_Depth;
extern const BFStringRef kQZFormatDescriptionExtension_SampleDescriptionExtensionAtoms;
extern const BFStringRef kQZFormatDescriptionExtension_FieldCount;
extern const BFStringRef kQZFormatDescriptionVendor_Varnel;

// The extensions are copied; null extensions make an empty dictionary.
OSStatus QZVideoFormatDescriptionCreate(BFAllocatorRef allocator, FourCharCode codecType, int32_t width,
                                        int32_t height, BFDictionaryRef extensions,
                                        QZVideoFormatDescriptionRef* descriptionOut);
QZVideoDimensions QZVideoFormatDescriptionGetDimensions(QZVideoFormatDescriptionRef description);
FourCharCode QZFormatDescriptionGetMediaSubType(QZFormatDescriptionRef description);
BFDictionaryRef QZFormatDescriptionGetExtensions(QZFormatDescriptionRef description);
BFTypeRef QZFormatDescriptionGetExtension(QZFormatDescriptionRef description, BFStringRef key);

// --- Block buffers ------------------------------------------------------------
struct QZBlockBuffer;
using QZBlockBufferRef = QZBlockBuffer*;
constexpr uint32_t kQZBlockBufferAssureMemoryNowFlag = 1;

// With memoryBlock null, a block of blockLength bytes is allocated (now when
// the flag asks for it, else at the first data access) and freed with the
// buffer. A given memory block is referred to and stays the caller's.
OSStatus QZBlockBufferCreateWithMemoryBlock(BFAllocatorRef allocator, void* memoryBlock, size_t blockLength,
                                            BFTypeRef blockAllocator, const void* customBlockSource,
                                            size_t offsetToData, size_t dataLength, uint32_t flags,
                                            QZBlockBufferRef* bufferOut);
// A buffer that refers to `length` bytes of `reference` from `offset`, no copy.
OSStatus QZBlockBufferCreateWithBufferReference(BFAllocatorRef allocator, QZBlockBufferRef reference,
                                                size_t offset, size_t length, uint32_t flags,
                                                QZBlockBufferRef* bufferOut);
OSStatus QZBlockBufferCreateEmpty(BFAllocatorRef allocator, uint32_t capacity, uint32_t flags,
                                  QZBlockBufferRef* bufferOut);
// Appends a copy of the bytes as a new extent of its own (for hosts that build
// non-contiguous data).
OSStatus QZBlockBufferAppendBytes(QZBlockBufferRef buffer, const void* bytes, size_t length);
size_t QZBlockBufferGetDataLength(QZBlockBufferRef buffer);
// The contiguous extent at `offset`: its address and the bytes available there.
OSStatus QZBlockBufferGetDataPointer(QZBlockBufferRef buffer, size_t offset, size_t* lengthAtOffsetOut,
                                     size_t* totalLengthOut, uint8_t** dataPointerOut);
OSStatus QZBlockBufferCopyDataBytes(QZBlockBufferRef buffer, size_t offset, size_t length, void* destination);
bool QZBlockBufferIsRangeContiguous(QZBlockBufferRef buffer, size_t offset, size_t length);
// A buffer whose `length` bytes from `offset` of the source are contiguous:
// the source's own extent when it already is, else a copy.
OSStatus QZBlockBufferCreateContiguous(BFAllocatorRef structureAllocator, QZBlockBufferRef source,
                                       BFAllocatorRef blockAllocator, const void* customBlockSource,
                                       size_t offset, size_t length, uint32_t flags,
                                       QZBlockBufferRef* bufferOut);

// --- Sample buffers -----------------------------------------------------------
struct QZSampleBuffer;
using QZSampleBufferRef = QZSampleBuffer*;
struct QZSampleTimingInfo {
  QZTime duration;
  QZTime presentationTimeStamp;
  QZTime decodeTimeStamp;
};

OSStatus QZSampleBufferCreate(BFAllocatorRef allocator, QZBlockBufferRef dataBuffer, bool dataReady,
                              const void* makeDataReadyCallback, void* makeDataReadyRefcon,
                              QZFormatDescriptionRef formatDescription, int64_t numSamples,
                              int64_t numSampleTimingEntries, const QZSampleTimingInfo* timing,
                              int64_t numSampleSizeEntries, const size_t* sampleSizes,
                              QZSampleBufferRef* sampleBufferOut);
int64_t QZSampleBufferGetNumSamples(QZSampleBufferRef buffer);
size_t QZSampleBufferGetSampleSize(QZSampleBufferRef buffer, int64_t sampleIndex);
QZBlockBufferRef QZSampleBufferGetDataBuffer(QZSampleBufferRef buffer);
QZFormatDescriptionRef QZSampleBufferGetFormatDescription(QZSampleBufferRef buffer);
OSStatus QZSampleBufferGetSampleTimingInfo(QZSampleBufferRef buffer, int64_t sampleIndex,
                                           QZSampleTimingInfo* timingOut);
