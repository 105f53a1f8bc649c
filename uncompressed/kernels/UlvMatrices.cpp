// The colour-matrix set and its dump.
#include "uncompressed/kernels/UlvMatrices.h"

#include <initializer_list>

namespace {

// The accumulation relies on UlvMatrix3 starting with all elements zero. Applied to a column
// vector, the product performs b first and then a, so the argument order matters.
UlvMatrix3 Multiply(const UlvMatrix3& a, const UlvMatrix3& b) {
  UlvMatrix3 p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) p.m[r][c] += a.m[r][k] * b.m[k][c];
  return p;
}

// The heading goes through fputs, so a percent sign in it is not interpreted; rowFormat must
// consume exactly three doubles.
void PrintMatrix(std::FILE* out, const char* heading, const UlvMatrix3& m, const char* rowFormat) {
  std::fputs(heading, out);
  for (const auto& row : m.m) std::fprintf(out, rowFormat, row[0], row[1], row[2]);
}

constexpr double kKr601 = 0.299, kKb601 = 0.114;
constexpr double kKr709 = 0.2126, kKb709 = 0.0722;

}  // namespace

// Neither weight may be 1, nor may their sum, because 1 - kr, 1 - kb and kg all serve as divisors.
// For BT.601 kg is 0.587.
UlvStandardMatrices UlvMatricesFor(double kr, double kb) {
  const double kg = 1.0 - kr - kb;
  UlvStandardMatrices s;
  // Y = Kr R + Kg G + Kb B; Cb = (B - Y) / (2 (1 - Kb)); Cr = (R - Y) / (2 (1 - Kr)).
  const double cbScale = 1.0 / (2.0 * (1.0 - kb)), crScale = 1.0 / (2.0 * (1.0 - kr));
  // Each chroma row sums to zero, so greys carry no chroma, and its largest weight is 0.5, which
  // keeps Cb and Cr within -0.5..0.5. For BT.601 the red weight of Cb is -0.299 / 1.772 =
  // -0.168736.
  s.forward = UlvMatrix3{{{kr, kg, kb},
                          {-kr * cbScale, -kg * cbScale, (1.0 - kb) * cbScale},
                          {(1.0 - kr) * crScale, -kg * crScale, -kb * crScale}}};
  // R = Y + 2 (1 - Kr) Cr; B = Y + 2 (1 - Kb) Cb; G from Y = Kr R + Kg G + Kb B.
  const double rFromCr = 2.0 * (1.0 - kr), bFromCb = 2.0 * (1.0 - kb);
  s.inverse =
      UlvMatrix3{{{1.0, 0.0, rFromCr}, {1.0, -kb * bFromCb / kg, -kr * rFromCr / kg}, {1.0, bFromCb, 0.0}}};
  // With the identity taken off, only the rounding error of the round trip remains.
  s.residue = Multiply(s.inverse, s.forward);
  for (int i = 0; i < 3; ++i) s.residue.m[i][i] -= 1.0;
  // Codes are the outputs here, so whole rows are scaled: BT.601 red luma becomes 0.299 * 219 =
  // 65.481.
  for (int c = 0; c < 3; ++c) {
    s.forward8.m[0][c] = s.forward.m[0][c] * 219.0;
    s.forward8.m[1][c] = s.forward.m[1][c] * 224.0;
    s.forward8.m[2][c] = s.forward.m[2][c] * 224.0;
  }
  // Codes are the inputs here, so columns are divided instead: red from Cr in BT.601 is 1.402 /
  // 896 = 0.001564732.
  for (int r = 0; r < 3; ++r) {
    s.inverse10.m[r][0] = s.inverse.m[r][0] / 876.0;
    s.inverse10.m[r][1] = s.inverse.m[r][1] / 896.0;
    s.inverse10.m[r][2] = s.inverse.m[r][2] / 896.0;
  }
  return s;
}

UlvMatrix3 UlvMatrix709To601() {
  // The BT.601 forward matrix after the BT.709 inverse, on normalised values;
  // 8-bit codes scale luma by 219 and chroma by 224.
  const UlvMatrix3 m =
      Multiply(UlvMatricesFor(kKr601, kKb601).forward, UlvMatricesFor(kKr709, kKb709).inverse);
  const double scale[3] = {219.0, 224.0, 224.0};
  UlvMatrix3 codes;
  // Dividing by scale[c] normalises the input code and multiplying by scale[r] makes the output
  // code. Y from Cb is 0.101579 * 219 / 224 = 0.099312, the first entry of kUlv709To601.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) codes.m[r][c] = m.m[r][c] * scale[r] / scale[c];
  return codes;
}

