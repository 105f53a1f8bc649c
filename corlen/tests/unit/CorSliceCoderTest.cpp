// Slice coding: header bytes, component budgets and their carry-over, the
// 65535-byte slice limit, buffer growth and allocation failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "corlen/common/CorEntropyTables.h"
#include "corlen/decoder/internal/CorCoefficientDecoder.h"
#include "corlen/encoder/internal/CorSliceCoder.h"
#include "corlen/tests/unit/CorEntropyTestSupport.h"

using namespace cortest;

// Array allocations can be made to fail, to show that a failed growth of the
// coded buffer reaches the caller and leaves the slice state whole.
namespace {
// Read by the replaced array new below. std::vector takes its memory through the plain operator
// new, so the tests' own vectors keep working while this is set. Whoever sets it must clear it
// again before other code asks for an array.
bool gFailArrayNew = false;
}

// Replaces the array form for the whole test program. A size of 0 asks malloc for 1 byte, because
// operator new must return a non-null pointer even then, and malloc(0) may return null.
void* operator new[](size_t size) {
  if (gFailArrayNew) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The memory comes from malloc, so both delete forms have to hand it to free. The compiler may
// call either the plain or the sized form, so both are replaced.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// Input of one slice as blocks of 64 values: first 4 luma blocks per macroblock, then the chroma
// blocks with Cb and Cr taking turns.
struct SliceInput {
  int log2Width;
  int chromaBlocksPerMb;  // 4: 4:2:2, 8: 4:4:4
  std::vector<uint16_t> quantised;
};

// A slice holds 1 << log2Width macroblocks. For log2Width 1 and 4:2:2 that gives 8 luma and 8
// chroma blocks, 1024 values. Luma is drawn before chroma, so a seed gives the same slice on each
// run.
SliceInput MakeSlice(std::mt19937& rng, int log2Width, int chromaBlocksPerMb, double density, int maxAc,
                     int maxDc) {
  const int n = 1 << log2Width;
  SliceInput s{log2Width, chromaBlocksPerMb, {}};
  s.quantised = RandomBlocks(rng, 4 * n, 64, density, maxAc, maxDc);
  const auto chroma = RandomBlocks(rng, chromaBlocksPerMb * n, 64, density, maxAc, maxDc);
  s.quantised.insert(s.quantised.end(), chroma.begin(), chroma.end());
  return s;
}

struct Models {
  ComponentCode component[3];
};

// Codes the three components separately. Cb and Cr blocks alternate, so each is read with a stride
// of 128 values, Cr starting 64 values after Cb. Two macroblocks of 4:2:2 give c = 4 / 2 * 2 = 4
// blocks per chroma component.
Models ModelOf(const SliceInput& s, const uint8_t* scan) {
  const int n = 1 << s.log2Width, c = s.chromaBlocksPerMb / 2 * n;
  const uint16_t* cb = s.quantised.data() + size_t(4 * n) * 64;
  return {{CodeComponent(s.quantised.data(), 64, 4 * n, scan), CodeComponent(cb, 128, c, scan),
           CodeComponent(cb + 64, 128, c, scan)}};
}

// The slice the coder must write, worked out from the budget rules.
struct ExpectedSlice {
  // bytes holds the size of each component rounded up to whole bytes, units the number of its code
  // units that fit whole.
  uint32_t bytes[3];
  size_t units[3];
  std::vector<uint8_t> data;  // header and components
};

// H is the header size in bytes, 6 or 8. Without usable budgets the shares add up to at most X -
// 6, which with header and alpha makes 65535. For H = 8 and no alpha, X is 65533, Y gets 32760 and
// Cb and Cr 16383 each, 65534 bytes with the header.
ExpectedSlice Expect(const Models& m, int64_t bufferSize, int H, int32_t alphaBytes, int quantIndex,
                     int32_t totalBudget, const int32_t* budgets) {
  int64_t budget[3];
  // Component budgets count only together with a positive total. Apart from its sign the total
  // plays no part here.
  if (totalBudget <= 0 || !budgets) {
    const int32_t X = 65541 - H - alphaBytes;
    budget[0] = X / 2 - 6;
    budget[1] = budget[2] = X / 4;
  } else {
    for (int c = 0; c < 3; ++c) budget[c] = budgets[c];
  }
  ExpectedSlice e{};
  e.data.assign(size_t(H), 0);
  e.data[0] = uint8_t(H << 3);
  e.data[1] = uint8_t(quantIndex);
  int64_t used = H;
  for (int c = 0; c < 3; ++c) {
    // The smaller of free buffer and budget decides. A negative result, from a large alpha size
    // for example, becomes 0 before the rounding down to a multiple of 4.
    int64_t capacity = std::max<int64_t>(0, std::min(bufferSize - used, budget[c]));
    capacity &= ~int64_t(3);
    e.units[c] = m.component[c].unitsWithin(uint64_t(capacity) * 8);
    const auto bytes = ToBytes(m.component[c].bitString(e.units[c]));
    e.bytes[c] = uint32_t(bytes.size());
    e.data.insert(e.data.end(), bytes.begin(), bytes.end());
    used += e.bytes[c];
    // The carry is the budget less the bytes really written, so what the rounding held back moves
    // on too: a budget of 10 with 7 bytes written passes 3 on. A negative budget is passed on as a
    // debt.
    if (c < 2) budget[c + 1] += budget[c] - e.bytes[c];
  }
  // Sizes are stored high byte first, and only now, because they are known after the components
  // are coded. The 6-byte header has no field for the size of Cr.
  e.data[2] = uint8_t(e.bytes[0] >> 8);
  e.data[3] = uint8_t(e.bytes[0]);
  e.data[4] = uint8_t(e.bytes[1] >> 8);
  e.data[5] = uint8_t(e.bytes[1]);
  if (H == 8) {
    e.data[6] = uint8_t(e.bytes[2] >> 8);
    e.data[7] = uint8_t(e.bytes[2]);
  }
  return e;
}

void ExpectStateMatches(const CorSliceState& state, const ExpectedSlice& e, const Models& m, int H,
                        int quantIndex) {
  // Stops this helper on a wrong size, since comparing the contents would then say little.
  ASSERT_EQ(state.codedBytes, e.data.size());
  EXPECT_EQ(std::vector<uint8_t>(state.codedData, state.codedData + state.codedBytes), e.data);
  EXPECT_EQ(state.quantIndex, quantIndex);
  EXPECT_EQ(state.codedQuantIndex, quantIndex);
  uint32_t nonzero = 0;
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(state.componentBytes[c], e.bytes[c]) << c;
    // Summed from the state's own statistics, so the total is checked against them for cut
    // components as well.
    nonzero += state.stats[c].nzDc + state.stats[c].levelCount[0];
    if (e.units[c] == m.component[c].units.size()) {  // complete components: exact statistics
      const Stats s = m.component[c].stats(e.units[c]);
      EXPECT_EQ(state.stats[c].dcBits, s.dcBits) << c;
      EXPECT_EQ(state.stats[c].acBits, s.acBits) << c;
      EXPECT_EQ(state.stats[c].runBits, s.runBits) << c;
      EXPECT_EQ(state.stats[c].nzDc, s.nzDc) << c;
      EXPECT_EQ(state.stats[c].levelCount[0], s.levelCount[0]) << c;
    }
  }
  EXPECT_EQ(state.nonzeroTotal, nonzero);
  (void)H;
}

