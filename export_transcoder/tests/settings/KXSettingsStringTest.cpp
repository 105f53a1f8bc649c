// The settings string: the default text, reading (plain, escaped, damaged)
// and writing back.
#include <gtest/gtest.h>

#include <string>

#include "export_transcoder/settings/KXSettingsString.h"

namespace {

// Covers the text form of the export settings: one XML element whose attributes are the KJSettings
// fields plus the allowAutoSettings flag, which is kept outside the record. KXSettingsStringWrite
// makes the text and KXSettingsStringRead parses it, either as plain markup or with the whole
// element escaped once. Input that cannot be parsed gives default settings and a false flag, and
// KXSettingsStringIsElement tells that case from a real element. The last tests cover how
// KJSettings interprets audioPacked, describes itself and copies. In this default text 1638401 is
// 25 << 16 | 1 and 262147 is 4 << 16 | 3.
constexpr const char* kDefaultString =
    "<KxExportSetting allowAutoSettings=\"1\" videoFrameRate=\"1638401\" "
    "videoFileType=\"MEFT_D10_50Mbps_625_50i\" "
    "videoFormat=\"SD\" videoAperture=\"262147\" audioChannels=\"8\" audioResolution=\"16\" "
    "audioPacked=\"1\" "
    "timecodeStart=\"Auto\" timecodeDropFrame=\"-1\"></KxExportSetting>";

TEST(KXSettingsString, DefaultsWriteTheTextOfANewPrincipalObject) {
  EXPECT_EQ(KXSettingsStringWrite(true, KJSettings{}), kDefaultString);
}

TEST(KXSettingsString, DefaultStringReadsBackAsTheDefaults) {
  KXSettingsStringValues v = KXSettingsStringRead(kDefaultString);
  EXPECT_TRUE(v.allowAutoSettings);
  EXPECT_EQ(v.settings.videoFrameRate, 1638401);
  EXPECT_EQ(v.settings.videoFileType, "MEFT_D10_50Mbps_625_50i");
  EXPECT_EQ(v.settings.timecodeDropFrame, -1);
  // audioPacked read from a string holds its text.
  EXPECT_EQ(v.settings.audioPacked, KJPacked(std::string("1")));
  EXPECT_TRUE(v.settings.audioPackedBool());
}

TEST(KXSettingsString, ReadThenWriteKeepsTextsAndNormalisesNumbers) {
  const std::string in =
      "<KxExportSetting allowAutoSettings=\" +7x\" videoFrameRate=\"  +0003932161001 fps\" "
      "videoFileType=\"MEFT_KX_AVC_I_100_1080_5994i\" videoFormat=\"1080i\" videoAperture=\"001048585\" "
      "audioChannels=\"abc\" audioResolution=\"24bit\" audioPacked=\" yes\" timecodeStart=\"01:00:00;00\" "
      "timecodeDropFrame=\"+1\"/>";
  KXSettingsStringValues v = KXSettingsStringRead(in);
  EXPECT_EQ(v.settings.videoFrameRate, 3932161001LL);  // 60000/1001 packed, wider than 32 bits
  EXPECT_EQ(v.settings.audioChannels, 0);              // "abc"
  EXPECT_EQ(v.settings.videoAperture, 0x100009);       // 16:9
  // Numbers come back in plain form, while text fields keep their exact characters. audioPacked
  // counts as text here, so " yes" keeps its leading space.
  EXPECT_EQ(KXSettingsStringWrite(v.allowAutoSettings, v.settings),
            "<KxExportSetting allowAutoSettings=\"1\" videoFrameRate=\"3932161001\" "
            "videoFileType=\"MEFT_KX_AVC_I_100_1080_5994i\" videoFormat=\"1080i\" videoAperture=\"1048585\" "
            "audioChannels=\"0\" audioResolution=\"24\" audioPacked=\" yes\" timecodeStart=\"01:00:00;00\" "
            "timecodeDropFrame=\"1\"></KxExportSetting>");
}

TEST(KXSettingsString, EscapedFormIsReadAsMarkup) {
  const std::string escaped =
      "&lt;KxExportSetting allowAutoSettings=&quot;1&quot; videoFileType=&quot;MEFT_KX_HDV_1080_25i&quot; "
      "audioChannels=&quot;4&quot;&gt;&lt;/KxExportSetting&gt;";
  KXSettingsStringValues v = KXSettingsStringRead(escaped);
  EXPECT_TRUE(v.allowAutoSettings);
  EXPECT_EQ(v.settings.videoFileType, "MEFT_KX_HDV_1080_25i");
  EXPECT_EQ(v.settings.audioChannels, 4);
  // The escaped form of a written string, values with markup characters
  // included, reads back to the same values.
  KJSettings s;
  s.timecodeStart = "a&quot;<\"";
  // Two layers are removed, one each time. Unescaping the whole string turns &amp;amp;quot; into
  // &amp;quot;, and the XML parser then turns that into the literal text &quot;. Decoding &amp;
  // first and the quotes afterwards would produce a bare quote and end the attribute early.
  KXSettingsStringValues again = KXSettingsStringRead(
      "&lt;KxExportSetting timecodeStart=&quot;a&amp;amp;quot;&amp;lt;&amp;quot;&quot;/&gt;");
  EXPECT_EQ(again.settings.timecodeStart, s.timecodeStart);
}

TEST(KXSettingsString, ValuesWithQuotesAnglesAndAmpersandsRoundTrip) {
  KJSettings s;
  // Left unescaped, the first quote would end the value and the rest would be read as further
  // markup.
  s.videoFileType = "MEFT_\"x\" allowAutoSettings=\"0";
  s.videoFormat = "<SD>&amp;";
  s.timecodeStart = "it's & \"that\" <b>";
  // XML parsers turn a raw tab or newline inside an attribute into a space, so these must be
  // written as character references to survive.
  s.audioPacked = std::string("&quot;\t\n");
  const std::string text = KXSettingsStringWrite(false, s);
  EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
  KXSettingsStringValues v = KXSettingsStringRead(text);
  EXPECT_FALSE(v.allowAutoSettings);
  // Whole records can be compared because audioPacked was set as text, the form that reading
  // produces.
  EXPECT_EQ(v.settings, s);
}

TEST(KXSettingsString, ElementsWithFewOrForeignAttributes) {
  struct Case {
    const char* text;
    bool allowAuto;
    int32_t channels;
  };
  // A missing attribute leaves its field at the default, but a missing allowAutoSettings reads as
  // false. Numbers too large for the field stop at INT32_MAX. In the truncated case the
  // audioChannels value already passed is dropped too, so damaged input never yields a half-filled
  // record.
  const Case cases[] = {
      {"<KxExportSetting allowAutoSettings=\"1\"/>", true, 8},
      {"<KxExportSetting></KxExportSetting>", false, 8},
      {"<Other audioChannels=\"2\" unknown=\"9\"/>", false, 2},  // the element's name is not checked
      {"not xml at all", false, 8},
      {"", false, 8},
      {"<KxExportSetting audioChannels=\"2\"", false, 8},  // truncated
      {"<KxExportSetting audioChannels=\"99999999999\"/>", false, INT32_MAX},
      {"&lt;broken &amp; escaped", false, 8},
  };
  for (const Case& c : cases) {
    KXSettingsStringValues v = KXSettingsStringRead(c.text);
    EXPECT_EQ(v.allowAutoSettings, c.allowAuto) << c.text;
    EXPECT_EQ(v.settings.audioChannels, c.channels) << c.text;
    // Comparing with a default record that differs in audioChannels alone shows that no other
    // field was touched.
    KJSettings expected;
    expected.audioChannels = c.channels;
    EXPECT_EQ(v.settings, expected) << c.text;
  }
}

// What a host can tell apart before the plug-in reads the defaults into it.
TEST(KXSettingsString, OnlyAnElementIsASettingsString) {
  struct Case {
    const char* text;
    bool element;
  };
  // Reading an empty element and reading "no xml" give the same defaults, so the values alone
  // cannot separate them. A bare file-type name is not an element either.
  const Case cases[] = {{"<KxExportSetting videoFileType=\"MEFT_KX_HDV_1080_25i\"/>", true},
                        {"<KxExportSetting></KxExportSetting>", true},
                        {"&lt;KxExportSetting audioChannels=&quot;4&quot;/&gt;", true},
                        {"<Other a=\"1\"/>", true},  // read as the element whatever its name
                        {"no xml", false},
                        {"", false},
                        {"<KxExportSetting", false},
                        {"MEFT_KX_HDV_1080_25i", false}};
  for (const Case& c : cases) EXPECT_EQ(KXSettingsStringIsElement(c.text), c.element) << c.text;
}

TEST(KXSettingsString, DocumentTypeDeclarationsAndEntitiesAreRefused) {
  // The first text would give a known file type if its entity were expanded; the second points at
  // a local file. In the second even the ordinary value "x" is not taken over, so the whole
  // document is refused and not just the entity.
  const char* texts[] = {
      "<!DOCTYPE KxExportSetting [<!ENTITY e \"MEFT_KX_HDV_1080_25i\">]><KxExportSetting "
      "videoFileType=\"&e;\"/>",
      "<!DOCTYPE KxExportSetting [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
      "<KxExportSetting videoFileType=\"x\">&e;</KxExportSetting>",
  };
  for (const char* text : texts) {
    KXSettingsStringValues v = KXSettingsStringRead(text);
    EXPECT_EQ(v.settings, KJSettings{}) << text;
    EXPECT_FALSE(v.allowAutoSettings);
  }
}

TEST(KJSettings, AudioPackedAsBooleanAndInteger) {
  struct Case {
    KJPacked value;
    bool asBool;
    int64_t asInteger;
  };
  // The boolean and the integer are worked out from the text separately. For the boolean, spaces,
  // a sign and zeros are skipped, and then a digit from 1 to 9 or a leading y or t means true. So
  // "+00y" is true yet has the integer value 0, and "  -007" is true and -7.
  const Case cases[] = {
      {int64_t(0), false, 0},
      {int64_t(3), true, 3},
      {std::string("1"), true, 1},
      {std::string("0"), false, 0},
      {std::string("  -007"), true, -7},
      {std::string("+00y"), true, 0},
      {std::string("Yes"), true, 0},
      {std::string("true"), true, 0},
      {std::string("T"), true, 0},
      {std::string("no"), false, 0},
      {std::string("false"), false, 0},
      {std::string(""), false, 0},
      {std::string("000"), false, 0},
  };
  for (const Case& c : cases) {
    KJSettings s;
    s.audioPacked = c.value;
    EXPECT_EQ(s.audioPackedBool(), c.asBool) << s.audioPackedText();
    EXPECT_EQ(s.audioPackedInteger(), c.asInteger) << s.audioPackedText();
  }
}

TEST(KJSettings, DescriptionShowsTheFirstSevenFields) {
  // Neither timecode field appears, so two records that differ only there print the same
  // description.
  EXPECT_EQ(
      KJSettings{}.description(),
      "FrameRate: 1638401, FileType: MEFT_D10_50Mbps_625_50i, Format: SD, Aperture: 262147, Channels: 8, "
      "Resolution: 16, Packed: 1");
}

TEST(KJSettings, CopiesAreIndependent) {
  KJSettings a;
  // Plain assignment takes a snapshot, unlike copying the shared pointer that mxfSettings()
  // returns.
  KJSettings b = a;
  b.audioChannels = 0;
  b.timecodeStart = "10:00:00:00";
  EXPECT_EQ(a.audioChannels, 8);
  EXPECT_EQ(a.timecodeStart, "Auto");
}

}  // namespace
