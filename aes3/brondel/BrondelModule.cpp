// The Brondel module: the AES3 codec's decoder, entered through
// OSK_AES3_DecoderEntry (component manager) and OSK_AES3_DecoderFactory
// (audio framework). The glue library is linked in whole, so the encoder is
// built in too, but Brondel.map exports the decoder's two entries only.
#include "aes3/codec/AES3Entries.h"

static_assert(sizeof(&OSK_AES3_DecoderEntry) == sizeof(void*), "entries are plain functions");
