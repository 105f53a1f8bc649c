/*
 * Turns stream descriptions into readable text and parses compact format strings back into
 * descriptions. The two text functions build a std::string piece by piece and copy it, cut to fit,
 * into the caller's buffer. The parser tries a PCM prefix first, falls back to a plain format
 * code, then reads optional suffixes that overwrite or scale the fields set so far, so their order
 * matters. Three further helpers fill zero fields, switch a format to 32-bit float and check
 * ranges.
 */
#include "aes3/core/ACStreamText.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace ac {
namespace {

constexpr uint32_t kAlac = FourCC("alac");

uint32_t FractionBits(uint32_t flags) {
  return (flags & kFormatFlagsFractionMask) >> kFormatFlagsFractionShift;
}

template <class... A>
void Append(std::string* out, const char* format, A... args) {
  // Each piece is cut at 255 characters; longer text has to be added in several calls.
  char piece[256];
  std::snprintf(piece, sizeof piece, format, args...);
  *out += piece;
}

char* CopyOut(const std::string& text, char* buffer, size_t size) {
  // A null or zero-sized buffer comes back untouched; otherwise the text is cut to size - 1
  // characters and terminated.
  if (buffer == nullptr || size == 0) return buffer;
  std::snprintf(buffer, size, "%s", text.c_str());
  return buffer;
}

}  // namespace

std::string FormatCodeText(uint32_t code) {
  const unsigned char bytes[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                                  uint8_t(code)};
  bool printable = true;
  // A single unprintable byte or backslash switches the whole code to hexadecimal, so the text is
  // either four quoted characters or 0x and eight digits.
  for (unsigned char b : bytes) printable = printable && std::isprint(b) && b != '\\';
  std::string text;
  if (printable) {
    text = "'" + std::string(reinterpret_cast<const char*>(bytes), 4) + "'";
  } else {
    text = "0x";
    for (unsigned char b : bytes) Append(&text, "%02X", unsigned(b));
  }
  return text;
}

// The bytes one sample occupies, or 0 when unknown. In deinterleaved PCM mBytesPerFrame already
// covers one channel, so 4 bytes and 2 channels give 4, while interleaved 8 bytes and 2 channels
// also give 4.
uint32_t SampleWordSize(const StreamDescription& d) {
  if (d.mBytesPerFrame == 0 || d.mChannelsPerFrame == 0) return 0;
  const bool deinterleaved =
      d.mFormatID == kFormatLinearPCM && (d.mFormatFlags & kFormatFlagIsNonInterleaved);
  return deinterleaved ? d.mBytesPerFrame : d.mBytesPerFrame / d.mChannelsPerFrame;
}

