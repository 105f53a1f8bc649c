// The uncompressed codec's compressor component.
#include "uncompressed/component/v210encode.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/system/system.h"
#include "uncompressed/component/UlvComponentResources.h"

namespace {

constexpr OSType kV210 = SVFourCC("v210");
constexpr OSType k2vuy = SVFourCC("2vuy");
constexpr OSType kR4fl = SVFourCC("r4fl");
constexpr OSType kR408 = SVFourCC("r408");
constexpr OSType kV408 = SVFourCC("v408");
constexpr OSType kB64a = SVFourCC("b64a");
constexpr OSType kZp32 = SVFourCC("zp32");
// A plain number rather than four characters, so a pixel map whose format is 0 and whose depth is
// 32 ends up matching this entry too.
constexpr OSType kArgb = 32;
constexpr OSType kNclc = SVFourCC("nclc");
constexpr OSType kClcn = SVFourCC("clcn");
// 16.16 fixed point: 0x23333 / 65536 is about 2.2, and 0x238E4 / 65536 about 2.2222. bandCompress
// treats both as needing no gamma conversion.
constexpr SVFixed kGamma22 = 0x00023333;
constexpr SVFixed kGamma2222 = 0x000238E4;

const char kUnknownFormat[] = "v210/2vuyEncode -- unknown compression format requested.\n";
const char kNoProc[] = "v210/2vuyEncode -- no compression proc available. Returning codecConditionErr.\n";

void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
// Builds on PutBE16, high half first, so the bytes are the same on any host: 'nclc' is stored as
// 6E 63 6C 63.
void PutBE32(uint8_t* p, uint32_t v) {
  PutBE16(p, uint16_t(v >> 16));
  PutBE16(p + 2, uint16_t(v));
}
uint16_t Swap16(uint16_t v) { return uint16_t((v << 8) | (v >> 8)); }

}  // namespace

