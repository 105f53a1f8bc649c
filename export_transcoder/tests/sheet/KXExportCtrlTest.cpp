// The headless settings sheet on a fixture mapping written by the test: the
// choice tree, the dependent lists and their kept selections, filling the
// sheet from the settings, OK write-back, Cancel, an empty mapping, the start
// timecode box and the sheet's life.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "export_transcoder/sheet/KXExportCtrl.h"
#include "export_transcoder/sheet/KXExportCtrlDriver.h"
#include "export_transcoder/sheet/KXExportWindow.h"
#include "export_transcoder/timecode_formatter/QVTimecodeFormatter.h"

namespace {

// Packed edit rates: numerator * 65536 + denominator.
constexpr int64_t k25 = 25 * 65536 + 1;
// The numerator sits above bit 16 and the denominator below it, so 30000/1001 becomes 30000 *
// 65536 + 1001 = 1966081001. The denominator must stay under 65536 or it would run into the
// numerator.
constexpr int64_t k2997 = 30000LL * 65536 + 1001;
// The LL suffix is needed here: 60000 * 65536 is 3932160000, past the largest 32-bit int, so the
// product would overflow before it was widened to int64_t.
constexpr int64_t k5994 = 60000LL * 65536 + 1001;
constexpr int64_t k50 = 50 * 65536 + 1;
constexpr int64_t k24 = 24 * 65536 + 1;

// --- Fixture: a property list writer and the mapping ---------------------------

std::string escaped(const std::string& text) {
  // The result is built character by character from the input, so the ampersand of an inserted
  // entity is never escaped again: "a<b&c" gives "a&lt;b&amp;c".
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Writes a value as property list elements, calling itself for array items and dictionary values.
// A kind without a branch here, such as null, writes nothing, so a null inside a dictionary would
// leave its key without a value element.
void writeValue(std::ostream& out, const GDValue& value) {
  if (value.isBool()) {
    out << (value.boolValue() ? "<true/>" : "<false/>");
  } else if (value.isInteger()) {
    out << "<integer>" << value.integerValue() << "</integer>";
  } else if (value.isDouble()) {
    // The stream's default precision of six significant digits applies, which is enough for the
    // 2.5 used by the damaged mapping test. The element name, not the digits, tells a reader that
    // the number is a real.
    out << "<real>" << value.doubleValue() << "</real>";
  } else if (value.isString()) {
    out << "<string>" << escaped(value.string()) << "</string>";
  } else if (value.isArray()) {
    out << "<array>";
    for (const GDValue& item : value.array()) writeValue(out, item);
    out << "</array>";
  } else if (value.isDictionary()) {
    out << "<dict>";
    for (const auto& [key, item] : value.dictionary()) {
      out << "<key>" << escaped(key) << "</key>";
      writeValue(out, item);
    }
    out << "</dict>";
  }
}

// Opening the stream truncates an existing file, so a test can replace the fixture mapping by
// writing again. The stream closes when the function returns, so the whole text is on disk before
// a sheet is opened.
void writePlist(const std::filesystem::path& path, const GDValue& value) {
  std::ofstream out(path);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  writeValue(out, value);
  out << "</plist>\n";
}

// The name is what codec entries refer to and what the pop-up shows. The packed rate is what the
// settings store, and the drop-frame flag is the one the timecode formatter is expected to take
// on.
GDValue frameRateEntry(const char* name, int64_t rate, bool dropFrame) {
  return GDDictionary{{"NVName", name}, {"NVFrameRate", rate}, {"NVDropFrameSelection", dropFrame}};
}

// The channel and resolution lists are plain numbers, which the sheet shows as names such as "8
// Channels". Leaving out the last argument leaves out the "NVPackaging" key altogether, which is
// how the "Yes" and "No" entries of the fixture show that the sheet derives the value from the
// packing word.
GDValue compressionEntry(const char* name, const char* packing, GDArray channels, GDArray resolutions,
                         std::optional<bool> packed = std::nullopt) {
  GDDictionary entry{{"NVName", name},
                     {"NVPackagingSelection", packing},
                     {"NVAvailableChannels", std::move(channels)},
                     {"NVAvailableResolutions", std::move(resolutions)}};
  if (packed) entry["NVPackaging"] = *packed;
  return entry;
}

// Rate and compression are given by name and must equal the "NVName" of an entry in the other two
// lists to be combined with it. A codec entry naming "30 fps" when the rates list has just "25
// fps" therefore yields no choice.
GDValue codecEntry(const char* rate, const char* compression, const char* format, const char* bitRate,
                   const char* fileType) {
  return GDDictionary{{"NVFrameRate", rate},
                      {"NVCompression", compression},
                      {"NVFormat", format},
                      {"NVBitRate", bitRate},
                      {"NVFileType", fileType}};
}

// Four frame rates with codecs and one without; five compressions with codecs
// and one without. "AVC-Intra 100 Fixed" (always packed) and "AVC-Intra 100"
// (packing chosen) share a file type at 29.97 fps, the fixed one listed first.
GDValue fixtureMapping() {
  // The tests index the resulting tree by this order: 0 is 25 fps, 1 is 29.97, 2 is 59.94 and 3 is
  // 50. The rate without codecs comes last, so dropping it shifts none of the others.
  GDArray frameRates{frameRateEntry("25 fps", k25, false), frameRateEntry("29.97 fps", k2997, true),
                     frameRateEntry("59.94 fps", k5994, true), frameRateEntry("50 fps", k50, false),
                     frameRateEntry("24 fps", k24, false)};
  // This order decides the order of the compressions under a frame rate. At 29.97 fps the tree
  // lists "AVC-Intra 100" before "AVC-Intra 100 Fixed", although the codec entries name them the
  // other way round.
  GDArray compressions{
      compressionEntry("IMX", "Select", {4, 8}, {16, 24}, false),
      compressionEntry("DV", "Yes", {2, 4}, {16}),
      compressionEntry("AVC-Intra 100", "Select", {2, 4, 8}, {16, 24}, true),
      compressionEntry("AVC-Intra 100 Fixed", "Yes", {8}, {24}),
      compressionEntry("AVC-Intra 50", "No", {8}, {16, 24}),
      compressionEntry("XDCAM HD", "Select", {8}, {16}),
  };
  // The order of these entries decides the order of formats and bit rates, hence the first
  // choices: 1080i before 720p, and 50 Mbps before 30 Mbps. It also decides which compression is
  // found first for a file type that two of them share.
  GDArray codecs{
      codecEntry("25 fps", "IMX", "SD", "50 Mbps", "MEFT_D10_50Mbps_625_50i"),
      codecEntry("25 fps", "IMX", "SD", "30 Mbps", "MEFT_D10_30Mbps_625_50i"),
      codecEntry("25 fps", "DV", "SD", "25 Mbps", "MEFT_KX_DV25_625_25i"),
      codecEntry("25 fps", "AVC-Intra 100", "1080i", "100 Mbps", "MEFT_KX_AVC_I_100_1080_50i"),
      codecEntry("25 fps", "AVC-Intra 100", "720p", "100 Mbps", "MEFT_KX_AVC_I_100_720_25p"),
      codecEntry("25 fps", "AVC-Intra 50", "1080i", "50 Mbps", "MEFT_KX_AVC_I_50_1080_50i"),
      codecEntry("29.97 fps", "IMX", "SD", "50 Mbps", "MEFT_D10_50Mbps_525_5994i"),
      codecEntry("29.97 fps", "AVC-Intra 100 Fixed", "1080i", "100 Mbps", "MEFT_KX_AVC_I_100_1080_5994i"),
      codecEntry("29.97 fps", "AVC-Intra 100", "1080i", "100 Mbps", "MEFT_KX_AVC_I_100_1080_5994i"),
      codecEntry("59.94 fps", "AVC-Intra 100", "720p", "100 Mbps", "MEFT_KX_AVC_I_100_720_5994p"),
      codecEntry("50 fps", "AVC-Intra 50", "720p", "50 Mbps", "MEFT_KX_AVC_I_50_720_50p"),
  };
  return GDDictionary{{"NVFrameRates", frameRates}, {"NVCompressions", compressions}, {"NVCodecs", codecs}};
}

// The principal object's side of the sheet.
struct FakePlugin {
  // Tests replace this pointer to start from fresh default settings, and must do so before opening
  // the sheet. Both sides share the one object, so what OK writes can be read back here.
  std::shared_ptr<KJSettings> settings = std::make_shared<KJSettings>();
  bool allowAuto = true;
  std::shared_ptr<KJSettings> mxfSettings() const { return settings; }
  bool allowAutoSettings() const { return allowAuto; }
  void setAllowAutoSettings(bool allow) { allowAuto = allow; }
};

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/keldane_sheet_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    bundle_ = std::filesystem::path(folder) / "Keldane.bundle";
    std::filesystem::create_directories(bundle_ / "Resources");
    // The images hold no picture data. The tests check that a menu item has an image and which
    // file name it carries, not what it looks like.
    for (const char* image : {"SD_dark.png", "HD_dark.png"})
      std::ofstream(bundle_ / "Resources" / image) << "png";
    writeMapping(fixtureMapping());
    // The notification center is shared by the whole process. Without clearing it, posts from an
    // earlier test would spoil the checks for exactly one notification.
    FWNotificationCenter::defaultCenter().clearPostedNotifications();
  }
  void TearDown() override {
    // A sheet still shown is cancelled, which releases its controller.
    if (FWWindow* sheet = host_.attachedSheet()) FWEndSheet(sheet, 0);
    // The failure switch is kept per interface file name outside the fixture, so it is turned off
    // here even for tests that never set it. Left on, it would stop the following tests from
    // getting a sheet.
    FWSetInterfaceFileLoadFails(KXExportCtrl::kInterfaceFileName, false);
    // The bundle's parent is the folder made by mkdtemp, so removing it takes the bundle and
    // everything written into it.
    std::filesystem::remove_all(bundle_.parent_path());
  }
  // Replaces the mapping on disk. A sheet opened afterwards sees it, so call this before open().
  void writeMapping(const GDValue& mapping) {
    writePlist(bundle_ / "Resources" / "KXMapping.plist", mapping);
  }

