// Video transcode: the frames of one segment coded into a segment file (the
// plug-in's own AVC-Intra encoder on the worker pool, or a Halvern
// compression session for every other file type), and the whole job coded
// and merged into the MXF file in one pass.
//
// Whatever way a call ends, its session is completed or dropped and released
// before the segment file is closed or the MXF file finished, the worker pool
// is stopped, the job's frames are given back, and a file the call created
// is removed unless the call succeeded.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "export_transcoder/encode/KXEncodeWorkerPool.h"
#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "export_transcoder/merge/KXSegmentFile.h"
#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/plugin/KXExportTranscode.h"
#include "platform/halvern/HalvernCompressionSession.h"
#include "platform/pixwell/Pixwell.h"

namespace {

// What the session callbacks of one call share with the call.
struct SessionContext {
  KXExportSRV* srv = nullptr;
  KXCacheFileScope* file = nullptr;  // segment file (null on the one-pass path)
  std::mutex mutex;
  int64_t taken = 0;        // frames written or pushed
  int32_t frameStatus = 0;  // the first frame the session failed
  std::string error;        // the first write or push that failed

  void failFrame(int32_t status) {
    std::lock_guard<std::mutex> hold(mutex);
    if (!frameStatus && error.empty()) frameStatus = status;
  }
  void failWith(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex);
    if (!frameStatus && error.empty()) error = text;
  }
  // The context of a delivery, or null when the session delivered a failure
  // (kept for the call to report).
  static SessionContext* delivered(void* refCon, OSStatus status, TRQEncodedFrameRef frame) {
    auto* context = static_cast<SessionContext*>(refCon);
    if (status == 0 && frame) return context;
    context->failFrame(status ? status : kKXFrameNotEncoded);
    return nullptr;
  }
  void countTaken() {
    std::lock_guard<std::mutex> hold(mutex);
    ++taken;
  }
  // Reports the first failure of the callbacks, if any (after the session is gone).
  void reportFailure() {
    if (frameStatus) srv->reportError(KXStatusText(kKXCompressingFrameError, int16_t(frameStatus)));
    if (!error.empty()) srv->reportError(error);
  }
};

// The session of one call; dropped and released when the call ends without
// having released it.
class SessionScope {
 public:
  ~SessionScope() { release(); }
  TRQCompressionSessionRef* place() { return &session_; }
  TRQCompressionSessionRef get() const { return session_; }
  OSStatus complete() { return session_ ? TRQCompressionSessionCompleteFrames(session_, true, 0, 0) : 0; }
  void release() {
    if (session_) TRQCompressionSessionRelease(session_);
    session_ = nullptr;
  }

 private:
  TRQCompressionSessionRef session_ = nullptr;
};

void freeBytesCallback(void*, const void* block) { std::free(const_cast<void*>(block)); }

void releaseSourcePixelBuffer(void* pixelBuffer, uint32_t flags, void*) {
  if (!(flags & kTRQSourceTracking_ReleasedPixelBuffer)) return;
  auto* buffer = static_cast<PWPixelBufferRef>(pixelBuffer);
  PWPixelBufferUnlockBaseAddress(buffer, 0);
  PWPixelBufferRelease(buffer);
}

// The sound read for frame n, taken out of audioForFrames.
std::optional<GDData> TakeFrameSound(KXExportSRV& srv, int64_t n) {
  std::lock_guard<std::mutex> hold(srv.lockEncodeAudio());
  auto found = srv.audioForFrames.find(n);
  if (found == srv.audioForFrames.end()) return std::nullopt;
  std::optional<GDData> sound = std::move(found->second);
  srv.audioForFrames.erase(found);
  return sound;
}

// Segment path: index entry, coded bytes, then the sound pad.
OSStatus encodedFrameOutputCallback(void* refCon, TRQCompressionSessionRef, OSStatus status,
                                    TRQEncodedFrameRef frame, void*) {
  SessionContext* context = SessionContext::delivered(refCon, status, frame);
  if (!context) return 0;
  KXExportSRV& srv = *context->srv;
  const long position = srv.cacheFileHandle ? std::ftell(srv.cacheFileHandle) : -1;
  const uint32_t size = TRQEncodedFrameGetDataSize(frame);
  if (position < 0 || !srv.cacheIndex || !context->file->write(TRQEncodedFrameGetDataPtr(frame), size) ||
      !context->file->writeZeros(srv.audioPackSize)) {
    context->failWith(kKXCreateVideoFilesError);
    return 0;
  }
  srv.cacheIndex->push_back({uint64_t(position), size});
  context->countTaken();
  return 0;
}