// Packed 16-bit stereo with flags 0x0C at 44100 Hz reads " 2 ch,  44100 Hz, 'lpcm' (0x0000000C)
// 16-bit little-endian signed integer".
char* StreamDescriptionText(const StreamDescription& d, char* buffer, size_t size) {
  std::string text;
  Append(&text, "%2d ch, %6.0f Hz, %s (0x%08X) ", int(d.mChannelsPerFrame), d.mSampleRate,
         FormatCodeText(d.mFormatID).c_str(), unsigned(d.mFormatFlags));
  if (d.mFormatID == kAlac) {
    static const int kDepths[5] = {0, 16, 20, 24, 32};
    if (d.mFormatFlags >= 1 && d.mFormatFlags <= 4) {
      Append(&text, "from %d-bit source, ", kDepths[d.mFormatFlags]);
    } else {
      text += "from UNKNOWN source bit depth, ";
    }
    Append(&text, "%d frames/packet", int(d.mFramesPerPacket));
  } else if (d.mFormatID == kFormatLinearPCM) {
    const uint32_t flags = d.mFormatFlags, word = SampleWordSize(d), fraction = FractionBits(flags);
    std::string bits;
    // mBitsPerChannel includes the fractional bits: 32 bits of which 24 are fractional print as
    // 8.24.
    if (fraction > 0) {
      Append(&bits, "%d.%d", int(d.mBitsPerChannel - fraction), int(fraction));
    } else {
      Append(&bits, "%d", int(d.mBitsPerChannel));
    }
    const bool isFloat = (flags & kFormatFlagIsFloat) != 0;
    // Byte order is named only for words of two bytes or more; an unknown word size counts as 0
    // and leaves it out.
    const char* endian =
        word >= 2 ? ((flags & kFormatFlagIsBigEndian) ? " big-endian" : " little-endian") : "";
    const char* sign = isFloat ? "" : (flags & kFormatFlagIsSignedInteger) ? " signed" : " unsigned";
    // True when the container is not exactly the sample's whole bytes. 24 bits in 4 bytes differ
    // (4 against 3), and so do 20 bits in 3 bytes, because 20 / 8 rounds down to 2.
    const bool odd = word > 0 && word != d.mBitsPerChannel / 8;
    std::string packing, alignment;
    if (odd) {
      Append(&packing, (flags & kFormatFlagIsPacked) ? "packed in %d bytes" : "unpacked in %d bytes",
             int(word));
      alignment = (flags & kFormatFlagIsAlignedHigh) ? " high-aligned" : " low-aligned";
    }
    // The optional pieces carry their own leading space or comma, so an empty one leaves no gap.
    Append(&text, "%s-bit%s%s %s%s%s%s%s", bits.c_str(), endian, sign, isFloat ? "float" : "integer",
           odd ? ", " : "", packing.c_str(), alignment.c_str(),
           (flags & kFormatFlagIsNonInterleaved) ? ", deinterleaved" : "");
  } else {
    Append(&text, "%d bits/channel, %d bytes/packet, %d frames/packet, %d bytes/frame",
           int(d.mBitsPerChannel), int(d.mBytesPerPacket), int(d.mFramesPerPacket), int(d.mBytesPerFrame));
  }
  return CopyOut(text, buffer, size);
}

// Packed little-endian signed 16-bit stereo gives "Mixable 2 Ch SInt16" in the short form and
// "Mixable 2 Channel 16 Bit Signed Integer" in the long one. Unpacked formats also name the
// alignment and container, as in "Aligned SInt24/Low32".
char* StreamDescriptionName(const StreamDescription& d, char* buffer, size_t size, bool shortForm,
                            bool withRate) {
  std::string text;
  if (withRate) Append(&text, "%.0f ", d.mSampleRate);
  if (d.mFormatID == FourCC("ac-3")) {
    text += "AC-3";
  } else if (d.mFormatID == FourCC("cac3")) {
    text += "AC-3 for SPDIF";
  } else if (d.mFormatID == kFormatLinearPCM) {
    const uint32_t flags = d.mFormatFlags;
    const char* mix = (flags & kFormatFlagIsNonMixable) ? "Unmixable" : "Mixable";
    const char* number = (flags & kFormatFlagIsFloat)           ? (shortForm ? "Float" : "Floating Point")
                         : (flags & kFormatFlagIsSignedInteger) ? (shortForm ? "SInt" : "Signed Integer")
                                                                : (shortForm ? "UInt" : "Unsigned Integer");
    const char* align = (flags & kFormatFlagIsAlignedHigh) ? "High" : "Low";
    const bool big = (flags & kFormatFlagIsBigEndian) != 0, packed = (flags & kFormatFlagIsPacked) != 0;
    const int channels = int(d.mChannelsPerFrame), bits = int(d.mBitsPerChannel);
    // The container width; no channels, no width.
    const int container = channels > 0 ? int(d.mBytesPerFrame / d.mChannelsPerFrame * 8) : 0;
    if (!shortForm) {
      if (big && !packed) {
        Append(&text, "%s %d Channel %d Bit %s %s Aligned %s in %d Bits", mix, channels, bits, "Big Endian",
               number, align, container);
      } else if (big) {
        Append(&text, "%s %d Channel %d Bit %s %s", mix, channels, bits, "Big Endian", number);
      } else if (!packed) {
        Append(&text, "%s %d Channel %d Bit %s Aligned %s in %d Bits", mix, channels, bits, number, align,
               container);
      } else {
        Append(&text, "%s %d Channel %d Bit %s", mix, channels, bits, number);
      }
    } else if (big && !packed) {
      Append(&text, "%s %d Ch %s %s %s%d/%s%d", mix, channels, "BE", "Aligned", number, bits, align,
             container);
    } else if (big) {
      Append(&text, "%s %d Ch %s %s%d", mix, channels, "BE", number, bits);
    } else if (!packed) {
      Append(&text, "%s %d Ch %s %s%d/%s%d", mix, channels, "Aligned", number, bits, align, container);
    } else {
      Append(&text, "%s %d Ch %s%d", mix, channels, number, bits);
    }
  } else {
    const char code[5] = {char(d.mFormatID >> 24), char(d.mFormatID >> 16), char(d.mFormatID >> 8),
                          char(d.mFormatID), 0};
    // The code is appended as a C string, so a zero byte in the format ID ends the name there.
    text += code;
  }
  return CopyOut(text, buffer, size);
}

