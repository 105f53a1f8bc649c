/*
 * Builds and patches the bytes of essence elements: system metadata packs, MPEG-2 header fields,
 * DV time codes, AVC parameter sets and D-10 sound. The patch functions work in place without
 * changing the length, and report through their result whether they found the header they needed;
 * if not, the buffer stays as it was. readPictureInfo supplies the flags and temporal reference
 * that MXDisplayOrder::take expects. That class keeps state from picture to picture, while the
 * free functions depend on their arguments alone.
 */
#include "mxf_writer/MXElementPatches.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "mxf/core/MXObject.h"
#include "mxf/core/MXTimecode.h"
#include "mxf/core/ZWError.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXF {

namespace {

// Hours, minutes, seconds and pictures of a frame count.
struct Clock {
  // Plain binary numbers; the DV code turns them into decimal digits with bcd, the GOP header
  // stores them as they are.
  unsigned h, m, s, f;
};

Clock clockOf(int64_t frameCount, uint16_t roundedRate, uint8_t dropFrame) {
  const uint32_t tc = timecodeFromFrameCount(frameCount, static_cast<int16_t>(roundedRate), dropFrame);
  // The packed time code has hours in the top byte and frames in the lowest. The remainders keep
  // the hour below 24, so 25 becomes 1 and fits the five bits of a GOP header.
  return {((tc >> 24) & 0xFF) % 60 % 24, (tc >> 16) & 0xFF, (tc >> 8) & 0xFF, tc & 0xFF};
}

// Tens go to the high four bits and units to the low four: 47 becomes 0x47. Valid for 0 to 99.
uint8_t bcd(unsigned v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// First 00 00 01 <code> from offset 0 to length - 4.
std::optional<size_t> findCode(const uint8_t* d, size_t length, uint8_t code, size_t from = 0) {
  // The result is the offset of the first zero byte, so the code itself is at +3 and the header's
  // data starts at +4. The callers count their byte positions from there.
  if (length < 4) return std::nullopt;
  for (size_t i = from; i + 4 <= length; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == code) return i;
  return std::nullopt;
}

// The hex text must have an even number of lowercase digits, as the decoder handles no capitals.
// It may describe up to 256 bytes, and pps counts from 1.
struct Template {
  uint32_t editRate;
  uint32_t row;
  int pps;
  const char* hex;
};

// Looked up by edit rate and row together; each pair occurs once.
const Template kTemplates[] = {
    {packEditRate(25, 1), 21, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c0f0"
     "16effc000c00138c040405000000300100000032840"},
    {packEditRate(25, 1), 23, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6e61873e734d980c03069c0b73e6c0b"
     "518630d39e05b02d4c6191a798c323424f0168113f7ff8001800271808080a000000300200000065080"},
    {packEditRate(25, 1), 25, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c05a"
     "0227e5ffc000c00138c0404050000030001000003003284"},
    {packEditRate(25, 1), 27, 2,
     "00000001091000000001677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c"
     "8d7430811c21e4c910f014016ec078c0404050000030001000003003284"},
    {packEditRate(25, 1), 29, 3,
     "00000001091000000001677a1029b6d420223319c6632321011198ce33191821033a46656a6524ade91232141a2634ada441822"
     "301502b1a24694830402e111208c68c0441284c34f01e0113f2e03c602020280000030008000003019420"},
    {packEditRate(25, 1), 31, 3,
     "00000001091000000001677a1029b6d420223319c6632321011198ce331918210256b93d7d7e4fe33f11f19e08b88c5443c0780"
     "227e2701e30101014000003000400000300ca10"},
    {packEditRate(50, 1), 21, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c0f0"
     "16effc000c00138c040405000000300100000064840"},
    {packEditRate(50, 1), 27, 2,
     "00000001091000000001677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c"
     "8d7430811c21e4c910f014016ec078c0404050000030001000003006484"},
    {packEditRate(24000, 1001), 22, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c0f0"
     "16effc000c00138c040405000003e90000bb80840"},
    {packEditRate(24000, 1001), 26, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c05a"
     "0227e5ffc000c00138c04040500000303e90000bb8084"},
    {packEditRate(24000, 1001), 28, 2,
     "00000001091000000001677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c"
     "8d7430811c21e4c910f014016ec078c04040500000303e90000bb8084"},
    {packEditRate(24000, 1001), 32, 3,
     "00000001091000000001677a1029b6d420223319c6632321011198ce331918210256b93d7d7e4fe33f11f19e08b88c5443c0780"
     "227e2701e3010101400000fa40002ee0210"},
    {packEditRate(30000, 1001), 22, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c0f0"
     "16effc000c00138c040405000003e90000ea60840"},
    {packEditRate(30000, 1001), 24, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6e61873e734d980c03069c0b73e6c0b"
     "518630d39e05b02d4c6191a798c323424f0168113f7ff8001800271808080a000007d20001d4c1080"},
    {packEditRate(30000, 1001), 26, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c05a"
     "0227e5ffc000c00138c04040500000303e90000ea6084"},
    {packEditRate(30000, 1001), 28, 2,
     "00000001091000000001677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c"
     "8d7430811c21e4c910f014016ec078c04040500000303e90000ea6084"},
    {packEditRate(30000, 1001), 30, 3,
     "00000001091000000001677a1029b6d420223319c6632321011198ce33191821033a46656a6524ade91232141a2634ada441822"
     "301502b1a24694830402e111208c68c0441284c34f01e0113f2e03c6020202800001f480007530420"},
    {packEditRate(30000, 1001), 32, 3,
     "00000001091000000001677a1029b6d420223319c6632321011198ce331918210256b93d7d7e4fe33f11f19e08b88c5443c0780"
     "227e2701e3010101400000fa40003a98210"},
    {packEditRate(60000, 1001), 22, 1,
     "00000001091000000001676e1020a6d42032330c7118886210191986388c44302102564e6f37cdf9bf816bf37cde6e6cd33c0f0"
     "16effc000c00138c040405000003e90001d4c0840"},
    {packEditRate(60000, 1001), 28, 2,
     "00000001091000000001677a1029b6d4202a331dc762a1084054663b8ec542021025642c89e885e4214b90830695d106469720c"
     "8d7430811c21e4c910f014016ec078c04040500000303e90001d4c084"},
};

const uint8_t kPPS[3][9] = {{0, 0, 0, 1, 0x68, 0xEE, 0x31, 0x12, 0x11},
                            {0, 0, 0, 1, 0x68, 0xCE, 0x31, 0x12, 0x11},
                            {0, 0, 0, 1, 0x68, 0xCE, 0x33, 0x48, 0xD0}};

const uint8_t kFillKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x00,
                              0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

}  // namespace

uint8_t contentPackageRate(uint32_t editRate) {
  switch (editRate) {
    case kRate24: return 2;
    case kRate25: return 4;
    case kRate30: return 6;
    case kRate50: return 10;
    case kRate60: return 12;
    case kRate23_98: return 3;
    case kRate29_97: return 7;
    case kRate59_94: return 13;
    default: return 0;
  }
}

void makeSystemMetadataPack(uint32_t editRate, uint64_t frameNumber, const uint8_t label[16], int64_t start,
                            uint16_t roundedRate, uint8_t dropFrame, uint8_t out[kSystemPackBytes]) {
  // Bytes not set below must read as zero.
  std::memset(out, 0, kSystemPackBytes);
  const uint8_t rate = contentPackageRate(editRate);
  out[0] = rate ? 0x5C : 0;
  out[1] = rate;
  // Only the low 16 bits are stored, high byte first, so frame 65536 is written as 0. The time
  // code below uses the full number.
  out[5] = static_cast<uint8_t>(frameNumber >> 8);
  out[6] = static_cast<uint8_t>(frameNumber);
  std::memcpy(out + 7, label, 16);
  int64_t count = start + static_cast<int64_t>(frameNumber);
  uint16_t stampRate = roundedRate;
  // At 50, 59.94 and 60 frames a second the stamp counts frame pairs: with start 0, frames 100 and
  // 101 both become 50 at rate 25. The start is added before halving, so an odd start shifts the
  // pairs.
  if (rate == 10 || rate == 12 || rate == 13) {
    count /= 2;
    stampRate = static_cast<uint16_t>(roundedRate >> 1);
  }
  makeTimecodeStamp(count, static_cast<int16_t>(stampRate), dropFrame, out + 40);
}

// Searches backwards from the last 16 bytes and returns the first key it meets. The length and
// value after the key are not checked.
std::optional<size_t> findTrailingFill(const uint8_t* data, size_t length) {
  if (length < 16) return std::nullopt;
  size_t at = length - 16;
  for (;;) {
    int mismatch = -1;
    for (int i = 0; i < 16; ++i) {
      // This byte is the version of the registry in a SMPTE label and may differ between writers,
      // so it takes no part in the match.
      if (i == 7) continue;
      if (data[at + i] != kFillKey[i]) {
        mismatch = i;
        break;
      }
    }
    if (mismatch < 0) return at;
    size_t back = 16;
    if (mismatch == 0) {
      // A byte that occurs in the key moves the window back by its first position there: 2B is at
      // position 2, so a key covering it starts 2 bytes earlier. Other values step by 7, the
      // position that is not compared and can hold anything.
      switch (data[at]) {
        case 0x0E: back = 1; break;
        case 0x2B: back = 2; break;
        case 0x34: back = 3; break;
        case 0x01: back = 4; break;
        default: back = 7; break;
      }
    }
    // The offset is unsigned; stepping below 0 would wrap to a huge value.
    if (back > at) return std::nullopt;
    at -= back;
  }
}

// False means that no picture header was found. A header with a type other than 1 to 3 returns
// true with the info left cleared.
bool readPictureInfo(const uint8_t* d, size_t length, MXPictureInfo& info) {
  info = MXPictureInfo{};
  const auto pic = findCode(d, length, 0x00);
  if (!pic) return false;
  const size_t p = *pic;
  // Temporal reference: the ten bits after the start code; the coding type
  // follows in bits 3-5 of the fifth byte after it.
  const uint32_t b4 = p + 4 < length ? d[p + 4] : 0, b5 = p + 5 < length ? d[p + 5] : 0;
  // For bytes 0x01 0x50 the type is 0x50 >> 3 & 7 = 2, a P picture, and the temporal reference is
  // 1 << 2 | 1 = 5.
  const unsigned type = (b5 >> 3) & 7;
  if (type < 1 || type > 3) return true;
  info.pictureType = static_cast<uint8_t>(type);
  // Only the low eight of the ten bits are kept, so 256 reads as 0.
  info.temporalReference = static_cast<uint8_t>((b4 << 2 | b5 >> 6) & 0xFF);
  static const uint8_t kFlags[4] = {0, 0x00, 0x22, 0x33};
  info.flags = kFlags[type];
  if (type == 1 && length >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0xB3) {
    info.flags = 0x40;
    const auto gop = findCode(d, length, 0xB8, 1);
    // Bit 0x40 of this byte is closed_gop; it turns the flags from 0x40 into 0xC0. The search
    // starts at 1 because the sequence header occupies offset 0.
    if (gop && *gop + 7 < length && (d[*gop + 7] & 0x40)) info.flags = 0xC0;
  }
  return true;
}

MXDisplayOrder::Result MXDisplayOrder::take(uint8_t flags, uint8_t temporalReference) {
  // Tested before the reset, so a picture out of range changes nothing and never indexes the
  // array.
  if (temporalReference >= 31) return Result::kBeyond;
  // Both flag values for a sequence start, 0x40 and 0xC0, have this bit, while 0x00, 0x22 and 0x33
  // do not. Positions are therefore unique from one sequence start to the next: a second 2 without
  // a reset gives kUsed.
  if (flags & 0x40) std::fill(std::begin(used_), std::end(used_), false);
  if (used_[temporalReference]) return Result::kUsed;
  used_[temporalReference] = true;
  return Result::kTaken;
}

bool setSequenceAspectRatio(uint8_t* d, size_t length, uint32_t aspectRatio) {
  const auto seq = findCode(d, length, 0xB3);
  if (!seq || *seq + 7 >= length) return false;
  // The ratio is packed as numerator << 16 | denominator, so 0x100009 is 16:9 and 0x40003 is 4:3.
  // Other ratios get code 1, square samples.
  const uint8_t code = aspectRatio == 0x100009 ? 3 : aspectRatio == 0x40003 ? 2 : 1;
  // The low four bits hold the frame rate code and must survive: 0x23 becomes 0x33 for 16:9.
  d[*seq + 7] = static_cast<uint8_t>(code << 4 | (d[*seq + 7] & 0x0F));
  return true;
}

bool setSequenceBufferSize(uint8_t* d, size_t length, uint32_t value) {
  const auto seq = findCode(d, length, 0xB3);
  if (!seq || *seq + 11 >= length) return false;
  // vbv_buffer_size_value: bits 3-12 (counted from the top) of the word at bytes 10 and 11.
  uint16_t word = static_cast<uint16_t>(d[*seq + 10] << 8 | d[*seq + 11]);
  // The bits around the field belong to its neighbours and are kept. A value of 112 is shifted to
  // 0x380, giving 0x03 in the low bits of byte 10 and 0x80 in byte 11. Bits above the tenth are
  // dropped.
  word = static_cast<uint16_t>((word & ~(0x3FFu << 3)) | (value & 0x3FF) << 3);
  d[*seq + 10] = static_cast<uint8_t>(word >> 8);
  d[*seq + 11] = static_cast<uint8_t>(word);
  return true;
}

bool setGOPTimecode(uint8_t* d, size_t length, int64_t frameCount, uint16_t roundedRate, uint8_t dropFrame) {
  const auto gop = findCode(d, length, 0xB8);
  if (!gop || *gop + 7 >= length) return false;
  const Clock c = clockOf(frameCount, roundedRate, dropFrame);
  uint8_t* g = d + *gop;
  // The fields cross byte borders. 01:02:03:04 without drop frame gives 0x04, 0x28, 0x62 and a
  // clear top bit in the last byte.
  g[4] = static_cast<uint8_t>((dropFrame ? 0x80 : 0) | c.h << 2 | c.m >> 4);
  // The 0x08 is the marker bit between minutes and seconds, which MPEG-2 requires to be 1.
  g[5] = static_cast<uint8_t>((c.m & 0x0F) << 4 | 0x08 | c.s >> 3);
  g[6] = static_cast<uint8_t>((c.s & 7) << 5 | c.f >> 1);
  // The low seven bits stay, among them the closed_gop bit that readPictureInfo tests.
  g[7] = static_cast<uint8_t>((c.f & 1) << 7 | (g[7] & 0x7F));
  return true;
}

int setDVTimecode(uint8_t* d, size_t length, int64_t frameCount, uint16_t roundedRate, uint8_t dropFrame) {
  // The pack's frame tens digit holds 0-3: at 50 and 60 frames a second the
  // time code counts frame pairs at 25 and 30, as the system item's stamp does.
  if (roundedRate == 50 || roundedRate == 60) {
    frameCount /= 2;
    roundedRate = static_cast<uint16_t>(roundedRate / 2);
  }
  const Clock c = clockOf(frameCount, roundedRate, dropFrame);
  int patched = 0;
  // Steps through whole 80-byte DIF blocks from offset 0, so the data must start on a block
  // border. It stops after three patched blocks.
  for (size_t at = 0; at + 80 <= length && patched < 3; at += 80) {
    uint8_t* b = d + at;
    const uint32_t id = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // The mask ignores the bits that vary between matching blocks: two in the second byte, two in
    // the third and the whole fourth.
    if ((id & 0xFFF3FC00u) != 0x3F030000u) continue;
    // The packs start at bytes 7, 23, 31 and 47 of the block.
    for (int j : {0, 2, 3, 5}) {
      uint8_t* pack = b + 8 * j + 7;
      // Each byte keeps its top bits and takes two decimal digits, so frame 24 is stored as 0x24.
      // Bit 0x40 here is the drop frame flag.
      pack[0] = static_cast<uint8_t>((pack[0] & 0x80) | (dropFrame ? 0x40 : 0) | (bcd(c.f) & 0x3F));
      pack[1] = static_cast<uint8_t>((pack[1] & 0x80) | bcd(c.s));
      pack[2] = static_cast<uint8_t>((pack[2] & 0x80) | bcd(c.m));
      pack[3] = static_cast<uint8_t>((pack[3] & 0xC0) | bcd(c.h));
    }
    ++patched;
  }
  return patched;
}

void getParameterSetHeader(uint32_t pictureCodingRow, uint32_t editRate, uint8_t* buffer, size_t length) {
  if (editRate != kRate25 && editRate != kRate50 && editRate != kRate23_98 && editRate != kRate29_97 &&
      editRate != kRate59_94)
    throw ZW::ZWError("M_F_gASH", "Unknown EditRate");
  if (length < 512) throw ZW::ZWError("M_F_gASH", "Buffer too small");
  // A row without a template for this rate leaves these 512 bytes zero and raises no error.
  std::memset(buffer, 0, 512);
  for (const Template& t : kTemplates) {
    if (t.editRate != editRate || t.row != pictureCodingRow) continue;
    const size_t n = std::strlen(t.hex) / 2;
    // The limit keeps the first parameter set out of the second half, where the other one starts
    // at 256.
    for (size_t i = 0; i < n && i < 256; ++i) {
      auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
      buffer[i] = static_cast<uint8_t>(nibble(t.hex[2 * i]) << 4 | nibble(t.hex[2 * i + 1]));
    }
    std::memcpy(buffer + 256, kPPS[t.pps - 1], sizeof kPPS[0]);
    break;
  }
  // These bytes lie behind the header and are not cleared above, so the picture data must already
  // be in the buffer. An access unit delimiter there (NAL type 9) becomes filler data (type 12) in
  // place, and 0x80 is its stop bit.
  if (length > 517 && buffer[516] == 0x09) {
    buffer[516] = 0x0C;
    buffer[517] = 0x80;
  }
}

std::vector<uint8_t> makeD10SoundValue(const uint8_t* input, size_t inputBytes, uint32_t samples,
                                       uint32_t channels, uint32_t bits) {
  // Four header bytes, then eight 4-byte words per sample whatever the channel count: 1920 samples
  // take 61444 bytes.
  std::vector<uint8_t> v(size_t(samples) * 32 + 4, 0);
  // Sample count, low byte first: 1920 is stored as 0x80 0x07.
  v[1] = static_cast<uint8_t>(samples);
  v[2] = static_cast<uint8_t>(samples >> 8);
  // One bit per channel in use: 2 channels give 0x03, 8 or more give 0xFF.
  v[3] = static_cast<uint8_t>((1u << (channels > 8 ? 8 : channels)) - 1);
  const size_t bytesPerSample = bits / 8;
  size_t pos = 0;
  // A sample the buffer does not hold reads as silence.
  auto byteAt = [&](size_t i) -> uint32_t { return i < inputBytes ? input[i] : 0; };
  for (uint32_t s = 0; s < samples; ++s) {
    for (uint32_t k = 0; k < 8; ++k) {
      // The low three bits carry the channel number. An unused channel keeps just that, with a
      // silent sample, and consumes no input.
      uint32_t word = k;
      if (k < channels) {
        if (bytesPerSample == 3) {
          const uint32_t x = byteAt(pos) | byteAt(pos + 1) << 8 | byteAt(pos + 2) << 16;
          word |= x << 4;
        } else {
          const uint32_t x = byteAt(pos) | byteAt(pos + 1) << 8;
          // Both shifts put the sample's top bit at bit 27, so 16-bit and 24-bit sound have the
          // same level. The 16-bit sample 0x8001 on channel 1 becomes 0x08001001.
          word |= x << 12;
        }
        pos += bytesPerSample;
      }
      uint8_t* w = v.data() + 4 + (size_t(s) * 8 + k) * 4;
      w[0] = static_cast<uint8_t>(word);
      w[1] = static_cast<uint8_t>(word >> 8);
      w[2] = static_cast<uint8_t>(word >> 16);
      w[3] = static_cast<uint8_t>(word >> 24);
    }
    // Channels past the eighth are not stored but must be stepped over, or the next sample would
    // start at the wrong place: 10 channels of 24 bits skip 6 bytes.
    if (channels > 8) pos += (channels - 8) * bytesPerSample;
  }
  // Marks the first word only. Bit 3 lies between the channel number and the sample, so it
  // disturbs neither. Without samples the vector has 4 bytes and no v[4].
  if (samples > 0) v[4] |= 0x08;
  return v;
}

}  // namespace MXF