// Signals failure by throwing a status, which Open turns into its return value. The casts to
// int32_t matter: a catch handler does no integer conversion, so a status thrown as another type
// would miss Open's catch (int32_t) and lose its value in the catch-all.
v210encode::v210encode(SVComponentInstance instance) : ImageCompressorBase(instance) {
  int32_t status = SVGetComponentInfo(instance, &componentDescription);
  if (status != kSVNoErr) throw int32_t(status);
  const OSType subtype = componentDescription.componentSubType;
  codecInfoID = subtype == kV210 ? kUlvCompressorV210InfoID : kUlvCompressor2vuyInfoID;
  SVHandle resource = nullptr;
  status = SVGetComponentResource(instance, SVFourCC("cdci"), int16_t(codecInfoID), &resource);
  if (status != kSVNoErr) throw int32_t(status);
  // A resource that is too short is not copied, and the handle is disposed of before the throw so
  // that the failing path does not leak it.
  const bool whole = SVGetHandleSize(resource) >= sizeof codecInfo;
  if (whole) std::memcpy(&codecInfo, SVHandleData(resource), sizeof codecInfo);
  SVDisposeHandle(resource);
  if (!whole) throw int32_t(kSVResourceNotFoundErr);
  int32_t sse2 = 0;
  size_t size = sizeof sse2;
  // Has to be settled before the first registerEncoder call, which reads it to pick between the
  // scalar and the vector routine. A failed query or an answer of another size counts as no SSE2.
  vectorForms = sys::sysctlValue("hw.optional.sse2", &sse2, &size) == 0 && size == sizeof sse2 && sse2 != 0;
  // 0 stands for an unknown version; preCompress then behaves as it does for a recent one.
  if (SVGestalt(kSVGestaltMediaFrameworkVersion, &frameworkVersion) != kSVNoErr) frameworkVersion = 0;
  // Fills the routine pointers that the registrations below copy by value, so it must run before
  // them.
  UlvDspInit(&dsp, sys::cpuFlags());
  if (subtype == kV210) {
    registerEncoder(kR4fl, false, dsp.r4flTov210_scalar, dsp.r4flTov210, "SCALAR ENCODE 4:4:4:4 fp -> v210",
                    "VECTOR ENCODE 4:4:4:4 fp -> v210");
    registerEncoder(kR408, false, dsp.r408Tov210_scalar, dsp.r408Tov210, "SCALAR ENCODE r408 -> v210",
                    "VECTOR ENCODE r408 -> v210");
    // Both 32-bit layouts share one pair of routines but need an entry each, since bandCompress
    // looks a source up by its exact format code.
    for (OSType argb : {kArgb, kZp32})
      registerEncoder(argb, true, dsp.ARGBTov210_scalar, dsp.NormalARGBTov210,
                      "SCALAR ENCODE 8bit ARGB -> v210", "VECTOR ENCODE 8bit ARGB -> v210");
    registerEncoder(kV408, false, dsp.v408Tov210_scalar, dsp.v408Tov210, "SCALAR ENCODE v408 -> v210",
                    "VECTOR ENCODE v408 -> v210");
    registerEncoder(k2vuy, false, dsp.TwovuyTov210_scalar, dsp.TwovuyTov210,
                    "SCALAR ENCODE 2vuy -> v210 encode", "VECTOR ENCODE 2vuy -> v210 encode");
    registerEncoder(kB64a, true, dsp.B64ATov210_scalar, dsp.B64ATov210, "SCALAR ENCODE b64a -> v210 encode",
                    "VECTOR ENCODE b64a -> v210 encode");
    // The same routine is given for both forms, so only the text differs with the vector choice.
    registerEncoder(kV210, false, dsp.v210Tov210, dsp.v210Tov210, "SCALAR ENCODE v210 -> v210",
                    "VECTOR ENCODE v210 -> v210");
  } else if (subtype == k2vuy) {
    // Neither 'r4fl' nor 'b64a' is registered for this subtype. preCompress must stay in step with
    // these lists, because a format it asks the host for without an entry here is refused in
    // bandCompress.
    registerEncoder(kR408, false, dsp.r408To2vuy_scalar, dsp.r408To2vuy, "SCALAR ENCODE r408 -> 2vuy",
                    "VECTOR ENCODE r408 -> 2vuy");
    for (OSType argb : {kArgb, kZp32})
      registerEncoder(argb, true, dsp.ARGBTo2vuy_scalar, dsp.NormalARGBTo2vuy,
                      "SCALAR ENCODE 8bit ARGB -> 2vuy", "VECTOR ENCODE 8bit ARGB -> 2vuy");
    registerEncoder(kV408, false, dsp.v408To2vuy_scalar, dsp.v408To2vuy, "SCALAR ENCODE v408 -> 2vuy",
                    "VECTOR ENCODE v408 -> 2vuy");
    registerEncoder(k2vuy, false, dsp.TwovuyTo2vuy, dsp.TwovuyTo2vuy, "SCALAR ENCODE 2vuy -> 2vuy",
                    "VECTOR ENCODE 2vuy -> 2vuy");
    registerEncoder(kV210, false, dsp.v210To2vuyEncode, dsp.v210To2vuyEncode, "SCALAR ENCODE v210 -> 2vuy",
                    "VECTOR ENCODE v210 -> 2vuy");
  } else {
    std::fputs(
        "v210/2vuyEncode -- This codec got registered as something other than v210 or 2vuy. Returning "
        "codecConditionErr.",
        stderr);
    throw int32_t(kHVCodecConditionErr);
  }
  HVPixelFormatDescription format;
  // 4:2:2 averages two samples per pixel: 2 x 10 bits for 'v210', 2 x 8 for '2vuy'. Padding is not
  // counted; 'v210' really stores 6 pixels in 16 bytes, about 21.3 bits each.
  format.bitsPerPixel[0] = subtype == kV210 ? 20 : 16;
  format.defaultGammaLevel = kGamma22;
  HVRegisterPixelFormat(subtype, &format);
}

// Turns every exception into a status, so none leaves the component entry. The instance storage is
// set only after construction has succeeded.
int32_t v210encode::Open(void* storage, SVComponentInstance instance) {
  v210encode* object = nullptr;
  try {
    object = new v210encode(instance);
  } catch (const std::bad_alloc&) {
    return kSVMemFullErr;
  } catch (int32_t status) {
    return status != kSVNoErr ? status : kSVCantOpenHandlerErr;
  } catch (...) {
    return kSVCantOpenHandlerErr;
  }
  SVSetComponentInstanceStorage(instance, object);
  return kSVNoErr;
}

void v210encode::registerEncoder(OSType format, bool gammaCapable, UlvRowConversion scalar,
                                 UlvRowConversion vector, const char* scalarText, const char* vectorText) {
  assert(encodersCount < MAX_ENCODERS && "bdc->encodersCount < MAX_ENCODERS");
  // With assertions compiled out, this check keeps the array from overrunning. The dropped format
  // then has no entry, and bandCompress refuses its frames.
  if (encodersCount >= MAX_ENCODERS) return;
  // The choice of routine is made once, here; bandCompress just calls what was stored.
  encoders[encodersCount++] =
      Encoder{format, gammaCapable, vectorForms ? vector : scalar, vectorForms ? vectorText : scalarText};
}

