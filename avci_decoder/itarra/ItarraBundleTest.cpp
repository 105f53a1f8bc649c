// The Itarra bundle as a host loads it: manifest, module, dynamic symbol
// table, and a frame through the exported factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AvciGlueTestSupport.h"
#include "platform/codexa/CodexaHost.h"
#include "platform/servel/Servel.h"
#include "test_support/BundleTestSupport.h"

namespace avci::testing {
namespace {

// Loads the bundle anew for each test and gives the bodies three ways in: bundle_ for the
// manifest, modulePath_ for the symbol table and factory_ for decoding. A failed ASSERT in SetUp
// keeps the test body from running, so the bodies use bundle_ and module_ without checking them. A
// null factory_ is let through here and reported by ExportsExactlyTheFactory.
class ItarraBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = OpenedBundle(ITARRA_BUNDLE_DIR);
    bundle_ = opened_.bundle();
    ASSERT_NE(bundle_, nullptr) << ITARRA_BUNDLE_DIR;
    modulePath_ = opened_.modulePath();
    ASSERT_FALSE(modulePath_.empty());
    // RTLD_NOW resolves all undefined functions at load, so a missing one fails here and not in
    // the middle of a decode. RTLD_LOCAL keeps the module's symbols out of the global scope, so
    // lookups have to go through this handle.
    module_ = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    factory_ = reinterpret_cast<CWVideoDecoderFactory>(dlsym(module_, "AVCIVideoDecoder_CreateInstance"));
  }
  // The module stays loaded with its format lists.

  OpenedBundle opened_;
  BFBundleRef bundle_ = nullptr;  // borrowed from opened_
  std::string modulePath_;
  void* module_ = nullptr;
  CWVideoDecoderFactory factory_ = nullptr;
};

TEST_F(ItarraBundleTest, ManifestNamesTheModuleAndItsPlugIn) {
  EXPECT_STREQ(BFStringGetCStringPtr(BFBundleGetIdentifier(bundle_)), "com.varnel.codexa.Itarra");
  auto plugins =
      static_cast<BFArrayRef>(BFBundleGetValueForInfoDictionaryKey(bundle_, BFSTR("CodexaPlugIns")));
  ASSERT_EQ(BFArrayGetCount(plugins), 1);
  auto plugin = static_cast<BFDictionaryRef>(BFArrayGetValueAtIndex(plugins, 0));
  EXPECT_STREQ(
      BFStringGetCStringPtr(static_cast<BFStringRef>(BFDictionaryGetValue(plugin, BFSTR("EntryPoint")))),
      "AVCIVideoDecoder_CreateInstance");
  EXPECT_STREQ(BFStringGetCStringPtr(static_cast<BFStringRef>(BFDictionaryGetValue(plugin, BFSTR("Type")))),
               "decoder");
  auto types = static_cast<BFArrayRef>(BFDictionaryGetValue(plugin, BFSTR("CodecTypes")));
  std::set<std::string> listed;
  for (BFIndex i = 0; i < BFArrayGetCount(types); ++i)
    listed.insert(BFStringGetCStringPtr(static_cast<BFStringRef>(BFArrayGetValueAtIndex(types, i))));
  // The check runs one way: a missing type fails, an additional one in the manifest passes. The
  // two spellings that differ only in case are separate entries, and both must be listed.
  for (const char* t : {"ai12", "ai15", "ai1p", "ai52", "ai55", "ai5p", "ai44", "xfi8", "Xfi8"})
    EXPECT_EQ(listed.count(t), 1u) << t;
}

TEST_F(ItarraBundleTest, ExportsExactlyTheFactory) {
  EXPECT_EQ(ExportedSymbols(modulePath_), (std::set<std::string>{"AVCIVideoDecoder_CreateInstance"}));
  EXPECT_NE(factory_, nullptr);
  // dlsym on a handle also searches the libraries the module depends on, so this covers more than
  // the module's own table.
  EXPECT_EQ(dlsym(module_, "DecodeFrame"), nullptr);
  EXPECT_NE(ModuleRunPath(modulePath_).find("platform"), std::string::npos) << ModuleRunPath(modulePath_);
}

TEST_F(ItarraBundleTest, DecodesThroughTheExportedFactory) {
  const TestPicture& pic = ClassPicture({1280, 720, false, 2, false});
  CWDecoderHost host;
  ASSERT_EQ(host.create(factory_, SVFourCC("ai1p")), 0);
  BFDictionaryRef request = MakeDestinationRequest(0, {SVFourCC("v216")});
  host.setDestinationAttributes(request);
  BFRelease(request);
  QZVideoFormatDescriptionRef desc = MakeDescription(SVFourCC("ai1p"), 1280, 720);
  ASSERT_EQ(host.startSession(desc), 0);
  BFRelease(desc);
  QZSampleBufferRef sample = MakeSample(pic.stream);
  ASSERT_EQ(host.decodeFrame(sample), 0);
  BFRelease(sample);
  // v216 holds 4:2:2 in 16-bit samples, two per pixel, so a row is 1280 x 4 = 5120 bytes.
  EXPECT_EQ(BufferRows(host.frames().at(0).buffer, 1280 * 4), PlanesAsV216(pic, 1280, 720));
  BFStringRef d = host.copyDebugDescription();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the address after 0x varies between runs.
  EXPECT_EQ(std::string(BFStringGetCStringPtr(d)).rfind("<AVCIVideoDecoder 0x", 0), 0u);
  BFRelease(d);
}

}  // namespace
}  // namespace avci::testing
