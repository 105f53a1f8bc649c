// Annex B byte streams: finding NAL units with their emulation-prevention
// bytes (escape segments) and building the RBSP a bit reader reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avci_decoder/core/AvciBitReader.h"

namespace avci {

// The NAL unit from its header byte on: a positive entry c means c payload
// bytes followed by one skipped byte (the 0x03 of 0x00 0x00 0x03); a negative
// entry -2k means k further 0x00 0x00 0x03 sequences, giving 2k zero bytes and
// skipping k bytes. A NAL unit without emulation prevention has one entry.
using EscapeSegments = std::vector<int32_t>;

struct NalCursor {
  const uint8_t* next = nullptr;
  int32_t left = 0;
};

// Index of the first zero byte at or after `from` that a zero follows, or that
// ends the data (`size` when none): the only zeros that can begin a start code,
// an escape or the zeros after a NAL unit. A kernel of the decoder's table
// (AvciDsp::findZeroPair); the reference member is FindZeroPairReference.
using ZeroPairSearch = int32_t (*)(const uint8_t* data, int32_t from, int32_t size);
int32_t FindZeroPairReference(const uint8_t* data, int32_t from, int32_t size);

// The header byte of the next NAL unit, or none when the walk of the sample ends
// (no start code at the cursor). Fills `segments` and leaves the cursor at the
// zero bytes that begin the next start code. `search` finds the zero pairs
// that may end the unit.
const uint8_t* FindNextNalUnit(NalCursor& cursor, EscapeSegments& segments,
                               ZeroPairSearch search = FindZeroPairReference);

struct RbspBuffer {
  uint32_t size = 0;          // bytes the reader covers
  std::vector<uint8_t> copy;  // the unescaped payload, when one was needed
  BitReader reader;
};

// Starts rbsp.reader over the payload: in place for one segment, else over an
// unescaped copy. `payload` is the first byte the first segment counts. Drops a
// negative last entry. Answers the end of the bytes the reader reads.
const uint8_t* BuildRbsp(RbspBuffer& rbsp, const uint8_t* payload, EscapeSegments& segments);

// Copies up to n unescaped bytes of the NAL unit (as the segments give it,
// from `payload` on) into out, zero-padding what the unit does not hold.
void PeekRbspBytes(const uint8_t* payload, const EscapeSegments& segments, uint8_t* out, int n);

}  // namespace avci
