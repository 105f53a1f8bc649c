// Input layout of the Corlen decoder fuzz target: a 4-byte prefix choosing the
// destination, then the frame.
#pragma once

#include <cstdint>

struct CorFuzzPrefix {
  uint8_t format;  // index into the destination format list
  uint8_t mode;    // decode mode (taken modulo 13: 0 and 12 are refused)
  uint8_t slack;   // extra destination width, height and row bytes
  uint8_t pieces;  // the frame is cut into 1 + pieces % 8 pieces
};