// Copies from m only into fields that are zero in d, the same wildcard rule DescriptionsMatch
// uses. Flags of 0 count as unspecified too, so they are replaced by those of m.
void ResolveWildcards(StreamDescription* d, const StreamDescription& m) {
  if (d->mSampleRate == 0) d->mSampleRate = m.mSampleRate;
  if (d->mFormatID == 0) d->mFormatID = m.mFormatID;
  if (d->mFormatFlags == 0) d->mFormatFlags = m.mFormatFlags;
  if (d->mBytesPerPacket == 0) d->mBytesPerPacket = m.mBytesPerPacket;
  if (d->mFramesPerPacket == 0) d->mFramesPerPacket = m.mFramesPerPacket;
  if (d->mBytesPerFrame == 0) d->mBytesPerFrame = m.mBytesPerFrame;
  if (d->mChannelsPerFrame == 0) d->mChannelsPerFrame = m.mChannelsPerFrame;
  if (d->mBitsPerChannel == 0) d->mBitsPerChannel = m.mBitsPerChannel;
}

// Leaves anything but mixable PCM unchanged. Sample rate and channel count are kept; the layout
// becomes interleaved, so two channels give 8 bytes per frame.
void SetCanonicalFloat(StreamDescription* d, bool native) {
  if (d->mFormatID != kFormatLinearPCM || (d->mFormatFlags & kFormatFlagIsNonMixable)) return;
  // 9 is float and packed; 11 adds the big-endian bit. The whole flag word is replaced, which also
  // clears the non-interleaved bit.
  d->mFormatFlags = native ? 9 : 11;
  d->mBitsPerChannel = 32;
  d->mFramesPerPacket = 1;
  d->mBytesPerFrame = d->mBytesPerPacket = 4 * d->mChannelsPerFrame;
}

bool IsValidDescription(const StreamDescription& d) {
  // The rate test is written as a negated range so that NaN, for which every comparison is false,
  // is rejected as well.
  if (!(d.mSampleRate >= 0 && d.mSampleRate < 3000000.0) || d.mBytesPerPacket > 999999 ||
      d.mFramesPerPacket > 999999 || d.mBytesPerFrame > 999999 || d.mChannelsPerFrame > 1024 ||
      d.mBitsPerChannel > 1024 || d.mFormatID == 0)
    return false;
  // A PCM packet is exactly one frame, so both byte counts must agree; zero wildcards in
  // mFramesPerPacket fail here.
  if (d.mFormatID == kFormatLinearPCM && (d.mFramesPerPacket != 1 || d.mBytesPerPacket != d.mBytesPerFrame))
    return false;
  return true;
}

