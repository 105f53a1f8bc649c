// The per-code rows of the AVC-Intra format table, shared by the parameter
// functions and the parameter-set writer.
#pragma once

#include <cstdint>

struct AvciFormatRow {
  uint32_t code;
  uint8_t formatByte;  // the rate code that the SEI block carries
  uint8_t rateDigit;   // low four bits of the identification bytes
  uint32_t codedFrameSize;
  uint32_t sliceBudget;
  uint32_t binTarget;  // Class 50 only
  uint8_t timecodeRateCode;
  uint8_t framesPerSecond;
};

// The row of a format code, or null for a code that names no format.
const AvciFormatRow* avciFormatRowOf(uint32_t formatCode);
// All 52 rows in code order.
const AvciFormatRow* avciFormatRows(int* count);
