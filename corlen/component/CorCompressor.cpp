// The Corlen image compressor component.
#include "corlen/component/CorCompressor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "corlen/common/CorPixelFormat.h"
#include "corlen/component/CorComponentResources.h"
#include "corlen/component/CorComponentSystem.h"
#include "platform/system/system.h"

namespace {

// The 'imco' class and its 'enfi' id are the ones the settings model notifies.
constexpr OSType kImco = kCorPropertyClassCompressor, kKeyG = SVFourCC("KeyG"), kIdsc = SVFourCC("idsc");
constexpr OSType kEnfi = kCorPropertyFieldInfo, kEnpa = SVFourCC("enpa"), kFiel = SVFourCC("fiel"),
                 kPasp = SVFourCC("pasp"), kNclc = SVFourCC("nclc"), kAlph = SVFourCC("alph"),
                 kCsiz = SVFourCC("csiz"), kFilt = SVFourCC("filt"), kGamm = SVFourCC("gamm"),
                 kIspr = SVFourCC("ispr"), kGama = SVFourCC("gama");
constexpr OSType kBool = SVFourCC("bool"), kUin8 = SVFourCC("uin8");

constexpr uint32_t kReadable = 8, kSettable = 2;
// One entry for every 16-bit code, 0 to 65535, so the one allocation serves each source format.
constexpr size_t kGammaTableEntries = 65536;

// Guards gFirstOpen, which all instances of this class in the process share.
std::mutex gFirstOpenMutex;
bool gFirstOpen = true;

// Formats whose RGB values may go through the float gamma table, and which
// keep Rec. 709 or 601 matrices by height.
bool isRgbSource(OSType f) {
  return f == kCorPixelB64a || f == kCorPixelR210 || f == kCorPixelL302 || f == kCorPixelR10k ||
         f == kCorPixelN302 || f == kCorPixelARGB;
}

// Bytes from the row start to the first pixel at column left; -1 when the
// format cannot start there or is not taken at all.
int64_t leftOffset(OSType f, int32_t left) {
  // With groups of 2 pixels in 4 bytes, column 6 starts at byte 12 and column 5 gives -1, as it
  // falls inside a group. A negative column that is a multiple of the group gives a negative
  // offset, which bandCompress refuses in the same way.
  const CorPixelFormatInfo& info = CorPixelFormatOf(f);
  if (!info.encodeSource || left % info.pixelsPerGroup != 0) return -1;
  return int64_t(left / info.pixelsPerGroup) * info.bytesPerGroup;
}

// One property row: type, size and the flags its info reports.
struct PropertyRow {
  // The flags are not stored in the row: getComponentPropertyInfo works them out, because two of
  // them depend on what has been set.
  OSType propClass, propID, type;
  uint32_t size;
};

// A property is found by class and id together, as 'fiel' occurs in both classes. Each size must
// equal the number of bytes that the get and set methods copy for the row.
constexpr PropertyRow kProperties[] = {
    {kImco, kEnfi, kFiel, 2}, {kImco, kEnpa, kPasp, 8},  {kImco, kFiel, kFiel, 2}, {kKeyG, kAlph, kBool, 1},
    {kKeyG, kCsiz, kBool, 1}, {kKeyG, kFilt, kBool, 1},  {kKeyG, kGamm, kUin8, 1}, {kKeyG, kIspr, kBool, 1},
    {kKeyG, kFiel, kFiel, 2}, {kKeyG, kNclc, kNclc, 10}, {kKeyG, kPasp, kPasp, 8},
};

const PropertyRow* findProperty(OSType propClass, OSType propID) {
  for (const PropertyRow& row : kProperties)
    if (row.propClass == propClass && row.propID == propID) return &row;
  return nullptr;
}

// Copied as raw bytes to and from callers, so its two bytes must match the size 2 in the property
// rows.
struct FieldValue {
  uint8_t count, detail;
};
struct AspectValue {
  int32_t horizontal, vertical;
};
struct ColorValue {
  OSType tag;
  uint16_t primaries, transferFunction, matrix;
};
// The used bytes of ColorValue: 4 + 3 * 2 = 10. sizeof may be 12, because the struct is padded to
// the alignment of its tag, so it must not be used as the copy size.
constexpr size_t kColorValueSize = 10;

// The listener collection of an 'imco' property id, or null for another id.
HVComponentPropertyListenerCollection** listenersFor(CorCompressor* c, OSType propClass, OSType propID) {
  // Gives the address of the member, not its value, so that addComponentPropertyListener can
  // create the collection in place.
  if (propClass != kImco) return nullptr;
  if (propID == kEnfi) return &c->fieldListeners;
  if (propID == kEnpa) return &c->aspectListeners;
  return nullptr;
}

// The codec type of the instance; only the encoded profiles open. Throws the Open status.
OSType openedCodecType(SVComponentInstance instance) {
  const OSType t = CorOpeningSubtype(instance, &gFirstOpen, &gFirstOpenMutex);
  // The Zanto profile is refused here although it has a codec information record. The check for
  // the vector unit runs first, so its error wins over this one.
  if (!CorIsKnownProfile(t) || t == kCorProfile4444Zanto) throw int32_t(kSVCantOpenHandlerErr);
  return t;
}

}  // namespace

