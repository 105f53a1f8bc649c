// The Itavel module: the AVC-Intra decompressor component, entered through
// AVCIDecompressorComponentDispatch (the glue library is linked in whole;
// Itavel.map exports the dispatch function only).
#include "avci_decoder/component/AVCIDecompressor.h"

static_assert(sizeof(&AVCIDecompressorComponentDispatch) == sizeof(void*), "the entry is a plain function");
