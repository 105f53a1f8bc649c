/*
 * Builds small essence streams and WAV files in memory, byte by byte, so that a test knows in
 * advance where frames start and how long they are. Headers made of bit fields go through
 * BitWriter; the byte-aligned parts are appended directly, with random bytes as filler. The stream
 * builders note each frame's offset and size while appending it. No state outlives a call: a
 * builder that needs random bytes seeds its own generator, so equal arguments give equal bytes.
 */
#include "mxf_wrap/testing/MWEssenceSamples.h"

#include <algorithm>
#include <random>

namespace MXWrap::Testing {

namespace {

// Takes ints so that callers can pass computed header fields without casts; only the low eight
// bits of each are kept.
void put(std::vector<uint8_t>& v, std::initializer_list<int> bytes) {
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
}

// Payload bytes that never form a start code (no zero bytes).
void payload(std::vector<uint8_t>& v, size_t n, std::mt19937& rng) {
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(1 + rng() % 255));
}

// Only ever grows the vector: one already at or past the size stays as it is, so the size is a
// minimum, not a limit.
void zeroTo(std::vector<uint8_t>& v, size_t size) {
  if (v.size() < size) v.resize(size, 0);
}

// Appends the low `bytes` bytes of x, least significant first, and drops the rest: 0x1234 in 2
// bytes gives 34 12.
void le(std::vector<uint8_t>& v, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Bits written most significant first.
class BitWriter {
 public:
  // Bits of the value above the lowest n are ignored, and n = 0 writes nothing, which ue(0) relies
  // on.
  void bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  // Unsigned Exp-Golomb code: v + 1 in binary, behind as many zeros as it has bits after its
  // leading one. For v = 4, x is 5 (101) and n is 2, which gives 00101; v = 0 gives the single bit
  // 1.
  void ue(uint32_t v) {
    const uint64_t x = uint64_t(v) + 1;
    int n = 0;
    while ((x >> n) > 1) ++n;
    bits(0, n);
    bits(static_cast<uint32_t>(x), n + 1);
  }
  // rbsp_trailing_bits: a stop bit, then zeros to the byte boundary.
  std::vector<uint8_t> finish() {
    // The stop bit is written even when the bits already end on a byte boundary, and then adds a
    // whole byte 0x80. It changes the writer, so finish is for one call at the end.
    bit(1);
    while (count_ % 8) bit(0);
    return bytes_;
  }

 private:
  void bit(uint32_t b) {
    // A new zero byte is begun only when the previous one is full, so bytes_ holds count_ / 8
    // bytes, rounded up.
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
    ++count_;
  }
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

}  // namespace

std::vector<uint8_t> makeAVCSequenceNAL(const AVCIntraShape& shape) {
  BitWriter w;
  // Both profiles belong to those whose parameter sets carry the chroma format, bit depths and
  // scaling flag, which is why these fields follow the id below.
  w.bits(shape.chromaFormat == 2 ? 122 : 110, 8);  // profile_idc
  w.bits(0x10, 8);                                 // constraint_set3_flag: intra
  w.bits(41, 8);                                   // level_idc
  w.ue(0);                                         // seq_parameter_set_id
  w.ue(shape.chromaFormat);
  // Luma, then chroma depth, each stored less 8. The subtraction is unsigned, so bitDepth must be
  // at least 8.
  w.ue(shape.bitDepth - 8);
  w.ue(shape.bitDepth - 8);
  w.bits(0, 1);  // qpprime_y_zero_transform_bypass_flag
  w.bits(0, 1);  // seq_scaling_matrix_present_flag
  w.ue(0);       // log2_max_frame_num_minus4
  w.ue(0);       // pic_order_cnt_type
  w.ue(0);       // log2_max_pic_order_cnt_lsb_minus4
  w.ue(0);       // max_num_ref_frames
  w.bits(0, 1);  // gaps_in_frame_num_value_allowed_flag
  // With frame_mbs_only_flag 0 the height counts pairs of macroblock rows, 32 lines each,
  // otherwise single rows of 16. 1080 lines take 34 units interlaced and 68 progressive, 1088
  // lines either way.
  const uint32_t unitLines = shape.interlaced ? 32 : 16;
  const uint32_t units = (shape.height + unitLines - 1) / unitLines;
  w.ue((shape.width + 15) / 16 - 1);
  w.ue(units - 1);
  w.bits(shape.interlaced ? 0 : 1, 1);  // frame_mbs_only_flag
  if (shape.interlaced) w.bits(0, 1);   // mb_adaptive_frame_field_flag
  w.bits(1, 1);                         // direct_8x8_inference_flag
  // Vertical cropping is counted in steps of 2 lines for 4:2:0, doubled for interlaced. The 8
  // extra lines of 1080 become 4 for interlaced 4:2:2 and 2 for interlaced 4:2:0. The height
  // should differ from the coded one by whole steps, since the division drops a remainder.
  const uint32_t cropY = (shape.chromaFormat == 1 ? 2 : 1) * (shape.interlaced ? 2 : 1);
  const uint32_t extraLines = units * unitLines - shape.height, extraColumns = (16 - shape.width % 16) % 16;
  w.bits(extraLines || extraColumns ? 1 : 0, 1);  // frame_cropping_flag
  if (extraLines || extraColumns) {
    // The offsets go left, right, top, bottom; all cropping is at the right and bottom. Columns
    // count in twos for 4:2:0 and 4:2:2 alike.
    w.ue(0);
    w.ue(extraColumns / 2);
    w.ue(0);
    w.ue(extraLines / cropY);
  }
  w.bits(shape.timeScale != 0 ? 1 : 0, 1);  // vui_parameters_present_flag
  if (shape.timeScale != 0) {
    w.bits(1, 1);  // aspect_ratio_info_present_flag
    w.bits(1, 8);  // aspect_ratio_idc: square samples
    w.bits(0, 1);  // overscan_info_present_flag
    w.bits(1, 1);  // video_signal_type_present_flag
    w.bits(5, 3);  // video_format: unspecified
    w.bits(0, 1);  // video_full_range_flag
    w.bits(1, 1);  // colour_description_present_flag
    // Colour primaries, transfer characteristics and matrix coefficients, eight bits each.
    w.bits(0x010101, 24);
    w.bits(0, 1);  // chroma_loc_info_present_flag
    w.bits(1, 1);  // timing_info_present_flag
    // Two ticks make a frame, so 25 frames a second is a time scale of 50 with one unit in a tick.
    // Small values bring runs of zero bits, which the escaping below has to break up.
    w.bits(shape.unitsInTick, 32);
    w.bits(shape.timeScale, 32);
    w.bits(1, 1);  // fixed_frame_rate_flag
    w.bits(0, 5);  // no HRD, pic_struct or bitstream restriction
  }
  std::vector<uint8_t> nal = {0x67};
  int zeros = 0;
  for (uint8_t b : w.finish()) {
    // After two zero bytes, a byte of 0 to 3 could be taken for a start code or an escape, so 03
    // goes in between. The count restarts there: 00 00 00 01 becomes 00 00 03 00 01.
    if (zeros >= 2 && b <= 3) {
      nal.push_back(0x03);
      zeros = 0;
    }
    nal.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return nal;
}

SampleStream makeAVCIntraStream(int frames, size_t pictureBytes, bool parameterSets, bool everyPicture,
                                uint32_t seed, const AVCIntraShape& shape) {
  std::mt19937 rng(seed);
  const std::vector<uint8_t> sps = makeAVCSequenceNAL(shape);
  SampleStream s;
  for (int f = 0; f < frames; ++f) {
    const size_t start = s.bytes.size();
    std::vector<uint8_t> pic;
    if (parameterSets && (f == 0 || everyPicture)) {
      // The delimiter is followed by the start code of the sequence parameter set, whose NAL
      // supplies its own header byte.
      put(pic, {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1});
      pic.insert(pic.end(), sps.begin(), sps.end());
      // Zeros after a NAL unit are legal padding; they put the picture parameter set at byte 256
      // and the picture's own delimiter at 512.
      zeroTo(pic, 256);
      put(pic, {0, 0, 0, 1, 0x68, 0xee, 0x31, 0x12, 0x11});
      zeroTo(pic, 512);
    }
    // The fill below counts from here, so a picture with parameter sets is 512 bytes longer than
    // pictureBytes.
    const size_t pictureStart = pic.size();
    put(pic, {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x06});
    payload(pic, 30, rng);
    put(pic, {0, 0, 0, 1, 0x0c});
    payload(pic, 20, rng);
    // Three slices of an eighth each leave the rest to the zero fill. The units take 81 bytes plus
    // the slice payloads, so from 129 bytes up the picture has exactly pictureBytes; asked for
    // 128, it comes out at 129.
    for (int slice = 0; slice < 3; ++slice) {
      put(pic, {0, 0, 0, 1, 0x65});
      payload(pic, pictureBytes / 8, rng);
    }
    zeroTo(pic, pictureStart + pictureBytes);
    s.bytes.insert(s.bytes.end(), pic.begin(), pic.end());
    s.frameOffsets.push_back(start);
    s.frameSizes.push_back(pic.size());
  }
  return s;
}

std::vector<MPEG2Picture> longGOPPattern(int frames, int gopLength) {
  // Coded order I B B P B B P ...: the I picture shows third, each P after the
  // two B pictures that follow it in coded order.
  std::vector<MPEG2Picture> v;
  // The temporal references in coded order run 2, 0, 1, 5, 3, 4, 8, 6, 7 and restart with each
  // GOP. A complete GOP whose length is a multiple of 3 uses each reference from 0 to gopLength -
  // 1 once. gopLength must not be 0.
  for (int i = 0; i < frames; ++i) {
    const int k = i % gopLength;
    if (k == 0) {
      v.push_back({1, 2});
      continue;
    }
    const int group = (k - 1) / 3, pos = (k - 1) % 3;
    if (pos == 2)
      v.push_back({2, 3 * group + 5});
    else
      v.push_back({3, 3 * group + pos});
  }
  return v;
}

uint32_t mpeg2FrameRateCode(uint32_t editRate) {
  // The position in the table is the code, so the order matters.
  static constexpr uint32_t kRates[9] = {0,
                                         MXF::kRate23_98,
                                         MXF::kRate24,
                                         MXF::kRate25,
                                         MXF::kRate29_97,
                                         MXF::kRate30,
                                         MXF::kRate50,
                                         MXF::kRate59_94,
                                         MXF::kRate60};
  // Starts at 1 so that an edit rate of 0 does not match the placeholder and gets the fallback.
  for (uint32_t code = 1; code < 9; ++code)
    if (kRates[code] == editRate) return code;
  return 4;
}

SampleStream makeMPEG2Stream(const std::vector<MPEG2Picture>& pictures, size_t sliceBytes, uint32_t seed,
                             const MPEG2Shape& shape) {
  std::mt19937 rng(seed);
  SampleStream s;
  // Sequence header: raster, aspect, frame rate, bit rate and buffer size fields
  // all ones; then the sequence extension with profile, progressive flag,
  // chroma format and the raster's high bits.
  BitWriter sequence;
  // Only the low 12 bits fit here; the extension below carries the two above them. A width of 4096
  // gives 0 here and 1 there.
  sequence.bits(shape.width & 0xfff, 12);
  sequence.bits(shape.height & 0xfff, 12);
  sequence.bits(shape.aspect, 4);
  sequence.bits(shape.frameRateCode, 4);
  sequence.bits(0x3ffff, 18);  // bit_rate_value
  sequence.bits(1, 1);         // marker
  sequence.bits(0x3ff, 10);    // vbv_buffer_size_value
  sequence.bits(0, 3);         // constrained, no quantiser matrices
  BitWriter extension;
  extension.bits(1, 4);  // sequence extension
  extension.bits(shape.profileAndLevel, 8);
  extension.bits(shape.progressive ? 1 : 0, 1);
  extension.bits(shape.chromaFormat, 2);
  extension.bits(shape.width >> 12, 2);
  extension.bits(shape.height >> 12, 2);
  extension.bits(0, 12);  // bit_rate_extension
  extension.bits(1, 1);   // marker
  // Zero frame rate extension fields, among others, leave the rate as frameRateCode gives it.
  extension.bits(0, 8 + 1 + 2 + 5);
  std::vector<uint8_t> header = {0, 0, 1, 0xB3};
  for (uint8_t b : sequence.finish()) header.push_back(b);
  // The fields fill exactly 64 bits, so finish adds a byte 0x80 of its own; 4 start code bytes and
  // 8 of fields remain. The extension is cut likewise at 12 + 4 + 6 = 22.
  header.resize(12);  // the stop bit's byte is not part of the header
  put(header, {0, 0, 1, 0xB5});
  for (uint8_t b : extension.finish()) header.push_back(b);
  header.resize(22);
  // Interlaced rasters round up to an even number of rows, so that two field pictures can share
  // them: 1080 lines give 68 rows, 34 for each field. The row number becomes the last byte of a
  // slice start code, which MPEG-2 limits to 0xAF.
  const uint32_t rows = !shape.allRows      ? 4
                        : shape.progressive ? (shape.height + 15) / 16
                                            : 2 * ((shape.height + 31) / 32);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const MPEG2Picture& p = pictures[i];
    s.frameOffsets.push_back(s.bytes.size());
    if (p.codingType == 1) {
      // Sequence header and extension; GOP header with closed_gop set.
      s.bytes.insert(s.bytes.end(), header.begin(), header.end());
      // The time code is zero but for its marker bit, 0x08; 0x40 is closed_gop.
      put(s.bytes, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40});
    }
    const int tr = p.temporalReference & 0x3ff;
    // picture_structure 3 (frame), or 1 and 2 (top and bottom field).
    for (int structure : shape.fieldPictures ? std::vector<int>{1, 2} : std::vector<int>{3}) {
      // The ten bits of the temporal reference straddle two bytes, with the coding type behind
      // them: reference 5 of a P picture gives 0x01, 0x50.
      put(s.bytes, {0, 0, 1, 0x00, tr >> 2, ((tr & 3) << 6) | ((p.codingType & 7) << 3), 0xff, 0xf8});
      put(s.bytes, {0, 0, 1, 0xB5, 0x8f, 0xff, 0xf0 | structure, 0x41, shape.progressiveFrame ? 0x80 : 0x00});
      for (uint32_t slice = 1; slice <= (structure == 3 ? rows : rows / 2); ++slice) {
        put(s.bytes, {0, 0, 1, int(slice)});
        payload(s.bytes, sliceBytes, rng);
      }
    }
    // The end code counts towards the last frame, so the sizes add up to the whole stream.
    if (i + 1 == pictures.size()) put(s.bytes, {0, 0, 1, 0xB7});
    s.frameSizes.push_back(s.bytes.size() - s.frameOffsets.back());
  }
  return s;
}

DIFShape difShapeOfSize(size_t frameBytes) {
  DIFShape shape;
  // A DIF sequence is 150 blocks of 80 bytes, 12000 in all: 144000 bytes are 12 sequences, 50 Hz;
  // 120000 are 10, not 50 Hz. The first test keeps sizes below one sequence from passing as a
  // multiple of 12, since 0 % 12 is 0.
  shape.fiftyHz = frameBytes >= 12000 && (frameBytes / 12000) % 12 == 0;
  return shape;
}

SampleStream makeDIFFrames(int frames, size_t frameBytes, uint32_t seed) {
  return makeDIFFrames(frames, frameBytes, seed, difShapeOfSize(frameBytes));
}

SampleStream makeDIFFrames(int frames, size_t frameBytes, uint32_t seed, const DIFShape& shape) {
  std::mt19937 rng(seed);
  SampleStream s;
  for (int f = 0; f < frames; ++f) {
    s.frameOffsets.push_back(s.bytes.size());
    s.frameSizes.push_back(frameBytes);
    // Whole blocks only, while frameSizes holds frameBytes as given; the two agree only for a
    // multiple of 80.
    for (size_t block = 0; block < frameBytes / 80; ++block) {
      const size_t seq = block / 150;
      const size_t inSeq = block % 150;
      // Header block, two subcode blocks, three VAUX blocks, then audio and video.
      const int sct = inSeq == 0 ? 0 : inSeq < 3 ? 1 : inSeq < 6 ? 2 : (inSeq - 6) % 16 == 0 ? 3 : 4;
      // The sequence number keeps four bits, so sequence 16 shows as 0 again.
      put(s.bytes, {(sct << 5) | 0x1f, int((seq & 0xf) << 4) | 0x07, int(inSeq)});
      const size_t at = s.bytes.size();
      // Random bytes are drawn even for blocks overwritten below, so the shape does not shift the
      // content of later blocks.
      for (int i = 3; i < 80; ++i) s.bytes.push_back(static_cast<uint8_t>(rng()));
      // Taken only after the appends, which may move the vector's storage. Stepping back over the
      // three ID bytes makes the indexes below count from the block's start.
      uint8_t* b = s.bytes.data() + at - 3;
      if (sct == 0) {  // DSF, APT and the track application IDs
        b[3] = shape.fiftyHz ? 0xBF : 0x3F;
        b[4] = uint8_t(0xF8 | shape.apt);
        for (int i = 5; i < 8; ++i) b[i] = uint8_t(0x78 | shape.apt);
        std::fill(b + 8, b + 80, 0xFF);
      } else if (sct == 2) {  // VAUX: no packs but, in the third block, source and source control
        std::fill(b + 3, b + 80, 0xFF);
        if (inSeq == 5) {
          const uint8_t source[5] = {0x60, 0xFF, 0xFF,
                                     uint8_t(0xC0 | (shape.fiftyHz ? 0x20 : 0) | shape.stype), 0x7F};
          const uint8_t control[5] = {0x61, 0x3F, uint8_t(0xC8 | shape.display), 0xFC, 0xFF};
          // Packs are five bytes each from byte 3 on, so these two fill the tenth and eleventh
          // places of the block.
          std::copy(source, source + 5, b + 48);
          std::copy(control, control + 5, b + 53);
        }
      }
    }
  }
  return s;
}

SampleStream makeRawFrames(int frames, size_t frameBytes) {
  SampleStream s;
  for (int f = 0; f < frames; ++f) {
    s.frameOffsets.push_back(s.bytes.size());
    s.frameSizes.push_back(frameBytes);
    // Each frame's ramp starts 7 higher than the one before, so neighbouring frames differ; the
    // pattern repeats after 256 frames.
    for (size_t i = 0; i < frameBytes; ++i) s.bytes.push_back(static_cast<uint8_t>(i + 7 * f));
  }
  return s;
}

MediaStreamHeader makeStreamHeader(int32_t width, int32_t height, int32_t fieldMode, uint32_t rateNumerator,
                                   uint32_t rateDenominator) {
  MediaStreamHeader h;
  h.codecType = 0x6372636E;  // 'crcn'
  h.width = width;
  h.height = height;
  h.fieldMode = fieldMode;
  h.rateNumerator = rateNumerator;
  h.rateDenominator = rateDenominator;
  return h;
}

SampleStream makeCorlenStream(const MediaStreamHeader& header, const std::vector<uint32_t>& frameSizes,
                              uint32_t seed) {
  std::mt19937 rng(seed);
  SampleStream s;
  s.bytes = MediaStreamWriteHeader(header);
  std::vector<uint8_t> frame;
  for (uint32_t size : frameSizes) {
    // Sizes must be at least 8, because the size and tag are written whatever the size is.
    frame.assign(size, 0);
    for (int i = 0; i < 4; ++i) {
      frame[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
      frame[4 + i] = static_cast<uint8_t>(0x636F7266u >> (24 - 8 * i));  // "corf"
    }
    for (size_t i = 8; i < size; ++i) frame[i] = static_cast<uint8_t>(rng());
    // A 20-byte frame header (first layout) with the stream's raster and
    // field order, 4:2:2, no matrices, when the frame holds one.
    if (size >= 28) {
      std::fill(frame.begin() + 8, frame.begin() + 28, uint8_t(0));
      // Low byte of the big-endian header length at bytes 8 and 9; the raster below is big-endian
      // too, 1920 being 07 80.
      frame[9] = 20;
      frame[16] = static_cast<uint8_t>(header.width >> 8);
      frame[17] = static_cast<uint8_t>(header.width);
      frame[18] = static_cast<uint8_t>(header.height >> 8);
      frame[19] = static_cast<uint8_t>(header.height);
      frame[20] = static_cast<uint8_t>(0x80 | (header.fieldMode & 3) << 2);
    }
    MediaStreamAppendFrame(&s.bytes, frame.data(), size);
    // Counted back from the end, so that whatever is written ahead of the frame is left out.
    s.frameOffsets.push_back(s.bytes.size() - size);
    s.frameSizes.push_back(size);
  }
  return s;
}

void wavSample(const WavShape& shape, uint64_t f, uint32_t c, uint8_t* out) {
  // The value depends on frame and channel alone, so a reader's output can be checked without the
  // file. Frame 1, channel 1 gives 97 + 4099 + 11 = 4207, stored in 24 bits as 6F 10 00; narrower
  // samples keep the low bytes.
  const uint32_t v = static_cast<uint32_t>(f * 97 + c * 4099 + 11);
  for (uint32_t i = 0; i < shape.bits / 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> makeWav(const WavShape& shape) {
  const uint32_t align = shape.channels * (shape.bits / 8);
  const uint64_t dataBytes = shape.frames * align;
  std::vector<uint8_t> v;
  put(v, {'R', 'I', 'F', 'F'});
  le(v, 0, 4);  // patched below
  put(v, {'W', 'A', 'V', 'E'});
  if (shape.extraChunk) {
    put(v, {'L', 'I', 'S', 'T'});
    // The size leaves out the pad byte, so a reader has to step 6 bytes to reach the next chunk.
    le(v, 5, 4);
    put(v, {'a', 'b', 'c', 'd', 'e', 0});  // odd size, padded
  }
  put(v, {'f', 'm', 't', ' '});
  // The extensible form adds 24 bytes: a 2-byte extension size, 22 bytes of valid bits and channel
  // mask, and the 16-byte subformat.
  le(v, shape.extensible ? 40 : 16, 4);
  le(v, shape.extensible ? 0xFFFE : 1, 2);
  le(v, shape.channels, 2);
  le(v, shape.rate, 4);
  le(v, uint64_t(shape.rate) * align, 4);
  le(v, align, 2);
  le(v, shape.bits, 2);
  if (shape.extensible) {
    le(v, 22, 2);
    le(v, shape.bits, 2);
    le(v, 0, 4);
    // KSDATAFORMAT_SUBTYPE_PCM
    put(v, {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71});
  }
  put(v, {'d', 'a', 't', 'a'});
  // The samples follow in full even when the size field is all ones.
  le(v, shape.unknownDataSize ? 0xFFFFFFFFu : dataBytes, 4);
  // Room for the widest sample, 32 bits.
  uint8_t sample[4];
  for (uint64_t f = 0; f < shape.frames; ++f)
    for (uint32_t c = 0; c < shape.channels; ++c) {
      wavSample(shape, f, c, sample);
      v.insert(v.end(), sample, sample + shape.bits / 8);
    }
  // The RIFF size covers all but the first eight bytes, and is known only now. The default shape
  // has 44 header bytes and 11520 of samples, which gives 11556.
  const uint32_t riffSize = static_cast<uint32_t>(v.size() - 8);
  for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  return v;
}

}  // namespace MXWrap::Testing
