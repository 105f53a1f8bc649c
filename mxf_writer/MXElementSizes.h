// Sizes of essence elements in a content package: the rules the writer's media
// use to answer bytes per edit unit and bytes per content package, kept apart
// from the media objects so that the arithmetic stands on its own.
#pragma once

#include <cstdint>

namespace MXF {

// A KLV element: 16-byte key and 4-byte BER length in front of the value.
inline constexpr uint32_t kElementKeyLengthBytes = 20;
// Bytes of the system item with its fill, in files that carry one.
inline constexpr uint32_t kSystemItemBytes = 512;
// Bytes of the system metadata pack's value.
inline constexpr uint32_t kSystemMetadataPackBytes = 57;

// Constant bytes per edit unit of a sound media: for D-10 (eight channels of
// 4-byte words and a 4-byte element header) 61444 at 25/1 and 51268 at
// 29.97, 0 otherwise; for other wrappings samples x channels x bytes per
// sample, with the largest count of the rate's sequence.
uint32_t soundEditUnitBytes(uint32_t wrappingKind, uint32_t editRate, uint32_t channelCount,
                            uint32_t bitsPerSample);

// Smallest multiple of kagSize that holds an element of s bytes followed by a
// fill item (at least a key and a length): the size the writer produces for
// an element and its fill. kagSize must be 2 or more.
uint64_t kagPaddedElementBytes(uint64_t s, uint32_t kagSize);

struct MXElementQuery {
  bool sound = false;          // sound media, else picture
  uint32_t editUnitBytes = 0;  // the media's constant bytes per edit unit
  uint32_t headerBytes = 0;    // bytes put in front of each frame
  uint32_t wrappingKind = 0;
  uint32_t kagSize = 512;
  bool systemItem = false;  // the file type has a system item
  uint32_t editRate = 0;    // the track's edit rate
};

// Bytes a picture or sound track occupies in one content package, 0 when it
// varies from package to package.
uint32_t elementBytes(const MXElementQuery& q);

}  // namespace MXF