// Decodes each component of a written slice and compares it with what the
// written prefix of its code must give.
void ExpectSliceDecodes(const CorSliceState& state, const ExpectedSlice& e, const Models& m, int H,
                        const uint8_t* scan) {
  // The components follow the header without gaps, so each starts where the bytes of the one
  // before end.
  size_t offset = size_t(H);
  for (int c = 0; c < 3; ++c) {
    const int N = m.component[c].N;
    // Gives the exact logarithm because block counts are powers of two: for 16 blocks clz is 27
    // and the result 4.
    const int log2N = 31 - __builtin_clz(unsigned(N));
    std::vector<int16_t> out(size_t(N) * 64, 0);
    CorBitReader reader;
    CorBitReaderInit(&reader, state.codedData + offset, e.bytes[c]);
    CorDecodeCoefficients(&reader, out.data(), log2N, 64, 6, scan);
    // For a cut component the model is asked for the coefficients of the first e.units[c] units
    // only.
    EXPECT_EQ(out, Expected(m.component[c], e.units[c], 64, 6, scan)) << "component " << c;
    offset += e.bytes[c];
  }
}

}  // namespace

TEST(CorCodeSliceData, HeaderAndComponentsWithoutBudget) {
  struct Case {
    int log2Width, chromaBlocksPerMb, H;
    bool interlaced;
  };
  const Case cases[] = {
      {1, 4, 6, false}, {0, 8, 8, true}, {3, 4, 8, false}, {2, 8, 6, true}, {3, 8, 8, true}};
  std::mt19937 rng(21);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "log2Width " << c.log2Width << " chroma " << c.chromaBlocksPerMb
                                    << " H " << c.H);
    const uint8_t* scan = c.interlaced ? kCorInterlacedScan : kCorProgressiveScan;
    const SliceInput s = MakeSlice(rng, c.log2Width, c.chromaBlocksPerMb, 0.3, 2000, 1000);
    const Models m = ModelOf(s, scan);
    CorSliceState state;
    state.log2Width = c.log2Width;
    // Larger than the default budgets and header together, so the buffer never decides the
    // capacity in this test.
    const uint32_t capacity = 65536;
    CorCodeSliceData(&state, s.quantised.data(), 77, capacity, 0, nullptr, c.H, c.chromaBlocksPerMb,
                     c.interlaced);
    const ExpectedSlice e = Expect(m, capacity, c.H, 0, 77, 0, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.units[k], m.component[k].units.size());  // nothing cut
    // The header size is stored shifted left by 3, so 8 gives 0x40 and 6 gives 0x30. The literals
    // check this apart from the model.
    EXPECT_EQ(state.codedData[0], c.H == 8 ? 0x40 : 0x30);
    EXPECT_EQ(state.codedData[1], 77);
    ExpectStateMatches(state, e, m, c.H, 77);
    ExpectSliceDecodes(state, e, m, c.H, scan);
  }
}

