// CorVideoEncoder: source negotiation, per-frame parameters, the encode into
// a worst-case block buffer and the alpha-mode format description.
#include "corlen/plugin/CorVideoEncoder.h"

#include <initializer_list>
#include <iterator>
#include <new>

#include "corlen/common/CorPixelFormat.h"
#include "platform/system/system.h"

// Offers the session a list of source formats, then encodes each image into a block of worst-case
// size and wraps the bytes used in a sample. startSession creates the encoder, without which
// encodeInto refuses frames. encodeFrame owns the objects encodeInto creates, emits the outcome
// and releases them. encodeParams translates properties and source format into encoder parameters.
// A base and an alpha format description are kept side by side: useBaseDescription and
// alphaDescriptionStale decide which one a sample carries and when the alpha one is rebuilt.
const BFStringRef kCWCodecPropertyKey_PreserveAlphaChannel =
    BFStringMakeConstant("kCWCodecPropertyKey_PreserveAlphaChannel");
const BFStringRef kCWCodecPropertyKey_AlphaMode = BFStringMakeConstant("kCWCodecPropertyKey_AlphaMode");

namespace {

// N302, R10k and R210 are listed for the 4444 types only; encodeInto likewise refuses RGB sources
// of 10-bit components for the others.
const uint32_t k422Sources[] = {kCorPixelV216, kCorPixelV210, kCorPixelY416, kCorPixelR4fl,
                                kCorPixelB64a, kCorPixel2vuy, kCorPixelYuvs, kCorPixelY408,
                                kCorPixelR408, kCorPixelV408, kCorPixelARGB};
const uint32_t k4444Sources[] = {kCorPixelY416, kCorPixelR4fl, kCorPixelB64a, kCorPixelN302, kCorPixelR10k,
                                 kCorPixelR210, kCorPixelY408, kCorPixelR408, kCorPixelV408, kCorPixelARGB,
                                 kCorPixelV216, kCorPixelV210, kCorPixel2vuy, kCorPixelYuvs};

const char* FormatName(FourCharCode type) {
  switch (type) {
    case kCorProfile4444: return "Varnel Corlen 4444";
    case kCorProfile4444Zanto: return "Varnel Corlen 4444 Zanto";
    case kCorProfile422Meldo: return "Varnel Corlen 422 Meldo";
    case kCorProfile422: return "Varnel Corlen 422";
    case kCorProfile422Kesto: return "Varnel Corlen 422 Kesto";
    case kCorProfile422Varo: return "Varnel Corlen 422 Varo";
  }
  return nullptr;
}

// The RGB sources, and those of 10-bit components.
bool IsRgb(uint32_t f) {
  // Being RGB is not enough: the format must also be marked as a source the encoder can read.
  const CorPixelFormatInfo& info = CorPixelFormatOf(f);
  return info.rgb && info.encodeSource;
}
bool Is10BitRgb(uint32_t f) { return IsRgb(f) && CorPixelFormatOf(f).componentBits == 10; }

}  // namespace

CorVideoEncoder::CorVideoEncoder(FourCharCode type) : VideoEncoderBase(type) {
  const BFStringRef keys[] = {
      kCWCompressionPropertyKey_SourceFrameCount,
      kCWCompressionPropertyKey_ColorPrimaries,
      kCWCompressionPropertyKey_TransferFunction,
      kCWCompressionPropertyKey_YCbCrMatrix,
      kCWCompressionPropertyKey_FieldCount,
      kCWCompressionPropertyKey_FieldDetail,
      kCWCompressionPropertyKey_PixelAspectRatio,
      kCWCodecPropertyKey_PreserveAlphaChannel,
      kCWCodecPropertyKey_AlphaMode,
  };
  // The count cuts the list, so the two alpha keys must stay last: 4444 types register all 9, the
  // others only the first 7.
  addSupportedProperties(keys, CorIs4444Profile(type) ? 9 : 7);
  // An unknown type has no name, and the extension is then left out.
  if (const char* name = FormatName(type)) {
    BFStringRef value = BFStringCreateWithCString(kBFAllocatorDefault, name);
    BFDictionarySetValue(formatExtensions, kQZFormatDescriptionExtension_FormatName, value);
    BFRelease(value);
  }
  BFDictionarySetSInt32(formatExtensions, kQZFormatDescriptionExtension_TemporalQuality, 0);
  BFDictionarySetSInt32(formatExtensions, kQZFormatDescriptionExtension_SpatialQuality, 1023);
}

