// The conversions to 2vuy: the colour fixtures of both standards, the
// clamping to 1..254, the destination strides of an odd width, gamma on
// formats that do not take it, the 2vuy copy and v210, and the forms that
// compute the same values.
#include <cmath>

#include "UlvTestSupport.h"

namespace {

using ulvtest::Machine;
using ulvtest::Reference;
using ulvtest::Stderr;

struct Tables {
  const char* name;
  const UlvDsp* dsp;
};
// The pointers are to function-local statics, built on first call and alive until exit, so this
// table doesn't depend on initialization order. Tests that loop over it hold both tables to the
// same expectations.
const Tables kTables[] = {{"reference", &Reference()}, {"machine", &Machine()}};

// One pair of ARGB pixels to 2vuy.
std::vector<uint8_t> ArgbPair(UlvRowConversion f, const uint8_t p[3], const uint8_t q[3], int32_t bt709,
                              double gamma = 1.0) {
  // Bytes run alpha, red, green, blue, with alpha fixed at 255.
  const uint8_t src[8] = {255, p[0], p[1], p[2], 255, q[0], q[1], q[2]};
  std::vector<uint8_t> dst(4, 0xEE);
  // After the pointers come the source stride, destination stride, row count, a zero, and the
  // width in pixels. Two pixels take 8 source bytes and give one 4-byte pair.
  EXPECT_EQ(f(src, dst.data(), 8, 4, 1, 0, 2, gamma, bt709), kUlvDone);
  return dst;
}

TEST(UlvTo2vuy, ColourFixturesOfBothStandardsInBothForms) {
  struct Row {
    uint8_t rgb[3];
    int32_t bt709;
    uint8_t y, cb, cr;
  };
  // The codes follow from offset plus one half, then truncation. Red in BT.601: 16.5 + 65.481
  // gives 81, 128.5 - 37.797 gives 90, 128.5 + 112 gives 240. Green in BT.709: 16.5 + 156.629
  // gives 173.
  const Row rows[] = {
      {{0, 0, 0}, 0, 16, 128, 128},        {{0, 0, 0}, 1, 16, 128, 128},  {{255, 255, 255}, 0, 235, 128, 128},
      {{255, 255, 255}, 1, 235, 128, 128}, {{255, 0, 0}, 0, 81, 90, 240}, {{255, 0, 0}, 1, 63, 102, 240},
      {{0, 255, 0}, 0, 145, 54, 34},       {{0, 255, 0}, 1, 173, 42, 26},
  };
  for (const Tables& t : kTables) {
    for (UlvRowConversion f : {t.dsp->NormalARGBTo2vuy, t.dsp->ARGBTo2vuy_scalar}) {
      for (const Row& r : rows) {
        const std::vector<uint8_t> out = ArgbPair(f, r.rgb, r.rgb, r.bt709);
        // A 2vuy pair is stored Cb, Y, Cr, Y. Both pixels are equal here, so the fixture can't
        // tell which of them supplied the chroma; the next test does that.
        EXPECT_EQ(out, (std::vector<uint8_t>{r.cb, r.y, r.cr, r.y}))
            << t.name << " rgb " << int(r.rgb[0]) << "," << int(r.rgb[1]) << "," << int(r.rgb[2]) << " bt709 "
            << r.bt709;
      }
    }
  }
}

TEST(UlvTo2vuy, PairChromaIsTheEvenPixelsOnly) {
  const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
  for (const Tables& t : kTables) {
    const std::vector<uint8_t> out = ArgbPair(t.dsp->NormalARGBTo2vuy, red, green, 0);
    // Chroma 90 and 240 is that of red, the first pixel, while each pixel keeps its own luma.
    // Averaging with green (54, 34) would give 72 and 137 instead.
    EXPECT_EQ(out, (std::vector<uint8_t>{90, 81, 240, 145})) << t.name;
  }
}

TEST(UlvTo2vuy, YCbCrSourcesAreClampedTo1Through254) {
  struct Row {
    const char* name;
    bool r408;
    uint8_t y, cb, cr;  // of both pixels
    uint8_t outY, outCb, outCr;
  };
  // r408 luma is stored without its offset, so 16 is added before the clamp: 100 gives 116, and
  // 240 gives 256, held to 254. v408 luma already carries the offset and is only clamped, so 0
  // gives 1. The last row shows that 1 and 254 themselves pass unchanged.
  const Row rows[] = {
      {"r408 luma 240", true, 240, 128, 128, 254, 128, 128},
      {"r408 luma 0", true, 0, 128, 128, 16, 128, 128},
      {"r408 chroma 0, 255", true, 100, 0, 255, 116, 1, 254},
      {"v408 luma 0", false, 0, 128, 128, 1, 128, 128},
      {"v408 chroma 255, 0", false, 50, 255, 0, 50, 254, 1},
      {"v408 luma 255", false, 255, 1, 254, 254, 1, 254},
  };
  for (const Tables& t : kTables) {
    for (const Row& r : rows) {
      // r408 is laid out alpha, Y, Cb, Cr and v408 Cb, Y, Cr, alpha. Luma is byte 1 in both; the
      // other components change places.
      const uint8_t px[4] = {uint8_t(r.r408 ? 255 : r.cb), r.y, uint8_t(r.r408 ? r.cb : r.cr),
                             uint8_t(r.r408 ? r.cr : 255)};
      uint8_t src[8];
      std::memcpy(src, px, 4);
      std::memcpy(src + 4, px, 4);
      for (UlvRowConversion f :
           r.r408 ? std::vector<UlvRowConversion>{t.dsp->r408To2vuy, t.dsp->r408To2vuy_scalar}
                  : std::vector<UlvRowConversion>{t.dsp->v408To2vuy, t.dsp->v408To2vuy_scalar}) {
        uint8_t dst[4];
        ASSERT_EQ(f(src, dst, 8, 4, 1, 0, 2, 1.0, 0), kUlvDone);
        EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4),
                  (std::vector<uint8_t>{r.outCb, r.outY, r.outCr, r.outY}))
            << t.name << " " << r.name;
      }
    }
  }
}

