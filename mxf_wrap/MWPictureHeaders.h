// What a coded picture says about itself, read from the headers the wrap job
// checks against a file type: the AVC sequence parameter set of an AVC-Intra
// access unit, the sequence and picture headers and slice rows of an MPEG-2
// picture, and the header and VAUX packs of a DIF frame. Outside data: every
// reader stays inside the bytes it is given and reports what it could not find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MXWrap {

// Bits of an AVC NAL unit payload with the emulation prevention bytes
// (00 00 03) removed on the way; reading past the end gives zeros and sets
// `overrun`.
class MWAVCBitReader {
 public:
  MWAVCBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t bits(int n);
  uint32_t ue();  // Exp-Golomb, at most 32 leading zeros
  int32_t se();
  bool overrun() const { return overrun_; }

 private:
  int bit();
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;  // byte position
  int bitPos_ = 0;  // bits taken of data_[pos_]
  int zeros_ = 0;   // zero bytes just before pos_
  bool overrun_ = false;
};

// The raster and sampling of an AVC sequence parameter set.
struct MWAVCSequence {
  uint32_t profile = 0;
  // An Intra profile (High 10, High 4:2:2 or High 4:4:4 with
  // constraint_set3_flag, or CAVLC 4:4:4 Intra), in which the AVC-Intra
  // classes are coded.
  bool intraProfile = false;
  uint32_t chromaFormat = 1;          // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  uint32_t bitDepth = 8;              // luma
  bool frameMBsOnly = true;           // false: field or frame coding of an interlaced picture
  bool mbAdaptiveFrameField = false;  // MBAFF frame pictures (of a set with frameMBsOnly false)
  // What a slice header needs: frame_num's width, and whether a colour plane id comes first.
  uint32_t frameNumBits = 4;
  bool separateColourPlane = false;
  uint32_t width = 0, height = 0;  // after cropping
  // The frame rate its timing information fixes, time_scale / (2 x
  // num_units_in_tick) as the fraction frameRateNumerator /
  // frameRateDenominator in lowest terms; both 0 when the set fixes none.
  uint32_t frameRateNumerator = 0, frameRateDenominator = 0;
};

// Parses the payload of a sequence parameter set NAL unit (the bytes after
// its one-byte header); false when it is damaged or cut short.
bool parseAVCSequence(const uint8_t* payload, size_t size, MWAVCSequence* out);

// The NAL units of one AVC-Intra access unit as the wrap job sees them.
struct MWAVCAccessUnit {
  // The unit opens with a delimiter-led block without slices that carries a
  // sequence parameter set (the parameter-set block of an AVC-Intra frame),
  // and the picture follows at `pictureStart`: at its own delimiter, or, as
  // the AVC-Intra encoder writes it, at the filler NAL unit that stands in
  // for the delimiter right behind the 512-byte block.
  bool parameterBlock = false;
  size_t pictureStart = 0;
  bool hasSequence = false;  // a sequence parameter set was found and parsed
  bool badSequence = false;  // one was found and could not be parsed
  MWAVCSequence sequence;
  // The first slice NAL unit (types 1 and 5), from its header byte; size 0 for none.
  size_t firstSlice = 0, firstSliceSize = 0;
  // The start code (00 00 01) of the first NAL unit of the picture's slice
  // data, types 1 to 5 (a data partition counts as well); the unit's size
  // when it has none.
  size_t sliceDataStart = 0;
  // The sequence (7) and picture (8) parameter sets in front of
  // sliceDataStart, in stream order, each from its start code to the next
  // start code (or the end of the unit).
  struct ParameterSet {
    unsigned type;
    size_t start, end;
  };
  std::vector<ParameterSet> leadingSets;
};
MWAVCAccessUnit scanAVCAccessUnit(const uint8_t* data, size_t size);

// The position of the next 00 00 01 at or after `from`, or `size`.
size_t nextStartCode(const uint8_t* data, size_t size, size_t from);

