// JSON summaries, frames per second and the progress line.
#include "tools/mediahost/MediaOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string MediaJsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (uint8_t(c) < 32) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string MediaJsonStrings(const std::vector<std::string>& strings) {
  std::string out = "[";
  for (size_t i = 0; i < strings.size(); ++i) out += (i ? "," : "") + MediaJsonString(strings[i]);
  return out + "]";
}

std::string MediaJsonNumber(double v) {
  char buffer[32];
  if (!std::isfinite(v)) v = 0;
  // Whole numbers (byte and frame counts) exactly, not rounded to six digits.
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  else
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

double MediaFramesPerSecond(double frames, double seconds) { return frames / std::max(seconds, 1e-9); }

namespace {

// A length of 48 kHz sound in seconds and sample frames: "1.20 s (57600
// sample frames)".
std::string SoundLengthText(uint64_t sampleFrames) {
  char seconds[32] = "less than 0.01 s";
  if (sampleFrames >= 480) std::snprintf(seconds, sizeof seconds, "%.2f s", double(sampleFrames) / 48000.0);
  return std::string(seconds) + " (" + std::to_string(sampleFrames) + " sample frame" +
         (sampleFrames == 1 ? "" : "s") + ")";
}

}  // namespace

void MediaNote(const std::string& text) {
  std::fflush(stdout);  // after the summary, also when both streams go to one file
  std::fprintf(stderr, "mediahost: note: %s\n", text.c_str());
}

void MediaNoteSoundFit(const MediaSoundFit& fit, const std::string& output) {
  if (fit.sampleFrames > fit.pictureSampleFrames)
    MediaNote("the sound is " + SoundLengthText(fit.sampleFrames - fit.pictureSampleFrames) +
              " longer than the picture; its end is left out of " + output);
  else if (fit.sampleFrames < fit.pictureSampleFrames)
    MediaNote("the sound is " + SoundLengthText(fit.pictureSampleFrames - fit.sampleFrames) +
              " shorter than the picture; silence is added after its end in " + output);
}

std::string MediaJsonSoundFit(const MediaSoundFit& fit) {
  const uint64_t given = fit.sampleFrames, taken = fit.pictureSampleFrames;
  return "\"sound_length\":{\"sample_frames\":" + std::to_string(given) +
         ",\"picture_sample_frames\":" + std::to_string(taken) +
         ",\"left_out\":" + std::to_string(given > taken ? given - taken : 0) +
         ",\"silence_added\":" + std::to_string(taken > given ? taken - given : 0) + "}";
}

MediaProgress::MediaProgress(const char* verb)
    : verb_(verb), terminal_(isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()) {}

void MediaProgress::update(int32_t done, int32_t total) {
  if (!terminal_ || seconds() < 1.0) return;
  if (total > 0) {
    std::fprintf(stderr, "\r%s: frame %d/%d, %.1f fps ", verb_, done, total,
                 MediaFramesPerSecond(done, seconds()));
  } else {
    std::fprintf(stderr, "\r%s: frame %d, %.1f fps ", verb_, done, MediaFramesPerSecond(done, seconds()));
  }
  shown_ = true;
}

void MediaProgress::finish() {
  if (shown_) std::fprintf(stderr, "\n");
}

double MediaProgress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}
