/*
 * Answers the writer's questions about a track's essence and turns the answers into descriptor
 * properties for the MXF header. A media stores few values of its own: labels, byte counts and
 * keys are worked out at each call from the track's movie description, so they follow later
 * changes to it or to the track's edit rate. Picture answers rest on the file type row and the
 * picture coding, sound answers mainly on the wrapping kind. The fill methods build value objects
 * and hand them to the set through put or putLabel. The clone methods register the copy with the
 * target track, which then owns it.
 */
#include "mxf_writer/MMMedia.h"

#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"
#include "mxf_writer/MXElementSizes.h"
#include "mxf_writer/MXMovieDesc.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXF {

// getDescriptorKey returns the addresses of these keys, so they must live as long as the program
// does.
const MXSetKey16 kGenericSoundDescriptorKey = descriptorSetKey(0x42);
const MXSetKey16 kAES3DescriptorKey = descriptorSetKey(0x47);
const MXSetKey16 kWaveDescriptorKey = descriptorSetKey(0x48);

namespace {

// The two container labels differ in the fifteenth byte alone: 03 for frame wrapping, 04 for clip
// wrapping.
const char* const kFrameWrappedSoundContainer = "06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.03.00";
const char* const kClipWrappedSoundContainer = "06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.04.00";
const char* const kSoundEssenceCoding = "06.0E.2B.34.04.01.01.01.04.02.02.01.7F.00.00.00";
// Sampling rate of the sound descriptors. fillDescriptor also uses a literal 48000 for the bytes
// per second, so the two must change together.
constexpr uint32_t kAudioRate = packEditRate(48000, 1);

// Adds a property under the label of its static local tag.
void put(MXKLV& set, uint16_t tag, MXObject* value) {
  MXKey16 label;
  if (!labelForStaticTag(tag, &label)) {
    // Callers hand the value over for good, so nothing else would free it once the exception
    // leaves here.
    delete value;
    throw ZW::ZWError("MM_fD", "Unknown local tag");
  }
  set.setObjectOwned(label, value);
}

// Takes the label directly, so there is no tag lookup that could fail. The value passes to the set
// as in put.
void putLabel(MXKLV& set, MXLabel label, MXObject* value) {
  set.setObjectOwned(MXKey16(kMXUL, label), value);
}

// These helpers return a new object that has no owner yet; pass it on to put, putLabel or an array
// at once.
MXObject* u8(int64_t v) { return new MXSimpleType(kMXUInt8, v); }
MXObject* u16(int64_t v) { return new MXSimpleType(kMXUInt16, v); }
MXObject* i16(int64_t v) { return new MXSimpleType(kMXInt16, v); }
MXObject* u32(int64_t v) { return new MXSimpleType(kMXUInt32, v); }
MXObject* i32(int64_t v) { return new MXSimpleType(kMXInt32, v); }
MXObject* boolean(bool v) { return new MXSimpleType(kMXBoolean, v ? 1 : 0); }
MXObject* length(int64_t v) { return new MXSimpleType(kMXLength, v); }
MXObject* ul(const std::string& dotted) { return new MXKey16(kMXUL, dotted.c_str()); }

// MPEG-2 Video Descriptor values by picture coding row.
struct MPEG2Entry {
  uint32_t row;
  uint8_t contentType;
  uint16_t maxGOP, bCount;
  uint32_t bitRate;
  uint8_t profileAndLevel;
};

// Each row number occurs once, so the order of entries is free. A row that is not listed gets no
// MPEG-2 items. Rows 0 to 5 have a GOP length of 1 and no B pictures.
const MPEG2Entry kMPEG2Entries[] = {
    {0, 2, 1, 0, 50000000, 0x85},   {1, 2, 1, 0, 50000000, 0x85},   {2, 2, 1, 0, 40000000, 0x85},
    {3, 2, 1, 0, 40000000, 0x85},   {4, 2, 1, 0, 30000000, 0x85},   {5, 2, 1, 0, 30000000, 0x85},
    {39, 1, 12, 2, 50000000, 0x82}, {40, 1, 12, 2, 50000000, 0x82}, {41, 2, 15, 2, 50000000, 0x82},
    {43, 2, 15, 2, 50000000, 0x82}, {42, 2, 12, 2, 50000000, 0x82}, {44, 1, 15, 2, 50000000, 0x82},
    {45, 1, 15, 2, 50000000, 0x82}, {46, 1, 15, 2, 50000000, 0x82}, {50, 2, 12, 2, 35000000, 0x44},
    {51, 2, 15, 2, 35000000, 0x44}, {47, 2, 15, 2, 35000000, 0x44}, {48, 2, 15, 2, 35000000, 0x44},
    {49, 2, 15, 2, 35000000, 0x44}, {52, 2, 18, 2, 35000000, 0x44}, {53, 2, 18, 2, 35000000, 0x44},
    {54, 2, 12, 2, 25000000, 0x46}, {55, 2, 15, 2, 25000000, 0x46}};

// MPEG-2 Video Descriptor items (no static tags).
constexpr MXLabel mpegItem(uint8_t n) {
  // The item number lands in bits 16 to 23 of the second half: item 0x08 gives 0x0401060201080000.
  return Labels::item(0x05, 0x0401060201000000ull | uint64_t(n) << 16);
}

// JPEG 2000 capabilities and raster by picture coding row.
struct JPEG2000Entry {
  uint32_t rows[3];  // 0 ends the list
  uint16_t rsiz;
  uint32_t width, height;
};

// A picture coding row occurs in one entry at most, so the first match is the full answer.
const JPEG2000Entry kJPEG2000Entries[] = {
    {{56, 61, 0}, 0x0101, 1280, 720},  {{57, 62, 0}, 0x0102, 1280, 720},   {{58, 63, 0}, 0x0104, 1280, 720},
    {{59, 60, 64}, 0x0307, 1280, 720}, {{65, 68, 0}, 0x0102, 1920, 540},   {{66, 69, 0}, 0x0104, 1920, 540},
    {{67, 70, 0}, 0x0307, 1920, 540},  {{71, 76, 0}, 0x0102, 1920, 1080},  {{72, 77, 0}, 0x0104, 1920, 1080},
    {{73, 78, 0}, 0x0105, 1920, 1080}, {{74, 75, 79}, 0x0307, 1920, 1080}, {{80, 86, 0}, 0x0412, 2048, 1080},
    {{81, 87, 0}, 0x0413, 2048, 1080}, {{82, 88, 0}, 0x0424, 2048, 1080},  {{83, 89, 0}, 0x0425, 2048, 1080},
    {{84, 90, 0}, 0x0435, 2048, 1080}, {{85, 91, 0}, 0x0700, 2048, 1080},  {{92, 94, 0}, 0x0535, 3840, 2160},
    {{93, 95, 0}, 0x0700, 3840, 2160}, {{96, 99, 0}, 0x0535, 4096, 2160},  {{97, 100, 0}, 0x0537, 4096, 2160},
    {{98, 101, 0}, 0x0700, 4096, 2160}};

// JPEG 2000 sub-descriptor items (no static tags).
constexpr MXLabel j2kItem(uint8_t n) { return Labels::item(0x0a, 0x0401060300000000ull | uint64_t(n) << 24); }

}  // namespace

