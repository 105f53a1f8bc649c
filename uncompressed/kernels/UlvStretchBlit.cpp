// The blits of the private stretch-blit service: StretchBlitSubSampled
// (bilinear scaling and compositing of 2vuy images with sub-pixel placement)
// and v210DoubleSize (v210 enlarged two times by pixel replication).
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "uncompressed/kernels/internal/UlvKernelSupport.h"

namespace ulv {
namespace {

// The working record of one stretch, made for the call and freed before it returns.
struct StretchBlitParams {
  UlvRect sourceBounds;
  int32_t work[4];
  int32_t firstColumn, firstRow;
  int32_t columnCount, rowCount;
  int32_t firstRowAgain, rowAfterLast;
  const uint8_t* sourceBase;
  int32_t sourceRowBytes;
  uint8_t* destinationBase;
  int32_t destinationRowBytes;
  float opacity;
  UlvPoint sourceUL, sourceLR, destinationUL, destinationLR;
  float firstColumnWeight, firstRowWeight, lastColumnWeight, lastRowWeight;
};

void BogusPoint(const char* axis) {
  std::fprintf(
      stderr,
      "v210/2vuyStretchBlitSubSampled -- we are being given a bogus srcUL->%s value -- weird results or even "
      "a crash may result.\n",
      axis);
}

// Clipping along one axis: the first destination index, the count and the
// weights of the first and last index; the upper-left coordinates move as
// the clip and the whole-pixel start ask.
struct Axis {
  int32_t first = 0, count = 0;
  float firstWeight = 1, lastWeight = 1;
};
Axis ClipAxis(float* sourceUL, float sourceSpan, float* destinationUL, float destinationLR,
              float destinationSpan, int32_t clipStart, int32_t clipLength) {
  Axis a;
  const float ratio = destinationSpan > 0 ? sourceSpan / destinationSpan : 0.0f;
  const int32_t i = TruncateToInt32(*destinationUL);
  if (i > clipStart) {
    a.first = i;
    a.count = clipStart + clipLength - i;
  } else {
    a.first = clipStart;
    a.count = clipLength;
    if (float(clipStart) > *destinationUL) {
      *sourceUL += (float(clipStart) - *destinationUL) * ratio;
      *destinationUL = float(clipStart);
    }
  }
  const float whole = std::floor(*destinationUL);
  if (*destinationUL != whole) {
    const float removed = *destinationUL - whole;
    *destinationUL = whole;
    *sourceUL -= removed * ratio;
    a.firstWeight = 1.0f - removed;
  }
  const float end = std::ceil(destinationLR);
  if (float(a.first) + float(a.count) > end) a.count = TruncateToInt32(end) - a.first;
  if (destinationLR < float(a.first) + float(a.count))
    a.lastWeight = destinationLR - std::floor(destinationLR);
  if (!(a.lastWeight > 0.0f)) a.lastWeight = 1.0f;
  return a;
}

inline float Clamp255(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

// The engine: bilinear luma at each column's source position, chroma at the
// position of each pair's even pixel at half the horizontal rate, rows
// blended by the vertical fraction; the result composited over the
// destination with the row's alpha. Rows are written pair by pair; a first
// column that is odd writes the chroma and second luma of its pair.
int32_t RunStretch(const StretchBlitParams& p, float scaleH, float scaleV) {
  const UlvRect& b = p.sourceBounds;
  const int32_t lastX = b.x + b.width - 1, lastY = b.y + b.height - 1;
  // Source positions of the columns first - 1 .. first + count, integer part
  // and fraction, inside the source bounds.
  struct Position {
    int32_t x;
    float fx;
  };
  std::vector<Position> columns;
  try {
    columns.resize(size_t(p.columnCount) + 2);
  } catch (const std::bad_alloc&) {
    return kUlvNoMemory;
  }
  for (int32_t j = -1; j <= p.columnCount; ++j) {
    float at = p.sourceUL.h + float(j) * scaleH;
    if (!(at >= float(b.x))) at = float(b.x);
    if (at > float(lastX)) at = float(lastX);
    const int32_t x = TruncateToInt32(at);
    columns[size_t(j + 1)] = {x, at - float(x)};
  }
  auto luma = [&](const uint8_t* row, const Position& at) {
    const int32_t x1 = at.x < lastX ? at.x + 1 : at.x;
    const float a = row[4 * (at.x / 2) + 1 + 2 * (at.x & 1)], c = row[4 * (x1 / 2) + 1 + 2 * (x1 & 1)];
    return a * (1.0f - at.fx) + c * at.fx;
  };
  auto chroma = [&](const uint8_t* row, const Position& at, int offset) {
    const int32_t m = at.x / 2, m1 = m < lastX / 2 ? m + 1 : m;
    const float w = (at.x & 1) ? 0.5f - at.fx / 2.0f : 1.0f - at.fx / 2.0f;
    return row[4 * m + offset] * w + row[4 * m1 + offset] * (1.0f - w);
  };
  auto put = [](uint8_t* out, float value, float alpha) {
    *out = uint8_t(Clamp255(float(*out) * (1.0f - alpha) + value * alpha));
  };
  const int32_t lastColumn = p.firstColumn + p.columnCount - 1;
  for (int32_t r = 0; r < p.rowCount; ++r) {
    float at = p.sourceUL.v + float(r) * scaleV;
    if (!(at >= 0.0f)) at = 0.0f;
    if (at > float(lastY)) at = float(lastY);
    const int32_t y = TruncateToInt32(at);
    const float fy = at - float(y);
    const uint8_t* upper = p.sourceBase + int64_t(y) * p.sourceRowBytes;
    const uint8_t* lower = y < lastY ? upper + p.sourceRowBytes : upper;
    float alpha = p.opacity;
    if (r == 0) alpha *= p.firstRowWeight;
    if (r == p.rowCount - 1) alpha *= p.lastRowWeight;
    uint8_t* row = p.destinationBase + int64_t(p.firstRow + r) * p.destinationRowBytes;
    for (int32_t c = p.firstColumn & ~1; c <= lastColumn; c += 2) {
      uint8_t* pair = row + 4 * (c / 2);
      const Position& even = columns[size_t(c - p.firstColumn + 1)];
      const float evenAlpha = c == lastColumn ? alpha * p.lastColumnWeight : alpha;
      put(pair, chroma(upper, even, 0) * (1.0f - fy) + chroma(lower, even, 0) * fy, evenAlpha);
      put(pair + 2, chroma(upper, even, 2) * (1.0f - fy) + chroma(lower, even, 2) * fy, evenAlpha);
      if (c >= p.firstColumn)
        put(pair + 1, luma(upper, even) * (1.0f - fy) + luma(lower, even) * fy, evenAlpha);
      if (c + 1 <= lastColumn) {
        const Position& odd = columns[size_t(c + 1 - p.firstColumn + 1)];
        const float oddAlpha = c + 1 == lastColumn ? alpha * p.lastColumnWeight : alpha;
        put(pair + 3, luma(upper, odd) * (1.0f - fy) + luma(lower, odd) * fy, oddAlpha);
      }
    }
  }
  return kUlvDone;
}

int32_t StretchBlitSubSampledReference(const uint8_t* sourceBase, int32_t sourceRowBytes,
                                       const UlvRect* sourceBounds, UlvPoint* sourceUL,
                                       const UlvPoint* sourceLR, uint8_t* destinationBase,
                                       int32_t destinationRowBytes, const UlvRect* destinationClip,
                                       UlvPoint* destinationUL, const UlvPoint* destinationLR, uint32_t,
                                       float opacity) {
  if (sourceBounds == nullptr || sourceUL == nullptr || sourceLR == nullptr || destinationClip == nullptr ||
      destinationUL == nullptr || destinationLR == nullptr)
    return kUlvRefused;
  // A negative or undefined source point is reported and clamped to 0, so
  // that nothing before the source is read.
  if (!(sourceUL->h >= 0.0f)) {
    BogusPoint("h");
    sourceUL->h = 0.0f;
  }
  if (!(sourceUL->v >= 0.0f)) {
    BogusPoint("v");
    sourceUL->v = 0.0f;
  }
  const float sourceSpanH = sourceLR->h - sourceUL->h, sourceSpanV = sourceLR->v - sourceUL->v;
  const float spanH = destinationLR->h - destinationUL->h, spanV = destinationLR->v - destinationUL->v;
  const float scaleH = spanH > 0 ? sourceSpanH / spanH : 0.0f,
              scaleV = spanV > 0 ? sourceSpanV / spanV : 0.0f;
  const Axis h = ClipAxis(&sourceUL->h, sourceSpanH, &destinationUL->h, destinationLR->h, spanH,
                          destinationClip->x, destinationClip->width);
  const Axis v = ClipAxis(&sourceUL->v, sourceSpanV, &destinationUL->v, destinationLR->v, spanV,
                          destinationClip->y, destinationClip->height);
  if (h.count <= 0 || v.count <= 0) return kUlvDone;
  if (sourceBounds->width <= 0 || sourceBounds->height <= 0 || sourceBounds->x < 0 || sourceBounds->y < 0)
    return kUlvRefused;
  std::unique_ptr<StretchBlitParams> p(new (std::nothrow) StretchBlitParams{});
  if (!p) return kUlvNoMemory;
  p->sourceBounds = *sourceBounds;
  p->work[3] = 0;
  p->firstColumn = h.first;
  p->firstRow = v.first;
  p->columnCount = h.count;
  p->rowCount = v.count;
  p->firstRowAgain = v.first;
  p->rowAfterLast = v.first + v.count;
  p->sourceBase = sourceBase;
  p->sourceRowBytes = sourceRowBytes;
  p->destinationBase = destinationBase;
  p->destinationRowBytes = destinationRowBytes;
  p->opacity = opacity;
  p->sourceUL = *sourceUL;
  p->sourceLR = *sourceLR;
  p->destinationUL = *destinationUL;
  p->destinationLR = *destinationLR;
  p->firstColumnWeight = h.firstWeight;
  p->firstRowWeight = v.firstWeight;
  p->lastColumnWeight = h.lastWeight;
  p->lastRowWeight = v.lastWeight;
  return RunStretch(*p, scaleH, scaleV);
}

// v210 doubled: output pair k is source pixel k twice with the chroma of
// the source pair that holds it; each written row is copied once more into
// the next destination row. Rows advance by whole source and destination
// rows, so any width is served; the destination must be twice as large.
int32_t v210DoubleSizeReference(const uint8_t* source, int32_t sourceRowBytes, const UlvRect* sourceRect,
                                uint8_t* destination, int32_t destinationRowBytes,
                                const UlvRect* destinationRect) {
  if (sourceRect == nullptr || destinationRect == nullptr) return kUlvRefused;
  const int32_t w = sourceRect->width, rows = sourceRect->height;
  if (w <= 0 || rows <= 0) return kUlvDone;
  const int64_t outputGroups = GroupCount(2 * w);
  if (V210RowBytes(w) > sourceRowBytes || outputGroups * kGroupBytes > destinationRowBytes ||
      int64_t(destinationRect->height) < 2 * int64_t(rows) ||
      int64_t(destinationRect->width) < 2 * int64_t(w))
    return kUlvRefused;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = source + int64_t(r) * sourceRowBytes;
    uint8_t* d = destination + int64_t(2 * r) * destinationRowBytes;
    for (int64_t g = 0; g < outputGroups; ++g) {
      uint16_t out[12] = {};
      for (int k = 0; k < 3; ++k) {
        const int64_t x = 3 * g + k;  // output pair k of the group: source pixel x
        if (x >= w) break;
        uint16_t in[12];
        UnpackGroup(s + (x / 6) * kGroupBytes, in);
        const int inPair = int((x % 6) / 2);
        out[kCbAt[k]] = in[kCbAt[inPair]];
        out[kCrAt[k]] = in[kCrAt[inPair]];
        out[kLumaAt[2 * k]] = out[kLumaAt[2 * k + 1]] = in[kLumaAt[x % 6]];
      }
      PackGroup(d + g * kGroupBytes, out);
    }
    std::memcpy(d + destinationRowBytes, d, size_t(outputGroups * kGroupBytes));
  }
  return kUlvDone;
}

}  // namespace

void InitBlits(UlvDsp* dsp) {
  dsp->StretchBlitSubSampled = StretchBlitSubSampledReference;
  dsp->v210DoubleSize = v210DoubleSizeReference;
}

}  // namespace ulv
