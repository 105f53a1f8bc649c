// Fills the kernel table: every slot with its reference member, then the slots
// of each vector tier that both the mask and the processor allow.
#include "avc_encoder/dsp/AvcDsp.h"

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "platform/system/system.h"

namespace {

// Stores the three kernels of one luma mode at the same index and then advances i, which the
// surrounding code has to declare. The order of the mode name list therefore decides the index of
// each mode.
#define AVCI_LUMA_SLOT(mode, T)                             \
  d->lumaCost[i] = pass1_predict_8x8_##mode##_6bit_##T;     \
  d->lumaPredict8[i] = pass1_predict_8x8_##mode##_8bit_##T; \
  d->lumaPredict16[i] = pass2_predict_8x8_##mode##_##T;     \
  ++i;
// Works like the luma macro for six arrays. Mode h with tier C, for example, puts
// pass1_hadamard_c420_h_C into chromaCost420.
#define AVCI_CHROMA_SLOT(mode, T)                              \
  d->chromaCost420[i] = pass1_hadamard_c420_##mode##_##T;      \
  d->chromaCost422[i] = pass1_hadamard_c422_##mode##_##T;      \
  d->chromaPredict8_420[i] = pass1_pred_c420_##mode##_##T;     \
  d->chromaPredict8_422[i] = pass1_pred_c422_##mode##_##T;     \
  d->chromaPredict16_420[i] = pass2_predict_c420_##mode##_##T; \
  d->chromaPredict16_422[i] = pass2_predict_c422_##mode##_##T; \
  ++i;
// Fills the slots that the reference and SSSE3 tiers both implement, so a tier using it needs a
// member for every name pasted here. The index restarts at 0 between the luma and chroma lists,
// and the braces keep it local.
#define AVCI_TIER_SLOTS(T)                                                          \
  {                                                                                 \
    int i = 0;                                                                      \
    AVCI_LUMA_MODE_NAMES(AVCI_LUMA_SLOT, T)                                         \
    i = 0;                                                                          \
    AVCI_CHROMA_MODE_NAMES(AVCI_CHROMA_SLOT, T)                                     \
  }                                                                                 \
  d->lumaWalsh8x8 = pass1_luma_walsh_8x8_##T;                                       \
  d->lumaCosts = pass1_luma_costs_##T;                                              \
  d->lumaWalshPair = pass1_luma_walsh_pair_##T;                                     \
  d->chromaWalsh420 = pass1_chroma_walsh_420_##T;                                   \
  d->chromaWalsh422 = pass1_chroma_walsh_422_##T;                                   \
  d->pass2_sub_dct_quant_and_dequant_8x8 = pass2_sub_dct_quant_and_dequant_8x8_##T; \
  d->pass2_add8x8_idct = pass2_add8x8_idct_##T;                                     \
  d->pass2_sub4x4_dct = pass2_sub4x4_dct_##T;                                       \
  d->pass2_quant_and_dequant_4x4 = pass2_quant_and_dequant_4x4_##T;                 \
  d->pass2_add4x4_idct = pass2_add4x4_idct_##T;                                     \
  d->pass1_sub8x8_dct = pass1_sub8x8_dct_##T;                                       \
  d->pass1_quant_8x8 = pass1_quant_8x8_##T;                                         \
  d->pass1_sub4x4_dct_and_quant = pass1_sub4x4_dct_and_quant_##T;
// Kept apart from the tier slots because SSE2 has these memory members but not the transform ones,
// and SSSE3 the reverse.
#define AVCI_MEMORY_SLOTS(T)                          \
  d->FAST_MEMCPY_ALIGN = FAST_MEMCPY_ALIGN_##T;       \
  d->FAST_MEMCPY_NOALIGN = FAST_MEMCPY_NOALIGN_##T;   \
  d->FAST_MEMSET0_ALIGN = FAST_MEMSET0_ALIGN_##T;     \
  d->FAST_MEMSET0_NOALIGN = FAST_MEMSET0_NOALIGN_##T; \
  d->FAST_MEMSET_FF = FAST_MEMSET_FF_##T;

// Has to cover the whole table: the vector fills replace only some slots, and a slot missed here
// could stay null.
void FillReference(AvcDsp* d) {
  AVCI_TIER_SLOTS(C)
  AVCI_MEMORY_SLOTS(C)
  d->pass2_DCTransAndQuant420 = pass2_DCTransAndQuant420_C;
  d->pass2_DCTransAndQuant422 = pass2_DCTransAndQuant422_C;
  d->pass1_DCTransAndQuant420 = pass1_DCTransAndQuant420_C;
  d->pass1_DCTransAndQuant422 = pass1_DCTransAndQuant422_C;
  d->convertV210Line = avci_v210_line_C;
  d->convertPlanar8Line = avci_planar8_line_C;
  d->convertUyvy8Line = avci_uyvy8_line_C;
  d->hfilterLuma = avci_hfilter_luma_C;
  d->hfilterChroma = avci_hfilter_chroma_C;
  d->recover1080 = avci_recover_1080_C;
  d->recover720 = avci_recover_720_C;
  d->filter1080 = avci_filter_1080_C;
  d->filter720 = avci_filter_720_C;
}

#if defined(AVC_ENCODER_X86_VECTORS)
// Leaves the v210 conversion at its reference member, which only the SSSE3 fill replaces.
void FillSSE2(AvcDsp* d) {
  AVCI_MEMORY_SLOTS(SSE2)
  d->convertPlanar8Line = avci_planar8_line_SSE2;
  d->convertUyvy8Line = avci_uyvy8_line_SSE2;
  d->hfilterLuma = avci_hfilter_luma_SSE2;
  d->hfilterChroma = avci_hfilter_chroma_SSE2;
  d->filter1080 = avci_filter_1080_SSE2;
  d->filter720 = avci_filter_720_SSE2;
  d->recover1080 = avci_recover_1080_SSE2;
  d->recover720 = avci_recover_720_SSE2;
}
// Does not touch the memory, filter and 8-bit conversion slots, so those keep their SSE2 members.
void FillSSSE3(AvcDsp* d) {
  AVCI_TIER_SLOTS(SSSE3)
  d->convertV210Line = avci_v210_line_SSSE3;
}
// Replaces just two luma slots that the SSSE3 fill has also set, so it has to run after that one.
void FillAVX2(AvcDsp* d) {
  d->lumaCosts = pass1_luma_costs_AVX2;
  d->lumaWalshPair = pass1_luma_walsh_pair_AVX2;
}
#endif

}  // namespace

// Clears the table, fills in the reference members and then applies the tiers from lowest to
// highest, so that the last writer of a slot is the highest tier that has a member for it.
void avcDspInit(AvcDsp* dsp, uint32_t cpuFlags) {
  *dsp = AvcDsp{};
  FillReference(dsp);
#if defined(AVC_ENCODER_X86_VECTORS)
  // A flag counts only when both sides have it: a mask with AVX2 on a processor without it stops
  // at the SSSE3 members.
  const uint32_t allowed = cpuFlags & sys::machineCpuFlags();
  if (allowed & sys::kCpuFlagSSE2) FillSSE2(dsp);
  if ((allowed & sys::kCpuFlagSSE2) && (allowed & sys::kCpuFlagSSSE3)) FillSSSE3(dsp);
  // Each tier also requires the ones below it, so a mask holding only the AVX2 bit leaves the pure
  // reference table.
  if ((allowed & sys::kCpuFlagSSE2) && (allowed & sys::kCpuFlagSSSE3) && (allowed & sys::kCpuFlagAVX2))
    FillAVX2(dsp);
#else
  (void)cpuFlags;
#endif
}