  // Opens the sheet on the host window for the plugin.
  std::shared_ptr<KXExportCtrl> open() {
    // The controller is held by a shared pointer because tests watch its lifetime through weak
    // pointers. The host window and plugin are passed by address. Both are fixture members and
    // outlive the sheet, which TearDown ends before they are destroyed.
    auto sheet = std::make_shared<KXExportCtrl>(bundle_.string());
    sheet->entryEditIn_withObject(&host_, &plugin_);
    return sheet;
  }

  // Stays the same for the whole test, so mappings written later land in the bundle that the next
  // sheet is given.
  std::filesystem::path bundle_;
  FWWindow host_{FWRect{0, 0, 1280, 800}, kFWWindowStyleTitled, kFWBackingStoreBuffered, false};
  // Its address matters as well as its content: the notifications are checked to carry it as their
  // object.
  FakePlugin plugin_;
};

// Reduces a list of nodes to their names in list order, so that one comparison checks content and
// order together. An empty list gives an empty vector.
std::vector<std::string> names(const GDArray& list) {
  std::vector<std::string> out;
  for (const GDValue& entry : list) out.push_back(entry["NVName"].string());
  return out;
}

using Names = std::vector<std::string>;

// --- The choice tree -----------------------------------------------------------

TEST_F(SheetTest, ChoiceTreeFromTheMapping) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  // "24 fps" has no codec and "XDCAM HD" none either: both are left out.
  EXPECT_EQ(ui.frameRateNames(), (Names{"25 fps", "29.97 fps", "59.94 fps", "50 fps"}));
  // A reference into the controller, so it must not be used after the sheet is gone or its tree is
  // rebuilt.
  const GDArray& tree = sheet->availableFrameRates();
  // An assertion rather than an expectation, because the lines below index the tree up to element
  // 2 and a shorter one would be read past its end.
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[0]["NVFrameRate"], GDValue(k25));
  EXPECT_EQ(names(tree[0]["NVCodec"].array()), (Names{"IMX", "DV", "AVC-Intra 100", "AVC-Intra 50"}));
  // The compressions follow their own list and not the codec entries, where the fixed variant
  // comes first at this rate.
  EXPECT_EQ(names(tree[1]["NVCodec"].array()), (Names{"IMX", "AVC-Intra 100", "AVC-Intra 100 Fixed"}));
  EXPECT_EQ(names(tree[2]["NVCodec"].array()), (Names{"AVC-Intra 100"}));
  // One for each of the fixture's eleven codec entries. The two that share a file type at 29.97
  // fps are both kept.
  EXPECT_EQ(sheet->codecDict().size(), 11u);

  // IMX at 25 fps: only "SD", so three apertures sharing its bit-rate list.
  const GDValue& imx = tree[0]["NVCodec"].array()[0];
  // The tree marks standard definition on the compression node. That mark later decides the
  // "Aperture:" or "Format:" label, the place in the pop-up and the image.
  EXPECT_EQ(imx["isSD"], GDValue(true));
  EXPECT_EQ(names(imx["NVFormat"].array()), (Names{"None", "4:3", "16:9"}));
  // The mapping has no apertures: its single "SD" format is spread into three choices. The file
  // type therefore depends on the bit rate alone, and the aperture is stored separately.
  for (const GDValue& aperture : imx["NVFormat"].array()) {
    EXPECT_EQ(names(aperture["NVBitRate"].array()), (Names{"50 Mbps", "30 Mbps"}));
  }
  // A bit-rate node is the codec entry named by its bit rate.
  const GDValue& fifty = imx["NVFormat"].array()[0]["NVBitRate"].array()[0];
  EXPECT_EQ(fifty["NVFileType"], GDValue("MEFT_D10_50Mbps_625_50i"));
  EXPECT_EQ(fifty["NVBitRate"], GDValue("50 Mbps"));
  EXPECT_EQ(fifty["NVFormat"], GDValue("SD"));
  // AVC-Intra 100 at 25 fps: two formats, in the codec entries' order.
  const GDValue& avc100 = tree[0]["NVCodec"].array()[2];
  EXPECT_EQ(avc100["isSD"], GDValue(false));
  EXPECT_EQ(names(avc100["NVFormat"].array()), (Names{"1080i", "720p"}));

  // Packing choices: "Select" -> true; "Yes" -> false, packed; "No" -> false, not packed.
  struct {
    // Positions in the tree: rate 1, compression 2 is the third compression at 29.97 fps,
    // "AVC-Intra 100 Fixed".
    size_t rate, compression;
    GDValue selection, packing;
  } packing[] = {
      {0, 0, GDValue(true), GDValue(false)},   // IMX keeps its own "NVPackaging"
      {0, 1, GDValue(false), GDValue(true)},   // DV "Yes"
      {0, 3, GDValue(false), GDValue(false)},  // AVC-Intra 50 "No"
      {1, 2, GDValue(false), GDValue(true)},   // AVC-Intra 100 Fixed "Yes"
  };
  for (const auto& p : packing) {
    const GDValue& node = tree[p.rate]["NVCodec"].array()[p.compression];
    SCOPED_TRACE(node["NVName"].string());
    EXPECT_EQ(node["NVPackagingSelection"], p.selection);
    EXPECT_EQ(node["NVPackaging"], p.packing);
  }
}