// Width 5: the third pair is stored only when the destination row holds all
// of it; a row too short for two pairs is refused with the stride message.
TEST(UlvTo2vuy, WidthFiveAgainstDestinationRowBytes) {
  struct Source {
    const char* name;
    UlvRowConversion UlvDsp::*vector;
    UlvRowConversion UlvDsp::*scalar;
    // The sixth pixel doesn't exist and counts as all zero bytes: black gives luma 16 in ARGB,
    // r408 adds 16 to 0, and v408 clamps 0 to 1.
    uint8_t secondLuma;  // of the last pair, from a zero pixel
  };
  const Source sources[] = {
      {"NormalARGBTo2vuy", &UlvDsp::NormalARGBTo2vuy, &UlvDsp::ARGBTo2vuy_scalar, 16},
      {"r408To2vuy", &UlvDsp::r408To2vuy, &UlvDsp::r408To2vuy_scalar, 16},
      {"v408To2vuy", &UlvDsp::v408To2vuy, &UlvDsp::v408To2vuy_scalar, 1},
  };
  struct Case {
    int32_t rowBytes;
    int32_t status;
    int pairsStored;
    bool message;
  };
  // Five pixels make three pairs, 12 bytes. A row of 10 has room for two pairs and leaves its last
  // 2 bytes alone; 8 is the smallest row accepted, as 7 can't hold the two complete pairs.
  const Case cases[] = {
      {12, kUlvDone, 3, false}, {10, kUlvDone, 2, false}, {8, kUlvDone, 2, false}, {7, kUlvRefused, 0, true}};
  const std::vector<uint8_t> src = ulvtest::RandomBytes(20, 5);
  for (const Tables& t : kTables) {
    for (const Source& s : sources) {
      for (const Case& c : cases) {
        // The sources hold pointers to members, so one list of names serves both tables; the
        // function is looked up in t.dsp here.
        for (UlvRowConversion f : {t.dsp->*s.vector, t.dsp->*s.scalar}) {
          std::vector<uint8_t> dst(16, 0xEE);
          int32_t status = -99;
          const std::string err =
              Stderr([&] { status = f(src.data(), dst.data(), 20, c.rowBytes, 1, 0, 5, 1.0, 0); });
          EXPECT_EQ(status, c.status) << t.name << " " << s.name << " " << c.rowBytes;
          // The buffer is longer than any of the rows, so this catches both a partial third pair
          // and a write past the row.
          for (int i = 0; i < 16; ++i) {
            if (i >= 4 * c.pairsStored) {
              EXPECT_EQ(dst[size_t(i)], 0xEE) << s.name << " " << c.rowBytes << " byte " << i;
            }
          }
          if (c.pairsStored == 3) {
            // The third pair starts at byte 8, which puts its second luma at byte 11.
            EXPECT_EQ(dst[11], s.secondLuma) << s.name;
          }
          // Compared as a bool in both directions: the message has to appear for 7 and has to be
          // absent for the strides that succeed.
          EXPECT_EQ(
              err.find("Destination row byte stride (7) too small for source width (5)") != std::string::npos,
              c.message)
              << err;
        }
      }
    }
  }
}

