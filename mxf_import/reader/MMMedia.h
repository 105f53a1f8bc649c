// The reader media: the essence of one picture or sound track of a file
// source package, what it is (kind, essence kind, coding kind, wrapping),
// where its element lies in each edit unit, and the index entries that give
// the file position, size and unit count of every piece of its essence.
#pragma once

#include <utility>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxf/core/MXKLV.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"
#include "mxf/core/MXSets.h"
#include "mxf/core/ZWIOBase.h"

namespace MXImport {

class NVTrack;

constexpr uint32_t kKindPicture = 2;
constexpr uint32_t kKindSound = 3;
constexpr uint32_t kKindData = 4;
constexpr uint32_t kUndeterminedCoding = 163;

// Coding kinds of sound media.
constexpr uint32_t kSoundPCM = 0;
constexpr uint32_t kSoundAES3 = 1;
constexpr uint32_t kSoundALaw = 2;

// Wrapping kinds.
constexpr uint32_t kWrapUndetermined = 0;
constexpr uint32_t kWrapFrame = 1;
constexpr uint32_t kWrapClip = 2;
constexpr uint32_t kWrapCustomGOP = 3;

struct MediaIndexEntry {
  uint64_t fileOffset = 0;
  uint32_t size = 0;
  uint32_t units = 0;
  uint64_t firstUnit = 0;
};

using IndexEntries = std::vector<MediaIndexEntry>;

// The timeline's view of a media.
class NVMedia {
 public:
  virtual ~NVMedia() = default;
  virtual uint32_t getKind() const = 0;
  virtual NVTrack* getTrack() const = 0;
  virtual int64_t getDuration() const = 0;
  virtual int64_t getOrigin() const = 0;
  virtual int64_t getStartPosition() const = 0;
  virtual uint32_t getEssenceKind() const = 0;
  virtual uint32_t getCodingKind() const = 0;
  virtual uint32_t getIndexEntryCount() const = 0;
  virtual void reserveIndexEntries(uint32_t count) = 0;
  virtual void addIndexEntry(uint64_t fileOffset, uint32_t size, uint32_t units) = 0;
  virtual MediaIndexEntry& lastIndexEntry() = 0;
  virtual IndexEntries::const_iterator indexEntriesBegin() const = 0;
  virtual IndexEntries::const_iterator indexEntriesEnd() const = 0;
  virtual IndexEntries::const_iterator findIndexEntry(uint64_t unit) const = 0;
  virtual bool hasDisplayOffsets() const = 0;
  virtual int8_t displayOffset(uint32_t position) const = 0;
  virtual uint8_t entryFlags(uint32_t entry) const = 0;
  virtual void clampDuration(int64_t length, const std::string& companyName) = 0;
  virtual bool isUsable() const = 0;
};

class NVSoundMedia : public virtual NVMedia {
 public:
  virtual uint32_t getSamplingRate() const = 0;  // packed
  virtual uint32_t getChannelCount() const = 0;
  virtual uint32_t getQuantizationBits() const = 0;
  virtual uint32_t getBlockAlign() const = 0;
  virtual uint32_t getCadenceLength() const = 0;
  // The edit units each index entry holds, in entry order, where entries
  // hold several (custom GOP wrapping, runs of clip-wrapped sound counted in
  // frames); empty otherwise.
  virtual const std::vector<uint32_t>& entryEditUnits() const = 0;
};

class NVPictureMedia : public virtual NVMedia {
 public:
  virtual uint32_t displayWidth() const = 0;
  virtual uint32_t displayHeight() const = 0;
  virtual uint32_t storedWidth() const = 0;
  virtual uint32_t storedHeight() const = 0;
  virtual int32_t displayYOffset() const = 0;
  virtual uint32_t aspectRatio() const = 0;
  virtual uint32_t captureGammaKind() const = 0;
  virtual bool isInterlaced() const = 0;
  virtual uint32_t componentDepth() const = 0;
  virtual uint32_t fieldOrder() const = 0;
  virtual bool isIntraOnly() const = 0;
  virtual uint32_t bitRate() const = 0;
  virtual uint32_t profileAndLevel() const = 0;
};

// What the reader media have in common.
class MMMedia : public virtual NVMedia {
 public:
  ~MMMedia() override = default;

  uint32_t getKind() const override { return kind; }
  NVTrack* getTrack() const override { return track; }
  int64_t getDuration() const override { return duration; }
  int64_t getOrigin() const override { return origin; }
  int64_t getStartPosition() const override { return startPosition; }
  uint32_t getEssenceKind() const override { return essenceKind; }
  uint32_t getCodingKind() const override { return codingKind; }
  uint32_t getIndexEntryCount() const override { return uint32_t(entries.size()); }
  void reserveIndexEntries(uint32_t count) override { entries.reserve(count); }
  void addIndexEntry(uint64_t fileOffset, uint32_t size, uint32_t units) override;
  MediaIndexEntry& lastIndexEntry() override;
  IndexEntries::const_iterator indexEntriesBegin() const override { return entries.begin(); }
  IndexEntries::const_iterator indexEntriesEnd() const override { return entries.end(); }
  IndexEntries::const_iterator findIndexEntry(uint64_t unit) const override;
  void clampDuration(int64_t length, const std::string& companyName) override;
  bool isUsable() const override;
  void setTrack(NVTrack* t) { track = t; }

