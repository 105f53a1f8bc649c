// Fuzz target: the AVC-Intra decoder plug-in driven through the Codexa host
// with arbitrary access units: the codec type (and with it the coded size),
// the destination format, a reduced size or a 4:3 wider request, and the
// sample's pieces chosen by the input's first bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "AvciPluginFuzzer.h"
#include "avci_decoder/plugin/AVCIVideoDecoder.h"
#include "platform/codexa/CodexaHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AvciPluginPrefix p;
  if (size < sizeof(p)) return 0;
  std::memcpy(&p, data, sizeof(p));
  data += sizeof(p);
  size -= sizeof(p);
  const AvciPluginSession& s = kAvciPluginSessions[p.codec % kAvciPluginSessionCount];
  const uint32_t codec = avci::FourCC(s.type[0], s.type[1], s.type[2], s.type[3]);
  const uint32_t format = kAvciPluginFormats[p.format % kAvciPluginFormatCount];
  const int mode = p.mode % 5;

  CWDecoderHost host;
  if (host.create(AVCIVideoDecoder_CreateInstance, codec) != 0) return 0;
  BFMutableDictionaryRef want = BFDictionaryCreateMutable(nullptr, 0);
  if (format) BFDictionarySetSInt32(want, kPWPixelBufferPixelFormatTypeKey, int32_t(format));
  if (mode == 2 || mode == 3) BFDictionarySetSInt32(want, kPWPixelBufferWidthKey, s.width * 4 / 3);
  host.setDestinationAttributes(want);
  BFRelease(want);
  BFMutableDictionaryRef extensions = BFDictionaryCreateMutable(nullptr, 0);
  if (s.interlaced) BFDictionarySetSInt32(extensions, kPWImageBufferFieldCountKey, 2);
  QZVideoFormatDescriptionRef description = nullptr;
  QZVideoFormatDescriptionCreate(nullptr, codec, s.width, s.height, extensions, &description);
  BFRelease(extensions);
  const OSStatus started = host.startSession(description);
  BFRelease(description);
  if (started != 0) return 0;
  if (mode == 1 || mode == 3 || mode == 4) {
    BFMutableDictionaryRef reduced = BFDictionaryCreateMutable(nullptr, 0);
    BFDictionarySetSInt32(reduced, kCWDecompressionResolutionKey_Width,
                          mode == 4 ? s.width / 2 + 1 : s.width / 2);
    BFDictionarySetSInt32(reduced, kCWDecompressionResolutionKey_Height, s.height / 2);
    host.setProperty(kCWDecompressionPropertyKey_ReducedResolutionDecode, reduced);
    BFRelease(reduced);
  }

  QZBlockBufferRef block = nullptr;
  QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
  const size_t pieces = 1 + p.pieces % 4;
  for (size_t i = 0, done = 0; i < pieces; ++i) {
    const size_t end = i + 1 == pieces ? size : std::min(size, done + size / pieces);
    if (end > done) QZBlockBufferAppendBytes(block, data + done, end - done);
    done = std::max(done, end);
  }
  QZSampleBufferRef sample = nullptr;
  QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, 1, 0, nullptr, 1, &size, &sample);
  BFRelease(block);
  uint32_t flags = 0;
  const OSStatus status = host.decodeFrame(sample, 0, &flags);
  BFRelease(sample);
  // Every call emits exactly one frame, a failed one flagged, a decoded one
  // with its buffer.
  if (host.frames().size() != 1) __builtin_trap();
  if ((status != 0) != ((flags & kCWDecoderInfo_FrameDropped) != 0)) __builtin_trap();
  if (status == 0 && host.frames()[0].buffer == nullptr) __builtin_trap();
  host.clearFrames();
  return 0;
}
