// The reduced build (KELDANE_REDUCED_64BIT): the video and combined transcode
// calls report "unsupported" and write nothing, never "Encoding done" without
// a file; the sound transcode works as in the full build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "platform/transcoder_host/KentrelTestJob.h"

#if KELDANE_REDUCED_64BIT
namespace {

namespace fs = std::filesystem;

TEST(KXReducedBuild, VideoAndCombinedTranscodeReportUnsupported) {
  const fs::path dir = fs::temp_directory_path() / ("keldane-reduced-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto srv = std::make_unique<KXExportSRV>();
  auto settings = std::make_shared<KJSettings>();
  settings->audioChannels = 8;
  settings->audioResolution = 24;
  srv->setMxfSettings(settings);
  KentrelTestJob::Config config;
  config.channels = 8;
  config.bytesPerSample = 3;
  KentrelTestJob job(config);

  EXPECT_THROW(srv->runVideoTranscodeFor_start_duration_toFile(job, 0, 5, (dir / "v.kxv").string()),
               GDException);
  EXPECT_EQ(srv->errorMessage(), "unsupported");
  EXPECT_FALSE(fs::exists(dir / "v.kxv"));

  EXPECT_THROW(srv->runAVTranscodeFor_start_duration_toFile(job, 7, 5, (dir / "av.mxf").string()),
               GDException);
  EXPECT_EQ(srv->errorMessage(), "unsupported");
  EXPECT_FALSE(fs::exists(dir / "av.mxf"));
  // The job state and the pack size are still taken: 8 channels of 24 bits at 25 fps.
  EXPECT_EQ(srv->audioPackSize, 46080u);
  EXPECT_EQ(srv->timecodeAttributes()["startOffset"].integerValue(), 7);
  EXPECT_NE(srv->statusMessage(), "Encoding done");

  srv->runAudioTranscodeFor_start_duration_toFile(job, 0, 2, (dir / "a.kxa").string());
  EXPECT_EQ(fs::file_size(dir / "a.kxa"), 16u + 2u * 1920u * 8u * 3u);
  fs::remove_all(dir);
}

}  // namespace
#endif
