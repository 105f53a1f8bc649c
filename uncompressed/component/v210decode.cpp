// The uncompressed codec's decompressor component.
#include "uncompressed/component/v210decode.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/system/system.h"
#include "uncompressed/component/UlvComponentResources.h"

namespace {

// Decodes 'v210' and '2vuy' frames into the pixel format the host's pixmap asks for. preflight
// reads the image description, publishes the destination formats and decides on halving;
// requestGammaLevel settles the gamma and may build a luma table; beginBand checks that the data
// divides into rows; drawBand bounds everything and runs one drawing routine. The steps talk
// through members, so drawBand depends on the halving flags, the gamma choice and the sizes left
// by the earlier calls. The tables at the end route component selectors to these methods.
constexpr OSType kV210 = SVFourCC("v210");
constexpr OSType k2vuy = SVFourCC("2vuy");
constexpr OSType kR4fl = SVFourCC("r4fl");
constexpr OSType kB64a = SVFourCC("b64a");
constexpr OSType kR408 = SVFourCC("r408");
constexpr OSType kRaw = SVFourCC("raw ");
// These levels read as 16.16 fixed point: 0x23333 / 65536 is about 2.2, 0x238E4 about 2.2222 and
// 0x1CCCC about 1.8.
constexpr SVFixed kGamma22 = 0x23333;
constexpr SVFixed kGamma2222 = 0x238E4;
constexpr SVFixed kGamma18 = 0x1CCCC;
constexpr int32_t kFormatListCodes = 21;

const char kInvalidBufferSize[] =
    "v210/2vuyDecode: invalid buffersize in the image description.\n   (Old/non-compliant v210 compressor "
    "installed?) Returning codecConditionErr.\n";

// 48 pixels take 128 bytes and a started block counts whole: width 1280 gives 1327 / 48 = 27
// blocks, 3456 bytes. The sum is done in 64 bits so that a large width cannot overflow it.
int64_t V210RowBytes(int32_t width) { return (int64_t(width) + 47) / 48 * 128; }

uint16_t BE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
// Like BE16, this does no length check; readColorInformation tests the extension's size before it
// calls either.
uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// Failures leave the constructor as a thrown int32_t status, so no half-built decoder exists. A
// subtype other than 'v210' gets the '2vuy' information record, but drawBand still refuses types
// that are neither.
v210decode::v210decode(SVComponentInstance instance) : ImageDecompressorBase(instance) {
  SVComponentDescription description;
  int32_t status = SVGetComponentInfo(instance, &description);
  if (status != kSVNoErr) throw int32_t(status);
  codecType = description.componentSubType;
  codecInfoID = codecType == kV210 ? kUlvDecompressorV210InfoID : kUlvDecompressor2vuyInfoID;
  SVHandle resource = nullptr;
  status = SVGetComponentResource(instance, SVFourCC("cdci"), int16_t(codecInfoID), &resource);
  if (status != kSVNoErr) throw int32_t(status);
  // The size is tested before the copy, and the handle is disposed before the throw below, so a
  // short record neither gets read past its end nor leaks.
  const bool whole = SVGetHandleSize(resource) >= sizeof codecInfo;
  if (whole) std::memcpy(&codecInfo, SVHandleData(resource), sizeof codecInfo);
  SVDisposeHandle(resource);
  if (!whole) throw int32_t(kSVResourceNotFoundErr);
  HVPixelFormatDescription v210;
  // Two 10-bit samples a pixel, luma and one chroma, not counting the padding bits of the packed
  // words.
  v210.bitsPerPixel[0] = 20;
  v210.defaultGammaLevel = kGamma22;
  HVRegisterPixelFormat(kV210, &v210);
  int32_t features = 0;
  vectorUnit = SVGestalt(kSVGestaltProcessorFeatures, &features) == kSVNoErr && (features & (1 << 4)) != 0;
  // Zero stands for an unknown version, which the height rule in sourceIsBt709 treats like
  // 0x07100000 or later.
  if (SVGestalt(kSVGestaltMediaFrameworkVersion, &frameworkVersion) != kSVNoErr) frameworkVersion = 0;
  UlvDspInit(&dsp, sys::cpuFlags());
}

// preflight hands this same handle to the host but keeps ownership, so the host's copy of it is
// dead once the component closes.
v210decode::~v210decode() { SVDisposeHandle(destinationFormats); }

int32_t v210decode::getCodecInfo(HVCodecInfo* info) {
  if (info == nullptr) return kSVParamErr;
  *info = codecInfo;
  return kSVNoErr;
}

// The codec type alone decides: descriptions that differ in size or colour still count as
// equivalent, since those are read again for each frame.
int32_t v210decode::isImageDescriptionEquivalent(HVImageDescription* newDesc, uint8_t* equivalent) {
  if (newDesc == nullptr || equivalent == nullptr) return kSVParamErr;
  *equivalent = newDesc->cType == codecType;
  return kSVNoErr;
}

int32_t v210decode::target(SVComponentInstance newTarget) {
  targetInstance = newTarget;
  // The delegate is told as well when there is one; its status is not passed on.
  if (delegate != nullptr) SVCallComponentTarget(delegate, newTarget);
  return kSVNoErr;
}

// The answer is the same for every image, 8 MiB chunks aligned to 512 bytes, and either output
// pointer may be null.
int32_t v210decode::getPreferredChunkSizeAndAlignment(HVImageDescription*, SVFixed, uint32_t,
                                                      int32_t* bytesPerChunk, int32_t* alignment) {
  if (bytesPerChunk != nullptr) *bytesPerChunk = 0x800000;
  if (alignment != nullptr) *alignment = 512;
  return kSVNoErr;
}

int32_t v210decode::initialize(HVSubCodecCapabilities* capabilities) {
  if (capabilities == nullptr) return kSVParamErr;
  // No private data is asked for in the decompress record; what beginBand learns reaches drawBand
  // through the members.
  capabilities->decompressRecordSize = 0;
  return kSVNoErr;
}

// The 'colr' extension (exactly 10 bytes: 'nclc' and three big-endian
// values) and, unless the transfer function is 1, the 'gama' extension.
void v210decode::readColorInformation(const HVImageDescription* desc) {
  // Start from code 2, unspecified, for all three values, so that a description without a usable
  // 'colr' does not inherit the colours of the one before.
  color = ColorParameters{SVFourCC("nclc"), 2, 2, 2};
  codedGamma = kGamma22;
  int32_t count = 0;
  std::vector<uint8_t> bytes;
  if (HVCountImageDescriptionExtensionType(desc, SVFourCC("colr"), &count) == kSVNoErr && count > 0 &&
      HVGetImageDescriptionExtension(desc, SVFourCC("colr"), 1, &bytes) == kSVNoErr && bytes.size() == 10)
    color = ColorParameters{BE32(bytes.data()), BE16(bytes.data() + 4), BE16(bytes.data() + 6),
                            BE16(bytes.data() + 8)};
  // With transfer function 1 (BT.709), or with a 'gama' extension under 4 bytes, codedGamma keeps
  // the 2.2 set above.
  if (color.transferFunction != 1 &&
      HVGetImageDescriptionExtension(desc, SVFourCC("gama"), 1, &bytes) == kSVNoErr && bytes.size() >= 4)
    codedGamma = SVFixed(BE32(bytes.data()));
}

bool v210decode::sourceIsBt709() const {
  if (color.matrix == 1) return true;
  // An unspecified matrix is guessed from the height: 720 rows count as BT.709 and 486 do not. Any
  // other explicit matrix, such as 6, gives false at every height.
  return color.matrix == 2 && height > 719 && (frameworkVersion == 0 || frameworkVersion >= 0x07100000);
}

// 'v210' rows follow from the width alone. '2vuy' rows may be padded, so the data size can widen
// them: 36 bytes for 3 rows of 5 pixels give 12 bytes a row instead of 10. dataSize comes from
// beginBand, which must run first.
int32_t v210decode::sourceRowBytes() const {
  if (codecType == kV210) return int32_t(V210RowBytes(width));
  int64_t rowBytes = 2 * int64_t(width);
  if (dataSize > 0 && height > 0 && dataSize / height > rowBytes) rowBytes = dataSize / height;
  return int32_t(rowBytes);
}

int32_t v210decode::preflight(HVDecompressParams* params) {
  if (params == nullptr || params->imageDescription == nullptr || params->destinationPixMap == nullptr ||
      params->capabilities == nullptr)
    return kSVParamErr;
  // The list is built once per instance and reused by later calls, because the codec type never
  // changes after construction.
  if (destinationFormats == nullptr) {
    destinationFormats = SVNewHandle(kFormatListCodes * sizeof(OSType));
    if (destinationFormats == nullptr) return SVMemError();
    const std::array<OSType, 5> v210List = {k2vuy, kR4fl, kB64a, kV210, kR408};
    const std::array<OSType, 2> twovuyList = {k2vuy, kR408};
    if (codecType == kV210) {
      std::memcpy(SVHandleData(destinationFormats), v210List.data(), sizeof v210List);
    } else {
      std::memcpy(SVHandleData(destinationFormats), twovuyList.data(), sizeof twovuyList);
    }
  }
  HVCodecCapabilities* caps = params->capabilities;
  caps->wantedPixelSize = 0;
  if (params->wantedDestinationPixelTypes != nullptr)
    *params->wantedDestinationPixelTypes = destinationFormats;
  const HVImageDescription* desc = params->imageDescription;
  // A pixmap without a format code is identified by its depth, so depth 32 becomes the code 32.
  // beginBand repeats this, and the two must agree for the halving flags to fit the format drawn.
  destinationFormat = params->destinationPixMap->pixelFormat != 0
                          ? params->destinationPixMap->pixelFormat
                          : OSType(params->destinationPixMap->pixelSize);
  width = desc->width;
  height = desc->height;
  readColorInformation(desc);
  // Cleared before the early returns below, so that a reduction chosen for an earlier frame cannot
  // carry over to this one.
  halfWidth = halfHeight = 0;
  const HVRect& r = params->destinationRect;
  const int32_t rectWidth = r.right - r.left, rectHeight = r.bottom - r.top;
  // Positive scales rule out mirrored drawing, which therefore stays at full size.
  const bool plainMatrix = params->matrixType < 4 && params->matrixScaleH > 0 && params->matrixScaleV > 0;
  // Only the reductions the drawing routines produce are offered: none for
  // 'r4fl', half height but not half width for 'b64a' and 'v210'.
  const bool reducesHeight = destinationFormat != kR4fl;
  // A format that cannot lose height cannot lose width either, so the '2vuy' test further down
  // needs only this flag.
  const bool reducesWidth = reducesHeight && destinationFormat != kB64a && destinationFormat != kV210;
  if (codecType == kV210) {
    // High accuracy keeps every row, unless a single field was requested, which half the rows can
    // serve.
    if (params->accuracy >= 769 && !params->requestedSingleField) return kSVNoErr;
    // The height need only be at least twice the rectangle's, while the width must be exactly
    // twice. 1920x1080 into 960x540 halves both; into 1920x540, or into 800x300, only the height
    // is halved and the requested buffer is 1920x540.
    if (plainMatrix && reducesHeight && int64_t(height) >= 2 * int64_t(rectHeight)) {
      caps->flags |= kHVCodecRequestsBufferSizeFlags;
      params->requestedBufferHeight = height / 2;
      halfHeight = 1;
      if (reducesWidth && width == 2 * rectWidth) {
        params->requestedBufferWidth = width / 2;
        halfWidth = 1;
      } else {
        params->requestedBufferWidth = width;
      }
      return kSVNoErr;
    }
  }
  // In practice this decides for '2vuy': a 'v210' frame that gets here with a plain matrix and a
  // reducible format has already failed a looser height test.
  if (params->accuracy > 512 || !plainMatrix || !reducesWidth) return kSVNoErr;
  // Both directions are halved or neither, because drawBand refuses a '2vuy' frame with just one
  // of them set.
  if (width == 2 * rectWidth && height == 2 * rectHeight) {
    halfWidth = halfHeight = 1;
    caps->flags |= 1;
  }
  return kSVNoErr;
}

// Records the sizes drawBand works from and rejects data that does not form whole rows. The
// halving flags are left as preflight set them.
int32_t v210decode::beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t flags) {
  if (params == nullptr || params->imageDescription == nullptr || params->destinationPixMap == nullptr)
    return kSVParamErr;
  const HVImageDescription* desc = params->imageDescription;
  width = desc->width;
  height = desc->height;
  const HVRect& r = params->destinationRect;
  destinationWidth = r.right - r.left;
  destinationHeight = r.bottom - r.top;
  dataSize = desc->dataSize;
  suppliedBytes = params->bufferSize;
  destinationFormat = params->destinationPixMap->pixelFormat != 0
                          ? params->destinationPixMap->pixelFormat
                          : OSType(params->destinationPixMap->pixelSize);
  // Without a data size there is nothing to divide, so the row checks are skipped; drawBand then
  // bounds its reads by the supplied byte count alone.
  if (dataSize == 0) {
    std::fputs(
        "v210/2vuyDecode: Unknown datasize in ImageDescription. We'll trust the writer did the right "
        "thing.\n",
        stderr);
    readColorInformation(desc);
    return kSVNoErr;
  }
  // A zero height (or a negative size) cannot divide the data size: it is a
  // size that does not divide evenly.
  const int64_t rowBytes = height > 0 ? dataSize / height : 0;
  // Multiplying back exposes a remainder: 386 bytes over 4 rows give 96, and 96 * 4 is 384, not
  // 386.
  const bool even = height > 0 && dataSize > 0 && rowBytes * height == dataSize;
  if (!even) std::fputs("v210/2vuyDecode: suppliedBufSize does not divide evenly by height!", stderr);
  // Four bytes hold one pixel pair, so an odd width must be completed: 5 pixels need 12 bytes a
  // row, and 10 are refused.
  if (codecType == k2vuy && rowBytes % 4 != 0) {
    std::fprintf(stderr,
                 "2vuyDecode: supplied rowbytes is not a multiple of 4 (%d, width=%d, totalSize=%d)\n",
                 int(rowBytes), int(width), int(dataSize));
    std::fputs(kInvalidBufferSize, stderr);
    return kHVCodecConditionErr;
  }
  if (codecType == kV210 && rowBytes % 128 != 0) {
    std::fprintf(
        stderr, "v210Decode: supplied rowbytes is not a multiple of 128 bytes (%d, width=%d, totalSize=%d)\n",
        int(rowBytes), int(width), int(dataSize));
    std::fputs(kInvalidBufferSize, stderr);
    return kHVCodecConditionErr;
  }
  // Tested after the row multiples so that their more specific messages come out first; 386 bytes
  // over 4 rows pass those and end here.
  if (!even) {
    std::fputs(kInvalidBufferSize, stderr);
    return kHVCodecConditionErr;
  }
  readColorInformation(desc);
  return kSVNoErr;
}