namespace {

// Reads decimal digits at *p; false when there are none (or too many).
bool Decimal(const char** p, uint32_t* value) {
  // The caller's pointer and value change only on success.
  const char* s = *p;
  uint64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + uint64_t(*s - '0');
    // Checked after each digit, so v stays far below the 64-bit limit however long the number is;
    // 4294967296 is refused.
    if (v > 0xFFFFFFFFu) return false;
    ++s;
  }
  if (s == *p) return false;
  *value = uint32_t(v);
  *p = s;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The PCM part; false (nothing read) when the text does not start with one.
// *failed is set for a '.' without fractional bits.
bool PcmCode(const char** p, StreamDescription* d, bool* failed) {
  // Works on a copy: when this returns false, neither *p nor *d has changed and OtherCode can read
  // the same text from its start.
  const char* s = *p;
  if (*s == '-') ++s;
  bool big = false;
  if (std::strncmp(s, "LE", 2) == 0) {
    s += 2;
  } else if (std::strncmp(s, "BE", 2) == 0) {
    big = true;
    s += 2;
  }
  uint32_t flags = 0;
  if (*s == 'F') {
    flags = kFormatFlagIsFloat | kFormatFlagIsPacked;
    ++s;
  } else if (*s == 'I') {
    flags = kFormatFlagIsSignedInteger | kFormatFlagIsPacked;
    ++s;
  } else if (std::strncmp(s, "UI", 2) == 0) {
    flags = kFormatFlagIsPacked;
    s += 2;
  } else {
    return false;
  }
  uint32_t depth = 0, fraction = 0;
  if (!Decimal(&s, &depth)) return false;
  if (*s == '.') {
    ++s;
    // The fraction field has six bits, hence the limit of 63.
    if (!Decimal(&s, &fraction) || fraction > 63) {
      std::fputs("Expected fractional bits following '.'\n", stderr);
      *failed = true;
      // True together with *failed makes Parse give up instead of retrying the text as another
      // format code.
      return true;
    }
  }
  // Added in 64 bits, since a depth near the 32-bit maximum would wrap around and pass the limit.
  if (depth + uint64_t(fraction) > 1024) {
    *failed = true;
    return true;
  }
  if (big) flags |= kFormatFlagIsBigEndian;
  flags |= fraction << kFormatFlagsFractionShift;
  d->mFormatID = kFormatLinearPCM;
  d->mFramesPerPacket = 1;
  d->mChannelsPerFrame = 1;
  // "I8.24" yields 32 bits, 4 bytes and flags 0xC0C: signed and packed, plus 24 << 7.
  d->mBitsPerChannel = depth + fraction;
  d->mBytesPerFrame = d->mBytesPerPacket = (d->mBitsPerChannel + 7) / 8;
  // Samples that do not fill whole bytes cannot be packed: "I20" takes 3 bytes and its flags go
  // from 0x0C to 0x14.
  if (d->mBitsPerChannel % 8 != 0) flags = (flags & ~kFormatFlagIsPacked) | kFormatFlagIsAlignedHigh;
  d->mFormatFlags = flags;
  *p = s;
  return true;
}

// Another format code: three or four characters ("\x" and two hexadecimal
// digits for one byte); a fourth that starts the next part becomes a space.
bool OtherCode(const char** p, StreamDescription* d) {
  const char* s = *p;
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    char c = *s;
    if (i == 3 && (c == '-' || c == '@' || c == '/' || c == '#' || c == '\0')) {
      // The separator is not consumed, so Parse still sees it: "aac@44100" gives 'aac ' and then
      // the rate.
      code = (code << 8) | ' ';
      break;
    }
    if (c == '\0') return false;
    // The tests run left to right and stop at the first mismatch, so a terminator inside an escape
    // is never read past.
    if (c == '\\' && s[1] == 'x' && HexDigit(s[2]) >= 0 && HexDigit(s[3]) >= 0) {
      code = (code << 8) | uint32_t(HexDigit(s[2]) * 16 + HexDigit(s[3]));
      s += 4;
    } else {
      code = (code << 8) | uint8_t(c);
      ++s;
    }
  }
  d->mFormatID = code;
  *p = s;
  return true;
}

