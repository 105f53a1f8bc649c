// The conversions to v210: the bit layout of a group, the edge table of the
// codes, the RGB matrices against a double-precision model, stride checks,
// the row copy, the forms that compute the same values, and the round trip
// 2vuy -> v210 -> 2vuy.
#include <cmath>

#include "UlvTestSupport.h"
#include "uncompressed/kernels/UlvMatrices.h"

namespace {

using ulvtest::Machine;
using ulvtest::Reference;
using ulvtest::SampleOf;
using ulvtest::Stderr;
using ulvtest::WordAt;

// A set of conversion routines with the name that failure messages show for it.
struct Tables {
  const char* name;
  const UlvDsp* dsp;
};
// Tests loop over both tables, so each expectation must hold for the reference routines and for
// those picked for the running machine.
const Tables kTables[] = {{"reference", &Reference()}, {"machine", &Machine()}};

// One row of 2vuy through a conversion to v210.
std::vector<uint8_t> Encode2vuy(UlvRowConversion f, const std::vector<uint8_t>& row, int32_t width) {
  // Rounded up to whole groups of 6 pixels in 16 bytes: width 6 needs 16 bytes, width 7 needs 32.
  // A byte the conversion skips keeps 0xEE.
  std::vector<uint8_t> out(size_t((width + 5) / 6) * 16, 0xEE);
  // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a function
  // that returns one. The arguments end in height 1, 0, the width, gamma 1.0 for no correction,
  // and the flag for BT.601.
  EXPECT_EQ(f(row.data(), out.data(), int32_t(row.size()), int32_t(out.size()), 1, 0, width, 1.0, 0),
            kUlvDone);
  return out;
}

TEST(UlvEncode, WordBitLayoutOfOneGroup) {
  // Six 2vuy pixels whose bytes are all different: Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5.
  const std::vector<uint8_t> row = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  for (const Tables& t : kTables) {
    // The vector and the scalar form must produce the same words. With distinct input bytes, two
    // swapped samples cannot go unnoticed. Each byte is multiplied by 4 to reach 10 bits, so Cb0
    // 10 becomes 40 and Y0 20 becomes 80.
    for (UlvRowConversion f : {t.dsp->TwovuyTov210, t.dsp->TwovuyTov210_scalar}) {
      const std::vector<uint8_t> out = Encode2vuy(f, row, 6);
      // Word 0: Cb0 | Y0 << 10 | Cr0 << 20; word 1: Y1 | Cb1 << 10 | Y2 << 20;
      // word 2: Cr1 | Y3 << 10 | Cb2 << 20; word 3: Y4 | Cr2 << 10 | Y5 << 20.
      EXPECT_EQ(WordAt(out.data()), 40u | (80u << 10) | (120u << 20)) << t.name;
      EXPECT_EQ(WordAt(out.data() + 4), 160u | (200u << 10) | (240u << 20));
      EXPECT_EQ(WordAt(out.data() + 8), 280u | (320u << 10) | (360u << 20));
      EXPECT_EQ(WordAt(out.data() + 12), 400u | (440u << 10) | (480u << 20));
      // Little-endian words, bits 30 and 31 clear.
      EXPECT_EQ(out[0], uint8_t(40 | (80 << 10)));
      // Three 10-bit samples fill 30 bits, so the two left over in each word must be zero.
      for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(WordAt(out.data() + 4 * w) >> 30, 0u);
      }
    }
  }
}

