// Entries of index table segments.
#pragma once

#include <cstdint>
#include <vector>

#include "mxf/core/MXObject.h"

namespace MXF {

class MXIndexEntry : public MXObject {
 public:
  // Reads an entry of `length` bytes (at least 11; "M_IE_Const" otherwise);
  // every byte after the first 11 is read as slice offsets.
  MXIndexEntry(const uint8_t* bytes, uint64_t length);
  MXIndexEntry(int8_t temporalOffset, int8_t keyFrameOffset, uint8_t flags, uint64_t streamOffset,
               uint8_t sliceCount, const uint32_t* sliceOffsets);

  int8_t getTemporalOffset() const { return temporalOffset; }
  int8_t getKeyFrameOffset() const { return keyFrameOffset; }
  uint8_t getFlags() const { return flags; }
  uint64_t getStreamOffset() const { return streamOffset; }
  uint8_t getSliceCount() const { return uint8_t(sliceOffsets.size()); }
  uint32_t getSliceOffset(unsigned index) const;  // 0 beyond the slice count

  uint64_t getSize() const override { return 11 + 4 * sliceOffsets.size(); }
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  int8_t temporalOffset = 0;
  int8_t keyFrameOffset = 0;
  uint8_t flags = 0;
  uint64_t streamOffset = 0;
  std::vector<uint32_t> sliceOffsets;
};

class MXDeltaEntry : public MXObject {
 public:
  explicit MXDeltaEntry(const uint8_t* bytes);  // 6 bytes
  MXDeltaEntry(int8_t posTableIndex, uint8_t slice, uint32_t elementDelta);

  int8_t getPosTableIndex() const { return posTableIndex; }
  uint8_t getSlice() const { return slice; }
  uint32_t getElementDelta() const { return elementDelta; }

  uint64_t getSize() const override { return 6; }
  MXObject* clone() const override;
  int64_t write(ZWIOBase& stream) const override;

 private:
  int8_t posTableIndex;
  uint8_t slice;
  uint32_t elementDelta;
};

}  // namespace MXF
