// What the mediahost tests read of the files the commands write, by their own
// means: the picture elements of an MXF file by a KLV walk, the samples of a
// WAV file, a track of `import --json` output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mxf_writer/testing/MXFileWalk.h"
#include "tools/mediahost/tests/MediahostTestRun.h"

namespace mediahost_test {

// The value of each picture element of the file, in file order.
inline std::vector<std::vector<uint8_t>> PictureElements(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> elements;
  for (const MXF::Testing::WalkItem& item : MXF::Testing::walkFile(file).items) {
    if (!MXF::Testing::isPictureElementKey(item.key)) continue;
    uint64_t at = item.offset + 16, length = file[at];
    if (length & 0x80) {
      const int n = length & 0x7F;
      length = 0;
      for (int i = 1; i <= n; ++i) length = length << 8 | file[at + uint64_t(i)];
      at += uint64_t(n);
    }
    ++at;
    elements.emplace_back(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + length));
  }
  return elements;
}

// The values of the file's picture elements, one after another.
inline std::vector<uint8_t> PictureElementValues(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> values;
  for (const std::vector<uint8_t>& element : PictureElements(file))
    values.insert(values.end(), element.begin(), element.end());
  return values;
}

// The sample bytes of a WAV file's data chunk.
inline std::vector<uint8_t> WavData(const std::vector<uint8_t>& wav) {
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t n = uint32_t(wav[at + 4]) | uint32_t(wav[at + 5]) << 8 | uint32_t(wav[at + 6]) << 16 |
                       uint32_t(wav[at + 7]) << 24;
    if (std::equal(wav.begin() + std::ptrdiff_t(at), wav.begin() + std::ptrdiff_t(at + 4), "data")) {
      return std::vector<uint8_t>(wav.begin() + std::ptrdiff_t(at + 8),
                                  wav.begin() + std::ptrdiff_t(std::min<size_t>(wav.size(), at + 8 + n)));
    }
    at += 8 + n + (n & 1);
  }
  return {};
}

}  // namespace mediahost_test