CorVideoEncoder::~CorVideoEncoder() {
  delete encoder;
  BFRelease(alphaDescription);
}

OSStatus CorVideoEncoder::startSession(CWEncoderSessionRef newSession, QZVideoDimensions dimensions,
                                       BFAllocatorRef allocator) {
  session = newSession;
  // The Zanto type is a known profile with a name of its own, yet encoding to it is refused here.
  if (!CorIsKnownProfile(codecType) || codecType == kCorProfile4444Zanto) return kCWCouldNotCreateInstanceErr;
  width = dimensions.width;
  height = dimensions.height;
  if (allocator) {
    // Retained first, so that handing in the allocator already held does not destroy it. Without
    // one, the current blockAllocator stays in use.
    BFRetain(allocator);
    BFRelease(blockAllocator);
    blockAllocator = allocator;
  }

  const bool family4444 = CorIs4444Profile(codecType);
  const uint32_t* sources = family4444 ? k4444Sources : k422Sources;
  // The size is taken from the arrays themselves, because the sources pointer no longer knows its
  // length.
  const int32_t count = family4444 ? int32_t(std::size(k4444Sources)) : int32_t(std::size(k422Sources));
  BFArrayRef formats = PixelFormatArrayCreate(sources, count);
  BFNumberRef w = BFNumberCreateSInt32(kBFAllocatorDefault, width);
  BFNumberRef h = BFNumberCreateSInt32(kBFAllocatorDefault, height);
  BFMutableDictionaryRef attributes = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  // Stands unless all four objects exist and the session gives its own answer, so one cleanup
  // below serves every outcome.
  OSStatus status = kCWAllocationFailedErr;
  if (formats && w && h && attributes) {
    BFDictionarySetValue(attributes, kPWPixelBufferPixelFormatTypeKey, formats);
    BFDictionarySetValue(attributes, kPWPixelBufferWidthKey, w);
    BFDictionarySetValue(attributes, kPWPixelBufferHeightKey, h);
    status = CWEncoderSessionSetPixelBufferAttributes(session, attributes);
  }
  for (BFTypeRef o : {BFTypeRef(formats), BFTypeRef(w), BFTypeRef(h), BFTypeRef(attributes)}) BFRelease(o);
  if (status) return status;

  // The encoder survives a second start of the session, and active is set only once it exists.
  if (!encoder) {
    try {
      encoder = new CorEncoder(0, sys::cpuFlags());
    } catch (const std::bad_alloc&) {
      return kCWAllocationFailedErr;
    }
  }
  active = 1;
  return 0;
}

