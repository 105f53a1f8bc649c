// The built-in file-type table and the output attributes made from it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export_transcoder/settings/KXFileTypeTable.h"
#include "export_transcoder/settings/KXSettingsString.h"

namespace {

// Checks the built-in file-type table and the attribute dictionary that KXSettingsAttributes makes
// from a KJSettings record and that table. The record names a row through videoFileType; the row
// supplies picture size, field order and colour, while frame rate and audio come from the record
// itself. FourCC packs four characters into one number, first character in the top byte, to
// compare with the codec columns. Its parameter is an array of five chars, so a literal must have
// exactly four characters plus the terminator, as in "dvc " with its trailing space.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
         uint32_t(uint8_t(c[3]));
}

TEST(KXFileTypeTable, HasEightyFiveRowsThirtyOfThemAvcIntra) {
  const auto& rows = KXFileTypeTable::builtIn().rows();
  // Stops the test on a wrong count, so front() and back() below are not called on an empty table.
  ASSERT_EQ(rows.size(), 85u);
  // A set drops duplicates, so 85 names out of 85 rows proves that no name occurs twice, which
  // lookup by name relies on.
  std::set<std::string> names;
  int avcIntra = 0;
  for (const KXFileTypeRow& row : rows) {
    names.insert(row.name);
    if (KXIsAvcIntra(row)) {
      ++avcIntra;
      // The source codec goes with the family: AVC-Intra rows take one format, the remaining rows
      // the other.
      EXPECT_EQ(row.sourceCodec, FourCC("r4fl")) << row.name;
      EXPECT_EQ(row.color, 2) << row.name;
    } else {
      EXPECT_EQ(row.sourceCodec, FourCC("2vuy")) << row.name;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(row.description.rfind("KX ", 0), 0u) << row.name;
  }
  EXPECT_EQ(avcIntra, 30);
  EXPECT_EQ(names.size(), 85u);
  EXPECT_EQ(rows.front().name, "MEFT_KX_422_625_25i_8");
  EXPECT_EQ(rows.back().name, "MEFT_KX_HDV_1080_2997i");
}

TEST(KXFileTypeTable, RowsHoldTheirValues) {
  struct Case {
    const char* name;
    const char* description;
    int32_t fileType, minSegmentation;
    // Usually a packed four-character code, but the two AVC-Intra 200 cases hold the plain numbers
    // 72 and 65, so the column must not be assumed to be printable text.
    uint32_t codec;
    int32_t width, hight, fieldOrder, color;
  };
  const Case cases[] = {
      {"MEFT_D10_50Mbps_625_50i", "KX D-10 (S 386M), 50 MBit/s, 625/25i", 1, 240, FourCC("mx5p"), 720, 576, 1,
       1},
      {"MEFT_D10_30Mbps_525_5994i", "KX D-10 (S 386M), 30 MBit/s, 525/29.97i", 6, 300, FourCC("mx3n"), 720,
       486, 2, 1},
      {"MEFT_KX_DVCPRO25_525_2997i", "KX DV/DVCPRO, 25 MBit/s, 525/29.97i", 10, 300, FourCC("dvc "), 720, 480,
       2, 1},
      {"MEFT_KX_DVCPRO_HD_1080_5994i", "KX DVCPRO HD, 1080i, 59.94", 38, 300, FourCC("dvh6"), 1280, 1080, 1,
       1},
      {"MEFT_KX_AVC_I_50_1080_5994i", "KX AVC-Intra, 50 MBit/s, 1080i, 59.94", 51, 300, FourCC("ai56"), 1920,
       1080, 1, 2},
      {"MEFT_KX_AVC_I_100_1080_5994i", "KX AVC-Intra, 100 MBit/s, 1080i, 59.94", 63, 300, FourCC("ai16"),
       1920, 1080, 1, 2},
      {"MEFT_KX_AVC_I_200_720_5994p", "KX AVC-Intra, 200 MBit/s, 720p", 73, 600, 72, 1280, 720, 0, 2},
      {"MEFT_KX_AVC_I_200_1080_50i", "KX AVC-Intra, 200 MBit/s, 1080i", 76, 240, 65, 1920, 1080, 1, 2},
      {"MEFT_KX_422_720_2398p_8", "KX YUV 4:2:2 Uncompressed, 720p, 23.98", 16, 228, FourCC("2vuy"), 1280,
       720, 0, 1},
      {"MEFT_KX_XDCAM_HD_1080_25i_12GOP", "KX XDCAM HD 422, 50 MBit/s, 1080i, 25, GOP Size 12", 86, 240,
       FourCC("xd5c"), 1920, 1080, 1, 2},
      {"MEFT_KX_HDV_1080_25i", "KX HDV 420, 25 MBit/s, 1080i, 25", 98, 240, FourCC("hdv3"), 1440, 1080, 1, 2},
  };
  for (const Case& c : cases) {
    const KXFileTypeRow* row = KXFileTypeTable::builtIn().find(c.name);
    // find() gives null for an unknown name; the test ends here rather than dereference it.
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->description, c.description);
    EXPECT_EQ(row->fileType, c.fileType) << c.name;
    EXPECT_EQ(row->minSegmentation, c.minSegmentation) << c.name;
    EXPECT_EQ(row->codec, c.codec) << c.name;
    EXPECT_EQ(row->width, c.width) << c.name;
    EXPECT_EQ(row->hight, c.hight) << c.name;
    EXPECT_EQ(row->fieldOrder, c.fieldOrder) << c.name;
    EXPECT_EQ(row->color, c.color) << c.name;
  }
  EXPECT_EQ(KXFileTypeTable::builtIn().find("meft_d10_50mbps_625_50i"), nullptr);  // case-sensitive
  EXPECT_EQ(KXFileTypeTable::builtIn().find(""), nullptr);
}

