/*
 * Reads compressed frames as a chain of byte pieces and decides whether a frame header can be
 * used. The position methods hide the piece boundaries, so the header parser can address fields by
 * plain offsets and reads zeros past the end instead of failing. CorFrameProblem builds on both:
 * it wraps one buffer as a single piece, finds which header layout it has, parses it and compares
 * the result with what the stream declares. The remaining functions are pure arithmetic or table
 * lookups on header values.
 */
#include "corlen/common/CorFrameFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

CorDataPosition CorDataPosition::start(const CorDataSegment* first) {
  CorDataPosition pos;
  if (first) {
    pos.ptr = first->data;
    // A piece with null data counts as empty whatever its length says; the other chain walks treat
    // it the same way.
    pos.left = first->data ? first->length : 0;
    pos.next = first->next;
  }
  pos.skipEmpty();
  return pos;
}

// Restores the invariant the other methods rely on: ptr is non-null exactly when left is above 0.
// Without it, advance and copyTo would loop forever on steps of 0 bytes at an empty piece.
void CorDataPosition::skipEmpty() {
  while (left == 0 && next) {
    ptr = next->data;
    left = next->data ? next->length : 0;
    next = next->next;
  }
  if (left == 0) ptr = nullptr;
}

uint64_t CorDataPosition::remaining() const {
  uint64_t total = left;
  for (const CorDataSegment* s = next; s; s = s->next) {
    if (s->data) total += s->length;
  }
  return total;
}

// Walks the chain from the current piece without moving the position, so the cost grows with the
// number of pieces crossed.
uint8_t CorDataPosition::byteAt(uint64_t offset) const {
  if (offset < left) return ptr[offset];
  offset -= left;
  for (const CorDataSegment* s = next; s; s = s->next) {
    if (!s->data) continue;
    if (offset < s->length) return s->data[offset];
    offset -= s->length;
  }
  return 0;
}

// Built from single-byte reads, so a value may straddle two pieces, and its part beyond the chain
// reads as 0.
uint32_t CorDataPosition::be16At(uint64_t offset) const {
  return (uint32_t(byteAt(offset)) << 8) | byteAt(offset + 1);
}

uint32_t CorDataPosition::be32At(uint64_t offset) const {
  return (be16At(offset) << 16) | be16At(offset + 2);
}

void CorDataPosition::advance(uint64_t n) {
  while (n > 0 && ptr) {
    const uint64_t step = std::min(n, left);
    ptr += step;
    left -= step;
    n -= step;
    skipEmpty();
  }
}

void CorDataPosition::copyTo(uint8_t* out, uint64_t n) const {
  // Works on a copy, so the caller's position stays where it is.
  CorDataPosition pos = *this;
  while (n > 0 && pos.ptr) {
    const uint64_t step = std::min(n, pos.left);
    std::memcpy(out, pos.ptr, step);
    out += step;
    n -= step;
    pos.advance(step);
  }
  if (n > 0) std::memset(out, 0, n);
}

namespace {
// Indexed by the 4-bit code in the frame header; the order is part of the format. Entry 0 stands
// for none, and entry 7 is 32-bit ARGB, whose type is a number and not four characters.
constexpr uint32_t kSourceFormats[16] = {0,
                                         CorFourCC("2vuy"),
                                         CorFourCC("v210"),
                                         CorFourCC("v216"),
                                         CorFourCC("r408"),
                                         CorFourCC("v408"),
                                         CorFourCC("r4fl"),
                                         32,
                                         CorFourCC("BGRA"),
                                         CorFourCC("n302"),
                                         CorFourCC("b64a"),
                                         CorFourCC("R10k"),
                                         CorFourCC("l302"),
                                         CorFourCC("y408"),
                                         CorFourCC("y416"),
                                         CorFourCC("r210")};
}

uint32_t CorSourceFormatFromCode(uint32_t code) { return code < 16 ? kSourceFormats[code] : 0; }

uint32_t CorSourceFormatCode(uint32_t pixelFormat) {
  if (pixelFormat == 0) return 0;
  if (pixelFormat == CorFourCC("yuvs")) return 1;
  for (uint32_t code = 1; code < 16; ++code) {
    if (kSourceFormats[code] == pixelFormat) return code;
  }
  return 0;
}

bool CorIsSecondHeaderLayout(const CorDataPosition& frame) {
  return frame.byteAt(4) == 1 && frame.byteAt(5) == 18;
}

