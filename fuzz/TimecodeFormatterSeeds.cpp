// Writes the seed corpus of fuzz_timecode_formatter: a settings byte (rounded
// timecode 25 or 30, drop frame, "Auto") followed by typed text.
#include "SeedFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* seeds[] = {
      "\x98"
      "10:00:00:00",
      "\xDD"
      "01:00:00;02",
      "\x98"
      "auto",
      "\x18"
      "1234567890",
      "\x5D"
      "12;34:56:07",
      "\x98"
      "-1:00:00:00",
  };
  return WriteSeedFiles(argv[1], seeds);
}
