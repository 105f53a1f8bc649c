// The AVC-Intra decoder's kernel table (AvciDsp) in the kernel check: every
// slot with the inputs its kernel takes, compared with the reference member
// and timed.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "KernelCheck.h"
#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciSliceDecoder.h"

namespace {

using Kernel = kc::Kernel<avci::AvciDsp>;
using avci::AvciDsp;
using kc::Guarded;
using kc::Input;

// An entry for one slot: `slot` finds it in a table, `check` compares the
// reference member with the tested one, `run` calls a member.
template <typename Fn>
Kernel Entry(const std::string& group, const std::string& name, std::function<const Fn*(const AvciDsp&)> slot,
             std::function<::testing::AssertionResult(Fn, Fn)> check, std::function<void(Fn, int64_t)> run) {
  // Fn has to be named at the call, as in Entry<InPlace>(...), because lambdas don't deduce
  // through std::function parameters. The three callables are captured by value below: the Kernel
  // goes into a vector and is used long after this call has returned.
  Kernel k;
  k.group = group;
  k.name = name;
  // The result is the address of the slot inside the given table, not the function stored there.
  // It is a pointer to an object, so it converts to const void* where a function pointer would
  // need a cast.
  k.slot = [slot](const AvciDsp& t) -> const void* { return slot(t); };
  // Both members are read from their tables when the check runs, not when the entry is built, so
  // one entry serves whichever pair of tables it is handed. check itself gets two plain function
  // pointers and knows nothing of the tables.
  k.check = [slot, check](const AvciDsp& ref, const AvciDsp& test) { return check(*slot(ref), *slot(test)); };
  k.run = [slot, run](const AvciDsp& t, int64_t calls) { run(*slot(t), calls); };
  return k;
}

// Coefficients as the entropy decoders hand them over: mostly small, some at
// the limit the dequantisation keeps them within (2^20).
int32_t RandomCoefficient(std::mt19937& rng) {
  // The first draw picks the class with equal odds, and the other classes take a second draw for
  // the value, so the number of draws varies. That is harmless as long as a value is drawn once
  // and copied to both buffers, as the checks here do.
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return int32_t(rng() % 65) - 32;
    case 2: return int32_t(rng() % 4097) - 2048;
    // 2u << 20 is 2097152, so the values run from -1048576 to 1048575: the negative limit is
    // reached, the positive one missed by 1. The modulo is taken unsigned, before the conversion
    // to int32_t, since a raw draw may exceed INT32_MAX.
    default: return int32_t(rng() % (2u << 20)) - (1 << 20);
  }
}

// The generators are seeded with constants or with fixed per-entry seeds, so the trial number in a
// failure text is enough to find the same input again in a rerun.
std::string Trial(const std::string& what, int trial) { return what + " trial " + std::to_string(trial); }

// ---- Transforms ------------------------------------------------------------------------

using InPlace = void (*)(int32_t*);