// Builds the parameters afresh for each frame, so a property changed between frames takes effect
// on the next one.
CorEncodeParams CorVideoEncoder::encodeParams(uint32_t f, int32_t maxFrameBytes) const {
  CorEncodeParams p;
  p.rateControlMode = 4;
  CorProfileQuantParams(codecType, &p.quantIndex, &p.matrixIndex);
  p.maxFrameBytes = maxFrameBytes;
  // The target leaves a ninth of the limit as headroom: a maximum of 900000 bytes gives a target
  // of 800000.
  p.targetFrameBytes = maxFrameBytes * 8 / 9;
  // 0 is progressive. Two fields give 2 when the detail says the spatially first line comes late,
  // and 1 for any other detail.
  p.fieldMode =
      fieldCount == 2 ? (BFEqual(fieldDetail, kPWImageBufferFieldDetailSpatialFirstLineLate) ? 2 : 1) : 0;
  const bool family4444 = CorIs4444Profile(codecType);
  const bool source422 = CorIs422SourceFormat(f);
  // A 4:2:2 source keeps the value 2 even under a 4444 type; only a 4444 type with another source
  // gets 3.
  p.chromaFormat = !family4444 || source422 ? 2 : 3;
  // 2 is the fallback for an attribute that is not recognised, here and for the transfer function.
  p.colourPrimaries = BFEqual(colorPrimaries, kPWImageBufferColorPrimaries_ITU_R_709_2) ? 1
                      : BFEqual(colorPrimaries, kPWImageBufferColorPrimaries_EBU_3213)  ? 5
                      : BFEqual(colorPrimaries, kPWImageBufferColorPrimaries_SMPTE_C)   ? 6
                                                                                        : 2;
  p.transferFunction = BFEqual(transferFunction, kPWImageBufferTransferFunction_ITU_R_709_2)       ? 1
                       : BFEqual(transferFunction, kPWImageBufferTransferFunction_SMPTE_240M_1995) ? 7
                                                                                                   : 2;
  // An explicit 709 or 601 matrix wins. An RGB source has to be converted with some definite
  // matrix, so without one of those two the height decides: 1080 rows give 1, 486 give 6. That
  // branch comes before the 240M test, so a 240M tag counts only for sources that are not RGB.
  if (BFEqual(yCbCrMatrix, kPWImageBufferYCbCrMatrix_ITU_R_709_2)) {
    p.yCbCrMatrix = 1;
  } else if (BFEqual(yCbCrMatrix, kPWImageBufferYCbCrMatrix_ITU_R_601_4)) {
    p.yCbCrMatrix = 6;
  } else if (IsRgb(f)) {
    p.yCbCrMatrix = height >= 720 ? 1 : 6;
  } else {
    p.yCbCrMatrix = BFEqual(yCbCrMatrix, kPWImageBufferYCbCrMatrix_SMPTE_240M_1995) ? 7 : 2;
  }
  // The property can be set on any type, but it takes effect only for the 4444 ones.
  p.preserveAlpha = preserveAlpha && family4444;
  return p;
}

