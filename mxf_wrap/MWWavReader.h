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

  uint32_t channels() const { return channels_; }
  uint32_t sampleRate() const { return sampleRate_; }
  uint32_t bitsPerSample() const { return bits_; }
  uint32_t blockAlign() const { return blockAlign_; }
  // Offset in the file of the format chunk's fields (format tag, channels,
  // sample rate at +4, bits per sample at +14).
  uint64_t formatOffset() const { return formatOffset_; }
  // Offset in the file of the first sample (just after the data chunk's header).
  uint64_t dataOffset() const { return dataOffset_; }
  // Sample frames the data chunk announces. A data chunk without a size
  // (0xFFFFFFFF, left by writers that cannot seek back) holds all that follow:
  // counted at once when the input's size is known, else UINT64_MAX until
  // read() reaches the end. Sample data that is not a whole number of frames
  // is refused (WrapError), and so is a size past the end of an input whose
  // size is known.
  uint64_t frameCount() const { return frameCount_; }
  uint64_t framesLeft() const { return frameCount_ - framesRead_; }

  // Appends up to n (at most 4 Mi) sample frames of interleaved little-endian samples to out
  // and returns how many; fewer only at the end of the data. Throws WrapError
  // when the file ends before the data chunk does.
  size_t read(size_t n, std::vector<uint8_t>& out);

 private:
  void readExact(uint8_t* dst, size_t n, const char* what);
  void skip(uint64_t n, const char* what);

  MWInput& input_;
  uint64_t pos_ = 0;
  uint64_t formatOffset_ = 0, dataOffset_ = 0;
  uint32_t channels_ = 0, sampleRate_ = 0, bits_ = 0, blockAlign_ = 0;
  uint64_t frameCount_ = 0, framesRead_ = 0;
  bool sizeKnown_ = true;
};

}  // namespace MXWrap
