// What mediahost commands print: JSON summaries on standard output, the
// frames per second of a job, and a progress line on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

std::string MediaJsonString(const std::string& s);
// A JSON array of strings.
std::string MediaJsonStrings(const std::vector<std::string>& strings);
// A number with six significant digits (0 for a value that is not finite).
std::string MediaJsonNumber(double v);

// Frames per second, for a time that may be too short to measure.
double MediaFramesPerSecond(double frames, double seconds);

// How a WAV file's sound fit the picture it went into an MXF file with: the
// sound track holds the picture's sample frames, so longer sound is cut at
// its end and shorter sound is padded with silence.
struct MediaSoundFit {
  uint64_t sampleFrames = 0;         // in the WAV file
  uint64_t pictureSampleFrames = 0;  // of the picture's duration, as the file's sound track holds them
};
// "mediahost: note: TEXT" on standard error, after what standard output holds:
// something the job did that the user should know of, with a status of 0.
void MediaNote(const std::string& text);
// The line "mediahost: note: ..." on standard error that says what was left
// out of `output`, or what silence was added; nothing when the lengths match.
void MediaNoteSoundFit(const MediaSoundFit& fit, const std::string& output);
// The summary's member for the same: "sound_length":{"sample_frames":N,
// "picture_sample_frames":N,"left_out":N,"silence_added":N}, in sample frames.
std::string MediaJsonSoundFit(const MediaSoundFit& fit);

// A one-line progress display on standard error when it is a terminal, for
// jobs longer than a second.
class MediaProgress {
 public:
  explicit MediaProgress(const char* verb);
  // `total` 0: not known.
  void update(int32_t done, int32_t total);
  // Ends the line if one was shown.
  void finish();
  // Since the job started.
  double seconds() const;

 private:
  const char* verb_;
  const bool terminal_;  // standard error is a terminal (asked once, not at every frame)
  std::chrono::steady_clock::time_point start_;
  bool shown_ = false;
};
