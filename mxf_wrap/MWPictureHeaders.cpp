/*
 * Reads just enough of AVC, MPEG-2 and DIF headers to tell raster, rate, scanning and picture
 * boundaries without decoding pictures. For AVC, the access unit scan walks start codes, hands the
 * first sequence parameter set to the bit reader's parser, and notes where sets and slices lie;
 * the field test then needs both results, since the slice header's layout depends on that set. The
 * MPEG-2 scan updates a sequence that the caller keeps from frame to frame, and the row and rate
 * helpers work from it. Input that runs out sets a flag in the bit reader, which the parsers test
 * after a run of reads.
 */
#include "mxf_wrap/MWPictureHeaders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>

#include "mxf/core/MXBytes.h"

namespace MXWrap {

namespace {

// The VUI fields before timing_info (Annex E.1.1), then the rate that
// timing_info fixes. A set whose VUI is cut short or fixes no rate keeps
// both fields 0, as one without VUI: its raster alone is what it declares.
void readFrameRate(MWAVCBitReader& r, MWAVCSequence* s) {
  if (!r.bits(1)) return;             // vui_parameters_present_flag
  // The && matters for the position: the second read takes its bits only when the flag before it
  // is 1.
  if (r.bits(1) && r.bits(8) == 255)  // aspect_ratio_info_present_flag, aspect_ratio_idc
    r.bits(32);                       // sar_width, sar_height
  if (r.bits(1)) r.bits(1);           // overscan_info_present_flag, overscan_appropriate_flag
  if (r.bits(1)) {                    // video_signal_type_present_flag
    r.bits(4);                        // video_format, video_full_range_flag
    if (r.bits(1)) r.bits(24);        // colour_description_present_flag, its three codes
  }
  if (r.bits(1)) {  // chroma_loc_info_present_flag
    r.ue();
    r.ue();
  }
  if (!r.bits(1)) return;  // timing_info_present_flag
  const uint32_t unitsInTick = r.bits(32), timeScale = r.bits(32);
  const bool fixed = r.bits(1) != 0;  // fixed_frame_rate_flag
  if (r.overrun() || !fixed || unitsInTick == 0 || timeScale == 0) return;
  // A frame lasts two ticks, hence the doubled denominator: a time scale of 60000 with 1001 units
  // gives 60000/2002, reduced to 30000/1001. The sum is done in 64 bits because doubling can pass
  // 32.
  uint64_t num = timeScale, den = 2 * uint64_t(unitsInTick);
  const uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num > UINT32_MAX || den > UINT32_MAX) return;
  s->frameRateNumerator = uint32_t(num);
  s->frameRateDenominator = uint32_t(den);
}

}  // namespace

int MWAVCBitReader::bit() {
  // The check runs only at a byte boundary, before the next byte's first bit. Clearing the zero
  // count after a dropped 03 makes the run start afresh, so in 00 00 03 00 00 03 both 03 bytes go.
  if (bitPos_ == 0) {
    // 00 00 03: the 03 only keeps the payload from forming a start code.
    if (zeros_ >= 2 && pos_ < size_ && data_[pos_] == 0x03) {
      ++pos_;
      zeros_ = 0;
    }
  }
  // Past the end each bit reads as 0 and the flag stays set, so callers can read on and test once.
  if (pos_ >= size_) {
    overrun_ = true;
    return 0;
  }
  const int b = (data_[pos_] >> (7 - bitPos_)) & 1;
  if (++bitPos_ == 8) {
    zeros_ = data_[pos_] == 0 ? zeros_ + 1 : 0;
    ++pos_;
    bitPos_ = 0;
  }
  return b;
}

uint32_t MWAVCBitReader::bits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 1 | uint32_t(bit());
  return v;
}

