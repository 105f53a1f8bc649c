// Reference members of the pass 1 chroma intra kernels: the Hadamard-domain
// mode costs of both components, the 8-bit predictors and the halved 4x4 Walsh
// transform of the source, for 4:2:0 (8 rows) and 4:2:2 (16 rows).
#include <cstdlib>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcIntraPredict.h"

namespace {

using avci::kWalsh4;

// Transforms each 4x4 block of both components. The source holds H rows of 8 bytes of Cb, then the
// same of Cr, and the output keeps that layout, with coefficient (k, j) stored where sample (k, j)
// of its block was.
template <int H>
void ChromaWalsh(avciChromaWalshBlocks* out, const uint8_t* src) {
  for (int comp = 0; comp < 2; ++comp) {
    const uint8_t* s = src + comp * H * 8;
    // The offset equals comp * H * 8, so Cr coefficients start at 64 for 4:2:0 and at 128 for
    // 4:2:2.
    int16_t* groups = out->c + comp * (H / 4) * 4 * 8;
    for (int r = 0; r < H / 4; ++r) {
      for (int bx = 0; bx < 2; ++bx) {
        for (int k = 0; k < 4; ++k) {
          for (int j = 0; j < 4; ++j) {
            // Each coefficient is summed directly over its 16 samples, with k choosing the
            // vertical pattern and j the horizontal one.
            int sum = 0;
            for (int y = 0; y < 4; ++y)
              for (int x = 0; x < 4; ++x)
                sum += kWalsh4[k][y] * kWalsh4[j][x] * s[(4 * r + y) * 8 + 4 * bx + x];
            // With table entries of plus or minus one the sum stays within 16 * 255 = 4080, so the
            // half fits 16 bits. A flat block of 100 gives 1600, stored as 800. The shift rounds
            // down, so -3 becomes -2.
            groups[(4 * r + k) * 8 + 4 * bx + j] = int16_t(sum >> 1);
          }
        }
      }
    }
  }
}

// Gets the mode's prediction directly as coefficients from the edges and sums the absolute
// differences from the source, so no samples are predicted or transformed. Both sides need the
// same coefficient order and scale, since they are compared index by index: 128 values for 4:2:0,
// 256 for 4:2:2.
template <int H, int Mode>
int32_t ChromaCost(const avciChromaWalshBlocks* source, const avciChromaEdge* cb, const avciChromaEdge* cr) {
  // Starts at zero, so a coefficient the mode leaves unset costs the source's full magnitude.
  int32_t P[H * 16] = {};
  avci::ChromaModeCoefficients(Mode, H, P, cb, cr);
  int32_t cost = 0;
  for (int i = 0; i < H * 16; ++i) cost += std::abs(P[i] - source->c[i]);
  return cost;
}

// Mode and height are template arguments, which leaves a signature that fits the one kernel type
// shared by all modes.
template <int H, int Mode>
void ChromaPredict8(uint8_t* dst, const avciChromaEdge* cb, const avciChromaEdge* cr) {
  avci::PredictChroma<uint8_t>(Mode, H, dst, cb, cr, 8);
}

}  // namespace

void pass1_chroma_walsh_420_C(avciChromaWalshBlocks* out, const uint8_t* src) { ChromaWalsh<8>(out, src); }
void pass1_chroma_walsh_422_C(avciChromaWalshBlocks* out, const uint8_t* src) { ChromaWalsh<16>(out, src); }

// Defines a plain named function per mode. The kernel table builds these names by token pasting,
// so the mode part and the _C ending have to keep their spelling.
#define AVCI_CHROMA_COST(name, H, Mode)                                                              \
  int32_t name(const avciChromaWalshBlocks* s, const avciChromaEdge* cb, const avciChromaEdge* cr) { \
    return ChromaCost<H, Mode>(s, cb, cr);                                                           \
  }
// Each row ties a name to a mode constant. A wrong pair would still compile but give that table
// slot the cost of another mode.
AVCI_CHROMA_COST(pass1_hadamard_c420_dc_C, 8, kAvciChromaDc)
AVCI_CHROMA_COST(pass1_hadamard_c420_h_C, 8, kAvciChromaH)
AVCI_CHROMA_COST(pass1_hadamard_c420_v_C, 8, kAvciChromaV)
AVCI_CHROMA_COST(pass1_hadamard_c420_p_C, 8, kAvciChromaPlane)
AVCI_CHROMA_COST(pass1_hadamard_c420_dc_top_C, 8, kAvciChromaDcTop)
AVCI_CHROMA_COST(pass1_hadamard_c420_dc_left_C, 8, kAvciChromaDcLeft)
AVCI_CHROMA_COST(pass1_hadamard_c420_dc_512_C, 8, kAvciChromaDcFixed)
AVCI_CHROMA_COST(pass1_hadamard_c422_dc_C, 16, kAvciChromaDc)
AVCI_CHROMA_COST(pass1_hadamard_c422_h_C, 16, kAvciChromaH)
AVCI_CHROMA_COST(pass1_hadamard_c422_v_C, 16, kAvciChromaV)
AVCI_CHROMA_COST(pass1_hadamard_c422_p_C, 16, kAvciChromaPlane)
AVCI_CHROMA_COST(pass1_hadamard_c422_dc_top_C, 16, kAvciChromaDcTop)
AVCI_CHROMA_COST(pass1_hadamard_c422_dc_left_C, 16, kAvciChromaDcLeft)
AVCI_CHROMA_COST(pass1_hadamard_c422_dc_512_C, 16, kAvciChromaDcFixed)
#undef AVCI_CHROMA_COST

#define AVCI_CHROMA_PREDICT8(name, H, Mode)                                   \
  void name(uint8_t* d, const avciChromaEdge* cb, const avciChromaEdge* cr) { \
    ChromaPredict8<H, Mode>(d, cb, cr);                                       \
  }
AVCI_CHROMA_PREDICT8(pass1_pred_c420_dc_C, 8, kAvciChromaDc)
AVCI_CHROMA_PREDICT8(pass1_pred_c420_h_C, 8, kAvciChromaH)
AVCI_CHROMA_PREDICT8(pass1_pred_c420_v_C, 8, kAvciChromaV)
AVCI_CHROMA_PREDICT8(pass1_pred_c420_p_C, 8, kAvciChromaPlane)
AVCI_CHROMA_PREDICT8(pass1_pred_c420_dc_top_C, 8, kAvciChromaDcTop)
AVCI_CHROMA_PREDICT8(pass1_pred_c420_dc_left_C, 8, kAvciChromaDcLeft)
AVCI_CHROMA_PREDICT8(pass1_pred_c420_dc_512_C, 8, kAvciChromaDcFixed)
AVCI_CHROMA_PREDICT8(pass1_pred_c422_dc_C, 16, kAvciChromaDc)
AVCI_CHROMA_PREDICT8(pass1_pred_c422_h_C, 16, kAvciChromaH)
AVCI_CHROMA_PREDICT8(pass1_pred_c422_v_C, 16, kAvciChromaV)
AVCI_CHROMA_PREDICT8(pass1_pred_c422_p_C, 16, kAvciChromaPlane)
AVCI_CHROMA_PREDICT8(pass1_pred_c422_dc_top_C, 16, kAvciChromaDcTop)
AVCI_CHROMA_PREDICT8(pass1_pred_c422_dc_left_C, 16, kAvciChromaDcLeft)
AVCI_CHROMA_PREDICT8(pass1_pred_c422_dc_512_C, 16, kAvciChromaDcFixed)
#undef AVCI_CHROMA_PREDICT8
