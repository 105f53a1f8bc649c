// The AVC encoder's kernel table (AvcDsp) in the kernel check: every slot with
// the inputs its kernel takes (random sources and predictions, flat and
// near-flat residuals, every quantiser row), at aligned and unaligned
// addresses with guards around every output, compared with the reference
// member and timed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "KernelCheck.h"
#include "avc_encoder/dsp/AvcDsp.h"
#include "platform/system/system.h"

namespace {

using Kernel = kc::Kernel<AvcDsp>;
using kc::Guarded;
using Result = ::testing::AssertionResult;

// The same value must go to a Guarded buffer and to guardsIntact, or intact guards would read as
// damaged. A stray write of exactly this byte can't be told from an untouched guard.
constexpr uint8_t kGuard = 0xA5;

// Keeps a timed call's result alive.
volatile int32_t gSink = 0;
// The volatile read and write must happen on each call, so the compiler can't drop a timed kernel
// call whose result nothing else uses.
void Sink(int32_t value) { gSink = gSink + value; }

// Both ends are included, so Random(rng, 0, 255) can give 255. The generator is taken by reference
// and moves on with each draw: the order of calls decides the inputs. Checks seed their own
// generator with fixed numbers, so a trial number in a failure message leads back to the same
// data, while adding or moving a draw changes the inputs of later trials.
int Random(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
void FillRandom(std::mt19937& rng, uint8_t* p, size_t n, int lo = 0, int hi = 255) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(Random(rng, lo, hi));
}
// n counts 16-bit samples, not bytes: a buffer of 8 * 32 bytes is filled with n = 8 * 16. Passing
// the byte size would run past the end of the buffer.
void FillRandom16(std::mt19937& rng, uint16_t* p, size_t n, int lo, int hi) {
  for (size_t i = 0; i < n; ++i) p[i] = uint16_t(Random(rng, lo, hi));
}
// Views the guarded bytes as wider elements. The buffer's offset must suit T, which is why checks
// of 16-bit kernels use even offsets such as 0, 2 and 6, while those of byte kernels also use 1,
// 3, 7 and 9.
template <typename T>
T* As(Guarded& g) {
  return reinterpret_cast<T*>(g.data());
}

// Quantisation rows of the form the parameter tables take (the H.264
// LevelScale rule over random weights) and rounding offsets F 2^(base + q6).
struct QuantTables {
  // The first half of q8 and of q4 holds the quantiser multipliers, the second half the
  // dequantiser scales: coefficient i uses q8[i] and q8[64 + i], or q4[i] and q4[16 + i]. The
  // rounding offsets have one entry per coefficient.
  uint32_t q8[128], q4[32], lumaOffsets[64], chromaOffsets[16];
};
// r6 picks one of six rows and must be 0 to 5. q6 goes into nothing but the shift of the rounding
// offsets, so a kernel must be called with the same q6 that its table was made with. V8 and V4 are
// dequantiser factors, Q8 and Q4 the multipliers that pair with them.
QuantTables MakeTables(std::mt19937& rng, int r6, int q6) {
  static const int V8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                               {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
  static const int Q8[6][6] = {
      {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
      {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
      {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};
  static const int V4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                               {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
  static const int Q4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                               {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
  QuantTables t;
  for (int i = 0; i < 64; ++i) {
    // The position in the 8x8 block chooses one of six factors. As (row, column): (0,0) is class
    // 0, (1,1) is 1, (2,2) is 2, (0,1) is 3, (0,2) is 4 and (1,2) falls through to 5. The pattern
    // repeats every four rows and columns.
    const int r = i / 8, c = i % 8, w = Random(rng, 16, 96);
    const int cls = (r % 4 == 0 && c % 4 == 0)                                   ? 0
                    : (r % 2 == 1 && c % 2 == 1)                                 ? 1
                    : (r % 4 == 2 && c % 4 == 2)                                 ? 2
                    : ((r % 4 == 0 && c % 2 == 1) || (r % 2 == 1 && c % 4 == 0)) ? 3
                    : ((r % 4 == 0 && c % 4 == 2) || (r % 4 == 2 && c % 4 == 0)) ? 4
                                                                                 : 5;
    // A weight of 16 leaves the multiplier as it is; a larger one shrinks the multiplier and grows
    // the scale by the same factor. With r6 = 2, class 0 and w = 32: 10082 * 16 / 32 = 5041 and 32
    // * 26 = 832. The division truncates, so the two cancel out only approximately.
    t.q8[i] = uint32_t(Q8[r6][cls] * 16 / w);
    t.q8[64 + i] = uint32_t(w * V8[r6][cls]);
    // With q6 = 0 the offset is 16384 to 28672 in steps of 4096; each step of q6 doubles it. The
    // largest, 7 << 22 at q6 = 10, still fits 32 bits easily.
    t.lumaOffsets[i] = uint32_t(Random(rng, 4, 7)) << (12 + q6);
  }
  for (int i = 0; i < 16; ++i) {
    const int r = i / 4, c = i % 4, w = Random(rng, 16, 60);
    // The 4x4 block has three classes: row and column both even is 0, both odd is 1, mixed is 2.
    // The columns of V4 and Q4 are in this order, so (0,1) with r6 = 0 takes 13 and 8066.
    const int cls = (r % 2 == 0 && c % 2 == 0) ? 0 : (r % 2 == 1 && c % 2 == 1) ? 1 : 2;
    t.q4[i] = uint32_t(Q4[r6][cls] * 16 / w);
    t.q4[16 + i] = uint32_t(w * V4[r6][cls]);
    // The base shift is 11 here against 12 for luma, so q6 = 0 gives 8192 to 14336. The checks of
    // the chroma DC kernels of pass 2 double entry 0 before passing it on.
    t.chromaOffsets[i] = uint32_t(Random(rng, 4, 7)) << (11 + q6);
  }
  return t;
}

// Both outputs equal, guards included, and the reference kept inside its own.
Result SameGuarded(const Guarded& ref, const Guarded& test, const std::string& what) {
  // This has to be tested by itself: if both kernels wrote the same bytes outside, the comparison
  // below would find them equal. Once the reference's guards are known to be intact, equal bytes
  // mean the tested kernel's guards are intact too. Both buffers need the same size and offset.
  if (!ref.guardsIntact(kGuard)) return ::testing::AssertionFailure() << what << ": reference wrote outside";
  return kc::SameBytes(ref.all(), test.all(), what);
}

Result Fail(const std::string& what) { return ::testing::AssertionFailure() << what; }

// Turns typed functions into the untyped Kernel that the check harness holds. Fn is a kernel's
// function pointer type. The check and the timed run get whole tables and fetch their pointer
// through slot at the time of the call, so one entry serves whichever table it is given.
template <typename Fn>
Kernel Entry(const std::string& group, const std::string& name, std::function<const Fn&(const AvcDsp&)> slot,
             std::function<Result(Fn, Fn)> check, std::function<void(Fn, int64_t)> run) {
  Kernel k;
  k.group = group;
  k.name = name;
  // This is the address of the slot inside the table, not of the kernel it points to. The slot
  // function must therefore return a reference into t: a lambda without its explicit reference
  // return type would return a copy, and the address would dangle.
  k.slot = [slot](const AvcDsp& t) -> const void* { return &slot(t); };
  k.check = [slot, check](const AvcDsp& ref, const AvcDsp& test) { return check(slot(ref), slot(test)); };
  k.run = [slot, run](const AvcDsp& t, int64_t calls) { run(slot(t), calls); };
  return k;
}

// For a slot that is a plain member, which is then a group of its own. Callers write Fn out, since
// it can't be deduced from the lambdas they pass for check and run.
template <typename Fn>
Kernel Member(const char* name, Fn AvcDsp::*member, std::function<Result(Fn, Fn)> check,
              std::function<void(Fn, int64_t)> run) {
  return Entry<Fn>(
      name, name, [member](const AvcDsp& t) -> const Fn& { return t.*member; }, check, run);
}

// Makes one entry per element of an array member, named like lumaCost[3]. N is deduced from the
// member, so a longer array in AvcDsp gets more entries with no change here. The index is also
// handed to the check, which adds it to its random seed, so each element sees different inputs.
template <typename Fn, size_t N>
void AddIndexed(std::vector<Kernel>& out, const char* group, Fn (AvcDsp::*member)[N],
                std::function<Result(Fn, Fn, int)> check, std::function<void(Fn, int, int64_t)> run) {
  for (int m = 0; m < int(N); ++m) {
    // The lambdas run long after this loop has ended, so they copy m, member, check and run;
    // capturing by reference would leave them with dead variables.
    out.push_back(Entry<Fn>(
        group, std::string(group) + "[" + std::to_string(m) + "]",
        [member, m](const AvcDsp& t) -> const Fn& { return (t.*member)[m]; },
        [check, m](Fn r, Fn t) { return check(r, t, m); },
        [run, m](Fn f, int64_t calls) { run(f, m, calls); }));
  }
}

// ---- Pass 1 luma ------------------------------------------------------------------------

// A source block: random, or (one trial in three) within a narrow band, at
// aligned and unaligned addresses.
// Blocks is 1 for the one-block member, 2 for the pair (the second block 8
// bytes to the right).
template <int Blocks, typename Fn>
Result CheckLumaWalshOf(Fn ref, Fn test) {
  // The block count goes into the seed, so the single and the pair kernel see different sources
  // (seeds 102 and 103).
  std::mt19937 rng(101 + Blocks);
  for (int trial = 0; trial < 200; ++trial) {
    for (size_t offset : {size_t(0), size_t(1), size_t(7)}) {
      Guarded src(8 * 32, offset, kGuard);
      // The narrow band, 120 to 135, gives blocks with differences of at most 15, hence small
      // coefficients; full-range noise would hardly ever produce them.
      FillRandom(rng, src.data(), 8 * 32, trial % 3 == 0 ? 120 : 0, trial % 3 == 0 ? 135 : 255);
      avciLumaWalshBlock a[Blocks], b[Blocks];
      ref(a, src.data());
      test(b, src.data());
      // sizeof a is the size of the whole array, so for the pair the second block is compared as
      // well.
      if (std::memcmp(a, b, sizeof a) != 0) return Fail("trial " + std::to_string(trial));
    }
  }
  return ::testing::AssertionSuccess();
}
Result CheckLumaWalsh(AvcLumaWalshKernel ref, AvcLumaWalshKernel test) {
  return CheckLumaWalshOf<1>(ref, test);
}
Result CheckLumaWalshPair(AvcLumaWalshPairKernel ref, AvcLumaWalshPairKernel test) {
  return CheckLumaWalshOf<2>(ref, test);
}

// The source coefficients of a cost trial (a random block, or one trial in
// three within a narrow band, at an unaligned address) and a 6-bit record
// whose values go up to top.
struct CostTrial {
  avciLumaWalshBlock walsh;
  avciEdge6Record record;
};
// The coefficients come from a table set up without CPU flags, not from the table under test. The
// reference and the tested cost kernel so start from the same input, and an error in a tested
// Walsh kernel shows up in that kernel's own entry instead of here.
CostTrial MakeCostTrial(std::mt19937& rng, int trial, int top) {
  AvcDsp reference;
  avcDspInit(&reference, sys::kCpuFlagsNone);
  // Trials step through the source offsets 0 to 7, so eight trials in a row cover each of them
  // once.
  Guarded src(8 * 32, size_t(trial % 8), kGuard);
  FillRandom(rng, src.data(), 8 * 32, trial % 3 == 0 ? 120 : 0, trial % 3 == 0 ? 135 : 255);
  CostTrial t;
  reference.lumaWalsh8x8(&t.walsh, src.data());
  FillRandom(rng, t.record.b, sizeof t.record.b, 0, top);
  return t;
}

// mode does nothing but vary the seed: AddIndexed has already picked the kernel for it. The
// returned cost is the sole thing compared, and the message gives the tested value first, then the
// reference's.
Result CheckLumaCost(AvcLumaCostKernel ref, AvcLumaCostKernel test, int mode) {
  std::mt19937 rng(200 + uint32_t(mode));
  for (int trial = 0; trial < 600; ++trial) {
    CostTrial t = MakeCostTrial(rng, trial, 63);
    const int32_t a = ref(&t.walsh, &t.record), b = test(&t.walsh, &t.record);
    if (a != b)
      return Fail("trial " + std::to_string(trial) + ": " + std::to_string(b) + " against " +
                  std::to_string(a));
  }
  return ::testing::AssertionSuccess();
}

// Lists of modes as the mode decision makes them, and lists of one to nine
// of any index, odd and even lengths; only the costs of the list are written.
Result CheckLumaCosts(AvcLumaCostsKernel ref, AvcLumaCostsKernel test) {
  std::mt19937 rng(250);
  // Even trials use these lists unchanged. As the index is trial % 5, trials 0, 2, 4, 6 and 8 take
  // lists 0, 2, 4, 1 and 3, so each list gets its turn although odd trials replace theirs.
  static const std::vector<std::vector<uint8_t>> kLists = {
      {0, 1, 2, 3, 4, 5, 6, 8}, {0, 1, 2, 3, 8}, {0, 9, 3}, {1, 10, 8}, {11}};
  for (int trial = 0; trial < 600; ++trial) {
    // One trial in five limits the record to values of 0 to 7, so its edge is almost flat.
    CostTrial t = MakeCostTrial(rng, trial, trial % 5 == 0 ? 7 : 63);
    std::vector<uint8_t> modes = kLists[size_t(trial) % kLists.size()];
    // Resizing first keeps or pads the old list, but the loop then overwrites each entry. The same
    // mode may turn up twice in a list, and a kernel that works on several modes at once must cope
    // with that.
    if (trial % 2 == 1) {
      modes.resize(size_t(Random(rng, 1, 9)));
      for (uint8_t& m : modes) m = uint8_t(Random(rng, 0, kAvciLumaModes - 1));
    }
    const int count = int(modes.size());
    // A list has nine modes at most, so at least one of the ten entries lies past its end. Both
    // arrays start at -7 and are compared in full: with a list of five, entries 5 to 9 must match
    // too, which exposes a kernel that stores a whole vector of costs beyond count.
    int32_t a[10], b[10];
    std::fill(a, a + 10, -7);
    std::fill(b, b + 10, -7);
    ref(&t.walsh, &t.record, modes.data(), count, a);
    test(&t.walsh, &t.record, modes.data(), count, b);
    if (!std::equal(a, a + 10, b)) return Fail("trial " + std::to_string(trial));
  }
  return ::testing::AssertionSuccess();
}

// 8-bit predictions of 8 rows at a pitch of 16 bytes: only the 8x8 block is
// written.
Result CheckLumaPredict8(AvcLumaPredict8Kernel ref, AvcLumaPredict8Kernel test, int mode) {
  std::mt19937 rng(300 + uint32_t(mode));
  for (int trial = 0; trial < 100; ++trial) {
    avciSampleEdge e8;
    // The edge has 16-bit entries, but for the 8-bit kernels its values stay within 0 to 255, the
    // range of their output samples.
    FillRandom16(rng, e8.e, 40, 0, 255);
    for (size_t offset : {size_t(0), size_t(2), size_t(6)}) {
      // The buffer is 8 rows of 16 bytes, of which the block fills 8. A store that is too wide
      // lands in the other 8 bytes, inside the guards, and is found because the two buffers are
      // compared whole.
      Guarded a(8 * 16, offset, kGuard), b(8 * 16, offset, kGuard);
      ref(a.data(), &e8);
      test(b.data(), &e8);
      Result same = SameGuarded(a, b, "trial " + std::to_string(trial));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

Result CheckLumaPredict16(AvcLumaPredict16Kernel ref, AvcLumaPredict16Kernel test, int mode) {
  std::mt19937 rng(400 + uint32_t(mode));
  for (int trial = 0; trial < 100; ++trial) {
    avciSampleEdge e10;
    // Ten-bit samples, so 1023 is the largest value an edge can hold here.
    FillRandom16(rng, e10.e, 40, 0, 1023);
    for (size_t offset : {size_t(0), size_t(2), size_t(6)}) {
      // The rows are 64 bytes, or 32 samples, apart, the same pitch at which LumaInputs lays out
      // its prediction. The offsets 2 and 6 break vector alignment but keep each uint16_t at an
      // even address.
      Guarded a(8 * 64, offset, kGuard), b(8 * 64, offset, kGuard);
      ref(As<uint16_t>(a), &e10);
      test(As<uint16_t>(b), &e10);
      Result same = SameGuarded(a, b, "trial " + std::to_string(trial));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Pass 1 chroma ----------------------------------------------------------------------

Result CheckChromaWalsh(AvcChromaWalshKernel ref, AvcChromaWalshKernel test, int rows) {
  std::mt19937 rng(500 + uint32_t(rows));
  for (int trial = 0; trial < 200; ++trial) {
    for (size_t offset : {size_t(0), size_t(3)}) {
      // For 8 rows this is 128 bytes and for 16 rows 256, so a kernel that reads too far for its
      // format runs into the guards instead of valid samples.
      Guarded src(size_t(2 * rows * 8), offset, kGuard);
      FillRandom(rng, src.data(), size_t(2 * rows * 8));
      // Both structs are zeroed because memcmp covers them completely: whatever part a format's
      // kernel leaves alone must hold the same bytes in both.
      avciChromaWalshBlocks a{}, b{};
      ref(&a, src.data());
      test(&b, src.data());
      if (std::memcmp(&a, &b, sizeof a) != 0) return Fail("trial " + std::to_string(trial));
    }
  }
  return ::testing::AssertionSuccess();
}

Result CheckChromaCost(AvcChromaCostKernel ref, AvcChromaCostKernel test, int rows) {
  std::mt19937 rng(600 + uint32_t(rows));
  AvcDsp reference;
  avcDspInit(&reference, sys::kCpuFlagsNone);
  for (int trial = 0; trial < 400; ++trial) {
    Guarded src(size_t(2 * rows * 8), size_t(trial % 4), kGuard);
    FillRandom(rng, src.data(), size_t(2 * rows * 8));
    // As in the luma cost trials, the coefficients come from the reference table, here from the
    // kernel of the matching format, so that the cost is the one thing under test.
    avciChromaWalshBlocks w{};
    (rows == 8 ? reference.chromaWalsh420 : reference.chromaWalsh422)(&w, src.data());
    avciChromaEdge cb, cr;
    // The full 32 bytes are filled for both formats, so a 4:2:0 kernel that reads past its own
    // part of the edge picks up random values rather than constant ones.
    FillRandom(rng, cb.b, 32);
    FillRandom(rng, cr.b, 32);
    if (ref(&w, &cb, &cr) != test(&w, &cb, &cr)) return Fail("trial " + std::to_string(trial));
  }
  return ::testing::AssertionSuccess();
}

Result CheckChromaPredict8(AvcChromaPredict8Kernel ref, AvcChromaPredict8Kernel test, int rows) {
  std::mt19937 rng(700 + uint32_t(rows));
  for (int trial = 0; trial < 200; ++trial) {
    avciChromaEdge cb, cr;
    FillRandom(rng, cb.b, 32);
    FillRandom(rng, cr.b, 32);
    for (size_t offset : {size_t(0), size_t(3)}) {
      // One buffer receives the prediction for both chroma planes: 2 planes of rows lines with 8
      // one-byte samples each.
      Guarded p(size_t(2 * rows * 8), offset, kGuard), q(size_t(2 * rows * 8), offset, kGuard);
      ref(p.data(), &cb, &cr);
      test(q.data(), &cb, &cr);
      Result same = SameGuarded(p, q, "trial " + std::to_string(trial));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

Result CheckChromaPredict16(AvcChromaPredict16Kernel ref, AvcChromaPredict16Kernel test, int rows) {
  std::mt19937 rng(800 + uint32_t(rows));
  for (int trial = 0; trial < 200; ++trial) {
    avciChromaEdge16 cb, cr;
    FillRandom16(rng, cb.b, 32, 0, 1023);
    FillRandom16(rng, cr.b, 32, 0, 1023);
    for (size_t offset : {size_t(0), size_t(6)}) {
      // Samples take two bytes here, so the buffer is twice that of the 8-bit check, and the
      // second offset is 6 instead of 3 to stay even.
      Guarded p(size_t(2 * rows * 16), offset, kGuard), q(size_t(2 * rows * 16), offset, kGuard);
      ref(As<uint16_t>(p), &cb, &cr);
      test(As<uint16_t>(q), &cb, &cr);
      Result same = SameGuarded(p, q, "trial " + std::to_string(trial));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Transform and quantisation, pass 2 ---------------------------------------------------

// A luma block: random, equal to its prediction (the shortcut) or close to
// it, at every q6 and r6.
struct LumaInputs {
  Guarded src{8 * 32, 0, kGuard}, pred{8 * 64, 0, kGuard};
  QuantTables t;
  int q6 = 0;
  LumaInputs(std::mt19937& rng, int trial, size_t offset)
      : src(8 * 32, offset, kGuard), pred(8 * 64, offset, kGuard) {
    // 11 values of q6 and 6 of r6 have no common factor, so 66 trials in a row meet each pairing
    // once, and the 300 trials of the callers cover them all. q6 must be set before MakeTables
    // uses it.
    q6 = trial % 11;
    t = MakeTables(rng, trial % 6, q6);
    uint16_t* s = As<uint16_t>(src);
    uint16_t* p = As<uint16_t>(pred);
    FillRandom16(rng, s, 8 * 16, 0, 1023);
    FillRandom16(rng, p, 8 * 32, 0, 1023);
    // Rows of the source are 16 samples apart and rows of the prediction 32, so the copy goes row
    // by row: 16 bytes are the 8 samples of one row. The residual is then exactly zero.
    if (trial % 7 == 0)
      for (int y = 0; y < 8; ++y) std::memcpy(s + 16 * y, p + 32 * y, 16);
    // Raises the source 0 to 3 above the prediction, capped at 1023 to stay in the ten-bit range.
    // Such residuals sit near the point where quantisation turns coefficients to zero, which
    // random blocks rarely reach.
    if (trial % 7 == 1)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          s[16 * y + x] = uint16_t(std::min(1023, p[32 * y + x] + Random(rng, 0, 3)));
  }
};

Result CheckPass2Luma8x8(AvcPass2Luma8x8Kernel ref, AvcPass2Luma8x8Kernel test) {
  std::mt19937 rng(900);
  for (int trial = 0; trial < 300; ++trial) {
    for (size_t offset : {size_t(0), size_t(2)}) {
      LumaInputs in(rng, trial, offset);
      // The work buffer holds 64 values of 32 bits, so its offset is doubled to 0 or 4: an offset
      // of 2 would misalign each int32_t.
      Guarded wa(64 * 4, offset * 2, kGuard), wb(64 * 4, offset * 2, kGuard);
      Guarded la(64 * 2, offset, kGuard), lb(64 * 2, offset, kGuard);
      const int ra = ref(As<int32_t>(wa), As<uint16_t>(in.src), As<uint16_t>(in.pred), As<int16_t>(la), in.q6,
                         in.t.q8, in.t.lumaOffsets);
      const int rb = test(As<int32_t>(wb), As<uint16_t>(in.src), As<uint16_t>(in.pred), As<int16_t>(lb),
                          in.q6, in.t.q8, in.t.lumaOffsets);
      const std::string what = "trial " + std::to_string(trial);
      // The return value is compared first, since callers act on it: the inverse transform check
      // below skips a block when it isn't 0.
      if (ra != rb) return Fail(what + ": result differs");
      Result same = SameGuarded(la, lb, what + " levels");
      // The contents of the work buffer count as output because the inverse transform reads them
      // next. Testing same first keeps the earlier failure message instead of overwriting it.
      if (same) same = SameGuarded(wa, wb, what + " work");
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

Result CheckPass2AddIdct8x8(AvcPass2AddIdct8x8Kernel ref, AvcPass2AddIdct8x8Kernel test) {
  std::mt19937 rng(1000);
  AvcDsp reference;
  avcDspInit(&reference, sys::kCpuFlagsNone);
  int checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    for (size_t offset : {size_t(0), size_t(2)}) {
      LumaInputs in(rng, trial, offset);
      Guarded work(64 * 4, 0, kGuard), levels(64 * 2, 0, kGuard);
      // The reference prepares the dequantised coefficients that the inverse transform expects. A
      // result other than 0 means the block took the shortcut, so there is nothing to add back and
      // the block is left out.
      if (reference.pass2_sub_dct_quant_and_dequant_8x8(As<int32_t>(work), As<uint16_t>(in.src),
                                                        As<uint16_t>(in.pred), As<int16_t>(levels), in.q6,
                                                        in.t.q8, in.t.lumaOffsets) != 0)
        continue;
      ++checked;
      Guarded pa(8 * 64, offset, kGuard), pb(8 * 64, offset, kGuard);
      // The kernel adds its residual to the samples already in the destination, so both
      // destinations must start as the same copy of the prediction.
      std::memcpy(pa.data(), in.pred.data(), 8 * 64);
      std::memcpy(pb.data(), in.pred.data(), 8 * 64);
      ref(As<uint16_t>(pa), As<int32_t>(work));
      test(As<uint16_t>(pb), As<int32_t>(work));
      Result same = SameGuarded(pa, pb, "trial " + std::to_string(trial));
      if (!same) return same;
    }
  }
  // Guards against a check that passes because nearly all blocks were skipped: of the 600 tried
  // (300 trials at two offsets), more than 100 must have reached the comparison.
  return checked > 100 ? ::testing::AssertionSuccess() : Fail("too few blocks with levels");
}

// Chroma of both formats: the sources and predictions of all blocks, every q6
// and r6; each kernel gets the reference chain's outputs as its inputs.
struct ChromaChain {
  // Members are initialised in the order they are declared, and rows is computed from blocks, and
  // the buffer sizes from both. Moving blocks or rows below the buffers would size them from
  // values not yet set.
  int is422, blocks, rows, q6;
  QuantTables t;
  Guarded src, pred, work, dc, levels;
  int16_t dcLevels[16] = {};
  // 4:2:0 has 8 blocks of 4x4 samples, thus 16 rows of 8; 4:2:2 has 16 blocks and 32 rows. Each
  // block takes 64 bytes of work (16 values of 32 bits) and 32 bytes of levels. MakeTables must
  // get the same trial % 10 as q6, since the rounding offsets are shifted by it.
  ChromaChain(std::mt19937& rng, int is422In, int trial, size_t offset)
      : is422(is422In),
        blocks(is422In ? 16 : 8),
        rows(blocks * 2),
        q6(trial % 10),
        t(MakeTables(rng, trial % 6, trial % 10)),
        src(size_t(rows) * 16, offset, kGuard),
        pred(size_t(rows) * 16, offset, kGuard),
        work(size_t(blocks) * 64, 0, kGuard),
        dc(64, 0, kGuard),
        levels(size_t(blocks) * 32, 0, kGuard) {
    FillRandom16(rng, As<uint16_t>(src), size_t(rows) * 8, 0, 1023);
    FillRandom16(rng, As<uint16_t>(pred), size_t(rows) * 8, 0, 1023);
  }
};

// Calls body with a fresh chain for 2 formats, 200 trials and 2 offsets, 800 times in all, and
// stops at the first failure, putting format and trial in front of its message. A body that
// doesn't apply to a format returns success. One generator runs through the whole loop, so the
// 4:2:2 inputs depend on the draws made for 4:2:0.
template <typename Body>
Result ForChroma(uint32_t seed, Body body) {
  std::mt19937 rng(seed);
  for (int is422 : {0, 1}) {
    for (int trial = 0; trial < 200; ++trial) {
      for (size_t offset : {size_t(0), size_t(2)}) {
        ChromaChain c(rng, is422, trial, offset);
        Result r = body(c, offset);
        if (!r)
          return Fail("4:2:" + std::string(is422 ? "2" : "0") + " trial " + std::to_string(trial) + ": ")
                 << r.message();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The table is filled once, at the first call, and shared from then on. Checks of later stages use
// it to run the stages before their own.
const AvcDsp& Reference() {
  static const AvcDsp table = [] {
    AvcDsp d;
    avcDspInit(&d, sys::kCpuFlagsNone);
    return d;
  }();
  return table;
}

Result CheckPass2Sub4x4(AvcPass2Sub4x4Kernel ref, AvcPass2Sub4x4Kernel test) {
  return ForChroma(1100, [&](ChromaChain& c, size_t) {
    // The reference writes into the chain's own buffers and the tested kernel into these two,
    // which have the same sizes and offset 0, as SameGuarded needs.
    Guarded wb(size_t(c.blocks) * 64, 0, kGuard), db(64, 0, kGuard);
    ref(As<int32_t>(c.work), As<uint16_t>(c.src), As<uint16_t>(c.pred), As<int32_t>(c.dc), c.is422);
    test(As<int32_t>(wb), As<uint16_t>(c.src), As<uint16_t>(c.pred), As<int32_t>(db), c.is422);
    Result same = SameGuarded(c.work, wb, "work");
    if (same) same = SameGuarded(c.dc, db, "dc");
    return same;
  });
}

Result CheckPass2Quant4x4(AvcPass2Quant4x4Kernel ref, AvcPass2Quant4x4Kernel test) {
  return ForChroma(1200, [&](ChromaChain& c, size_t) {
    // Quantisation needs transformed coefficients, so the reference transform has to fill work
    // first.
    Reference().pass2_sub4x4_dct(As<int32_t>(c.work), As<uint16_t>(c.src), As<uint16_t>(c.pred),
                                 As<int32_t>(c.dc), c.is422);
    Guarded wb(size_t(c.blocks) * 64, 0, kGuard), lb(size_t(c.blocks) * 32, 0, kGuard);
    // Quantisation replaces the coefficients in work with dequantised ones. The copy must be taken
    // before the reference runs, or the tested kernel would start from finished output.
    std::memcpy(wb.data(), c.work.data(), size_t(c.blocks) * 64);
    ref(As<int32_t>(c.work), As<int16_t>(c.levels), c.q6, c.t.q4, c.t.chromaOffsets, c.is422);
    test(As<int32_t>(wb), As<int16_t>(lb), c.q6, c.t.q4, c.t.chromaOffsets, c.is422);
    Result same = SameGuarded(c.levels, lb, "levels");
    if (same) same = SameGuarded(c.work, wb, "work");
    return same;
  });
}

Result CheckPass2ChromaDc(AvcPass2ChromaDcKernel ref, AvcPass2ChromaDcKernel test, int is422) {
  return ForChroma(1300 + uint32_t(is422), [&](ChromaChain& c, size_t) {
    // Each DC slot serves one format, so trials of the other pass without running it. Calling the
    // 4:2:0 kernel with 4:2:2 data would compare results it is not made for.
    if (c.is422 != is422) return ::testing::AssertionSuccess();
    Reference().pass2_sub4x4_dct(As<int32_t>(c.work), As<uint16_t>(c.src), As<uint16_t>(c.pred),
                                 As<int32_t>(c.dc), c.is422);
    // One DC value per block: 16 for 4:2:2, 8 for 4:2:0. The coefficients are 32-bit, hence 4 * n
    // bytes to copy, and the levels 16-bit, hence 2 * n bytes to guard, so the 4:2:0 kernel has
    // just 16 bytes for its levels.
    const int n = is422 ? 16 : 8;
    Guarded da(64, 0, kGuard), db(64, 0, kGuard), la(size_t(2 * n), 0, kGuard), lb(size_t(2 * n), 0, kGuard);
    std::memcpy(da.data(), c.dc.data(), size_t(4 * n));
    std::memcpy(db.data(), c.dc.data(), size_t(4 * n));
    // The kernel takes single numbers instead of a table: q4[0] is the multiplier and q4[16] the
    // scale of coefficient 0. The rounding offset is doubled, for example from 8192 to 16384 at q6
    // = 0.
    ref(As<int32_t>(da), As<int16_t>(la), c.q6, c.t.q4[0], c.t.q4[16], 2 * c.t.chromaOffsets[0]);
    test(As<int32_t>(db), As<int16_t>(lb), c.q6, c.t.q4[0], c.t.q4[16], 2 * c.t.chromaOffsets[0]);
    Result same = SameGuarded(la, lb, "levels");
    if (same) same = SameGuarded(da, db, "dc");
    return same;
  });
}

Result CheckPass2AddIdct4x4(AvcPass2AddIdct4x4Kernel ref, AvcPass2AddIdct4x4Kernel test) {
  return ForChroma(1400, [&](ChromaChain& c, size_t offset) {
    const AvcDsp& r = Reference();
    // Three reference stages have to run in this order. The transform fills work and dc, the
    // quantiser turns work into dequantised coefficients, and the DC kernel does the same for dc.
    // Leaving one out would feed the inverse transform values on the wrong scale.
    r.pass2_sub4x4_dct(As<int32_t>(c.work), As<uint16_t>(c.src), As<uint16_t>(c.pred), As<int32_t>(c.dc),
                       c.is422);
    r.pass2_quant_and_dequant_4x4(As<int32_t>(c.work), As<int16_t>(c.levels), c.q6, c.t.q4, c.t.chromaOffsets,
                                  c.is422);
    (c.is422 ? r.pass2_DCTransAndQuant422 : r.pass2_DCTransAndQuant420)(
        As<int32_t>(c.dc), c.dcLevels, c.q6, c.t.q4[0], c.t.q4[16], 2 * c.t.chromaOffsets[0]);
    Guarded pa(size_t(c.rows) * 16, offset, kGuard), pb(size_t(c.rows) * 16, offset, kGuard);
    // As with luma, the residual is added to what the destination holds, so both start from the
    // prediction.
    std::memcpy(pa.data(), c.pred.data(), size_t(c.rows) * 16);
    std::memcpy(pb.data(), c.pred.data(), size_t(c.rows) * 16);
    ref(As<uint16_t>(pa), As<int32_t>(c.work), As<int32_t>(c.dc), c.is422);
    test(As<uint16_t>(pb), As<int32_t>(c.work), As<int32_t>(c.dc), c.is422);
    return SameGuarded(pa, pb, "reconstruction");
  });
}

// ---- Transform and quantisation, pass 1 ---------------------------------------------------

Result CheckPass1Sub8x8(AvcPass1Sub8x8Kernel ref, AvcPass1Sub8x8Kernel test) {
  std::mt19937 rng(1500);
  for (int trial = 0; trial < 300; ++trial) {
    for (size_t offset : {size_t(0), size_t(1), size_t(9)}) {
      // The coefficient buffers made from these hold 4 * 128 bytes, which is four 8x8 blocks of
      // 16-bit values. Sources and predictions move through odd offsets, while the outputs stay at
      // offset 0.
      Guarded src(16 * 32, offset, kGuard), pred(16 * 16, offset, kGuard);
      FillRandom(rng, src.data(), 16 * 32);
      FillRandom(rng, pred.data(), 16 * 16);
      Guarded ca(4 * 128, 0, kGuard), cb(4 * 128, 0, kGuard);
      ref(As<int16_t>(ca), src.data(), pred.data());
      test(As<int16_t>(cb), src.data(), pred.data());
      Result same = SameGuarded(ca, cb, "trial " + std::to_string(trial));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

Result CheckPass1Quant8x8(AvcPass1Quant8x8Kernel ref, AvcPass1Quant8x8Kernel test) {
  std::mt19937 rng(1600);
  for (int trial = 0; trial < 300; ++trial) {
    const int q6 = trial % 11;
    const QuantTables t = MakeTables(rng, trial % 6, q6);
    Guarded src(16 * 32, 0, kGuard), pred(16 * 16, 0, kGuard);
    FillRandom(rng, src.data(), 16 * 32);
    FillRandom(rng, pred.data(), 16 * 16);
    Guarded ca(4 * 128, 0, kGuard), cb(4 * 128, 0, kGuard);
    Reference().pass1_sub8x8_dct(As<int16_t>(ca), src.data(), pred.data());
    // Quantisation works in place, so the tested kernel's copy must be made between the reference
    // transform and the reference quantiser.
    std::memcpy(cb.data(), ca.data(), 4 * 128);
    ref(As<int16_t>(ca), q6, t.q8, t.lumaOffsets);
    test(As<int16_t>(cb), q6, t.q8, t.lumaOffsets);
    Result same = SameGuarded(ca, cb, "trial " + std::to_string(trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

Result CheckPass1Sub4x4Quant(AvcPass1Sub4x4QuantKernel ref, AvcPass1Sub4x4QuantKernel test) {
  std::mt19937 rng(1700);
  for (int trial = 0; trial < 300; ++trial) {
    const int q6 = trial % 11;
    const QuantTables t = MakeTables(rng, trial % 6, q6);
    for (size_t offset : {size_t(0), size_t(1), size_t(9)}) {
      // Both formats run at each offset with the same table, since the format is an argument of
      // this kernel and not a separate slot.
      for (int is422 : {0, 1}) {
        const int blocks = is422 ? 16 : 8, rows = blocks * 2;
        Guarded cs(size_t(rows) * 8, offset, kGuard), cp(size_t(rows) * 8, offset, kGuard);
        FillRandom(rng, cs.data(), size_t(rows) * 8);
        FillRandom(rng, cp.data(), size_t(rows) * 8);
        Guarded la(size_t(blocks) * 32, 0, kGuard), lb(size_t(blocks) * 32, 0, kGuard);
        // Room for 16 DC values of 16 bits. 4:2:0 has 8 blocks and so needs half of it; a kernel
        // that wrote more than the reference would show as a difference in the rest.
        Guarded da(32, 0, kGuard), db(32, 0, kGuard);
        ref(As<int16_t>(la), cs.data(), cp.data(), As<int16_t>(da), q6, t.q4, t.chromaOffsets, is422);
        test(As<int16_t>(lb), cs.data(), cp.data(), As<int16_t>(db), q6, t.q4, t.chromaOffsets, is422);
        Result same = SameGuarded(la, lb, "levels, trial " + std::to_string(trial));
        if (same) same = SameGuarded(da, db, "dc, trial " + std::to_string(trial));
        if (!same) return same;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

Result CheckPass1ChromaDc(AvcPass1ChromaDcKernel ref, AvcPass1ChromaDcKernel test, int is422) {
  std::mt19937 rng(1800 + uint32_t(is422));
  const int n = is422 ? 16 : 8;
  for (int trial = 0; trial < 400; ++trial) {
    const int q6 = trial % 10;
    const QuantTables t = MakeTables(rng, trial % 6, q6);
    Guarded a(size_t(2 * n), 0, kGuard), b(size_t(2 * n), 0, kGuard);
    // The DC of a 4x4 block is the sum of its 16 residuals. With 8-bit samples each lies within
    // -255 to 255, so the sum lies within 16 * 255 = 4080 either way.
    for (int i = 0; i < n; ++i) As<int16_t>(a)[i] = int16_t(Random(rng, -4080, 4080));
    std::memcpy(b.data(), a.data(), size_t(2 * n));
    ref(As<int16_t>(a), q6, t.q4[0], t.chromaOffsets[0]);
    test(As<int16_t>(b), q6, t.q4[0], t.chromaOffsets[0]);
    Result same = SameGuarded(a, b, "trial " + std::to_string(trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

// ---- Bulk memory ---------------------------------------------------------------------

// Counts from -20 to 100 bytes, aligned and unaligned destinations (the
// aligned members at 16-byte addresses), guards around the destination.
Result CheckBulk(int kernel, const std::function<int32_t(void*, const void*, int32_t)>& ref,
                 const std::function<int32_t(void*, const void*, int32_t)>& test) {
  std::mt19937 rng(1900 + uint32_t(kernel));
  // The numbers are those given where the bulk kernels are registered: 0 and 1 copy, 2 and 3
  // clear, 4 fills units. The even ones promise an aligned destination, so theirs stays at offset
  // 0. The source keeps its offset in either case.
  const bool aligned = kernel == 0 || kernel == 2 || kernel == 4;
  for (int n = -20; n <= 100; ++n) {
    for (size_t offset : {size_t(0), size_t(1), size_t(8)}) {
      // A count of zero or below gives an empty destination, so any byte a kernel then writes
      // lands in the guards. For example, n = -20 must leave both buffers untouched and return the
      // same result.
      const size_t size = size_t(std::max(n, 0));
      Guarded src(size + 16, offset, kGuard);
      FillRandom(rng, src.data(), size + 16);
      const size_t o = aligned ? 0 : offset;
      Guarded a(size, o, kGuard), b(size, o, kGuard);
      // Both destinations start with the same random bytes. A byte that a kernel forgets to write
      // then differs from the reference's result, and bytes that neither writes stay equal.
      FillRandom(rng, a.data(), size);
      std::memcpy(b.data(), a.data(), size);
      const int32_t ra = ref(a.data(), src.data(), n), rb = test(b.data(), src.data(), n);
      const std::string what = "n " + std::to_string(n) + " offset " + std::to_string(offset);
      if (ra != rb) return Fail(what + ": result differs");
      Result same = SameGuarded(a, b, what);
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Source conversion and the Class 50 filters ------------------------------------

// Widths of the lines the conversions and filters see.
constexpr int32_t kSourceWidths[] = {1920, 1440, 1280, 960, 3840, 4096, 12, 6, 50};
// At 3/4 of the input width, which is what CheckHFilter allows for, each of these gives a whole
// number of samples, from 1440 for 1920 down to 18 for 24.
constexpr int32_t kFilterWidths[] = {1920, 1280, 960, 640, 32, 24};

// The three output planes of a line conversion, guarded.
struct LinePlanes {
  // Samples are 16-bit. Luma takes width * 2 bytes; a chroma plane has half as many samples and so
  // takes width bytes: 3840 and 1920 for a line of 1920.
  Guarded y, cb, cr;
  LinePlanes(int32_t width, size_t offset)
      : y(size_t(width) * 2, offset, kGuard),
        cb(size_t(width), offset, kGuard),
        cr(size_t(width), offset, kGuard) {}
};

Result SamePlanes(const LinePlanes& a, const LinePlanes& b, const std::string& what) {
  // Planes are compared in turn, and the first that differs gives the message its name; the later
  // ones are then not looked at.
  Result r = SameGuarded(a.y, b.y, what + " Y");
  if (r) r = SameGuarded(a.cb, b.cb, what + " Cb");
  if (r) r = SameGuarded(a.cr, b.cr, what + " Cr");
  return r;
}

Result CheckV210Line(AvcV210LineKernel ref, AvcV210LineKernel test, bool v210) {
  std::mt19937 rng(v210 ? 210 : 422);
  for (int32_t width : kSourceWidths)
    for (size_t offset : {size_t(0), size_t(2)})
      for (int trial = 0; trial < 4; ++trial) {
        // v210 packs 48 pixels into 128 bytes and fills up the last group: a width of 50 takes 97
        // / 48 = 2 groups, or 256 bytes, and 1920 takes 5120. The 8-bit format has 2 bytes a
        // pixel.
        const size_t bytes = v210 ? size_t(width + 47) / 48 * 128 : size_t(width) * 2;
        // v210 lines always start at offset 0, while the 8-bit lines are also tried at 2.
        kc::Input src(bytes, v210 ? 0 : offset, rng);
        // Trials 1 and 2 replace the input with the lowest and the highest codes, where clamping
        // or sign errors would appear. For v210, 0xFF also sets the bits that belong to no sample.
        if (trial == 1) std::memset(src.data(), 0, bytes);
        if (trial == 2) std::memset(src.data(), 0xFF, bytes);
        LinePlanes a(width, offset), b(width, offset);
        ref(As<uint16_t>(a.y), As<uint16_t>(a.cb), As<uint16_t>(a.cr), src.data(), width);
        test(As<uint16_t>(b.y), As<uint16_t>(b.cb), As<uint16_t>(b.cr), src.data(), width);
        Result r = SamePlanes(a, b, "width " + std::to_string(width) + " trial " + std::to_string(trial));
        if (!r) return r;
      }
  return ::testing::AssertionSuccess();
}

Result CheckPlanar8Line(AvcPlanar8LineKernel ref, AvcPlanar8LineKernel test) {
  std::mt19937 rng(16);
  for (int32_t width : kSourceWidths)
    for (size_t offset : {size_t(0), size_t(1)}) {
      // Each chroma line has half the luma samples, so width 6 leaves 3 and width 50 leaves 25,
      // counts that no vector width divides.
      kc::Input y(size_t(width), offset, rng), u(size_t(width / 2), offset, rng),
          v(size_t(width / 2), offset, rng);
      LinePlanes a(width, 2 * offset), b(width, 2 * offset);  // sources at odd addresses, outputs at even
      ref(As<uint16_t>(a.y), As<uint16_t>(a.cb), As<uint16_t>(a.cr), y.data(), u.data(), v.data(), width);
      test(As<uint16_t>(b.y), As<uint16_t>(b.cb), As<uint16_t>(b.cr), y.data(), u.data(), v.data(), width);
      Result r = SamePlanes(a, b, "width " + std::to_string(width));
      if (!r) return r;
    }
  return ::testing::AssertionSuccess();
}

Result CheckHFilter(AvcHFilterKernel ref, AvcHFilterKernel test) {
  std::mt19937 rng(34);
  for (int32_t width : kFilterWidths)
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<uint16_t> src(static_cast<size_t>(width));
      // Trial 1 stays within 1000 to 1023 and trial 2 within 0 to 30, so that filter overshoot
      // meets the upper and the lower limit; trial 0 uses the full range.
      FillRandom16(rng, src.data(), src.size(), trial == 1 ? 1000 : 0, trial == 2 ? 30 : 1023);
      if (trial == 3)  // sharp edges that ring past the sample range
        for (int32_t x = 0; x < width; ++x) src[size_t(x)] = uint16_t((x / 5) % 2 ? 1023 : 0);
      // The size is in bytes: width * 3 / 2 bytes are width * 3 / 4 samples, so a line of 1920
      // becomes 1440.
      Guarded a(size_t(width) * 3 / 2, 0, kGuard), b(size_t(width) * 3 / 2, 0, kGuard);
      ref(As<uint16_t>(a), src.data(), width);
      test(As<uint16_t>(b), src.data(), width);
      Result r = SameGuarded(a, b, "width " + std::to_string(width) + " trial " + std::to_string(trial));
      if (!r) return r;
    }
  return ::testing::AssertionSuccess();
}

// Columns whose lines were interpolated from random 4:2:0 lines (each field
// of 1080 lines apart, 720 as a frame), so that a recovery runs to the end.
void InterpolatedColumns(std::mt19937& rng, uint16_t* src, int32_t stride, int lines) {
  // 1080 lines are treated as two interlaced fields, each with 270 source lines that grow to 540;
  // 720 lines are one frame grown from 360.
  const bool fields = lines == 1080;
  for (int x = 0; x < stride; ++x)
    for (int f = 0; f < (fields ? 2 : 1); ++f) {
      const int n = fields ? 270 : 360;
      std::vector<double> F(size_t(n) + 1);
      for (int k = 0; k < n; ++k) F[size_t(k)] = Random(rng, 4, 1019);
      // Repeats the last source line, so that the final output line can be interpolated between
      // two entries like the others and simply comes out equal to it.
      F[size_t(n)] = F[size_t(n) - 1];
      auto put = [&](int j, double v) {
        src[size_t(fields ? 2 * j + f : j) * size_t(stride) + size_t(x)] = uint16_t(std::lround(v));
      };
      // Weights of the lines between 4:2:0 lines k and k + 1.
      const double near = fields ? (f == 0 ? 5 : 7) : 3, far = fields ? (f == 0 ? 1 : 3) : 1;
      // Weights are in eighths for fields and in quarters for a frame. In field 0, with a = 100
      // and b = 180, the first line is (5 * 100 + 3 * 180) / 8 = 130 and the second (100 + 7 *
      // 180) / 8 = 170.
      const double sum = fields ? 8 : 4;
      put(0, F[0]);
      for (int k = 0; k < n; ++k) {
        const double a = F[size_t(k)], b = F[size_t(k) + 1];
        put(2 * k + 1, (near * a + (sum - near) * b) / sum);
        if (2 * k + 2 < n * 2) put(2 * k + 2, (far * a + (sum - far) * b) / sum);
      }
    }
}

// Eight columns of 1080 or 720 lines, random or made from 4:2:0 lines by the
// interpolation (so that recoveries run to the end), at a stride of 24.
template <typename Fn>
Result CheckColumns(Fn ref, Fn test, int lines) {
  std::mt19937 rng(static_cast<uint32_t>(lines));
  constexpr int32_t kStride = 24;
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<uint16_t> src(size_t(lines) * kStride);
    FillRandom16(rng, src.data(), src.size(), 0, 1023);
    // i / kStride is the line number, so trials 0 and 2 have flat lines with values of 500 to 506
    // that change gently down the column. Trials 1 and 3 keep the noise, and trials 4 and 5 are
    // overwritten by the interpolation below.
    if (trial % 2 == 0)
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(500 + (i / kStride) % 7);
    if (trial >= 4) InterpolatedColumns(rng, src.data(), kStride, lines);
    // Half the lines plus four lines of room: 544 for 1080 and 364 for 720. The bench output
    // buffer is sized for the larger of the two.
    const int32_t outLines = lines / 2 + 4;
    Guarded a(size_t(outLines) * kStride * 2, 0, kGuard), b(size_t(outLines) * kStride * 2, 0, kGuard);
    int32_t ra = 0, rb = 0;
    // The recover kernels return a result and the filter kernels don't, so the choice must be made
    // at compile time: an ordinary if would try to assign a void call. For filters ra and rb stay
    // 0 and compare equal.
    if constexpr (std::is_same_v<Fn, AvcChromaRecoverKernel>) {
      ra = ref(As<uint16_t>(a), kStride, src.data(), kStride);
      rb = test(As<uint16_t>(b), kStride, src.data(), kStride);
    } else {
      ref(As<uint16_t>(a), kStride, src.data(), kStride);
      test(As<uint16_t>(b), kStride, src.data(), kStride);
    }
    const std::string what = "trial " + std::to_string(trial);
    if (ra != rb) return Fail(what + ": result differs");
    if constexpr (std::is_same_v<Fn, AvcChromaRecoverKernel>) {
      // Agreement alone is not enough here. If both kernels gave up on each input, their results
      // would match without the recovery having been exercised, so interpolated columns must yield
      // 1.
      if (trial >= 4 && ra != 1) return Fail(what + ": interpolated columns are not recovered");
    }
    Result r = SameGuarded(a, b, what);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

// A bench line of each kind.
struct SourceBench {
  // Sized for a line of 1920: 5120 bytes of v210, or 3840 bytes that serve both as packed 8-bit
  // pixels and as planes of 1920, 960 and 960 bytes placed one after the other.
  std::vector<uint8_t> v210 = std::vector<uint8_t>(5120, 0x55), bytes = std::vector<uint8_t>(3840, 0x80);
  // The 2048 chroma samples are used as two halves, Cb from 0 and Cr from 1024; a line of 1920
  // needs 960 of each.
  std::vector<uint16_t> y = std::vector<uint16_t>(4096, 512), c = std::vector<uint16_t>(2048, 512);
  std::vector<uint16_t> column = std::vector<uint16_t>(1080 * 24, 512), out = std::vector<uint16_t>(544 * 24);
};
SourceBench& Sources() {
  // Built at the first timed run and shared by those that follow. The runs write into it as well,
  // which does no harm because they measure time and compare nothing.
  static SourceBench b;
  return b;
}

void AddSourceKernels(std::vector<Kernel>& k) {
  k.push_back(Member<AvcV210LineKernel>(
      "convertV210Line", &AvcDsp::convertV210Line,
      [](AvcV210LineKernel r, AvcV210LineKernel t) { return CheckV210Line(r, t, true); },
      [](AvcV210LineKernel f, int64_t n) {
        SourceBench& b = Sources();
        for (int64_t i = 0; i < n; ++i) f(b.y.data(), b.c.data(), b.c.data() + 1024, b.v210.data(), 1920);
      }));
  // Packed 8-bit lines share the function type of the v210 converter, so one check serves both and
  // its last argument says which layout to prepare.
  k.push_back(Member<AvcV210LineKernel>(
      "convertUyvy8Line", &AvcDsp::convertUyvy8Line,
      [](AvcV210LineKernel r, AvcV210LineKernel t) { return CheckV210Line(r, t, false); },
      [](AvcV210LineKernel f, int64_t n) {
        SourceBench& b = Sources();
        for (int64_t i = 0; i < n; ++i) f(b.y.data(), b.c.data(), b.c.data() + 1024, b.bytes.data(), 1920);
      }));
  k.push_back(Member<AvcPlanar8LineKernel>("convertPlanar8Line", &AvcDsp::convertPlanar8Line,
                                           CheckPlanar8Line, [](AvcPlanar8LineKernel f, int64_t n) {
                                             SourceBench& b = Sources();
                                             for (int64_t i = 0; i < n; ++i)
                                               f(b.y.data(), b.c.data(), b.c.data() + 1024, b.bytes.data(),
                                                 b.bytes.data() + 1920, b.bytes.data() + 2880, 1920);
                                           }));
  for (bool chroma : {false, true})
    k.push_back(Member<AvcHFilterKernel>(chroma ? "hfilterChroma" : "hfilterLuma",
                                         chroma ? &AvcDsp::hfilterChroma : &AvcDsp::hfilterLuma, CheckHFilter,
                                         [](AvcHFilterKernel f, int64_t n) {
                                           SourceBench& b = Sources();
                                           // The luma line is the source and the chroma buffer the
                                           // destination: 1440 output samples fit into its 2048.
                                           for (int64_t i = 0; i < n; ++i) f(b.c.data(), b.y.data(), 1920);
                                         }));
  for (int lines : {1080, 720}) {
    // The checks capture lines, while the timed runs can do without it: their buffers are sized
    // for 1080 lines, so the shorter kernels use just a part.
    k.push_back(Member<AvcChromaRecoverKernel>(
        lines == 1080 ? "recover1080" : "recover720",
        lines == 1080 ? &AvcDsp::recover1080 : &AvcDsp::recover720,
        [lines](AvcChromaRecoverKernel r, AvcChromaRecoverKernel t) { return CheckColumns(r, t, lines); },
        [](AvcChromaRecoverKernel f, int64_t n) {
          SourceBench& b = Sources();
          for (int64_t i = 0; i < n; ++i) Sink(f(b.out.data(), 24, b.column.data(), 24));
        }));
    k.push_back(Member<AvcChromaFilterKernel>(
        lines == 1080 ? "filter1080" : "filter720", lines == 1080 ? &AvcDsp::filter1080 : &AvcDsp::filter720,
        [lines](AvcChromaFilterKernel r, AvcChromaFilterKernel t) { return CheckColumns(r, t, lines); },
        [](AvcChromaFilterKernel f, int64_t n) {
          SourceBench& b = Sources();
          for (int64_t i = 0; i < n; ++i) f(b.out.data(), 24, b.column.data(), 24);
        }));
  }
}

// ---- Timed runs ----------------------------------------------------------------------

struct BenchInputs {
  std::vector<uint8_t> src8 = std::vector<uint8_t>(16 * 32 + 16, 90),
                       pred8 = std::vector<uint8_t>(256 + 16, 80);
  std::vector<uint16_t> src16 = std::vector<uint16_t>(16 * 32, 600),
                        pred16 = std::vector<uint16_t>(16 * 32, 560);
  // Kernels called with these arrays may use aligned vector loads and stores, so the 16-byte
  // alignment has to stay. The arrays are larger than a single call needs because they serve
  // kernels with different block counts.
  alignas(16) int32_t work[16 * 64] = {};
  alignas(16) int16_t levels[16 * 64] = {};
  alignas(16) int32_t dc[16] = {};
  avciSampleEdge edge{};
  avciChromaEdge cb{}, cr{};
  avciChromaEdge16 cb16{}, cr16{};
  avciLumaWalshBlock walsh{};
  avciChromaWalshBlocks chromaWalsh{};
  avciEdge6Record edge6{};
  QuantTables t{};
  BenchInputs() {
    std::mt19937 rng(7);
    // Sources of 500 to 699 against a prediction of 560 leave real residuals, so the timed
    // transform does its full work instead of leaving early on a zero block.
    for (size_t i = 0; i < src16.size(); ++i) src16[i] = uint16_t(500 + rng() % 200);
    for (size_t i = 0; i < src8.size(); ++i) src8[i] = uint8_t(rng());
    // The second number is q6 = 4, the value that the timed calls pass beside these tables.
    // Changing one without the other would mismatch shift and rounding offsets.
    t = MakeTables(rng, 2, 4);
  }
};
BenchInputs& Bench() {
  // One set is shared by the timed runs, and some kernels write what others read: the Walsh kernel
  // fills the coefficients that the cost kernels take. The timings thus see data left by earlier
  // runs.
  static BenchInputs in;
  return in;
}

std::vector<Kernel> AvcEncoderKernels() {
  // Builds an entry for each slot it checks, pairing the check with a timed run. A slot that is
  // added to AvcDsp needs an entry here, or it goes untested; array slots grow by themselves
  // through AddIndexed.
  std::vector<Kernel> k;
  // Pass 1 luma.
  k.push_back(Member<AvcLumaWalshKernel>("lumaWalsh8x8", &AvcDsp::lumaWalsh8x8, CheckLumaWalsh,
                                         [](AvcLumaWalshKernel f, int64_t n) {
                                           for (int64_t i = 0; i < n; ++i)
                                             f(&Bench().walsh, Bench().src8.data());
                                         }));
  k.push_back(Member<AvcLumaWalshPairKernel>("lumaWalshPair", &AvcDsp::lumaWalshPair, CheckLumaWalshPair,
                                             [](AvcLumaWalshPairKernel f, int64_t n) {
                                               avciLumaWalshBlock out[2];
                                               for (int64_t i = 0; i < n; ++i) {
                                                 f(out, Bench().src8.data());
                                                 Sink(out[1].c[5]);
                                               }
                                             }));
  AddIndexed<AvcLumaCostKernel>(k, "lumaCost", &AvcDsp::lumaCost, CheckLumaCost,
                                [](AvcLumaCostKernel f, int, int64_t n) {
                                  for (int64_t i = 0; i < n; ++i) Sink(f(&Bench().walsh, &Bench().edge6));
                                });
  k.push_back(Member<AvcLumaCostsKernel>("lumaCosts", &AvcDsp::lumaCosts, CheckLumaCosts,
                                         [](AvcLumaCostsKernel f, int64_t n) {
                                           // Eight modes in one call, without 7, the same list as
                                           // the longest in the check. This cost covers the whole
                                           // list, whereas a lumaCost entry times a single mode.
                                           static const uint8_t kAll[8] = {0, 1, 2, 3, 4, 5, 6, 8};
                                           int32_t costs[8];
                                           for (int64_t i = 0; i < n; ++i) {
                                             f(&Bench().walsh, &Bench().edge6, kAll, 8, costs);
                                             Sink(costs[7]);
                                           }
                                         }));
  AddIndexed<AvcLumaPredict8Kernel>(k, "lumaPredict8", &AvcDsp::lumaPredict8, CheckLumaPredict8,
                                    [](AvcLumaPredict8Kernel f, int, int64_t n) {
                                      for (int64_t i = 0; i < n; ++i) f(Bench().pred8.data(), &Bench().edge);
                                    });
  AddIndexed<AvcLumaPredict16Kernel>(k, "lumaPredict16", &AvcDsp::lumaPredict16, CheckLumaPredict16,
                                     [](AvcLumaPredict16Kernel f, int, int64_t n) {
                                       for (int64_t i = 0; i < n; ++i)
                                         f(Bench().pred16.data(), &Bench().edge);
                                     });
  // Pass 1 chroma, both formats.
  for (int rows : {8, 16}) {
    const char* suffix = rows == 8 ? "420" : "422";
    // Uses Entry directly because the slot depends on rows: 8 stands for the 4:2:0 kernels and 16
    // for the 4:2:2 ones.
    k.push_back(Entry<AvcChromaWalshKernel>(
        std::string("chromaWalsh") + suffix, std::string("chromaWalsh") + suffix,
        [rows](const AvcDsp& t) -> const AvcChromaWalshKernel& {
          return rows == 8 ? t.chromaWalsh420 : t.chromaWalsh422;
        },
        [rows](AvcChromaWalshKernel r, AvcChromaWalshKernel t) { return CheckChromaWalsh(r, t, rows); },
        [](AvcChromaWalshKernel f, int64_t n) {
          for (int64_t i = 0; i < n; ++i) f(&Bench().chromaWalsh, Bench().src8.data());
        }));
    for (int m = 0; m < kAvciChromaModes; ++m) {
      const std::string index = "[" + std::to_string(m) + "]";
      // The group name leaves out the mode, so the modes of one format share a group while each
      // name stays distinct, as in chromaCost420[1]. The checks get rows and not m, so the modes
      // are tested on the same inputs.
      k.push_back(Entry<AvcChromaCostKernel>(
          std::string("chromaCost") + suffix, std::string("chromaCost") + suffix + index,
          [rows, m](const AvcDsp& t) -> const AvcChromaCostKernel& {
            return rows == 8 ? t.chromaCost420[m] : t.chromaCost422[m];
          },
          [rows](AvcChromaCostKernel r, AvcChromaCostKernel t) { return CheckChromaCost(r, t, rows); },
          [](AvcChromaCostKernel f, int64_t n) {
            for (int64_t i = 0; i < n; ++i) Sink(f(&Bench().chromaWalsh, &Bench().cb, &Bench().cr));
          }));
      k.push_back(Entry<AvcChromaPredict8Kernel>(
          std::string("chromaPredict8_") + suffix, std::string("chromaPredict8_") + suffix + index,
          [rows, m](const AvcDsp& t) -> const AvcChromaPredict8Kernel& {
            return rows == 8 ? t.chromaPredict8_420[m] : t.chromaPredict8_422[m];
          },
          [rows](AvcChromaPredict8Kernel r, AvcChromaPredict8Kernel t) {
            return CheckChromaPredict8(r, t, rows);
          },
          [](AvcChromaPredict8Kernel f, int64_t n) {
            for (int64_t i = 0; i < n; ++i) f(Bench().pred8.data(), &Bench().cb, &Bench().cr);
          }));
      k.push_back(Entry<AvcChromaPredict16Kernel>(
          std::string("chromaPredict16_") + suffix, std::string("chromaPredict16_") + suffix + index,
          [rows, m](const AvcDsp& t) -> const AvcChromaPredict16Kernel& {
            return rows == 8 ? t.chromaPredict16_420[m] : t.chromaPredict16_422[m];
          },
          [rows](AvcChromaPredict16Kernel r, AvcChromaPredict16Kernel t) {
            return CheckChromaPredict16(r, t, rows);
          },
          [](AvcChromaPredict16Kernel f, int64_t n) {
            for (int64_t i = 0; i < n; ++i) f(Bench().pred16.data(), &Bench().cb16, &Bench().cr16);
          }));
    }
  }
  // Transform and quantisation, pass 2.
  k.push_back(Member<AvcPass2Luma8x8Kernel>(
      "pass2_sub_dct_quant_and_dequant_8x8", &AvcDsp::pass2_sub_dct_quant_and_dequant_8x8, CheckPass2Luma8x8,
      [](AvcPass2Luma8x8Kernel f, int64_t n) {
        BenchInputs& b = Bench();
        for (int64_t i = 0; i < n; ++i)
          Sink(f(b.work, b.src16.data(), b.pred16.data(), b.levels, 4, b.t.q8, b.t.lumaOffsets));
      }));
  k.push_back(Member<AvcPass2AddIdct8x8Kernel>("pass2_add8x8_idct", &AvcDsp::pass2_add8x8_idct,
                                               CheckPass2AddIdct8x8,
                                               [](AvcPass2AddIdct8x8Kernel f, int64_t n) {
                                                 for (int64_t i = 0; i < n; ++i)
                                                   f(Bench().pred16.data(), Bench().work);
                                               }));
  k.push_back(Member<AvcPass2Sub4x4Kernel>(
      "pass2_sub4x4_dct", &AvcDsp::pass2_sub4x4_dct, CheckPass2Sub4x4, [](AvcPass2Sub4x4Kernel f, int64_t n) {
        // The closing 1 selects 4:2:2, the larger format with 16 blocks, so the time is that of
        // the longer case. The other chroma runs with a format argument do the same.
        for (int64_t i = 0; i < n; ++i)
          f(Bench().work, Bench().src16.data(), Bench().pred16.data(), Bench().dc, 1);
      }));
  k.push_back(Member<AvcPass2ChromaDcKernel>(
      "pass2_DCTransAndQuant420", &AvcDsp::pass2_DCTransAndQuant420,
      [](AvcPass2ChromaDcKernel r, AvcPass2ChromaDcKernel t) { return CheckPass2ChromaDc(r, t, 0); },
      [](AvcPass2ChromaDcKernel f, int64_t n) {
        // Constants stand in for the table entries here, which is enough for timing. The kernel
        // transforms dc in place, so each call works on the result of the one before.
        for (int64_t i = 0; i < n; ++i) f(Bench().dc, Bench().levels, 4, 8000, 16, 1 << 15);
      }));
  k.push_back(Member<AvcPass2ChromaDcKernel>(
      "pass2_DCTransAndQuant422", &AvcDsp::pass2_DCTransAndQuant422,
      [](AvcPass2ChromaDcKernel r, AvcPass2ChromaDcKernel t) { return CheckPass2ChromaDc(r, t, 1); },
      [](AvcPass2ChromaDcKernel f, int64_t n) {
        for (int64_t i = 0; i < n; ++i) f(Bench().dc, Bench().levels, 4, 8000, 16, 1 << 15);
      }));
  k.push_back(Member<AvcPass2Quant4x4Kernel>(
      "pass2_quant_and_dequant_4x4", &AvcDsp::pass2_quant_and_dequant_4x4, CheckPass2Quant4x4,
      [](AvcPass2Quant4x4Kernel f, int64_t n) {
        for (int64_t i = 0; i < n; ++i)
          f(Bench().work, Bench().levels, 4, Bench().t.q4, Bench().t.chromaOffsets, 1);
      }));
  k.push_back(Member<AvcPass2AddIdct4x4Kernel>("pass2_add4x4_idct", &AvcDsp::pass2_add4x4_idct,
                                               CheckPass2AddIdct4x4,
                                               [](AvcPass2AddIdct4x4Kernel f, int64_t n) {
                                                 for (int64_t i = 0; i < n; ++i)
                                                   f(Bench().pred16.data(), Bench().work, Bench().dc, 1);
                                               }));
  // Transform and quantisation, pass 1.
  k.push_back(Member<AvcPass1Sub8x8Kernel>("pass1_sub8x8_dct", &AvcDsp::pass1_sub8x8_dct, CheckPass1Sub8x8,
                                           [](AvcPass1Sub8x8Kernel f, int64_t n) {
                                             for (int64_t i = 0; i < n; ++i)
                                               f(Bench().levels, Bench().src8.data(), Bench().pred8.data());
                                           }));
  k.push_back(Member<AvcPass1Quant8x8Kernel>("pass1_quant_8x8", &AvcDsp::pass1_quant_8x8, CheckPass1Quant8x8,
                                             [](AvcPass1Quant8x8Kernel f, int64_t n) {
                                               for (int64_t i = 0; i < n; ++i)
                                                 f(Bench().levels, 4, Bench().t.q8, Bench().t.lumaOffsets);
                                             }));
  k.push_back(
      Member<AvcPass1Sub4x4QuantKernel>("pass1_sub4x4_dct_and_quant", &AvcDsp::pass1_sub4x4_dct_and_quant,
                                        CheckPass1Sub4x4Quant, [](AvcPass1Sub4x4QuantKernel f, int64_t n) {
                                          // The DC output goes to a local array with the same
                                          // 16-byte alignment as the shared buffers.
                                          alignas(16) int16_t dc[16];
                                          for (int64_t i = 0; i < n; ++i)
                                            f(Bench().levels, Bench().src8.data(), Bench().pred8.data(), dc,
                                              4, Bench().t.q4, Bench().t.chromaOffsets, 1);
                                        }));
  for (int is422 : {0, 1}) {
    k.push_back(Member<AvcPass1ChromaDcKernel>(
        is422 ? "pass1_DCTransAndQuant422" : "pass1_DCTransAndQuant420",
        is422 ? &AvcDsp::pass1_DCTransAndQuant422 : &AvcDsp::pass1_DCTransAndQuant420,
        [is422](AvcPass1ChromaDcKernel r, AvcPass1ChromaDcKernel t) {
          return CheckPass1ChromaDc(r, t, is422);
        },
        [](AvcPass1ChromaDcKernel f, int64_t n) {
          for (int64_t i = 0; i < n; ++i) f(Bench().levels, 4, 8000, 1 << 13);
        }));
  }
  // Bulk memory.
  using Bulk = std::function<int32_t(void*, const void*, int32_t)>;
  // The three adapters give copy and fill kernels one signature, so that CheckBulk can test them
  // all. Kernels without a result report 0, which makes the comparison of results pass and leaves
  // the bytes to decide.
  auto copy = [](AvcCopyKernel f) -> Bulk {
    return [f](void* d, const void* s, int32_t n) {
      f(d, s, n);
      return 0;
    };
  };
  // The source pointer is dropped, so the source that CheckBulk prepares has no effect on the fill
  // kernels.
  auto fill = [](AvcFillKernel f) -> Bulk {
    return [f](void* d, const void*, int32_t n) {
      f(d, n);
      return 0;
    };
  };
  // Unlike the other two, this one passes the kernel's own return value on, so CheckBulk compares
  // it as well.
  auto units = [](AvcFillUnitsKernel f) -> Bulk {
    return [f](void* d, const void*, int32_t n) { return f(d, n); };
  };
  // The timed runs are called after this function has returned, so the buffers must be static;
  // that also lets the lambdas use them without capturing.
  static std::vector<uint8_t> benchDst(64 * 1024), benchSrc(64 * 1024, 3);
  k.push_back(Member<AvcCopyKernel>(
      "FAST_MEMCPY_ALIGN", &AvcDsp::FAST_MEMCPY_ALIGN,
      [copy](AvcCopyKernel r, AvcCopyKernel t) { return CheckBulk(0, copy(r), copy(t)); },
      [](AvcCopyKernel f, int64_t n) {
        for (int64_t i = 0; i < n; ++i) f(benchDst.data(), benchSrc.data(), 65536);
      }));
  k.push_back(Member<AvcCopyKernel>(
      "FAST_MEMCPY_NOALIGN", &AvcDsp::FAST_MEMCPY_NOALIGN,
      [copy](AvcCopyKernel r, AvcCopyKernel t) { return CheckBulk(1, copy(r), copy(t)); },
      [](AvcCopyKernel f, int64_t n) {
        // Starting one byte in makes the destination unaligned, and the count drops to 65535 so
        // that the call ends exactly at the end of the 65536-byte buffer.
        for (int64_t i = 0; i < n; ++i) f(benchDst.data() + 1, benchSrc.data(), 65535);
      }));
  k.push_back(Member<AvcFillKernel>(
      "FAST_MEMSET0_ALIGN", &AvcDsp::FAST_MEMSET0_ALIGN,
      [fill](AvcFillKernel r, AvcFillKernel t) { return CheckBulk(2, fill(r), fill(t)); },
      [](AvcFillKernel f, int64_t n) {
        for (int64_t i = 0; i < n; ++i) f(benchDst.data(), 65536);
      }));
  k.push_back(Member<AvcFillKernel>(
      "FAST_MEMSET0_NOALIGN", &AvcDsp::FAST_MEMSET0_NOALIGN,
      [fill](AvcFillKernel r, AvcFillKernel t) { return CheckBulk(3, fill(r), fill(t)); },
      [](AvcFillKernel f, int64_t n) {
        for (int64_t i = 0; i < n; ++i) f(benchDst.data() + 1, 65535);
      }));
  k.push_back(Member<AvcFillUnitsKernel>(
      "FAST_MEMSET_FF", &AvcDsp::FAST_MEMSET_FF,
      [units](AvcFillUnitsKernel r, AvcFillUnitsKernel t) { return CheckBulk(4, units(r), units(t)); },
      [](AvcFillUnitsKernel f, int64_t n) {
        for (int64_t i = 0; i < n; ++i) Sink(f(benchDst.data(), 65536));
      }));
  AddSourceKernels(k);
  return k;
}

// The variable exists for its initialiser, which registers the table while static objects are
// being set up, before the tests are run. Nothing has to call it; linking this code into the
// program is enough.
const bool kRegistered = [] {
  kc::RegisterTable(
      std::make_unique<kc::TypedTableCheck<AvcDsp>>("AvcEncoder", avcDspInit, AvcEncoderKernels()));
  return true;
}();

}  // namespace
