// Feeds arbitrary bytes to the mxf-info walk. A WrapError is an accepted
// outcome; a crash, a hang or any other exception is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mxf/core/MXDiagnostics.h"
#include "mxf_wrap/MWFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The library's warnings about unknown tags would flood the log.
  static FILE* quiet = [] {
    FILE* f = std::fopen("/dev/null", "w");
    MXF::setWarningStream(f);
    return f;
  }();
  (void)quiet;
  try {
    MXWrap::describeMXF(data, size);
  } catch (const MXWrap::WrapError&) {
  }
  return 0;
}