// ---- plain source ----

MMMedia* MMSourceMedia::clone(MMTrack* track) const {
  // The track owns the copy after adoptMedia; the returned pointer is for use and must not be
  // deleted.
  auto* m = new MMSourceMedia(track, sourceUMID_, duration_);
  track->adoptMedia(m);
  return m;
}

// ---- picture ----

MMMedia* MMPictureMedia::clone(MMTrack* track) const {
  auto* m = new MMPictureMedia(track, sourceUMID_, duration_, aspectRatio_);
  track->adoptMedia(m);
  return m;
}

uint32_t MMPictureMedia::getHeaderBytes() const {
  const MXPictureCoding* pc = track_->getDescription()->getPictureCoding();
  return pc ? pc->headerBytes : 0;
}

// The pointer refers to the string inside the file type row and is valid only while that row
// exists. A track whose essence is not in this file gets null even when the row is known.
const char* MMPictureMedia::getContainerLabel() const {
  const MXFileTypeRow* row = track_->getDescription()->getFileTypeRow();
  return row && track_->isEssenceTrack() ? row->containerLabel.c_str() : nullptr;
}

// Zero stands for both an unknown picture coding and a track that carries no essence here.
uint32_t MMPictureMedia::getEditUnitBytes() const {
  const MXPictureCoding* pc = track_->getDescription()->getPictureCoding();
  return pc && track_->isEssenceTrack() ? pc->frameBytes : 0;
}

