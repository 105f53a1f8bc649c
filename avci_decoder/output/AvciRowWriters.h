// The row writers' reference members: one macroblock of 16-bit Y'CbCr
// samples into a destination pixel format at full or quarter size.
//
// Layouts (little-endian): '2vuy' bytes Cb Y0 Cr Y1 a pixel pair; 'v216'
// 16-bit words Cb Y0 Cr Y1, the sample in the high bits; 'r408' bytes
// A Y' Cb Cr a pixel; 'y416' 16-bit words A Y Cb Cr; 'r4fl' floats A Y' Cb Cr.
// Alpha is opaque. Full size: block row r goes to line y + r (y + 2r for field
// rows), all 16 columns. Quarter size: a bottom-field block (field rows, odd
// y) writes nothing; output lines start at line y / 2 and column x / 2, from
// block rows 0, 2, 4, ... (every row of a field block), 8 pixels from the even
// luma samples.
#pragma once

#include "avci_decoder/output/AvciOutputWriter.h"

namespace avci {

// 4:2:2 blocks; the ending is the sample depth.
void Write422To2vuyFull8(const MbRowOutput* block);
void Write422To2vuyFull10(const MbRowOutput* block);
void Write422To2vuyQuarter8(const MbRowOutput* block);
void Write422To2vuyQuarter10(const MbRowOutput* block);
void Write422ToR408Full8(const MbRowOutput* block);
void Write422ToR408Full10(const MbRowOutput* block);
void Write422ToR408Quarter8(const MbRowOutput* block);
void Write422ToR408Quarter10(const MbRowOutput* block);
void Write422ToY416Full8(const MbRowOutput* block);
void Write422ToY416Full10(const MbRowOutput* block);
void Write422ToR4flFull8(const MbRowOutput* block);
void Write422ToR4flFull10(const MbRowOutput* block);
void Write422ToV216Full8(const MbRowOutput* block);
void Write422ToV216Full10(const MbRowOutput* block);

// 4:2:0 blocks (10-bit), chroma interpolated vertically: within the frame, or
// within each field over the two macroblocks of an MBAFF pair (the bottom
// macroblock's blocks lie 512 luma and 256 chroma bytes after the top one's).
void Write420To2vuyFull(const MbRowOutput* block);
void Write420To2vuyFullMbaff(const MbRowOutput* block);
void Write420To2vuyQuarter(const MbRowOutput* block);
void Write420ToR408Full(const MbRowOutput* block);
void Write420ToR408FullMbaff(const MbRowOutput* block);
void Write420ToR408Quarter(const MbRowOutput* block);
void Write420ToY416Full(const MbRowOutput* block);
void Write420ToY416FullMbaff(const MbRowOutput* block);
void Write420ToR4flFull(const MbRowOutput* block);
void Write420ToR4flFullMbaff(const MbRowOutput* block);
void Write420ToV216Full(const MbRowOutput* block);
void Write420ToV216FullMbaff(const MbRowOutput* block);

// 4:4:4 blocks; the ending is the sample depth. Field blocks are placed as in
// the 4:2:2 writers.
void Write444To2vuyFull10(const MbRowOutput* block);
void Write444To2vuyFull12(const MbRowOutput* block);
void Write444To2vuyQuarter10(const MbRowOutput* block);
void Write444To2vuyQuarter12(const MbRowOutput* block);
void Write444ToR408Full10(const MbRowOutput* block);
void Write444ToR408Full12(const MbRowOutput* block);
void Write444ToR4flFull10(const MbRowOutput* block);
void Write444ToR4flFull12(const MbRowOutput* block);
void Write444ToV216Full10(const MbRowOutput* block);
void Write444ToV216Full12(const MbRowOutput* block);
void Write444ToY416Full10(const MbRowOutput* block);
void Write444ToY416Full12(const MbRowOutput* block);
// Writes nothing: prints "Error: 444 pixel format quarter size not supported
// yet" on standard error at every call.
void Write444ToR4flQuarter(const MbRowOutput* block);

}  // namespace avci