TEST(UlvEncode, EightBitCodesMapToTenBit) {
  struct Row {
    uint8_t in;
    uint16_t out;
  };
  // Codes are multiplied by 4 and kept within 4 to 1016. 0 would give 0 and is raised to 4, the
  // result for 1; 255 would give 1020 and is lowered to 1016, the result for 254.
  const Row rows[] = {{0, 4}, {1, 4}, {2, 8}, {128, 512}, {254, 1016}, {255, 1016}};
  for (const Tables& t : kTables) {
    for (const Row& r : rows) {
      // 2vuy: every byte is a sample.
      const std::vector<uint8_t> yuv(12, r.in);
      // Luma and chroma follow the same rule, so all 12 samples of the group are compared with one
      // value.
      for (UlvRowConversion f : {t.dsp->TwovuyTov210, t.dsp->TwovuyTov210_scalar}) {
        const std::vector<uint8_t> out = Encode2vuy(f, yuv, 6);
        for (int i = 0; i < 12; ++i) {
          EXPECT_EQ(SampleOf(out.data(), i), r.out) << int(r.in);
        }
      }
      // v408 (Cb, Y, Cr, A).
      std::vector<uint8_t> v408(24, r.in);
      std::vector<uint8_t> out(16);
      for (UlvRowConversion f : {t.dsp->v408Tov210, t.dsp->v408Tov210_scalar}) {
        ASSERT_EQ(f(v408.data(), out.data(), 24, 16, 1, 0, 6, 1.0, 0), kUlvDone);
        for (int i = 0; i < 12; ++i) {
          EXPECT_EQ(SampleOf(out.data(), i), r.out);
        }
      }
    }
    // r408 luma: 16 added with saturation; 0 gives 64, 238 and above 1016.
    for (const Row& r : {Row{0, 64}, Row{100, 464}, Row{237, 1012}, Row{238, 1016}, Row{255, 1016}}) {
      // Alpha, Y, Cb, Cr. For 237 the luma is 237 + 16 = 253, times 4 is 1012; 238 gives 254 and
      // 1016; 255 saturates at 255, and its 1020 is lowered to 1016.
      const uint8_t px[4] = {255, r.in, 128, 128};
      std::vector<uint8_t> src;
      for (int i = 0; i < 6; ++i) src.insert(src.end(), px, px + 4);
      std::vector<uint8_t> out(16);
      for (UlvRowConversion f : {t.dsp->r408Tov210, t.dsp->r408Tov210_scalar}) {
        ASSERT_EQ(f(src.data(), out.data(), 24, 16, 1, 0, 6, 1.0, 0), kUlvDone);
        EXPECT_EQ(SampleOf(out.data(), 1), r.out) << int(r.in);
        // The offset of 16 belongs to luma alone: chroma 128 still gives 512.
        EXPECT_EQ(SampleOf(out.data(), 0), 512);
      }
    }
  }
}

// Repeats one pixel across the row as four floats, alpha first. ycbcr must hold at least three
// values, and the row takes 16 bytes a pixel.
std::vector<uint8_t> R4flPixels(const std::vector<float>& ycbcr, int32_t width) {
  std::vector<uint8_t> src(size_t(width) * 16);
  for (int32_t x = 0; x < width; ++x) {
    const float v[4] = {1.0f, ycbcr[0], ycbcr[1], ycbcr[2]};
    std::memcpy(src.data() + 16 * x, v, 16);
  }
  return src;
}

