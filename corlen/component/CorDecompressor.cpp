// The Corlen image decompressor component.
#include "corlen/component/CorDecompressor.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "corlen/common/CorPixelFormat.h"
#include "corlen/component/CorComponentResources.h"
#include "corlen/dsp/CorUpscale.h"
#include "corlen/encoder/CorEncoder.h"
#include "platform/system/system.h"

// Decodes one compressed frame per band call into a host pixel buffer, at full or reduced size,
// with optional widening and gamma correction. The calls build on each other: initialize makes the
// decoder, preflight picks the decode mode, buffer size and upscaler, beginBand saves the
// per-frame values in the host's record, and drawBand decodes from that record. The mode,
// upscaler, gamma table and alpha flag live on the component, so drawBand uses whatever was last
// set there. The selector table at the end connects the host's calls to these methods.
const char kCorCompositingApplicationIdentifier[] = "com.stellan.Nodemix";

namespace {

constexpr OSType kKeyG = SVFourCC("KeyG");
constexpr OSType kAlph = SVFourCC("alph");
constexpr SVFixed kGamma22 = 0x23333;
constexpr SVFixed kGamma2222 = 0x238E4;
constexpr SVFixed kGamma18 = 0x1CCCC;

const OSType k422List[] = {kCorPixel2vuy, kCorPixelV210, kCorPixelV216, kCorPixelY416, kCorPixelY408,
                           kCorPixelR408, kCorPixelV408, kCorPixelR4fl, kCorPixelB64a, 0};
// The two trailing zeros have different uses: preflight may put a packed 4:2:2 format in the
// first, and the second then still ends the list.
const OSType k4444List[] = {kCorPixelB64a,
                            kCorPixelN302,
                            kCorPixelR10k,
                            kCorPixelARGB,
                            kCorPixelBGRA,
                            kCorPixelY416,
                            kCorPixelY408,
                            kCorPixelR408,
                            kCorPixelV408,
                            kCorPixelR4fl,
                            0,
                            0};

// Guards the three variables below, which all component instances share.
std::mutex gHooksMutex;
std::string gHostBundleIdentifier;
CorDecompressor::UpscalerLookup gUpscalerLookup = nullptr;
bool gFirstOpen = true;

CorUpscaleRoutine upscalerFor(uint32_t format) {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  // The lookup runs with the mutex held, so a test hook must not call back into the functions that
  // take it; std::mutex is not recursive.
  return gUpscalerLookup ? gUpscalerLookup(format) : CorUpscalerFor(format, true);
}

std::string hostBundleIdentifier() {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  return gHostBundleIdentifier;
}

// Carries one frame's values from beginBand to drawBand inside the host's record. Both sides copy
// it with memcpy, and initialize reports its size, so the host's block must hold at least that
// many bytes.
struct UserRecord {
  int32_t compressedSize;
  OSType format;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(UserRecord) == 16, "the per-frame record is 16 bytes");

}  // namespace

// Every result of zero or more counts as success. A refused frame is reported as bad data, apart
// from the general codec error given for other negative results.
int32_t CorDecodeStatusFromResult(int32_t result) {
  if (result >= 0) return kSVNoErr;
  if (result == kCorRefusedFrame) return kHVCodecBadDataErr;
  return kHVCodecErr;
}

void CorDecompressor::setHostBundleIdentifierForTesting(const std::string& identifier) {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  gHostBundleIdentifier = identifier;
}

void CorDecompressor::setUpscalerLookupForTesting(UpscalerLookup lookup) {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  gUpscalerLookup = lookup;
}

void CorDecompressor::resetFirstOpenForTesting() {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  gFirstOpen = true;
}

CorDecompressor::CorDecompressor(SVComponentInstance instance) : ImageDecompressorBase(instance) {
  codecType = CorOpeningSubtype(instance, &gFirstOpen, &gHooksMutex);
  codecInfoID = CorCodecInfoResourceID(codecType);
  // An ID of zero means the subtype has no codec description, so construction ends with a thrown
  // error code and no component comes into being.
  if (codecInfoID == 0) throw int32_t(kSVCantOpenHandlerErr);
}

// preflight hands this same handle to the host, so the host's pointer to it ends with the
// component.
CorDecompressor::~CorDecompressor() { SVDisposeHandle(pixelFormatList); }

