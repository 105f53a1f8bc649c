// The encoder library's small services: the edge cases of the integer and
// floating-point helpers, the bulk fills and copies, the plane buffers and the
// structure codes, as one table; then the plane buffer layouts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "avc_encoder/library/AvcUtilities.h"
#include "avc_encoder/tests/AvcTestTables.h"

namespace {

// Bytes of a 64-byte buffer after a fill, for every table.
std::vector<std::vector<uint8_t>> AfterFill(int kernel, int32_t bytes, int32_t* result) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& t : avctest::AllTables()) {
    // The aligned fill gets this address as it stands, so the buffer itself has to sit on a
    // 16-byte boundary. The 0x5A background is neither 0 nor 0xFF, so a byte that a fill left
    // alone can be told from one it wrote.
    alignas(16) uint8_t buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    int32_t r = 0;
    if (kernel == 0) r = t.dsp.FAST_MEMSET_FF(buffer, bytes);
    if (kernel == 1) t.dsp.FAST_MEMSET0_ALIGN(buffer, bytes);
    // The offset of 3 forces an unaligned destination and leaves 61 bytes of room, so the counts
    // used with this kernel must not exceed 61.
    if (kernel == 2) t.dsp.FAST_MEMSET0_NOALIGN(buffer + 3, bytes);
    if (result) *result = r;
    out.emplace_back(buffer, buffer + 64);
  }
  return out;
}

// Counts matches anywhere in the buffer. The cases pair it with a look at the bytes on both sides
// of the expected end, which also pins where the filled run stops.
int CountOf(const std::vector<uint8_t>& b, uint8_t value) {
  return int(std::count(b.begin(), b.end(), value));
}

// One row of the table: the text is printed when the check answers false. A check stops at its
// first mismatch, but the rows after it still run.
struct EdgeCase {
  const char* what;
  std::function<bool()> holds;
};

