// The Codexa decoder plug-in for the six Corlen codec types.
#pragma once

#include <cstdint>
#include <vector>

#include "corlen/decoder/CorDecoder.h"
#include "video_plugin_base/VideoPluginClass.h"

class CorVideoDecoder : public VideoDecoderBase<CorVideoDecoder> {
 public:
  static constexpr const char* kClassName = "CorlenVideoDecoder";

  explicit CorVideoDecoder(FourCharCode codecType);
  ~CorVideoDecoder() override;

  OSStatus setProperty(BFStringRef key, BFTypeRef value) override;
  OSStatus startSession(CWDecoderSessionRef session, QZVideoFormatDescriptionRef description) override;
  OSStatus decodeFrame(CWDecoderFrameRef frame, QZSampleBufferRef sampleBuffer, uint32_t decodeFlags,
                       uint32_t* infoFlags) override;
  void chooseReducedResolution() override;
  OSStatus setDestinationPixelBufferAttributes(uint32_t pixelFormat) override;
  BFArrayRef copyPixelFormatsByQuality() override;
  BFArrayRef copyPixelFormatsByPerformance() override;
  BFArrayRef copyPixelFormatsWithReducedResolution() override;

  // The output size a decode mode gives for the coded size.
  void setModeAndOutputSize(int32_t mode);

  CorDecoder* decoder = nullptr;
  int32_t decodeMode = 1;
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  int32_t requestedWidth = 0;
  CorUpscaleRoutine upscaler = nullptr;
  uint8_t* scratch = nullptr;
  uint32_t scratchCapacity = 0;
  // The current sample's segments; kept so that frames reuse its storage.
  std::vector<CorDataSegment> segments;

 private:
  bool is4444() const;
};

using CorVideoDecoderClass = VideoDecoderClassRecords<CorVideoDecoder>;

// The chain of a sample's bytes: one segment per contiguous extent of the block
// buffer, pointing into it (no copy); 0 or the block buffer's status.
OSStatus CorBuildSegmentChain(QZBlockBufferRef data, size_t size, std::vector<CorDataSegment>* chain);

// The factory the deliverable exports.
extern "C" OSStatus CorVideoDecoder_CreateInstance(FourCharCode codecType, BFAllocatorRef allocator,
                                                   CWVideoDecoderRef* decoderOut);

// Attachment key set on buffers whose alpha is fully opaque (or absent).
extern const BFStringRef kQZSampleBufferAlphaIsFullyOpaque;