// One-pass path: the frame with the sound of the frame its decode time stamp
// names goes straight into the MXF file.
OSStatus encodedFrameInterleaveOutputCallback(void* refCon, TRQCompressionSessionRef, OSStatus status,
                                              TRQEncodedFrameRef frame, void*) {
  SessionContext* context = SessionContext::delivered(refCon, status, frame);
  if (!context) return 0;
  KXExportSRV& srv = *context->srv;
  const std::optional<GDData> sound = TakeFrameSound(srv, TRQEncodedFrameGetDecodeTimeStamp(frame));
  try {
    srv.myNewMXF->mergePushAVC_audioData_videoFrameSize(
        TRQEncodedFrameGetDataPtr(frame), sound ? &*sound : nullptr, TRQEncodedFrameGetDataSize(frame));
  } catch (const std::exception& e) {
    // The callback may run on the session's thread: the error waits for the call.
    context->failWith(e.what());
    return 0;
  }
  context->countTaken();
  return 0;
}

OSStatus CreateSession(TRQCompressionSessionRef* session, uint32_t codec, int32_t width, int32_t hight,
                       TRQEncodedFrameOutputCallback callback, SessionContext* context) {
  TRQCompressionSessionOptionsRef options = nullptr;
  OSStatus status = TRQCompressionSessionOptionsCreate(nullptr, &options);
  if (status == 0) status = TRQCompressionSessionOptionsSetAllowFrameTimeChanges(options, true);
  if (status == 0) status = TRQCompressionSessionOptionsSetDurationsNeeded(options, true);
  const uint32_t quality = 1024;
  if (status == 0)
    status =
        TRQCompressionSessionOptionsSetProperty(options, SVFourCC("icso"), SVFourCC("qual"), 4, &quality);
  if (status == 0) {
    const TRQEncodedFrameOutputRecord record{callback, context};
    status =
        TRQCompressionSessionCreate(nullptr, width, hight, codec, 600, options, nullptr, &record, session);
  }
  TRQCompressionSessionOptionsRelease(options);
  return status;
}

OSStatus _setCompressionSession_codec_width_hight(TRQCompressionSessionRef* session, uint32_t codec,
                                                  int32_t width, int32_t hight, SessionContext* context) {
  return CreateSession(session, codec, width, hight, encodedFrameOutputCallback, context);
}

OSStatus _setCompressionSessionInterleave_codec_width_hight(TRQCompressionSessionRef* session, uint32_t codec,
                                                            int32_t width, int32_t hight,
                                                            SessionContext* context) {
  return CreateSession(session, codec, width, hight, encodedFrameInterleaveOutputCallback, context);
}

void ReportSessionSetup(KXExportSRV& srv, OSStatus status) {
  if (status == kTRQNoCodecErr) srv.reportError(kKXMissingCodec);
  if (status != 0) srv.reportError(KXStatusText(kKXCompressionSetupError, status));
}

// Copies the file type's rows of the frame into a new block, wraps the block
// as a pixel buffer (freed with the buffer) and encodes it at time stamp i.
OSStatus EncodeFrame(TRQCompressionSessionRef session, const KXJobFrame& frame, const KXFileTypeRow& row,
                     int64_t i) {
  void* block = std::malloc(size_t(frame.pictureBytes()));
  if (!block) return kPWReturnAllocationFailed;
  std::memcpy(block, frame.base(), size_t(frame.pictureBytes()));
  PWPixelBufferRef buffer = nullptr;
  OSStatus status =
      PWPixelBufferCreateWithBytes(nullptr, row.width, row.hight, frame.pixelType(), block, frame.rowBytes(),
                                   freeBytesCallback, nullptr, nullptr, &buffer);
  if (status != 0) {
    std::free(block);
    return status;
  }
  status = PWPixelBufferLockBaseAddress(buffer, 0);
  if (status != 0) {
    PWPixelBufferRelease(buffer);
    return status;
  }
  const TRQSourceTrackingCallbackRecord tracking{releaseSourcePixelBuffer, buffer};
  status = TRQCompressionSessionEncodeFrame(session, buffer, i, 1, kTRQValidTime_DisplayDurationIsValid,
                                            nullptr, &tracking, nullptr);
  if (status != 0) releaseSourcePixelBuffer(buffer, kTRQSourceTracking_ReleasedPixelBuffer, nullptr);
  return status;
}

