// The header partition of an MXF file, read alone and described as mxf-info
// describes it.
#include "tools/mediahost/MediaMxfHeader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXObject.h"

std::optional<MXWrap::MWFileInfo> MediaInspectHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const uint64_t fileSize = uint64_t(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  std::vector<uint8_t> head(1024);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  // The partition pack (behind its run-in), a fill item after it, then the
  // header byte count of metadata.
  const uint64_t runIn = MXWrap::runInOf(head.data(), head.size());
  if (head.size() < runIn + 17) return {};
  const MXF::Ber packLength(head.data() + runIn + 16, head.size() - runIn - 16);
  const uint64_t value = runIn + 16 + packLength.getSize(), length = packLength.getValue();
  if (packLength.getSize() == 0 || value + 40 > head.size() || length > head.size()) return {};
  const uint64_t headerBytes = MXF::readBE(head.data() + value + 32, 8);
  uint64_t end = value + length;
  static const uint8_t kFill[5] = {0x03, 0x01, 0x02, 0x10, 0x01};
  if (end + 17 <= head.size() && std::memcmp(&head[end + 8], kFill, 5) == 0) {
    const MXF::Ber fillLength(head.data() + end + 16, head.size() - end - 16);
    if (fillLength.getSize() != 0)
      end = fillLength.getValue() > fileSize ? fileSize
                                             : end + 16 + fillLength.getSize() + fillLength.getValue();
  }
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
