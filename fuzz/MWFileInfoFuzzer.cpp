// Feeds arbitrary bytes to the mxf-info walk. A WrapError is an accepted
// outcome; a crash, a hang or any other exception is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/MXFQuietWarnings.h"
#include "mxf_wrap/MWFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietMXFWarnings();
  try {
    MXWrap::describeMXF(data, size);
  } catch (const MXWrap::WrapError&) {
  }
  return 0;
}
