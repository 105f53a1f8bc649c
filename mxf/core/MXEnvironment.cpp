#include "mxf/core/MXEnvironment.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <random>

namespace MXF {

namespace {

std::mutex& environmentMutex() {
  static std::mutex mutex;
  return mutex;
}
MXClock& clockSlot() {
  static MXClock clock;
  return clock;
}
MXRandomSource& randomSlot() {
  static MXRandomSource source;
  return source;
}

}  // namespace

void setClock(MXClock clock) {
  std::lock_guard<std::mutex> lock(environmentMutex());
  clockSlot() = std::move(clock);
}

void setRandomSource(MXRandomSource source) {
  std::lock_guard<std::mutex> lock(environmentMutex());
  randomSlot() = std::move(source);
}

int64_t currentTimeMicros() {
  MXClock clock;
  {
    std::lock_guard<std::mutex> lock(environmentMutex());
    clock = clockSlot();
  }
  if (clock) return clock();
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void randomBytes(uint8_t* out, size_t count) {
  MXRandomSource source;
  {
    std::lock_guard<std::mutex> lock(environmentMutex());
    source = randomSlot();
  }
  if (source) {
    source(out, count);
    return;
  }
  // The operating system's entropy source: no seeding needed, and two calls in
  // the same second give different bytes.
  std::random_device device;
  for (size_t i = 0; i < count;) {
    uint32_t word = device();
    for (int b = 0; b < 4 && i < count; ++b, ++i) out[i] = uint8_t(word >> (8 * b));
  }
}

MXCalendarTime currentCalendarTime() {
  int64_t micros = currentTimeMicros();
  int64_t seconds = micros / 1000000;
  int64_t rest = micros % 1000000;
  if (rest < 0) {
    rest += 1000000;
    --seconds;
  }
  std::time_t t = std::time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return MXCalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min,         tm.tm_sec,     int(rest)};
}

}  // namespace MXF