int32_t CorDecompressor::initialize(HVSubCodecCapabilities* capabilities) {
  if (capabilities == nullptr) return kSVParamErr;
  capabilities->decompressRecordSize = sizeof(UserRecord);
  capabilities->canAsync = 1;
  capabilities->reservedFlag19 = 1;
  // Color and gamma state go back to defaults on each call, while an existing decoder is kept. The
  // value 2 stays in the three color fields until preflight finds an 'nclc' property.
  colorInfo = ColorInfo{SVFourCC("nclc"), 2, 2, 2};
  gammaActive = 0;
  destinationFormat = 0;
  if (!decoder) {
    try {
      decoder = std::make_unique<CorDecoder>(0, sys::cpuFlags());
    } catch (const std::bad_alloc&) {
      return kSVMemFullErr;
    }
  }
  return kSVNoErr;
}

// Chooses the smallest decode that still serves the destination, asks the host for a buffer of
// that size, and lists the acceptable pixel formats. Its results stay on the component for
// drawBand, so it must run again when the destination or accuracy changes.
int32_t CorDecompressor::preflight(HVDecompressParams* params) {
  if (params == nullptr || params->imageDescription == nullptr || params->destinationPixMap == nullptr ||
      params->capabilities == nullptr)
    return kSVParamErr;
  const HVImageDescription* desc = params->imageDescription;
  codedWidth = desc->width;
  codedHeight = desc->height;
  uint8_t nclc[10];
  if (TRQImageDescriptionGetProperty(desc, kHVImageDescriptionPropertyClass, SVFourCC("nclc"), sizeof(nclc),
                                     nclc, nullptr) == kSVNoErr)
    std::memcpy(&colorInfo, nclc, sizeof(nclc));

  destinationFormat = params->destinationPixMap->pixelFormat;
  decodeMode = 1;
  const int32_t cw = codedWidth, ch = codedHeight;
  int32_t width = cw, height = ch;
  const HVRect& r = params->destinationRect;
  const int32_t dw = r.right - r.left, dh = r.bottom - r.top;
  const uint32_t accuracy = params->accuracy;

  // Reduced and single-field decodes only where the store kernels exist at
  // every level; every other destination is decoded at full size.
  const bool reduce = CorPixelFormatOf(destinationFormat).reducedSizes;
  if (reduce) {
    // Accuracy alone can halve both dimensions, whatever the destination size: up to 256 uses mode
    // 7, 257 to 511 uses mode 6, and 512 or more stays at full size unless the tests below reduce
    // it.
    if (accuracy <= 256) {
      decodeMode = 7;
      width = cw / 2;
      height = ch / 2;
    } else if (accuracy < 512) {
      decodeMode = 6;
      width = cw / 2;
      height = ch / 2;
    }
    // A small destination overrides the accuracy choice. A 1920x1080 frame drawn at 960x540
    // decodes at half size, and at 480x270 it decodes at a quarter with mode 9. Both dimensions
    // must be small enough, so the decode is not below the destination size on this path.
    if (ch >= 2 * dh && cw >= 2 * dw) {
      if (ch >= 4 * dh && cw >= 4 * dw) {
        decodeMode = 9;
        width = cw / 4;
        height = ch / 4;
      } else {
        decodeMode = accuracy <= 256 ? 7 : 6;
        width = cw / 2;
        height = ch / 2;
      }
    }
    // Single-field decoding halves the height alone and applies only when nothing above has
    // reduced the frame.
    if (decodeMode == 1 && params->requestedSingleField) {
      decodeMode = 2;
      height = ch / 2;
    }
  }

  upscaler = nullptr;
  // Tests for an exact 3:4 width ratio with equal heights, using the width after any reduction.
  // For 1440 to 1920, 4 * 1440 and 3 * 1920 are both 5760, and 960 to 1280 passes too. The
  // requested width grows to the destination's only if an upscaler exists for the format;
  // otherwise the host gets the narrower buffer.
  if (4 * width == 3 * dw && width >= 960 && width <= 1440 && height == dh) {
    upscaler = upscalerFor(destinationFormat);
    if (upscaler != nullptr) width = dw;
  }
  params->requestedBufferWidth = width;
  params->requestedBufferHeight = height;

  HVCodecCapabilities* caps = params->capabilities;
  if (width != cw || height != ch) caps->flags |= kHVCodecRequestsBufferSizeFlags;
  caps->wantedPixelSize = 0;
  caps->extendWidth = 0;
  caps->extendHeight = 0;
  // The band is as high as the whole buffer, so the host asks for the frame in one piece.
  caps->bandMin = int16_t(height);
  caps->bandInc = int16_t(height);

  if (!CorIsKnownProfile(codecType)) return kHVCodecErr;
  const bool family422 = CorIs422Profile(codecType);
  // Allocated once and rewritten on each later call. One size is enough because the profile family
  // follows from codecType, which is set in the constructor.
  if (pixelFormatList == nullptr) {
    pixelFormatList = SVNewHandle(family422 ? sizeof(k422List) : sizeof(k4444List));
    if (pixelFormatList == nullptr) return SVMemError();
  }
  OSType* list = reinterpret_cast<OSType*>(SVHandleData(pixelFormatList));
  if (family422) {
    // This host gets a two-entry list when it already draws to one of those formats. Entries left
    // over from an earlier call stay behind the zero and are not part of the list.
    if (hostBundleIdentifier() == kCorCompositingApplicationIdentifier &&
        (destinationFormat == kCorPixelB64a || destinationFormat == kCorPixelARGB)) {
      const OSType only[] = {kCorPixelB64a, kCorPixelARGB, 0};
      std::memcpy(list, only, sizeof(only));
    } else {
      std::memcpy(list, k422List, sizeof(k422List));
    }
  } else {
    std::memcpy(list, k4444List, sizeof(k4444List));
    const bool packed422 = destinationFormat == kCorPixel2vuy || destinationFormat == kCorPixelV210 ||
                           destinationFormat == kCorPixelV216;
    // The copy above has cleared this slot, so a packed format offered for one destination does
    // not linger for the next.
    list[10] = packed422 ? destinationFormat : 0;
  }
  if (params->wantedDestinationPixelTypes != nullptr) *params->wantedDestinationPixelTypes = pixelFormatList;
  return kSVNoErr;
}

