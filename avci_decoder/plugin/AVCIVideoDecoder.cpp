// AVCIVideoDecoder: session start (coded size, scan, destination format and
// upscaler, the decoder core's set-up) and the frame path from a sample
// buffer to a pixel buffer of the session's pool.
#include "avci_decoder/plugin/AVCIVideoDecoder.h"

#include <new>

#include "avci_decoder/output/AvciUpscale.h"
#include "platform/system/system.h"

namespace {

constexpr uint32_t FourCC(const char (&s)[5]) { return avci::FourCC(s[0], s[1], s[2], s[3]); }

constexpr uint32_t k2vuy = avci::kPixel2vuy, kV210 = avci::kPixelV210, kV216 = avci::kPixelV216;
constexpr uint32_t kR408 = avci::kPixelR408, kR4fl = avci::kPixelR4fl, kY416 = avci::kPixelY416;

const uint32_t kDefaultByQuality[] = {kV216, kV210, k2vuy, kR4fl, kR408};
const uint32_t kDefaultByPerformance[] = {k2vuy, kV216, kR408, kV210, kR4fl};
const uint32_t k444ByQuality[] = {kY416, kV216, kV210, k2vuy, kR408};
const uint32_t k444ByPerformance[] = {k2vuy, kV216, kR408, kY416, kV210};
const uint32_t kXfi8Only[] = {k2vuy};
const uint32_t kReduced[] = {k2vuy, kR408};

PixelFormatList gDefaultByQuality = PIXEL_FORMAT_LIST(kDefaultByQuality);
PixelFormatList gDefaultByPerformance = PIXEL_FORMAT_LIST(kDefaultByPerformance);
PixelFormatList g444ByQuality = PIXEL_FORMAT_LIST(k444ByQuality);
PixelFormatList g444ByPerformance = PIXEL_FORMAT_LIST(k444ByPerformance);
PixelFormatList gXfi8ByQuality = PIXEL_FORMAT_LIST(kXfi8Only);
PixelFormatList gXfi8ByPerformance = PIXEL_FORMAT_LIST(kXfi8Only);
PixelFormatList gDefaultReduced = PIXEL_FORMAT_LIST(kReduced);
PixelFormatList g444Reduced = PIXEL_FORMAT_LIST(kReduced);
PixelFormatList gXfi8Reduced = PIXEL_FORMAT_LIST(kReduced);

enum class Group { kDefault, k444, kXfi8 };

Group GroupOf(uint32_t type) {
  if (type == FourCC("ai44") || type == FourCC("xf4a") || type == FourCC("xf4c")) return Group::k444;
  if (type == FourCC("Xfi8")) return Group::kXfi8;
  return Group::kDefault;
}

// The upscaler of a destination format, for the formats that have one.
avci::Upscaler UpscalerFor(uint32_t format) {
  switch (format) {
    case k2vuy: return avci::AnamorphicUpscale2vuy;
    case kV216: return avci::AnamorphicUpscaleV216;
    case kR408: return avci::AnamorphicUpscaleR408;
    default: return nullptr;
  }
}

bool IsAligned(const void* p, int64_t rowBytes) {
  return reinterpret_cast<uintptr_t>(p) % 16 == 0 && rowBytes % 16 == 0;
}

}  // namespace

AVCIVideoDecoder::TypeGeometry AVCIVideoDecoder::GeometryOf(FourCharCode t) {
  struct Row {
    const char* types[5];
    TypeGeometry geometry;
  };
  static const Row rows[] = {
      {{"ai12", "ai13", "ai22", "ai23", nullptr}, {1920, 1080, 0}},
      {{"ai15", "ai16", "ai25", "ai26", nullptr}, {1920, 1080, 3}},
      {{"ai1p", "ai1q", "ai2p", "ai2q", nullptr}, {1280, 720, 0}},
      {{"ai52", "ai53", nullptr, nullptr, nullptr}, {1440, 1080, 0}},
      {{"ai55", "ai56", nullptr, nullptr, nullptr}, {1440, 1080, 3}},
      {{"ai5p", "ai5q", nullptr, nullptr, nullptr}, {960, 720, 0}},
      {{"ai42", "ai44", "aivx", "xf4a", "xf4c"}, {0, 0, 0}},
  };
  for (const Row& r : rows)
    for (const char* name : r.types)
      if (name && t == avci::FourCC(name[0], name[1], name[2], name[3])) return r.geometry;
  return {0, 0, -1};
}

AVCIVideoDecoder::AVCIVideoDecoder(FourCharCode type) : VideoDecoderBase(type) {
  const TypeGeometry g = GeometryOf(type);
  codedWidth = g.codedWidth;
  codedHeight = g.codedHeight;
  fieldMode = g.fieldMode;
  // The kernels this decoder uses: those the host lets the process use.
  avci::InitAvciDsp(&decoderContext.dsp, sys::cpuFlags());
}

