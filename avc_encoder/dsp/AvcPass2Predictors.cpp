// Reference members of the pass 2 intra predictors: bit-exact H.264 Intra_8x8
// and chroma prediction on reconstructed 10-bit samples.
#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcIntraPredict.h"

namespace {

// Shared body of the luma members. The row pitch of 32 samples matches what
// pass2_sub_dct_quant_and_dequant_8x8_C and pass2_add8x8_idct_C use for pred, so it can't be
// changed here alone. The fixed DC mode replaces edge with null because its value is the 10-bit
// mid value 512, whatever the neighbours are.
template <int Mode>
void LumaPredict16(uint16_t* dst, const avciSampleEdge* edge) {
  avci::PredictLuma8x8<uint16_t>(Mode, dst, 32, Mode == kAvciLumaDcFixed ? nullptr : edge, 512);
}

// Predicts both components in one call into a single buffer; H is the height of one component, 8
// or 16 rows. The chroma transform kernels address such a buffer at 8 samples a row with Cr
// directly after Cb, so Cr starts at sample 8 * H: 64 for 4:2:0, 128 for 4:2:2.
template <int H, int Mode>
void ChromaPredict16(uint16_t* dst, const avciChromaEdge16* cb, const avciChromaEdge16* cr) {
  avci::PredictChroma<uint16_t>(Mode, H, dst, cb, cr, 10);
}

}  // namespace

void pass2_predict_8x8_v_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaV>(d, e); }
void pass2_predict_8x8_h_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaH>(d, e); }
void pass2_predict_8x8_dc_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaDc>(d, e); }
void pass2_predict_8x8_ddl_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaDdl>(d, e); }
void pass2_predict_8x8_ddr_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaDdr>(d, e); }
void pass2_predict_8x8_vr_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaVr>(d, e); }
void pass2_predict_8x8_hd_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaHd>(d, e); }
void pass2_predict_8x8_vl_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaVl>(d, e); }
void pass2_predict_8x8_hu_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaHu>(d, e); }
void pass2_predict_8x8_dc_top_C(uint16_t* d, const avciSampleEdge* e) { LumaPredict16<kAvciLumaDcTop>(d, e); }
void pass2_predict_8x8_dc_left_C(uint16_t* d, const avciSampleEdge* e) {
  LumaPredict16<kAvciLumaDcLeft>(d, e);
}
// Takes an edge only to share the signature of the other luma members; LumaPredict16 drops it.
void pass2_predict_8x8_dc_512_C(uint16_t* d, const avciSampleEdge* e) {
  LumaPredict16<kAvciLumaDcFixed>(d, e);
}

// Defines one external function per chroma format and mode, with height and mode fixed at compile
// time.
#define AVCI_CHROMA_PREDICT16(name, H, Mode)                                       \
  void name(uint16_t* d, const avciChromaEdge16* cb, const avciChromaEdge16* cr) { \
    ChromaPredict16<H, Mode>(d, cb, cr);                                           \
  }
// Chroma modes are numbered differently from luma: DC is 0 and vertical 2 here, against 2 and 0
// for luma. Both enums convert to int, so a luma constant in this list would compile and select
// another predictor.
AVCI_CHROMA_PREDICT16(pass2_predict_c420_dc_C, 8, kAvciChromaDc)
AVCI_CHROMA_PREDICT16(pass2_predict_c420_h_C, 8, kAvciChromaH)
AVCI_CHROMA_PREDICT16(pass2_predict_c420_v_C, 8, kAvciChromaV)
AVCI_CHROMA_PREDICT16(pass2_predict_c420_p_C, 8, kAvciChromaPlane)
AVCI_CHROMA_PREDICT16(pass2_predict_c420_dc_top_C, 8, kAvciChromaDcTop)
AVCI_CHROMA_PREDICT16(pass2_predict_c420_dc_left_C, 8, kAvciChromaDcLeft)
AVCI_CHROMA_PREDICT16(pass2_predict_c420_dc_512_C, 8, kAvciChromaDcFixed)
AVCI_CHROMA_PREDICT16(pass2_predict_c422_dc_C, 16, kAvciChromaDc)
AVCI_CHROMA_PREDICT16(pass2_predict_c422_h_C, 16, kAvciChromaH)
AVCI_CHROMA_PREDICT16(pass2_predict_c422_v_C, 16, kAvciChromaV)
AVCI_CHROMA_PREDICT16(pass2_predict_c422_p_C, 16, kAvciChromaPlane)
AVCI_CHROMA_PREDICT16(pass2_predict_c422_dc_top_C, 16, kAvciChromaDcTop)
AVCI_CHROMA_PREDICT16(pass2_predict_c422_dc_left_C, 16, kAvciChromaDcLeft)
AVCI_CHROMA_PREDICT16(pass2_predict_c422_dc_512_C, 16, kAvciChromaDcFixed)
#undef AVCI_CHROMA_PREDICT16
