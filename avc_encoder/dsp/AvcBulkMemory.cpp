// Reference members of the bulk copy and fill: whole 16-byte units first, then
// the remaining bytes one at a time; a count of zero or less does nothing.
#include <cstring>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"

namespace {

void Copy(void* dst, const void* src, int32_t bytes) {
  if (bytes <= 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const int32_t units = bytes / 16;
  for (int32_t i = 0; i < units; ++i) std::memcpy(d + 16 * i, s + 16 * i, 16);
  for (int32_t i = units * 16; i < bytes; ++i) d[i] = s[i];
}

void Fill(void* dst, int32_t bytes, uint8_t value) {
  if (bytes <= 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  for (int32_t i = 0; i < bytes; ++i) d[i] = value;
}

}  // namespace

void FAST_MEMCPY_ALIGN_C(void* dst, const void* src, int32_t bytes) { Copy(dst, src, bytes); }
void FAST_MEMCPY_NOALIGN_C(void* dst, const void* src, int32_t bytes) { Copy(dst, src, bytes); }
void FAST_MEMSET0_ALIGN_C(void* dst, int32_t bytes) { Fill(dst, bytes, 0); }
void FAST_MEMSET0_NOALIGN_C(void* dst, int32_t bytes) { Fill(dst, bytes, 0); }

int32_t FAST_MEMSET_FF_C(void* dst, int32_t bytes) {
  if (bytes < 16) return 0;
  const int32_t units = bytes / 16;
  Fill(dst, units * 16, 0xFF);
  return units;
}
