// The Itarra module: the AVC-Intra decoder plug-in, entered through
// AVCIVideoDecoder_CreateInstance (the glue library is linked in whole;
// Itarra.map exports the factory only).
#include "avci_decoder/plugin/AVCIVideoDecoder.h"

static_assert(sizeof(&AVCIVideoDecoder_CreateInstance) == sizeof(void*), "the factory is a plain function");
