// What `mediahost mxf-info` shows: a KLV walk over an MXF file that lists its
// partitions, the random index pack, the primer, packages, tracks,
// descriptors and index segments, like an analyser, and sums up what other
// tools compare (operational pattern, essence containers, edit rate, start
// time code, descriptor fields). A file that ends before it is whole
// (interrupted or failed) is reported with the reasons; a damaged file ends
// the walk with a WrapError naming the byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mxf_wrap/MWInput.h"

namespace MXWrap {

// Offsets are positions in the file; `previous`, `footer` and `bodyOffset`
// are as stored (counted from the header partition).
struct MWPartitionInfo {
  std::string kind;  // "header", "body", "footer"
  uint64_t offset = 0;
  uint32_t majorVersion = 0, minorVersion = 0, kagSize = 0;
  uint64_t previous = 0, footer = 0, headerBytes = 0, indexBytes = 0, bodyOffset = 0;
  uint32_t indexSID = 0, bodySID = 0;
};

struct MWTrackInfo {
  std::string package;  // "material", "file"
  uint64_t offset = 0;
  uint32_t id = 0, number = 0;
  std::string kind;       // "timecode", "picture", "sound", "data", "descriptive metadata", "" unknown
  std::string editRate;   // "25/1", "" for a static track
  int64_t duration = -1;  // of its sequence, -1 unknown
  std::string name;
  int64_t origin = 0;
  // Of its first source clip: the StartPosition, and the track it plays.
  std::optional<int64_t> clipStart;
  uint32_t clipSourceTrack = 0;
};

// A descriptor's fields; those it does not carry stay 0 or empty.
struct MWDescriptorInfo {
  std::string kind;  // "CDCI", "RGBA", "MPEG-2 video", "AES3", "wave", "generic sound", "multiple"
  uint64_t offset = 0;
  std::string containerName, container;  // the essence container label and what it names
  std::string sampleRate;
  int64_t containerDuration = -1;
  bool picture = false;
  uint32_t storedWidth = 0, storedHeight = 0, sampledWidth = 0, sampledHeight = 0;
  uint32_t displayWidth = 0, displayHeight = 0;
  int frameLayout = -1;
  uint32_t componentDepth = 0, horizontalSubsampling = 0, verticalSubsampling = 0;
  std::string sampling;     // "4:2:2"
  std::string aspectRatio;  // "16:9"
  std::string pictureCoding;
  bool sound = false;
  std::string audioSamplingRate;
  uint32_t channels = 0, quantizationBits = 0;
};

struct MWIndexSegmentInfo {
  uint64_t offset = 0;
  int64_t start = 0;
  uint64_t duration = 0;
  uint32_t editUnitBytes = 0;
  uint64_t entries = 0;
};

struct MWFileInfo {
  std::vector<std::string> lines;  // one per structure, in file order, then the summary
  // The bytes before the header partition (see runInOf); every offset below
  // is a position in the file.
  uint64_t runIn = 0;
  std::string operationalPattern, operationalPatternLabel;             // "OP1a", "OP-Atom"
  std::vector<std::pair<std::string, std::string>> essenceContainers;  // (name, label)
  // Of the material package's picture track and its time code track.
  std::string editRate;
  // "10:00:00:00", ';' before the frames for drop-frame; a start before
  // 00:00:00:00 has a minus sign, one a day or more in its frame count too.
  std::string startTimecode;
  std::optional<int64_t> startFrame;  // the stored start, in frames
  int64_t duration = -1;
  // The material picture track's clip plays the essence from the origin of
  // the file package track it names plus its start position on.
  int64_t clipStart = 0, clipOrigin = 0;
  uint64_t pictureFrames = 0;  // pictures the essence holds
  // Of the material package's first sound track, when it has no picture
  // track: its edit rate, duration (-1 unknown) and the edit units of its
  // essence (its elements, or a clip's bytes over the edit unit size).
  std::string soundEditRate;
  int64_t soundDuration = -1;
  uint64_t soundEditUnits = 0;
  std::vector<MWPartitionInfo> partitions;
  bool hasRandomIndexPack = false;
  std::vector<std::pair<uint32_t, uint64_t>> randomIndex;  // body SID, offset of the partition
  std::vector<MWTrackInfo> tracks;
  std::vector<MWDescriptorInfo> descriptors;
  std::vector<MWIndexSegmentInfo> indexSegments;
  uint64_t essenceItems = 0, fillItems = 0;
  // Why the file is not whole: a footer partition or random index pack that
  // is missing, a footer announced where the file has none, header metadata
  // that runs past the end, header durations the essence does not fill.
  // Empty for a complete file.
  std::vector<std::string> problems;
  // Sets whose items the MXF library could not all read (a local tag the
  // primer pack does not list, an item that does not fit): one line a set,
  // its name, offset and the library's first warning. The walk goes on.
  std::vector<std::string> warnings;
};

// A damaged file's error, with the lines of the items the walk described
// before it stopped (in file order, the damaged item's own line when it was
// read far enough to make one).
class MWDamagedFile : public WrapError {
 public:
  MWDamagedFile(const WrapError& e, std::vector<std::string> linesBefore)
      : WrapError(e), linesBefore_(std::move(linesBefore)) {}
  const std::vector<std::string>& linesBefore() const { return linesBefore_; }

 private:
  std::vector<std::string> linesBefore_;
};

// The run-in before the header partition pack, as the importer takes one: 8
// when the file opens with exactly 8 zero bytes and the pack follows, else 0.
uint64_t runInOf(const uint8_t* data, size_t size);

// Throws MWDamagedFile for a file that is damaged (not one that is only short).
MWFileInfo inspectMXF(const uint8_t* data, size_t size);
// What the item with this 16-byte key is, as a reader names it: "the
// header partition pack", "the primer pack", "the sequence set", "an index
// table segment", "a picture element", "a sound element", "a fill item", "the
// random index pack", "a set"; empty for bytes that are no key of an item.
std::string nameOfItem(const uint8_t* key);

// The lines of inspectMXF.
std::vector<std::string> describeMXF(const uint8_t* data, size_t size);

}  // namespace MXWrap