  bool isValid() const { return trackID != 0xFFFFFFFF && trackNumber != 0xFFFFFFFF; }
  void invalidate() { trackID = trackNumber = 0xFFFFFFFF; }
  void setDeltaIndex(int32_t index) {
    deltaIndex = index;
    elementOffsetValue = 0;
  }
  void setElementOffset(uint32_t offset) {
    elementOffsetValue = offset;
    deltaIndex = -1;
  }
  int32_t getDeltaIndex() const { return deltaIndex; }
  // The element's offset in the edit unit, by the delta entries when it is
  // located by one (without its slice offset).
  uint32_t elementOffset(const MXF::MXArray* deltaEntries) const;
  uint8_t elementSlice(const MXF::MXArray* deltaEntries) const;
  void setElementHeader(uint32_t klHeaderLength, uint64_t valueLength) {
    klHeader = klHeaderLength;
    elementValueLength = valueLength;
  }
  uint32_t getKLHeaderLength() const { return klHeader; }
  uint64_t getElementValueLength() const { return elementValueLength; }
  uint32_t getElementDataSkip() const { return elementDataSkip; }
  uint32_t getTrackID() const { return trackID; }
  uint32_t getTrackNumber() const { return trackNumber; }
  uint32_t getBodySID() const { return bodySID; }
  uint32_t getWrappingKind() const { return wrappingKind; }
  const MXF::MXKey& getLinkedPackage() const { return linkedPackage; }
  uint64_t getUnitTotal() const { return unitTotal; }

 protected:
  MMMedia(const MXF::MXTrack& sourceTrack, const MXF::MXKey& linkedPackageID, uint32_t bodySid,
          uint32_t mediaKind);

  uint32_t kind;
  NVTrack* track = nullptr;
  int64_t duration = 0;
  int64_t origin = 0;
  int64_t startPosition = 0;
  uint32_t essenceKind = 0;
  uint32_t codingKind = kUndeterminedCoding;
  uint64_t unitTotal = 0;
  uint64_t constantUnits = 0;
  IndexEntries entries;
  MXF::MXKey linkedPackage;
  uint32_t wrappingKind = kWrapUndetermined;
  uint32_t trackID = 0;
  uint32_t trackNumber = 0;
  uint32_t bodySID = 0;
  uint32_t elementDataSkip = 0;
  int32_t deltaIndex = -1;
  uint32_t elementOffsetValue = 0;
  uint32_t klHeader = 0;
  uint64_t elementValueLength = 0;
};

class MMSoundMedia : public MMMedia, public NVSoundMedia {
 public:
  MMSoundMedia(const MXF::MXTrack& sourceTrack, const MXF::MXKey& linkedPackageID, uint32_t bodySid,
               const MXF::MXKLV& descriptor);

  bool hasDisplayOffsets() const override { return false; }
  int8_t displayOffset(uint32_t) const override { return 0; }
  uint8_t entryFlags(uint32_t) const override { return 0; }
  uint32_t getUnitsPerPacket() const;  // throws "Unknown Essence"

  uint32_t getSamplingRate() const override { return samplingRate; }
  uint32_t getChannelCount() const override { return channelCount; }
  uint32_t getQuantizationBits() const override { return quantizationBits; }
  uint32_t getBlockAlign() const override { return blockAlign; }
  uint32_t getCadenceLength() const override { return cadenceLength; }
  const std::vector<uint32_t>& entryEditUnits() const override { return entryFrames; }
  void addEntryEditUnits(uint32_t frames) { entryFrames.push_back(frames); }
  // Bytes of one PCM sample frame once AES3 is converted: channels x bytes
  // of a sample, the sample in whole bytes.
  uint32_t pcmFrameBytes() const { return channelCount * ((quantizationBits + 7) / 8); }
  // Whether an edit unit of `frames` sample frames agrees with the
  // descriptor's sampling rate at the track's edit rate: the exact count, or
  // a whole number either side of it where the rates do not divide evenly
  // (1601 or 1602 at 48000 Hz and 30000/1001). True when a rate is not known.
  bool holdsSampleFramesOfAnEditUnit(uint64_t frames) const;
  // The exact count as text ("1601.6"), for messages.
  std::string sampleFramesOfAnEditUnit() const;
  // The two rates, for messages: "48000/1 Hz at 30000/1001".
  const std::string& getRateText() const { return rateText; }

