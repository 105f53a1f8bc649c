// The 4:4:4 RGB block-store families, full size only: a macroblock of 13-bit
// YCbCr samples converted in single precision to 'n302', 'R10k', 'r210',
// 'b64a', 32-bit ARGB or 'BGRA', every pixel with its own chroma. The vector
// members write with non-temporal stores.
#include "corlen/dsp/internal/CorStore444Rgb.h"
#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

template <corrgb::Format F, bool Alpha>
CorBlockStorePair Reference() {
  return {&corrgb::Store444Ref<F, Alpha>, &corrgb::Store444Ref<F, Alpha>};
}

}  // namespace

void CorDspInitStore444Rgb(CorDsp* dsp) {
  using corrgb::Format;
  dsp->store444ToARGB[0] = Reference<Format::kARGB, false>();
  dsp->store444ToARGB[1] = Reference<Format::kARGB, true>();
  dsp->store444ToBGRA[0] = Reference<Format::kBGRA, false>();
  dsp->store444ToBGRA[1] = Reference<Format::kBGRA, true>();
  dsp->store444ToB64a[0] = Reference<Format::kB64a, false>();
  dsp->store444ToB64a[1] = Reference<Format::kB64a, true>();
  dsp->store444ToN302 = Reference<Format::kN302, false>();
  dsp->store444ToR10k = Reference<Format::kR10k, false>();
  dsp->store444ToR210 = Reference<Format::kR210, false>();
}

CorBlockStorePair CorStore444Argb32(const CorDsp& dsp, bool withAlpha) {
  return dsp.store444ToARGB[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore444Bgra(const CorDsp& dsp, bool withAlpha) {
  return dsp.store444ToBGRA[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore444B64a(const CorDsp& dsp, bool withAlpha) {
  return dsp.store444ToB64a[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore444N302(const CorDsp& dsp) { return dsp.store444ToN302; }
CorBlockStorePair CorStore444R10k(const CorDsp& dsp) { return dsp.store444ToR10k; }
CorBlockStorePair CorStore444R210(const CorDsp& dsp) { return dsp.store444ToR210; }
