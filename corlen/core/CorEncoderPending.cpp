// Profile functions and quantisation matrices of the Corlen encoder, and a
// placeholder CorEncoder whose encodeFrame refuses every frame with -3 until
// the frame encoder lands (this file then goes away).
#include "corlen/core/CorEncoder.h"

namespace {
constexpr uint8_t X = 255;  // coefficient always dropped
}  // namespace

// Indexed by the matrixIndex that CorProfileQuantParams returns, so the order of the pairs must
// match that function. Each table holds 64 weights that rise towards the high frequencies. The two
// tables of a pair are equal in entries 1 to 3 and differ in entries 0 and 4. Entry 4 drops more
// than half of the coefficients: its first table keeps 28 of 64 and its second 26.
const CorQuantMatrixPair CorQuantMatrices[5] = {
    {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3,
      2, 2, 2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 4, 2, 2, 2, 2, 3, 3, 4, 4},
     {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5,
      4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 6, 4, 4, 4, 4, 5, 5, 6, 7, 4, 4, 4, 4, 5, 6, 7, 7}},
    {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5,
      4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 6, 4, 4, 4, 4, 5, 5, 6, 7, 4, 4, 4, 4, 5, 6, 7, 7},
     {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5,
      4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 6, 4, 4, 4, 4, 5, 5, 6, 7, 4, 4, 4, 4, 5, 6, 7, 7}},
    {{4, 4, 5, 5, 6, 7, 7, 9, 4, 4, 5, 6, 7, 7, 9, 9, 5, 5, 6, 7, 7, 9, 9, 10, 5, 5, 6, 7, 7, 9, 9, 10,
      5, 6, 7, 7, 8, 9, 10, 12, 6, 7, 7, 8, 9, 10, 12, 15, 6, 7, 7, 9, 10, 11, 14, 17, 7, 7, 9, 10, 11, 14, 17, 21},
     {4, 4, 5, 5, 6, 7, 7, 9, 4, 4, 5, 6, 7, 7, 9, 9, 5, 5, 6, 7, 7, 9, 9, 10, 5, 5, 6, 7, 7, 9, 9, 10,
      5, 6, 7, 7, 8, 9, 10, 12, 6, 7, 7, 8, 9, 10, 12, 15, 6, 7, 7, 9, 10, 11, 14, 17, 7, 7, 9, 10, 11, 14, 17, 21}},
    {{4, 5, 6, 7, 9, 11, 13, 15, 5, 5, 7, 8, 11, 13, 15, 17, 6, 7, 9, 11, 13, 15, 15, 17, 7, 7, 9, 11, 13, 15, 17, 19,
      7, 9, 11, 13, 14, 16, 19, 23, 9, 11, 13, 14, 16, 19, 23, 29, 9, 11, 13, 15, 17, 21, 28, 35, 11, 13, 16, 17, 21, 28, 35, 41},
     {4, 5, 6, 7, 9, 11, 13, 15, 5, 5, 7, 8, 11, 13, 15, 17, 6, 7, 9, 11, 13, 15, 15, 17, 7, 7, 9, 11, 13, 15, 17, 19,
      7, 9, 11, 13, 14, 16, 19, 23, 9, 11, 13, 14, 16, 19, 23, 29, 9, 11, 13, 15, 17, 21, 28, 35, 11, 13, 16, 17, 21, 28, 35, 41}},
    {{4, 7, 9, 11, 13, 14, 15, X, 7, 7, 11, 12, 14, 15, X, X, 9, 11, 13, 14, 15, X, X, X, 11, 11, 13, 14, X, X, X, X,
      11, 13, 14, X, X, X, X, X, 13, 14, X, X, X, X, X, X, 13, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
     {4, 7, 9, 11, 13, 14, X, X, 7, 7, 11, 12, 14, X, X, X, 9, 11, 13, 14, 15, X, X, X, 11, 11, 13, 14, X, X, X, X,
      11, 13, 14, X, X, X, X, X, 13, 14, X, X, X, X, X, X, 13, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
};

// A profile added here or in CorIs4444Profile also needs a branch in CorProfileQuantParams and
// CorMaxFrameSize, because those two do not report a type they don't recognise.
bool CorIs422Profile(uint32_t codecType) {
  return codecType == kCorProfile422Meldo || codecType == kCorProfile422 || codecType == kCorProfile422Varo ||
         codecType == kCorProfile422Kesto;
}

bool CorIs4444Profile(uint32_t codecType) {
  return codecType == kCorProfile4444 || codecType == kCorProfile4444Zanto;
}

bool CorIsKnownProfile(uint32_t codecType) { return CorIs422Profile(codecType) || CorIs4444Profile(codecType); }

// Either output pointer may be null.
void CorProfileQuantParams(uint32_t codecType, int32_t* quantIndex, int32_t* matrixIndex) {
  // These defaults serve kCorProfile4444Zanto, which has no branch below. An unknown type gets
  // them too, so check it with CorIsKnownProfile first.
  int32_t q = 1, m = 0;
  if (codecType == kCorProfile422Meldo || codecType == kCorProfile4444) {
    q = 1, m = 1;
  } else if (codecType == kCorProfile422) {
    q = 2, m = 2;
  } else if (codecType == kCorProfile422Varo) {
    q = 3, m = 3;
  } else if (codecType == kCorProfile422Kesto) {
    q = 8, m = 4;
  }
  if (quantIndex) *quantIndex = q;
  if (matrixIndex) *matrixIndex = m;
}

// Picks a base size from the pixel count, scales it by profile and rounds to a 4096-byte multiple.
// For 1920 x 1080 = 2073600 pixels the base is 1032192, and kCorProfile422 gives 2 * 1032192 / 3 =
// 688128.
int32_t CorMaxFrameSize(uint32_t codecType, int32_t pixelCount, uint32_t sourcePixelFormat) {
  int32_t base;
  // The limits are inclusive and must stay in ascending order, since the first match wins. Zero or
  // negative counts take this smallest base.
  if (pixelCount <= 349920) {
    base = 294912;
  } else if (pixelCount <= 414720) {
    base = 344064;
  } else if (pixelCount <= 691200) {
    base = 442368;
  } else if (pixelCount <= 921600) {
    base = 516096;
  } else if (pixelCount <= 1555200) {
    base = 884736;
  } else if (pixelCount <= 2073600) {
    base = 1032192;
  } else if (pixelCount <= 2359296) {
    base = 1179648;
  } else {
    // Continues the last step without a jump, as 2359296 / 2 is also 1179648.
    base = pixelCount / 2;
  }
  // Only the two 4:4:4:4 profiles use this: a 4:2:2 source carries less chroma, so they get a
  // smaller limit.
  const bool source422 = sourcePixelFormat == kCorPixel2vuy || sourcePixelFormat == kCorPixelYuvs ||
                         sourcePixelFormat == kCorPixelV210 || sourcePixelFormat == kCorPixelV216;
  int32_t size = base;
  if (codecType == kCorProfile4444Zanto) {
    size = source422 ? base * 3 / 2 : base * 9 / 4;
  } else if (codecType == kCorProfile4444) {
    size = source422 ? base : base * 3 / 2;
  } else if (codecType == kCorProfile422Kesto) {
    // Multiplying before dividing keeps the fraction: 1032192 * 13 / 63 is exactly 212992. The
    // product has to fit int32_t.
    size = base * 13 / 63;
  } else if (codecType == kCorProfile422Varo) {
    size = base * 13 / 28;
  } else if (codecType == kCorProfile422) {
    size = 2 * base / 3;
  }
  // Rounds down, never up: the smallest base with kCorProfile422Kesto gives 60854, which becomes
  // 57344.
  return size & ~0xFFF;
}

CorEncoder::CorEncoder(int32_t) {}
CorEncoder::~CorEncoder() {}

int32_t CorEncoder::encodeFrame(const CorSourceImage*, const CorEncodeParams*, uint8_t*, int32_t, int32_t* outSize,
                                uint8_t*) {
  if (outSize) *outSize = 0;
  return -3;
}