TEST(UlvEncode, FloatSourceEdges) {
  struct Row {
    float y, c;
    uint16_t vectorY, vectorC, scalarY, scalarC;
  };
  const float nan = std::nanf("");
  // Luma is y * 1020 + 64 and chroma c * 1020, both kept within 4 to 1019: 0.5 gives 574 for luma,
  // 0.25 gives 255 for chroma, and 1.0 would give a luma of 1084 and ends at 1019. NaN yields 4,
  // and so does 1e10: a value too large for the integer conversion ends at the lower limit, not
  // the upper.
  const Row rows[] = {
      {1.0f, 0.5f, 1019, 510, 1019, 510},
      {0.0f, 0.0f, 64, 4, 64, 4},
      {nan, nan, 4, 4, 4, 4},
      {0.5f, 0.25f, 574, 255, 574, 255},
      {1e10f, -1e10f, 4, 4, 4, 4},
      {-0.1f, 1.5f, 4, 1019, 4, 1019},
      // 0.0006 * 1020 = 0.612: the vector form rounds luma to 65, the scalar form truncates to 64.
      {0.0006f, 0.0006f, 65, 4, 64, 4},
  };
  for (const Tables& t : kTables) {
    for (const Row& r : rows) {
      const std::vector<uint8_t> src = R4flPixels({r.y, r.c, r.c}, 6);
      // a receives the vector form's output and b the scalar form's; they have separate
      // expectations because their rounding differs.
      std::vector<uint8_t> a(16), b(16);
      ASSERT_EQ(t.dsp->r4flTov210(src.data(), a.data(), 96, 16, 1, 0, 6, 1.0, 0), kUlvDone);
      ASSERT_EQ(t.dsp->r4flTov210_scalar(src.data(), b.data(), 96, 16, 1, 0, 6, 1.0, 0), kUlvDone);
      EXPECT_EQ(SampleOf(a.data(), 1), r.vectorY) << t.name << " y " << r.y;
      EXPECT_EQ(SampleOf(a.data(), 0), r.vectorC) << t.name << " c " << r.c;
      EXPECT_EQ(SampleOf(b.data(), 1), r.scalarY) << t.name << " y " << r.y;
      EXPECT_EQ(SampleOf(b.data(), 0), r.scalarC) << t.name << " c " << r.c;
    }
  }
}

// The RGB sets against the formula in double precision: Y = 64 + 876 (Kr R +
// Kg G + Kb B), Cb and Cr = 512 + 896 times the colour differences.
TEST(UlvEncode, RgbSourcesFollowTheMatrices) {
  // A fixed seed, so a failing trial comes back on every run.
  std::mt19937 rng(11);
  for (const Tables& t : kTables) {
    for (int32_t bt709 : {0, 1}) {
      const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
      const UlvStandardMatrices m = UlvMatricesFor(kr, kb);
      for (int trial = 0; trial < 200; ++trial) {
        const uint16_t rgb16[3] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
        // The 8-bit colour is the high byte of the 16-bit one, so both depths test nearly the same
        // colour in a trial.
        const uint8_t rgb8[3] = {uint8_t(rgb16[0] >> 8), uint8_t(rgb16[1] >> 8), uint8_t(rgb16[2] >> 8)};
        // c holds R, G and B from 0 to 1, and row picks Y, Cb or Cr. White gives 64 + 876 = 940
        // for luma. The clamp repeats the limits of the conversions, 4 and 1019, so extreme
        // colours compare equally.
        auto model = [&](const double c[3], int row, double offset) {
          double s = offset;
          for (int k = 0; k < 3; ++k) s += (row == 0 ? 876.0 : 896.0) * m.forward.m[row][k] * c[k];
          return std::min(std::max(s, 4.0), 1019.0);
        };
        std::vector<uint8_t> argb, b64a;
        // All six pixels are the same, so the way chroma is shared between two neighbours has no
        // effect on the result. The 16-bit components are stored high byte first, after an opaque
        // alpha.
        for (int i = 0; i < 6; ++i) {
          argb.insert(argb.end(), {255, rgb8[0], rgb8[1], rgb8[2]});
          b64a.insert(b64a.end(), {255, 255});
          for (uint16_t v : rgb16) b64a.insert(b64a.end(), {uint8_t(v >> 8), uint8_t(v)});
        }
        // Each depth is scaled by its own full value, 255 or 65535, so that white is exactly 1 in
        // both.
        const double c8[3] = {rgb8[0] / 255.0, rgb8[1] / 255.0, rgb8[2] / 255.0};
        const double c16[3] = {rgb16[0] / 65535.0, rgb16[1] / 65535.0, rgb16[2] / 65535.0};
        struct Form {
          UlvRowConversion f;
          const std::vector<uint8_t>* src;
          const double* c;
        };
        for (const Form& form :
             {Form{t.dsp->NormalARGBTov210, &argb, c8}, Form{t.dsp->ARGBTov210_scalar, &argb, c8},
              Form{t.dsp->B64ATov210, &b64a, c16}, Form{t.dsp->B64ATov210_scalar, &b64a, c16}}) {
          std::vector<uint8_t> out(16);
          ASSERT_EQ(form.f(form.src->data(), out.data(), int32_t(form.src->size()), 16, 1, 0, 6, 1.0, bt709),
                    kUlvDone);
          // Samples 1, 0 and 2 are the first Y, Cb and Cr. The tolerance of just over one code
          // admits forms that round as well as forms that truncate.
          EXPECT_NEAR(SampleOf(out.data(), 1), model(form.c, 0, 64.0), 1.01);
          EXPECT_NEAR(SampleOf(out.data(), 0), model(form.c, 1, 512.0), 1.01);
          EXPECT_NEAR(SampleOf(out.data(), 2), model(form.c, 2, 512.0), 1.01);
        }
      }
    }
  }
}

