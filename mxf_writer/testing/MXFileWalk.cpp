#include "mxf_writer/testing/MXFileWalk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWError.h"

namespace MXF::Testing {

bool keyStartsWith(const uint8_t* k, std::initializer_list<int> head) {
  int i = 0;
  for (int b : head)
    if (k[i++] != b) return false;
  return true;
}

bool isPartitionPackKey(const uint8_t* k) {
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
  return keyStartsWith(k, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x04});
}

FileWalk walkFile(const std::vector<uint8_t>& f) {
  FileWalk w;
  for (uint64_t p = 0; p < f.size();) {
    const uint64_t n = MXKLV::totalSize(f.data() + p, f.size() - p);
    if (n == 0 || n > f.size() - p) break;
    w.items.push_back({p, n, f.data() + p});
    if (isPartitionPackKey(f.data() + p)) w.partitions.push_back(p);
    p += n;
    w.covered = p;
  }
  if (w.items.empty() || f.size() < 4) return w;
  const WalkItem& last = w.items.back();
  if (!isRandomIndexPackKey(last.key) || last.size < 24) return w;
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
    if (start + hbc + ibc != f.size() && !itemAt(start + hbc + ibc))
      problem(start + hbc + ibc, "the Index Byte Count ends inside an item");
  }
  for (const std::string& p : essenceKeyProblems(f, w)) problems.push_back(p);
  if (isOPAtom(f, w)) {
    const ClipLayout clip = clipLayout(f, w);
    problems.insert(problems.end(), clip.problems.begin(), clip.problems.end());
  }
  return problems;
}

std::vector<std::string> essenceKeyProblems(const std::vector<uint8_t>& f, const FileWalk& w) {
  std::vector<std::string> problems;
  MXPrimerPack primer;
  MXPartitionHeader owner(&primer);
  std::vector<uint32_t> numbers;
  try {
    for (const WalkItem& i : w.items) {
      if (keyStartsWith(i.key, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01,
                                0x05, 0x01})) {
        const MXKLV item(i.key, i.size, &owner);  // loads the primer
      } else if (MXKey16(i.key, kMXUL).isEqualTo(Labels::kTimelineTrackKey)) {
        const MXKLV track(i.key, i.size, &owner);
        if (track.hasObject(Labels::kTrackNumber)) {
          const MXObject* n = track.getObject(Labels::kTrackNumber);
          if (n->getData() && n->getSize() == 4)
            numbers.push_back(static_cast<uint32_t>(readBE(n->getData(), 4)));
        }
      }
    }
  } catch (const ZW::ZWError& e) {
    problems.push_back("unreadable header metadata (" + e.getWhere() + ")");
    return problems;
  }
  for (const WalkItem& i : w.items) {
    if (!isEssenceKey(i.key)) continue;
    const uint32_t number = static_cast<uint32_t>(readBE(i.key + 12, 4));
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
      char hex[12];
      std::snprintf(hex, sizeof hex, "%08x", number);
      problems.push_back("at " + std::to_string(i.offset) + ": no track has the essence element's number " +
                         hex);
      break;
    }
  }
  return problems;
}

bool isOPAtom(const std::vector<uint8_t>& f, const FileWalk& w) {
  if (w.partitions.empty() || w.partitions[0] != 0 || w.items[0].size < 20 + 80) return false;
  // The Operational Pattern follows the pack's 64 bytes of versions, sizes,
  // offsets and SIDs.
  const uint8_t* op = f.data() + 20 + 64;
  return keyStartsWith(op, {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01}) && op[8] == 0x0d && op[9] == 0x01 &&
         op[10] == 0x02 && op[11] == 0x01 && op[12] == 0x10;
}

namespace {

bool isIndexSegmentKey(const uint8_t* k) {
  return keyStartsWith(
      k, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01});
}

