// Shared pieces of the importer's tests: a file read by the reader, its
// media and entries, and byte patches of built files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxf_import/reader/MXFFileReader.h"
#include "mxf_import/testing/MXImportFileBuilder.h"
#include "mxf_import/testing/MXMemoryStream.h"

namespace MXImport::Testing {

// A file read through a memory stream, the reader kept for questions.
struct ReadFile {
  explicit ReadFile(const std::vector<uint8_t>& bytes, bool hostIsEditor = false)
      : file(bytes), stream(file), reader(&stream) {
    ok = reader.readFile(error, hostIsEditor);
  }
  std::vector<uint8_t> file;
  MXMemoryStream stream;
  MXFFileReader reader;
  bool ok = false;
  std::string error;

  // The n-th media of a kind, in timeline order; null when there is none.
  NVMedia* media(uint32_t kind, size_t n = 0) const {
    for (const auto& m : reader.timeline.media) {
      if (m->getKind() == kind && n-- == 0) return m.get();
    }
    return nullptr;
  }
  MMPictureMedia* picture() const { return dynamic_cast<MMPictureMedia*>(media(kKindPicture)); }
  MMSoundMedia* sound(size_t n = 0) const { return dynamic_cast<MMSoundMedia*>(media(kKindSound, n)); }
};

inline std::vector<MediaIndexEntry> entriesOf(const NVMedia* m) {
  if (!m) return {};
  return std::vector<MediaIndexEntry>(m->indexEntriesBegin(), m->indexEntriesEnd());
}

// Every entry of a media against the elements the builder wrote, in order.
inline void expectEntriesAre(const NVMedia* m, const std::vector<BuiltElement>& truth, uint32_t skip = 0) {
  ASSERT_NE(m, nullptr);
  const std::vector<MediaIndexEntry> e = entriesOf(m);
  ASSERT_EQ(e.size(), truth.size());
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].fileOffset, truth[i].offset + skip) << "entry " << i;
    EXPECT_EQ(e[i].size, truth[i].size - skip) << "entry " << i;
  }
}

inline void putBE(std::vector<uint8_t>& bytes, uint64_t at, uint64_t value, int n) {
  for (int i = n - 1; i >= 0; --i, value >>= 8) bytes.at(size_t(at + uint64_t(i))) = uint8_t(value);
}
inline uint64_t getBE(const std::vector<uint8_t>& bytes, uint64_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | bytes.at(size_t(at + uint64_t(i)));
  return v;
}

// Fields of a partition pack with a 4-byte BER length, by their offset in the value.
constexpr uint64_t kPackPrevious = 20 + 16, kPackFooter = 20 + 24, kPackHeaderBytes = 20 + 32,
                   kPackIndexBytes = 20 + 40, kPackBodyOffset = 20 + 52;

// A simple frame-wrapped file: DVCPRO-like pictures of `pictureBytes` and
// one stereo 24-bit wave track of 1920 samples a frame at 25/1.
inline BuildFile simpleFile(size_t frames, size_t pictureBytes = 1000, bool sound = true) {
  BuildFile f;
  f.pictures = numberedFrames(frames, pictureBytes);
  if (sound) {
    f.sounds.push_back({});
    const std::vector<Bytes> s = numberedFrames(frames, 1920 * 6, 7);
    for (size_t i = 0; i < frames; ++i) f.sound.push_back({s[i]});
  }
  return f;
}

}  // namespace MXImport::Testing
