// The 'NVdh' data handler on a file of AES3 blocks: synchronous and
// asynchronous reads map each PCM request through its own block and convert
// the 24-bit words; the caller's completion runs exactly once, also after a
// failed read (leaving the caller's buffer alone), a read of nothing and a
// cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mxf_import/component/MXFMovieImport.h"
#include "mxf_import/movie/VHMovieBuilder.h"
#include "platform/halvern/HalvernMovies.h"

namespace MXImport {
namespace {

// Two blocks of AES3 frames (eight 4-byte subframes) at uneven places, with
// other bytes before and between them.
struct Aes3File {
  std::string path;
  std::vector<uint64_t> starts = {100, 100 + 32 * 40 + 77};
  std::vector<uint8_t> bytes;
  uint32_t sample(uint64_t block, uint32_t frame, uint32_t channel) const {
    return uint32_t(block * 0x10000 + frame * 0x100 + channel * 0x11 + 0x123456) & 0xFFFFFF;
  }
  Aes3File() {
    path = testing::TempDir() + "/nvdh_blocks_" + std::to_string(getpid()) + ".bin";
    bytes.assign(starts[1] + 32 * 40 + 50, 0xEE);
    for (uint64_t b = 0; b < starts.size(); ++b) {
      for (uint32_t f = 0; f < 40; ++f) {
        for (uint32_t c = 0; c < 8; ++c) {
          const uint32_t w = sample(b, f, c) << 4 | c;
          std::memcpy(&bytes[starts[b] + 32 * f + 4 * c], &w, 4);  // little-endian host
        }
      }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~Aes3File() { std::remove(path.c_str()); }
};

class NVDataHandler : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    HVRegisterSystemDataHandlers();
    registerSarnovaComponents();
    ASSERT_EQ(SVOpenADefaultComponent(SVFourCC("dhlr"), SVFourCC("NVdh"), &dh), 0);
    SVHandle alias = nullptr;
    ASSERT_EQ(SVNewAliasMinimal(file.path.c_str(), &alias), 0);
    NVdhReferenceHeader h{};
    h.headerSize = 32;
    h.tag = SVFourCC("NVdh");
    std::memcpy(h.essenceBase, &file.starts[0], 8);
    h.channelCount = 3;
    h.bytesPerSample = 3;
    h.innerReferenceSize = uint32_t(SVGetHandleSize(alias));
    std::vector<uint8_t> ref(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + 32);
    ref.insert(ref.end(), SVHandleData(alias), SVHandleData(alias) + SVGetHandleSize(alias));
    const uint32_t count = uint32_t(file.starts.size());
    ref.insert(ref.end(), reinterpret_cast<const uint8_t*>(&count),
               reinterpret_cast<const uint8_t*>(&count) + 4);
    for (uint64_t s : file.starts) {
      ref.insert(ref.end(), reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + 8);
    }
    SVDisposeHandle(alias);
    SVHandle r = nullptr;
    ASSERT_EQ(SVPtrToHand(ref.data(), &r, ref.size()), 0);
    ASSERT_EQ(HVDataHSetDataRef(dh, r), 0);
    SVDisposeHandle(r);
    ASSERT_EQ(HVDataHOpenForRead(dh), 0);
  }
  void TearDown() override {
    if (dh) SVCloseComponent(dh);
  }
  // The PCM of `frames` frames of block b from frame f: channels 0 to 2.
  std::vector<uint8_t> pcm(uint64_t b, uint32_t f, uint32_t frames) const {
    std::vector<uint8_t> out;
    for (uint32_t k = f; k < f + frames; ++k) {
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t s = file.sample(b, k, c);
        out.insert(out.end(), {uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16)});
      }
    }
    return out;
  }
  Aes3File file;
  SVComponentInstance dh = nullptr;
};

struct Completion {
  std::atomic<int> calls{0};
  std::atomic<int32_t> status{1};
  static int32_t proc(void*, void* refCon, int32_t error) {
    auto* c = static_cast<Completion*>(refCon);
    c->status = error;
    ++c->calls;
    return 0;
  }
};