// Clears the whole output first, so fields that a layout does not carry, such as the alpha type
// and matrices of the second layout, come out as 0.
int32_t CorParseFrameHeader(const CorDataPosition& h, CorFrameHeader* out) {
  std::memset(out, 0, sizeof(*out));
  if (CorIsSecondHeaderLayout(h)) {
    out->headerSize = h.byteAt(5) + 6;
    out->width = int32_t(h.be16At(6));
    out->height = int32_t(h.be16At(8));
    const uint8_t field = h.byteAt(16);
    // Zero in the top two bits means progressive; otherwise the low four bits choose the order.
    // For example, 0x4E has top bits 1 and low bits 14, giving 2, while 0x80 gives 1.
    out->fieldMode = (field >> 6) == 0 ? 0 : ((field & 15) == 14 ? 2 : 1);
    out->chromaFormat = h.byteAt(17) >> 6;
    out->colourPrimaries = h.byteAt(18);
    out->transferFunction = h.byteAt(19);
    out->yCbCrMatrix = h.byteAt(20);
    return out->headerSize;
  }
  const int32_t headerSize = int32_t(h.be16At(0));
  // The fixed fields reach up to byte 19, so a header shorter than 20 bytes is refused.
  if (headerSize < 20 || h.byteAt(3) > 1) return 0;
  out->headerSize = headerSize;
  out->width = int32_t(h.be16At(8));
  out->height = int32_t(h.be16At(10));
  out->chromaFormat = h.byteAt(12) >> 6;
  // Byte 12 packs two fields: 0x84 gives chroma format 2 (4:2:2) and field mode 1. Mode 3 can come
  // out too and is passed on unchanged.
  out->fieldMode = (h.byteAt(12) >> 2) & 3;
  out->colourPrimaries = h.byteAt(14);
  out->transferFunction = h.byteAt(15);
  out->yCbCrMatrix = h.byteAt(16);
  out->sourcePixelFormat = CorSourceFormatFromCode(h.byteAt(17) >> 4);
  out->alphaType = h.byteAt(17) & 15;
  out->hasLumaMatrix = (h.byteAt(19) >> 1) & 1;
  out->hasChromaMatrix = h.byteAt(19) & 1;
  // The matrices follow the fixed fields with no gap for an absent one: chroma starts at byte 84
  // after a luma matrix, otherwise at byte 20. With both, they end at byte 148.
  uint64_t offset = 20;
  if (out->hasLumaMatrix) {
    for (int k = 0; k < 64; ++k) out->lumaMatrix[k] = h.byteAt(offset + k);
    offset += 64;
  }
  if (out->hasChromaMatrix) {
    for (int k = 0; k < 64; ++k) out->chromaMatrix[k] = h.byteAt(offset + k);
  }
  return headerSize;
}

int32_t CorSlicesPerRow(int32_t mbWidth, uint32_t log2SliceWidth) {
  if (mbWidth <= 0) return 0;
  const uint32_t remainder = uint32_t(mbWidth) & ((1u << log2SliceWidth) - 1);
  // With 45 macroblocks and slices of 8, there are 5 full slices and a remainder of 5 (binary
  // 101), which adds slices of 4 and 1: 7 in all.
  return (mbWidth >> log2SliceWidth) + std::popcount(remainder);
}

int32_t CorQuantScale(int32_t quantIndex) {
  int32_t q = std::clamp(quantIndex, 1, 224);
  // The two branches meet at 128; from there each index step adds 4, so 129 gives 132 and 224
  // gives 512.
  return q <= 128 ? q : 4 * q - 384;
}

namespace {

std::string FieldModeText(int32_t fieldMode) {
  switch (fieldMode) {
    case 0: return "progressive";
    case 1: return "top field first";
    case 2: return "bottom field first";
    default: return "field mode " + std::to_string(fieldMode);
  }
}

}  // namespace

std::string CorFrameProblem(const uint8_t* frame, size_t size, const CorStreamFormat& stream) {
  const int32_t width = stream.width, height = stream.height;
  const CorDataSegment segment{frame, size, nullptr};
  const CorDataPosition start = CorDataPosition::start(&segment);
  CorDataPosition at = start;
  uint64_t headerStart = 0;
  if (!CorIsSecondHeaderLayout(start)) {
    // In the first layout the header starts after 8 bytes; in the second it starts at frame byte
    // 0.
    at.advance(8);
    headerStart = 8;
  }
  CorFrameHeader header;
  const int32_t headerSize = CorParseFrameHeader(at, &header);
  // Parsing before this size check is possible because reads past the buffer give 0; the check
  // then refuses a header that runs past the end.
  if (headerSize == 0 || size < 8 || headerStart + uint64_t(headerSize) > size)
    return "not a Corlen frame (its header cannot be read)";
  if (header.width != width || header.height != height)
    return "its header gives " + std::to_string(header.width) + "x" + std::to_string(header.height) +
           ", the stream " + std::to_string(width) + "x" + std::to_string(height);
  if (CorIs422Profile(stream.codecType) && header.chromaFormat != 2)
    return "its header gives " +
           (header.chromaFormat == 3 ? std::string("4:4:4")
                                     : "chroma format " + std::to_string(header.chromaFormat)) +
           ", the stream a 4:2:2 profile";
  // The 4:2:2 profiles code no alpha: a decoder would look for alpha data in
  // every slice and skip them all.
  if (CorIs422Profile(stream.codecType) && header.alphaType != 0)
    return "its header gives an alpha channel (type " + std::to_string(header.alphaType) +
           "), the stream a 4:2:2 profile";
  if (header.fieldMode != stream.fieldMode)
    return "its header gives " + FieldModeText(header.fieldMode) + ", the stream " +
           FieldModeText(stream.fieldMode);
  // Every picture has a header of at least 8 bytes and a slice table of two
  // bytes a slice, with slices of at most 8 macroblocks.
  const uint64_t mbWidth = (uint64_t(header.width) + 15) / 16;
  // Rounding up gives the fewest slices a row can have, so the total is a lower bound and does not
  // refuse a frame that uses more, smaller slices.
  const uint64_t slicesPerRow = (mbWidth + 7) / 8;
  const bool interlaced = header.fieldMode == 1 || header.fieldMode == 2;
  uint64_t needed = headerStart + uint64_t(headerSize);
  // With an odd height the first field gets the extra line. For 1920x1080 progressive, 15 slices
  // by 68 rows need 8 + 2040 = 2048 bytes on top of the headers.
  const int64_t pictureRows[2] = {interlaced ? (header.height + 1) / 2 : header.height, header.height / 2};
  for (int p = 0; p < (interlaced ? 2 : 1); ++p)
    needed += 8 + 2 * slicesPerRow * ((uint64_t(pictureRows[p]) + 15) / 16);
  if (size < needed)
    return std::to_string(size) + " bytes cannot hold a " + std::to_string(width) + "x" +
           std::to_string(height) + " picture (its slice tables alone take " + std::to_string(needed) + ")";
  return "";
}
