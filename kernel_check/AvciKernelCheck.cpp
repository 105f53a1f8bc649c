// The AVC-Intra decoder's kernel table (AvciDsp) in the kernel check: every
// slot with the inputs its kernel takes, compared with the reference member
// and timed.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KernelCheck.h"
#include "avci_decoder/core/AvciDsp.h"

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
  Kernel k;
  k.group = group;
  k.name = name;
  k.slot = [slot](const AvciDsp& t) -> const void* { return slot(t); };
  k.check = [slot, check](const AvciDsp& ref, const AvciDsp& test) { return check(*slot(ref), *slot(test)); };
  k.run = [slot, run](const AvciDsp& t, int64_t calls) { run(*slot(t), calls); };
  return k;
}

// Coefficients as the entropy decoders hand them over: mostly small, some at
// the limit the dequantisation keeps them within (2^20).
int32_t RandomCoefficient(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return int32_t(rng() % 65) - 32;
    case 2: return int32_t(rng() % 4097) - 2048;
    default: return int32_t(rng() % (2u << 20)) - (1 << 20);
  }
}

std::string Trial(const std::string& what, int trial) { return what + " trial " + std::to_string(trial); }

// ---- Transforms ------------------------------------------------------------------------

using InPlace = void (*)(int32_t*);

