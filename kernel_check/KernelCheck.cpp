/*
 * Tests and times kernel function tables across the CPU tiers of the running machine. Static
 * objects fill the registry before main starts; main then either benchmarks each registered table
 * or turns the tables into GoogleTest cases and runs them. Each case compares the table built for
 * one mask with the reference table built for mask 0. Guarded, Input and SameBytes supply the
 * output buffers, random inputs and byte comparison that kernel entries can use.
 */
#include "KernelCheck.h"

#include <chrono>

#include "platform/system/system.h"

namespace kc {

std::vector<uint32_t> MachineMasks() {
  std::vector<uint32_t> masks = {sys::kCpuFlagsNone};
  const uint32_t machine = sys::machineCpuFlags();
  // Stops at the first tier the CPU lacks, so the masks are cumulative and ascending: with tiers
  // A, B, C and only A and B present, the result is none, A, A|B. Callers rely on this order,
  // taking masks[i - 1] as the next lower mask and index 0 as the reference.
  uint32_t mask = 0;
  for (uint32_t tier : sys::kCpuFlagTiers) {
    if ((machine & tier) == 0) break;
    mask |= tier;
    masks.push_back(mask);
  }
  return masks;
}

std::string MaskName(uint32_t mask) { return sys::cpuFlagsName(mask); }

namespace {
std::vector<std::unique_ptr<TableCheck>>& Registry() {
  // A function-local static is built on first use, so static objects in other files can register
  // whatever the initialization order.
  static std::vector<std::unique_ptr<TableCheck>> tables;
  return tables;
}
}  // namespace

void RegisterTable(std::unique_ptr<TableCheck> table) { Registry().push_back(std::move(table)); }
const std::vector<std::unique_ptr<TableCheck>>& Tables() { return Registry(); }

double SecondsPerCall(const std::function<void(int64_t)>& run, double minSeconds) {
  using Clock = std::chrono::steady_clock;
  run(1);  // warm up
  // Doubles the batch until one batch lasts minSeconds and averages only that batch. At 1 us per
  // call and 0.05 s it stops at 65536 calls, since 32768 take about 0.033 s. The 2^40 cap ends the
  // loop when the time stays too short.
  for (int64_t calls = 1;; calls *= 2) {
    const auto start = Clock::now();
    run(calls);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds >= minSeconds || calls >= (int64_t(1) << 40)) return seconds / double(calls);
  }
}

Guarded::Guarded(size_t bytes, size_t offset, uint8_t fill, size_t guard)
    : storage_(guard + 128 + bytes + guard, fill), bytes_(bytes), guard_(guard) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + guard;
  // Rounding up adds at most 63 bytes and the offset at most 63, so the 128 spare bytes always
  // leave room for the rear guard.
  start_ =
      size_t(((base + 63) & ~uintptr_t(63)) - reinterpret_cast<uintptr_t>(storage_.data())) + offset % 64;
}

bool Guarded::guardsIntact(uint8_t fill) const {
  for (size_t i = 0; i < start_; ++i)
    if (storage_[i] != fill) return false;
  for (size_t i = start_ + bytes_; i < storage_.size(); ++i)
    if (storage_[i] != fill) return false;
  return true;
}

Input::Input(size_t bytes, size_t offset, std::mt19937& rng)
    : storage_(new uint8_t[offset % 16 + bytes]), data_(storage_.get() + offset % 16) {
  // The data ends exactly where the allocation ends. Each byte uses one draw, so buffer sizes and
  // construction order decide what a seed yields.
  for (size_t i = 0; i < bytes; ++i) data_[i] = uint8_t(rng());
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& test,
                                     const std::string& what) {
  if (ref.size() != test.size()) return ::testing::AssertionFailure() << what << ": sizes differ";
  for (size_t i = 0; i < ref.size(); ++i) {
    if (ref[i] != test[i]) {
      return ::testing::AssertionFailure() << what << ": byte " << i << " of the guarded output is "
                                           << int(test[i]) << ", the reference member wrote " << int(ref[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kc

namespace {

class Check : public ::testing::Test {
 public:
  explicit Check(std::function<void()> body) : body_(std::move(body)) {}
  void TestBody() override { body_(); }

 private:
  std::function<void()> body_;
};

template <typename Body>
void Register(const std::string& suite, const std::string& test, Body body) {
  ::testing::RegisterTest(suite.c_str(), test.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [body]() -> ::testing::Test* { return new Check(body); });
}

void RegisterChecks() {
  const std::vector<uint32_t> masks = kc::MachineMasks();
  for (const auto& table : kc::Tables()) {
    // The raw pointer stays valid in the lambdas because the registry owns the table until program
    // exit.
    const kc::TableCheck* t = table.get();
    Register(t->name(), "EverySlotHasACheck", [t] {
      const std::vector<size_t> missing = t->uncoveredSlots();
      for (size_t slot : missing) {
        ADD_FAILURE() << "slot " << slot << " (byte " << slot * sizeof(void (*)())
                      << ") of the table has no check";
      }
    });
    Register(t->name(), "EverySlotIsFilled", [t, masks] {
      for (uint32_t mask : masks) {
        for (size_t slot : t->nullSlots(mask))
          ADD_FAILURE() << "slot " << slot << " is null (" << kc::MaskName(mask) << ")";
      }
    });
    for (const std::string& group : t->groups()) {
      for (size_t i = 0; i < masks.size(); ++i) {
        const uint32_t mask = masks[i], lower = i == 0 ? 0 : masks[i - 1];
        Register(t->name() + "_" + group, kc::MaskName(mask), [t, group, mask, lower] {
          int checked = 0;
          // Members identical to those of the lower mask are skipped, so a tier that adds none
          // passes with checked at 0.
          EXPECT_TRUE(t->check(group, mask, lower, &checked));
          if (checked == 0) std::printf("no member of this tier\n");
        });
      }
    }
  }
}

int RunBench(const std::string& filter, double minSeconds) {
  std::printf(
      "kernel timings (reference \"none\", then every tier with its own member; speed-up against the "
      "reference)\n");
  for (const auto& table : kc::Tables()) table->bench(filter, minSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool bench = false;
  std::string filter;
  double minSeconds = 0.05;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bench") {
      bench = true;
    } else if (arg.rfind("--bench-filter=", 0) == 0) {
      filter = arg.substr(15);
    } else if (arg.rfind("--bench-seconds=", 0) == 0) {
      minSeconds = std::stod(arg.substr(16));
    }
  }
  if (bench) return RunBench(filter, minSeconds);
  ::testing::InitGoogleTest(&argc, argv);
  // Must come before RUN_ALL_TESTS, which runs only tests already registered.
  RegisterChecks();
  return RUN_ALL_TESTS();
}
