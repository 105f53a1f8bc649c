// The host side of Codexa: makes a plug-in through its exported factory and
// drives it through its class records as the framework would, recording every
// frame the plug-in emits. Used by the tests and by mediahost.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/codexa/Codexa.h"

struct CWDecodedFrame {
  CWDecoderFrameRef frame;
  OSStatus status;
  uint32_t infoFlags;
  PWPixelBufferRef buffer;  // retained by the host; null when none was emitted
};

struct CWEncodedFrame {
  CWEncoderFrameRef frame;
  OSStatus status;
  uint32_t infoFlags;
  QZSampleBufferRef sample;  // retained by the host; null when none was emitted
};

// Calls shared by both hosts: the base class record of a framework object.
class CWPluginHost {
 public:
  CWPluginHost(const CWPluginHost&) = delete;
  CWPluginHost& operator=(const CWPluginHost&) = delete;

  QZBaseObjectRef object() const { return object_; }
  OSStatus copyProperty(BFStringRef key, BFTypeRef* valueOut, BFAllocatorRef allocator = kBFAllocatorDefault);
  OSStatus setProperty(BFStringRef key, BFTypeRef value);
  OSStatus invalidate();
  // Runs the finalize callback (the object itself stays until the host is destroyed).
  void finalize();
  BFStringRef copyDebugDescription();

 protected:
  CWPluginHost() = default;
  ~CWPluginHost();
  const QZBaseObjectClass* baseClass() const;
  // Invalidates, finalizes and releases the object (once).
  void dispose();
  QZBaseObjectRef object_ = nullptr;
  CWFrame* nextFrame();

 private:
  uintptr_t frameCounter_ = 0;
};

class CWDecoderHost : public CWPluginHost {
 public:
  CWDecoderHost();
  ~CWDecoderHost();

  // Calls the factory; the status it answered.
  OSStatus create(CWVideoDecoderFactory factory, FourCharCode codecType,
                  BFAllocatorRef allocator = kBFAllocatorDefault);
  CWVideoDecoderRef decoder() const { return reinterpret_cast<CWVideoDecoderRef>(object_); }
  CWDecoderSessionRef session() const { return session_; }

  // What the host asks for (retained; null for no request).
  void setDestinationAttributes(BFDictionaryRef attributes);
  void setRowPolicy(PWRowPolicy policy);
  // The pool's next `successes` buffers are made, the one after fails.
  void injectPoolFailure(int32_t successes);
  // The attributes the plug-in set last (borrowed).
  BFDictionaryRef pixelBufferAttributes() const;

  OSStatus startSession(QZVideoFormatDescriptionRef description);
  // Calls decode frame for a new frame token; *infoFlags (in and out) when given.
  OSStatus decodeFrame(QZSampleBufferRef sample, uint32_t decodeFlags = 0, uint32_t* infoFlags = nullptr);
  // Calls the callbacks with exactly these arguments (for argument checks).
  OSStatus decodeFrameRaw(CWVideoDecoderRef decoder, CWDecoderFrameRef frame, QZSampleBufferRef sample,
                          uint32_t* infoFlags);
  OSStatus startSessionRaw(CWVideoDecoderRef decoder, CWDecoderSessionRef session,
                           QZVideoFormatDescriptionRef description);
  OSStatus copySupportedPropertyDictionary(BFDictionaryRef* dictionaryOut);
  OSStatus copySupportedPropertyDictionaryRaw(CWVideoDecoderRef decoder, BFDictionaryRef* dictionaryOut);
  bool canAcceptFormatDescription(QZFormatDescriptionRef description);

  const std::vector<CWDecodedFrame>& frames() const;
  void clearFrames();

 private:
  const CWVideoDecoderClass* decoderClass() const;
  CWDecoderSessionRef session_ = nullptr;
};

class CWEncoderHost : public CWPluginHost {
 public:
  CWEncoderHost();
  ~CWEncoderHost();

  OSStatus create(CWVideoEncoderFactory factory, FourCharCode codecType,
                  BFAllocatorRef allocator = kBFAllocatorDefault);
  CWVideoEncoderRef encoder() const { return reinterpret_cast<CWVideoEncoderRef>(object_); }
  CWEncoderSessionRef session() const { return session_; }

  OSStatus startSession(int32_t width, int32_t height, BFAllocatorRef blockAllocator = nullptr);
  OSStatus startSessionRaw(CWVideoEncoderRef encoder, CWEncoderSessionRef session,
                           QZVideoDimensions dimensions, BFAllocatorRef blockAllocator);
  OSStatus encodeFrame(PWImageBufferRef image, QZTime presentationTime, QZTime duration,
                       BFDictionaryRef frameProperties = nullptr, uint32_t* infoFlags = nullptr);
  OSStatus encodeFrameRaw(CWVideoEncoderRef encoder, CWEncoderFrameRef frame, PWImageBufferRef image);
  OSStatus completeFrames(QZTime until);
  OSStatus copySupportedPropertyDictionary(BFDictionaryRef* dictionaryOut);

  // The source attributes the plug-in set last (borrowed).
  BFDictionaryRef sourcePixelBufferAttributes() const;
  const std::vector<CWEncodedFrame>& frames() const;
  void clearFrames();
  // The next format description the session makes fails (one shot).
  void injectDescriptionFailure();

 private:
  const CWVideoEncoderClass* encoderClass() const;
  CWEncoderSessionRef session_ = nullptr;
};
