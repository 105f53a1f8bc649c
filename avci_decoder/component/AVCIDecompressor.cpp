// The AVC-Intra image decompressor component.
#include "avci_decoder/component/AVCIDecompressor.h"

#include <array>
#include <cstring>
#include <new>

#include "avci_decoder/output/AvciUpscale.h"
#include "platform/pixwell/Pixwell.h"
#include "platform/system/system.h"

namespace {

// Connects the host's image decompressor calls to the decoder core. Preflight picks the output
// size, scale mode and upscaler and keeps them in the instance; begin band reads the field order,
// prepares the decoder state and packs a small per-frame record; draw band unpacks that record and
// decodes the whole frame. Preflight has to run before begin band, which takes the coded size from
// it. The output writer is the sign that set-up succeeded: while it is null, draw band refuses to
// decode.
constexpr SVFixed kGamma2222 = 0x238E4;
constexpr OSType k2vuy = avci::kPixel2vuy, kV210 = avci::kPixelV210, kV216 = avci::kPixelV216;
constexpr OSType kR408 = avci::kPixelR408, kR4fl = avci::kPixelR4fl, kB64a = avci::kPixelB64a;

// The destination formats offered for every codec type, zero-terminated.
const OSType kOffered[] = {k2vuy, kV210, kV216, kR408, kR4fl, kB64a, 0};
static_assert(sizeof(kOffered) == 28, "a 28-byte list");

// Formats decoded at full size whatever the host asks for.
bool FullSizeOnly(OSType f) {
  // Of the offered formats, k2vuy and kR408 are not listed here, so preflight can halve the size
  // for them.
  return f == SVFourCC("n302") || f == kHVPixel32ARGB || f == kB64a || f == kR4fl || f == SVFourCC("v408") ||
         f == kV216 || f == kV210 || f == SVFourCC("BGRA");
}

// A null answer means the format has no anamorphic upscaler; preflight then leaves the width as it
// is instead of widening it to the destination.
avci::Upscaler UpscalerFor(OSType f) {
  if (f == k2vuy) return avci::AnamorphicUpscale2vuy;
  if (f == kR408 || f == SVFourCC("v408") || f == SVFourCC("BGRA") || f == kHVPixel32ARGB)
    return avci::AnamorphicUpscaleR408;
  if (f == kV216) return avci::AnamorphicUpscaleV216;
  return nullptr;
}

void AttachNumber(PWPixelBufferRef buffer, BFStringRef key, int32_t value) {
  BFNumberRef number = BFNumberCreateSInt32(kBFAllocatorDefault, value);
  if (number) PWBufferSetAttachment(buffer, key, number, kPWAttachmentMode_ShouldPropagate);
  BFRelease(number);
}

}  // namespace

AVCIDecompressor::AVCIDecompressor(SVComponentInstance instance) : ImageDecompressorBase(instance) {
  // The kernels this instance uses: those the host lets the process use.
  avci::InitAvciDsp(&decoderContext.dsp, sys::cpuFlags());
}

AVCIDecompressor::~AVCIDecompressor() {
  if (sliceWorkers) {
    avci::DestroySliceWorkers(*sliceWorkers);
    delete sliceWorkers;
  }
  SVDisposeHandle(wantedPixelFormats);
  if (decoderContext.outputWriter) {
    avci::DestroyOutputWriter(*decoderContext.outputWriter);
    delete decoderContext.outputWriter;
  }
}

int32_t AVCIDecompressor::requestGammaLevel(SVFixed, SVFixed destinationGamma, int32_t* codecCanMatch) {
  // The gamma must match exactly. A mismatch is still a successful call, and the 0 stored here is
  // what tells the caller.
  if (codecCanMatch != nullptr) *codecCanMatch = destinationGamma == kGamma2222 ? 1 : 0;
  return kSVNoErr;
}

int32_t AVCIDecompressor::getSourceDataGammaLevel(SVFixed* sourceDataGamma) {
  if (sourceDataGamma == nullptr) return kSVParamErr;
  *sourceDataGamma = kGamma2222;
  return kSVNoErr;
}