int64_t v210encode::GetDestRowBytes(int32_t width) const {
  const OSType subtype = componentDescription.componentSubType;
  // Four bytes hold two pixels, so an odd width is rounded up to a full pair: width 5 gives 12 &
  // ~3 = 12, the same as width 6 with 14 & ~3 = 12.
  if (subtype == k2vuy) return (2 * int64_t(width) + 2) & ~int64_t(3);
  if (subtype == kV210) {
    // Rows are padded to blocks of 48 pixels, which take 128 bytes. Width 1280 rounds up to 27
    // blocks, 1296 pixels, and gives 1296 * 8 / 3 = 3456 bytes. Rounding comes first, which also
    // makes the division by 3 exact.
    const int64_t rowBytes = (int64_t(width) + 47) / 48 * 48 * 8 / 3;
    assert((rowBytes & 127) == 0 && "(dstrowbytes&127) == 0");
    return rowBytes;
  }
  std::fputs(kUnknownFormat, stderr);
  return 0;
}

// Computed in 64 bits so that a large frame does not wrap before its callers compare it with
// INT32_MAX. For '2vuy' the per-row part equals GetDestRowBytes: width 5 gives 3 pairs, 12 bytes.
int64_t v210encode::frameSize(int32_t width, int32_t height) const {
  const OSType subtype = componentDescription.componentSubType;
  if (subtype == k2vuy) return int64_t(height) * ((int64_t(width) + 1) / 2) * 4;
  if (subtype == kV210) return int64_t(height) * GetDestRowBytes(width);
  std::fputs(kUnknownFormat, stderr);
  return 0;
}

namespace {
// A frame size as the 32-bit answer of a selector; false when it is not one.
bool FrameSizeFits(int64_t size, int32_t* out) {
  // On failure the output is left untouched.
  if (size < 0 || size > INT32_MAX) return false;
  *out = int32_t(size);
  return true;
}
}  // namespace

int32_t v210encode::getCodecInfo(HVCodecInfo* info) {
  if (info == nullptr) return kSVParamErr;
  *info = codecInfo;
  return kSVNoErr;
}

int32_t v210encode::getCompressionTime(HVPixMap*, const HVRect*, int16_t, uint32_t* spatialQuality,
                                       uint32_t* temporalQuality, uint32_t* time) {
  // Each output may be null and is then skipped.
  if (time != nullptr) *time = 0;
  if (spatialQuality != nullptr) *spatialQuality = 1024;
  if (temporalQuality != nullptr) *temporalQuality = 0;
  return kSVNoErr;
}

// The format is uncompressed, so the upper bound is also the exact size, the one bandCompress
// reports for a source of the same dimensions.
int32_t v210encode::getMaxCompressionSize(HVPixMap*, const HVRect* sourceRect, int16_t, uint32_t,
                                          int32_t* size) {
  if (sourceRect == nullptr || size == nullptr) return kSVParamErr;
  const int32_t w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
  if (w < 0 || h < 0 || !FrameSizeFits(frameSize(w, h), size)) return kSVParamErr;
  return kSVNoErr;
}

int32_t v210encode::getCompressedImageSize(HVImageDescription* desc, const void*, int32_t, HVDataProcRecord*,
                                           int32_t* dataSize) {
  if (dataSize == nullptr || desc == nullptr) return kSVParamErr;
  // The size follows from the dimensions alone, so the frame's data is never read.
  if (desc->width < 0 || desc->height < 0 || !FrameSizeFits(frameSize(desc->width, desc->height), dataSize))
    return kSVParamErr;
  return kSVNoErr;
}

int32_t v210encode::getSimilarity(HVPixMap*, const HVRect*, HVImageDescription*, void*, SVFixed*) {
  return kHVCodecUnimplementedErr;
}

int32_t v210encode::trimImage(HVImageDescription*, void*, int32_t, HVDataProcRecord*, void*, int32_t,
                              HVFlushProcRecord*, HVRect*, void*) {
  return kHVCodecUnimplementedErr;
}

int32_t v210encode::requestSettings(SVHandle, const HVRect*, TRModalFilterProc) {
  return kSVBadComponentSelector;
}

int32_t v210encode::target(SVComponentInstance newTarget) {
  targetInstance = newTarget;
  return kSVNoErr;
}

