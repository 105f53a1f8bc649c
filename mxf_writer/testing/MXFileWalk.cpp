#include "mxf_writer/testing/MXFileWalk.h"

#include <cstring>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXKLV.h"

namespace MXF::Testing {

bool keyStartsWith(const std::uint8_t* k, std::initializer_list<int> head) {
  int i = 0;
  for (int b : head)
    if (k[i++] != b) return false;
  return true;
}

bool isPartitionPackKey(const std::uint8_t* k) {
  return keyStartsWith(k, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01}) && k[13] >= 2 &&
         k[13] <= 4;
}
bool isEssenceKey(const std::uint8_t* k) {
  return keyStartsWith(k, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01});
}
bool isPictureElementKey(const std::uint8_t* k) {
  return isEssenceKey(k) && (k[12] == 0x15 || k[12] == 0x18 || k[12] == 0x05);
}
bool isSystemItemKey(const std::uint8_t* k) {
  return keyStartsWith(k, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x04});
}

FileWalk walkFile(const std::vector<std::uint8_t>& f) {
  FileWalk w;
  for (std::uint64_t p = 0; p < f.size();) {
    const std::uint64_t n = MXKLV::totalSize(f.data() + p, f.size() - p);
    if (n == 0 || n > f.size() - p) break;
    w.items.push_back({p, n, f.data() + p});
    if (isPartitionPackKey(f.data() + p)) w.partitions.push_back(p);
    p += n;
    w.covered = p;
  }
  if (w.items.empty() || f.size() < 4) return w;
  const WalkItem& last = w.items.back();
  if (!keyStartsWith(last.key, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x11}) ||
      last.size < 24)
    return w;
  const std::uint64_t n = (last.size - 24) / 12;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t* e = f.data() + last.offset + 20 + 12 * i;
    w.rip.emplace_back(static_cast<std::uint32_t>(readBE(e, 4)), readBE(e + 4, 8));
  }
  return w;
}

}  // namespace MXF::Testing
