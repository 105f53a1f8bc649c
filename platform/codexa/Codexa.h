// Codexa stand-in: video decoder and encoder plug-in class records, the
// session calls a plug-in makes, property keys and status codes. The host side
// (creating a plug-in from its factory and driving it) is in CodexaHost.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/basefold/Basefold.h"
#include "platform/medrail/Medrail.h"
#include "platform/pixwell/Pixwell.h"

// --- Status codes -----------------------------------------------------------
constexpr OSStatus kCWPropertyNotSupportedErr = -12900;
constexpr OSStatus kCWPropertyReadOnlyErr = -12901;
constexpr OSStatus kCWParameterErr = -12902;
constexpr OSStatus kCWAllocationFailedErr = -12904;
constexpr OSStatus kCWPixelTransferNotSupportedErr = -12905;
constexpr OSStatus kCWCouldNotFindVideoDecoderErr = -12906;
constexpr OSStatus kCWCouldNotCreateInstanceErr = -12907;
constexpr OSStatus kCWCouldNotFindVideoEncoderErr = -12908;
constexpr OSStatus kCWVideoDecoderBadDataErr = -12909;
constexpr OSStatus kCWVideoDecoderMalfunctionErr = -12911;
constexpr OSStatus kCWVideoEncoderMalfunctionErr = -12912;

// --- Objects ----------------------------------------------------------------
// A plug-in reference is its framework object (same address).
struct CWVideoDecoder;
struct CWVideoEncoder;
struct CWDecoderSession;
struct CWEncoderSession;
struct CWFrame;
using CWVideoDecoderRef = CWVideoDecoder*;
using CWVideoEncoderRef = CWVideoEncoder*;
using CWDecoderSessionRef = CWDecoderSession*;
using CWEncoderSessionRef = CWEncoderSession*;
using CWDecoderFrameRef = CWFrame*;  // the host's token for one frame
using CWEncoderFrameRef = CWFrame*;

QZClassID CWVideoDecoderGetClassID();
QZClassID CWVideoEncoderGetClassID();
QZBaseObjectRef CWVideoDecoderGetQZBaseObject(CWVideoDecoderRef decoder);
QZBaseObjectRef CWVideoEncoderGetQZBaseObject(CWVideoEncoderRef encoder);

// Decode info flag: the frame was dropped.
constexpr uint32_t kCWDecoderInfo_FrameDropped = 2;

using CWVideoDecoderFactory = OSStatus (*)(FourCharCode codecType, BFAllocatorRef allocator,
                                           CWVideoDecoderRef* decoderOut);
using CWVideoEncoderFactory = OSStatus (*)(FourCharCode codecType, BFAllocatorRef allocator,
                                           CWVideoEncoderRef* encoderOut);

// --- Class records (packed: the first member at byte 4) ----------------------
#pragma pack(push, 4)
struct CWVideoDecoderClass {
  int32_t version;  // 2
  OSStatus (*startSession)(CWVideoDecoderRef, CWDecoderSessionRef, QZVideoFormatDescriptionRef);
  OSStatus (*decodeFrame)(CWVideoDecoderRef, CWDecoderFrameRef, QZSampleBufferRef, uint32_t decodeFlags,
                          uint32_t* infoFlags);
  OSStatus (*copySupportedPropertyDictionary)(CWVideoDecoderRef, BFDictionaryRef* dictionaryOut);
  const void* setProperties;
  const void* copySerializableProperties;
  bool (*canAcceptFormatDescription)(CWVideoDecoderRef, QZFormatDescriptionRef);
  const void* finishDelayedFrames;
};

