// The Codexa encoder plug-in for the Corlen profiles the suite encodes.
#pragma once

#include <cstdint>

#include "corlen/encoder/CorEncoder.h"
#include "video_plugin_base/VideoPluginClass.h"

// Declares the encoder that the host drives through the overridden calls: properties and a session
// are set up first, then source images come in one at a time with their timing. Settings and the
// encoder pointer live in public fields that last between calls, and encodeParams, being const,
// works out one frame's parameters from its arguments without changing that state.
class CorVideoEncoder : public VideoEncoderBase<CorVideoEncoder> {
 public:
  static constexpr const char* kClassName = "CorlenVideoEncoder";

  explicit CorVideoEncoder(FourCharCode codecType);
  ~CorVideoEncoder() override;

  OSStatus copyProperty(BFStringRef key, BFAllocatorRef allocator, BFTypeRef* valueOut) override;
  OSStatus setProperty(BFStringRef key, BFTypeRef value) override;
  OSStatus startSession(CWEncoderSessionRef session, QZVideoDimensions dimensions,
                        BFAllocatorRef blockAllocator) override;
  OSStatus encodeFrame(CWEncoderFrameRef frame, PWImageBufferRef imageBuffer, QZTime presentationTime,
                       QZTime duration, BFDictionaryRef frameProperties, uint32_t* infoFlags) override;

  // The encoder's per-frame parameters for a source pixel format and the
  // current properties (maximum and target sizes included).
  CorEncodeParams encodeParams(uint32_t sourceFormat, int32_t maxFrameBytes) const;

  CorEncoder* encoder = nullptr;
  uint8_t useBaseDescription = 1;
  uint8_t preserveAlpha = 1;
  int32_t alphaMode = 0;
  uint8_t alphaDescriptionStale = 1;
  // Starts null with alphaDescriptionStale at 1, so a new object holds no description and has the
  // flag already raised.
  QZFormatDescriptionRef alphaDescription = nullptr;

 private:
  // Takes neither the frame properties nor the info flags, so whatever depends on them is left to
  // the caller.
  OSStatus encodeInto(PWImageBufferRef image, QZTime presentationTime, QZTime duration,
                      QZBlockBufferRef* block, QZBlockBufferRef* reference, QZSampleBufferRef* sample);
};

using CorVideoEncoderClass = VideoEncoderClassRecords<CorVideoEncoder>;

extern "C" OSStatus CorVideoEncoder_CreateInstance(FourCharCode codecType, BFAllocatorRef allocator,
                                                   CWVideoEncoderRef* encoderOut);

extern const BFStringRef kCWCodecPropertyKey_PreserveAlphaChannel;
extern const BFStringRef kCWCodecPropertyKey_AlphaMode;