// In-place transforms of n values: random blocks at 16-byte aligned and
// unaligned addresses, guards on both sides.
::testing::AssertionResult CheckInPlace(InPlace ref, InPlace test, int n, int trials, int32_t range,
                                        uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    const size_t offset = trial % 3 == 0 ? 4 : 0;
    Guarded a(size_t(4 * n), offset, 0x5B, 16), b(size_t(4 * n), offset, 0x5B, 16);
    for (int i = 0; i < n; ++i) {
      const int32_t v = range ? int32_t(rng() % uint32_t(2 * range + 1)) - range : RandomCoefficient(rng);
      std::memcpy(a.data() + 4 * i, &v, 4);
      std::memcpy(b.data() + 4 * i, &v, 4);
    }
    ref(reinterpret_cast<int32_t*>(a.data()));
    test(reinterpret_cast<int32_t*>(b.data()));
    if (!a.guardsIntact(0x5B)) return ::testing::AssertionFailure() << Trial("wrote outside", trial);
    auto same = kc::SameBytes(a.all(), b.all(), Trial("offset " + std::to_string(offset), trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

void AddTransforms(std::vector<Kernel>& out) {
  struct Row {
    const char* name;
    InPlace AvciDsp::*member;
    int n, trials;
    int32_t range;  // 0: coefficients as decoded
  };
  // The 4x4 and 8x8 transforms take half a million blocks each.
  const Row rows[] = {{"inverseTransform4x4", &AvciDsp::inverseTransform4x4, 16, 500000, 0},
                      {"inverseTransform8x8", &AvciDsp::inverseTransform8x8, 64, 500000, 0},
                      {"inverseLumaDcTransform", &AvciDsp::inverseLumaDcTransform, 16, 20000, 1 << 16},
                      {"inverseChromaDcTransform2x2", &AvciDsp::inverseChromaDcTransform2x2, 4, 20000, 1 << 16},
                      {"inverseChromaDcTransform2x4", &AvciDsp::inverseChromaDcTransform2x4, 8, 20000, 1 << 16}};
  uint32_t seed = 1;
  for (const Row& r : rows) {
    const auto member = r.member;
    const int n = r.n, trials = r.trials;
    const int32_t range = r.range;
    const uint32_t s = seed++;
    out.push_back(Entry<InPlace>(
        r.name, r.name, [member](const AvciDsp& t) { return &(t.*member); },
        [n, trials, range, s](InPlace ref, InPlace test) { return CheckInPlace(ref, test, n, trials, range, s); },
        [n](InPlace f, int64_t calls) {
          std::mt19937 rng(3);
          alignas(16) int32_t block[64], work[64];
          for (int i = 0; i < n; ++i) block[i] = int32_t(rng() % 129) - 64;
          for (int64_t c = 0; c < calls; ++c) {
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
        for (int64_t c = 0; c < calls; ++c) f(int32_t(c & 1023), block);
      }));
}

// ---- Residual adds ------------------------------------------------------------------------

using AddResidual = void (*)(uint16_t*, ptrdiff_t, const int32_t*, int);

// Samples of every depth in rows of 16 and of 20 samples, aligned and one
// sample off, residuals up to the coefficient limit; guards around the rows.
::testing::AssertionResult CheckAddResidual(AddResidual ref, AddResidual test, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 125000; ++trial) {
    const int depth = 8 + 2 * int(rng() % 3);
    const ptrdiff_t stride = trial % 2 ? 20 : 16;
    const size_t offset = trial % 3 == 0 ? 2 : 0;
    const size_t bytes = size_t(2 * (stride * (n - 1) + n));
    Guarded a(bytes, offset, 0x66, 16), b(bytes, offset, 0x66, 16);
    for (size_t i = 0; i < bytes; i += 2) {
      const uint16_t v = uint16_t(rng() % (1u << depth));
      std::memcpy(a.data() + i, &v, 2);
      std::memcpy(b.data() + i, &v, 2);
    }
    std::vector<int32_t> residual(size_t(n * n));
    for (int32_t& r : residual) r = RandomCoefficient(rng);
    ref(reinterpret_cast<uint16_t*>(a.data()), stride, residual.data(), depth);
    test(reinterpret_cast<uint16_t*>(b.data()), stride, residual.data(), depth);
    if (!a.guardsIntact(0x66)) return ::testing::AssertionFailure() << Trial("wrote outside", trial);
    auto same = kc::SameBytes(a.all(), b.all(),
                              Trial("depth " + std::to_string(depth) + " stride " + std::to_string(stride), trial));
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

void AddResidualAdds(std::vector<Kernel>& out) {
  for (int n : {4, 8}) {
    const auto member = n == 4 ? &AvciDsp::addResidual4x4 : &AvciDsp::addResidual8x8;
    const std::string name = n == 4 ? "addResidual4x4" : "addResidual8x8";
    out.push_back(Entry<AddResidual>(
        name, name, [member](const AvciDsp& t) { return &(t.*member); },
        [n](AddResidual ref, AddResidual test) { return CheckAddResidual(ref, test, n, uint32_t(n)); },
        [n](AddResidual f, int64_t calls) {
          alignas(16) uint16_t samples[16 * 16] = {};
          alignas(16) int32_t residual[64];
          for (int i = 0; i < 64; ++i) residual[i] = (i * 7) % 31 - 15;
          for (int64_t c = 0; c < calls; ++c) f(samples, 16, residual, 10);
          (void)n;
        }));
  }
}

// ---- Intra prediction ---------------------------------------------------------------------

// Neighbour arrays of exactly the entries a predictor may read (the corner at
// element -1), random samples of the depth.
struct Neighbours {
  Input top, left;
  Neighbours(size_t topEntries, size_t leftEntries, int depth, std::mt19937& rng, size_t offset)
      : top(2 * topEntries, offset, rng), left(2 * leftEntries, offset, rng) {
    Limit(top, topEntries, depth, rng);
    Limit(left, leftEntries, depth, rng);
  }
  static void Limit(Input& in, size_t entries, int depth, std::mt19937& rng) {
    for (size_t i = 0; i < entries; ++i) {
      // Some arrays of extremes, so that the clipping paths run.
      const uint32_t kind = rng() % 8;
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
  const size_t topEntries = 1 + size_t(n == 16 ? 16 : 2 * n), leftEntries = 1 + size_t(n);
  const size_t bytes = size_t(32 * (n - 1) + 2 * n);
  for (int trial = 0; trial < 1500; ++trial) {
    const unsigned flags = unsigned(trial % 16);
    const int depth = 8 + 2 * ((trial / 16) % 3);
    const size_t offset = trial % 5 == 0 ? 2 : 0;
    Neighbours nb(topEntries, leftEntries, depth, rng, offset);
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
    const int is422 = trial % 2;
    const int rows = is422 ? 16 : 8;
    const unsigned flags = unsigned((trial / 2) % 16);
    const int depth = 8 + 2 * ((trial / 32) % 3);
    const size_t offset = trial % 5 == 0 ? 2 : 0;
    Neighbours nb(2 + 16, 2 + 2 * size_t(rows), depth, rng, offset);
    const auto* top = reinterpret_cast<const uint16_t*>(nb.top.data()) + 2;
    const auto* left = reinterpret_cast<const uint16_t*>(nb.left.data()) + 2;
    const size_t bytes = size_t(32 * (rows - 1) + 32);
    Guarded a(bytes, offset, 0x4C, 32), b(bytes, offset, 0x4C, 32);
    ref(top, left, reinterpret_cast<uint16_t*>(a.data()), 32, is422, flags, depth);
    test(top, left, reinterpret_cast<uint16_t*>(b.data()), 32, is422, flags, depth);
    const std::string what =
        "rows " + std::to_string(rows) + " flags " + std::to_string(flags) + " depth " + std::to_string(depth);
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
    Guarded ta(34, 0, 0x19, 16), tb(34, 0, 0x19, 16), la(18, 0, 0x19, 16), lb(18, 0, 0x19, 16);
    ref(flags, top, left, reinterpret_cast<uint16_t*>(ta.data()) + 1, reinterpret_cast<uint16_t*>(la.data()) + 1,
        depth);
    test(flags, top, left, reinterpret_cast<uint16_t*>(tb.data()) + 1,
         reinterpret_cast<uint16_t*>(lb.data()) + 1, depth);
    const std::string what = "flags " + std::to_string(flags) + " depth " + std::to_string(depth);
    if (!ta.guardsIntact(0x19) || !la.guardsIntact(0x19))
      return ::testing::AssertionFailure() << Trial(what + ": wrote outside", trial);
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
    Luma (AvciDsp::*member)[9];
    Luma (AvciDsp::*member16)[4];
  };
  const Family families[] = {{"intra4x4", 4, 9, &AvciDsp::intra4x4, nullptr},
                             {"intra8x8", 8, 9, &AvciDsp::intra8x8, nullptr},
                             {"intra16x16", 16, 4, nullptr, &AvciDsp::intra16x16}};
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
          for (int64_t c = 0; c < calls; ++c) p(top + 2, left + 2, block, 32, 1, 11, 10);
        }));
  }
  out.push_back(Entry<Filter>(
      "filterReference8x8", "filterReference8x8", [](const AvciDsp& t) { return &t.filterReference8x8; },
      CheckFilter, [](Filter f, int64_t calls) {
        alignas(16) uint16_t top[17], left[9], ft[17], fl[9];
        for (int i = 0; i < 17; ++i) top[i] = uint16_t(100 + 31 * i);
        for (int i = 0; i < 9; ++i) left[i] = uint16_t(900 - 17 * i);
        for (int64_t c = 0; c < calls; ++c) f(15, top + 1, left + 1, ft + 1, fl + 1, 10);
      }));
}

std::vector<Kernel> AvciKernels() {
  std::vector<Kernel> kernels;
  AddTransforms(kernels);
  AddResidualAdds(kernels);
  AddPredictors(kernels);
  return kernels;
}

const bool kRegistered = [] {
  kc::RegisterTable(
      std::make_unique<kc::TypedTableCheck<AvciDsp>>("AvciDecoder", avci::InitAvciDsp, AvciKernels()));
  return true;
}();

}  // namespace
