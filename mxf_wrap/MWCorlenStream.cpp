/*
 * Splits a Corlen stream into frames, each stored behind a 4-byte big-endian length. The
 * constructor consumes the stream header, leaving the buffer at the first length, and each next()
 * then checks and hands out one frame. Malformed input throws WrapError with an offset.
 */
#include "mxf_wrap/MWCorlenStream.h"

#include <string>

#include "mxf/core/MXBytes.h"

namespace MXWrap {

namespace {

constexpr size_t kMaxStreamHeaderBytes = 0xFFFF;  // the header size field has 16 bits
constexpr uint32_t kCorlenFrameId = 0x636F7266;   // "corf"
constexpr uint32_t kCorlenMinFrameBytes = 21;

}  // namespace

MWCorlenStreamSplitter::MWCorlenStreamSplitter(MWInput& input, size_t maxFrameBytes)
    : buf_(input), maxFrameBytes_(maxFrameBytes) {
  // The result is ignored because a whole stream may be shorter than this; the parser judges what
  // was read.
  buf_.fill(kMaxStreamHeaderBytes);
  size_t headerSize = 0, errorOffset = 0;
  std::string error;
  if (!MediaStreamParseHeader(buf_.data(), buf_.size(), &header_, &headerSize, &error, &errorOffset))
    throw WrapError(errorOffset, "stream header: " + error);
  buf_.skip(headerSize);
}

bool MWCorlenStreamSplitter::next(MWFrame& frame) {
  // Ending exactly between frames is the normal end; one to three leftover bytes throw below.
  if (!buf_.fill(1)) return false;
  const uint64_t lengthAt = buf_.offset();
  if (!buf_.fill(4)) throw WrapError(lengthAt, "truncated frame length");
  const uint32_t length = MXF::readBE32(buf_.data());
  // Checked before buffering the frame; the minimum also keeps the eight bytes read at d inside
  // it.
  if (length < kCorlenMinFrameBytes || length > maxFrameBytes_)
    throw WrapError(lengthAt, "frame length " + std::to_string(length) + " out of range");
  if (!buf_.fill(4 + size_t(length)))
    throw WrapError(lengthAt, "truncated Corlen frame: " + std::to_string(buf_.size() - 4) + " of " +
                                  std::to_string(length) + " bytes");
  const uint8_t* d = buf_.data() + 4;
  // The frame identifier "corf", or the second header layout (bytes 4 and 5
  // are 1 and 18), which overlaps it.
  const bool identified = MXF::readBE32(d + 4) == kCorlenFrameId || (d[4] == 1 && d[5] == 18);
  if (!identified) throw WrapError(lengthAt + 4, "not a Corlen frame (no frame identifier)");
  if (MXF::readBE32(d) != length)
    throw WrapError(lengthAt + 4, "Corlen frame size " + std::to_string(MXF::readBE32(d)) +
                                      " differs from its length " + std::to_string(length));
  buf_.skip(4);
  // Taken after the prefix is skipped: a length at 100 gives offset 104.
  frame.offset = buf_.offset();
  buf_.take(length, frame.bytes);
  ++frames_;
  return true;
}

}  // namespace MXWrap
