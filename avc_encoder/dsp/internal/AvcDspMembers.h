// Every member of the kernel table: the plain C++ reference members (suffix
// _C) and the vector members (suffix _SSE2, _SSSE3 or _AVX2). The mode lists give the
// slot order of the luma (0..11) and chroma (0..6) mode indices.
#pragma once

#include <cstdint>

#include "avc_encoder/dsp/AvcDsp.h"

// Declares the kernel prototypes by token pasting: a mode list applies a declaring macro to each
// of its modes with a tier suffix, so one line yields a family of functions. The luma list also
// fills the cost table in AVCI_LUMA_COSTS_MEMBER, where a mode index selects the slot, so
// reordering the names would silently change which kernel an index reaches. The declaring macros
// are undefined after use, while the lists and the macros that generate whole members stay defined
// for the files that include this header.
#define AVCI_LUMA_MODE_NAMES(X, T) \
  X(v, T)                          \
  X(h, T)                          \
  X(dc, T) X(ddl, T) X(ddr, T) X(vr, T) X(hd, T) X(vl, T) X(hu, T) X(dc_top, T) X(dc_left, T) X(dc_512, T)
// The order differs from the luma list: index 0 is dc here but v there, so an index of one kind
// must not be used with the other.
#define AVCI_CHROMA_MODE_NAMES(X, T) X(dc, T) X(h, T) X(v, T) X(p, T) X(dc_top, T) X(dc_left, T) X(dc_512, T)

// For one mode: a pass 1 cost, an 8-bit prediction and a 16-bit prediction. The _6bit_ member
// writes no samples; it returns its cost, and its signature must stay that of AvcLumaCostKernel
// because the cost table stores its address.
#define AVCI_DECLARE_LUMA(mode, T)                                                                \
  int32_t pass1_predict_8x8_##mode##_6bit_##T(const avciLumaWalshBlock*, const avciEdge6Record*); \
  void pass1_predict_8x8_##mode##_8bit_##T(uint8_t*, const avciSampleEdge*);                      \
  void pass2_predict_8x8_##mode##_##T(uint16_t*, const avciSampleEdge*);
// Twelve modes of three prototypes make 36 functions for a tier.
AVCI_LUMA_MODE_NAMES(AVCI_DECLARE_LUMA, C)
AVCI_LUMA_MODE_NAMES(AVCI_DECLARE_LUMA, SSSE3)
#undef AVCI_DECLARE_LUMA

#define AVCI_DECLARE_CHROMA(mode, T)                                                                 \
  int32_t pass1_hadamard_c420_##mode##_##T(const avciChromaWalshBlocks*, const avciChromaEdge*,      \
                                           const avciChromaEdge*);                                   \
  int32_t pass1_hadamard_c422_##mode##_##T(const avciChromaWalshBlocks*, const avciChromaEdge*,      \
                                           const avciChromaEdge*);                                   \
  void pass1_pred_c420_##mode##_##T(uint8_t*, const avciChromaEdge*, const avciChromaEdge*);         \
  void pass1_pred_c422_##mode##_##T(uint8_t*, const avciChromaEdge*, const avciChromaEdge*);         \
  void pass2_predict_c420_##mode##_##T(uint16_t*, const avciChromaEdge16*, const avciChromaEdge16*); \
  void pass2_predict_c422_##mode##_##T(uint16_t*, const avciChromaEdge16*, const avciChromaEdge16*);
AVCI_CHROMA_MODE_NAMES(AVCI_DECLARE_CHROMA, C)
AVCI_CHROMA_MODE_NAMES(AVCI_DECLARE_CHROMA, SSSE3)
#undef AVCI_DECLARE_CHROMA