AVCIVideoDecoder::~AVCIVideoDecoder() {
  if (sliceWorkers) {
    avci::DestroySliceWorkers(*sliceWorkers);
    delete sliceWorkers;
  }
  if (decoderContext.outputWriter) {
    avci::DestroyOutputWriter(*decoderContext.outputWriter);
    delete decoderContext.outputWriter;
  }
}

BFArrayRef AVCIVideoDecoder::copyPixelFormatsByQuality() {
  switch (GroupOf(codecType)) {
    case Group::k444: return PixelFormatListGetArray(&g444ByQuality);
    case Group::kXfi8: return PixelFormatListGetArray(&gXfi8ByQuality);
    default: return PixelFormatListGetArray(&gDefaultByQuality);
  }
}

BFArrayRef AVCIVideoDecoder::copyPixelFormatsByPerformance() {
  switch (GroupOf(codecType)) {
    case Group::k444: return PixelFormatListGetArray(&g444ByPerformance);
    case Group::kXfi8: return PixelFormatListGetArray(&gXfi8ByPerformance);
    default: return PixelFormatListGetArray(&gDefaultByPerformance);
  }
}

BFArrayRef AVCIVideoDecoder::copyPixelFormatsWithReducedResolution() {
  switch (GroupOf(codecType)) {
    case Group::k444: return PixelFormatListGetArray(&g444Reduced);
    case Group::kXfi8: return PixelFormatListGetArray(&gXfi8Reduced);
    default: return PixelFormatListGetArray(&gDefaultReduced);
  }
}

int32_t AVCIVideoDecoder::sessionFieldMode(QZVideoFormatDescriptionRef description) const {
  if (fieldMode != -1) return fieldMode;
  int32_t count = 0;
  BFTypeRef value = QZFormatDescriptionGetExtension(description, kPWImageBufferFieldCountKey);
  if (BFGetTypeID(value) != kBFNumberTypeID ||
      !BFNumberGetValue(static_cast<BFNumberRef>(value), kBFNumberSInt32Type, &count) || count != 2)
    return -1;
  BFTypeRef detail = QZFormatDescriptionGetExtension(description, kPWImageBufferFieldDetailKey);
  if (detail && BFEqual(detail, kPWImageBufferFieldDetailSpatialFirstLineEarly)) return 1;
  if (detail && BFEqual(detail, kPWImageBufferFieldDetailSpatialFirstLineLate)) return 2;
  return 3;
}