// Frame i of the job into the session at time stamp i; before(frame) runs
// once the frame is had and checked. The frame is given back however it ends.
template <class Before>
void EncodeJobFrame(KXExportSRV& srv, TRQCompressionSessionRef session, kentrelJob& job,
                    const KXFileTypeRow& row, int64_t i, Before&& before) {
  KXJobFrame frame(job, i, row);
  if (frame.status() != 0) srv.reportError(KXStatusText(kKXCompressingFrameError, frame.status()));
  before();
  const OSStatus status = EncodeFrame(session, frame, row, i);
  frame.release();
  if (status != 0) srv.reportError(KXStatusText(kKXCompressingFrameError, int16_t(status)));
}

// Frame s of the job into the pool (the format taken from frame 0).
void SubmitToPool(KXExportSRV& srv, KXEncodeWorkerPool& pool, const KXJobFrame& frame,
                  const KXFileTypeRow& row, int64_t s) {
  if (frame.status() != 0) srv.reportError(KXStatusText(kKXCompressingFrameError, frame.status()));
  if (s == 0) {
    KXEncodeJob format;
    format.pixelFormat = frame.pixelType();
    format.rowBytes = uint32_t(frame.rowBytes());
    format.height = uint32_t(row.hight);
    format.width = uint32_t(row.width);
    format.codedFrameSize = 0;
    pool.setSourceFormat(format);
  }
  if (!pool.submitFrame(frame.base(), uint32_t(frame.rowBytes()), uint32_t(row.hight), uint32_t(row.width),
                        int32_t(s), uint64_t(frame.dataSize())))
    srv.reportError(KXStatusText(kKXCompressingFrameError, kKXFrameTooSmall));
}

// The pool for the settings' file type, ready to encode.
KXPoolMaker& PoolMaker() {
  static KXPoolMaker maker;
  return maker;
}

std::unique_ptr<KXEncodeWorkerPool> MakePool(KXExportSRV& srv, const KJSettings& settings) {
  auto pool = PoolMaker() ? PoolMaker()(settings.videoFileType)
                          : std::make_unique<KXEncodeWorkerPool>(settings.videoFileType);
  const int32_t status = pool->setupStatus();
  if (status != kKXPoolReady) srv.reportError(KXStatusText(kKXCompressionSetupError, status));
  return pool;
}

// The pool's results one by one, in submission order, while frames are fed
// in as workers come free. take(buffer) uses a result; a failed one is
// reported before it. Stops at duration results or when the cancel check
// answers true.
template <class Fetch, class Take, class Progress>
void RunPool(KXExportSRV& srv, KXEncodeWorkerPool& pool, int64_t duration, Fetch&& fetch, Take&& take,
             Progress&& progress) {
  int64_t s = 0, k = 0;
  bool cancelled = false;
  while (k < duration && !cancelled) {
    while (s < duration && !pool.hasNextResult()) {
      if (!pool.hasFreeWorker()) {
        pool.waitForFreeWorker();
        continue;
      }
      fetch(s);
      ++s;
    }
    KXEncodedFrameBuffer* buffer = pool.takeNextResult();
    if (!buffer) srv.reportError(KXStatusText(kKXCompressingFrameError, kKXFrameNotEncoded));
    if (buffer->status != 0) {
      const int32_t status = buffer->status;
      pool.recycleBuffer(buffer);
      srv.reportError(KXStatusText(kKXCompressingFrameError, status));
    }
    // Given back however take ends.
    std::unique_ptr<KXEncodedFrameBuffer, std::function<void(KXEncodedFrameBuffer*)>> held(
        buffer, [&pool](KXEncodedFrameBuffer* b) { pool.recycleBuffer(b); });
    take(*buffer);
    held.reset();
    ++k;
    if (k % 10 == 0) cancelled = progress(k);
  }
}

}  // namespace