OSType CorWantedSourcePixelType(OSType f) { return CorPixelFormatOf(f).encodeSource ? f : kCorPixelARGB; }

void CorCompressor::resetFirstOpenForTesting() {
  std::lock_guard<std::mutex> lock(gFirstOpenMutex);
  gFirstOpen = true;
}

// Members are initialised in the order of their declaration, so codecType must be declared before
// codecInfoID and settingsModel, which are made from it. A status thrown by openedCodecType ends
// the construction.
CorCompressor::CorCompressor(SVComponentInstance instance)
    : ImageCompressorBase(instance),
      codecType(openedCodecType(instance)),
      codecInfoID(CorCodecInfoResourceID(codecType)),
      settingsModel(instance, CorIs422Profile(codecType)) {
  // Alpha state 0 means undecided: bandCompress settles it at the first frame that gets that far.
  // 1 keeps alpha and 255 drops it.
  settings.alphaState = codecType == kCorProfile4444 ? 0 : 255;
}

CorCompressor::~CorCompressor() {
  // The collections belong to the instance and are made by addComponentPropertyListener when first
  // needed.
  HVReleaseComponentPropertyListenerCollection(fieldListeners);
  HVReleaseComponentPropertyListenerCollection(aspectListeners);
}

// ---------------------------------------------------------------------------
// Properties.

int32_t CorCompressor::getComponentPropertyInfo(OSType propClass, OSType propID, OSType* type, uint32_t* size,
                                                uint32_t* flags) {
  const PropertyRow* row = findProperty(propClass, propID);
  if (row == nullptr) return kHVPropertyNotSupportedErr;
  uint32_t f;
  if (propClass == kImco && propID == kEnfi) {
    // A known property without a value still succeeds here, with flags 0, whereas
    // getComponentProperty answers that it is not supported.
    f = settings.fieldSet ? kReadable : 0;
  } else if (propClass == kImco && propID == kEnpa) {
    f = settings.aspectSet ? kReadable : 0;
  } else if (propClass == kImco || propID == kIspr) {
    f = kReadable;
  } else {
    f = kSettable;
  }
  // Each output is optional; a null pointer skips it.
  if (type != nullptr) *type = row->type;
  if (size != nullptr) *size = row->size;
  if (flags != nullptr) *flags = f;
  return kSVNoErr;
}