TEST_F(NVDataHandler, SynchronousReadsMapThroughTheirBlock) {
  for (uint64_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const uint64_t offset = file.starts[b] + 9 * 5;  // frame 5 of the block, 9 PCM bytes a frame
    std::vector<uint8_t> got(9 * 7);
    ASSERT_EQ(HVDataHScheduleData64(dh, got.data(), &offset, int32_t(got.size()), nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(got, pcm(b, 5, 7));
  }
  // Not on a frame boundary, before the first block, and a partial frame.
  std::vector<uint8_t> got(18);
  const uint64_t inside = file.starts[0] + 4, before = 10, start = file.starts[1];
  EXPECT_NE(HVDataHScheduleData64(dh, got.data(), &inside, 18, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(HVDataHScheduleData64(dh, got.data(), &before, 18, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(HVDataHScheduleData64(dh, got.data(), &start, 17, nullptr, nullptr, nullptr), 0);
  // Less than one frame is refused too, the buffer left as it was; nothing
  // asked is a read of nothing.
  std::vector<uint8_t> small(5, 0xAB);
  EXPECT_NE(HVDataHScheduleData64(dh, small.data(), &start, 5, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(small, std::vector<uint8_t>(5, 0xAB));
  Completion none;
  EXPECT_NE(HVDataHScheduleData64(dh, small.data(), &start, 5, &none, nullptr, &Completion::proc), 0);
  EXPECT_EQ(small, std::vector<uint8_t>(5, 0xAB));
  EXPECT_EQ(none.calls, 0);
  EXPECT_EQ(HVDataHScheduleData64(dh, small.data(), &start, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(small, std::vector<uint8_t>(5, 0xAB));
}

TEST_F(NVDataHandler, AsynchronousReadsCompleteOnce) {
  Completion done;
  std::vector<uint8_t> got(9 * 12);
  const uint64_t offset = file.starts[1] + 9 * 3;
  ASSERT_EQ(
      HVDataHScheduleData64(dh, got.data(), &offset, int32_t(got.size()), &done, nullptr, Completion::proc),
      0);
  HVDataHFinishData(dh, got.data(), 0);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(got, pcm(1, 3, 12));

  // A read past the end of the file: an error, the buffer as it was.
  Completion failed;
  std::vector<uint8_t> untouched(9 * 20, 0xAB);
  const uint64_t last = file.starts[1] + 9 * 39;  // the block's last frame, then beyond the file
  const int32_t err = HVDataHScheduleData64(dh, untouched.data(), &last, int32_t(untouched.size()), &failed,
                                            nullptr, Completion::proc);
  if (err == 0) HVDataHFinishData(dh, untouched.data(), 0);
  EXPECT_EQ(failed.calls, err == 0 ? 1 : 0);
  if (err == 0) {
    EXPECT_NE(failed.status, 0);
  }
  EXPECT_EQ(untouched, std::vector<uint8_t>(9 * 20, 0xAB));

  // A read of nothing completes too, once and without error, and leaves the
  // buffer alone: a caller that waits for its completion is not left waiting.
  Completion empty;
  std::vector<uint8_t> nothing(9, 0xAB);
  ASSERT_EQ(HVDataHScheduleData64(dh, nothing.data(), &offset, 0, &empty, nullptr, Completion::proc), 0);
  HVDataHFinishData(dh, nothing.data(), 0);
  EXPECT_EQ(empty.calls, 1);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(nothing, std::vector<uint8_t>(9, 0xAB));

  // A cancel still completes the read exactly once.
  Completion cancelled;
  std::vector<uint8_t> other(9 * 4);
  ASSERT_EQ(HVDataHScheduleData64(dh, other.data(), &offset, int32_t(other.size()), &cancelled, nullptr,
                                  Completion::proc),
            0);
  HVDataHFinishData(dh, other.data(), 1);
  HVDataHFinishData(dh, nullptr, 0);
  EXPECT_EQ(cancelled.calls, 1);
}

}  // namespace
}  // namespace MXImport
