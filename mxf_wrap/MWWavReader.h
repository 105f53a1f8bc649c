// Reads linear PCM from a WAV file (RIFF/WAVE with a PCM or extensible-PCM
// format chunk) for the sound tracks of a wrapped file. Outside data: every
// size is checked against what the file holds.
#pragma once

#include <cstdint>
#include <vector>

#include "mxf_wrap/MWInput.h"

namespace MXWrap {

class MWWavReader {
 public:
  // Reads the chunks up to the start of the sample data; throws WrapError.
  explicit MWWavReader(MWInput& input);

  std::uint32_t channels() const { return channels_; }
  std::uint32_t sampleRate() const { return sampleRate_; }
  std::uint32_t bitsPerSample() const { return bits_; }
  std::uint32_t blockAlign() const { return blockAlign_; }
  // Sample frames the data chunk announces (all that follow when it gives no size).
  std::uint64_t frameCount() const { return frameCount_; }
  std::uint64_t framesLeft() const { return frameCount_ - framesRead_; }

  // Appends up to n (at most 4 Mi) sample frames of interleaved little-endian samples to out
  // and returns how many; fewer only at the end of the data. Throws WrapError
  // when the file ends before the data chunk does.
  std::size_t read(std::size_t n, std::vector<std::uint8_t>& out);

 private:
  void readExact(std::uint8_t* dst, std::size_t n, const char* what);
  void skip(std::uint64_t n, const char* what);

  MWInput& input_;
  std::uint64_t pos_ = 0;
  std::uint32_t channels_ = 0, sampleRate_ = 0, bits_ = 0, blockAlign_ = 0;
  std::uint64_t frameCount_ = 0, framesRead_ = 0;
  bool sizeKnown_ = true;
};

}  // namespace MXWrap
