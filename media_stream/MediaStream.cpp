// Writing and bounded reading of mediahost streams.
#include "media_stream/MediaStream.h"

namespace {

// Appends the highest byte first, whatever the byte order of the machine: 1920 becomes 00 00 07
// 80.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

uint32_t Get32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or
  // more would be shifted into the sign bit.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

std::vector<uint8_t> MediaStreamWriteHeader(const MediaStreamHeader& h) {
  std::vector<uint8_t> out;
  Put32(&out, kMediaStreamMagic);
  // Version and header size as 16-bit values. Only the low byte of the size is written, which
  // holds while the header is shorter than 256 bytes.
  out.insert(out.end(), {0, 1, 0, uint8_t(kMediaStreamHeaderSize)});
  Put32(&out, h.codecType);
  Put32(&out, uint32_t(h.width));
  Put32(&out, uint32_t(h.height));
  out.insert(out.end(), {uint8_t(h.fieldMode), 0, 0, 0});
  Put32(&out, h.rateNumerator);
  Put32(&out, h.rateDenominator);
  return out;
}

// The frame must not lie inside `out`, which may reallocate while it grows. Sizes of 0 or above
// kMediaStreamMaxFrameBytes are written as given, but parse refuses them.
void MediaStreamAppendFrame(std::vector<uint8_t>* out, const uint8_t* frame, uint32_t size) {
  Put32(out, size);
  out->insert(out->end(), frame, frame + size);
}

bool MediaStreamParseHeader(const uint8_t* bytes, size_t size, MediaStreamHeader* header, size_t* headerSize,
                            std::string* error, size_t* errorOffset) {
  auto fail = [&](size_t offset, const char* reason) {
    *errorOffset = offset;
    *error = reason;
    return false;
  };
  // Has to come first: the checks below read up to byte 31 without looking at the size again.
  if (size < kMediaStreamHeaderSize) return fail(size, "too short for a stream header");
  if (Get32(bytes) != kMediaStreamMagic) return fail(0, "not a mediahost stream");
  if (bytes[4] != 0 || bytes[5] != 1) return fail(4, "unknown stream version");
  // A longer header is accepted and its extra bytes are skipped, as frames start at the declared
  // size.
  const size_t declared = size_t(bytes[6]) << 8 | bytes[7];
  if (declared < kMediaStreamHeaderSize || declared > size) return fail(6, "bad header size");
  MediaStreamHeader h;
  h.codecType = Get32(bytes + 8);
  // Kept unsigned until checked, so a value with the top bit set fails the maximum instead of
  // turning negative.
  const uint32_t width = Get32(bytes + 12), height = Get32(bytes + 16);
  if (width == 0 || height == 0 || width > uint32_t(kMediaStreamMaxDimension) ||
      height > uint32_t(kMediaStreamMaxDimension))
    return fail(12, "picture size out of range");
  h.width = int32_t(width);
  h.height = int32_t(height);
  if (bytes[20] > 2) return fail(20, "unknown field mode");
  h.fieldMode = bytes[20];
  h.rateNumerator = Get32(bytes + 24);
  h.rateDenominator = Get32(bytes + 28);
  if (h.rateNumerator == 0 || h.rateDenominator == 0) return fail(24, "bad frame rate");
  *header = h;
  *headerSize = declared;
  return true;
}

bool MediaStreamReader::parse(const uint8_t* bytes, size_t size) {
  frames.clear();
  auto fail = [&](size_t offset, const char* reason) {
    errorOffset = offset;
    error = reason;
    return false;
  };
  size_t headerSize = 0;
  if (!MediaStreamParseHeader(bytes, size, &header, &headerSize, &error, &errorOffset)) return false;
  // Ending exactly at the header is a success with no frames.
  for (size_t at = headerSize; at < size;) {
    if (size - at < 4) return fail(at, "truncated frame length");
    const uint32_t length = Get32(bytes + at);
    if (length == 0 || length > kMediaStreamMaxFrameBytes) return fail(at, "frame length out of range");
    // Subtracting cannot wrap, as at least 4 bytes are known to remain, while adding to `at` could
    // overflow. Frames found before a failure stay in the list.
    if (length > size - at - 4) return fail(at, "frame runs past the end of the file");
    frames.push_back({at + 4, length});
    at += 4 + size_t(length);
  }
  return true;
}
