/*
 * Carries one macroblock of pass 2 from the source planes to reconstructed samples, and hands its
 * lower and right edges on to the macroblocks that follow. All working data sits in the slice
 * context's pass2 area: loading fills it, encoding turns it into levels and reconstruction, and
 * the entropy writers then read the levels, block flags and neighbour counts from it. A macroblock
 * has to be placed before it is loaded, loaded before it is encoded, and stored before the next
 * one needs its edges. In a macroblock pair the top one is kept aside until the bottom one is
 * done, and only then are the line buffers updated for both.
 */
#include "avc_encoder/intra/AvcPass2Macroblock.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "avc_encoder/intra/AvcIntraTables.h"
#include "avc_encoder/intra/internal/AvcReferenceSamples.h"

namespace {

int ChromaRows(const avciSliceContext* s) { return s->class50 ? 8 : 16; }
uint32_t RowStride(const avciSliceContext* s) { return s->width + 16; }
uint32_t ChromaRowStride(const avciSliceContext* s) { return s->width / 2 + 16; }

// Quarter q stands for four luma rows of the current macroblock. The neighbour is looked up per
// quarter because beside a pair of the other frame/field kind the rows can belong to different
// macroblocks. The index is valid only when kAvciLeft is set.
const avciMacroblockRecord& Left(const avciSliceContext* s, const avciMacroblockRecord& rec, int q) {
  return s->macroblocks[rec.leftNeighbour[q]];
}
bool IsPcm(const avciMacroblockRecord& r) { return r.mbType == 25; }

// The 8x8 block of the left neighbour beside quarter q.
int LeftBlock(const avciMacroblockRecord& rec, int q) { return 2 * (rec.leftRowMap[q] >> 1) + 1; }

void LoadSource(avciSliceContext* s) {
  avciPass2Work& w = s->pass2;
  const avciPlanes p = avciPlanesOf(s->planes, s->width, s->height, s->class50);
  // A field macroblock takes every second line, so its 16 rows span 32 picture lines; lumaY
  // already holds the parity of its first line.
  const size_t step = s->fieldMb ? 2 : 1;
  // The rows of the macroblocks a few to the right are fetched ahead (the
  // planes are far larger than the caches).
  constexpr int kAhead = 64;
  for (int y = 0; y < 16; ++y) {
    const uint16_t* line = p.luma + (s->lumaY + step * y) * p.lumaStride + s->lumaX;
    std::memcpy(w.lumaSource + 16 * y, line, 32);
    __builtin_prefetch(line + kAhead);
  }
  const int rows = ChromaRows(s);
  for (int c = 0; c < 2; ++c) {
    const uint16_t* plane = c == 0 ? p.cb : p.cr;
    for (int y = 0; y < rows; ++y) {
      const uint16_t* line = plane + (s->chromaY + step * y) * p.chromaStride + s->lumaX / 2;
      // The two chroma planes are stacked without a gap, Cr starting at row 8 or 16 according to
      // the format. The transform and the reconstruction use the same 8 * (rows * c + y) layout.
      std::memcpy(w.chromaSource + 8 * (rows * c + y), line, 16);
      __builtin_prefetch(line + kAhead);
    }
  }
}

// Builds the grid from which avciPredictedLumaMode reads: entries 0 and 1 lie above, 2 and 5 to
// the left, and 3, 4, 6 and 7 are the macroblock's own blocks. A value of -1 marks a missing
// neighbour. The record's pass 2 modes must already be set, since blocks 1 to 3 predict from them.
void LoadModes(avciSliceContext* s, const avciMacroblockRecord& rec) {
  avciPass2Work& w = s->pass2;
  const bool T = rec.availability & kAvciTop, L = rec.availability & kAvciLeft;
  const avciMacroblockRecord* top = T ? &s->macroblocks[rec.topNeighbour] : nullptr;
  w.modeGrid[0] = T ? int8_t(top->lumaModesPass2[2]) : int8_t(-1);
  w.modeGrid[1] = T ? int8_t(top->lumaModesPass2[3]) : int8_t(-1);
  w.modeGrid[2] = L ? int8_t(Left(s, rec, 0).lumaModesPass2[LeftBlock(rec, 0)]) : int8_t(-1);
  w.modeGrid[3] = int8_t(rec.lumaModesPass2[0]);
  w.modeGrid[4] = int8_t(rec.lumaModesPass2[1]);
  w.modeGrid[5] = L ? int8_t(Left(s, rec, 2).lumaModesPass2[LeftBlock(rec, 2)]) : int8_t(-1);
  w.modeGrid[6] = int8_t(rec.lumaModesPass2[2]);
  w.modeGrid[7] = int8_t(rec.lumaModesPass2[3]);
  // Mode 0 is DC, whose averaging depends on the edges that exist, so it is split into four
  // predictors here. The other modes index the predictor table directly.
  const int mode = rec.chromaModePass2;
  w.chromaPredictor = uint8_t(mode != 0 ? mode
                              : T && L  ? kAvciChromaDc
                              : T       ? kAvciChromaDcTop
                              : L       ? kAvciChromaDcLeft
                                        : kAvciChromaDcFixed);
}

void LoadCabacContexts(avciSliceContext* s, const avciMacroblockRecord& rec) {
  avciPass2Work& w = s->pass2;
  const bool T = rec.availability & kAvciTop, L = rec.availability & kAvciLeft;
  const avciMacroblockRecord* top = T ? &s->macroblocks[rec.topNeighbour] : nullptr;
  const avciMacroblockRecord* left = L ? &Left(s, rec, 0) : nullptr;
  // Each increment sums one condition per neighbour, and a missing neighbour counts as 0. The two
  // chroma pattern entries weight the top neighbour by 2, giving 0 to 3: a left pattern of 0x2F
  // (chroma 2) and a top one of 0x1F (chroma 1) give 1 + 2 = 3 for the first and 1 + 0 = 1 for the
  // second.
  uint8_t* inc = s->cabacStore->increments;
  auto term = [](const avciMacroblockRecord* n, bool cond) { return n && cond ? 1 : 0; };
  inc[kAvciIncMbType] = uint8_t(term(left, left && IsPcm(*left)) + term(top, top && IsPcm(*top)));
  inc[kAvciIncCbpChroma0] =
      uint8_t(term(left, left && (IsPcm(*left) || (left->codedBlockPattern >> 4) != 0)) +
              2 * term(top, top && (IsPcm(*top) || (top->codedBlockPattern >> 4) != 0)));
  inc[kAvciIncCbpChroma1] =
      uint8_t(term(left, left && (IsPcm(*left) || (left->codedBlockPattern >> 4) == 2)) +
              2 * term(top, top && (IsPcm(*top) || (top->codedBlockPattern >> 4) == 2)));
  inc[kAvciIncChromaPredMode] = uint8_t(term(left, left && !IsPcm(*left) && left->chromaModePass2 != 0) +
                                        term(top, top && !IsPcm(*top) && top->chromaModePass2 != 0));
  inc[kAvciIncFieldFlag] = uint8_t(term(left, left && left->fieldPair) + term(top, top && top->fieldPair));
  inc[kAvciIncTransform8x8] = uint8_t(term(left, left && !IsPcm(*left)) + term(top, top && !IsPcm(*top)));
  for (int c = 0; c < 2; ++c) {
    // A missing neighbour counts as coded (1), which is the H.264 rule for intra macroblocks. In
    // cbfContext the chroma DC flags are at 4 and 5, followed by four AC flags per component; the
    // top neighbour supplies its lower two and the left one its right column.
    w.dcFlagLeft[c] = left ? left->cbfContext[4 + c] : 1;
    w.dcFlagTop[c] = top ? top->cbfContext[4 + c] : 1;
    for (int x = 0; x < 2; ++x) w.acFlagTop[c][x] = top ? top->cbfContext[6 + 4 * c + 2 + x] : 1;
    for (int r = 0; r < 2; ++r)
      w.acFlagLeft[c][r] =
          L ? Left(s, rec, 2 * r).cbfContext[6 + 4 * c + 2 * (rec.leftRowMap[2 * r] >> 1) + 1] : uint8_t(1);
  }
  // coded_block_pattern neighbours: a bit of 1 for unavailable and I_PCM neighbours.
  uint8_t* map = s->cbpNeighbourMap;
  // Entries 0 and 1 receive the top neighbour's blocks 2 and 3, and entries 7 and 15 the left
  // neighbour's blocks. Clearing the map first removes what the previous macroblock left in the
  // other entries.
  std::memset(map, 0, 24);
  for (int x = 0; x < 2; ++x)
    map[x] = top && !IsPcm(*top) ? uint8_t((top->codedBlockPattern >> (2 + x)) & 1) : uint8_t(1);
  for (int r = 0; r < 2; ++r) {
    const avciMacroblockRecord* l = L ? &Left(s, rec, 2 * r) : nullptr;
    map[8 * r + 7] =
        l && !IsPcm(*l) ? uint8_t((l->codedBlockPattern >> LeftBlock(rec, 2 * r)) & 1) : uint8_t(1);
  }
}

// Fetches the coefficient counts from which the CAVLC writer derives nC. The -1 for a missing
// neighbour must stay distinct from 0, because nC averages two counts but takes a lone one
// unchanged. Counts are in raster order: 16 luma, then 8 per chroma component, two to a row, so
// the bottom rows begin at 12 and at 16 + 8 * c + 6.
void LoadCavlcCounts(avciSliceContext* s, const avciMacroblockRecord& rec) {
  avciPass2Work& w = s->pass2;
  const bool T = rec.availability & kAvciTop, L = rec.availability & kAvciLeft;
  const avciMacroblockRecord* top = T ? &s->macroblocks[rec.topNeighbour] : nullptr;
  for (int x = 0; x < 4; ++x) w.lumaCountTop[x] = top ? int8_t(top->totalCoeffs[12 + x]) : int8_t(-1);
  for (int q = 0; q < 4; ++q)
    w.lumaCountLeft[q] = L ? int8_t(Left(s, rec, q).totalCoeffs[4 * rec.leftRowMap[q] + 3]) : int8_t(-1);
  for (int c = 0; c < 2; ++c) {
    for (int x = 0; x < 2; ++x)
      w.chromaCountTop[c][x] = top ? int8_t(top->totalCoeffs[16 + 8 * c + 6 + x]) : int8_t(-1);
    for (int q = 0; q < 4; ++q)
      w.chromaCountLeft[c][q] =
          L ? int8_t(Left(s, rec, q).totalCoeffs[16 + 8 * c + 2 * rec.leftRowMap[q] + 1]) : int8_t(-1);
  }
  // Blocks left out by coded_block_pattern never get a count written, yet later blocks and
  // macroblocks read it, so it has to start at 0.
  std::memset(w.counts, 0, sizeof w.counts);
}

// The reconstructed neighbours from the line buffers (and, for the bottom
// macroblock of a frame pair, from the pair's top macroblock).
void LoadNeighbourSamples(avciSliceContext* s, const avciMacroblockRecord& rec) {
  avciPass2Work& w = s->pass2;
  const bool T = rec.availability & kAvciTop, L = rec.availability & kAvciLeft;
  const bool D = rec.availability & kAvciTopLeft, C = rec.availability & kAvciTopRight;
  const int H = ChromaRows(s);
  const bool mbaff = s->interlaced, bottom = mbaff && (s->mbAddress & 1), field = rec.fieldPair;
  // Only this case has its upper neighbour inside its own pair, so its top row comes from the kept
  // top macroblock and not from the row buffers.
  const bool frameBottom = bottom && !field;
  // Line k of the row buffers (pairs: 0 = line 30, 1 = line 31), the corner
  // slot, and the left column's line of row y.
  const int k = !mbaff ? 0 : (field && !bottom) ? 0 : 1;
  auto leftLine = [&](int y, int rows) {
    return !mbaff ? y : field ? 2 * y + (bottom ? 1 : 0) : (bottom ? rows : 0) + y;
  };
  const bool leftField = L && mbaff && s->macroblocks[rec.leftNeighbour[0]].fieldPair;

  // Samples that are not available read as 0 and not as leftovers of the previous macroblock.
  std::fill(std::begin(w.lumaTop), std::end(w.lumaTop), uint16_t(0));
  std::fill(std::begin(w.lumaLeft), std::end(w.lumaLeft), uint16_t(0));
  const uint16_t* row = s->lumaRowAbove + size_t(k) * RowStride(s) + 8;
  if (T) {
    for (int x = 0; x < 16; ++x)
      w.lumaTop[1 + x] = frameBottom ? s->pairTopLuma[16 * 15 + x] : row[s->lumaX + x];
    if (C)
      for (int x = 0; x < 8; ++x) w.lumaTop[17 + x] = row[s->lumaX + 16 + x];
  }
  if (L)
    for (int y = 0; y < 16; ++y) w.lumaLeft[y] = s->lumaLeft[leftLine(y, 16)];
  if (D) w.lumaTop[0] = frameBottom ? s->lumaLeft[leftField ? 14 : 15] : s->cornerSlot[0][k];

  for (int c = 0; c < 2; ++c) {
    std::fill(std::begin(w.chromaTop[c]), std::end(w.chromaTop[c]), uint16_t(0));
    std::fill(std::begin(w.chromaLeft[c]), std::end(w.chromaLeft[c]), uint16_t(0));
    const uint16_t* crow = s->chromaRowAbove[c] + size_t(k) * ChromaRowStride(s) + 8;
    const uint32_t x0 = s->lumaX / 2;
    if (T)
      for (int x = 0; x < 8; ++x)
        w.chromaTop[c][1 + x] = frameBottom ? s->pairTopChroma[8 * (H * c + H - 1) + x] : crow[x0 + x];
    if (L)
      for (int y = 0; y < H; ++y) w.chromaLeft[c][y] = s->chromaLeft[c][leftLine(y, H)];
    if (D)
      w.chromaTop[c][0] = frameBottom ? s->chromaLeft[c][leftField ? H - 2 : H - 1] : s->cornerSlot[1 + c][k];
  }
}

// The unfiltered references of 8x8 block b: top[x + 1] = p[x, -1] for
// x = -1..15 relative to the block, left[y] = p[-1, y].
void BlockReferences(const avciPass2Work& w, int b, int top[17], int left[8]) {
  const int bx = 8 * (b & 1), by = 8 * (b >> 1);
  if (by == 0) {
    // lumaTop holds the corner at 0, the row above at 1 to 16 and the upper right at 17 to 24. For
    // block 1 the offset of 8 makes entry 8, the sample at x = 7, its corner.
    for (int i = 0; i < 17; ++i) top[i] = bx + i < 25 ? w.lumaTop[bx + i] : 0;
  } else {
    const uint16_t* row = w.lumaRecon + 32 * (by - 1);
    top[0] = bx == 0 ? w.lumaLeft[by - 1] : row[bx - 1];
    // Block 2 finds its upper-right samples in block 1, already reconstructed. Those of block 3
    // would lie in the next macroblock, so they are set to 0.
    for (int i = 1; i < 17; ++i) top[i] = bx + i - 1 < 16 ? row[bx + i - 1] : 0;
  }
  for (int j = 0; j < 8; ++j) left[j] = bx == 0 ? w.lumaLeft[by + j] : w.lumaRecon[32 * (by + j) + bx - 1];
}

void WriteReconstruction(avciSliceContext* s, const uint16_t* luma, int lumaPitch, const uint16_t* chroma,
                         uint32_t lumaY, uint32_t chromaY) {
  uint16_t* recon = s->frame->reconstruction;
  // The reconstruction picture is optional; prediction works from the line buffers and does not
  // depend on it.
  if (!recon) return;
  const avciPlanes p = avciPlanesOf(recon, s->width, s->height, s->class50);
  const size_t step = s->fieldMb ? 2 : 1;
  for (int y = 0; y < 16; ++y)
    std::memcpy(p.luma + (lumaY + step * y) * p.lumaStride + s->lumaX, luma + lumaPitch * y, 32);
  const int H = ChromaRows(s);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < H; ++y)
      std::memcpy((c == 0 ? p.cb : p.cr) + (chromaY + step * y) * p.chromaStride + s->lumaX / 2,
                  chroma + 8 * (H * c + y), 16);
}

}  // namespace

