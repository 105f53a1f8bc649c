#include "mxf_wrap/MWWavReader.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace MXWrap;
using namespace MXWrap::Testing;

void expectSamples(const WavShape& shape, const std::vector<uint8_t>& got, uint64_t firstFrame) {
  const uint32_t bps = shape.bits / 8;
  ASSERT_EQ(got.size() % (shape.channels * bps), 0u);
  uint8_t expect[4];
  for (size_t i = 0; i < got.size() / bps; ++i) {
    const uint64_t f = firstFrame + i / shape.channels;
    wavSample(shape, f, static_cast<uint32_t>(i % shape.channels), expect);
    for (uint32_t b = 0; b < bps; ++b) ASSERT_EQ(got[i * bps + b], expect[b]) << "sample " << i;
  }
}

TEST(MWWavReader, ReadsFormatsAndSamples) {
  const WavShape specs[] = {{2, 24, 48000, 1920, false, false, false},
                            {8, 16, 48000, 801, true, false, false},
                            {1, 32, 44100, 100, false, true, false},
                            {4, 24, 48000, 3000, true, true, false}};
  for (const WavShape& shape : specs) {
    SCOPED_TRACE(testing::Message() << shape.channels << "x" << shape.bits);
    const auto file = makeWav(shape);
    MWMemoryInput in(file);
    MWWavReader wav(in);
    EXPECT_EQ(wav.channels(), shape.channels);
    EXPECT_EQ(wav.bitsPerSample(), shape.bits);
    EXPECT_EQ(wav.sampleRate(), shape.rate);
    EXPECT_EQ(wav.blockAlign(), shape.channels * shape.bits / 8);
    EXPECT_EQ(wav.frameCount(), shape.frames);
    // Read in frame-sized pieces of the 29.97 sequence.
    std::vector<uint8_t> all;
    const size_t pieces[] = {1602, 1601};
    for (int i = 0; wav.framesLeft() > 0; ++i) {
      std::vector<uint8_t> piece;
      const size_t n = wav.read(pieces[i % 2], piece);
      EXPECT_EQ(n, std::min<uint64_t>(pieces[i % 2], shape.frames - all.size() / wav.blockAlign()));
      all.insert(all.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(all.size(), shape.frames * wav.blockAlign());
    expectSamples(shape, all, 0);
    std::vector<uint8_t> more;
    EXPECT_EQ(wav.read(10, more), 0u);
  }
}

TEST(MWWavReader, DataOfUnknownSizeEndsWithTheFile) {
  WavShape shape{2, 16, 48000, 1000, false, false, true};
  const auto file = makeWav(shape);
  MWMemoryInput in(file);
  MWWavReader wav(in);
  std::vector<uint8_t> out;
  EXPECT_EQ(wav.read(600, out), 600u);
  EXPECT_EQ(wav.read(600, out), 400u);
  EXPECT_EQ(wav.framesLeft(), 0u);
  expectSamples(shape, out, 0);
}

// A byte source whose size is not known before its end, as a pipe.
class UnsizedInput : public MWInput {
 public:
  explicit UnsizedInput(const std::vector<uint8_t>& v) : memory_(v) {}
  size_t read(uint8_t* dst, size_t n) override { return memory_.read(dst, n); }

 private:
  MWMemoryInput memory_;
};

// A data chunk without a size runs to the end of the file: counted at once
// when the input's size is known, as it is read when not. Sample data that is
// not a whole number of frames is refused either way, where the partial frame
// is found (the size field, or the frame the file ends inside).
TEST(MWWavReader, DataSizesAgainstWholeFramesAndTheFile) {
  const WavShape shape{2, 16, 48000, 1000, false, false, false};
  auto withDataSize = [&](uint32_t size, size_t extraBytes, uint32_t riffSize = 36 + 4000) {
    std::vector<uint8_t> file = makeWav(shape);
    for (int i = 0; i < 4; ++i) file[40 + size_t(i)] = uint8_t(size >> (8 * i));
    for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = uint8_t(riffSize >> (8 * i));
    file.insert(file.end(), extraBytes, 0x5A);
    return file;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool sized;             // the input's size is known
    uint64_t countAtStart;  // frameCount() once the header is read
    uint64_t framesRead;    // when it is not refused
    uint64_t errorAt;       // UINT64_MAX: not refused
    const char* reason;
  };
  const uint64_t none = UINT64_MAX;
  const Case cases[] = {
      {"unknown size, sized input", withDataSize(0xFFFFFFFFu, 0), true, 1000, 1000, none, ""},
      {"unknown size, unsized input", withDataSize(0xFFFFFFFFu, 0), false, none, 1000, none, ""},
      {"size of 999.5 frames", withDataSize(3998, 0), true, 0, 0, 40,
       "WAV data chunk of 3998 bytes is not a whole number of 4-byte sample frames"},
      {"size of 999.75 frames, unsized input", withDataSize(3999, 0), false, 0, 0, 40,
       "WAV data chunk of 3999 bytes is not a whole number of 4-byte sample frames"},
      {"unknown size ending in half a frame", withDataSize(0xFFFFFFFFu, 2), true, 0, 0, 44 + 4000,
       "WAV file ends inside a sample frame"},
      {"unknown size ending in half a frame, unsized input", withDataSize(0xFFFFFFFFu, 2), false, none, 0,
       44 + 4000, "WAV file ends inside a sample frame"},
      {"size beyond the file", withDataSize(8000, 0), true, 2000, 0, 44 + 4000,
       "WAV file ends inside the data chunk"},
      // Sizes a writer streaming to a pipe leaves: the data runs to the end.
      {"data and RIFF sizes 0", withDataSize(0, 0, 0), true, 1000, 1000, none, ""},
      {"data and RIFF sizes 0, unsized input", withDataSize(0, 0, 0), false, none, 1000, none, ""},
      {"data size 0, RIFF size unknown", withDataSize(0, 0, 0xFFFFFFFFu), true, 1000, 1000, none, ""},
      // A RIFF size that counts the sound, against a data size of 0: the
      // sound is not taken for silence.
      {"data size 0 with sound after it", withDataSize(0, 0), true, 0, 0, 40,
       "WAV data chunk gives 0 bytes, and 4000 bytes follow it (its size was never filled in?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MWMemoryInput sized(c.file);
    UnsizedInput unsized(c.file);
    MWInput& input = c.sized ? static_cast<MWInput&>(sized) : unsized;
    std::vector<uint8_t> out;
    try {
      MWWavReader wav(input);
      EXPECT_EQ(wav.frameCount(), c.countAtStart);
      while (wav.read(300, out) > 0) {
      }
      EXPECT_EQ(c.errorAt, none) << "not refused";
      EXPECT_EQ(wav.frameCount(), c.framesRead);
      EXPECT_EQ(out.size(), c.framesRead * 4);
      expectSamples(shape, out, 0);
    } catch (const WrapError& e) {
      EXPECT_EQ(e.offset(), c.errorAt) << e.reason();
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

// A data chunk that claims more than a sized input holds is refused with the
// header, before any sample is handed out, at the byte where the input ends;
// from an input of unknown size the same is found when the samples run out.
TEST(MWWavReader, DataPastTheEndOfASizedInputIsRefusedWithTheHeader) {
  const WavShape shape{2, 16, 48000, 1000, false, false, false};
  std::vector<uint8_t> file = makeWav(shape);
  const uint32_t claimed = 4004;  // one sample frame more than the file holds
  for (int i = 0; i < 4; ++i) file[40 + size_t(i)] = uint8_t(claimed >> (8 * i));
  const uint64_t end = 44 + 4000;
  MWMemoryInput sized(file);
  try {
    MWWavReader wav(sized);
    ADD_FAILURE() << "taken with " << wav.frameCount() << " sample frames";
  } catch (const WrapError& e) {
    EXPECT_EQ(e.offset(), end);
    EXPECT_EQ(e.reason(), "WAV file ends inside the data chunk");
  }
  UnsizedInput unsized(file);
  MWWavReader wav(unsized);
  EXPECT_EQ(wav.frameCount(), 1001u);
  std::vector<uint8_t> out;
  try {
    wav.read(1001, out);
    ADD_FAILURE() << "read past the end";
  } catch (const WrapError& e) {
    EXPECT_EQ(e.offset(), end);
    EXPECT_EQ(e.reason(), "WAV file ends inside the data chunk");
  }
}

uint64_t errorOffset(const std::vector<uint8_t>& file, size_t readFrames = 0) {
  try {
    MWMemoryInput in(file);
    MWWavReader wav(in);
    std::vector<uint8_t> out;
    wav.read(readFrames, out);
  } catch (const WrapError& e) {
    return e.offset();
  }
  ADD_FAILURE() << "no WrapError";
  return ~0ull;
}

TEST(MWWavReader, RefusesDamagedFiles) {
  const WavShape shape{2, 24, 48000, 100, false, false, false};
  const auto good = makeWav(shape);
  // Plain layout: RIFF header 12, fmt chunk header at 12, format fields at 20.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    uint64_t offset;
  };
  const Case cases[] = {{"RIFF", 0, 'X', 0},     {"WAVE", 8, 'X', 0},        {"format tag", 20, 3, 20},
                        {"channels", 22, 0, 22}, {"block align", 32, 5, 32}, {"bits", 34, 8, 34},
                        {"fmt size", 16, 8, 12}};
  for (const Case& c : cases) {
    auto bad = good;
    bad[c.at] = c.value;
    if (c.at == 22) bad[23] = 0;
    EXPECT_EQ(errorOffset(bad), c.offset) << c.what;
  }
  // Cut inside the header, and inside the data.
  EXPECT_EQ(errorOffset({good.begin(), good.begin() + 30}), 30u);
  auto cut = std::vector<uint8_t>(good.begin(), good.end() - 6);
  EXPECT_EQ(errorOffset(cut, 100), cut.size() - (cut.size() - 44) % 6);
  // No data chunk.
  EXPECT_EQ(errorOffset({good.begin(), good.begin() + 36}), 36u);
  // A WAV of 64-bit sizes is named as one.
  auto rf64 = good;
  std::copy_n("RF64", 4, rf64.begin());
  MWMemoryInput in(rf64);
  try {
    MWWavReader wav(in);
    ADD_FAILURE() << "RF64 read";
  } catch (const WrapError& e) {
    EXPECT_EQ(e.reason(), "a WAV file of 64-bit sizes (RF64), which is not read: give a RIFF WAV file");
  }
}

TEST(MWWavReader, RandomAndFlippedInputFailsCleanly) {
  std::mt19937 rng(3);
  const auto good = makeWav({2, 24, 48000, 50, true, true, false});
  for (int trial = 0; trial < 500; ++trial) {
    auto data = good;
    if (trial % 2) {
      for (int i = 0; i < 4; ++i) data[rng() % 80] ^= uint8_t(1u << (rng() % 8));
    } else {
      data.resize(rng() % data.size());
    }
    try {
      MWMemoryInput in(data);
      MWWavReader wav(in);
      std::vector<uint8_t> out;
      while (wav.read(64, out) > 0) {
      }
      EXPECT_LE(out.size(), data.size());
    } catch (const WrapError& e) {
      EXPECT_LE(e.offset(), data.size());
    }
  }
}

}  // namespace
