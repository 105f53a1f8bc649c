// Halvern compression sessions: a session compresses pixel buffers of one
// size into encoded frames of one codec type and hands each encoded frame to
// its output callback. The compressors behind the sessions are fakes kept in
// a process-wide registry keyed by codec type; each is deterministic (a copy
// of the picture, or a short checksum record) and can be told to deliver on
// its own thread, to deliver in a long-GOP decode order, or to fail.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/basefold/Basefold.h"
#include "platform/pixwell/Pixwell.h"
#include "platform/servel/Servel.h"

// No compressor is registered for the codec type.
constexpr OSStatus kTRQNoCodecErr = -8961;
constexpr OSStatus kTRQParamErr = -50;
// The session was released with frames still pending; they are dropped.
constexpr OSStatus kTRQSessionInvalidatedErr = -8973;

using TRQTimeValue64 = int64_t;
using TRQTimeScale = int32_t;

// Valid-time flags of an encode call.
constexpr uint32_t kTRQValidTime_DisplayTimeStampIsValid = 1;
constexpr uint32_t kTRQValidTime_DisplayDurationIsValid = 2;

// Flags of the source-tracking callback.
constexpr uint32_t kTRQSourceTracking_LastCall = 1;
constexpr uint32_t kTRQSourceTracking_ReleasedPixelBuffer = 2;
constexpr uint32_t kTRQSourceTracking_FrameWasEncoded = 4;
constexpr uint32_t kTRQSourceTracking_FrameWasDropped = 8;

struct TRQCompressionSessionOptions;
struct TRQCompressionSession;
struct TRQEncodedFrame;
using TRQCompressionSessionOptionsRef = TRQCompressionSessionOptions*;
using TRQCompressionSessionRef = TRQCompressionSession*;
using TRQEncodedFrameRef = const TRQEncodedFrame*;

// Called once per submitted frame: with status 0 and the frame, or with a
// failure status and a null frame. The frame is valid during the call only.
using TRQEncodedFrameOutputCallback = OSStatus (*)(void* encodedFrameOutputRefCon,
                                                   TRQCompressionSessionRef session, OSStatus status,
                                                   TRQEncodedFrameRef frame, void* reserved);
struct TRQEncodedFrameOutputRecord {
  TRQEncodedFrameOutputCallback encodedFrameOutputCallback = nullptr;
  void* encodedFrameOutputRefCon = nullptr;
};

// Called once per accepted frame, after the session has dropped its own
// reference to the pixel buffer (kTRQSourceTracking_ReleasedPixelBuffer).
using TRQSourceTrackingCallback = void (*)(void* sourceTrackingRefCon, uint32_t sourceTrackingFlags,
                                           void* reserved);
struct TRQSourceTrackingCallbackRecord {
  TRQSourceTrackingCallback sourceTrackingCallback = nullptr;
  void* sourceTrackingRefCon = nullptr;
};

// --- Options -----------------------------------------------------------------
OSStatus TRQCompressionSessionOptionsCreate(BFAllocatorRef allocator,
                                            TRQCompressionSessionOptionsRef* optionsOut);
OSStatus TRQCompressionSessionOptionsSetAllowFrameTimeChanges(TRQCompressionSessionOptionsRef options,
                                                              bool allow);
OSStatus TRQCompressionSessionOptionsSetDurationsNeeded(TRQCompressionSessionOptionsRef options, bool needed);
// Properties are kept by class and id; ('icso', 'qual') takes a 4-byte quality.
OSStatus TRQCompressionSessionOptionsSetProperty(TRQCompressionSessionOptionsRef options,
                                                 OSType propertyClass, OSType propertyID, uint32_t valueSize,
                                                 const void* value);
void TRQCompressionSessionOptionsRelease(TRQCompressionSessionOptionsRef options);

// --- Sessions ----------------------------------------------------------------
// kTRQNoCodecErr when no compressor serves codecType; kTRQParamErr for a
// size of 0 or less, a time scale of 0 or less, or a missing callback.
OSStatus TRQCompressionSessionCreate(BFAllocatorRef allocator, int32_t width, int32_t height,
                                     OSType codecType, TRQTimeScale timeScale,
                                     TRQCompressionSessionOptionsRef options,
                                     BFDictionaryRef sourcePixelBufferAttributes,
                                     const TRQEncodedFrameOutputRecord* outputRecord,
                                     TRQCompressionSessionRef* sessionOut);
