// CorVideoDecoder: destination negotiation, decode modes and the frame path
// from a sample buffer to a pixel buffer of the session's pool.
#include "corlen/plugin/CorVideoDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "corlen/common/CorFrameFormat.h"
#include "corlen/common/CorMemory.h"
#include "corlen/common/CorPixelFormat.h"
#include "corlen/dsp/CorUpscale.h"
#include "corlen/encoder/CorEncoder.h"
#include "platform/system/system.h"

// Negotiates a destination at session start, then decodes each sample into a pixel buffer taken
// from the session's pool. startSession picks an optional upscaler, publishes the buffer
// attributes and learns the pool's format; setProperty and chooseReducedResolution later change
// the decode mode. decodeFrame works from the state these leave behind: mode, output size,
// upscaler and coded size. The attributes are computed from the output size, so
// setModeAndOutputSize has to run before setDestinationPixelBufferAttributes. The segment chain
// and the scratch block stay in the object and are reused from frame to frame.
const BFStringRef kQZSampleBufferAlphaIsFullyOpaque = BFSTR("kQZSampleBufferAlphaIsFullyOpaque");

namespace {

// The order is a preference, best first. startSession walks the by-quality list from the front and
// stops at the first format that has an upscaler and that the client accepts. The first entries
// here and in the 4444 list are also the formats it takes when the client names none, so keep them
// in step.
const uint32_t k422ByQuality[] = {kCorPixelV216, kCorPixelV210, kCorPixelY416, kCorPixelR4fl,
                                  kCorPixelB64a, kCorPixel2vuy, kCorPixelY408, kCorPixelR408,
                                  kCorPixelV408, kCorPixelARGB, kCorPixelBGRA};
const uint32_t k4444ByQuality[] = {kCorPixelY416, kCorPixelR4fl, kCorPixelB64a, kCorPixelN302, kCorPixelR10k,
                                   kCorPixelR210, kCorPixelY408, kCorPixelR408, kCorPixelV408, kCorPixelARGB,
                                   kCorPixelBGRA, kCorPixelV216, kCorPixelV210, kCorPixel2vuy};
const uint32_t k422ByPerformance[] = {kCorPixel2vuy, kCorPixelV210, kCorPixelV216, kCorPixelY408,
                                      kCorPixelR408, kCorPixelV408, kCorPixelY416, kCorPixelB64a,
                                      kCorPixelR4fl, kCorPixelARGB, kCorPixelBGRA};
const uint32_t k4444ByPerformance[] = {
    kCorPixel2vuy, kCorPixelV210, kCorPixelV216, kCorPixelY408, kCorPixelV408, kCorPixelR408, kCorPixelY416,
    kCorPixelB64a, kCorPixelN302, kCorPixelR10k, kCorPixelR210, kCorPixelARGB, kCorPixelBGRA, kCorPixelR4fl};
const uint32_t k422Reduced[] = {kCorPixel2vuy, kCorPixelY408, kCorPixelR408};
const uint32_t k4444Reduced[] = {kCorPixelY408, kCorPixelR408, kCorPixel2vuy};

PixelFormatList g422ByQuality = PIXEL_FORMAT_LIST(k422ByQuality);
PixelFormatList g4444ByQuality = PIXEL_FORMAT_LIST(k4444ByQuality);
PixelFormatList g422ByPerformance = PIXEL_FORMAT_LIST(k422ByPerformance);
PixelFormatList g4444ByPerformance = PIXEL_FORMAT_LIST(k4444ByPerformance);
PixelFormatList g422Reduced = PIXEL_FORMAT_LIST(k422Reduced);
PixelFormatList g4444Reduced = PIXEL_FORMAT_LIST(k4444Reduced);

// Formats whose stores exist at every reduction level.
bool TakesReducedModes(uint32_t format) { return CorPixelFormatOf(format).reducedSizes; }

// The header of the frame in the chain; false when it cannot be read (the
// decoder then judges the frame).
bool ReadFrameHeader(const CorDataSegment* chain, CorFrameHeader* header) {
  // Eight bytes are skipped before the header unless the chain already starts with the second
  // header layout.
  CorDataPosition at = CorDataPosition::start(chain);
  if (!CorIsSecondHeaderLayout(at)) at.advance(8);
  return CorParseFrameHeader(at, header) != 0;
}

}  // namespace

