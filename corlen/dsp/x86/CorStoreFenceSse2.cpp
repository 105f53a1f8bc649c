// The fence after the SSE2 members' non-temporal stores.
#include <emmintrin.h>

#include "corlen/dsp/internal/CorDspMembers.h"

namespace {

void StoreFenceSse2() { _mm_sfence(); }

}  // namespace

void CorDspInitStoreFenceSse2(CorDsp* dsp) { dsp->storeFence = StoreFenceSse2; }
