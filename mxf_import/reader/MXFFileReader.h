// The reader of one MXF file through a byte stream: verification of its first
// partition pack, the partitions (pack, fill, header region, random index
// pack, backward search), the timeline, the index tables and essence access
// of every media, a few metadata items and the growing-file rule.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mxf/core/MXObject.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWIOBase.h"
#include "mxf_import/reader/MXFTimeline.h"

namespace MXImport {

struct EssenceRange {
  uint64_t bodyOffset = 0;
  uint64_t start = 0;
  uint64_t length = 0;
};

// The key and length of a KLV item in the file.
struct ElementHeader {
  MXF::MXKey16 key;
  uint32_t klLength = 0;  // key and BER length bytes
  uint64_t valueLength = 0;
};

// The error number of a read that failed for want of memory.
constexpr int16_t kOutOfMemory = -108;

struct RandomIndexEntry {
  uint32_t bodySID = 0;
  uint64_t offset = 0;
};

class MXFFileReader {
 public:
  explicit MXFFileReader(ZWIOBase* stream);
  ~MXFFileReader();
  MXFFileReader(const MXFFileReader&) = delete;
  MXFFileReader& operator=(const MXFFileReader&) = delete;

  // Both answer false for a file they cannot read (readFile with the error's
  // text); one that ran out of memory throws instead (std::bad_alloc, or the
  // ZW::ZWError whose chain carries kOutOfMemory), for the caller to report
  // as such.
  bool verifyFile();
  bool readFile(std::string& errorText, bool hostIsEditor);

  uint64_t readHeaderPartitionOffset();
  uint64_t readPartitionHeader(uint64_t offset, std::unique_ptr<MXF::MXPartitionHeader>& partition);
  // Locates the partition at `offset`: its pack, the fill behind it and its
  // header region. Answers the header region length (0: no usable partition);
  // `head` receives the bytes read and `offset` points behind them.
  uint64_t getPartitionHeader(uint64_t& offset, std::vector<uint8_t>& head);
  uint32_t getRandomIndexPack(std::vector<RandomIndexEntry>& entries);
  uint64_t searchLastPartition();
  uint32_t getEditUnitByteCount() const;

  void getIndexDataAndEssenceAccess();
  // The bytes of the essence ranges, as far as the file holds them.
  uint64_t essenceBytes() const;
  // The whole edit units of a size the essence ranges hold.
  int64_t editUnitsHeld(uint32_t editUnitByteCount) const;
  // Throws when the index claims more edit units than the essence has bytes.
  void checkIndexAgainstEssence() const;
  void addIdentificationMetadata();
  void addEssence();
  void buildIndexTable(bool hostIsEditor);
  void buildFrameWrappedIndex(bool hostIsEditor);
  void buildClipWrappedIndex(MMMedia& media);
  void buildCustomWrappedIndex();
  uint32_t getSoundBuffer(const MMSoundMedia& media, uint64_t position);
  // Refuses ("I_bFWI", located at the element) a frame-wrapped sound element
  // whose value is not whole sample frames of the descriptor's block, or not
  // the sample frames the descriptor's sampling rate gives an edit unit.
  void checkSoundElement(const MMSoundMedia& media, uint64_t valueLength, uint64_t elementStart);
  // Refuses the same way an element that does not hold `count` sample frames
  // (or one more where the track's edit units hold no whole number), the
  // count an edit unit of the media's own track (its rate may differ from the
  // one the descriptor's check took).
  void checkSoundElementCount(const MMSoundMedia& media, uint64_t valueLength, uint32_t count,
                              uint64_t elementStart);
  // Reads the key and BER length (of any form) of the item at `position`;
  // a short read or a damaged length throws `message` at `where`.
  ElementHeader readElementHeader(uint64_t position, const char* where,
                                  const char* message = "Can not read essence KLV header");

  // The file position of a media's element in the first edit unit.
  uint64_t firstElementPosition(const MMMedia& media) const;
  void checkPictureElementLength(const MMPictureMedia& media, uint64_t valueLength,
                                 uint64_t elementPosition) const;
  // Refuses ("I_bFWI") a constant edit unit, starting at `start`, whose KLVs
  // do not fill the `editUnitBytes` the index gives it: a KLV that ends
  // inside another's bytes or runs past the edit unit's end, or the edit
  // unit's first key again (the next edit unit) before that end. Stops
  // without a word at `end`, where the essence the file holds ends.
  void checkConstantEditUnit(uint64_t start, uint64_t end, uint32_t editUnitBytes);

  // Runs a step that reads header metadata; an error that names no offset
  // gets `metadataOffset`.
  void atMetadata(const std::function<void()>& op) const;
  // The file offset of the partition pack an index segment was read from.
  uint64_t segmentPartitionOffset(const MXF::MXKLV* segment) const;

  // The text of metadata item 5 (the company name), empty when absent.
  std::string companyName() const;

  ZWIOBase* stream;
  MXF::MXPrimerPack primer;
  std::unique_ptr<MXF::MXPartitionHeader> headerPartition;
  std::unique_ptr<MXF::MXPartitionHeader> footerPartition;
  uint64_t runIn = 0;
  uint64_t fileSize = 0;
  uint64_t headerRegionLength = 0;
  // The file offset of the partition whose header metadata the timeline was
  // built from: where faults of the metadata are reported.
  uint64_t metadataOffset = 0;
  MXFTimeline timeline;
  std::map<int, std::unique_ptr<MXF::MXObject>> metadataItems;
  bool streamFile = false;
  bool constantSizeGrowing = false;
  bool growing = false;
  bool lastPartitionSearched = false;
  bool ripDamageReported = false;  // the warning of a damaged random index pack, given once
  bool reordering = false;
  std::vector<EssenceRange> essenceRanges;
  uint32_t indexEditRate = 0;
  int64_t duration = 0;
  MXF::MXGroup indexSegments;
  std::map<const MXF::MXKLV*, uint64_t> segmentPartitions;  // segment, partition's file offset
  int64_t computedEditUnits = -1;
  // When AES3 sound is imported as PCM, the frame-wrapped builder records
  // where each edit unit's sound element lies (file offset of its first
  // sample), so that the data handler maps every block through its own start.
  bool soundAsPCM = false;

 private:
  MXF::MXKLV* segmentAt(int64_t position) const;
  void applyGrowingRule();
};

// Bytes of a stream read whole, or nothing: a short read throws `where`/`message`.
void readExactly(ZWIOBase& stream, uint64_t offset, void* buffer, uint64_t count, const char* where,
                 const std::string& message);

}  // namespace MXImport