int32_t AVCIDecompressor::getPreferredChunkSizeAndAlignment(HVImageDescription*, SVFixed, uint32_t,
                                                            int32_t* bytesPerChunk, int32_t* alignment) {
  SVComponentDescription own;
  // The mask drops the last character of the subtype, so 'ai52' and 'ai5p' both match while 'ai12'
  // does not. If the component information cannot be read, the subtype is not looked at and the
  // larger chunk size is used.
  const bool class50 = SVGetComponentInfo(self, &own) == kSVNoErr &&
                       (own.componentSubType & 0xFFFFFF00u) == (SVFourCC("ai5 ") & 0xFFFFFF00u);
  if (bytesPerChunk != nullptr) *bytesPerChunk = class50 ? 0x200000 : 0x400000;
  if (alignment != nullptr) *alignment = 512;
  return kSVNoErr;
}

int32_t AVCIDecompressor::initialize(HVSubCodecCapabilities* capabilities) {
  if (capabilities == nullptr) return kSVParamErr;
  // Begin band and draw band each copy a whole AVCIBandRecord to or from the host's record, so the
  // size announced here must cover it.
  capabilities->decompressRecordSize = sizeof(AVCIBandRecord);
  capabilities->canAsync = 1;
  capabilities->reservedFlag19 = 1;
  return kSVNoErr;
}

int32_t AVCIDecompressor::preflight(HVDecompressParams* params) {
  if (params == nullptr || params->imageDescription == nullptr || params->destinationPixMap == nullptr ||
      params->capabilities == nullptr)
    return kSVParamErr;
  // Begin band compares these with the size the decoder was last set up for, so a new size here
  // leads to a new set-up there.
  codedWidth = params->imageDescription->width;
  codedHeight = params->imageDescription->height;
  scaleMode = 1;
  int32_t width = codedWidth, height = codedHeight;
  const HVRect& r = params->destinationRect;
  const int32_t dw = r.right - r.left, dh = r.bottom - r.top;
  const OSType format = params->destinationPixMap->pixelFormat;

  if (!FullSizeOnly(format)) {
    const bool lowAccuracy = params->accuracy < 512;
    // Both sides must be at most half the coded size. For 1920x1080, a 960x540 rectangle gives
    // 1080 <= 1080 and 1920 >= 1920 and is halved; 960x541 is not, unless the accuracy is low.
    const bool smallRectangle = 2 * dh <= codedHeight && codedWidth >= 2 * dw;
    if (lowAccuracy || smallRectangle) {
      scaleMode = 3;
      width = codedWidth / 2;
      height = codedHeight / 2;
    }
  }

  upscaler = nullptr;
  // The stored width must be exactly three quarters of the destination's: 1440 to 1920 gives 5760
  // on both sides, and 960 to 1280 gives 3840. The test uses the width after any halving, so 1440
  // halved to 720 falls below the range. Heights must be equal, as only the width is changed here.
  if (int64_t(width) * 4 == int64_t(dw) * 3 && width >= 960 && width <= 1440 && dh == height) {
    upscaler = UpscalerFor(format);
    if (upscaler) width = dw;
  }
  params->requestedBufferWidth = width;
  params->requestedBufferHeight = height;

  HVCodecCapabilities* caps = params->capabilities;
  // The size is compared after both adjustments, so a 1440 picture widened to 1920 also sets the
  // flags.
  if (width != codedWidth || height != codedHeight) caps->flags |= kHVCodecRequestsBufferSizeFlags;
  caps->wantedPixelSize = 0;
  caps->extendWidth = 0;
  caps->extendHeight = 0;
  // Minimum and increment are both the full output height, which makes the frame a single band.
  caps->bandMin = int16_t(height);
  caps->bandInc = int16_t(height);

  // The handle is made once, reused by later preflights and disposed of in the destructor.
  if (wantedPixelFormats == nullptr) {
    wantedPixelFormats = SVNewHandle(sizeof(kOffered));
    if (wantedPixelFormats == nullptr) return int32_t(int16_t(SVMemError()));
    std::memcpy(SVHandleData(wantedPixelFormats), kOffered, sizeof(kOffered));
  }
  if (params->wantedDestinationPixelTypes != nullptr)
    *params->wantedDestinationPixelTypes = wantedPixelFormats;
  return kSVNoErr;
}