uint32_t MMPictureMedia::getElementBytes() const {
  const MXMovieDesc& d = *track_->getDescription();
  // The leading false marks a picture element; the sound version passes true and no header bytes.
  return elementBytes({false, getEditUnitBytes(), getHeaderBytes(), d.getWrappingKind(), d.getKagSize(),
                       (d.getFileTypeFlags() & kFlagSystemItem) != 0, track_->getEditRate()});
}

const MXSetKey16* MMPictureMedia::getDescriptorKey() const {
  const MXFileTypeRow* row = track_->getDescription()->getFileTypeRow();
  return row ? row->descriptorKey : nullptr;
}

void MMPictureMedia::fillDescriptor(MXKLV& set) const {
  const MXMovieDesc& d = *track_->getDescription();
  const uint32_t wk = d.getWrappingKind();
  // Written ahead of the row check below, so a clip-wrapped file of unknown type still gets its
  // duration.
  if (wk == kWrappingOPAtomClip) put(set, 0x3002, length(duration_));
  const MXFileTypeRow* row = d.getFileTypeRow();
  const MXPictureCoding* pc = d.getPictureCoding();
  if (!row || !pc) return;
  const uint32_t flags = row->flags;
  const uint32_t ft = d.getFileType();
  // From here on the flags decide whether a property is present at all. Several flagged properties
  // have the fixed value 0, which still differs from leaving them out.
  if (flags & kFlagSignalStandard) put(set, 0x3215, u8(pc->signalStandard));
  put(set, 0x320C, u8(pc->frameLayout));
  put(set, 0x3203, u32(pc->storedWidth));
  put(set, 0x3202, u32(pc->storedHeight));
  if (flags & kFlagStoredF2Offset) put(set, 0x3216, i32(0));
  if (flags & kFlagSampledSize) {
    put(set, 0x3205, u32(pc->sampledWidth));
    put(set, 0x3204, u32(pc->sampledHeight));
  }
  if (flags & kFlagSampledOffset) {
    put(set, 0x3206, i32(0));
    put(set, 0x3207, i32(0));
  }
  if (flags & kFlagDisplaySize) {
    put(set, 0x3208, u32(pc->displayHeight));
    put(set, 0x3209, u32(pc->displayWidth));
  }
  if (flags & kFlagDisplayOffset) {
    put(set, 0x320A, i32(pc->displayXOffset));
    put(set, 0x320B, i32(pc->displayYOffset));
    put(set, 0x3217, i32(0));
  }
  put(set, 0x320E, new MXRatio(aspectRatio_));
  // Both line numbers are written whatever the frame layout is, so the array has two entries in
  // every case.
  auto* lineMap = new MXArray(kMXArray);
  lineMap->addObject(i32(pc->lineMap[0]));
  lineMap->addObject(i32(pc->lineMap[1]));
  put(set, 0x320D, lineMap);
  // File types 242 to 271 get no transfer label; the others take it from the picture coding.
  if (ft < 242 || ft > 271) put(set, 0x3210, ul(pc->gammaLabel()));
  if (flags & kFlagImageOffsets) {
    put(set, 0x3211, u32(0));
    put(set, 0x3213, u32(0));
    put(set, 0x3214, u32(0));
  }
  if (wk != kWrappingOPAtomClip) put(set, 0x3212, u8(1));
  put(set, 0x3201, ul(row->pictureCodingLabel));
  put(set, 0x3301, u32(pc->componentDepth));
  put(set, 0x3302, u32(pc->horizontalSubsampling));
  put(set, 0x3308, u32(pc->verticalSubsampling));
  if (flags & kFlagColorSiting) put(set, 0x3303, u8(pc->colorSiting));
  if (flags & kFlagReversedByteOrder) put(set, 0x330B, boolean(false));
  if (flags & kFlagPaddingBits) put(set, 0x3307, i16(0));
  // Clip-wrapped OP-Atom files leave out the reference levels and the colour range.
  if (wk != kWrappingOPAtomClip) {
    put(set, 0x3304, u32(pc->blackRefLevel));
    put(set, 0x3305, u32(pc->whiteRefLevel));
    put(set, 0x3306, u32(pc->colorRange));
  }
  if (flags & kFlagLongGOP) {
    for (const MPEG2Entry& e : kMPEG2Entries) {
      // For row 50 the loop writes content type 2, GOP length 12, two B pictures, 35000000 bits
      // per second and level byte 0x44.
      if (e.row != row->pictureCodingRow) continue;
      // True for rows 0 to 5, where every GOP is a single picture, so the constant, closed and
      // identical GOP statements all hold.
      const bool d10 = e.row < 6;
      putLabel(set, mpegItem(0x02), boolean(false));  // Single Sequence
      putLabel(set, mpegItem(0x03), boolean(d10));    // Constant B Frames
      putLabel(set, mpegItem(0x04), u8(e.contentType));
      putLabel(set, mpegItem(0x05), boolean(false));  // Low Delay
      putLabel(set, mpegItem(0x06), boolean(d10));    // Closed GOP
      putLabel(set, mpegItem(0x07), boolean(d10));    // Identical GOP
      putLabel(set, mpegItem(0x08), u16(e.maxGOP));
      putLabel(set, mpegItem(0x09), u16(e.bCount));
      putLabel(set, mpegItem(0x0b), u32(e.bitRate));
      putLabel(set, mpegItem(0x0a), u8(e.profileAndLevel));
      break;
    }
  }
}