// The separator appears just where both groups are present. A new compression in the fixture
// changes these titles, and its group depends on whether its format is "SD".
TEST_F(SheetTest, CompressionPopUpListsSdThenHdWithTheirImages) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  struct {
    const char* rate;
    Names titles;
  } cases[] = {
      {"25 fps", {"IMX", "DV", "-", "AVC-Intra 100", "AVC-Intra 50"}},
      {"29.97 fps", {"IMX", "-", "AVC-Intra 100", "AVC-Intra 100 Fixed"}},
      {"59.94 fps", {"AVC-Intra 100"}},  // no SD item: no separator
      {"50 fps", {"AVC-Intra 50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(ui.selectFrameRate(c.rate));
    EXPECT_EQ(ui.compressionTitles(), c.titles);
  }
  ASSERT_TRUE(ui.selectFrameRate("25 fps"));
  for (const FWMenuItem& item : sheet->compressionButton()->itemArray()) {
    // A separator has neither an image nor a node behind it, so the checks below would fail on it.
    if (item.separator) continue;
    SCOPED_TRACE(item.title);
    ASSERT_NE(item.image, nullptr);
    const bool sd = item.representedObject["isSD"].boolValue();
    EXPECT_EQ(std::filesystem::path(item.image->path()).filename(), sd ? "SD_dark.png" : "HD_dark.png");
    // The menu item carries the whole compression node, which is what selecting it hands to the
    // sheet. Title and node must therefore agree.
    EXPECT_EQ(item.representedObject["NVName"], GDValue(item.title));
  }
}

// --- Dependent lists and kept selections -----------------------------------------

TEST_F(SheetTest, FirstChoicesAndTheDependentLists) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  // Defaults (25 fps, D-10 50 SD 4:3, 8 channels, 16 bits) are in the mapping.
  EXPECT_EQ(sheet->frameRate()["NVName"], GDValue("25 fps"));
  // The settings store no compression name. It is found from the file type: the 50 Mbps D-10 type
  // at 25 fps belongs to "IMX".
  EXPECT_EQ(ui.selectedCompression(), "IMX");
  EXPECT_EQ(ui.formatLabel(), "Aperture:");
  EXPECT_EQ(ui.formatNames(), (Names{"None", "4:3", "16:9"}));
  EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue("4:3"));
  EXPECT_EQ(ui.bitRateNames(), (Names{"50 Mbps", "30 Mbps"}));
  EXPECT_EQ(sheet->bitRate()["NVName"], GDValue("50 Mbps"));
  EXPECT_EQ(ui.channelNames(), (Names{"4 Channels", "8 Channels"}));
  EXPECT_EQ(sheet->audioChannels()["NVChannelCount"], GDValue(8));
  EXPECT_EQ(ui.resolutionNames(), (Names{"16 Bits", "24 Bits"}));

  // Choosing a compression refills the lists that depend on it, and each then keeps its old
  // selection by name or falls back to its first entry.
  ASSERT_TRUE(ui.chooseCompression("AVC-Intra 100"));
  EXPECT_EQ(ui.formatLabel(), "Format:");
  EXPECT_EQ(ui.formatNames(), (Names{"1080i", "720p"}));
  EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue("1080i"));  // "4:3" is not offered: the first
  EXPECT_EQ(ui.bitRateNames(), (Names{"100 Mbps"}));
  EXPECT_EQ(ui.channelNames(), (Names{"2 Channels", "4 Channels", "8 Channels"}));
  EXPECT_EQ(sheet->audioChannels()["NVName"], GDValue("8 Channels"));  // kept by name
  EXPECT_EQ(sheet->audioPackedCtrl(), GDValue(true));                  // the compression's "NVPackaging"
  // The format changes the bit-rate list below it. Both formats offer "100 Mbps", but the node
  // behind that name differs, so the file type is checked and not the name.
  ASSERT_TRUE(ui.chooseFormat("720p"));
  EXPECT_EQ(sheet->bitRate()["NVFileType"], GDValue("MEFT_KX_AVC_I_100_720_25p"));
  // Moves the resolution away from 16 bits, so that the return to "16 Bits" under DV shows a real
  // fallback.
  ASSERT_TRUE(ui.chooseResolution("24 Bits"));

  // DV offers 2 and 4 channels and 16 bits only: the first entries.
  ASSERT_TRUE(ui.chooseCompression("DV"));
  // "720p" is not among the apertures, so the first one is taken. It is "None", not the "4:3" that
  // was selected before the change to an HD compression: earlier choices are not remembered.
  EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue("None"));
  EXPECT_EQ(sheet->audioChannels()["NVName"], GDValue("2 Channels"));
  EXPECT_EQ(sheet->audioResolution()["NVName"], GDValue("16 Bits"));
  // A compression without codecs never reaches the pop-up, so the driver finds no item to choose
  // and reports false.
  EXPECT_FALSE(ui.chooseCompression("XDCAM HD"));
}

