// Reference members of the row writers for 4:2:2 and 4:4:4 blocks.
#include <cstdio>

#include "avci_decoder/output/AvciRowWriters.h"
#include "avci_decoder/output/internal/AvciPixelStores.h"

namespace avci {

using namespace out;

namespace {

// ---- 4:2:2 blocks: chroma pair k of a row serves pixels 2k and 2k + 1 ----

const uint16_t* LumaRow(const MbRowOutput& b, int r) { return b.luma + 16 * r; }
// Eight Cb/Cr pairs are 16 values, so a chroma row has the same stride as a luma row.
const uint16_t* PairRow(const MbRowOutput& b, int r) { return b.chroma + 16 * r; }

// '2vuy' from 16 luma samples and 8 chroma pairs.
template <class Conv>
void Put2vuy16(uint8_t* d, const uint16_t* y, const uint16_t* c, Conv conv) {
  // The same conv is applied to luma and chroma, so it may hold only what suits both, such as a
  // depth change and a clamp.
  for (int k = 0; k < 8; ++k) {
    d[4 * k] = conv(c[2 * k]);
    d[4 * k + 1] = conv(y[2 * k]);
    d[4 * k + 2] = conv(c[2 * k + 1]);
    d[4 * k + 3] = conv(y[2 * k + 1]);
  }
}

// 'v216' (4:2:2 words Cb Y0 Cr Y1) from 16 luma samples and 8 chroma pairs.
void PutV216(uint8_t* d, const uint16_t* y, const uint16_t* c, int shift) {
  // The shift is 16 minus the sample depth. With 6, the largest 10-bit sample, 1023, becomes 65472
  // and still fits the word.
  for (int k = 0; k < 8; ++k) {
    Store16(d + 8 * k, uint32_t(c[2 * k]) << shift);
    Store16(d + 8 * k + 2, uint32_t(y[2 * k]) << shift);
    Store16(d + 8 * k + 4, uint32_t(c[2 * k + 1]) << shift);
    Store16(d + 8 * k + 6, uint32_t(y[2 * k + 1]) << shift);
  }
}

}  // namespace

// The samples are 8-bit already and are only clamped: 0 is stored as 1 and 255 as 254.
void Write422To2vuyFull8(const MbRowOutput* b) {
  ForFullRows(*b, 2, [&](uint8_t* d, int r) {
    Put2vuy16(d, LumaRow(*b, r), PairRow(*b, r), [](uint16_t s) { return Clamp1To254(s); });
  });
}

// The shift truncates, so 940 and 943 both give 235. The quarter-size 10-bit writer goes through
// Round10To8 instead, so the two are not interchangeable.
void Write422To2vuyFull10(const MbRowOutput* b) {
  ForFullRows(*b, 2, [&](uint8_t* d, int r) {
    Put2vuy16(d, LumaRow(*b, r), PairRow(*b, r), [](uint16_t s) { return Clamp1To254(s >> 2); });
  });
}

namespace {

// Luma and chroma have their own conversions because 'r408' stores luma with an offset and chroma
// without one. Pixels 6 and 7 both read the pair c[6], c[7].
template <class Luma, class Chroma>
void Full422ToR408(const MbRowOutput* b, Luma luma, Chroma chroma) {
  ForFullRows(*b, 4, [&](uint8_t* d, int r) {
    const uint16_t* y = LumaRow(*b, r);
    const uint16_t* c = PairRow(*b, r);
    for (int p = 0; p < 16; ++p) PutR408(d + 4 * p, luma(y[p]), chroma(c[p & ~1]), chroma(c[p | 1]));
  });
}

// Each pixel gets its own copy of the pair's chroma, since 'y416' has chroma for every pixel.
// Samples are widened to 32 bits before the shift.
void Full422ToY416(const MbRowOutput* b, int shift) {
  ForFullRows(*b, 8, [&](uint8_t* d, int r) {
    const uint16_t* y = LumaRow(*b, r);
    const uint16_t* c = PairRow(*b, r);
    for (int p = 0; p < 16; ++p)
      PutY416(d + 8 * p, uint32_t(y[p]) << shift, uint32_t(c[p & ~1]) << shift, uint32_t(c[p | 1]) << shift);
  });
}

// Samples go in at their own depth, so black and scale must both belong to that depth: 16 with
// kInv255, 64 with kInv1020. Mixing them would give wrong levels in the whole picture.
void Full422ToR4fl(const MbRowOutput* b, int32_t black, float scale) {
  ForFullRows(*b, 16, [&](uint8_t* d, int r) {
    const uint16_t* y = LumaRow(*b, r);
    const uint16_t* c = PairRow(*b, r);
    for (int p = 0; p < 16; ++p) PutR4fl(d + 16 * p, y[p], c[p & ~1], c[p | 1], black, scale);
  });
}

// 'v216' is 4:2:2 like the block, so each pair is stored once and nothing is repeated or dropped.
void Full422ToV216(const MbRowOutput* b, int shift) {
  ForFullRows(*b, 4, [&](uint8_t* d, int r) { PutV216(d, LumaRow(*b, r), PairRow(*b, r), shift); });
}

}  // namespace

// 4:2:2 has a chroma row for every luma row.
constexpr auto kOwnRow = [](int r, int) { return r; };

// kOwnRow hands back the block row it is given, so chroma comes from the same row as luma.
void Write422To2vuyQuarter8(const MbRowOutput* b) {
  QuarterTo2vuy(
      b, [](uint16_t s) { return Clamp1To254(s); }, kOwnRow);
}
void Write422To2vuyQuarter10(const MbRowOutput* b) {
  QuarterTo2vuy(
      b, [](uint16_t s) { return Clamp1To254(Round10To8(s)); }, kOwnRow);
}
void Write422ToR408Full8(const MbRowOutput* b) {
  Full422ToR408(
      b, [](uint16_t s) { return R408Luma(s); }, [](uint16_t s) { return Sat8(s); });
}
// The step to 8 bits comes before R408Luma, whose offset of 16 is in 8-bit units.
void Write422ToR408Full10(const MbRowOutput* b) {
  Full422ToR408(
      b, [](uint16_t s) { return R408Luma(Round10To8(s)); }, [](uint16_t s) { return Sat8(Round10To8(s)); });
}
void Write422ToR408Quarter8(const MbRowOutput* b) {
  QuarterToR408(
      b, [](uint16_t s) { return R408Luma(s); }, [](uint16_t s) { return Sat8(s); }, kOwnRow);
}
void Write422ToR408Quarter10(const MbRowOutput* b) {
  QuarterToR408(
      b, [](uint16_t s) { return R408Luma(Round10To8(s)); }, [](uint16_t s) { return Sat8(Round10To8(s)); },
      kOwnRow);
}
// Shift 8 for 8-bit and 6 for 10-bit samples bring both depths to one scale: 235 << 8 and 940 << 6
// are both 60160.
void Write422ToY416Full8(const MbRowOutput* b) { Full422ToY416(b, 8); }
void Write422ToY416Full10(const MbRowOutput* b) { Full422ToY416(b, 6); }
void Write422ToR4flFull8(const MbRowOutput* b) { Full422ToR4fl(b, 16, kInv255); }
void Write422ToR4flFull10(const MbRowOutput* b) { Full422ToR4fl(b, 64, kInv1020); }
void Write422ToV216Full8(const MbRowOutput* b) { Full422ToV216(b, 8); }
void Write422ToV216Full10(const MbRowOutput* b) { Full422ToV216(b, 6); }

// ---- 4:4:4 blocks: a 16x16 Cb block, then a 16x16 Cr block ----

namespace {

const uint16_t* CbRow(const MbRowOutput& b, int r) { return b.chroma + 16 * r; }
// Cr starts 256 samples (16 x 16) after Cb, so its row 3 begins at sample 304.
const uint16_t* CrRow(const MbRowOutput& b, int r) { return b.chroma + 256 + 16 * r; }

// '2vuy' and 'v216' keep chroma samples 0, 2, ..., 14 of each row.
void Full444To2vuy(const MbRowOutput* b, int shift) {
  // Chroma is thinned by dropping, without a filter: each pair takes Cb and Cr of its left pixel,
  // while both luma samples are kept. For k = 3 that is chroma 6 with luma 6 and 7.
  ForFullRows(*b, 2, [&](uint8_t* d, int r) {
    const uint16_t *y = LumaRow(*b, r), *cb = CbRow(*b, r), *cr = CrRow(*b, r);
    for (int k = 0; k < 8; ++k) {
      d[4 * k] = uint8_t(Sat8(cb[2 * k] >> shift));
      d[4 * k + 1] = uint8_t(Sat8(y[2 * k] >> shift));
      d[4 * k + 2] = uint8_t(Sat8(cr[2 * k] >> shift));
      d[4 * k + 3] = uint8_t(Sat8(y[2 * k + 1] >> shift));
    }
  });
}

// Four pairs make the 8 output pixels. Luma comes from samples 4i and 4i + 2 and chroma from 4i,
// so i = 3 reads luma 12 and 14 and chroma 12. The row callback's third argument is unused,
// because chroma has a row for each luma row.
void Quarter444To2vuy(const MbRowOutput* b, int shift) {
  ForQuarterRows(*b, 2, [&](uint8_t* d, int r, int) {
    const uint16_t *y = LumaRow(*b, r), *cb = CbRow(*b, r), *cr = CrRow(*b, r);
    for (int i = 0; i < 4; ++i) {
      d[4 * i] = uint8_t(Sat8(cb[4 * i] >> shift));
      d[4 * i + 1] = uint8_t(Sat8(y[4 * i] >> shift));
      d[4 * i + 2] = uint8_t(Sat8(cr[4 * i] >> shift));
      d[4 * i + 3] = uint8_t(Sat8(y[4 * i + 2] >> shift));
    }
  });
}

// 'r408' luma is Y' = Y - 16, as the 4:2:2 and 4:2:0 writers store it.
void Full444ToR408(const MbRowOutput* b, int shift) {
  // The shift must come before R408Luma: a 10-bit 940 becomes 235 and is then stored as 219.
  ForFullRows(*b, 4, [&](uint8_t* d, int r) {
    const uint16_t *y = LumaRow(*b, r), *cb = CbRow(*b, r), *cr = CrRow(*b, r);
    for (int p = 0; p < 16; ++p)
      PutR408(d + 4 * p, R408Luma(y[p] >> shift), Sat8(cb[p] >> shift), Sat8(cr[p] >> shift));
  });
}

// Cb and Cr are read at the pixel's own index, so no chroma is shared between neighbours.
void Full444ToR4fl(const MbRowOutput* b, int32_t black, float scale) {
  ForFullRows(*b, 16, [&](uint8_t* d, int r) {
    const uint16_t *y = LumaRow(*b, r), *cb = CbRow(*b, r), *cr = CrRow(*b, r);
    for (int p = 0; p < 16; ++p) PutR4fl(d + 16 * p, y[p], cb[p], cr[p], black, scale);
  });
}

// Here shift moves samples up, not down as in Full444To2vuy. Chroma of odd pixels is dropped in
// the same way.
void Full444ToV216(const MbRowOutput* b, int shift) {
  ForFullRows(*b, 4, [&](uint8_t* d, int r) {
    const uint16_t *y = LumaRow(*b, r), *cb = CbRow(*b, r), *cr = CrRow(*b, r);
    for (int k = 0; k < 8; ++k) {
      Store16(d + 8 * k, uint32_t(cb[2 * k]) << shift);
      Store16(d + 8 * k + 2, uint32_t(y[2 * k]) << shift);
      Store16(d + 8 * k + 4, uint32_t(cr[2 * k]) << shift);
      Store16(d + 8 * k + 6, uint32_t(y[2 * k + 1]) << shift);
    }
  });
}

void Full444ToY416(const MbRowOutput* b, int shift) {
  ForFullRows(*b, 8, [&](uint8_t* d, int r) {
    const uint16_t *y = LumaRow(*b, r), *cb = CbRow(*b, r), *cr = CrRow(*b, r);
    for (int p = 0; p < 16; ++p)
      PutY416(d + 8 * p, uint32_t(y[p]) << shift, uint32_t(cb[p]) << shift, uint32_t(cr[p]) << shift);
  });
}

}  // namespace

// For the 8-bit formats the shift is the depth minus 8, so 10-bit 940 >> 2 and 12-bit 3760 >> 4
// both give 235.
void Write444To2vuyFull10(const MbRowOutput* b) { Full444To2vuy(b, 2); }
void Write444To2vuyFull12(const MbRowOutput* b) { Full444To2vuy(b, 4); }
void Write444To2vuyQuarter10(const MbRowOutput* b) { Quarter444To2vuy(b, 2); }
void Write444To2vuyQuarter12(const MbRowOutput* b) { Quarter444To2vuy(b, 4); }
void Write444ToR408Full10(const MbRowOutput* b) { Full444ToR408(b, 2); }
void Write444ToR408Full12(const MbRowOutput* b) { Full444ToR408(b, 4); }
void Write444ToR4flFull10(const MbRowOutput* b) { Full444ToR4fl(b, 64, kInv1020); }
// Two more bits of depth multiply the black level by four, from 64 to 256, and the scale changes
// with it.
void Write444ToR4flFull12(const MbRowOutput* b) { Full444ToR4fl(b, 256, kInv4080); }
// For the 16-bit formats the shift is 16 minus the depth. It falls as the depth grows, the reverse
// of the 8-bit writers; at 12 bits both happen to be 4.
void Write444ToV216Full10(const MbRowOutput* b) { Full444ToV216(b, 6); }
void Write444ToV216Full12(const MbRowOutput* b) { Full444ToV216(b, 4); }
void Write444ToY416Full10(const MbRowOutput* b) { Full444ToY416(b, 6); }
void Write444ToY416Full12(const MbRowOutput* b) { Full444ToY416(b, 4); }

// The signature is that of a RowWriter, so it can be bound like the others. It runs once a block,
// so a frame can print many lines while its destination keeps its earlier contents.
void Write444ToR4flQuarter(const MbRowOutput*) {
  std::fputs("Error: 444 pixel format quarter size not supported yet\n", stderr);
}

}  // namespace avci
