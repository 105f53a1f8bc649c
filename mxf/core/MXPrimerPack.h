// The primer pack: the local tags of a file's labels in both directions,
// static tags from the dictionary and dynamic tags from 0x8000 for the rest.
#pragma once

#include <cstdint>
#include <map>

#include "mxf/core/MXKey.h"
#include "mxf/core/MXObject.h"

namespace MXF {

class MXPrimerPack : public MXObject {
 public:
  MXPrimerPack();
  // Reads the Local Tag Entry Batch value; entries beyond `length` are not read.
  MXPrimerPack(const uint8_t* batch, uint64_t length);
  MXPrimerPack(const MXPrimerPack& other);
  MXPrimerPack& operator=(const MXPrimerPack& other);
  ~MXPrimerPack() override;

  uint16_t getTag(const MXKey16& label) const;  // throws "M_PP_gT"
  MXKey16 getKey(uint16_t tag) const;           // falls back to the dictionary; throws "M_PP_gK"
  void addKey(const MXKey16& label);            // throws "M_PP_aLT" when tags run out

  size_t getEntryCount() const { return tagToLabel.size(); }
  uint16_t getNextDynamicTag() const { return nextDynamicTag; }

  // Labels of an index table segment, with the slice count and entry array when asked.
  static MXPrimerPack* newIndexPrimer(bool withEntryArray);

  uint64_t getSize() const override;
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  void setEntry(uint16_t tag, const MXKey16& label);

  std::map<uint16_t, MXKey16> tagToLabel;
  std::map<MXKey16, uint16_t> labelToTag;
  uint16_t nextDynamicTag = 0x8000;
};

}  // namespace MXF