TEST(UlvEncode, RgbBlackAndTheStandardFlag) {
  for (const Tables& t : kTables) {
    const std::vector<uint8_t> black(24, 0);
    const std::vector<uint8_t> green = [] {
      std::vector<uint8_t> v;
      for (int i = 0; i < 6; ++i) v.insert(v.end(), {255, 0, 255, 0});
      return v;
    }();
    struct Form {
      UlvRowConversion f;
      uint16_t green601, green709;  // luma: 64.5 + the sum (vector), 64 + the sum (scalar)
    };
    // For BT.709 the sum is 876 * 0.7152 = 626.516. The vector form adds 64.5 and truncates
    // 691.016 to 691; the scalar form adds 64 and truncates 690.516 to 690. For BT.601, 514.212
    // gives 578 either way.
    for (const Form& form :
         {Form{t.dsp->NormalARGBTov210, 578, 691}, Form{t.dsp->ARGBTov210_scalar, 578, 690}}) {
      const UlvRowConversion f = form.f;
      for (int32_t bt709 : {0, 1}) {
        std::vector<uint8_t> out(16);
        f(black.data(), out.data(), 24, 16, 1, 0, 6, 1.0, bt709);
        // Black is independent of the matrix: luma at its offset of 64, chroma neutral at 512.
        EXPECT_EQ(SampleOf(out.data(), 1), 64);
        EXPECT_EQ(SampleOf(out.data(), 0), 512);
        EXPECT_EQ(SampleOf(out.data(), 2), 512);
      }
      std::vector<uint8_t> a(16), b(16);
      f(green.data(), a.data(), 24, 16, 1, 0, 6, 1.0, 0);
      f(green.data(), b.data(), 24, 16, 1, 0, 6, 1.0, 1);
      EXPECT_NE(a, b);                                  // the flag chooses the set
      EXPECT_EQ(SampleOf(a.data(), 1), form.green601);  // 514.212
      EXPECT_EQ(SampleOf(b.data(), 1), form.green709);  // 626.516
    }
    // The flag changes nothing for the Y'CbCr sources.
    const std::vector<uint8_t> yuv = ulvtest::RandomBytes(24, 3);
    // One pixel is converted because 24 bytes hold just one complete r4fl pixel of 16 bytes; the
    // other formats need less.
    for (UlvRowConversion f :
         {t.dsp->TwovuyTov210, t.dsp->r408Tov210, t.dsp->v408Tov210, t.dsp->r4flTov210}) {
      std::vector<uint8_t> a(16), b(16);
      f(yuv.data(), a.data(), 24, 16, 1, 0, 1, 1.0, 0);
      f(yuv.data(), b.data(), 24, 16, 1, 0, 1, 1.0, 1);
      EXPECT_EQ(a, b);
    }
  }
}