TEST(UlvTo2vuy, SourceStrideTooSmallIsRefusedBeforeAnythingIsWritten) {
  const std::vector<uint8_t> src = ulvtest::RandomBytes(64, 6);
  for (const Tables& t : kTables) {
    for (UlvRowConversion f : {t.dsp->NormalARGBTo2vuy, t.dsp->r408To2vuy, t.dsp->v408To2vuy}) {
      std::vector<uint8_t> dst(32, 0xEE);
      int32_t status = 0;
      // Four pixels need 16 source bytes and 15 is one short, while the destination stride of 8 is
      // exactly enough, so only the source check can refuse.
      const std::string err = Stderr([&] { status = f(src.data(), dst.data(), 15, 8, 2, 0, 4, 1.0, 0); });
      EXPECT_EQ(status, kUlvRefused);
      EXPECT_NE(err.find("Source row byte stride (15) too small for source width (4)"), std::string::npos)
          << err;
      EXPECT_EQ(dst, std::vector<uint8_t>(32, 0xEE));
    }
  }
}

TEST(UlvTo2vuy, GammaOnlyWhereTheFormatTakesIt) {
  const std::vector<uint8_t> src = ulvtest::RandomBytes(8 * 4, 7);
  for (const Tables& t : kTables) {
    // r408 and v408: any exponent only adds the message.
    struct Named {
      UlvRowConversion f;
      const char* message;
    };
    // The vector forms put their own name in the message. The two scalar forms share one text,
    // which says "conversion" where the others say "correction".
    for (const Named& n :
         {Named{t.dsp->r408To2vuy, "r408To2vuy: Gamma correction requested where not supported"},
          Named{t.dsp->v408To2vuy, "v408To2vuy: Gamma correction requested where not supported"},
          Named{t.dsp->r408To2vuy_scalar, "2vuyencode: Gamma conversion requested where not supported"},
          Named{t.dsp->v408To2vuy_scalar, "2vuyencode: Gamma conversion requested where not supported"}}) {
      std::vector<uint8_t> plain(16), gamma(16);
      n.f(src.data(), plain.data(), 32, 16, 1, 0, 8, 1.0, 0);
      const std::string err = Stderr([&] { n.f(src.data(), gamma.data(), 32, 16, 1, 0, 8, 2.2, 0); });
      // The exponent must not touch the pixels: 2.2 gives the same bytes as 1.0.
      EXPECT_EQ(plain, gamma);
      EXPECT_NE(err.find(n.message), std::string::npos) << err;
    }
    // ARGB: 1.0 is no gamma; another exponent maps each component through
    // 255 (c / 255)^g first.
    const uint8_t grey[3] = {128, 128, 128};
    const std::vector<uint8_t> none = ArgbPair(t.dsp->NormalARGBTo2vuy, grey, grey, 0, 1.0);
    EXPECT_EQ(none[1], 126);  // 16.5 + 128 * 0.8588 = 126.4
    const std::vector<uint8_t> squared = ArgbPair(t.dsp->NormalARGBTo2vuy, grey, grey, 0, 2.0);
    const double c = 255.0 * std::pow(128 / 255.0, 2.0);
    // For grey the luma weights add up to 219 / 255, so only the curve matters: c = 128 * 128 /
    // 255 = 64.25, and 16.5 + 55.18 truncates to 71, against 126 without gamma.
    EXPECT_EQ(squared[1], int(16.5 + c * 219.0 / 255.0));
    EXPECT_EQ(ArgbPair(t.dsp->ARGBTo2vuy_scalar, grey, grey, 0, 2.0)[1], int(16.5 + c * 219.0 / 255.0));
  }
}

