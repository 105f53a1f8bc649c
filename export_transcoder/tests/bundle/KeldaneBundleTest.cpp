// The Keldane bundle as a host loads it: manifest, resources, module, dynamic
// symbol table, and a principal object made through the exported factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "export_transcoder/settings/KXFileTypeTable.h"
#include "platform/basefold/Basefold.h"
#include "platform/groundel/GDValue.h"
#include "platform/transcoder_host/Kentrel.h"
#include "test_support/BundleTestSupport.h"

namespace {

class KeldaneBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = OpenedBundle(KELDANE_BUNDLE_DIR);
    bundle_ = opened_.bundle();
    ASSERT_NE(bundle_, nullptr) << KELDANE_BUNDLE_DIR;
    modulePath_ = opened_.modulePath();
    ASSERT_FALSE(modulePath_.empty());
    module_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    factory_ = reinterpret_cast<kentrelPluginFactory>(dlsym(module_, "KXExportSRV_CreateInstance"));
    ASSERT_NE(factory_, nullptr);
  }

  std::string InfoText(const char* key) const {
    BFStringRef k = BFStringCreateWithCString(nullptr, key);
    auto value = static_cast<BFStringRef>(BFBundleGetValueForInfoDictionaryKey(bundle_, k));
    BFRelease(k);
    return value && BFGetTypeID(value) == kBFStringTypeID ? BFStringGetCStringPtr(value) : "";
  }

  OpenedBundle opened_;
  BFBundleRef bundle_ = nullptr;  // borrowed from opened_
  std::string modulePath_;
  void* module_ = nullptr;
  kentrelPluginFactory factory_ = nullptr;
};

TEST_F(KeldaneBundleTest, ManifestNamesTheModuleVersionAndEntry) {
  EXPECT_EQ(InfoText("BFBundleIdentifier"), "com.varnel.kentrel.Keldane");
  EXPECT_EQ(InfoText("BFBundleExecutable"), "Keldane.so");
  EXPECT_EQ(InfoText("BFBundleVersion"), "1.0.0");
  for (const char* resource : {"KXMapping.plist", "Localizable.strings", "SD_dark.png", "HD_dark.png"}) {
    std::ifstream in(std::string(KELDANE_BUNDLE_DIR) + "/Resources/" + resource, std::ios::binary);
    EXPECT_TRUE(in.good()) << resource;
  }
  auto plugins =
      static_cast<BFArrayRef>(BFBundleGetValueForInfoDictionaryKey(bundle_, BFSTR("CodexaPlugIns")));
  ASSERT_EQ(BFArrayGetCount(plugins), 1);
  auto plugin = static_cast<BFDictionaryRef>(BFArrayGetValueAtIndex(plugins, 0));
  EXPECT_STREQ(
      BFStringGetCStringPtr(static_cast<BFStringRef>(BFDictionaryGetValue(plugin, BFSTR("EntryPoint")))),
      "KXExportSRV_CreateInstance");
}

TEST_F(KeldaneBundleTest, ExportsExactlyTheFactory) {
  EXPECT_EQ(ExportedSymbols(modulePath_), (std::set<std::string>{"KXExportSRV_CreateInstance"}));
  EXPECT_EQ(dlsym(module_, "_ZN11KXExportSRVC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            nullptr);
  EXPECT_NE(ModuleRunPath(modulePath_).find("platform"), std::string::npos) << ModuleRunPath(modulePath_);
}

TEST_F(KeldaneBundleTest, MappingNamesOnlyFileTypesOfTheTable) {
  const GDValue mapping =
      GDPropertyListReadFile(std::string(KELDANE_BUNDLE_DIR) + "/Resources/KXMapping.plist");
  const GDArray& codecs = mapping["NVCodecs"].array();
  ASSERT_FALSE(codecs.empty());
  const std::set<std::string> rates = {"23.98 fps", "24 fps", "25 fps",    "29.97 fps",
                                       "30 fps",    "50 fps", "59.94 fps", "60 fps"};
  const std::set<std::string> formats = {"SD", "720p", "1080i", "1080p"};
  std::set<std::string> compressions, rateNames;
  for (const GDValue& c : mapping["NVCompressions"].array()) compressions.insert(c["NVName"].string());
  for (const GDValue& r : mapping["NVFrameRates"].array()) rateNames.insert(r["NVName"].string());
  std::set<std::string> named;
  for (const GDValue& entry : codecs) {
    const std::string& type = entry["NVFileType"].string();
    EXPECT_NE(KXFileTypeTable::builtIn().find(type), nullptr) << type;
    EXPECT_EQ(rates.count(entry["NVFrameRate"].string()), 1u) << type;
    EXPECT_EQ(rateNames.count(entry["NVFrameRate"].string()), 1u) << type;
    EXPECT_EQ(formats.count(entry["NVFormat"].string()), 1u) << type;
    EXPECT_EQ(compressions.count(entry["NVCompression"].string()), 1u) << type;
    EXPECT_FALSE(entry["NVBitRate"].string().empty()) << type;
    named.insert(type);
  }
  for (const char* type :
       {"MEFT_KX_AVC_I_100_1080_5994i", "MEFT_KX_AVC_I_50_1080_5994i", "MEFT_D10_50Mbps_625_50i"})
    EXPECT_EQ(named.count(type), 1u) << type;
  // The packed rates of the frame-rate entries.
  for (const GDValue& r : mapping["NVFrameRates"].array()) {
    if (r["NVName"].string() == "29.97 fps") {
      EXPECT_EQ(r["NVFrameRate"].integerValue(), 30000LL * 65536 + 1001);
    }
  }
}

TEST_F(KeldaneBundleTest, FactoryMakesAPrincipalObjectThatReadsTheBundle) {
  kentrelPlugin* plugin = factory_(KELDANE_BUNDLE_DIR);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->encoderName(), "MXF");
  EXPECT_EQ(plugin->settingsString().rfind(
                "<KxExportSetting allowAutoSettings=\"1\" videoFrameRate=\"1638401\"", 0),
            0u);
  // The mapping is read: a 486-line 29.97 source adapts the D-10 625/50
  // default to the 525/59.94 type of the same compression and bit rate.
  EXPECT_EQ(plugin->settingsAttributes()["height"].integerValue(), 576);
  plugin->setJobSourceAttributes(
      {{"frame-rate", 30000.0 / 1001.0}, {"height", 486}, {"pixel-aspect", 1.125}});
  EXPECT_EQ(plugin->settingsAttributes()["height"].integerValue(), 486);
  EXPECT_EQ(plugin->splitPointsForFrameStart_duration_serviceCount(0, 1000, 4),
            (std::optional<std::vector<uint32_t>>(std::vector<uint32_t>{480})));
  delete plugin;
  kentrelPlugin* bare = factory_(nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->encoderName(), "MXF");
  delete bare;
}

}  // namespace