TEST(AvcLibraryUtilities, PartEdgeCases) {
  const EdgeCase cases[] = {
      {"FAST_MEMSET_FF on 40 bytes sets 32, leaves 8 and answers 2",
       [] {
         // Only whole 16-byte blocks are written and the answer is their number: 40 / 16 = 2
         // blocks, 32 bytes, with the last 8 untouched.
         int32_t r = 0;
         for (const auto& b : AfterFill(0, 40, &r))
           if (CountOf(b, 0xFF) != 32 || b[31] != 0xFF || b[32] != 0x5A || r != 2) return false;
         return true;
       }},
      {"FAST_MEMSET_FF on 15 bytes sets nothing and answers 0",
       [] {
         // Starting at 9 shows that the 0 compared below was really stored by the call and is not
         // a leftover.
         int32_t r = 9;
         for (const auto& b : AfterFill(0, 15, &r))
           if (CountOf(b, 0x5A) != 64 || r != 0) return false;
         return true;
       }},
      {"FAST_MEMSET0_ALIGN on 40 bytes clears all 40",
       [] {
         // Unlike the 0xFF fill, the zero fill also covers the tail: 40 is two blocks of 16 and 8
         // more bytes.
         for (const auto& b : AfterFill(1, 40, nullptr))
           if (CountOf(b, 0) != 40 || b[39] != 0 || b[40] != 0x5A) return false;
         return true;
       }},
      {"FAST_MEMSET0 on 0 or a negative count clears nothing",
       [] {
         // The count is signed. INT32_MIN is the extreme: taken as unsigned it would be 2147483648
         // bytes and run far past the buffer.
         for (int32_t n : {0, -1, -16, -40, INT32_MIN})
           for (int kernel : {1, 2})
             for (const auto& b : AfterFill(kernel, n, nullptr))
               if (CountOf(b, 0x5A) != 64) return false;
         return true;
       }},
      {"encClip(0, 51, 60) is 51 and encClip(10, 51, 3) is 10",
       [] { return encClip(0, 51, 60) == 51 && encClip(10, 51, 3) == 10 && encClip(0, 51, 30) == 30; }},
      {"urc_int16_max of 0x10000 and 1 compares 0 with 1 and answers 1",
       [] { return urc_int16_max(0x10000, 1) == 1 && urc_int16_min(0x10000, 1) == 0; }},
      {"urc_int16 results are sign-extended",
       [] { return urc_int16_min(0xFFFF, 0) == -1 && urc_int16_max(0x18000, 0x7FFF) == 0x7FFF; }},
      {"encAbs keeps the most negative value",
       [] { return encAbs(INT32_MIN) == INT32_MIN && encAbs(-7) == 7; }},
      {"encMax, encMin, urc_uint_max, urc_uint_min",
       [] {
         // 0xFFFFFFFF against 1 separates unsigned from signed comparison: as a signed value it
         // would be -1 and lose to 1.
         return encMax(-3, 2) == 2 && encMin(-3, 2) == -3 && urc_uint_max(0xFFFFFFFFu, 1) == 0xFFFFFFFFu &&
                urc_uint_min(0xFFFFFFFFu, 1) == 1;
       }},
      {"urc_d_max answers b only when b > a; urc_d_clip",
       [] {
         return urc_d_max(1.0, 2.0) == 2.0 && urc_d_max(2.0, 1.0) == 2.0 &&
                urc_d_clip(0.0, 1.0, -0.5) == 0.0 && urc_d_clip(0.0, 1.0, 1.5) == 1.0 &&
                urc_d_clip(0.0, 1.0, 0.25) == 0.25;
       }},
      {"allocatePlaneBuffer 1920 x 1088, format 2: Cb 4177920 and Cr 6266880 bytes after the base",
       [] {
         // Samples take two bytes. Luma is 1920 * 1088 * 2 = 4177920 bytes, and a half-width Cb
         // plane adds 960 * 1088 * 2 = 2088960, which puts Cr at 6266880.
         avcuPlaneBuffer p{};
         const bool ok = allocatePlaneBuffer(1920, 1088, 2, &p) == 0 &&
                         reinterpret_cast<uint8_t*>(p.cb) - reinterpret_cast<uint8_t*>(p.base) == 4177920 &&
                         reinterpret_cast<uint8_t*>(p.cr) - reinterpret_cast<uint8_t*>(p.base) == 6266880 &&
                         p.widths[1] == 960 && p.heights[1] == 1088;
         // The release comes after the comparisons, which read the pointers, and runs whether or
         // not they held.
         freePlaneBuffer(&p);
         return ok;
       }},
      {"format 1 places Cr 5222400 bytes after the base",
       [] {
         // Here chroma is halved in both directions: Cb takes 960 * 544 * 2 = 1044480 bytes, and
         // 4177920 + 1044480 = 5222400.
         avcuPlaneBuffer p{};
         const bool ok = allocatePlaneBuffer(1920, 1088, 1, &p) == 0 &&
                         reinterpret_cast<uint8_t*>(p.cr) - reinterpret_cast<uint8_t*>(p.base) == 5222400 &&
                         p.heights[1] == 544;
         freePlaneBuffer(&p);
         return ok;
       }},
      {"format 0 allocates nothing, leaves the record and answers 0",
       [] {
         // The record is filled with a pattern instead of zeros so that a stored null or zero
         // would also show up in the comparison. Its base is then no real pointer and must not be
         // passed to freePlaneBuffer.
         avcuPlaneBuffer p;
         std::memset(&p, 0x33, sizeof p);
         avcuPlaneBuffer before = p;
         return allocatePlaneBuffer(1920, 1088, 0, &p) == 0 && std::memcmp(&p, &before, sizeof p) == 0 &&
                allocatePlaneBuffer(1920, 1088, 0x104, &p) == 0 && std::memcmp(&p, &before, sizeof p) == 0;
       }},
      {"freePlaneBuffer on a null base answers 0 and clears the pointers and widths",
       [] {
         // Only the base is null while the other fields hold junk, which shows that they are
         // cleared even when there is no memory to release.
         avcuPlaneBuffer p;
         std::memset(&p, 0x33, sizeof p);
         p.base = nullptr;
         return freePlaneBuffer(&p) == 0 && !p.cb && !p.cr && p.widths[0] == 0 && p.widths[1] == 0 &&
                p.widths[2] == 0;
       }},
      {"structure codes",
       [] {
         // The predicates take an untyped pointer and find the code in the second 32-bit word. The
         // record is static so that the pointer outlives the lambda; each call overwrites it, so a
         // result must be used before the next call.
         auto code = [](uint32_t c) {
           static uint32_t record[2];
           record[1] = c;
           return static_cast<const void*>(record);
         };
         // The range goes one past the highest code in the predicate names: 5 must fail the first
         // three and pass structureCodeIsNot2Or4.
         for (uint32_t c = 0; c < 6; ++c) {
           if (structureCodeIs1(code(c)) != (c == 1)) return false;
           if (structureCodeIs0Or3(code(c)) != (c == 0 || c == 3)) return false;
           if (structureCodeIs3Or4(code(c)) != (c == 3 || c == 4)) return false;
           if (structureCodeIsNot2Or4(code(c)) != (c != 2 && c != 4)) return false;
         }
         return true;
       }},
  };
  for (const EdgeCase& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

TEST(AvcLibraryUtilities, PlaneBufferLayouts) {
  struct Layout {
    uint32_t w, h, format, cw, ch;
  };
  // Format 3 keeps chroma at full size, 2 halves the width and 1 halves both. Odd sizes round
  // down: 63 x 31 gives 31 x 31 and 31 x 15.
  for (const Layout& l : {Layout{64, 32, 3, 64, 32}, Layout{63, 31, 2, 31, 31}, Layout{63, 31, 1, 31, 15}}) {
    avcuPlaneBuffer p{};
    ASSERT_EQ(allocatePlaneBuffer(l.w, l.h, l.format, &p), 0);
    // The alignment holds for the base alone. With 63 x 31 luma, Cb starts 3906 bytes later, which
    // is 2 past a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.base) % 16, 0u);
    // These differences count 16-bit samples, not bytes, and show that the planes follow one
    // another without padding.
    EXPECT_EQ(p.cb - p.base, ptrdiff_t(l.w) * l.h);
    EXPECT_EQ(p.cr - p.cb, ptrdiff_t(l.cw) * l.ch);
    EXPECT_EQ(p.widths[0], l.w);
    EXPECT_EQ(p.widths[1], l.cw);
    EXPECT_EQ(p.heights[2], l.ch);
    // Every sample of every plane is writable (the sanitizer run sees overruns).
    std::memset(p.base, 0, size_t(l.w) * l.h * 2 + size_t(l.cw) * l.ch * 4);
    EXPECT_EQ(freePlaneBuffer(&p), 0);
    EXPECT_EQ(p.base, nullptr);
  }
  // Sizes whose halves would not fit the 16-bit width fields are refused.
  avcuPlaneBuffer p{};
  // 65536 is one more than a 16-bit field can hold; the next call does the same for the height.
  EXPECT_EQ(allocatePlaneBuffer(65536, 16, 2, &p), 12);
  EXPECT_EQ(allocatePlaneBuffer(16, 70000, 1, &p), 12);
  // The base is still null from the initialization, so a refused request leaves nothing to free.
  EXPECT_EQ(p.base, nullptr);
}

}  // namespace