// Walks the block buffer extent by extent, each call returning the bytes that are contiguous from
// offset on. With a size of 1000 and two extents of 600 bytes, the segments are 600 and 400 bytes
// long. A size of 0 gives an empty chain and success, so callers have to check for that before
// using the first segment.
OSStatus CorBuildSegmentChain(QZBlockBufferRef data, size_t size, std::vector<CorDataSegment>* chain) {
  chain->clear();
  try {
    for (size_t offset = 0; offset < size;) {
      size_t available = 0;
      uint8_t* extent = nullptr;
      if (const OSStatus status = QZBlockBufferGetDataPointer(data, offset, &available, nullptr, &extent)) {
        return status;
      }
      // An empty extent would leave offset where it is and the loop would never end.
      if (available == 0 || !extent) return kCWVideoDecoderBadDataErr;
      // The last extent may run past the sample, so its length is cut to what is left.
      chain->push_back({extent, std::min<uint64_t>(available, size - offset), nullptr});
      offset += available;
    }
  } catch (const std::bad_alloc&) {
    return kCWAllocationFailedErr;
  }
  // Linked only once the vector is complete: push_back may move the elements, which would leave
  // earlier next pointers dangling. For the same reason the vector must not grow while the chain
  // is in use.
  for (size_t i = 0; i + 1 < chain->size(); ++i) (*chain)[i].next = &(*chain)[i + 1];
  return 0;
}

CorVideoDecoder::CorVideoDecoder(FourCharCode type) : VideoDecoderBase(type) {
  addSupportedProperties(&kCWDecompressionPropertyKey_FieldMode, 1);
}

CorVideoDecoder::~CorVideoDecoder() {
  delete decoder;
  CorFreeAligned(scratch);
}

bool CorVideoDecoder::is4444() const { return CorIs4444Profile(codecType); }

BFArrayRef CorVideoDecoder::copyPixelFormatsByQuality() {
  return PixelFormatListGetArray(is4444() ? &g4444ByQuality : &g422ByQuality);
}
BFArrayRef CorVideoDecoder::copyPixelFormatsByPerformance() {
  return PixelFormatListGetArray(is4444() ? &g4444ByPerformance : &g422ByPerformance);
}
BFArrayRef CorVideoDecoder::copyPixelFormatsWithReducedResolution() {
  return PixelFormatListGetArray(is4444() ? &g4444Reduced : &g422Reduced);
}

// Turns a decode mode into the output size. For 1920 x 1080, modes 2 to 5 give 1920 x 540, mode 6
// gives 960 x 540, mode 8 gives 960 x 270 and mode 9 gives 480 x 270. The session is not told
// here; setProperty does that afterwards by publishing the attributes again.
void CorVideoDecoder::setModeAndOutputSize(int32_t mode) {
  decodeMode = mode;
  const int32_t cw = codedWidth, ch = codedHeight;
  switch (mode) {
    case 2:
    case 4:
    case 5:
      outputWidth = cw;
      outputHeight = ch / 2;
      break;
    case 3:
      outputWidth = cw;
      // The top field owns the extra row of an odd height: 1081 rows give 541 here and 540 in mode
      // 4.
      outputHeight = (ch + 1) / 2;
      break;
    case 6:
      outputWidth = cw / 2;
      outputHeight = ch / 2;
      break;
    case 8:
      outputWidth = cw / 2;
      outputHeight = ch / 4;
      break;
    case 9:
      outputWidth = cw / 4;
      outputHeight = ch / 4;
      break;
    default:
      // An unknown mode is stored as 1, so decodeMode and the output size stay consistent.
      decodeMode = 1;
      outputWidth = cw;
      outputHeight = ch;
      break;
  }
}