#define AVCI_DECLARE_TIER(T)                                                                             \
  void pass1_luma_walsh_8x8_##T(avciLumaWalshBlock*, const uint8_t*);                                    \
  void pass1_luma_costs_##T(const avciLumaWalshBlock*, const avciEdge6Record*, const uint8_t*, int,      \
                            int32_t*);                                                                   \
  void pass1_luma_walsh_pair_##T(avciLumaWalshBlock*, const uint8_t*);                                   \
  void pass1_chroma_walsh_420_##T(avciChromaWalshBlocks*, const uint8_t*);                               \
  void pass1_chroma_walsh_422_##T(avciChromaWalshBlocks*, const uint8_t*);                               \
  int pass2_sub_dct_quant_and_dequant_8x8_##T(int32_t*, const uint16_t*, const uint16_t*, int16_t*, int, \
                                              const uint32_t*, const uint32_t*);                         \
  void pass2_add8x8_idct_##T(uint16_t*, const int32_t*);                                                 \
  void pass2_sub4x4_dct_##T(int32_t*, const uint16_t*, const uint16_t*, int32_t*, int);                  \
  void pass2_quant_and_dequant_4x4_##T(int32_t*, int16_t*, int, const uint32_t*, const uint32_t*, int);  \
  void pass2_add4x4_idct_##T(uint16_t*, const int32_t*, const int32_t*, int);                            \
  void pass1_sub8x8_dct_##T(int16_t*, const uint8_t*, const uint8_t*);                                   \
  void pass1_quant_8x8_##T(int16_t*, int, const uint32_t*, const uint32_t*);                             \
  void pass1_sub4x4_dct_and_quant_##T(int16_t*, const uint8_t*, const uint8_t*, int16_t*, int,           \
                                      const uint32_t*, const uint32_t*, int);
AVCI_DECLARE_TIER(C)
AVCI_DECLARE_TIER(SSSE3)
#undef AVCI_DECLARE_TIER
void pass1_luma_costs_AVX2(const avciLumaWalshBlock*, const avciEdge6Record*, const uint8_t*, int, int32_t*);
// AVX2 has just the mode-list cost and this pair. Both keep the signatures of the C and SSSE3
// members, so one pointer type serves all three tiers.
void pass1_luma_walsh_pair_AVX2(avciLumaWalshBlock*, const uint8_t*);

// The costs of a list of luma modes taken one by one from a tier's cost members.
#define AVCI_LUMA_COST_MEMBER(mode, T) pass1_predict_8x8_##mode##_6bit_##T,
// Defines the list cost of tier T. costs[i] belongs to modes[i], not to slot i: modes {2, 0} puts
// the dc cost in costs[0] and the v cost in costs[1]. Entries index the table directly and must
// lie in 0..11; a count of 0 writes nothing. The mode list and AVCI_LUMA_COST_MEMBER must still be
// defined where this is expanded.
#define AVCI_LUMA_COSTS_MEMBER(T)                                                                        \
  void pass1_luma_costs_##T(const avciLumaWalshBlock* s, const avciEdge6Record* e, const uint8_t* modes, \
                            int count, int32_t* costs) {                                                 \
    static constexpr AvcLumaCostKernel kCosts[kAvciLumaModes] = {                                        \
        AVCI_LUMA_MODE_NAMES(AVCI_LUMA_COST_MEMBER, T)};                                                 \
    for (int i = 0; i < count; ++i) costs[i] = kCosts[modes[i]](s, e);                                   \
  }
// Two source Walsh blocks side by side through a tier's one-block member.
#define AVCI_LUMA_WALSH_PAIR_MEMBER(T)                                          \
  void pass1_luma_walsh_pair_##T(avciLumaWalshBlock* out, const uint8_t* src) { \
    pass1_luma_walsh_8x8_##T(out, src);                                         \
    pass1_luma_walsh_8x8_##T(out + 1, src + 8);                                 \
  }

// The chroma DC kernels work on 8 or 16 values and have reference members only.
void pass2_DCTransAndQuant420_C(int32_t*, int16_t*, int, uint32_t, uint32_t, uint32_t);
// The counts follow from one DC per 4x4 block: two components of 2x2 blocks give 8 values in
// 4:2:0, and 2x4 blocks give 16 in 4:2:2.
void pass2_DCTransAndQuant422_C(int32_t*, int16_t*, int, uint32_t, uint32_t, uint32_t);
// Pass 1 has a single int16_t buffer and two unsigned parameters, against two buffers and three
// parameters in pass 2, so the passes need different pointer types.
void pass1_DCTransAndQuant420_C(int16_t*, int, uint32_t, uint32_t);
void pass1_DCTransAndQuant422_C(int16_t*, int, uint32_t, uint32_t);

