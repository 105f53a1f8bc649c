// How a mediahost command fails: a one-line message on standard error and a
// non-zero exit status. Commands throw MediaFailure; main prints it.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMediaExitFailure = 1;
constexpr int kMediaExitUsage = 2;

struct MediaFailure {
  std::string message;
  int status = kMediaExitFailure;
};

[[noreturn]] void MediaFail(const std::string& message, int status = kMediaExitFailure);

// A failure in a file's data: "PATH: byte OFFSET: REASON".
[[noreturn]] void MediaFailAt(const std::string& path, uint64_t offset, const std::string& reason);

// A raw input without a single frame: "PATH: the file holds no frame".
[[noreturn]] void MediaFailNoFrame(const std::string& path);

// A message as one line: what follows its first line break is dropped
// ("failed" for an empty one).
std::string MediaOneLine(const std::string& text);

// A status of the platform or a plug-in in words, with its number.
std::string MediaStatusText(int32_t status);
