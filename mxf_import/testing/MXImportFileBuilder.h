// MXF files assembled byte by byte for the importer's tests, from the layout
// rules alone: partition packs, primer, header metadata sets, essence in
// frame-, clip- or GOP-wrapped containers, index table segments (constant or
// variable edit units, split where asked, in the header, body or footer
// partitions), body partitions, the footer and the random index pack, each
// optional. The builder also says where every essence element's value lies,
// so that a test can compare what the reader finds with the truth.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mxf_writer/testing/MXSetAssembler.h"

namespace MXImport::Testing {

using Bytes = MXF::Testing::Bytes;

// A member added to a set as it is, by its label and static tag (0: dynamic).
struct ExtraItem {
  std::string label;
  uint16_t tag = 0;
  Bytes value;
};

struct BuildPicture {
  std::string containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.01";  // DVCPRO 625, frame
  std::string codingLabel;       // empty: no Picture Essence Coding
  uint8_t descriptorKey = 0x28;  // CDCI (0x29 RGBA, 0x51 MPEG video)
  uint32_t storedWidth = 720, storedHeight = 288;
  uint8_t frameLayout = 1;
  int32_t aspectNumerator = 16, aspectDenominator = 9;
  std::vector<int32_t> lineMap = {23, 336};  // empty: no Video Line Map
  uint32_t componentDepth = 8;
  uint32_t elementNumber = 0x18010201;  // bytes 13 to 16 of the element key (Track Number)
  uint8_t elementItemType = 0x18;       // byte 13 of the key
  std::vector<ExtraItem> extra;
  bool linkTrack = true;  // a LinkedTrackID in a Multiple Descriptor's sub-descriptor
};

struct BuildSound {
  std::string containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00";  // wave, frame
  uint8_t descriptorKey = 0x48;
  uint32_t channels = 2, bits = 24;
  int32_t rateNumerator = 48000, rateDenominator = 1;
  uint32_t blockAlign = 6;
  uint32_t elementNumber = 0x16010101;
  uint32_t elementSkip = 0;  // bytes in front of the samples in each element (4 for D-10 AES3)
  bool linkTrack = true;
  std::vector<ExtraItem> extra;
  // The edit rate of the sound's tracks (0: the file's), on the material
  // package alone when trackRateOnMaterialOnly; their durations (and their
  // clips') count in it.
  int32_t trackRateNumerator = 0, trackRateDenominator = 1;
  bool trackRateOnMaterialOnly = false;
};

enum class IndexKind { Constant, Variable };
enum class IndexPlace { Header, Footer, Partitions };
enum class Wrapping { Frame, Clip, GOP };

struct BuildFile {
  int32_t rateNumerator = 25, rateDenominator = 1;
  // The material package's duration; 0: the frame count; negative: unknown.
  int64_t materialDuration = 0;
  std::string operationalPattern = "06.0e.2b.34.04.01.01.01.0d.01.02.01.01.01.09.00";  // OP1a
  std::string headerPackKey = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00";       // closed complete
  Wrapping wrapping = Wrapping::Frame;
  bool hasPicture = true;
  BuildPicture picture;
  std::vector<BuildSound> sounds;
  // Element values, per frame: the picture, then one per sound track.
  std::vector<Bytes> pictures;
  std::vector<std::vector<Bytes>> sound;  // [frame][track]
  // GOP wrapping: frames in each GOP; pictures[g] is then the element value of GOP g.
  std::vector<uint32_t> gopFrames;
  uint32_t gopBytes = 0;          // each GOP's edit unit padded to this size (0: as large as the largest)
  uint32_t fillAfterPicture = 0;  // a fill item of this size behind each picture element (0: none)
  bool deltaEntries = true;       // index segments with a DeltaEntryArray
  bool systemItem = false;        // a system item in front of each frame-wrapped edit unit
  // Time code on the material package: none when timecodeBase is 0.
  uint16_t timecodeBase = 25;
  int64_t timecodeStart = 0;
  bool dropFrame = false;
  std::string materialName;  // empty: no Name
  std::string trackName;     // the picture track's name on the material package
  std::string companyName = "Varnel";
  IndexKind index = IndexKind::Constant;
  IndexPlace indexPlace = IndexPlace::Footer;
  // Edit units where a new index segment starts (besides 0), and where a new
  // body partition starts (besides 0); essence before the first break lies in
  // the header partition unless bodyPartitionAtStart.
  std::vector<int64_t> segmentBreaks, partitionBreaks;
  bool bodyPartitionAtStart = false;
  // Variable index entries: temporal offsets and flags per edit unit (empty: 0 and 0x80).
  std::vector<int8_t> temporalOffsets;
  std::vector<uint8_t> entryFlags;
  uint32_t entriesShortBy = 0;           // the last segment's IndexEntryArray holds this many entries too few
  uint32_t indexDurationOverride = ~0u;  // IndexDuration of every segment (~0: the segment's own)
  bool footer = true, footerMetadata = false, rip = true, runIn = false, fillAfterPack = true;
  // The header pack's FooterPartition: the footer's offset unless set.
  int64_t announcedFooter = -1;
  uint32_t kag = 1;
  // Essence element lengths as 0x83 and three bytes (4) or 0x88 and eight (9).
  uint32_t elementBerBytes = 4;
  uint32_t extraContainers = 0;    // further labels in every pack's essence container batch
  int64_t editUnitByteCount = -1;  // every constant-size segment's EditUnitByteCount (-1: the edit unit's)
  int64_t sourceOrigin = 0;        // Origin of the file package's tracks
  // StartPosition of the material package's clips (in each track's edit
  // rate); the file package's tracks then run that much longer.
  int64_t materialStart = 0;
};

struct BuiltElement {
  uint64_t offset = 0;  // file offset of the value
  uint64_t size = 0;
};

struct BuiltFile {
  Bytes bytes;
  std::vector<BuiltElement> pictures;             // per frame (per GOP for GOP wrapping)
  std::vector<std::vector<BuiltElement>> sounds;  // [track][frame]
  std::vector<uint64_t> partitions;               // pack offsets, header first
  uint64_t footer = 0;                            // pack offset, 0 without
};

BuiltFile buildFile(const BuildFile& f);

// An OP-Atom sound file: one clip-wrapped wave element of 24-bit stereo
// sample frames (6 bytes each), an edit unit a sample frame at 48000/1, no
// time code.
BuildFile opAtomSoundFile(const std::vector<Bytes>& sampleFrames);

// Frames of recognisable bytes: frame i of `size` bytes starting with i.
std::vector<Bytes> numberedFrames(size_t count, size_t size, uint32_t seed = 0);

// A picture of a GOP element: led by a sequence and GOP header or not, and
// its slice's payload bytes.
struct GopPicture {
  bool sequenceHeader;
  size_t payload;
};

// A GOP element of MPEG-2 start codes: each picture led by its headers,
// with a slice; the offsets and sizes of its samples within the value are
// appended to `samples`.
Bytes gopElement(const std::vector<GopPicture>& pictures, uint8_t seed,
                 std::vector<std::pair<size_t, size_t>>& samples);

// A GOP-wrapped file of MPEG-2 long GOP pictures (1920 x 540 fields), its
// GOPs' elements and frame counts still to be given.
BuildFile gopFile();

}  // namespace MXImport::Testing
