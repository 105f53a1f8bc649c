// Test-side writer of AVC-Intra access units: SPS, PPS and I slices of random
// macroblocks (I_NxN with the 4x4 or 8x8 transform, I_16x16, I_PCM), coded
// with CAVLC (clause 9.2) or CABAC (clause 9.3, the encoder of 9.3.4), in
// frame, MBAFF and field pictures. Alongside the stream it gives what a decoder
// must produce: each macroblock's header values and the reconstructed planes,
// from the clauses' own neighbour, prediction, scaling and transform
// processes. Written from the standard, independently of the decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace avci::testing {

struct TestStreamConfig {
  int widthMbs = 4;
  // Macroblock rows: pair rows in an interlaced sequence's frames, rows of one
  // field for field pictures.
  int heightMapUnits = 3;
  int chromaFormat = 2;
  int bitDepth = 10;
  bool mbaff = false;          // MBAFF frames
  bool fieldPictures = false;  // two field pictures (a field pair) in the access unit
  // Without mbaff or fieldPictures: a frame picture of an interlaced sequence
  // (frame_mbs_only_flag 0) whose macroblocks are all frame macroblocks.
  bool interlacedFrames = false;
  bool cabac = false;
  std::vector<int> sliceStarts = {0};  // first_mb_in_slice of each slice (of each field)
  int picInitQp = 26;
  int sliceQpDelta = 0;
  int chromaQpOffset = 0;
  int secondChromaQpOffset = 0;
  bool scalingMatrix = true;  // random scaling lists in the SPS (else flat)
  uint32_t seed = 1;
  int pcmPercent = 4;
  int intra16x16Percent = 20;
  int transform8x8Percent = 50;
  int maxLevel = 24;
  int largeLevelPercent = 3;  // levels up to a few thousand, for the escape codes
  int deblockingIdc = 1;
  int idrPicId = 0;  // idr_pic_id and pic_order_cnt_lsb of every slice
  int picOrderCntLsb = 0;
  bool writeParameterSets = true;
  bool accessUnitDelimiter = false;  // the unit begins with a delimiter, as in an elementary stream
  int codedBlockPercent = 70;
  // CABAC only: the first macroblock that codes mb_qp_delta writes this many
  // unary ones and the slice data ends there, followed by zero bytes.
  int qpDeltaRunThenZeros = 0;
  // CAVLC only: this macroblock writes its intra_chroma_pred_mode 2^16 above
  // its value, a code of 33 bits (damaged data: no element of the layer comes
  // near 2^16); -1 for none.
  int longChromaModeAt = -1;
};

// The header values a decoder's macroblock record must hold.
struct ExpectedRecord {
  int kind = 0;  // 0 I_NxN, 1 I_16x16, 2 I_PCM
  int transform8x8 = 0;
  int fieldDecoding = 0;
  int codedBlockPattern = 0;
  int qpDelta = 0;
  int intraChromaPredMode = 0;
  int intra16x16PredMode = 0;
  uint8_t prevIntraPredModeFlag[16] = {};
  uint8_t remIntraPredMode[16] = {};
};

struct TestPicture {
  std::vector<uint8_t> stream;  // the access unit, Annex B
  int width = 0, height = 0;    // luma samples of the frame
  int chromaWidth = 0, chromaHeight = 0;
  std::vector<uint16_t> planes[3];      // the reconstruction the writer intends, frame lines
  std::vector<ExpectedRecord> records;  // in decoding order (first field first)
  int slices = 0;
};

TestPicture BuildTestPicture(const TestStreamConfig& config);

// Parameter sets alone, for parser tests: an SPS/PPS RBSP of the config's
// geometry with the given scaling-list choice.
std::vector<uint8_t> WriteTestSps(const TestStreamConfig& config);
std::vector<uint8_t> WriteTestPps(const TestStreamConfig& config);

}  // namespace avci::testing
