// Writes the seed corpus of fuzz_mediahost_options: option values the
// mediahost tests give, each after the character that chooses its parser.
#include "SeedFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The first character chooses: '0' size, '1' rate, '2' time code at 25,
  // '6' at 30000/1001 and ':' at 60000/1001, '3' parts.
  static const char* const seeds[] = {
      "064x32",       "01920x1080",   "064x33x",      "125",      "130000/1001", "125/0", "210:00:00:00",
      "601:00:00;00", ":00:01:00;04", "200:00:00:25", "31+2,4+1", "30+1,",       "30+0",  "35+1000000000"};
  return WriteSeedFiles(argv[1], seeds);
}