int32_t CorCompressor::getComponentProperty(OSType propClass, OSType propID, uint32_t bufferSize, void* value,
                                            uint32_t* sizeUsed) {
  if (value == nullptr) return kSVParamErr;
  const PropertyRow* row = findProperty(propClass, propID);
  if (row == nullptr) return kHVPropertyNotSupportedErr;
  // A larger buffer is accepted, and sizeUsed tells how much of it was filled. Setting a property
  // demands the exact size instead.
  if (bufferSize < row->size) return kHVPropertyValueSizeErr;
  // These copies must live until the memcpy at the end, since source points at one of them.
  const FieldValue field{settings.fieldCount, settings.fieldDetail};
  const AspectValue aspect{settings.aspectHorizontal, settings.aspectVertical};
  uint8_t byte = 0;
  const void* source = nullptr;
  if (propClass == kImco) {
    // Only 'enfi' and 'enpa' need a value set before. 'fiel' of the same class returns the current
    // count and detail in either case.
    if (propID == kEnfi && !settings.fieldSet) return kHVPropertyNotSupportedErr;
    if (propID == kEnpa && !settings.aspectSet) return kHVPropertyNotSupportedErr;
    source = propID == kEnpa ? static_cast<const void*>(&aspect) : static_cast<const void*>(&field);
  } else if (propID == kCsiz) {
    byte = constrainSize;
    source = &byte;
  } else if (propID == kIspr) {
    byte = 1;
    source = &byte;
  } else {
    return kHVPropertyNotSupportedErr;  // set only
  }
  std::memcpy(value, source, row->size);
  if (sizeUsed != nullptr) *sizeUsed = row->size;
  return kSVNoErr;
}

int32_t CorCompressor::setComponentProperty(OSType propClass, OSType propID, uint32_t size,
                                            const void* value) {
  if (value == nullptr) return kSVParamErr;
  const PropertyRow* row = findProperty(propClass, propID);
  if (row == nullptr) return kHVPropertyNotSupportedErr;
  if (size != row->size) return kHVPropertyValueSizeErr;
  // The whole 'imco' class refuses to be set. Its values change through the 'KeyG' properties
  // below.
  if (propClass == kImco) return propID == kFiel ? kHVPropertyNotSupportedErr : kHVPropertyReadOnlyErr;
  // Every row has at least one byte, so this read stays within the value; the longer properties
  // ignore it.
  const uint8_t byte = *static_cast<const uint8_t*>(value);
  if (propID == kAlph) {
    // Zero is stored as 255, not 0, so an explicit choice also ends the undecided state. A 4:2:2
    // codec accepts the property and ignores it.
    if (CorIs4444Profile(codecType)) settings.alphaState = byte != 0 ? 1 : 255;
  } else if (propID == kCsiz) {
    // Any nonzero byte turns on the smaller limit in getMaxCompressionSize, and
    // getComponentProperty returns the same byte.
    constrainSize = byte;
  } else if (propID == kFilt) {
    settings.chromaFilter = byte != 0 ? 1 : 0;
  } else if (propID == kGamm) {
    settings.gammaCode = byte;
  } else if (propID == kIspr) {
    return kHVPropertyNotSupportedErr;
  } else if (propID == kNclc) {
    ColorValue color;
    // Copies 10 bytes, which is all the caller's value holds, and not sizeof(color).
    std::memcpy(&color, value, kColorValueSize);
    // Tested before anything is stored, so a wrong tag leaves the earlier colour settings as they
    // were.
    if (color.tag != kNclc) return kSVParamErr;
    settings.colorTag = color.tag;
    settings.primaries = color.primaries;
    settings.transferFunction = color.transferFunction;
    settings.matrix = color.matrix;
    settings.colorSet = 1;
  } else if (propID == kFiel || propID == kPasp) {
    // The matching 'imco' property's listeners hear of a first or changed value only.
    const bool isField = propID == kFiel;
    // The old values are taken before the settings are overwritten, for the comparison below.
    FieldValue oldField{settings.fieldCount, settings.fieldDetail}, newField{};
    AspectValue oldAspect{settings.aspectHorizontal, settings.aspectVertical}, newAspect{};
    bool changed;
    if (isField) {
      std::memcpy(&newField, value, sizeof(newField));
      // The first value set counts as a change even when it equals the defaults; setting the same
      // value again does not.
      changed = !settings.fieldSet || std::memcmp(&oldField, &newField, sizeof(newField)) != 0;
      settings.fieldCount = newField.count;
      settings.fieldDetail = newField.detail;
      settings.fieldSet = 1;
    } else {
      std::memcpy(&newAspect, value, sizeof(newAspect));
      changed = !settings.aspectSet || std::memcmp(&oldAspect, &newAspect, sizeof(newAspect)) != 0;
      settings.aspectHorizontal = newAspect.horizontal;
      settings.aspectVertical = newAspect.vertical;
      settings.aspectSet = 1;
    }
    HVComponentPropertyListenerCollection* listeners = isField ? fieldListeners : aspectListeners;
    // The listeners are told after the new value is stored, so one that reads the property back
    // sees it. The status of the notification becomes the result of the call, but the value stays
    // set either way.
    if (changed && listeners != nullptr)
      return HVNotifyComponentPropertyListeners(listeners, self, kImco, isField ? kEnfi : kEnpa);
  }
  return kSVNoErr;
}