void UlvPrintMatrixSet(std::FILE* out) {
  const char* const value = "    %12.6f  %12.6f  %12.6f\n\n";
  // The residue is near double rounding error, which a fixed six-decimal format would print as
  // zero.
  const char* const residue = "    %12.6g  %12.6g  %12.6g\n\n";
  struct Standard {
    const char* name;
    double kr, kb;
  };
  // The matrices are recomputed from the weights, so edits to the single-precision constants below
  // do not show in this dump.
  for (const Standard& s : {Standard{"601", kKr601, kKb601}, Standard{"709", kKr709, kKb709}}) {
    const UlvStandardMatrices m = UlvMatricesFor(s.kr, s.kb);
    char heading[96];
    std::snprintf(heading, sizeof heading, "\nNormalized BT.%s RGB -> YUV:\n", s.name);
    PrintMatrix(out, heading, m.forward, value);
    std::snprintf(heading, sizeof heading, "\nNormalized BT.%s YUV -> RGB:\n", s.name);
    PrintMatrix(out, heading, m.inverse, value);
    std::snprintf(heading, sizeof heading, "\nNormalized BT.%s RGB -> YUV -> RGB - I:\n", s.name);
    PrintMatrix(out, heading, m.residue, residue);
    std::snprintf(heading, sizeof heading, "\nNormalized RGB -> 8b BT.%s YUV matrix:\n", s.name);
    PrintMatrix(out, heading, m.forward8, value);
    std::snprintf(heading, sizeof heading, "\n10b BT.%s YUV -> normalized RGB matrix:\n", s.name);
    PrintMatrix(out, heading, m.inverse10, value);
  }
  PrintMatrix(out, "\n8b BT.709 YUV -> 8b BT.601 YUV matrix:\n", UlvMatrix709To601(), value);
}

// These weights take components of 0..255: 65.481 / 255 = 0.256788.
const UlvCoefficients kUlvArgbTo2vuyVector601 = {{0.256788224f, 0.50412941f, 0.0979058817f},
                                                 {-0.148222893f, -0.290992796f, 0.43921569f},
                                                 {0.43921569f, -0.367788315f, -0.0714273751f}};
const UlvCoefficients kUlvArgbTo2vuyVector709 = {{0.18258588f, 0.614230573f, 0.0620070584f},
                                                 {-0.100643732f, -0.338571966f, 0.43921569f},
                                                 {0.43921569f, -0.398942173f, -0.0402735248f}};
const UlvCoefficients kUlvArgbTo2vuyScalar601 = {
    {65.481f, 128.553f, 24.966f}, {-37.797f, -74.203f, 112.0f}, {112.0f, -93.786f, -18.214f}};
const UlvCoefficients kUlvArgbTo2vuyScalar709 = {
    {46.559f, 156.629f, 15.812f}, {-25.664f, -86.336f, 112.0f}, {112.0f, -101.730f, -10.270f}};
// Each entry is four times the rounded scalar one: 46.559 * 4 = 186.236, whereas 0.2126 * 876
// would give 186.2376.
const UlvCoefficients kUlvRgbToV210Set601 = {
    {261.924f, 514.212f, 99.864f}, {-151.188f, -296.812f, 448.0f}, {448.0f, -375.144f, -72.856f}};
const UlvCoefficients kUlvRgbToV210Set709 = {
    {186.236f, 626.516f, 63.248f}, {-102.656f, -345.344f, 448.0f}, {448.0f, -406.92f, -41.08f}};

// After the offsets, each triple is a column of inverse10, not a row.
const UlvInverse10 kUlvInverse10Bt601 = {{64.0f, 512.0f, 512.0f},
                                         {0.001141552511f, 0.001141552511f, 0.001141552511f},
                                         {0.0f, -0.0003840806766f, 0.001977678571f},
                                         {0.001564732143f, -0.0007970271051f, 0.0f}};
const UlvInverse10 kUlvInverse10Bt709 = {{64.0f, 512.0f, 512.0f},
                                         {0.001141552511f, 0.001141552511f, 0.001141552511f},
                                         {0.0f, -0.0002090672689f, 0.002070982143f},
                                         {0.001757589286f, -0.000522460126f, 0.0f}};

// The last pair lists Cr from Cr before Cr from Cb, unlike the Cb pair.
const Ulv709To601 kUlv709To601 = {0.099312f, 0.1917f, 0.989854f, -0.110653f, 0.983398f, -0.072453f};
const Ulv709To601Integer kUlv709To601Integer = {99312, 191700, 989854, -110653, 983398, -72453};