// Exp-Golomb code: the count of leading zeros gives the number of bits after the 1. For 00101 that
// is two zeros, then 01, so 3 + 1 = 4. More than 31 zeros counts as an overrun, which also keeps
// the shift within 32 bits.
uint32_t MWAVCBitReader::ue() {
  int zeros = 0;
  while (bit() == 0) {
    if (overrun_ || ++zeros > 31) {
      overrun_ = true;
      return 0;
    }
  }
  return (uint32_t(1) << zeros) - 1 + bits(zeros);
}

// Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2; 0 stays 0.
int32_t MWAVCBitReader::se() {
  const uint32_t k = ue();
  return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
}

// The payload starts behind the NAL header byte. Fields must be read in stream order even when
// their value is not kept, since each one's position depends on those before it. *out is written
// only on success.
bool parseAVCSequence(const uint8_t* payload, size_t size, MWAVCSequence* out) {
  MWAVCBitReader r(payload, size);
  MWAVCSequence s;
  s.profile = r.bits(8);
  const bool constraintSet3 = (r.bits(8) & 0x10) != 0;
  s.intraProfile =
      s.profile == 44 || ((s.profile == 110 || s.profile == 122 || s.profile == 244) && constraintSet3);
  r.bits(8);                      // level_idc
  if (r.ue() > 31) return false;  // seq_parameter_set_id
  static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  // Only these profiles carry the chroma format, bit depths and scaling lists; for others the bits
  // go straight on to the frame number length.
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), s.profile) != std::end(kHighProfiles)) {
    s.chromaFormat = r.ue();
    if (s.chromaFormat > 3) return false;
    if (s.chromaFormat == 3) s.separateColourPlane = r.bits(1) != 0;
    const uint32_t lumaDepth = r.ue(), chromaDepth = r.ue();
    if (lumaDepth > 6 || chromaDepth > 6) return false;
    s.bitDepth = 8 + lumaDepth;
    r.bits(1);        // qpprime_y_zero_transform_bypass_flag
    if (r.bits(1)) {  // seq_scaling_matrix_present_flag
      const int lists = s.chromaFormat != 3 ? 8 : 12;
      for (int i = 0; i < lists && !r.overrun(); ++i) {
        // A scaling list states no length, so its deltas must be walked to find the next field. A
        // next value of 0 ends the deltas early: from 8, a delta of -8 does so at once.
        if (!r.bits(1)) continue;
        const int entries = i < 6 ? 16 : 64;
        int last = 8, next = 8;
        for (int j = 0; j < entries && next != 0; ++j) {
          const int32_t delta = r.se();
          if (delta < -128 || delta > 127) return false;
          next = (last + delta + 256) % 256;
          last = next == 0 ? last : next;
        }
      }
    }
  }
  const uint32_t log2MaxFrameNumMinus4 = r.ue();
  if (log2MaxFrameNumMinus4 > 12) return false;
  s.frameNumBits = log2MaxFrameNumMinus4 + 4;
  const uint32_t pocType = r.ue();
  if (pocType == 0) {
    if (r.ue() > 12) return false;
  } else if (pocType == 1) {
    r.bits(1);
    r.se();
    r.se();
    const uint32_t cycle = r.ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && !r.overrun(); ++i) r.se();
  } else if (pocType != 2) {
    return false;
  }
  r.ue();     // max_num_ref_frames
  r.bits(1);  // gaps_in_frame_num_value_allowed_flag
  const uint32_t widthMBs = r.ue() + 1, heightUnits = r.ue() + 1;
  s.frameMBsOnly = r.bits(1) != 0;
  if (!s.frameMBsOnly) s.mbAdaptiveFrameField = r.bits(1) != 0;
  r.bits(1);  // direct_8x8_inference_flag
  if (widthMBs > 1024 || heightUnits > 1024) return false;
  // Without frame-only coding the height counts units of two macroblock rows: 34 units give 34 *
  // 16 * 2 = 1088 lines, as 68 units do with it.
  uint64_t width = uint64_t(widthMBs) * 16, height = uint64_t(heightUnits) * 16 * (s.frameMBsOnly ? 1 : 2);
  if (r.bits(1)) {  // frame_cropping_flag
    const uint32_t left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
    const uint64_t unitX = s.chromaFormat == 1 || s.chromaFormat == 2 ? 2 : 1;
    // Offsets count chroma samples, and line pairs when fields are possible. For 4:2:0 with fields
    // the unit is 4 lines, so a bottom offset of 2 trims 1088 to 1080.
    const uint64_t unitY = (s.chromaFormat == 1 ? 2 : 1) * (s.frameMBsOnly ? 1 : 2);
    const uint64_t cropX = unitX * (uint64_t(left) + right), cropY = unitY * (uint64_t(top) + bottom);
    if (cropX >= width || cropY >= height) return false;
    width -= cropX;
    height -= cropY;
  }
  // Tested before the VUI is read, so a set cut short there still yields its raster and loses only
  // the frame rate.
  if (r.overrun()) return false;
  s.width = static_cast<uint32_t>(width);
  s.height = static_cast<uint32_t>(height);
  readFrameRate(r, &s);
  *out = s;
  return true;
}

