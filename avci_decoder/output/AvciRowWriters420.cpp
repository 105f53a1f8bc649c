// Reference members of the row writers for 4:2:0 blocks: 8 chroma rows of 8
// Cb/Cr pairs for 16 luma rows, interpolated vertically at full size (the
// lines and weights are in internal/AvciChromaLines.h).
#include "avci_decoder/output/AvciRowWriters.h"
#include "avci_decoder/output/internal/AvciChromaLines.h"
#include "avci_decoder/output/internal/AvciPixelStores.h"

namespace avci {

using namespace out;

namespace {

// Conversions of S and of a luma sample per destination format.
uint8_t Chroma8(int32_t S) { return Clamp1To254(Sat8((S + 16) >> 5)); }
// S carries eight times the 10-bit sample. An S of 4096 becomes 512 here and is stored as 32768,
// while Chroma8 turns the same S into 128. Rounding comes before the left shift, so the low six
// bits stay zero.
uint32_t Chroma16(int32_t S) { return uint32_t((S + 4) >> 3) << 6; }
uint8_t Luma2vuy(uint16_t s) { return Clamp1To254(Sat8(Round10To8(s))); }

// S(2k) is Cb and S(2k + 1) is Cr of pair k, so eight pairs fill 32 bytes.
void Put2vuy(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int k = 0; k < 8; ++k) {
    d[4 * k] = Chroma8(c.S(2 * k));
    d[4 * k + 1] = Luma2vuy(y[2 * k]);
    d[4 * k + 2] = Chroma8(c.S(2 * k + 1));
    d[4 * k + 3] = Luma2vuy(y[2 * k + 1]);
  }
}

// Chroma is repeated across a pair, not interpolated: p & ~1 picks Cb and p | 1 picks Cr, so
// pixels 4 and 5 both read S(4) and S(5).
void PutR408Line(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int p = 0; p < 16; ++p)
    PutR408(d + 4 * p, R408Luma(Round10To8(y[p])), Chroma8(c.S(p & ~1)), Chroma8(c.S(p | 1)));
}

void PutY416Line(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int p = 0; p < 16; ++p)
    PutY416(d + 8 * p, uint32_t(y[p]) << 6, Chroma16(c.S(p & ~1)), Chroma16(c.S(p | 1)));
}

// S goes back to the 10-bit scale first, because the black level 64 and kInv1020 are meant for
// 10-bit values in all three channels.
void PutR4flLine(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int p = 0; p < 16; ++p)
    PutR4fl(d + 16 * p, y[p], (c.S(p & ~1) + 4) >> 3, (c.S(p | 1) + 4) >> 3, 64, kInv1020);
}

// A pair takes four words, 8 bytes. Luma 940 is stored as 60160.
void PutV216Line(uint8_t* d, const uint16_t* y, const ChromaLine& c) {
  for (int k = 0; k < 8; ++k) {
    Store16(d + 8 * k, Chroma16(c.S(2 * k)));
    Store16(d + 8 * k + 2, uint32_t(y[2 * k]) << 6);
    Store16(d + 8 * k + 4, Chroma16(c.S(2 * k + 1)));
    Store16(d + 8 * k + 6, uint32_t(y[2 * k + 1]) << 6);
  }
}

// Quarter size: output lines 2i and 2i + 1 share chroma row 2i of a frame
// block, row i of a field block.
constexpr auto kQuarterChromaRow = [](int, int j) { return j & ~1; };
constexpr auto kQuarterFieldChromaRow = [](int, int j) { return j >> 1; };

}  // namespace

// The number passed is the bytes a pixel of the format and must agree with what the line function
// stores: 2 here means 32 bytes for 16 pixels.
void Write420To2vuyFull(const MbRowOutput* b) { ForProgressiveLines(*b, 2, Put2vuy); }
void Write420To2vuyFullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 2, Put2vuy); }
void Write420ToR408Full(const MbRowOutput* b) { ForProgressiveLines(*b, 4, PutR408Line); }
void Write420ToR408FullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 4, PutR408Line); }
void Write420ToY416Full(const MbRowOutput* b) { ForProgressiveLines(*b, 8, PutY416Line); }
void Write420ToY416FullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 8, PutY416Line); }
void Write420ToR4flFull(const MbRowOutput* b) { ForProgressiveLines(*b, 16, PutR4flLine); }
void Write420ToR4flFullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 16, PutR4flLine); }
void Write420ToV216Full(const MbRowOutput* b) { ForProgressiveLines(*b, 4, PutV216Line); }
void Write420ToV216FullMbaff(const MbRowOutput* b) { ForMbaffLines(*b, 4, PutV216Line); }

// Chroma rows are picked, not interpolated, so raw samples are converted and one conversion serves
// luma and chroma.
void Write420To2vuyQuarter(const MbRowOutput* b) {
  const auto conv = [](uint16_t s) { return Clamp1To254(Round10To8(s)); };
  if (b->fieldRows) {
    QuarterTo2vuy(b, conv, kQuarterFieldChromaRow);
  } else {
    QuarterTo2vuy(b, conv, kQuarterChromaRow);
  }
}

// Luma and chroma need separate conversions, since only luma goes through R408Luma.
void Write420ToR408Quarter(const MbRowOutput* b) {
  const auto luma = [](uint16_t s) { return R408Luma(Round10To8(s)); };
  const auto chroma = [](uint16_t s) { return Sat8(Round10To8(s)); };
  if (b->fieldRows) {
    QuarterToR408(b, luma, chroma, kQuarterFieldChromaRow);
  } else {
    QuarterToR408(b, luma, chroma, kQuarterChromaRow);
  }
}

}  // namespace avci
