// Rate control of the encoder: the slice size model, the frame-level quantiser
// search between passes, and the per-slice coding of every pass.
#pragma once

#include <cstdint>

#include "corlen/dsp/CorDsp.h"
#include "corlen/encoder/internal/CorReciprocalTable.h"
#include "corlen/encoder/internal/CorSliceCoder.h"

// 16.16 tables of 1024 entries: 3^(i/1024), sqrt(i/1024), log3(i/1024).
const int32_t* CorPow3Table();
const int32_t* CorSqrtTable();
const int32_t* CorLog3Table();
// The eight level-bit weights (16.16).
const int64_t* CorLevelBitWeights();

// Scale (16.16) between b and d = 3b at which bytes falling exponentially from
// c (at b) to e (at d) equal a.
int64_t CorScaleForBytes(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
// Bytes at scale a between b (c bytes) and 3b (d bytes).
int32_t CorBytesAtScale(int32_t a, int32_t b, int32_t c, int32_t d);
// Index of the common scale from the 16.16 scales for the target (qT) and the
// maximum (qM): even scales from 37 up, multiples of 4 above 128, and the next
// coarser index when the maximum needs it.
int32_t CorCommonIndex(int64_t qT, int64_t qM);
// Estimated bytes of a slice at 3^k times the scale of its last coding.
void CorEstimateSliceBytes(CorEstimateRecord* record, const CorSliceState* slice, int32_t k);

// What CorCodeSlice needs of the picture.
struct CorSliceCoding {
  int32_t headerBytes = 6;      // 6, or 8 with alpha
  int32_t blocksPerMb = 8;      // 8 (4:2:2) or 12 (4:4:4)
  bool interlaced = false;      // field pictures use the interlaced scan
  const CorDsp* dsp = nullptr;  // the encoder's kernel table (its quantiser)
};

// Quantises and counts or codes one slice by its passMode and final flag.
// quantised: scratch of 8 * blocksPerMb * 64 words, 16-byte aligned.
void CorCodeSlice(CorReciprocalTable* table, uint16_t* quantised, const CorSliceCoding& coding,
                  CorSliceState* slice);

// Frame-level decisions of one picture, on the calling thread between passes.
struct CorRateControl {
  CorSliceState* const* slices = nullptr;
  int32_t count = 0;
  int32_t headerBytes = 6;
  int64_t pMax = 0, pTarget = 0;
  int32_t perMB = 0;
  int32_t macroblocks = 0;
  int32_t mode = 4;
  int32_t initialIndex = 1;
  int32_t share = 0;
  int32_t commonIndex = 0;
  bool searched = false;

  // Sets the payload limits from the picture budget and the slice count.
  void begin(int64_t budgetMax, int64_t budgetTarget, int32_t pictureMacroblocks);
  // After the analysis pass: fixes every slice's index for pass 2.
  void fitAfterAnalysis();
  // After pass 2: sets up a trim (4) or refine (5) pass, or returns 0.
  int32_t planThirdPass();
};