int32_t CorDecompressor::beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t flags) {
  if (params == nullptr || record == nullptr || record->userDecompressRecord == nullptr ||
      params->destinationPixMap == nullptr)
    return kSVParamErr;
  // drawBand reads the frame from one contiguous block, so input delivered piecewise through a
  // data procedure is turned down here.
  if (record->dataProcRecord.proc != nullptr) return kHVCodecUnimplementedErr;
  record->frameType = 1;
  const HVRect& r = params->destinationRect;
  const UserRecord user{params->bufferSize, params->destinationPixMap->pixelFormat, r.right - r.left,
                        r.bottom - r.top};
  std::memcpy(record->userDecompressRecord, &user, sizeof(user));
  return kSVNoErr;
}

// Depends on beginBand having filled the user record. It decodes straight into the host's buffer
// when the rows are long enough, and through a scratch buffer otherwise.
int32_t CorDecompressor::drawBand(HVDecompressRecord* record) {
  if (record == nullptr || record->userDecompressRecord == nullptr) return kSVParamErr;
  if (record->rowBytes <= 0) return kSVParamErr;
  UserRecord user;
  std::memcpy(&user, record->userDecompressRecord, sizeof(user));
  if (user.width <= 0 || user.height <= 0 || record->baseAddr == nullptr) return kSVParamErr;
  if (record->codecData == nullptr || user.compressedSize <= 0) return kHVCodecBadDataErr;
  if (!decoder) return kHVCodecErr;

  // Bytes of a row padded to 16 pixels ('v210' rows are never padded here).
  const int64_t p = user.format == kCorPixelV210
                        ? 0
                        : int64_t((user.width + 15) / 16) * 16 * CorPixelFormatOf(user.format).bytesPerPixel;
  uint8_t* base = static_cast<uint8_t*>(record->baseAddr);
  int64_t rowBytes = record->rowBytes;
  const bool useScratch = record->rowBytes < p;
  if (useScratch) {
    const size_t needed = size_t(p) * size_t(user.height);
    // The buffer only grows and is kept for later frames. If the allocation fails the capacity
    // drops to zero, so the next call tries again instead of using a null buffer.
    if (scratchCapacity < needed) {
      scratch.reset(new (std::nothrow) uint8_t[needed]);
      scratchCapacity = scratch ? needed : 0;
      if (!scratch) return kSVMemFullErr;
    }
    base = scratch.get();
    rowBytes = p;
  }

  CorDestImage dest;
  dest.baseAddress = base;
  dest.bytesPerRow = rowBytes;
  dest.pixelFormat = user.format;
  dest.width = user.width;
  dest.height = user.height;
  // The table was built for one destination format, so a frame in another format is drawn without
  // it.
  dest.outputTable = gammaActive && user.format == gammaTableFormat ? gammaTable.get() : nullptr;
  dest.upscaler = upscaler;
  const CorDataSegment segment{static_cast<const uint8_t*>(record->codecData), uint64_t(user.compressedSize),
                               nullptr};
  int32_t status;
  try {
    uint8_t opaque = 0;
    status = CorDecodeStatusFromResult(
        decoder->decodeFrame(&segment, &dest, uint32_t(decodeMode), skipAlpha != 0, &opaque));
  } catch (const std::bad_alloc&) {
    return kSVMemFullErr;
  }
  if (useScratch) {
    // Copies just the bytes the host's row can hold and drops the padding. This runs whatever
    // status the decoder returned, so the host also receives the rows of a failed frame.
    for (int32_t y = 0; y < user.height; ++y)
      std::memcpy(static_cast<uint8_t*>(record->baseAddr) + int64_t(y) * record->rowBytes,
                  scratch.get() + y * p, size_t(record->rowBytes));
  }
  return status;
}

