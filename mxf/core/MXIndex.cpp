#include "mxf/core/MXIndex.h"

#include "mxf/core/MXBytes.h"
#include "mxf/core/ZWError.h"

namespace MXF {

MXIndexEntry::MXIndexEntry(const uint8_t* bytes, uint64_t length) : MXObject(kMXIndexEntry) {
  if (length < 11) throw ZW::ZWError("M_IE_Const", "Index entry shorter than 11 bytes");
  temporalOffset = int8_t(bytes[0]);
  keyFrameOffset = int8_t(bytes[1]);
  flags = bytes[2];
  streamOffset = readBE64(bytes + 3);
  const uint8_t count = uint8_t((length - 11) / 4);
  sliceOffsets.resize(count);
  for (unsigned i = 0; i < count; ++i) sliceOffsets[i] = readBE32(bytes + 11 + 4 * i);
}

MXIndexEntry::MXIndexEntry(int8_t temporal, int8_t keyFrame, uint8_t f, uint64_t offset, uint8_t sliceCount,
                           const uint32_t* offsets)
    : MXObject(kMXIndexEntry),
      temporalOffset(temporal),
      keyFrameOffset(keyFrame),
      flags(f),
      streamOffset(offset),
      sliceOffsets(offsets ? std::vector<uint32_t>(offsets, offsets + sliceCount)
                           : std::vector<uint32_t>(sliceCount, 0)) {}

uint32_t MXIndexEntry::getSliceOffset(unsigned index) const {
  return index < sliceOffsets.size() ? sliceOffsets[index] : 0;
}

MXObject* MXIndexEntry::clone() const { return new MXIndexEntry(*this); }

int64_t MXIndexEntry::write(ZWIOBase& stream) const {
  std::vector<uint8_t> bytes(static_cast<size_t>(getSize()));
  bytes[0] = uint8_t(temporalOffset);
  bytes[1] = uint8_t(keyFrameOffset);
  bytes[2] = flags;
  writeBE(bytes.data() + 3, streamOffset, 8);
  for (size_t i = 0; i < sliceOffsets.size(); ++i) writeBE(bytes.data() + 11 + 4 * i, sliceOffsets[i], 4);
  return stream.write(bytes.data(), int64_t(bytes.size()));
}

MXDeltaEntry::MXDeltaEntry(const uint8_t* bytes)
    : MXObject(kMXDeltaEntry),
      posTableIndex(int8_t(bytes[0])),
      slice(bytes[1]),
      elementDelta(readBE32(bytes + 2)) {}

MXDeltaEntry::MXDeltaEntry(int8_t pos, uint8_t s, uint32_t delta)
    : MXObject(kMXDeltaEntry), posTableIndex(pos), slice(s), elementDelta(delta) {}

MXObject* MXDeltaEntry::clone() const { return new MXDeltaEntry(*this); }

int64_t MXDeltaEntry::write(ZWIOBase& stream) const {
  uint8_t bytes[6] = {uint8_t(posTableIndex), slice};
  writeBE(bytes + 2, elementDelta, 4);
  return stream.write(bytes, 6);
}

}  // namespace MXF
