// The sessions the AVC-Intra DecodeFrame fuzz target decodes into, chosen by
// the input's first byte; the seed generator writes streams for each.
#pragma once

struct AvciFuzzSession {
  int width, height;
  bool interlaced;
  int chromaFormat;
};

inline constexpr AvciFuzzSession kAvciFuzzSessions[] = {
    {64, 48, false, 2},    // generic size: CAVLC 4:2:2 defaults
    {960, 48, false, 1},   // generic size of the 4:2:0 widths: CABAC defaults
    {960, 64, true, 1},    // CABAC MBAFF defaults
    {64, 64, true, 2},     // CAVLC MBAFF defaults
    {960, 720, false, 1},  // a class size: in-band sets of its geometry decode
    {1280, 720, false, 3},
};
inline constexpr int kAvciFuzzSessionCount = int(sizeof(kAvciFuzzSessions) / sizeof(kAvciFuzzSessions[0]));
