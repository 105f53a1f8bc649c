// The writer's media: what a track's essence is. Each answers the writer's
// questions (container label, bytes per edit unit and per content package,
// descriptor set) and fills its descriptor set.
#pragma once

#include <cstdint>

#include "mxf/core/MXKey.h"
#include "mxf_writer/MXFileTypeTable.h"

namespace MXF {

class MMTrack;
class MXKLV;

// Sound descriptor set keys.
extern const MXSetKey16 kGenericSoundDescriptorKey;  // 06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.42.00
extern const MXSetKey16 kAES3DescriptorKey;          // ...01.01.47.00
extern const MXSetKey16 kWaveDescriptorKey;          // ...01.01.48.00

// Media kinds answered by getKind.
enum MMMediaKind : uint32_t {
  kMediaTimecode = 1,
  kMediaPicture = 2,
  kMediaSound = 3,
  kMediaSegment = 4,
  kMediaSource = 5
};

class MMMedia {
 public:
  MMMedia(MMTrack* track, int64_t duration) : track_(track), duration_(duration) {}
  virtual ~MMMedia() = default;

  // A new media of the same class and values, owned by the given track.
  virtual MMMedia* clone(MMTrack* track) const = 0;
  virtual uint32_t getKind() const = 0;
  virtual uint32_t getHeaderBytes() const = 0;
  virtual const char* getContainerLabel() const = 0;
  virtual uint32_t getEditUnitBytes() const = 0;
  virtual uint32_t getElementBytes() const = 0;

  MMTrack* getTrack() const { return track_; }
  int64_t getDuration() const { return duration_; }

 protected:
  MMTrack* track_;
  int64_t duration_;
  int64_t secondValue_ = 0;
};

class MMSourceMedia : public MMMedia {
 public:
  MMSourceMedia(MMTrack* track, const MXKey& sourceUMID, int64_t duration)
      : MMMedia(track, duration), sourceUMID_(sourceUMID) {}

  MMMedia* clone(MMTrack* track) const override;
  uint32_t getKind() const override { return kMediaSource; }
  uint32_t getHeaderBytes() const override { return 0; }
  const char* getContainerLabel() const override { return nullptr; }
  uint32_t getEditUnitBytes() const override { return 0; }
  uint32_t getElementBytes() const override { return 0; }
  virtual const MXSetKey16* getDescriptorKey() const { return nullptr; }
  virtual void fillDescriptor(MXKLV& set) const {}

  MXKey getSourceUMID() const { return sourceUMID_; }
  const MXKey& sourceUMID() const { return sourceUMID_; }

 protected:
  MXKey sourceUMID_;
};

class MMPictureMedia : public MMSourceMedia {
 public:
  MMPictureMedia(MMTrack* track, const MXKey& sourceUMID, int64_t duration, uint32_t aspectRatio)
      : MMSourceMedia(track, sourceUMID, duration), aspectRatio_(aspectRatio) {}

  MMMedia* clone(MMTrack* track) const override;
  uint32_t getKind() const override { return kMediaPicture; }
  uint32_t getHeaderBytes() const override;
  const char* getContainerLabel() const override;
  uint32_t getEditUnitBytes() const override;
  uint32_t getElementBytes() const override;
  const MXSetKey16* getDescriptorKey() const override;
  void fillDescriptor(MXKLV& set) const override;
  // The JPEG 2000 picture sub-descriptor, for file types 100 to 235; adds
  // nothing for other files or picture codings outside the JPEG 2000 table.
  void fillJPEG2000SubDescriptor(MXKLV& set) const;

  uint32_t getAspectRatio() const { return aspectRatio_; }

 private:
  uint32_t aspectRatio_;
};

class MMSoundMedia : public MMSourceMedia {
 public:
  MMSoundMedia(MMTrack* track, const MXKey& sourceUMID, int64_t duration, uint32_t channelCount,
               uint32_t bitsPerSample)
      : MMSourceMedia(track, sourceUMID, duration),
        channelCount_(channelCount),
        bitsPerSample_(bitsPerSample) {}

  MMMedia* clone(MMTrack* track) const override;
  uint32_t getKind() const override { return kMediaSound; }
  uint32_t getHeaderBytes() const override { return 0; }
  const char* getContainerLabel() const override;
  uint32_t getEditUnitBytes() const override;
  uint32_t getElementBytes() const override;
  // Throws ZWError "MM_SM_gDK" for a description of no known wrapping kind.
  const MXSetKey16* getDescriptorKey() const override;
  void fillDescriptor(MXKLV& set) const override;

  uint32_t getChannelCount() const { return channelCount_; }
  uint32_t getBitsPerSample() const { return bitsPerSample_; }

 private:
  uint32_t channelCount_;
  uint32_t bitsPerSample_;
};

class MMTimecodeMedia : public MMMedia {
 public:
  MMTimecodeMedia(MMTrack* track, int64_t duration, int64_t start, uint16_t roundedRate, uint8_t dropFrame)
      : MMMedia(track, duration), start_(start), roundedRate_(roundedRate), dropFrame_(dropFrame) {}

  MMMedia* clone(MMTrack* track) const override;
  uint32_t getKind() const override { return kMediaTimecode; }
  uint32_t getHeaderBytes() const override { return 0; }
  const char* getContainerLabel() const override { return nullptr; }
  uint32_t getEditUnitBytes() const override;
  uint32_t getElementBytes() const override;

  int64_t getStart() const { return start_; }
  uint16_t getRoundedRate() const { return roundedRate_; }
  bool isDropFrame() const { return dropFrame_ != 0; }

 private:
  int64_t start_;
  uint16_t roundedRate_;
  uint8_t dropFrame_;
};

// A programme part on a segmentation track: a descriptive metadata segment
// of its duration. It carries no essence.
class MMSegmentMedia : public MMMedia {
 public:
  MMSegmentMedia(MMTrack* track, int64_t duration) : MMMedia(track, duration) {}

  MMMedia* clone(MMTrack* track) const override;
  uint32_t getKind() const override { return kMediaSegment; }
  uint32_t getHeaderBytes() const override { return 0; }
  const char* getContainerLabel() const override { return nullptr; }
  uint32_t getEditUnitBytes() const override { return 0; }
  uint32_t getElementBytes() const override { return 0; }
};

}  // namespace MXF