// Runs in a fixed order: coded size, upscaler choice, buffer attributes, a look at the pool,
// quality tiers, then the decoder. The object is marked active only when all of them have
// succeeded.
OSStatus CorVideoDecoder::startSession(CWDecoderSessionRef newSession,
                                       QZVideoFormatDescriptionRef description) {
  session = newSession;
  // Retained before the old one is released, so that passing the same description again cannot
  // destroy it in between.
  BFRetain(description);
  BFRelease(formatDescription);
  formatDescription = description;

  const QZVideoDimensions size = QZVideoFormatDescriptionGetDimensions(description);
  outputWidth = codedWidth = size.width;
  outputHeight = codedHeight = size.height;
  upscaler = nullptr;
  // Zero means no particular format, in which case the whole by-quality list is offered to the
  // session.
  uint32_t chosen = 0;

  if (BFDictionaryRef wanted = CWDecoderSessionGetDestinationPixelBufferAttributes(session)) {
    BFDictionaryGetSInt32(wanted, kPWPixelBufferWidthKey, &requestedWidth);
    const int64_t cw = codedWidth, rw = requestedWidth;
    // The ratios are compared by cross-multiplication, so only exact ones match: 1440 to 1920 is 4
    // * 1440 = 3 * 1920 = 5760, and 1280 to 1920 is 3 * 1280 = 2 * 1920 = 3840. A requested width
    // of 1919 gets no upscaler. The 64-bit operands keep the products from overflowing.
    const bool fourThirds = 4 * cw == 3 * rw;
    if ((fourThirds && cw <= 1440) || (3 * cw == 2 * rw && cw <= 1280)) {
      BFTypeRef format = BFDictionaryGetValue(wanted, kPWPixelBufferPixelFormatTypeKey);
      int64_t code = 0;
      if (!format) {
        chosen = is4444() ? kCorPixelY416 : kCorPixelV216;
        upscaler = CorUpscalerFor(chosen, fourThirds);
      } else if (BFGetTypeID(format) == kBFNumberTypeID) {
        BFNumberGetValue(static_cast<BFNumberRef>(format), kBFNumberSInt64Type, &code);
        upscaler = CorUpscalerFor(uint32_t(code), fourThirds);
        // A requested format without an upscaler falls back to 0, and the session negotiates
        // without widening.
        chosen = upscaler ? uint32_t(code) : 0;
      } else if (BFGetTypeID(format) == kBFArrayTypeID) {
        // With several acceptable formats the decoder's own quality order decides, not the order
        // of the client's array. If none matches, upscaler stays null and chosen stays 0.
        BFArrayRef byQuality = copyPixelFormatsByQuality();
        for (BFIndex i = 0; i < BFArrayGetCount(byQuality); ++i) {
          BFTypeRef candidate = BFArrayGetValueAtIndex(byQuality, i);
          BFNumberGetValue(static_cast<BFNumberRef>(candidate), kBFNumberSInt64Type, &code);
          CorUpscaleRoutine routine = CorUpscalerFor(uint32_t(code), fourThirds);
          if (routine && BFArrayContainsValue(static_cast<BFArrayRef>(format), candidate)) {
            upscaler = routine;
            chosen = uint32_t(code);
            break;
          }
        }
      }
    }
  }

  // Has to come before the probe below, which reads the format the pool uses under these
  // attributes.
  if (const OSStatus status = setDestinationPixelBufferAttributes(chosen)) return status;

  // One buffer is created only to learn which format the pool hands out. That format decides
  // whether reduced modes are offered, here and in chooseReducedResolution, and setProperty
  // publishes it again after a mode change.
  PWPixelBufferRef probe = nullptr;
  const OSStatus poolStatus = PWPixelBufferPoolCreatePixelBuffer(
      kBFAllocatorDefault, CWDecoderSessionGetPixelBufferPool(session), &probe);
  if (poolStatus) return poolStatus;
  poolPixelFormat = PWPixelBufferGetPixelFormatType(probe);
  BFRelease(probe);

  BFRelease(qualityOfServiceTiers);
  // Cleared so that a failure further down leaves no pointer to the released array.
  qualityOfServiceTiers = nullptr;
  const int32_t cw = codedWidth, ch = codedHeight;
  // The tiers are the output sizes of modes 1, 2, 6, 8 and 9 in that order; keep them in line with
  // setModeAndOutputSize. A format without reduced stores gets only the full-size tier.
  const int32_t tiers[5][2] = {{cw, ch}, {cw, ch / 2}, {cw / 2, ch / 2}, {cw / 2, ch / 4}, {cw / 4, ch / 4}};
  const int32_t tierCount = TakesReducedModes(poolPixelFormat) ? 5 : 1;
  BFTypeRef made[5] = {};
  bool ok = true;
  // The loop carries on after a failure, and ok stays false once a tier could not be made. Unused
  // and failed slots are null, so the cleanup can walk the whole array.
  for (int32_t i = 0; i < tierCount; ++i)
    ok = (made[i] = VideoDecoderTierCreate(tiers[i][0], tiers[i][1])) && ok;
  if (ok) qualityOfServiceTiers = BFArrayCreate(kBFAllocatorDefault, made, tierCount);
  for (BFTypeRef tier : made) BFRelease(tier);
  if (!qualityOfServiceTiers) return kCWAllocationFailedErr;

  // Built once and kept when the session is started again. The exception is turned into a status
  // because callers of this method expect one.
  if (!decoder) {
    try {
      decoder = new CorDecoder(0, sys::cpuFlags());
    } catch (const std::bad_alloc&) {
      return kCWAllocationFailedErr;
    }
  }
  active = 1;
  return 0;
}

