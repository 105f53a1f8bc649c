// What the Corlen components ask of the system when they open and encode.
#include "corlen/component/CorComponentSystem.h"

#include <utility>

#include "platform/halvern/Halvern.h"

namespace {

// Answers the components' questions about the machine and the instance being opened. The vector
// unit is asked for anew at each call, through a replaceable query, while the system version is
// read once and kept, with -1 for not yet read. Each global is used only under its own mutex, and
// CorOpeningSubtype reports failure by throwing an int32_t status.
std::mutex gVectorQueryMutex;
sys::SysctlQuery gVectorQuery;

std::mutex gVersionMutex;
int gSystem106 = -1;

}  // namespace

bool CorHasVectorUnitFrom(const sys::SysctlQuery& query) {
  if (!query) return false;
  int32_t value = 0;
  size_t size = sizeof(value);
  if (query("hw.vectorunit", &value, &size) != 0 || size != sizeof(value)) return false;
  return value != 0;
}

void CorSetVectorUnitQueryForTesting(sys::SysctlQuery query) {
  std::lock_guard<std::mutex> lock(gVectorQueryMutex);
  gVectorQuery = std::move(query);
}

bool CorHasVectorUnit() {
  sys::SysctlQuery query;
  {
    std::lock_guard<std::mutex> lock(gVectorQueryMutex);
    // The query is copied so that it runs after the lock is released.
    query = gVectorQuery;
  }
  return CorHasVectorUnitFrom(query ? query : sys::SysctlQuery(sys::sysctlByName));
}

bool CorIsSystem106OrLater() {
  std::lock_guard<std::mutex> lock(gVersionMutex);
  if (gSystem106 < 0) {
    int32_t major = 0, minor = 0;
    SVGestalt(kSVGestaltSystemVersionMajor, &major);
    SVGestalt(kSVGestaltSystemVersionMinor, &minor);
    // The minor number counts only when the major one is 10: 10.5 gives 0, 10.6 and 11.0 give 1.
    gSystem106 = (major > 10 || (major == 10 && minor >= 6)) ? 1 : 0;
  }
  return gSystem106 == 1;
}

void CorResetSystemVersionCacheForTesting() {
  std::lock_guard<std::mutex> lock(gVersionMutex);
  gSystem106 = -1;
}

OSType CorOpeningSubtype(SVComponentInstance instance, bool* firstOpen, std::mutex* mutex) {
  {
    std::lock_guard<std::mutex> lock(*mutex);
    if (*firstOpen) {
      if (!CorHasVectorUnit()) throw int32_t(kHVNoVectorUnitErr);
      *firstOpen = false;
    }
  }
  SVComponentDescription description;
  const int32_t status = SVGetComponentInfo(instance, &description);
  if (status != kSVNoErr) throw int32_t(status);
  return description.componentSubType;
}