int32_t CorCompressor::addComponentPropertyListener(OSType propClass, OSType propID,
                                                    HVComponentPropertyListenerProc proc, void* refCon) {
  HVComponentPropertyListenerCollection** collection = listenersFor(this, propClass, propID);
  if (collection == nullptr) return kHVPropertyNotSupportedErr;
  // Made at the first listener, so instances without listeners hold no collection.
  if (*collection == nullptr) {
    const int32_t status = HVCreateComponentPropertyListenerCollection(collection);
    if (status != kSVNoErr) return status;
  }
  return HVAddComponentPropertyListener(*collection, propClass, propID, proc, refCon);
}

int32_t CorCompressor::removeComponentPropertyListener(OSType propClass, OSType propID,
                                                       HVComponentPropertyListenerProc proc, void* refCon) {
  HVComponentPropertyListenerCollection** collection = listenersFor(this, propClass, propID);
  if (collection == nullptr) return kHVPropertyNotSupportedErr;
  // Without a collection no listener was ever added, so there is nothing to remove and the call
  // succeeds.
  if (*collection == nullptr) return kSVNoErr;
  return HVRemoveComponentPropertyListener(*collection, propClass, propID, proc, refCon);
}

// ---------------------------------------------------------------------------
// Compression.

int32_t CorCompressor::getMaxCompressionSize(HVPixMap* source, const HVRect* rect, int16_t, uint32_t,
                                             int32_t* size) {
  // The largest frame a caller must make room for. bandCompress calls this too and refuses a
  // smaller buffer, so both always agree on the limit.
  if (size == nullptr || rect == nullptr) return kSVParamErr;
  const int64_t width = int64_t(rect->right) - rect->left, height = int64_t(rect->bottom) - rect->top;
  if (width < 0 || height < 0) return kSVParamErr;
  const int32_t m = CorMaxFrameSize(codecType, int32_t(width * height), source ? source->pixelFormat : 0);
  // A negative frame size reports failure, not a size.
  if (m < 0) return kSVParamErr;
  int64_t s = m;
  // The constrained size is 8/9 of the frame limit, so 900000 gives 800000, and leaves out the
  // alpha room. The product is formed in 64 bits before the division.
  if (constrainSize) {
    s = s * 8 / 9;
  } else if (CorIs4444Profile(codecType)) {
    s += CorAlphaRoom(width, height);
  }
  // The alpha room can push the sum past what the 32-bit result holds.
  if (s > INT32_MAX) return kSVParamErr;
  *size = int32_t(s);
  return kSVNoErr;
}

