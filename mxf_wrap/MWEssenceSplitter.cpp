#include "mxf_wrap/MWEssenceSplitter.h"

#include <cstring>

#include "media_stream/MediaStream.h"
#include "mxf/core/MXKey.h"
#include "mxf/core/MXLabels.h"
#include "mxf_wrap/MWCorlenStream.h"
#include "mxf_wrap/MWPictureHeaders.h"

namespace MXWrap {

namespace {

constexpr size_t kMaxFixedFrameBytes = size_t(256) << 20;

constexpr uint32_t fourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}

// First 00 00 01 at or after from whose type byte lies inside the window.
bool findStartCode(const uint8_t* d, size_t size, size_t from, size_t& at) {
  at = nextStartCode(d, size, from);
  return at + 4 <= size;
}

}  // namespace

bool MWStartCodeSplitter::next(MWFrame& frame) {
  if (!started_) {
    buf_.fill(8);
    if (buf_.size() == 0) return false;
    checkStart(buf_.data(), buf_.size());
    started_ = true;
    frameStarted();
    scan_ = 0;
  }
  if (buf_.size() == 0 && !buf_.fill(1)) return false;
  for (;;) {
    size_t p = 0;
    while (findStartCode(buf_.data(), buf_.size(), scan_, p)) {
      size_t cut = 0;
      if (cutBefore(buf_.data(), p, buf_.data()[p + 3], cut) && cut > 0) {
        if (cut > maxFrameBytes_) throwOversized();
        frame.offset = buf_.offset();
        buf_.take(cut, frame.bytes);
        ++frames_;
        frameStarted();
        scan_ = 0;
        return true;
      }
      scan_ = p + 3;
    }
    if (buf_.size() >= 3 && buf_.size() - 3 > scan_) scan_ = buf_.size() - 3;
    if (buf_.size() > maxFrameBytes_) throwOversized();
    if (!buf_.fill(buf_.size() + 1)) {
      if (!frameComplete())
        throw WrapError(buf_.offset(), std::string("incomplete ") + kindName() + " at the end of the input");
      frame.offset = buf_.offset();
      buf_.take(buf_.size(), frame.bytes);
      ++frames_;
      frameStarted();
      scan_ = 0;
      return true;
    }
  }
}

void MWStartCodeSplitter::throwOversized() const {
  throw WrapError(buf_.offset(),
                  std::string(kindName()) + " longer than " + std::to_string(maxFrameBytes_) + " bytes");
}

void MWAVCIntraSplitter::checkStart(const uint8_t* d, size_t size) {
  if (!startsWithAccessUnitDelimiter(d, size))
    throw WrapError(0, "AVC-Intra essence does not start with an access-unit delimiter");
}

bool MWAVCIntraSplitter::cutBefore(const uint8_t* d, size_t pos, uint8_t type, size_t& cut) {
  const unsigned nal = type & 0x1f;
  if (nal == 9) {
    if (!sawSlice_) return false;
    cut = pos > 0 && d[pos - 1] == 0 ? pos - 1 : pos;
    return true;
  }
  if (nal >= 1 && nal <= 5) sawSlice_ = true;
  return false;
}

void MWMPEG2Splitter::checkStart(const uint8_t* d, size_t size) {
  if (size < 4 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0xB3)
    throw WrapError(0, "MPEG-2 video does not start with a sequence header");
}

bool MWMPEG2Splitter::firstIsField(const uint8_t* d, size_t pos) const {
  // 00 00 01 B5, extension id 8, then picture_structure in the low bits of
  // the third byte: 1 top field, 2 bottom field, 3 frame.
  if (extension_ == 0 || extension_ + 7 > pos || (d[extension_ + 4] >> 4) != 8) return false;
  const unsigned structure = d[extension_ + 6] & 3;
  return structure == 1 || structure == 2;
}

bool MWMPEG2Splitter::cutBefore(const uint8_t* d, size_t pos, uint8_t type, size_t& cut) {
  if (type == 0xB5 && previous_ == 0x00 && pictures_ == 1 && extension_ == 0) extension_ = pos;
  if (type != 0xB5 && type != 0xB2) previous_ = type;
  if (type == 0x00 || type == 0xB3 || type == 0xB8) {
    // The second field of a frame coded as two field pictures follows the
    // first directly and belongs to the same edit unit.
    const bool secondField = type == 0x00 && pictures_ == 1 && firstIsField(d, pos);
    if (pictures_ > 0 && !secondField) {
      cut = pos;
      return true;
    }
    if (type == 0x00) ++pictures_;
  }
  return false;
}

