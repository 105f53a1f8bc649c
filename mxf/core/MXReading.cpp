// The reading half of the object model: objects built from bytes read from a
// file (partitions from their header region, header metadata, packages and
// tracks resolved by Instance UID), keys and lengths read from a stream, the
// text of strings and of error chains, and the getters a reader asks.
#include <cstring>
#include <stdexcept>
#include <string>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXObject.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/MXSets.h"
#include "mxf/core/ZWError.h"
#include "mxf/core/ZWIOBase.h"

namespace MXF {

namespace {

using namespace Labels;

constexpr MXLabel kPosTableCount = item(0x05, 0x0404040107000000ull);
constexpr MXLabel kTitlesLabel = item(0x05, 0x0601010405400400ull);
constexpr MXLabel kTitleItemLabel = item(0x03, 0x0105020100000000ull);
constexpr MXLabel kDMS1ProductionFrameworkKey{0x060e2b3402530101ull, 0x0d01040101010100ull};
constexpr MXLabel kPackageCreationDateLabel = kPackageCreationDate;
constexpr MXLabel kPackageModifiedDateLabel = kPackageModifiedDate;

bool isFill(const MXKey16& key) { return key.matches(kFillPattern); }

// 1 for a picture track, 2 for a sound track (SMPTE or AAF data
// definitions), 0 for any other.
int essenceKindOfTrack(const MXTrack& track) {
  const MXKey16* dd = nullptr;
  // A track with no component or no usable data definition counts as kind 0 instead of failing.
  // getDescriptorOfTrack asks this of the tracks before the wanted one, and an odd track among
  // them must not end the search.
  try {
    dd = track.getDataDefinition();
  } catch (const ZW::ZWError&) {
    return 0;
  } catch (const std::out_of_range&) {
    return 0;
  }
  if (!dd) return 0;
  if (dd->isEqualTo(kPictureDataDef) || dd->matches("80.7d.00.60.08.14.3e.6f.6f.3c.8c.e1.6c.ef.11.d2"))
    return 1;
  if (dd->isEqualTo(kSoundDataDef) || dd->matches("80.7d.00.60.08.14.3e.6f.78.e1.eb.e1.6c.ef.11.d2"))
    return 2;
  return 0;
}

// 1 for a picture descriptor (generic, CDCI, RGBA, MPEG video), 2 for a
// sound descriptor (generic, AES3, wave), 0 for any other.
int essenceKindOfDescriptor(const MXKLV& d) {
  const MXKey16& key = d.getKey();
  // The pattern leaves byte 14 open, and that byte alone tells the descriptor types apart in the
  // switch.
  if (!key.matches("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.??.00")) return 0;
  switch (key.getByte(14)) {
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x51: return 1;
    case 0x42:
    case 0x47:
    case 0x48: return 2;
    default: return 0;
  }
}

MXKey16 keyAt(const uint8_t* p) { return MXKey16(p, kMXUL); }

// Runs `op`; an error that names no offset gets the offset of `set` (the set
// whose reference or member is at fault) when the set knows it.
template <typename Op>
auto atSet(const MXKLV& set, const Op& op) -> decltype(op()) {
  if (!set.knowsFileOffset()) return op();
  return locatedAt(set.getFileOffset(), op);
}

// The 16-byte identifiers of an array or batch member (empty when absent).
std::vector<MXKey16> uidList(const MXKLV& set, MXLabel label) {
  std::vector<MXKey16> out;
  if (!set.hasObject(label)) return out;
  auto* array = dynamic_cast<MXArray*>(set.getObject(label));
  if (!array) return out;
  for (size_t i = 0; i < array->getCount(); ++i) {
    // Elements that are not 16-byte keys are passed over. The order of the others is kept, and the
    // matching of descriptors to tracks depends on it.
    if (auto* k = dynamic_cast<MXKey16*>(array->getChild(i))) out.push_back(*k);
  }
  return out;
}

// Returns a reference to the member inside the set, not a copy, so it must not be used after the
// set or that member is gone.
const MXKey16& requireKey16(const MXKLV& set, MXLabel label) {
  auto* k = dynamic_cast<MXKey16*>(set.getObject(label));
  if (!k) throw ZW::ZWError("M_KLV_gO", "Object 0x" + hexText(label.low) + " is not a key\n");
  return *k;
}

// Encodes one code point in one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
// Surrogates are not checked here; getText has combined or replaced them before it calls this.
void appendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

// ---- keys, lengths, bytes, strings, errors

MXKey16::MXKey16(ZWIOBase& stream) : MXKey16() {
  uint8_t bytes[16];
  if (stream.read(bytes, 16) != 16) throw ZW::ZWError("M_K16_const", "Can not read key");
  *this = MXKey16(bytes, kMXUL);
}

// Keeps the encoded bytes, first byte included, not just the decoded number. A first byte below
// 0x80 is itself the length; otherwise its low 7 bits say how many bytes follow. So 83 00 01 00 is
// stored as four bytes and means 256.
Ber::Ber(ZWIOBase& stream) : MXObject(kMXBer) {
  bool failed = false;
  const uint8_t first = stream.readByte(&failed);
  if (failed) throw ZW::ZWError("M_B_const", "Read ber header failed");
  uint8_t bytes[9] = {first};
  uint64_t count = 1;
  if (first >= 0x80) {
    const uint8_t n = first & 0x7F;
    // Eight length bytes are the most a 64-bit length needs, and with the first byte they exactly
    // fill the 9-byte buffer.
    if (n > 8) throw ZW::ZWError("M_B_const", "BER to big");
    if (n > 0 && stream.read(bytes + 1, n) != n) throw ZW::ZWError("M_B_const", "Read ber header failed");
    count += n;
  }
  allocate(count);
  for (uint64_t i = 0; i < count; ++i) mutableData()[i] = bytes[i];
}

uint8_t MXObject::getByte(uint64_t index) const {
  if (!data) throw ZW::ZWError("M_O_gB", "No memory type");
  if (index >= size) throw ZW::ZWError("M_O_gB", "Out of range access");
  return data[index];
}

// Returns UTF-8 for 16-bit strings, stopping at the first zero unit and ignoring an odd last byte.
// An 8-bit string is returned as stored over its full size, including any zero bytes. Other types
// and missing data give an empty text.
std::string MXString::getText() const {
  std::string out;
  const uint8_t* p = getData();
  if (!p) return out;
  if (type == kMXString8) return std::string(reinterpret_cast<const char*>(p), size);
  if (type != kMXString16) return out;
  const uint64_t units = size / 2;
  for (uint64_t i = 0; i < units; ++i) {
    uint32_t u = readBE16(p + 2 * i);
    if (u == 0) break;
    // A high surrogate followed by a low one forms a single code point: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. The extra increment skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = readBE16(p + 2 * i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner has no valid UTF-8 form, so the replacement character is
    // written in its place.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    appendUTF8(out, u);
  }
  return out;
}

}  // namespace MXF

// Prints the chain from the outermost error inwards. A level without a message contributes its
// location and an arrow, so a bare A around a B with text reads "A->B: text".
std::string ZW::ZWError::toString() const {
  std::string out = where_;
  out += message_ ? ": " + *message_ : std::string("->");
  if (cause_) out += cause_->toString();
  return out;
}

// Looks for the text that says most about the origin: the innermost message in the chain wins over
// those of the errors wrapped around it. With no message at all, a positive system error number is
// turned into text, and failing that the innermost location is named.
std::string ZW::ZWError::reason() const {
  const ZWError* inner = this;
  std::string message = message_ ? *message_ : "";
  for (const ZWError* c = cause_.get(); c; c = c->cause_.get()) {
    inner = c;
    if (c->message_) message = *c->message_;
  }
  if (!message.empty()) return message;
  const int16_t error = getErrorNumber(0);
  return error > 0 ? std::strerror(error) : "the MXF writer failed (" + inner->where_ + ")";
}

namespace MXF {

// ---- loose sets

MXKLV* findByInstanceUID(MXGroup& sets, const MXKey16& uid) {
  // A match is removed from the group and handed to the caller, who must take ownership. Each set
  // can therefore be claimed once: a second reference to the same UID ends in the error below. A
  // set in the group without a usable instance UID makes the search throw when it is reached.
  for (size_t i = 0; i < sets.getCount(); ++i) {
    auto* set = static_cast<MXKLV*>(sets.getChild(i));
    if (set && requireKey16(*set, kInstanceUID) == uid) return static_cast<MXKLV*>(sets.removeObject(i));
  }
  std::string text = "KLV with Instance UID ";
  for (unsigned b = 0; b < 16; ++b) text += (b ? "." : "") + hexText(uid.getByte(b));
  throw ZW::ZWError("M_K_mK", text + " not found\n");
}

// ---- partition

MXPartitionHeader::MXPartitionHeader(const uint8_t* region, uint64_t regionSize, MXPrimerPack* primerPack,
                                     uint64_t fileOffset)
    : MXObject(kMXPartition), primer(primerPack) {
  wrapAlways("M_H_u", [&] {
    // The size test comes first because the key test reads 16 bytes of the region.
    if (regionSize < 16 || !keyAt(region).matches(kPartitionPackPattern)) {
      throw ZW::ZWError("M_H_u", "First KLV is no PartitionPack");
    }
    pack = locatedAt(fileOffset, [&] { return std::make_unique<MXKLV>(region, regionSize, this); });
    pack->setFileOffset(fileOffset);
    uint64_t p = MXKLV::totalSize(region, regionSize);
    // A fill item is looked for only if a key and at least one length byte can still fit; fewer
    // bytes could not be measured.
    if (p + 17 < regionSize && isFill(keyAt(region + p))) {
      const uint64_t fill = MXKLV::totalSize(region + p, regionSize - p);
      if (fill == 0) throw ZW::ZWError("M_H_u", "Damaged fill item behind the partition pack");
      p += fill;
    }
    // A pack or fill item may claim more bytes than the region holds. Without this check the
    // unsigned subtraction below would wrap to a huge remainder.
    if (p > regionSize) throw ZW::ZWError("M_H_u", "Partition pack beyond its header region");
    const uint64_t headerBytes = readBE64(pack->getObject(kHeaderByteCount)->getData());
    const uint64_t indexBytes = readBE64(pack->getObject(kIndexByteCount)->getData());
    hasIndex = indexBytes != 0;
    uint64_t r = regionSize - p;
    if (headerBytes != 0) {
      // The count in the pack is limited to the bytes at hand: with 8192 stated and 5000 left,
      // 5000 are read. The index then starts behind the bytes taken here.
      const uint64_t n = headerBytes < r ? headerBytes : r;
      metadata = std::make_unique<MXMetadata>(this, region + p, n, fileOffset + p);
      p += n;
      r -= n;
    }
    if (hasIndex) {
      // Index table segments use the static tags of their items, whether or
      // not the primer pack lists them.
      MXPrimerPack merged = primer ? *primer : MXPrimerPack();
      for (const MXLabel& l :
           {kInstanceUID, kEditUnitByteCount, kIndexSID, kBodySID, kDeltaEntryArray, kIndexEditRate,
            kIndexStartPosition, kIndexDuration, kSliceCount, kIndexEntryArray, kPosTableCount}) {
        try {
          merged.getTag(MXKey16(kMXUL, l));
        } catch (const ZW::ZWError&) {
          merged.addKey(MXKey16(kMXUL, l));
        }
      }
      MXPrimerPack* own = primer;
      primer = &merged;
      // The segments are built with this partition as their owner, so the member has to point at
      // the merged primer meanwhile. The destructor puts the old pointer back even when a damaged
      // segment throws; otherwise the member would point at a local object that no longer exists.
      struct Restore {
        MXPrimerPack*& slot;
        MXPrimerPack* value;
        ~Restore() { slot = value; }
      } restore{primer, own};
      const uint64_t end = p + (indexBytes < r ? indexBytes : r);
      while (p < end) {
        const uint64_t total = MXKLV::totalSize(region + p, end - p);
        // Rejecting a total of 0 also guarantees that the loop moves forward, and rejecting one
        // beyond the end keeps the segment constructor within the region.
        if (total == 0 || total > end - p)
          throw ZW::ZWError("M_H_u", "Damaged KLV in Index").atOffset(fileOffset + p);
        const MXKey16 key = keyAt(region + p);
        if (key.isEqualTo(kIndexTableSegmentKey)) {
          auto* segment = locatedAt(fileOffset + p, [&] { return new MXKLV(region + p, total, this); });
          segment->setFileOffset(fileOffset + p);
          indexSegments.addObject(segment);
        } else if (!isFill(key)) {
          throw ZW::ZWError("M_H_u", "Unknown KLV in Index").atOffset(fileOffset + p);
        }
        p += total;
      }
      // An index area with nothing but fill counts as no index, and addIndexSegment will then
      // return null.
      if (indexSegments.getCount() == 0) hasIndex = false;
    }
  });
}

MXMetadata* MXPartitionHeader::requireMetadata() const {
  if (!metadata) throw ZW::ZWError("M_PH_gM", "No Metadata in Partition");
  return metadata.get();
}

// ---- header metadata

MXMetadata::MXMetadata(MXPartitionHeader* partition, const uint8_t* region, uint64_t regionSize,
                       uint64_t fileOffset)
    : MXObject(kMXMetadata), owner(partition) {
  // Works in two passes. The first collects the local sets in file order without following
  // references; the second starts from the preface and claims sets by UID, so a set may refer to
  // one stored before or after it. Sets that nothing refers to stay in the local group and do not
  // become part of the metadata.
  wrapAlways("M_MD_const", [&] {
    MXGroup loose;
    bool primerSeen = false;
    for (uint64_t p = 0; p < regionSize;) {
      const uint64_t at = fileOffset + p;
      const uint64_t total = MXKLV::totalSize(region + p, regionSize - p);
      if (total == 0 || total > regionSize - p)
        throw ZW::ZWError("MX_M_const", "Damaged KLV in Metadata").atOffset(at);
      const MXKey16 key = keyAt(region + p);
      locatedAt(at, [&] {
        // Fill is skipped wherever it stands. Items are ignored until the primer pack is found,
        // then until the preface is found; after that local sets are collected and other keys are
        // passed over. A set stored ahead of the preface is therefore not available to the second
        // pass.
        if (isFill(key)) {
        } else if (!primerSeen) {
          if (key.isEqualTo(kPrimerPackKey)) {
            MXKLV primerItem(region + p, total, owner);
            primerSeen = true;
          }
        } else if (!preface) {
          if (key.isEqualTo(kPrefaceKey)) {
            preface = std::make_unique<MXKLV>(region + p, total, owner);
            preface->setFileOffset(at);
          }
        } else if (key.matches(kLocalSetPattern)) {
          static_cast<MXKLV*>(loose.addObject(new MXKLV(region + p, total, owner)))->setFileOffset(at);
        }
      });
      p += total;
    }
    if (!preface) throw ZW::ZWError("MX_M_const", "No Preface in Metadata");
    // Identifications may be absent, which gives an empty list, but the content storage reference
    // is required and throws when missing. It must be resolved before its own lists can be read
    // below.
    atSet(*preface, [&] {
      for (const MXKey16& uid : uidList(*preface, kIdentifications)) {
        identifications.addObject(findByInstanceUID(loose, uid));
      }
      contentStorage.reset(findByInstanceUID(loose, requireKey16(*preface, kContentStorage)));
    });
    atSet(*contentStorage, [&] {
      for (const MXKey16& uid : uidList(*contentStorage, kEssenceContainerData)) {
        essenceContainerData.addObject(findByInstanceUID(loose, uid));
      }
      for (const MXKey16& uid : uidList(*contentStorage, kPackages)) {
        // The package takes its tracks and descriptors out of the same group, so the group shrinks
        // with each package that is built.
        packages.addObject(new MXPackage(owner, loose, uid));
      }
    });
  });
}

// Compares the UMID and also demands a source package, so a material package with the same
// identifier is passed over.
MXPackage* MXMetadata::getPackage(const MXKey& uid) const {
  for (size_t i = 0; i < packages.getCount(); ++i) {
    MXPackage* p = getPackage(i);
    MXKey* id = p->getUMID();
    if (id && id->equals(uid) && p->isSourcePackage()) return p;
  }
  throw ZW::ZWError("M_MD_gP", "No Package found");
}

// ---- package

MXPackage::MXPackage(MXPartitionHeader* partition, MXGroup& looseSets, const MXKey16& uid)
    : MXObject(kMXPackage), owner(partition) {
  wrapAlways("M_P_Const", [&] {
    // The package set is claimed first because the references to tracks and descriptors are read
    // from it.
    set.reset(findByInstanceUID(looseSets, uid));
    atSet(*set, [&] {
      for (const MXKey16& t : uidList(*set, kTracks)) tracks.addObject(new MXTrack(owner, looseSets, t));
      if (set->hasObject(kDescriptor)) {
        auto* d = static_cast<MXKLV*>(
            descriptors.addObject(findByInstanceUID(looseSets, requireKey16(*set, kDescriptor))));
        // The descriptor named by the package is always at index 0. If it is a multiple
        // descriptor, its parts follow from index 1 in their listed order, a layout
        // getDescriptorOfTrack builds on.
        if (d->getKey().isEqualTo(kMultipleDescriptorKey)) {
          atSet(*d, [&] {
            for (const MXKey16& s : uidList(*d, kSubDescriptorUIDs)) {
              descriptors.addObject(findByInstanceUID(looseSets, s));
            }
          });
        }
      }
    });
  });
}

MXKey* MXPackage::getUMID() const {
  return wrapAlways("M_P_gUMID", [&] { return dynamic_cast<MXKey*>(set->getObject(kPackageUID)); });
}

bool MXPackage::hasName() const { return set->hasObject(kPackageName); }

MXObject* MXPackage::getName() const {
  return wrapAlways("M_P_gN", [&] { return set->getObject(kPackageName); });
}

bool MXPackage::isMaterialPackage() const { return set->getKey().isEqualTo(kMaterialPackageKey); }
bool MXPackage::isSourcePackage() const { return set->getKey().isEqualTo(kSourcePackageKey); }

MXObject* MXPackage::getCreationDate() const {
  return wrapAlways("M_P_gCD", [&] { return set->getObject(kPackageCreationDateLabel); });
}

MXObject* MXPackage::getModifiedDate() const {
  return wrapAlways("M_P_gMD", [&] { return set->getObject(kPackageModifiedDateLabel); });
}

// Finds the descriptor for a track in up to three steps: a single descriptor serves every track,
// then a sub-descriptor linked to the track's ID is sought, and last the order within the same
// kind decides. The track must begin with a source clip. No match is an error, not null.
MXKLV* MXPackage::getDescriptorOfTrack(size_t t) const {
  return wrapAlways("M_P_gD", [&]() -> MXKLV* {
    MXTrack* track = getTrack(t);
    if (!track) throw std::out_of_range("track index beyond the package's tracks");
    if (track->getComponentCount() == 0 || !track->getComponentKey(0).isEqualTo(kSourceClipKey)) {
      throw ZW::ZWError("M_P_gD", "No SourceTrack");
    }
    const auto* idValue = dynamic_cast<MXSimpleType*>(track->getTrackID());
    // A track ID that is not a number is treated as 0 in the comparison below.
    const uint32_t id = idValue ? idValue->getUInt32() : 0;
    MXKLV* first = getDescriptor(0);
    if (!first) throw ZW::ZWError("M_P_gD", "No descriptor found");
    if (!first->getKey().isEqualTo(kMultipleDescriptorKey)) return first;
    bool anyLinked = false;
    for (size_t i = 1; i < descriptors.getCount(); ++i) {
      MXKLV* d = getDescriptor(i);
      if (!d->hasObject(kLinkedTrackID)) continue;
      // One sub-descriptor with a link, even to another track, is enough to switch off the
      // matching by order further down.
      anyLinked = true;
      auto* linked = dynamic_cast<MXSimpleType*>(d->getObject(kLinkedTrackID));
      if (linked && linked->getUInt32() == id) return d;
    }
    // Sub-descriptors that name no track serve the tracks in order, kind by
    // kind: the n-th picture descriptor the n-th picture track, and so for sound.
    const int kind = essenceKindOfTrack(*track);
    if (!anyLinked && kind != 0) {
      // Counts the tracks of the same kind ahead of this one. For picture, sound, sound and t = 2,
      // n is 1: the first sound descriptor lowers it to 0 and the second is returned. The kind is
      // tested first, so descriptors of another kind do not lower n.
      size_t n = 0;
      for (size_t i = 0; i < t; ++i) {
        if (essenceKindOfTrack(*getTrack(i)) == kind) ++n;
      }
      for (size_t i = 1; i < descriptors.getCount(); ++i) {
        MXKLV* d = getDescriptor(i);
        if (essenceKindOfDescriptor(*d) == kind && n-- == 0) return d;
      }
    }
    throw ZW::ZWError("M_P_gD", "No descriptor found");
  });
}

// ---- track

MXTrack::MXTrack(MXPartitionHeader* partition, MXGroup& looseSets, const MXKey16& uid)
    : MXObject(kMXTrack), owner(partition) {
  wrapOnce("M_T_Const", [&] {
    trackSet.reset(findByInstanceUID(looseSets, uid));
    // Held by a smart pointer until it is known whether the set is a sequence or a component, so
    // it has an owner in between.
    std::unique_ptr<MXKLV> first(
        atSet(*trackSet, [&] { return findByInstanceUID(looseSets, requireKey16(*trackSet, kSequence)); }));
    // The reference may lead straight to a single component. It then becomes component 0 and
    // sequence stays null, which getDuration has to allow for.
    if (!first->getKey().isEqualTo(kSequenceKey)) {
      components.addObject(first.release());
    } else {
      sequence = std::move(first);
      atSet(*sequence, [&] {
        const std::vector<MXKey16> uids = uidList(*sequence, kStructuralComponents);
        // A sequence must name at least one component; an absent or empty array is an error here.
        if (uids.empty()) throw ZW::ZWError("M_T_Const", "No data in Structural Components array");
        for (const MXKey16& c : uids) components.addObject(findByInstanceUID(looseSets, c));
      });
    }
    // Frameworks are stored under the index of their component, so a component without one leaves
    // a gap and the other indexes still match.
    for (size_t i = 0; i < components.getCount(); ++i) {
      MXKLV* c = getComponent(i);
      if (c->getKey().isEqualTo(kDMSegmentKey) && c->hasObject(kDMFramework)) {
        atSet(*c, [&] {
          attachments[uint32_t(i)].reset(findByInstanceUID(looseSets, requireKey16(*c, kDMFramework)));
        });
      }
    }
    // Only the framework of component 0 becomes the current one, and only a DMS-1 production
    // framework is searched for titles. The first title in its list is kept and the others are not
    // resolved.
    if (MXKLV* framework = getAttachment(0)) {
      currentFramework = framework;
      if (framework->getKey().isEqualTo(kDMS1ProductionFrameworkKey)) {
        const std::vector<MXKey16> titles = uidList(*framework, kTitlesLabel);
        if (!titles.empty())
          atSet(*framework, [&] { titleSet.reset(findByInstanceUID(looseSets, titles[0])); });
      }
    }
  });
}

// The range check stands outside the wrapper, so a bad index reaches the caller as
// std::out_of_range while a missing item goes through the wrapper. essenceKindOfTrack catches both
// types for this reason.
MXObject* MXTrack::componentMember(size_t i, MXLabel label, const char* where) const {
  if (i >= components.getCount()) throw std::out_of_range("component index beyond the track's components");
  return wrapAlways(where, [&] { return getComponent(i)->getObject(label); });
}

MXObject* MXTrack::getTrackID() const {
  return wrapAlways("M_T_gID", [&] { return trackSet->getObject(kTrackID); });
}
bool MXTrack::hasName() const { return trackSet->hasObject(kTrackName); }
MXObject* MXTrack::getName() const {
  return wrapAlways("M_T_gNa", [&] { return trackSet->getObject(kTrackName); });
}
MXObject* MXTrack::getOrigin() const {
  return wrapAlways("M_T_gO", [&] { return trackSet->getObject(kOrigin); });
}
// The sequence carries the duration of the whole track. Without one, the single component supplies
// it, and a track with neither is reported before component 0 is touched.
MXObject* MXTrack::getDuration() const {
  if (!sequence && components.getCount() == 0) throw std::out_of_range("track without components");
  return wrapAlways("M_T_gNu",
                    [&] { return (sequence ? sequence.get() : getComponent(0))->getObject(kDuration); });
}
const MXKey16& MXTrack::getComponentKey(size_t i) const {
  if (i >= components.getCount()) throw std::out_of_range("component index beyond the track's components");
  return getComponent(i)->getKey();
}
MXObject* MXTrack::getSourceTrackID(size_t i) const {
  return componentMember(i, kSourceTrackID, "M_T_gSTID");
}
MXObject* MXTrack::getComponentDuration(size_t i) const { return componentMember(i, kDuration, "M_T_gD"); }
MXObject* MXTrack::getSourcePackageID(size_t i) const {
  return componentMember(i, kSourcePackageID, "M_T_gSPID");
}
MXObject* MXTrack::getStartPosition(size_t i) const { return componentMember(i, kStartPosition, "M_T_gSP"); }
MXObject* MXTrack::getStartTimecode(size_t i) const { return componentMember(i, kStartTimecode, "M_T_gSTC"); }
MXObject* MXTrack::getRoundedTimecodeBase(size_t i) const {
  return componentMember(i, kRoundedTimecodeBase, "M_T_gRTCB");
}
MXObject* MXTrack::getDropFrame(size_t i) const { return componentMember(i, kDropFrame, "M_T_gDF"); }
MXObject* MXTrack::getTitle() const {
  return wrapAlways("M_T_gFMT", [&]() -> MXObject* {
    // The title set exists only if the constructor found a production framework on component 0
    // with at least one title.
    if (!titleSet) throw ZW::ZWError("M_T_gFMT", "No Title");
    return titleSet->getObject(kTitleItemLabel);
  });
}
const MXKey16& MXTrack::getDescriptiveFramework(size_t i) const {
  // The lambda returns a pointer so that the key is not copied and the reference stays bound to
  // the one in the framework set.
  return *wrapAlways("M_T_gDMFT", [&]() -> const MXKey16* {
    const MXKLV* f = getAttachment(uint32_t(i));
    if (!f) throw ZW::ZWError("M_T_gDMFT", "No Framework for Component");
    return &f->getKey();
  });
}
// Returns null when the component has no framework or the framework lacks the item, whereas
// getDescriptiveFramework throws when there is no framework.
MXObject* MXTrack::getFrameworkItem(size_t i, MXLabel label) const {
  const MXKLV* f = getAttachment(uint32_t(i));
  if (!f || !f->hasObject(label)) return nullptr;
  return f->getObject(label);
}

}  // namespace MXF
