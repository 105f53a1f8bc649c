// The Vosker module: the Corlen decoder and encoder plug-ins, entered through
// CorVideoDecoder_CreateInstance and CorVideoEncoder_CreateInstance (the
// glue library is linked in whole; Vosker.map exports the two factories only).
#include "corlen/plugin/CorVideoDecoder.h"
#include "corlen/plugin/CorVideoEncoder.h"

static_assert(sizeof(&CorVideoDecoder_CreateInstance) == sizeof(void*), "factories are plain functions");