int32_t AVCIDecompressor::buildDecoderState(const Built& s) {
  // The workers do not depend on the stream, so they are created once and survive later set-ups.
  // The member is assigned only after creation succeeds; on an exception the partial set is
  // destroyed here and the member stays null.
  if (!sliceWorkers) {
    auto* set = new avci::SliceWorkerSet;
    try {
      avci::CreateSliceWorkers(*set);
    } catch (...) {
      avci::DestroySliceWorkers(*set);
      delete set;
      throw;
    }
    sliceWorkers = set;
  }
  // A new stream's state replaces the old one's; until it is built there is
  // no output writer, and no frame is decoded.
  avci::DecoderContext& c = decoderContext;
  // The pointer is cleared at once because the returns below can leave without a new writer; draw
  // band and the destructor both test it.
  if (c.outputWriter) {
    avci::DestroyOutputWriter(*c.outputWriter);
    delete c.outputWriter;
    c.outputWriter = nullptr;
  }
  if (s.interlaced && s.height == 720) return kHVCodecConditionErr;
  if (avci::InitDefaultSequenceParameterSet(c.sps, s.width, s.height, s.interlaced) != 0)
    return kHVCodecConditionErr;
  // The order matters: the picture parameters are built from the sequence parameters, and the
  // dequantization tables from the picture parameters.
  avci::InitDefaultPictureParameterSet(c.pps, s.width, s.height, c.sps);
  if (!s.interlaced && c.sps.frame_mbs_only_flag != 1) return kHVCodecConditionErr;
  avci::BuildDequantTables(c.dequant, c.pps);
  c.sessionSps = c.sps;
  auto* writer = new avci::OutputWriter;
  avci::InitOutputWriter(*writer, c.sps.chroma_format_idc, c.sps.mb_adaptive_frame_field_flag, s.width,
                         s.codecType, &c.dsp.output);
  // Assigned last, so a non-null writer means that every earlier step succeeded.
  c.outputWriter = writer;
  return kSVNoErr;
}

int32_t AVCIDecompressor::beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t) {
  if (params == nullptr || record == nullptr || record->userDecompressRecord == nullptr ||
      params->destinationPixMap == nullptr || params->imageDescription == nullptr)
    return kSVParamErr;
  // Draw band hands the decoder the complete frame from memory, so a host that wants to supply
  // data piecemeal through a procedure is turned down.
  if (record->dataProcRecord.proc != nullptr) return kHVCodecUnimplementedErr;
  record->frameType = 1;
  const HVRect& r = params->destinationRect;
  // Draw band receives the record but not the parameters, so what it needs from them is saved
  // here.
  const AVCIBandRecord band{params->bufferSize, params->destinationPixMap->pixelFormat, r.right - r.left,
                            r.bottom - r.top};
  std::memcpy(record->userDecompressRecord, &band, sizeof(band));

  // Field mode is -1 when the property cannot be read, 0 when its first byte is 1, and otherwise
  // follows the second byte: 9 gives 1, 14 gives 2, anything else 3. Both -1 and 0 count as not
  // interlaced for the set-up, but -1 also keeps draw band from attaching field information.
  uint8_t fiel[2] = {};
  if (TRQImageDescriptionGetProperty(params->imageDescription, kHVImageDescriptionPropertyClass,
                                     SVFourCC("fiel"), 2, fiel, nullptr) != kSVNoErr) {
    fieldMode = -1;
  } else if (fiel[0] == 1) {
    fieldMode = 0;
  } else {
    fieldMode = fiel[1] == 9 ? 1 : fiel[1] == 14 ? 2 : 3;
  }

  // Only whether the stream is interlaced is kept, so a change between field modes 1, 2 and 3 does
  // not rebuild the decoder.
  const Built stream{codedWidth, codedHeight, fieldMode != 0 && fieldMode != -1,
                     params->imageDescription->cType};
  // The attempt is recorded before it is made, so a failed set-up is not repeated for each frame
  // of the same stream. Begin band then answers kSVNoErr, and draw band reports the error because
  // there is no writer.
  if (attempted_ && stream == built_) return kSVNoErr;
  attempted_ = true;
  built_ = stream;
  // Set-up allocates memory and creates workers; exceptions from it become an error code instead
  // of leaving through the component call.
  try {
    return buildDecoderState(stream);
  } catch (...) {
    return kHVCodecErr;
  }
}