int avciChromaQpOffset(uint32_t height, bool class50) {
  if (class50) return 4;
  return height == 1088 ? 3 : height == 720 ? 4 : -4;
}

int avciChromaQp(int qp, int offset) {
  // The lower bound of -12 is the 10-bit QP range offset. Negative values bypass the table, which
  // is indexed from 0: QP -10 with offset 4 gives -6, returned as it is.
  const int qpi = std::clamp(qp + offset, -12, 51);
  return qpi < 0 ? qpi : QP_SCALE_CR[qpi];
}

void avciPlaceMacroblock(avciSliceContext* s, uint32_t a) {
  s->mbAddress = a;
  if (!s->interlaced) {
    const uint32_t row = a / s->mbWidth;
    s->mbX = a % s->mbWidth;
    s->lumaX = 16 * s->mbX;
    s->lumaY = 16 * row;
    s->chromaY = s->class50 ? 8 * row : 16 * row;
    s->fieldMb = 0;
    return;
  }
  const uint32_t pair = a / 2, m = a & 1, y = pair / s->mbWidth;
  const bool field = s->macroblocks[a].fieldPair;
  s->mbX = pair % s->mbWidth;
  s->lumaX = 16 * s->mbX;
  s->fieldMb = field;
  if (field) {
    s->lumaY = 32 * y + m;
    s->chromaY = (s->class50 ? 16 * y : 32 * y) + m;
  } else {
    s->lumaY = 32 * y + 16 * m;
    s->chromaY = s->class50 ? s->lumaY / 2 : s->lumaY;
  }
}

