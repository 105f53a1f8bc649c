// The clock and the random source of the MXF library. Both can be replaced,
// so that tests (and reproducible builds of a file) get fixed time stamps and
// identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace MXF {

// Microseconds since 1970-01-01 00:00:00 UTC.
using MXClock = std::function<int64_t()>;
// Fills the buffer with random bytes.
using MXRandomSource = std::function<void(uint8_t* out, size_t count)>;

void setClock(MXClock clock);                 // an empty function restores the system clock
void setRandomSource(MXRandomSource source);  // an empty function restores the system source

int64_t currentTimeMicros();
void randomBytes(uint8_t* out, size_t count);

// A calendar date in UTC.
struct MXCalendarTime {
  int year, month, day, hour, minute, second;  // month 1-12
  int microsecond;
};
MXCalendarTime currentCalendarTime();

}  // namespace MXF
