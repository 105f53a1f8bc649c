// The full-size 16-bit and float block-store families: 'w216' intermediate
// rows (Cb, Y0, Cr, Y1 words, each (clamp(s, -508, 507) + 512) << 6, ordinary
// stores), 'v216' (the same pairs, each word (clamp(s, -4096, 4095) + 4096) << 3;
// for 4:2:2 an ordinary pair for rows read again at once, an upscaler's or an
// RGB conversion's, and a streaming one), 'y416' (A, Y, Cb, Cr words, alpha
// copied or 65535) and 'r4fl' (A, Y, Cb, Cr floats: luma (clamp(s, -4096,
// 4064) + 3584) / 8160, chroma (clamp(s, -4096, 4064) + 4096) / 8160, alpha
// copied or 1.0). 4:4:4 pairs take their even pixel's chroma; 4:2:2 'y416' and
// 'r4fl' odd pixels take the mean of their neighbours' chroma (pixel 15 keeps
// its pair's until the row pass). 'v216', 'y416' and 'r4fl' of whole rows use
// non-temporal stores in the vector members; the unaligned 'r4fl' slot holds
// an entry that hands the first six arguments to the writer.
#include "corlen/dsp/internal/CorStore16Bit.h"
#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/internal/CorDspMembers.h"

void CorDspInitStore16Bit(CorDsp* dsp) {
  using cor16::Format;
  using cor16::RefPair;
  dsp->store422ToW216 = RefPair<Format::kW216, 2, false>();
  dsp->store422ToV216[0] = dsp->store422ToV216[1] = RefPair<Format::kV216, 2, false>();
  dsp->store422ToY416[0] = RefPair<Format::kY416, 2, false>();
  dsp->store422ToY416[1] = RefPair<Format::kY416, 2, true>();
  dsp->store422ToR4fl[0] = RefPair<Format::kR4fl, 2, false>();
  dsp->store422ToR4fl[1] = RefPair<Format::kR4fl, 2, true>();
  dsp->store444ToW216 = RefPair<Format::kW216, 3, false>();
  dsp->store444ToV216 = RefPair<Format::kV216, 3, false>();
  dsp->store444ToY416[0] = RefPair<Format::kY416, 3, false>();
  dsp->store444ToY416[1] = RefPair<Format::kY416, 3, true>();
  dsp->store444ToR4fl[0] = RefPair<Format::kR4fl, 3, false>();
  dsp->store444ToR4fl[1] = RefPair<Format::kR4fl, 3, true>();
}

CorBlockStorePair CorStore422ToW216(const CorDsp& dsp) { return dsp.store422ToW216; }
CorBlockStorePair CorStore422ToV216(const CorDsp& dsp, bool streaming) {
  return dsp.store422ToV216[streaming ? 1 : 0];
}
CorBlockStorePair CorStore422ToY416(const CorDsp& dsp, bool withAlpha) {
  return dsp.store422ToY416[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore422ToR4fl(const CorDsp& dsp, bool withAlpha) {
  return dsp.store422ToR4fl[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore444W216(const CorDsp& dsp) { return dsp.store444ToW216; }
CorBlockStorePair CorStore444V216(const CorDsp& dsp) { return dsp.store444ToV216; }
CorBlockStorePair CorStore444Y416(const CorDsp& dsp, bool withAlpha) {
  return dsp.store444ToY416[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore444ToR4fl(const CorDsp& dsp, bool withAlpha) {
  return dsp.store444ToR4fl[withAlpha ? 1 : 0];
}
CorBlockStorePair CorStore444R4fl(const CorDsp& dsp, bool withAlpha) {
  return CorStore444ToR4fl(dsp, withAlpha);
}
