// The MXF library's warnings about unknown tags would flood a fuzz run's log:
// the MXF targets send them to /dev/null once.
#pragma once

#include <cstdio>

#include "mxf/core/MXDiagnostics.h"

inline void QuietMXFWarnings() {
  static FILE* quiet = [] {
    FILE* f = std::fopen("/dev/null", "w");
    MXF::setWarningStream(f);
    return f;
  }();
  (void)quiet;
}