OSStatus AVCIVideoDecoder::startSession(CWDecoderSessionRef newSession,
                                        QZVideoFormatDescriptionRef description) {
  session = newSession;
  BFRetain(description);
  BFRelease(formatDescription);
  formatDescription = description;

  const QZVideoDimensions size = QZVideoFormatDescriptionGetDimensions(description);
  if (codedWidth == 0 || codedHeight == 0) {
    codedWidth = size.width;
    codedHeight = size.height;
  } else if (size.width != codedWidth || size.height != codedHeight) {
    return kCWCouldNotCreateInstanceErr;
  }
  sessionReady_ = false;
  outputWidth = codedWidth;
  outputHeight = codedHeight;

  const int32_t mode = sessionFieldMode(description);
  const bool interlaced = mode != 0 && mode != -1;

  // The destination format, and the 4:3 widening the host asks for by width.
  upscaler = nullptr;
  uint32_t chosen = 0;
  if (BFDictionaryRef wanted = CWDecoderSessionGetDestinationPixelBufferAttributes(session)) {
    int32_t requested = 0;
    if (!BFDictionaryGetSInt32(wanted, kPWPixelBufferWidthKey, &requested)) requested = 0;
    if (int64_t(size.width) * 4 == int64_t(requested) * 3 && size.width <= 1440) {
      BFTypeRef format = BFDictionaryGetValue(wanted, kPWPixelBufferPixelFormatTypeKey);
      if (!format) {
        upscaler = avci::AnamorphicUpscaleV216;
        chosen = kV216;
      } else if (BFGetTypeID(format) == kBFNumberTypeID) {
        int32_t v = 0;
        BFNumberGetValue(static_cast<BFNumberRef>(format), kBFNumberSInt32Type, &v);
        upscaler = UpscalerFor(uint32_t(v));
        chosen = upscaler ? uint32_t(v) : 0;
      } else if (BFGetTypeID(format) == kBFArrayTypeID) {
        BFArrayRef byQuality = copyPixelFormatsByQuality();
        for (BFIndex i = 0; byQuality && i < BFArrayGetCount(byQuality); ++i) {
          BFTypeRef candidate = BFArrayGetValueAtIndex(byQuality, i);
          int32_t v = 0;
          BFNumberGetValue(static_cast<BFNumberRef>(candidate), kBFNumberSInt32Type, &v);
          if (UpscalerFor(uint32_t(v)) && BFArrayContainsValue(static_cast<BFArrayRef>(format), candidate)) {
            upscaler = UpscalerFor(uint32_t(v));
            chosen = uint32_t(v);
            break;
          }
        }
      }
    }
  }

  if (const OSStatus status = setDestinationPixelBufferAttributes(chosen)) return status;

  PWPixelBufferRef probe = nullptr;
  if (const OSStatus status = PWPixelBufferPoolCreatePixelBuffer(
          kBFAllocatorDefault, CWDecoderSessionGetPixelBufferPool(session), &probe))
    return status;
  poolPixelFormat = PWPixelBufferGetPixelFormatType(probe);
  BFRelease(probe);

  BFRelease(qualityOfServiceTiers);
  qualityOfServiceTiers = nullptr;
  const int32_t tierCount = poolPixelFormat == k2vuy || poolPixelFormat == kR408 ? 2 : 1;
  BFTypeRef tiers[2] = {VideoDecoderTierCreate(codedWidth, codedHeight),
                        tierCount == 2 ? VideoDecoderTierCreate(codedWidth / 2, codedHeight / 2) : nullptr};
  if (tiers[0] && (tierCount == 1 || tiers[1]))
    qualityOfServiceTiers = BFArrayCreate(kBFAllocatorDefault, tiers, tierCount);
  for (BFTypeRef t : tiers) BFRelease(t);

  OSStatus status = 0;
  try {
    if (!sliceWorkers) {
      sliceWorkers = new avci::SliceWorkerSet;
      avci::CreateSliceWorkers(*sliceWorkers);
    }
    if (sliceWorkers->pool == nullptr) status = kCWVideoDecoderMalfunctionErr;
  } catch (const std::bad_alloc&) {
    status = kCWVideoDecoderMalfunctionErr;
  }

  avci::DecoderContext& c = decoderContext;
  if (status == 0 && interlaced && codedHeight == 720) status = kCWVideoDecoderMalfunctionErr;
  if (status == 0 && avci::InitDefaultSequenceParameterSet(c.sps, codedWidth, codedHeight, interlaced) != 0)
    status = kCWVideoDecoderMalfunctionErr;
  if (status == 0) {
    avci::InitDefaultPictureParameterSet(c.pps, codedWidth, codedHeight, c.sps);
    if (!interlaced && c.sps.frame_mbs_only_flag == 0) status = kCWVideoDecoderMalfunctionErr;
  }
  if (status == 0) {
    avci::BuildDequantTables(c.dequant, c.pps);
    c.sessionSps = c.sps;
    if (!c.outputWriter) {
      c.outputWriter = new (std::nothrow) avci::OutputWriter;
      if (c.outputWriter) {
        avci::InitOutputWriter(*c.outputWriter, c.sps.chroma_format_idc, c.sps.mb_adaptive_frame_field_flag,
                               codedWidth, codecType, &c.dsp.output);
      } else {
        status = kCWVideoDecoderMalfunctionErr;
      }
    } else {
      // The writer follows this session's scan: a later session of the same
      // size may be interlaced where the first was not.
      c.outputWriter->chromaFormat = c.sps.chroma_format_idc;
      c.outputWriter->mbaffFlag = c.sps.mb_adaptive_frame_field_flag;
    }
  }
  sessionReady_ = status == 0;
  active = status == 0 ? 1 : 0;
  return status;
}

OSStatus AVCIVideoDecoder::setDestinationPixelBufferAttributes(uint32_t pixelFormat) {
  // With an upscaler the buffers are 4/3 as wide as the picture decoded at the
  // current output size.
  const int64_t width = upscaler ? int64_t(outputWidth) * 4 / 3 : outputWidth;
  BFTypeRef format = pixelFormat ? BFNumberCreateSInt32(kBFAllocatorDefault, int32_t(pixelFormat)) : nullptr;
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
  CWDecoderSessionSetPixelBufferAttributes(session, attributes);
  BFRelease(attributes);
  return 0;
}

void AVCIVideoDecoder::chooseReducedResolution() {
  const int64_t w = outputWidth > 0 ? outputWidth : codedWidth;
  const int64_t h = outputHeight > 0 ? outputHeight : codedHeight;
  if ((poolPixelFormat == kR408 || poolPixelFormat == k2vuy) && w * 2 <= codedWidth && h * 2 <= codedHeight) {
    scaleMode = 3;
    outputWidth = codedWidth / 2;
    outputHeight = codedHeight / 2;
  } else {
    scaleMode = 1;
    outputWidth = codedWidth;
    outputHeight = codedHeight;
  }
}