void loadPass2Macroblock(avciSliceContext* s) {
  const avciMacroblockRecord& rec = s->macroblocks[s->mbAddress];
  LoadSource(s);
  LoadModes(s, rec);
  // Which neighbour data is loaded depends on the format and not on the entropy coder in use, so
  // class50 slices must be written with CABAC and the others with CAVLC, as avciPass2SliceFunction
  // pairs them.
  if (s->class50)
    LoadCabacContexts(s, rec);
  else
    LoadCavlcCounts(s, rec);
  LoadNeighbourSamples(s, rec);
}

int avciPredictedLumaMode(const avciPass2Work& w, int b) {
  // Positions in modeGrid of each block's left and upper neighbour. Block 3, for example, compares
  // entry 6 (block 2) with entry 4 (block 1).
  static constexpr int kLeft[4] = {2, 3, 5, 6}, kUp[4] = {0, 1, 3, 4};
  const int left = w.modeGrid[kLeft[b]], up = w.modeGrid[kUp[b]];
  return left < 0 || up < 0 ? kAvciLumaDc : std::min(left, up);
}

// QP runs from -12 to 51, and the division tables are indexed with 12 added. Prediction uses
// reconstructed samples and never source samples, so that a decoder arrives at the same
// references.
void encodePass2Macroblock(avciSliceContext* s, int8_t qp) {
  avciPass2Work& w = s->pass2;
  const avciMacroblockRecord& rec = s->macroblocks[s->mbAddress];
  const AvcDsp& d = *s->dsp;

  // Luma, 8x8 blocks in raster order, each predicting from the ones before.
  const int q6 = s->qpDiv6[qp + 12], r6 = s->qpMod6[qp + 12];
  for (int b = 0; b < 4; ++b) {
    const int bx = 8 * (b & 1), by = 8 * (b >> 1);
    int top[17], left[8], S[27];
    BlockReferences(w, b, top, left);
    const uint8_t avail = rec.blockAvailability[b];
    avci::FilterReferenceSamples(top, left, avail, S);
    avciSampleEdge edge;
    avci::ToSampleEdge(S, &edge);
    int index = rec.lumaModesPass2[b];
    if (index == kAvciLumaDc) {
      const bool T = avail & kAvciTop, L = avail & kAvciLeft;
      index = T && L ? kAvciLumaDc : T ? kAvciLumaDcTop : L ? kAvciLumaDcLeft : kAvciLumaDcFixed;
    }
    // The prediction is written straight into the reconstruction buffer, whose rows are 32 samples
    // apart. If no level survives quantisation it already is the final result and the inverse
    // transform is skipped.
    uint16_t* pred = w.lumaRecon + 32 * by + bx;
    s->kernels.pass2LumaPredict[index](pred, &edge);
    w.blockEmpty[b] = uint8_t(d.pass2_sub_dct_quant_and_dequant_8x8(w.lumaWork, w.lumaSource + 16 * by + bx,
                                                                    pred, w.lumaLevels + 64 * b, q6,
                                                                    s->quant8x8[r6], s->lumaOffsets[q6]));
    if (!w.blockEmpty[b]) d.pass2_add8x8_idct(pred, w.lumaWork);
  }

  // Chroma.
  const int H = ChromaRows(s), is422 = s->class50 ? 0 : 1;
  avciChromaEdge16 edges[2];
  for (int c = 0; c < 2; ++c) {
    std::memset(edges[c].b, 0, sizeof edges[c].b);
    // One array holds the whole chroma edge: the corner at -1, the row above at 0 to 7 and the
    // left column from 8 on.
    edges[c].at(-1) = w.chromaTop[c][0];
    for (int x = 0; x < 8; ++x) edges[c].at(x) = w.chromaTop[c][1 + x];
    for (int y = 0; y < H; ++y) edges[c].at(8 + y) = w.chromaLeft[c][y];
  }
  s->kernels.pass2ChromaPredict[w.chromaPredictor](w.chromaRecon, &edges[0], &edges[1]);
  // Adding 12 makes the chroma QP non-negative, so that the division and remainder by 6 below are
  // valid.
  const int qpc = avciChromaQp(qp, avciChromaQpOffset(s->height, s->class50)) + 12;
  const int cq6 = qpc / 6, cr6 = qpc % 6;
  d.pass2_sub4x4_dct(w.chromaWork, w.chromaSource, w.chromaRecon, w.chromaDc, is422);
  if (is422) {
    // The 4:2:2 chroma DC is quantised at a QP 3 higher, as H.264 prescribes. With qpc = 4 the AC
    // uses step 0, remainder 4, while the DC uses 7, which is step 1, remainder 1.
    const int dq6 = (qpc + 3) / 6, dr6 = (qpc + 3) % 6;
    d.pass2_DCTransAndQuant422(w.chromaDc, w.chromaDcLevels, dq6, s->quant4x4[dr6][0], s->quant4x4[dr6][16],
                               2 * s->chromaOffsets[dq6][0]);
  } else {
    d.pass2_DCTransAndQuant420(w.chromaDc, w.chromaDcLevels, cq6, s->quant4x4[cr6][0], s->quant4x4[cr6][16],
                               2 * s->chromaOffsets[cq6][0]);
  }
  d.pass2_quant_and_dequant_4x4(w.chromaWork, w.chromaLevels, cq6, s->quant4x4[cr6], s->chromaOffsets[cq6],
                                is422);
  d.pass2_add4x4_idct(w.chromaRecon, w.chromaWork, w.chromaDc, is422);
}

