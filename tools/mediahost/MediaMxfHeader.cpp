// The header partition of an MXF file, read alone and described as mxf-info
// describes it.
#include "tools/mediahost/MediaMxfHeader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// A BER length at `at`, and the offset after it.
bool ReadBer(const std::vector<uint8_t>& b, size_t at, uint64_t* value, size_t* next) {
  if (at >= b.size()) return false;
  const size_t n = b[at] & 0x80 ? b[at] & 0x7F : 0;
  if (n > 8 || at + 1 + n > b.size()) return false;
  *value = n ? 0 : b[at];
  for (size_t i = 0; i < n; ++i) *value = *value << 8 | b[at + 1 + i];
  *next = at + 1 + n;
  return true;
}

}  // namespace

std::optional<MXWrap::MWFileInfo> MediaInspectHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const uint64_t fileSize = uint64_t(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  std::vector<uint8_t> head(1024);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  // The partition pack, a fill item after it, then the header byte count of metadata.
  uint64_t length = 0;
  size_t value = 0;
  if (!ReadBer(head, 16, &length, &value) || value + 40 > head.size() || length > head.size()) return {};
  uint64_t headerBytes = 0;
  for (size_t i = 0; i < 8; ++i) headerBytes = headerBytes << 8 | head[value + 32 + i];
  uint64_t end = value + length;
  static const uint8_t kFill[5] = {0x03, 0x01, 0x02, 0x10, 0x01};
  if (end + 17 <= head.size() && std::memcmp(&head[end + 8], kFill, 5) == 0 &&
      ReadBer(head, size_t(end) + 16, &length, &value))
    end = length > fileSize ? fileSize : value + length;
  // Whatever the sizes say, no more than the file holds (and at most 256 MB).
  const uint64_t total = std::min({fileSize, end + std::min(headerBytes, fileSize), uint64_t(1) << 28});
  std::vector<uint8_t> header(static_cast<size_t>(total));
  in.clear();
  in.seekg(0);
  in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()));
  header.resize(size_t(in.gcount()));
  try {
    return MXWrap::inspectMXF(header.data(), header.size());
  } catch (const std::exception&) {
    return {};
  }
}