// Suffixes are optional but have a fixed order: @rate, /flags, #frames, :H or :L with bytes, then
// channels after a comma. "LEI24@48000:L4,2" starts as 3 packed bytes, becomes 4 unpacked
// low-aligned bytes with flags 4, and ends as 8 bytes per frame for two channels.
bool Parse(const char* text, StreamDescription* d) {
  const char* p = text;
  bool failed = false;
  if (!PcmCode(&p, d, &failed)) {
    if (!OtherCode(&p, d)) return false;
  } else if (failed) {
    return false;
  }
  // Judged by the format ID, so the literal code "lpcm" read by OtherCode counts as PCM too.
  const bool pcm = d->mFormatID == kFormatLinearPCM;
  if (*p == '@') {
    ++p;
    uint32_t rate = 0;
    if (!Decimal(&p, &rate)) return false;
    d->mSampleRate = rate;
  }
  if (*p == '/') {
    ++p;
    const char* start = p;
    uint64_t flags = 0;
    while (HexDigit(*p) >= 0 && flags <= 0xFFFFFFFu) flags = flags * 16 + uint64_t(HexDigit(*p++));
    if (p == start) return false;
    // Replaces all flags derived from the PCM prefix, so this has to come before the parts that
    // adjust single bits.
    d->mFormatFlags = uint32_t(flags);
  }
  if (*p == '#') {
    ++p;
    if (!Decimal(&p, &d->mFramesPerPacket)) return false;
  }
  if (*p == ':') {
    ++p;
    if (*p != 'H' && *p != 'L') return false;
    d->mFormatFlags &= ~kFormatFlagIsPacked;
    if (*p == 'H') {
      d->mFormatFlags |= kFormatFlagIsAlignedHigh;
    } else {
      d->mFormatFlags &= ~kFormatFlagIsAlignedHigh;
    }
    ++p;
    uint32_t bytes = 0;
    if (!Decimal(&p, &bytes)) return false;
    // This is the size for one channel; the channel part below multiplies it for interleaved PCM.
    d->mBytesPerFrame = d->mBytesPerPacket = bytes;
  }
  if (*p == ',') {
    ++p;
    uint32_t channels = 0;
    if (!Decimal(&p, &channels) || channels > 1024) return false;
    d->mChannelsPerFrame = channels;
    if (*p == 'D') {
      ++p;
      if (!pcm) {
        std::fputs("non-interleaved flag invalid for non-PCM formats\n", stderr);
        return false;
      }
      // The byte counts stay those of one channel: "F32,2D" keeps 4 bytes per frame, while "F32,2"
      // gets 8.
      d->mFormatFlags |= kFormatFlagIsNonInterleaved;
    } else {
      if (*p == 'I') ++p;
      if (pcm) {
        d->mBytesPerFrame *= channels;
        d->mBytesPerPacket *= channels;
      }
    }
  }
  // Suffixes in the wrong order also end up here, because each is looked for only once.
  if (*p != '\0') {
    std::fprintf(stderr, "extra characters at end of format string: %s\n", p);
    return false;
  }
  return true;
}

}  // namespace

// Resets *d before parsing, so old values never survive. After a failure *d may hold the parts
// read before the error, so it is meaningful only when this returns true.
bool ParseStreamDescription(const char* text, StreamDescription* d) {
  if (d == nullptr) return false;
  *d = StreamDescription{};
  if (text != nullptr && Parse(text, d)) return true;
  std::fprintf(stderr, "Invalid format string: %s\n", text != nullptr ? text : "");
  std::fputs("Syntax of format strings is: \n", stderr);
  return false;
}

}  // namespace ac
