// The Sarnova bundle as a host loads it: manifest, dynamic symbol table, and
// an MXF file validated and imported through the component manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mxf_wrap/testing/MWSampleFiles.h"
#include "platform/basefold/Basefold.h"
#include "platform/halvern/HalvernMovies.h"
#include "platform/servel/ServelBundle.h"
#include "test_support/BundleTestSupport.h"

namespace {

const char kBundle[] = SARNOVA_BUNDLE_DIR;

// The comparison is of whole sets, so an extra exported symbol fails the test just as a missing
// one does.
TEST(SarnovaBundleTest, ModuleExportsExactlyTheTwoDispatchFunctions) {
  EXPECT_EQ(ExportedSymbols(std::string(kBundle) + "/Sarnova.so"),
            (std::set<std::string>{"MXF_MovieImportComponentDispatch", "NV_DataHandlerComponentDispatch"}));
}

TEST(SarnovaBundleTest, ImportsAFileThroughTheRegisteredComponents) {
  SVResetForTesting();
  HVRegisterSystemDataHandlers();
  SVBundleRegistration bundle;
  ASSERT_EQ(SVRegisterBundleComponents(kBundle, &bundle), 0);
  EXPECT_EQ(bundle.identifier, "com.varnel.halvern.Sarnova");
  ASSERT_EQ(bundle.components.size(), 2u);
  const std::vector<uint8_t> file = MXWrap::Testing::makeSampleMXF(7, 10);
  // The process id keeps test runs in parallel from writing over each other's file.
  const std::string path = testing::TempDir() + "/sarnova_bundle_" + std::to_string(getpid()) + ".mxf";
  // The stream is a temporary that ends with this statement, so the file is flushed and closed
  // before the importer is asked to read it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

  SVComponentInstance importer = nullptr;
  ASSERT_EQ(SVOpenADefaultComponent(SVFourCC("eat "), SVFourCC("MXF "), &importer), 0);
  EXPECT_EQ(SVCallComponentVersion(importer), 0x00040000);
  SVHandle alias = nullptr;
  ASSERT_EQ(SVNewAliasMinimal(path.c_str(), &alias), 0);
  // Starting from 0 means the 64 expected below has to be written by the call.
  uint8_t valid = 0;
  EXPECT_EQ(SVCallComponentSelector(importer, int16_t(24), alias, SVFourCC("alis"), &valid), 0);
  EXPECT_EQ(valid, 64);
  HVMovie movie = HVNewMovie();
  // Both start at -1, so a flags value of 1 shows that the importer set it.
  int32_t added = -1, flags = -1;
  HVTrack used = nullptr;
  EXPECT_EQ(SVCallComponentSelector(importer, int16_t(16), alias, SVFourCC("alis"), movie, HVTrack(nullptr),
                                    &used, int32_t(0), &added, int32_t(0), &flags),
            0);
  EXPECT_EQ(flags, 1);
  ASSERT_GE(movie->tracks.size(), 2u);
  EXPECT_EQ(movie->timeScale, 2500u);
  HVDisposeMovie(movie);
  SVDisposeHandle(alias);
  // The instance is closed before its bundle is unregistered, and after the movie and alias it
  // worked on are released.
  EXPECT_EQ(SVCloseComponent(importer), 0);
  SVUnregisterBundleComponents(&bundle);
  std::remove(path.c_str());
}

}  // namespace