int32_t CorDecompressor::requestGammaLevel(SVFixed sourceGamma, SVFixed destinationGamma,
                                           int32_t* codecCanMatch) {
  // Both fixed-point values near 2.2 are taken as exactly 2.2, so the two spellings of the source
  // gamma give the same ratio.
  const double source = (sourceGamma == kGamma2222 || sourceGamma == kGamma22) ? 2.2 : SVFix2X(sourceGamma);
  double destination;
  // Two raw values are special: -1 means the destination equals the source, and 0 means the system
  // default, 2.2 or 1.8 depending on the system version.
  if (destinationGamma == -1) {
    destination = source;
  } else if (destinationGamma == 0) {
    destination = SVFix2X(CorIsSystem106OrLater() ? kGamma22 : kGamma18);
  } else {
    destination = SVFix2X(destinationGamma);
  }
  const double ratio = source / destination;
  int32_t canMatch;
  // Within about 1.2 percent no correction is done. A 2.2 source shown at 2.2222 gives a ratio of
  // 0.99 and falls inside.
  if (ratio > 0.988 && ratio < 1.012) {
    gammaActive = 0;
    canMatch = 1;
  } else if (destinationFormat == kCorPixelBGRA || destinationFormat == kCorPixelARGB) {
    gammaActive = 1;
    gammaTableFormat = destinationFormat;
    // The table depends on the ratio alone, so switching between the two 32-bit formats reuses it.
    if (!gammaTable || gammaTableRatio != ratio) {
      if (!gammaTable) {
        gammaTable.reset(new (std::nothrow) uint8_t[4096]);
        if (!gammaTable) {
          gammaActive = 0;
          return kSVMemFullErr;
        }
      }
      // Maps a 12-bit level to a rounded byte. For 2.2 shown at 1.8 the ratio is about 1.222, and
      // level 2048 gives 255 * 0.4287, which rounds to 109.
      for (int i = 0; i < 4096; ++i)
        gammaTable[i] = uint8_t(std::floor(255.0 * std::pow(i / 4095.0, ratio) + 0.5));
      gammaTableRatio = ratio;
    }
    canMatch = 1;
  } else {
    gammaActive = 0;
    canMatch = 0;
  }
  if (codecCanMatch != nullptr) *codecCanMatch = canMatch;
  return kSVNoErr;
}

int32_t CorDecompressor::getSourceDataGammaLevel(SVFixed* sourceDataGamma) {
  if (sourceDataGamma == nullptr) return kSVParamErr;
  // Matrix 1 selects 2.2222 and matrix 6 selects 2.2. Any other value is decided by the coded
  // height, with 720 lines or more counted as high definition, so preflight should have run first.
  const bool rec709 = colorInfo.matrix == 1 || (colorInfo.matrix != 6 && codedHeight >= 720);
  *sourceDataGamma = rec709 ? kGamma2222 : kGamma22;
  return kSVNoErr;
}

