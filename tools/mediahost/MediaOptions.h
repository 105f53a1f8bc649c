// A command's options as given on the command line, and the parsers of the
// values they take. Every parser fails with a usage error (exit status 2)
// that names the option and the text given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/mediahost/MediaPixels.h"

struct MediaOptions {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;       // options without a value that were given
  std::vector<std::string> positional;  // arguments that are not options
  bool json = false;
  bool help = false;

  bool has(const std::string& flag) const;
  std::string get(const std::string& key, const std::string& fallback = "") const;
  // The value of `key`; fails when it is missing or empty.
  std::string require(const std::string& key) const;
  // The value of `key`, which must be one of `choices`; the first is the
  // default. `hint` follows the failure message.
  std::string choice(const std::string& key, const std::vector<std::string>& choices,
                     const std::string& hint = "") const;
};

// Options from argv[first] on: `known` options take a value, `flags` take
// none; up to maxPositional arguments not starting with '-' are collected.
// --json, --help (-h), --plugin-path and --cpu-flags are taken by every command.
MediaOptions MediaParseOptions(int argc, char** argv, int first, const std::vector<std::string>& known,
                               const std::vector<std::string>& flags, size_t maxPositional);

// Refuses (usage error) every option given but `allowed` and those every
// command takes: `mode` names what takes no others (say "--list-types").
void MediaRefuseOptionsBesides(const MediaOptions& options, const std::string& mode,
                               const std::vector<std::string>& allowed);

// --size WxH, each within the stream format's largest picture.
void MediaParseSize(const std::string& text, int32_t* width, int32_t* height);
// A whole number in 0..1000000; `what` names the option.
int32_t MediaParseCount(const std::string& text, const char* what);
// A pixel format by its name.
const MediaPixelFormat& MediaParsePixelFormat(const std::string& name);
// --rate "N/D" or "N", both in 1..65535: the edit rate packed as the writer takes it.
uint32_t MediaParseRate(const std::string& text);
// --rate "N/D" or "N" as its two terms, each in 1..2^32-1, for a rate that
// need not fit the writer's packed form (120000/1001).
void MediaParseRateTerms(const std::string& text, uint32_t* numerator, uint32_t* denominator);
// --start HH:MM:SS:FF as a frame count at the packed edit rate rounded up to
// whole frames per second; ';' or '.' before FF selects drop-frame counting
// (two frame numbers per minute at 29.97, four at 59.94, except every tenth
// minute) and sets `drop`.
int64_t MediaParseTimecode(const std::string& text, uint32_t editRate, bool* drop);
// --parts "FIRST+COUNT[,FIRST+COUNT...]": programme parts in frames.
std::vector<std::pair<int64_t, int64_t>> MediaParseParts(const std::string& text);
// The files a decode writes or reads beside its input, empty when not asked
// for: -o, --png with the frame --png-frame picks (which needs --png), and
// --ref. Fails on a --png-frame without --png and on -o and --png naming one
// file.
struct MediaDecodeFiles {
  std::string outPath, png, refPath;
  int32_t pngFrame = 0;
};
MediaDecodeFiles MediaReadDecodeFiles(const MediaOptions& options);
// Whether --via is "component" rather than "plugin" (the default).
bool MediaViaComponent(const MediaOptions& options);
// --cpu-flags NAME: limits the vector tiers every codec of the process may use
// (sys::setCpuFlagsMask) before the command runs; without it, all the
// processor has.
void MediaApplyCpuFlags(const MediaOptions& options);