TEST_F(SheetTest, SwitchingFrameRatesKeepsTheCompressionByName) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  ASSERT_TRUE(ui.chooseCompression("AVC-Intra 100"));
  ASSERT_TRUE(ui.chooseFormat("720p"));
  // The opposite of this compression's own "NVPackaging", which is true. A later false therefore
  // proves that changing the rate did not load the packing again.
  ui.setPacked(false);

  // Same name at 29.97 fps: kept, and the packing switch is left alone.
  ASSERT_TRUE(ui.selectFrameRate("29.97 fps"));
  EXPECT_EQ(ui.selectedCompression(), "AVC-Intra 100");
  EXPECT_EQ(sheet->compression()["NVName"], GDValue("AVC-Intra 100"));
  EXPECT_EQ(sheet->audioPackedCtrl(), GDValue(false));
  EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue("1080i"));  // 720p is not offered here
  // The format fell back to 1080i in the previous step, which is not offered here either, so 720p
  // is now selected as the first entry and not because it had been chosen earlier.
  ASSERT_TRUE(ui.selectFrameRate("59.94 fps"));
  EXPECT_EQ(sheet->compression()["NVName"], GDValue("AVC-Intra 100"));
  EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue("720p"));
  EXPECT_EQ(sheet->bitRate()["NVFileType"], GDValue("MEFT_KX_AVC_I_100_720_5994p"));
  EXPECT_EQ(sheet->audioPackedCtrl(), GDValue(false));

  // Not offered at 50 fps: the first item, with its packing.
  ASSERT_TRUE(ui.selectFrameRate("50 fps"));
  EXPECT_EQ(ui.selectedCompression(), "AVC-Intra 50");
  EXPECT_EQ(sheet->audioPackedCtrl(), GDValue(false));
  // Not offered at 29.97 fps either: the first item is the SD compression.
  ASSERT_TRUE(ui.selectFrameRate("29.97 fps"));
  EXPECT_EQ(ui.selectedCompression(), "IMX");
  EXPECT_EQ(sheet->formatName(), "Aperture:");
  EXPECT_FALSE(ui.selectFrameRate("24 fps"));
}

// The choice is set after the compression, since choosing a compression can load its own packing.
// With "Yes" or "No" the answer ignores the switch, and with "Select" it follows it, even against
// the compression's own value, as in the last case.
TEST_F(SheetTest, PackingSwitchAnswersAFixedPackingWhateverTheUserChose) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  struct {
    const char* compression;
    bool userChoice;
    GDValue answer;
  } cases[] = {
      {"DV", false, GDValue(true)},            // "Yes"
      {"DV", true, GDValue(true)},             // "Yes"
      {"AVC-Intra 50", true, GDValue(false)},  // "No"
      {"IMX", true, GDValue(true)},            // "Select": the user's choice
      {"IMX", false, GDValue(false)},
      {"AVC-Intra 100", false, GDValue(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + (c.userChoice ? " on" : " off"));
    ASSERT_TRUE(ui.chooseCompression(c.compression));
    ui.setPacked(c.userChoice);
    EXPECT_EQ(sheet->audioPackedCtrl(), c.answer);
  }
}

TEST_F(SheetTest, KeptSelectionRule) {
  // The expected nodes below are taken from this list, so the rule is checked to return an entry
  // of the new list. An old selection such as "8*" is just a pattern and must not be returned
  // itself.
  const GDArray list{GDDictionary{{"NVName", "4 Channels"}}, GDDictionary{{"NVName", "8 Channels"}}};
  struct {
    GDValue old;
    GDValue expected;
  } cases[] = {
      {GDDictionary{{"NVName", "8 Channels"}}, list[1]},
      {GDDictionary{{"NVName", "6 Channels"}}, list[0]},
      {GDDictionary{{"NVName", "8*"}}, list[1]},  // the "like" match
      {GDValue(), list[0]},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KXExportCtrl::_getNewSelectionFromArray_oldSelection(list, c.old), c.expected);
  }
  // With nothing to choose from the result is null and not the old selection, so a stale choice
  // cannot outlive its list.
  EXPECT_TRUE(KXExportCtrl::_getNewSelectionFromArray_oldSelection({}, list[0]).isNull());
}

TEST_F(SheetTest, ReadingAvailableCodecsKeepsTheCompression) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  ASSERT_TRUE(ui.chooseCompression("AVC-Intra 100"));
  // A copy, not a reference, so the nodes passed back to setFrameRate stay valid whatever the
  // sheet does with its own tree.
  const GDArray tree = sheet->availableFrameRates();
  // Sets the rate on the controller directly instead of through the pop-up. Reading the available
  // codecs must still leave a compression selected that the new rate offers.
  sheet->setFrameRate(tree[3]);  // 50 fps: no AVC-Intra 100
  EXPECT_EQ(names(sheet->availableCodecs()), (Names{"AVC-Intra 50"}));
  EXPECT_EQ(sheet->compression()["NVName"], GDValue("AVC-Intra 50"));
  sheet->setFrameRate(tree[0]);
  EXPECT_EQ(names(sheet->availableCodecs()), (Names{"IMX", "DV", "AVC-Intra 100", "AVC-Intra 50"}));
  // At 25 fps "AVC-Intra 50" is last in the list, so finding it here shows that it was kept by
  // name and not chosen as the first entry.
  EXPECT_EQ(sheet->compression()["NVName"], GDValue("AVC-Intra 50"));
}

// --- Filling the sheet from the settings --------------------------------------------

