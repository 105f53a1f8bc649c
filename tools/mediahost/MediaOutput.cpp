// JSON summaries, frames per second and the progress line.
#include "tools/mediahost/MediaOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 when
// the bytes there are none: a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate or a code point above U+10FFFF.
size_t Utf8SequenceAt(const std::string& s, size_t at) {
  const auto byte = [&](size_t i) { return i < s.size() ? uint8_t(s[i]) : uint8_t(0); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string MediaJsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t at = 0; at < s.size();) {
    const char c = s[at];
    const size_t length = Utf8SequenceAt(s, at);
    if (length == 0) {
      // JSON text is UTF-8: a byte that is not part of a character (a file
      // name in another encoding) is given as the replacement character.
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(s, at, length);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (uint8_t(c) < 32) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += c;
    }
    at += length;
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
