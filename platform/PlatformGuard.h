// The stand-ins' C-style calls answer their failure value instead of letting
// an exception (running out of memory, a failed file read) out to a caller
// that cannot catch it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a whole regular file; false when it cannot be opened, is not a
// regular file (a directory, a device) or cannot be read.
bool PlatformReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes);

template <class R, class Call>
R PlatformGuarded(R failure, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

template <class Call>
void PlatformGuarded(Call&& call) noexcept {
  try {
    call();
  } catch (...) {
  }
}