int32_t CorDecompressor::getPreferredChunkSizeAndAlignment(HVImageDescription* desc, SVFixed, uint32_t,
                                                           int32_t* bytesPerChunk, int32_t* alignment) {
  int32_t chunk = 0x400000;
  // The limit equals 720 x 576 pixels, inclusive; the product is formed in 64 bits so large
  // dimensions cannot overflow. Small frames get 2 MiB chunks and others 4 MiB, and one profile
  // halves either figure.
  if (desc != nullptr && int64_t(desc->width) * desc->height <= 414720) chunk = 0x200000;
  if (codecType == kCorProfile422Kesto) chunk /= 2;
  if (bytesPerChunk != nullptr) *bytesPerChunk = chunk;
  if (alignment != nullptr) *alignment = 512;
  return kSVNoErr;
}

int32_t CorDecompressor::extendedFrameOptionsCreate(HVFrameOptionsRef* options) {
  // The reference is a fixed non-null token that points to no storage. It must not be
  // dereferenced, and there is nothing for the dispose call to free.
  if (options != nullptr) *options = reinterpret_cast<HVFrameOptionsRef>(uintptr_t(1));
  return kSVNoErr;
}

int32_t CorDecompressor::extendedFrameOptionsDispose(HVFrameOptionsRef) { return kSVNoErr; }

int32_t CorDecompressor::extendedFrameOptionsCopy(HVFrameOptionsRef, HVFrameOptionsRef*) { return kSVNoErr; }

int32_t CorDecompressor::extendedFrameOptionsGetPropertyInfo(HVFrameOptionsRef, OSType propClass,
                                                             OSType propID, OSType* type, uint32_t* size,
                                                             uint32_t* flags) {
  if (propClass != kKeyG || propID != kAlph) return kHVPropertyNotSupportedErr;
  if (type != nullptr) *type = SVFourCC("ui32");
  if (size != nullptr) *size = 4;
  if (flags != nullptr) *flags = 2;
  return kSVNoErr;
}

int32_t CorDecompressor::extendedFrameOptionsGetProperty(HVFrameOptionsRef, OSType, OSType, uint32_t, void*,
                                                         uint32_t*) {
  return kHVPropertyNotSupportedErr;
}

int32_t CorDecompressor::extendedFrameOptionsSetProperty(HVFrameOptionsRef, OSType propClass, OSType propID,
                                                         uint32_t size, const void* value) {
  if (value == nullptr) return kSVParamErr;
  if (propClass != kKeyG || propID != kAlph) return kHVPropertyNotSupportedErr;
  if (size != 4) return kHVPropertyValueSizeErr;
  uint32_t v;
  std::memcpy(&v, value, 4);
  // Stored inverted: a property value of 0 makes drawBand tell the decoder to skip alpha, and any
  // other value has it decoded. The flag is kept on the component, not in the options object, and
  // lasts until it is set again.
  skipAlpha = v == 0 ? 1 : 0;
  return kSVNoErr;
}

namespace {

using E = ImageDecompressorEntries<CorDecompressor>;

constexpr auto kNegative = E::negativeRange();

// The array index is the selector number, so the six frame option calls must sit at exactly 0x3D
// to 0x42. An added selector needs a larger array size here.
constexpr std::array<ComponentSelectorEntry, 0x43> range0() {
  std::array<ComponentSelectorEntry, 0x43> e = E::codecRange();
  e[0x3D] = E::extendedFrameOptionsCreate;
  e[0x3E] = E::extendedFrameOptionsDispose;
  e[0x3F] = E::extendedFrameOptionsCopy;
  e[0x40] = E::extendedFrameOptionsGetPropertyInfo;
  e[0x41] = E::extendedFrameOptionsGetProperty;
  e[0x42] = E::extendedFrameOptionsSetProperty;
  return e;
}

constexpr auto kRange0 = range0();
constexpr auto kRange2 = E::bandRange();
// The position in this array picks the range, so the empty middle entry has to stay to keep the
// band calls at index 2.
constexpr ComponentSelectorRange kRanges[3] = {
    {int16_t(kRange0.size()), kRange0.data()}, {0, nullptr}, {int16_t(kRange2.size()), kRange2.data()}};

}  // namespace

// The 8 and the 3 are the lengths of kNegative and kRanges written out by hand, so they must be
// changed along with those arrays.
const ComponentSelectorTable CorDecompressor::kSelectorTable = {8, kNegative.data(), 3, kRanges};

extern "C" int32_t CorDecompressorComponentDispatch(SVParamBlock* params, void* storage) {
  return CorDecompressor::dispatch(params, storage);
}
