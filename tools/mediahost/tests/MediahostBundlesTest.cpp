// mediahost on a plug-in path of damaged copies of the build's bundles: a
// bundle that cannot serve what it offers is named with its cause, and the
// others on the path go on serving.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/mediahost/tests/MediahostTestRun.h"

namespace {

namespace fs = std::filesystem;
using mediahost_test::CommandResult;
using mediahost_test::ExpectOneLineFailure;
using mediahost_test::ReadText;

class MediahostBundles : public mediahost_test::MediahostTest {
 protected:
  // A copy of the build's bundle NAME.bundle in the folder `folder`.
  std::string copyBundle(const std::string& name, const std::string& folder) const {
    const std::string to = path(folder) + "/" + name + ".bundle";
    fs::create_directories(path(folder));
    fs::copy(std::string(MEDIAHOST_BUNDLES) + "/" + name + ".bundle", to, fs::copy_options::recursive);
    return to;
  }
  // The bundle's Info.plist with every `from` replaced by `to`.
  static void editManifest(const std::string& bundle, const std::string& from, const std::string& to) {
    std::string text = ReadText(bundle + "/Info.plist");
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    std::ofstream(bundle + "/Info.plist", std::ios::binary) << text;
  }
};

// Every codec command names the bundle that offers the codec type but cannot
// serve it, with the cause, instead of saying that nothing offers it.
TEST_F(MediahostBundles, ABundleThatCannotServeItsCodecTypeIsNamed) {
  const std::string raw = path("bars.2vuy"), stream = path("bars.mhs"), sound = path("s.aes3");
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 64x32 --frames 2 -o " + raw).status, 0);
  ASSERT_EQ(run("encode --codec crcn -i " + raw + " --pixfmt 2vuy --size 64x32 -o " + stream).status, 0);
  {
    std::ofstream wav(path("s.wav"), std::ios::binary);
    const unsigned char header[44] = {'R', 'I', 'F',  'F',  36 + 16, 0,   0,   0,    'W', 'A', 'V',
                                      'E', 'f', 'm',  't',  ' ',     16,  0,   0,    0,   1,   0,
                                      2,   0,   0x80, 0xBB, 0,       0,   0,   0xEE, 2,   0,   4,
                                      0,   16,  0,    'd',  'a',     't', 'a', 16,   0,   0,   0};
    wav.write(reinterpret_cast<const char*>(header), sizeof header);
    wav.write("\1\2\3\4\5\6\7\10\1\2\3\4\5\6\7\10", 16);
  }
  ASSERT_EQ(run("audio encode --codec aes3 -i " + path("s.wav") + " -o " + sound).status, 0);

  // Vosker without its module, Ambrel's cut to nothing, Brondel's manifest
  // naming an entry point its module does not export.
  const std::string vosker = copyBundle("Vosker", "bad"), ambrel = copyBundle("Ambrel", "bad"),
                    brondel = copyBundle("Brondel", "bad");
  fs::remove(vosker + "/Vosker.so");
  std::ofstream(ambrel + "/Ambrel.so", std::ios::trunc);
  editManifest(brondel, "OSK_AES3_DecoderEntry", "OSK_AES3_NoSuchEntry");
  const std::string bad = " --plugin-path " + path("bad");
  const std::string voskerText = vosker + " offers it but is not loaded: ";
  const std::string ambrelText = ambrel + " offers it but is not loaded: ";
  struct Case {
    std::string args;
    std::vector<std::string> named;
  };
  const std::string encode =
      "encode --codec crcn -i " + raw + " --pixfmt 2vuy --size 64x32 -o " + path("o.mhs");
  const std::string decode = "decode -i " + stream + " --pixfmt 2vuy -o " + path("o.2vuy");
  const Case cases[] = {
      {encode + bad, {"no usable encoder plug-in for codec type 'crcn'", voskerText, ambrelText}},
      {encode + " --via plugin" + bad, {"no usable encoder plug-in for codec type 'crcn'", voskerText}},
      {encode + " --via component" + bad,
       {"no usable compressor component for codec type 'crcn'", ambrelText}},
      {decode + bad, {"no decoder plug-in for codec type 'crcn'", voskerText, ambrelText}},
      {decode + " --via plugin" + bad, {"no decoder plug-in for codec type 'crcn'", voskerText}},
      {decode + " --via component" + bad, {"no decompressor component for codec type 'crcn'", ambrelText}},
      {"audio decode -i " + sound + " -o " + path("o.wav") + bad,
       {"no AES3 decoder", brondel + " offers it but its module exports no OSK_AES3_NoSuchEntry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = run(c.args);
    ExpectOneLineFailure(r, c.named.front());
    EXPECT_EQ(r.status, 1);  // the installation's fault, not the command line's
    for (const std::string& text : c.named) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(path("o.mhs")));

  // A good bundle after the damaged one on the path still serves.
  copyBundle("Vosker", "good");
  const std::string both = " --plugin-path " + path("bad") + ":" + path("good");
  const CommandResult served = run(encode + " --via plugin" + both);
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(run(decode + " --via plugin" + both).status, 0);
  // Nothing on the path offers the type: a usage error that points at list.
  const CommandResult none =
      run(encode + " --plugin-path " + path("good") + ":" + path("nothing") + " --via component");
  ExpectOneLineFailure(
      none, "no compressor component for codec type 'crcn' on the plug-in path (see mediahost list)");
  EXPECT_EQ(none.status, 2);
}

// A bundle whose components cannot be registered (their resource list
// missing or damaged, one entry point of them not exported) is listed as not
// loaded, and the commands that look for one of its components name it.
TEST_F(MediahostBundles, ComponentsThatCannotBeRegisteredAreNamed) {
  const std::string raw = path("bars.2vuy");
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 64x32 --frames 1 -o " + raw).status, 0);
  const std::string encode = " -i " + raw + " --pixfmt 2vuy --size 64x32 -o " + path("o.mhs");
  struct Case {
    const char* bundle;
    std::function<void(const std::string&)> damage;
    std::string encode, named;
  };
  const Case cases[] = {
      {"Ulvane", [](const std::string& b) { fs::remove(b + "/Resources/Ulvane.resources.plist"); },
       "encode --codec 2vuy" + encode,
       "offers it but is not loaded: no resource list Resources/Ulvane.resources.plist"},
      {"Ulvane",
       [](const std::string& b) { std::ofstream(b + "/Resources/Ulvane.resources.plist") << "<plist>"; },
       "encode --codec v210" + encode,
       "offers it but is not loaded: damaged resource list Resources/Ulvane.resources.plist"},
      // Only the first of Ambrel's entries, crch's compressor, is renamed.
      {"Ambrel",
       [](const std::string& b) {
         std::string text = ReadText(b + "/Info.plist");
         const size_t at = text.find("CorCompressorComponentDispatch");
         text.replace(at, std::string("CorCompressorComponentDispatch").size(), "CorNoSuchDispatch");
         std::ofstream(b + "/Info.plist", std::ios::binary) << text;
       },
       "encode --codec crcn --via component" + encode,
       "offers it but its module exports no CorNoSuchDispatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encode);
    fs::remove_all(path("bad"));
    const std::string bundle = copyBundle(c.bundle, "bad");
    c.damage(bundle);
    const std::string bad = " --plugin-path " + path("bad");
    const CommandResult encoded = run(c.encode + bad);
    ExpectOneLineFailure(encoded, bundle + " " + c.named);
    EXPECT_EQ(encoded.status, 1);
    EXPECT_FALSE(fs::exists(path("o.mhs")));
    // The resource list's faults make a bundle that the listing names.
    const size_t reason = c.named.find("not loaded: ");
    if (reason != std::string::npos) {
      const CommandResult listed = run("list" + bad);
      EXPECT_NE(listed.out.find(bundle + "  com.varnel.halvern.Ulvane "), std::string::npos) << listed.out;
      EXPECT_NE(listed.out.find("(" + c.named.substr(reason)), std::string::npos) << listed.out;
      ExpectOneLineFailure(listed, bundle + ": " + c.named.substr(reason));
      EXPECT_EQ(listed.status, 1);
    }
  }
}

// decode of an MXF file looks for what decodes its pictures before it reads
// them: a bundle whose resource list is missing or damaged registers no
// decompressor, so it serves none, and the refusal names it with the cause.
TEST_F(MediahostBundles, AnMxfDecodePassesOverABundleThatIsNotLoaded) {
  ASSERT_EQ(run("pattern --name bars --pixfmt 2vuy --size 1280x720 --frames 2 -o " + path("p.2vuy")).status,
            0);
  ASSERT_EQ(run("wrap --type 18 --essence 2vuy -i " + path("p.2vuy") + " -o " + path("p.mxf")).status, 0);
  const std::string list = "/Resources/Ulvane.resources.plist";
  struct Case {
    std::function<void(const std::string&)> damage;
    std::string cause;
  };
  const Case cases[] = {
      {[&](const std::string& b) { fs::remove(b + list); },
       "no resource list Resources/Ulvane.resources.plist (missing or not a regular file)"},
      {[&](const std::string& b) { std::ofstream(b + list) << "<plist>"; },
       "damaged resource list Resources/Ulvane.resources.plist"},
  };
  const std::string decode = "decode -i " + path("p.mxf") + " --pixfmt 2vuy -o " + path("o.2vuy");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    fs::remove_all(path("bad"));
    copyBundle("Sarnova", "bad");  // the importer
    const std::string ulvane = copyBundle("Ulvane", "bad");
    c.damage(ulvane);
    const CommandResult r = run(decode + " --plugin-path " + path("bad"));
    ExpectOneLineFailure(r, path("p.mxf") +
                                ": track 3 holds '2vuy' pictures, which no decoder here decodes (" + ulvane +
                                " offers it but is not loaded: " + c.cause + ")");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(path("o.2vuy")));
  }
  // The same path with a sound Ulvane decodes the file.
  fs::remove_all(path("bad"));
  copyBundle("Sarnova", "bad");
  copyBundle("Ulvane", "bad");
  const CommandResult good = run(decode + " --plugin-path " + path("bad"));
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_TRUE(ReadText(path("o.2vuy")) == ReadText(path("p.2vuy")));
}

}  // namespace