// A member's bytes as a big-endian number (at most its first eight).
uint64_t memberNumber(const MXKLV& set, const MXKey16& label) {
  if (!set.hasObject(label)) return 0;
  const MXObject* o = set.getObject(label);
  if (!o || !o->getData() || o->getSize() == 0) return 0;
  return readBE(o->getData(), static_cast<int>(std::min<uint64_t>(o->getSize(), 8)));
}

}  // namespace

ClipLayout clipLayout(const std::vector<uint8_t>& f, const FileWalk& w) {
  ClipLayout c;
  const auto problem = [&](uint64_t offset, const std::string& what) {
    c.problems.push_back("at " + std::to_string(offset) + ": " + what);
  };
  const WalkItem* clip = nullptr;
  for (const WalkItem& i : w.items)
    if (isEssenceKey(i.key)) {
      ++c.elements;
      if (!clip) clip = &i;
    }
  if (c.elements != 1) problem(clip ? clip->offset : 0, std::to_string(c.elements) + " essence elements");
  if (!clip) return c;
  c.valueLength = MXKLV::valueLength(clip->key, clip->size);
  c.valueOffset = clip->offset + (clip->size - c.valueLength);

  const std::unique_ptr<MXPrimerPack> indexPrimer(MXPrimerPack::newIndexPrimer(true));
  MXPartitionHeader indexOwner(indexPrimer.get());
  // Edit unit offsets in the value, and where the last one ends, by the
  // segments of each partition.
  struct Units {
    std::vector<uint64_t> offsets;
    uint64_t end = 0;
    uint64_t at = 0;  // the partition's last segment
  };
  std::vector<Units> byPartition;
  try {
    for (const WalkItem& i : w.items) {
      if (isPartitionPackKey(i.key)) byPartition.emplace_back();
      if (!isIndexSegmentKey(i.key) || byPartition.empty()) continue;
      const MXKLV segment(i.key, i.size, &indexOwner);
      const uint64_t unit = memberNumber(segment, MXKey16(kMXUL, Labels::kEditUnitByteCount));
      const uint64_t start = memberNumber(segment, MXKey16(kMXUL, Labels::kIndexStartPosition));
      uint64_t count = memberNumber(segment, MXKey16(kMXUL, Labels::kIndexDuration));
      Units& u = byPartition.back();
      u.at = i.offset;
      if (unit == 0) {
        problem(i.offset, "an index segment without an edit unit byte count");
        continue;
      }
      if (start != u.offsets.size())
        problem(i.offset, "an index segment starts at edit unit " + std::to_string(start));
      // A duration of 0 covers the rest of the clip.
      if (count == 0) count = u.end < c.valueLength ? (c.valueLength - u.end) / unit : 0;
      for (uint64_t k = 0; k < count && u.offsets.size() < (uint64_t(1) << 24); ++k) {
        u.offsets.push_back(u.end);
        u.end += unit;
      }
    }
  } catch (const ZW::ZWError& e) {
    problem(0, "unreadable index segment (" + e.getWhere() + ")");
  }
  for (const Units& u : byPartition) {
    if (u.offsets.empty()) continue;
    if (u.end != c.valueLength)
      problem(u.at, "the index's edit units end at byte " + std::to_string(u.end) + " of a clip of " +
                        std::to_string(c.valueLength));
    if (c.units.empty()) c.units = u.offsets;
    if (u.offsets != c.units) problem(u.at, "partitions index the clip differently");
  }
  if (c.units.empty() && c.valueLength > 0)
    problem(clip->offset, "no index segment cuts the clip into edit units");
  for (uint64_t& u : c.units) u += c.valueOffset;
  return c;
}

uint64_t countFrames(const std::vector<uint8_t>& f, const FileWalk& w) {
  if (isOPAtom(f, w)) return clipLayout(f, w).units.size();
  uint64_t pictures = 0;
  for (const WalkItem& i : w.items) pictures += isPictureElementKey(i.key);
  return pictures;
}

}  // namespace MXF::Testing
