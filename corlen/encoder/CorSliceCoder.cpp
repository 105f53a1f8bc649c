// Coding of one whole slice: slice header and the three components under
// their byte budgets.
#include <algorithm>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/common/CorFrameFormat.h"
#include "corlen/encoder/internal/CorCoefficientWriter.h"
#include "corlen/encoder/internal/CorSliceCoder.h"

namespace {

// Bytes a component may use: the room left in the buffer or its budget,
// whichever is smaller, rounded down to whole 32-bit words; never negative.
inline uint32_t ComponentCapacity(int64_t room, int64_t budget) {
  const int64_t bytes = std::max<int64_t>(0, std::min(room, budget));
  return uint32_t(bytes & ~int64_t(3));
}

}  // namespace

CorSliceState::~CorSliceState() { delete[] codedData; }

void CorCodeSliceData(CorSliceState* state, const uint16_t* quantised, int32_t quantIndex, uint32_t capacity,
                      int32_t totalBudget, const int32_t* budgets, int32_t headerSize,
                      int32_t chromaBlocksPerMb, bool interlaced, const CorDsp* dsp) {
  // 6, or 8 with alpha (anything else is taken as the nearer of the two).
  const int32_t H = headerSize >= 8 ? 8 : 6;
  const bool hasAlpha = H == 8;

  // The buffer always has room for the slice header. The new buffer is made
  // before the old one goes, so that a failed allocation leaves the state whole.
  const uint32_t needed = std::max<uint32_t>(capacity, 8);
  if (state->codedData == nullptr || state->codedCapacity < needed) {
    uint8_t* grown = new uint8_t[needed];
    delete[] state->codedData;
    state->codedData = grown;
    state->codedCapacity = needed;
  }
  uint8_t* const out = state->codedData;
  const int64_t bufferSize = state->codedCapacity;

  // Component budgets. Without a total budget the slice, its alpha data
  // included, must stay within the 65535 bytes of a slice table entry.
  int64_t budgetY, budgetCb, budgetCr;
  if (totalBudget <= 0 || budgets == nullptr) {
    const int32_t X = 65541 - H - int32_t(state->alphaBytes);
    budgetY = X / 2 - 6;
    budgetCb = X / 4;
    budgetCr = X / 4;
  } else {
    budgetY = budgets[0];
    budgetCb = budgets[1];
    budgetCr = budgets[2];
  }

  out[0] = uint8_t(H << 3);
  out[1] = uint8_t(quantIndex);

  const uint8_t* scan = interlaced ? kCorInterlacedScan : kCorProgressiveScan;
  const uint8_t* inverse = interlaced ? kCorInterlacedInverse : kCorProgressiveInverse;
  const int32_t macroblocks = 1 << state->log2Width;
  const int32_t lumaBlocks = 4 * macroblocks;
  const int32_t chromaBlocks = chromaBlocksPerMb / 2 * macroblocks;
  const uint16_t* firstCb = quantised + size_t(lumaBlocks) * 64;

  CorBitWriter writer;
  CorBitWriterInit(&writer, out + H, ComponentCapacity(bufferSize - H, budgetY));
  CorWriteCoefficients(&state->stats[0], quantised, 64, lumaBlocks, scan, inverse, &writer, dsp);
  const uint32_t yBytes = CorBitWriterFinish(&writer);
  budgetCb += budgetY - yBytes;

  CorBitWriterInit(&writer, out + H + yBytes, ComponentCapacity(bufferSize - H - yBytes, budgetCb));
  CorWriteCoefficients(&state->stats[1], firstCb, 128, chromaBlocks, scan, inverse, &writer, dsp);
  const uint32_t cbBytes = CorBitWriterFinish(&writer);
  budgetCr += budgetCb - cbBytes;

  CorBitWriterInit(&writer, out + H + yBytes + cbBytes,
                   ComponentCapacity(bufferSize - H - yBytes - cbBytes, budgetCr));
  CorWriteCoefficients(&state->stats[2], firstCb + 64, 128, chromaBlocks, scan, inverse, &writer, dsp);
  const uint32_t crBytes = CorBitWriterFinish(&writer);

  CorStoreBE16(out + 2, yBytes);
  CorStoreBE16(out + 4, cbBytes);
  if (hasAlpha) CorStoreBE16(out + 6, crBytes);

  state->quantIndex = quantIndex;
  state->codedQuantIndex = quantIndex;
  state->codedBytes = uint32_t(H) + yBytes + cbBytes + crBytes;
  state->componentBytes[0] = yBytes;
  state->componentBytes[1] = cbBytes;
  state->componentBytes[2] = crBytes;
  state->nonzeroTotal = 0;
  for (const CorCoderStats& s : state->stats) state->nonzeroTotal += s.nzDc + s.levelCount[0];
}