TEST(UlvEncode, GammaChangesOnlyTheRgbSources) {
  std::vector<uint8_t> argb, b64a;
  for (int i = 0; i < 6; ++i) {
    argb.insert(argb.end(), {255, 128, 128, 128});
    // 0x8080 is 128 * 257, and 65535 is 255 * 257, so this is exactly the same grey as 128 of 255.
    // Both depths can share the expectations below.
    b64a.insert(b64a.end(), {255, 255, 128, 128, 128, 128, 128, 128});  // 128 * 257
  }
  for (const Tables& t : kTables) {
    for (UlvRowConversion f :
         {t.dsp->NormalARGBTov210, t.dsp->ARGBTov210_scalar, t.dsp->B64ATov210, t.dsp->B64ATov210_scalar}) {
      // The 16-bit forms need the 8-byte pixels; the source is chosen by comparing the function
      // pointers.
      const std::vector<uint8_t>& src =
          (f == t.dsp->B64ATov210 || f == t.dsp->B64ATov210_scalar) ? b64a : argb;
      std::vector<uint8_t> plain(16), gamma(16);
      f(src.data(), plain.data(), int32_t(src.size()), 16, 1, 0, 6, 1.0, 0);
      // The gamma argument acts as an exponent on the RGB values before the matrix is applied, so
      // 2.0 squares them.
      f(src.data(), gamma.data(), int32_t(src.size()), 16, 1, 0, 6, 2.0, 0);
      // Mid grey 0.502 squared is 0.252: luma 64 + 876 * 0.252 = 284.
      EXPECT_NEAR(SampleOf(plain.data(), 1), 64 + 876 * (128.0 / 255.0), 1.01);
      EXPECT_NEAR(SampleOf(gamma.data(), 1), 64 + 876 * std::pow(128.0 / 255.0, 2.0), 1.01);
    }
    // 96 bytes are six pixels of the widest format, r4fl at 16 bytes each; the narrower formats
    // use only the beginning.
    const std::vector<uint8_t> yuv = ulvtest::RandomBytes(96, 4);
    struct Named {
      UlvRowConversion f;
      const char* message;  // null: silent
    };
    // Unsupported gamma is ignored, not refused: the output must equal the uncorrected one. The
    // vector forms report it under their own names, the scalar 2vuy form uses a different text,
    // and the other three scalar forms are silent.
    for (const Named& n :
         {Named{t.dsp->TwovuyTov210, "TwovuyTov210: Gamma correction requested where not supported"},
          Named{t.dsp->r408Tov210, "r408Tov210: Gamma correction requested where not supported"},
          Named{t.dsp->v408Tov210, "v408Tov210: Gamma correction requested where not supported"},
          Named{t.dsp->r4flTov210, "r4flTov210: Gamma correction requested where not supported"},
          Named{t.dsp->TwovuyTov210_scalar, "v210Encode: gamma conversion requested where not supported"},
          Named{t.dsp->r408Tov210_scalar, nullptr}, Named{t.dsp->v408Tov210_scalar, nullptr},
          Named{t.dsp->r4flTov210_scalar, nullptr}}) {
      std::vector<uint8_t> plain(16), gamma(16);
      n.f(yuv.data(), plain.data(), 96, 16, 1, 0, 6, 1.0, 0);
      const std::string err = Stderr([&] { n.f(yuv.data(), gamma.data(), 96, 16, 1, 0, 6, 1.8, 0); });
      EXPECT_EQ(plain, gamma);
      if (n.message) {
        EXPECT_NE(err.find(n.message), std::string::npos) << err;
      } else {
        EXPECT_EQ(err, "");
      }
    }
  }
}

TEST(UlvEncode, RowsWriteWholeGroupsOnly) {
  for (const Tables& t : kTables) {
    for (int32_t width : {1, 48}) {
      // The two extra bytes complete the pixel pair of width 1: 2vuy keeps Cr in the pair's third
      // byte, beyond the two bytes of a single pixel.
      const std::vector<uint8_t> src = ulvtest::RandomBytes(size_t(width) * 2 + 2, 5);
      std::vector<uint8_t> out(256, 0xEE);
      ASSERT_EQ(t.dsp->TwovuyTov210(src.data(), out.data(), int32_t(src.size()), 128, 1, 0, width, 1.0, 0),
                kUlvDone);
      // One pixel still fills a group of 16 bytes, and 48 pixels fill 8 groups, 128 bytes. The
      // stride passed is 128 in both cases, so for width 1 the rest of the row must keep its 0xEE.
      const size_t written = width == 1 ? 16 : 128;
      for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << width << " byte " << i;
      // The last byte written is the top byte of a word whose two highest bits are clear, so it is
      // at most 0x3F and can never equal 0xEE by chance.
      EXPECT_NE(out[written - 1], 0xEE);
    }
  }
}