struct CWVideoEncoderClass {
  int32_t version;  // 1
  OSStatus (*startSession)(CWVideoEncoderRef, CWEncoderSessionRef, QZVideoDimensions dimensions,
                           BFAllocatorRef blockAllocator);
  OSStatus (*encodeFrame)(CWVideoEncoderRef, CWEncoderFrameRef, PWImageBufferRef, QZTime presentationTime,
                          QZTime duration, BFDictionaryRef frameProperties, uint32_t* infoFlags);
  OSStatus (*completeFrames)(CWVideoEncoderRef, QZTime untilPresentationTime);
  OSStatus (*copySupportedPropertyDictionary)(CWVideoEncoderRef, BFDictionaryRef* dictionaryOut);
  const void* later[6];  // later entries of the record; null
};
#pragma pack(pop)
static_assert(offsetof(CWVideoDecoderClass, startSession) == 4, "packed class record");
static_assert(offsetof(CWVideoEncoderClass, startSession) == 4, "packed class record");
static_assert(sizeof(QZVideoDimensions) == 8, "dimensions travel as one 64-bit value");

// --- Session calls made by a decoder ------------------------------------------
// The host's request for destination buffers (borrowed; null when none).
BFDictionaryRef CWDecoderSessionGetDestinationPixelBufferAttributes(CWDecoderSessionRef session);
OSStatus CWDecoderSessionSetPixelBufferAttributes(CWDecoderSessionRef session, BFDictionaryRef attributes);
// The pool made from the attributes the decoder set (borrowed; null when none
// can be made). When the decoder offers a list of pixel formats, the pool makes
// the first one the host asked for (or the first offered when it asked for none).
PWPixelBufferPoolRef CWDecoderSessionGetPixelBufferPool(CWDecoderSessionRef session);
OSStatus CWDecoderSessionEmitDecodedFrame(CWDecoderSessionRef session, CWDecoderFrameRef frame,
                                          OSStatus status, uint32_t infoFlags, PWImageBufferRef imageBuffer);

// --- Session calls made by an encoder -----------------------------------------
OSStatus CWEncoderSessionSetPixelBufferAttributes(CWEncoderSessionRef session, BFDictionaryRef attributes);
OSStatus CWEncoderSessionCreateVideoFormatDescription(CWEncoderSessionRef session, FourCharCode codecType,
                                                      int32_t width, int32_t height,
                                                      BFDictionaryRef extensions,
                                                      QZVideoFormatDescriptionRef* descriptionOut);
OSStatus CWEncoderSessionEmitEncodedFrame(CWEncoderSessionRef session, CWEncoderFrameRef frame,
                                          OSStatus status, uint32_t infoFlags,
                                          QZSampleBufferRef sampleBuffer);

// --- Decompression property keys and values ----------------------------------
extern const BFStringRef kCWDecompressionPropertyKey_ReducedResolutionDecode;
extern const BFStringRef kCWDecompressionResolutionKey_Width;
extern const BFStringRef kCWDecompressionResolutionKey_Height;
extern const BFStringRef kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers;
extern const BFStringRef kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality;
extern const BFStringRef kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance;
extern const BFStringRef kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport;
extern const BFStringRef kCWDecompressionPropertyKey_ContentHasInterframeDependencies;
extern const BFStringRef kCWDecompressionPropertyKey_FieldMode;
extern const BFStringRef kCWDecompressionProperty_FieldMode_BothFields;
extern const BFStringRef kCWDecompressionProperty_FieldMode_TopFieldOnly;
extern const BFStringRef kCWDecompressionProperty_FieldMode_BottomFieldOnly;
extern const BFStringRef kCWDecompressionProperty_FieldMode_SingleField;

// --- Compression property keys ------------------------------------------------
extern const BFStringRef kCWCompressionPropertyKey_SourceFrameCount;
extern const BFStringRef kCWCompressionPropertyKey_FieldCount;
extern const BFStringRef kCWCompressionPropertyKey_FieldDetail;
extern const BFStringRef kCWCompressionPropertyKey_PixelAspectRatio;
extern const BFStringRef kCWCompressionPropertyKey_ColorPrimaries;
extern const BFStringRef kCWCompressionPropertyKey_TransferFunction;
extern const BFStringRef kCWCompressionPropertyKey_YCbCrMatrix;
