// The Ambrel module: the Corlen compressor and decompressor components,
// entered through CorCompressorComponentDispatch and
// CorDecompressorComponentDispatch (the glue library is linked in whole;
// Ambrel.map exports the two dispatch functions only).
#include "corlen/component/CorCompressor.h"
#include "corlen/component/CorDecompressor.h"

static_assert(sizeof(&CorCompressorComponentDispatch) == sizeof(void*),
              "dispatch entries are plain functions");
