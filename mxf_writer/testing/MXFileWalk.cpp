/*
 * Cuts a written MXF file into KLV items and checks the offsets and byte counts its partitions
 * declare against where those items really lie. walkFile runs first, and its result goes to
 * structureProblems together with the same bytes. The walk keeps key pointers into that buffer, so
 * the buffer must stay alive and unchanged while the walk is used.
 */
#include "mxf_writer/testing/MXFileWalk.h"

#include <cstring>
#include <map>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXKLV.h"

namespace MXF::Testing {

// Reads up to as many bytes as head has, so k must point to at least that many.
bool keyStartsWith(const uint8_t* k, std::initializer_list<int> head) {
  int i = 0;
  for (int b : head)
    if (k[i++] != b) return false;
  return true;
}

bool isPartitionPackKey(const uint8_t* k) {
  // The primer pack and the random index pack share these 13 bytes; byte 13, 05 and 11 there,
  // keeps them outside the range 02 to 04.
  return keyStartsWith(k, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01}) &&
         k[13] >= 2 && k[13] <= 4;
}
bool isRandomIndexPackKey(const uint8_t* k) {
  return keyStartsWith(k,
                       {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x11});
}
bool isEssenceKey(const uint8_t* k) {
  return keyStartsWith(k, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01});
}
bool isPictureElementKey(const uint8_t* k) {
  return isEssenceKey(k) && (k[12] == 0x15 || k[12] == 0x18 || k[12] == 0x05);
}
bool isSystemItemKey(const uint8_t* k) {
  // Bytes 4 and 5 are 02 05 here but 01 02 in essence elements, so isEssenceKey does not match a
  // system item.
  return keyStartsWith(k, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x04});
}

FileWalk walkFile(const std::vector<uint8_t>& f) {
  FileWalk w;
  for (uint64_t p = 0; p < f.size();) {
    const uint64_t n = MXKLV::totalSize(f.data() + p, f.size() - p);
    // A size of 0 would never advance p, and an item running past the end is not stored; covered
    // then stays at the end of the last whole item.
    if (n == 0 || n > f.size() - p) break;
    w.items.push_back({p, n, f.data() + p});
    if (isPartitionPackKey(f.data() + p)) w.partitions.push_back(p);
    p += n;
    w.covered = p;
  }
  if (w.items.empty() || f.size() < 4) return w;
  const WalkItem& last = w.items.back();
  if (!isRandomIndexPackKey(last.key) || last.size < 24) return w;
  // Besides its entries the pack holds 16 bytes of key, 4 of BER length and 4 of overall length at
  // the end. A pack of 60 bytes has (60 - 24) / 12 = 3 entries, the first at byte 20.
  const uint64_t n = (last.size - 24) / 12;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* e = f.data() + last.offset + 20 + 12 * i;
    w.rip.emplace_back(static_cast<uint32_t>(readBE(e, 4)), readBE(e + 4, 8));
  }
  return w;
}

std::vector<std::string> structureProblems(const std::vector<uint8_t>& f, const FileWalk& w) {
  std::vector<std::string> problems;
  const auto problem = [&](uint64_t offset, const std::string& what) {
    problems.push_back("at " + std::to_string(offset) + ": " + what);
  };
  if (w.covered != f.size()) problem(w.covered, "the items end before the file");
  if (w.items.empty() || w.partitions.empty()) {
    problem(0, "no partitions");
    return problems;
  }
  const WalkItem& rip = w.items.back();
  if (!isRandomIndexPackKey(rip.key))
    problem(rip.offset, "the last item is no random index pack");
  else if (readBE(f.data() + f.size() - 4, 4) != rip.size)
    problem(rip.offset, "the random index pack's length is wrong");
  if (w.rip.size() != w.partitions.size())
    problem(rip.offset, "the random index pack lists " + std::to_string(w.rip.size()) + " of " +
                            std::to_string(w.partitions.size()) + " partitions");
  // Compares only as far as both lists reach; a difference in their lengths is reported above.
  for (size_t i = 0; i < w.rip.size() && i < w.partitions.size(); ++i)
    if (w.rip[i].second != w.partitions[i])
      problem(w.partitions[i], "the random index pack says " + std::to_string(w.rip[i].second));
  const uint64_t footer = w.partitions.back();
  if (f[footer + 13] != 0x04) problem(footer, "the last partition is no footer");
  std::map<uint64_t, const WalkItem*> at;
  for (const WalkItem& i : w.items) at[i.offset] = &i;
  const auto itemAt = [&](uint64_t offset) -> const WalkItem* {
    const auto it = at.find(offset);
    return it == at.end() ? nullptr : it->second;
  };
  for (uint64_t p : w.partitions) {
    // Never null, because walkFile takes each partition offset from an item it has stored.
    const WalkItem& pack = *itemAt(p);
    if (pack.size < 20 + 64) {
      problem(p, "short partition pack");
      continue;
    }
    const uint8_t* v = f.data() + p + 20;
    const uint64_t announced = readBE(v + 24, 8), hbc = readBE(v + 32, 8), ibc = readBE(v + 40, 8);
    if (p == footer ? announced != footer : announced != footer && announced != 0)
      problem(p, "Footer Partition " + std::to_string(announced) + ", the footer is at " +
                     std::to_string(footer));
    uint64_t start = p + pack.size;
    // The byte counts are measured from behind this fill. Byte 7 of its key, the registry version,
    // is left out of the comparison, so fill items of either version are skipped.
    if (const WalkItem* fill = itemAt(start);
        fill && keyStartsWith(fill->key, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01}) && fill->key[8] == 0x03)
      start += fill->size;
    if (hbc > 0) {
      const WalkItem* primer = itemAt(start);
      if (!primer || !keyStartsWith(primer->key, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01,
                                                  0x02, 0x01, 0x01, 0x05, 0x01}))
        problem(start, "no primer pack where the header metadata begins");
    }
    if (ibc > 0) {
      const WalkItem* index = itemAt(start + hbc);
      if (!index || !keyStartsWith(index->key, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01,
                                                0x02, 0x01, 0x01, 0x10, 0x01}))
        problem(start + hbc, "no index segment where the Header Byte Count ends");
      if (readBE(v + 48, 4) != 2) problem(p, "Index SID " + std::to_string(readBE(v + 48, 4)));
    }
    // With start at 512, a header count of 1536 and an index count of 512, an item must begin at
    // 2560 unless the file ends there.
    if (start + hbc + ibc != f.size() && !itemAt(start + hbc + ibc))
      problem(start + hbc + ibc, "the Index Byte Count ends inside an item");
  }
  return problems;
}

}  // namespace MXF::Testing
