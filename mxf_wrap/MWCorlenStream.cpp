#include "mxf_wrap/MWCorlenStream.h"

namespace MXWrap {

namespace {

const char* headerProblem(MediaHost::StreamHeaderStatus s) {
  using S = MediaHost::StreamHeaderStatus;
  switch (s) {
    case S::Short: return "stream header is truncated";
    case S::BadMagic: return "not a stream of the host tool (no MHST magic)";
    case S::BadHeaderSize: return "stream header size out of range";
    case S::BadRaster: return "stream header gives an unusable width or height";
    case S::BadFieldMode: return "stream header gives an unknown field mode";
    case S::BadRate: return "stream header gives no frame rate";
    case S::Ok: break;
  }
  return "stream header refused";
}

}  // namespace

MWCorlenStreamSplitter::MWCorlenStreamSplitter(MWInput& input, std::size_t maxFrameBytes)
    : buf_(input), maxFrameBytes_(maxFrameBytes) {
  buf_.fill(MediaHost::kStreamHeaderBytes);
  const auto status = MediaHost::readStreamHeader(buf_.data(), buf_.size(), header_);
  if (status != MediaHost::StreamHeaderStatus::Ok) throw WrapError(0, headerProblem(status));
  if (!buf_.fill(header_.headerBytes)) throw WrapError(buf_.size(), "stream header is truncated");
  std::vector<std::uint8_t> skipped;
  buf_.take(header_.headerBytes, skipped);
}

bool MWCorlenStreamSplitter::next(MWFrame& frame) {
  if (!buf_.fill(1)) return false;
  if (!buf_.fill(8)) throw WrapError(buf_.offset(), "truncated Corlen frame header");
  const std::uint8_t* d = buf_.data();
  const std::uint32_t size = MediaHost::loadBE32(d);
  // The frame identifier "corf", or the second header layout (bytes 4 and 5
  // are 1 and 18), which overlaps it.
  const bool identified = MediaHost::loadBE32(d + 4) == 0x636F7266 || (d[4] == 1 && d[5] == 18);
  if (!identified) throw WrapError(buf_.offset(), "not a Corlen frame (no frame identifier)");
  if (size <= 20 || size > maxFrameBytes_)
    throw WrapError(buf_.offset(), "Corlen frame size " + std::to_string(size) + " out of range");
  if (!buf_.fill(size))
    throw WrapError(buf_.offset(), "truncated Corlen frame: " + std::to_string(buf_.size()) + " of " +
                                       std::to_string(size) + " bytes");
  frame.offset = buf_.offset();
  buf_.take(size, frame.bytes);
  ++frames_;
  return true;
}

}  // namespace MXWrap
