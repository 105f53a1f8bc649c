// Shared pieces of the transcode tests: a fresh folder per test, file bytes,
// big-endian fields, and the process's open descriptors and threads (what a
// failed call must not leave behind).
#pragma once

#include "test_support/ProcessCounts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "avci_decoder/core/AvciFrameDecoder.h"
#include "avci_decoder/output/AvciOutputWriter.h"

namespace KXTranscodeTesting {

namespace fs = std::filesystem;

// A folder of its own for the running test, removed with what it holds.
class TestFolder {
 public:
  TestFolder() {
    path_ = fs::temp_directory_path() / ("keldane-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TestFolder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline uint64_t BigEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// Open file descriptors and running threads of this process.
inline size_t OpenDescriptors() { return suite_testing::OpenDescriptorCount(); }
inline size_t Threads() { return suite_testing::ThreadCount(); }
// The thread count once it is back at n (a joined thread can stay listed a moment).
inline size_t ThreadsSettledAt(size_t n) { return suite_testing::SettledThreadCount(n); }

// The luma plane of one progressive 4:2:2 AVC-Intra frame decoded by the
// suite's decoder; empty when the frame does not decode cleanly.
inline std::vector<uint16_t> DecodeLuma(const uint8_t* data, size_t size, int width, int height) {
  auto context = std::make_unique<avci::DecoderContext>();
  if (avci::StartDecoderSession(*context, width, height, false) != 0) return {};
  avci::OutputWriter writer;
  avci::InitOutputWriter(writer, 2, 0, width, 0);
  context->outputWriter = &writer;
  avci::PlanarPictureStore store;
  store.allocate(width, height, 2, 0);
  avci::SelectPlanarOutput(writer, &store.picture);
  avci::SliceWorkerSet set;
  avci::CreateSliceWorkers(set);
  const avci::FrameDecodeReport report = avci::DecodeFrame(set, data, size, context.get());
  avci::DestroySliceWorkers(set);
  avci::DestroyOutputWriter(writer);
  if (report.failed()) return {};
  return store.planes[0];
}

// Peak signal-to-noise ratio of two 10-bit planes, in dB.
inline double Psnr10(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = std::max(sum / double(std::max<size_t>(a.size(), 1)), 1e-9);
  return 10 * std::log10(1023.0 * 1023.0 / mse);
}

}  // namespace KXTranscodeTesting
