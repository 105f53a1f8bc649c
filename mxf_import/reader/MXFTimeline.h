// The importer's reading of a file's structural metadata: the material
// package's tracks followed into the file source packages, one reader media
// per usable source track, timecode and chapter records, descriptive
// metadata items, and the edit rate, offset and duration of what plays.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"
#include "mxf/core/MXPartition.h"
#include "mxf_import/reader/MMMedia.h"
#include "mxf_import/reader/MMTrack.h"

namespace MXImport {

struct TimecodeEntry {
  int64_t duration = 0;
  int64_t start = 0;
};

struct TimecodeRecord {
  std::string name;
  uint32_t editRate = 0;
  uint16_t roundedBase = 0;
  bool dropFrame = false;
  std::vector<TimecodeEntry> entries;
};

struct ChapterEntry {
  int64_t duration = 0;
  std::string text;
};

struct ChapterRecord {
  std::string name;
  uint32_t editRate = 0;
  std::vector<ChapterEntry> entries;
};

class MXFTimeline {
 public:
  MXFTimeline();
  ~MXFTimeline();
  MXFTimeline(const MXFTimeline&) = delete;
  MXFTimeline& operator=(const MXFTimeline&) = delete;

  void buildTimelineFromHeader(MXF::MXPartitionHeader& partition);
  void getSourceAndDurationFromEdits();
  void setEditRate(uint32_t rate);
  // The edit units of essence the tracks play up to, in the edit rate: the
  // furthest a clip reaches (its file package track's origin, its start in
  // that track and its duration), never less than the duration; the
  // duration while that is not known.
  int64_t essenceExtent() const;
  void clipToEssence(int64_t frames, uint32_t rate, bool trim, const std::string& companyName);
  void reset();
  std::string materialPackageIDText() const;
  const MXF::MXObject* metadataItem(int32_t number) const;

  MXF::MXKey materialPackageID{MXF::kMXUMID};
  bool hasMaterialPackageID = false;
  uint32_t bodySID = 0;
  int64_t offset = 0;
  int64_t duration = 0;
  uint32_t editRate = 0;
  uint32_t wrappingKind = 0;
  std::string materialPackageName;
  std::string title;
  std::map<int32_t, std::unique_ptr<MXF::MXObject>> metadataItems;
  std::vector<TimecodeRecord> timecodeRecords;
  std::vector<ChapterRecord> chapterRecords;
  std::list<MMTrack> tracks;
  std::vector<std::unique_ptr<NVMedia>> media;
  // Source tracks of each kind that were left out because their media could
  // not be built or was not recognised.
  std::map<uint32_t, int> lostTracks;
  // The material package's picture and sound tracks, by kind: what the movie
  // should present.
  std::map<uint32_t, int> materialTracks;

 private:
  // The material package's tracks, and the tracks of the file package an
  // essence container data set links; errors carry the offset of the set
  // at fault.
  void buildMaterialTracks(MXF::MXPackage& material);
  void buildSourceTracks(MXF::MXPartitionHeader& partition, MXF::MXKLV& essenceContainerData);
  void addStaticMetadata(const MXF::MXTrack& track);
  ChapterRecord* addTrackComponents(const MXF::MXTrack& track);
  TimecodeRecord* addTimecodeRecord(const MXF::MXTrack& track);
  NVMedia* createMedia(MXF::MXPartitionHeader& partition, const MXF::MXTrack& track,
                       const MXF::MXKey& packageUID, uint32_t bodySid, const MXF::MXKLV& descriptor);
  void attach(MMMedia& m, const MXF::MXKey& linked);
  void setItem(int32_t number, const MXF::MXObject* value);

  int64_t runningStart = 0;
  uint32_t runningRate = 0;
};

bool isTimecodeDataDefinition(const MXF::MXKey16* dd);
bool isPictureDataDefinition(const MXF::MXKey16* dd);
bool isSoundDataDefinition(const MXF::MXKey16* dd);

}  // namespace MXImport