int32_t v210encode::setColorParameters(OSType, int32_t, uint32_t length, const void* record) {
  // The record is 4 + 2 + 2 + 2 bytes. The local struct is padded to 12, so sizeof r would be the
  // wrong length to compare with.
  if (length != 10 || record == nullptr) return kSVParamErr;
  struct {
    uint32_t code;
    uint16_t primaries, transferFunction, matrix;
  } r;
  std::memcpy(&r.code, record, 4);
  std::memcpy(&r.primaries, static_cast<const uint8_t*>(record) + 4, 2);
  std::memcpy(&r.transferFunction, static_cast<const uint8_t*>(record) + 6, 2);
  std::memcpy(&r.matrix, static_cast<const uint8_t*>(record) + 8, 2);
  int32_t status = kSVNoErr;
  // 'clcn' is 'nclc' with its bytes reversed, which marks a record written in the other byte
  // order. Its three fields are swapped as well, for example 0x0100 to 1.
  if (r.code == kClcn) {
    r.primaries = Swap16(r.primaries);
    r.transferFunction = Swap16(r.transferFunction);
    r.matrix = Swap16(r.matrix);
  } else if (r.code != kNclc) {
    status = kSVParamErr;
  }
  if (status == kSVNoErr) {
    const bool valid = (r.primaries == 1 || r.primaries == 5 || r.primaries == 6) &&
                       (r.transferFunction == 1 || r.transferFunction == 2) &&
                       (r.matrix == 1 || r.matrix == 6);
    if (valid) {
      // Reached only with accepted values, so a refused record leaves the earlier colour and its
      // flag as they were. The kind is stored as 'nclc' even when the record came in reversed.
      color = ColorParameters{kNclc, r.primaries, r.transferFunction, r.matrix};
      colorParametersSet = true;
    } else {
      status = kSVParamErr;
    }
  }
  // Tests the stored colour, not the record just read. The level set here is what preCompress
  // writes into the 'gama' extension.
  if (color.transferFunction == 2) gammaLevel = kGamma22;
  return status;
}

// Negotiates before the frames are drawn: picks the source format the host should supply, asks for
// the whole image in one band, makes the coded width even and tags the description with its
// colour. The colour it settles on is later read by bandCompress.
int32_t v210encode::preCompress(HVCompressParams* params) {
  if (params == nullptr || params->imageDescription == nullptr || params->capabilities == nullptr)
    return kSVParamErr;
  HVImageDescription* desc = params->imageDescription;
  const OSType subtype = componentDescription.componentSubType;
  OSType offered = 0;
  // A format of 0 falls back to the depth. Without a pixel map the offer stays 0, which matches no
  // list below and so leads to 32-bit ARGB.
  if (params->sourcePixMap != nullptr)
    offered = params->sourcePixMap->pixelFormat != 0 ? params->sourcePixMap->pixelFormat
                                                     : OSType(params->sourcePixMap->pixelSize);
  bool rgb = false;
  if (subtype == k2vuy) {
    if (offered == k2vuy || offered == kR408 || offered == kV408 || offered == kV210) {
      params->wantedSourcePixelType = offered;
    } else {
      // Any format without an entry for this subtype is replaced by ARGB, leaving the host to
      // convert to it. The rgb flag records that the encoder itself will choose a YUV matrix.
      params->wantedSourcePixelType = offered == kZp32 ? kZp32 : kArgb;
      rgb = true;
    }
  } else if (subtype == kV210) {
    if (offered == k2vuy || offered == kR408 || offered == kR4fl || offered == kV408 || offered == kV210) {
      params->wantedSourcePixelType = offered;
    } else {
      rgb = true;
      params->wantedSourcePixelType = offered == kB64a || offered == kZp32 ? offered : kArgb;
    }
  }
  HVCodecCapabilities* caps = params->capabilities;
  // A minimum band as high as the image means that a frame is not split.
  caps->bandMin = desc->height;
  caps->bandInc = 0;
  // Must be taken before the width is rounded up: 719 gives an extension of 1 and then a width of
  // 720. In the other order the extension would always be 0.
  caps->extendWidth = int16_t(desc->width % 2);
  desc->width = int16_t((desc->width + 1) & ~1);

  if (!colorParametersSet) {
    // YUV sources arrive with their colour already encoded, and with no parameters from the host
    // nothing is known about it, so no tag is written.
    if (!rgb) return kSVNoErr;
    if (frameworkVersion != 0 && frameworkVersion < 0x07100000) return kSVNoErr;
    // The default goes by height: 486 lines give 6, 2, 6 and 1080 lines give 1, 1, 1. Setting the
    // flag makes bandCompress convert with the same matrix that is tagged here, and the choice
    // stays with the instance for later calls.
    color = desc->height < 720 ? ColorParameters{kNclc, 6, 2, 6} : ColorParameters{kNclc, 1, 1, 1};
    colorParametersSet = true;
  }
  int32_t count = 0;
  int32_t status = HVCountImageDescriptionExtensionType(desc, SVFourCC("colr"), &count);
  // An existing 'colr' extension is kept, and in that case no 'gama' is added either.
  if (status == kSVNoErr && count == 0) {
    uint8_t colr[10];
    PutBE32(colr, color.kind);
    PutBE16(colr + 4, color.primaries);
    PutBE16(colr + 6, color.transferFunction);
    PutBE16(colr + 8, color.matrix);
    status = HVAddImageDescriptionExtension(desc, colr, sizeof colr, SVFourCC("colr"));
    // Transfer function 2 names no curve, so the gamma level is written out explicitly beside it.
    if (status == kSVNoErr && color.transferFunction == 2) {
      uint8_t gama[4];
      PutBE32(gama, uint32_t(gammaLevel));
      status = HVAddImageDescriptionExtension(desc, gama, sizeof gama, SVFourCC("gama"));
    }
  }
  // A missing tag does not stop compression: the failure is only reported and the call still
  // succeeds.
  if (status != kSVNoErr)
    std::fprintf(
        stderr,
        "v210/2vuyEncode -- CDPreCompress.  Error adding image description.  Continue without extension.%s\n",
        desc->handleLocked ? " (Image Desc. Handle is locked)" : "");
  return kSVNoErr;
}

