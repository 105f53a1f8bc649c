// The colour-matrix set of the uncompressed codec: BT.601 (Kr 0.299, Kb
// 0.114) and BT.709 (Kr 0.2126, Kb 0.0722), the forms every conversion is
// derived from, the single-precision coefficient sets the kernels use, and
// the diagnostic dump of the whole set.
#pragma once

#include <cstdint>
#include <cstdio>

// A 3 x 3 matrix, m[row][column].
struct UlvMatrix3 {
  double m[3][3] = {};
};

// The matrices of one standard, computed from its weights in double precision.
struct UlvStandardMatrices {
  UlvMatrix3 forward;    // normalised R, G, B -> Y, Cb, Cr
  UlvMatrix3 inverse;    // normalised Y, Cb, Cr -> R, G, B
  UlvMatrix3 residue;    // inverse x forward - identity
  UlvMatrix3 forward8;   // normalised R, G, B -> 8-bit codes less their offsets 16, 128, 128
  UlvMatrix3 inverse10;  // 10-bit codes less 64, 512, 512 -> normalised R, G, B
};

UlvStandardMatrices UlvMatricesFor(double kr, double kb);
// 8-bit BT.709 codes -> 8-bit BT.601 codes, on Y, Cb - 128 and Cr - 128.
UlvMatrix3 UlvMatrix709To601();

// Prints the whole set under its headings.
void UlvPrintMatrixSet(std::FILE* out);

// ---- The coefficients the kernels use ------------------------------------------------

// A single-precision 3 x 3 set: rows Y, Cb, Cr; columns R, G, B.
struct UlvCoefficients {
  float y[3], cb[3], cr[3];
};

// 8-bit ARGB to 2vuy, vector form: the 8-bit forward matrix divided by 255.
extern const UlvCoefficients kUlvArgbTo2vuyVector601;
extern const UlvCoefficients kUlvArgbTo2vuyVector709;
// 8-bit ARGB to 2vuy, scalar form: the 8-bit forward matrix to three decimals.
extern const UlvCoefficients kUlvArgbTo2vuyScalar601;
extern const UlvCoefficients kUlvArgbTo2vuyScalar709;
// RGB to v210: luma the weights times 876, chroma the colour-difference
// weights times 896 (applied to components normalised to 0..1).
extern const UlvCoefficients kUlvRgbToV210Set601;
extern const UlvCoefficients kUlvRgbToV210Set709;

// The 10-bit inverse matrix as the b64a decoder holds it: the offsets 64, 512,
// 512, then the luma, Cb and Cr factors for R, G and B.
struct UlvInverse10 {
  float offset[3];
  float luma[3], cb[3], cr[3];
};
extern const UlvInverse10 kUlvInverse10Bt601;
extern const UlvInverse10 kUlvInverse10Bt709;

// BT.709 to BT.601 on 2vuy codes, to six decimals: Y' = Y + a Cb' + b Cr',
// Cb'' = c Cb' + d Cr', Cr'' = e Cr' + f Cb' (Cb' = Cb - 128, Cr' = Cr - 128),
// in single precision and as integers over 1,000,000.
struct Ulv709To601 {
  float yFromCb, yFromCr, cbFromCb, cbFromCr, crFromCr, crFromCb;
};
extern const Ulv709To601 kUlv709To601;
struct Ulv709To601Integer {
  int32_t yFromCb, yFromCr, cbFromCb, cbFromCr, crFromCr, crFromCb;
};
extern const Ulv709To601Integer kUlv709To601Integer;