// Works in two passes over the destination format: the first switch plans how much is read and
// written, the checks after it compare that with source and destination, and only then does the
// second switch draw. A refused frame thus leaves the destination untouched.
int32_t v210decode::drawBand(HVDecompressRecord* record) {
  if (record == nullptr || record->codecData == nullptr || record->baseAddr == nullptr) return kSVParamErr;
  if (codecType != kV210 && codecType != k2vuy) return kHVCodecConditionErr;
  if (width <= 0 || height <= 0) return kHVCodecConditionErr;
  const int32_t srb = sourceRowBytes();
  if (codecType == k2vuy) {
    if (srb % 4 != 0) return kHVCodecConditionErr;
    if (halfWidth != halfHeight) {
      std::fprintf(stderr, "2vuydecode: we don't support halfWidth != halfHeight (%d,%d)", halfWidth,
                   halfHeight);
      return kHVCodecConditionErr;
    }
  } else if (halfWidth && !halfHeight) {
    // Half height alone is possible for 'v210' by stepping over rows, but no routine halves the
    // width alone.
    std::fprintf(stderr, "v210decode: Invalid halfWidth/halfHeight decoding mode (%d,%d)", halfWidth,
                 halfHeight);
    return kHVCodecConditionErr;
  }
  // Every row read must lie in the frame's data: the bytes the host handed
  // over bound it, and so does the data size of the image description.
  int64_t available = suppliedBytes > 0 ? suppliedBytes : 0;
  if (dataSize > 0 && dataSize < available) available = dataSize;
  // The product is taken in 64 bits, so a huge height cannot wrap round to a small number and
  // pass.
  if (int64_t(srb) * height > available) return kHVCodecConditionErr;

  // The matrix is converted to BT.601 only when requestGammaLevel settled on 1.8; at other levels
  // the components keep their BT.709 coding.
  const bool convert709 = sourceIsBt709() && chosenGamma == kGamma18;
  const bool half = halfWidth && halfHeight;
  const uint8_t* src = static_cast<const uint8_t*>(record->codecData);
  uint8_t* dst = static_cast<uint8_t*>(record->baseAddr);
  const int32_t drb = record->rowBytes;

  // What the chosen routine draws: pixels a row, rows (read at twice the row
  // distance when halved), and bytes a destination row; it must fit the
  // destination the base decompressor handed over.
  int32_t drawnWidth = width, drawnRows = height, bytesPerPixel = 0;
  bool halfStep = false;
  int64_t rowBytesOut = 0;
  const bool v210 = codecType == kV210;
  switch (destinationFormat) {
    case k2vuy:
      bytesPerPixel = 2;
      if (half) {
        // Every four source pixels yield one pair and a remainder is dropped: width 50 gives 24
        // pixels, not 25.
        drawnWidth = 2 * (width / 4);
        halfStep = true;
      } else if (v210) {
        // Taken from the rectangle, not from the halfHeight flag: a 1080-row frame drawn into 540
        // rows skips every second row.
        halfStep = destinationHeight == height / 2;
      } else {
        // '2vuy' at full size is cropped to a shorter rectangle instead of being refused.
        drawnRows = destinationHeight < height ? destinationHeight : height;
      }
      break;
    case kR408:
      bytesPerPixel = 4;
      if (half) {
        // The two codecs round differently here: width 50 gives 25 pixels from 'v210' and 24 from
        // '2vuy'.
        drawnWidth = v210 ? width / 2 : 2 * (width / 4);
        halfStep = true;
      } else {
        halfStep = v210 && halfHeight;
      }
      break;
    case kB64a:
      if (!v210) return kHVCodecConditionErr;
      bytesPerPixel = 8;
      halfStep = destinationHeight == height / 2;
      break;
    case kR4fl:
      if (!v210) return kHVCodecConditionErr;
      bytesPerPixel = 16;
      break;
    case kV210: {
      if (!v210) return kHVCodecConditionErr;
      // Six pixels fill a 16-byte group and a started group is copied whole: width 50 gives 133 +
      // 15 = 148, rounded down to 144 bytes, or nine groups. Both row distances must hold that
      // many.
      const int64_t n = (8 * int64_t(width) / 3 + 15) / 16 * 16;
      if (halfWidth || n > drb || n > srb) return kHVCodecConditionErr;
      rowBytesOut = n;
      drawnWidth = 0;  // whole groups; bounded by the row bytes
      halfStep = halfHeight != 0;
      break;
    }
    default: return kHVCodecConditionErr;
  }
  if (halfStep) drawnRows = destinationHeight;
  if (rowBytesOut == 0) rowBytesOut = int64_t(bytesPerPixel) * drawnWidth;
  // The last row read is number 2 * (n - 1), so n drawn rows need 2n - 1 source rows: 540 rows
  // need 1079, and 2 rows need 3, which lets odd heights through.
  const int64_t rowsRead = halfStep ? 2 * int64_t(drawnRows) - 1 : drawnRows;
  // The one gate for all routines below, which get pointers and counts but no buffer sizes; a new
  // format must set its width, rows and bytes a pixel above for this to hold.
  if (drawnRows <= 0 || drawnRows > destinationHeight || rowsRead > height || drawnWidth > destinationWidth ||
      rowBytesOut > drb)
    return kHVCodecConditionErr;
  const int32_t step = halfStep ? 2 * srb : srb;

  int32_t result = kUlvDone;
  switch (destinationFormat) {
    case k2vuy:
      if (half) {
        result = (v210 ? dsp.v210To2vuyHalf : dsp.TwovuyTo2vuyHalf)(src, dst, step, drb, drawnRows, 0, width);
      } else if (v210 && (lumaTableActive || convert709)) {
        // A null table asks for the matrix conversion alone; the table and the conversion can also
        // apply together.
        result = dsp.v210To2vuyAdjusted_scalar(src, dst, step, drb, drawnRows, 0, width,
                                               lumaTableActive ? lumaTable : nullptr, convert709);
      } else if (v210) {
        // The arguments run in another order here than in the neighbouring calls: the row step
        // follows the source, and the width comes before the rows.
        result = dsp.v210To2vuy_scalar(src, step, dst, drb, width, drawnRows);
      } else if (convert709 && vectorUnit) {
        result = dsp.memcpy2vuy709to2vuy601Frame(src, dst, srb, drb, drawnRows, 0, width);
      } else if (drb != srb) {
        // With different row distances just the 2 * width pixel bytes of each row are copied, so
        // the destination's padding is left alone. A failing conversion ends the loop.
        for (int32_t row = 0; row < drawnRows && result == kUlvDone; ++row) {
          const uint8_t* s = src + int64_t(row) * srb;
          uint8_t* d = dst + int64_t(row) * drb;
          if (convert709) {
            result = dsp.memcpy2vuy709to2vuy601(d, s, 2 * width);
          } else {
            std::memcpy(d, s, size_t(2 * width));
          }
        }
      } else if (convert709) {
        // Equal row distances let the whole image go in one call, padding included.
        result = dsp.memcpy2vuy709to2vuy601(dst, src, drawnRows * srb);
      } else {
        std::memcpy(dst, src, size_t(drawnRows) * size_t(srb));
      }
      break;
    case kR408:
      if (half) {
        result = (v210 ? dsp.v210Tor408Half : dsp.TwovuyTor408Half)(src, dst, step, drb, drawnRows, 0, width);
      } else if (v210) {
        result = dsp.v210Tor408_scalar(src, dst, step, drb, drawnRows, 0, width);
      } else {
        result =
            (vectorUnit ? dsp.TwovuyTor408Frame : dsp.TwovuyTor408)(src, dst, srb, drb, drawnRows, 0, width);
      }
      break;
    case kB64a:
      // An exponent of 1.0 means no gamma change. The matrix follows the source directly here,
      // whatever gamma was chosen.
      result = dsp.v210ToRGB16_scalar(src, dst, step, drb, drawnRows, 0, width,
                                      lumaTableActive ? tableExponent : 1.0, sourceIsBt709());
      break;
    // Uses the plain source row distance, since the plan above has no halved form for 'r4fl'.
    case kR4fl: result = dsp.v210ToR4fl_scalar(src, dst, srb, drb, drawnRows, 0, width); break;
    case kV210:
      for (int32_t row = 0; row < drawnRows; ++row)
        std::memcpy(dst + int64_t(row) * drb, src + int64_t(row) * step, size_t(rowBytesOut));
      break;
    default: break;
  }
  // Any result other than done, whatever its cause, reaches the host as the same condition error.
  return result == kUlvDone ? kSVNoErr : kHVCodecConditionErr;
}

