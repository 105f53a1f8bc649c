// Shared pieces of the merger tests: a recording client, fixture segment and
// audio buffer files in a fresh folder, and a look into the written MXF file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "export_transcoder/merge/KXSegmentFile.h"
#include "export_transcoder/settings/KXFileTypeTable.h"
#include "mxf/core/MXBytes.h"
#include "mxf_writer/MXSoundSamples.h"
#include "mxf_writer/testing/MXFileWalk.h"

namespace KXMergeTesting {

using Bytes = std::vector<uint8_t>;

inline constexpr int64_t kRate2997 = int64_t(30000) << 16 | 1001;
inline constexpr int64_t kRate25 = 25 << 16 | 1;
// The coded size of an AVC-Intra Class 100 1080i 59.94 frame.
inline constexpr uint32_t kClass100FrameBytes = 472576;

class RecordingClient : public KXMergeClient {
 public:
  GDDictionary attributes;
  double codecPercent = 80.0;
  std::vector<double> percents;
  int cancelAtReport = -1;  // answer cancelled at this report (0: the first)
  std::string errorText;
  std::string version = "3.1.4";

  const KXFileTypeRow* fileTypeRow(const std::string& name) const override {
    return KXFileTypeTable::builtIn().find(name);
  }
  GDDictionary timecodeAttributes() const override { return attributes; }
  double videoCodecPercent() const override { return codecPercent; }
  bool cancelled = false;

  bool getCancelSetPercent(double percent) override {
    percents.push_back(percent);
    if (int(percents.size()) - 1 == cancelAtReport) cancelled = true;
    return cancelled;
  }
  bool isCancelled() const override { return cancelled; }
  void setErrorStr(const std::string& text) override { errorText = text; }
  std::string bundleVersion() const override { return version; }
};

// A fresh folder, removed with what it holds when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "kxmergeXXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The coded bytes of frame f of the job: its number in the first four bytes,
// then a pattern of it.
inline Bytes codedFrame(uint32_t f, uint32_t size) {
  Bytes b(size, uint8_t(f * 7 + 3));
  for (int i = 0; i < 4 && i < int(size); ++i) b[size_t(i)] = uint8_t(f >> (24 - 8 * i));
  return b;
}

// A segment file as the video transcode writes it, of frames first..first+count-1.
inline Bytes segmentFile(uint32_t first, uint32_t count, uint32_t frameBytes) {
  std::vector<Bytes> frames;
  for (uint32_t k = 0; k < count; ++k) frames.push_back(codedFrame(first + k, frameBytes));
  return KXMakeSegmentFile(frames);
}

// Sample j of channel c of frame f, as `size` little-endian bytes.
inline void appendSample(Bytes& out, uint32_t f, uint32_t j, uint32_t c, uint32_t size) {
  const uint32_t value = (f & 0xFF) << 16 | (j & 0xFF) << 8 | (c * 16 + 1);
  for (uint32_t i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * (i % 4))));
}

// The interleaved sound of frame f.
inline Bytes frameSound(uint32_t f, uint32_t packedRate, uint32_t channels, uint32_t size) {
  Bytes out;
  const uint32_t n = MXF::soundSamplesPerFrame(packedRate, f);
  for (uint32_t j = 0; j < n; ++j)
    for (uint32_t c = 0; c < channels; ++c) appendSample(out, f, j, c, size);
  return out;
}

inline Bytes audioBufferFile(uint32_t frames, uint32_t packedRate, uint32_t channels, uint32_t size) {
  const uint32_t packSize = MXF::soundSamplesPerFrame(packedRate, 0) * channels * size;
  const auto header = KXEncodeFileHeader({1, frames, packSize, 0});
  Bytes file(header.begin(), header.end());
  for (uint32_t f = 0; f < frames; ++f) {
    const Bytes s = frameSound(f, packedRate, channels, size);
    file.insert(file.end(), s.begin(), s.end());
  }
  return file;
}

// One KLV item of the written file.
struct Element {
  const uint8_t* key;
  const uint8_t* value;
  uint64_t length;
};

inline Element element(const Bytes& file, const MXF::Testing::WalkItem& item) {
  const uint8_t* p = file.data() + item.offset;
  uint64_t length = p[16];
  size_t header = 17;
  if (p[16] & 0x80) {
    const int n = p[16] & 0x7F;
    length = MXF::readBE(p + 17, n);
    header += size_t(n);
  }
  return {p, p + header, length};
}

inline std::vector<Element> elements(const Bytes& file, const MXF::Testing::FileWalk& walk,
                                     uint8_t itemType) {
  std::vector<Element> out;
  for (const auto& item : walk.items)
    if (MXF::Testing::isEssenceKey(item.key) && item.key[12] == itemType) out.push_back(element(file, item));
  return out;
}

// Values of one local tag in every set whose key starts with `head` (15 bytes).
inline std::vector<Bytes> setValues(const Bytes& file, const MXF::Testing::FileWalk& walk,
                                    const std::vector<uint8_t>& head, uint16_t tag) {
  std::vector<Bytes> out;
  for (const auto& item : walk.items) {
    if (!std::equal(head.begin(), head.end(), item.key)) continue;
    const Element e = element(file, item);
    for (uint64_t p = 0; p + 4 <= e.length;) {
      const uint16_t t = uint16_t(MXF::readBE(e.value + p, 2));
      const uint64_t n = MXF::readBE(e.value + p + 2, 2);
      if (t == tag) out.emplace_back(e.value + p + 4, e.value + p + 4 + n);
      p += 4 + n;
    }
  }
  return out;
}

// A written file with its walk; the file must pass the writer's structural check.
struct WrittenFile {
  Bytes bytes;
  MXF::Testing::FileWalk walk;
};

inline WrittenFile readChecked(const std::string& path) {
  WrittenFile w{readFile(path), {}};
  w.walk = MXF::Testing::walkFile(w.bytes);
  EXPECT_EQ(MXF::Testing::structureProblems(w.bytes, w.walk), std::vector<std::string>{});
  return w;
}

inline const std::vector<uint8_t> kTimecodeComponentKey = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                                           0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x14};

inline bool contains(const Bytes& file, const Bytes& needle) {
  return std::search(file.begin(), file.end(), needle.begin(), needle.end()) != file.end();
}

inline Bytes utf16(const std::string& text) {
  Bytes out;
  for (char c : text) {
    out.push_back(0);
    out.push_back(uint8_t(c));
  }
  return out;
}

}  // namespace KXMergeTesting