void storeMacroblockLines(avciSliceContext* s) {
  const avciPass2Work& w = s->pass2;
  uint16_t* row = s->lumaRowAbove + 8;
  // The old sample above column 15 is the top-left corner of the next macroblock, so it must be
  // saved before the new bottom row replaces it.
  s->cornerSlot[0][0] = row[s->lumaX + 15];
  std::memcpy(row + s->lumaX, w.lumaRecon + 32 * 15, 32);
  for (int y = 0; y < 16; ++y) s->lumaLeft[y] = w.lumaRecon[32 * y + 15];
  const int H = ChromaRows(s);
  const uint32_t x0 = s->lumaX / 2;
  for (int c = 0; c < 2; ++c) {
    uint16_t* crow = s->chromaRowAbove[c] + 8;
    s->cornerSlot[1 + c][0] = crow[x0 + 7];
    std::memcpy(crow + x0, w.chromaRecon + 8 * (H * c + H - 1), 16);
    for (int y = 0; y < H; ++y) s->chromaLeft[c][y] = w.chromaRecon[8 * (H * c + y) + 7];
  }
  uint16_t luma[256];
  for (int y = 0; y < 16; ++y) std::memcpy(luma + 16 * y, w.lumaRecon + 32 * y, 32);
  WriteReconstruction(s, luma, 16, w.chromaRecon, s->lumaY, s->chromaY);
}