void KXSetPoolMaker(KXPoolMaker maker) { PoolMaker() = std::move(maker); }

void KXExportSRV::_runVideoTranscodeFor_settings_start_duration_toFile(kentrelJob& job,
                                                                       const KJSettings& settings, int64_t,
                                                                       int64_t duration,
                                                                       const std::string& path) {
  if (KELDANE_REDUCED_64BIT) reportError(kKXUnsupported);
  const KXFileTypeRow* row = fileTypeDict().find(settings.videoFileType);
  if (!row) reportError(KXStatusText(kKXCompressionSetupError, kTRQParamErr));
  refuseUnsupportedPicture(settings);
  const bool avcIntra = KXIsAvcIntra(*row);
  if (duration < 0 || duration > INT32_MAX) reportError(kKXCreateVideoFilesError);

  // Destroyed in reverse: the pool and the session go before the file is closed.
  KXCacheFileScope file(*this);
  SessionContext context;
  context.srv = this;
  context.file = &file;
  SessionScope session;
  std::unique_ptr<KXEncodeWorkerPool> pool;

  if (!avcIntra)
    ReportSessionSetup(*this, _setCompressionSession_codec_width_hight(session.place(), row->codec,
                                                                       row->width, row->hight, &context));
  bool cancelled = getCancelSetPercent(0.0);

  if (!cacheFileHandle) {
    if (!file.create(path)) reportError(kKXCreateVideoFilesError);
    const auto header = KXEncodeFileHeader({kKXFileVersion, uint32_t(duration), 0, uint32_t(duration)});
    if (!file.write(header.data(), header.size()) ||
        !file.writeZeros(KXSegmentDataStart(uint64_t(duration)) - 16))
      reportError(kKXCreateVideoFilesError);
    audioPackSize = 0;
    videoOnly = true;
    audioOnly = false;
  }
  cacheIndex.emplace();

  if (duration > 0 && !cancelled) {
    if (avcIntra) {
      pool = MakePool(*this, settings);
      RunPool(
          *this, *pool, duration,
          [&](int64_t s) {
            KXJobFrame frame(job, s, *row);
            SubmitToPool(*this, *pool, frame, *row, s);
          },
          [&](const KXEncodedFrameBuffer& buffer) {
            const long position = std::ftell(cacheFileHandle);
            if (position < 0 || !file.write(buffer.data, buffer.length) || !file.writeZeros(audioPackSize))
              reportError(kKXCreateVideoFilesError);
            cacheIndex->push_back({uint64_t(position), buffer.length});
          },
          [&](int64_t k) {
            cancelled = getCancelSetPercent(double(k) * videoCodecPercent() / double(duration));
            return cancelled;
          });
      pool.reset();
    } else {
      const double scale = videoOnly ? 100.0 : double(int64_t(videoCodecPercent()));
      for (int64_t i = 0; i < duration && !cancelled; ++i) {
        EncodeJobFrame(*this, session.get(), job, *row, i, [] {});
        cancelled = getCancelSetPercent(double(i) * scale / double(duration));
      }
    }
  }

  // The session is completed (also after a cancel, so that no frame is still
  // on its way) and released before the file is touched again.
  const OSStatus completed = session.complete();
  session.release();
  if (completed != 0 && !cancelled) {
    // The scope removes the file the call created.
    if (!file.createdHere()) std::remove(path.c_str());
    reportError(KXStatusText(kKXCompleteSessionError, completed));
  }
  context.reportFailure();
  if (!cancelled) {
    if (!avcIntra && context.taken != duration)
      reportError(KXStatusText(kKXCompressingFrameError, kKXFrameNotEncoded));
    const std::vector<uint8_t> index = KXEncodeIndex(*cacheIndex);
    if (std::fseek(cacheFileHandle, long(kKXFileHeaderBytes), SEEK_SET) != 0 ||
        !file.write(index.data(), index.size()))
      reportError(kKXCreateVideoFilesError);
  }
  if (videoOnly && !file.close()) reportError(kKXCreateVideoFilesError);
  file.keep();
}