// Each 01 byte that memchr finds, then the two bytes before it: slice data
// has few 01 bytes, and memchr passes over the rest many bytes at a time.
size_t nextStartCode(const uint8_t* d, size_t size, size_t from) {
  // Starting at from + 2 keeps both look-back bytes at or after `from`. The result is the first 00
  // of 00 00 01, or `size` when there is none; a fourth, leading zero is left to the caller.
  for (size_t one = from + 2; one < size; ++one) {
    const void* z = std::memchr(d + one, 1, size - one);
    if (!z) break;
    one = size_t(static_cast<const uint8_t*>(z) - d);
    if (d[one - 1] == 0 && d[one - 2] == 0) return one - 2;
  }
  return size;
}

bool startsWithAccessUnitDelimiter(const uint8_t* d, size_t size) {
  const bool four = size >= 5 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1 && (d[4] & 0x1f) == 9;
  const bool three = size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && (d[3] & 0x1f) == 9;
  return four || three;
}

// Takes two or more leading zeros. The top bit must be clear, which turns away an MPEG-2 sequence
// header (00 00 01 B3).
bool startsWithNalUnit(const uint8_t* d, size_t size) {
  size_t zeros = 0;
  while (zeros < size && d[zeros] == 0) ++zeros;
  if (zeros < 2 || zeros + 1 >= size || d[zeros] != 1) return false;
  const uint8_t header = d[zeros + 1];
  const unsigned type = header & 0x1f;
  return (header & 0x80) == 0 && type >= 1 && type <= 23;
}

MWAVCAccessUnit scanAVCAccessUnit(const uint8_t* d, size_t size) {
  MWAVCAccessUnit unit;
  // Stays at `size` when the unit holds no slice.
  unit.sliceDataStart = size;
  // firstUnit holds until a second delimiter, or the 512-byte rule below, closes the leading
  // block. That block counts as a parameter block only if it held a sequence set and no slice came
  // before the split.
  bool firstUnit = true, slices = false, sequenceInFirst = false;
  int delimiters = 0;
  for (size_t p = nextStartCode(d, size, 0); p + 3 < size;) {
    const size_t next = nextStartCode(d, size, p + 3);
    const unsigned type = d[p + 3] & 0x1f;
    if (type == 9 && ++delimiters == 2) {
      // The second delimiter: the first unit was a block of its own.
      firstUnit = false;
      if (!slices && sequenceInFirst) {
        unit.parameterBlock = true;
        // Includes the leading zero of a four-byte start code, so the picture starts with its
        // whole start code.
        unit.pictureStart = d[p - 1] == 0 ? p - 1 : p;
      }
    }
    // A filler NAL unit (or, in the 2160-line layout, the SEI) starting
    // exactly behind a 512-byte parameter-set block opens the picture that the
    // block's delimiter already led.
    const size_t start = p > 0 && d[p - 1] == 0 ? p - 1 : p;
    if ((type == 12 || type == 6) && delimiters == 1 && firstUnit && !slices && sequenceInFirst &&
        start == 512) {
      firstUnit = false;
      unit.parameterBlock = true;
      unit.pictureStart = start;
    }
    if ((type == 1 || type == 5) && unit.firstSliceSize == 0) {
      unit.firstSlice = p + 3;
      unit.firstSliceSize = next - (p + 3);
    }
    if (type >= 1 && type <= 5 && !slices) {
      slices = true;
      unit.sliceDataStart = p;
    }
    if ((type == 7 || type == 8) && !slices) unit.leadingSets.push_back({type, p, next});
    if (type == 7) {
      if (firstUnit) sequenceInFirst = true;
      // The first sequence set decides: once it has parsed or failed, later ones are not parsed. A
      // type 7 header byte is not zero, so `next` is at least p + 4 and the length cannot wrap.
      if (!unit.hasSequence && !unit.badSequence) {
        if (parseAVCSequence(d + p + 4, next - (p + 4), &unit.sequence))
          unit.hasSequence = true;
        else
          unit.badSequence = true;
      }
    }
    p = next;
  }
  return unit;
}

