// Fuzz target: the Corlen decoder plug-in driven through the Codexa host with
// arbitrary frames: the sample buffer in pieces, a session size that may
// differ from the frame's, destinations whose rows need the padded-width copy,
// field modes, reduced sizes and the upscaler's wider requests.
#include <cstdint>
#include <vector>

#include "CorGlueFuzzer.h"
#include "corlen/common/CorFrameFormat.h"
#include "corlen/plugin/CorVideoDecoder.h"
#include "platform/codexa/CodexaHost.h"

// Turns one input into a complete decoder session and checks what the host receives from it. The
// prefix picks the codec, size, destination and field or size request, and the bytes after it
// serve twice: their header supplies fallback dimensions, then they become the sample to decode.
// Destination attributes are set before the session starts, and field or reduced-size properties
// after it. A refused codec or session ends the run quietly, while a wrong frame count or a
// success without a buffer traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorGluePrefix p;
  // The split moves data and size past the prefix, so the second test rejects an input that has a
  // prefix but no frame bytes.
  if (!CorGlueSplit(data, size, &p) || size == 0) return 0;
  CorDataSegment whole{data, size, nullptr};
  CorDataPosition at = CorDataPosition::start(&whole);
  // In the first layout the header starts 8 bytes into the frame, in the second at its beginning.
  if (!CorIsSecondHeaderLayout(at)) at.advance(8);
  CorFrameHeader header{};
  // The parse result is ignored on purpose of the fallback only: a dimension left at zero is
  // clamped to 1 below.
  CorParseFrameHeader(at, &header);
  // A prefix width that isn't a multiple of 512 wins over the header's. With a prefix width of 0,
  // a header width of 1920 is clamped to 511, the largest value the prefix itself can give.
  const int32_t width = CorGlueDimension(p.width, std::clamp(header.width, 1, 511));
  const int32_t height = CorGlueDimension(p.height, std::clamp(header.height, 1, 511));
  const uint32_t codec = CorGluePick(kCorGlueCodecs, p.codec);

  CWDecoderHost host;
  if (host.create(CorVideoDecoder_CreateInstance, codec) != 0) return 0;
  BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
  BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey,
                        int32_t(CorGluePick(kCorGlueFormats, p.format)));
  // Only the width is widened: a session 90 wide asks for 120 here or 135 in the next case.
  if (p.upscale % 3 == 1) BFDictionarySetSInt32(want, kPWPixelBufferWidthKey, width * 4 / 3);
  if (p.upscale % 3 == 2) BFDictionarySetSInt32(want, kPWPixelBufferWidthKey, width * 3 / 2);
  host.setDestinationAttributes(want);
  BFRelease(want);
  QZVideoFormatDescriptionRef description = nullptr;
  QZVideoFormatDescriptionCreate(nullptr, codec, width, height, nullptr, &description);
  const OSStatus started = host.startSession(description);
  // Released before the status is tested, so the early return doesn't leak it.
  BFRelease(description);
  if (started != 0) return 0;

  // 0 leaves the defaults, 1 to 4 select a field mode and 5 to 9 a reduced size. The results of
  // setProperty aren't examined, so decoding goes ahead even after a refused request.
  const uint8_t ask = p.mode % 10;
  if (ask >= 1 && ask <= 4) {
    const BFStringRef fields[] = {
        kCWDecompressionProperty_FieldMode_TopFieldOnly, kCWDecompressionProperty_FieldMode_BottomFieldOnly,
        kCWDecompressionProperty_FieldMode_SingleField, kCWDecompressionProperty_FieldMode_BothFields};
    host.setProperty(kCWDecompressionPropertyKey_FieldMode, fields[ask - 1]);
  } else if (ask >= 5) {
    // Integer division can yield 0 for tiny sessions, and the last row takes two raw bytes, so
    // zero and sizes above the session's also reach the decoder. For a 40 x 24 session, 7 asks for
    // 20 x 6.
    const int32_t sizes[5][2] = {{width, height / 2},
                                 {width / 2, height / 2},
                                 {width / 2, height / 4},
                                 {width / 4, height / 4},
                                 {p.spare[0], p.spare[1]}};
    BFMutableDictionaryRef reduced = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(reduced, kCWDecompressionResolutionKey_Width, sizes[ask - 5][0]);
    BFDictionarySetSInt32(reduced, kCWDecompressionResolutionKey_Height, sizes[ask - 5][1]);
    host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, reduced);
    BFRelease(reduced);
  }

  // The sample's bytes in up to four extents of the block buffer.
  QZBlockBufferRef block = nullptr;
  QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
  const size_t pieces = 1 + p.pieces % 4;
  size_t done = 0;
  for (size_t i = 0; i < pieces; ++i) {
    // Adding i makes the extents uneven, and the last one takes whatever is left. Ten bytes in 4
    // pieces are split 2, 3, 4 and 1.
    const size_t end = i + 1 == pieces ? size : std::min(size, done + size / pieces + i);
    // With fewer bytes than pieces some ranges are empty, and those are not appended.
    if (end > done) QZBlockBufferAppendBytes(block, data + done, end - done);
    done = std::max(done, end);
  }
  QZSampleBufferRef sample = nullptr;
  QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, 1, 0, nullptr, 1, &size, &sample);
  BFRelease(block);
  const OSStatus status = host.decodeFrame(sample);
  BFRelease(sample);
  // Every call emits exactly one frame, with a buffer when it succeeded.
  if (host.frames().size() != 1 || (status == 0 && host.frames()[0].buffer == nullptr)) __builtin_trap();
  host.clearFrames();
  return 0;
}
