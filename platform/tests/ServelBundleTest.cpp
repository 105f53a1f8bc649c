// Reading a bundle's component list and resource list from property lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/servel/ServelBundle.h"

namespace {

// Builds property lists as XML text, parses them and checks what the bundle readers accept. Small
// helpers write single component or resource entries and leave out a key when given null, so a
// damaged list differs from a good one in a chosen spot. The parsed list belongs to the caller,
// and each test releases it. Failures have to be complete: a bad entry yields an error status and
// no partial result. The last tests register whole bundles by path.
BFTypeRef parse(const std::string& xml) {
  BFDataRef data =
      BFDataCreate(kBFAllocatorDefault, reinterpret_cast<const uint8_t*>(xml.data()), BFIndex(xml.size()));
  BFTypeRef plist = BFPropertyListCreateWithData(kBFAllocatorDefault, data);
  BFRelease(data);
  return plist;
}

// A null argument drops the key, while an empty string keeps the key with an empty value. The
// refusal rows need both, since a missing entry point and an empty one are separate cases.
std::string component(const char* type, const char* subtype, const char* manufacturer, const char* entry) {
  std::string s = "<dict>";
  if (type) s += std::string("<key>Type</key><string>") + type + "</string>";
  if (subtype) s += std::string("<key>SubType</key><string>") + subtype + "</string>";
  if (manufacturer) s += std::string("<key>Manufacturer</key><string>") + manufacturer + "</string>";
  if (entry) s += std::string("<key>EntryPoint</key><string>") + entry + "</string>";
  return s + "</dict>";
}

std::string manifest(const std::string& components) {
  return "<plist><dict><key>ServelComponents</key><array>" + components + "</array></dict></plist>";
}

TEST(ServelBundle, ReadsTheComponentList) {
  // The second entry is spelled out by hand because component() cannot write a Name.
  BFTypeRef plist =
      parse(manifest(component("imco", "crcn", "vrnl", "Compress") +
                     "<dict><key>Type</key><string>imdc</string><key>SubType</key><string>cr4x</string>"
                     "<key>Manufacturer</key><string>vrnl</string><key>EntryPoint</key>"
                     "<string>Decompress</string><key>Name</key><string>Zanto</string></dict>"));
  ASSERT_NE(plist, nullptr);
  std::vector<SVBundleComponent> list;
  ASSERT_EQ(SVReadBundleComponents(static_cast<BFDictionaryRef>(plist), &list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].description.componentType, SVFourCC("imco"));
  EXPECT_EQ(list[0].description.componentSubType, SVFourCC("crcn"));
  EXPECT_EQ(list[0].description.componentManufacturer, SVFourCC("vrnl"));
  EXPECT_EQ(list[0].entryPoint, "Compress");
  // A missing Name is no error and reads as an empty string.
  EXPECT_EQ(list[0].name, "");
  EXPECT_EQ(list[1].description.componentSubType, SVFourCC("cr4x"));
  EXPECT_EQ(list[1].name, "Zanto");
  BFRelease(plist);
}

TEST(ServelBundle, RefusesDamagedComponentLists) {
  // Codes must be exactly four characters, so both "imc" and "imcoo" are refused. The last row
  // puts a good entry before a bad one, to show that the good one is not kept.
  const std::string rows[] = {
      "<plist><dict/></plist>",
      "<plist><dict><key>ServelComponents</key><string>x</string></dict></plist>",
      manifest("<string>imco</string>"),
      manifest(component(nullptr, "crcn", "vrnl", "E")),
      manifest(component("imc", "crcn", "vrnl", "E")),
      manifest(component("imcoo", "crcn", "vrnl", "E")),
      manifest(component("imco", nullptr, "vrnl", "E")),
      manifest(component("imco", "crcn", nullptr, "E")),
      manifest(component("imco", "crcn", "vrnl", nullptr)),
      manifest(component("imco", "crcn", "vrnl", "")),
      manifest(component("imco", "crcn", "vrnl", "E") + component("imco", "crcn", "vrnl", nullptr)),
  };
  for (const std::string& xml : rows) {
    BFTypeRef plist = parse(xml);
    // The XML itself has to parse; otherwise the refusal below would say nothing about the reader.
    ASSERT_NE(plist, nullptr) << xml;
    std::vector<SVBundleComponent> list;
    EXPECT_EQ(SVReadBundleComponents(static_cast<BFDictionaryRef>(plist), &list), -50) << xml;
    EXPECT_TRUE(list.empty());
    BFRelease(plist);
  }
  BFTypeRef array = parse("<plist><array/></plist>");
  std::vector<SVBundleComponent> list;
  // The cast only satisfies the compiler: the object is an array, and the reader has to find that
  // out from the object itself.
  EXPECT_EQ(SVReadBundleComponents(static_cast<BFDictionaryRef>(array), &list), -50);
  BFRelease(array);
}

// As in component(), null drops the key; an empty data string gives a resource of zero bytes.
std::string resource(const char* type, const char* id, const char* data) {
  std::string s = "<dict>";
  if (type) s += std::string("<key>Type</key><string>") + type + "</string>";
  if (id) s += std::string("<key>ID</key><integer>") + id + "</integer>";
  if (data) s += std::string("<key>Data</key><data>") + data + "</data>";
  return s + "</dict>";
}

TEST(ServelBundle, ReadsTheResourceList) {
  // The data is base64 for the four bytes 0, 1, 2 and 255. The second entry covers a negative ID
  // and empty data.
  BFTypeRef plist = parse("<plist><array>" + resource("cdci", "257", "AAEC/w==") +
                          resource("STR#", "-3", "") + "</array></plist>");
  ASSERT_NE(plist, nullptr);
  SVResourceTable table;
  ASSERT_EQ(SVReadResourceList(plist, &table), 0);
  const std::vector<uint8_t>* cdci = table.find(SVFourCC("cdci"), 257);
  ASSERT_NE(cdci, nullptr);
  EXPECT_EQ(*cdci, (std::vector<uint8_t>{0, 1, 2, 255}));
  // A resource without bytes is still found, so a null result means absent and never merely empty.
  ASSERT_NE(table.find(SVFourCC("STR#"), -3), nullptr);
  EXPECT_TRUE(table.find(SVFourCC("STR#"), -3)->empty());
  BFRelease(plist);
}

TEST(ServelBundle, RefusesDamagedResourceLists) {
  // IDs have to fit a signed 16-bit number: 32768 and -32769 lie one step outside either end. The
  // last row has a valid-looking ID of the wrong type, a string, which is not converted.
  const std::string rows[] = {
      "<plist><dict/></plist>",
      "<plist><array><string>cdci</string></array></plist>",
      "<plist><array>" + resource(nullptr, "1", "AA==") + "</array></plist>",
      "<plist><array>" + resource("cdc", "1", "AA==") + "</array></plist>",
      "<plist><array>" + resource("cdci", nullptr, "AA==") + "</array></plist>",
      "<plist><array>" + resource("cdci", "32768", "AA==") + "</array></plist>",
      "<plist><array>" + resource("cdci", "-32769", "AA==") + "</array></plist>",
      "<plist><array>" + resource("cdci", "1", nullptr) + "</array></plist>",
      "<plist><array><dict><key>Type</key><string>cdci</string><key>ID</key><string>1</string>"
      "<key>Data</key><data>AA==</data></dict></array></plist>",
  };
  for (const std::string& xml : rows) {
    BFTypeRef plist = parse(xml);
    ASSERT_NE(plist, nullptr) << xml;
    SVResourceTable table;
    // Put in beforehand to show that a failed read leaves the caller's table as it was.
    table.set(SVFourCC("keep"), 1, {1});
    EXPECT_EQ(SVReadResourceList(plist, &table), -50) << xml;
    EXPECT_NE(table.find(SVFourCC("keep"), 1), nullptr);  // untouched
    BFRelease(plist);
  }
  SVResourceTable table;
  EXPECT_EQ(SVReadResourceList(nullptr, &table), -50);
}

TEST(ServelBundle, AMissingBundleIsNotFound) {
  SVBundleRegistration registration;
  EXPECT_EQ(SVRegisterBundleComponents("/nonexistent/Nothing.bundle", &registration), kSVResourceNotFoundErr);
  EXPECT_TRUE(registration.components.empty());
  // No module is left behind by a failed registration, so there is nothing to unload.
  EXPECT_EQ(registration.module, nullptr);
}

// A resource list that is a folder is not found: the registration fails with
// its status instead of an exception escaping.
TEST(ServelBundle, AResourceListThatIsAFolderIsNotFound) {
  // The process ID keeps test runs going on at the same time out of each other's folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("servel-bundle-" + std::to_string(getpid()) + ".bundle");
  // Makes the bundle folder and, inside it, a folder where the resource file is expected.
  std::filesystem::create_directories(folder / "Resources.plist");
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the registration reads it.
  std::ofstream(folder / "Info.plist")
      << "<plist><dict><key>BFBundleIdentifier</key><string>com.example.b</string>"
         "<key>BFBundleExecutable</key><string>None.so</string>"
         "<key>ServelResources</key><string>Resources.plist</string>"
         "<key>ServelComponents</key><array>" +
             component("imdc", "abcd", "vrnl", "Entry") + "</array></dict></plist>";
  SVBundleRegistration registration;
  EXPECT_EQ(SVRegisterBundleComponents(folder.string(), &registration), kSVResourceNotFoundErr);
  EXPECT_TRUE(registration.components.empty());
  // The checks above do not stop the test when they fail, so the folder is removed either way.
  std::filesystem::remove_all(folder);
}

}  // namespace
