// Labels, keys and key patterns used by the MXF object model.
#pragma once

#include <cstdint>

#include "mxf/core/MXKey.h"

namespace MXF {
namespace Labels {

// A dictionary item label 06.0e.2b.34.01.01.01.<version> <bytes 8-15>.
constexpr MXLabel item(uint8_t version, uint64_t low) {
  // The version is ORed into the lowest byte of the high half, which is byte 7 in file order, the
  // byte that MXKey16's map order and matchesIgnoringVersion pass over. With version 0x02 the high
  // half becomes 0x060e2b3401010102.
  return MXLabel{0x060e2b3401010100ull | version, low};
}
// A header metadata set key 06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.<xx>.00.
constexpr MXLabel setKey(uint8_t xx) {
  // Shifting by 8 puts xx in byte 14 and leaves byte 15 zero: 0x2f gives the low half
  // 0x0d01010101012f00.
  return MXLabel{0x060e2b3402530101ull, 0x0d01010101010000ull | uint64_t(xx) << 8};
}
// A data definition 06.0e.2b.34.04.01.01.01.01.03.02.<xx>.<yy>.00.00.00.
constexpr MXLabel dataDefinition(uint8_t xx, uint8_t yy) {
  // Both arguments are widened before the shift, because moving a plain int by 32 bits is
  // undefined. The arguments land in bytes 11 and 12: (0x02, 0x01) gives the low half
  // 0x0103020201000000.
  return MXLabel{0x060e2b3404010101ull, 0x0103020000000000ull | uint64_t(xx) << 32 | uint64_t(yy) << 24};
}

// Key patterns.
constexpr const char* kPartitionPackPattern = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.??.??.00";
// Fixes byte 13 at 04 and leaves byte 14 open, so it selects a subset of kPartitionPackPattern.
// That wider pattern leaves byte 13 open too and therefore also matches kPrimerPackKey (05) and
// kRandomIndexPackKey (11); code that sorts items by pattern has to tell those two apart first.
constexpr const char* kFooterPartitionPattern = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.??.00";
// Only bytes 0 to 5 are compared. Besides the setKey() values this matches kIndexTableSegmentKey
// and the AS-11 and UK DPP framework keys, which also carry 02.53 in bytes 4 and 5.
constexpr const char* kLocalSetPattern = "06.0e.2b.34.02.53.??.??.??.??.??.??.??.??.??.??";
// Byte 7 is open, so fill items match whatever their version byte, whereas an exact comparison
// with kFillKey accepts version 01 alone. kTextKey does not match: its byte 11 is 20, not 10.
constexpr const char* kFillPattern = "06.0e.2b.34.01.01.01.??.03.01.02.10.01.00.00.00";

// Keys of items.
constexpr MXLabel kPrimerPackKey{0x060e2b3402050101ull, 0x0d01020101050100ull};
constexpr MXLabel kFillKey{0x060e2b3401010101ull, 0x0301021001000000ull};
constexpr MXLabel kTextKey{0x060e2b3401010105ull, 0x0301022001000000ull};
// The header, body and footer keys differ in byte 13 alone (02, 03, 04), and all three hold 04 in
// byte 14. An exact comparison misses a partition pack with another value there; the patterns
// above accept it.
constexpr MXLabel kHeaderPartitionKey{0x060e2b3402050101ull, 0x0d01020101020400ull};
constexpr MXLabel kBodyPartitionKey{0x060e2b3402050101ull, 0x0d01020101030400ull};
constexpr MXLabel kFooterPartitionKey{0x060e2b3402050101ull, 0x0d01020101040400ull};
constexpr MXLabel kIndexTableSegmentKey{0x060e2b3402530101ull, 0x0d01020101100100ull};
constexpr MXLabel kRandomIndexPackKey{0x060e2b3402050101ull, 0x0d01020101110100ull};

// Operational patterns.
constexpr MXLabel kOP1a{0x060e2b3404010101ull, 0x0d01020101010900ull};
// Byte 7 is 02 in this label and the next, but 01 in kOP1a. isEqualTo compares that byte as well,
// so a file label with another version byte is unequal even when the remaining bytes agree.
constexpr MXLabel kOPAtomKind4{0x060e2b3404010102ull, 0x0d01020110020000ull};
constexpr MXLabel kOPAtomKind5{0x060e2b3404010102ull, 0x0d01020110030000ull};

// Set keys.
constexpr MXLabel kPrefaceKey = setKey(0x2f);
// The keys of this group share their high half and differ in byte 14 alone, so each argument of
// setKey must stay unique here.
constexpr MXLabel kIdentificationKey = setKey(0x30);
constexpr MXLabel kContentStorageKey = setKey(0x18);
constexpr MXLabel kEssenceContainerDataKey = setKey(0x23);
constexpr MXLabel kMaterialPackageKey = setKey(0x36);
constexpr MXLabel kSourcePackageKey = setKey(0x37);
constexpr MXLabel kStaticTrackKey = setKey(0x3a);
constexpr MXLabel kTimelineTrackKey = setKey(0x3b);
constexpr MXLabel kSequenceKey = setKey(0x0f);
constexpr MXLabel kTimecodeComponentKey = setKey(0x14);
// A set key, not the key of KLV fill: bytes 4 and 5 are 02.53 here and 01.01 in kFillKey.
constexpr MXLabel kFillerKey = setKey(0x09);
constexpr MXLabel kSourceClipKey = setKey(0x11);
constexpr MXLabel kDMSegmentKey = setKey(0x41);
constexpr MXLabel kMultipleDescriptorKey = setKey(0x44);

// AS-11 and UK DPP descriptive metadata: schemes, framework set keys and the
// items of a segmentation framework.
constexpr MXLabel kAS11CoreScheme{0x060e2b3404010101ull, 0x0d0107010b010000ull};
// A scheme label has 04.01 in bytes 4 and 5, where the matching framework set key has 02.53. For
// AS-11 the framework then sets byte 14 to 01 (0b.02.00.00 becomes 0b.02.01.00); for UK DPP it
// sets byte 13 to 01.
constexpr MXLabel kAS11SegmentationScheme{0x060e2b3404010101ull, 0x0d0107010b020000ull};
constexpr MXLabel kUKDPPScheme{0x060e2b3404010101ull, 0x0d0c010101000000ull};
constexpr MXLabel kAS11CoreFramework{0x060e2b3402530101ull, 0x0d0107010b010100ull};
constexpr MXLabel kAS11SegmentationFramework{0x060e2b3402530101ull, 0x0d0107010b020100ull};
constexpr MXLabel kUKDPPFramework{0x060e2b3402530101ull, 0x0d0c010101010000ull};
// Bytes 8 to 13 repeat those of kAS11SegmentationScheme, and byte 15 tells the two items apart.
constexpr MXLabel kAS11PartNumber{0x060e2b3401010101ull, 0x0d0107010b020101ull};
constexpr MXLabel kAS11PartTotal{0x060e2b3401010101ull, 0x0d0107010b020102ull};

// Data definitions.
constexpr MXLabel kTimecodeDataDef = dataDefinition(0x01, 0x01);
// Differs from kTimecodeDataDef in byte 12, so a comparison with one of the two does not accept
// the other.
constexpr MXLabel kTimecodeDataDef2 = dataDefinition(0x01, 0x02);
constexpr MXLabel kDescriptiveDataDef = dataDefinition(0x01, 0x10);
constexpr MXLabel kPictureDataDef = dataDefinition(0x02, 0x01);
constexpr MXLabel kSoundDataDef = dataDefinition(0x02, 0x02);
constexpr MXLabel kDataDataDef = dataDefinition(0x02, 0x03);

// Partition pack members, in pack order.
constexpr MXLabel kMajorVersion = item(0x04, 0x0301020106000000ull);
constexpr MXLabel kMinorVersion = item(0x04, 0x0301020107000000ull);
constexpr MXLabel kKAGSize = item(0x05, 0x0301020109000000ull);
constexpr MXLabel kThisPartition = item(0x04, 0x0610100301000000ull);
constexpr MXLabel kPreviousPartition = item(0x04, 0x0610100201000000ull);
constexpr MXLabel kFooterPartition = item(0x04, 0x0610100501000000ull);
constexpr MXLabel kHeaderByteCount = item(0x04, 0x0406090100000000ull);
constexpr MXLabel kIndexByteCount = item(0x04, 0x0406090200000000ull);
// The same 16 bytes as kIndexSID; kPackBodySID, kPackOperationalPattern and kPackEssenceContainers
// likewise equal kBodySID, kOperationalPattern and kEssenceContainers. The label alone cannot show
// whether a value came from a pack or a set, so the surrounding item has to.
constexpr MXLabel kPackIndexSID = item(0x04, 0x0103040500000000ull);
constexpr MXLabel kBodyOffset = item(0x04, 0x0608010201030000ull);
constexpr MXLabel kPackBodySID = item(0x04, 0x0103040400000000ull);
constexpr MXLabel kPackOperationalPattern = item(0x05, 0x0102020300000000ull);
constexpr MXLabel kPackEssenceContainers = item(0x05, 0x0102021002010000ull);

// Primer pack member.
constexpr MXLabel kLocalTagEntryBatch = item(0x05, 0x0601010715000000ull);

// Set items.
constexpr MXLabel kInstanceUID = item(0x01, 0x0101150200000000ull);
constexpr MXLabel kLastModifiedDate = item(0x02, 0x0702011002040000ull);
constexpr MXLabel kVersion = item(0x02, 0x0301020105000000ull);
constexpr MXLabel kIdentifications = item(0x02, 0x0601010406040000ull);
// Names the item inside a set, while kContentStorageKey is the key of a whole set. The same split
// holds for kEssenceContainerData and kSequence; mixing the two kinds never matches, since bytes 4
// and 5 differ.
constexpr MXLabel kContentStorage = item(0x02, 0x0601010402010000ull);
constexpr MXLabel kOperationalPattern = item(0x05, 0x0102020300000000ull);
constexpr MXLabel kEssenceContainers = item(0x05, 0x0102021002010000ull);
constexpr MXLabel kDMSchemes = item(0x05, 0x0102021002020000ull);
constexpr MXLabel kThisGenerationUID = item(0x02, 0x0520070101000000ull);
constexpr MXLabel kCompanyName = item(0x02, 0x0520070102010000ull);
constexpr MXLabel kProductName = item(0x02, 0x0520070103010000ull);
constexpr MXLabel kVersionString = item(0x02, 0x0520070105010000ull);
constexpr MXLabel kProductUID = item(0x02, 0x0520070107000000ull);
constexpr MXLabel kModificationDate = item(0x02, 0x0702011002030000ull);
constexpr MXLabel kToolkitVersion = item(0x02, 0x052007010a000000ull);
constexpr MXLabel kPackages = item(0x02, 0x0601010405010000ull);
constexpr MXLabel kEssenceContainerData = item(0x02, 0x0601010405020000ull);
constexpr MXLabel kLinkedPackageUID = item(0x02, 0x0601010601000000ull);
constexpr MXLabel kBodySID = item(0x04, 0x0103040400000000ull);
constexpr MXLabel kIndexSID = item(0x04, 0x0103040500000000ull);
constexpr MXLabel kIndexEditRate = item(0x05, 0x0530040600000000ull);
constexpr MXLabel kIndexStartPosition = item(0x05, 0x07020103010a0000ull);
constexpr MXLabel kIndexDuration = item(0x05, 0x0702020101020000ull);
constexpr MXLabel kEditUnitByteCount = item(0x04, 0x0406020100000000ull);
constexpr MXLabel kSliceCount = item(0x04, 0x0404040101000000ull);
constexpr MXLabel kDeltaEntryArray = item(0x05, 0x0404040106000000ull);
constexpr MXLabel kIndexEntryArray = item(0x05, 0x0404040205000000ull);
constexpr MXLabel kPackageUID = item(0x01, 0x0101151000000000ull);
constexpr MXLabel kPackageName = item(0x01, 0x0103030201000000ull);
constexpr MXLabel kPackageCreationDate = item(0x02, 0x0702011001030000ull);
// Byte 13 is all that separates this date (05) from kLastModifiedDate (04) and kModificationDate
// (03).
constexpr MXLabel kPackageModifiedDate = item(0x02, 0x0702011002050000ull);
constexpr MXLabel kTracks = item(0x02, 0x0601010406050000ull);
constexpr MXLabel kDescriptor = item(0x02, 0x0601010402030000ull);
constexpr MXLabel kTrackID = item(0x02, 0x0107010100000000ull);
constexpr MXLabel kTrackNumber = item(0x02, 0x0104010300000000ull);
constexpr MXLabel kTrackName = item(0x02, 0x0107010201000000ull);
constexpr MXLabel kEditRate = item(0x02, 0x0530040500000000ull);
constexpr MXLabel kOrigin = item(0x02, 0x0702010301030000ull);
constexpr MXLabel kSequence = item(0x02, 0x0601010402040000ull);
constexpr MXLabel kDataDefinition = item(0x02, 0x0407010000000000ull);
constexpr MXLabel kDuration = item(0x02, 0x0702020101030000ull);
constexpr MXLabel kStructuralComponents = item(0x02, 0x0601010406090000ull);
constexpr MXLabel kRoundedTimecodeBase = item(0x02, 0x0404010102060000ull);
constexpr MXLabel kStartTimecode = item(0x02, 0x0702010301050000ull);
constexpr MXLabel kDropFrame = item(0x01, 0x0404010105000000ull);
// Byte 13 separates this item (04) from kOrigin (03) and kStartTimecode (05).
constexpr MXLabel kStartPosition = item(0x02, 0x0702010301040000ull);
constexpr MXLabel kSourcePackageID = item(0x02, 0x0601010301000000ull);
constexpr MXLabel kSourceTrackID = item(0x02, 0x0601010302000000ull);
constexpr MXLabel kDMFramework = item(0x05, 0x06010104020c0000ull);
constexpr MXLabel kSampleRate = item(0x01, 0x0406010100000000ull);
constexpr MXLabel kEssenceContainer = item(0x02, 0x0601010401020000ull);
constexpr MXLabel kSubDescriptorUIDs = item(0x04, 0x06010104060b0000ull);
constexpr MXLabel kLinkedTrackID = item(0x05, 0x0601010305000000ull);
constexpr MXLabel kSubDescriptors = item(0x09, 0x0601010406100000ull);

}  // namespace Labels
}  // namespace MXF
