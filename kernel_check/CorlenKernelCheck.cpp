// Corlen's kernel table (CorDsp) in the kernel check: every slot with the
// inputs its kernel takes, compared with the reference member and timed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KernelCheck.h"
#include "corlen/dsp/CorBlockFetch.h"
#include "corlen/dsp/CorBlockStore.h"
#include "corlen/dsp/CorDsp.h"
#include "corlen/dsp/CorUpscale.h"
#include "corlen/encoder/internal/CorReciprocalTable.h"

namespace {

using Kernel = kc::Kernel<CorDsp>;
using kc::Guarded;
using kc::Input;

template <typename Fn>
Fn Member(const void* slot) {
  Fn fn;
  std::memcpy(&fn, slot, sizeof fn);
  return fn;
}

// The two numbers are right shifts, not sizes. The stores keep 16 >> h columns and 16 >> v rows of
// a macroblock, and the inverse transforms (8 >> h) by (8 >> v) samples, so "(1,0)" stands for
// half the width at full height.
std::string LevelName(int32_t i) {
  return "(" + std::to_string(kCorLevelPairList[i].h) + "," + std::to_string(kCorLevelPairList[i].v) + ")";
}

// An int16_t buffer of exactly n samples, 16-byte aligned plus `misalign`
// samples.
struct Samples {
  // The vector is longer than n by the misalignment, so the last sample is also the last element
  // of the allocation and nothing usable follows it. Samples(64, 3) allocates 67 values and starts
  // 6 bytes in. Loops that fill storage directly also fill the skipped values in front, which does
  // no harm.
  std::vector<int16_t> storage;
  // Points into storage. A copy of the struct would still point at the buffer of the original, so
  // pass it by reference or use it where it was made.
  int16_t* data;
  Samples(size_t n, size_t misalign) : storage(n + misalign), data(storage.data() + misalign) {}
};

// An entry for a slot that is a member of the table, named after it: check
// compares the reference member with the tested one, run calls a member.
template <typename Fn>
Kernel SlotKernel(const char* name, Fn CorDsp::*member,
                  std::function<::testing::AssertionResult(Fn, Fn)> check,
                  std::function<void(Fn, int64_t)> run) {
  Kernel k;
  k.group = name;
  k.name = name;
  // Returns the address of the table's member, not the function pointer held in it. The lambdas
  // capture the member pointer and the callbacks by value because the Kernel outlives this call.
  k.slot = [member](const CorDsp& t) -> const void* { return &(t.*member); };
  k.check = [member, check](const CorDsp& ref, const CorDsp& test) {
    return check(ref.*member, test.*member);
  };
  // The function pointer is read from the table once per run and then handed over, so the loop
  // inside the callback times the kernel and not the lookup.
  k.run = [member, run](const CorDsp& t, int64_t calls) { run(t.*member, calls); };
  return k;
}

// ---- Block stores ---------------------------------------------------------------------

struct StoreShape {
  // A block is 64 samples. A 16x16 macroblock has 4 luma blocks, plus 2 for each chroma component
  // at 4:2:2 or 4 for each at 4:4:4, which gives the 8 and the 12.
  int blocks;         // 8 (4:2:2) or 12 (4:4:4)
  int bytesPerPixel;  // of the stored format
  // Shifts applied to the 16x16 macroblock: (0,0) stores it whole, while (1,1) stores 8 pixels on
  // each of 8 rows.
  int h, v;           // level pair
  // When false, RunStore passes a null alpha pointer, so an opaque member is never offered an
  // alpha plane.
  bool alpha;         // the member reads alpha
  // Keeps three quarters of the samples around the values the format can hold, so that results are
  // not nearly all clipped. The remaining quarter, drawn from the whole int16_t range, tests the
  // clipping itself.
  int nearRange;      // most samples within +-nearRange, one in four anywhere
  bool rgb;           // reads the matrix code and the output table
};

struct StoreCall {
  // The stride is in bytes and may be negative, in which case rows run upwards in memory. The
  // offset is the number of bytes by which the destination is moved off its alignment.
  int32_t stride, rows, offset, matrixCode;
  // Chooses between passing the output table and passing null; the pointer itself is handed to
  // RunStore separately.
  bool table;
};

// Runs a store once into a canary-filled destination; returns every byte,
// canaries included, and whether the guards around the macroblock's rows held.
struct StoreOutput {
  std::vector<uint8_t> bytes;
  bool guardsIntact;
};
StoreOutput RunStore(CorBlockStoreKernel kernel, const StoreShape& s, const StoreCall& c,
                     const int16_t* blocks, const uint8_t* alpha, const uint8_t* outputTable) {
  // mb is the width in bytes of one stored row. With 4 bytes a pixel and h = 1 it is 4 * 8 = 32.
  const int mb = s.bytesPerPixel * (16 >> s.h), rowsMax = 16 >> s.v;
  const size_t step = size_t(std::abs(c.stride));
  // The buffer ends with the last pixel of the last row, without the padding that the stride would
  // add there. For 32-byte rows at a stride of 48, 16 rows take 48 * 15 + 32 = 752 bytes. A store
  // that treats the last row like the others and writes on into the padding therefore lands in the
  // guard.
  Guarded d(step * size_t(rowsMax - 1) + size_t(mb), size_t(c.offset), 0xC3);
  // With a negative stride the first row is the highest in memory, so the start moves up by
  // rowsMax - 1 steps and the last row ends up at the beginning of the buffer. The calculation
  // uses rowsMax and not c.rows, so a shorter call leaves the rows at the low end untouched.
  uint8_t* dst = d.data() + (c.stride < 0 ? step * size_t(rowsMax - 1) : 0);
  // 80 is the distance between alpha rows. It has to match the 16 * 80 byte alpha buffers that the
  // callers allocate.
  kernel(dst, blocks, c.stride, c.rows, s.alpha ? alpha : nullptr, 80, c.matrixCode,
         c.table ? outputTable : nullptr);
  // The gaps between rows are part of the returned bytes, so a store that spills past a row into
  // its padding differs from the reference even though the guards still hold.
  return {d.all(), d.guardsIntact(0xC3)};
}

// 4096-entry output tables of the ARGB and 'BGRA' writers: entry i is
// (i * multiplier + add) >> shift.
std::vector<uint8_t> MakeOutputTable(int multiplier, int add, int shift) {
  std::vector<uint8_t> t(4096);
  // The cast keeps the low 8 bits, so the tables wrap instead of saturating. With multiplier 7 and
  // shift 5, entry 4095 is 28665 >> 5 = 895, stored as 127. A kernel that clamps or recomputes a
  // value instead of looking it up will thus not match.
  for (int i = 0; i < 4096; ++i) t[size_t(i)] = uint8_t((i * multiplier + add) >> shift);
  return t;
}
const std::vector<uint8_t>& OutputTable() {
  // Built on the first call and kept for the life of the program, so pointers into it stay valid
  // in the kernels that receive them.
  static const std::vector<uint8_t> table = MakeOutputTable(7, 0, 5);
  return table;
}
const std::vector<uint8_t>& RowOutputTable() {
  // Multiplier 13 without a shift makes neighbouring entries differ by 13 modulo 256, so an index
  // that is off by one always gives another byte. Entry 20 is 261, stored as 5, and entry 21 is
  // 274, stored as 18.
  static const std::vector<uint8_t> table = MakeOutputTable(13, 1, 0);
  return table;
}

// Random blocks and alpha, aligned and unaligned destinations and strides of
// either sign, row counts from -1 to past the macroblock; the aligned member
// only where the address and stride allow it. RGB members: every matrix code
// with and without the output table.
::testing::AssertionResult CheckStore(CorBlockStoreKernel ref, CorBlockStoreKernel test, bool alignedMember,
                                      const StoreShape& s, uint32_t seed) {
  // The seed is fixed for each store, so a failing trial number comes back with the same data on
  // the next run.
  std::mt19937 rng(seed);
  // Row counts are drawn from -1 up to the full 16 >> s.v. Both members therefore have to agree on
  // what a count of 0 or -1 does, not just on partial macroblocks.
  std::uniform_int_distribution<int> anyOffset(0, 15), coin(0, 1), extra(0, 40), anyRows(-1, 16 >> s.v);
  std::uniform_int_distribution<int> pick(0, 3), near(-s.nearRange, s.nearRange), any(-32768, 32767);
  const int mb = s.bytesPerPixel * (16 >> s.h), rowsMax = 16 >> s.v;
  Samples blocks(size_t(s.blocks) * 64, 0);
  std::vector<uint8_t> alpha(16 * 80);
  struct Setting {
    int32_t matrixCode;
    bool table;
  };
  // Members that are not RGB get one setting and 150 trials. RGB members get six settings of 40
  // trials each, 240 in all, so that matrix code and table are combined in full.
  std::vector<Setting> settings = {{1, false}};
  if (s.rgb) settings = {{1, false}, {1, true}, {6, false}, {6, true}, {9, false}, {9, true}};
  const int trials = s.rgb ? 40 : 150;
  for (const Setting& setting : settings) {
    for (int trial = 0; trial < trials; ++trial) {
      // A pick of 0 out of 0 to 3 selects the unrestricted range. With nearRange 140, about 48
      // samples of a block stay within -140 to 140 and about 16 can be anything.
      for (int16_t& x : blocks.storage) x = int16_t(pick(rng) == 0 ? any(rng) : near(rng));
      for (uint8_t& a : alpha) a = uint8_t(rng());
      // An aligned member is never given an address or stride that it does not accept. The
      // unaligned member gets aligned settings in about half of its trials, since it has to handle
      // those too.
      const bool aligned = alignedMember || coin(rng) == 1;
      StoreCall c{};
      c.offset = aligned ? 0 : anyOffset(rng);
      // Aligned strides are the row rounded up to 16 bytes plus 0, 16 or 32: a 32-byte row gives
      // 32, 48 or 64. Unaligned strides run from mb to mb + 40. Neither is shorter than a row,
      // because overlapping rows would make the result depend on the order in which a kernel
      // writes.
      c.stride = aligned ? (mb + 15) / 16 * 16 + 16 * (extra(rng) % 3) : mb + extra(rng);
      if (coin(rng)) c.stride = -c.stride;
      // The first trial of each setting is a whole macroblock, so the full-size path is covered
      // whatever the random counts turn out to be.
      c.rows = trial == 0 ? rowsMax : anyRows(rng);
      c.matrixCode = setting.matrixCode;
      c.table = setting.table;
      // Each run gets a fresh destination with the same fill, stride and offset, so any differing
      // byte comes from the kernels. The table is passed here in every case; c.table decides
      // inside RunStore whether the kernel sees it.
      const StoreOutput a = RunStore(ref, s, c, blocks.data, alpha.data(), OutputTable().data());
      const StoreOutput b = RunStore(test, s, c, blocks.data, alpha.data(), OutputTable().data());
      const std::string what = "rows " + std::to_string(c.rows) + " stride " + std::to_string(c.stride) +
                               " offset " + std::to_string(c.offset) + " matrix " +
                               std::to_string(c.matrixCode) + (c.table ? " table" : "") + " trial " +
                               std::to_string(trial);
      // Testing the reference's guards is enough. The guards are part of the compared bytes, so a
      // tested member that writes into them no longer equals the intact reference and fails in
      // SameBytes.
      if (!a.guardsIntact) return ::testing::AssertionFailure() << what << ": wrote outside the macroblock";
      auto same = kc::SameBytes(a.bytes, b.bytes, what);
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

void RunStoreBench(CorBlockStoreKernel kernel, const StoreShape& s, int64_t calls) {
  std::mt19937 rng(1);
  const int mb = s.bytesPerPixel * (16 >> s.h);
  Samples blocks(size_t(s.blocks) * 64, 0);
  // Samples from -140 to 140, the same near range that the 8-bit stores are checked with.
  for (int16_t& x : blocks.storage) x = int16_t(int(rng() % 281) - 140);
  std::vector<uint8_t> alpha(16 * 80, 200);
  // A row as wide as eight macroblocks, rounded up to 16 bytes so that the aligned members may run
  // on it too. Each call stores to the same macroblock at the start of the buffer.
  const int32_t stride = (mb * 8 + 15) / 16 * 16;
  Guarded d(size_t(stride) * 16, 0, 0);
  for (int64_t i = 0; i < calls; ++i)
    kernel(d.data(), blocks.data, stride, 16 >> s.v, s.alpha ? alpha.data() : nullptr, 80, 1, nullptr);
}

void AddStorePair(std::vector<Kernel>& out, const std::string& group, const std::string& name,
                  std::function<const CorBlockStorePair&(const CorDsp&)> pair, StoreShape shape,
                  uint32_t seed) {
  // Each pair gives two entries, unaligned first. They share shape and seed, but the aligned one
  // draws fewer random numbers, so their trials do not see the same data.
  for (bool aligned : {false, true}) {
    Kernel k;
    k.group = group;
    k.name = name + (aligned ? ".aligned" : ".unaligned");
    // The address taken here has to be that of the table's own member, so pair must return a
    // reference into the table. If it returned a copy, the pointer would be dangling as soon as
    // the call ended.
    k.slot = [pair, aligned](const CorDsp& t) -> const void* {
      return aligned ? static_cast<const void*>(&pair(t).aligned)
                     : static_cast<const void*>(&pair(t).unaligned);
    };
    k.check = [pair, aligned, shape, seed](const CorDsp& ref, const CorDsp& test) {
      const CorBlockStoreKernel r = aligned ? pair(ref).aligned : pair(ref).unaligned;
      const CorBlockStoreKernel t = aligned ? pair(test).aligned : pair(test).unaligned;
      return CheckStore(r, t, aligned, shape, seed);
    };
    k.run = [pair, aligned, shape](const CorDsp& t, int64_t calls) {
      RunStoreBench(aligned ? pair(t).aligned : pair(t).unaligned, shape, calls);
    };
    out.push_back(std::move(k));
  }
}

void AddStores(std::vector<Kernel>& out) {
  // Counts up by one for each pair. Inserting a family in the middle changes the random data of
  // those after it, so a trial number from an earlier failure may then mean something else.
  uint32_t seed = 1;
  // Families by level pair: [alpha][pair] (the opaque-only ones [pair]).
  struct ByLevel {
    const char* name;
    int blocks, bytesPerPixel;
    bool hasAlpha;
    // A row sets either opaque or both and leaves the other null. The loop picks the one to index
    // by testing opaque, so hasAlpha has to agree with that choice: true exactly where both is
    // set.
    CorBlockStorePair (CorDsp::*opaque)[kCorLevelPairs];
    CorBlockStorePair (CorDsp::*both)[2][kCorLevelPairs];
  };
  const ByLevel byLevel[] = {
      {"store422To2vuy", 8, 2, false, &CorDsp::store422To2vuy, nullptr},
      {"store422ToY408", 8, 4, true, nullptr, &CorDsp::store422ToY408},
      {"store422ToR408", 8, 4, true, nullptr, &CorDsp::store422ToR408},
      {"store444To2vuy", 12, 2, false, &CorDsp::store444To2vuy, nullptr},
      {"store444ToY408", 12, 4, true, nullptr, &CorDsp::store444ToY408},
      {"store444ToR408", 12, 4, true, nullptr, &CorDsp::store444ToR408},
  };
  for (const ByLevel& f : byLevel) {
    // Opaque families go round once with alpha 0. The others go round twice, and the loop variable
    // is also the first index into their array.
    for (int alpha = 0; alpha < (f.hasAlpha ? 2 : 1); ++alpha) {
      for (int32_t i = 0; i < kCorLevelPairs; ++i) {
        const StoreShape shape{
            f.blocks, f.bytesPerPixel, kCorLevelPairList[i].h, kCorLevelPairList[i].v, alpha == 1, 140,
            false};
        std::function<const CorBlockStorePair&(const CorDsp&)> pair;
        std::string name = f.name;
        if (f.opaque) {
          // The member pointer is copied into a local for the lambda to capture by value.
          // Capturing f by reference would leave the lambda pointing into byLevel, which is gone
          // once AddStores returns.
          const auto member = f.opaque;
          // The return type is spelled out because a lambda without it would return the pair by
          // value, and the slot address taken from that would not lie in the table.
          pair = [member, i](const CorDsp& t) -> const CorBlockStorePair& { return (t.*member)[i]; };
        } else {
          const auto member = f.both;
          pair = [member, alpha, i](const CorDsp& t) -> const CorBlockStorePair& {
            return (t.*member)[alpha][i];
          };
          name += "[" + std::to_string(alpha) + "]";
        }
        // The entries of a family share its name as their group, and the indices go into the
        // entry's own name, as in "store422ToY408[1][(0,0)]".
        AddStorePair(out, f.name, name + "[" + LevelName(i) + "]", pair, shape, seed++);
      }
    }
  }
  // Full-size families: [alpha] or [streaming], or a single pair.
  struct FullSize {
    const char* name;
    // The near range grows with the depth of the format: 140 for the 8-bit stores, 5000 for the
    // deeper ones and 4000 for the RGB ones.
    int blocks, bytesPerPixel, nearRange;
    // readsAlpha says that index 1 of the pair array is the alpha member. An array without it, as
    // for store422ToV216, uses its index for something else and both of its members are run
    // without an alpha plane.
    bool readsAlpha, rgb;
    // One of two and one is set. A row with two gives both indices an entry and a suffix "[0]" or
    // "[1]"; a row with one keeps its plain name.
    CorBlockStorePair (CorDsp::*two)[2];
    CorBlockStorePair CorDsp::*one;
  };
  const FullSize fullSize[] = {
      {"store422ToV408", 8, 4, 140, true, false, &CorDsp::store422ToV408, nullptr},
      {"store422ToW216", 8, 4, 5000, false, false, nullptr, &CorDsp::store422ToW216},
      {"store422ToV216", 8, 4, 5000, false, false, &CorDsp::store422ToV216, nullptr},
      {"store422ToY416", 8, 8, 5000, true, false, &CorDsp::store422ToY416, nullptr},
      {"store422ToR4fl", 8, 16, 5000, true, false, &CorDsp::store422ToR4fl, nullptr},
      {"store444ToV408", 12, 4, 140, true, false, &CorDsp::store444ToV408, nullptr},
      {"store444ToW216", 12, 4, 5000, false, false, nullptr, &CorDsp::store444ToW216},
      {"store444ToV216", 12, 4, 5000, false, false, nullptr, &CorDsp::store444ToV216},
      {"store444ToY416", 12, 8, 5000, true, false, &CorDsp::store444ToY416, nullptr},
      {"store444ToR4fl", 12, 16, 5000, true, false, &CorDsp::store444ToR4fl, nullptr},
      {"store444ToARGB", 12, 4, 4000, true, true, &CorDsp::store444ToARGB, nullptr},
      {"store444ToBGRA", 12, 4, 4000, true, true, &CorDsp::store444ToBGRA, nullptr},
      {"store444ToB64a", 12, 8, 4000, true, true, &CorDsp::store444ToB64a, nullptr},
      {"store444ToN302", 12, 4, 4000, false, true, nullptr, &CorDsp::store444ToN302},
      {"store444ToR10k", 12, 4, 4000, false, true, nullptr, &CorDsp::store444ToR10k},
      {"store444ToR210", 12, 4, 4000, false, true, nullptr, &CorDsp::store444ToR210},
  };
  for (const FullSize& f : fullSize) {
    for (int j = 0; j < (f.two ? 2 : 1); ++j) {
      // [0 opaque, 1 alpha]; 'v216' of 4:2:2 is [0 ordinary, 1 streaming].
      const bool alpha = f.readsAlpha && j == 1;
      // The zeros are the level shifts: these families always store the full 16x16 macroblock.
      const StoreShape shape{f.blocks, f.bytesPerPixel, 0, 0, alpha, f.nearRange, f.rgb};
      std::function<const CorBlockStorePair&(const CorDsp&)> pair;
      std::string name = f.name;
      if (f.two) {
        const auto member = f.two;
        pair = [member, j](const CorDsp& t) -> const CorBlockStorePair& { return (t.*member)[j]; };
        name += "[" + std::to_string(j) + "]";
      } else {
        const auto member = f.one;
        pair = [member](const CorDsp& t) -> const CorBlockStorePair& { return t.*member; };
      }
      AddStorePair(out, f.name, name, pair, shape, seed++);
    }
  }
}

// ---- Inverse transforms ------------------------------------------------------------------

int16_t RandomCoefficient(std::mt19937& rng, int kind) {
  // The kinds cover different parts of a transform: 0 the whole range, 1 small values from -64 to
  // 64, 2 the limits where additions and multiplications overflow, and any other value the 12-bit
  // range -2048 to 2047.
  switch (kind) {
    case 0: return int16_t(std::uniform_int_distribution<int>(-32768, 32767)(rng));
    case 1: return int16_t(std::uniform_int_distribution<int>(-64, 64)(rng));
    case 2: {
      static const int16_t extremes[] = {-32768, -32767, -16384, -1, 0, 1, 16383, 16384, 32767};
      // The upper bound 8 is the last index of the nine extremes, so it has to change together
      // with the list.
      return extremes[std::uniform_int_distribution<int>(0, 8)(rng)];
    }
    default: return int16_t(std::uniform_int_distribution<int>(-2048, 2047)(rng));
  }
}

uint16_t RandomFactor(std::mt19937& rng, int kind) {
  // Kinds 0 and 2 include 0 and factors from 32768 up. The latter are negative when read as
  // int16_t, so a kernel that multiplies with a signed instruction gives itself away there: 40000
  // would act as -25536.
  switch (kind) {
    case 0: return uint16_t(std::uniform_int_distribution<int>(0, 65535)(rng));
    case 1: return uint16_t(std::uniform_int_distribution<int>(1, 64)(rng));
    case 2: {
      static const uint16_t extremes[] = {0, 1, 2, 32767, 32768, 65535, 40000, 512};
      return extremes[std::uniform_int_distribution<int>(0, 7)(rng)];
    }
    default: return uint16_t(std::uniform_int_distribution<int>(2, 4096)(rng));
  }
}

// Every output precision, 16-byte aligned and 2 bytes off, 3000 random blocks
// each: coefficients and factors end exactly where the block ends, the
// samples have guards on both sides.
::testing::AssertionResult CheckInverse(CorInverseTransform ref, CorInverseTransform test, int32_t level) {
  std::mt19937 rng(2024 + uint32_t(level));
  // The number of samples in the reduced block, for both coefficients and output. A pair (1,2)
  // gives 4 * 2 = 8.
  const size_t n = size_t((8 >> kCorLevelPairList[level].h) * (8 >> kCorLevelPairList[level].v));
  for (int B : {8, 10, 13}) {
    for (size_t misalign : {size_t(0), size_t(1)}) {
      Samples coefficients(n, misalign);
      // There are 64 factors whatever the level, while the coefficients shrink with n.
      std::vector<uint16_t> factorStore(64 + misalign);
      uint16_t* factors = factorStore.data() + misalign;
      // The offset is in bytes, so it is twice the misalignment in samples. Reference and tested
      // output get the same offset, which lets their buffers be compared whole, guards included.
      Guarded a(2 * n, 2 * misalign, 0x34, 16), b(2 * n, 2 * misalign, 0x34, 16);
      for (int trial = 0; trial < 3000; ++trial) {
        // The coefficient kind changes with each trial and the factor kind with every fourth, so
        // 16 trials in a row meet all 16 combinations. Trial 6 uses coefficient kind 2 with factor
        // kind 1.
        const int cKind = trial % 4, fKind = (trial / 4) % 4;
        for (size_t i = 0; i < n; ++i) coefficients.data[i] = RandomCoefficient(rng, cKind);
        for (int k = 0; k < 64; ++k) factors[k] = RandomFactor(rng, fKind);
        // Without the refill, a sample that the tested kernel fails to write could still hold the
        // right value from an earlier trial, and guards damaged once would stay damaged.
        a.refill(0x34);
        b.refill(0x34);
        ref(coefficients.data, reinterpret_cast<int16_t*>(a.data()), B, factors);
        test(coefficients.data, reinterpret_cast<int16_t*>(b.data()), B, factors);
        const std::string what = "B " + std::to_string(B) + " misalign " + std::to_string(misalign) +
                                 " trial " + std::to_string(trial);
        if (!a.guardsIntact(0x34))
          return ::testing::AssertionFailure() << what << ": wrote outside the block";
        auto same = kc::SameBytes(a.all(), b.all(), what);
        if (!same) return same;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A pair member under test: a plain pair, or a clearing pair, which must also
// leave its 128 coefficients 0 and write nothing around them.
struct PairUnderTest {
  // One of the two pointers is set. CheckInversePair looks at clearing first and calls plain only
  // when that is null.
  CorInverseTransform plain = nullptr;
  CorInverseTransformClear clearing = nullptr;
};

// Two 8x8 blocks back to back, at every output precision, aligned and 2 bytes
// off: the pair member's 128 samples equal the reference pair's and the
// one-block reference member's on each block, with nothing written around them.
// The second half of the trials clears the coefficient rows from a random row
// on, in both blocks or in each block from its own row, as the high
// frequencies of smooth pictures are.
::testing::AssertionResult CheckInversePair(const CorDsp& ref, PairUnderTest test) {
  std::mt19937 rng(4049);
  // The level pair (0,0) is the full 8x8 transform, the only size that the pair members handle.
  const CorInverseTransform one = ref.inverseTransform[CorLevelPairIndex(0, 0)];
  for (int B : {8, 10, 13}) {
    for (size_t misalign : {size_t(0), size_t(1)}) {
      Samples coefficients(128, misalign);
      std::vector<uint16_t> factorStore(64 + misalign);
      uint16_t* factors = factorStore.data() + misalign;
      // a takes the reference pair, b the member under test and c the two single-block runs.
      Guarded a(256, 2 * misalign, 0x34, 16), b(256, 2 * misalign, 0x34, 16), c(256, 2 * misalign, 0x34, 16);
      // Coefficients for a clearing member, with their own fill value. This buffer is written by
      // the kernel, so it needs guards, unlike the read-only coefficients.
      Guarded cleared(256, 2 * misalign, 0x5C, 16);
      for (int trial = 0; trial < 3000; ++trial) {
        const int cKind = trial % 4, fKind = (trial / 4) % 4;
        // The second block uses the kind after that of the first, wrapping from 3 to 0. The two
        // halves therefore differ in character, and a kernel that takes a shortcut for both after
        // looking at one of them is caught.
        for (size_t i = 0; i < 128; ++i)
          coefficients.data[i] = RandomCoefficient(rng, (cKind + int(i / 64)) % 4);
        for (int k = 0; k < 64; ++k) factors[k] = RandomFactor(rng, fKind);
        if (trial >= 1500) {
          std::uniform_int_distribution<int> row(0, 8);
          // A row of 0 empties the whole block and 8 leaves it as it is. On odd trials both blocks
          // are cut at the same row. With first = 3 on trial 1501, coefficients 24 to 63 and 88 to
          // 127 become 0.
          const int first = row(rng), second = trial % 2 ? first : row(rng);
          std::fill(coefficients.data + 8 * first, coefficients.data + 64, int16_t(0));
          std::fill(coefficients.data + 64 + 8 * second, coefficients.data + 128, int16_t(0));
        }
        a.refill(0x34);
        b.refill(0x34);
        c.refill(0x34);
        ref.inverseTransform88Pair(coefficients.data, reinterpret_cast<int16_t*>(a.data()), B, factors);
        if (test.clearing) {
          cleared.refill(0x5C);
          // The clearing member destroys its input, so it works on a copy. The original
          // coefficients are still needed below for the two single-block runs.
          std::memcpy(cleared.data(), coefficients.data, 256);
          test.clearing(reinterpret_cast<int16_t*>(cleared.data()), reinterpret_cast<int16_t*>(b.data()), B,
                        factors);
        } else {
          test.plain(coefficients.data, reinterpret_cast<int16_t*>(b.data()), B, factors);
        }
        // The same factors serve both halves. The second call starts 64 samples further on in
        // input and output, which is the layout that the pair has to reproduce.
        one(coefficients.data, reinterpret_cast<int16_t*>(c.data()), B, factors);
        one(coefficients.data + 64, reinterpret_cast<int16_t*>(c.data()) + 64, B, factors);
        const std::string what = "B " + std::to_string(B) + " misalign " + std::to_string(misalign) +
                                 " trial " + std::to_string(trial);
        if (test.clearing) {
          if (!cleared.guardsIntact(0x5C))
            return ::testing::AssertionFailure() << what << ": wrote outside the coefficients";
          const uint8_t* q = cleared.data();
          // Tests bytes, not samples: a coefficient is 0 exactly when both of its bytes are.
          if (std::any_of(q, q + 256, [](uint8_t x) { return x != 0; }))
            return ::testing::AssertionFailure() << what << ": left coefficients that are not 0";
        }
        if (!b.guardsIntact(0x34))
          return ::testing::AssertionFailure() << what << ": wrote outside the blocks";
        auto same = kc::SameBytes(a.all(), b.all(), what);
        if (!same) return same;
        // b already equals the reference pair at this point. A failure here therefore means that
        // the reference pair and the one-block reference disagree with each other.
        auto halves = kc::SameBytes(c.all(), b.all(), what + " (one block at a time)");
        if (!halves) return halves;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void AddInverseTransforms(std::vector<Kernel>& out) {
  for (int32_t i = 0; i < kCorLevelPairs; ++i) {
    Kernel k;
    k.group = "inverseTransform";
    k.name = "inverseTransform[" + LevelName(i) + "]";
    // The index is captured by value, so each entry keeps its own level after the loop variable
    // has moved on.
    k.slot = [i](const CorDsp& t) -> const void* { return &t.inverseTransform[i]; };
    k.check = [i](const CorDsp& ref, const CorDsp& test) {
      return CheckInverse(ref.inverseTransform[i], test.inverseTransform[i], i);
    };
    k.run = [i](const CorDsp& t, int64_t calls) {
      std::mt19937 rng(3);
      alignas(16) int16_t c[64], s[64];
      alignas(16) uint16_t f[64];
      // Kind 1 for both gives coefficients within 64 of zero and factors from 1 to 64.
      for (int j = 0; j < 64; ++j) c[j] = RandomCoefficient(rng, 1), f[j] = RandomFactor(rng, 1);
      for (int64_t n = 0; n < calls; ++n) t.inverseTransform[i](c, s, 10, f);
    };
    out.push_back(std::move(k));
  }
  // The 8x8 pair against the reference pair, and against the one-block reference
  // member run on each half.
  Kernel pair;
  pair.group = pair.name = "inverseTransform88Pair";
  pair.slot = [](const CorDsp& t) -> const void* { return &t.inverseTransform88Pair; };
  pair.check = [](const CorDsp& ref, const CorDsp& test) {
    // The braces fill PairUnderTest in order, plain first. The clearing entry further down passes
    // null first and its member second.
    return CheckInversePair(ref, {test.inverseTransform88Pair, nullptr});
  };
  pair.run = [](const CorDsp& t, int64_t calls) {
    std::mt19937 rng(3);
    alignas(16) int16_t c[128], s[128];
    alignas(16) uint16_t f[64];
    for (int j = 0; j < 128; ++j) c[j] = RandomCoefficient(rng, 1);
    for (int j = 0; j < 64; ++j) f[j] = RandomFactor(rng, 1);
    for (int64_t n = 0; n < calls; ++n) t.inverseTransform88Pair(c, s, 10, f);
  };
  out.push_back(std::move(pair));
  // The clearing pair: the same samples, and its coefficients 0 after.
  Kernel clearing;
  clearing.group = clearing.name = "inverseTransform88PairClear";
  clearing.slot = [](const CorDsp& t) -> const void* { return &t.inverseTransform88PairClear; };
  clearing.check = [](const CorDsp& ref, const CorDsp& test) {
    return CheckInversePair(ref, {nullptr, test.inverseTransform88PairClear});
  };
  clearing.run = [](const CorDsp& t, int64_t calls) {
    std::mt19937 rng(3);
    alignas(16) int16_t c[128], s[128], work[128];
    alignas(16) uint16_t f[64];
    for (int j = 0; j < 128; ++j) c[j] = RandomCoefficient(rng, 1);
    for (int j = 0; j < 64; ++j) f[j] = RandomFactor(rng, 1);
    for (int64_t n = 0; n < calls; ++n) {
      // Each call zeroes its input, so the coefficients are restored before the next one;
      // otherwise all calls after the first would transform empty blocks. The time measured
      // includes this copy of 256 bytes.
      std::memcpy(work, c, sizeof c);
      t.inverseTransform88PairClear(work, s, 10, f);
    }
  };
  out.push_back(std::move(clearing));
}

// ---- Forward transform and quantiser ---------------------------------------------------------

::testing::AssertionResult CheckForwardDCT(CorForwardDCTFunction ref, CorForwardDCTFunction test) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> wide(-32768, 32767), working(-2048, 2047);
  for (int n = 0; n < 5000; ++n) {
    alignas(16) int16_t in[64];
    // One block in four spans the whole int16_t range, where intermediate sums can overflow and
    // the tested kernel has to overflow in the same way. The others stay within -2048 to 2047.
    for (int16_t& x : in) x = int16_t(n % 4 == 0 ? wide(rng) : working(rng));
    // Every seventh block is flat. Because 4 and 7 have no common factor, some flat blocks hold a
    // value from the full range: n = 0, 28, 56 and so on.
    if (n % 7 == 0) std::fill(in, in + 64, in[0]);
    // Aligned, then input and output at unaligned addresses, then in place.
    Guarded a(128, 0, 0x77, 16), b(128, 0, 0x77, 16);
    ref(in, reinterpret_cast<int16_t*>(a.data()));
    test(in, reinterpret_cast<int16_t*>(b.data()));
    auto same = kc::SameBytes(a.all(), b.all(), "block " + std::to_string(n));
    if (!same) return same;
    // 1 to 7 samples, never 0, since the aligned case has just been run.
    const size_t s = size_t(1 + n % 7);
    Samples src(64, s);
    std::memcpy(src.data, in, sizeof in);
    // The output is moved by 8 - s samples, so input and output are mostly misaligned by different
    // amounts. For s = 3 the input starts 6 bytes and the output 10 bytes in.
    Guarded u(128, 2 * (8 - s), 0x77, 16);
    test(src.data, reinterpret_cast<int16_t*>(u.data()));
    // Only the 128 payload bytes are compared, since a and u lie at different offsets. The guards
    // of u are therefore tested separately below.
    same =
        kc::SameBytes(std::vector<uint8_t>(a.data(), a.data() + 128),
                      std::vector<uint8_t>(u.data(), u.data() + 128), "unaligned block " + std::to_string(n));
    if (!same) return same;
    if (!u.guardsIntact(0x77))
      return ::testing::AssertionFailure() << "unaligned block " << n << ": wrote outside";
    Samples inPlace(64, s);
    std::memcpy(inPlace.data, in, sizeof in);
    // In place, the kernel has to have read what it needs before it overwrites it. Here too the
    // address is unaligned, and the result has to equal that of the separate output.
    test(inPlace.data, inPlace.data);
    same = kc::SameBytes(std::vector<uint8_t>(a.data(), a.data() + 128),
                         std::vector<uint8_t>(reinterpret_cast<uint8_t*>(inPlace.data),
                                              reinterpret_cast<uint8_t*>(inPlace.data) + 128),
                         "in-place block " + std::to_string(n));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckQuantise(CorQuantiseFunction ref, CorQuantiseFunction test) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> any(-32768, 32767), recip(0, 32767);
  for (int n = 0; n < 3000; ++n) {
    alignas(16) int16_t c[64], r[64];
    for (int i = 0; i < 64; ++i) {
      c[i] = int16_t(any(rng));
      // Odd blocks use arbitrary reciprocals from 0 to 32767. Even ones use values from
      // CorReciprocal, with a first argument from 2 to 41 that changes along the block and a
      // second one that changes from block to block.
      r[i] = int16_t(n % 2 ? recip(rng) : CorReciprocal(2 + i % 40, 1 + n % 512));
    }
    Guarded a(128, 0, 0x66, 16), b(128, 0, 0x66, 16);
    ref(c, reinterpret_cast<uint16_t*>(a.data()), r);
    test(c, reinterpret_cast<uint16_t*>(b.data()), r);
    auto same = kc::SameBytes(a.all(), b.all(), "block " + std::to_string(n));
    if (!same) return same;
    // The same at unaligned addresses.
    const size_t s = size_t(1 + n % 7);
    // The three pointers get different offsets. For s = 3, the coefficients start 6 bytes in, the
    // reciprocals 10 and the output 12. For s = 5 the output is aligned while both inputs are not.
    Samples cu(64, s), ru(64, 8 - s);
    std::memcpy(cu.data, c, sizeof c);
    std::memcpy(ru.data, r, sizeof r);
    Guarded u(128, 2 * ((s + 3) % 8), 0x66, 16);
    test(cu.data, reinterpret_cast<uint16_t*>(u.data()), ru.data);
    same =
        kc::SameBytes(std::vector<uint8_t>(a.data(), a.data() + 128),
                      std::vector<uint8_t>(u.data(), u.data() + 128), "unaligned block " + std::to_string(n));
    if (!same) return same;
    if (!u.guardsIntact(0x66))
      return ::testing::AssertionFailure() << "unaligned block " << n << ": wrote outside";
  }
  return ::testing::AssertionSuccess();
}

// Level list n of the checks: every density over components of 1 to 32
// blocks (and 64), magnitudes near the codebooks' turning points and up to
// the largest word, runs from 0 to the whole component, counts that end
// inside a group of eight and lists longer than 256 groups.
struct LevelList {
  int32_t blocks;
  // Parallel arrays: entry i of words belongs to entry i of positions. Positions are strictly
  // ascending.
  std::vector<uint16_t> positions, words;
  int32_t count() const { return int32_t(positions.size()); }
};
LevelList RandomLevelList(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> small(1, 20), any(1, 16383), widest(1, 32767);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  LevelList list;
  // The number of blocks cycles through 1, 2, 4, 8, 16 and 32, and every 97th list has 64.
  list.blocks = n % 97 == 0 ? 64 : 1 << (n % 6);
  // n = 9 gives a density of 1 and so a level at every position, and n = 10 a density of 0 and an
  // empty list. Two lists in three are scaled by 0.3, which leaves longer runs between levels.
  const double density = (n % 10) / 9.0 * (n % 3 == 0 ? 1.0 : 0.3);
  // Positions start at blocks, not at 0, so the first value of each block is never listed as a
  // level. With 64 blocks the last position is 4095.
  for (int32_t p = list.blocks; p < 64 * list.blocks; ++p) {
    if (uni(rng) >= density) continue;
    const int kind = int(rng() % 8);
    // Five levels in eight have a magnitude of 1 to 20, two go up to 16383 and one up to 32767.
    const int magnitude = kind < 5 ? small(rng) : kind < 7 ? any(rng) : widest(rng);
    list.positions.push_back(uint16_t(p));
    // The magnitude sits above one random low bit. The largest word is 32767 << 1 | 1 = 65535,
    // which just fits, and no word is below 2 because the magnitude is at least 1.
    list.words.push_back(uint16_t(magnitude << 1 | int(rng() & 1)));
  }
  return list;
}

::testing::AssertionResult CheckCountLevels(CorCountLevelsKernel ref, CorCountLevelsKernel test) {
  std::mt19937 rng(23);
  for (int n = 0; n < 3000; ++n) {
    const LevelList l = RandomLevelList(rng, n);
    CorLevelTotals a{}, b{};
    // The reference starts from zeroed totals and the tested member from 0x5A bytes. A member that
    // adds to the totals instead of setting them, or leaves one out, does not match.
    std::memset(&b, 0x5A, sizeof b);
    ref(l.positions.data(), l.words.data(), l.count(), l.blocks, &a);
    test(l.positions.data(), l.words.data(), l.count(), l.blocks, &b);
    if (std::memcmp(&a, &b, sizeof a) != 0)
      return ::testing::AssertionFailure()
             << "list " << n << " (" << l.count() << " levels of " << l.blocks << " blocks): run bits "
             << a.runBits << " / " << b.runBits << ", ac bits " << a.acBits << " / " << b.acBits;
  }
  // No levels at all.
  CorLevelTotals a{}, b{};
  std::memset(&b, 0x5A, sizeof b);
  // With a count of 0 the pointers are null, so a kernel must not load anything before it has
  // looked at the count.
  ref(nullptr, nullptr, 0, 8, &a);
  test(nullptr, nullptr, 0, 8, &b);
  if (std::memcmp(&a, &b, sizeof a) != 0) return ::testing::AssertionFailure() << "no levels";
  return ::testing::AssertionSuccess();
}

// Groups of words 0 to 3 (the edge of a magnitude) and of any word, 1 to 32
// groups, at unaligned addresses.
::testing::AssertionResult CheckNonzeroMasks(CorNonzeroMasksKernel ref, CorNonzeroMasksKernel test) {
  std::mt19937 rng(29);
  for (int n = 0; n < 2000; ++n) {
    const int32_t groups = 1 + n % 32;
    const size_t misalign = size_t(n % 8);
    std::vector<uint16_t> storage(size_t(groups) * 64 + misalign);
    uint16_t* words = storage.data() + misalign;
    // One list in three holds arbitrary words. In the others most words are 0 to 3, and about one
    // in nine has up to 299 added, so that a word with a nonzero upper byte turns up among the
    // small ones.
    for (int32_t i = 0; i < groups * 64; ++i)
      words[i] = uint16_t(n % 3 == 0 ? rng() : rng() % 4 + (rng() % 9 == 0 ? rng() % 300 : 0));
    // One mask more than there are groups. The last entry must keep its fill value, so a kernel
    // that stores a mask too many fails the comparison of the vectors.
    std::vector<uint64_t> a(size_t(groups) + 1, 0x5A5A5A5A5A5A5A5Aull), b = a;
    ref(words, groups, a.data());
    test(words, groups, b.data());
    if (a != b) return ::testing::AssertionFailure() << "list " << n << " of " << groups << " groups";
  }
  return ::testing::AssertionSuccess();
}

// Masks empty, full, sparse and random over 1 to 32 groups of any words; the
// entries past the count are not compared.
::testing::AssertionResult CheckCollectLevels(CorCollectLevelsKernel ref, CorCollectLevelsKernel test) {
  std::mt19937_64 rng(31);
  for (int n = 0; n < 3000; ++n) {
    const int32_t groups = 1 + n % 32;
    std::vector<uint16_t> words(size_t(groups) * 64);
    for (uint16_t& w : words) w = uint16_t(rng());
    std::vector<uint64_t> masks(static_cast<size_t>(groups));
    for (uint64_t& m : masks) {
      const int kind = int(rng() % 5);
      // Three draws combined with AND leave each bit set one time in eight, about 8 levels in a
      // group of 64. The plain draw sets about 32.
      m = kind == 0 ? 0 : kind == 1 ? ~uint64_t(0) : kind == 2 ? rng() & rng() & rng() : rng();
    }
    // There is room for a level at every word, so full masks fit exactly: 64 entries for each
    // group.
    std::vector<uint16_t> pa(words.size(), 0x5A5A), wa(words.size(), 0x5A5A), pb = pa, wb = wa;
    const int32_t ca = ref(words.data(), masks.data(), groups, pa.data(), wa.data());
    const int32_t cb = test(words.data(), masks.data(), groups, pb.data(), wb.data());
    if (ca != cb)
      return ::testing::AssertionFailure() << "list " << n << ": " << ca << " / " << cb << " levels";
    // Equal counts come first, since ca limits both comparisons. A kernel may leave anything in
    // the arrays beyond its count.
    if (!std::equal(pa.begin(), pa.begin() + ca, pb.begin()) ||
        !std::equal(wa.begin(), wa.begin() + ca, wb.begin()))
      return ::testing::AssertionFailure() << "list " << n << ": different levels";
  }
  return ::testing::AssertionSuccess();
}

// The level lists of the count, with the codes of every level compared too.
::testing::AssertionResult CheckLevelCodes(CorLevelCodesKernel ref, CorLevelCodesKernel test) {
  std::mt19937 rng(37);
  for (int n = 0; n < 3000; ++n) {
    const LevelList l = RandomLevelList(rng, n);
    // Four 16-bit units for each level and 8 spare ones: 5 levels give 28 units. The whole buffer
    // is compared, so units the reference left at 0x5A5A have to be left alone by the tested
    // member as well.
    std::vector<uint16_t> a(4 * l.positions.size() + 8, 0x5A5A), b = a;
    CorLevelTotals ta{}, tb{};
    std::memset(&tb, 0x5A, sizeof tb);
    ref(l.positions.data(), l.words.data(), l.count(), l.blocks, a.data(), &ta);
    test(l.positions.data(), l.words.data(), l.count(), l.blocks, b.data(), &tb);
    if (std::memcmp(&ta, &tb, sizeof ta) != 0)
      return ::testing::AssertionFailure() << "list " << n << ": totals";
    auto same = kc::SameBytes(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(a.data()),
                                                   reinterpret_cast<uint8_t*>(a.data() + a.size())),
                              std::vector<uint8_t>(reinterpret_cast<uint8_t*>(b.data()),
                                                   reinterpret_cast<uint8_t*>(b.data() + b.size())),
                              "list " + std::to_string(n) + " of " + std::to_string(l.count()) + " levels");
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

void AddEncoderTransforms(std::vector<Kernel>& out) {
  // The function type is given explicitly because it cannot be deduced from lambdas passed as
  // std::function; once it is named, they convert.
  out.push_back(SlotKernel<CorForwardDCTFunction>("forwardDCT", &CorDsp::forwardDCT, CheckForwardDCT,
                                                  [](CorForwardDCTFunction dct, int64_t calls) {
                                                    alignas(16) int16_t in[64], o[64];
                                                    for (int i = 0; i < 64; ++i)
                                                      in[i] = int16_t((i * 37) % 900 - 450);
                                                    for (int64_t n = 0; n < calls; ++n) dct(in, o);
                                                  }));
  out.push_back(SlotKernel<CorQuantiseFunction>(
      "quantise", &CorDsp::quantise, CheckQuantise, [](CorQuantiseFunction quantise, int64_t calls) {
        alignas(16) int16_t c[64], r[64];
        alignas(16) uint16_t w[64];
        for (int i = 0; i < 64; ++i)
          c[i] = int16_t((i * 91) % 2000 - 1000), r[i] = CorReciprocal(4 + i % 20, 3);
        for (int64_t n = 0; n < calls; ++n) quantise(c, w, r);
      }));
  out.push_back(SlotKernel<CorNonzeroMasksKernel>("nonzeroMasks", &CorDsp::nonzeroMasks, CheckNonzeroMasks,
                                                  [](CorNonzeroMasksKernel masks, int64_t calls) {
                                                    std::vector<uint16_t> words(2048);
                                                    for (size_t i = 0; i < words.size(); ++i)
                                                      words[i] = uint16_t((i * 7) % 5);
                                                    uint64_t found[32];
                                                    for (int64_t n = 0; n < calls; ++n)
                                                      masks(words.data(), 32, found);
                                                  }));
  out.push_back(SlotKernel<CorCollectLevelsKernel>(
      "collectLevels", &CorDsp::collectLevels, CheckCollectLevels,
      [](CorCollectLevelsKernel collect, int64_t calls) {
        // 2048 words are 32 groups of 64, and the outputs have room for all of them.
        std::vector<uint16_t> words(2048, 6), positions(2048), levels(2048);
        // Sets every third bit from 0 to 63, that is 22 in each mask, so a call collects 32 * 22 =
        // 704 levels.
        std::vector<uint64_t> masks(32, 0x9249249249249249ull);
        for (int64_t n = 0; n < calls; ++n)
          collect(words.data(), masks.data(), 32, positions.data(), levels.data());
      }));
  out.push_back(SlotKernel<CorLevelCodesKernel>(
      "levelCodes", &CorDsp::levelCodes, CheckLevelCodes, [](CorLevelCodesKernel codes, int64_t calls) {
        std::vector<uint16_t> positions, words;
        // Starts at 32, the number of blocks passed below, because lists never hold a position
        // below it. Leaving out the multiples of 3 gives 1344 levels with runs of 0 and 1.
        for (int p = 32; p < 2048; ++p)
          if (p % 3 != 0)
            positions.push_back(uint16_t(p)), words.push_back(uint16_t(((p * 7) % 23 + 1) << 1));
        std::vector<uint16_t> written(4 * positions.size());
        CorLevelTotals totals;
        for (int64_t n = 0; n < calls; ++n)
          codes(positions.data(), words.data(), int32_t(positions.size()), 32, written.data(), &totals);
      }));
  out.push_back(SlotKernel<CorCountLevelsKernel>(
      "countLevels", &CorDsp::countLevels, CheckCountLevels, [](CorCountLevelsKernel count, int64_t calls) {
        // A dense luma component: 32 blocks, two levels in three positions.
        std::vector<uint16_t> positions, words;
        for (int p = 32; p < 2048; ++p)
          if (p % 3 != 0)
            positions.push_back(uint16_t(p)), words.push_back(uint16_t(((p * 7) % 23 + 1) << 1));
        CorLevelTotals totals;
        for (int64_t n = 0; n < calls; ++n)
          count(positions.data(), words.data(), int32_t(positions.size()), 32, &totals);
      }));
}

// ---- Intermediate rows -------------------------------------------------------------------------

// 'w216' rows of random 10-bit codes; widths that end inside a group, rows at
// odd addresses, destinations with guards; and a destination too short.
::testing::AssertionResult CheckPackV210(CorPackV210Kernel ref, CorPackV210Kernel test) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> code(4, 1019);
  for (int32_t width : {1, 5, 6, 7, 12, 13, 64, 1366}) {
    for (int offset : {0, 2, 9}) {
      // Four bytes a pixel, with the row rounded up to 16 pixels: widths 1 to 16 take 64 bytes and
      // width 64 takes 256.
      const int32_t srcRowBytes = (width + 15) / 16 * 64, rows = 3;
      Input src(size_t(srcRowBytes) * rows, size_t(2 * offset), rng);
      for (int32_t i = 0; i < srcRowBytes * rows; i += 2) {
        // The 10-bit code sits in the upper bits of the word with the low 6 bits 0. The range 4 to
        // 1019 leaves out the codes that video interfaces reserve for synchronisation.
        const uint16_t w = uint16_t(code(rng) << 6);
        std::memcpy(src.data() + i, &w, 2);
      }
      // Rows 3 bytes over and 1 byte short, then rows of whole 16-byte units
      // (one of the two an odd number of them, so that the rows' starts change
      // between 32-byte boundaries and the 16 bytes past one).
      const int32_t packed = 16 * ((width + 5) / 6);
      for (int32_t dstRowBytes : {packed + 3, packed - 1, packed + 16, packed + 32}) {
        Guarded a(size_t(dstRowBytes) * rows, size_t(offset), 0x44),
            b(size_t(dstRowBytes) * rows, size_t(offset), 0x44);
        ref(src.data(), srcRowBytes, a.data(), dstRowBytes, width, rows);
        test(src.data(), srcRowBytes, b.data(), dstRowBytes, width, rows);
        auto same = kc::SameBytes(a.all(), b.all(),
                                  "width " + std::to_string(width) + " offset " + std::to_string(offset) +
                                      " row bytes " + std::to_string(dstRowBytes));
        if (!same) return same;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

int Bpp(int format) { return format == 3 ? 8 : 4; }  // 'b64a' 8, the others 4

// Random 'v216' bytes, every width class (pairs, odd ends, the two-pair runs
// of the vector members), unaligned rows, every matrix code, with and without
// the output table; alpha members with an alpha plane and without one.
::testing::AssertionResult CheckV216(CorV216ToRgbKernel ref, CorV216ToRgbKernel test, int format,
                                     bool alpha) {
  std::mt19937 rng(5 + uint32_t(format));
  for (int32_t width : {1, 2, 3, 4, 5, 6, 9, 31, 64, 101}) {
    for (int offset : {0, 1, 6}) {
      for (int32_t code : {1, 6, 9}) {
        // Rows grow by 8 bytes for each unit of offset, so with offset 1 the second row has
        // another alignment than the first: width 5 gives 64 + 8 = 72 bytes.
        const int32_t srcRowBytes = ((width + 15) / 16) * 64 + 8 * offset, rows = 2;
        Input src(size_t(srcRowBytes) * rows, size_t(offset), rng);
        Input alphaRows(size_t(224) * rows, size_t(offset), rng);
        // The 5 extra bytes put the second row at another alignment and leave a gap in which a
        // write past the end of the row shows.
        const int32_t dstRowBytes = width * Bpp(format) + 5;
        for (bool withAlphaPlane : {false, true}) {
          // Members listed as opaque are run only with a null alpha pointer, and alpha members
          // with and without a plane.
          if (withAlphaPlane && !alpha) continue;
          for (const uint8_t* t : {static_cast<const uint8_t*>(nullptr), RowOutputTable().data()}) {
            Guarded a(size_t(dstRowBytes) * rows, size_t(offset), 0x11),
                b(size_t(dstRowBytes) * rows, size_t(offset), 0x11);
            const uint8_t* al = withAlphaPlane ? alphaRows.data() : nullptr;
            ref(src.data(), srcRowBytes, al, 224, a.data(), dstRowBytes, width, rows, code, t);
            test(src.data(), srcRowBytes, al, 224, b.data(), dstRowBytes, width, rows, code, t);
            auto same = kc::SameBytes(a.all(), b.all(),
                                      "width " + std::to_string(width) + " offset " + std::to_string(offset) +
                                          " matrix " + std::to_string(code) +
                                          (withAlphaPlane ? " alpha" : "") + (t ? " table" : ""));
            if (!same) return same;
          }
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void AddIntermediateRows(std::vector<Kernel>& out) {
  // [0] ordinary and [1] streaming stores.
  for (int j = 0; j < 2; ++j) {
    Kernel k;
    k.group = "packV210";
    k.name = "packV210[" + std::to_string(j) + "]";
    k.slot = [j](const CorDsp& t) -> const void* { return &t.packV210[j]; };
    k.check = [j](const CorDsp& ref, const CorDsp& test) {
      return CheckPackV210(ref.packV210[j], test.packV210[j]);
    };
    k.run = [j](const CorDsp& t, int64_t calls) {
      std::vector<uint8_t> src(size_t(120) * 64 * 4, 0x40), dst(5120 * 4);
      // 1920 pixels take 1920 * 4 = 7680 source bytes, which is 120 * 64, and 1920 / 6 * 16 = 5120
      // packed bytes.
      for (int64_t n = 0; n < calls; ++n) t.packV210[j](src.data(), 120 * 64, dst.data(), 5120, 1920, 4);
    };
    out.push_back(k);
  }

  struct Converter {
    const char* name;
    // The number selects the pixel size in Bpp and sets the seed of the check; the kernel itself
    // is never told it.
    int format;  // 0 n302, 1 R10k, 2 r210, 3 b64a, 4 ARGB, 5 BGRA
    CorV216ToRgbKernel CorDsp::*one;
    CorV216ToRgbKernel (CorDsp::*two)[2];
  };
  const Converter converters[] = {
      {"v216ToN302", 0, &CorDsp::v216ToN302, nullptr}, {"v216ToR10k", 1, &CorDsp::v216ToR10k, nullptr},
      {"v216ToR210", 2, &CorDsp::v216ToR210, nullptr}, {"v216ToB64a", 3, nullptr, &CorDsp::v216ToB64a},
      {"v216ToARGB", 4, nullptr, &CorDsp::v216ToARGB}, {"v216ToBGRA", 5, nullptr, &CorDsp::v216ToBGRA},
  };
  for (const Converter& c : converters) {
    for (int j = 0; j < (c.two ? 2 : 1); ++j) {
      // Returns a reference for the same reason as in the stores: the address of the result is
      // used as the slot.
      std::function<CorV216ToRgbKernel const&(const CorDsp&)> slot;
      if (c.two) {
        const auto member = c.two;
        slot = [member, j](const CorDsp& t) -> CorV216ToRgbKernel const& { return (t.*member)[j]; };
      } else {
        const auto member = c.one;
        slot = [member](const CorDsp& t) -> CorV216ToRgbKernel const& { return t.*member; };
      }
      // The opaque 10-bit converters ignore alpha: they are run with a plane too.
      const bool alpha = c.two ? j == 1 : true;
      const int format = c.format;
      Kernel k;
      k.group = c.name;
      k.name = std::string(c.name) + (c.two ? "[" + std::to_string(j) + "]" : "");
      k.slot = [slot](const CorDsp& t) -> const void* { return &slot(t); };
      k.check = [slot, format, alpha](const CorDsp& ref, const CorDsp& test) {
        return CheckV216(slot(ref), slot(test), format, alpha);
      };
      k.run = [slot, format](const CorDsp& t, int64_t calls) {
        // The output has room for 8 bytes a pixel, the largest of the formats, so one buffer size
        // serves all converters.
        std::vector<uint8_t> src(size_t(120) * 64 * 2, 0x80), alphaRows(4096, 255), dst(size_t(1920) * 8 * 2);
        for (int64_t n = 0; n < calls; ++n)
          slot(t)(src.data(), 120 * 64, alphaRows.data(), 2048, dst.data(), 1920 * Bpp(format), 1920, 2, 1,
                  nullptr);
      };
      out.push_back(std::move(k));
    }
  }
}

// ---- Upscaler filter -------------------------------------------------------------------------------

// The filter on random samples and taps, then all ten routines with a table
// of each member at every width class.
::testing::AssertionResult CheckUpscale(const CorDsp& ref, const CorDsp& test) {
  std::mt19937 rng(8);
  for (int n = 0; n < 2000; ++n) {
    // Exactly 16 samples after the misalignment. The filter gets a pointer to the ninth, so it has
    // 8 samples before it and 7 after it to read.
    Samples s(16, size_t(n % 8));
    alignas(16) int16_t taps[16];
    for (int16_t& x : s.storage)
      x = int16_t(n % 3 == 0 ? int(rng() % 65536) - 32768 : int(rng() % 512) - 256);
    // Taps within the filters' range: the sum of their magnitudes below 65536,
    // so that no 16-tap sum of samples can overflow.
    for (int16_t& t : taps) t = int16_t(n % 5 == 0 ? int(rng() % 8001) - 4000 : int(rng() % 2049) - 1024);
    const int32_t a = ref.upscaleFilter(s.data + 8, taps), b = test.upscaleFilter(s.data + 8, taps);
    if (a != b)
      return ::testing::AssertionFailure() << "filter case " << n << ": " << b << ", reference " << a;
  }
  const CorUpscaleRoutine routines[] = {
      CorUpscale43_2vuy, CorUpscale43_v216, CorUpscale43_Quad8, CorUpscale43_b64a, CorUpscale43_y416,
      CorUpscale32_2vuy, CorUpscale32_v216, CorUpscale32_Quad8, CorUpscale32_b64a, CorUpscale32_y416};
  for (size_t r = 0; r < 10; ++r) {
    for (int width : {1, 2, 5, 6, 7, 12, 37, 64, 1280, 1440}) {
      // The pixel size follows from the position in routines: 0 and 5 get 2 bytes, 2 and 7 get 4,
      // the others 8. Reordering the list means changing this line. The capacity leaves room for
      // rows that grow to at most twice their width.
      const int capacity = width * 2 + 16, bpp = r % 5 == 0 ? 2 : (r % 5 == 2 ? 4 : 8);
      const int rowBytes = capacity * bpp;
      std::vector<uint8_t> rows(size_t(rowBytes) * 2);
      for (uint8_t& b : rows) b = uint8_t(rng());
      std::vector<uint8_t> a = rows, b = rows;
      // Source and destination are the same rows, so the routines are tested widening in place,
      // where a pixel written too early would overwrite one that is still to be read.
      const CorUpscaleJob ja{a.data(), width, rowBytes, a.data(), width * 2, rowBytes, 2};
      const CorUpscaleJob jb{b.data(), width, rowBytes, b.data(), width * 2, rowBytes, 2};
      CorUpscaleRows(ref, &ja, routines[r]);
      CorUpscaleRows(test, &jb, routines[r]);
      auto same = kc::SameBytes(a, b, "routine " + std::to_string(r) + " width " + std::to_string(width));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

void AddUpscale(std::vector<Kernel>& out) {
  Kernel k;
  k.group = "upscaleFilter";
  k.name = "upscaleFilter";
  k.slot = [](const CorDsp& t) -> const void* { return &t.upscaleFilter; };
  k.check = CheckUpscale;
  k.run = [](const CorDsp& t, int64_t calls) {
    alignas(16) int16_t s[32], taps[16];
    for (int i = 0; i < 32; ++i) s[i] = int16_t(i * 100 - 1600);
    for (int i = 0; i < 16; ++i) taps[i] = int16_t(i * 300 - 2000);
    int32_t sum = 0;
    // The start moves through 8 positions, so the time averages over alignments. The furthest
    // window starts at s + 15, well inside the 32 samples.
    for (int64_t n = 0; n < calls; ++n) sum += t.upscaleFilter(s + 8 + (n & 7), taps);
    // The volatile store uses the sum, so the compiler cannot drop the results.
    volatile int32_t sink = sum;
    (void)sink;
  };
  out.push_back(std::move(k));
}

// ---- Block fetches and row preparations ---------------------------------------------------------

const std::vector<float>& Gamma(int32_t codes) {
  static std::vector<float> g256, g65536;
  std::vector<float>& g = codes == 256 ? g256 : g65536;
  if (g.empty()) {
    g.resize(size_t(codes));
    // The curve keeps its end points: 0 stays 0 and codes - 1 stays codes - 1. In between it bends
    // down, so code 128 of 256 becomes about 56.
    for (int32_t i = 0; i < codes; ++i)
      g[size_t(i)] = float(std::pow(double(i) / (codes - 1), 2.2) * (codes - 1));
  }
  return g;
}

struct FetchShape {
  int blocks, bytesPerPixel;
  int32_t gammaCodes;       // RGB formats with a gamma table: its size; 0 without
  bool floats;              // 'r4fl': random floats rather than random bytes
  bool wholePairs = false;  // 'v216': a row holds its last pair whole
};

// Whole and partial macroblocks (odd column counts included) at aligned and
// unaligned addresses and row distances; the source ends exactly where the
// macroblock's last pixel ('v216': its last pair) does.
::testing::AssertionResult CheckFetch(CorBlockFetch ref, CorBlockFetch test, const FetchShape& s,
                                      uint32_t seed) {
  std::mt19937 rng(seed);
  for (int n = 0; n < 400; ++n) {
    // Two cases in three have all 16 rows, and three in four all 16 columns. The rest draw 1 to
    // 16.
    const int32_t rows = n % 3 ? 16 : 1 + int32_t(rng() % 16);
    const int32_t columns = n % 4 ? 16 : 1 + int32_t(rng() % 16);
    const int32_t offset = n % 2 ? 0 : 1 + int32_t(rng() % 15);
    // In one case in five the rows are up to 6 bytes further apart, so their alignment changes
    // from row to row.
    const int64_t rowBytes = 16 * s.bytesPerPixel + (n % 5 ? 0 : int32_t(rng() % 7));
    const int32_t matrix = n % 3 == 0 ? 1 : n % 3 == 1 ? 6 : 9;
    const float* gamma = s.gammaCodes && n % 2 ? Gamma(s.gammaCodes).data() : nullptr;
    // An odd count is rounded up for formats stored in pairs: 5 columns need 6 to be readable,
    // because the pair holds values that both pixels share.
    const int32_t readColumns = s.wholePairs ? columns + (columns & 1) : columns;
    // The last row is counted only as far as it is read. Three rows of 5 columns at 2 bytes a
    // pixel and a distance of 32 take 32 * 2 + 10 = 74 bytes.
    const size_t bytes = size_t(rowBytes) * size_t(rows - 1) + size_t(readColumns * s.bytesPerPixel);
    Input src(bytes, size_t(offset), rng);
    if (s.floats) {
      // Random bytes would give NaNs and huge numbers, so floats are written instead: steps of
      // 0.001 from 0 to 1, and in every ninth case from -2 to 2 to go beyond the nominal range.
      for (size_t i = 0; i + 4 <= bytes; i += 4) {
        const float f =
            n % 9 == 0 ? float(int(rng() % 4001) - 2000) / 1000.0f : float(rng() % 1001) / 1000.0f;
        std::memcpy(src.data() + i, &f, 4);
      }
    }
    // A block is 64 samples of 2 bytes, so 128 bytes. With a partial macroblock, what the kernel
    // puts in the samples outside the picture is compared as well.
    Guarded a(size_t(s.blocks) * 128, 0, 0x5A), b(size_t(s.blocks) * 128, 0, 0x5A);
    ref(src.data(), reinterpret_cast<int16_t*>(a.data()), rows, columns, rowBytes, matrix, gamma);
    test(src.data(), reinterpret_cast<int16_t*>(b.data()), rows, columns, rowBytes, matrix, gamma);
    auto same = kc::SameBytes(a.all(), b.all(),
                              "case " + std::to_string(n) + " rows " + std::to_string(rows) + " columns " +
                                  std::to_string(columns) + " offset " + std::to_string(offset));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

void AddFetches(std::vector<Kernel>& out) {
  struct Fetch {
    const char* name;
    CorBlockFetch CorDsp::*slot;
    FetchShape shape;
  };
  const Fetch fetches[] = {
      {"fetch422From2vuy", &CorDsp::fetch422From2vuy, {8, 2, 0, false}},
      {"fetch422FromYuvs", &CorDsp::fetch422FromYuvs, {8, 2, 0, false}},
      {"fetch422FromV216", &CorDsp::fetch422FromV216, {8, 4, 0, false, true}},
      {"fetch422FromY408", &CorDsp::fetch422FromY408, {8, 4, 0, false}},
      {"fetch422FromR408", &CorDsp::fetch422FromR408, {8, 4, 0, false}},
      {"fetch422FromV408", &CorDsp::fetch422FromV408, {8, 4, 0, false}},
      {"fetch422FromY416", &CorDsp::fetch422FromY416, {8, 8, 0, false}},
      {"fetch422FromR4fl", &CorDsp::fetch422FromR4fl, {8, 16, 0, true}},
      {"fetch422FromARGB", &CorDsp::fetch422FromARGB, {8, 4, 256, false}},
      {"fetch422FromB64a", &CorDsp::fetch422FromB64a, {8, 8, 65536, false}},
      {"fetch444FromY408", &CorDsp::fetch444FromY408, {12, 4, 0, false}},
      {"fetch444FromR408", &CorDsp::fetch444FromR408, {12, 4, 0, false}},
      {"fetch444FromV408", &CorDsp::fetch444FromV408, {12, 4, 0, false}},
      {"fetch444FromY416", &CorDsp::fetch444FromY416, {12, 8, 0, false}},
      {"fetch444FromR4fl", &CorDsp::fetch444FromR4fl, {12, 16, 0, true}},
      {"fetch444FromARGB", &CorDsp::fetch444FromARGB, {12, 4, 256, false}},
      {"fetch444FromB64a", &CorDsp::fetch444FromB64a, {12, 8, 65536, false}},
      {"fetch444FromN302", &CorDsp::fetch444FromN302, {12, 4, 0, false}},
      {"fetch444FromR10k", &CorDsp::fetch444FromR10k, {12, 4, 0, false}},
      {"fetch444FromR210", &CorDsp::fetch444FromR210, {12, 4, 0, false}},
  };
  uint32_t seed = 21;
  for (const Fetch& f : fetches) {
    // Shape and seed are captured by value, the seed as it is before the increment below, so each
    // fetch keeps its own sequence.
    const FetchShape shape = f.shape;
    out.push_back(SlotKernel<CorBlockFetch>(
        f.name, f.slot,
        [shape, seed](CorBlockFetch ref, CorBlockFetch test) { return CheckFetch(ref, test, shape, seed); },
        [shape](CorBlockFetch fetch, int64_t calls) {
          std::vector<uint8_t> src(size_t(16) * 16 * size_t(shape.bytesPerPixel), 0x60);
          alignas(16) int16_t blocks[12 * 64];
          for (int64_t n = 0; n < calls; ++n)
            fetch(src.data(), blocks, 16, 16, 16 * shape.bytesPerPixel, 1, nullptr);
        }));
    ++seed;
  }
}

::testing::AssertionResult CheckUnpackV210(CorUnpackV210Kernel ref, CorUnpackV210Kernel test) {
  std::mt19937 rng(31);
  for (int32_t width : {1, 2, 5, 6, 7, 11, 12, 13, 64, 721}) {
    for (int offset : {0, 3}) {
      // The second round makes each row one byte shorter than CorV210RowBytes asks for, so the
      // last group of a row is not complete and the member has to treat it as the reference does.
      for (int64_t shortBy : {int64_t(0), int64_t(1)}) {
        const int64_t srcRowBytes = CorV210RowBytes(width) - shortBy + 4 * offset;
        const int32_t rows = 3;
        Input src(size_t(srcRowBytes) * rows, size_t(offset), rng);
        // Four bytes a pixel and a gap of 6, so a member that writes whole groups past an odd
        // width is seen in the gap.
        const int64_t destRowBytes = int64_t(width) * 4 + 6;
        Guarded a(size_t(destRowBytes) * rows, size_t(offset), 0x29),
            b(size_t(destRowBytes) * rows, size_t(offset), 0x29);
        ref(src.data(), srcRowBytes, a.data(), destRowBytes, width, rows);
        test(src.data(), srcRowBytes, b.data(), destRowBytes, width, rows);
        auto same = kc::SameBytes(a.all(), b.all(),
                                  "width " + std::to_string(width) + " offset " + std::to_string(offset) +
                                      " short " + std::to_string(shortBy));
        if (!same) return same;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckRowsToV216(CorRowsToV216Kernel ref, CorRowsToV216Kernel test,
                                           int bytesPerPixel, int32_t gammaCodes) {
  std::mt19937 rng(41 + uint32_t(bytesPerPixel));
  for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 33, 70}) {
    for (int offset : {0, 5}) {
      for (int32_t code : {1, 6, 9}) {
        for (bool withGamma : {false, true}) {
          const int32_t rows = 2;
          // With offset 5, both the start and the row distance are odd amounts off, so the two
          // rows have different alignments.
          const int64_t srcRowBytes = int64_t(width) * bytesPerPixel + offset;
          Input src(size_t(srcRowBytes) * rows, size_t(offset), rng);
          // The row is rounded up to 4 pixels of 4 bytes and gets 8 bytes more: width 5 gives 32 +
          // 8 = 40.
          const int64_t destRowBytes = (int64_t(width) + 3) / 4 * 16 + 8;
          Guarded a(size_t(destRowBytes) * rows, size_t(offset), 0x3C),
              b(size_t(destRowBytes) * rows, size_t(offset), 0x3C);
          const float* gamma = withGamma ? Gamma(gammaCodes ? gammaCodes : 1024).data() : nullptr;
          ref(src.data(), srcRowBytes, a.data(), destRowBytes, width, rows, code, gamma);
          test(src.data(), srcRowBytes, b.data(), destRowBytes, width, rows, code, gamma);
          auto same = kc::SameBytes(a.all(), b.all(),
                                    "width " + std::to_string(width) + " offset " + std::to_string(offset) +
                                        " matrix " + std::to_string(code) + (withGamma ? " gamma" : ""));
          if (!same) return same;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckLowPass(CorChromaLowPassKernel ref, CorChromaLowPassKernel test,
                                        int bytesPerPixel, bool floats) {
  std::mt19937 rng(51 + uint32_t(bytesPerPixel));
  // Widths 0 to 3 have pixels with a missing neighbour on one or both sides, and 0 has to leave
  // the row alone.
  for (int32_t width : {0, 1, 2, 3, 4, 5, 16, 17, 63}) {
    for (int32_t rows : {0, 1, 3}) {
      const int64_t rowBytes = int64_t(width) * bytesPerPixel + 12;
      // There are always three rows, even when the kernel is told 0 or 1, so the rows that it
      // should not touch are compared too.
      Input source(size_t(rowBytes) * 3, 0, rng);
      if (floats) {
        for (size_t i = 0; i + 4 <= size_t(rowBytes) * 3; i += 4) {
          // Multiples of 1/4096 from 0 to 1, which a float holds exactly.
          const float f = float(rng() % 4097) / 4096.0f;
          std::memcpy(source.data() + i, &f, 4);
        }
      }
      Guarded a(size_t(rowBytes) * 3, 4, 0x71), b(size_t(rowBytes) * 3, 4, 0x71);
      // The filter works in place, so each member gets its own copy of the same source.
      std::memcpy(a.data(), source.data(), size_t(rowBytes) * 3);
      std::memcpy(b.data(), source.data(), size_t(rowBytes) * 3);
      ref(a.data(), width, rows, rowBytes);
      test(b.data(), width, rows, rowBytes);
      auto same =
          kc::SameBytes(a.all(), b.all(), "width " + std::to_string(width) + " rows " + std::to_string(rows));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

void AddRowPreparations(std::vector<Kernel>& out) {
  out.push_back(SlotKernel<CorUnpackV210Kernel>(
      "unpackV210", &CorDsp::unpackV210, CheckUnpackV210, [](CorUnpackV210Kernel unpack, int64_t calls) {
        std::vector<uint8_t> src(5120 * 2, 0x21), dst(size_t(1920) * 4 * 2);
        for (int64_t n = 0; n < calls; ++n) unpack(src.data(), 5120, dst.data(), 1920 * 4, 1920, 2);
      }));

  struct Rows {
    const char* name;
    CorRowsToV216Kernel CorDsp::*slot;
    int bytesPerPixel;
    int32_t gammaCodes;
  };
  const Rows rows[] = {{"rowsToV216FromARGB", &CorDsp::rowsToV216FromARGB, 4, 256},
                       {"rowsToV216FromB64a", &CorDsp::rowsToV216FromB64a, 8, 65536},
                       {"rowsToV216FromR10k", &CorDsp::rowsToV216FromR10k, 4, 0},
                       {"rowsToV216FromR210", &CorDsp::rowsToV216FromR210, 4, 0}};
  for (const Rows& r : rows) {
    // Copied out of the local array, which is gone by the time the lambdas run.
    const int bpp = r.bytesPerPixel;
    const int32_t gamma = r.gammaCodes;
    out.push_back(SlotKernel<CorRowsToV216Kernel>(
        r.name, r.slot,
        [bpp, gamma](CorRowsToV216Kernel ref, CorRowsToV216Kernel test) {
          return CheckRowsToV216(ref, test, bpp, gamma);
        },
        [bpp](CorRowsToV216Kernel convert, int64_t calls) {
          std::vector<uint8_t> src(size_t(1920) * size_t(bpp), 0x55), dst(size_t(1920) * 4);
          for (int64_t n = 0; n < calls; ++n)
            convert(src.data(), 1920 * bpp, dst.data(), 1920 * 4, 1920, 1, 1, nullptr);
        }));
  }

  struct LowPass {
    const char* name;
    CorChromaLowPassKernel CorDsp::*slot;
    int bytesPerPixel;
    bool floats;
  };
  const LowPass lowPasses[] = {{"chromaLowPassY408", &CorDsp::chromaLowPassY408, 4, false},
                               {"chromaLowPassV408", &CorDsp::chromaLowPassV408, 4, false},
                               {"chromaLowPassY416", &CorDsp::chromaLowPassY416, 8, false},
                               {"chromaLowPassR4fl", &CorDsp::chromaLowPassR4fl, 16, true}};
  for (const LowPass& l : lowPasses) {
    const int bpp = l.bytesPerPixel;
    const bool floats = l.floats;
    out.push_back(SlotKernel<CorChromaLowPassKernel>(
        l.name, l.slot,
        [bpp, floats](CorChromaLowPassKernel ref, CorChromaLowPassKernel test) {
          return CheckLowPass(ref, test, bpp, floats);
        },
        [bpp](CorChromaLowPassKernel lowPass, int64_t calls) {
          std::vector<uint8_t> rowsData(size_t(1920) * size_t(bpp), 0x10);
          // Each call filters the result of the one before. The bytes are equal to begin with.
          for (int64_t n = 0; n < calls; ++n) lowPass(rowsData.data(), 1920, 1, 1920 * bpp);
        }));
  }
}

// The fence has no output to compare: it is called, and timed.
void AddStoreFence(std::vector<Kernel>& out) {
  // The reference fence is not called. The check passes when the tested one returns.
  out.push_back(SlotKernel<CorStoreFence>(
      "storeFence", &CorDsp::storeFence,
      [](CorStoreFence, CorStoreFence test) {
        test();
        return ::testing::AssertionSuccess();
      },
      [](CorStoreFence fence, int64_t calls) {
        for (int64_t n = 0; n < calls; ++n) fence();
      }));
}

// The Add functions only append to the vector, and their order here is the order of the entries in
// the table check. Each one seeds its own generators, so moving one does not change the data of
// another.
std::vector<Kernel> CorlenKernels() {
  std::vector<Kernel> kernels;
  AddInverseTransforms(kernels);
  AddStores(kernels);
  AddStoreFence(kernels);
  AddIntermediateRows(kernels);
  AddUpscale(kernels);
  AddEncoderTransforms(kernels);
  AddFetches(kernels);
  AddRowPreparations(kernels);
  return kernels;
}

// Initialised before main, for its side effect: the value is not read. CorlenKernels runs at that
// point and reads kCorLevelPairList for the names, so that list must not itself depend on
// initialisation code in another source file, whose order is not defined.
const bool kRegistered = [] {
  kc::RegisterTable(std::make_unique<kc::TypedTableCheck<CorDsp>>("Corlen", CorDspInit, CorlenKernels()));
  return true;
}();

}  // namespace