TEST(UlvEncode, VectorFormsCheckStridesBeforeWriting) {
  // f points to a member of UlvDsp, so one entry serves for both tables. bytesPerPixel gives the
  // smallest source stride for a width.
  struct Source {
    UlvRowConversion UlvDsp::*f;
    const char* name;
    int32_t bytesPerPixel;
  };
  const Source sources[] = {{&UlvDsp::TwovuyTov210, "TwovuyTov210", 2},
                            {&UlvDsp::r408Tov210, "r408Tov210", 4},
                            {&UlvDsp::v408Tov210, "v408Tov210", 4},
                            {&UlvDsp::r4flTov210, "r4flTov210", 16},
                            {&UlvDsp::NormalARGBTov210, "NormalARGBTov210", 4},
                            {&UlvDsp::B64ATov210, "B64ATov210", 8}};
  const std::vector<uint8_t> src = ulvtest::RandomBytes(16 * 12 * 2, 6);
  for (const Tables& t : kTables) {
    for (const Source& s : sources) {
      // One byte less than a row needs, for example 23 for 12 pixels of 2vuy. The destination
      // needs two groups, 32 bytes, and is tried with 31 further down.
      const int32_t width = 12, short1 = s.bytesPerPixel * width - 1;
      std::vector<uint8_t> out(64, 0xEE);
      int32_t status = 0;
      std::string err =
          Stderr([&] { status = (t.dsp->*s.f)(src.data(), out.data(), short1, 32, 2, 0, width, 1.0, 0); });
      EXPECT_EQ(status, kUlvRefused) << s.name;
      EXPECT_NE(err.find(std::string(s.name) + ": Source row byte stride (" + std::to_string(short1) +
                         ") too small for source width (12)\n"),
                std::string::npos)
          << err;
      err = Stderr([&] {
        status = (t.dsp->*s.f)(src.data(), out.data(), s.bytesPerPixel * width, 31, 2, 0, width, 1.0, 0);
      });
      EXPECT_EQ(status, kUlvRefused);
      EXPECT_NE(err.find(std::string(s.name) +
                         ": Destination row byte stride (31) too small for source width (12)\n"),
                std::string::npos)
          << err;
      // Covers both calls: the strides are checked before the first row, so a refusal leaves the
      // output untouched.
      EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
    }
  }
}

TEST(UlvEncode, V210CopyMovesWholeRowsAndRefusesWiderDestinations) {
  const std::vector<uint8_t> src = ulvtest::RandomBytes(3 * 128, 7);
  for (const Tables& t : kTables) {
    std::vector<uint8_t> out(3 * 128);
    // 20 pixels need only 4 groups, 64 bytes, but the copy works on the full stride of 128.
    ASSERT_EQ(t.dsp->v210Tov210(src.data(), out.data(), 128, 128, 3, 0, 20, 1.0, 0), kUlvDone);
    EXPECT_EQ(out, src);  // every byte, including those past the last group
    // A destination stride of 256 would ask for more bytes than a source row of 128 has, so the
    // conversion is refused and writes nothing.
    std::vector<uint8_t> wide(3 * 256, 0xEE);
    const std::string err = Stderr([&] {
      EXPECT_EQ(t.dsp->v210Tov210(src.data(), wide.data(), 128, 256, 3, 0, 20, 1.0, 0), kUlvRefused);
    });
    EXPECT_EQ(wide, std::vector<uint8_t>(3 * 256, 0xEE));
    EXPECT_NE(err.find("v210Encode -- destRowBytes > srcRowBytes. Not encoding data.\n"), std::string::npos);
  }
}