// Publishes the wanted buffer format and size to the session. A pixelFormat of 0 offers the whole
// by-quality list instead of one format.
OSStatus CorVideoDecoder::setDestinationPixelBufferAttributes(uint32_t pixelFormat) {
  // With an upscaler the buffers are as wide as the widened picture at the
  // current output size (the requested width at full size), so that the
  // upscaler fills every row.
  int64_t width = outputWidth;
  // A coded width of 1440 with 1920 requested and an output width of 720 gives 720 * 1920 / 1440 =
  // 960. The product is taken in 64 bits.
  if (upscaler && codedWidth > 0) width = int64_t(outputWidth) * requestedWidth / codedWidth;
  BFTypeRef format = nullptr;
  if (pixelFormat) {
    format = BFNumberCreateSInt32(kBFAllocatorDefault, int32_t(pixelFormat));
  }
  // Also the way out when the number could not be created. The array is treated as borrowed, as in
  // startSession, so the retain here balances the release further down.
  if (!format) format = BFRetain(copyPixelFormatsByQuality());
  BFMutableDictionaryRef attributes = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  if (!attributes || !format) {
    BFRelease(attributes);
    BFRelease(format);
    return kCWAllocationFailedErr;
  }
  BFDictionarySetValue(attributes, kPWPixelBufferPixelFormatTypeKey, format);
  BFRelease(format);
  BFDictionarySetSInt32(attributes, kPWPixelBufferWidthKey, int32_t(width));
  BFDictionarySetSInt32(attributes, kPWPixelBufferHeightKey, outputHeight);
  // Asks for spare columns on the right so that a row can hold whole 16-pixel blocks: 1910 % 16 is
  // 6, so 10 more are requested, 1920 in all. decodeFrame uses its scratch block if the rows still
  // come out too short.
  if (codedWidth % 16 != 0 && pixelFormat != kCorPixelV210)
    BFDictionarySetSInt32(attributes, kPWPixelBufferExtendedPixelsRightKey, 16 - codedWidth % 16);
  const OSStatus status = CWDecoderSessionSetPixelBufferAttributes(session, attributes);
  BFRelease(attributes);
  return status;
}

// Reads the output size as the size wanted, then replaces it with that of the mode chosen. For
// 1920 x 1080 coded and 900 x 500 wanted, a quarter is too small in both directions but a half
// fits, so mode 6 decodes 960 x 540. A reduction is chosen only if its picture is at least as
// large as the one wanted.
void CorVideoDecoder::chooseReducedResolution() {
  const int32_t cw = codedWidth, ch = codedHeight;
  const int64_t w = outputWidth > 0 ? outputWidth : cw;
  const int64_t h = outputHeight > 0 ? outputHeight : ch;
  int32_t mode = 1;
  if (TakesReducedModes(poolPixelFormat)) {
    // The order of the tests matters: a request that passes this one also passes those below, so
    // the strongest reduction has to be tried first.
    if (cw >= 4 * w && ch >= 4 * h) {
      mode = 9;
    } else if (cw >= 2 * w && ch >= 4 * h) {
      mode = 8;
    } else if (cw >= 2 * w && ch >= 2 * h) {
      mode = 6;
    } else if (w <= cw && ch >= 2 * h) {
      mode = 2;
    }
  }
  setModeAndOutputSize(mode);
}

