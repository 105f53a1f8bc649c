// The plug-in's built-in file-type table.
#include <algorithm>

#include "export_transcoder/settings/KXFileTypeTable.h"

namespace {

// A four-character code as a 32-bit big-endian value.
constexpr uint32_t F(const char (&code)[5]) {
  // The first character lands in the top byte, so F("2vuy") is 0x32767579. Each character goes
  // through uint8_t first, because a plain char may be signed and a negative one would spread its
  // sign bits over the other bytes. The widening to uint32_t comes before the shift, which keeps
  // the shift by 24 out of the sign bit of an int. The parameter takes exactly four characters and
  // the terminator, so a shorter code must be padded, as "dvc " is with its space; without it the
  // call does not compile.
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}

// name, description, MXF file type, shortest segment, codec, source pixel
// format, width, height, field order, colour. The AVC-Intra Class 200 rows
// carry small numbers as their codec; no path uses them.
std::vector<KXFileTypeRow> BuiltInRows() {
  // The initialisers are positional and must follow the field order of KXFileTypeRow; swapping two
  // numeric columns would still compile. The file type numbers neither follow the row order nor
  // run without gaps, so they cannot be derived from a row's position. The shortest segment
  // follows the rate: 228 frames at 23.98 and 24, 240 at 25, 300 at 29.97 and 30, 480 at 50 and
  // 600 at 59.94 and 60, where an interlaced row counts whole frames, so 1080i at 50 fields has
  // 240.
  return {
    {"MEFT_KX_422_625_25i_8", "KX 4:2:2 Uncompressed, 625/25i", 14, 240, F("2vuy"), F("2vuy"), 720, 576, 1, 1},
    {"MEFT_KX_422_525_2997i_8", "KX 4:2:2 Uncompressed, 525/29.97i", 15, 300, F("2vuy"), F("2vuy"), 720, 486, 2, 1},
    {"MEFT_D10_30Mbps_625_50i", "KX D-10 (S 386M), 30 MBit/s, 625/25i", 5, 240, F("mx3p"), F("2vuy"), 720, 576, 1, 1},
    {"MEFT_D10_40Mbps_625_50i", "KX D-10 (S 386M), 40 MBit/s, 625/25i", 3, 240, F("mx4p"), F("2vuy"), 720, 576, 1, 1},
    {"MEFT_D10_50Mbps_625_50i", "KX D-10 (S 386M), 50 MBit/s, 625/25i", 1, 240, F("mx5p"), F("2vuy"), 720, 576, 1, 1},
    {"MEFT_D10_30Mbps_525_5994i", "KX D-10 (S 386M), 30 MBit/s, 525/29.97i", 6, 300, F("mx3n"), F("2vuy"), 720, 486, 2, 1},
    {"MEFT_D10_40Mbps_525_5994i", "KX D-10 (S 386M), 40 MBit/s, 525/29.97i", 4, 300, F("mx4n"), F("2vuy"), 720, 486, 2, 1},
    {"MEFT_D10_50Mbps_525_5994i", "KX D-10 (S 386M), 50 MBit/s, 525/29.97i", 2, 300, F("mx5n"), F("2vuy"), 720, 486, 2, 1},
    {"MEFT_KX_IMX30Mbps_625_50i", "KX IMX 4:2:2 MPEG-2, 30 MBit/s, 625/25i", 43, 240, F("mx3p"), F("2vuy"), 720, 576, 1, 1},
    {"MEFT_KX_IMX40Mbps_625_50i", "KX IMX 4:2:2 MPEG-2, 40 MBit/s, 625/25i", 41, 240, F("mx4p"), F("2vuy"), 720, 576, 1, 1},
    {"MEFT_KX_IMX50Mbps_625_50i", "KX IMX 4:2:2 MPEG-2, 50 MBit/s, 625/25i", 39, 240, F("mx5p"), F("2vuy"), 720, 576, 1, 1},
    {"MEFT_KX_IMX30Mbps_525_5994i", "KX IMX 4:2:2 MPEG-2, 30 MBit/s, 525/29.97i", 44, 300, F("mx3n"), F("2vuy"), 720, 486, 2, 1},
    {"MEFT_KX_IMX40Mbps_525_5994i", "KX IMX 4:2:2 MPEG-2, 40 MBit/s, 525/29.97i", 42, 300, F("mx4n"), F("2vuy"), 720, 486, 2, 1},
    {"MEFT_KX_IMX50Mbps_525_5994i", "KX IMX 4:2:2 MPEG-2, 50 MBit/s, 525/29.97i", 40, 300, F("mx5n"), F("2vuy"), 720, 486, 2, 1},
    {"MEFT_KX_DV25_625_25i", "KX DV, 25 MBit/s, 625/25i", 7, 240, F("dvcp"), F("2vuy"), 720, 576, 2, 1},
    {"MEFT_KX_DVCPRO25_625_25i", "KX DVCPRO, 25 MBit/s, 625/25i", 9, 240, F("dvpp"), F("2vuy"), 720, 576, 2, 1},
    {"MEFT_KX_DVCPRO50_625_25i", "KX DVCPRO, 50 MBit/s, 625/25i", 11, 240, F("dv5p"), F("2vuy"), 720, 576, 2, 1},
    {"MEFT_KX_DVCPRO25_525_2997i", "KX DV/DVCPRO, 25 MBit/s, 525/29.97i", 10, 300, F("dvc "), F("2vuy"), 720, 480, 2, 1},
    {"MEFT_KX_DVCPRO50_525_2997i", "KX DV/DVCPRO, 50 MBit/s, 525/29.97i", 12, 300, F("dv5n"), F("2vuy"), 720, 480, 2, 1},
    {"MEFT_KX_422_720_2398p_8", "KX YUV 4:2:2 Uncompressed, 720p, 23.98", 16, 228, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_720_24p_8", "KX YUV 4:2:2 Uncompressed, 720p, 24", 17, 228, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_720_25p_8", "KX YUV 4:2:2 Uncompressed, 720p, 25", 18, 240, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_720_2997p_8", "KX YUV 4:2:2 Uncompressed, 720p, 29.97", 19, 300, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_720_30p_8", "KX YUV 4:2:2 Uncompressed, 720p, 30", 20, 300, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_720_50p_8", "KX YUV 4:2:2 Uncompressed, 720p, 50", 21, 480, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_720_5994p_8", "KX YUV 4:2:2 Uncompressed, 720p, 59.94", 22, 600, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_720_60p_8", "KX YUV 4:2:2 Uncompressed, 720p, 60", 23, 600, F("2vuy"), F("2vuy"), 1280, 720, 0, 1},
    {"MEFT_KX_422_1080_25i_8", "KX YUV 4:2:2 Uncompressed, 1080i, 25", 24, 240, F("2vuy"), F("2vuy"), 1920, 1080, 1, 1},
    {"MEFT_KX_422_1080_2997i_8", "KX YUV 4:2:2 Uncompressed, 1080i, 29.97", 25, 300, F("2vuy"), F("2vuy"), 1920, 1080, 1, 1},
    {"MEFT_KX_422_1080_30i_8", "KX YUV 4:2:2 Uncompressed, 1080i, 30", 26, 300, F("2vuy"), F("2vuy"), 1920, 1080, 1, 1},
    {"MEFT_KX_422_1080_2398p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 23.98", 27, 228, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_422_1080_24p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 24", 28, 228, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_422_1080_25p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 25", 29, 240, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_422_1080_2997p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 29.97", 30, 300, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_422_1080_30p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 30", 31, 300, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_422_1080_50p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 50", 32, 480, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_422_1080_5994p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 59.94", 33, 600, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_422_1080_60p_8", "KX YUV 4:2:2 Uncompressed, 1080p, 60", 34, 600, F("2vuy"), F("2vuy"), 1920, 1080, 0, 1},
    {"MEFT_KX_DVCPRO_HD_720_50p", "KX DVCPRO HD, 720p, 50", 35, 480, F("dvhq"), F("2vuy"), 960, 720, 0, 1},
    {"MEFT_KX_DVCPRO_HD_720_5994p", "KX DVCPRO HD, 720p, 59.94", 36, 600, F("dvhp"), F("2vuy"), 960, 720, 0, 1},
    {"MEFT_KX_DVCPRO_HD_1080_50i", "KX DVCPRO HD, 1080i, 50", 37, 240, F("dvh5"), F("2vuy"), 1440, 1080, 1, 1},
    {"MEFT_KX_DVCPRO_HD_1080_5994i", "KX DVCPRO HD, 1080i, 59.94", 38, 300, F("dvh6"), F("2vuy"), 1280, 1080, 1, 1},
    {"MEFT_KX_AVC_I_50_720_2398p", "KX AVC-Intra, 50 MBit/s, 720p, 23.98", 45, 228, F("ai5p"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_100_720_2398p", "KX AVC-Intra, 100 MBit/s, 720p, 23.98", 57, 228, F("ai1p"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_200_720_2398p", "KX AVC-Intra, 200 MBit/s, 720p", 69, 228, 74, F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_50_720_25p", "KX AVC-Intra, 50 MBit/s, 720p, 25", 46, 240, F("ai5q"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_100_720_25p", "KX AVC-Intra, 100 MBit/s, 720p, 25", 58, 240, F("ai1q"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_200_720_25p", "KX AVC-Intra, 200 MBit/s, 720p", 70, 240, 76, F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_50_720_2997p", "KX AVC-Intra, 50 MBit/s, 720p, 29.97", 47, 300, F("ai5p"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_100_720_2997p", "KX AVC-Intra, 100 MBit/s, 720p, 29.97", 59, 300, F("ai1p"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_200_720_2997p", "KX AVC-Intra, 200 MBit/s, 720p", 71, 300, 75, F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_50_720_50p", "KX AVC-Intra, 50 MBit/s, 720p, 50", 48, 480, F("ai5q"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_100_720_50p", "KX AVC-Intra, 100 MBit/s, 720p, 50", 60, 480, F("ai1q"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_200_720_50p", "KX AVC-Intra, 200 MBit/s, 720p", 72, 480, 73, F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_50_720_5994p", "KX AVC-Intra, 50 MBit/s, 720p, 59.94", 49, 600, F("ai5p"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_100_720_5994p", "KX AVC-Intra, 100 MBit/s, 720p, 59.94", 61, 600, F("ai1p"), F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_200_720_5994p", "KX AVC-Intra, 200 MBit/s, 720p", 73, 600, 72, F("r4fl"), 1280, 720, 0, 2},
    {"MEFT_KX_AVC_I_50_1080_50i", "KX AVC-Intra, 50 MBit/s, 1080i, 50", 50, 240, F("ai55"), F("r4fl"), 1920, 1080, 1, 2},
    {"MEFT_KX_AVC_I_100_1080_50i", "KX AVC-Intra, 100 MBit/s, 1080i, 50", 62, 240, F("ai15"), F("r4fl"), 1920, 1080, 1, 2},
    {"MEFT_KX_AVC_I_200_1080_50i", "KX AVC-Intra, 200 MBit/s, 1080i", 76, 240, 65, F("r4fl"), 1920, 1080, 1, 2},
    {"MEFT_KX_AVC_I_50_1080_5994i", "KX AVC-Intra, 50 MBit/s, 1080i, 59.94", 51, 300, F("ai56"), F("r4fl"), 1920, 1080, 1, 2},
    {"MEFT_KX_AVC_I_100_1080_5994i", "KX AVC-Intra, 100 MBit/s, 1080i, 59.94", 63, 300, F("ai16"), F("r4fl"), 1920, 1080, 1, 2},
    {"MEFT_KX_AVC_I_200_1080_5994i", "KX AVC-Intra, 200 MBit/s, 1080i", 77, 300, 66, F("r4fl"), 1920, 1080, 1, 2},
    {"MEFT_KX_AVC_I_50_1080_2398p", "KX AVC-Intra, 50 MBit/s, 1080p, 23.98", 52, 228, F("ai53"), F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_100_1080_2398p", "KX AVC-Intra, 100 MBit/s, 1080p, 23.98", 64, 228, F("ai13"), F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_200_1080_2398p", "KX AVC-Intra, 200 MBit/s, 1080p", 78, 228, 69, F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_50_1080_25p", "KX AVC-Intra, 50 MBit/s, 1080p, 25", 53, 240, F("ai52"), F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_100_1080_25p", "KX AVC-Intra, 100 MBit/s, 1080p, 25", 65, 240, F("ai12"), F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_200_1080_25p", "KX AVC-Intra, 200 MBit/s, 1080p", 79, 240, 68, F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_50_1080_2997p", "KX AVC-Intra, 50 MBit/s, 1080p, 29.97", 54, 300, F("ai53"), F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_100_1080_2997p", "KX AVC-Intra, 100 MBit/s, 1080p, 29.97", 66, 300, F("ai13"), F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_AVC_I_200_1080_2997p", "KX AVC-Intra, 200 MBit/s, 1080p", 80, 300, 67, F("r4fl"), 1920, 1080, 0, 2},
    {"MEFT_KX_XDCAM_HD_720_50p", "KX XDCAM HD 422, 50 MBit/s, 720p, 50", 83, 480, F("xd5a"), F("2vuy"), 1280, 720, 0, 2},
    {"MEFT_KX_XDCAM_HD_720_5994p", "KX XDCAM HD 422, 50 MBit/s, 720p, 59.94", 84, 600, F("xd59"), F("2vuy"), 1280, 720, 0, 2},
    {"MEFT_KX_XDCAM_HD_1080_25i", "KX XDCAM HD 422, 50 MBit/s, 1080i, 25", 85, 240, F("xd5c"), F("2vuy"), 1920, 1080, 1, 2},
    {"MEFT_KX_XDCAM_HD_1080_25i_12GOP", "KX XDCAM HD 422, 50 MBit/s, 1080i, 25, GOP Size 12", 86, 240, F("xd5c"), F("2vuy"), 1920, 1080, 1, 2},
    {"MEFT_KX_XDCAM_HD_1080_2997i", "KX XDCAM HD 422, 50 MBit/s, 1080i, 29.97", 87, 300, F("xd5b"), F("2vuy"), 1920, 1080, 1, 2},
    {"MEFT_KX_XDCAM_HD_1080_25p", "KX XDCAM HD 422, 50 MBit/s, 1080p, 25", 89, 240, F("xd5e"), F("2vuy"), 1920, 1080, 0, 2},
    {"MEFT_KX_XDCAM_HD_1080_2997p", "KX XDCAM HD 422, 50 MBit/s, 1080p, 29.97", 90, 300, F("xd5f"), F("2vuy"), 1920, 1080, 0, 2},
    {"MEFT_KX_XDCAM_HD_35_1080_25i", "KX XDCAM HD 420, 35 MBit/s, 1080i, 25", 94, 240, F("xdv3"), F("2vuy"), 1920, 1080, 1, 2},
    {"MEFT_KX_XDCAM_HD_35_1080_2997i", "KX XDCAM HD 420, 35 MBit/s, 1080i, 29.97", 95, 300, F("xdv2"), F("2vuy"), 1920, 1080, 1, 2},
    {"MEFT_KX_XDCAM_EX_1080_25i", "KX XDCAM EX 420, 35 MBit/s, 1080i, 25", 96, 240, F("xdvc"), F("2vuy"), 1920, 1080, 1, 2},
    {"MEFT_KX_XDCAM_EX_1080_2997i", "KX XDCAM EX 420, 35 MBit/s, 1080i, 29.97", 97, 300, F("xdvb"), F("2vuy"), 1920, 1080, 1, 2},
    {"MEFT_KX_HDV_1080_25i", "KX HDV 420, 25 MBit/s, 1080i, 25", 98, 240, F("hdv3"), F("2vuy"), 1440, 1080, 1, 2},
    {"MEFT_KX_HDV_1080_2997i", "KX HDV 420, 25 MBit/s, 1080i, 29.97", 99, 300, F("hdv2"), F("2vuy"), 1440, 1080, 1, 2},
  };
}

}  // namespace

// Callers share one table and get it by reference. Neither the codec nor the description can serve
// as a key into it: the D-10 and IMX rows for 50 MBit/s at 625 lines both have the codec "mx5p",
// and the five AVC-Intra 200 MBit/s 720p rows have the same description. The name is what tells
// rows apart, which is why find() searches by it.
const KXFileTypeTable& KXFileTypeTable::builtIn() {
  // The table is built at the first call and not at program start, so it does not depend on the
  // order in which other static objects are set up. The language makes this initialisation happen
  // once even when several threads call at the same time. The temporary row list is moved into the
  // table, not copied.
  static const KXFileTypeTable table(BuiltInRows());
  // The reference stays valid until static objects are destroyed at program exit, and so do the
  // row pointers that find() gives out from this table, since the table is const and its rows are
  // not changed after construction.
  return table;
}

// The result points into the table's own rows and is not the caller's to delete. It lasts as long
// as the table does, so a pointer from a table other than the built-in one must not outlive that
// table. A caller has to test for null: the name usually comes from the settings record, which
// KXSettingsStringRead fills with whatever text the settings string holds.
const KXFileTypeRow* KXFileTypeTable::find(std::string_view name) const {
  // A linear scan in table order, so the first row wins if a table holds a name twice. The whole
  // name must agree: "MEFT_KX_XDCAM_HD_1080_25i" does not find the row
  // "MEFT_KX_XDCAM_HD_1080_25i_12GOP", nor the other way round. An empty name finds nothing in the
  // built-in table.
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const KXFileTypeRow& row) { return row.name == name; });
  // The end iterator must not be dereferenced, so a miss is turned into null before the address of
  // the row is taken. KXSettingsAttributes depends on that null to leave out the picture
  // attributes.
  return it == rows_.end() ? nullptr : &*it;
}

// The decision rests on the wording of the description, so rewording it in the table changes which
// rows count as AVC-Intra. The name would not do for this search, since names spell it "AVC_I".
// The match is case-sensitive and takes in the 50, 100 and 200 MBit/s rows alike.
bool KXIsAvcIntra(const KXFileTypeRow& row) { return row.description.find("AVC-Intra") != std::string::npos; }