// Must succeed before bandCompress, which needs the encoder made here. It also tells the caller
// which source format to supply and writes the aspect, colour and field settings into the image
// description.
int32_t CorCompressor::preCompress(HVCompressParams* params) {
  if (params == nullptr || params->sourcePixMap == nullptr || params->capabilities == nullptr ||
      params->imageDescription == nullptr)
    return kSVParamErr;
  const HVPixMap* source = params->sourcePixMap;
  HVCodecCapabilities* caps = params->capabilities;
  caps->flags = 0;
  caps->wantedPixelSize = 0;
  caps->extendWidth = 0;
  caps->extendHeight = 0;
  // The smallest band is the full height of the source, so a frame comes as a single band.
  caps->bandMin = int16_t(source->bounds.bottom - source->bounds.top);
  caps->bandInc = caps->bandMin;
  params->wantedSourcePixelType = CorWantedSourcePixelType(source->pixelFormat);

  HVImageDescription* desc = params->imageDescription;
  int32_t status = kSVNoErr;
  // Only values that were set are written. After one fails, the steps below are skipped and its
  // status is returned with the encoder left as it was.
  if (settings.aspectSet) {
    const AspectValue aspect{settings.aspectHorizontal, settings.aspectVertical};
    status = TRQImageDescriptionSetProperty(desc, kIdsc, kPasp, sizeof(aspect), &aspect);
  }
  if (status == kSVNoErr && settings.colorSet) {
    const ColorValue color{settings.colorTag, settings.primaries, settings.transferFunction, settings.matrix};
    status = TRQImageDescriptionSetProperty(desc, kIdsc, kNclc, kColorValueSize, &color);
  }
  if (status == kSVNoErr && settings.fieldSet) {
    const FieldValue field{settings.fieldCount, settings.fieldDetail};
    status = TRQImageDescriptionSetProperty(desc, kIdsc, kFiel, sizeof(field), &field);
  }
  if (status != kSVNoErr) return status;

  // The old encoder is freed before the new one is made, so the two never hold memory together. If
  // the allocation fails, the pointer stays null and bandCompress returns kHVCodecErr.
  encoder.reset();
  try {
    encoder = std::make_unique<CorEncoder>(0, sys::cpuFlags());
  } catch (const std::bad_alloc&) {
    return kSVMemFullErr;
  }
  return kSVNoErr;
}