void MMPictureMedia::fillJPEG2000SubDescriptor(MXKLV& set) const {
  const MXMovieDesc& d = *track_->getDescription();
  if (d.getFileType() < 100 || d.getFileType() > 235) return;
  const MXPictureCoding* pc = d.getPictureCoding();
  if (!pc) return;
  const uint32_t row = d.getPictureCodingRow();
  for (const JPEG2000Entry& e : kJPEG2000Entries) {
    bool match = false;
    // The zero test keeps the padding in the row lists from matching picture coding row 0.
    for (uint32_t r : e.rows) match = match || (r != 0 && r == row);
    if (!match) continue;
    putLabel(set, j2kItem(0x01), u16(e.rsiz));
    const uint32_t values[8] = {e.width, e.height, 0, 0,
                                e.width, e.height, 0, 0};  // X/Ysiz, offsets, tiles, tile offsets
    // Items 0x02 to 0x09 take the eight values in order. The tile size repeats the image size with
    // zero offsets, which describes one tile covering the whole picture.
    for (uint8_t i = 0; i < 8; ++i) putLabel(set, j2kItem(static_cast<uint8_t>(0x02 + i)), u32(values[i]));
    // The component count must equal the number of entries added to the sizing array below.
    putLabel(set, j2kItem(0x0a), u16(3));
    auto* sizing = new MXArray(kMXArray);
    const auto depth = static_cast<uint8_t>(pc->componentDepth);
    // The first component is at full resolution and the other two use the coding's subsampling:
    // with 2 horizontal and 1 vertical the entries are 1,1 then 2,1 and 2,1.
    sizing->addObject(new MXPictureComponentSizing(depth, false, 1, 1));
    for (int i = 0; i < 2; ++i)
      sizing->addObject(new MXPictureComponentSizing(depth, false,
                                                     static_cast<uint8_t>(pc->horizontalSubsampling),
                                                     static_cast<uint8_t>(pc->verticalSubsampling)));
    putLabel(set, j2kItem(0x0b), sizing);
    return;
  }
}

// ---- sound ----

MMMedia* MMSoundMedia::clone(MMTrack* track) const {
  auto* m = new MMSoundMedia(track, sourceUMID_, duration_, channelCount_, bitsPerSample_);
  track->adoptMedia(m);
  return m;
}