// In-place transforms of n values: random blocks at 16-byte aligned and
// unaligned addresses, guards on both sides.
::testing::AssertionResult CheckInPlace(InPlace ref, InPlace test, int n, int trials, int32_t range,
                                        uint32_t seed) {
  // A kernel that works in place destroys its input, so each trial builds two buffers with equal
  // contents, gives one to the reference and one to the tested member, and then compares what is
  // left in them.
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    // Four bytes are one int32_t: the block stays aligned for its type but not for 16-byte vector
    // loads. Since 3 shares no factor with the 4 of the cleared-row trials, cleared blocks turn up
    // at both offsets (trial 1 at 0, trial 9 at 4).
    const size_t offset = trial % 3 == 0 ? 4 : 0;
    Guarded a(size_t(4 * n), offset, 0x5B, 16), b(size_t(4 * n), offset, 0x5B, 16);
    for (int i = 0; i < n; ++i) {
      // Every fourth 8x8 block has rows 4-7 of 0 (entries 8 x + y, y >= 4).
      const bool cleared = n == 64 && trial % 4 == 1 && i % 8 >= 4;
      // The order of the conditions matters: a cleared entry is 0 whatever the range, a range of 0
      // means decoded-style coefficients, and another range gives even odds over -range to range.
      // With 1 << 16 the modulus is 131073, so both ends occur.
      const int32_t v = cleared ? 0
                        : range ? int32_t(rng() % uint32_t(2 * range + 1)) - range
                                : RandomCoefficient(rng);
      std::memcpy(a.data() + 4 * i, &v, 4);
      std::memcpy(b.data() + 4 * i, &v, 4);
    }
    ref(reinterpret_cast<int32_t*>(a.data()));
    test(reinterpret_cast<int32_t*>(b.data()));
    // This looks at the guards around the reference's buffer, so a reference that strays is
    // reported as such, before its bytes serve as the expected result for the tested member.
    if (!a.guardsIntact(0x5B)) return ::testing::AssertionFailure() << Trial("wrote outside", trial);
    auto same = kc::SameBytes(a.all(), b.all(), Trial("offset " + std::to_string(offset), trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

// Five slots share the in-place signature and so one check and one timing loop, with the block
// size, trial count and input range taken from a table row. The DC-only transform and the chroma
// DC scaling have signatures of their own and are added separately.
void AddTransforms(std::vector<Kernel>& out) {
  struct Row {
    const char* name;
    // A pointer to member names the slot without binding it to a table, so the same row finds it
    // in the reference table and in the tested one.
    InPlace AvciDsp::*member;
    int n, trials;
    int32_t range;  // 0: coefficients as decoded
  };
  // The 4x4 and 8x8 transforms take half a million blocks each.
  const Row rows[] = {
      {"inverseTransform4x4", &AvciDsp::inverseTransform4x4, 16, 500000, 0},
      {"inverseTransform8x8", &AvciDsp::inverseTransform8x8, 64, 500000, 0},
      {"inverseLumaDcTransform", &AvciDsp::inverseLumaDcTransform, 16, 20000, 1 << 16},
      {"inverseChromaDcTransform2x2", &AvciDsp::inverseChromaDcTransform2x2, 4, 20000, 1 << 16},
      {"inverseChromaDcTransform2x4", &AvciDsp::inverseChromaDcTransform2x4, 8, 20000, 1 << 16}};
  // Seeds are handed out in row order, 1 to 5. A row put in the middle shifts the seeds of those
  // after it, and with them the random blocks they are checked on.
  uint32_t seed = 1;
  for (const Row& r : rows) {
    // The fields are copied into locals so that the lambdas can capture them by value. rows is a
    // local array: a captured reference to r would dangle once this function has returned, and the
    // entries run later than that.
    const auto member = r.member;
    const int n = r.n, trials = r.trials;
    const int32_t range = r.range;
    const uint32_t s = seed++;
    out.push_back(Entry<InPlace>(
        r.name, r.name, [member](const AvciDsp& t) { return &(t.*member); },
        [n, trials, range, s](InPlace ref, InPlace test) {
          return CheckInPlace(ref, test, n, trials, range, s);
        },
        [n](InPlace f, int64_t calls) {
          std::mt19937 rng(3);
          // Sized for the largest transform, 64 values; the smaller ones use the first n. The
          // 16-byte alignment times the aligned case, while the unaligned one is left to the
          // check.
          alignas(16) int32_t block[64], work[64];
          for (int i = 0; i < n; ++i) block[i] = int32_t(rng() % 129) - 64;
          for (int64_t c = 0; c < calls; ++c) {
            // The transform overwrites its block, so the input is restored before each call.
            // Otherwise each call would transform the result of the last one and the values would
            // drift away from the small ones chosen above. The copy is thus part of the measured
            // time, equally for each member.
            std::memcpy(work, block, sizeof block);
            f(work);
          }
        }));
  }

  using DcOnly = void (*)(int32_t, int32_t*);
  out.push_back(Entry<DcOnly>(
      "inverseTransformDcOnly", "inverseTransformDcOnly",
      [](const AvciDsp& t) { return &t.inverseTransformDcOnly; },
      [](DcOnly ref, DcOnly test) -> ::testing::AssertionResult {
        std::mt19937 rng(9);
        for (int trial = 0; trial < 20000; ++trial) {
          const int32_t dc = RandomCoefficient(rng);
          // 64 bytes are the 16 int32_t of a 4x4 block. Odd trials move the output one value off
          // the 16-byte boundary.
          Guarded a(64, trial % 2 ? 4 : 0, 0x21, 16), b(64, trial % 2 ? 4 : 0, 0x21, 16);
          ref(dc, reinterpret_cast<int32_t*>(a.data()));
          test(dc, reinterpret_cast<int32_t*>(b.data()));
          if (!a.guardsIntact(0x21)) return ::testing::AssertionFailure() << Trial("wrote outside", trial);
          auto same = kc::SameBytes(a.all(), b.all(), Trial("dc " + std::to_string(dc), trial));
          if (!same) return same;
        }
        return ::testing::AssertionSuccess();
      },
      [](DcOnly f, int64_t calls) {
        alignas(16) int32_t block[16];
        // The DC runs through 0 to 1023 and starts again, so consecutive calls don't get the same
        // argument.
        for (int64_t c = 0; c < calls; ++c) f(int32_t(c & 1023), block);
      }));

  // The 4:2:2 chroma DC scaling of both components: levels small, 16-bit and
  // up to the limit, each component's kind and scale its own (so that one
  // may take the exact 32-bit way and the other not); scales of the QPs (flat
  // and weighted, with their left shifts) and larger, each down shift with
  // its rounding, some without; unaligned outputs.
  using ScaleDc = void (*)(const int32_t*, int32_t*, const avci::ChromaDcScale*);
  out.push_back(Entry<ScaleDc>(
      "scaleChromaDc2x4Pair", "scaleChromaDc2x4Pair",
      [](const AvciDsp& t) { return &t.scaleChromaDc2x4Pair; },
      [](ScaleDc ref, ScaleDc test) -> ::testing::AssertionResult {
        std::mt19937 rng(11);
        for (int trial = 0; trial < 200000; ++trial) {
          // Entries 0 to 7 are the levels of the first component and 8 to 15 those of the second,
          // matching scales[0] and scales[1].
          int32_t levels[16];
          avci::ChromaDcScale scales[2];
          std::string what;
          for (int c = 0; c < 2; ++c) {
            // The two kinds count like the digits of a number in base 4, so 16 consecutive trials
            // go through all pairs of kinds. Trial 6, for instance, gives kind 2 to the first
            // component and kind 1 to the second.
            const int kind = c == 0 ? trial % 4 : (trial / 4) % 4;
            for (int k = 0; k < 8; ++k)
              levels[8 * c + k] = kind == 0   ? int32_t(rng() % 65) - 32
                                  : kind == 1 ? int32_t(rng() % 8193) - 4096
                                  : kind == 2 ? int32_t(rng() % (1u << 17)) - (1 << 16)
                                              : RandomCoefficient(rng);
            const int down = int(rng() % 8);
            // The usual rounding term is half of the divisor: a down shift of 6 gets 32. A shift
            // of 0 has to be singled out, since 1 << -1 is undefined, and a quarter of the other
            // cases get no rounding as well.
            const int64_t round = rng() % 4 == 0 || down == 0 ? 0 : int64_t(1) << (down - 1);
            // A quarter of the scales are spread up to 524287. The rest are below 6400 and shifted
            // left by 0 to 3, which makes at most 6399 << 3 = 51192. The product with a level of
            // 2^20 can pass 32 bits in both cases, hence the int64_t.
            const int64_t scale =
                rng() % 4 == 0 ? int64_t(rng() % (1u << 19)) : int64_t(rng() % 6400) << (rng() % 4);
            scales[c] = avci::ChromaDcScale{scale, round, down};
            what += " scale " + std::to_string(scale) + " down " + std::to_string(down);
          }
          const size_t offset = trial % 3 == 0 ? 4 : 0;
          Guarded a(64, offset, 0x3C, 16), b(64, offset, 0x3C, 16);
          ref(levels, reinterpret_cast<int32_t*>(a.data()), scales);
          test(levels, reinterpret_cast<int32_t*>(b.data()), scales);
          // Both buffers are looked at here, so a stray write of either member is named as one
          // rather than reported as a difference in values.
          if (!a.guardsIntact(0x3C) || !b.guardsIntact(0x3C))
            return ::testing::AssertionFailure() << Trial("wrote outside", trial);
          auto same = kc::SameBytes(a.all(), b.all(), Trial(what, trial));
          if (!same) return same;
        }
        return ::testing::AssertionSuccess();
      },
      [](ScaleDc f, int64_t calls) {
        int32_t levels[16] = {12, -7, 3, 0, -40, 9, 1, -2, 5, 0, -3, 8, 1, 1, -9, 20};
        alignas(16) int32_t dc[16];
        for (int64_t c = 0; c < calls; ++c) {
          // The fields are scale, rounding and down shift, with 32 being half of 1 << 6. The
          // scales change a little with the call number (400 to 407 and 320 to 323), so the work
          // can't be taken as constant over the loop.
          const avci::ChromaDcScale scales[2] = {{400 + (c & 7), 32, 6}, {320 + (c & 3), 32, 6}};
          f(levels, dc, scales);
        }
      }));
}

// ---- Residual adds ------------------------------------------------------------------------

using AddResidual = void (*)(uint16_t*, ptrdiff_t, const int32_t*, int);

// Samples of every depth in rows of 16 and of 20 samples, aligned and one
// sample off, residuals up to the coefficient limit; guards around the rows.
// The transforms with the add take the same inputs as their coefficients.
::testing::AssertionResult CheckAddResidual(AddResidual ref, AddResidual test, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 125000; ++trial) {
    // The draw gives 8, 10 or 12 bits. The depth also goes to the kernel, and the samples below
    // stay under 1 << depth, as decoded samples do.
    const int depth = 8 + 2 * int(rng() % 3);
    const ptrdiff_t stride = trial % 2 ? 20 : 16;
    const size_t offset = trial % 3 == 0 ? 2 : 0;
    // The last row ends with its n-th sample and not with the stride, so that the guard follows
    // the block at once. For n = 4 and a stride of 20 that is 20 * 3 + 4 = 64 samples, or 128
    // bytes.
    const size_t bytes = size_t(2 * (stride * (n - 1) + n));
    Guarded a(bytes, offset, 0x66, 16), b(bytes, offset, 0x66, 16);
    for (size_t i = 0; i < bytes; i += 2) {
      // The gaps between the rows are filled with random samples too. A kernel that writes past
      // column n within the buffer therefore shows up as a difference from the reference, though
      // no guard is touched there.
      const uint16_t v = uint16_t(rng() % (1u << depth));
      std::memcpy(a.data() + i, &v, 2);
      std::memcpy(b.data() + i, &v, 2);
    }
    // One residual serves both calls, because the kernels take it as const. Only the samples,
    // which are changed in place, need two copies. The vector holds exactly n * n values.
    std::vector<int32_t> residual(size_t(n * n));
    for (int32_t& r : residual) r = RandomCoefficient(rng);
    // Every fourth 8x8 block has rows 4-7 of coefficients of 0.
    if (n == 8 && trial % 4 == 1)
      for (int i = 0; i < 64; ++i)
        if (i % 8 >= 4) residual[size_t(i)] = 0;
    // The stride is counted in samples, unlike the one of the predictors further down, which is in
    // bytes.
    ref(reinterpret_cast<uint16_t*>(a.data()), stride, residual.data(), depth);
    test(reinterpret_cast<uint16_t*>(b.data()), stride, residual.data(), depth);
    if (!a.guardsIntact(0x66)) return ::testing::AssertionFailure() << Trial("wrote outside", trial);
    auto same =
        kc::SameBytes(a.all(), b.all(),
                      Trial("depth " + std::to_string(depth) + " stride " + std::to_string(stride), trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

void AddResidualAdds(std::vector<Kernel>& out) {
  struct Row {
    const char* name;
    AddResidual AvciDsp::*member;
    int n;
  };
  // The plain adds and the transforms with the add have the same signature: the last pointer is a
  // residual for the former and a block of coefficients for the latter. One check can thus serve
  // both, as random coefficients are valid input either way.
  const Row rows[] = {{"addResidual4x4", &AvciDsp::addResidual4x4, 4},
                      {"addResidual8x8", &AvciDsp::addResidual8x8, 8},
                      {"inverseTransformAdd4x4", &AvciDsp::inverseTransformAdd4x4, 4},
                      {"inverseTransformAdd8x8", &AvciDsp::inverseTransformAdd8x8, 8}};
  for (const Row& row : rows) {
    const auto member = row.member;
    const int n = row.n;
    // A string of its own, so that the check can capture it by value and derive its seed from it.
    // The seed is n plus the length of the name: 18 for addResidual4x4, 22 for addResidual8x8, 26
    // and 30 for the two transforms.
    const std::string name = row.name;
    out.push_back(Entry<AddResidual>(
        name, name, [member](const AvciDsp& t) { return &(t.*member); },
        [n, name](AddResidual ref, AddResidual test) {
          return CheckAddResidual(ref, test, n, uint32_t(n + name.size()));
        },
        [n](AddResidual f, int64_t calls) {
          alignas(16) uint16_t samples[16 * 16] = {};
          alignas(16) int32_t residual[64];
          // The residual lies between -15 and 15, as i * 7 % 31 runs over 0 to 30. The samples are
          // not reset between the calls, so each one adds to the result of the one before.
          for (int i = 0; i < 64; ++i) residual[i] = (i * 7) % 31 - 15;
          for (int64_t c = 0; c < calls; ++c) f(samples, 16, residual, 10);
          (void)n;
        }));
  }
}

using AddResidualChroma = void (*)(uint16_t*, const int32_t*, const int32_t*, int, int);

// Interleaved Cb/Cr blocks of 8 and 16 rows at every depth, aligned and one
// sample off, guards around the rows: `add(ref, test, rows, depth, rng)`
// draws the residual and adds it to both.
template <typename Add>
::testing::AssertionResult CheckChromaAdd(uint32_t seed, Add add) {
  // The samples, guards and comparison are common to the chroma adds, whose arguments differ. The
  // callback therefore makes both kernel calls itself, and gets rng by reference so that its
  // residual draws continue the sequence of the samples.
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 60000; ++trial) {
    const int depth = 8 + 2 * int(rng() % 3), rows = trial % 2 ? 16 : 8;
    // A row is 8 Cb/Cr pairs, so 16 samples or 32 bytes, and the rows follow each other without a
    // gap: 256 bytes for 8 rows, 512 for 16. The kernels take no stride for that reason.
    const size_t offset = trial % 3 == 0 ? 2 : 0, bytes = size_t(2 * 16 * rows);
    Guarded a(bytes, offset, 0x66, 16), b(bytes, offset, 0x66, 16);
    for (size_t i = 0; i < bytes; i += 2) {
      const uint16_t v = uint16_t(rng() % (1u << depth));
      std::memcpy(a.data() + i, &v, 2);
      std::memcpy(b.data() + i, &v, 2);
    }
    add(reinterpret_cast<uint16_t*>(a.data()), reinterpret_cast<uint16_t*>(b.data()), rows, depth, rng);
    if (!a.guardsIntact(0x66)) return ::testing::AssertionFailure() << Trial("wrote outside", trial);
    auto same = kc::SameBytes(
        a.all(), b.all(), Trial("depth " + std::to_string(depth) + " rows " + std::to_string(rows), trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

using AddResidualChroma = void (*)(uint16_t*, const int32_t*, const int32_t*, int, int);

// Residuals up to the coefficient limit.
::testing::AssertionResult CheckAddResidualChroma(AddResidualChroma ref, AddResidualChroma test) {
  // Capturing by reference is fine here, as the lambda is called within CheckChromaAdd and not
  // kept. It must hand the same residual to both members; drawing between the two calls would make
  // them differ.
  return CheckChromaAdd(21, [&](uint16_t* a, uint16_t* b, int rows, int depth, std::mt19937& rng) {
    // Each component has 8 columns, so 64 values for 8 rows and 128 for 16. The vectors are
    // exactly that long, which lets a memory checker catch a read past the rows in use.
    std::vector<int32_t> cb(size_t(8 * rows)), cr(size_t(8 * rows));
    for (int32_t& r : cb) r = RandomCoefficient(rng);
    for (int32_t& r : cr) r = RandomCoefficient(rng);
    ref(a, cb.data(), cr.data(), rows, depth);
    test(b, cb.data(), cr.data(), rows, depth);
  });
}

using AddResidualChromaDc = void (*)(uint16_t*, const int32_t*, int, int);

// The 16 DC values up to the coefficient limit (those of blocks a 4:2:0
// block has not are there as well, not to be read).
::testing::AssertionResult CheckAddResidualChromaDc(AddResidualChromaDc ref, AddResidualChromaDc test) {
  return CheckChromaAdd(23, [&](uint16_t* a, uint16_t* b, int rows, int depth, std::mt19937& rng) {
    // The array has its full 16 entries for blocks of 8 rows too. Random values in the entries not
    // meant for such a block make a kernel that reads them differ from the reference.
    int32_t dc[16];
    for (int32_t& v : dc) v = RandomCoefficient(rng);
    ref(a, dc, rows, depth);
    test(b, dc, rows, depth);
  });
}

using TransformAddChroma = void (*)(uint16_t*, const int32_t*, const int32_t*, const int32_t*, unsigned,
                                    unsigned, int, int);

// The Cb and Cr blocks of coefficients up to the limit (entries 0 too, not to
// be read), their DC values, random AC bits (those from rows / 2 on not to be
// read either).
::testing::AssertionResult CheckTransformAddChroma(TransformAddChroma ref, TransformAddChroma test) {
  return CheckChromaAdd(25, [&](uint16_t* a, uint16_t* b, int rows, int depth, std::mt19937& rng) {
    int32_t cb[128], cr[128], dc[16];
    for (int32_t& v : cb) v = RandomCoefficient(rng);
    for (int32_t& v : cr) v = RandomCoefficient(rng);
    for (int32_t& v : dc) v = RandomCoefficient(rng);
    // Bit k stands for 4x4 block k of its component. With 16 rows, rows / 2 = 8 bits count; with 8
    // rows only bits 0 to 3 do. The random upper bits then test that a kernel masks or ignores
    // them.
    const unsigned acCb = rng() % 256, acCr = rng() % 256;
    ref(a, cb, cr, dc, acCb, acCr, rows, depth);
    test(b, cb, cr, dc, acCb, acCr, rows, depth);
  });
}

void AddChromaResidualAdd(std::vector<Kernel>& out) {
  out.push_back(Entry<TransformAddChroma>(
      "inverseTransformAddChroma", "inverseTransformAddChroma",
      [](const AvciDsp& t) { return &t.inverseTransformAddChroma; }, CheckTransformAddChroma,
      [](TransformAddChroma f, int64_t calls) {
        alignas(16) uint16_t samples[16 * 16] = {};
        int32_t cb[128], cr[128];
        for (int i = 0; i < 128; ++i) cb[i] = cr[i] = (i * 7) % 31 - 15;
        // cb is passed a second time as the DC array, whose 16 values are simply the first 16 of
        // its 128. The AC masks of 0xFF make the kernel do the full transform for all eight blocks
        // of both components.
        for (int64_t c = 0; c < calls; ++c) f(samples, cb, cr, cb, 0xFF, 0xFF, 16, 10);
      }));
  out.push_back(Entry<AddResidualChromaDc>(
      "addResidualChromaDc", "addResidualChromaDc", [](const AvciDsp& t) { return &t.addResidualChromaDc; },
      CheckAddResidualChromaDc,
      [](AddResidualChromaDc f, int64_t calls) {
        alignas(16) uint16_t samples[16 * 16] = {};
        int32_t dc[16];
        // The values run from -700 to 755, so both signs occur and many are large against a 10-bit
        // sample.
        for (int i = 0; i < 16; ++i) dc[i] = i * 97 - 700;
        for (int64_t c = 0; c < calls; ++c) f(samples, dc, 16, 10);
      }));
  out.push_back(Entry<AddResidualChroma>(
      "addResidualChroma", "addResidualChroma", [](const AvciDsp& t) { return &t.addResidualChroma; },
      CheckAddResidualChroma,
      [](AddResidualChroma f, int64_t calls) {
        alignas(16) uint16_t samples[16 * 16] = {};
        alignas(16) int32_t residual[2][128];
        for (int i = 0; i < 128; ++i) residual[0][i] = residual[1][i] = (i * 7) % 31 - 15;
        for (int64_t c = 0; c < calls; ++c) f(samples, residual[0], residual[1], 16, 10);
      }));
}

// ---- Intra prediction ---------------------------------------------------------------------

// Neighbour arrays of exactly the entries a predictor may read (the corner at
// element -1), random samples of the depth.
struct Neighbours {
  // The order of declaration is the order of initialisation, so top draws from the generator
  // before left whatever the initialiser list says.
  Input top, left;
  // The sizes are in samples and doubled to bytes. Both arrays are then overwritten by Limit,
  // since raw random bytes would give samples above the depth's maximum.
  Neighbours(size_t topEntries, size_t leftEntries, int depth, std::mt19937& rng, size_t offset)
      : top(2 * topEntries, offset, rng), left(2 * leftEntries, offset, rng) {
    Limit(top, topEntries, depth, rng);
    Limit(left, leftEntries, depth, rng);
  }
  static void Limit(Input& in, size_t entries, int depth, std::mt19937& rng) {
    for (size_t i = 0; i < entries; ++i) {
      // Some arrays of extremes, so that the clipping paths run.
      const uint32_t kind = rng() % 8;
      // The kind is drawn anew for each entry, so extremes lie among ordinary samples: one in
      // eight is 0 and one in eight the maximum, 1023 at 10 bits. Steep steps between neighbours
      // push the predictors' sums past the sample range.
      const uint16_t v = uint16_t(kind == 0 ? 0 : kind == 1 ? (1u << depth) - 1 : rng() % (1u << depth));
      std::memcpy(in.data() + 2 * i, &v, 2);
    }
  }
};

using Luma = avci::LumaPredictor;

// Every availability flag combination and depth, aligned and unaligned
// neighbours and outputs, rows of 16 samples with guards.
::testing::AssertionResult CheckLuma(Luma ref, Luma test, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  // One entry is the corner. Above the block come 2 * n samples for the 4x4 and 8x8 sizes, which
  // predict from above right too, and 16 for the 16x16 size: 9, 17 and 17 entries. The left side
  // has n + 1.
  const size_t topEntries = 1 + size_t(n == 16 ? 16 : 2 * n), leftEntries = 1 + size_t(n);
  // The row step is 32 bytes, or 16 samples, and the last row ends with the block: 104 bytes for n
  // = 4, 512 for n = 16. Only the 16x16 block fills its rows.
  const size_t bytes = size_t(32 * (n - 1) + 2 * n);
  for (int trial = 0; trial < 1500; ++trial) {
    // Flags, depth and offset are derived from the trial number rather than drawn, so that
    // coverage is certain: 48 trials go through the 16 flag sets at three depths, and the step of
    // 5 for the offset brings each of these to both alignments within 240.
    const unsigned flags = unsigned(trial % 16);
    const int depth = 8 + 2 * ((trial / 16) % 3);
    const size_t offset = trial % 5 == 0 ? 2 : 0;
    Neighbours nb(topEntries, leftEntries, depth, rng, offset);
    // Skipping the first entry puts the corner at index -1, where the predictors expect it, while
    // the array still begins exactly there. A read at -2 would be outside.
    const auto* top = reinterpret_cast<const uint16_t*>(nb.top.data()) + 1;
    const auto* left = reinterpret_cast<const uint16_t*>(nb.left.data()) + 1;
    Guarded a(bytes, offset, 0x3A, 32), b(bytes, offset, 0x3A, 32);
    ref(flags, top, left, reinterpret_cast<uint16_t*>(a.data()), 32, depth);
    test(flags, top, left, reinterpret_cast<uint16_t*>(b.data()), 32, depth);
    const std::string what = "flags " + std::to_string(flags) + " depth " + std::to_string(depth);
    if (!a.guardsIntact(0x3A)) return ::testing::AssertionFailure() << Trial(what + ": wrote outside", trial);
    auto same = kc::SameBytes(a.all(), b.all(), Trial(what, trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

using Chroma = avci::ChromaPredictor;

::testing::AssertionResult CheckChroma(Chroma ref, Chroma test, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 1500; ++trial) {
    // The same scheme as for luma with one factor more: format, flags and depth repeat after 2 *
    // 16 * 3 = 96 trials.
    const int is422 = trial % 2;
    const int rows = is422 ? 16 : 8;
    const unsigned flags = unsigned((trial / 2) % 16);
    const int depth = 8 + 2 * ((trial / 32) % 3);
    const size_t offset = trial % 5 == 0 ? 2 : 0;
    // Chroma neighbours are interleaved pairs, so the corner takes two entries, the row above 16,
    // and the left column two for each row: 18 entries on the left for 8 rows, 34 for 16. Hence
    // the pointers below start at entry 2.
    Neighbours nb(2 + 16, 2 + 2 * size_t(rows), depth, rng, offset);
    const auto* top = reinterpret_cast<const uint16_t*>(nb.top.data()) + 2;
    const auto* left = reinterpret_cast<const uint16_t*>(nb.left.data()) + 2;
    const size_t bytes = size_t(32 * (rows - 1) + 32);
    Guarded a(bytes, offset, 0x4C, 32), b(bytes, offset, 0x4C, 32);
    // The argument order differs from that of the luma predictors: the flags come after the stride
    // and the format, not first.
    ref(top, left, reinterpret_cast<uint16_t*>(a.data()), 32, is422, flags, depth);
    test(top, left, reinterpret_cast<uint16_t*>(b.data()), 32, is422, flags, depth);
    const std::string what = "rows " + std::to_string(rows) + " flags " + std::to_string(flags) + " depth " +
                             std::to_string(depth);
    if (!a.guardsIntact(0x4C)) return ::testing::AssertionFailure() << Trial(what + ": wrote outside", trial);
    auto same = kc::SameBytes(a.all(), b.all(), Trial(what, trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

using Filter = void (*)(unsigned, const uint16_t*, const uint16_t*, uint16_t*, uint16_t*, int);

::testing::AssertionResult CheckFilter(Filter ref, Filter test) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 3000; ++trial) {
    const unsigned flags = unsigned(trial % 16);
    const int depth = 8 + 2 * ((trial / 16) % 3);
    Neighbours nb(17, 9, depth, rng, trial % 3 == 0 ? 2 : 0);
    const auto* top = reinterpret_cast<const uint16_t*>(nb.top.data()) + 1;
    const auto* left = reinterpret_cast<const uint16_t*>(nb.left.data()) + 1;
    // The outputs have the same shape as the inputs: 17 samples above and 9 on the left, corner
    // included. The pointers passed are one sample in, so the filtered corner lands on the first
    // sample of its buffer.
    Guarded ta(34, 0, 0x19, 16), tb(34, 0, 0x19, 16), la(18, 0, 0x19, 16), lb(18, 0, 0x19, 16);
    ref(flags, top, left, reinterpret_cast<uint16_t*>(ta.data()) + 1,
        reinterpret_cast<uint16_t*>(la.data()) + 1, depth);
    test(flags, top, left, reinterpret_cast<uint16_t*>(tb.data()) + 1,
         reinterpret_cast<uint16_t*>(lb.data()) + 1, depth);
    const std::string what = "flags " + std::to_string(flags) + " depth " + std::to_string(depth);
    if (!ta.guardsIntact(0x19) || !la.guardsIntact(0x19))
      return ::testing::AssertionFailure() << Trial(what + ": wrote outside", trial);
    // The filter has two outputs, and each is compared under its own label, so that a failure
    // tells which edge is wrong.
    auto same = kc::SameBytes(ta.all(), tb.all(), Trial(what + " top", trial));
    if (!same) return same;
    same = kc::SameBytes(la.all(), lb.all(), Trial(what + " left", trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

void AddPredictors(std::vector<Kernel>& out) {
  struct Family {
    const char* name;
    int n, modes;
    // The length of an array is part of its type, so nine modes and four modes need two pointers
    // to member. Exactly one of them is set in a row, and the slot lambda picks the one that isn't
    // null.
    Luma (AvciDsp::*member)[9];
    Luma (AvciDsp::*member16)[4];
  };
  const Family families[] = {{"intra4x4", 4, 9, &AvciDsp::intra4x4, nullptr},
                             {"intra8x8", 8, 9, &AvciDsp::intra8x8, nullptr},
                             {"intra16x16", 16, 4, nullptr, &AvciDsp::intra16x16},
                             {"intra8x8Unfiltered", 8, 9, &AvciDsp::intra8x8Unfiltered, nullptr}};
  // Each mode is an entry with its own seed: 100 to 130 for the 31 luma modes, 131 to 134 for
  // chroma, as the counter runs on into the second loop.
  uint32_t seed = 100;
  for (const Family& f : families) {
    for (int mode = 0; mode < f.modes; ++mode) {
      const auto m9 = f.member;
      const auto m4 = f.member16;
      const int n = f.n;
      const uint32_t s = seed++;
      out.push_back(Entry<Luma>(
          f.name, std::string(f.name) + "[" + std::to_string(mode) + "]",
          [m9, m4, mode](const AvciDsp& t) { return m9 ? &(t.*m9)[mode] : &(t.*m4)[mode]; },
          [n, s](Luma ref, Luma test) { return CheckLuma(ref, test, n, s); },
          [n](Luma p, int64_t calls) {
            // The arrays fit the largest user: a step of 32 bytes over 16 rows fills the 256
            // samples of block, and 33 entries above are more than any size here reads. The ramps
            // stay within 10 bits (top ends at 616, left at 524).
            alignas(16) uint16_t top[33], left[17], block[256];
            for (int i = 0; i < 33; ++i) top[i] = uint16_t(200 + 13 * i);
            for (int i = 0; i < 17; ++i) left[i] = uint16_t(700 - 11 * i);
            for (int64_t c = 0; c < calls; ++c) p(15, top + 1, left + 1, block, 32, 10);
            (void)n;
          }));
    }
  }
  for (int mode = 0; mode < 4; ++mode) {
    const uint32_t s = seed++;
    out.push_back(Entry<Chroma>(
        "intraChroma", "intraChroma[" + std::to_string(mode) + "]",
        [mode](const AvciDsp& t) { return &t.intraChroma[mode]; },
        [s](Chroma ref, Chroma test) { return CheckChroma(ref, test, s); },
        [](Chroma p, int64_t calls) {
          alignas(16) uint16_t top[18], left[34], block[256];
          for (int i = 0; i < 18; ++i) top[i] = uint16_t(300 + 9 * i);
          for (int i = 0; i < 34; ++i) left[i] = uint16_t(600 - 7 * i);
          // The arguments after the step of 32 bytes are format, flags and depth, as in
          // CheckChroma. The 1 selects the 16-row format, which is why left has 2 + 32 entries.
          for (int64_t c = 0; c < calls; ++c) p(top + 2, left + 2, block, 32, 1, 11, 10);
        }));
  }
  out.push_back(Entry<Filter>(
      "filterReference8x8", "filterReference8x8", [](const AvciDsp& t) { return &t.filterReference8x8; },
      CheckFilter,
      [](Filter f, int64_t calls) {
        alignas(16) uint16_t top[17], left[9], ft[17], fl[9];
        for (int i = 0; i < 17; ++i) top[i] = uint16_t(100 + 31 * i);
        for (int i = 0; i < 9; ++i) left[i] = uint16_t(900 - 17 * i);
        for (int64_t c = 0; c < calls; ++c) f(15, top + 1, left + 1, ft + 1, fl + 1, 10);
      }));
}

// ---- Row writers ----------------------------------------------------------------------------

using avci::AvciOutputKernels;
using avci::MbRowOutput;
using avci::RowWriter;

// How a writer places its rows in the destination. The value decides the lines a test buffer needs
// (LinesTouched) and the positions and row counts CheckWriter draws.
enum class Placement { kFull, kQuarter, kMbaff };

struct WriterShape {
  int chroma;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int depth;
  int bytesPerPixel;
  Placement placement;
};

// One call of a writer: where the block lies and how the destination is laid out.
struct WriterCall {
  // x and y are in picture samples and lines. rowBytes and offset describe the destination: the
  // distance between its lines and how far its first byte lies off alignment.
  int fieldRows, rowCount, x, y;
  size_t rowBytes, offset;
  bool bottomOfPair;  // the blocks are the second macroblock of a pair
};

// Random blocks of the shape's depth: two macroblocks' worth, so that a
// pair's bottom macroblock can read its partner before it.
struct Blocks {
  // Two macroblocks are 2 * 256 luma samples. Chroma is sized for 4:4:4, where a macroblock has 2
  // * 256 samples, hence 1024; the other formats use the front of it.
  Input luma, chroma;
  Blocks(int depth, std::mt19937& rng) : luma(2 * 512, 0, rng), chroma(2 * 1024, 0, rng) {
    for (Input* in : {&luma, &chroma}) {
      // The loop over both arrays tells them apart by address to get the count. One sample in 16
      // is 0 and one in 16 the maximum, so that conversions meet the ends of the range.
      for (size_t i = 0; i < (in == &luma ? 512u : 1024u); ++i) {
        const uint32_t kind = rng() % 16;
        const uint16_t v = uint16_t(kind == 0 ? 0 : kind == 1 ? (1u << depth) - 1 : rng() % (1u << depth));
        std::memcpy(in->data() + 2 * i, &v, 2);
      }
    }
  }
};

// Lines of the destination the call may touch (from line 0).
int LinesTouched(const WriterShape& s, const WriterCall& c) {
  if (s.placement == Placement::kQuarter) return c.y / 2 + 16;
  return c.y + 2 * 16;
}

std::vector<uint8_t> RunWriter(RowWriter writer, const WriterShape& s, const WriterCall& c, const Blocks& b,
                               bool* guardsIntact) {
  const size_t lines = size_t(LinesTouched(s, c));
  // Each call makes a destination of its own with the same fill. Lines above the block and row
  // ends beside it are therefore part of the comparison, not just the pixels written.
  Guarded d(c.rowBytes * lines, c.offset, 0xA5);
  MbRowOutput block;
  block.pixels = d.data();
  block.rowBytes = int32_t(c.rowBytes);
  const auto* luma = reinterpret_cast<const uint16_t*>(b.luma.data());
  const auto* chroma = reinterpret_cast<const uint16_t*>(b.chroma.data());
  // For the second macroblock of a pair the pointers move one macroblock on, so that its partner's
  // samples lie right before them. For 4:2:0 chroma that step is 128 samples, 8 x 8 of Cb and as
  // many of Cr.
  block.luma = luma + (c.bottomOfPair ? 256 : 0);
  block.chroma = chroma + (c.bottomOfPair ? (s.chroma == 3 ? 512 : 128) : 0);
  block.fieldRows = uint8_t(c.fieldRows);
  block.rowCount = c.rowCount;
  block.x = c.x;
  block.y = c.y;
  writer(&block);
  *guardsIntact = d.guardsIntact(0xA5);
  return d.all();
}

// Frame, field and MBAFF pair blocks, every row count, columns and lines
// across the destination, rows of odd lengths at unaligned addresses.
::testing::AssertionResult CheckWriter(RowWriter ref, RowWriter test, const WriterShape& s, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 300; ++trial) {
    const Blocks blocks(s.depth, rng);
    WriterCall c{};
    c.fieldRows = int(rng() % 2);
    c.rowCount = 1 + int(rng() % 16);
    c.x = 16 * int(rng() % 3);
    // Positions start at 32 or 64, a multiple of a pair's height. There are thus lines above the
    // block, in which a write that goes too far up would show.
    const int pairRow = 32 * int(1 + rng() % 2);
    if (s.placement == Placement::kMbaff) {
      // Field pairs: top at L0, bottom at L1; frame pairs: L0 and L16; rows
      // of the supported picture heights mostly.
      const int kinds[] = {8, 12, 16, 16};
      // The kinds are the row counts 8, 12 and 16, with 16 listed twice to come up twice as often.
      // Each fifth trial takes a random count instead, so the odd ones are covered as well.
      c.rowCount = trial % 5 == 0 ? 1 + int(rng() % 16) : kinds[rng() % 4];
      c.bottomOfPair = rng() % 2 != 0;
      c.y = pairRow + (c.bottomOfPair ? (c.fieldRows ? 1 : 16) : 0);
    } else {
      // Only quarter-size writers get a field's second line as a start here (33 instead of 32).
      // The other placements keep the even line for frame and field rows alike.
      c.y = s.placement == Placement::kQuarter && c.fieldRows ? pairRow + int(rng() % 2) : pairRow;
      c.bottomOfPair = false;
    }
    // The shortest row that holds the block: 16 bytes per pixel at x = 32 need 16 * 48 = 768. A
    // third of the trials use just that, so that the block ends with the row and an overrun lands
    // in the next line or the guard. The others add up to 39 bytes, odd numbers included.
    const size_t minimum = size_t(s.bytesPerPixel) * size_t(c.x + 16);
    c.rowBytes = minimum + (trial % 3 == 0 ? 0 : size_t(rng() % 40));
    c.offset = trial % 2 ? 0 : size_t(rng() % 16);
    bool intactRef = false, intactTest = false;
    // Both runs get the same WriterCall and the same blocks, and differ in the function alone.
    const std::vector<uint8_t> a = RunWriter(ref, s, c, blocks, &intactRef);
    const std::vector<uint8_t> b = RunWriter(test, s, c, blocks, &intactTest);
    const std::string what = "field " + std::to_string(c.fieldRows) + " rows " + std::to_string(c.rowCount) +
                             " x " + std::to_string(c.x) + " y " + std::to_string(c.y) + " row bytes " +
                             std::to_string(c.rowBytes) + " offset " + std::to_string(c.offset);
    if (!intactRef || !intactTest)
      return ::testing::AssertionFailure() << Trial(what + ": wrote outside the destination", trial);
    auto same = kc::SameBytes(a, b, Trial(what, trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

void RunWriterBench(RowWriter writer, const WriterShape& s, int64_t calls) {
  std::mt19937 rng(5);
  const Blocks blocks(s.depth, rng);
  const int32_t rowBytes = s.bytesPerPixel * 1920;
  // 48 lines of 1920 pixels are enough for a block of 16 rows near the top, also when the rows lie
  // two lines apart.
  std::vector<uint8_t> d(size_t(rowBytes) * 48);
  MbRowOutput block;
  block.pixels = d.data();
  block.rowBytes = rowBytes;
  block.luma = reinterpret_cast<const uint16_t*>(blocks.luma.data());
  block.chroma = reinterpret_cast<const uint16_t*>(blocks.chroma.data());
  block.rowCount = 16;
  for (int64_t n = 0; n < calls; ++n) {
    // The block moves over 64 macroblock columns, x from 0 to 1008, which is well inside the row,
    // so that the writes don't hit the same cache lines on each call.
    block.x = int32_t(16 * (n % 64));
    writer(&block);
  }
}

// The planar 16-bit writers: pictures of odd sizes and strides (planes at
// unaligned addresses, guards around each), blocks inside, across the right
// and bottom edges and past them, frame and field rows, every row count.
struct PlanarPlanes {
  // picture points into these buffers, so an object has to stay where it was built, with its
  // planes untouched, as long as a writer uses its picture.
  std::vector<Guarded> planes;
  avci::PlanarPicture16 picture;
  PlanarPlanes(int chroma, int width, int height, int extra, size_t offset) {
    for (int p = 0; p < 3; ++p) {
      // Plane 0 is luma at full size. Chroma planes are half as wide unless the format is 3, and
      // half as high for format 1 alone. A width of 34 gives 17 for 4:2:0 and 4:2:2, which is how
      // odd plane widths come about.
      const int w = p && chroma != 3 ? width / 2 : width, h = p && chroma == 1 ? height / 2 : height;
      // The stride counts samples, so the allocation below doubles it to bytes.
      const int stride = w + extra;
      planes.emplace_back(size_t(stride) * size_t(h) * 2, offset, 0xC3);
      picture.width[p] = w;
      picture.height[p] = h;
      picture.stride[p] = stride;
    }
    // The addresses are taken in a second loop because emplace_back may reallocate the vector and
    // move or copy the buffers made before. Pointers stored in the first loop could then be stale.
    for (int p = 0; p < 3; ++p) picture.planes[p] = reinterpret_cast<uint16_t*>(planes[size_t(p)].data());
    picture.chromaFormat = chroma;
  }
};

::testing::AssertionResult CheckPlanarWriter(RowWriter ref, RowWriter test, int chroma, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 400; ++trial) {
    // Odd trials use the whole 16-bit range, so a writer that assumes 10-bit samples and saturates
    // or shifts would show.
    const Blocks blocks(trial % 2 ? 16 : 10, rng);
    // Widths are 16 to 80, with 0 to 14 more on each fourth trial; heights get such an addition on
    // the trials after those. A picture thus has an uneven width or an uneven height, but not both
    // at once.
    const int width = 16 * int(1 + rng() % 5) + (trial % 4 == 0 ? 2 * int(rng() % 8) : 0);
    const int height = 16 * int(1 + rng() % 4) + (trial % 4 == 1 ? 2 * int(rng() % 8) : 0);
    const int extra = trial % 3 == 0 ? 0 : int(rng() % 24);
    // Even offsets keep the uint16_t samples aligned for their type while the planes start at
    // various places within 16 bytes.
    const size_t offset = 2 * size_t(rng() % 8);
    PlanarPlanes a(chroma, width, height, extra, offset), b(chroma, width, height, extra, offset);
    MbRowOutput block;
    block.luma = reinterpret_cast<const uint16_t*>(blocks.luma.data());
    block.chroma = reinterpret_cast<const uint16_t*>(blocks.chroma.data());
    block.fieldRows = uint8_t(rng() % 2);
    block.rowCount = trial % 3 ? 16 : 1 + int(rng() % 16);
    // The columns go one past the first that lies fully outside. A width of 34 gives x = 0, 16, 32
    // or 48: the third crosses the right edge with 2 samples inside, the last is outside and must
    // write nothing.
    block.x = 16 * int(rng() % unsigned(width / 16 + 2));
    block.y = trial % 5 == 0
                  ? int(rng() % unsigned(height + 8))
                  : 16 * int(rng() % unsigned(height / 16 + 1)) + (block.fieldRows ? int(rng() % 2) : 0);
    // The planar writers get a PlanarPicture16 through the pixels field, which is why it is cast
    // and why rowBytes isn't set. The same block is then used again with just this pointer
    // exchanged, so both writers see equal fields.
    block.pixels = reinterpret_cast<uint8_t*>(&a.picture);
    ref(&block);
    block.pixels = reinterpret_cast<uint8_t*>(&b.picture);
    test(&block);
    const std::string what = "picture " + std::to_string(width) + "x" + std::to_string(height) + " field " +
                             std::to_string(block.fieldRows) + " rows " + std::to_string(block.rowCount) +
                             " x " + std::to_string(block.x) + " y " + std::to_string(block.y);
    for (size_t p = 0; p < 3; ++p) {
      if (!a.planes[p].guardsIntact(0xC3) || !b.planes[p].guardsIntact(0xC3))
        return ::testing::AssertionFailure()
               << Trial(what + ": wrote outside plane " + std::to_string(p), trial);
      auto same = kc::SameBytes(a.planes[p].all(), b.planes[p].all(), Trial(what, trial));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

void RunPlanarBench(RowWriter writer, int chroma, int64_t calls) {
  std::mt19937 rng(5);
  const Blocks blocks(10, rng);
  PlanarPlanes planes(chroma, 1920, 64, 0, 0);
  MbRowOutput block;
  block.pixels = reinterpret_cast<uint8_t*>(&planes.picture);
  block.luma = reinterpret_cast<const uint16_t*>(blocks.luma.data());
  block.chroma = reinterpret_cast<const uint16_t*>(blocks.chroma.data());
  block.rowCount = 16;
  for (int64_t n = 0; n < calls; ++n) {
    // The blocks go through the picture in raster order: 120 columns make up 1920 samples, then
    // the next of four macroblock rows begins. Call 120 is at x = 0, y = 16, and after 480 calls
    // the cycle restarts.
    block.x = int32_t(16 * (n % 120));
    block.y = int32_t(16 * (n / 120 % 4));
    writer(&block);
  }
}

void AddPlanarWriters(std::vector<Kernel>& out) {
  struct Row {
    const char* name;
    // These slots live in the table's output member, so the pointer is one into AvciOutputKernels
    // and gets applied to t.output.
    RowWriter AvciOutputKernels::*member;
    int chroma;
  };
  const Row rows[] = {{"writePlanar420", &AvciOutputKernels::writePlanar420, 1},
                      {"writePlanar422", &AvciOutputKernels::writePlanar422, 2},
                      {"writePlanar444", &AvciOutputKernels::writePlanar444, 3}};
  uint32_t seed = 900;
  for (const Row& r : rows) {
    const auto member = r.member;
    const int chroma = r.chroma;
    const uint32_t s = seed++;
    out.push_back(Entry<RowWriter>(
        r.name, r.name, [member](const AvciDsp& t) { return &(t.output.*member); },
        [chroma, s](RowWriter ref, RowWriter test) { return CheckPlanarWriter(ref, test, chroma, s); },
        [chroma](RowWriter w, int64_t calls) { RunPlanarBench(w, chroma, calls); }));
  }
}

void AddRowWriters(std::vector<Kernel>& out) {
  struct Row {
    const char* name;
    RowWriter AvciOutputKernels::*member;
    WriterShape shape;
  };
  using P = Placement;
  // A shape reads chroma format, sample depth, bytes per destination pixel, placement, and has to
  // fit its writer. Too few bytes per pixel make the rows shorter than what a correct writer
  // stores; too many keep the blocks away from the row's end, so the tight case is no longer
  // tested.
  const Row rows[] = {
      {"write422To2vuyFull8", &AvciOutputKernels::write422To2vuyFull8, {2, 8, 2, P::kFull}},
      {"write422To2vuyFull10", &AvciOutputKernels::write422To2vuyFull10, {2, 10, 2, P::kFull}},
      {"write422To2vuyQuarter8", &AvciOutputKernels::write422To2vuyQuarter8, {2, 8, 2, P::kQuarter}},
      {"write422To2vuyQuarter10", &AvciOutputKernels::write422To2vuyQuarter10, {2, 10, 2, P::kQuarter}},
      {"write422ToR408Full8", &AvciOutputKernels::write422ToR408Full8, {2, 8, 4, P::kFull}},
      {"write422ToR408Full10", &AvciOutputKernels::write422ToR408Full10, {2, 10, 4, P::kFull}},
      {"write422ToR408Quarter8", &AvciOutputKernels::write422ToR408Quarter8, {2, 8, 4, P::kQuarter}},
      {"write422ToR408Quarter10", &AvciOutputKernels::write422ToR408Quarter10, {2, 10, 4, P::kQuarter}},
      {"write422ToY416Full8", &AvciOutputKernels::write422ToY416Full8, {2, 8, 8, P::kFull}},
      {"write422ToY416Full10", &AvciOutputKernels::write422ToY416Full10, {2, 10, 8, P::kFull}},
      {"write422ToR4flFull8", &AvciOutputKernels::write422ToR4flFull8, {2, 8, 16, P::kFull}},
      {"write422ToR4flFull10", &AvciOutputKernels::write422ToR4flFull10, {2, 10, 16, P::kFull}},
      {"write422ToV216Full8", &AvciOutputKernels::write422ToV216Full8, {2, 8, 4, P::kFull}},
      {"write422ToV216Full10", &AvciOutputKernels::write422ToV216Full10, {2, 10, 4, P::kFull}},
      {"write420To2vuyFull", &AvciOutputKernels::write420To2vuyFull, {1, 10, 2, P::kFull}},
      {"write420To2vuyFullMbaff", &AvciOutputKernels::write420To2vuyFullMbaff, {1, 10, 2, P::kMbaff}},
      {"write420To2vuyQuarter", &AvciOutputKernels::write420To2vuyQuarter, {1, 10, 2, P::kQuarter}},
      {"write420ToR408Full", &AvciOutputKernels::write420ToR408Full, {1, 10, 4, P::kFull}},
      {"write420ToR408FullMbaff", &AvciOutputKernels::write420ToR408FullMbaff, {1, 10, 4, P::kMbaff}},
      {"write420ToR408Quarter", &AvciOutputKernels::write420ToR408Quarter, {1, 10, 4, P::kQuarter}},
      {"write420ToY416Full", &AvciOutputKernels::write420ToY416Full, {1, 10, 8, P::kFull}},
      {"write420ToY416FullMbaff", &AvciOutputKernels::write420ToY416FullMbaff, {1, 10, 8, P::kMbaff}},
      {"write420ToR4flFull", &AvciOutputKernels::write420ToR4flFull, {1, 10, 16, P::kFull}},
      {"write420ToR4flFullMbaff", &AvciOutputKernels::write420ToR4flFullMbaff, {1, 10, 16, P::kMbaff}},
      {"write420ToV216Full", &AvciOutputKernels::write420ToV216Full, {1, 10, 4, P::kFull}},
      {"write420ToV216FullMbaff", &AvciOutputKernels::write420ToV216FullMbaff, {1, 10, 4, P::kMbaff}},
      {"write444To2vuyFull10", &AvciOutputKernels::write444To2vuyFull10, {3, 10, 2, P::kFull}},
      {"write444To2vuyFull12", &AvciOutputKernels::write444To2vuyFull12, {3, 12, 2, P::kFull}},
      {"write444To2vuyQuarter10", &AvciOutputKernels::write444To2vuyQuarter10, {3, 10, 2, P::kQuarter}},
      {"write444To2vuyQuarter12", &AvciOutputKernels::write444To2vuyQuarter12, {3, 12, 2, P::kQuarter}},
      {"write444ToR408Full10", &AvciOutputKernels::write444ToR408Full10, {3, 10, 4, P::kFull}},
      {"write444ToR408Full12", &AvciOutputKernels::write444ToR408Full12, {3, 12, 4, P::kFull}},
      {"write444ToR4flFull10", &AvciOutputKernels::write444ToR4flFull10, {3, 10, 16, P::kFull}},
      {"write444ToR4flFull12", &AvciOutputKernels::write444ToR4flFull12, {3, 12, 16, P::kFull}},
      {"write444ToV216Full10", &AvciOutputKernels::write444ToV216Full10, {3, 10, 4, P::kFull}},
      {"write444ToV216Full12", &AvciOutputKernels::write444ToV216Full12, {3, 12, 4, P::kFull}},
      {"write444ToY416Full10", &AvciOutputKernels::write444ToY416Full10, {3, 10, 8, P::kFull}},
      {"write444ToY416Full12", &AvciOutputKernels::write444ToY416Full12, {3, 12, 8, P::kFull}},
  };
  // Seeds follow the row order from 500 up. New rows at the end leave the inputs of the existing
  // ones as they are.
  uint32_t seed = 500;
  for (const Row& r : rows) {
    const auto member = r.member;
    const WriterShape shape = r.shape;
    const uint32_t s = seed++;
    out.push_back(Entry<RowWriter>(
        r.name, r.name, [member](const AvciDsp& t) { return &(t.output.*member); },
        [shape, s](RowWriter ref, RowWriter test) { return CheckWriter(ref, test, shape, s); },
        [shape](RowWriter w, int64_t calls) { RunWriterBench(w, shape, calls); }));
  }
  // Writes nothing (it reports the missing writer on every call): checked
  // for that.
  out.push_back(Entry<RowWriter>(
      "write444ToR4flQuarter", "write444ToR4flQuarter",
      [](const AvciDsp& t) { return &t.output.write444ToR4flQuarter; },
      [](RowWriter ref, RowWriter test) -> ::testing::AssertionResult {
        std::mt19937 rng(1);
        const Blocks blocks(12, rng);
        bool intact = false;
        const WriterShape shape{3, 12, 16, Placement::kQuarter};
        // 16 frame rows at x = 0, y = 32, in rows of 16 pixels of 16 bytes. For a quarter-size
        // picture this makes 32 / 2 + 16 = 32 lines.
        const WriterCall call{0, 16, 0, 32, 16 * 16, 0, false};
        // A writer that does nothing yields the untouched destination, fill and all. The tested
        // member has to leave exactly the same bytes, so the reference member isn't called.
        const std::vector<uint8_t> before =
            RunWriter([](const MbRowOutput*) {}, shape, call, blocks, &intact);
        // The left side runs first and sets intact for this run, so the test after the || sees the
        // tested member's guards and not those of the empty writer.
        if (RunWriter(test, shape, call, blocks, &intact) != before || !intact)
          return ::testing::AssertionFailure() << "wrote pixels";
        (void)ref;
        return ::testing::AssertionSuccess();
      },
      [](RowWriter, int64_t) {}));
  // The fence of the lines the writers stream: the table's 4:2:2 'v216'
  // writer into rows on cache lines (which it streams), then its fence; the
  // bytes as the reference members leave them.
  Kernel fence;
  // This entry is filled by hand: Entry passes a check just the two functions of one slot, whereas
  // this one also needs a row writer from the same table as the fence.
  fence.group = fence.name = "fenceStreams";
  fence.slot = [](const AvciDsp& t) -> const void* { return &t.output.fenceStreams; };
  fence.check = [](const AvciDsp& ref, const AvciDsp& test) -> ::testing::AssertionResult {
    std::mt19937 rng(11);
    const WriterShape shape{2, 10, 4, Placement::kFull};
    for (int trial = 0; trial < 24; ++trial) {
      const Blocks blocks(10, rng);
      // Rows of 4 * 64 = 256 bytes at offset 0, and blocks starting at 0, 64 or 128 bytes into the
      // row, keep each block on 64-byte boundaries. Six trials go through the frame and field
      // cases at three columns.
      const WriterCall call{trial % 2, 16, 16 * (trial % 3), 32, 4 * 64, 0, false};
      bool intactRef = false, intactTest = false;
      const std::vector<uint8_t> a =
          RunWriter(ref.output.write422ToV216Full10, shape, call, blocks, &intactRef);
      ref.output.fenceStreams();
      const std::vector<uint8_t> b =
          RunWriter(test.output.write422ToV216Full10, shape, call, blocks, &intactTest);
      test.output.fenceStreams();
      if (!intactRef || !intactTest)
        return ::testing::AssertionFailure() << Trial("wrote outside the destination", trial);
      auto same = kc::SameBytes(a, b, Trial("streamed rows", trial));
      if (!same) return same;
    }
    return ::testing::AssertionSuccess();
  };
  fence.run = [](const AvciDsp& t, int64_t calls) {
    for (int64_t n = 0; n < calls; ++n) t.output.fenceStreams();
  };
  out.push_back(fence);
}

// ---- Frame finishing ---------------------------------------------------------------------------

using avci::Merge2vuyRow;
using avci::PackV210Rows;
using avci::SeamLineFilter;
using avci::Split2vuyRow;
using avci::UpscaleChannelFilter;
using avci::W216ToB64aRows;

// Two lines of random samples (floats of 0 to 1 for 'r4fl'), every width class
// and the three weight sets, unaligned; guards after the last unit.
::testing::AssertionResult CheckSeamLines(SeamLineFilter ref, SeamLineFilter test, int bytesPerPixel,
                                          int pixelsPerUnit, bool floats, uint32_t seed) {
  std::mt19937 rng(seed);
  // The first two weights make one output line from both inputs and the last two the other. Each
  // pair sums to 8.
  const int32_t weights[3][4] = {{6, 2, 2, 6}, {7, 1, 3, 5}, {5, 3, 1, 7}};
  for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 64, 1280}) {
    for (const auto& w : weights) {
      for (size_t offset : {size_t(0), size_t(4), size_t(9)}) {
        // The filters work in whole units and may write up to the end of the last one, so the
        // width is rounded up. Nine '2vuy' pixels in units of 8 take 16 pixels, 32 bytes, and the
        // guard starts after those.
        const size_t bytes =
            size_t((width + pixelsPerUnit - 1) / pixelsPerUnit * pixelsPerUnit) * size_t(bytesPerPixel);
        Guarded a1(bytes, offset, 0x37), a2(bytes, offset, 0x37), b1(bytes, offset, 0x37),
            b2(bytes, offset, 0x37);
        for (size_t i = 0; i < bytes; ++i) a1.data()[i] = b1.data()[i] = uint8_t(rng());
        for (size_t i = 0; i < bytes; ++i) a2.data()[i] = b2.data()[i] = uint8_t(rng());
        if (floats) {
          // Random bytes read as floats can be NaN, infinite or huge, so they are replaced by
          // multiples of 1/4096 from 0 to 1, both included. memcpy is needed because an offset of
          // 9 leaves the floats unaligned.
          for (size_t i = 0; i + 4 <= bytes; i += 4) {
            const float f = float(rng() % 4097) / 4096.0f, g = float(rng() % 4097) / 4096.0f;
            std::memcpy(a1.data() + i, &f, 4);
            std::memcpy(b1.data() + i, &f, 4);
            std::memcpy(a2.data() + i, &g, 4);
            std::memcpy(b2.data() + i, &g, 4);
          }
        }
        // Both lines are input and output at once. Hence four buffers, and a comparison for each
        // line below.
        ref(a1.data(), a2.data(), width, w[0], w[1], w[2], w[3]);
        test(b1.data(), b2.data(), width, w[0], w[1], w[2], w[3]);
        const std::string what = "width " + std::to_string(width) + " weights " + std::to_string(w[0]) +
                                 std::to_string(w[1]) + " offset " + std::to_string(offset);
        if (!a1.guardsIntact(0x37) || !a2.guardsIntact(0x37))
          return ::testing::AssertionFailure() << what << ": wrote outside the units";
        auto same = kc::SameBytes(a1.all(), b1.all(), what + " first line");
        if (!same) return same;
        same = kc::SameBytes(a2.all(), b2.all(), what + " second line");
        if (!same) return same;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Random 'w216' rows (the low bits too), widths that end inside a group,
// unaligned rows, destinations with guards.
::testing::AssertionResult CheckPackV210(PackV210Rows ref, PackV210Rows test) {
  std::mt19937 rng(17);
  for (int32_t width : {1, 2, 5, 6, 7, 11, 12, 13, 64, 1280, 1366, 1920}) {
    for (size_t offset : {size_t(0), size_t(2), size_t(9)}) {
      // A source row has 4 bytes per pixel. With an offset, 6 more separate the rows, so a kernel
      // that derives the row step from the width instead of taking the argument goes wrong from
      // the second row on.
      const size_t sourceRowBytes = size_t(width) * 4 + (offset ? 6 : 0), rows = 3;
      Input source(sourceRowBytes * rows, offset, rng);
      // Six pixels go into a 16-byte group, and a started group counts as a whole one: 7 pixels
      // take 32 bytes. The offsets 2 and 9 add 2 and 1 bytes, which puts the later rows at
      // changing alignments.
      const size_t destinationRowBytes = size_t((width + 5) / 6) * 16 + (offset % 4);
      Guarded a(destinationRowBytes * rows, offset, 0x44), b(destinationRowBytes * rows, offset, 0x44);
      ref(source.data(), sourceRowBytes, a.data(), destinationRowBytes, width, int32_t(rows));
      test(source.data(), sourceRowBytes, b.data(), destinationRowBytes, width, int32_t(rows));
      auto same = kc::SameBytes(a.all(), b.all(),
                                "width " + std::to_string(width) + " offset " + std::to_string(offset));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckB64a(W216ToB64aRows ref, W216ToB64aRows test) {
  std::mt19937 rng(23);
  for (int32_t width : {1, 2, 3, 4, 9, 64, 1281}) {
    for (size_t offset : {size_t(0), size_t(6)}) {
      // Two source pixels share 8 bytes, so an odd width is rounded up to a whole pair: 3 pixels
      // take 16 bytes. The destination has 8 bytes for each pixel and needs no rounding.
      const size_t sourceRowBytes = size_t((width + 1) / 2) * 8 + offset, rows = 2;
      Input source(sourceRowBytes * rows, offset, rng);
      const size_t destinationRowBytes = size_t(width) * 8 + offset;
      Guarded a(destinationRowBytes * rows, offset, 0x52), b(destinationRowBytes * rows, offset, 0x52);
      ref(source.data(), sourceRowBytes, a.data(), destinationRowBytes, width, int32_t(rows));
      test(source.data(), sourceRowBytes, b.data(), destinationRowBytes, width, int32_t(rows));
      auto same = kc::SameBytes(a.all(), b.all(),
                                "width " + std::to_string(width) + " offset " + std::to_string(offset));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

// Channels of every length class with random edge extensions, both clamp
// ranges (bytes; 16-bit samples about zero), steps and constant runs.
::testing::AssertionResult CheckUpscaleChannel(UpscaleChannelFilter ref, UpscaleChannelFilter test) {
  std::mt19937 rng(29);
  for (int32_t count : {0, 1, 2, 3, 4, 5, 6, 7, 9, 31, 480, 960, 1440, 1441, 1920}) {
    for (int range = 0; range < 2; ++range) {
      // The range is passed on to the filter as its clamp limits and also bounds the input, so
      // samples at the limits let overshoot reach the clamp.
      const int32_t low = range ? -32768 : 0, high = range ? 32767 : 255;
      for (int kind = 0; kind < 3; ++kind) {
        // Eight samples lie on each side of the channel, for a filter that reads beyond both ends.
        // s + 8 below is the channel's first sample.
        Input samples(2 * size_t(count + 16), 2 * size_t(kind), rng);
        auto* s = reinterpret_cast<int16_t*>(samples.data());
        for (int32_t i = 0; i < count + 16; ++i) {
          // Kind 1 alternates runs of seven zeros and seven samples at the upper limit, steps that
          // make a filter overshoot. Kind 2 is a constant, 127 for bytes and 0 for the 16-bit
          // range. Kind 0 is noise.
          const int32_t v = kind == 1 ? (i / 7) % 2 * high : int32_t(rng() % uint32_t(high - low + 1)) + low;
          s[i] = int16_t(kind == 2 ? (low + high) / 2 : v);
        }
        // Three inputs make four outputs and a remainder is dropped: 1440 give 1920, 5 give 4, and
        // counts below 3 give none, so nothing may be written then.
        const size_t outBytes = 2 * size_t(4 * (count / 3));
        Guarded a(outBytes, size_t(2 * kind), 0x61), b(outBytes, size_t(2 * kind), 0x61);
        ref(s + 8, count, reinterpret_cast<int16_t*>(a.data()), low, high);
        test(s + 8, count, reinterpret_cast<int16_t*>(b.data()), low, high);
        auto same = kc::SameBytes(a.all(), b.all(),
                                  "count " + std::to_string(count) + " range " + std::to_string(range) +
                                      " kind " + std::to_string(kind));
        if (!same) return same;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The luma and chroma counts of '2vuy' rows: a row's own (width, width / 2),
// the upscaler's outputs of it, and counts with less chroma than luma.
std::vector<std::pair<int32_t, int32_t>> Counts2vuy() {
  std::vector<std::pair<int32_t, int32_t>> counts;
  for (int32_t w : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 1440, 1441, 1919, 1920}) {
    counts.push_back({w, w / 2});
    // The same 3 to 4 step as the upscaler's, for luma and chroma each: 1440 with 720 becomes 1920
    // with 960. Small widths round down to nothing, as 3 gives 4 with 0, so empty chroma is tested
    // too.
    counts.push_back({4 * (w / 3), 4 * ((w / 2) / 3)});
    counts.push_back({w, w / 5});
  }
  return counts;
}

// Random rows, unaligned, split into guarded channels.
::testing::AssertionResult CheckSplit2vuy(Split2vuyRow ref, Split2vuyRow test) {
  std::mt19937 rng(31);
  for (const auto& [luma, chroma] : Counts2vuy()) {
    for (size_t offset : {size_t(0), size_t(3)}) {
      // A luma sample takes 2 bytes of the row, chroma in between. The 4 bytes more are one whole
      // pixel pair, which leaves room when luma is odd.
      Input row(size_t(2 * luma + 4), offset, rng);
      std::vector<Guarded> a, b;
      for (int32_t n : {luma, chroma, chroma}) {
        // Each channel is exactly as long as its count, and may be empty. The offset is doubled so
        // that the int16_t values stay aligned for their type, at 0 or 6 bytes.
        a.emplace_back(2 * size_t(n), 2 * offset, 0x29);
        b.emplace_back(2 * size_t(n), 2 * offset, 0x29);
      }
      auto channel = [](Guarded& g) { return reinterpret_cast<int16_t*>(g.data()); };
      ref(row.data(), luma, chroma, channel(a[0]), channel(a[1]), channel(a[2]));
      test(row.data(), luma, chroma, channel(b[0]), channel(b[1]), channel(b[2]));
      for (size_t c = 0; c < 3; ++c) {
        auto same = kc::SameBytes(a[c].all(), b[c].all(),
                                  "luma " + std::to_string(luma) + " chroma " + std::to_string(chroma) +
                                      " channel " + std::to_string(c) + " offset " + std::to_string(offset));
        if (!same) return same;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Random channel values of the whole 16-bit range into rows of random bytes
// with guards: only the channels' bytes change.
::testing::AssertionResult CheckMerge2vuy(Merge2vuyRow ref, Merge2vuyRow test) {
  std::mt19937 rng(37);
  for (const auto& [luma, chroma] : Counts2vuy()) {
    for (size_t offset : {size_t(0), size_t(5)}) {
      // Luma, Cb and Cr follow each other in one vector: with 3 and 1 they are at 0, 3 and 4. The
      // extra element keeps the vector from being empty, and its pointer valid, when both counts
      // are 0.
      std::vector<int16_t> values(size_t(luma + 2 * chroma) + 1);
      for (int16_t& v : values) v = int16_t(rng());
      const size_t bytes = size_t(2 * luma + 4);
      Guarded a(bytes, offset, 0x5a), b(bytes, offset, 0x5a);
      // The background is random but the same in both rows, so a byte that should have been left
      // alone shows when it is changed.
      for (size_t i = 0; i < bytes; ++i) a.data()[i] = b.data()[i] = uint8_t(rng());
      const int16_t *y = values.data(), *cb = y + luma, *cr = cb + chroma;
      ref(a.data(), y, luma, cb, cr, chroma);
      test(b.data(), y, luma, cb, cr, chroma);
      auto same = kc::SameBytes(a.all(), b.all(),
                                "luma " + std::to_string(luma) + " chroma " + std::to_string(chroma) +
                                    " offset " + std::to_string(offset));
      if (!same) return same;
    }
  }
  return ::testing::AssertionSuccess();
}

void AddFinishing(std::vector<Kernel>& out) {
  struct Seam {
    const char* name;
    SeamLineFilter AvciOutputKernels::*member;
    int bytesPerPixel, pixelsPerUnit;
    bool floats;
  };
  // Bytes per pixel times pixels per unit is 16 or 32 bytes, the amount CheckSeamLines rounds a
  // line up to. The last flag is set for the float format alone, to keep its input to valid
  // numbers.
  const Seam seams[] = {{"seamLines2vuy", &AvciOutputKernels::seamLines2vuy, 2, 8, false},
                        {"seamLinesV216", &AvciOutputKernels::seamLinesV216, 4, 4, false},
                        {"seamLinesR408", &AvciOutputKernels::seamLinesR408, 4, 8, false},
                        {"seamLinesY416", &AvciOutputKernels::seamLinesY416, 8, 4, false},
                        {"seamLinesR4fl", &AvciOutputKernels::seamLinesR4fl, 16, 2, true}};
  uint32_t seed = 900;
  for (const Seam& z : seams) {
    const auto member = z.member;
    const int bpp = z.bytesPerPixel, unit = z.pixelsPerUnit;
    const bool floats = z.floats;
    const uint32_t s = seed++;
    out.push_back(Entry<SeamLineFilter>(
        z.name, z.name, [member](const AvciDsp& t) { return &(t.output.*member); },
        [bpp, unit, floats, s](SeamLineFilter ref, SeamLineFilter test) {
          return CheckSeamLines(ref, test, bpp, unit, floats, s);
        },
        [bpp](SeamLineFilter f, int64_t calls) {
          // 1920 is a multiple of each unit (8, 4 and 2 pixels), so lines of exactly that many
          // pixels need no room for rounding.
          std::vector<uint8_t> a(size_t(1920 * bpp), 0x40), b(size_t(1920 * bpp), 0x80);
          for (int64_t n = 0; n < calls; ++n) f(a.data(), b.data(), 1920, 6, 2, 2, 6);
        }));
  }
  out.push_back(Entry<PackV210Rows>(
      "packV210", "packV210", [](const AvciDsp& t) { return &t.output.packV210; }, CheckPackV210,
      [](PackV210Rows f, int64_t calls) {
        // 1920 pixels make 320 groups of 6, and with 16 bytes each that is the 5120 of the
        // destination row.
        std::vector<uint8_t> src(1920 * 4, 0x40), dst(5120);
        for (int64_t n = 0; n < calls; ++n) f(src.data(), 1920 * 4, dst.data(), 5120, 1920, 1);
      }));
  out.push_back(Entry<W216ToB64aRows>(
      "w216ToB64a", "w216ToB64a", [](const AvciDsp& t) { return &t.output.w216ToB64a; }, CheckB64a,
      [](W216ToB64aRows f, int64_t calls) {
        std::vector<uint8_t> src(1920 * 4, 0x40), dst(1920 * 8);
        for (int64_t n = 0; n < calls; ++n) f(src.data(), 1920 * 4, dst.data(), 1920 * 8, 1920, 1);
      }));
  out.push_back(Entry<UpscaleChannelFilter>(
      "upscaleChannel", "upscaleChannel", [](const AvciDsp& t) { return &t.output.upscaleChannel; },
      CheckUpscaleChannel,
      [](UpscaleChannelFilter f, int64_t calls) {
        // The channel of 1440 starts at element 8 with 8 spare samples at both ends, as in the
        // check, and fills all 1920 outputs.
        std::vector<int16_t> s(1440 + 16), o(1920);
        for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((i * 37) % 256);
        for (int64_t n = 0; n < calls; ++n) f(s.data() + 8, 1440, o.data(), 0, 255);
      }));
  out.push_back(Entry<Split2vuyRow>(
      "upscaleSplit2vuy", "upscaleSplit2vuy", [](const AvciDsp& t) { return &t.output.upscaleSplit2vuy; },
      CheckSplit2vuy,
      [](Split2vuyRow f, int64_t calls) {
        std::vector<uint8_t> row(1440 * 2, 0x40);
        std::vector<int16_t> y(1440), cb(720), cr(720);
        for (int64_t n = 0; n < calls; ++n) f(row.data(), 1440, 720, y.data(), cb.data(), cr.data());
      }));
  out.push_back(Entry<Merge2vuyRow>(
      "upscaleMerge2vuy", "upscaleMerge2vuy", [](const AvciDsp& t) { return &t.output.upscaleMerge2vuy; },
      CheckMerge2vuy,
      [](Merge2vuyRow f, int64_t calls) {
        std::vector<uint8_t> row(1920 * 2);
        std::vector<int16_t> y(1920, 0x50), cb(960, 0x60), cr(960, 0x70);
        for (int64_t n = 0; n < calls; ++n) f(row.data(), y.data(), 1920, cb.data(), cr.data(), 960);
      }));
}

// ---- NAL scan ------------------------------------------------------------------------

// Slice-like bytes: lone zeros often, zero pairs rarely (none in some
// buffers), each buffer exactly as long as the data so that a read past it
// shows under the address sanitizer; searches from every start offset class.
::testing::AssertionResult CheckZeroPairSearch(avci::ZeroPairSearch ref, avci::ZeroPairSearch test) {
  std::mt19937 rng(19);
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t size = int32_t(rng() % 400);
    // With 0 no pair is placed on purpose, but two lone zeros can still fall side by side, at 6
    // percent each. The expected position therefore comes from the reference and not from how the
    // buffer was made.
    const uint32_t pairPercent = trial % 3 == 0 ? 0 : 1 + rng() % 4;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
      const uint32_t r = rng() % 100;
      bytes[size_t(i)] = r < 6 ? 0 : uint8_t(1 + rng() % 255);
      // The one draw r decides between a lone zero, a pair and another byte, so the percentages
      // add up. The test on i + 1 keeps the second zero inside the buffer, and the ++i below skips
      // it so that it isn't overwritten.
      if (r >= 6 && r < 6 + pairPercent && i + 1 < size) {
        bytes[size_t(i)] = 0;
        bytes[size_t(++i)] = 0;
      }
    }
    // A zero as the last byte tempts a search to look at the next one, which lies outside the
    // data.
    if (trial % 5 == 0 && size > 0) bytes[size_t(size - 1)] = 0;
    // The start may equal size, which is an empty search. An empty buffer starts at 0.
    const int32_t from = size > 0 ? int32_t(rng() % uint32_t(size + 1)) : 0;
    const int32_t want = ref(bytes.data(), from, size), got = test(bytes.data(), from, size);
    if (want != got)
      return ::testing::AssertionFailure()
             << Trial("size " + std::to_string(size) + " from " + std::to_string(from) + ": " +
                          std::to_string(want) + " wanted, " + std::to_string(got) + " found",
                      trial);
  }
  return ::testing::AssertionSuccess();
}

void AddNalScan(std::vector<Kernel>& out) {
  out.push_back(Entry<avci::ZeroPairSearch>(
      "findZeroPair", "findZeroPair", [](const AvciDsp& t) { return &t.findZeroPair; }, CheckZeroPairSearch,
      [](avci::ZeroPairSearch f, int64_t calls) {
        // 64 KB of slice data with one zero pair at its end, lone zeros inside.
        std::vector<uint8_t> bytes(65536, 0x5A);
        // The lone zeros are 43 bytes apart and the last is at 65526, so none touches the pair at
        // the end. A search has to pass over them all and reads the whole buffer.
        for (size_t i = 37; i < bytes.size(); i += 43) bytes[i] = 0;
        bytes[bytes.size() - 2] = bytes[bytes.size() - 1] = 0;
        int64_t sum = 0;
        for (int64_t c = 0; c < calls; ++c) sum += f(bytes.data(), int32_t(c & 7), int32_t(bytes.size()));
        // Using the sum keeps the compiler from dropping the calls as unused. As the pair is far
        // from index 0, the sum is above 0 after one call, so calls has to be at least 1.
        if (sum == 0) std::abort();
      }));
}

// The seeds start afresh in each of these functions, so their order can change without changing
// the inputs of a check.
std::vector<Kernel> AvciKernels() {
  std::vector<Kernel> kernels;
  AddNalScan(kernels);
  AddTransforms(kernels);
  AddResidualAdds(kernels);
  AddChromaResidualAdd(kernels);
  AddPredictors(kernels);
  AddRowWriters(kernels);
  AddPlanarWriters(kernels);
  AddFinishing(kernels);
  return kernels;
}

// The registration is a side effect of initialising this constant, so it happens at program start
// without a call from elsewhere. The value true merely gives the variable something to hold.
const bool kRegistered = [] {
  kc::RegisterTable(
      std::make_unique<kc::TypedTableCheck<AvciDsp>>("AvciDecoder", avci::InitAvciDsp, AvciKernels()));
  return true;
}();

}  // namespace
