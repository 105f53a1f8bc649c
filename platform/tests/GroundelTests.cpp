// Groundel text and XML services: "like", the integer scanner, date text,
// file URLs, string tables and the XML element and document readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/groundel/GDText.h"
#include "platform/groundel/GDXML.h"

namespace {

TEST(GDLike, WholeTextWithStarAndQuestionMark) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // In "abcabcabd" against "*abd" the star has to be tried again: "ab" fits at positions 0 and 3
  // but is followed by "c", and only position 6 gives "abd". A matcher that kept the first partial
  // fit would answer false. In "x*y" the star of the pattern simply covers the star in the text.
  const Case cases[] = {
      {"MEFT_KX_AVC_I_100_1080_5994i", "MEFT_KX_AVC_I_100_1080_5994i", true},
      {"MEFT_KX_AVC_I_100_1080_5994i", "MEFT_KX_AVC_I_100_1080_5994", false},  // whole text
      {"MEFT_KX_AVC_I_100_1080_5994i", "*5994i", true},
      {"MEFT_KX_AVC_I_100_1080_5994i", "MEFT_*_1080_*", true},
      {"MEFT_KX_AVC_I_100_1080_5994i", "meft_*", false},  // case-sensitive
      {"25 fps", "2? fps", true},
      {"25 fps", "2? fp", false},
      {"", "*", true},
      {"", "?", false},
      {"", "", true},
      {"a", "", false},
      {"abcabcabd", "*abd", true},
      {"abcabcab", "a*b*c*d", false},
      {"AVC-Intra", "AVC-*-*", false},
      {"x*y", "x*y", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GDLike(c.text, c.pattern), c.match) << c.text << " like " << c.pattern;
}

TEST(GDLike, FiltersArraysOfEntriesInOrder) {
  // The third entry holds a number under "k" and the fourth is no dictionary. Neither can match,
  // even with "*", so that pattern yields 1, 2 and 4.
  const GDArray list = {GDDictionary{{"k", "25 fps"}, {"n", 1}}, GDDictionary{{"k", "29.97 fps"}, {"n", 2}},
                        GDDictionary{{"k", 5}, {"n", 3}}, GDValue("25 fps"),
                        GDDictionary{{"k", "24 fps"}, {"n", 4}}};
  auto numbers = [](const GDArray& entries) {
    std::vector<int64_t> out;
    for (const GDValue& e : entries) out.push_back(e["n"].integerValue());
    return out;
  };
  // The question mark stands for exactly one character: "25 fps" and "24 fps" match, while "29.97
  // fps" has too many characters before the space.
  EXPECT_EQ(numbers(GDArrayFilteredLike(list, "k", GDValue("2? fps"))), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(numbers(GDArrayFilteredLike(list, "k", GDValue("*"))), (std::vector<int64_t>{1, 2, 4}));
  EXPECT_TRUE(GDArrayFilteredLike(list, "k", GDValue(5)).empty());  // a pattern that is no text
  EXPECT_TRUE(GDArrayFilteredLike(list, "missing", GDValue("*")).empty());
  EXPECT_TRUE(GDValueLike(GDValue("abc"), GDValue("a*")));
  // A null value is not treated as empty text: "*" matches "" in the test above but not a GDValue
  // without text.
  EXPECT_FALSE(GDValueLike(GDValue(), GDValue("*")));
}

TEST(GDScanInteger, LeadingDecimalInteger) {
  struct Case {
    const char* text;
    int64_t value64;
    int32_t value32;
  };
  // Out-of-range numbers stop at the limit of each width instead of wrapping: 3932161001 fits 64
  // bits but exceeds 2147483647, so the 32-bit result is INT32_MAX. Text without a leading number
  // gives 0, which a caller cannot tell from a real "0". A space between sign and digits, as in "-
  // 5", counts as no number.
  const Case cases[] = {
      {"42", 42, 42},
      {"  -17abc", -17, -17},
      {"+8", 8, 8},
      {"abc", 0, 0},
      {"", 0, 0},
      {"- 5", 0, 0},
      {"3932161001", 3932161001LL, INT32_MAX},
      {"-3932161001", -3932161001LL, INT32_MIN},
      {"99999999999999999999999", INT64_MAX, INT32_MAX},
      {"-99999999999999999999999", INT64_MIN, INT32_MIN},
      {"-9223372036854775808", INT64_MIN, INT32_MIN},
      {"0007", 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GDScanInteger64(c.text), c.value64) << c.text;
    EXPECT_EQ(GDScanInteger32(c.text), c.value32) << c.text;
  }
}

TEST(GDLocalDateText, FormatsTheTokensInLocalTime) {
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may overwrite or move the storage that getenv points to. The
  // checks below use EXPECT, not ASSERT, so a mismatch does not skip the restoring at the end.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2021-03-04 05:06:07 UTC.
  EXPECT_EQ(GDLocalDateText(1614834367, "dd MM yyyy HH:mm:ss"), "04 03 2021 05:06:07");
  // Characters that belong to no token, here the brackets and hyphens, are copied through
  // unchanged.
  EXPECT_EQ(GDLocalDateText(0, "[yyyy-MM-dd]"), "[1970-01-01]");
  // An unset TZ has to be unset again: setting it to empty text would select UTC rather than the
  // system's zone.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(GDFileURLPath, FileURLsBecomePaths) {
  // The buffer is zeroed and one byte is held back from gethostname, so the name ends in a zero
  // even if it is cut short.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///Users/me/Project%20One/a.qsel", "/Users/me/Project One/a.qsel"},
      {"file://localhost/tmp/a.qsel", "/tmp/a.qsel"},
      {"FILE://LOCALHOST/tmp/a.qsel", "/tmp/a.qsel"},
      {std::string("file://") + host + "/tmp/" + host + "/a.qsel", std::string("/tmp/") + host + "/a.qsel"},
      {"file:/tmp/file:x/a.qsel", "/tmp/file:x/a.qsel"},  // "file:" inside the path stays
      {"file:///tmp/a.qsel?query#part", "/tmp/a.qsel"},
      {"file://localhost", ""},
      {"/plain/path.qsel", "/plain/path.qsel"},
      {"relative/path", "relative/path"},
      {"file://otherhost.example/tmp/a.qsel", std::nullopt},
      {"http://localhost/a.qsel", std::nullopt},
      {"file:///tmp/%zz", std::nullopt},
      {"file:///tmp/%4", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GDFileURLPath(c.url), c.path) << c.url;
}

TEST(GDBundleLocalizedString, TableValueOrFallback) {
  const auto dir = std::filesystem::temp_directory_path() / ("gd_bundle_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "Resources");
  // The stream is a temporary that closes at the end of the statement, so the file is fully
  // written before the bundle is read.
  std::ofstream(dir / "Info.plist")
      << "<plist><dict><key>BFBundleIdentifier</key><string>t.gd</string></dict></plist>";
  std::ofstream(dir / "Resources" / "Localizable.strings")
      << "<plist><dict><key>MXF</key><string>MXF OP1a</string></dict></plist>";
  EXPECT_EQ(GDBundleLocalizedString(dir.string(), "MXF"), "MXF OP1a");
  EXPECT_EQ(GDBundleLocalizedString(dir.string(), "Other"), "Other");
  EXPECT_EQ(GDBundleLocalizedString(dir.string(), "Other", "fallback"), "fallback");
  // Naming a table that has no file gives the key back, although the default table does hold a
  // value for "MXF".
  EXPECT_EQ(GDBundleLocalizedString(dir.string(), "MXF", {}, "Missing"), "MXF");
  EXPECT_EQ(GDBundleLocalizedString((dir / "none").string(), "MXF"), "MXF");
  std::filesystem::remove_all(dir);
}

TEST(GDXMLElement, AttributesInOrderWithEntitiesDecoded) {
  auto e =
      GDXMLElementParse("<A b=\"1\" c='x &amp; &lt;y&gt; &quot;z&quot; &#65;&#x42;'><child d=\"2\"/></A>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "A");
  ASSERT_EQ(e->attributes.size(), 2u);
  EXPECT_EQ(e->attributes[0].first, "b");
  EXPECT_EQ(*e->attribute("c"), "x & <y> \"z\" AB");
  // The attribute "d" belongs to the child, and the lookup covers the parsed root element alone.
  EXPECT_EQ(e->attribute("d"), nullptr);
}

TEST(GDXMLElement, DamagedAndHostileTextIsRefused) {
  const char* texts[] = {
      "",
      "plain",
      "<A",
      "<A b=\"1\"></B>",
      "<A b=\"1\" b=\"2\"/>",
      "<A>&undefined;</A>",
      "<!DOCTYPE A [<!ENTITY x \"y\">]><A b=\"&x;\"/>",
      "<!DOCTYPE A SYSTEM \"file:///etc/passwd\"><A/>",
      "<?xml version=\"1.0\"?><!DOCTYPE A [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><A>&x;</A>",
  };
  for (const char* text : texts) {
    // The string is new for each text, so a message left by an earlier refusal cannot satisfy the
    // check.
    std::string error;
    EXPECT_FALSE(GDXMLElementParse(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(GDXMLDocument, XPathSelectsStringValuesInDocumentOrder) {
  auto doc = GDXMLDocument::parse(
      "<project>\n  <scene><audioTracks>2</audioTracks></scene>\n"
      "  <group><scene><audioTracks> 0 </audioTracks><audioTracks/></scene></group>\n</project>");
  ASSERT_TRUE(doc);
  auto values = doc->nodesForXPath("//scene/audioTracks");
  // The optional tells a failed query from an empty result: a valid path that selects nothing
  // still yields a list, while bad syntax, or an expression that gives a number such as count(),
  // yields none.
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::string>{"2", " 0 ", ""}));  // white space and empty elements kept
  auto none = doc->nodesForXPath("//scene/videoTracks");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  std::string error;
  EXPECT_FALSE(doc->nodesForXPath("//scene[", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(doc->nodesForXPath("count(//scene)"));  // no node set
}

TEST(GDXMLDocument, EntityDeclarationsAreRefused) {
  std::string error;
  EXPECT_FALSE(
      GDXMLDocument::parse("<!DOCTYPE p [<!ENTITY x SYSTEM "
                           "\"file:///etc/hostname\">]><p><scene><audioTracks>&x;</audioTracks></scene></p>",
                           &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(GDXMLDocument::parse("<p><scene>", &error));
}

TEST(GDXMLEscape, EscapesAndUnescapesInOnePass) {
  EXPECT_EQ(GDXMLEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(GDXMLUnescape("a&amp;b&lt;c&gt;d&quot;e&apos;f"), "a&b<c>d\"e'f");
  // One pass means that "&amp;quot;" becomes "&quot;" and is not decoded again to a quotation
  // mark. References that name no legal character (0 and the surrogate D800), unknown names and a
  // reference without its semicolon stay as written.
  EXPECT_EQ(GDXMLUnescape("&amp;quot; &#233; &#x41; &bogus; & &#0; &#xD800; &#1"),
            "&quot; \xC3\xA9 A &bogus; & &#0; &#xD800; &#1");
  EXPECT_EQ(GDXMLUnescape(GDXMLEscape("<&amp;>")), "<&amp;>");
  // Tab, line feed and carriage return become numeric references because an XML parser turns raw
  // ones in an attribute value into spaces, as the "w" attribute below shows.
  EXPECT_EQ(GDXMLEscape("a\tb\nc\rd"), "a&#9;b&#10;c&#13;d");
  // Escaped white space survives the attribute-value reading of a parser.
  auto e = GDXMLElementParse("<A v=\"" + GDXMLEscape("x\ty\nz\r") + "\" w=\"p\tq\"/>");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e->attribute("v"), "x\ty\nz\r");
  EXPECT_EQ(*e->attribute("w"), "p q");
}

}  // namespace
