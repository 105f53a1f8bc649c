// Reference members of the pass 1 luma intra kernels: the Walsh-domain mode
// costs on 6-bit samples, the 8-bit Intra_8x8 predictors and the source Walsh
// transform.
#include <cstdlib>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcIntraPredict.h"

namespace {

using avci::kWalsh8;

// The 2-D Walsh transform of an 8x8 block (rows y, columns x): element 8u + v.
void Walsh2D(const int block[8][8], int32_t P[64]) {
  // Each coefficient is summed directly over all 64 samples, u pairing with x and v with y. The
  // Walsh factors are +1 or -1, so samples of 0..63 keep every coefficient within 64 * 63 = 4032
  // in magnitude, which fits the 16-bit layout of avciLumaWalshBlock.
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      int32_t sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) sum += kWalsh8[u][x] * kWalsh8[v][y] * block[y][x];
      P[8 * u + v] = sum;
    }
  }
}

// Sum of |d| with the least significant bit of each 16-bit difference cleared.
int32_t CostAgainst(const avciLumaWalshBlock* source, const int32_t P[64]) {
  int32_t cost = 0;
  for (int i = 0; i < 64; ++i) {
    // The mask acts on the two's complement value and so rounds down to an even number: 3 becomes
    // 2, but -3 becomes -4 and -1 becomes -2. It must stay ahead of the absolute value; masking
    // the magnitude would make -3 cost 2 instead of 4.
    const int16_t d = int16_t(int16_t(source->c[i] - P[i]) & int16_t(0xFFFE));
    cost += std::abs(int32_t(d));
  }
  return cost;
}

// Cost of one mode: P receives the Walsh transform of the prediction, then CostAgainst compares it
// with the source's. P starts at zero so that the modes with a sparse transform need to fill in
// only their non-zero coefficients.
template <int Mode>
int32_t LumaCost(const avciLumaWalshBlock* source, const avciEdge6Record* edge) {
  int32_t P[64] = {};
  if (Mode == kAvciLumaDcFixed) {
    // A flat block has a DC coefficient only, 64 times its value: 64 * 32 = 2048 for the 6-bit mid
    // value. The return comes before edge is dereferenced.
    P[0] = 64 * 32;
    return CostAgainst(source, P);
  }
  const avci::RecordSequence q{edge->b};
  if (Mode == kAvciLumaV || Mode == kAvciLumaH) {
    // Only one row (vertical) or one column (horizontal) of the transform is
    // non-zero: eight times the 1-D transform of the edge.
    for (int k = 0; k < 8; ++k) {
      int32_t sum = 0;
      // The top row runs left to right from S[9], but the left column is stored from its lowest
      // sample up, so row n is S[7 - n].
      for (int n = 0; n < 8; ++n) sum += kWalsh8[k][n] * (Mode == kAvciLumaV ? q.S(9 + n) : q.S(7 - n));
      // A vertical prediction varies only with x and fills v = 0, elements 8 k; a horizontal one
      // fills u = 0, elements k. The factor 8 sums over the constant direction: a top row of all
      // 10 gives 8 * 80 = 640 in P[0], the same as 64 * 10.
      P[Mode == kAvciLumaV ? 8 * k : k] = 8 * sum;
    }
  } else if (Mode == kAvciLumaDc || Mode == kAvciLumaDcTop || Mode == kAvciLumaDcLeft) {
    P[0] = 64 * avci::LumaDcValue(Mode, q, 32);
  } else {
    // The directional modes vary in both x and y, so the block is built sample by sample and
    // transformed in full.
    int block[8][8];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) block[y][x] = avci::DirectionalSample(Mode, x, y, q);
    Walsh2D(block, P);
  }
  return CostAgainst(source, P);
}

template <int Mode>
void LumaPredict8(uint8_t* dst, const avciSampleEdge* edge) {
  // The pitch of 16 is the one at which pass1_sub8x8_dct_C reads its prediction; 128 is the 8-bit
  // mid value.
  avci::PredictLuma8x8<uint8_t>(Mode, dst, 16, edge, 128);
}

}  // namespace

int32_t pass1_predict_8x8_v_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaV>(s, e);
}
int32_t pass1_predict_8x8_h_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaH>(s, e);
}
int32_t pass1_predict_8x8_dc_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaDc>(s, e);
}
int32_t pass1_predict_8x8_ddl_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaDdl>(s, e);
}
int32_t pass1_predict_8x8_ddr_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaDdr>(s, e);
}
int32_t pass1_predict_8x8_vr_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaVr>(s, e);
}
int32_t pass1_predict_8x8_hd_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaHd>(s, e);
}
int32_t pass1_predict_8x8_vl_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaVl>(s, e);
}
int32_t pass1_predict_8x8_hu_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaHu>(s, e);
}
int32_t pass1_predict_8x8_dc_top_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaDcTop>(s, e);
}
int32_t pass1_predict_8x8_dc_left_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaDcLeft>(s, e);
}
// The 512 of the name is on the 10-bit scale: it equals 32 in the 6-bit cost and 128 in the 8-bit
// predictor.
int32_t pass1_predict_8x8_dc_512_6bit_C(const avciLumaWalshBlock* s, const avciEdge6Record* e) {
  return LumaCost<kAvciLumaDcFixed>(s, e);
}

AVCI_LUMA_COSTS_MEMBER(C)
AVCI_LUMA_WALSH_PAIR_MEMBER(C)

void pass1_predict_8x8_v_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaV>(d, e); }
void pass1_predict_8x8_h_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaH>(d, e); }
void pass1_predict_8x8_dc_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaDc>(d, e); }
void pass1_predict_8x8_ddl_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaDdl>(d, e); }
void pass1_predict_8x8_ddr_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaDdr>(d, e); }
void pass1_predict_8x8_vr_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaVr>(d, e); }
void pass1_predict_8x8_hd_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaHd>(d, e); }
void pass1_predict_8x8_vl_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaVl>(d, e); }
void pass1_predict_8x8_hu_8bit_C(uint8_t* d, const avciSampleEdge* e) { LumaPredict8<kAvciLumaHu>(d, e); }
void pass1_predict_8x8_dc_top_8bit_C(uint8_t* d, const avciSampleEdge* e) {
  LumaPredict8<kAvciLumaDcTop>(d, e);
}
void pass1_predict_8x8_dc_left_8bit_C(uint8_t* d, const avciSampleEdge* e) {
  LumaPredict8<kAvciLumaDcLeft>(d, e);
}
void pass1_predict_8x8_dc_512_8bit_C(uint8_t* d, const avciSampleEdge* e) {
  // The edge is not forwarded, as the fixed value needs no neighbours.
  LumaPredict8<kAvciLumaDcFixed>(d, nullptr);
}

void pass1_luma_walsh_8x8_C(avciLumaWalshBlock* out, const uint8_t* src) {
  int block[8][8];
  // Source rows are 32 bytes apart. The shift reduces 8-bit samples to the 6-bit scale of the edge
  // record, 255 becoming 63, so that source and prediction coefficients are comparable.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) block[y][x] = src[y * 32 + x] >> 2;
  int32_t P[64];
  Walsh2D(block, P);
  for (int i = 0; i < 64; ++i) out->c[i] = int16_t(P[i]);
}
