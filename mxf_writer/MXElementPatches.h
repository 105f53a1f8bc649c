// The work done on essence on its way into a content package: the system
// metadata pack, D-10 AES3 sound words, and the patches applied to picture
// data (trailing fill, MPEG-2 sequence and GOP headers, the AVC-Intra
// parameter-set header, DV subcode time code). Every function works inside
// the buffer it is given and never reads or writes past its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace MXF {

// Bytes of the system metadata pack's value.
inline constexpr size_t kSystemPackBytes = 57;

// Content package rate code of an edit rate (0 for a rate outside the list).
uint8_t contentPackageRate(uint32_t editRate);

// The 57-byte system metadata pack of frame `frameNumber`: bitmap, rate,
// continuity count, the 16-byte label and the user time stamp of frame count
// start + frameNumber (at 50, 60 and 59.94 half that count at half the rounded
// rate).
void makeSystemMetadataPack(uint32_t editRate, uint64_t frameNumber, const uint8_t label[16], int64_t start,
                            uint16_t roundedRate, uint8_t dropFrame, uint8_t out[kSystemPackBytes]);

// Position of the last KLV fill key (any version byte) in the range; none for
// a range shorter than 16 bytes.
std::optional<size_t> findTrailingFill(const uint8_t* data, size_t length);

struct MXPictureInfo {
  uint8_t pictureType = 0;        // 1 I, 2 P, 3 B, 0 other or none
  uint8_t temporalReference = 0;  // low 8 bits of the 10-bit field
  uint8_t flags = 0;              // index entry flags
};

// The display-order check of variable-size pictures: the display positions
// (temporal references) the current GOP has taken, of 32; a picture whose
// flags carry 0x40 starts a GOP.
class MXDisplayOrder {
 public:
  enum class Result { kTaken, kBeyond, kUsed };
  // Takes the picture's position: kBeyond for a temporal reference of 31 or
  // more, kUsed for one the GOP already has (nothing is taken then).
  Result take(uint8_t flags, uint8_t temporalReference);

 private:
  bool used_[32] = {};
};

// MPEG-2 patches: each searches its start code from offset 0 to length - 4
// and answers whether it found it; a frame without it is left unchanged.
bool readPictureInfo(const uint8_t* data, size_t length, MXPictureInfo& info);
bool setSequenceAspectRatio(uint8_t* data, size_t length, uint32_t aspectRatio);
bool setSequenceBufferSize(uint8_t* data, size_t length, uint32_t value);
bool setGOPTimecode(uint8_t* data, size_t length, int64_t frameCount, uint16_t roundedRate,
                    uint8_t dropFrame);

// Writes the time code into the subcode packs of the first three subcode DIF
// blocks of a DV frame of `length` bytes; answers how many blocks it patched.
int setDVTimecode(uint8_t* data, size_t length, int64_t frameCount, uint16_t roundedRate, uint8_t dropFrame);

// Fills the first 512 bytes of an AVC-Intra element value with the parameter
// sets of the picture coding row at the edit rate, and turns the frame's own
// delimiter at byte 512 into a filler unit. `length` is the whole value
// (at least 512). Throws ZWError "M_F_gASH" / "Unknown EditRate".
void getParameterSetHeader(uint32_t pictureCodingRow, uint32_t editRate, uint8_t* buffer, size_t length);

// The value of a D-10 AES3 sound element for `samples` sample frames of
// interleaved little-endian input of `channels` channels at `bits` bits: a
// 4-byte element header and eight 32-bit words per sample frame. Input bytes
// the caller's buffer lacks count as silence.
std::vector<uint8_t> makeD10SoundValue(const uint8_t* input, size_t inputBytes, uint32_t samples,
                                       uint32_t channels, uint32_t bits);

}  // namespace MXF
