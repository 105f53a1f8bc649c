// Seed corpus generators: writes each text or byte seed as <folder>/seed-<n>.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Two overloads write one file per seed, numbered from 0, and return a process exit code: 0 on
// success, 1 at the first failure, with earlier files left in place.
template <size_t N>
int WriteSeedFiles(const char* folder, const char* const (&seeds)[N]) {
  int index = 0;
  for (const char* seed : seeds) {
    const std::string path = std::string(folder) + "/seed-" + std::to_string(index++);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    // fputs stops at a zero byte, so seeds holding one need the vector overload.
    const bool written = std::fputs(seed, file) >= 0;
    if (std::fclose(file) != 0 || !written) return 1;
  }
  return 0;
}

inline int WriteSeedFiles(const char* folder, const std::vector<std::vector<uint8_t>>& seeds) {
  int index = 0;
  for (const std::vector<uint8_t>& seed : seeds) {
    const std::string path = std::string(folder) + "/seed-" + std::to_string(index++);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    // An empty seed writes 0 of 0 bytes and succeeds.
    const bool written = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
    if (std::fclose(file) != 0 || !written) return 1;
  }
  return 0;
}
