// The .aes3 file of mediahost: a small header of our own, then the AES3
// packets. Header (little-endian, 56 bytes): the eight bytes "MHAES3\r\n",
// the 40-byte stream description of the packets (fields in order, the sample
// rate as a 64-bit float), and the number of PCM frames they carry (64-bit;
// the last packet may be padded past it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aes3/core/ACStreamDescription.h"

constexpr size_t kMediaAes3HeaderBytes = 56;

struct MediaAes3File {
  ac::StreamDescription description;
  uint64_t frames = 0;
  const uint8_t* packets = nullptr;  // into the bytes read
  uint64_t packetCount = 0;
};

// The header for packets of `description` carrying `frames` PCM frames.
std::vector<uint8_t> MediaAes3Header(const ac::StreamDescription& description, uint64_t frames);

// Reads a whole .aes3 file held in memory: 'aes3' packets of 1 to 8
// channels of 16 or 24 bits, 1 to 1 Mi frames a packet, a whole number of
// packets that carry at least the frames announced. False with the reason
// and the offset of the fault otherwise.
bool MediaReadAes3(const uint8_t* bytes, size_t size, MediaAes3File* file, std::string* reason,
                   uint64_t* offset);