// Returns 1 for a field picture, 0 for a frame and -1 when the slice is too short to tell. `s`
// must be the set the slice refers to, because frameNumBits fixes where the flag lies.
int avcFirstSliceFieldPicture(const uint8_t* d, const MWAVCAccessUnit& unit, const MWAVCSequence& s) {
  if (unit.firstSliceSize < 2) return -1;
  if (s.frameMBsOnly) return 0;
  MWAVCBitReader r(d + unit.firstSlice + 1, unit.firstSliceSize - 1);
  r.ue();  // first_mb_in_slice
  r.ue();  // slice_type
  r.ue();  // pic_parameter_set_id
  if (s.separateColourPlane) r.bits(2);
  r.bits(int(s.frameNumBits));       // frame_num
  const uint32_t field = r.bits(1);  // field_pic_flag
  return r.overrun() ? -1 : int(field);
}

uint32_t MWMPEG2Picture::rows(const MWMPEG2Sequence& s) const {
  // Interlaced frames round up per field, so each field has whole macroblock rows: 720 lines make
  // 45 rows when progressive but 2 * 23 = 46 otherwise.
  const uint32_t frameRows = s.progressive ? (s.height + 15) / 16 : 2 * ((s.height + 31) / 32);
  return structure == 3 ? frameRows : frameRows / 2;
}