// Handles only the field mode; other keys go to the base class. An unknown value is refused before
// any state changes.
OSStatus CorVideoDecoder::setProperty(BFStringRef key, BFTypeRef value) {
  if (!BFEqual(key, kCWDecompressionPropertyKey_FieldMode)) return VideoDecoderBase::setProperty(key, value);
  if (!value) return kCWParameterErr;
  if (BFEqual(value, kCWDecompressionProperty_FieldMode_BothFields)) {
    setModeAndOutputSize(1);
  } else if (BFEqual(value, kCWDecompressionProperty_FieldMode_TopFieldOnly)) {
    setModeAndOutputSize(3);
  } else if (BFEqual(value, kCWDecompressionProperty_FieldMode_BottomFieldOnly)) {
    setModeAndOutputSize(4);
  } else if (BFEqual(value, kCWDecompressionProperty_FieldMode_SingleField)) {
    setModeAndOutputSize(5);
  } else {
    return kCWParameterErr;
  }
  // The new mode changes the output height, so the attributes are published again with the format
  // the pool already had.
  return setDestinationPixelBufferAttributes(poolPixelFormat);
}

// Errors do not return early. Each stage runs only while status is 0, and control then reaches the
// unlock, the emit and the release at the end, so a refused frame is reported to the session as
// well.
OSStatus CorVideoDecoder::decodeFrame(CWDecoderFrameRef frame, QZSampleBufferRef sample, uint32_t,
                                      uint32_t* infoFlagsOut) {
  OSStatus status = 0;
  uint32_t infoFlags = infoFlagsOut ? *infoFlagsOut : 0;
  PWPixelBufferRef buffer = nullptr;
  bool locked = false;

  QZBlockBufferRef data = QZSampleBufferGetDataBuffer(sample);
  const size_t sampleSize = QZSampleBufferGetSampleSize(sample, 0);
  // Exactly one sample is accepted, and the block buffer must hold all its bytes; the chain built
  // below relies on that length.
  if (QZSampleBufferGetNumSamples(sample) != 1 || sampleSize == 0 || !data ||
      QZBlockBufferGetDataLength(data) < sampleSize) {
    status = kCWVideoDecoderBadDataErr;
  }

  if (status == 0) status = CorBuildSegmentChain(data, sampleSize, &segments);

  // A frame of another raster than the session's is refused before a buffer
  // is taken for it: it would leave rows unwritten or not fit.
  CorFrameHeader header{};
  // The chain must not be empty here, because data() of an empty vector may not be dereferenced. A
  // header that cannot be read does not fail the frame at this point.
  const bool hasHeader = status == 0 && !segments.empty() && ReadFrameHeader(segments.data(), &header);
  if (hasHeader && (header.width != codedWidth || header.height != codedHeight))
    status = kCWVideoDecoderBadDataErr;

  if (status == 0) {
    status = PWPixelBufferPoolCreatePixelBuffer(kBFAllocatorDefault,
                                                CWDecoderSessionGetPixelBufferPool(session), &buffer);
  }
  if (status == 0) {
    status = PWPixelBufferLockBaseAddress(buffer, 0);
    // Remembered apart from status, since a later failure must still unlock, while a failed lock
    // must not.
    locked = status == 0;
  }

  if (status == 0) {
    const uint32_t format = PWPixelBufferGetPixelFormatType(buffer);
    const int64_t rowBytes = PWPixelBufferGetBytesPerRow(buffer);
    CorDestImage dest;
    dest.baseAddress = PWPixelBufferGetBaseAddress(buffer);
    dest.bytesPerRow = rowBytes;
    dest.pixelFormat = format;
    dest.width = PWPixelBufferGetWidth(buffer);
    // The height is that of the decode mode but the width is the buffer's own, which is the
    // widened one when an upscaler is set.
    dest.height = outputHeight;
    dest.callerField = 0;
    dest.outputTable = nullptr;
    dest.upscaler = upscaler;

    // A field mode on a progressive frame reduces the vertical level like
    // mode 2 does; only the formats with stores at every level can take it.
    int32_t mode = decodeMode;
    if (mode >= 3 && mode <= 5 && hasHeader && header.fieldMode == 0) {
      mode = TakesReducedModes(format) ? 2 : -1;
    }
    // Every mode other than 1 needs stores at reduced levels, except the field modes 3 to 5, which
    // get past the test above only on frames not known to be progressive.
    if (mode == -1 || (mode != 1 && !(mode >= 3 && mode <= 5) && !TakesReducedModes(format))) {
      status = kCWParameterErr;
    }

    // Rows of the 16-pixel padded width go through the scratch block when the
    // buffer's rows cannot take them.
    int64_t scratchRowBytes = 0;
    if (status == 0 && codedWidth % 16 != 0 && format != kCorPixelV210 && outputWidth > 0) {
      // Recovers the horizontal reduction from the two widths. A coded width of 1910 with 955
      // output gives 2, so the padded row is 1920 / 2 = 960 pixels, or 1920 bytes at 2 bytes per
      // pixel. If the buffer's rows are 1910 bytes long, the scratch block is used.
      const int64_t divisor = std::max<int64_t>(1, codedWidth / outputWidth);
      const int64_t padded = ((int64_t(codedWidth) + 15) / 16 * 16) / divisor;
      const int64_t paddedBytes = padded * CorPixelFormatOf(format).bytesPerPixel;
      if (paddedBytes > rowBytes) {
        const int64_t needed = paddedBytes * outputHeight;
        // scratchCapacity holds 32 bits, so larger needs are refused rather than truncated.
        if (needed > int64_t(UINT32_MAX)) {
          status = kCWAllocationFailedErr;
        } else if (uint64_t(needed) > scratchCapacity) {
          // The block only ever grows. The capacity is zeroed before the new allocation, so a
          // failed one is not taken for a usable block on the next frame.
          CorFreeAligned(scratch);
          scratchCapacity = 0;
          scratch = static_cast<uint8_t*>(CorAllocAligned(size_t(needed)));
          if (scratch) {
            scratchCapacity = uint32_t(needed);
          } else {
            status = kCWAllocationFailedErr;
          }
        }
        if (status == 0) {
          // A nonzero value doubles as the flag that the picture has to be copied back from the
          // scratch block.
          scratchRowBytes = paddedBytes;
          dest.baseAddress = scratch;
          dest.bytesPerRow = paddedBytes;
        }
      }
    }

    if (status == 0) {
      uint8_t opaque = 0;
      int32_t result;
      try {
        result = decoder ? decoder->decodeFrame(segments.data(), &dest, uint32_t(mode), false, &opaque)
                         : kCorRefusedArgument;
      } catch (const std::bad_alloc&) {
        // Keeps the result check below from replacing the allocation status.
        result = 0;
        status = kCWAllocationFailedErr;
      }
      if (status == 0 && result < 0) {
        status = result == kCorRefusedArgument ? kCWParameterErr
                 : result == kCorRefusedFrame  ? kCWVideoDecoderBadDataErr
                                               : kCWVideoDecoderMalfunctionErr;
      }
      if (status == 0) {
        uint8_t* out = PWPixelBufferGetBaseAddress(buffer);
        // Scratch rows are longer than the buffer's, so copying rowBytes from each stays inside
        // its row and drops the padding on the right.
        if (scratchRowBytes) {
          for (int32_t row = 0; row < outputHeight; ++row)
            std::memcpy(out + row * rowBytes, scratch + row * scratchRowBytes, size_t(rowBytes));
        }
        // The top field of an odd-height progressive frame has (h + 1) / 2
        // rows, the half-height decode that stands for it h / 2: its last
        // row repeats the one above instead of staying unwritten.
        if (mode != decodeMode && outputHeight > codedHeight / 2 && outputHeight >= 2)
          std::memcpy(out + int64_t(outputHeight - 1) * rowBytes, out + int64_t(outputHeight - 2) * rowBytes,
                      size_t(rowBytes));
        if (opaque)
          PWBufferSetAttachment(buffer, kQZSampleBufferAlphaIsFullyOpaque, kBFBooleanTrue,
                                kPWAttachmentMode_ShouldPropagate);
      }
    }
  }

  if (locked) PWPixelBufferUnlockBaseAddress(buffer, 0);
  if (status != 0) infoFlags |= kCWDecoderInfo_FrameDropped;
  if (infoFlagsOut) *infoFlagsOut = infoFlags;
  // Emitted on failure too, where buffer is null if none could be taken from the pool. The release
  // after it drops this method's own reference.
  CWDecoderSessionEmitDecodedFrame(session, frame, status, infoFlags, buffer);
  BFRelease(buffer);
  return status;
}

OSStatus CorVideoDecoder_CreateInstance(FourCharCode codecType, BFAllocatorRef allocator,
                                        CWVideoDecoderRef* decoderOut) {
  return CorVideoDecoderClass::createInstance(codecType, allocator, decoderOut);
}