// Sets the two fields under test and leaves the rest at their defaults, such as 25 fps and 8
// channels.
KJSettings With(const char* fileType, int32_t aperture) {
  KJSettings s;
  s.videoFileType = fileType;
  s.videoAperture = aperture;
  return s;
}

TEST(KXSettingsAttributes, PixelAspectFromRowAndAperture) {
  struct Case {
    const char* fileType;
    // Aspect ratio packed as width << 16 | height: 0x100009 is 16:9 and 0x40003 is 4:3.
    int32_t aperture;
    double pixelAspect;
  };
  const Case cases[] = {
      {"MEFT_KX_AVC_I_100_1080_5994i", 0x100009, 1.0},  // 1920 / (16 * 1080 / 9)
      {"MEFT_D10_50Mbps_625_50i", 0x100009, 0.703125},  // 720 / (16 * 576 / 9)
      {"MEFT_KX_HDV_1080_25i", 0x100009, 0.75},         // 1440 / (16 * 1080 / 9)
      {"MEFT_D10_50Mbps_625_50i", 0x40003, 0.9375},     // 720 / (4 * 576 / 3)
      {"MEFT_D10_30Mbps_525_5994i", 0x40003, 720.0 / 648.0},
  };
  // The same D-10 row gives 0.703125 at 16:9 (720 / 1024) and 0.9375 at 4:3 (720 / 768), so the
  // aperture must come from the settings and not from the row.
  for (const Case& c : cases) {
    GDDictionary a = KXSettingsAttributes(With(c.fileType, c.aperture), false, KXFileTypeTable::builtIn());
    EXPECT_DOUBLE_EQ(a["pixel-aspect"].doubleValue(), c.pixelAspect) << c.fileType;
  }
}

TEST(KXSettingsAttributes, EveryKeyForAKnownFileType) {
  KJSettings s = With("MEFT_KX_AVC_I_50_1080_5994i", 0x100009);
  // Numerator in the upper bits, denominator in the low 16, which the attributes turn into 30000 /
  // 1001, about 29.97.
  s.videoFrameRate = 30000LL * 65536 + 1001;
  s.audioResolution = 24;
  GDDictionary a = KXSettingsAttributes(s, true, KXFileTypeTable::builtIn());
  EXPECT_EQ(a.size(), 17u);
  EXPECT_EQ(a["file-extension"].string(), "mxf");
  EXPECT_EQ(a["allowsSegmentation"], GDValue(false));
  EXPECT_EQ(a["video-enabled"], GDValue(true));
  EXPECT_DOUBLE_EQ(a["frame-rate"].doubleValue(), 30000.0 / 1001.0);
  EXPECT_EQ(a["width"].integerValue(), 1920);
  EXPECT_EQ(a["height"].integerValue(), 1080);
  EXPECT_EQ(a["field-order"].integerValue(), 1);
  EXPECT_EQ(a["color-space"].integerValue(), 2);
  EXPECT_EQ(a["audio-enabled"], GDValue(true));
  EXPECT_EQ(a["audio-sample-rate"], GDValue(48000.0));
  // The low 16 bits carry the channel count: 8 by default here, and 2 in the next test, which
  // gives 9633794.
  EXPECT_EQ(a["audio-channel-layout"].integerValue(), 9633800);  // 147 << 16 | 8
  EXPECT_EQ(a["audio-sample-size"].integerValue(), 24);
  EXPECT_EQ(a["audio-sample-float"], GDValue(false));
  // The auto keys are -100 when the second argument is true. When it is false they are still
  // present, but hold 0.
  EXPECT_EQ(a["auto-width"].integerValue(), -100);
  EXPECT_EQ(a["auto-height"].integerValue(), -100);
  EXPECT_EQ(a["auto-rate"], GDValue(-100.0));
}

TEST(KXSettingsAttributes, UnknownFileTypeOmitsThePictureKeys) {
  KJSettings s = With("MEFT_NOT_IN_THE_TABLE", 0x100009);
  s.audioChannels = 2;
  GDDictionary a = KXSettingsAttributes(s, false, KXFileTypeTable::builtIn());
  // These five keys need a table row. Without one they are left out rather than set to zero, which
  // takes the count from 17 to 12.
  for (const char* key : {"width", "height", "pixel-aspect", "field-order", "color-space"})
    EXPECT_EQ(a.count(key), 0u) << key;
  EXPECT_EQ(a.size(), 12u);
  EXPECT_DOUBLE_EQ(a["frame-rate"].doubleValue(), 25.0);
  EXPECT_EQ(a["audio-channel-layout"].integerValue(), 9633794);
  EXPECT_EQ(a["auto-width"].integerValue(), 0);
  EXPECT_EQ(a["auto-rate"], GDValue(0.0));
}

}  // namespace