MWFixedFrameSplitter::MWFixedFrameSplitter(MWInput& input, size_t frameBytes, Kind kind)
    : buf_(input), frameBytes_(frameBytes), kind_(kind) {
  if (frameBytes == 0 || frameBytes > kMaxFixedFrameBytes) throw WrapError(0, "unusable frame size");
  if (kind == Kind::DIF && frameBytes % 80 != 0) throw WrapError(0, "DIF frame size is not a multiple of 80");
}

bool MWFixedFrameSplitter::next(MWFrame& frame) {
  if (!buf_.fill(frameBytes_)) {
    if (buf_.size() == 0) return false;
    throw WrapError(buf_.offset(), "truncated frame: " + std::to_string(buf_.size()) + " of " +
                                       std::to_string(frameBytes_) + " bytes");
  }
  if (kind_ == Kind::DIF) {
    // A DIF frame opens with the header block of DIF sequence 0: section type
    // 0, sequence 0, block number 0.
    const uint8_t* d = buf_.data();
    if ((d[0] >> 5) != 0 || (d[1] >> 4) != 0 || d[2] != 0)
      throw WrapError(buf_.offset(), "DIF frame does not start with a header block");
  }
  frame.offset = buf_.offset();
  buf_.take(frameBytes_, frame.bytes);
  ++frames_;
  return true;
}

size_t rawFrameBytes(uint32_t pixelFormat, uint32_t width, uint32_t height) {
  uint64_t row = 0;
  if (pixelFormat == fourCC("2vuy"))
    row = uint64_t(width) * 2;
  else if (pixelFormat == fourCC("v210"))
    row = 16 * ((uint64_t(width) + 5) / 6);
  const uint64_t bytes = row * height;
  return bytes > kMaxFixedFrameBytes ? 0 : static_cast<size_t>(bytes);
}

// None of these openings can be the first bytes of real raw video: each holds
// a code that 4:2:2 video reserves for timing references (0x00 and 0xFF in
// 8-bit 2vuy bytes; 0-3 and 1020-1023 in the 10-bit components that v210
// packs three to a little-endian 32-bit word, from bit 0 up). A stream header
// that parses gives a width of at most 16384, whose two high bytes (12 and 13)
// are zero; an Annex B start code opens with zero bytes; a partition pack key
// ends with a zero byte, and with it the status byte 14 of 1 to 4 makes the
// third component of v210's fourth word 0.
MWContainer containerKindAtStart(const uint8_t* d, size_t size) {
  MediaStreamHeader header;
  size_t headerSize = 0, errorOffset = 0;
  std::string error;
  if (MediaStreamParseHeader(d, size, &header, &headerSize, &error, &errorOffset))
    return MWContainer::kMediahostStream;
  if (startsWithAccessUnitDelimiter(d, size)) return MWContainer::kAVCStream;
  // The partition statuses: open or closed, incomplete or complete.
  if (size >= 16 && MXF::MXKey16(d, MXF::kMXUL).matches(MXF::Labels::kPartitionPackPattern) && d[14] >= 1 &&
      d[14] <= 4)
    return MWContainer::kMXFFile;
  return MWContainer::kNone;
}

std::string containerAtStart(const uint8_t* d, size_t size) {
  switch (containerKindAtStart(d, size)) {
    case MWContainer::kMediahostStream: {
      MediaStreamHeader header;
      size_t headerSize = 0, errorOffset = 0;
      std::string error;
      MediaStreamParseHeader(d, size, &header, &headerSize, &error, &errorOffset);
      return "a mediahost stream of '" + MediaFourCCText(header.codecType) + "' frames";
    }
    case MWContainer::kAVCStream: return "an AVC elementary stream (AVC-Intra or H.264, Annex B)";
    case MWContainer::kMXFFile: return "an MXF file";
    case MWContainer::kNone: break;
  }
  return "";
}

std::unique_ptr<MWEssenceSplitter> makeSplitter(const std::string& kind, MWInput& input, size_t frameBytes,
                                                uint32_t width, uint32_t height) {
  if (kind == "avci") return std::make_unique<MWAVCIntraSplitter>(input);
  if (kind == "mpeg2") return std::make_unique<MWMPEG2Splitter>(input);
  if (kind == "dif")
    return std::make_unique<MWFixedFrameSplitter>(input, frameBytes, MWFixedFrameSplitter::Kind::DIF);
  if (kind == "v210" || kind == "2vuy") {
    const size_t bytes = rawFrameBytes(kind == "v210" ? fourCC("v210") : fourCC("2vuy"), width, height);
    return std::make_unique<MWFixedFrameSplitter>(input, bytes, MWFixedFrameSplitter::Kind::Raw);
  }
  if (kind == "corlen") return std::make_unique<MWCorlenStreamSplitter>(input);
  throw WrapError(0, "unknown essence kind '" + kind + "'");
}

}  // namespace MXWrap
