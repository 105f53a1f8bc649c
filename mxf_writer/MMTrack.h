// A track of a movie description: its kind, position and edit rate, and the
// media that say what its essence is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mxf/core/MXKey.h"

namespace MXF {

class MXMovieDesc;
class MMMedia;
class MMSourceMedia;

// Track kinds of a movie description.
enum MMTrackKind : uint32_t {
  kTrackPlaceholder = 0,
  kTrackTimecode = 1,
  kTrackPicture = 2,
  kTrackSound = 3,
  kTrackSegmentation = 4,
  kTrackData = 5,
};

class MMTrack {
 public:
  MMTrack(MXMovieDesc* description, uint32_t kind, uint32_t index, uint32_t editRate);
  // Copies the source onto another description, cloning each media.
  MMTrack(MXMovieDesc* description, const MMTrack& source);
  ~MMTrack();
  MMTrack(const MMTrack&) = delete;
  MMTrack& operator=(const MMTrack&) = delete;

  MXMovieDesc* getDescription() const { return description_; }
  uint32_t getKind() const { return kind_; }
  void setKind(uint32_t kind) { kind_ = kind; }
  uint32_t getEditRate() const { return editRate_; }
  void setEditRate(uint32_t rate) { editRate_ = rate; }
  size_t getMediaCount() const { return media_.size(); }
  MMMedia* getMedia(size_t index) const { return index < media_.size() ? media_[index].get() : nullptr; }

  bool isTimecode() const { return kind_ == kTrackTimecode; }
  bool isPicture() const { return kind_ == kTrackPicture; }
  bool isSound() const { return kind_ == kTrackSound; }
  bool isPictureOrSound() const { return isPicture() || isSound(); }
  bool isSegmentation() const { return kind_ == kTrackSegmentation; }

  bool isEssenceTrack() const;
  MMMedia* getEssenceMedia() const;
  int64_t getDuration() const;
  int64_t getEssenceDuration() const;
  uint32_t countSoundTracksBefore() const;
  uint32_t countEssenceSoundTracksBefore() const;
  // Track number of the track's essence element in a content package: item
  // type, element count, element type, element number (SMPTE 379M).
  uint32_t getElementNumber() const;
  // The data definition label of the kind; null for placeholders and unknown kinds.
  const MXLabel* getDataDefinition() const;

  // Media creation; each does nothing on a track of another kind.
  void addTimecodeMedia(int64_t duration, int64_t start, uint16_t roundedRate, uint8_t dropFrame);
  void addPictureMedia(const MXKey& sourceUMID, int64_t duration, uint32_t aspectRatio);
  void addSoundMedia(const MXKey& sourceUMID, int64_t duration, uint32_t channelCount,
                     uint32_t bitsPerSample);
  // On a segmentation track: a programme part, and the gap between parts (a
  // source media without source, written as a filler).
  void addSegmentMedia(int64_t duration);
  void addGapMedia(int64_t duration);

  // Appends a media the track takes ownership of (used by the media's clone).
  void adoptMedia(MMMedia* media);

 private:
  bool carriesSourceUMID(const MMSourceMedia& media) const;

  MXMovieDesc* description_;
  uint32_t kind_;
  uint32_t index_;
  uint32_t editRate_;
  std::vector<std::unique_ptr<MMMedia>> media_;
};

}  // namespace MXF
