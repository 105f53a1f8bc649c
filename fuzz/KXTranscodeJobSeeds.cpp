// Writes the seed corpus of fuzz_kx_transcode_job: jobs of regular frames and
// sound, frames with other rows, a missing frame, odd decoder chunks, a stall,
// and sessions that deliver on a thread in long-GOP order or fail.
#include "SeedFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // mode, pixel type, frames, per frame (row delta 2, height delta, missing), channels, bytes, chunks...,
  // stall, duration
  const std::vector<std::vector<uint8_t>> seeds = {
      {0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 4},
      {0x07, 0, 3, 0, 64, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 1, 2, 3, 1, 9, 200, 0, 4},
      {0x19, 1, 2, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 3, 2, 2, 7, 44, 1, 0x01, 0x00, 3},
      {0x0E, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 5, 1, 0, 0, 4},
  };
  return WriteSeedFiles(argv[1], seeds);
}