// A Y budget of 10 bytes gives 8 bytes of capacity; what Y leaves of its
// budget goes to Cb, and what Cb leaves to Cr.
TEST(CorCodeSliceData, BudgetsCarryOverFromComponentToComponent) {
  std::mt19937 rng(22);
  const SliceInput s = MakeSlice(rng, 1, 4, 0.6, 300, 500);
  const Models m = ModelOf(s, kCorProgressiveScan);
  struct Case {
    int32_t budgets[3];
  };
  // In {3, 20, 5} Y has a capacity of 0, so its 3 bytes pass to Cb, which gets 23 rounded down to
  // 20. In {0, 0, 9} only Cr has room, for 8 bytes.
  const Case cases[] = {{{10, 40, 70}}, {{10, 10, 10}}, {{3, 20, 5}}, {{64, 13, 1000}}, {{0, 0, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.budgets[0] << " " << c.budgets[1] << " " << c.budgets[2]);
    CorSliceState state;
    state.log2Width = 1;
    const int32_t total = 8 + c.budgets[0] + c.budgets[1] + c.budgets[2];
    CorCodeSliceData(&state, s.quantised.data(), 5, 4096, total, c.budgets, 8, 4, false);
    const ExpectedSlice e = Expect(m, 4096, 8, 0, 5, total, c.budgets);
    ExpectStateMatches(state, e, m, 8, 5);
    ExpectSliceDecodes(state, e, m, 8, kCorProgressiveScan);
  }
  // The first case worked by hand: Y stops at the last code that ends within
  // 64 bits, and Cb's capacity is (40 + 10 - yBytes) rounded down to a multiple of 4.
  CorSliceState state;
  state.log2Width = 1;
  const int32_t budgets[3] = {10, 40, 70};
  CorCodeSliceData(&state, s.quantised.data(), 5, 4096, 128, budgets, 8, 4, false);
  const size_t yUnits = m.component[0].unitsWithin(64);
  ASSERT_LT(yUnits, m.component[0].units.size());  // Y really is cut
  EXPECT_EQ(state.componentBytes[0], (m.component[0].bitCount(yUnits) + 7) / 8);
  EXPECT_LE(state.componentBytes[0], 8u);
  // If Y writes 8 bytes, 42 are left for Cb and round down to 40; if it writes 6, Cb gets 44.
  const uint32_t cbCapacity = (50 - state.componentBytes[0]) & ~3u;
  EXPECT_EQ(state.componentBytes[1],
            (m.component[1].bitCount(m.component[1].unitsWithin(cbCapacity * 8)) + 7) / 8);
}

// Without a total budget the slice, its alpha data included, stays within the
// 65535 bytes of a slice table entry.
TEST(CorCodeSliceData, SliceLimitWithoutTotalBudget) {
  std::mt19937 rng(23);
  const SliceInput s = MakeSlice(rng, 3, 8, 1.0, 16383, 16383);  // 8 macroblocks, 4:4:4, dense
  const Models m = ModelOf(s, kCorProgressiveScan);
  const int32_t someBudgets[3] = {1, 1, 1};
  // 65527 is the extreme: with an 8-byte header it reaches 65535 exactly, and no component may
  // write a byte.
  for (uint32_t alphaBytes : {0u, 40000u, 60000u, 63000u, 65000u, 65527u}) {
    for (int H : {6, 8}) {
      for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(testing::Message() << "alpha " << alphaBytes << " H " << H << " variant " << variant);
        CorSliceState state;
        state.log2Width = 3;
        state.log2Chroma = 4;
        state.alphaBytes = alphaBytes;
        // No total budget: budgets are ignored (variant 1), or absent (variant 2,
        // a total budget without component budgets).
        const int32_t total = variant == 2 ? 5000 : 0;
        const int32_t* budgets = variant == 1 ? someBudgets : nullptr;
        // A buffer of 70000 bytes lies above the slice limit, so the limit has to do the cutting.
        CorCodeSliceData(&state, s.quantised.data(), 224, 70000, total, budgets, H, 8, false);
        const ExpectedSlice e = Expect(m, 70000, H, int32_t(alphaBytes), 224, 0, nullptr);
        ExpectStateMatches(state, e, m, H, 224);
        EXPECT_LE(state.codedBytes + alphaBytes, 65535u);
        if (alphaBytes >= 60000) {
          // With 60000 alpha bytes and H = 8, Y has 2760 bytes and each chroma component 1383
          // before any carry, far too little for these dense blocks.
          for (int c = 0; c < 3; ++c) EXPECT_LT(e.units[c], m.component[c].units.size()) << c;
        }
      }
    }
  }
}