// Binds the locked buffer as the frame's destination and decodes into it.
OSStatus AVCIVideoDecoder::decodeInto(PWPixelBufferRef buffer, const uint8_t* data, size_t size) {
  avci::OutputDestination d;
  d.baseAddress = PWPixelBufferGetBaseAddress(buffer);
  d.rowBytes = size_t(PWPixelBufferGetBytesPerRow(buffer));
  d.pixelFormat = poolPixelFormat;
  d.width = PWPixelBufferGetWidth(buffer);
  d.height = outputHeight;
  d.upscaler = upscaler;
  if (!IsAligned(d.baseAddress, int64_t(d.rowBytes))) return kCWVideoDecoderMalfunctionErr;
  // A buffer of another format or fewer rows than the output (a pool that
  // still hands out buffers of an earlier size) is not written.
  if (PWPixelBufferGetPixelFormatType(buffer) != poolPixelFormat ||
      PWPixelBufferGetHeight(buffer) < outputHeight)
    return kCWVideoDecoderMalfunctionErr;
  if (scaleMode != 1 && poolPixelFormat != kR408 && poolPixelFormat != k2vuy) return kCWParameterErr;
  if (!avci::SelectRowWriter(*decoderContext.outputWriter, d, scaleMode))
    return kCWVideoDecoderMalfunctionErr;
  lastReport = avci::DecodeFrame(*sliceWorkers, data, size, &decoderContext);
  // A frame whose slices did not all decode, that held none, or whose slices
  // ask for the loop filter (which is not applied) is no picture of the sample.
  if (!lastReport.exact() || lastReport.slices == 0) return kCWVideoDecoderMalfunctionErr;
  return 0;
}

OSStatus AVCIVideoDecoder::decodeFrame(CWDecoderFrameRef frame, QZSampleBufferRef sample, uint32_t,
                                       uint32_t* infoFlagsOut) {
  OSStatus status = 0;
  QZBlockBufferRef block = nullptr;
  PWPixelBufferRef buffer = nullptr;
  lastReport = avci::FrameDecodeReport{};
  const uint8_t* data = nullptr;
  size_t size = 0;

  if (!sessionReady_ || !sliceWorkers || !decoderContext.outputWriter) {
    status = kCWVideoDecoderMalfunctionErr;
  } else if (QZSampleBufferGetNumSamples(sample) != 1) {
    status = kCWVideoDecoderBadDataErr;
  }
  if (status == 0) {
    size = QZSampleBufferGetSampleSize(sample, 0);
    QZBlockBufferRef source = QZSampleBufferGetDataBuffer(sample);
    if (!source || QZBlockBufferGetDataLength(source) < size) {
      status = kCWVideoDecoderBadDataErr;
    } else if (QZBlockBufferIsRangeContiguous(source, 0, size)) {
      block = static_cast<QZBlockBufferRef>(const_cast<void*>(BFRetain(source)));
    } else {
      status = QZBlockBufferCreateContiguous(kBFAllocatorDefault, source, kBFAllocatorDefault, nullptr, 0,
                                             size, 0, &block);
    }
  }
  if (status == 0 && size > 0) {
    size_t available = 0;
    uint8_t* pointer = nullptr;
    status = QZBlockBufferGetDataPointer(block, 0, &available, nullptr, &pointer);
    if (status == 0 && available < size) status = kCWVideoDecoderBadDataErr;
    data = pointer;
  }
  if (status == 0)
    status =
        PWPixelBufferPoolCreatePixelBuffer(nullptr, CWDecoderSessionGetPixelBufferPool(session), &buffer);
  if (status == 0) {
    status = PWPixelBufferLockBaseAddress(buffer, 0);
    if (status == 0) {
      try {
        status = decodeInto(buffer, data, size);
      } catch (const std::bad_alloc&) {
        status = kCWAllocationFailedErr;
      }
      PWPixelBufferUnlockBaseAddress(buffer, 0);
    }
  }

  uint32_t infoFlags = infoFlagsOut ? *infoFlagsOut : 0;
  if (status != 0) infoFlags |= kCWDecoderInfo_FrameDropped;
  if (infoFlagsOut) *infoFlagsOut = infoFlags;
  CWDecoderSessionEmitDecodedFrame(session, frame, status, infoFlags, buffer);
  BFRelease(block);
  BFRelease(buffer);
  return status;
}

OSStatus AVCIVideoDecoder_CreateInstance(FourCharCode codecType, BFAllocatorRef allocator,
                                         CWVideoDecoderRef* decoderOut) {
  return AVCIVideoDecoderClass::createInstance(codecType, allocator, decoderOut);
}
