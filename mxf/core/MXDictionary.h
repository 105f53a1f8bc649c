// The static local-tag dictionary: for every label the library knows, its
// static local tag and the type code of its value. Lookups use bytes 8-15 of a
// label only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mxf/core/MXKey.h"

namespace MXF {

struct MXDictionaryRow {
  uint64_t high;        // bytes 0-7
  uint64_t low;         // bytes 8-15, the sort and search key
  uint16_t tag;         // 0 when the label has no static tag
  uint8_t type;         // value type code
  uint8_t elementType;  // element type code of arrays and batches (36, 37)
};

struct MXDictionaryTagRow {
  uint16_t tag;
  uint64_t high;
  uint64_t low;
};

extern const MXDictionaryRow kLabelRows[];
extern const size_t kLabelRowCount;
extern const MXDictionaryTagRow kTagRows[];
extern const size_t kTagRowCount;

// Row index in kLabelRows, or -1.
int findLabelRow(const MXKey16& label);
// Static tag of a label; 0 when it is not in the table or has none.
uint16_t staticTagForLabel(const MXKey16& label);
// Label (code 19) of a static tag; false for tags below 0x0101, from 0x8000, or unknown.
bool labelForStaticTag(uint16_t tag, MXKey16* label);
// Makes the value of a local item from its label: a raw object of code 0 for
// an unknown label, an array or batch for codes 36 and 37, else createObject.
MXObject* createObjectForKey(const MXKey16& label, const uint8_t* bytes, uint64_t length);

}  // namespace MXF
