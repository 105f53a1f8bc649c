// SSE2 members of the 8-bit block-store families ('2vuy', 'y408', 'r408',
// 'v408' of 4:4:4 macroblocks, 'r408' and 'v408' of 4:2:2 ones). The pairs of
// rows narrower than 4 pixels keep their byte-by-byte reference members.
#include <cstddef>
#include <utility>

#include "corlen/dsp/internal/CorDspMembers.h"
#include "corlen/dsp/x86/CorStore8BitSse2.h"

namespace {

using namespace cor8;

// The vector pairs of a family over its level-pair slots; '2vuy' rows of 8
// bytes (h = 2) are one routine in both members.
template <Format F, int Chroma, bool Alpha>
void FillVector(CorBlockStorePair (&pairs)[kCorLevelPairs]) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr int H = kCorLevelPairList[I].h, V = kCorLevelPairList[I].v;
          if constexpr (H <= 2 && V <= 2) {
            constexpr bool kOneRoutine = F == Format::k2vuy && H == 2;
            pairs[I] = {&StoreVec<F, Chroma, H, V, Alpha, false>,
                        &StoreVec<F, Chroma, H, V, Alpha, !kOneRoutine>};
          }
        }(),
        ...);
  }
  (std::make_index_sequence<kCorLevelPairs>{});
}

}  // namespace

void CorDspInitStore8BitSse2(CorDsp* dsp) {
  FillVector<Format::k2vuy, 3, false>(dsp->store444To2vuy);
  FillVector<Format::kY408, 3, false>(dsp->store444ToY408[0]);
  FillVector<Format::kY408, 3, true>(dsp->store444ToY408[1]);
  FillVector<Format::kR408, 3, false>(dsp->store444ToR408[0]);
  FillVector<Format::kR408, 3, true>(dsp->store444ToR408[1]);
  FillVector<Format::kR408, 2, false>(dsp->store422ToR408[0]);
  FillVector<Format::kR408, 2, true>(dsp->store422ToR408[1]);
  dsp->store444ToV408[0] = {&StoreVec<Format::kV408, 3, 0, 0, false, false>,
                            &StoreVec<Format::kV408, 3, 0, 0, false, true>};
  dsp->store444ToV408[1] = {&StoreVec<Format::kV408, 3, 0, 0, true, false>,
                            &StoreVec<Format::kV408, 3, 0, 0, true, true>};
  dsp->store422ToV408[0] = {&StoreVec<Format::kV408, 2, 0, 0, false, false>,
                            &StoreVec<Format::kV408, 2, 0, 0, false, true>};
  dsp->store422ToV408[1] = {&StoreVec<Format::kV408, 2, 0, 0, true, false>,
                            &StoreVec<Format::kV408, 2, 0, 0, true, true>};
}