// The FF fill returns a count of 16-byte units, not bytes. In the SSE2 member 40 bytes return 2
// and leave the last 8 untouched, and fewer than 16 bytes return 0, so the caller has to deal with
// the tail. The SSE2 copy and zero members finish the tail themselves.
#define AVCI_DECLARE_MEMORY(T)                               \
  void FAST_MEMCPY_ALIGN_##T(void*, const void*, int32_t);   \
  void FAST_MEMCPY_NOALIGN_##T(void*, const void*, int32_t); \
  void FAST_MEMSET0_ALIGN_##T(void*, int32_t);               \
  void FAST_MEMSET0_NOALIGN_##T(void*, int32_t);             \
  int32_t FAST_MEMSET_FF_##T(void*, int32_t);
// The vector tier is SSE2 here, as unaligned loads, streaming stores and plain stores of 16 bytes
// need nothing later.
AVCI_DECLARE_MEMORY(C)
AVCI_DECLARE_MEMORY(SSE2)
#undef AVCI_DECLARE_MEMORY

#define AVCI_DECLARE_SOURCE(T)                                                                \
  void avci_v210_line_##T(uint16_t*, uint16_t*, uint16_t*, const uint8_t*, int32_t);          \
  void avci_planar8_line_##T(uint16_t*, uint16_t*, uint16_t*, const uint8_t*, const uint8_t*, \
                             const uint8_t*, int32_t);                                        \
  void avci_uyvy8_line_##T(uint16_t*, uint16_t*, uint16_t*, const uint8_t*, int32_t);         \
  void avci_hfilter_luma_##T(uint16_t*, const uint16_t*, int32_t);                            \
  void avci_hfilter_chroma_##T(uint16_t*, const uint16_t*, int32_t);                          \
  int32_t avci_recover_1080_##T(uint16_t*, int32_t, const uint16_t*, int32_t);                \
  int32_t avci_recover_720_##T(uint16_t*, int32_t, const uint16_t*, int32_t);                 \
  void avci_filter_1080_##T(uint16_t*, int32_t, const uint16_t*, int32_t);                    \
  void avci_filter_720_##T(uint16_t*, int32_t, const uint16_t*, int32_t);
AVCI_DECLARE_SOURCE(C)
#undef AVCI_DECLARE_SOURCE

// Vector members of the source kernels: SSE2, and the v210 line in SSSE3.
void avci_planar8_line_SSE2(uint16_t*, uint16_t*, uint16_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                            int32_t);
void avci_uyvy8_line_SSE2(uint16_t*, uint16_t*, uint16_t*, const uint8_t*, int32_t);
void avci_filter_1080_SSE2(uint16_t*, int32_t, const uint16_t*, int32_t);
void avci_filter_720_SSE2(uint16_t*, int32_t, const uint16_t*, int32_t);
// The recover members return an int32_t where the filter members return nothing, though their
// parameters are alike.
int32_t avci_recover_1080_SSE2(uint16_t*, int32_t, const uint16_t*, int32_t);
int32_t avci_recover_720_SSE2(uint16_t*, int32_t, const uint16_t*, int32_t);
// Luma and chroma round differently in avciHFilterRound: a chroma tap sum of -1024 gives 511,
// whereas the luma rounding plus 512 would give 512.
void avci_hfilter_luma_SSE2(uint16_t*, const uint16_t*, int32_t);
void avci_hfilter_chroma_SSE2(uint16_t*, const uint16_t*, int32_t);
// Needs a CPU check for SSSE3 rather than SSE2, unlike the other vector members of this group.
void avci_v210_line_SSSE3(uint16_t*, uint16_t*, uint16_t*, const uint8_t*, int32_t);
