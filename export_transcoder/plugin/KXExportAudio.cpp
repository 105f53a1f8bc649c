// Sound transcode: the job's sound decoded frame by frame into the audio
// buffer file, and the sound of single frames for the one-pass transcode.
#include <algorithm>

#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "export_transcoder/merge/KXSegmentFile.h"
#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/plugin/KXExportTranscode.h"

void KXExportSRV::runAudioTranscodeFor_start_duration_toFile(kentrelJob& job, int32_t start, int32_t duration,
                                                             const std::string& path) {
  std::shared_ptr<KJSettings> settings = exportSettings();
  storeJobState(job, start);
  _runAudioTranscodeFor_settings_start_duration_toFile(job, *settings, start, duration, path);
  setInternPercentDone(100.0);
}

void KXExportSRV::_runAudioTranscodeFor_settings_start_duration_toFile(kentrelJob& job,
                                                                       const KJSettings& settings, int64_t,
                                                                       int64_t duration,
                                                                       const std::string& path) {
  refuseUnsupportedSound(settings);
  KXCacheFileScope file(*this);
  if (!cacheFileHandle) {
    if (duration < 0 || duration > INT32_MAX || !file.create(path)) reportError(kKXCreateAudioFileError);
    audioPackSize = KXAudioPackSize(settings);
    const auto header = KXEncodeFileHeader({kKXFileVersion, uint32_t(duration), audioPackSize, 0});
    if (!file.write(header.data(), header.size())) reportError(kKXCreateAudioFileError);
    cacheIndex.reset();
    videoOnly = false;
    audioOnly = true;
  }

  const auto rate = uint32_t(settings.videoFrameRate);
  const uint32_t bytesPerSampleFrame = KXBytesPerSampleFrame(settings);
  // 20 frames of sound a decoder call.
  const auto chunk = int64_t(_getSoundSamplesToPosition_atFrameRate(20, rate));
  // The duration counts frames; the sound runs to the samples before the frame after the last.
  const auto total = int64_t(_getSoundSamplesToPosition_atFrameRate(duration, rate));
  if (duration > 0 && bytesPerSampleFrame > 0) {
    if (chunk == 0) reportError(kKXUnsupportedSoundRate);
    int64_t p = 0;        // sample position
    int64_t f = 0;        // frame of the next sample
    int64_t inFrame = 0;  // samples of frame f already written
    bool cancelled = false;
    do {
      GDData sound;
      const int64_t got = KXDecodeSound(job, p, std::min(chunk, total - p), bytesPerSampleFrame, sound);
      if (got == 0) reportError(kKXSoundDecoderStalled);
      // Cut the chunk into the frames' pieces; a frame cut by the chunk's end
      // goes on where it stopped with the next chunk.
      int64_t used = 0;
      while (used < got) {
        const int64_t frameSamples = _getSoundSamplesPerFrame_atFrameRate(f, rate);
        const int64_t n = std::min(frameSamples - inFrame, got - used);
        if (cacheIndex) {
          // A segment file: the sound goes into the pad behind the frame's coded bytes.
          if (f >= int64_t(cacheIndex->size()) ||
              uint64_t(inFrame + n) * bytesPerSampleFrame > uint64_t(audioPackSize))
            reportError(kKXCreateAudioFileError);
          const KXCacheIndexEntry& entry = (*cacheIndex)[size_t(f)];
          if (std::fseek(cacheFileHandle,
                         long(entry.position + entry.size + uint64_t(inFrame) * bytesPerSampleFrame),
                         SEEK_SET) != 0)
            reportError(kKXCreateAudioFileError);
        }
        if (!file.write(sound.data() + used * bytesPerSampleFrame, size_t(n) * bytesPerSampleFrame))
          reportError(kKXCreateAudioFileError);
        used += n;
        inFrame += n;
        p += n;
        if (inFrame == frameSamples) {
          ++f;
          inFrame = 0;
        }
      }
      const double percent =
          audioOnly ? double(f) * 100.0 / double(duration)
                    : videoCodecPercent() + double(p) * ((100.0 - videoCodecPercent()) * 0.5) / double(total);
      cancelled = getCancelSetPercent(percent);
    } while (p < total && !cancelled);
  }
  if (audioOnly && !file.close()) reportError(kKXCreateAudioFileError);
  file.keep();
}

void KXExportSRV::readAudioOnlyOneFrame_numFrames_editRate_decoder_audioBytesPerSample(
    int64_t frame, int64_t, uint32_t packedRate, kentrelJob& job, uint32_t bytesPerSampleFrame) {
  const int64_t samples = _getSoundSamplesPerFrame_atFrameRate(frame, packedRate);
  if (samples == 0 || bytesPerSampleFrame == 0) return;
  int64_t got = 0;
  {
    std::lock_guard<std::mutex> hold(lockEncodeAudio());
    GDData sound;
    got = KXDecodeSound(job, int64_t(_getSoundSamplesToPosition_atFrameRate(frame, packedRate)), samples,
                        bytesPerSampleFrame, sound);
    if (got > 0) {
      // A decoder that ran dry inside the frame: the rest is silence.
      sound.resize(size_t(samples) * bytesPerSampleFrame, 0);
      audioForFrames[frame] = std::move(sound);
    }
  }
  // Reported outside the sound lock: no two locks at once.
  if (got == 0) reportError(kKXSoundDecoderStalled);
}

void KXExportSRV::readAudio_numFrames_editRate_decoder_audioBytesPerSample(int64_t frame, int64_t frames,
                                                                           uint32_t packedRate,
                                                                           kentrelJob& job,
                                                                           uint32_t bytesPerSampleFrame) {
  // 1 frame when frames > frame, else frames - frame (never above 0).
  if (frames > frame)
    readAudioOnlyOneFrame_numFrames_editRate_decoder_audioBytesPerSample(frame, frames, packedRate, job,
                                                                         bytesPerSampleFrame);
}