// The field_pic_flag of the unit's first slice, its header read against
// `sequence` (the set in effect for the unit): 0 for a frame picture, 1 for a
// field, -1 when the unit has no slice or its header is cut short. A set
// with frameMBsOnly codes frame pictures only.
int avcFirstSliceFieldPicture(const uint8_t* data, const MWAVCAccessUnit& unit,
                              const MWAVCSequence& sequence);

// Whether the bytes open as an AVC elementary stream (Annex B) does: a start
// code of three or four bytes, then an access-unit delimiter.
bool startsWithAccessUnitDelimiter(const uint8_t* data, size_t size);
// Whether the bytes open as an AVC byte stream whose first unit is no
// delimiter could: zero bytes (two or more), 01, then a NAL unit header
// (forbidden bit clear, a type from 1 to 23). MPEG-2 start codes (00, B3,
// B5, B8 and up) are none.
bool startsWithNalUnit(const uint8_t* data, size_t size);

// The sequence header and sequence extension of an MPEG-2 video stream.
struct MWMPEG2Sequence {
  bool seen = false;
  uint32_t width = 0, height = 0;
  uint32_t aspect = 0;         // aspect_ratio_information: 2 4:3, 3 16:9
  uint32_t chromaFormat = 1;   // 1 4:2:0, 2 4:2:2, 3 4:4:4 (no extension: 4:2:0)
  bool progressive = true;     // progressive_sequence (no extension: MPEG-1, progressive)
  uint32_t frameRateCode = 0;  // frame_rate_code: 1 to 8 name a rate, 0 and 9 to 15 none
  uint32_t frameRateExtensionN = 0, frameRateExtensionD = 0;
};

// The frame rate a sequence declares, frame_rate_code's rate times
// (frame_rate_extension_n + 1) / (frame_rate_extension_d + 1), in lowest
// terms; false for a code that names no rate.
bool mpeg2FrameRate(const MWMPEG2Sequence& sequence, uint32_t* numerator, uint32_t* denominator);

// The coded picture of an MPEG-2 frame as the splitter cuts it (a frame
// picture, or a pair of field pictures): its type, structure and the slice
// rows it covers.
struct MWMPEG2Picture {
  bool found = false;
  uint32_t codingType = 0;       // 1 I, 2 P, 3 B
  uint32_t structure = 3;        // 1 top field, 2 bottom field, 3 frame
  bool progressiveFrame = true;  // progressive_frame (no picture coding extension: progressive)
  // Picture headers in the frame, and the type and structure of the second
  // (the other field of a field pair); 0 when there is none.
  uint32_t pictures = 0;
  uint32_t secondCodingType = 0, secondStructure = 0;
  // Highest slice_vertical_position of each picture, the lowest of them for
  // a field pair; 0 without slices.
  uint32_t lastSliceRow = 0;
  size_t end = 0;  // bytes up to the last non-zero byte (trailing stuffing excluded)
  // Macroblock rows the picture must cover under `sequence`.
  uint32_t rows(const MWMPEG2Sequence& sequence) const;
};

// Reads a frame: updates `sequence` from the headers it holds (a sequence
// header resets the extension values) and returns the picture it carries.
MWMPEG2Picture scanMPEG2Frame(const uint8_t* data, size_t size, MWMPEG2Sequence& sequence);

// The system a DIF frame declares: the header block of its first DIF
// sequence and, where present, the source and source control packs of its
// VAUX blocks.
struct MWDIFSystem {
  bool valid = false;      // the frame opens with a header block
  bool fiftyHz = false;    // DSF: 12 DIF sequences a channel (625/50), else 10 (525/60)
  uint32_t apt = 0;        // 0 IEC 61834 DV, 1 DV-based (SMPTE 314M, 370M)
  int stype = -1;          // the source pack's signal type, -1 without a source pack
  int sourceFiftyHz = -1;  // the source pack's 50/60 bit, -1 without one
  int display = -1;        // the source control pack's display mode (0 4:3, 2 16:9), -1 without one
};
MWDIFSystem readDIFSystem(const uint8_t* data, size_t size);

}  // namespace MXWrap