// Converts one frame: derives the gamma exponent, finds the first source byte, checks sizes, then
// runs the routine registered for the source's format.
int32_t v210encode::bandCompress(HVCompressParams* params) {
  if (params == nullptr || params->sourcePixMap == nullptr || params->imageDescription == nullptr)
    return kSVParamErr;
  const HVPixMap* source = params->sourcePixMap;
  // The source's gamma level: none for -1 and 2.2; 0 stands for 1.8.
  const SVFixed level = source->gammaLevel;
  double exponent = 1.0;
  if (level == 0) {
    // About 1.8 / 2.2 = 0.818. By the branch below, a source level of 1.0 (0x10000) gives about
    // 0.455.
    exponent = 1.8 / SVFix2X(kGamma22);
  } else if (level != -1 && level != kGamma22 && level != kGamma2222) {
    exponent = SVFix2X(level) / SVFix2X(kGamma22);
  }
  // Decides only whether the warning below is printed; the exponent goes to the routine either
  // way.
  const bool gammaRequested = level != -1 && level != kGamma22 && level != kGamma2222;
  if (params->progressProcRecord.proc != nullptr)
    params->progressProcRecord.proc(kHVProgressOpen, 0, params->progressProcRecord.refCon);
  // Once the open call has been made, every return goes through here, so the host's progress
  // display gets its matching close on failure too.
  auto close = [&](int32_t status) {
    if (params->progressProcRecord.proc != nullptr)
      params->progressProcRecord.proc(kHVProgressClose, 0x10000, params->progressProcRecord.refCon);
    return status;
  };

  const int32_t width = source->bounds.right - source->bounds.left;
  const int32_t height = source->bounds.bottom - source->bounds.top;
  const int64_t dstRowBytes = GetDestRowBytes(width);
  const OSType format = source->pixelFormat != 0 ? source->pixelFormat : OSType(source->pixelSize);
  int64_t offset = 0;
  switch (format) {
    case kArgb:
    case kZp32:
    case kR408:
    case kV408: offset = int64_t(source->bounds.left) * 4; break;
    case k2vuy: offset = int64_t(source->bounds.left) * 2; break;
    case kB64a: offset = int64_t(source->bounds.left) * 8; break;
    case kR4fl: offset = int64_t(source->bounds.left) * 16; break;
    // Six pixels share 16 bytes: a left edge of 12 gives 32 bytes. The result is a group's start
    // when the left edge is a multiple of 6.
    case kV210: offset = int64_t(source->bounds.left) * 16 / 6; break;
    default:
      std::fputs("v210/2vuyEncode: Unknown pixel format.\n", stderr);
      return close(kHVCodecConditionErr);
  }
  offset += int64_t(source->bounds.top) * source->rowBytes;
  const int64_t size = frameSize(width, height);
  // Both upper limits must be checked before the narrowing casts to int32_t further down. An
  // unknown subtype is caught as well, since its row size is 0.
  if (width <= 0 || height <= 0 || dstRowBytes <= 0 || size > INT32_MAX || dstRowBytes > INT32_MAX ||
      source->baseAddr == nullptr || params->data == nullptr)
    return close(kHVCodecConditionErr);
  // The frame must fit the destination when the host says how large it is.
  if (params->bufferSize > 0 && size > params->bufferSize) return close(kHVCodecSpoolErr);

  const Encoder* encoder = nullptr;
  // The first entry with the format wins; a later duplicate would never be reached.
  for (int32_t i = 0; i < encodersCount && encoder == nullptr; ++i)
    if (encoders[i].pixelFormat == format) encoder = &encoders[i];
  // A format without a routine has nothing to convert it: the frame is refused.
  if (encoder == nullptr || encoder->routine == nullptr) {
    std::fputs(kNoProc, stderr);
    return close(kHVCodecConditionErr);
  }
  if (gammaRequested && !encoder->gammaCapable)
    std::fputs(
        "v210/2vuyEncode -- Being asked to gamma convert a format we don't gamma convert. Doing the "
        "compression "
        "without gamma conversion.\n",
        stderr);
  // The last argument selects the matrix: true only when a colour is known and its matrix is 1, as
  // preCompress sets for RGB sources of 720 lines or more. With no colour known it is false.
  const int32_t result =
      encoder->routine(static_cast<const uint8_t*>(source->baseAddr) + offset,
                       static_cast<uint8_t*>(params->data), source->rowBytes, int32_t(dstRowBytes), height, 0,
                       width, exponent, colorParametersSet && color.matrix == 1);
  if (result != kUlvDone) return close(kHVCodecConditionErr);
  // The sizes are published only with the last band, after the conversion has succeeded.
  if (params->conditionFlags & kHVCodecConditionLastBand) {
    params->imageDescription->dataSize = int32_t(size);
    params->dataSize = int32_t(size);
    params->similarity = 0;
  }
  return close(kSVNoErr);
}

