// The Ulvane module: the uncompressed codec's compressor and decompressor
// components, entered through v210encodeComponentDispatch and
// v210decodeComponentDispatch (the glue library is linked in whole;
// Ulvane.map exports the two dispatch functions only).
#include "uncompressed/component/v210decode.h"
#include "uncompressed/component/v210encode.h"

static_assert(sizeof(&v210decodeComponentDispatch) == sizeof(void*), "dispatch entries are plain functions");
