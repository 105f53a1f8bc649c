// Where the planar 16-bit writers put a block's rows: the lines of the luma
// (and 4:4:4) planes, the chroma lines of 4:2:2 and of 4:2:0 (half height),
// and whether a block lies wholly inside the planes, so that its rows need no
// checks.
#pragma once

#include "avci_decoder/output/AvciOutputWriter.h"

namespace avci::out {

// The plane line of block row r at full height.
inline int PlanarLine(const MbRowOutput& b, int r) { return b.y + (r << b.fieldRows); }

// The chroma line of chroma row r at half height (4:2:0): a field block's rows
// stay in their field.
inline int PlanarHalfLine(const MbRowOutput& b, int r) {
  return b.fieldRows ? (b.y >> 1) + (b.y & 1) + 2 * r : (b.y >> 1) + r;
}

// All 16 rows of 16 samples inside the plane.
inline bool PlanarBlockInside(const PlanarPicture16& p, int plane, const MbRowOutput& b) {
  return b.rowCount >= 16 && b.y >= 0 && b.x >= 0 && b.x + 16 <= p.width[plane] &&
         PlanarLine(b, 15) < p.height[plane];
}

// All `rows` chroma rows of 8 samples inside both chroma planes.
inline bool PlanarChromaInside(const PlanarPicture16& p, const MbRowOutput& b, int rows, bool halfHeight) {
  const int cx = b.x / 2;
  const int last = halfHeight ? PlanarHalfLine(b, rows - 1) : PlanarLine(b, rows - 1);
  return b.rowCount >= (halfHeight ? 2 * rows : rows) && b.y >= 0 && cx >= 0 && cx + 8 <= p.width[1] &&
         cx + 8 <= p.width[2] && last < p.height[1] && last < p.height[2];
}

}  // namespace avci::out
