// The input of the wrap job's fuzz target, shared by the target and its seed
// generator: byte 0 picks the file type, byte 1 the edit rate (among those
// the file type is made for), byte 2 the options (bit 0 sound, bit 1 a 4:3
// aspect ratio, bit 2 a programme part); with sound, bytes 3-6 give the WAV
// file's size (big-endian) and the WAV file follows; the rest is the essence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_writer/MXSoundSamples.h"

namespace WrapJobFuzz {

// One file type of each family the splitters serve, OP-Atom and UK DPP among them.
inline constexpr uint32_t kFileTypes[] = {1, 2, 7, 9, 11, 35, 14, 45, 63, 85, 92, 272, 242, 251, 267, 238};
inline constexpr size_t kFileTypeCount = sizeof kFileTypes / sizeof kFileTypes[0];
// The rates tried where the file type fixes none.
inline constexpr uint32_t kAnyRates[] = {MXF::kRate25, MXF::kRate29_97, MXF::kRate50, MXF::kRate59_94,
                                         MXF::kRate23_98};

struct Input {
  uint32_t fileType = 0;
  uint8_t rateIndex = 0;
  bool sound = false, aspect4x3 = false, part = false;
  const uint8_t* wav = nullptr;
  size_t wavSize = 0;
  const uint8_t* essence = nullptr;
  size_t essenceSize = 0;
};

inline bool parse(const uint8_t* data, size_t size, Input* in) {
  if (size < 3) return false;
  in->fileType = kFileTypes[data[0] % kFileTypeCount];
  in->rateIndex = data[1];
  in->sound = data[2] & 1;
  in->aspect4x3 = data[2] & 2;
  in->part = data[2] & 4;
  size_t at = 3;
  if (in->sound) {
    if (size < 7) return false;
    in->wavSize = size_t(data[3]) << 24 | size_t(data[4]) << 16 | size_t(data[5]) << 8 | data[6];
    at = 7;
    if (in->wavSize > size - at) return false;
    in->wav = data + at;
    at += in->wavSize;
  }
  in->essence = data + at;
  in->essenceSize = size - at;
  return true;
}

inline uint32_t rateOf(const MXWrap::MWFileTypeInfo& type, uint8_t index) {
  if (type.editRates.empty()) return kAnyRates[index % (sizeof kAnyRates / sizeof kAnyRates[0])];
  return type.editRates[index % type.editRates.size()];
}

inline std::vector<uint8_t> make(uint8_t fileTypeIndex, uint8_t rateIndex, uint8_t options,
                                 const std::vector<uint8_t>& wav, const std::vector<uint8_t>& essence) {
  std::vector<uint8_t> v = {fileTypeIndex, rateIndex, uint8_t(options | (wav.empty() ? 0 : 1))};
  if (!wav.empty()) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(uint8_t(wav.size() >> shift));
    v.insert(v.end(), wav.begin(), wav.end());
  }
  v.insert(v.end(), essence.begin(), essence.end());
  return v;
}

}  // namespace WrapJobFuzz