TEST(UlvTo2vuy, TwovuyCopyMovesDestinationRowBytesAndRefusesWiderRows) {
  const std::vector<uint8_t> src = ulvtest::RandomBytes(3 * 24, 8);
  for (const Tables& t : kTables) {
    std::vector<uint8_t> dst(3 * 20, 0xEE);
    // The source stride is 24 and the destination stride 20, so each row copies 20 bytes and skips
    // the last 4 of its source row. The check below steps the two sides by their own strides.
    ASSERT_EQ(t.dsp->TwovuyTo2vuy(src.data(), dst.data(), 24, 20, 3, 0, 10, 1.0, 0), kUlvDone);
    for (int r = 0; r < 3; ++r)
      EXPECT_TRUE(std::equal(dst.begin() + 20 * r, dst.begin() + 20 * r + 20, src.begin() + 24 * r));
    // Bytes 0 and 255 pass through unclamped.
    const uint8_t extremes[4] = {0, 255, 0, 255};
    uint8_t out[4];
    t.dsp->TwovuyTo2vuy(extremes, out, 4, 4, 1, 0, 2, 1.0, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(extremes, extremes + 4));

    std::vector<uint8_t> untouched(3 * 28, 0xEE);
    int32_t status = 0;
    // Width 14 fills the 28-byte destination row, but a source row has only 24; copying by
    // destination stride would run on into the next row.
    const std::string err =
        Stderr([&] { status = t.dsp->TwovuyTo2vuy(src.data(), untouched.data(), 24, 28, 3, 0, 14, 1.0, 0); });
    EXPECT_EQ(status, kUlvRefused);
    EXPECT_EQ(untouched, std::vector<uint8_t>(3 * 28, 0xEE));
    EXPECT_NE(err.find("2vuyEncode -- destRowBytes > srcRowBytes. Not encoding data.\n"), std::string::npos);
  }
}

TEST(UlvTo2vuy, V210TakesTheUpperEightBitsOfPairsWithinTheWidth) {
  // Codes 0, 3, 4, 1023, 1020, 512, ... of one group, then a second group.
  const std::vector<uint16_t> a = {0, 3, 4, 1023, 1020, 512, 7, 1019, 64, 940, 600, 255};
  const std::vector<uint16_t> b = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 16, 8};
  std::vector<uint8_t> src = ulvtest::GroupBytes(a);
  const std::vector<uint8_t> second = ulvtest::GroupBytes(b);
  src.insert(src.end(), second.begin(), second.end());
  for (const Tables& t : kTables) {
    // Width 12 uses both groups in full. Widths 8 and 7 both come to four pairs, 16 bytes: all of
    // the first group and four samples of the second.
    for (int32_t width : {12, 8, 7}) {
      const int32_t pairs = (width + 1) / 2;
      std::vector<uint8_t> dst(24, 0xEE);
      ASSERT_EQ(t.dsp->v210To2vuyEncode(src.data(), dst.data(), 32, 24, 1, 0, width, 1.0, 0), kUlvDone);
      for (int i = 0; i < 24; ++i) {
        const uint16_t v = i < 12 ? a[size_t(i)] : b[size_t(i - 12)];
        // v210 word order and 2vuy byte order are the same, so byte i comes from sample i.
        // Dropping two bits and clamping takes 3 to 1, 1019 to 254, 1023 to 254 and 600 to 150.
        // Bytes after the last pair keep the fill.
        const int expected = i < 4 * pairs ? std::min(std::max(v >> 2, 1), 254) : 0xEE;
        EXPECT_EQ(dst[size_t(i)], expected) << t.name << " width " << width << " byte " << i;
      }
    }
    uint8_t dst[24];
    std::string err = Stderr([&] {
      // Source and destination are the same buffer here, which is refused rather than converted in
      // place.
      EXPECT_EQ(t.dsp->v210To2vuyEncode(src.data(), src.data(), 32, 24, 1, 0, 12, 1.0, 0), kUlvRefused);
    });
    EXPECT_NE(err.find("v210Decode - baseAddr must not be same as srcAddr. Skipping Decompress.\n"),
              std::string::npos);
    err = Stderr(
        [&] { EXPECT_EQ(t.dsp->v210To2vuyEncode(src.data(), dst, 24, 24, 1, 0, 12, 1.0, 0), kUlvRefused); });
    EXPECT_NE(err.find("v210Decode -- srcRowBytes must be a multiple of 16! Skipping Decompress.\n"),
              std::string::npos);
  }
}