TEST_F(SheetTest, FillsTheSheetFromTheSettings) {
  // The upper fields are written into the settings and the lower ones are the names the sheet must
  // then show. The aperture is packed like the rates: 16:9 is 16 * 65536 + 9 = 1048585, 1:1 is
  // 65537 and 4:3 is 262147.
  struct Case {
    const char* what;
    int64_t rate;
    const char* fileType;
    const char* format;
    int32_t aperture;
    int32_t channels;
    int32_t bits;
    int64_t packed;
    // expected
    const char* frameRate;
    const char* compression;
    const char* videoFormat;
    const char* bitRate;
    const char* channelName;
    const char* bitsName;
  };
  // The first three cases share one file type. Packed prefers the compression with "Select",
  // unpacked takes the first codec entry, and 6 channels rule out both, so the first entry wins
  // with its sole 8. In the last case DV offers 2 and 4 channels: the result is 4, not the first
  // entry, because a selection made earlier while filling is kept by name.
  const Case cases[] = {
      {"packed: the compression that lets the user choose", k2997, "MEFT_KX_AVC_I_100_1080_5994i", "1080i",
       1048585, 8, 24, 1, "29.97 fps", "AVC-Intra 100", "1080i", "100 Mbps", "8 Channels", "24 Bits"},
      {"not packed: the first compression of the file type", k2997, "MEFT_KX_AVC_I_100_1080_5994i", "1080i",
       1048585, 8, 24, 0, "29.97 fps", "AVC-Intra 100 Fixed", "1080i", "100 Mbps", "8 Channels", "24 Bits"},
      {"no compression offers 6 channels: the first entry's", k2997, "MEFT_KX_AVC_I_100_1080_5994i", "1080i",
       1048585, 6, 24, 1, "29.97 fps", "AVC-Intra 100 Fixed", "1080i", "100 Mbps", "8 Channels", "24 Bits"},
      {"SD 16:9", k25, "MEFT_D10_30Mbps_625_50i", "SD", 1048585, 4, 16, 1, "25 fps", "IMX", "16:9", "30 Mbps",
       "4 Channels", "16 Bits"},
      {"SD 1:1", k25, "MEFT_D10_50Mbps_625_50i", "SD", 65537, 8, 24, 1, "25 fps", "IMX", "None", "50 Mbps",
       "8 Channels", "24 Bits"},
      {"HD at 59.94", k5994, "MEFT_KX_AVC_I_100_720_5994p", "720p", 1048585, 4, 16, 0, "59.94 fps",
       "AVC-Intra 100", "720p", "100 Mbps", "4 Channels", "16 Bits"},
      {"a frame rate outside the mapping: first choices", k24, "MEFT_KX_AVC_I_100_1080_2398p", "1080p",
       1048585, 8, 24, 1, "25 fps", "IMX", "None", "50 Mbps", "8 Channels", "24 Bits"},
      {"channels the list does not offer: the kept selection", k25, "MEFT_KX_DV25_625_25i", "SD", 262147, 8,
       24, 0, "25 fps", "DV", "4:3", "25 Mbps", "4 Channels", "16 Bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh settings for each case, so that no value stored for the case before can make this one
    // pass.
    plugin_.settings = std::make_shared<KJSettings>();
    KJSettings& s = *plugin_.settings;
    s.videoFrameRate = c.rate;
    s.videoFileType = c.fileType;
    s.videoFormat = c.format;
    s.videoAperture = c.aperture;
    s.audioChannels = c.channels;
    s.audioResolution = c.bits;
    s.audioPacked = c.packed;
    s.timecodeStart = "01:00:00:00";
    s.timecodeDropFrame = 0;
    plugin_.allowAuto = false;
    auto sheet = open();
    EXPECT_EQ(sheet->frameRate()["NVName"], GDValue(c.frameRate));
    EXPECT_EQ(sheet->compression()["NVName"], GDValue(c.compression));
    // The pop-up and the controller's value are checked separately, because they could drift apart
    // if the menu were filled without selecting the item.
    EXPECT_EQ(KXExportCtrlDriver(*sheet).selectedCompression(), c.compression);
    EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue(c.videoFormat));
    EXPECT_EQ(sheet->bitRate()["NVName"], GDValue(c.bitRate));
    EXPECT_EQ(sheet->audioChannels()["NVName"], GDValue(c.channelName));
    EXPECT_EQ(sheet->audioResolution()["NVName"], GDValue(c.bitsName));
    EXPECT_FALSE(sheet->allowAutoSettings());
    EXPECT_EQ(sheet->timecodeStart(), GDValue("01:00:00:00"));
    EXPECT_EQ(sheet->timecodeDropFrame(), GDValue(0));
    EXPECT_EQ(sheet->startTimecodeBox()->text(), "01:00:00:00");
    // Ends the sheet, so that the host window is free for the next case and the controller can be
    // released.
    sheet->cancelButtonAction(nullptr);
  }
}

// A frame rate of the mapping with a file type it does not list: the rate is
// chosen and the pop-up offers that rate's compressions, so OK stores what
// the sheet shows.
TEST_F(SheetTest, FrameRateOfTheMappingWithAnUnknownFileType) {
  // The rate is known but the file type and format are not among its codecs. The remaining
  // settings keep their defaults, which belong to a 25 fps compression.
  plugin_.settings->videoFrameRate = k5994;
  plugin_.settings->videoFileType = "MEFT_KX_HDV_1080_2997i";
  plugin_.settings->videoFormat = "1080i";
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  EXPECT_EQ(sheet->frameRate()["NVName"], GDValue("59.94 fps"));
  EXPECT_EQ(ui.compressionTitles(), (Names{"AVC-Intra 100"}));
  EXPECT_EQ(sheet->compression()["NVName"], GDValue("AVC-Intra 100"));
  // The stored "1080i" is not offered at this rate, so the sheet shows the one format it has, and
  // OK below replaces the stored value with it.
  EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue("720p"));
  ui.pressOK();
  EXPECT_EQ(plugin_.settings->videoFrameRate, k5994);
  EXPECT_EQ(plugin_.settings->videoFileType, "MEFT_KX_AVC_I_100_720_5994p");
  EXPECT_EQ(plugin_.settings->videoFormat, "720p");
}

// --- OK and Cancel --------------------------------------------------------------------

TEST_F(SheetTest, OkWritesTheChoicesBackAndPostsDidChangeSettings) {
  // The packed setting can hold a string or an integer. It starts as a string here to show that OK
  // stores the integer form, whatever kind was there before.
  plugin_.settings->audioPacked = std::string("Yes");
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  EXPECT_EQ(host_.attachedSheet(), sheet->window());
  ASSERT_TRUE(ui.chooseCompression("IMX"));
  ASSERT_TRUE(ui.chooseFormat("None"));
  ASSERT_TRUE(ui.chooseBitRate("30 Mbps"));
  ASSERT_TRUE(ui.chooseChannels("4 Channels"));
  ASSERT_TRUE(ui.chooseResolution("24 Bits"));
  ui.setPacked(false);
  ui.setAllowAuto(false);
  ui.chooseDropFrame(0);
  // The box starts with "Auto", so four deletions empty it. Without them the digits would be typed
  // after that word.
  ui.eraseTimecode(4);
  // The eight digits are typed without separators, which the formatter adds while typing.
  ui.typeTimecode("10000000");
  EXPECT_EQ(ui.timecodeText(), "10:00:00:00");
  ui.pressOK();

  const KJSettings& s = *plugin_.settings;
  EXPECT_EQ(s.videoFrameRate, k25);
  EXPECT_EQ(s.videoFileType, "MEFT_D10_30Mbps_625_50i");
  // The aperture "None" is not stored as the format. The format comes from the codec entry, "SD",
  // and the choice goes into the aperture as 1 * 65536 + 1.
  EXPECT_EQ(s.videoFormat, "SD");
  EXPECT_EQ(s.videoAperture, 65537);
  EXPECT_EQ(s.audioChannels, 4);
  EXPECT_EQ(s.audioResolution, 24);
  EXPECT_EQ(s.audioPacked, KJPacked(int64_t(0)));
  EXPECT_EQ(s.timecodeStart, "10:00:00:00");
  EXPECT_EQ(s.timecodeDropFrame, 0);
  EXPECT_FALSE(plugin_.allowAuto);
  const auto posts = FWNotificationCenter::defaultCenter().postedNotifications();
  // Exactly one post is expected, and it must be there before the first one is read below.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].name, "didChangeSettings");
  EXPECT_EQ(posts[0].object, &plugin_);
  EXPECT_FALSE(sheet->window()->isVisible());
  EXPECT_EQ(host_.attachedSheet(), nullptr);
}

