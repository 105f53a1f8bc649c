// The Corlen codec types.
#include "tools/mediahost/MediaCorlenFrames.h"

#include "corlen/common/CorTypes.h"

bool MediaIsCorlenType(uint32_t codecType) { return CorIsKnownProfile(codecType); }