// Takes a reference to the pixel buffer until the frame is compressed. On a
// non-zero status the frame is not accepted: no callback of either kind runs
// for it and the buffer stays the caller's.
OSStatus TRQCompressionSessionEncodeFrame(TRQCompressionSessionRef session, PWPixelBufferRef pixelBuffer,
                                          TRQTimeValue64 displayTimeStamp, TRQTimeValue64 displayDuration,
                                          uint32_t validTimeFlags, void* frameOptions,
                                          const TRQSourceTrackingCallbackRecord* sourceTrackingCallback,
                                          void* sourceFrameRefCon);
// With completeAllFrames, every pending frame reaches the output callback
// before the call returns (the time stamps are then not used).
OSStatus TRQCompressionSessionCompleteFrames(TRQCompressionSessionRef session, bool completeAllFrames,
                                             TRQTimeValue64 completeUntilDisplayTimeStamp,
                                             TRQTimeValue64 nextDisplayTimeStamp);
// Frames still pending are dropped without an output callback (their source
// tracking still runs, so the pixel buffers are released); a delivery thread
// is joined before the call returns. Null is ignored.
void TRQCompressionSessionRelease(TRQCompressionSessionRef session);

const uint8_t* TRQEncodedFrameGetDataPtr(TRQEncodedFrameRef frame);
uint32_t TRQEncodedFrameGetDataSize(TRQEncodedFrameRef frame);
TRQTimeValue64 TRQEncodedFrameGetDecodeTimeStamp(TRQEncodedFrameRef frame);
TRQTimeValue64 TRQEncodedFrameGetDisplayTimeStamp(TRQEncodedFrameRef frame);

// --- The fake compressors ------------------------------------------------------
struct TRQFakeCompressor {
  enum Output {
    kCopy,      // the picture's rows without padding: PWPixelFormatRowBytes(format, width) x height bytes
    kChecksum,  // 12 bytes: display time stamp (8, big-endian), FNV-1a of the copy (4, big-endian)
  };
  Output output = kCopy;
  // Deliver from one thread of the session's own instead of inside the encode
  // and complete calls.
  bool deliverOnThread = false;
  // 0 or 1: frames are delivered in display order. G >= 2: like a long-GOP
  // codec, each run of G frames is held and delivered last one first (display
  // 0 1 2 3 4 5 with G = 3 delivers 2 0 1 5 3 4); a partial run is delivered
  // the same way when the frames are completed. Decode time stamps count the
  // deliveries 0, 1, 2, ...
  uint32_t reorderGroup = 0;
  // The encode call of display time stamp failAtFrame returns failStatus (or,
  // with failInDelivery, the frame is accepted and its output callback gets
  // failStatus and no frame). -1: never.
  int64_t failAtFrame = -1;
  bool failInDelivery = false;
  OSStatus failStatus = -8960;
  // What the complete call returns (after delivering what is pending).
  OSStatus completeStatus = 0;
  // Pause before each delivery on the delivery thread.
  uint32_t deliveryDelayMicroseconds = 0;
  // Run at the start of each complete call and of each release.
  std::function<void()> onComplete;
  std::function<void()> onRelease;
};

// Registers (or replaces) the fake compressor that serves codecType.
void TRQRegisterFakeCompressor(OSType codecType, TRQFakeCompressor compressor);
void TRQUnregisterFakeCompressor(OSType codecType);

// What the sessions did, over the process (for tests).
struct TRQCompressionSessionCounts {
  int64_t created = 0;
  int64_t released = 0;
  int64_t live = 0;  // created, not yet released
  int64_t framesAccepted = 0;
  int64_t framesDelivered = 0;
  int64_t completeCalls = 0;
};
TRQCompressionSessionCounts TRQCompressionSessionGetCounts();

// What the last successful create was given.
struct TRQCompressionSessionDescription {
  int32_t width = 0;
  int32_t height = 0;
  OSType codecType = 0;
  TRQTimeScale timeScale = 0;
  bool allowFrameTimeChanges = false;
  bool durationsNeeded = false;
  int64_t quality = -1;  // ('icso', 'qual'), -1 when not set
};
TRQCompressionSessionDescription TRQCompressionSessionDescribeLast();