// Encodes one whole frame: checks the buffer and the source, fills in the image and the encoding
// parameters from the settings, runs the encoder and, when there is a flush procedure, hands it
// the finished data.
int32_t CorCompressor::bandCompress(HVCompressParams* params) {
  if (params == nullptr || params->sourcePixMap == nullptr || params->imageDescription == nullptr)
    return kSVParamErr;
  if (!encoder) return kHVCodecErr;
  HVPixMap* s = params->sourcePixMap;
  const HVRect bounds = s->bounds;
  const OSType f = s->pixelFormat;
  const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0 || s->baseAddr == nullptr) return kSVParamErr;

  int32_t needed = 0;
  int32_t status = getMaxCompressionSize(s, &bounds, 0, params->spatialQuality, &needed);
  if (status != kSVNoErr) return status;
  // The frame limit without the 8/9 reduction or the alpha room, kept to cap the encoder's maximum
  // further down.
  const int32_t m = CorMaxFrameSize(codecType, width * height, f);
  const bool flushing = params->flushProcRecord.proc != nullptr;
  int32_t b = params->bufferSize;
  if (flushing && b < needed) return kHVCodecSpoolErr;
  // A size of zero or less counts as not given: the buffer is then taken to hold needed bytes,
  // which the caller must guarantee.
  if (b <= 0) b = needed;
  if (b < needed) return kHVCodecErr;
  if (params->data == nullptr) return kSVParamErr;

  // These RGB formats are taken by the 4444 profiles only.
  if ((f == kCorPixelR10k || f == kCorPixelR210 || f == kCorPixelN302) && !CorIs4444Profile(codecType))
    return kHVCodecConditionErr;
  // 'l302' has no block fetch in the encoder.
  if (f == kCorPixelL302) return kHVCodecConditionErr;

  const int32_t rowBytes = HVGetPixMapPtrRowBytes(s);
  if (rowBytes <= 0) return kSVParamErr;
  // Also turns away each format that is not an encoder source, so the code below sees encodable
  // formats only.
  const int64_t offset = leftOffset(f, bounds.left);
  if (offset < 0) return kHVCodecConditionErr;

  CorSourceImage image;
  // baseAddr is the pixel at row 0 and column 0, not the corner of bounds. With top 2 and 5120
  // bytes per row, the image starts 10240 bytes further on, plus the column offset. The product is
  // formed in 64 bits.
  image.baseAddress = static_cast<const uint8_t*>(s->baseAddr) + int64_t(bounds.top) * rowBytes + offset;
  image.bytesPerRow = rowBytes;
  image.pixelFormat = f;
  image.width = width;
  image.height = height;
  // Set only when a source that is not 4:2:2 goes into a 4:2:2 profile with the chroma filter on.
  // The field is therefore 0 for a 4:2:2 codec in all other cases.
  image.is422Profile =
      !CorIs422SourceFormat(f) && CorIs422Profile(codecType) && settings.chromaFilter == 1 ? 1 : 0;

  // Gamma: RGB sources away from 2.2 are corrected through a float table
  // (gamma code 1) or tagged with their gamma (code 2).
  const SVFixed g0 = HVGetPixMapPtrGammaLevel(s);
  // A level of -1 skips all gamma handling.
  if (g0 != -1) {
    // Level 0 means that the source states no gamma, so the system's default is assumed: 2.2 from
    // 10.6 on, which needs no correction, and 1.8 before.
    const double g = g0 != 0 ? SVFix2X(g0) : (CorIsSystem106OrLater() ? 2.2 : 1.8);
    // Levels from 2.19 to 2.23 pass as 2.2. Zero and negative values are left alone too, so the
    // exponent below is always positive.
    if (g > 0 && (g < 2.19 || g > 2.23)) {
      if (settings.gammaCode == 1 && isRgbSource(f)) {
        // The table is kept between frames and filled again only when the format or the gamma
        // changes.
        if (!gammaFloatTable || gammaTableFormat != f || gammaTableValue != g) {
          if (!gammaFloatTable) {
            gammaFloatTable.reset(new (std::nothrow) float[kGammaTableEntries]);
            if (!gammaFloatTable) return kSVMemFullErr;
          }
          // The highest code of the source format, which is also the last table index used;
          // entries above it are not written.
          const int32_t t = f == kCorPixelARGB ? 255 : f == kCorPixelB64a ? 65535 : 1023;
          // Maps 0 to 0 and the highest code to itself, and bends the values between. For gamma
          // 1.8 in ARGB, code 128 becomes 255 * (128 / 255)^(1.8 / 2.2), about 145.1.
          for (int32_t i = 0; i <= t; ++i) gammaFloatTable[i] = float(t * std::pow(double(i) / t, g / 2.2));
          gammaTableFormat = f;
          gammaTableValue = g;
        }
        image.gammaTable = gammaFloatTable.get();
      } else if (g0 != 0) {
        // Reached for any gamma code but 1, and also for code 1 when the source is not RGB. An
        // assumed gamma (level 0) is never written as a tag.
        status = TRQImageDescriptionSetProperty(params->imageDescription, kIdsc, kGama, sizeof(g0), &g0);
        if (status != kSVNoErr) return status;
      }
    }
  }

  // The encoder is never told of more room than the buffer has.
  const int32_t maximum = std::min(m, b);
  CorEncodeParams ep;
  ep.rateControlMode = 4;
  CorProfileQuantParams(codecType, &ep.quantIndex, &ep.matrixIndex);
  ep.maxFrameBytes = maximum;
  // The target is 8/9 of the maximum: with a limit of 900000 and a buffer of 800000, the maximum
  // is 800000 and the target 711111.
  ep.targetFrameBytes = int32_t(int64_t(maximum) * 8 / 9);
  ep.fieldMode = 0;
  // Only two fields with detail 0, 9 or 14 select a field mode. Any other count or detail leaves
  // it at 0.
  if (settings.fieldCount == 2) {
    if (settings.fieldDetail == 0 || settings.fieldDetail == 9)
      ep.fieldMode = 1;
    else if (settings.fieldDetail == 14)
      ep.fieldMode = 2;
  }
  // A 4:2:2 source is coded as 4:2:2 even in a 4444 profile; only a 4444 profile with another
  // source gets 3.
  ep.chromaFormat = CorIs422Profile(codecType) || CorIs422SourceFormat(f) ? 2 : 3;
  ep.colourPrimaries = settings.primaries;
  ep.transferFunction = settings.transferFunction;
  // A matrix of 1 or 6 from the settings wins. Otherwise the height decides for RGB sources, so
  // 720 rows give 1 and 576 give 6, and the remaining sources get 2.
  if (settings.matrix == 6 || settings.matrix == 1) {
    ep.yCbCrMatrix = settings.matrix;
  } else if (isRgbSource(CorWantedSourcePixelType(f))) {
    ep.yCbCrMatrix = height >= 720 ? 1 : 6;
  } else {
    ep.yCbCrMatrix = 2;
  }
  // The choice is stored, so later frames keep it even if the depth in their image description
  // differs.
  if (settings.alphaState == 0)
    settings.alphaState = CorIs4444Profile(codecType) && params->imageDescription->depth == 32 ? 1 : 255;
  ep.preserveAlpha = settings.alphaState == 1 ? 1 : 0;

  int32_t size = 0;
  uint8_t opaque = 0;
  int32_t result;
  try {
    // The encoder gets the full buffer size b besides the limit in ep, which may be lower.
    result = encoder->encodeFrame(&image, &ep, static_cast<uint8_t*>(params->data), b, &size, &opaque);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a status here and is kept apart from the other encoder
    // failures, which all turn into kHVCodecErr below.
    result = kSVMemFullErr;
    size = 0;
  }
  // Written before the result is tested, so a failed call sets the size as well.
  params->dataSize = size;
  params->similarity = 0;
  if (result == kSVMemFullErr) return kSVMemFullErr;
  if (result != 0) return kHVCodecErr;
  // The procedure is called once, after the whole frame is encoded. A nonzero answer fails the
  // call, although the data is already in the buffer.
  if (flushing && params->flushProcRecord.proc(params->data, size, params->flushProcRecord.refCon) != 0)
    return kHVCodecSpoolErr;
  return kSVNoErr;
}