namespace {

using E = ImageCompressorEntries<v210encode>;
using B = ComponentBase<v210encode>;

// Selector -n sits at index 15 - n, so -1 is the last element and -13 is at index 2. Slots not
// assigned here stay value-initialised.
constexpr std::array<ComponentSelectorEntry, 15> negativeEntries() {
  std::array<ComponentSelectorEntry, 15> e{};
  e[15 - 13] = B::entry<&v210encode::setColorParameters>(0xFFF0);
  e[15 - 6] = B::entry<&v210encode::target>(0x3F0);
  e[15 - 4] = B::kVersionEntry;
  e[15 - 3] = B::kCanDoEntry;
  e[15 - 2] = B::kCloseEntry;
  e[15 - 1] = ComponentStaticEntry<&v210encode::Open>(0x3F0);
  return e;
}

// Indexed directly by selector, 0 to 0x25. A new entry needs an index below the array size, which
// kRanges takes from the array itself.
constexpr std::array<ComponentSelectorEntry, 38> range0() {
  std::array<ComponentSelectorEntry, 38> e{};
  e[0x00] = E::getCodecInfo;
  e[0x01] = E::getCompressionTime;
  e[0x02] = E::getMaxCompressionSize;
  e[0x03] = E::preCompress;
  e[0x04] = E::bandCompress;
  e[0x08] = B::entry<&v210encode::getCompressedImageSize>(0x3FFF0);
  e[0x09] = B::entry<&v210encode::getSimilarity>(0x3FFF0);
  e[0x0A] = B::entry<&v210encode::trimImage>(0x3FFFFF0);
  return e;
}

constexpr auto kNegative = negativeEntries();
constexpr auto kRange0 = range0();
constexpr ComponentSelectorRange kRanges[4] = {
    {int16_t(kRange0.size()), kRange0.data()}, {0, nullptr}, {0, nullptr}, {0, nullptr}};

}  // namespace

// The literal 15 and 4 must follow the lengths of the negative table and of kRanges if either is
// resized.
const ComponentSelectorTable v210encode::kSelectorTable = {15, kNegative.data(), 4, kRanges};

extern "C" int32_t v210encodeComponentDispatch(SVParamBlock* params, void* storage) {
  return v210encode::dispatch(params, storage);
}
