#include "mxf_wrap/MWFileInfo.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWError.h"

namespace MXWrap {

namespace {

using namespace MXF::Labels;
using MXF::keyStartsWith;

// The first 13 bytes, which the partition pack, primer pack and random index
// pack keys share; byte 13 tells them apart.
bool isPackKey(const uint8_t* k) { return keyStartsWith(k, kHeaderPartitionKey, 13); }
// Bytes 0-6 and 8-11 of a fill item key, whatever its version byte 7.
bool isFillKey(const uint8_t* k) {
  return keyStartsWith(k, kFillKey, 7) && MXF::readBE32(k + 8) == kFillKey.low >> 32;
}
// Bytes 8-15 of a descriptive metadata framework set key.
bool isFramework(const uint8_t* k, const MXF::MXLabel& framework) {
  return MXF::readBE64(k + 8) == framework.low;
}

const char* setName(uint8_t b13, uint8_t b14) {
  if (b13 != 0x01) return nullptr;
  static const std::map<int, const char*> names = {{0x2f, "preface"},
                                                   {0x30, "identification"},
                                                   {0x18, "content storage"},
                                                   {0x23, "essence container data"},
                                                   {0x36, "material package"},
                                                   {0x37, "file package"},
                                                   {0x3b, "track"},
                                                   {0x3a, "static track"},
                                                   {0x0f, "sequence"},
                                                   {0x14, "timecode component"},
                                                   {0x11, "source clip"},
                                                   {0x09, "filler"},
                                                   {0x41, "DM segment"},
                                                   {0x28, "CDCI descriptor"},
                                                   {0x29, "RGBA descriptor"},
                                                   {0x51, "MPEG-2 video descriptor"},
                                                   {0x42, "generic sound descriptor"},
                                                   {0x47, "AES3 descriptor"},
                                                   {0x48, "wave descriptor"},
                                                   {0x44, "multiple descriptor"},
                                                   {0x5a, "JPEG 2000 sub-descriptor"}};
  const auto it = names.find(b14);
  return it == names.end() ? nullptr : it->second;
}

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// A member's bytes as a big-endian number (at most its first eight bytes).
bool numberOf(const MXF::MXKLV& set, const MXF::MXLabel& label, uint64_t* out) {
  if (!set.hasObject(label)) return false;
  const MXF::MXObject* o = set.getObject(label);
  if (!o || !o->getData() || o->getSize() == 0) return false;
  *out = MXF::readBE(o->getData(), static_cast<int>(std::min<uint64_t>(o->getSize(), 8)));
  return true;
}

// The details an analyser shows for a structural set: track ID, number and
// name, durations, and what a descriptive metadata framework holds.
std::string setDetails(const MXF::MXKLV& set, const uint8_t* key) {
  std::string out;
  uint64_t v = 0;
  if (numberOf(set, kTrackID, &v)) out += ", ID " + std::to_string(v);
  if (numberOf(set, kTrackNumber, &v)) out += ", number " + hex(v);
  if (key[13] == 0x01 && (key[14] == 0x3a || key[14] == 0x3b) && set.hasObject(kPackageName)) {
    const MXF::MXObject* name = set.getObject(kPackageName);
    std::string text;
    for (uint64_t i = 0; name->getData() && i + 1 < name->getSize(); i += 2) {
      const unsigned c = name->getData()[i] << 8 | name->getData()[i + 1];
      if (c == 0) break;
      text += c >= 0x20 && c < 0x7f ? char(c) : '?';
    }
    out += ", name \"" + text + "\"";
  }
  if (numberOf(set, kDuration, &v))
    out += ", duration " + (v == ~0ull ? std::string("unknown") : std::to_string(v));
  if (isFramework(key, kAS11SegmentationFramework)) {
    uint64_t part = 0, total = 0;
    if (numberOf(set, kAS11PartNumber, &part) && numberOf(set, kAS11PartTotal, &total))
      out += ", part " + std::to_string(part) + " of " + std::to_string(total);
  }
  return out.empty() ? out : ":" + out.substr(1);
}

const char* frameworkName(const uint8_t* k) {
  if (isFramework(k, kAS11CoreFramework)) return "AS-11 core framework";
  if (isFramework(k, kAS11SegmentationFramework)) return "AS-11 segmentation framework";
  if (isFramework(k, kUKDPPFramework)) return "UK DPP framework";
  return nullptr;
}

template <class T>
const T* member(const MXF::MXKLV& set, MXF::MXLabel label) {
  return set.hasObject(label) ? dynamic_cast<const T*>(set.getObject(label)) : nullptr;
}

}  // namespace

std::vector<std::string> describeMXF(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::vector<uint64_t> packs;
  MXF::MXPrimerPack primer;
  MXF::MXPartitionHeader owner(&primer);
  // Index segments use the fixed local tags of index tables, which a header
  // primer need not list.
  const std::unique_ptr<MXF::MXPrimerPack> indexPrimer(MXF::MXPrimerPack::newIndexPrimer(true));
  MXF::MXPartitionHeader indexOwner(indexPrimer.get());
  uint64_t essence = 0, fill = 0;
  bool sawRIP = false;
  if (size < 16) throw WrapError(0, "not an MXF file (too short)");
  for (uint64_t p = 0; p < size;) {
    const uint8_t* k = data + p;
    const uint64_t n = MXF::MXKLV::totalSize(k, size - p);
    if (n == 0 || n > size - p) throw WrapError(p, "KLV item does not fit in the file");
    if (p == 0 && !isPackKey(k)) throw WrapError(0, "not an MXF file (no partition pack at the start)");
    const uint64_t value = MXF::MXKLV::valueLength(k, size - p);
    const uint8_t* v = k + (n - value);
    const std::string at = " at " + std::to_string(p);
    if (isPackKey(k) && k[13] >= 2 && k[13] <= 4) {
      if (value < 88) throw WrapError(p, "partition pack too short");
      static const char* kinds[] = {"header", "body", "footer"};
      lines.push_back(
          std::string("partition ") + kinds[k[13] - 2] + at + ": version " +
          std::to_string(MXF::readBE(v, 2)) + "." + std::to_string(MXF::readBE(v + 2, 2)) + ", KAG " +
          std::to_string(MXF::readBE(v + 4, 4)) + ", this " + std::to_string(MXF::readBE(v + 8, 8)) +
          ", previous " + std::to_string(MXF::readBE(v + 16, 8)) + ", footer " +
          std::to_string(MXF::readBE(v + 24, 8)) + ", header bytes " +
          std::to_string(MXF::readBE(v + 32, 8)) + ", index bytes " + std::to_string(MXF::readBE(v + 40, 8)) +
          ", index SID " + std::to_string(MXF::readBE(v + 48, 4)) + ", body offset " +
          std::to_string(MXF::readBE(v + 52, 8)) + ", body SID " + std::to_string(MXF::readBE(v + 60, 4)));
      if (MXF::readBE(v + 8, 8) != p) throw WrapError(p, "partition pack gives another offset for itself");
      packs.push_back(p);
    } else if (keyStartsWith(k, kRandomIndexPackKey, 14)) {
      if (value < 4 || (value - 4) % 12 != 0) throw WrapError(p, "random index pack of a wrong size");
      const uint64_t count = (value - 4) / 12;
      lines.push_back("random index pack" + at + ": " + std::to_string(count) + " partitions");
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t sid = MXF::readBE(v + 12 * i, 4), offset = MXF::readBE(v + 12 * i + 4, 8);
        lines.push_back("  body SID " + std::to_string(sid) + " at " + std::to_string(offset));
        bool known = false;
        for (uint64_t pack : packs) known = known || pack == offset;
        if (!known)
          throw WrapError(p + 20 + 12 * i,
                          "random index pack names no partition at " + std::to_string(offset));
      }
      sawRIP = true;
    } else if (keyStartsWith(k, kPrimerPackKey, 15)) {
      try {
        MXF::MXKLV item(k, size - p, &owner);
        lines.push_back("primer pack" + at + ": " + std::to_string(value) + " bytes");
      } catch (const ZW::ZWError& e) {
        throw WrapError(p, "damaged primer pack (" + e.getWhere() + ")");
      }
    } else if (keyStartsWith(k, kPrefaceKey, 6)) {  // 06.0e.2b.34.02.53: any local set
      try {
        const bool indexSegment = k[13] == 0x10 && k[14] == 0x01;
        MXF::MXKLV set(k, size - p, indexSegment ? &indexOwner : &owner);
        if (indexSegment) {
          const auto* start = member<MXF::MXSimpleType>(set, kIndexStartPosition);
          const auto* duration = member<MXF::MXSimpleType>(set, kIndexDuration);
          const auto* eubc = member<MXF::MXSimpleType>(set, kEditUnitByteCount);
          const auto* entries = member<MXF::MXArray>(set, kIndexEntryArray);
          lines.push_back("index segment" + at + ": start " +
                          std::to_string(start ? start->getPosition() : 0) + ", duration " +
                          std::to_string(duration ? duration->getLength() : 0) + ", edit unit bytes " +
                          std::to_string(eubc ? eubc->getUInt32() : 0) + ", entries " +
                          std::to_string(entries ? entries->getCount() : 0));
        } else if (const char* name = setName(k[13], k[14])) {
          lines.push_back(std::string(name) + at + setDetails(set, k));
        } else if (const char* framework = frameworkName(k)) {
          lines.push_back(std::string(framework) + at + setDetails(set, k));
        } else {
          lines.push_back("set " + hex(MXF::readBE(k + 8, 8)) + at);
        }
      } catch (const ZW::ZWError& e) {
        throw WrapError(p, "damaged set (" + e.getWhere() + ")");
      }
    } else if (isFillKey(k)) {
      ++fill;
    } else {
      ++essence;
    }
    p += n;
  }
  if (packs.empty()) throw WrapError(0, "no partition pack");
  if (!sawRIP) lines.push_back("no random index pack");
  lines.push_back("essence items: " + std::to_string(essence) + ", fill items: " + std::to_string(fill));
  return lines;
}

}  // namespace MXWrap