TEST(CorCodeSliceData, ComponentsAreBoundByTheBuffer) {
  std::mt19937 rng(24);
  const SliceInput s = MakeSlice(rng, 2, 4, 0.5, 100, 100);
  const Models m = ModelOf(s, kCorInterlacedScan);
  // After the 6-byte header, 8 and 9 leave less than 4 bytes and so no capacity, while 15 leaves
  // 9, rounded down to 8 for Y.
  for (uint32_t capacity : {8u, 9u, 15u, 40u, 100u, 333u}) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity);
    CorSliceState state;
    state.log2Width = 2;
    CorCodeSliceData(&state, s.quantised.data(), 1, capacity, 0, nullptr, 6, 4, true);
    EXPECT_EQ(state.codedCapacity, capacity);
    const ExpectedSlice e = Expect(m, capacity, 6, 0, 1, 0, nullptr);
    ExpectStateMatches(state, e, m, 6, 1);
    EXPECT_LE(state.codedBytes, capacity);
    ExpectSliceDecodes(state, e, m, 6, kCorInterlacedScan);
  }
}

TEST(CorCodeSliceData, BufferGrowsOnlyWhenSmaller) {
  std::mt19937 rng(25);
  const SliceInput s = MakeSlice(rng, 0, 4, 0.2, 50, 50);
  CorSliceState state;
  // log2Width is not set here, so the test counts on a new state standing for one macroblock, as
  // the input does.
  CorCodeSliceData(&state, s.quantised.data(), 9, 500, 0, nullptr, 6, 4, false);
  ASSERT_NE(state.codedData, nullptr);
  EXPECT_EQ(state.codedCapacity, 500u);
  // Kept to show by address that the call with a smaller capacity reuses the buffer.
  const uint8_t* first = state.codedData;
  CorCodeSliceData(&state, s.quantised.data(), 9, 200, 0, nullptr, 6, 4, false);
  EXPECT_EQ(state.codedData, first);
  EXPECT_EQ(state.codedCapacity, 500u);
  CorCodeSliceData(&state, s.quantised.data(), 9, 800, 0, nullptr, 6, 4, false);
  EXPECT_EQ(state.codedCapacity, 800u);
  const Models m = ModelOf(s, kCorProgressiveScan);
  ExpectStateMatches(state, Expect(m, 800, 6, 0, 9, 0, nullptr), m, 6, 9);
}

TEST(CorCodeSliceData, FailedGrowthReachesTheCallerAndKeepsTheState) {
  std::mt19937 rng(26);
  const SliceInput s = MakeSlice(rng, 0, 8, 0.2, 50, 50);
  const Models m = ModelOf(s, kCorProgressiveScan);
  CorSliceState state;
  CorCodeSliceData(&state, s.quantised.data(), 3, 64, 0, nullptr, 8, 8, false);
  const uint8_t* buffer = state.codedData;
  // A copy, since comparing the buffer with itself later would not show an overwrite.
  const std::vector<uint8_t> before(state.codedData, state.codedData + state.codedBytes);

  // The flag covers only the one call. EXPECT_THROW catches the exception, so the line that clears
  // the flag is reached whether or not the call throws.
  gFailArrayNew = true;
  EXPECT_THROW(CorCodeSliceData(&state, s.quantised.data(), 3, 4096, 0, nullptr, 8, 8, false),
               std::bad_alloc);
  gFailArrayNew = false;
  EXPECT_EQ(state.codedData, buffer);
  EXPECT_EQ(state.codedCapacity, 64u);
  EXPECT_EQ(std::vector<uint8_t>(state.codedData, state.codedData + state.codedBytes), before);

  // The state still works, and grows on the next try.
  CorCodeSliceData(&state, s.quantised.data(), 3, 4096, 0, nullptr, 8, 8, false);
  EXPECT_EQ(state.codedCapacity, 4096u);
  ExpectStateMatches(state, Expect(m, 4096, 8, 0, 3, 0, nullptr), m, 8, 3);
}
