#include <cstring>

#include "avci_decoder/core/AvciMacroblock.h"

namespace avci {

namespace {

int CurrentIndex(const NeighbourContext& n) { return n.mbaff ? n.pairState : 0; }
bool FrameBottom(const NeighbourContext& n) { return n.mbaff && n.pairState == 1 && !n.fieldMb; }

const uint16_t* ReadLine(const NeighbourContext& n, const PlaneStore& s) {
  return s.top[n.topSet] + kLineMargin;
}

// The row of the store the current macroblock reads its top neighbours from
// (not for the bottom frame macroblock of an MBAFF pair, whose top is its own
// pair's top macroblock).
const uint16_t* TopRow(const NeighbourContext& n, const PlaneStore& s) {
  const uint16_t* line = ReadLine(n, s);
  if (!n.mbaff) return line + 16 * n.mbX;
  const uint16_t* base = line + 32 * n.mbX;
  const bool row30 = n.fieldMb && n.pairState == 0;
  return row30 ? base : base + 16;
}

bool FetchTop(const NeighbourContext& n, const PlaneStore& s, uint16_t* out, int count) {
  if (!n.availTop) return false;
  std::memcpy(out, FrameBottom(n) ? s.ownTop : TopRow(n, s), size_t(count) * 2);
  return true;
}

bool FetchTopRight(const NeighbourContext& n, const PlaneStore& s, uint16_t* out, int count) {
  if (!n.availTopRight) return false;
  std::memcpy(out, TopRow(n, s) + (n.mbaff ? 32 : 16), size_t(count) * 2);
  return true;
}

bool FetchTopLeft(const NeighbourContext& n, const PlaneStore& s, uint16_t* out) {
  if (!n.availTopLeft) return false;
  const int w = s.leftWidth;
  if (FrameBottom(n)) {
    const int row = n.leftPairField ? s.rows - 2 : s.rows - 1;
    std::memcpy(out, s.left[n.leftSet] + row * w, size_t(w) * 2);
  } else {
    std::memcpy(out, TopRow(n, s) - (n.mbaff ? 16 : 0) - w, size_t(w) * 2);
  }
  return true;
}

// W entries a row (1 luma, 2 Cb/Cr pairs), fixed so that the copies unroll:
// the rows of the left column in order, or every second one for a field
// macroblock of an MBAFF pair.
template <int W>
void CopyLeft(const NeighbourContext& n, const PlaneStore& s, uint16_t* out, int rows) {
  const uint16_t* col = s.left[n.leftSet];
  if (n.mbaff && n.fieldMb) {
    col += n.pairState * W;
    const auto every2nd = [&]<int Rows>() {
      for (int y = 0; y < Rows; ++y) std::memcpy(out + y * W, col + 2 * y * W, W * 2);
    };
    if (rows == 16) {
      every2nd.template operator()<16>();
    } else {
      every2nd.template operator()<8>();
    }
    return;
  }
  if (n.mbaff) col += n.pairState * s.rows * W;
  std::memcpy(out, col, size_t(rows * W) * 2);
}

bool FetchLeft(const NeighbourContext& n, const PlaneStore& s, uint16_t* out, int rows) {
  if (!n.availLeft) return false;
  if (s.leftWidth == 1) {
    CopyLeft<1>(n, s, out, rows);
  } else {
    CopyLeft<2>(n, s, out, rows);
  }
  return true;
}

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

void StorePlane(NeighbourContext& n, PlaneStore& s, const uint16_t* block) {
  if (s.leftWidth == 1) {
    StorePlaneOf<1>(n, s, block);
  } else {
    StorePlaneOf<2>(n, s, block);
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
  for (int p = 0; p < 3; ++p) {
    n.planes[p].rows = 16;
    n.planes[p].leftWidth = 1;
  }
  n.planes[3].rows = n.chromaRows;
  n.planes[3].leftWidth = 2;
}

void BeginMacroblock(NeighbourContext& n, bool fieldDecoding) {
  n.fieldMb = n.mbaff && fieldDecoding ? 1 : 0;
  n.plane = 0;
  const int a = n.mbAddr, w = n.widthInMbs;
  n.pairLeft = n.mbX > 0 && a - 1 >= n.firstMb;
  n.pairTop = a - w >= n.firstMb;
  const bool c = n.mbX < w - 1 && a - w + 1 >= n.firstMb;
  const bool d = n.mbX > 0 && a - w - 1 >= n.firstMb;
  n.leftPairField = n.pairLeft ? n.left[0].field : 0;
  n.topPairField = n.pairTop ? n.above[n.mbX][0].field : 0;
  n.availLeft = n.pairLeft;
  if (FrameBottom(n)) {
    n.availTop = 1;
    n.availTopRight = 0;
    n.availTopLeft = n.pairLeft;
  } else {
    n.availTop = n.pairTop;
    n.availTopRight = c;
    n.availTopLeft = d;
  }
  NeighbourMbInfo& cur = n.current[CurrentIndex(n)];
  cur = NeighbourMbInfo{};
  cur.field = n.fieldMb;
  for (int k = 0; k < 4; ++k) n.lumaLeft[k] = LocateOutsideNeighbour(n, -1, 4 * k, 16, 16);
  n.lumaTop = LocateOutsideNeighbour(n, 0, -1, 16, 16);
}

NeighbourMbInfo& CurrentMbInfo(NeighbourContext& n) { return n.current[CurrentIndex(n)]; }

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

void SelectNeighbourPlane(NeighbourContext& n, int plane) { n.plane = plane; }

bool FetchLumaTop(const NeighbourContext& n, uint16_t* out) {
  return FetchTop(n, n.planes[n.plane], out, 16);
}
bool FetchLumaTopRight(const NeighbourContext& n, uint16_t* out) {
  return FetchTopRight(n, n.planes[n.plane], out, 8);
}
bool FetchLumaTopLeft(const NeighbourContext& n, uint16_t* out) {
  return FetchTopLeft(n, n.planes[n.plane], out);
}
bool FetchLumaLeft(const NeighbourContext& n, uint16_t* out) {
  return FetchLeft(n, n.planes[n.plane], out, 16);
}
bool FetchLumaLeftHalf(const NeighbourContext& n, uint16_t* out) {
  return FetchLeft(n, n.planes[n.plane], out, 8);
}
bool FetchChromaTop(const NeighbourContext& n, uint16_t* out) { return FetchTop(n, n.planes[3], out, 16); }
bool FetchChromaTopLeft(const NeighbourContext& n, uint16_t* out) {
  return FetchTopLeft(n, n.planes[3], out);
}
bool FetchChromaLeft(const NeighbourContext& n, uint16_t* out) {
  return FetchLeft(n, n.planes[3], out, n.chromaRows);
}

void StoreMacroblockNeighbours(NeighbourContext& n, const uint16_t* luma, const uint16_t* chroma) {
  StorePlane(n, n.planes[0], luma);
  if (n.chromaFormat == 3) {
    StorePlane(n, n.planes[1], chroma);
    StorePlane(n, n.planes[2], chroma + 256);
  } else {
    StorePlane(n, n.planes[3], chroma);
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
