// Alpha coding: bit strings of the encoders, the decoders per destination
// sample type, the 'v408' range tables, the selectors, and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "corlen/common/CorAlpha.h"
#include "corlen/common/CorTypes.h"
#include "corlen/decoder/internal/CorAlphaDecoder.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"
#include "corlen/encoder/internal/CorAlphaEncoder.h"

namespace {

// Checks alpha coding from both ends: encoder output is compared with bit strings written out by
// hand, and coded samples are decoded again and compared with the values they came from. Both
// directions begin with a selector, which fills an info struct with the function to call and the
// sample layout; the tests then call through that struct. Bit strings are read from the top bit of
// each byte down. Buffers are often padded with 0xEE so that a write past the permitted end shows
// up.
std::string Bits(const std::vector<uint8_t>& bytes, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += ((bytes[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

// opaque starts at 9, a value the tests never expect, so an encoder that fails to set the flag
// cannot pass by chance.
struct Coded {
  std::vector<uint8_t> bytes;
  uint32_t opaque = 9;
};

// Codes rows of 8-bit alpha in 4-byte pixels (offset 0, as 'y408').
Coded Encode8(const std::vector<std::vector<uint8_t>>& rows, int32_t padding, uint32_t format = kCorPixelY408,
              uint32_t capacity = 4096) {
  CorAlphaEncoderInfo info;
  CorSelectAlphaEncoder(&info, true, format);
  const int32_t w = int32_t(rows[0].size());
  // The three other bytes of each pixel hold 0x77, so reading at a wrong offset gives a value that
  // differs from the test's alpha samples.
  std::vector<uint8_t> src(rows.size() * size_t(w) * 4, 0x77);
  for (size_t r = 0; r < rows.size(); ++r)
    for (int32_t x = 0; x < w; ++x)
      src[(r * size_t(w) + size_t(x)) * 4 + size_t(info.sampleOffset)] = rows[r][size_t(x)];
  Coded c;
  // Eight guard bytes follow the capacity handed to the encoder; they are checked before the
  // buffer is cut to the coded size.
  c.bytes.assign(capacity + 8, 0xEE);
  const uint32_t n = info.encode(src.data(), w * 4, c.bytes.data(), capacity, w, padding,
                                 int32_t(rows.size()), &c.opaque, info.sampleOffset);
  EXPECT_LE(n, capacity);
  for (uint32_t i = capacity; i < capacity + 8; ++i)
    EXPECT_EQ(c.bytes[i], 0xEE);  // nothing past the capacity
  c.bytes.resize(n);
  return c;
}

TEST(CorAlphaEncode, OpaqueSliceOf8BitSamples) {
  const Coded c = Encode8(std::vector<std::vector<uint8_t>>(16, std::vector<uint8_t>(16, 255)), 0);
  // Value code 1 00000000 (256 = 0 modulo 256), run code 255 in 16 bits.
  ASSERT_EQ(c.bytes.size(), 4u);
  // The 256 equal samples make one run: 1 + 8 bits for the value and 16 for the 255 repeats, 25
  // bits in total. They fill 4 bytes, and the last 7 bits must be zero.
  EXPECT_EQ(Bits(c.bytes, 25),
            "1"
            "00000000"
            "0000000011111111");
  EXPECT_EQ(Bits(c.bytes, 32).substr(25), "0000000");
  EXPECT_EQ(c.opaque, 1u);
}

TEST(CorAlphaEncode, ValueAndRunCodes) {
  // First sample 3: d = 4 -> 0 011 0; a run of one sample -> 1.
  Coded c = Encode8({{3}}, 0);
  // The difference is taken from a start value of -1, so 3 gives d = 4. The short form is a 0, the
  // magnitude less one in three bits, and a sign bit that is 1 for negative: 4 becomes 0 011 0.
  EXPECT_EQ(Bits(c.bytes, 6), "001101");
  EXPECT_EQ(c.opaque, 0u);
  // 3, 3, 3, 1, 200: runs (3, r 2), (1: d = -2, r 0), (200: d = 199, r 0).
  c = Encode8({{3, 3, 3, 1, 200}}, 0);
  // A run code counts the repeats after the first sample. No repeat is a single 1; 1 to 15 repeats
  // are a 0 and four bits, so r = 2 is 00010. d = 199 is beyond the short form, so it is a 1
  // followed by 11000111.
  EXPECT_EQ(Bits(c.bytes, 5 + 5 + 5 + 1 + 9 + 1),
            "00110"
            "00010"
            "00011"
            "1"
            "111000111"
            "1");
  // 10 samples wide in a 16-wide slice: each row's run grows by 6 -> 31.
  c = Encode8({std::vector<uint8_t>(10, 7), std::vector<uint8_t>(10, 7)}, 6);
  EXPECT_EQ(Bits(c.bytes, 5 + 16),
            "01110"
            "0000000000011111");  // d = 8
  // 0 (d = 1) for 16 samples (r = 15, 5-bit form), then 9 (d = 9) for 17 (r = 16).
  std::vector<uint8_t> row(33, 0);
  for (size_t x = 16; x < 33; ++x) row[x] = 9;
  c = Encode8({row}, 0);
  // Both limits are crossed here: 15 repeats still fit five bits while 16 need the 16-bit form,
  // and d = 9 needs the 9-bit value code where d = 8 above took five bits. The long run form
  // begins with five zero bits, which the short form cannot produce because r = 0 is coded as 1.
  EXPECT_EQ(Bits(c.bytes, 5 + 5 + 9 + 16),
            "00000"
            "01111"
            "100001001"
            "0000000000010000");
}

TEST(CorAlphaEncode, SixteenBitCodes) {
  CorAlphaEncoderInfo info;
  CorSelectAlphaEncoder(&info, true, kCorPixelB64a);
  // First sample 65535 (big-endian in 'b64a'): 1 followed by 0x0000; then 65471
  // (d = -64 -> 0 111111 1), 65471 again, then 0 (d = 65 -> 17 bits).
  const uint16_t samples[4] = {65535, 65471, 65471, 0};
  std::vector<uint8_t> src(32, 0);
  for (int i = 0; i < 4; ++i) {
    src[size_t(8 * i)] = uint8_t(samples[i] >> 8);
    src[size_t(8 * i + 1)] = uint8_t(samples[i]);
  }
  std::vector<uint8_t> out(64);
  uint32_t opaque = 9;
  const uint32_t n = info.encode(src.data(), 32, out.data(), 64, 4, 0, 1, &opaque, 0);
  // The short form has six magnitude bits for 16-bit samples, so -64 is stored as 63 plus a sign.
  // The step from 65471 to 0 is -65471, which is 65 modulo 65536: one too large for the short
  // form, so it is written out in 16 bits.
  EXPECT_EQ(Bits(out, 18 + 8 + 5 + 17 + 1),
            "1"
            "0000000000000000"
            "1"
            "01111111"
            "00001"
            "1"
            "0000000001000001"
            "1");
  // The codes add up to 49 bits, which round up to 7 bytes.
  EXPECT_EQ(n, uint32_t((18 + 8 + 5 + 17 + 1 + 7) / 8));
  EXPECT_EQ(opaque, 0u);
  // A single opaque sample.
  const uint8_t one[8] = {0xFF, 0xFF};
  info.encode(one, 8, out.data(), 64, 1, 0, 1, &opaque, 0);
  EXPECT_EQ(Bits(out, 18),
            "1"
            "0000000000000000"
            "1");
  EXPECT_EQ(opaque, 1u);
}

TEST(CorAlphaEncode, SampleReadersOfEachSource) {
  struct Case {
    uint32_t format;
    std::vector<uint8_t> pixel;
    int32_t type;
    uint32_t value;
  };
  float f1 = 1.0f, fh = 0.5f, fneg = -3.0f, fbig = 7.0f;
  auto fpx = [](float v) {
    std::vector<uint8_t> p(16, 0);
    std::memcpy(p.data(), &v, 4);
    return p;
  };
  // The expected value is the sample after conversion to the coded depth. 'y416' stores 0x1234 low
  // byte first and 'b64a' high byte first, so their pixels differ for the same value. Floats are
  // scaled by 65535 and clamped: -3 becomes 0 and 7 becomes 65535.
  const Case cases[] = {
      {kCorPixelARGB, {200, 1, 2, 3}, 1, 200},
      {kCorPixelR408, {201, 1, 2, 3}, 1, 201},
      {kCorPixelY408, {202, 1, 2, 3}, 1, 202},
      {kCorPixelV408, {1, 2, 3, 16}, 1, 0},     // video range: 16 -> 0
      {kCorPixelV408, {1, 2, 3, 235}, 1, 255},  // 235 -> 255
      {kCorPixelY416, {0x34, 0x12, 0, 0, 0, 0, 0, 0}, 2, 0x1234},
      {kCorPixelB64a, {0x12, 0x34, 0, 0, 0, 0, 0, 0}, 2, 0x1234},
      {kCorPixelR4fl, fpx(f1), 2, 65535},
      {kCorPixelR4fl, fpx(fh), 2, 32768},  // floor(32767.5 + 0.5)
      {kCorPixelR4fl, fpx(fneg), 2, 0},
      {kCorPixelR4fl, fpx(fbig), 2, 65535},
  };
  for (const Case& c : cases) {
    CorAlphaEncoderInfo info;
    CorSelectAlphaEncoder(&info, true, c.format);
    ASSERT_EQ(info.alphaType, c.type);
    // Decoding the coded single sample with the 16-bit (or 8-bit) identity decoder.
    std::vector<uint8_t> out(16, 0);
    uint32_t opaque;
    const uint32_t n = info.encode(c.pixel.data(), 16, out.data(), 16, 1, 0, 1, &opaque, info.sampleOffset);
    // The destination has the same depth as the coded data, so the decoder adds no conversion and
    // the result shows what the encoder's reader produced.
    const CorAlphaDecoderInfo dec =
        CorSelectAlphaDecoder(c.type, c.type == 1 ? kCorPixelY408 : kCorPixelY416, false);
    CorBitReader reader;
    CorBitReaderInit(&reader, out.data(), n);
    uint8_t plane[2] = {0, 0};
    dec.decode(&reader, plane, 2, 1, 1);
    const uint32_t got = c.type == 1 ? plane[0] : uint32_t(plane[0] | plane[1] << 8);
    EXPECT_EQ(got, c.value) << c.format;
  }
}

TEST(CorSelectAlphaEncoder, Table) {
  struct Case {
    uint32_t format;
    int32_t type, allowance, offset;
  };
  const Case cases[] = {{kCorPixelARGB, 1, 2, 0}, {kCorPixelR408, 1, 2, 0}, {kCorPixelY408, 1, 2, 0},
                        {kCorPixelV408, 1, 2, 3}, {kCorPixelY416, 2, 3, 0}, {kCorPixelB64a, 2, 3, 0},
                        {kCorPixelR4fl, 2, 3, 0}, {kCorPixelBGRA, 0, 0, 0}, {kCorPixel2vuy, 0, 0, 0},
                        {kCorPixelN302, 0, 0, 0}};
  for (const Case& c : cases) {
    CorAlphaEncoderInfo info;
    CorSelectAlphaEncoder(&info, true, c.format);
    EXPECT_EQ(info.alphaType, c.type) << c.format;
    EXPECT_EQ(info.allowance, c.allowance);
    EXPECT_EQ(info.sampleOffset, c.offset);
    EXPECT_EQ(info.encode != nullptr, c.type != 0);
    // With the flag off, a format that has an encoder must still report type 0 and a null
    // function.
    CorSelectAlphaEncoder(&info, false, c.format);
    EXPECT_EQ(info.alphaType, 0);
    EXPECT_EQ(info.encode, nullptr);
  }
}

TEST(CorSelectAlphaDecoder, Table) {
  struct Case {
    uint32_t format;
    int32_t bytes;
  };
  const Case cases[] = {{kCorPixelARGB, 1}, {kCorPixelBGRA, 1}, {kCorPixelR408, 1}, {kCorPixelY408, 1},
                        {kCorPixelV408, 1}, {kCorPixelB64a, 2}, {kCorPixelY416, 2}, {kCorPixelR4fl, 4},
                        {kCorPixel2vuy, 0}, {kCorPixelV216, 0}};
  for (const Case& c : cases) {
    // Types 0 and 3 get no decode function, yet the type is passed through and the sample size
    // still follows the destination format. When alpha is skipped the size becomes 0 as well.
    for (int32_t type : {0, 1, 2, 3}) {
      CorAlphaDecoderInfo info = CorSelectAlphaDecoder(type, c.format, false);
      EXPECT_EQ(info.alphaType, type);
      EXPECT_EQ(info.bytesPerSample, c.bytes) << c.format;
      EXPECT_EQ(info.decode != nullptr, c.bytes != 0 && (type == 1 || type == 2));
      info = CorSelectAlphaDecoder(type, c.format, true);  // skipping alpha
      EXPECT_EQ(info.alphaType, type);
      EXPECT_EQ(info.bytesPerSample, 0);
      EXPECT_EQ(info.decode, nullptr);
    }
  }
}

TEST(CorV408Alpha, RangeTables) {
  EXPECT_EQ(CorV408AlphaToFull(16), 0);
  EXPECT_EQ(CorV408AlphaToFull(235), 255);
  EXPECT_EQ(CorV408AlphaToFull(0), 0);
  EXPECT_EQ(CorV408AlphaToFull(255), 255);
  EXPECT_EQ(CorV408AlphaFromFull(255), 235);
  EXPECT_EQ(CorV408AlphaFromFull(0), 16);
  // Compares the tables with the rounded formulas over the whole byte range. For example 126 gives
  // 110 * 255 / 219 + 0.5 = 128.58, so 128, and 128 leads back to 110 + 16 = 126. Inputs below 16
  // clamp to 0 and those above 235 to 255.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(CorV408AlphaToFull(uint8_t(v)),
              uint8_t(std::min(255.0, std::max(0.0, std::floor((v - 16) * 255.0 / 219 + 0.5)))));
    EXPECT_EQ(CorV408AlphaFromFull(uint8_t(v)), uint8_t(std::floor(v * 219.0 / 255 + 0.5) + 16));
  }
}

// Decodes one coded value (8-bit or 16-bit) into each destination type.
TEST(CorAlphaDecode, ConversionPerDestination) {
  struct Case {
    int32_t type;
    uint32_t value;
    uint32_t format;
    double want;
  };
  // Widening 8 bits to 16 multiplies by 257, so 1 becomes 257 and 255 becomes 65535. The float
  // case for 51 is rounded to float in the table, because the comparison below is exact.
  const Case cases[] = {
      {1, 255, kCorPixelY408, 255},    {1, 200, kCorPixelARGB, 200},
      {1, 255, kCorPixelV408, 235},    {1, 0, kCorPixelV408, 16},
      {2, 65535, kCorPixelY408, 255},  {2, 32768, kCorPixelBGRA, 128},
      {2, 65535, kCorPixelV408, 235},  {2, 0, kCorPixelV408, 16},
      {1, 255, kCorPixelB64a, 65535},  {1, 1, kCorPixelY416, 257},
      {2, 1234, kCorPixelB64a, 1234},  {1, 51, kCorPixelR4fl, float(51 * (1.0 / 255))},
      {2, 65535, kCorPixelR4fl, 1.0f},
  };
  for (const Case& c : cases) {
    // The coded form of a single run of 3 samples.
    std::vector<uint8_t> coded(8, 0);
    uint8_t src[24] = {};
    CorAlphaEncoderInfo enc;
    // Picks a source format of the coded depth whose alpha comes first in the pixel and needs no
    // range conversion, so the coded value is exactly c.value.
    CorSelectAlphaEncoder(&enc, true, c.type == 1 ? kCorPixelY408 : kCorPixelY416);
    for (int i = 0; i < 3; ++i) {
      if (c.type == 1)
        src[4 * i] = uint8_t(c.value);
      else {
        src[8 * i] = uint8_t(c.value);
        src[8 * i + 1] = uint8_t(c.value >> 8);
      }
    }
    uint32_t op;
    const uint32_t n = enc.encode(src, 24, coded.data(), 8, 3, 0, 1, &op, 0);
    const CorAlphaDecoderInfo dec = CorSelectAlphaDecoder(c.type, c.format, false);
    CorBitReader reader;
    CorBitReaderInit(&reader, coded.data(), n);
    uint8_t plane[12] = {};
    const uint8_t opaque = dec.decode(&reader, plane, 12, 3, 1);
    for (int i = 0; i < 3; ++i) {
      double got;
      if (dec.bytesPerSample == 1)
        got = plane[i];
      else if (dec.bytesPerSample == 2)
        got = uint16_t(plane[2 * i] | plane[2 * i + 1] << 8);
      else {
        float f;
        std::memcpy(&f, plane + 4 * i, 4);
        got = f;
      }
      EXPECT_EQ(got, c.want) << c.format << " " << c.value;
    }
    // Opacity is judged on the coded value, not the converted one: 255 sent to 'v408' is stored as
    // 235 and still counts as opaque.
    EXPECT_EQ(opaque, c.value == (c.type == 1 ? 255u : 65535u) ? 1 : 0);
  }
}

// Random alpha planes code and decode losslessly, runs crossing rows.
TEST(CorAlphaDecode, RoundTripOfRandomPlanes) {
  std::mt19937 rng(2);
  for (int32_t type : {1, 2}) {
    for (int n = 0; n < 200; ++n) {
      // Slices are 1, 2, 4 or 8 blocks of 16 columns, and the picture fills between one column and
      // the whole span.
      const int32_t mbs = 1 << (n % 4);
      const int32_t span = 16 * mbs;
      const int32_t w = 1 + int32_t(rng() % uint32_t(span));
      const int32_t rows = 1 + int32_t(rng() % 16);
      const uint32_t format = type == 1 ? kCorPixelY408 : kCorPixelY416;
      const int32_t step = type == 1 ? 4 : 8;
      std::vector<uint8_t> src(size_t(w * rows * step), 0);
      std::vector<uint32_t> want;
      // Two planes in three start at full opacity, and a value stays until a one-in-five draw
      // changes it. A third of the changes are small steps from -65 to 64, which reach both value
      // code forms; the others are random. The mask below wraps the result to the sample depth.
      uint32_t v = rng() % 3 ? (type == 1 ? 255 : 65535) : rng() & 0xFFFF;
      for (int32_t r = 0; r < rows; ++r) {
        for (int32_t x = 0; x < span; ++x) {
          if (x < w) {
            if (rng() % 5 == 0) v = rng() % 3 == 0 ? v + (rng() % 130) - 65 : rng();
            v &= type == 1 ? 0xFF : 0xFFFF;
            uint8_t* p = &src[size_t((r * w + x) * step)];
            p[0] = uint8_t(v);
            if (type == 2) p[1] = uint8_t(v >> 8);
          }
          // Columns past the picture repeat the row's last sample.
          const uint8_t* last = &src[size_t((r * w + std::min(x, w - 1)) * step)];
          want.push_back(type == 1 ? last[0] : uint32_t(last[0] | last[1] << 8));
        }
      }
      CorAlphaEncoderInfo enc;
      CorSelectAlphaEncoder(&enc, true, format);
      // Allows 2 or 3 bytes for each of the 256 samples in a 16x16 block. The longest codes, a
      // full value and a one-bit run, take 10 or 18 bits per sample, so nothing is cut off and the
      // round trip can be exact.
      const uint32_t capacity = uint32_t(256 * enc.allowance) << (n % 4);
      std::vector<uint8_t> coded(capacity);
      uint32_t opaque;
      const uint32_t bytes =
          enc.encode(src.data(), w * step, coded.data(), capacity, w, span - w, rows, &opaque, 0);
      const CorAlphaDecoderInfo dec = CorSelectAlphaDecoder(type, format, false);
      CorBitReader reader;
      CorBitReaderInit(&reader, coded.data(), bytes);
      std::vector<uint8_t> plane(size_t(span * rows * 2) + 16, 0xEE);
      const uint8_t decodedOpaque =
          dec.decode(&reader, plane.data(), uint32_t(span * dec.bytesPerSample), span, rows);
      bool allOpaque = true;
      for (size_t i = 0; i < want.size(); ++i) {
        const uint32_t got = type == 1 ? plane[i] : uint32_t(plane[2 * i] | plane[2 * i + 1] << 8);
        ASSERT_EQ(got, want[i]) << "type " << type << " case " << n << " sample " << i;
        allOpaque &= want[i] == (type == 1 ? 255u : 65535u);
      }
      EXPECT_EQ(opaque, allOpaque ? 1u : 0u);
      EXPECT_EQ(decodedOpaque, allOpaque ? 1 : 0);
      // The byte just after the decoded samples must keep its fill. For 8-bit alpha it lies in the
      // middle of the buffer, which is sized for two bytes per sample.
      EXPECT_EQ(plane[size_t(span * rows * dec.bytesPerSample)], 0xEE);
    }
  }
}

// Damaged alpha data never writes past the slice's samples.
TEST(CorAlphaDecode, DamagedDataStaysInThePlane) {
  std::mt19937 rng(7);
  for (uint32_t format : {kCorPixelY408, kCorPixelB64a, kCorPixelR4fl}) {
    for (int32_t type : {1, 2}) {
      const CorAlphaDecoderInfo dec = CorSelectAlphaDecoder(type, format, false);
      for (int n = 0; n < 300; ++n) {
        std::vector<uint8_t> data(size_t(rng() % 40));
        for (auto& b : data) b = uint8_t(n % 3 == 0 ? 0 : rng());  // zeros: longest runs
        const int32_t width = 16 << (n % 4), rows = 1 + n % 16;
        const size_t planeBytes = size_t(width * rows * dec.bytesPerSample);
        // What the damaged data decodes to is not checked, just that the 64 bytes after the slice
        // keep their fill. The formats cover destination samples of 1, 2 and 4 bytes.
        std::vector<uint8_t> plane(planeBytes + 64, 0xEE);
        CorBitReader reader;
        // A size of 0 is among the lengths drawn, so the reader is also set up with a null pointer
        // and no bytes.
        CorBitReaderInit(&reader, data.empty() ? nullptr : data.data(), uint32_t(data.size()));
        dec.decode(&reader, plane.data(), uint32_t(width * dec.bytesPerSample), width, rows);
        for (size_t i = planeBytes; i < plane.size(); ++i) ASSERT_EQ(plane[i], 0xEE) << n;
      }
    }
  }
}

TEST(CorAlphaEncode, CapacityCutsTheBitString) {
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(16));
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 16; ++x) rows[size_t(r)][size_t(x)] = uint8_t(x * 37 + r * 11);
  // Neighbouring samples differ by 37 modulo 256, and by 224 from one row to the next, so after
  // the first sample each takes 10 bits. With 6 bits for the first, 636 bits make 80 bytes, far
  // more than the 10 allowed below.
  const Coded whole = Encode8(rows, 0);
  ASSERT_GT(whole.bytes.size(), 10u);
  const Coded cut = Encode8(rows, 0, kCorPixelY408, 10);
  ASSERT_EQ(cut.bytes.size(), 10u);
  // The limited output has to be an exact prefix of the full one: the encoder stops at the
  // capacity without altering the bytes before it.
  EXPECT_EQ(std::vector<uint8_t>(whole.bytes.begin(), whole.bytes.begin() + 10), cut.bytes);
}

}  // namespace
