// SSE2 members of the bulk copy and fill. The _ALIGN members write whole
// 16-byte units with non-temporal stores (a destination that is not 16-byte
// aligned takes ordinary stores instead) and end with a store fence; the
// _NOALIGN members use ordinary unaligned stores.
#include <emmintrin.h>

#include <cstdint>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"

namespace {

bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

void Copy(void* dst, const void* src, int32_t bytes, bool streaming) {
  if (bytes <= 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const int32_t units = bytes / 16;
  const bool stream = streaming && Aligned(d);
  for (int32_t i = 0; i < units; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
    if (stream)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * i), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i), v);
  }
  if (stream) _mm_sfence();
  for (int32_t i = units * 16; i < bytes; ++i) d[i] = s[i];
}

// Writes whole units of the value; returns the units written.
int32_t FillUnits(void* dst, int32_t bytes, int value, bool streaming) {
  if (bytes < 16) return 0;
  auto* d = static_cast<uint8_t*>(dst);
  const int32_t units = bytes / 16;
  const __m128i v = _mm_set1_epi8(char(value));
  const bool stream = streaming && Aligned(d);
  for (int32_t i = 0; i < units; ++i) {
    if (stream)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * i), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i), v);
  }
  if (stream) _mm_sfence();
  return units;
}

void Zero(void* dst, int32_t bytes, bool streaming) {
  if (bytes <= 0) return;
  const int32_t units = FillUnits(dst, bytes, 0, streaming);
  auto* d = static_cast<uint8_t*>(dst);
  for (int32_t i = units * 16; i < bytes; ++i) d[i] = 0;
}

}  // namespace

void FAST_MEMCPY_ALIGN_SSE2(void* dst, const void* src, int32_t bytes) { Copy(dst, src, bytes, true); }
void FAST_MEMCPY_NOALIGN_SSE2(void* dst, const void* src, int32_t bytes) { Copy(dst, src, bytes, false); }
void FAST_MEMSET0_ALIGN_SSE2(void* dst, int32_t bytes) { Zero(dst, bytes, true); }
void FAST_MEMSET0_NOALIGN_SSE2(void* dst, int32_t bytes) { Zero(dst, bytes, false); }
int32_t FAST_MEMSET_FF_SSE2(void* dst, int32_t bytes) { return FillUnits(dst, bytes, 0xFF, true); }
