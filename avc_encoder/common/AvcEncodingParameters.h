// The per-format AVC-Intra parameter record that the format parameter
// functions fill when an encoder opens, and the timecode record of both
// encoder kinds. The coding core copies what it needs into its contexts.
#pragma once

#include <cstdint>

struct avciFrameContext;

// One timecode of the encoder: a running frame count and how it is packed.
struct avcuTimecodeRecord {
  uint64_t startFrameCount;   // set by the timecode calls
  uint64_t framesSinceStart;  // counted up per coded frame
  uint8_t rateCode;           // 2: 30 fps, 3: 30 fps drop frame (29.97), 4: 25 fps, 8: 24 fps
  uint8_t framesPerSecond;    // the picture rate counted: 24, 25, 30, 50, 60, 100 or 120
  uint8_t flags[4];           // top bits of the packed frames, seconds, minutes and hours bytes
};

struct alignas(16) avciEncodingParameters {
  uint32_t width;                  // coded luma width: 1440, 1920, 960, 1280, 3840 or 4096
  uint32_t height;                 // coded luma lines: 1088, 720 or 2160
  uint32_t mbWidth;                // width in macroblocks
  uint32_t macroblockCount;        // macroblocks per frame, a multiple of 20
  uint32_t formatCode;             // the code given to open
  uint8_t rateCode;                // the format byte that every picture's SEI carries
  uint8_t uhd;                     // 1 for the 2160-line formats
  uint8_t interlaced;              // 1 for the 1080-line 59.94i and 50i formats (macroblock pairs)
  uint8_t class50;                 // 1 for Class 50: 4:2:0 and CABAC
  uint8_t identificationBytes[3];  // first, second, third (the encoder identification values)
  uint32_t codedFrameSize;         // bytes of every coded picture, parameter-set block not counted
  uint32_t sliceBudget;            // bytes that slice data may fill
  uint32_t binTarget;              // Class 50: bins allowed per rate class
  uint16_t sliceTable[10][2];      // {first macroblock, end macroblock} of each slice
  // Quantisation rows per QP' % 6: multipliers M[k] then dequantisation
  // factors D[k], k in the coefficient order N u + v.
  uint32_t quant4x4[6][32];
  uint32_t quant8x8[6][128];
  uint32_t workerCount;
  avcuTimecodeRecord timecode;  // the timecode
  avcuTimecodeRecord vitc;      // the vertical-interval timecode
  avciFrameContext* frame;
};
