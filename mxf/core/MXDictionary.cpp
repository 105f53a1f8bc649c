/*
 * Translates between labels and static tags by binary search, and picks the object class for a
 * value from its label's row. Both tables must be sorted in ascending order, one by the low half
 * of the label and one by tag, or entries are missed.
 */
#include "mxf/core/MXDictionary.h"

namespace MXF {

int findLabelRow(const MXKey16& label) {
  const uint64_t key = label.getLow();
  int low = 0;
  int high = int(kLabelRowCount) - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const uint64_t value = kLabelRows[middle].low;
    if (value == key) return middle;
    if (value < key) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

uint16_t staticTagForLabel(const MXKey16& label) {
  const int row = findLabelRow(label);
  return row < 0 ? 0 : kLabelRows[row].tag;
}

bool labelForStaticTag(uint16_t tag, MXKey16* label) {
  if (tag < 0x0101 || tag >= 0x8000) return false;
  int low = 0;
  int high = int(kTagRowCount) - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const uint16_t value = kTagRows[middle].tag;
    if (value == tag) {
      // A null `label` only asks whether the tag is known.
      if (label) *label = MXKey16(kMXUL, kTagRows[middle].high, kTagRows[middle].low);
      return true;
    }
    if (value < tag) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return false;
}

MXObject* createObjectForKey(const MXKey16& label, const uint8_t* bytes, uint64_t length) {
  const int row = findLabelRow(label);
  // The caller receives a newly allocated object, even for an unknown label.
  if (row < 0) return new MXObject(bytes, length, kMXNone);
  const MXDictionaryRow& r = kLabelRows[row];
  // Arrays and batches also need the row's element type, which createObject is not given.
  if (r.type == kMXArray || r.type == kMXBatch) {
    return new MXArray(bytes, length, r.elementType, r.type);
  }
  return createObject(r.type, bytes, length);
}

}  // namespace MXF
