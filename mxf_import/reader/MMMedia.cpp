/*
 * Turns an MXF track and its essence descriptor into a record of one sound or picture stream, and
 * keeps the index that maps unit numbers to element positions. The constructors read the
 * descriptor and translate the essence container label into a wrapping, an essence kind and a
 * coding kind. Index entries are then appended in stream order, and both lookups and the final
 * clamping of the duration rely on them. The refine methods narrow the coding kind from values
 * found in the essence itself. A separate JPEG 2000 reader scans a codestream header for the
 * segments that give bit depth and reversibility.
 */
#include "mxf_import/reader/MMMedia.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXIndex.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/reader/MXImportRates.h"
#include "mxf_import/reader/MXPictureFormats.h"

namespace MXImport {

using MXF::MXKey16;
using MXF::MXKLV;
using MXF::MXLabel;
using MXF::MXSimpleType;
using MXF::Labels::item;

namespace {

// Descriptor items.
constexpr MXLabel kAudioSamplingRate = item(0x05, 0x0402030101010000ull);
constexpr MXLabel kChannelCount = item(0x05, 0x0402010104000000ull);
constexpr MXLabel kQuantizationBits = item(0x04, 0x0402030304000000ull);
constexpr MXLabel kStoredHeight = item(0x01, 0x0401050201000000ull);
constexpr MXLabel kStoredWidth = item(0x01, 0x0401050202000000ull);
constexpr MXLabel kSampledHeight = item(0x01, 0x0401050107000000ull);
constexpr MXLabel kSampledWidth = item(0x01, 0x0401050108000000ull);
constexpr MXLabel kDisplayHeight = item(0x01, 0x040105010b000000ull);
constexpr MXLabel kDisplayWidth = item(0x01, 0x040105010c000000ull);
constexpr MXLabel kDisplayYOffset = item(0x01, 0x040105010e000000ull);
constexpr MXLabel kFrameLayout = item(0x01, 0x0401030104000000ull);
constexpr MXLabel kVideoLineMap = item(0x02, 0x0401030205000000ull);
constexpr MXLabel kAspectRatio = item(0x01, 0x0401010101000000ull);
constexpr MXLabel kCaptureGamma = item(0x02, 0x0401020101010200ull);
constexpr MXLabel kPictureEssenceCoding = item(0x02, 0x0401060100000000ull);
constexpr MXLabel kComponentDepth = item(0x02, 0x040105030a000000ull);
constexpr MXLabel kImageStartOffset = item(0x02, 0x0418010200000000ull);
constexpr MXLabel kPixelLayout = item(0x02, 0x0401050306000000ull);
constexpr MXLabel kProfileAndLevel = item(0x05, 0x04010602010a0000ull);
constexpr MXLabel kBitRate = item(0x05, 0x04010602010b0000ull);

// These two keys are compared with the key of the descriptor set itself, to tell the two
// descriptor types apart where the container label names no exact coding.
constexpr MXLabel kCDCIDescriptorKey{0x060e2b3402530101ull, 0x0d01010101012800ull};
constexpr MXLabel kRGBADescriptorKey{0x060e2b3402530101ull, 0x0d01010101012900ull};

// The cast yields null for a missing item and for an item of another type alike, so one pointer
// test covers both.
MXSimpleType* simple(MXF::MXObject* o) { return dynamic_cast<MXSimpleType*>(o); }
// A missing item and a stored zero both read as 0. Where the difference matters, the caller asks
// hasObject first.
uint32_t uint32Of(MXF::MXObject* o) { return simple(o) ? simple(o)->getUInt32() : 0; }
uint32_t packedRatio(MXF::MXObject* o) {
  auto* r = dynamic_cast<MXF::MXRatio*>(o);
  return r ? r->getEditRate() : 0;
}
const MXKey16* keyOf(MXF::MXObject* o) { return dynamic_cast<MXKey16*>(o); }

// The packed rational of numerator/denominator, reduced first, so that 32/18
// and 1920/1080 are 16:9.
uint32_t reducedAspect(MXF::MXObject* o) {
  // Two 32-bit big-endian integers are read, so eight bytes must be present. A result of 0 means
  // that there is no usable ratio.
  if (!o || !o->getData() || o->getSize() < 8) return 0;
  int64_t n = int32_t(MXF::readBE32(o->getData()));
  int64_t d = int32_t(MXF::readBE32(o->getData() + 4));
  if (n <= 0 || d <= 0) return 0;
  // For 1920/1080 the divisor is 120 and the result 16/9, which packs to 0x100009. Both parts are
  // positive here, so the divisor cannot be zero.
  const int64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  // The packed form has 16 bits for each part. The test comes after the reduction, so large terms
  // with a small ratio still pass.
  if (n > 0xFFFF || d > 0xFFFF) return 0;
  return packRate(uint32_t(n), uint32_t(d));
}

}  // namespace

// ---- MMMedia

MMMedia::MMMedia(const MXF::MXTrack& t, const MXF::MXKey& linkedPackageID, uint32_t bodySid,
                 uint32_t mediaKind)
    : kind(mediaKind), linkedPackage(linkedPackageID), bodySID(bodySid) {
  // A duration that is missing becomes 0, which clampDuration later takes as unknown and replaces
  // by a count of the entries.
  auto* d = simple(t.getDuration());
  duration = d ? int64_t(d->getLength()) : 0;
  auto* o = simple(t.getOrigin());
  origin = o ? o->getPosition() : 0;
  auto* s = simple(t.getStartPosition(0));
  startPosition = s ? s->getPosition() : 0;
  trackID = uint32Of(t.getTrackID());
  trackNumber = uint32Of(t.getNumber());
}

// Keeps constantUnits usable for the direct lookup in findIndexEntry. Entries of 5, 5 and 4 units
// leave it at 5, 5 and then 0, and once mixed sizes have cleared it, it stays 0.
void MMMedia::addIndexEntry(uint64_t fileOffset, uint32_t size, uint32_t units) {
  if (unitTotal == 0) {
    constantUnits = units;
  } else if (constantUnits != units) {
    constantUnits = 0;
  }
  // The running total is stored before this entry's units are added, so it is the number of the
  // entry's first unit: 0, 5 and 10 for sizes of 5, 5 and 4.
  entries.push_back({fileOffset, size, units, unitTotal});
  unitTotal += units;
}

MediaIndexEntry& MMMedia::lastIndexEntry() {
  // Calling back() on an empty vector is undefined, so the empty index is reported as an error
  // instead.
  if (entries.empty()) throw ZW::ZWError("NV_M_lIE", "No Index Entry stored");
  return entries.back();
}

// Finds the entry that holds unit u, or end() when u lies past the last one. Equal sizes need one
// division; mixed sizes start from a guess by average size and walk from there. With sizes 5, 5
// and 4 the average is 4, so unit 9 guesses entry 2, which starts at 10, and one step back gives
// entry 1.
IndexEntries::const_iterator MMMedia::findIndexEntry(uint64_t u) const {
  const size_t n = entries.size();
  if (n == 0) return entries.end();
  if (constantUnits != 0) {
    const uint64_t i = u / constantUnits;
    return i < n ? entries.begin() + ptrdiff_t(i) : entries.end();
  }
  const uint64_t average = unitTotal / n;
  // The average rounds down to 0 when there are fewer units than entries, and the search then
  // starts at the last entry. The minimum keeps the guess inside the vector for any u.
  size_t i = average == 0 ? n - 1 : size_t(std::min<uint64_t>(u / average, n - 1));
  // The guess starts at or before u, so the answer is this entry or a later one. Entries without
  // units never satisfy the inner test and are passed over.
  if (entries[i].firstUnit <= u) {
    for (; i < n; ++i) {
      if (entries[i].firstUnit + entries[i].units > u) return entries.begin() + ptrdiff_t(i);
    }
    return entries.end();
  }
  // Entries are ordered by firstUnit, so going back, the first one that starts at or before u is
  // the one that holds it.
  while (i > 0) {
    --i;
    if (entries[i].firstUnit <= u) return entries.begin() + ptrdiff_t(i);
  }
  return entries.begin();
}

// The fallback has to come before the limit so that a counted duration is cut as well. With no
// duration, 100 entries, an origin of 4 and a length of 90, the duration becomes 96 and then 90.
void MMMedia::clampDuration(int64_t length, const std::string&) {
  if (duration <= 0) duration = int64_t(entries.size()) - origin;
  if (duration > length) duration = length;
}

// A missing duration is 0 until clampDuration has run, so asking earlier can reject a track that
// has entries and a known coding.
bool MMMedia::isUsable() const {
  return duration > 0 && !entries.empty() && codingKind != kUndeterminedCoding;
}

// The delta entry array takes precedence over the stored offset whenever deltaIndex falls inside
// it. A child of another type there gives 0, not the stored offset.
uint32_t MMMedia::elementOffset(const MXF::MXArray* deltas) const {
  if (deltaIndex >= 0 && deltas && size_t(deltaIndex) < deltas->getCount()) {
    auto* e = dynamic_cast<MXF::MXDeltaEntry*>(deltas->getChild(size_t(deltaIndex)));
    return e ? e->getElementDelta() : 0;
  }
  return elementOffsetValue;
}

// Slice numbers exist only in the delta entries, so without a matching one the element counts as
// lying in slice 0.
uint8_t MMMedia::elementSlice(const MXF::MXArray* deltas) const {
  if (!deltas || deltaIndex < 0 || size_t(deltaIndex) >= deltas->getCount()) return 0;
  auto* e = dynamic_cast<MXF::MXDeltaEntry*>(deltas->getChild(size_t(deltaIndex)));
  return e ? e->getSlice() : 0;
}

// ---- MMSoundMedia

MMSoundMedia::MMSoundMedia(const MXF::MXTrack& t, const MXF::MXKey& linkedPackageID, uint32_t bodySid,
                           const MXKLV& d)
    : MMMedia(t, linkedPackageID, bodySid, kKindSound) {
  if (!isValid()) return;
  MXF::wrapOnce("MM_SM_const", [&] {
    samplingRate = packedRatio(d.getObject(kAudioSamplingRate));
    channelCount = uint32Of(d.getObject(kChannelCount));
    // Zero also stands for a missing item. Both the channel count and the resolution are needed
    // for the block size below, so neither may be absent.
    if (channelCount == 0) throw ZW::ZWError("MM_SM_const", "No audio channel count");
    quantizationBits = uint32Of(d.getObject(kQuantizationBits));
    if (quantizationBits == 0) throw ZW::ZWError("MM_SM_const", "No audio resolution");
    const MXKey16* c = keyOf(d.getObject(MXF::Labels::kEssenceContainer));
    // Samples are stored in whole bytes: 20-bit sound takes 3 bytes a channel.
    const uint64_t pcmBytes = uint64_t(channelCount) * ((uint64_t(quantizationBits) + 7) / 8);
    // The product is formed in 64 bits and tested before it is narrowed, otherwise a huge channel
    // count would wrap to a small but plausible block size.
    if (pcmBytes > 0xFFFFFFFFu) {
      throw ZW::ZWError("MM_SM_const", std::to_string(channelCount) + " channels of " +
                                           std::to_string(quantizationBits) +
                                           " bits do not fit a sample frame");
    }
    const uint32_t pcmBlock = uint32_t(pcmBytes);
    blockAlign = 0;
    wrappingKind = kWrapUndetermined;
    if (c && c->matches("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.01.??.??")) {
      // Sound of a D-10 container, whichever template byte 16 names: each
      // sample frame is eight AES3 subframes of at most 24 bits of sound.
      if (channelCount > 8 || quantizationBits > 24) {
        throw ZW::ZWError("MM_SM_const", "D-10 AES3 sound of " + std::to_string(channelCount) +
                                             " channels of " + std::to_string(quantizationBits) +
                                             " bits: its elements hold at most 8 channels of 24 bits");
      }
      // Eight subframes of 4 bytes make 32 bytes, however many channels the descriptor declares.
      // The sound starts after a 4-byte element header, hence elementDataSkip.
      blockAlign = 32;
      wrappingKind = kWrapFrame;
      essenceKind = 11;
      codingKind = kSoundAES3;
      elementDataSkip = 4;
    } else if (c && (c->matchesUpToVersion("06.0E.2B.34.04.01.01.02.0d.01.03.01.02.06.01.00") ||
                     c->matchesUpToVersion("06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.03.00"))) {
      blockAlign = pcmBlock;
      wrappingKind = kWrapFrame;
      essenceKind = 10;
      codingKind = kSoundPCM;
    } else if (c && (c->matchesUpToVersion("06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.02.00") ||
                     c->matchesUpToVersion("06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.04.00") ||
                     c->matches("06.0e.2b.34.01.01.01.ff.4b.46.41.41.00.0d.4d.4f"))) {
      // The samples are laid out as in the frame-wrapped branch above; only the wrapping differs.
      blockAlign = pcmBlock;
      wrappingKind = kWrapClip;
      essenceKind = 10;
      codingKind = kSoundPCM;
    } else if (c && c->matchesUpToVersion("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.0A.??.??")) {
      // getByte counts from 0, so index 14 is byte 15 of the label. Its value is stored directly
      // as the wrapping kind, which is why anything outside 1 to 3 is turned away first.
      const uint8_t b15 = c->getByte(14);
      if (b15 < 1 || b15 > 3) {
        invalidate();
        return;
      }
      // A-law takes one byte per sample, so a sample frame has as many bytes as there are
      // channels.
      blockAlign = channelCount;
      wrappingKind = b15;
      essenceKind = 12;
      codingKind = kSoundALaw;
    } else {
      // The return leaves only the lambda, but it skips the rates and the cadence, which keep
      // their initial values on an invalidated object.
      invalidate();
      return;
    }
    auto* rate = dynamic_cast<MXF::MXRatio*>(t.getEditRate());
    const uint32_t e = rate ? rate->getEditRate() : 0;
    // The rates in full: the packed forms keep 16 bits of each part.
    if (auto* sr = dynamic_cast<MXF::MXRatio*>(d.getObject(kAudioSamplingRate));
        sr && rate && sr->getNumerator() > 0 && sr->getDenominator() > 0 && rate->getNumerator() > 0 &&
        rate->getDenominator() > 0) {
      rateText = std::to_string(sr->getNumerator()) + "/" + std::to_string(sr->getDenominator()) + " Hz at " +
                 std::to_string(rate->getNumerator()) + "/" + std::to_string(rate->getDenominator());
      // Sample frames per edit unit are the sampling rate divided by the edit rate, kept as a
      // fraction so nothing is rounded. 48000/1 at 30000/1001 gives 48048000/30000, which is
      // 1601.6. The products need 64 bits.
      rateNumerator = int64_t(sr->getNumerator()) * rate->getDenominator();
      rateDenominator = int64_t(sr->getDenominator()) * rate->getNumerator();
    }
    // The cadence is the number of edit units after which the sample count comes out whole. At
    // 30000/1001, 48000 Hz gives 1601.6 a unit and 8008 in 5 units, while 32000 Hz needs 15 units
    // to reach 16016. An edit rate of 48000 is marked with 0.
    if (e == kRate48000) {
      cadenceLength = 0;
    } else if ((e == kRate60000_1001 || e == kRate30000_1001) && samplingRate == kRate32000) {
      cadenceLength = 15;
    } else if ((e == kRate60000_1001 || e == kRate30000_1001) && samplingRate == kRate48000) {
      cadenceLength = 5;
    } else {
      cadenceLength = 1;
    }
  });
}

// Accepts the exact quotient rounded down or up: for 1601.6, both 1601 and 1602 pass. When the
// rates are not known the answer is true, so a missing rate never rejects an element.
bool MMSoundMedia::holdsSampleFramesOfAnEditUnit(uint64_t frames) const {
  if (rateNumerator <= 0 || rateDenominator <= 0) return true;
  const uint64_t n = uint64_t(rateNumerator), d = uint64_t(rateDenominator);
  return frames >= n / d && frames <= (n + d - 1) / d;
}

// Gives the same quotient as text, for example "1601.6". The single decimal is cut, not rounded,
// and a whole quotient is printed without one.
std::string MMSoundMedia::sampleFramesOfAnEditUnit() const {
  if (rateNumerator <= 0 || rateDenominator <= 0) return "?";
  const uint64_t n = uint64_t(rateNumerator), d = uint64_t(rateDenominator);
  std::string text = std::to_string(n / d);
  if (const uint64_t tenths = (n % d) * 10 / d; n % d != 0) text += "." + std::to_string(tenths);
  return text;
}

// Throws on every call, so units per packet must not be asked of a track held as this class.
uint32_t MMSoundMedia::getUnitsPerPacket() const { throw ZW::ZWError("MSouM_gUPP", "Unknown Essence"); }

// ---- MMPictureMedia

namespace {
// The first character sits in the top byte, so shifting a code right by 16 leaves its first two
// characters. IsAvcIntraClass depends on this order.
constexpr uint32_t k2vuy = uint32_t('2') << 24 | uint32_t('v') << 16 | uint32_t('u') << 8 | uint32_t('y');
}  // namespace

// This layout takes 2 bytes per pixel. storedH is the height of one field when the picture is
// interlaced, so 1920x540 gives 1920 * 540 * 2 * 2 = 4147200 bytes. A result of 0 means that no
// fixed size can be stated.
uint64_t MMPictureMedia::fixedFrameBytes() const {
  const PictureFormatRow* row = findPictureFormat(codingKind);
  if (essenceKind != 4 || !row || row->codecType != k2vuy) return 0;
  return uint64_t(storedW) * storedH * (interlaced ? 2 : 1) * 2;
}

// Returns an empty string both when the sizes agree and when there is nothing to compare. Width
// and height are matched separately against stored and display sizes, so a progressive picture
// stored with 1088 lines and shown with 1080 agrees with a 1080-line format.
std::string MMPictureMedia::rasterDisagreement() const {
  const PictureFormatRow* row = findPictureFormat(codingKind);
  if (essenceKind != 4 || !row || row->codecType != k2vuy || row->width == 0 || row->height == 0) return "";
  const uint64_t fields = interlaced ? 2 : 1;
  const bool width = row->width == storedW || row->width == displayW;
  const bool height = row->height == uint64_t(storedH) * fields || row->height == displayH ||
                      row->height == uint64_t(displayH) * fields;
  if (width && height) return "";
  return "the container label names " + std::to_string(row->width) + "x" + std::to_string(row->height) +
         " frames, the picture descriptor " + std::to_string(storedW) + "x" +
         std::to_string(uint64_t(storedH) * fields);
}

namespace {
// A row belongs to this family when its codec code starts with "ai" and both of its sizes are
// filled in. Rows with a zero size could not be compared with an element length.
bool IsAvcIntraClass(const PictureFormatRow& row) {
  return row.frameBytes != 0 && row.headerBytes != 0 && (row.codecType >> 16) == (uint32_t('a') << 8 | 'i');
}
}  // namespace

// An element passes if it has the size of any format in the family, with or without the header
// bytes, and not just that of the labelled one. Other codings are not judged and pass.
bool MMPictureMedia::elementCanHoldFrame(uint64_t valueLength) const {
  const PictureFormatRow* row = findPictureFormat(codingKind);
  if (!row || !IsAvcIntraClass(*row)) return true;
  for (size_t k = 0; k < kPictureFormatCount; ++k) {
    const PictureFormatRow& r = pictureFormatTable[k];
    if (IsAvcIntraClass(r) &&
        (valueLength == r.frameBytes || valueLength == uint64_t(r.frameBytes) + r.headerBytes))
      return true;
  }
  return false;
}

MMPictureMedia::MMPictureMedia(const MXF::MXTrack& t, const MXF::MXKey& linkedPackageID, uint32_t bodySid,
                               const MXKLV& d, const MXF::MXArray* essenceContainers)
    : MMMedia(t, linkedPackageID, bodySid, kKindPicture) {
  if (!isValid()) return;
  // The packed track rate is kept because refineMpeg2Format matches it against the format table
  // later.
  if (auto* r = dynamic_cast<MXF::MXRatio*>(t.getEditRate())) trackEditRate = r->getEditRate();
  MXF::wrapOnce("MM_PM_const", [&] {
    storedW = uint32Of(d.getObject(kStoredWidth));
    storedH = uint32Of(d.getObject(kStoredHeight));
    // Display size falls back to sampled size and then to stored size. The choice goes by
    // presence, so an item that is present with the value 0 is not replaced.
    displayW = d.hasObject(kDisplayWidth)   ? uint32Of(d.getObject(kDisplayWidth))
               : d.hasObject(kSampledWidth) ? uint32Of(d.getObject(kSampledWidth))
                                            : storedW;
    displayH = d.hasObject(kDisplayHeight)   ? uint32Of(d.getObject(kDisplayHeight))
               : d.hasObject(kSampledHeight) ? uint32Of(d.getObject(kSampledHeight))
                                             : storedH;
    if (d.hasObject(kDisplayYOffset)) {
      auto* y = simple(d.getObject(kDisplayYOffset));
      displayY = y ? y->getInt32() : 0;
    }
    if (d.hasObject(kComponentDepth)) depth = uint32Of(d.getObject(kComponentDepth));
    auto* layoutValue = simple(d.getObject(kFrameLayout));
    const uint8_t layout = layoutValue ? layoutValue->getUInt8() : 0;
    // Layouts 1 and 3 are taken as interlaced. displayH becomes a frame height, 540 turning into
    // 1080, while storedH keeps the descriptor's value, so code that needs stored frame lines has
    // to double it itself.
    if (layout == 1 || layout == 3) {
      interlaced = true;
      displayH *= 2;
    } else if (layout != 0 && layout != 2 && layout != 255) {
      throw ZW::ZWError("MM_PM_const", "Unknown Frame Layout");
    }
    aspect = reducedAspect(d.getObject(kAspectRatio));
    // The numerator is in the upper 16 bits, so these are 4:3, 16:9 and 1:1. Any other ratio, and
    // the 0 of a missing or bad one, becomes 1:1.
    if (aspect != 0x40003 && aspect != 0x100009 && aspect != 0x10001) aspect = 0x10001;
    // Field order is 1 for progressive pictures. For interlaced ones it follows the parity of the
    // first two line map values plus the display offset: 21 and 584 add up to 605, odd, which
    // gives 2. An offset of 1 makes the sum even and gives 3.
    order = 1;
    if (interlaced) {
      auto* map = dynamic_cast<MXF::MXArray*>(d.getObject(kVideoLineMap));
      if (!map || map->getCount() == 0) throw ZW::ZWError("MM_PM_const", "Empty Video Line Map");
      int64_t sum = 0;
      for (size_t i = 0; i < map->getCount() && i < 2; ++i) {
        auto* v = simple(map->getObject(i));
        sum += v ? v->getInt32() : 0;
      }
      sum += displayY;
      order = (sum & 1) ? 2 : 3;
    }
    // The value 1 means that the descriptor has no gamma item, and 0 that it has one whose label
    // is not among the three known here.
    gamma = 1;
    if (d.hasObject(kCaptureGamma)) {
      const MXKey16* g = keyOf(d.getObject(kCaptureGamma));
      gamma = 0;
      if (g && g->isEqualTo(0x060e2b3404010101ull, 0x0401010101010000ull)) gamma = 3;
      if (g && g->isEqualTo(0x060e2b3404010101ull, 0x0401010101020000ull)) gamma = 4;
      if (g && g->isEqualTo(0x060e2b3404010101ull, 0x0401010101030000ull)) gamma = 2;
    }
    if (d.hasObject(kBitRate)) rate = descriptorBitRate = uint32Of(d.getObject(kBitRate));
    const MXKey16* coding =
        d.hasObject(kPictureEssenceCoding) ? keyOf(d.getObject(kPictureEssenceCoding)) : nullptr;
    if (coding) {
      codingKind = kUndeterminedCoding;
      // The first matching pattern decides, so the order of the table rows matters when patterns
      // overlap.
      for (size_t i = 0; i < kPictureCodingLabelCount; ++i) {
        if (coding->matchesIgnoringVersion(pictureCodingLabelTable[i].pattern)) {
          codingKind = pictureCodingLabelTable[i].id;
          break;
        }
      }
    }
    const MXKey16* container = keyOf(d.getObject(MXF::Labels::kEssenceContainer));
    if (!container) throw ZW::ZWError("MM_PM_const", "Essence Container is not a label");
    // Display width and offset must be set before this call, because the uncompressed branch uses
    // them to work out how many bytes to skip.
    const uint32_t r = setWrappingAndEssence(essenceContainers, *container);
    // The container's answer only fills a gap; a coding named by the picture coding label takes
    // precedence.
    if (codingKind == kUndeterminedCoding) codingKind = r;
    // Added rather than assigned, because the call above may already have counted hidden lines at
    // the top of the picture.
    if (d.hasObject(kImageStartOffset)) elementDataSkip += uint32Of(d.getObject(kImageStartOffset));
    if (essenceKind == 6 && codingKind == kUndeterminedCoding) {
      const MXKey16* c = keyOf(d.getObject(kPictureEssenceCoding));
      // This coding label leaves the bit depth open, so the component depth decides. Depths other
      // than 8 and 10 leave the coding undetermined.
      if (c && c->matches("06.0E.2B.34.04.01.01.0A.04.01.02.02.01.32.30.01")) {
        if (depth == 10) codingKind = 95;
        if (depth == 8) codingKind = 94;
      }
    } else if (essenceKind == 5) {
      // The values 157, 155 and 149 set here are starting points that refineJpeg2000Format narrows
      // by bit depth and compression. The descriptor type picks between them, and for an RGBA
      // descriptor the pixel layout does too.
      const bool cdci = d.getKey().isEqualTo(kCDCIDescriptorKey);
      if (codingKind == 155 && cdci) {
        codingKind = 157;
      } else if (codingKind == kUndeterminedCoding && cdci) {
        codingKind = 157;
      } else if (codingKind == kUndeterminedCoding && d.getKey().isEqualTo(kRGBADescriptorKey)) {
        codingKind = 149;
        if (d.hasObject(kPixelLayout)) {
          MXF::MXObject* p = d.getObject(kPixelLayout);
          // The layout is a run of component code and depth pairs. Only the three codes are
          // compared, and six bytes cover three whole pairs.
          if (p->getData() && p->getSize() >= 6 && p->getData()[0] == 0xD8 && p->getData()[2] == 0xD9 &&
              p->getData()[4] == 0xDA) {
            codingKind = 155;
          }
        }
      }
    } else if (essenceKind == 3) {
      if (d.hasObject(kProfileAndLevel)) {
        auto* pl = simple(d.getObject(kProfileAndLevel));
        profile = pl ? pl->getUInt8() : 0;
      }
      // A profile outside these five, including the 0 of a missing item, is derived from the
      // coding label instead. If that matches nothing it stays 0, and refineMpeg2Format then falls
      // back to its default id.
      if (profile != 0x44 && profile != 0x46 && profile != 0x48 && profile != 0x82 && profile != 0x85) {
        profile = 0;
        if (coding) {
          static const std::pair<const char*, uint32_t> kProfiles[] = {
              {"06.0e.2b.34.04.01.01.??.04.01.02.02.01.01.??.??", 0x48},
              {"06.0E.2B.34.04.01.01.??.04.01.02.02.01.05.??.??", 0x46},
              {"06.0E.2B.34.04.01.01.??.04.01.02.02.01.03.??.??", 0x44},
              {"06.0e.2b.34.04.01.01.??.04.01.02.02.01.02.??.??", 0x85},
              {"06.0e.2b.34.04.01.01.??.04.01.02.02.01.04.??.??", 0x82}};
          for (const auto& [pattern, value] : kProfiles) {
            if (coding->matches(pattern)) {
              profile = value;
              break;
            }
          }
        }
      }
      if (d.hasObject(kBitRate)) rate = uint32Of(d.getObject(kBitRate));
    }
  });
}

// Returns the coding id that the container label implies, or kUndeterminedFormat. As side effects
// it sets the essence kind and wrapping, and for some labels also the data skip and the divisor.
uint32_t MMPictureMedia::setWrappingAndEssence(const MXF::MXArray* essenceContainers, const MXKey16& label0) {
  return MXF::wrapOnce("M_PM_sWAE", [&]() -> uint32_t {
    MXKey16 label = label0;
    // This label does not say what the essence is, so the only entry of the container list takes
    // its place. With several entries the choice would be ambiguous, hence the exception. Clip
    // wrapping is fixed here, and the branches below leave it alone.
    if (label.matches("06.0e.2b.34.01.01.01.ff.4b.46.41.41.00.0d.4d.4f")) {
      if (!essenceContainers || essenceContainers->getCount() != 1) {
        throw ZW::ZWError("M_E_gWAE", "Avid file with more than one essence");
      }
      auto* only = dynamic_cast<MXKey16*>(essenceContainers->getChild(0));
      if (!only) throw ZW::ZWError("M_E_gWAE", "Avid file with more than one essence");
      label = *only;
      // The divisor halves the temporal offsets in addPictureIndexEntry.
      if (label.isEqualTo(0x060e2b3404010101ull, 0x0e04030102030000ull)) divisor = 2;
      wrappingKind = kWrapClip;
    }
    const uint8_t b15 = label.getByte(14), b16 = label.getByte(15);
    // Fills in the wrapping only if it is still open. Byte values other than 1 and 2 leave it
    // undetermined.
    auto fromByte = [&](uint8_t b) {
      if (wrappingKind != kWrapUndetermined) return;
      if (b == 1) wrappingKind = kWrapFrame;
      if (b == 2) wrappingKind = kWrapClip;
    };
    if (label.matches("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.01.??.??")) {
      essenceKind = 1;
      // D-10 is always frame wrapped, whichever template byte 16 names.
      if (wrappingKind == kWrapUndetermined) wrappingKind = kWrapFrame;
      // Values 1 to 6 of byte 15 map to ids 3 to 8.
      return b15 >= 1 && b15 <= 6 ? 2u + b15 : kUndeterminedFormat;
    }
    if (label.matches("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.02.??.??")) {
      essenceKind = 2;
      fromByte(b16);
      switch (b15) {
        case 1:
        case 3: return 10;
        case 2:
        case 4: return 9;
        case 0x40: return 12;
        case 0x41: return 11;
        case 0x50: return 14;
        case 0x51: return 13;
        case 0x60: return 18;
        case 0x61: return 17;
        case 0x62: return 16;
        case 0x63: return 15;
        default: return kUndeterminedFormat;
      }
    }
    if (label.matches("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.04.??.??") ||
        label.isEqualTo(0x060e2b3404010101ull, 0x0e04030102030000ull)) {
      essenceKind = 3;
      if (b16 == 7) {
        if (wrappingKind == kWrapUndetermined) wrappingKind = kWrapCustomGOP;
      } else {
        fromByte(b16);
      }
      // The label does not name the exact format; it comes from the picture coding label or later
      // from refineMpeg2Format.
      return kUndeterminedFormat;
    }
    if (label.matches("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.05.??.??")) {
      essenceKind = 4;
      // Byte 16 carries two things here: the low two bits give the wrapping, the upper bits a
      // variant. For byte 15 equal to 1, a byte 16 of 0x05 means frame wrapping and id 19.
      fromByte(b16 & 3);
      // Skips the lines above the visible picture at 2 bytes per pixel: an offset of 2 lines at
      // width 720 is 2880 bytes. Negative offsets count as none.
      elementDataSkip += uint32_t(2 * std::max(displayY, 0) * displayW);
      if (b15 == 3) return 21;
      if (b15 == 1) {
        const uint8_t v = b16 & 0xFC;
        return v == 0 ? 20 : v == 4 ? 19 : kUndeterminedFormat;
      }
      if (b15 == 2) {
        const uint8_t high = b16 >> 4;
        if (high == 0 || high == 1 || high == 5 || high == 6) return 23;
        // For these upper halves, bit 3 makes the choice: 0x29 gives 22 and 0x21 gives 23.
        if (high >= 2 && high <= 4) return (b16 & 0x08) ? 22 : 23;
        return kUndeterminedFormat;
      }
      return kUndeterminedFormat;
    }
    struct Simple {
      const char* pattern;
      uint32_t kind;
      // Says which label byte holds the wrapping: byte 15 if true, byte 16 if false.
      bool byte15;
      uint32_t id;
    };
    static const Simple kSimple[] = {
        {"06.0e.2b.34.04.01.01.??.0d.01.03.01.02.0C.??.??", 5, true, kUndeterminedFormat},
        {"06.0e.2b.34.04.01.01.??.0d.01.03.01.02.10.??.??", 6, false, kUndeterminedFormat},
        {"06.0e.2b.34.04.01.01.??.0d.01.03.01.02.11.??.??", 7, true, kUndeterminedFormat},
        {"06.0E.2B.34.04.01.01.0B.0D.01.03.01.02.14.??.??", 8, true, 161},
        {"06.0e.2b.34.04.01.01.01.0f.0a.0d.0b.02.7f.??.??", 8, true, 161},
    };
    for (const Simple& s : kSimple) {
      if (label.matches(s.pattern)) {
        essenceKind = s.kind;
        fromByte(s.byte15 ? b15 : b16);
        return s.id;
      }
    }
    if (label.matches("06.0e.2b.34.04.01.01.01.0e.04.03.01.02.06.??.??")) {
      essenceKind = 9;
      if (wrappingKind == kWrapUndetermined) wrappingKind = kWrapClip;
      static const uint32_t ids[4][6] = {
          {0, 0, 0, 0, 0, 0}, {0, 96, 97, 98, 106, 107}, {0, 99, 100, 101, 0, 0}, {0, 103, 104, 105, 0, 0}};
      // Rows go by byte 15 and columns by byte 16, so 1 and 4 give 106. The range test guards the
      // array, and a 0 marks a pair without a format.
      const uint32_t id = b15 < 4 && b16 < 6 ? ids[b15][b16] : 0;
      return id ? id : kUndeterminedFormat;
    }
    if (label.matches("06.0e.2b.34.04.01.01.01.0e.04.03.01.02.07.??.??")) {
      essenceKind = 7;
      if (wrappingKind == kWrapUndetermined) wrappingKind = kWrapClip;
      if (b15 == 1 && b16 == 9) return 26;
      if (b15 == 1 && b16 == 10) return 24;
      if (b15 == 1 && b16 == 12) return 25;
      if (b15 == 2 && b16 == 1) return 28;
      if (b15 == 2 && b16 == 2) return 29;
      if (b15 == 2 && b16 == 3) return 27;
      return kUndeterminedFormat;
    }
    return kUndeterminedFormat;
  });
}

void MMPictureMedia::refineMpeg2Format(uint32_t width, uint32_t height, uint32_t sequenceBitRate) {
  // The descriptor's bit rate is used only from this threshold upwards; below it the rate passed
  // in from the sequence applies.
  const uint32_t bits = descriptorBitRate >= 104857200u ? descriptorBitRate : sequenceBitRate;
  // The display size is overwritten even when no table row matches afterwards.
  displayW = width;
  displayH = height;
  uint32_t editRate = trackEditRate;
  for (size_t i = 0; i < kMpeg2FormatCount; ++i) {
    const Mpeg2FormatRow& r = mpeg2FormatTable[i];
    if (r.profileAndLevel == profile && r.width == width && r.height == height && r.bitRate == bits &&
        r.editRate == editRate && r.interlaced == uint8_t(interlaced)) {
      codingKind = r.id;
      return;
    }
  }
  // No exact row was found, so the profile alone picks a general id.
  switch (profile) {
    case 0x46: codingKind = 113; break;
    case 0x82: codingKind = 116; break;
    case 0x85: codingKind = 115; break;
    case 0x44: codingKind = 114; break;
    case 0x48: codingKind = 112; break;
    default: codingKind = 111;
  }
}

// Expects one of the starting ids 149, 155 or 157. From 157, 10 bits lossless gives 160; from 149,
// 12 bits lossy gives 151. For 155 the bit depth plays no part, and for the other two a depth not
// listed leaves the id as it was.
void MMPictureMedia::refineJpeg2000Format(uint8_t bitDepth, uint8_t lossless) {
  const uint32_t l = lossless ? 1 : 0;
  if (codingKind == 157) {
    if (bitDepth == 10)
      codingKind = 158 + 2 * l;
    else if (bitDepth == 8)
      codingKind = 157 + 2 * l;
  } else if (codingKind == 155) {
    codingKind = 155 + l;
  } else if (codingKind == 149) {
    if (bitDepth == 12)
      codingKind = 151 + 3 * l;
    else if (bitDepth == 10)
      codingKind = 150 + 3 * l;
    else if (bitDepth == 8)
      codingKind = 149 + 3 * l;
  }
}

void MMPictureMedia::refineXavcFormat() {
  // The 18 ids from 58 to 75 move to 76 to 93, outside the tested range, so a second call changes
  // nothing.
  if (codingKind >= 58 && codingKind <= 75) codingKind += 18;
}

// Adding the result to the display position gives the index of the stored entry. Positions inside
// the array that no frame has claimed hold -128, and positions past its end give 0.
int8_t MMPictureMedia::displayOffset(uint32_t position) const {
  return position < displayOffsets.size() ? displayOffsets[position] : 0;
}

uint8_t MMPictureMedia::entryFlags(uint32_t entry) const {
  return entry < flagsByEntry.size() ? flagsByEntry[entry] : 0;
}

void MMPictureMedia::addPictureIndexEntry(uint64_t fileOffset, uint32_t size, uint32_t units,
                                          int8_t temporalOffset, uint8_t flags) {
  // The entry has to be appended first, since its own index is taken from the new entry count.
  addIndexEntry(fileOffset, size, units);
  const int64_t i = int64_t(entries.size()) - 1;
  const int64_t t = int64_t(temporalOffset) / int64_t(divisor);
  // i is the stored position and d the display position. Entry 1 with an offset of 2 is shown at
  // position 3, where -2 is recorded, so 3 - 2 leads back to entry 1.
  const int64_t d = i + t;
  // Both arrays hold every position recorded so far, the first frame's too.
  const int64_t needed = std::max(i, d) + 1;
  if (displayOffsets.empty()) {
    // The first allocation follows the declared duration plus origin, capped at 1048576 so that an
    // absurd duration does not claim huge memory. If the duration is unknown, 5000 positions are
    // used.
    const int64_t hint =
        duration > 0 ? std::min<int64_t>(duration + std::max<int64_t>(origin, 0), 1 << 20) : 5000;
    displayOffsets.assign(size_t(std::max(hint, needed)), int8_t(-128));
    flagsByEntry.assign(displayOffsets.size(), 0);
  }
  while (int64_t(displayOffsets.size()) < needed) {
    // Both arrays must keep the same length, because the writes below check only this one. New
    // positions start out as unclaimed.
    displayOffsets.resize(displayOffsets.size() + 5000, int8_t(-128));
    flagsByEntry.resize(displayOffsets.size(), 0);
  }
  flagsByEntry[size_t(i)] = flags;
  // Either of these bits marks a predicted picture. One such entry clears intraOnly, and no later
  // entry here sets it again.
  if (flags & 0x30) intraOnly = false;
  // A frame whose display position falls before the first entry has no slot and is left out.
  if (d >= 0) displayOffsets[size_t(d)] = int8_t(-t);
}

void MMPictureMedia::clampDuration(int64_t length, const std::string& companyName) {
  MMMedia::clampDuration(length, companyName);
  const int64_t n = int64_t(entries.size());
  // A single entry may cover a whole clip, so its unit count is the limit instead of the number of
  // entries. One entry of 250 units with an origin of 10 cuts a declared 300 to 240.
  const int64_t cap = n == 1 ? int64_t(entries[0].units) - origin : n - origin;
  if (duration > cap) duration = cap;
  // Whether the stream is intra-only is known only once the entries have been added, so this
  // correction cannot be made in the constructor.
  if (essenceKind == 3 && intraOnly && codingKind >= 142 && codingKind <= 148) codingKind = 116;
  if (essenceKind == 6 && companyName == "Sony") refineXavcFormat();
}

// ---- JPEG2000Header

void JPEG2000Header::open(ZWIOBase& s, uint64_t limit) {
  stream = &s;
  // Earlier segments are dropped before the scan, so a failed scan cannot leave values of the
  // previous codestream behind. The result of the scan is not passed on; the queries answer 0 or
  // false for segments that were not read.
  release();
  checkJPEG2000Codestream(limit);
}

void JPEG2000Header::release() {
  sizBody.clear();
  codBody.clear();
  haveSiz = haveCod = false;
}

// Reads from the stream's current position and consumes at most limit bytes. True means that the
// COD segment was read; after false, a SIZ segment met earlier is still kept.
bool JPEG2000Header::checkJPEG2000Codestream(uint64_t limit) {
  uint8_t b[2];
  uint64_t used = 0;
  auto read = [&](void* out, uint64_t n) {
    // The limit is tested before the stream is touched, so the scan never runs on into the data
    // after the element.
    if (used + n > limit) return false;
    if (stream->read(out, int64_t(n)) != int64_t(n)) return false;
    used += n;
    return true;
  };
  if (!read(b, 2) || b[0] != 0xFF || b[1] != 0x4F) {
    std::fputs("Error: JPEG 2000 codestream must start with SOC", stderr);
    return false;
  }
  // Marker segments are skipped by their lengths; the scan stops at the
  // first tile (SOT), at the end of the element, or at COD.
  for (;;) {
    if (!read(b, 2)) return false;
    const uint16_t marker = uint16_t(b[0] << 8 | b[1]);
    // 0xFFD9 is the end of the codestream. At either marker the main header is over, and no COD
    // was found in it.
    if (marker == 0xFF90 || marker == 0xFFD9) return false;
    if ((marker & 0xFF00) != 0xFF00) return false;
    if (!read(b, 2)) {
      if (marker == 0xFF51) std::fputs("Error: JPEG 2000 codestream SIZ uncomplete, no Lsiz", stderr);
      if (marker == 0xFF52) std::fputs("Error: JPEG 2000 codestream COD uncomplete, no Lsiz", stderr);
      return false;
    }
    const uint16_t length = uint16_t(b[0] << 8 | b[1]);
    // The length counts its own two bytes, so a smaller value is malformed and would make the body
    // size below wrap around.
    if (length < 2) return false;
    std::vector<uint8_t> body(length - 2u);
    const bool whole = read(body.data(), body.size());
    if (marker == 0xFF51) {
      if (!whole) {
        std::fputs("Error: JPEG 2000 codestream SIZ uncomplete", stderr);
        return false;
      }
      sizLength = length;
      sizBody = std::move(body);
      haveSiz = true;
    } else if (marker == 0xFF52) {
      if (!whole) {
        std::fputs("Error: JPEG 2000 codestream COD uncomplete", stderr);
        return false;
      }
      codLength = length;
      codBody = std::move(body);
      haveCod = true;
      // Scanning ends here because SIZ comes before COD in a codestream, so both segments are in
      // hand.
      return true;
    } else if (!whole) {
      return false;
    }
  }
}

// Returns the bit depth of component k, or 0 if it cannot be told. The component count is at bytes
// 34 and 35 of the body, followed by three bytes per component.
uint8_t JPEG2000Header::componentBitDepth(uint16_t k) const {
  if (!haveSiz || sizBody.size() < 36) return 0;
  const uint16_t csiz = uint16_t(sizBody[34] << 8 | sizBody[35]);
  if (k >= csiz || sizBody.size() < 37u + 3u * k) return 0;
  // The low seven bits hold the depth minus one and the top bit marks signed samples, so 0x09 and
  // 0x89 both give 10.
  return uint8_t((sizBody[36 + 3 * k] & 0x7F) + 1);
}

// Byte 9 of the body selects the wavelet transform, and 1 is the reversible one. False can also
// mean that no COD segment was read or that it was too short.
bool JPEG2000Header::isReversible() const { return haveCod && codBody.size() >= 10 && codBody[9] == 1; }

}  // namespace MXImport
