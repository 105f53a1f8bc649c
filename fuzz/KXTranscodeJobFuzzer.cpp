// Drives the transcoder plug-in's segment and sound transcode with a job whose
// frames and sound the input shapes: the frames' pixel format, row length and
// height (each frame in a buffer of exactly its bytes), frames the job cannot
// give, the decoder's chunk sizes and where it stalls, and how the fake
// compression session delivers. Every outcome must be a finished file or a
// reported error with nothing left behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "platform/halvern/HalvernCompressionSession.h"
#include "platform/transcoder_host/KentrelTestJob.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int16_t word() { return int16_t(byte() << 8 | byte()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// "KX D-10 (S 386M), 50 MBit/s, 625/25i": 720 x 576 '2vuy' through codec 'mx5p'.
constexpr OSType kMx5p = SVFourCC("mx5p");
constexpr uint32_t kPixelTypes[] = {SVFourCC("2vuy"), SVFourCC("r408"), 32, SVFourCC("v210"), 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  TRQFakeCompressor compressor;
  const uint8_t mode = in.byte();
  compressor.deliverOnThread = mode & 1;
  compressor.reorderGroup = (mode >> 1) & 3;
  compressor.output = (mode & 8) ? TRQFakeCompressor::kCopy : TRQFakeCompressor::kChecksum;
  compressor.failAtFrame = (mode & 16) ? (mode >> 5) : -1;
  TRQRegisterFakeCompressor(kMx5p, compressor);

  KentrelTestJob::Config config;
  config.pixelType = kPixelTypes[in.byte() % 5];
  config.width = 720;
  config.height = 576;
  config.frames = in.byte() % 4;
  for (int64_t f = 0; f < config.frames; ++f) {
    const int16_t rowDelta = in.word(), heightDelta = int8_t(in.byte());
    if (rowDelta || heightDelta) config.frameShapes[f] = {1440 + rowDelta % 256, 576 + heightDelta};
    if (in.byte() == 0xFF) config.missingFrames.insert(f);
  }
  config.channels = 1 + in.byte() % 8;
  config.bytesPerSample = 1 + in.byte() % 4;
  for (int i = in.byte() % 4; i > 0; --i) config.chunkPattern.push_back(in.byte() * 37);
  config.stallAt = (in.byte() & 1) ? in.word() & 0x7FFF : -1;

  KXExportSRV srv;
  auto settings = std::make_shared<KJSettings>();
  settings->videoFileType = "MEFT_D10_50Mbps_625_50i";
  settings->audioChannels = config.channels;
  settings->audioResolution = 8 * config.bytesPerSample;
  srv.setMxfSettings(settings);
  KentrelTestJob job(config);
  const std::string base = "/tmp/kx-transcode-fuzz-" + std::to_string(::getpid());
  const int32_t duration = int32_t(in.byte() % 5) - 1;
  try {
    srv.runVideoTranscodeFor_start_duration_toFile(job, 0, duration, base + ".kxv");
  } catch (const GDException&) {
  }
  try {
    srv.runAudioTranscodeFor_start_duration_toFile(job, 0, duration, base + ".kxa");
  } catch (const GDException&) {
  }
  if (srv.cacheFileHandle || job.outstandingFrames() != 0) __builtin_trap();
  std::remove((base + ".kxv").c_str());
  std::remove((base + ".kxa").c_str());
  return 0;
}
