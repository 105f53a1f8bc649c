/*
 * Works out element sizes by plain arithmetic, without state. elementBytes counts the value, its
 * header bytes and the 20-byte key and length, then rounds up through kagPaddedElementBytes when
 * there is a grid.
 */
#include "mxf_writer/MXElementSizes.h"

#include "mxf_writer/MXFileTypeTable.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXF {

uint32_t soundEditUnitBytes(uint32_t wrappingKind, uint32_t editRate, uint32_t channelCount,
                            uint32_t bitsPerSample) {
  if (wrappingKind == kWrappingD10) {
    if (editRate == kRate25) return 61444;     // 4 + 1920 x 8 x 4
    if (editRate == kRate29_97) return 51268;  // 4 + 1602 x 8 x 4
    return 0;
  }
  return soundSamplesPerEditUnit(editRate) * channelCount * (bitsPerSample / 8);
}

uint64_t kagPaddedElementBytes(uint64_t s, uint32_t kagSize) {
  // Room for the fill item is kept even when s already lies on the grid: 512 bytes on a 512 grid
  // take 1024.
  const uint64_t need = s + kElementKeyLengthBytes;
  return (need + kagSize - 1) / kagSize * kagSize;
}

uint32_t elementBytes(const MXElementQuery& q) {
  const uint32_t e = q.editUnitBytes;
  if (e == 0) return q.sound && q.systemItem ? kSystemItemBytes : 0;
  if (q.wrappingKind == kWrappingOPAtomClip) return e;
  const uint64_t s = uint64_t(e) + q.headerBytes + kElementKeyLengthBytes;
  if (q.kagSize >= 2) return static_cast<uint32_t>(kagPaddedElementBytes(s, q.kagSize));
  if (q.sound && (q.editRate == kRate59_94 || q.editRate == kRate29_97)) return 0;
  return static_cast<uint32_t>(s);
}

}  // namespace MXF
