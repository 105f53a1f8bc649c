// Handles (resizable memory blocks with a lock state), the memory-error query,
// the system version query and fixed-point conversion.
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include "platform/PlatformGuard.h"

#include "platform/servel/Servel.h"
#include "platform/servel/ServelInternal.h"

struct SVHandleRecord {
  std::vector<uint8_t> bytes;
  bool locked = false;
};

namespace {

thread_local int32_t gMemError = kSVNoErr;
std::atomic<int32_t> gLiveHandles{0};

std::mutex gFailMutex;
int32_t gSuccessesBeforeFailure = -1;  // -1: never fail
int32_t gFailures = 0;

// True when the next allocation must fail (failure injection for tests).
bool injectFailure() {
  std::lock_guard<std::mutex> lock(gFailMutex);
  if (gSuccessesBeforeFailure < 0) return false;
  if (gSuccessesBeforeFailure > 0) {
    --gSuccessesBeforeFailure;
    return false;
  }
  if (gFailures > 0) {
    if (--gFailures == 0) gSuccessesBeforeFailure = -1;
    return true;
  }
  gSuccessesBeforeFailure = -1;
  return false;
}

struct SystemVersion {
  int32_t major = 10, minor = 8, bugFix = 0;
};
std::mutex gVersionMutex;
SystemVersion gVersion;

std::map<OSType, int32_t> DefaultGestaltValues() {
  return {{kSVGestaltMediaFrameworkVersion, 0x07600000}, {kSVGestaltProcessorFeatures, 0}};
}
std::map<OSType, int32_t> gGestaltValues = DefaultGestaltValues();

}  // namespace

SVHandle SVNewHandle(size_t size) {
  return PlatformGuarded<SVHandle>(nullptr, [&]() -> SVHandle {
    if (injectFailure()) {
      gMemError = kSVMemFullErr;
      return nullptr;
    }
    try {
      auto* handle = new SVHandleRecord;
      handle->bytes.resize(size);
      ++gLiveHandles;
      gMemError = kSVNoErr;
      return handle;
    } catch (const std::bad_alloc&) {
      gMemError = kSVMemFullErr;
      return nullptr;
    }
  });
}

int32_t SVSetHandleSize(SVHandle handle, size_t size) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (handle == nullptr) return gMemError = kSVNilHandleErr;
    if (injectFailure()) return gMemError = kSVMemFullErr;
    try {
      handle->bytes.resize(size);
    } catch (const std::bad_alloc&) {
      return gMemError = kSVMemFullErr;
    }
    return gMemError = kSVNoErr;
  });
}

size_t SVGetHandleSize(SVHandle handle) {
  if (handle == nullptr) {
    gMemError = kSVNilHandleErr;
    return 0;
  }
  gMemError = kSVNoErr;
  return handle->bytes.size();
}

uint8_t* SVHandleData(SVHandle handle) {
  if (handle == nullptr || handle->bytes.empty()) return nullptr;
  return handle->bytes.data();
}

void SVHLock(SVHandle handle) {
  if (handle != nullptr) handle->locked = true;
}

void SVHUnlock(SVHandle handle) {
  if (handle != nullptr) handle->locked = false;
}

bool SVHandleIsLocked(SVHandle handle) { return handle != nullptr && handle->locked; }

void SVDisposeHandle(SVHandle handle) {
  if (handle == nullptr) return;
  delete handle;
  --gLiveHandles;
  gMemError = kSVNoErr;
}

int32_t SVMemError() { return gMemError; }

int32_t SVCountLiveHandles() { return gLiveHandles.load(); }

void SVFailHandleAllocationsAfterForTesting(int32_t successes, int32_t failures) {
  std::lock_guard<std::mutex> lock(gFailMutex);
  gSuccessesBeforeFailure = failures > 0 ? successes : -1;
  gFailures = failures;
}

int32_t SVGestalt(OSType selector, int32_t* response) {
  if (response == nullptr) return kSVParamErr;
  std::lock_guard<std::mutex> lock(gVersionMutex);
  const bool version = selector == kSVGestaltSystemVersionMajor || selector == kSVGestaltSystemVersionMinor ||
                       selector == kSVGestaltSystemVersionBugFix;
  if (version && gVersion.major < 0) return kSVGestaltUndefinedErr;
  switch (selector) {
    case kSVGestaltSystemVersionMajor: *response = gVersion.major; return kSVNoErr;
    case kSVGestaltSystemVersionMinor: *response = gVersion.minor; return kSVNoErr;
    case kSVGestaltSystemVersionBugFix: *response = gVersion.bugFix; return kSVNoErr;
    default: break;
  }
  const auto value = gGestaltValues.find(selector);
  if (value == gGestaltValues.end()) return kSVGestaltUndefinedErr;
  *response = value->second;
  return kSVNoErr;
}

void SVSetGestaltValueForTesting(OSType selector, bool present, int32_t value) {
  std::lock_guard<std::mutex> lock(gVersionMutex);
  if (present) {
    gGestaltValues[selector] = value;
  } else {
    gGestaltValues.erase(selector);
  }
}

void SVSetSystemVersionForTesting(int32_t major, int32_t minor, int32_t bugFix) {
  std::lock_guard<std::mutex> lock(gVersionMutex);
  gVersion = SystemVersion{major, minor, bugFix};
}

double SVFix2X(SVFixed value) { return double(value) / 65536.0; }

SVFixed SVX2Fix(double value) {
  const double scaled = std::round(value * 65536.0);
  if (!(scaled < 2147483647.0)) return INT32_MAX;
  if (!(scaled > -2147483648.0)) return INT32_MIN;
  return SVFixed(scaled);
}

void SVResetHandlesForTesting() {
  SVFailHandleAllocationsAfterForTesting(0, 0);
  SVSetSystemVersionForTesting(10, 8, 0);
  {
    std::lock_guard<std::mutex> lock(gVersionMutex);
    gGestaltValues = DefaultGestaltValues();
  }
  gMemError = kSVNoErr;
}

void SVResetForTesting() {
  SVResetRegistryForTesting();
  SVResetResourcesForTesting();
  SVResetHandlesForTesting();
}

SVHandle SVNewHandleClear(size_t size) {
  SVHandle h = SVNewHandle(size);
  if (h != nullptr && size > 0) std::memset(SVHandleData(h), 0, size);
  return h;
}

int32_t SVPtrToHand(const void* source, SVHandle* handle, size_t size) {
  if (handle == nullptr || (source == nullptr && size > 0)) return kSVParamErr;
  *handle = SVNewHandle(size);
  if (*handle == nullptr) return SVMemError();
  if (size > 0) std::memcpy(SVHandleData(*handle), source, size);
  return kSVNoErr;
}

int32_t SVPtrAndHand(const void* source, SVHandle handle, size_t size) {
  if (handle == nullptr || (source == nullptr && size > 0)) return kSVParamErr;
  const size_t old = SVGetHandleSize(handle);
  const int32_t err = SVSetHandleSize(handle, old + size);
  if (err != kSVNoErr) return err;
  if (size > 0) std::memcpy(SVHandleData(handle) + old, source, size);
  return kSVNoErr;
}

int32_t SVNewAliasMinimal(const char* path, SVHandle* alias) {
  if (path == nullptr || alias == nullptr) return kSVParamErr;
  return SVPtrToHand(path, alias, std::strlen(path));
}