const char* MMSoundMedia::getContainerLabel() const {
  const MXMovieDesc& d = *track_->getDescription();
  switch (d.getWrappingKind()) {
    case kWrappingFrame: return kFrameWrappedSoundContainer;
    case kWrappingOPAtomClip: return kClipWrappedSoundContainer;
    case kWrappingD10: {
      // D-10 picture and sound share one container, so the label is the picture's. It is null if
      // there is no picture track or that track has no essence media.
      const MMTrack* picture = d.getTrack(d.getPictureTrackIndex());
      const MMMedia* m = picture ? picture->getEssenceMedia() : nullptr;
      return m ? m->getContainerLabel() : nullptr;
    }
    default: return nullptr;
  }
}

// The size depends on the track's edit rate as well as on channels and bits, so setEditRate
// changes the answer.
uint32_t MMSoundMedia::getEditUnitBytes() const {
  return soundEditUnitBytes(track_->getDescription()->getWrappingKind(), track_->getEditRate(), channelCount_,
                            bitsPerSample_);
}

uint32_t MMSoundMedia::getElementBytes() const {
  const MXMovieDesc& d = *track_->getDescription();
  return elementBytes({true, getEditUnitBytes(), 0, d.getWrappingKind(), d.getKagSize(),
                       (d.getFileTypeFlags() & kFlagSystemItem) != 0, track_->getEditRate()});
}

const MXSetKey16* MMSoundMedia::getDescriptorKey() const {
  const MXMovieDesc& d = *track_->getDescription();
  switch (d.getWrappingKind()) {
    case kWrappingD10: return &kGenericSoundDescriptorKey;
    case kWrappingOPAtomClip: return &kAES3DescriptorKey;
    // File type 240 is the one frame-wrapped type described by the Wave set.
    case kWrappingFrame: return d.getFileType() == 240 ? &kWaveDescriptorKey : &kAES3DescriptorKey;
    // getContainerLabel answers null for such a kind, but here the caller gets an exception, never
    // a null key.
    default: throw ZW::ZWError("MM_SM_gDK", "Unknown container type");
  }
}

void MMSoundMedia::fillDescriptor(MXKLV& set) const {
  const uint32_t wk = track_->getDescription()->getWrappingKind();
  if (wk == kWrappingOPAtomClip) put(set, 0x3002, length(duration_));
  // This is the audio sampling rate, not the edit rate of the track.
  put(set, 0x3D03, new MXRatio(kAudioRate));
  put(set, 0x3D02, boolean(true));
  put(set, 0x3D07, u32(channelCount_));
  put(set, 0x3D01, u32(bitsPerSample_));
  if (wk == kWrappingFrame) {
    put(set, 0x3D06, ul(kSoundEssenceCoding));
    put(set, 0x3005, ul(kSoundEssenceCoding));
  }
  if (wk == kWrappingFrame || wk == kWrappingOPAtomClip) {
    // Bytes of one sample across all channels: 24 bits and 2 channels give 3 * 2 = 6, and 6 *
    // 48000 = 288000 bytes per second. D-10 sound, which uses the generic descriptor, gets neither
    // property.
    const uint32_t blockAlign = bitsPerSample_ / 8 * channelCount_;
    put(set, 0x3D0A, u16(blockAlign));
    // The 64-bit factor keeps the product from wrapping before it is stored.
    put(set, 0x3D09, u32(uint64_t(blockAlign) * 48000));
  }
}

// ---- timecode ----

MMMedia* MMSegmentMedia::clone(MMTrack* track) const {
  auto* m = new MMSegmentMedia(track, duration_);
  track->adoptMedia(m);
  return m;
}

MMMedia* MMTimecodeMedia::clone(MMTrack* track) const {
  auto* m = new MMTimecodeMedia(track, duration_, start_, roundedRate_, dropFrame_);
  track->adoptMedia(m);
  return m;
}

// A timecode track stands for the system item, so it has a size only when the file type includes
// one.
uint32_t MMTimecodeMedia::getEditUnitBytes() const {
  return (track_->getDescription()->getFileTypeFlags() & kFlagSystemItem) ? kSystemMetadataPackBytes : 0;
}

uint32_t MMTimecodeMedia::getElementBytes() const {
  return (track_->getDescription()->getFileTypeFlags() & kFlagSystemItem) ? kSystemItemBytes : 0;
}

}  // namespace MXF