// Must run before the bottom macroblock is placed and encoded, since that overwrites both the
// reconstruction and the position used here for the picture copy.
void keepPairTop(avciSliceContext* s) {
  const avciPass2Work& w = s->pass2;
  for (int y = 0; y < 16; ++y) std::memcpy(s->pairTopLuma + 16 * y, w.lumaRecon + 32 * y, 32);
  std::memcpy(s->pairTopChroma, w.chromaRecon, sizeof s->pairTopChroma);
  WriteReconstruction(s, s->pairTopLuma, 16, s->pairTopChroma, s->lumaY, s->chromaY);
}

void storePairLines(avciSliceContext* s) {
  const avciPass2Work& w = s->pass2;
  const bool field = s->macroblocks[s->mbAddress].fieldPair;
  const int H = ChromaRows(s);
  // Line l of the pair (frame order) at column x, for a plane of h lines per
  // macroblock: the top macroblock's reconstruction, then the bottom's.
  auto lumaLine = [&](int l) -> const uint16_t* {
    const int m = field ? l % 2 : l / 16, r = field ? l / 2 : l % 16;
    return m == 0 ? s->pairTopLuma + 16 * r : w.lumaRecon + 32 * r;
  };
  auto chromaLine = [&](int c, int l) -> const uint16_t* {
    const int m = field ? l % 2 : l / H, r = field ? l / 2 : l % H;
    return m == 0 ? s->pairTopChroma + 8 * (H * c + r) : w.chromaRecon + 8 * (H * c + r);
  };
  for (int k = 0; k < 2; ++k) {
    uint16_t* row = s->lumaRowAbove + size_t(k) * RowStride(s) + 8;
    s->cornerSlot[0][k] = row[s->lumaX + 15];
    std::memcpy(row + s->lumaX, lumaLine(30 + k), 32);
  }
  // The column is kept in frame line order whatever the kind of this pair, so a following pair of
  // either kind can pick its rows by line number alone.
  for (int l = 0; l < 32; ++l) s->lumaLeft[l] = lumaLine(l)[15];
  const uint32_t x0 = s->lumaX / 2;
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 2; ++k) {
      uint16_t* crow = s->chromaRowAbove[c] + size_t(k) * ChromaRowStride(s) + 8;
      s->cornerSlot[1 + c][k] = crow[x0 + 7];
      std::memcpy(crow + x0, chromaLine(c, 2 * H - 2 + k), 16);
    }
    for (int l = 0; l < 2 * H; ++l) s->chromaLeft[c][l] = chromaLine(c, l)[7];
  }
  uint16_t luma[256];
  for (int y = 0; y < 16; ++y) std::memcpy(luma + 16 * y, w.lumaRecon + 32 * y, 32);
  WriteReconstruction(s, luma, 16, w.chromaRecon, s->lumaY, s->chromaY);
}