// Needs the destination format and halving flags, so it belongs after preflight. The table is
// switched off first, and only a ratio large enough to matter turns it on again.
int32_t v210decode::requestGammaLevel(SVFixed sourceGamma, SVFixed destinationGamma, int32_t* codecCanMatch) {
  if (codecCanMatch == nullptr) return kSVParamErr;
  lumaTableActive = false;
  // A level that equals the other once its bytes are swapped counts as the same gamma.
  if (sourceGamma == destinationGamma ||
      SVFixed(__builtin_bswap32(uint32_t(sourceGamma))) == destinationGamma) {
    *codecCanMatch = 1;
    chosenGamma = destinationGamma;
    return kSVNoErr;
  }
  // '2vuy' can be adjusted at half height because the row step does not affect the luma table;
  // 'b64a' only at full size.
  const bool full2vuy = destinationFormat == k2vuy && !halfWidth;
  const bool fullB64a = destinationFormat == kB64a && !halfWidth && !halfHeight;
  // A level that is not positive has no ratio to the other.
  if ((full2vuy || fullB64a) && sourceGamma > 0 && destinationGamma > 0) {
    *codecCanMatch = 1;
    chosenGamma = destinationGamma;
    const double ratio = SVFix2X(sourceGamma) / SVFix2X(destinationGamma);
    // Near-equal levels need no table: 2.2222 to 2.2 is about 1.0101 and stays off, while 2.2 to
    // 1.8 is about 1.222 and turns it on.
    if (ratio > 1.011) {
      lumaTableActive = true;
      // tableExponent remembers the ratio the table was built for, so repeated requests with the
      // same levels skip the rebuild.
      if (tableExponent != ratio) {
        // Codes outside 16..235 map to themselves; the loop below then bends the video range and
        // keeps its ends. At ratio 1.2222 code 126 (i = 110) becomes 110, while 16 and 235 stay.
        for (int i = 0; i < 256; ++i) lumaTable[i] = uint8_t(i);
        for (int i = 0; i <= 219; ++i)
          lumaTable[16 + i] = uint8_t(std::trunc(219.0 * std::pow(i / 219.0, ratio) + 16.5));
        tableExponent = ratio;
      }
    }
    return kSVNoErr;
  }
  *codecCanMatch = 0;
  // Without a match the samples stay at the source level, and the host is told through
  // codecCanMatch.
  chosenGamma = sourceGamma;
  if ((halfWidth || halfHeight) && (destinationFormat == k2vuy || destinationFormat == kB64a))
    std::fputs("v210: Warning: we can't gamma adjust half/quarter size 2vuy/b64a! Returning can't match.\n",
               stderr);
  return kSVNoErr;
}

