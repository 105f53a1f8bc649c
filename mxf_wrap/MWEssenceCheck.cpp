/*
 * Compares essence with the picture coding row of a file type and throws a WrapError at the first
 * thing that does not fit. The constructor settles what holds for the whole input,
 * checkCorlenStream takes a Corlen stream's header, and check passes each frame to the checker of
 * its kind. Corlen frames are held against the format that checkCorlenStream stored, so the header
 * has to come first. MPEG-2 frames have to come in stream order, because the sequence header and
 * the display-order state carry over between frames. The free functions hold the AVC-Intra size
 * and sequence rules and keep no state.
 */
#include "mxf_wrap/MWEssenceCheck.h"

#include <algorithm>

#include "corlen/common/CorFrameFormat.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXWrap {

using namespace MXF;

namespace {

// The constructor lets either raw kind stand for the other, provided the frame size comes out the
// same.
bool isRaw(const std::string& kind) { return kind == "2vuy" || kind == "v210"; }

std::string raster(uint32_t width, uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Serves both AVC and MPEG-2, whose chroma format codes agree from 1 to 3. The value comes from
// the essence, so it is bounded before it indexes the table.
const char* chromaText(uint32_t chromaFormat) {
  static const char* const kNames[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  return chromaFormat < 4 ? kNames[chromaFormat] : "?";
}

const char* pictureTypeText(uint32_t codingType) {
  return codingType == 1   ? "an I picture"
         : codingType == 2 ? "a P picture"
         : codingType == 3 ? "a B picture"
                           : "a picture of unknown type";
}

// Used for error text only. An stype of -1 stands for a frame that states no signal type, and for
// apt 0 stype is not looked at: (true, 1, 0x04) gives "50 Hz DVCPRO 50", (true, 0, 0x04) just "50
// Hz DV".
std::string difSystemText(bool fiftyHz, uint32_t apt, int stype) {
  std::string s = fiftyHz ? "50 Hz " : "59.94 Hz ";
  if (apt == 0) return s + "DV";
  if (apt != 1) return s + "application " + std::to_string(apt);
  switch (stype) {
    case -1: return s + "DV-based";
    case 0x00: return s + "DVCPRO";
    case 0x04: return s + "DVCPRO 50";
    case 0x14: return s + "DVCPRO HD 1080";
    case 0x18: return s + "DVCPRO HD 720";
    default: return s + "signal type " + std::to_string(stype);
  }
}

}  // namespace

// Needs a type with a picture coding row, since type.coding is dereferenced unchecked.
bool avcIntraSequenceFits(const MWFileTypeInfo& type, const MWAVCSequence& s) {
  const MXPictureCoding& pc = *type.coding;
  const bool interlaced = pc.frameLayout == 1;
  // Vertical subsampling is tested first because 4:2:0 halves the chroma horizontally too and
  // would otherwise come out as 2 (4:2:2).
  const uint32_t chroma = pc.verticalSubsampling == 2 ? 1 : pc.horizontalSubsampling == 2 ? 2 : 3;
  // frameMBsOnly must be the opposite of interlaced: a progressive set has it true and fits a row
  // where interlaced is false.
  return s.width == pc.storedWidth && s.height == type.storedLines() && s.frameMBsOnly != interlaced &&
         s.chromaFormat == chroma && s.bitDepth == pc.componentDepth;
}

std::string avcIntraUnitMisfit(const MWFileTypeInfo& type, const MWAVCAccessUnit& unit, size_t size) {
  // e is the size of the frame alone, h that of the parameter-set block in front of it.
  const uint64_t e = type.coding->frameBytes, h = type.coding->headerBytes;
  const std::string bytes = "an AVC-Intra access unit of " + std::to_string(size) + " bytes";
  // The total alone is not enough: the picture must also start right behind the block, so with h =
  // 512 a unit of 512 + e bytes whose picture starts at 500 is a misfit.
  if (unit.parameterBlock && (size != h + e || unit.pictureStart != h))
    return bytes + " with a " + std::to_string(unit.pictureStart) + "-byte parameter-set block";
  if (!unit.parameterBlock && size != e) {
    // The class's size with the block, whose parameter sets the scan did not
    // find as one (a damaged filler or header): the size is not the fault.
    if (unit.hasSequence && size == h + e)
      return bytes + " whose parameter sets do not form a " + std::to_string(h) + "-byte block";
    return bytes;
  }
  return "";
}

std::string avcIntraUnitSizes(const MWFileTypeInfo& type) {
  const uint64_t e = type.coding->frameBytes, h = type.coding->headerBytes;
  return std::to_string(h + e) + " bytes with a " + std::to_string(h) + "-byte parameter-set block or " +
         std::to_string(e) + " without";
}

// An empty result means that no class fits; a rate that matches no class does not empty it, but
// leaves the choice to raster, scan, sampling and depth.
std::vector<MWFileTypeInfo> avcIntraClassesOf(const MXWriterTables& tables, const MWAVCSequence& s) {
  std::vector<MWFileTypeInfo> classes, timed;
  if (!s.intraProfile) return classes;
  // 0 stands for "no usable rate" and switches the rate filter off. A numerator or denominator
  // above 0xFFFF counts as unknown too, so it never reaches packEditRate.
  const uint32_t rate =
      s.frameRateNumerator != 0 && s.frameRateNumerator <= 0xFFFF && s.frameRateDenominator <= 0xFFFF
          ? packEditRate(s.frameRateNumerator, s.frameRateDenominator)
          : 0;
  // Several file types can share a coding row. The first one met represents the row, and its
  // allowsRate alone decides whether the row counts as timed.
  std::vector<uint32_t> rows;
  for (const MXFileTypeRow& r : tables.fileTypes.rows()) {
    if (std::find(rows.begin(), rows.end(), r.pictureCodingRow) != rows.end()) continue;
    rows.push_back(r.pictureCodingRow);
    MWFileTypeInfo type = describeFileType(tables, r.fileType);
    if (type.essenceKind != "avci" || !type.coding || !avcIntraSequenceFits(type, s)) continue;
    // The copy into timed has to come before the move into classes, which leaves type unusable.
    if (rate != 0 && type.allowsRate(rate)) timed.push_back(type);
    classes.push_back(std::move(type));
  }
  return timed.empty() ? classes : timed;
}

// The result points into classes, so it is valid only while the caller keeps that vector
// unchanged. When several classes share a unit size, their order decides.
const MWFileTypeInfo* avcIntraClassOfUnit(const std::vector<MWFileTypeInfo>& classes,
                                          const MWAVCAccessUnit& unit, size_t size) {
  for (const MWFileTypeInfo& c : classes)
    if (avcIntraUnitMisfit(c, unit, size).empty()) return &c;
  return nullptr;
}

MWEssenceCheck::MWEssenceCheck(const MWFileTypeInfo& type, const std::string& kind, uint32_t editRate)
    : type_(type), kind_(kind), editRate_(editRate) {
  // Past this test a raw kind implies a raw file type, because refuse throws.
  const bool fits = kind == type.essenceKind || (isRaw(kind) && isRaw(type.essenceKind));
  if (!fits) refuse(0, kind + " essence", type.essenceKind + " essence");
  if (isRaw(kind)) {
    // The constants are the codes 'v210' and '2vuy' as rawFrameBytes expects them. For 1920x1080,
    // v210 gives rows of 16 * 320 = 5120 bytes and frames of 5529600, 2vuy rows of 3840 and frames
    // of 4147200, so one cannot pass for the other at that raster.
    const size_t bytes = rawFrameBytes(kind == "v210" ? 0x76323130u : 0x32767579u, type.coding->storedWidth,
                                       type.storedLines());
    if (bytes != type.coding->frameBytes)
      refuse(0, kind + " frames of " + std::to_string(bytes) + " bytes",
             type.essenceKind + " frames of " + std::to_string(type.coding->frameBytes) + " bytes");
  }
}

// Never returns, and callers rely on that: code after a call may assume that the refused condition
// does not hold.
void MWEssenceCheck::refuse(uint64_t offset, const std::string& essence, const std::string& wanted) const {
  throw WrapError(offset, essence + ", file type " + std::to_string(type_.fileType) + " (" + type_.family +
                              ") takes " + wanted);
}

// The offsets in these errors point into the stream header; 12, for instance, is where the width
// starts.
void MWEssenceCheck::checkCorlenStream(const MediaStreamHeader& header) {
  // The displayed raster is compared, not the stored one, whose line count can be larger.
  const uint32_t lines = type_.displayLines();
  if (uint32_t(header.width) != type_.coding->displayWidth || uint32_t(header.height) != lines)
    throw WrapError(12, "the stream is " + raster(uint32_t(header.width), uint32_t(header.height)) +
                            ", file type " + std::to_string(type_.fileType) + " is " +
                            raster(type_.coding->displayWidth, lines));
  // A corlenCodecType of 0 places no demand on the codec.
  if (type_.corlenCodecType != 0 && header.codecType != type_.corlenCodecType)
    refuse(8, "a '" + MediaFourCCText(header.codecType) + "' stream",
           "'" + MediaFourCCText(type_.corlenCodecType) + "'");
  // The descriptor states the type's frame layout: full frames take a
  // progressive stream, separate fields an interlaced one.
  const bool fields = type_.coding->frameLayout == 1;
  // Any non-zero fieldMode counts as interlaced here, but its exact value is kept below for the
  // frame checks.
  if (fields != (header.fieldMode != 0))
    refuse(20, header.fieldMode == 0 ? "a progressive Corlen stream" : "an interlaced Corlen stream",
           fields ? "interlaced frames" : "progressive frames");
  // Reached only when the header passed every test, so corlen_ never holds a refused format.
  corlen_ = {header.codecType, header.width, header.height, header.fieldMode};
}

// Needs checkCorlenStream to have run; until then corlen_ is all zeros. CorFrameProblem answers
// with a description, empty for a good frame.
void MWEssenceCheck::checkCorlen(const MWFrame& frame) {
  const std::string problem = CorFrameProblem(frame.bytes.data(), frame.bytes.size(), corlen_);
  if (!problem.empty()) throw WrapError(frame.offset, "Corlen frame: " + problem);
}

// kind_ is the kind of the essence, not of the file type. Raw kinds match no branch: their frame
// size was settled in the constructor and they carry no headers to compare.
void MWEssenceCheck::check(const MWFrame& frame) {
  if (kind_ == "avci") checkAVCIntra(frame);
  if (kind_ == "mpeg2") checkMPEG2(frame);
  if (kind_ == "dif") checkDIF(frame);
  if (kind_ == "corlen") checkCorlen(frame);
}

void MWEssenceCheck::checkAVCIntra(const MWFrame& frame) {
  const MXPictureCoding& pc = *type_.coding;
  const MWAVCAccessUnit unit = scanAVCAccessUnit(frame.bytes.data(), frame.bytes.size());
  // Tested first, since a damaged set says nothing reliable about raster or rate.
  if (unit.badSequence) throw WrapError(frame.offset, "damaged AVC sequence parameter set");
  const std::string misfit = avcIntraUnitMisfit(type_, unit, frame.bytes.size());
  if (!misfit.empty()) refuse(frame.offset, misfit, avcIntraUnitSizes(type_));
  // A unit without a sequence parameter set is accepted on its size alone.
  if (!unit.hasSequence) return;
  const MWAVCSequence& s = unit.sequence;
  if (!avcIntraSequenceFits(type_, s))
    refuse(frame.offset,
           "AVC-Intra of " + raster(s.width, s.height) + (s.frameMBsOnly ? " progressive " : " interlaced ") +
               chromaText(s.chromaFormat) + " " + std::to_string(s.bitDepth) + "-bit",
           raster(pc.storedWidth, type_.storedLines()) +
               (pc.frameLayout == 1 ? " interlaced " : " progressive ") + type_.sampling() + " " +
               std::to_string(pc.componentDepth) + "-bit");
  // A file whose edit rate is not the essence's own plays it too fast or too
  // slow: file types of one frame size take two rates (720p 25 and 50).
  if (editRate_ != 0 && s.frameRateNumerator != 0 &&
      uint64_t(s.frameRateNumerator) * editRateDenominator(editRate_) !=
          uint64_t(editRateNumerator(editRate_)) * s.frameRateDenominator)
    throw WrapError(frame.offset,
                    "AVC-Intra timed at " + std::to_string(s.frameRateNumerator) + "/" +
                        std::to_string(s.frameRateDenominator) +
                        " frames a second by its sequence parameter set, against the edit rate " +
                        editRateText(editRate_));
}

void MWEssenceCheck::checkMPEG2(const MWFrame& frame) {
  const MXPictureCoding& pc = *type_.coding;
  // sequence_ lives on between calls, so a picture without a sequence header of its own is judged
  // by the last one seen.
  const MWMPEG2Picture picture = scanMPEG2Frame(frame.bytes.data(), frame.bytes.size(), sequence_);
  if (!sequence_.seen) throw WrapError(frame.offset, "MPEG-2 picture without a sequence header");
  // The first 4:3 or 16:9 declaration sticks. Other codes leave aspect_ at 0, so a later frame can
  // still set it.
  if (aspect_ == 0) aspect_ = sequence_.aspect == 2 ? kAspect4x3 : sequence_.aspect == 3 ? kAspect16x9 : 0;
  const uint32_t chroma = pc.verticalSubsampling == 2 ? 1 : pc.horizontalSubsampling == 2 ? 2 : 3;
  // The coded raster lies between the displayed and the stored one (D-10
  // codes the stored lines, long GOP the displayed ones).
  const bool widthFits = sequence_.width >= pc.displayWidth && sequence_.width <= pc.storedWidth;
  // For a type of 1080 displayed and 1088 stored lines, say, both 1080 and 1088 fit, but 1090 does
  // not.
  const bool heightFits = sequence_.height >= type_.displayLines() && sequence_.height <= type_.storedLines();
  if (!widthFits || !heightFits || sequence_.chromaFormat != chroma) {
    // A dimension is printed as a range only where the two limits differ, as in "1920x1080-1088".
    const std::string widths = pc.displayWidth == pc.storedWidth
                                   ? std::to_string(pc.storedWidth)
                                   : std::to_string(pc.displayWidth) + "-" + std::to_string(pc.storedWidth);
    const std::string heights =
        type_.displayLines() == type_.storedLines()
            ? std::to_string(type_.storedLines())
            : std::to_string(type_.displayLines()) + "-" + std::to_string(type_.storedLines());
    refuse(frame.offset,
           "MPEG-2 video of " + raster(sequence_.width, sequence_.height) + " " +
               chromaText(sequence_.chromaFormat),
           widths + "x" + heights + " " + type_.sampling());
  }
  // A file whose edit rate is not the essence's own plays it too fast or too
  // slow, as for AVC-Intra; the "any rate" long-GOP types too.
  uint32_t rateNumerator = 0, rateDenominator = 0;
  // Runs even when the edit rate is not known yet, so a code without a rate is refused either way.
  if (!mpeg2FrameRate(sequence_, &rateNumerator, &rateDenominator))
    throw WrapError(frame.offset, "MPEG-2 sequence header with frame_rate_code " +
                                      std::to_string(sequence_.frameRateCode) +
                                      ", which names no frame rate");
  // Cross-multiplied to compare the fractions exactly, in 64 bits so that the products cannot
  // overflow. 30000/1001 against 30/1 gives 30000 and 30030, a mismatch, while 50/2 would equal
  // 25/1.
  if (editRate_ != 0 && uint64_t(rateNumerator) * editRateDenominator(editRate_) !=
                            uint64_t(editRateNumerator(editRate_)) * rateDenominator)
    throw WrapError(frame.offset, "MPEG-2 timed at " + std::to_string(rateNumerator) + "/" +
                                      std::to_string(rateDenominator) +
                                      " frames a second by its sequence header, against the edit rate " +
                                      editRateText(editRate_));
  // The descriptor states the type's frame layout: separate fields take an
  // interlaced sequence, full frames progressive pictures (an interlaced
  // sequence of progressive frames, as 1080p long GOP is coded, fits).
  if (pc.frameLayout == 1 && sequence_.progressive)
    refuse(frame.offset, "progressive MPEG-2 video (progressive_sequence 1)", "interlaced video");
  if (pc.frameLayout == 0 && !picture.progressiveFrame)
    refuse(frame.offset, "an interlaced MPEG-2 picture (progressive_frame 0)", "progressive frames");
  // A frame coded as field pictures is a top and a bottom field; a field
  // alone (or two of one parity) would be wrapped as a frame of its own.
  if (picture.structure == 0)
    throw WrapError(frame.offset, "an MPEG-2 picture of picture_structure 0, which is reserved");
  // Structure 3 is a whole frame. Top is 1 and bottom 2, so 3 minus the first field's structure is
  // the opposite parity: after a top field, 3 - 1 = 2 is required.
  if (picture.structure != 3 && (picture.pictures != 2 || picture.secondStructure != 3 - picture.structure))
    throw WrapError(frame.offset, std::string("an MPEG-2 ") + (picture.structure == 1 ? "top" : "bottom") +
                                      " field picture without a " +
                                      (picture.structure == 1 ? "bottom" : "top") + " field after it");
  // The splitter calls its last frame complete once it holds a picture header, so input that
  // breaks off inside a picture is caught here, by its slices not reaching the last macroblock
  // row. The error offset is the end of the frame, where the data stops.
  const uint32_t rows = picture.rows(sequence_);
  if (picture.lastSliceRow < rows)
    throw WrapError(frame.offset + frame.bytes.size(),
                    "truncated MPEG-2 picture (from byte " + std::to_string(frame.offset) +
                        "): its slices end at macroblock row " + std::to_string(picture.lastSliceRow) +
                        " of " + std::to_string(rows));
  // The file's index gives each long-GOP picture its display position in
  // its GOP, which starts at an I picture with a sequence header in front.
  if (pc.frameBytes == 0 && (type_.row->flags & kFlagLongGOP)) {
    MXPictureInfo info;
    readPictureInfo(frame.bytes.data(), frame.bytes.size(), info);
    const std::string position =
        "an MPEG-2 picture of temporal_reference " + std::to_string(info.temporalReference);
    // displayOrder_ carries the positions taken in the current GOP from one call to the next, so
    // each frame must pass through here once. The first case needs no break because refuse does
    // not return.
    switch (displayOrder_.take(info.flags, info.temporalReference)) {
      case MXDisplayOrder::Result::kBeyond: refuse(frame.offset, position, "GOPs of at most 31 pictures");
      case MXDisplayOrder::Result::kUsed:
        throw WrapError(frame.offset, position +
                                          ", which an earlier picture of its GOP has (a GOP starts at an I "
                                          "picture with a sequence header in front)");
      case MXDisplayOrder::Result::kTaken: break;
    }
  }
  if (pc.frameBytes != 0) {  // D-10: I pictures of at most the constant frame size
    if (picture.codingType != 1) refuse(frame.offset, pictureTypeText(picture.codingType), "I pictures only");
    // codingType covers the first picture only, so the second field needs a test of its own.
    if (picture.pictures == 2 && picture.secondCodingType != 1)
      refuse(frame.offset, std::string("a second field of ") + pictureTypeText(picture.secondCodingType),
             "I pictures only");
    // What counts is where the picture ends, not the size of the frame; a shorter picture passes.
    if (picture.end > pc.frameBytes)
      refuse(frame.offset, "an MPEG-2 picture of " + std::to_string(picture.end) + " bytes",
             "at most " + std::to_string(pc.frameBytes) + " bytes a frame");
  }
}

void MWEssenceCheck::checkDIF(const MWFrame& frame) {
  const MWDIFSystem s = readDIFSystem(frame.bytes.data(), frame.bytes.size());
  const MWRowDIFSystem& want = type_.difSystem;
  if (!s.valid) throw WrapError(frame.offset, "DIF frame does not start with a header block");
  // Negative stype and sourceFiftyHz mean that the frame does not state them, and they are then
  // not held against it. Without the sign test an stype of -1 would turn into 4294967295 and match
  // no type.
  const bool fits = s.fiftyHz == want.fiftyHz && s.apt == want.apt &&
                    (s.stype < 0 || uint32_t(s.stype) == want.stype) &&
                    (s.sourceFiftyHz < 0 || (s.sourceFiftyHz == 1) == want.fiftyHz);
  if (!fits)
    refuse(frame.offset, "DIF frames of a " + difSystemText(s.fiftyHz, s.apt, s.stype) + " system",
           difSystemText(want.fiftyHz, want.apt, int(want.stype)));
  // Set only after the system fits, and only once. Display codes other than 0 and 2 leave the
  // ratio undeclared for a later frame to fill in.
  if (aspect_ == 0) aspect_ = s.display == 0 ? kAspect4x3 : s.display == 2 ? kAspect16x9 : 0;
}

}  // namespace MXWrap