void KXExportSRV::runAVTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                          const std::string& path) {
  storeJobState(job, start);
  // A copy: the job's adaptations never reach the stored settings.
  KJSettings settings = *exportSettings();
  videoOnly = checkVideoOnlyIfCallByQuessel(job);
  audioOnly = false;
  if (videoOnly) settings.audioChannels = 0;
  refuseUnsupportedPicture(settings);
  refuseUnsupportedSound(settings);
  audioPackSize = KXAudioPackSize(settings);
  bool cancelled = cancel();
  if (KELDANE_REDUCED_64BIT) reportError(kKXUnsupported);

  const KXFileTypeRow* row = fileTypeDict().find(settings.videoFileType);
  if (!row) reportError(KXStatusText(kKXCompressionSetupError, kTRQParamErr));
  const bool avcIntra = KXIsAvcIntra(*row);
  const auto rate = uint32_t(settings.videoFrameRate);
  const uint32_t bytesPerSampleFrame = KXBytesPerSampleFrame(settings);
  const bool withSound = !videoOnly && bytesPerSampleFrame > 0;
  if (withSound && _getSoundSamplesPerFrame_atFrameRate(0, rate) == 0) reportError(kKXUnsupportedSoundRate);
  const int64_t frames = std::max(duration, 0);

  SessionContext context;
  context.srv = this;
  // Destroyed in reverse: the pool and the session go before the merger.
  struct MergerScope {
    KXExportSRV& srv;
    ~MergerScope() { srv.myNewMXF.reset(); }
  } merger{*this};
  SessionScope session;
  std::unique_ptr<KXEncodeWorkerPool> pool;

  if (!avcIntra)
    ReportSessionSetup(*this, _setCompressionSessionInterleave_codec_width_hight(
                                  session.place(), row->codec, row->width, row->hight, &context));
  myNewMXF = KXExportMakeMXF::makeMXF();
  myNewMXF->mergeInit_settings_toFile_duration(*this, settings, path, uint32_t(frames));
  {
    std::lock_guard<std::mutex> hold(lockEncodeAudio());
    audioForFrames.clear();
  }
  auto readSound = [&](int64_t n) {
    if (withSound)
      readAudioOnlyOneFrame_numFrames_editRate_decoder_audioBytesPerSample(n, frames, rate, job,
                                                                           bytesPerSampleFrame);
  };

  if (frames > 0 && !cancelled) {
    if (avcIntra) {
      pool = MakePool(*this, settings);
      RunPool(
          *this, *pool, frames,
          [&](int64_t s) {
            KXJobFrame frame(job, s, *row);
            readSound(s);
            SubmitToPool(*this, *pool, frame, *row, s);
          },
          [&](const KXEncodedFrameBuffer& buffer) {
            const std::optional<GDData> sound = TakeFrameSound(*this, int64_t(buffer.tag));
            myNewMXF->mergePushAVC_audioData_videoFrameSize(buffer.data, sound ? &*sound : nullptr,
                                                            buffer.length);
          },
          [&](int64_t k) {
            cancelled = getCancelSetPercent(double((k * 100) / frames));
            return cancelled;
          });
      pool.reset();
    } else {
      for (int64_t i = 0; i < frames && !cancelled; ++i) {
        EncodeJobFrame(*this, session.get(), job, *row, i, [&] { readSound(i); });
        cancelled = getCancelSetPercent(double(i) * 100.0 / double(frames));
      }
    }
  }

  // Every frame still in the session reaches the merger before it finishes.
  const OSStatus completed = session.complete();
  session.release();
  if (completed != 0 && !cancelled) reportError(KXStatusText(kKXCompleteSessionError, completed));
  context.reportFailure();
  if (!avcIntra && !cancelled && context.taken != frames)
    reportError(KXStatusText(kKXCompressingFrameError, kKXFrameNotEncoded));
  myNewMXF->mergeFinalize();
  {
    std::lock_guard<std::mutex> hold(lockEncodeAudio());
    audioForFrames.clear();
  }
  setInternPercentDone(100.0);
}