// Here a height of 720 or more selects 2.2222 whatever the matrix says, unlike sourceIsBt709,
// which uses the height only for an unspecified matrix.
int32_t v210decode::getSourceDataGammaLevel(SVFixed* sourceDataGamma) {
  if (sourceDataGamma == nullptr) return kSVParamErr;
  if (codecType == kRaw) {
    *sourceDataGamma = 0;
  } else if (color.matrix == 1 ||
             (height > 719 && (frameworkVersion == 0 || frameworkVersion >= 0x07100000))) {
    *sourceDataGamma = kGamma2222;
  } else {
    *sourceDataGamma = kGamma22;
  }
  return kSVNoErr;
}

// The stretch-blit service for other software: a v210 image doubled, or a
// 2vuy image stretched. Images and rows are checked against the sizes given,
// so that nothing outside them is read or written.
int32_t v210decode::stretchBlit(void* destinationBase, OSType destinationFormatCode, int32_t dh, int32_t dw,
                                int32_t drb, void* sourceBase, OSType sourceFormat, int32_t sh, int32_t sw,
                                int32_t srb) {
  // Integer halves: a source 48 wide suits a destination of 96 or 97. Other 'v210' requests fall
  // through to the format error at the end.
  if (sw == dw / 2 && sourceFormat == kV210 && destinationFormatCode == kV210 && sh <= dh / 2) {
    if (sourceBase == nullptr || destinationBase == nullptr || sw <= 0 || sh <= 0 ||
        int64_t(srb) < (int64_t(sw) + 5) / 6 * 16)
      return kSVParamErr;
    const UlvRect from{0, 0, sw, sh}, to{0, 0, dw, dh};
    const int32_t result = dsp.v210DoubleSize(static_cast<const uint8_t*>(sourceBase), srb, &from,
                                              static_cast<uint8_t*>(destinationBase), drb, &to);
    return result == kUlvDone ? kSVNoErr : kSVParamErr;
  }
  if (sourceFormat == k2vuy && destinationFormatCode == k2vuy) {
    // Joining both addresses with OR tests them at once: a low bit set in either one survives. A
    // null pointer passes this and is caught by the next check.
    if ((reinterpret_cast<uintptr_t>(sourceBase) | reinterpret_cast<uintptr_t>(destinationBase)) % 16 != 0) {
      std::fputs("illegal buffer alignment passed to v210decode:stretchblit. must be 16-byte aligned",
                 stderr);
      return kHVCodecConditionErr;
    }
    if (sourceBase == nullptr || destinationBase == nullptr || sw <= 0 || sh <= 0 || dw < 0 || dh < 0 ||
        int64_t(srb) < (int64_t(sw) + 1) / 2 * 4 || int64_t(drb) < (int64_t(dw) + 1) / 2 * 4)
      return kSVParamErr;
    UlvRect bounds{0, 0, sw, sh}, clip{0, 0, dw, dh};
    // The corner points span both images entirely, so the whole source is stretched over the whole
    // destination.
    UlvPoint sourceUL{0, 0}, sourceLR{float(sw), float(sh)}, destinationUL{0, 0},
        destinationLR{float(dw), float(dh)};
    const int32_t result = dsp.StretchBlitSubSampled(
        static_cast<const uint8_t*>(sourceBase), srb, &bounds, &sourceUL, &sourceLR,
        static_cast<uint8_t*>(destinationBase), drb, &clip, &destinationUL, &destinationLR, 0, 1.0f);
    // Running out of memory keeps its own status; other failures are reported as bad parameters.
    return result == kUlvNoMemory ? kSVMemFullErr : result == kUlvDone ? kSVNoErr : kSVParamErr;
  }
  std::fputs("illegal format passed to v210decode:StretchBlit. Only 2vuy is allowed", stderr);
  return kHVCodecConditionErr;
}

