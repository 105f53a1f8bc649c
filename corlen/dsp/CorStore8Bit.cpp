// The 8-bit block-store families: '2vuy' and 'y408' of 4:2:2 macroblocks
// (every code clamp(s + 128, 1, 254) in '2vuy', so that 0 and 255 never occur,
// and clamp(s + 128, 0, 255) in 'y408', both pixels of a pair with the pair's
// chroma), 'r408' (luma clamp(s + 112, 0, 239) so that video black is 0, chroma
// clamp(s + 128, 0, 255)), 'v408' (codes clamp(s + 128, 1, 254), alpha copied
// unchanged or 235, full size only), and the same of 4:4:4 macroblocks, where
// every pixel has its own chroma and a '2vuy' pair takes its even pixel's.
// Alpha is point-sampled from the full-resolution plane, or 255; a member with
// alpha given no alpha plane writes opaque pixels.
#include "corlen/dsp/internal/CorStore8Bit.h"
#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

CorBlockStorePair At(const CorBlockStorePair (&pairs)[kCorLevelPairs], int32_t h, int32_t v) {
  const int32_t i = CorLevelPairIndex(h, v);
  return i < 0 ? CorBlockStorePair{nullptr, nullptr} : pairs[i];
}

}  // namespace

void CorDspInitStore8Bit(CorDsp* dsp) {
  using cor8::FillReference;
  using cor8::Format;
  using cor8::StoreRef;
  FillReference<Format::k2vuy, 2, false>(dsp->store422To2vuy);
  FillReference<Format::kY408, 2, false>(dsp->store422ToY408[0]);
  FillReference<Format::kY408, 2, true>(dsp->store422ToY408[1]);
  FillReference<Format::kR408, 2, false>(dsp->store422ToR408[0]);
  FillReference<Format::kR408, 2, true>(dsp->store422ToR408[1]);
  dsp->store422ToV408[0] = {&StoreRef<Format::kV408, 2, 0, 0, false>,
                            &StoreRef<Format::kV408, 2, 0, 0, false>};
  dsp->store422ToV408[1] = {&StoreRef<Format::kV408, 2, 0, 0, true>, &StoreRef<Format::kV408, 2, 0, 0, true>};
  FillReference<Format::k2vuy, 3, false>(dsp->store444To2vuy);
  FillReference<Format::kY408, 3, false>(dsp->store444ToY408[0]);
  FillReference<Format::kY408, 3, true>(dsp->store444ToY408[1]);
  FillReference<Format::kR408, 3, false>(dsp->store444ToR408[0]);
  FillReference<Format::kR408, 3, true>(dsp->store444ToR408[1]);
  dsp->store444ToV408[0] = {&StoreRef<Format::kV408, 3, 0, 0, false>,
                            &StoreRef<Format::kV408, 3, 0, 0, false>};
  dsp->store444ToV408[1] = {&StoreRef<Format::kV408, 3, 0, 0, true>, &StoreRef<Format::kV408, 3, 0, 0, true>};
}

CorBlockStorePair CorStore422To2vuy(const CorDsp& dsp, int32_t h, int32_t v) {
  return At(dsp.store422To2vuy, h, v);
}
CorBlockStorePair CorStore422ToY408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha) {
  return At(dsp.store422ToY408[withAlpha ? 1 : 0], h, v);
}
CorBlockStorePair CorStore422ToR408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha) {
  return At(dsp.store422ToR408[withAlpha ? 1 : 0], h, v);
}
CorBlockStorePair CorStore422ToV408(const CorDsp& dsp, bool withAlpha) {
  return dsp.store422ToV408[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore444To2vuy(const CorDsp& dsp, int32_t h, int32_t v) {
  return At(dsp.store444To2vuy, h, v);
}
CorBlockStorePair CorStore444ToY408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha) {
  return At(dsp.store444ToY408[withAlpha ? 1 : 0], h, v);
}
CorBlockStorePair CorStore444R408(const CorDsp& dsp, int32_t h, int32_t v, bool withAlpha) {
  return At(dsp.store444ToR408[withAlpha ? 1 : 0], h, v);
}
CorBlockStorePair CorStore444V408(const CorDsp& dsp, bool withAlpha) {
  return dsp.store444ToV408[withAlpha ? 1 : 0];
}
