// Pixwell stand-in: pixel buffers, pixel buffer pools and buffer attachments,
// with the attribute keys and image-buffer values the codecs use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/basefold/Basefold.h"

constexpr OSStatus kPWReturnInvalidArgument = -6661;
constexpr OSStatus kPWReturnAllocationFailed = -6662;
constexpr OSStatus kPWReturnInvalidPixelFormat = -6680;
constexpr OSStatus kPWReturnInvalidSize = -6681;
constexpr OSStatus kPWReturnPoolAllocationFailed = -6690;

struct PWPixelBuffer;
struct PWPixelBufferPool;
using PWPixelBufferRef = PWPixelBuffer*;
using PWImageBufferRef = PWPixelBuffer*;
using PWBufferRef = PWPixelBuffer*;
using PWPixelBufferPoolRef = PWPixelBufferPool*;

// Attribute keys.
extern const BFStringRef kPWPixelBufferPixelFormatTypeKey;  // number, or array (first entry taken)
extern const BFStringRef kPWPixelBufferWidthKey;
extern const BFStringRef kPWPixelBufferHeightKey;
extern const BFStringRef kPWPixelBufferExtendedPixelsRightKey;
extern const BFStringRef kPWPixelBufferBytesPerRowAlignmentKey;

// Image-buffer attachment keys and values.
extern const BFStringRef kPWImageBufferPixelAspectRatioHorizontalSpacingKey;
extern const BFStringRef kPWImageBufferPixelAspectRatioVerticalSpacingKey;
extern const BFStringRef kPWImageBufferFieldCountKey;   // number: 1 or 2
extern const BFStringRef kPWImageBufferFieldDetailKey;  // one of the field detail values below
extern const BFStringRef kPWImageBufferChromaSubsamplingKey;
extern const BFStringRef kPWImageBufferChromaSubsampling_422;
extern const BFStringRef kPWImageBufferChromaLocationTopFieldKey;
extern const BFStringRef kPWImageBufferChromaLocationBottomFieldKey;
extern const BFStringRef kPWImageBufferChromaLocation_Left;
extern const BFStringRef kPWImageBufferFieldDetailTemporalTopFirst;
extern const BFStringRef kPWImageBufferFieldDetailTemporalBottomFirst;
extern const BFStringRef kPWImageBufferFieldDetailSpatialFirstLineEarly;
extern const BFStringRef kPWImageBufferFieldDetailSpatialFirstLineLate;
extern const BFStringRef kPWImageBufferColorPrimaries_ITU_R_709_2;
extern const BFStringRef kPWImageBufferColorPrimaries_EBU_3213;
extern const BFStringRef kPWImageBufferColorPrimaries_SMPTE_C;
extern const BFStringRef kPWImageBufferTransferFunction_ITU_R_709_2;
extern const BFStringRef kPWImageBufferTransferFunction_SMPTE_240M_1995;
extern const BFStringRef kPWImageBufferYCbCrMatrix_ITU_R_709_2;
extern const BFStringRef kPWImageBufferYCbCrMatrix_ITU_R_601_4;
extern const BFStringRef kPWImageBufferYCbCrMatrix_SMPTE_240M_1995;

enum PWAttachmentMode : uint32_t {
  kPWAttachmentMode_ShouldNotPropagate = 0,
  kPWAttachmentMode_ShouldPropagate = 1,
};

// Bytes of one row of `width` pixels of a format, tightly packed ('v210' in its
// 128-byte groups of 48 pixels, 16 bytes per 6 pixels); 0 for an unknown format.
int64_t PWPixelFormatRowBytes(uint32_t pixelFormat, int64_t width);

// A buffer of the format and size; rows padded to 64 bytes unless `tightRows`.
// The memory starts zeroed.
OSStatus PWPixelBufferCreate(BFAllocatorRef allocator, int32_t width, int32_t height, uint32_t pixelFormat,
                             int32_t extendedPixelsRight, bool tightRows, PWPixelBufferRef* bufferOut);
