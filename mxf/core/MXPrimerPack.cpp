/*
 * Maps 2-byte local tags to 16-byte labels and back, fills the maps from a batch or label by
 * label, and writes them out as a batch. New labels take their static tag if the dictionary has
 * one, otherwise the next number of a dynamic counter. Reading a batch moves that counter past the
 * dynamic tags it finds, so that labels added later get unused ones. Single entries go through
 * setEntry, which keeps both directions in step.
 */
#include "mxf/core/MXPrimerPack.h"

#include <cstdio>
#include <memory>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXDiagnostics.h"
#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"

namespace MXF {

namespace {
// A 2-byte tag followed by a 16-byte label.
constexpr uint64_t kEntryBytes = 18;
constexpr uint16_t kSubDescriptorUIDsTag = 0x3F01;

}  // namespace

MXPrimerPack::MXPrimerPack() : MXObject(kMXPrimerPack) {}

MXPrimerPack::MXPrimerPack(const uint8_t* batch, uint64_t length) : MXObject(kMXPrimerPack) {
  // The batch starts with a 4-byte count and a 4-byte element size; anything shorter leaves the
  // primer empty. A batch of 100 bytes can hold (100 - 8) / 18 = 5 entries, whatever its count
  // says.
  if (length < 8) return;
  uint64_t count = readBE32(batch);
  // The element size field is not trusted: every entry is 18 bytes, and no
  // more entries are read than the batch holds.
  const uint64_t fitting = (length - 8) / kEntryBytes;
  if (count > fitting) count = fitting;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = batch + 8 + kEntryBytes * i;
    const uint16_t tag = readBE16(entry);
    MXKey16 label(entry + 2, kMXUL);
    // Static tags lie below 0x8000 and leave the counter alone; an entry with tag 0x8005 moves it
    // to 0x8006.
    if (tag >= nextDynamicTag) nextDynamicTag = uint16_t(tag + 1);
    // The label in the file is overridden for this tag, so that lookups by the known label
    // succeed.
    if (tag == kSubDescriptorUIDsTag) label = MXKey16(kMXUL, Labels::kSubDescriptorUIDs);
    setEntry(tag, label);
  }
}

MXPrimerPack::MXPrimerPack(const MXPrimerPack& other)
    : MXObject(other.type),
      tagToLabel(other.tagToLabel),
      labelToTag(other.labelToTag),
      nextDynamicTag(other.nextDynamicTag) {}

MXPrimerPack& MXPrimerPack::operator=(const MXPrimerPack& other) {
  if (this != &other) {
    tagToLabel = other.tagToLabel;
    labelToTag = other.labelToTag;
    nextDynamicTag = other.nextDynamicTag;
  }
  return *this;
}

MXPrimerPack::~MXPrimerPack() = default;

void MXPrimerPack::setEntry(uint16_t tag, const MXKey16& label) {
  tagToLabel[tag] = label;
  labelToTag[label] = tag;
}

uint16_t MXPrimerPack::getTag(const MXKey16& label) const {
  auto it = labelToTag.find(label);
  if (it == labelToTag.end()) throw ZW::ZWError("M_PP_gT", "Missing LocalTagEntry");
  return it->second;
}

// A tag missing from the primer gives a warning and is then looked up among the static tags; only
// a tag unknown there too is an error.
MXKey16 MXPrimerPack::getKey(uint16_t tag) const {
  auto it = tagToLabel.find(tag);
  if (it != tagToLabel.end()) return it->second;
  std::fprintf(warningStream(), "M_PP_gK: Warning! Missing PrimerPack Tag 0x%04x\n", tag);
  MXKey16 label;
  if (tag >= 0x0101 && tag <= 0x7FFF && labelForStaticTag(tag, &label)) return label;
  throw ZW::ZWError("M_PP_gK", "Unknown Tag 0x" + hexText(tag) + "\n");
}

// Adding a known label changes nothing, so callers need not check first.
void MXPrimerPack::addKey(const MXKey16& label) {
  if (labelToTag.count(label)) return;
  uint16_t tag = staticTagForLabel(label);
  if (tag == 0) tag = nextDynamicTag++;
  // After 0xFFFF the counter wraps to 0, which marks the tags as used up. It is set back to 0
  // because the increment above has just made it 1, and the next call must fail as well.
  if (tag == 0) {
    nextDynamicTag = 0;
    throw ZW::ZWError(
        "M_PP_aLT", "No Tag for key 0x" + hexText(label.getHigh()) + " 0x" + hexText(label.getLow()) + "\n");
  }
  setEntry(tag, MXKey16(kMXUL, label.getHigh(), label.getLow()));
}

// The caller owns the returned primer.
MXPrimerPack* MXPrimerPack::newIndexPrimer(bool withEntryArray) {
  return wrapAlways("M_K_nPP", [&] {
    auto primer = std::make_unique<MXPrimerPack>();
    const MXLabel labels[] = {Labels::kInstanceUID,        Labels::kEditUnitByteCount,
                              Labels::kIndexSID,           Labels::kBodySID,
                              Labels::kDeltaEntryArray,    Labels::kIndexEditRate,
                              Labels::kIndexStartPosition, Labels::kIndexDuration};
    for (const MXLabel& l : labels) primer->addKey(MXKey16(kMXUL, l));
    if (withEntryArray) {
      primer->addKey(MXKey16(kMXUL, Labels::kSliceCount));
      primer->addKey(MXKey16(kMXUL, Labels::kIndexEntryArray));
    }
    return primer.release();
  });
}

uint64_t MXPrimerPack::getSize() const { return 8 + kEntryBytes * tagToLabel.size(); }

MXObject* MXPrimerPack::clone() const { return new MXPrimerPack(*this); }

int64_t MXPrimerPack::write(ZWIOBase& stream) const {
  uint8_t header[8];
  writeBE(header, tagToLabel.size(), 4);
  writeBE(header + 4, kEntryBytes, 4);
  stream.write(header, 8);
  for (const auto& [tag, label] : tagToLabel) {
    uint8_t entry[18];
    writeBE(entry, tag, 2);
    label.getBigEndianBytes(entry + 2);
    stream.write(entry, 18);
  }
  return int64_t(getSize());
}

}  // namespace MXF