// Fills block, reference and sample as far as it gets. On failure some may already be set, and the
// caller releases them in either case.
OSStatus CorVideoEncoder::encodeInto(PWImageBufferRef image, QZTime presentationTime, QZTime duration,
                                     QZBlockBufferRef* block, QZBlockBufferRef* reference,
                                     QZSampleBufferRef* sample) {
  // Made with the first frame and then kept, so it carries the extensions as they stand at that
  // moment.
  if (!formatDescription) {
    if (const OSStatus status = CWEncoderSessionCreateVideoFormatDescription(
            session, codecType, width, height, formatExtensions, &formatDescription))
      return status;
  }
  const uint32_t f = PWPixelBufferGetPixelFormatType(image);
  const bool family4444 = CorIs4444Profile(codecType);
  if (Is10BitRgb(f) && !family4444) return kCWPixelTransferNotSupportedErr;
  // The encoder reads width x height pixels: a smaller buffer is refused.
  if (PWPixelBufferGetWidth(image) < width || PWPixelBufferGetHeight(image) < height) return kCWParameterErr;
  if (!encoder) return kCWParameterErr;

  const int32_t maxBytes = CorMaxFrameSize(codecType, width * height, f);
  // Held in 64 bits so that adding the alpha room cannot wrap. A total above the 32-bit range is
  // refused because the encoder takes its capacity as an int32_t.
  int64_t capacity = maxBytes;
  if (family4444) capacity += CorAlphaRoom(width, height);
  if (capacity > INT32_MAX) return kCWParameterErr;

  // The flag asks for the memory at once, since the encoder writes through the pointer fetched
  // next.
  if (const OSStatus status = QZBlockBufferCreateWithMemoryBlock(
          kBFAllocatorDefault, nullptr, size_t(capacity), blockAllocator, nullptr, 0, size_t(capacity),
          kQZBlockBufferAssureMemoryNowFlag, block))
    return status;
  uint8_t* output = nullptr;
  if (const OSStatus status = QZBlockBufferGetDataPointer(*block, 0, nullptr, nullptr, &output))
    return status;
  // Locked only after the block is ready, so the returns above have nothing to unlock.
  if (const OSStatus status = PWPixelBufferLockBaseAddress(image, 0)) return status;

  CorSourceImage source;
  source.baseAddress = PWPixelBufferGetBaseAddress(image);
  source.bytesPerRow = PWPixelBufferGetBytesPerRow(image);
  source.pixelFormat = f;
  source.width = width;
  source.height = height;
  source.is422Profile = CorIs422Profile(codecType);
  source.gammaTable = nullptr;
  // The rate limit is maxBytes without the alpha room, while the encoder below is given the full
  // capacity to write into.
  const CorEncodeParams params = encodeParams(f, maxBytes);
  int32_t size = 0;
  uint8_t opaque = 1;
  int32_t result;
  OSStatus status = 0;
  try {
    result = encoder->encodeFrame(&source, &params, output, int32_t(capacity), &size, &opaque);
  } catch (const std::bad_alloc&) {
    result = 0;
    status = kCWAllocationFailedErr;
  }
  // Unlocked before any result is examined, so none of the returns below can leave the image
  // locked.
  PWPixelBufferUnlockBaseAddress(image, 0);
  if (status) return status;
  if (result < 0) return result == -3 ? kCWParameterErr : kCWVideoEncoderMalfunctionErr;
  // The size becomes the length of the reference into the block, so it must be positive and within
  // the capacity.
  if (size <= 0 || size > capacity) return kCWVideoEncoderMalfunctionErr;

  // The first frame that is not opaque switches samples to the alpha description. Later opaque
  // frames keep it, because the flag is set again only in encodeFrame.
  if (useBaseDescription && !opaque) {
    if (alphaDescriptionStale) {
      BFDictionarySetSInt32(formatExtensions, kQZFormatDescriptionExtension_Depth, 32);
      // 0 means that no alpha mode was ever set, and the atom is then left out.
      if (alphaMode != 0) {
        // Written most significant byte first: mode 258 becomes the bytes 0, 0, 1, 2.
        const uint8_t bytes[4] = {uint8_t(uint32_t(alphaMode) >> 24), uint8_t(alphaMode >> 16),
                                  uint8_t(alphaMode >> 8), uint8_t(alphaMode)};
        BFDataRef almo = BFDataCreate(kBFAllocatorDefault, bytes, 4);
        BFMutableDictionaryRef atoms = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
        if (!almo || !atoms) {
          BFRelease(almo);
          BFRelease(atoms);
          return kCWAllocationFailedErr;
        }
        BFDictionarySetValue(atoms, BFSTR("almo"), almo);
        BFDictionarySetValue(formatExtensions, kQZFormatDescriptionExtension_SampleDescriptionExtensionAtoms,
                             atoms);
        BFRelease(almo);
        BFRelease(atoms);
      }
      BFRelease(alphaDescription);
      // Cleared before the call, so a failure leaves null and not the released description.
      alphaDescription = nullptr;
      if (const OSStatus made = CWEncoderSessionCreateVideoFormatDescription(
              session, codecType, width, height, formatExtensions, &alphaDescription))
        return made;
      // Reset only after success, so a failed attempt is repeated with the next frame that is not
      // opaque.
      alphaDescriptionStale = 0;
    }
    useBaseDescription = 0;
  }
  // The base description also serves as the fallback when no alpha description has been made.
  QZFormatDescriptionRef description =
      useBaseDescription ? formatDescription : (alphaDescription ? alphaDescription : formatDescription);

  // Refers to the first size bytes of the block instead of copying them, so the unused end of the
  // worst-case block stays out of the sample.
  if (const OSStatus made =
          QZBlockBufferCreateWithBufferReference(kBFAllocatorDefault, *block, 0, size_t(size), 0, reference))
    return made;
  const QZSampleTimingInfo timing = {duration, presentationTime, kQZTimeInvalid};
  const size_t sampleSize = size_t(size);
  return QZSampleBufferCreate(kBFAllocatorDefault, *reference, true, nullptr, nullptr, description, 1, 1,
                              &timing, 1, &sampleSize, sample);
}

