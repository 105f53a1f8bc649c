#include <cstring>

#include "avci_decoder/core/AvciMacroblock.h"

namespace avci {

namespace {

// Row r of a block of 16 entries a row.
const uint16_t* Row(const uint16_t* block, int r) { return block + 16 * r; }

// The right column of a block (W entries a row, Rows rows) into entries
// 0, Step, 2 Step, ... (in units of W) of the left column at `to`: fixed
// counts, so that the copies unroll into plain moves.
template <int W, int Step, int Rows>
void CopyRightColumn(uint16_t* to, const uint16_t* block) {
  const uint16_t* from = block + 16 - W;
  for (int y = 0; y < Rows; ++y) std::memcpy(to + y * Step * W, from + 16 * y, W * 2);
}

template <int W, int Step>
void CopyRightColumn(uint16_t* to, const uint16_t* block, int rows) {
  if (rows == 16) {
    CopyRightColumn<W, Step, 16>(to, block);
  } else {
    CopyRightColumn<W, Step, 8>(to, block);
  }
}

template <int W>
void StorePlaneOf(NeighbourContext& n, PlaneStore& s, const uint16_t* block) {
  const int rows = s.rows;
  uint16_t* line = s.top[1 - n.topSet] + kLineMargin;
  uint16_t* col = s.left[1 - n.leftSet];
  if (!n.mbaff) {
    std::memcpy(line + 16 * n.mbX, Row(block, rows - 1), 32);
    CopyRightColumn<W, 1>(col, block, rows);
    return;
  }
  uint16_t* base = line + 32 * n.mbX;
  if (!n.fieldMb && n.pairState == 0) {
    std::memcpy(s.ownTop, Row(block, rows - 1), 32);
    CopyRightColumn<W, 1>(col, block, rows);
  } else if (!n.fieldMb) {
    std::memcpy(base, Row(block, rows - 2), 32);
    std::memcpy(base + 16, Row(block, rows - 1), 32);
    CopyRightColumn<W, 1>(col + rows * W, block, rows);
  } else {
    std::memcpy(base + 16 * n.pairState, Row(block, rows - 1), 32);
    CopyRightColumn<W, 2>(col + n.pairState * W, block, rows);
  }
}

}  // namespace

void StartSliceNeighbours(NeighbourContext& n, int first, int widthInMbs, bool mbaff, int chromaFormat) {
  n.widthInMbs = widthInMbs;
  n.mbaff = mbaff ? 1 : 0;
  n.mbAddr = n.firstMb = first;
  n.mbCount = first << n.mbaff;
  n.pairState = mbaff ? 0 : 2;
  n.mbX = widthInMbs > 0 ? first % widthInMbs : 0;
  n.mbY = (widthInMbs > 0 ? first / widthInMbs : 0) << n.mbaff;
  n.plane = 0;
  n.topSet = n.leftSet = 1;
  n.chromaFormat = chromaFormat;
  n.chromaRows = chromaFormat == 2 ? 16 : 8;
  n.fieldMb = 0;
  n.currentIndex = 0;
  n.frameBottom = 0;
  n.topOffset = 0;
  for (int p = 0; p < 3; ++p) n.planes[p].rows = 16;
  n.planes[3].rows = n.chromaRows;
}

namespace {

// The luma locations left of rows 0, 4, 8 and 12 (clause 6.4.12.2 for xN = -1):
// the macroblock of the left pair (0 top, 1 bottom) and the row in it, by
// field flag of the current macroblock (4), bottom macroblock of its pair (2)
// and field flag of the left pair (1). Entry 0 serves frames without MBAFF.
struct LeftLocations {
  uint8_t mb[4];
  uint8_t yW[4];
};
constexpr LeftLocations kLeftLocations[8] = {
    {{0, 0, 0, 0}, {0, 4, 8, 12}}, {{0, 0, 0, 0}, {0, 2, 4, 6}},     // frame top
    {{1, 1, 1, 1}, {0, 4, 8, 12}}, {{0, 0, 0, 0}, {8, 10, 12, 14}},  // frame bottom
    {{0, 0, 1, 1}, {0, 8, 0, 8}},  {{0, 0, 0, 0}, {0, 4, 8, 12}},    // field top
    {{0, 0, 1, 1}, {1, 9, 1, 9}},  {{1, 1, 1, 1}, {0, 4, 8, 12}},    // field bottom
};

}  // namespace

void BeginMacroblock(NeighbourContext& n, bool fieldDecoding) {
  const bool mbaff = n.mbaff != 0;
  n.fieldMb = mbaff && fieldDecoding ? 1 : 0;
  n.plane = 0;
  const int w = n.widthInMbs;
  // Macroblocks (MBAFF: pairs) of the slice before this one.
  const int before = n.mbAddr - n.firstMb;
  const bool notFirstColumn = n.mbX > 0;
  n.pairLeft = notFirstColumn && before >= 1;
  n.pairTop = before >= w;
  const bool c = n.mbX < w - 1 && before >= w - 1;
  const bool d = notFirstColumn && before >= w + 1;
  n.leftPairField = n.pairLeft ? n.left[0].field : 0;
  n.topPairField = n.pairTop ? n.above[n.mbX][0].field : 0;
  n.availLeft = n.pairLeft;
  const bool frameBottom = mbaff && n.pairState == 1 && !n.fieldMb;
  n.frameBottom = frameBottom;
  // MBAFF lines hold two rows a pair: the top field macroblock reads the
  // first, every other macroblock (but the bottom frame one) the second.
  n.topOffset = !mbaff ? 16 * n.mbX : 32 * n.mbX + (n.fieldMb && n.pairState == 0 ? 0 : 16);
  if (frameBottom) {
    n.availTop = 1;
    n.availTopRight = 0;
    n.availTopLeft = n.pairLeft;
  } else {
    n.availTop = n.pairTop;
    n.availTopRight = c;
    n.availTopLeft = d;
  }
  const int index = mbaff ? n.pairState : 0;
  n.currentIndex = index;
  NeighbourMbInfo& cur = n.current[index];
  // Cleared from a block of zeros: the compiler makes that a few vector
  // stores, the assignment of an empty record a string store, which takes
  // longer to start than the stores themselves.
  static constexpr uint64_t kZeros[(sizeof(NeighbourMbInfo) + 7) / 8] = {};
  std::memcpy(&cur, kZeros, sizeof cur);
  cur.field = n.fieldMb;
  // The locations left of the macroblock and above it (of column 0), as
  // LocateOutsideNeighbour derives them.
  if (n.pairLeft) {
    const LeftLocations& t = kLeftLocations[mbaff ? 4 * n.fieldMb + 2 * n.pairState + n.leftPairField : 0];
    for (int k = 0; k < 4; ++k) {
      NeighbourLocation& loc = n.lumaLeft[k];
      loc.mb = &n.left[t.mb[k]];
      loc.xW = 15;
      loc.yW = t.yW[k];
      loc.inside = false;
    }
  } else {
    for (NeighbourLocation& loc : n.lumaLeft) loc = NeighbourLocation{};
  }
  NeighbourLocation top;
  if (!mbaff) {
    if (n.availTop) top.mb = &n.above[n.mbX][0];
  } else if (frameBottom) {
    top.mb = &n.current[0];
  } else if (n.pairTop) {
    // A top field macroblock under a frame pair reads that pair's bottom
    // macroblock one row higher; otherwise the last row of the pair above's
    // bottom macroblock, or of its top one for two field pairs.
    const bool topField = n.fieldMb && n.pairState == 0;
    top.mb = &n.above[n.mbX][topField && n.topPairField ? 0 : 1];
    if (topField && !n.topPairField) top.yW = -1;
  }
  if (top.mb) top.yW += 15;
  n.lumaTop = top;
}

NeighbourLocation LocateOutsideNeighbour(const NeighbourContext& n, int xN, int yN, int maxW, int maxH) {
  NeighbourLocation loc;
  const bool isLeft = xN < 0 && yN >= 0 && yN < maxH;
  const bool isTop = yN < 0 && xN >= 0 && xN < maxW;
  if (!isLeft && !isTop) return loc;
  int yM = yN;
  const NeighbourMbInfo* mb = nullptr;
  if (!n.mbaff) {
    if (isLeft && n.availLeft) mb = &n.left[0];
    if (isTop && n.availTop) mb = &n.above[n.mbX][0];
  } else {
    const bool top = n.pairState == 0, field = n.fieldMb;
    if (isTop) {
      if (!field && !top) {
        mb = &n.current[0];
      } else if (n.pairTop) {
        const NeighbourMbInfo* above = n.above[n.mbX];
        if (!field || !top) {
          mb = &above[1];
        } else if (!above[0].field) {
          mb = &above[1];
          yM = 2 * yN;
        } else {
          mb = &above[0];
        }
      }
    } else if (n.pairLeft) {
      const bool leftFrame = !n.left[0].field;
      const int half = maxH / 2;
      if (!field && top) {
        if (leftFrame) {
          mb = &n.left[0];
        } else {
          mb = &n.left[yN % 2];
          yM = yN >> 1;
        }
      } else if (!field) {
        if (leftFrame) {
          mb = &n.left[1];
        } else {
          mb = &n.left[yN % 2];
          yM = (yN + maxH) >> 1;
        }
      } else if (top) {
        if (leftFrame) {
          mb = &n.left[yN < half ? 0 : 1];
          yM = yN < half ? yN << 1 : (yN << 1) - maxH;
        } else {
          mb = &n.left[0];
        }
      } else {
        if (leftFrame) {
          mb = &n.left[yN < half ? 0 : 1];
          yM = yN < half ? (yN << 1) + 1 : (yN << 1) + 1 - maxH;
        } else {
          mb = &n.left[1];
        }
      }
    }
  }
  if (mb == nullptr) return loc;
  loc.mb = mb;
  loc.xW = (xN + maxW) % maxW;
  loc.yW = (yM + maxH) % maxH;
  return loc;
}

void StoreMacroblockNeighbours(NeighbourContext& n, const uint16_t* luma, const uint16_t* chroma) {
  StorePlaneOf<1>(n, n.planes[0], luma);
  if (n.chromaFormat == 3) {
    StorePlaneOf<1>(n, n.planes[1], chroma);
    StorePlaneOf<1>(n, n.planes[2], chroma + 256);
  } else {
    StorePlaneOf<2>(n, n.planes[3], chroma);
  }
  if (!n.mbaff) {
    n.left[0] = n.current[0];
    n.above[n.mbX][0] = n.current[0];
  } else if (n.pairState == 1) {
    n.left[0] = n.current[0];
    n.left[1] = n.current[1];
    n.above[n.mbX][0] = n.current[0];
    n.above[n.mbX][1] = n.current[1];
  }
}

void AdvanceMacroblock(NeighbourContext& n) {
  n.mbCount += 1;
  bool rowStart = false;
  if (!n.mbaff) {
    n.mbX += 1;
    n.mbAddr += 1;
    n.leftSet = 1 - n.leftSet;
    if (n.mbX >= n.widthInMbs) {
      n.mbX = 0;
      n.mbY += 1;
      rowStart = true;
    }
  } else if (n.pairState == 0) {
    n.pairState = 1;
    n.mbY += 1;
  } else {
    n.pairState = 0;
    n.mbAddr += 1;
    n.leftSet = 1 - n.leftSet;
    if (n.mbX + 1 >= n.widthInMbs) {
      n.mbX = 0;
      n.mbY += 1;
      rowStart = true;
    } else {
      n.mbX += 1;
      n.mbY -= 1;
    }
  }
  if (rowStart) n.topSet = 1 - n.topSet;
}

}  // namespace avci
