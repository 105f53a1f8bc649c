// The Codexa decoder plug-in for AVC-Intra: the codec types and the coded size
// and scan each implies, the destination pixel formats by group, quarter-size
// output, the anamorphic 4:3 widening, the decoder core's session set-up and
// the road from one sample to one emitted pixel buffer.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciFrameDecoder.h"
#include "video_plugin_base/VideoPluginClass.h"

class AVCIVideoDecoder : public VideoDecoderBase<AVCIVideoDecoder> {
 public:
  static constexpr const char* kClassName = "AVCIVideoDecoder";

  explicit AVCIVideoDecoder(FourCharCode codecType);
  ~AVCIVideoDecoder() override;

  OSStatus startSession(CWDecoderSessionRef session, QZVideoFormatDescriptionRef description) override;
  OSStatus decodeFrame(CWDecoderFrameRef frame, QZSampleBufferRef sampleBuffer, uint32_t decodeFlags,
                       uint32_t* infoFlags) override;
  void chooseReducedResolution() override;
  OSStatus setDestinationPixelBufferAttributes(uint32_t pixelFormat) override;
  BFArrayRef copyPixelFormatsByQuality() override;
  BFArrayRef copyPixelFormatsByPerformance() override;
  BFArrayRef copyPixelFormatsWithReducedResolution() override;

  // The coded size and field mode a codec type fixes (0 x 0 and -1 when it
  // fixes none; 4:4:4 types take their size from the format description).
  struct TypeGeometry {
    int32_t codedWidth, codedHeight, fieldMode;
  };
  static TypeGeometry GeometryOf(FourCharCode codecType);

  avci::SliceWorkerSet* sliceWorkers = nullptr;
  avci::DecoderContext decoderContext;
  int32_t scaleMode = 1;  // 1 full size, 3 quarter size
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  int32_t fieldMode = -1;  // 0 progressive, 3 interlaced, -1 from the format description
  avci::Upscaler upscaler = nullptr;
  // What the last frame's decoding found (damaged or loop-filtered slices).
  avci::FrameDecodeReport lastReport;

 private:
  // The session reached its end (slice workers, default sets, output writer).
  bool sessionReady_ = false;
  int32_t sessionFieldMode(QZVideoFormatDescriptionRef description) const;
  OSStatus decodeInto(PWPixelBufferRef buffer, const uint8_t* data, size_t size);
};

using AVCIVideoDecoderClass = VideoDecoderClassRecords<AVCIVideoDecoder>;

// The factory the deliverable exports.
extern "C" OSStatus AVCIVideoDecoder_CreateInstance(FourCharCode codecType, BFAllocatorRef allocator,
                                                    CWVideoDecoderRef* decoderOut);