TEST_F(SheetTest, OkStoresTheApertureOfTheChosenFormat) {
  struct {
    const char* rate;
    const char* compression;
    const char* format;
    const char* fileType;
    const char* storedFormat;
    int32_t aperture;
  } cases[] = {
      {"25 fps", "IMX", "None", "MEFT_D10_50Mbps_625_50i", "SD", 65537},
      {"25 fps", "IMX", "4:3", "MEFT_D10_50Mbps_625_50i", "SD", 262147},
      {"25 fps", "DV", "16:9", "MEFT_KX_DV25_625_25i", "SD", 1048585},
      {"25 fps", "AVC-Intra 100", "720p", "MEFT_KX_AVC_I_100_720_25p", "720p", 1048585},
      {"59.94 fps", "AVC-Intra 100", "720p", "MEFT_KX_AVC_I_100_720_5994p", "720p", 1048585},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + " " + c.format);
    plugin_.settings = std::make_shared<KJSettings>();
    // A value that none of the cases expects, so a sheet that left the aperture alone would fail
    // in each of them. The HD formats are expected to store 16:9 too, although they offer no
    // aperture choice.
    plugin_.settings->videoAperture = 12345;
    auto sheet = open();
    KXExportCtrlDriver ui(*sheet);
    ASSERT_TRUE(ui.selectFrameRate(c.rate));
    ASSERT_TRUE(ui.chooseCompression(c.compression));
    ASSERT_TRUE(ui.chooseFormat(c.format));
    ui.pressOK();
    EXPECT_EQ(plugin_.settings->videoFileType, c.fileType);
    EXPECT_EQ(plugin_.settings->videoFormat, c.storedFormat);
    EXPECT_EQ(plugin_.settings->videoAperture, c.aperture);
  }
}

TEST_F(SheetTest, CancelLeavesTheSettingsAndPostsDidCancelSettings) {
  plugin_.settings->timecodeStart = "Auto";
  // Copies the settings themselves and not the pointer. A second pointer would follow later
  // changes and the comparison after Cancel would prove nothing.
  const KJSettings before = *plugin_.settings;
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  ASSERT_TRUE(ui.selectFrameRate("59.94 fps"));
  ASSERT_TRUE(ui.chooseChannels("8 Channels"));
  // Differs from the plugin's true, so the check after Cancel shows that the switch does not write
  // through while the sheet is open.
  ui.setAllowAuto(false);
  ui.chooseDropFrame(1);
  ui.eraseTimecode(4);
  ui.typeTimecode("01000000");
  ui.pressCancel();
  EXPECT_EQ(*plugin_.settings, before);
  EXPECT_TRUE(plugin_.allowAuto);
  const auto posts = FWNotificationCenter::defaultCenter().postedNotifications();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].name, "didCancelSettings");
  EXPECT_EQ(posts[0].object, &plugin_);
  EXPECT_FALSE(sheet->window()->isVisible());
}

// Writing back is separate from ending the sheet: the settings change at once, but the sheet stays
// attached and nothing is posted. Filling again from the stored values must lead to the same
// choice.
TEST_F(SheetTest, UpdateFromUiWritesBackAndFillsAgain) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  ASSERT_TRUE(ui.selectFrameRate("50 fps"));
  sheet->updateFromUI(nullptr);
  EXPECT_EQ(plugin_.settings->videoFrameRate, k50);
  EXPECT_EQ(plugin_.settings->videoFileType, "MEFT_KX_AVC_I_50_720_50p");
  EXPECT_EQ(sheet->frameRate()["NVName"], GDValue("50 fps"));
  EXPECT_EQ(host_.attachedSheet(), sheet->window());  // still open
  EXPECT_TRUE(FWNotificationCenter::defaultCenter().postedNotifications().empty());
  sheet->cancelButtonAction(nullptr);
}

// An empty mapping, or one whose entries never combine, offers nothing: OK
// then keeps every setting the sheet did not choose.
TEST_F(SheetTest, OkOnAnEmptyMappingKeepsTheSettings) {
  // Each list has an entry, but the codec names "30 fps" while the rate is called "25 fps". The
  // names never meet, so the tree stays empty.
  const GDValue unusable =
      GDDictionary{{"NVFrameRates", GDArray{frameRateEntry("25 fps", k25, false)}},
                   {"NVCompressions", GDArray{compressionEntry("IMX", "Select", {8}, {16})}},
                   {"NVCodecs", GDArray{codecEntry("30 fps", "IMX", "SD", "50", "X")}}};
  // An empty optional stands for a mapping file that does not exist, which differs from a file
  // holding an empty dictionary.
  const std::optional<GDValue> mappings[] = {std::nullopt, GDValue(GDDictionary{}), unusable};
  for (const auto& mapping : mappings) {
    SCOPED_TRACE(!mapping ? "no mapping file" : mapping->dictionary().empty() ? "empty" : "unusable");
    if (mapping) {
      writeMapping(*mapping);
    } else {
      std::filesystem::remove(bundle_ / "Resources" / "KXMapping.plist");
    }
    // Each pass presses OK and expects one post, so the posts of the pass before have to be
    // dropped first.
    FWNotificationCenter::defaultCenter().clearPostedNotifications();
    plugin_.settings = std::make_shared<KJSettings>();
    KJSettings& s = *plugin_.settings;
    s.videoFrameRate = k2997;
    s.videoFileType = "MEFT_KX_AVC_I_100_1080_5994i";
    s.videoFormat = "1080i";
    s.videoAperture = 262147;
    s.audioChannels = 4;
    s.audioResolution = 24;
    s.timecodeStart = "01:00:00;00";
    s.timecodeDropFrame = 1;
    // The values above are a consistent 29.97 fps set, so a sheet that wrote its own first choices
    // or cleared the fields would change at least one of them.
    const KJSettings before = s;
    auto sheet = open();
    KXExportCtrlDriver ui(*sheet);
    EXPECT_TRUE(ui.frameRateNames().empty());
    EXPECT_TRUE(ui.compressionTitles().empty());
    EXPECT_TRUE(sheet->frameRate().isNull());
    // OK counts as a change even when the sheet had nothing to offer, so the notification is
    // posted although the settings stay equal.
    ui.pressOK();
    EXPECT_EQ(*plugin_.settings, before);
    ASSERT_EQ(FWNotificationCenter::defaultCenter().postedNotifications().size(), 1u);
    EXPECT_EQ(FWNotificationCenter::defaultCenter().postedNotifications()[0].name, "didChangeSettings");
  }
}

