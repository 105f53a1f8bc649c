// The CABAC syntax writers of the AVC-Intra macroblock layer (H.264 9.3.2
// binarisations, 9.3.3.1 context selection) for I slices of I_NxN macroblocks
// with the 8x8 transform and 4:2:0 chroma: the context store's layout and its
// initialisation, the writers of the macroblock-layer syntax elements, and the
// residual writers of one block in a pass 2 form (codes and estimates) and a
// pass 1 form (only estimates, moving the contexts as coding would).
#pragma once

#include <cstdint>

#include "avc_encoder/intra/AvcArithmeticCoder.h"

struct avciSliceContext;

// Context store groups: the index of each group's first context.
enum : int {
  kAvciCtxMbType = 0,           // 33; 0..2 mb_type bin 0 of I slices
  kAvciCtxQpDelta = 33,         // 4
  kAvciCtxFieldFlag = 37,       // 4; 0..2
  kAvciCtxTransform8x8 = 41,    // 3
  kAvciCtxIntraPredFlag = 44,   // prev_intra8x8_pred_mode_flag
  kAvciCtxIntraPredRem = 45,    // rem_intra8x8_pred_mode
  kAvciCtxChromaPredMode = 46,  // 4
  kAvciCtxCbp = 50,             // 12: luma 0..3, chroma bin 0 4..7, chroma bin 1 8..11
  kAvciCtxCodedBlockFlag = 62,  // 12: chroma DC 4..7, chroma AC 8..11
  kAvciCtxSigFrame = 74,        // 3 x 15: luma 8x8, chroma DC, chroma AC
  kAvciCtxLastFrame = 119,      // 3 x 15
  kAvciCtxAbsFirst = 164,       // 3 x 5
  kAvciCtxAbsOther = 179,       // 3 x 5
  kAvciCtxSigField = 194,       // 3 x 15
  kAvciCtxLastField = 239,      // 3 x 15
};
// Parts of the three-part groups.
enum : int { kAvciPartLuma = 0, kAvciPartDc = 1, kAvciPartAc = 2 };

// The H.264 ctxIdx of a store entry, or -1 for an entry Class 50 never uses.
int avciContextIndexOf(int entry);
// (m, n) of H.264 Tables 9-12 to 9-33 for I slices of a ctxIdx the store holds.
struct avciInitPair {
  int8_t m;
  int8_t n;
};
avciInitPair avciInitValues(int ctxIdx);
// Every context of the store at the slice QP (0..51), clause 9.3.1.1; unused
// entries become state 0, valMPS 0.
void initAvciCabacContexts(avciCabacEngine* e, int sliceQp);
// The fixed pass 1 states: the contexts as initialised at QP 26.
void avciInitPass1Contexts(avciCabacEngine* e);

// Residual block records, coefficients in scan order.
// Luma 8x8: levels 0..63, runs 64..127; element 127 holds ~N when N < 64.
struct avciRunLevel8x8 {
  int16_t v[128];
};
// 4:2:0 chroma DC: levels 0..3, runs 4..7; element 7 holds ~N when N < 4.
struct avciRunLevelChromaDc {
  int16_t v[8];
};
// Chroma AC: levels 0..14, element 15 the count N, runs 16..30 (positions
// from scan position 1).
struct avciRunLevelChromaAc {
  int16_t v[32];
};

// Builds the records from levels in scan order; they answer N.
int avciMakeRunLevel8x8(const int16_t scanned[64], avciRunLevel8x8* record);
int avciMakeRunLevelChromaDc(const int16_t scanned[4], avciRunLevelChromaDc* record);
int avciMakeRunLevelChromaAc(const int16_t scanned[15], avciRunLevelChromaAc* record);

// The three columns of H.264 Table 9-43: significant_coeff_flag ctxIdxInc of
// frame and field macroblocks and last_significant_coeff_flag ctxIdxInc.
extern const uint8_t avci_pos2ctx_map8x8[64];
extern const uint8_t avci_pos2ctx_map8x8i[64];
extern const uint8_t avci_pos2ctx_last8x8[64];

// ---- Pass 2 syntax writers ------------------------------------------------------------

void pass2_writeFieldModeInfo_CABAC(avciCabacEngine* e, int fieldFlag);
void pass2_writeMB_I8MB_CABAC(avciCabacEngine* e);
void pass2_writeMB_transform_size_CABAC(avciCabacEngine* e);
// r: -1 (the mode equals the predicted one), or the remainder 0..7.
void pass2_writeIntraPredMode_CABAC(avciCabacEngine* e, int r);
// Answers the bins written: 1, 2, 3, 3 for modes 0..3.
int pass2_writeCIPredMode_CABAC(avciCabacEngine* e, int mode);
// Completes the slice context's cbpNeighbourMap with the value's luma bits.
void pass2_writeCBP_CABAC(avciSliceContext* slice, int codedBlockPattern);
// p: 1 when the previous macroblock had a non-zero mb_qp_delta. Answers the bins.
int pass2_writeDquant_CABAC(avciCabacEngine* e, int qpDelta, int p);

// ---- Residual writers (the block holds at least one level) ---------------------------

void pass2_write_significance_map_LumaAC(avciCabacEngine* e, int fieldFlag, const avciRunLevel8x8* block,
                                         avciBitEstimate* estimate);
void pass2_write_significance_map_ChromaDC(avciCabacEngine* e, int fieldFlag,
                                           const avciRunLevelChromaDc* block, avciBitEstimate* estimate);
void pass2_write_significance_map_ChromaAC(avciCabacEngine* e, int fieldFlag,
                                           const avciRunLevelChromaAc* block, avciBitEstimate* estimate);
void pass1_write_significance_map_LumaAC(avciCabacEngine* e, int fieldFlag, const avciRunLevel8x8* block,
                                         avciBitEstimate* estimate);
void pass1_write_significance_map_ChromaDC(avciCabacEngine* e, int fieldFlag,
                                           const avciRunLevelChromaDc* block, avciBitEstimate* estimate);
void pass1_write_significance_map_ChromaAC(avciCabacEngine* e, int fieldFlag,
                                           const avciRunLevelChromaAc* block, avciBitEstimate* estimate);