// Emits once per image, with a null sample on failure, and only then drops its references to
// whatever encodeInto managed to create.
OSStatus CorVideoEncoder::encodeFrame(CWEncoderFrameRef frame, PWImageBufferRef image,
                                      QZTime presentationTime, QZTime duration, BFDictionaryRef,
                                      uint32_t* infoFlags) {
  QZBlockBufferRef block = nullptr, reference = nullptr;
  QZSampleBufferRef sample = nullptr;
  const OSStatus status = encodeInto(image, presentationTime, duration, &block, &reference, &sample);
  // With a single source frame, the next image starts from the base description again and its own
  // alpha decides anew.
  if (status == 0 && sourceFrameCount == 1) useBaseDescription = 1;
  CWEncoderSessionEmitEncodedFrame(session, frame, status, infoFlags ? *infoFlags : 0,
                                   status ? nullptr : sample);
  for (BFTypeRef o : {BFTypeRef(sample), BFTypeRef(reference), BFTypeRef(block)}) BFRelease(o);
  return status;
}

OSStatus CorVideoEncoder::copyProperty(BFStringRef key, BFAllocatorRef allocator, BFTypeRef* valueOut) {
  if (!key || !valueOut) return kCWParameterErr;
  if (BFEqual(key, kCWCodecPropertyKey_PreserveAlphaChannel)) {
    *valueOut = preserveAlpha ? kBFBooleanTrue : kBFBooleanFalse;
    return 0;
  }
  // The alpha mode can be set but not read back.
  if (BFEqual(key, kCWCodecPropertyKey_AlphaMode)) return kCWPropertyNotSupportedErr;
  return VideoEncoderBase::copyProperty(key, allocator, valueOut);
}

OSStatus CorVideoEncoder::setProperty(BFStringRef key, BFTypeRef value) {
  if (BFEqual(key, kCWCodecPropertyKey_PreserveAlphaChannel)) {
    if (!value) return kCWParameterErr;
    preserveAlpha = BFBooleanGetValue(static_cast<BFBooleanRef>(value)) ? 1 : 0;
    return 0;
  }
  if (BFEqual(key, kCWCodecPropertyKey_AlphaMode)) {
    if (!CorIs4444Profile(codecType)) return kCWPropertyNotSupportedErr;
    int32_t mode = 0;
    // Only the modes 256, 257 and 258 are accepted. The type is checked first because the cast to
    // a number is unchecked.
    if (BFGetTypeID(value) != kBFNumberTypeID ||
        !BFNumberGetValue(static_cast<BFNumberRef>(value), kBFNumberSInt32Type, &mode) || mode < 256 ||
        mode > 258)
      return kCWParameterErr;
    // Setting the same mode again keeps the alpha description already built.
    if (mode != alphaMode) alphaDescriptionStale = 1;
    alphaMode = mode;
    return 0;
  }
  return VideoEncoderBase::setProperty(key, value);
}

OSStatus CorVideoEncoder_CreateInstance(FourCharCode codecType, BFAllocatorRef allocator,
                                        CWVideoEncoderRef* encoderOut) {
  return CorVideoEncoderClass::createInstance(codecType, allocator, encoderOut);
}