// Entries of the wrong kind are passed over; a rate with a zero denominator
// gives the box no formatter; a file that is no property list is no mapping.
TEST_F(SheetTest, DamagedMappingsNeitherCrashNorOfferBrokenChoices) {
  // Starts from a usable codec entry and damages its format alone, replacing the string with an
  // integer. The entry must then be passed over without losing the usable one after it.
  GDValue odd = codecEntry("25 fps", "IMX", "SD", "50 Mbps", "MEFT_D10_50Mbps_625_50i");
  (*odd.mutableDictionary())["NVFormat"] = GDValue(int64_t(7));
  // Works on a copy of the dictionary. Without a name no codec entry can refer to this
  // compression, so "IMX" must not appear.
  GDDictionary noName = compressionEntry("IMX", "Select", {8}, {16}).dictionary();
  noName.erase("NVName");
  GDDictionary strangeLists = compressionEntry("AVC-Intra 50", "Maybe", {}, {}).dictionary();
  // A string where a list is expected gives no channel choices. The resolution list below is a
  // real list with odd items, and those are still shown by their text.
  strangeLists["NVAvailableChannels"] = GDValue("8");
  strangeLists["NVAvailableResolutions"] = GDValue(GDArray{GDValue("24"), GDValue(2.5)});
  // The rate 25 * 65536 has a zero in its lower half, the denominator. It still appears in the
  // pop-up, and just the timecode formatter is left out.
  writeMapping(GDDictionary{
      {"NVFrameRates", GDArray{GDValue("25 fps"), frameRateEntry("25 fps", 25 * 65536, false)}},
      {"NVCompressions", GDArray{GDValue(int64_t(3)), GDValue(noName), GDValue(strangeLists)}},
      {"NVCodecs",
       GDArray{odd, GDValue(true), codecEntry("25 fps", "AVC-Intra 50", "720p", "50 Mbps", "X")}}});
  {
    auto sheet = open();
    KXExportCtrlDriver ui(*sheet);
    EXPECT_EQ(ui.frameRateNames(), (Names{"25 fps"}));
    EXPECT_EQ(ui.compressionTitles(), (Names{"AVC-Intra 50"}));
    EXPECT_EQ(sheet->compression()["NVPackagingSelection"], GDValue("Maybe"));  // left as it is
    EXPECT_EQ(sheet->timecodeFormatter(), nullptr);
    EXPECT_TRUE(ui.channelNames().empty());
    EXPECT_EQ(ui.resolutionNames(), (Names{"24 Bits", "2.5 Bits"}));
    ui.eraseTimecode(4);
    ui.typeTimecode("1x");
    EXPECT_EQ(ui.timecodeText(), "1x");  // no formatter: the text as typed
    // Taken after opening and before OK, so the checks below compare with what the settings held
    // when nothing had been written back.
    const KJSettings before = *plugin_.settings;
    ui.pressOK();
    EXPECT_EQ(plugin_.settings->videoFileType, "X");
    EXPECT_EQ(plugin_.settings->audioChannels, before.audioChannels);      // nothing offered, nothing stored
    EXPECT_EQ(plugin_.settings->audioResolution, before.audioResolution);  // "24" is no number
  }
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // complete and closed before the next sheet reads it.
  std::ofstream(bundle_ / "Resources" / "KXMapping.plist")
      << "\x01\x02 not a property list <plist><dict><key>";
  auto sheet = open();
  EXPECT_TRUE(KXExportCtrlDriver(*sheet).frameRateNames().empty());
  sheet->cancelButtonAction(nullptr);
}

// --- The start timecode box ------------------------------------------------------------

TEST_F(SheetTest, TimecodeFormatterFollowsTheFrameRate) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  // This pointer is read again after each rate change below, so the test relies on the controller
  // adjusting one formatter rather than making a new one.
  QVTimecodeFormatter* formatter = sheet->timecodeFormatter();
  ASSERT_NE(formatter, nullptr);
  // The rounded rate is the count of frame numbers in a second: 25/1 gives 25, while 30000/1001 is
  // about 29.97 and gives 30, and 60000/1001 gives 60.
  EXPECT_EQ(formatter->roundedTimecode(), 25);
  EXPECT_FALSE(formatter->dropFrame());
  EXPECT_TRUE(formatter->enableAuto());
  struct {
    const char* rate;
    uint16_t rounded;
    bool dropFrame;
  } cases[] = {
      {"59.94 fps", 60, true},
      {"50 fps", 50, false},
      {"29.97 fps", 30, true},
      {"25 fps", 25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(ui.selectFrameRate(c.rate));
    sheet->setTimecodeStart(GDValue("Auto"));  // a change of the start timecode applies the rate
    EXPECT_EQ(formatter->roundedTimecode(), c.rounded);
    EXPECT_EQ(formatter->dropFrame(), c.dropFrame);
  }
}

