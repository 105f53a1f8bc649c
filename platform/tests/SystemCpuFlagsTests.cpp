// CPU flags: the tiers read from cpuid and xgetbv answers, the host's mask and
// the names of the tiers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/system/system.h"

namespace {

// A processor described by its cpuid leaves and XCR0.
struct FakeProcessor {
  uint32_t maxLeaf = 7;
  uint32_t leaf1ecx = 0, leaf1edx = 0, leaf7ebx = 0;
  uint64_t xcr0 = 0;
  bool xgetbvRead = false;

  sys::CpuidQuery cpuid() {
    return [this](uint32_t leaf, uint32_t subleaf, sys::CpuidRegisters* out) {
      if (leaf > maxLeaf || subleaf != 0) return false;
      *out = {};
      if (leaf == 0) out->eax = maxLeaf;
      if (leaf == 1) out->ecx = leaf1ecx, out->edx = leaf1edx;
      if (leaf == 7) out->ebx = leaf7ebx;
      return true;
    };
  }
  sys::XgetbvQuery xgetbv() {
    return [this] {
      xgetbvRead = true;
      return xcr0;
    };
  }
};

constexpr uint32_t kSse2 = 1u << 26;     // leaf 1 EDX
constexpr uint32_t kSsse3 = 1u << 9;     // leaf 1 ECX
constexpr uint32_t kSse41 = 1u << 19;    // leaf 1 ECX
constexpr uint32_t kOsxsave = 1u << 27;  // leaf 1 ECX
constexpr uint32_t kAvx = 1u << 28;      // leaf 1 ECX
constexpr uint32_t kAvx2 = 1u << 5;      // leaf 7 EBX
constexpr uint64_t kXmmYmmState = 6;     // XCR0 bits 1 and 2

FakeProcessor Avx2Machine() {
  FakeProcessor p;
  p.leaf1edx = kSse2;
  p.leaf1ecx = kSsse3 | kSse41 | kOsxsave | kAvx;
  p.leaf7ebx = kAvx2;
  p.xcr0 = kXmmYmmState | 1;
  return p;
}

TEST(CpuFlags, TiersFromCpuid) {
  FakeProcessor p = Avx2Machine();
  EXPECT_EQ(sys::cpuFlagsFrom(p.cpuid(), p.xgetbv()), sys::kCpuFlagsAll);
  p.leaf1ecx &= ~kSse41;
  EXPECT_EQ(sys::cpuFlagsFrom(p.cpuid(), p.xgetbv()),
            sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3 | sys::kCpuFlagAVX2);
  FakeProcessor old;
  old.leaf1edx = kSse2;
  EXPECT_EQ(sys::cpuFlagsFrom(old.cpuid(), old.xgetbv()), sys::kCpuFlagSSE2);
  FakeProcessor none;
  EXPECT_EQ(sys::cpuFlagsFrom(none.cpuid(), none.xgetbv()), 0u);
  EXPECT_EQ(sys::cpuFlagsFrom(nullptr, nullptr), 0u);
}

TEST(CpuFlags, Avx2NeedsTheSystemToSaveTheVectorRegisters) {
  const uint32_t belowAvx2 = sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3 | sys::kCpuFlagSSE41;
  struct Case {
    const char* label;
    void (*change)(FakeProcessor&);
  };
  const Case cases[] = {
      {"no OSXSAVE", [](FakeProcessor& p) { p.leaf1ecx &= ~kOsxsave; }},
      {"no AVX", [](FakeProcessor& p) { p.leaf1ecx &= ~kAvx; }},
      {"no AVX2 in leaf 7", [](FakeProcessor& p) { p.leaf7ebx = 0; }},
      {"no leaf 7", [](FakeProcessor& p) { p.maxLeaf = 6; }},
      {"YMM state not saved", [](FakeProcessor& p) { p.xcr0 = 3; }},
      {"XMM state not saved", [](FakeProcessor& p) { p.xcr0 = 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeProcessor p = Avx2Machine();
    c.change(p);
    EXPECT_EQ(sys::cpuFlagsFrom(p.cpuid(), p.xgetbv()), belowAvx2);
    // xgetbv exists only where OSXSAVE says so: it is not executed otherwise.
    if ((p.leaf1ecx & kOsxsave) == 0) {
      EXPECT_FALSE(p.xgetbvRead);
    }
  }
}

TEST(CpuFlags, MachineFlagsAgreeWithTheFeatureCalls) {
  const uint32_t machine = sys::machineCpuFlags();
  EXPECT_EQ((machine & sys::kCpuFlagSSE2) != 0, sys::cpuHasSSE2());
  EXPECT_EQ((machine & sys::kCpuFlagSSSE3) != 0, sys::cpuHasSSSE3());
  EXPECT_EQ(machine & ~sys::kCpuFlagsAll, 0u);
#if defined(__x86_64__)
  EXPECT_NE(machine & sys::kCpuFlagSSE2, 0u);  // part of the x86-64 baseline
#endif
}

TEST(CpuFlags, TheHostMaskLimitsWhatTheTablesUse) {
  const uint32_t machine = sys::machineCpuFlags();
  EXPECT_EQ(sys::cpuFlagsMask(), sys::kCpuFlagsAll);
  EXPECT_EQ(sys::cpuFlags(), machine);
  for (uint32_t mask : {sys::kCpuFlagsNone, sys::kCpuFlagSSE2, sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3,
                        sys::kCpuFlagAVX2, sys::kCpuFlagsAll}) {
    sys::setCpuFlagsMask(mask);
    EXPECT_EQ(sys::cpuFlagsMask(), mask);
    EXPECT_EQ(sys::cpuFlags(), machine & mask) << mask;
  }
  sys::setCpuFlagsMask(sys::kCpuFlagsAll);
  EXPECT_EQ(sys::cpuFlags(), machine);
}

TEST(CpuFlags, NamesMeanATierAndTheTiersBelowIt) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"none", 0u},
      {"sse2", sys::kCpuFlagSSE2},
      {"ssse3", sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3},
      {"sse4.1", sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3 | sys::kCpuFlagSSE41},
      {"avx2", sys::kCpuFlagSSE2 | sys::kCpuFlagSSSE3 | sys::kCpuFlagSSE41 | sys::kCpuFlagAVX2},
      {"all", sys::kCpuFlagsAll},
  };
  for (const auto& [name, expected] : cases) {
    uint32_t flags = 0xDEAD;
    ASSERT_TRUE(sys::parseCpuFlags(name, &flags)) << name;
    EXPECT_EQ(flags, expected) << name;
    if (std::string(name) != "all") {
      EXPECT_STREQ(sys::cpuFlagsName(expected), name);
    }
  }
  for (const char* bad : {"", "SSE2", "sse4", "sse41", "avx", "avx512", "sse2 "}) {
    uint32_t flags = 0xDEAD;
    EXPECT_FALSE(sys::parseCpuFlags(bad, &flags)) << bad;
    EXPECT_EQ(flags, 0xDEADu);
  }
  uint32_t flags = 0;
  EXPECT_FALSE(sys::parseCpuFlags(nullptr, &flags));
  EXPECT_FALSE(sys::parseCpuFlags("sse2", nullptr));
  // A mask with a gap is named by the prefix it holds.
  EXPECT_STREQ(sys::cpuFlagsName(sys::kCpuFlagSSE2 | sys::kCpuFlagAVX2), "sse2");
  EXPECT_STREQ(sys::cpuFlagsName(sys::kCpuFlagAVX2), "none");
}

}  // namespace
