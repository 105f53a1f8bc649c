// Stream descriptions as text: a description's text and name, the text of a
// format code, the checks and adjustments of descriptions, and the parser of
// the short format strings ("I16@48000,2", "BEF32", "aac@44100", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "aes3/core/ACStreamDescription.h"

namespace ac {

// 'abcd' between single quotes when all four bytes are printable and none is
// a backslash; otherwise 0x and the bytes in upper-case hexadecimal.
std::string FormatCodeText(uint32_t code);
// Bytes per frame over the channels (over 1 for non-interleaved 'lpcm'); 0
// when either is 0.
uint32_t SampleWordSize(const StreamDescription& d);
// The description's text, written into buffer (truncated to size, always
// terminated when size > 0). Answers buffer.
char* StreamDescriptionText(const StreamDescription& d, char* buffer, size_t size);
// The description's name ("Mixable 2 Channel 16 Bit Signed Integer", ...),
// short or long, optionally after its sample rate.
char* StreamDescriptionName(const StreamDescription& d, char* buffer, size_t size, bool shortForm,
                            bool withRate);
// Every zero field (and a zero sample rate) takes the model's value.
void ResolveWildcards(StreamDescription* d, const StreamDescription& model);
// A mixable 'lpcm' description becomes packed 32-bit float, one frame a
// packet; big-endian unless native. Others are left alone.
void SetCanonicalFloat(StreamDescription* d, bool native);
bool IsValidDescription(const StreamDescription& d);
// Parses a format string into *d (cleared first). On failure prints why to
// standard error and answers false.
bool ParseStreamDescription(const char* text, StreamDescription* d);

}  // namespace ac
