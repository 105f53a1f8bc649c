// Scans and default scaling lists, in index form: a coefficient or list entry of
// column x and row y stands at 4x + y (4x4) or 8x + y (8x8).
#pragma once

#include <array>
#include <cstdint>

namespace avci {

namespace scans_detail {

// Zig-zag over an n x n block: anti-diagonals, alternating direction.
template <int N>
constexpr std::array<uint8_t, N * N> ZigZag() {
  std::array<uint8_t, N * N> s{};
  int k = 0;
  // Diagonal d holds the positions with x + y = d; the last, 2N - 2, is the bottom right corner
  // alone.
  for (int d = 0; d < 2 * N - 1; ++d)
    for (int t = 0; t <= d; ++t) {
      // Odd diagonals start at the top row and run down to the left, even ones run back up: for N
      // = 4, d = 1 gives x = 1, y = 0 (index 4), then x = 0, y = 1 (index 1).
      const int x = (d & 1) ? d - t : t, y = d - x;
      // From d = N on, a diagonal's ends lie outside the block. k advances only for positions
      // kept, so it ends at N * N without gaps.
      if (x < N && y < N) s[size_t(k++)] = uint8_t(N * x + y);
    }
  return s;
}

// N is the number of entries here, not the block's side as in ZigZag. The scan must be a
// permutation of 0 to N - 1, or some entries would stay 0.
template <size_t N>
constexpr std::array<uint8_t, N> Placed(const std::array<uint8_t, N>& scanValues,
                                        const std::array<uint8_t, N>& scan) {
  std::array<uint8_t, N> out{};
  for (size_t k = 0; k < N; ++k) out[scan[k]] = scanValues[k];
  return out;
}

}  // namespace scans_detail

inline constexpr std::array<uint8_t, 16> kZigZag4x4 = scans_detail::ZigZag<4>();
inline constexpr std::array<uint8_t, 64> kZigZag8x8 = scans_detail::ZigZag<8>();
// Runs down the columns earlier than the zig-zag does: 0, 1 are rows 0 and 1 of column 0, 4 is the
// top of column 1, then 2, 3 finish column 0.
inline constexpr std::array<uint8_t, 16> kFieldScan4x4 = {0, 1, 4,  2,  3,  5,  6,  7,
                                                          8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr std::array<uint8_t, 64> kFieldScan8x8 = {
    0,  1,  2,  8,  9,  3,  4,  10, 16, 11, 5,  6,  7,  12, 17, 24, 18, 13, 14, 15, 19, 25,
    32, 26, 20, 21, 22, 23, 27, 33, 40, 34, 28, 29, 30, 31, 35, 41, 48, 42, 36, 37, 38, 39,
    43, 49, 50, 44, 45, 46, 47, 51, 56, 57, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63};

// Tables 7-3 and 7-4 in scan order.
inline constexpr std::array<uint8_t, 16> kDefault4x4IntraScan = {6,  13, 13, 20, 20, 20, 28, 28,
                                                                 28, 28, 32, 32, 32, 37, 37, 42};
inline constexpr std::array<uint8_t, 16> kDefault4x4InterScan = {10, 14, 14, 20, 20, 20, 24, 24,
                                                                 24, 24, 27, 27, 27, 30, 30, 34};
inline constexpr std::array<uint8_t, 64> kDefault8x8IntraScan = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
inline constexpr std::array<uint8_t, 64> kDefault8x8InterScan = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Scaling lists are in zig-zag order for field macroblocks too, so the field scans have no part
// here. Scan entry 6, a 28, lands at kZigZag4x4[6] = 12: column 3, row 0.
inline constexpr std::array<uint8_t, 16> kDefault4x4Intra =
    scans_detail::Placed(kDefault4x4IntraScan, kZigZag4x4);
inline constexpr std::array<uint8_t, 16> kDefault4x4Inter =
    scans_detail::Placed(kDefault4x4InterScan, kZigZag4x4);
inline constexpr std::array<uint8_t, 64> kDefault8x8Intra =
    scans_detail::Placed(kDefault8x8IntraScan, kZigZag8x8);
inline constexpr std::array<uint8_t, 64> kDefault8x8Inter =
    scans_detail::Placed(kDefault8x8InterScan, kZigZag8x8);

// These pin the column-first layout, since a transposed scan would have 1 at position 1. The
// default lists could not show it: their values are symmetric along each diagonal.
static_assert(kZigZag4x4[1] == 4 && kZigZag4x4[2] == 1 && kZigZag4x4[6] == 12 && kZigZag4x4[15] == 15);
static_assert(kZigZag8x8[1] == 8 && kZigZag8x8[6] == 24 && kZigZag8x8[7] == 17);

// luma4x4BlkIdx to the raster index (4 x row + column) of its block; its own inverse.
inline constexpr std::array<uint8_t, 16> kBlkIdxRasterMap = {0, 1, 4,  5,  2,  3,  6,  7,
                                                             8, 9, 12, 13, 10, 11, 14, 15};

}  // namespace avci