TEST_F(SheetTest, TypingIntoTheTimecodeBox) {
  // The text shown and the stored value are separate: typing updates the box at once, while the
  // value changes when the text is a complete, valid timecode. Of the ten digits in the first two
  // cases seven show up, as 12, 34, 56 and a padded 07. The drop-frame setting decides whether the
  // last separator is a colon or a semicolon.
  struct {
    int64_t rate;
    int32_t dropFrame;
    const char* keys;
    const char* shown;
    const char* value;  // timecodeStart afterwards
  } cases[] = {
      {k25, 0, "1234567890", "12:34:56:07", "12:34:56:07"},
      {k2997, 1, "1234567890", "12:34:56;07", "12:34:56;07"},
      {k25, 0, "7", "07", "Auto"},  // not finished: the value stays
      {k25, 0, "2959", "29:59", "Auto"},
      {k25, 0, "29590000", "29:59:00:00", "Auto"},  // hours above 23 never become the value
      {k25, 0, "auto", "Auto", "Auto"},
      {k5994, 1, "00000059", "00:00:00;59", "00:00:00;59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    plugin_.settings = std::make_shared<KJSettings>();
    plugin_.settings->videoFrameRate = c.rate;
    plugin_.settings->timecodeDropFrame = c.dropFrame;
    auto sheet = open();
    KXExportCtrlDriver ui(*sheet);
    // The default start timecode is "Auto" at each rate, which is both the text to erase and the
    // value that unfinished typing must leave in place.
    EXPECT_EQ(ui.timecodeText(), "Auto");
    ui.eraseTimecode(4);
    ui.typeTimecode(c.keys);
    EXPECT_EQ(ui.timecodeText(), c.shown);
    EXPECT_EQ(sheet->timecodeStart(), GDValue(c.value));
    sheet->cancelButtonAction(nullptr);
  }
}

// Typing alone just leaves an unfinished text without effect. Committing it is what reports a
// failure, and the controller must still hold the last good value afterwards.
TEST_F(SheetTest, CommittingARefusedTimecodeKeepsTheValue) {
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  ui.eraseTimecode(4);
  ui.typeTimecode("2959");
  std::string error;
  EXPECT_FALSE(ui.commitTimecode(&error));
  EXPECT_EQ(error, "Couldn't convert to timecode");
  EXPECT_EQ(sheet->timecodeStart(), GDValue("Auto"));
}

// Unlike the formatter test above, the new rate is checked with no change of the start timecode in
// between.
TEST_F(SheetTest, ChangingTheFrameRateAppliesItToTheTimecodeBoxAtOnce) {
  plugin_.settings->videoFrameRate = k2997;
  plugin_.settings->timecodeDropFrame = 1;
  auto sheet = open();
  KXExportCtrlDriver ui(*sheet);
  ASSERT_NE(sheet->timecodeFormatter(), nullptr);
  EXPECT_EQ(sheet->timecodeFormatter()->roundedTimecode(), 30);
  EXPECT_TRUE(sheet->timecodeFormatter()->dropFrame());
  ASSERT_TRUE(ui.selectFrameRate("25 fps"));
  EXPECT_EQ(sheet->timecodeFormatter()->roundedTimecode(), 25);
  EXPECT_FALSE(sheet->timecodeFormatter()->dropFrame());
  ui.eraseTimecode(4);
  ui.typeTimecode("00000027");
  // The formatter shows the text although frame 27 lies beyond the rate. The range is enforced
  // when the text would become the value, where frames run from 0 to 24.
  EXPECT_EQ(ui.timecodeText(), "00:00:00:27");
  EXPECT_EQ(sheet->timecodeStart(), GDValue("Auto"));  // 27 frames do not exist at 25 fps
  // Removes the two frame digits and leaves the rest, so "24" completes the timecode with the
  // highest frame number that 25 fps has.
  ui.eraseTimecode(2);
  ui.typeTimecode("24");
  EXPECT_EQ(sheet->timecodeStart(), GDValue("00:00:00:24"));
}

TEST_F(SheetTest, ChoosingDropFrameChangesTheTypedSeparator) {
  // After each change of the start timecode the formatter's drop-frame flag
  // is set again from the frame rate's drop-frame entry.
  struct {
    const char* rate;
    bool flagAfterwards;
  } cases[] = {
      {"29.97 fps", true},
      {"25 fps", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    plugin_.settings = std::make_shared<KJSettings>();
    plugin_.settings->timecodeDropFrame = 0;
    auto sheet = open();
    KXExportCtrlDriver ui(*sheet);
    ASSERT_TRUE(ui.selectFrameRate(c.rate));
    // Chosen before typing so that the separator is a colon even at 29.97 fps, whose frame rate
    // entry asks for drop-frame.
    ui.chooseDropFrame(0);
    ui.eraseTimecode(4);
    ui.typeTimecode("01000000");
    EXPECT_EQ(sheet->timecodeStart(), GDValue("01:00:00:00"));
    ui.chooseDropFrame(1);
    // The choice rewrites the finished timecode in the box and in the value without any typing. It
    // does so at 25 fps too, although that rate's entry has drop-frame off.
    EXPECT_EQ(ui.timecodeText(), "01:00:00;00");
    EXPECT_EQ(sheet->timecodeStart(), GDValue("01:00:00;00"));
    EXPECT_EQ(sheet->timecodeFormatter()->dropFrame(), c.flagAfterwards);
    ui.chooseDropFrame(0);
    EXPECT_EQ(ui.timecodeText(), "01:00:00:00");
    EXPECT_EQ(sheet->timecodeStart(), GDValue("01:00:00:00"));
    // With the choice back at 0 the flag is still the rate's own: true at 29.97 fps, beside a text
    // with a colon. The flag alone therefore does not tell which separator is shown.
    EXPECT_EQ(sheet->timecodeFormatter()->dropFrame(), c.flagAfterwards);
    sheet->cancelButtonAction(nullptr);
  }
}

// --- The window and the sheet's life ---------------------------------------------------------

TEST_F(SheetTest, SheetWindowIsAKXExportWindowWithItsBackground) {
  // A window made without a controller, which shows that the background comes from the class and
  // not from the sheet's setup.
  KXExportWindow window(FWRect{0, 0, 100, 100}, kFWWindowStyleTitled, kFWBackingStoreBuffered, true);
  EXPECT_EQ(window.backgroundColor(),
            FWColor::colorWithCalibratedRed_green_blue_alpha(0.722, 0.741, 0.78, 1.0));
  auto sheet = open();
  ASSERT_NE(dynamic_cast<KXExportWindow*>(sheet->window()), nullptr);
  EXPECT_EQ(sheet->window()->backgroundColor(), window.backgroundColor());
  EXPECT_EQ(sheet->window()->sheetParent(), &host_);
  sheet->gotoWebsiteAction(nullptr);
  // The workspace is shared by the process and may hold addresses opened earlier, so the last one
  // is checked and not the count.
  EXPECT_EQ(FWWorkspace::sharedWorkspace().openedURLs().back(), KXExportCtrl::kMakerHomePage);
  sheet->cancelButtonAction(nullptr);
}

TEST_F(SheetTest, ControllerKeepsItselfAliveUntilTheSheetEnds) {
  std::weak_ptr<KXExportCtrl> weak;
  {
    auto sheet = open();
    // A weak pointer watches the controller without keeping it alive. When the block ends the test
    // holds no reference, so whatever still keeps it comes from the open sheet.
    weak = sheet;
  }
  ASSERT_FALSE(weak.expired());  // the sheet still shows
  EXPECT_NE(host_.attachedSheet(), nullptr);
  {
    // Holds the controller for the length of the call, because pressing OK ends the sheet and
    // drops its own reference. When the block ends this last reference goes too.
    auto sheet = weak.lock();
    KXExportCtrlDriver(*sheet).pressOK();
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(host_.attachedSheet(), nullptr);
}

TEST_F(SheetTest, InterfaceFileThatCannotBeLoadedIsLogged) {
  FWSetInterfaceFileLoadFails(KXExportCtrl::kInterfaceFileName, true);
  const KJSettings before = *plugin_.settings;
  std::weak_ptr<KXExportCtrl> weak;
  // Capturing starts before the sheet opens, since the message is written while the interface file
  // is being loaded. It must be paired with the call below that returns the text and restores
  // stderr.
  testing::internal::CaptureStderr();
  {
    auto sheet = open();
    weak = sheet;
    // The controller object still exists after the failure but has no window and no tree, so
    // callers must test for a null window.
    EXPECT_EQ(sheet->window(), nullptr);
    EXPECT_TRUE(sheet->availableFrameRates().empty());
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("KX Export SRV: Unable to load interface file"), std::string::npos);
  EXPECT_TRUE(weak.expired());  // no sheet: nothing keeps the controller
  EXPECT_EQ(host_.attachedSheet(), nullptr);
  EXPECT_EQ(*plugin_.settings, before);
}

TEST_F(SheetTest, EveryOpeningReadsTheMappingAgain) {
  {
    auto sheet = open();
    EXPECT_EQ(KXExportCtrlDriver(*sheet).frameRateNames().size(), 4u);
    // Cancelled before the mapping is replaced, so the second sheet attaches to a free host window
    // and is filled by a new controller.
    sheet->cancelButtonAction(nullptr);
  }
  // The settings still hold their 25 fps defaults, which this mapping does not offer. The list of
  // rates must come from the new file all the same, with no entry left from the first opening.
  writeMapping(GDDictionary{{"NVFrameRates", GDArray{frameRateEntry("50 fps", k50, false)}},
                            {"NVCompressions", GDArray{compressionEntry("AVC-Intra 50", "No", {8}, {16})}},
                            {"NVCodecs", GDArray{codecEntry("50 fps", "AVC-Intra 50", "720p", "50 Mbps",
                                                            "MEFT_KX_AVC_I_50_720_50p")}}});
  auto sheet = open();
  EXPECT_EQ(KXExportCtrlDriver(*sheet).frameRateNames(), (Names{"50 fps"}));
  sheet->cancelButtonAction(nullptr);
}

}  // namespace
