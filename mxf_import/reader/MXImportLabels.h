// Labels and patterns the importer compares beyond those of the MXF library.
#pragma once

namespace MXImport {

// These three definitions begin with 80 instead of 06.0e.2b.34, so a comparison with the SMPTE
// form of a data definition misses them.
constexpr const char* kLegacyTimecodeDataDef = "80.7f.00.60.08.14.3e.6f.7f.27.5e.81.77.e5.11.d2";
constexpr const char* kLegacyPictureDataDef = "80.7d.00.60.08.14.3e.6f.6f.3c.8c.e1.6c.ef.11.d2";
constexpr const char* kLegacySoundDataDef = "80.7d.00.60.08.14.3e.6f.78.e1.eb.e1.6c.ef.11.d2";

constexpr const char* kHeaderPartitionPattern = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.??.00";
// Bytes 13 and 14 are both open here, so the pattern also matches a primer pack's 05.01 or a
// random index pack's 11.01; a match alone does not prove a partition.
constexpr const char* kAnyPartitionPattern = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.??.??.00";
constexpr const char* kFillItemPattern = "06.0e.2b.34.01.01.01.??.03.01.02.10.01.00.00.00";
constexpr const char* kEssenceElementPattern = "06.0e.2b.34.01.02.01.??.??.??.03.01.??.??.??.??";
constexpr const char* kGCSoundElementPattern = "06.0e.2b.34.01.02.01.01.0d.01.03.01.16.??.??.??";
constexpr const char* kGCPictureElementPattern = "06.0e.2b.34.01.02.01.01.0d.01.03.01.15.??.??.??";
constexpr const char* kGCOtherItemPattern = "06.0e.2b.34.??.??.01.??.0d.01.03.01.??.??.??.??";

}  // namespace MXImport