// ---------------------------------------------------------------------------
// Selector table.

namespace {

using E = ImageCompressorEntries<CorCompressor>;
using B = ComponentBase<CorCompressor>;

// Selector s is at index s + 15, so the order is fixed and unused selectors need their filler
// entries.
constexpr ComponentSelectorEntry kNegative[15] = {
    E::removeComponentPropertyListener,  // -15
    E::addComponentPropertyListener,     // -14
    E::setComponentProperty,             // -13
    E::getComponentProperty,             // -12
    E::getComponentPropertyInfo,         // -11
    ComponentNotImplemented(0),          // -10 .. -5
    ComponentNotImplemented(0),
    ComponentNotImplemented(0),
    ComponentNotImplemented(0),
    ComponentNotImplemented(0),
    ComponentNotImplemented(0),
    B::kVersionEntry,  // -4
    B::kCanDoEntry,    // -3
    B::kCloseEntry,    // -2
    B::kOpenEntry,     // -1
};

constexpr std::array<ComponentSelectorEntry, 0x43> range0() {
  std::array<ComponentSelectorEntry, 0x43> e{};
  // Every slot gets the not-implemented entry first, so the gaps between the selectors set below
  // still hold a valid entry.
  for (ComponentSelectorEntry& entry : e) entry = ComponentNotImplemented(0);
  e[0x00] = E::getCodecInfo;
  e[0x01] = E::getCompressionTime;
  e[0x02] = E::getMaxCompressionSize;
  e[0x03] = E::preCompress;
  e[0x04] = E::bandCompress;
  e[0x0B] = E::requestSettings;
  e[0x0C] = E::getSettings;
  e[0x0D] = E::setSettings;
  e[0x1A] = E::getSettingsAsText;
  e[0x2E] = E::getDITLForSize;
  e[0x2F] = E::DITLInstall;
  e[0x30] = E::DITLEvent;
  e[0x31] = E::DITLItem;
  e[0x32] = E::DITLRemove;
  e[0x33] = E::DITLValidateInput;
  return e;
}

constexpr auto kRange0 = range0();
// Covers selectors 0 to 0x42, 67 entries. It points into kRange0, which must therefore stay a
// static object.
constexpr ComponentSelectorRange kRanges[1] = {{int16_t(kRange0.size()), kRange0.data()}};

}  // namespace

// The counts 15 and 1 must match the lengths of kNegative and kRanges.
const ComponentSelectorTable CorCompressor::kSelectorTable = {15, kNegative, 1, kRanges};

// The C entry point, which passes each call on to the dispatch that works from the table above.
extern "C" int32_t CorCompressorComponentDispatch(SVParamBlock* params, void* storage) {
  return CorCompressor::dispatch(params, storage);
}
