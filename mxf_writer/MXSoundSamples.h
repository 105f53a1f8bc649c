// Sound samples per frame at 48 kHz, by the edit rate of the sound track.
#pragma once

#include <cstdint>
#include <vector>

namespace MXF {

// Edit rates travel as one word: numerator in the upper 16 bits, denominator
// in the lower 16.
constexpr uint32_t packEditRate(uint32_t numerator, uint32_t denominator) {
  return (numerator << 16) | (denominator & 0xffffu);
}
constexpr uint32_t editRateNumerator(uint32_t rate) { return rate >> 16; }
constexpr uint32_t editRateDenominator(uint32_t rate) { return rate & 0xffffu; }

inline constexpr uint32_t kRate24 = packEditRate(24, 1);
inline constexpr uint32_t kRate25 = packEditRate(25, 1);
inline constexpr uint32_t kRate30 = packEditRate(30, 1);
inline constexpr uint32_t kRate50 = packEditRate(50, 1);
inline constexpr uint32_t kRate60 = packEditRate(60, 1);
inline constexpr uint32_t kRate23_98 = packEditRate(24000, 1001);
inline constexpr uint32_t kRate29_97 = packEditRate(30000, 1001);
inline constexpr uint32_t kRate59_94 = packEditRate(60000, 1001);
inline constexpr uint32_t kRate48k = packEditRate(48000, 1);

// Samples of 48 kHz sound that go with frame n (counted from 0) at the given
// edit rate: 2000 at 24, 1920 at 25, 1600 at 30, 960 at 50, 800 at 60, 2002 at
// 23.98; 29.97 and 59.94 follow five-frame sequences (1602 1601 1602 1601 1602,
// 801 801 800 801 801). A negative n gives the first value of the sequence.
// Any other rate gives 0.
uint32_t soundSamplesPerFrame(uint32_t editRate, int64_t n);

// The edit rates soundSamplesPerFrame knows, from the slowest to the fastest.
std::vector<uint32_t> soundEditRates();

// Samples of 48 kHz sound before frame n: the counts of frames 0 to n - 1
// added up (0 for n of 0 or less, and at any rate the table lacks).
uint64_t soundSamplesToPosition(uint32_t editRate, int64_t n);

// The largest per-frame count of a rate, used for constant bytes per edit
// unit; also knows 48000/1 (one sample per edit unit). 0 for other rates.
uint32_t soundSamplesPerEditUnit(uint32_t editRate);

}  // namespace MXF