// The last group of an odd width: zero filler pixels in the vector forms;
// the 8-bit RGB scalar form repeats the row's last pixel.
TEST(UlvEncode, FillerPixelsOfTheLastGroup) {
  for (const Tables& t : kTables) {
    // Four white pixels leave positions 4 and 5 of the group to be filled. Sample 9 is the luma of
    // pixel 4 and sample 8 its Cb.
    std::vector<uint8_t> argb;
    for (int i = 0; i < 4; ++i) argb.insert(argb.end(), {255, 255, 255, 255});
    std::vector<uint8_t> a(16), b(16);
    ASSERT_EQ(t.dsp->NormalARGBTov210(argb.data(), a.data(), 16, 16, 1, 0, 4, 1.0, 0), kUlvDone);
    ASSERT_EQ(t.dsp->ARGBTov210_scalar(argb.data(), b.data(), 16, 16, 1, 0, 4, 1.0, 0), kUlvDone);
    EXPECT_EQ(SampleOf(a.data(), 9), 64);  // pixel 4: black
    EXPECT_EQ(SampleOf(a.data(), 8), 512);
    // White is 64 + 876 = 940; a result one lower is accepted for the truncating arithmetic.
    EXPECT_GE(SampleOf(b.data(), 9), 939);  // pixel 4 repeats white
    const std::vector<uint8_t> yuv(8, 200);
    ASSERT_EQ(t.dsp->TwovuyTov210(yuv.data(), a.data(), 8, 16, 1, 0, 4, 1.0, 0), kUlvDone);
    // A real 200 would give 800. A zero filler byte becomes 4, the lowest code, and not the 64
    // that black gets from an RGB source.
    EXPECT_EQ(SampleOf(a.data(), 9), 4);
    const std::vector<uint8_t> r408(16, 0);
    ASSERT_EQ(t.dsp->r408Tov210(r408.data(), a.data(), 16, 16, 1, 0, 4, 1.0, 0), kUlvDone);
    // For r408 a zero luma gains the offset, (0 + 16) * 4 = 64, while a zero chroma is only raised
    // to the lower limit of 4.
    EXPECT_EQ(SampleOf(a.data(), 9), 64);
    EXPECT_EQ(SampleOf(a.data(), 8), 4);
  }
}

TEST(UlvEncode, VectorAndScalarFormsAgree) {
  // Less than a group, exactly one group, partly filled last groups, odd widths and longer rows,
  // so that both the main loop and the handling of the remainder are compared.
  for (int32_t width : {2, 6, 10, 13, 64, 101}) {
    for (const Tables& t : kTables) {
      struct Pair {
        UlvRowConversion vector, scalar;
        int32_t bytesPerPixel;
        bool evenOnly;
      };
      // Only formats whose two forms agree bit for bit are paired. r4fl rounds differently in its
      // two forms, and the 8-bit RGB forms differ in rounding and in their filler pixels.
      for (const Pair& p : {Pair{t.dsp->r408Tov210, t.dsp->r408Tov210_scalar, 4, false},
                            Pair{t.dsp->v408Tov210, t.dsp->v408Tov210_scalar, 4, false},
                            Pair{t.dsp->TwovuyTov210, t.dsp->TwovuyTov210_scalar, 2, false}}) {
        // One pixel more than the width. This makes the stride differ from the row length, and for
        // 2vuy it completes the last pair: width 13 reads 28 bytes, which is 2 * 14.
        const int32_t srb = p.bytesPerPixel * (width + 1);
        const std::vector<uint8_t> src = ulvtest::RandomBytes(size_t(srb) * 3, uint32_t(width));
        const int32_t drb = (width + 5) / 6 * 16;
        std::vector<uint8_t> a(size_t(drb) * 3), b(size_t(drb) * 3);
        ASSERT_EQ(p.vector(src.data(), a.data(), srb, drb, 3, 0, width, 1.0, 0), kUlvDone);
        ASSERT_EQ(p.scalar(src.data(), b.data(), srb, drb, 3, 0, width, 1.0, 0), kUlvDone);
        EXPECT_EQ(a, b) << t.name << " width " << width;
      }
    }
  }
}