 private:
  uint32_t samplingRate = 0;
  int64_t rateNumerator = 0, rateDenominator = 0;  // sampling rate x edit rate denominator, sampling
                                                   // rate denominator x edit rate numerator
  std::string rateText;

  uint32_t channelCount = 0;
  uint32_t quantizationBits = 0;
  uint32_t blockAlign = 0;
  uint32_t cadenceLength = 0;
  std::vector<uint32_t> entryFrames;
};

class MMPictureMedia : public MMMedia, public NVPictureMedia {
 public:
  MMPictureMedia(const MXF::MXTrack& sourceTrack, const MXF::MXKey& linkedPackageID, uint32_t bodySid,
                 const MXF::MXKLV& descriptor, const MXF::MXArray* essenceContainers);

  bool hasDisplayOffsets() const override { return !displayOffsets.empty(); }
  int8_t displayOffset(uint32_t position) const override;
  uint8_t entryFlags(uint32_t entry) const override;
  void clampDuration(int64_t length, const std::string& companyName) override;
  uint32_t getUnitsPerPacket() const { return 1; }

  uint32_t displayWidth() const override { return displayW; }
  uint32_t displayHeight() const override { return displayH; }
  uint32_t storedWidth() const override { return storedW; }
  uint32_t storedHeight() const override { return storedH; }
  int32_t displayYOffset() const override { return displayY; }
  uint32_t aspectRatio() const override { return aspect; }
  uint32_t captureGammaKind() const override { return gamma; }
  bool isInterlaced() const override { return interlaced; }
  uint32_t componentDepth() const override { return depth; }
  uint32_t fieldOrder() const override { return order; }
  bool isIntraOnly() const override { return intraOnly; }
  uint32_t bitRate() const override { return rate; }
  uint32_t profileAndLevel() const override { return profile; }

  void addPictureIndexEntry(uint64_t fileOffset, uint32_t size, uint32_t units, int8_t temporalOffset,
                            uint8_t flags);
  uint32_t temporalOffsetDivisor() const { return divisor; }

  uint32_t setWrappingAndEssence(const MXF::MXArray* essenceContainers, const MXF::MXKey16& containerLabel);
  void refineMpeg2Format(uint32_t width, uint32_t height, uint32_t sequenceBitRate);
  void refineJpeg2000Format(uint8_t bitDepth, uint8_t lossless);
  void refineXavcFormat();
  // Bytes of one frame when the coding stores every frame in the same size
  // (uncompressed 8-bit 4:2:2: two bytes a pixel of the stored frame); 0
  // for codings whose frames vary.
  uint64_t fixedFrameBytes() const;
  // For the uncompressed rows of a fixed raster: "the container label names
  // WxH frames, the picture descriptor WxH" when the raster of the row the
  // label chose (which the track presents) is none the descriptor gives (its
  // stored or displayed size, the height per field or per frame); else empty.
  std::string rasterDisagreement() const;
  // Whether an element of `valueLength` bytes can hold a frame of the
  // picture: for the AVC-Intra codings, which code every frame at the size of
  // a class, a frame of some class with or without its header (a file may
  // label the class wrongly, and its pictures decode as coded); any length
  // for the other codings.
  bool elementCanHoldFrame(uint64_t valueLength) const;
  void setTrackEditRate(uint32_t packed) { trackEditRate = packed; }

 private:
  uint32_t aspect = 0x10001;
  uint32_t gamma = 1;
  bool interlaced = false;
  uint32_t depth = 0;
  uint32_t order = 1;
  bool intraOnly = true;
  uint32_t storedW = 0, storedH = 0, displayW = 0, displayH = 0;
  int32_t displayY = 0;
  uint32_t rate = 0;
  uint32_t profile = 0;
  uint32_t descriptorBitRate = 0;
  uint32_t trackEditRate = 0;
  uint32_t divisor = 1;
  std::vector<int8_t> displayOffsets;  // by stored position; -128 unset
  std::vector<uint8_t> flagsByEntry;
};

// Reads the main header of a JPEG 2000 codestream: the SIZ and COD segments.
class JPEG2000Header {
 public:
  ~JPEG2000Header() { release(); }
  // Reads from the stream's position, at most `limit` bytes of the codestream.
  void open(ZWIOBase& stream, uint64_t limit);
  uint8_t componentBitDepth(uint16_t component) const;
  bool isReversible() const;
  void release();

 private:
  bool checkJPEG2000Codestream(uint64_t limit);
  ZWIOBase* stream = nullptr;
  uint16_t sizLength = 0;
  std::vector<uint8_t> sizBody;
  uint16_t codLength = 0;
  std::vector<uint8_t> codBody;
  bool haveSiz = false, haveCod = false;
};

}  // namespace MXImport
