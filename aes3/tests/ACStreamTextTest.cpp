// Stream descriptions as text and back, and the chained error record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "aes3/core/ACStreamText.h"
#include "aes3/core/ZWError.h"

namespace {

using ac::FourCC;
using ac::StreamDescription;

// A format string and the fields expected from parsing it.
struct Parsed {
  const char* text;
  // The bits include fractional ones, so I16.8 gives 24. For non-interleaved PCM, bytesPerFrame
  // covers a single channel: F32,2D gives 4, not 8.
  uint32_t code, flags, bits, channels, bytesPerFrame;
  double rate;
};

TEST(StreamText, ParserTable) {
  // A PCM string with no channel count means one channel, and no rate leaves 0. I20 needs 3 bytes,
  // so it is aligned high and not packed (0x14). H4 with two channels gives frames of 2 x 4 = 8
  // bytes. The 8 fractional bits of I16.8 are stored in the flags from bit 7 up. The flags after a
  // slash are hexadecimal, and a backslash x starts a code byte written in hex.
  const Parsed cases[] = {
      {"I16@48000,2", FourCC("lpcm"), 12, 16, 2, 4, 48000},
      {"BEF32", FourCC("lpcm"), 11, 32, 1, 4, 0},
      {"I20", FourCC("lpcm"), 0x14, 20, 1, 3, 0},
      {"UI8", FourCC("lpcm"), 8, 8, 1, 1, 0},
      {"-LEI24:H4,2", FourCC("lpcm"), 0x14, 24, 2, 8, 0},
      {"I16.8", FourCC("lpcm"), 12 | (8 << 7), 24, 1, 3, 0},
      {"F32,2D", FourCC("lpcm"), 9 | 0x20, 32, 2, 4, 0},
      {"aac", FourCC("aac "), 0, 0, 0, 0, 0},
      {"aac@44100", FourCC("aac "), 0, 0, 0, 0, 44100},
      {"aes3@48000/0#1920,8", FourCC("aes3"), 0, 0, 8, 0, 48000},
      {"ac-3/1A", FourCC("ac-3"), 0x1A, 0, 0, 0, 0},
      {"\\x01abc", 0x01616263, 0, 0, 0, 0, 0},
  };
  for (const Parsed& c : cases) {
    SCOPED_TRACE(c.text);
    StreamDescription d;
    // A nonzero start value shows that the parser clears the fields the string says nothing about.
    d.mReserved = 77;
    ASSERT_TRUE(ac::ParseStreamDescription(c.text, &d));
    EXPECT_EQ(d.mFormatID, c.code);
    EXPECT_EQ(d.mFormatFlags, c.flags);
    EXPECT_EQ(d.mBitsPerChannel, c.bits);
    EXPECT_EQ(d.mChannelsPerFrame, c.channels);
    EXPECT_EQ(d.mBytesPerFrame, c.bytesPerFrame);
    EXPECT_EQ(d.mSampleRate, c.rate);
    EXPECT_EQ(d.mReserved, 0u);
  }
}

TEST(StreamText, ParserFailures) {
  // The second text is the specific reason, printed ahead of the general lines. It is empty where
  // the parser prints only those.
  const std::pair<const char*, const char*> cases[] = {
      {"I16x", "extra characters at end of format string: x\n"},
      {"I16.", "Expected fractional bits following '.'\n"},
      {"aes3,2D", "non-interleaved flag invalid for non-PCM formats\n"},
      {"I16:X4", ""},
      {"ab", ""},
      {"", ""},
  };
  for (const auto& [text, why] : cases) {
    StreamDescription d;
    // Googletest allows one capture of stderr at a time, so each turn has to end its own before
    // the next begins.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ac::ParseStreamDescription(text, &d)) << text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(why) + "Invalid format string: " + text + "\nSyntax of format strings is: \n");
  }
}

// The text is built in a local buffer, so it is returned as a string that owns its copy.
std::string Text(const StreamDescription& d) {
  char buffer[256];
  return ac::StreamDescriptionText(d, buffer, sizeof buffer);
}

TEST(StreamText, TextOfParsedDescriptions) {
  // Channels are padded to two places and the rate to six. I8.8 holds 16 bits, shown as 8 whole
  // and 8 fractional. For alac the flags tell the source depth, so 2 reads as 20-bit.
  const std::pair<const char*, const char*> cases[] = {
      {"I16@48000,2", " 2 ch,  48000 Hz, 'lpcm' (0x0000000C) 16-bit little-endian signed integer"},
      {"BEF32@44100", " 1 ch,  44100 Hz, 'lpcm' (0x0000000B) 32-bit big-endian float"},
      {"I20",
       " 1 ch,      0 Hz, 'lpcm' (0x00000014) 20-bit little-endian signed integer, unpacked in 3 bytes "
       "high-aligned"},
      {"UI8,2", " 2 ch,      0 Hz, 'lpcm' (0x00000008) 8-bit unsigned integer"},
      {"I16,2D", " 2 ch,      0 Hz, 'lpcm' (0x0000002C) 16-bit little-endian signed integer, deinterleaved"},
      {"I8.8", " 1 ch,      0 Hz, 'lpcm' (0x0000040C) 8.8-bit little-endian signed integer"},
      {"aes3@48000#1920,8",
       " 8 ch,  48000 Hz, 'aes3' (0x00000000) 0 bits/channel, 0 bytes/packet, 1920 "
       "frames/packet, 0 bytes/frame"},
      {"alac/2", " 0 ch,      0 Hz, 'alac' (0x00000002) from 20-bit source, 0 frames/packet"},
  };
  for (const auto& [text, expected] : cases) {
    StreamDescription d;
    ASSERT_TRUE(ac::ParseStreamDescription(text, &d)) << text;
    EXPECT_EQ(Text(d), expected) << text;
  }
  StreamDescription d;
  ac::ParseStreamDescription("I16@48000,2", &d);
  // Twelve bytes leave room for 11 characters and the terminator; longer text is cut off there.
  char small[12];
  EXPECT_STREQ(ac::StreamDescriptionText(d, small, sizeof small), " 2 ch,  480");
}

TEST(StreamText, FormatCodesNamesAndChecks) {
  EXPECT_EQ(ac::FormatCodeText(FourCC("aes3")), "'aes3'");
  // A code is shown as characters only if all four are printable, and a backslash is excluded as
  // well.
  EXPECT_EQ(ac::FormatCodeText(1), "0x00000001");
  EXPECT_EQ(ac::FormatCodeText(0x615C6263), "0x615C6263");  // a backslash
  StreamDescription d;
  ac::ParseStreamDescription("I16@48000,2", &d);
  char name[128];
  // The last argument puts the sample rate in front; the one before it selects the short form, as
  // in the next check.
  EXPECT_STREQ(ac::StreamDescriptionName(d, name, sizeof name, false, true),
               "48000 Mixable 2 Channel 16 Bit Signed Integer");
  EXPECT_STREQ(ac::StreamDescriptionName(d, name, sizeof name, true, false), "Mixable 2 Ch SInt16");
  // The container width comes from the frame: 8 bytes over 2 channels is 4 bytes, or 32 bits.
  ac::ParseStreamDescription("BEI24:L4,2", &d);
  EXPECT_STREQ(ac::StreamDescriptionName(d, name, sizeof name, false, false),
               "Mixable 2 Channel 24 Bit Big Endian Signed Integer Aligned Low in 32 Bits");
  d.mChannelsPerFrame = 0;  // no container width to divide out
  EXPECT_STREQ(ac::StreamDescriptionName(d, name, sizeof name, false, false),
               "Mixable 0 Channel 24 Bit Big Endian Signed Integer Aligned Low in 0 Bits");
  ac::ParseStreamDescription("cac3", &d);
  EXPECT_STREQ(ac::StreamDescriptionName(d, name, 8, false, false), "AC-3 fo");
  // A code with no name of its own is given as its four characters, trailing space included.
  ac::ParseStreamDescription("aac@44100", &d);
  EXPECT_STREQ(ac::StreamDescriptionName(d, name, sizeof name, false, false), "aac ");

  ac::ParseStreamDescription("I16@48000,2", &d);
  EXPECT_TRUE(ac::IsValidDescription(d));
  EXPECT_EQ(ac::SampleWordSize(d), 2u);
  // The second argument picks little-endian: true gives flags 9, false adds the big-endian bit for
  // 11. A frame is 2 channels of 4 bytes.
  ac::SetCanonicalFloat(&d, true);
  EXPECT_EQ(d.mFormatFlags, 9u);
  EXPECT_EQ(d.mBytesPerFrame, 8u);
  ac::SetCanonicalFloat(&d, false);
  EXPECT_EQ(d.mFormatFlags, 11u);
  d.mFramesPerPacket = 2;
  EXPECT_FALSE(ac::IsValidDescription(d));
  StreamDescription empty, model;
  ac::ParseStreamDescription("aes3@48000#1920,8", &model);
  // Zero fields of the first description are filled from the model, so an empty one takes over its
  // code, rate and frames per packet.
  ac::ResolveWildcards(&empty, model);
  EXPECT_EQ(empty.mFormatID, FourCC("aes3"));
  EXPECT_EQ(empty.mFramesPerPacket, 1920u);
  EXPECT_EQ(empty.mSampleRate, 48000.0);
  EXPECT_FALSE(ac::IsValidDescription(StreamDescription{}));
  model.mSampleRate = 3000000;
  EXPECT_FALSE(ac::IsValidDescription(model));
}

std::string Printed(const ZWError& e) {
  testing::internal::CaptureStderr();
  e.print();
  return testing::internal::GetCapturedStderr();
}

TEST(ZWErrorChain, PrinterAndTexts) {
  const ZWError inner("ReadPacket", "short read", -39);
  // The outer error is given no code, yet it prints -39, taken from its cause.
  const ZWError outer(inner, "DecodeFile", "cannot decode");
  EXPECT_EQ(Printed(outer),
            "*Error* DecodeFile: cannot decode, Error: -39\n*Error* ReadPacket: short read, Error: -39\n");
  EXPECT_EQ(Printed(ZWError()), "** ZWError: No Error\n");
  EXPECT_EQ(Printed(ZWError("Open")), "*Error* Open:\n");
  EXPECT_EQ(Printed(ZWError("Open", "no file")), "*Error* Open: no file\n");
  // The argument is what comes back when no error in the chain has a code.
  EXPECT_EQ(outer.firstError(5), -39);
  EXPECT_EQ(ZWError("Open", "no file").firstError(5), 5);
  const ZWError middle(ZWError("Leaf", "x"), "Middle");
  EXPECT_EQ(middle.error(), 0);
  EXPECT_FALSE(middle.message().has_value());
  EXPECT_EQ(middle.chainText(), "Middle->Leaf: x");
  // Report lines with a code end in a newline and those without in a carriage return. The short
  // text leaves out the locations and uses carriage returns even with codes.
  EXPECT_EQ(middle.reportText(), "Middle\rLeaf: x\r");
  EXPECT_EQ(outer.reportText(), "DecodeFile: cannot decode -39\nReadPacket: short read -39\n");
  EXPECT_EQ(outer.shortText(), "cannot decode -39\rshort read -39\r");
  EXPECT_EQ(ZWError().reportText(), "No Error");
  // Copies own their whole chain.
  ZWError copy;
  // Assigning to an existing error must copy the causes too: the two chains read the same but are
  // separate objects, so a change to one does not reach the other.
  copy = outer;
  EXPECT_EQ(copy.cause()->location(), "ReadPacket");
  EXPECT_NE(copy.cause(), outer.cause());
  copy.setMessage("changed");
  EXPECT_EQ(outer.message(), std::string("cannot decode"));
}

}  // namespace