bool mpeg2FrameRate(const MWMPEG2Sequence& s, uint32_t* numerator, uint32_t* denominator) {
  static constexpr uint32_t kRates[9][2] = {{0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                            {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
  if (s.frameRateCode < 1 || s.frameRateCode > 8) return false;
  // The extension scales the coded rate by (N + 1) / (D + 1): code 3 with N = 1 and D = 0 gives
  // 50/1. On false the outputs are left untouched.
  uint32_t n = kRates[s.frameRateCode][0] * (s.frameRateExtensionN + 1);
  uint32_t d = kRates[s.frameRateCode][1] * (s.frameRateExtensionD + 1);
  const uint32_t g = std::gcd(n, d);
  *numerator = n / g;
  *denominator = d / g;
  return true;
}

// `s` is both input and output: a frame without a sequence header leaves the values of an earlier
// one in place.
MWMPEG2Picture scanMPEG2Frame(const uint8_t* d, size_t size, MWMPEG2Sequence& s) {
  MWMPEG2Picture picture;
  size_t last = size;
  while (last > 0 && d[last - 1] == 0) --last;
  picture.end = last;
  uint8_t previous = 0xff;  // the start code before the current one
  // Highest slice row of the current picture, and the lowest of those of the
  // pictures before it.
  uint32_t pictureRows = 0, firstRows = UINT32_MAX;
  for (size_t p = nextStartCode(d, size, 0); p + 3 < size; p = nextStartCode(d, size, p + 3)) {
    const uint8_t code = d[p + 3];
    const uint8_t* v = d + p + 4;
    const size_t n = size - (p + 4);
    if (code == 0xB3 && n >= 8) {
      // The reset clears the size's upper bits, which the extension below ORs in. The header holds
      // 12 bits each: 78 04 38 gives 0x780 by 0x438, or 1920 by 1080.
      s = MWMPEG2Sequence();
      s.seen = true;
      s.width = uint32_t(v[0]) << 4 | v[1] >> 4;
      s.height = uint32_t(v[1] & 0x0f) << 8 | v[2];
      s.aspect = v[3] >> 4;
      s.frameRateCode = v[3] & 0x0f;
    } else if (code == 0xB5 && n >= 4) {
      const uint32_t w = static_cast<uint32_t>(MXF::readBE32(v));
      // The top four bits name the extension, and `previous` ties it to its header, so a stray one
      // changes nothing.
      if (w >> 28 == 1 && previous == 0xB3) {  // sequence extension
        s.progressive = (w >> 19) & 1;
        s.chromaFormat = (w >> 17) & 3;
        s.width |= ((w >> 15) & 3) << 12;
        s.height |= ((w >> 13) & 3) << 12;
        if (n >= 6) {
          s.frameRateExtensionN = (v[5] >> 5) & 3;
          s.frameRateExtensionD = v[5] & 0x1f;
        }
      } else if (w >> 28 == 8 && previous == 0x00) {  // picture coding extension
        if (picture.pictures == 1) {
          picture.structure = (w >> 8) & 3;
          if (n >= 5) picture.progressiveFrame = (v[4] >> 7) & 1;
        } else if (picture.pictures == 2) {
          picture.secondStructure = (w >> 8) & 3;
        }
      }
    } else if (code == 0x00 && n >= 2) {
      if (!picture.found) {
        picture.found = true;
        picture.codingType = (v[1] >> 3) & 7;
      } else {
        if (picture.pictures == 1) picture.secondCodingType = (v[1] >> 3) & 7;
        // A further picture header, as for a second field, closes the row count of the one before.
        firstRows = std::min(firstRows, pictureRows);
        pictureRows = 0;
      }
      ++picture.pictures;
    } else if (code >= 0x01 && code <= 0xAF && picture.found) {
      pictureRows = std::max<uint32_t>(pictureRows, code);
    }
    // Extensions and user data belong to the header they follow.
    if (code != 0xB5 && code != 0xB2) previous = code;
  }
  // The smallest last row wins, so a picture that stops early shows: fields ending at rows 34 and
  // 20 give 20. With no picture the result is 0.
  picture.lastSliceRow = std::min(firstRows, pictureRows);
  return picture;
}

MWDIFSystem readDIFSystem(const uint8_t* d, size_t size) {
  MWDIFSystem s;
  // The header block of DIF sequence 0: section type 0, sequence 0, block 0.
  if (size < 80 || (d[0] >> 5) != 0 || (d[1] >> 4) != 0 || d[2] != 0) return s;
  s.valid = true;
  s.fiftyHz = (d[3] & 0x80) != 0;
  s.apt = d[4] & 0x07;
  // VAUX blocks 0-2 of the sequence, 15 packs of 5 bytes each from byte 3.
  for (size_t block = 3; block < 6 && (block + 1) * 80 <= size; ++block) {
    const uint8_t* b = d + block * 80;
    if ((b[0] >> 5) != 2) continue;
    for (size_t k = 0; k < 15; ++k) {
      const uint8_t* pack = b + 3 + 5 * k;
      // A negative value means not yet found, so the first pack of each kind counts and repeats
      // are passed over.
      if (pack[0] == 0x60 && s.stype < 0) {
        s.stype = pack[3] & 0x1f;
        s.sourceFiftyHz = (pack[3] >> 5) & 1;
      } else if (pack[0] == 0x61 && s.display < 0) {
        s.display = pack[2] & 0x07;
      }
    }
  }
  return s;
}

}  // namespace MXWrap