// 2vuy -> v210 -> 2vuy gives every code 1..254 back, through the decoder
// and through the compressor's v210 conversion.
TEST(UlvEncode, TwovuyThroughV210IsTheIdentityForCodes1Through254) {
  const int32_t width = 254 * 2;  // every code in every sample position across the rows
  std::vector<uint8_t> src(size_t(width) * 2 * 4);
  // Values run from 1 to 254, since 0 and 255 are clamped and would not come back. A row is 1016
  // bytes. In one sample position the value moves by 28 a step, which reaches only the codes of
  // one parity; i / 1016 adds the row number and so supplies the other parity in the next row.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(1 + (i * 7 + i / 1016) % 254);
  for (const Tables& t : kTables) {
    // Rows are padded to whole units of 48 pixels: 508 pixels need 11 units, 1408 bytes.
    const int32_t drb = (width + 47) / 48 * 128;
    std::vector<uint8_t> v210(size_t(drb) * 4);
    ASSERT_EQ(t.dsp->TwovuyTov210(src.data(), v210.data(), width * 2, drb, 4, 0, width, 1.0, 0), kUlvDone);
    std::vector<uint8_t> back(src.size()), again(src.size());
    // The decoder routine takes its arguments in another order, each pointer followed by its
    // stride and the width before the height. v210To2vuyEncode below has the signature of the
    // other row conversions.
    ASSERT_EQ(t.dsp->v210To2vuy_scalar(v210.data(), drb, back.data(), width * 2, width, 4), kUlvDone);
    ASSERT_EQ(t.dsp->v210To2vuyEncode(v210.data(), again.data(), drb, width * 2, 4, 0, width, 1.0, 0),
              kUlvDone);
    EXPECT_EQ(back, src) << t.name;
    EXPECT_EQ(again, src) << t.name;
  }
}

TEST(UlvEncode, OddWidthsReadNothingPastARow) {
  for (int32_t width : {1, 3, 5, 7, 11, 13}) {
    for (const Tables& t : kTables) {
      struct Source {
        UlvRowConversion f;
        int32_t bytes;  // read of a row
      };
      // 2vuy shares chroma between two pixels, so an odd width still reads its last pair whole:
      // width 5 reads 3 * 4 = 12 bytes, not 10. The other formats read exactly their pixels.
      const int32_t pairBytes = (width + 1) / 2 * 4;
      for (const Source& s :
           {Source{t.dsp->TwovuyTov210, pairBytes}, Source{t.dsp->TwovuyTov210_scalar, pairBytes},
            Source{t.dsp->r408Tov210, 4 * width}, Source{t.dsp->r408Tov210_scalar, 4 * width},
            Source{t.dsp->v408Tov210, 4 * width}, Source{t.dsp->v408Tov210_scalar, 4 * width},
            Source{t.dsp->r4flTov210, 16 * width}, Source{t.dsp->r4flTov210_scalar, 16 * width},
            Source{t.dsp->NormalARGBTov210, 4 * width}, Source{t.dsp->ARGBTov210_scalar, 4 * width},
            Source{t.dsp->B64ATov210, 8 * width}, Source{t.dsp->B64ATov210_scalar, 8 * width}}) {
        // The source is exactly as long as the bytes a row may use, so a vector form that loads a
        // full register for its last pixels would reach beyond the end.
        ulvtest::EndGuarded src(size_t(s.bytes));
        std::memset(src.data(), 0x40, src.size());
        // The destination is just as tight: whole groups and nothing more, 32 bytes for width 7.
        ulvtest::EndGuarded dst(size_t((width + 5) / 6) * 16);
        EXPECT_EQ(s.f(src.data(), dst.data(), s.bytes, int32_t(dst.size()), 1, 0, width, 1.0, 0), kUlvDone);
      }
    }
  }
}

}  // namespace