// The r408 and v408 forms compute the same values; the ARGB forms use two
// roundings of the matrix and may differ by one code.
TEST(UlvTo2vuy, VectorAndScalarFormsAgree) {
  for (int32_t width : {1, 2, 5, 8, 17, 64}) {
    const std::vector<uint8_t> src = ulvtest::RandomBytes(size_t(width) * 4 * 3, uint32_t(width));
    // Four bytes per pair, with an odd last pixel given a whole pair: width 17 makes 9 pairs, 36
    // bytes. This leaves no slack in the destination, so the whole buffer can be compared.
    const int32_t rowBytes = 2 * ((width + 1) / 2) * 2;
    for (const Tables& t : kTables) {
      struct Pair {
        UlvRowConversion vector, scalar;
        int tolerance;
      };
      for (const Pair& p : {Pair{t.dsp->r408To2vuy, t.dsp->r408To2vuy_scalar, 0},
                            Pair{t.dsp->v408To2vuy, t.dsp->v408To2vuy_scalar, 0},
                            Pair{t.dsp->NormalARGBTo2vuy, t.dsp->ARGBTo2vuy_scalar, 1}}) {
        // r408 and v408 run with both flag values too, and their two forms must match exactly
        // under each.
        for (int32_t bt709 : {0, 1}) {
          std::vector<uint8_t> a(size_t(rowBytes) * 3), b(size_t(rowBytes) * 3);
          ASSERT_EQ(p.vector(src.data(), a.data(), width * 4, rowBytes, 3, 0, width, 1.0, bt709), kUlvDone);
          ASSERT_EQ(p.scalar(src.data(), b.data(), width * 4, rowBytes, 3, 0, width, 1.0, bt709), kUlvDone);
          for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_LE(std::abs(int(a[i]) - int(b[i])), p.tolerance) << i;
          }
        }
      }
    }
  }
}

// Odd widths read nothing past the last pixel of a row: the source ends at an
// inaccessible page.
TEST(UlvTo2vuy, OddWidthsReadNothingPastARow) {
  for (int32_t width : {1, 3, 5, 7, 13}) {
    for (const Tables& t : kTables) {
      // The buffer ends with the last pixel, so fetching the missing partner of an odd width
      // faults and ends the run instead of failing an expectation. A single row is used because
      // only the end of the buffer is guarded.
      ulvtest::EndGuarded src(size_t(width) * 4);
      const std::vector<uint8_t> bytes = ulvtest::RandomBytes(src.size(), 9);
      std::memcpy(src.data(), bytes.data(), bytes.size());
      std::vector<uint8_t> dst(size_t(width + 1) * 2);
      for (UlvRowConversion f : {t.dsp->r408To2vuy, t.dsp->r408To2vuy_scalar, t.dsp->v408To2vuy,
                                 t.dsp->v408To2vuy_scalar, t.dsp->NormalARGBTo2vuy, t.dsp->ARGBTo2vuy_scalar})
        EXPECT_EQ(f(src.data(), dst.data(), width * 4, int32_t(dst.size()), 1, 0, width, 1.0, 0), kUlvDone);
      // v210 is read in 16-byte groups of six pixels, so the row is rounded up: width 7 takes two
      // groups, 32 bytes. Reading the unused rest of the last group is allowed; reading past it
      // faults.
      ulvtest::EndGuarded v210(size_t((width + 5) / 6) * 16);
      std::memset(v210.data(), 0x55, v210.size());
      EXPECT_EQ(t.dsp->v210To2vuyEncode(v210.data(), dst.data(), 16 * ((width + 5) / 6), int32_t(dst.size()),
                                        1, 0, width, 1.0, 0),
                kUlvDone);
    }
  }
}

}  // namespace
