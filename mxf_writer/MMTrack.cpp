/*
 * Holds a track's kind, edit rate and media, and works out from them whether its essence is in the
 * file, how long it lasts and which element number it gets. A picture or sound media belongs to
 * this file when its source UMID equals that of the description; most answers rest on that
 * comparison. The counting methods look at the other tracks through the description, so they
 * depend on the track's index matching its place there.
 */
#include "mxf_writer/MMTrack.h"

#include "mxf/core/MXLabels.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXMovieDesc.h"

namespace MXF {

MMTrack::MMTrack(MXMovieDesc* description, uint32_t kind, uint32_t index, uint32_t editRate)
    : description_(description), kind_(kind), index_(index), editRate_(editRate) {}

MMTrack::MMTrack(MXMovieDesc* description, const MMTrack& source)
    : description_(description), kind_(source.kind_), index_(source.index_), editRate_(source.editRate_) {
  // Each clone adds itself to this track through adoptMedia, so the result is ignored; storing it
  // again would give the media two owners. The order of the media is kept.
  for (const auto& m : source.media_) m->clone(this);
}

// Defined here because destroying the media needs the full MMMedia class, which the header only
// declares.
MMTrack::~MMTrack() = default;

// The pointer must come from new, be non-null and have no other owner.
void MMTrack::adoptMedia(MMMedia* media) { media_.emplace_back(media); }

bool MMTrack::carriesSourceUMID(const MMSourceMedia& media) const {
  return media.sourceUMID().isEqual(description_->getSourceUMID());
}

bool MMTrack::isEssenceTrack() const {
  // In D-10 files timecode, picture and sound tracks count without a UMID check. The range test
  // relies on their kinds being the consecutive values 1 to 3.
  if (description_->getWrappingKind() == kWrappingD10) return kind_ >= kTrackTimecode && kind_ <= kTrackSound;
  if (!isPictureOrSound() || !description_->hasSourceUMID()) return false;
  for (const auto& m : media_) {
    const auto* source = dynamic_cast<const MMSourceMedia*>(m.get());
    if (source && carriesSourceUMID(*source)) return true;
  }
  return false;
}

// For picture and sound this is the first media with the file's UMID. The D-10 rule of
// isEssenceTrack is not applied, so an essence track can still get null here.
MMMedia* MMTrack::getEssenceMedia() const {
  if (isTimecode()) return media_.empty() ? nullptr : media_.front().get();
  if (!isPictureOrSound()) return nullptr;
  for (const auto& m : media_) {
    auto* source = dynamic_cast<MMSourceMedia*>(m.get());
    if (source && carriesSourceUMID(*source)) return source;
  }
  return nullptr;
}

namespace {

// Durations add up after the last unknown one (-1); -1 when there are none.
struct DurationSum {
  int64_t total = -1;
  // Durations 10, -1, 5, 7 run through 10, -1, 5 and end at 12.
  void add(int64_t d) { total = d == -1 ? -1 : d + (total == -1 ? 0 : total); }
};

}  // namespace

int64_t MMTrack::getDuration() const {
  DurationSum sum;
  for (const auto& m : media_) sum.add(m->getDuration());
  return sum.total;
}

int64_t MMTrack::getEssenceDuration() const {
  // Data tracks never pass isEssenceTrack, so they are let through by kind.
  if (!isEssenceTrack() && kind_ != kTrackData) return -1;
  DurationSum sum;
  for (const auto& m : media_) {
    // Timecode media are not source media and are skipped, so a D-10 timecode track yields -1.
    const auto* source = dynamic_cast<const MMSourceMedia*>(m.get());
    if (source && carriesSourceUMID(*source)) sum.add(m->getDuration());
  }
  return sum.total;
}

uint32_t MMTrack::countSoundTracksBefore() const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < index_; ++i) {
    const MMTrack* t = description_->getTrack(i);
    if (t && t->isSound()) ++n;
  }
  return n;
}

uint32_t MMTrack::countEssenceSoundTracksBefore() const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < index_; ++i) {
    const MMTrack* t = description_->getTrack(i);
    if (t && t->isSound() && t->isEssenceTrack()) ++n;
  }
  return n;
}

uint32_t MMTrack::getElementNumber() const {
  const uint32_t wk = description_->getWrappingKind();
  if (kind_ == kTrackPicture || kind_ == kTrackData) {
    if (wk == kWrappingD10) return 0x05010100;
    if (wk == kWrappingOPAtomClip) return 0x18010201;
    if (wk != kWrappingFrame) return 0;
    const uint32_t ft = description_->getFileType(), flags = description_->getFileTypeFlags();
    // The MPEG test comes first and wins if the JPEG 2000 flag is set as well.
    if ((ft >= 39 && ft <= 44) || ft == 236 || ft == 237 || (flags & (kFlagLongGOP | kFlagMPEGElementKey)))
      return 0x15010500;
    return (flags & kFlagJPEG2000ElementKey) ? 0x15010800 : 0x18010100;
  }
  if (kind_ == kTrackSound) {
    if (wk == kWrappingD10) return 0x06011000;
    if (wk == kWrappingOPAtomClip) return 0x16010401;
    if (wk != kWrappingFrame) return 0;
    // With four sound tracks, the second essence track gets 0x16000300 | 4 << 16 | 1 = 0x16040301.
    // Numbers start at 0, and the masks keep each count within its own byte.
    return 0x16000300 | (description_->countSoundTracks() & 0xFF) << 16 |
           (countEssenceSoundTracksBefore() & 0xFF);
  }
  return 0;
}

const MXLabel* MMTrack::getDataDefinition() const {
  switch (kind_) {
    case kTrackTimecode: return &Labels::kTimecodeDataDef;
    case kTrackPicture: return &Labels::kPictureDataDef;
    case kTrackSound: return &Labels::kSoundDataDef;
    case kTrackSegmentation: return &Labels::kDescriptiveDataDef;
    case kTrackData: return &Labels::kDataDataDef;
    default: return nullptr;
  }
}

void MMTrack::addTimecodeMedia(int64_t duration, int64_t start, uint16_t roundedRate, uint8_t dropFrame) {
  if (isTimecode()) adoptMedia(new MMTimecodeMedia(this, duration, start, roundedRate, dropFrame));
}

void MMTrack::addPictureMedia(const MXKey& sourceUMID, int64_t duration, uint32_t aspectRatio) {
  if (isPicture()) adoptMedia(new MMPictureMedia(this, sourceUMID, duration, aspectRatio));
}

void MMTrack::addSoundMedia(const MXKey& sourceUMID, int64_t duration, uint32_t channelCount,
                            uint32_t bitsPerSample) {
  if (isSound()) adoptMedia(new MMSoundMedia(this, sourceUMID, duration, channelCount, bitsPerSample));
}

void MMTrack::addSegmentMedia(int64_t duration) {
  if (isSegmentation()) adoptMedia(new MMSegmentMedia(this, duration));
}

void MMTrack::addGapMedia(int64_t duration) {
  // A plain source media reports kMediaSource, which tells a gap from a programme part.
  if (isSegmentation()) adoptMedia(new MMSourceMedia(this, MXKey(kMXUMID), duration));
}

}  // namespace MXF