namespace {

using E = ImageDecompressorEntries<v210decode>;
using B = ComponentBase<v210decode>;

// Selectors -15 .. -1: -7 and below go to the delegate.
constexpr std::array<ComponentSelectorEntry, 15> negativeEntries() {
  std::array<ComponentSelectorEntry, 15> e{};
  // Selector s sits at index 15 + s, so target, selector -6, is entry 9.
  e[15 - 6] = B::entry<&v210decode::target>(0x3F0);
  e[15 - 5] = ComponentNotImplemented(0);
  e[15 - 4] = B::kVersionEntry;
  e[15 - 3] = B::kCanDoEntry;
  e[15 - 2] = B::kCloseEntry;
  e[15 - 1] = B::kOpenEntry;
  return e;
}

constexpr std::array<ComponentSelectorEntry, 0x37> range0() {
  // Selector numbers index this range directly, so its size must stay one above the highest, 0x36.
  // Slots not assigned below remain value-initialised.
  std::array<ComponentSelectorEntry, 0x37> e{};
  e[0x00] = E::getCodecInfo;
  e[0x10] = E::isImageDescriptionEquivalent;
  e[0x28] = E::requestGammaLevel;
  e[0x29] = E::getSourceDataGammaLevel;
  e[0x36] = E::getPreferredChunkSizeAndAlignment;
  return e;
}

constexpr std::array<ComponentSelectorEntry, 1> kRange1 = {B::entry<&v210decode::stretchBlit>(0xFFFFFF0)};
constexpr auto kNegative = negativeEntries();
constexpr auto kRange0 = range0();
constexpr std::array<ComponentSelectorEntry, 7> range2() {
  std::array<ComponentSelectorEntry, 7> e{};
  const auto band = E::bandRange();
  // Takes only the first seven entries of the base decompressor's band range, in their order.
  for (size_t i = 0; i < e.size(); ++i) e[i] = band[i];
  return e;
}
constexpr auto kRange2 = range2();
// Each range pairs a count with a pointer into a static array, and the last one is empty. The
// position in this list is the range number, so the order matters.
constexpr ComponentSelectorRange kRanges[4] = {{int16_t(kRange0.size()), kRange0.data()},
                                               {int16_t(kRange1.size()), kRange1.data()},
                                               {int16_t(kRange2.size()), kRange2.data()},
                                               {0, nullptr}};

}  // namespace

// The 15 and the 4 repeat the lengths of kNegative and kRanges and must change with them.
const ComponentSelectorTable v210decode::kSelectorTable = {15, kNegative.data(), 4, kRanges};

// C linkage gives the entry point an unmangled name; the work is done by the dispatcher inherited
// from the base class.
extern "C" int32_t v210decodeComponentDispatch(SVParamBlock* params, void* storage) {
  return v210decode::dispatch(params, storage);
}
