// One slice of the encoder's picture and the slice coder that writes its
// header and three components.
#pragma once

#include <cstdint>

#include "corlen/encoder/internal/CorCoefficientWriter.h"

struct CorFrameEncoder;

// Estimated bytes of a slice's components and their total (rate control).
struct CorEstimateRecord {
  int32_t bytes[3];
  int32_t total;
};

// One slice of the encoder's picture (fields in the encoder's order).
struct CorSliceState {
  CorFrameEncoder* owner = nullptr;
  int32_t mbX = 0, mbRow = 0;
  int32_t log2Width = 0;   // the slice covers 1 << log2Width macroblocks
  int32_t log2Chroma = 0;  // log2Width (4:2:2) or log2Width + 1 (4:4:4)
  int16_t* coefficients = nullptr;
  uint8_t* alphaData = nullptr;
  uint32_t alphaCapacity = 0;
  uint8_t* codedData = nullptr;  // owned; grown by CorCodeSliceData
  uint32_t codedCapacity = 0;
  uint32_t codedBytes = 0;
  int32_t passMode = 0;
  uint8_t final = 0;
  int32_t quantIndex = 0;
  int32_t matrixIndex = 0;
  int32_t budgetBytes = 0, estimateBytes = 0;
  uint8_t refineFlag = 0;
  int32_t codedQuantIndex = 0;
  uint32_t alphaBytes = 0;
  uint32_t alphaOpaque = 0;
  uint32_t componentBytes[3] = {};
  CorCoderStats stats[3] = {};
  uint32_t nonzeroTotal = 0;  // sum of nzDc and levelCount[0] over the components
  int32_t minBytes = 0;       // working value of the trim and refine passes
  CorEstimateRecord estimates[7] = {};

  CorSliceState() = default;
  CorSliceState(const CorSliceState&) = delete;
  CorSliceState& operator=(const CorSliceState&) = delete;
  ~CorSliceState();
};

// Writes one slice (header and three components) into state->codedData.
// quantised: the slice's quantised words, luma blocks first (64 apart), then the
// chroma blocks Cb, Cr, Cb, Cr ... (one block apart). chromaBlocksPerMb: 4 for
// 4:2:2, 8 for 4:4:4. headerSize: 6, or 8 with alpha. interlaced selects the scan.
// budgets: three component budgets, or null (then totalBudget is ignored and
// the 65535-byte slice limit applies). dsp: the encoder's kernel table (null:
// the reference members).
void CorCodeSliceData(CorSliceState* state, const uint16_t* quantised, int32_t quantIndex, uint32_t capacity,
                      int32_t totalBudget, const int32_t* budgets, int32_t headerSize,
                      int32_t chromaBlocksPerMb, bool interlaced, const CorDsp* dsp = nullptr);
