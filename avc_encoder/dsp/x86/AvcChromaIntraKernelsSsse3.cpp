// SSSE3 members of the chroma intra kernels of both passes: the halved 4x4
// Walsh transform of the source, the Hadamard-domain costs (the prediction's
// coefficients are written down from the edges, the 256 or 512 differences
// summed in vector lanes) and the 8-bit and 10-bit predictors.
#include <tmmintrin.h>

#include "avc_encoder/dsp/internal/AvcDspMembers.h"
#include "avc_encoder/dsp/internal/AvcIntraPredict.h"
#include "avc_encoder/dsp/x86/AvcSimdSsse3.h"

namespace {

using namespace avci::simd;

// Transforms, costs and predicts chroma blocks of 8 by H samples, Cb followed by Cr, with H = 8
// for 4:2:0 and 16 for 4:2:2. ChromaWalsh turns the source into halved Walsh coefficients, which
// must exist before ChromaCost compares them with the coefficients of a mode; one transform serves
// the costs of all modes. The predictors work apart from this, on edges alone: PredictComponent
// builds rows of 16-bit lanes and hands them to a callback that stores them as 8-bit or 16-bit
// samples.
template <int H>
void ChromaWalsh(avciChromaWalshBlocks* out, const uint8_t* src) {
  for (int comp = 0; comp < 2; ++comp) {
    for (int r = 0; r < H / 4; ++r) {
      const uint8_t* s = src + (comp * H + 4 * r) * 8;
      // One register per row covers two 4x4 blocks side by side, the left in lanes 0 to 3 and the
      // right in lanes 4 to 7.
      __m128i v[4];
      for (int y = 0; y < 4; ++y)
        v[y] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8 * y)),
                                 _mm_setzero_si128());
      ButterflyRegisters16(v, 4);
      int16_t* groups = out->c + (comp * H + 4 * r) * 8;
      // The lookup puts vertical frequency k in row k, the order in which ChromaModeCoefficients
      // writes its values.
      for (int k = 0; k < 4; ++k) {
        __m128i g = ButterflyLanes16(v[kSequency4[k]], 1);
        g = ButterflyLanes16(g, 2);
        // The halving must match the scale of ChromaModeCoefficients: a flat block of 100 sums to
        // 1600 and is stored as 800, the 8 * dc written there.
        Store(groups + 8 * k, _mm_srai_epi16(LanesToSequency4x2(g), 1));
      }
    }
  }
}

// Sum of absolute coefficient differences over both components: 128 of them for H = 8, 256 for H =
// 16.
template <int H, int Mode>
int32_t ChromaCost(const avciChromaWalshBlocks* source, const avciChromaEdge* cb, const avciChromaEdge* cr) {
  // Must start at zero, since the coefficient writer sets just the positions a mode can make
  // nonzero; a DC mode sets one in 16.
  alignas(16) int16_t P[H * 16] = {};
  avci::ChromaModeCoefficients(Mode, H, P, cb, cr);
  __m128i acc = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  // The multiply by ones widens pairs to 32 bits. With H = 16 a 16-bit lane would gather 32
  // differences, and at 2040 each their sum of 65280 would overflow.
  for (int i = 0; i < H * 16; i += 8)
    acc = _mm_add_epi32(acc,
                        _mm_madd_epi16(_mm_abs_epi16(_mm_sub_epi16(Load(P + i), Load(source->c + i))), ones));
  return Sum32(acc);
}

// The h rows of one component's prediction as 16-bit lanes, passed to put(y, row).
template <int H, int Mode, class Edge, class Put>
inline void PredictComponent(const Edge* e, int bitDepth, Put put) {
  if (Mode == kAvciChromaH) {
    for (int y = 0; y < H; ++y) put(y, _mm_set1_epi16(int16_t(e->at(8 + y))));
  } else if (Mode == kAvciChromaV) {
    __m128i top;
    // The discarded branch is not instantiated, so each edge type compiles just the load that fits
    // its sample size.
    if constexpr (sizeof(e->b[0]) == 1)
      top =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&e->b[8])), _mm_setzero_si128());
    else
      top = Load(&e->b[8]);
    for (int y = 0; y < H; ++y) put(y, top);
  } else if (Mode == kAvciChromaPlane) {
    const avci::ChromaPlane p = avci::ChromaPlaneParams(e, H);
    // Row value (a + b (x - 3) + c (y - 3 - yCF) + 16) >> 5 in 32-bit lanes,
    // saturated to 16 bits and clipped to the sample range.
    const __m128i slope0 = _mm_setr_epi32(-3 * p.b, -2 * p.b, -p.b, 0);
    // Columns 4 to 7, where x - 3 runs from 1 to 4.
    const __m128i slope1 = _mm_setr_epi32(p.b, 2 * p.b, 3 * p.b, 4 * p.b);
    const __m128i maxValue = _mm_set1_epi16(int16_t((1 << bitDepth) - 1));
    for (int y = 0; y < H; ++y) {
      // The part shared by a whole row, with 16 as rounding for the shift by 5. A flat edge of 100
      // gives a = 3200 and b = c = 0, so 3216 >> 5 = 100.
      const __m128i base = _mm_set1_epi32(p.a + p.c * (y - 3 - p.yCF) + 16);
      const __m128i v0 = _mm_srai_epi32(_mm_add_epi32(base, slope0), 5);
      const __m128i v1 = _mm_srai_epi32(_mm_add_epi32(base, slope1), 5);
      // Packing saturates, so an out-of-range value keeps its sign and is then clipped correctly.
      // The clip is needed here because the 16-bit callback stores lanes unchanged.
      put(y, _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v0, v1), _mm_setzero_si128()), maxValue));
    }
  } else {
    // With H = 8 just the first two rows are filled, and y / 4 reaches no further.
    int dc[4][2];
    // The fixed mode thus predicts 128 at 8 bits and 512 at 10 bits.
    avci::ChromaDcValues(Mode, e, H, 1 << (bitDepth - 1), dc);
    for (int y = 0; y < H; ++y) {
      const int16_t a = int16_t(dc[y / 4][0]), b = int16_t(dc[y / 4][1]);
      put(y, _mm_setr_epi16(a, a, a, a, b, b, b, b));
    }
  }
}