// A buffer over caller memory (not freed by the buffer).
OSStatus PWPixelBufferCreateWithBytes(BFAllocatorRef allocator, int32_t width, int32_t height,
                                      uint32_t pixelFormat, void* baseAddress, int64_t bytesPerRow,
                                      PWPixelBufferRef* bufferOut);

// Called when the last reference to a buffer made over caller memory goes,
// with the refcon and the base address given at creation.
using PWPixelBufferReleaseBytesCallback = void (*)(void* releaseRefCon, const void* baseAddress);
// A buffer over caller memory that hands the memory back through
// releaseCallback (may be null) when the last reference goes. The attributes
// may be null. On failure the buffer is not made and the callback never runs:
// the memory stays the caller's.
OSStatus PWPixelBufferCreateWithBytes(BFAllocatorRef allocator, int32_t width, int32_t height,
                                      uint32_t pixelFormat, void* baseAddress, int64_t bytesPerRow,
                                      PWPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      BFDictionaryRef pixelBufferAttributes, PWPixelBufferRef* bufferOut);
// Reference counting (null is passed through / ignored).
PWPixelBufferRef PWPixelBufferRetain(PWPixelBufferRef buffer);
void PWPixelBufferRelease(PWPixelBufferRef buffer);

OSStatus PWPixelBufferLockBaseAddress(PWPixelBufferRef buffer, uint64_t lockFlags);
OSStatus PWPixelBufferUnlockBaseAddress(PWPixelBufferRef buffer, uint64_t lockFlags);
int32_t PWPixelBufferGetLockCount(PWPixelBufferRef buffer);
// Failure injection for tests: after `successes` more successful locks, the
// next lock fails with kPWReturnInvalidArgument; successes < 0 turns it off.
void PWInjectLockFailure(int32_t successes);
// Unlocks of buffers that were not locked, counted over the process.
int64_t PWUnbalancedUnlockCount();
// Null unless the base address is locked.
uint8_t* PWPixelBufferGetBaseAddress(PWPixelBufferRef buffer);
int64_t PWPixelBufferGetBytesPerRow(PWPixelBufferRef buffer);
uint32_t PWPixelBufferGetPixelFormatType(PWPixelBufferRef buffer);
int32_t PWPixelBufferGetWidth(PWPixelBufferRef buffer);
int32_t PWPixelBufferGetHeight(PWPixelBufferRef buffer);

void PWBufferSetAttachment(PWBufferRef buffer, BFStringRef key, BFTypeRef value, PWAttachmentMode mode);
// Borrowed; modeOut may be null.
BFTypeRef PWBufferGetAttachment(PWBufferRef buffer, BFStringRef key, PWAttachmentMode* modeOut);

// --- Pools ------------------------------------------------------------------
enum PWRowPolicy : int32_t {
  kPWRowPolicyPadded = 0,     // rows hold the extended pixels, padded to 64 bytes
  kPWRowPolicyTight = 1,      // rows of exactly width pixels (extended pixels ignored)
  kPWRowPolicyUnaligned = 2,  // rows of width pixels and 8 bytes more, from an address 8 bytes past 16
};

// Buffers of the attributes' pixel format (a number, or the first entry of an
// array), width, height and extended pixels.
OSStatus PWPixelBufferPoolCreate(BFAllocatorRef allocator, BFDictionaryRef pixelBufferAttributes,
                                 PWRowPolicy rowPolicy, PWPixelBufferPoolRef* poolOut);
OSStatus PWPixelBufferPoolCreatePixelBuffer(BFAllocatorRef allocator, PWPixelBufferPoolRef pool,
                                            PWPixelBufferRef* bufferOut);
// The next `successes` buffers are made, the one after fails (one shot; < 0 off).
void PWPixelBufferPoolInjectFailure(PWPixelBufferPoolRef pool, int32_t successes);