int32_t AVCIDecompressor::drawBand(HVDecompressRecord* record) {
  if (record == nullptr || record->userDecompressRecord == nullptr) return kSVParamErr;
  // Row bytes must be a positive multiple of 16: 3840 passes, 2568 does not, and bottom-up images
  // with negative row bytes are refused.
  if (reinterpret_cast<uintptr_t>(record->baseAddr) % 16 != 0 || record->rowBytes % 16 != 0 ||
      record->rowBytes <= 0)
    return kHVCodecErr;
  // A stream whose set-up failed has no output writer: nothing is decoded.
  if (sliceWorkers == nullptr || decoderContext.outputWriter == nullptr) return kHVCodecErr;
  AVCIBandRecord band;
  std::memcpy(&band, record->userDecompressRecord, sizeof(band));
  if (record->codecData == nullptr || band.dataSize <= 0) return kHVCodecBadDataErr;

  avci::OutputDestination d;
  d.baseAddress = static_cast<uint8_t*>(record->baseAddr);
  d.rowBytes = size_t(record->rowBytes);
  d.pixelFormat = band.pixelFormat;
  d.width = band.width;
  d.height = band.height;
  // The upscaler, like the scale mode below, is the choice of the latest preflight.
  d.upscaler = upscaler;
  // A frame without a writer, or whose destination cannot take it, is not
  // decoded.
  if (!avci::SelectRowWriter(*decoderContext.outputWriter, d, scaleMode)) return kHVCodecErr;

  if (PWPixelBufferRef buffer = record->destinationPixelBuffer) {
    if (fieldMode != -1) {
      // Modes 1, 2 and 3 all count two fields, but mode 3 gets no field detail because its order
      // was not recognised. The attachments are made before decoding, so the buffer carries them
      // even when the frame then fails.
      AttachNumber(buffer, kPWImageBufferFieldCountKey, fieldMode != 0 ? 2 : 1);
      if (fieldMode == 1 || fieldMode == 2)
        PWBufferSetAttachment(buffer, kPWImageBufferFieldDetailKey,
                              fieldMode == 1 ? kPWImageBufferFieldDetailSpatialFirstLineEarly
                                             : kPWImageBufferFieldDetailSpatialFirstLineLate,
                              kPWAttachmentMode_ShouldPropagate);
    }
    PWBufferSetAttachment(buffer, kPWImageBufferChromaSubsamplingKey, kPWImageBufferChromaSubsampling_422,
                          kPWAttachmentMode_ShouldPropagate);
    PWBufferSetAttachment(buffer, kPWImageBufferChromaLocationTopFieldKey, kPWImageBufferChromaLocation_Left,
                          kPWAttachmentMode_ShouldPropagate);
    PWBufferSetAttachment(buffer, kPWImageBufferChromaLocationBottomFieldKey,
                          kPWImageBufferChromaLocation_Left, kPWAttachmentMode_ShouldPropagate);
  }

  lastReport = avci::DecodeFrame(*sliceWorkers, static_cast<const uint8_t*>(record->codecData),
                                 size_t(band.dataSize), &decoderContext);
  // A frame whose slices did not all decode, that held none, or whose slices
  // ask for the loop filter (which is not applied) is not the stream's picture.
  if (!lastReport.exact() || lastReport.slices == 0) return kHVCodecBadDataErr;
  return kSVNoErr;
}

namespace {

using E = ImageDecompressorEntries<AVCIDecompressor>;

constexpr auto kNegative = E::negativeRange();
// 0x00-0x42: the codec information, the gamma calls and the chunk size; every
// other entry (the per-frame options 0x3D-0x42 among them) goes to the base
// decompressor.
constexpr auto kRange0 = E::codecRange();
// The band entries sit at index 2 of the table below; the empty range at index 1 holds their
// place.
constexpr auto kRange2 = E::bandRange();
constexpr ComponentSelectorRange kRanges[3] = {
    {int16_t(kRange0.size()), kRange0.data()}, {0, nullptr}, {int16_t(kRange2.size()), kRange2.data()}};

}  // namespace

const ComponentSelectorTable AVCIDecompressor::kSelectorTable = {8, kNegative.data(), 3, kRanges};

// The C entry point has an unmangled name and passes each call on to the class's dispatcher.
extern "C" int32_t AVCIDecompressorComponentDispatch(SVParamBlock* params, void* storage) {
  return AVCIDecompressor::dispatch(params, storage);
}
