// The file-type table of the MXF writer: per file type number, the picture
// coding row, the picture essence coding and essence container labels, the
// picture descriptor set, the behaviour flags and the body-partition interval.
//
// The table is a data object handed to whoever needs it (the movie
// description, the writer, the wrap job), not a global: the editor export
// carries an earlier table of its own that numbers file types differently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MXF {

using MXSetKey16 = std::array<uint8_t, 16>;

// A descriptor set key 06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.<xx>.00.
constexpr MXSetKey16 descriptorSetKey(uint8_t xx) {
  return {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, xx, 0x00};
}

// Picture descriptor set keys.
extern const MXSetKey16 kCDCIDescriptorKey;   // ...01.01.28.00
extern const MXSetKey16 kRGBADescriptorKey;   // ...01.01.29.00
extern const MXSetKey16 kMPEG2DescriptorKey;  // ...01.01.51.00

// Behaviour flags of a file-type row.
enum MXFileTypeFlag : uint32_t {
  kFlagSignalStandard = 0x1,
  kFlagStoredF2Offset = 0x2,
  kFlagSampledSize = 0x4,
  kFlagSampledOffset = 0x8,
  kFlagDisplaySize = 0x10,
  kFlagDisplayOffset = 0x20,
  kFlagImageOffsets = 0x80,
  kFlagColorSiting = 0x200,
  kFlagReversedByteOrder = 0x400,
  kFlagPaddingBits = 0x800,
  kFlagSystemItem = 0x1000,
  kFlagFooterIndex = 0x2000,
  kFlagBodyPartitions = 0x4000,
  kFlagVariableEditUnits = 0x8000,
  kFlagLongGOP = 0x10000,
  kFlagDVSubcode = 0x20000,
  kFlagMPEGElementKey = 0x40000,
  kFlagAS11Schemes = 0x80000,
  kFlagUKDPP = 0x100000,
  kFlagIndexPartition = 0x200000,
  kFlagJPEG2000ElementKey = 0x400000,
  kFlagVersion13 = 0x800000,
};

// What the lookups answer for a file type without a row.
inline constexpr uint32_t kNoPictureCodingRow = 110;
inline constexpr uint32_t kNoPartitionInterval = 110;

// Wrapping kinds of a file.
enum MXWrappingKind : uint32_t {
  kWrappingNone = 0,
  kWrappingD10 = 1,         // D-10 content packages with a system item
  kWrappingFrame = 2,       // frame-wrapped generic container
  kWrappingOPAtomClip = 3,  // OP-Atom, clip-wrapped
};

struct MXFileTypeRow {
  uint32_t fileType = 0;
  uint32_t pictureCodingRow = 0;
  std::string pictureCodingLabel;  // dotted hexadecimal
  std::string containerLabel;      // dotted hexadecimal
  const MXSetKey16* descriptorKey = nullptr;
  uint32_t flags = 0;
  uint32_t partitionInterval = 0;
};

class MXFileTypeTable {
 public:
  explicit MXFileTypeTable(std::vector<MXFileTypeRow> rows);

  // The table of the MXF writer used by the transcoder export and the wrap job
  // (394 rows, file types 1 to 399).
  static MXFileTypeTable makeWriterTable();

  const std::vector<MXFileTypeRow>& rows() const { return rows_; }
  size_t size() const { return rows_.size(); }

  // First row whose file type matches, searched from the first row; null when none.
  const MXFileTypeRow* find(uint32_t fileType) const;

  uint32_t getFlags(uint32_t fileType) const;              // 0 without a row
  uint32_t getPictureCodingRow(uint32_t fileType) const;   // 110 without a row
  uint32_t getPartitionInterval(uint32_t fileType) const;  // 110 without a row

  // Wrapping kind and KLV alignment grid of a file type, by the numbering of
  // the writer's table.
  static uint32_t wrappingKind(uint32_t fileType);
  uint32_t kagSize(uint32_t fileType) const;

 private:
  std::vector<MXFileTypeRow> rows_;
};

// Parses a dotted hexadecimal label ("06.0e.2b...", 16 byte values); false
// when it is not exactly 16 two-digit hexadecimal bytes.
bool parseDottedLabel(const std::string& text, std::array<uint8_t, 16>& out);

}  // namespace MXF
