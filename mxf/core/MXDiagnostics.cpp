/*
 * Keeps one process-wide stream in an atomic; while it is null, readers get standard error.
 */
#include "mxf/core/MXDiagnostics.h"

#include <atomic>

namespace MXF {

namespace {
std::atomic<FILE*> gWarningStream{nullptr};
}

FILE* warningStream() {
  FILE* stream = gWarningStream.load();
  return stream ? stream : stderr;
}

void setWarningStream(FILE* stream) { gWarningStream.store(stream); }

}  // namespace MXF