template <int H, int Mode>
void ChromaPredict8(uint8_t* dst, const avciChromaEdge* cb, const avciChromaEdge* cr) {
  for (int comp = 0; comp < 2; ++comp) {
    uint8_t* out = dst + comp * H * 8;
    PredictComponent<H, Mode>(comp == 0 ? cb : cr, 8, [&](int y, __m128i row) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * y), _mm_packus_epi16(row, row));
    });
  }
}

// Output offsets count samples, so Cr starts at sample 64 or 128.
template <int H, int Mode>
void ChromaPredict16(uint16_t* dst, const avciChromaEdge16* cb, const avciChromaEdge16* cr) {
  for (int comp = 0; comp < 2; ++comp) {
    uint16_t* out = dst + comp * H * 8;
    PredictComponent<H, Mode>(comp == 0 ? cb : cr, 10, [&](int y, __m128i row) { Store(out + 8 * y, row); });
  }
}

}  // namespace

// Cr coefficients start at 64 here but at 128 in the 4:2:2 member, so the result must go to a c420
// cost.
void pass1_chroma_walsh_420_SSSE3(avciChromaWalshBlocks* out, const uint8_t* src) {
  ChromaWalsh<8>(out, src);
}
void pass1_chroma_walsh_422_SSSE3(avciChromaWalshBlocks* out, const uint8_t* src) {
  ChromaWalsh<16>(out, src);
}

// Pairs a name suffix with its mode constant explicitly, so the order of the uses below does not
// matter.
#define AVCI_CHROMA_MEMBERS(mode, Mode)                                                                 \
  int32_t pass1_hadamard_c420_##mode##_SSSE3(const avciChromaWalshBlocks* s, const avciChromaEdge* cb,  \
                                             const avciChromaEdge* cr) {                                \
    return ChromaCost<8, Mode>(s, cb, cr);                                                              \
  }                                                                                                     \
  int32_t pass1_hadamard_c422_##mode##_SSSE3(const avciChromaWalshBlocks* s, const avciChromaEdge* cb,  \
                                             const avciChromaEdge* cr) {                                \
    return ChromaCost<16, Mode>(s, cb, cr);                                                             \
  }                                                                                                     \
  void pass1_pred_c420_##mode##_SSSE3(uint8_t* d, const avciChromaEdge* cb, const avciChromaEdge* cr) { \
    ChromaPredict8<8, Mode>(d, cb, cr);                                                                 \
  }                                                                                                     \
  void pass1_pred_c422_##mode##_SSSE3(uint8_t* d, const avciChromaEdge* cb, const avciChromaEdge* cr) { \
    ChromaPredict8<16, Mode>(d, cb, cr);                                                                \
  }                                                                                                     \
  void pass2_predict_c420_##mode##_SSSE3(uint16_t* d, const avciChromaEdge16* cb,                       \
                                         const avciChromaEdge16* cr) {                                  \
    ChromaPredict16<8, Mode>(d, cb, cr);                                                                \
  }                                                                                                     \
  void pass2_predict_c422_##mode##_SSSE3(uint16_t* d, const avciChromaEdge16* cb,                       \
                                         const avciChromaEdge16* cr) {                                  \
    ChromaPredict16<16, Mode>(d, cb, cr);                                                               \
  }
// Seven modes of six functions define the 42 SSSE3 members that AVCI_DECLARE_CHROMA declares.
AVCI_CHROMA_MEMBERS(dc, kAvciChromaDc)
AVCI_CHROMA_MEMBERS(h, kAvciChromaH)
AVCI_CHROMA_MEMBERS(v, kAvciChromaV)
AVCI_CHROMA_MEMBERS(p, kAvciChromaPlane)
AVCI_CHROMA_MEMBERS(dc_top, kAvciChromaDcTop)
AVCI_CHROMA_MEMBERS(dc_left, kAvciChromaDcLeft)
AVCI_CHROMA_MEMBERS(dc_512, kAvciChromaDcFixed)
#undef AVCI_CHROMA_MEMBERS
