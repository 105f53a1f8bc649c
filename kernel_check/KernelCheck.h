// The kernel check: every slot of every codec's kernel table, for every
// CPU-flag mask this machine allows (each prefix of the tiers it has), on
// random inputs at aligned and unaligned addresses, with guard bytes around
// every output, compared byte for byte with the reference member. A codec
// adds its table with one file that fills a TableCheck and registers it; a
// slot that no kernel entry covers fails the check, so no new slot can go
// unchecked. In bench mode the same entries time every member.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kc {

// The CPU-flag masks the machine allows: none, then each prefix of the tiers
// it has (SSE2, SSE2 + SSSE3, ...).
std::vector<uint32_t> MachineMasks();
// "none", "sse2", ... for a mask.
std::string MaskName(uint32_t mask);

// A codec's table check, type-erased for the registry.
class TableCheck {
 public:
  virtual ~TableCheck() = default;
  virtual std::string name() const = 0;
  // Function-pointer slots of the table.
  virtual size_t slotCount() const = 0;
  // Slots no kernel entry covers (their indices); empty when all are covered.
  virtual std::vector<size_t> uncoveredSlots() const = 0;
  // Slots that are null in the table of a mask.
  virtual std::vector<size_t> nullSlots(uint32_t mask) const = 0;
  // The groups of kernel entries (one test each per mask).
  virtual std::vector<std::string> groups() const = 0;
  // Checks the entries of a group in the table of `mask` against the
  // reference table: for mask 0 the reference members themselves (their
  // guards), otherwise every member that differs from the one of the next
  // lower mask. *checked counts the members compared.
  virtual ::testing::AssertionResult check(const std::string& group, uint32_t mask, uint32_t lowerMask,
                                           int* checked) const = 0;
  // Prints the timing of every entry whose name contains `filter`.
  virtual void bench(const std::string& filter, double minSeconds) const = 0;
};

// Adds a table check to the program (from a static object of the codec's file).
void RegisterTable(std::unique_ptr<TableCheck> table);
const std::vector<std::unique_ptr<TableCheck>>& Tables();

// ---- Building a codec's table check -------------------------------------------------

// One slot of a table and how to check and time its member.
template <typename Table>
struct Kernel {
  std::string group;  // the test it belongs to, e.g. "store422ToY408"
  std::string name;   // the slot, e.g. "store422ToY408[1][(2,1)].aligned"
  // The slot's address in a table.
  std::function<const void*(const Table&)> slot;
  // Compares the member of `test` with the member of `ref`.
  std::function<::testing::AssertionResult(const Table& ref, const Table& test)> check;
  // Calls the member of a table `calls` times on prepared inputs.
  std::function<void(const Table& table, int64_t calls)> run;
};

// The slot's function pointer as bytes, to tell members apart.
inline std::vector<unsigned char> SlotBytes(const void* slot) {
  std::vector<unsigned char> bytes(sizeof(void (*)()));
  std::memcpy(bytes.data(), slot, bytes.size());
  return bytes;
}

double SecondsPerCall(const std::function<void(int64_t)>& run, double minSeconds);

template <typename Table>
class TypedTableCheck : public TableCheck {
 public:
  using Init = void (*)(Table*, uint32_t);
  TypedTableCheck(std::string name, Init init, std::vector<Kernel<Table>> kernels)
      : name_(std::move(name)), init_(init), kernels_(std::move(kernels)) {}

  std::string name() const override { return name_; }
  size_t slotCount() const override { return sizeof(Table) / sizeof(void (*)()); }

  std::vector<size_t> uncoveredSlots() const override {
    const Table t = make(0);
    std::vector<bool> covered(slotCount(), false);
    for (const Kernel<Table>& k : kernels_) {
      const size_t offset = size_t(static_cast<const char*>(k.slot(t)) - reinterpret_cast<const char*>(&t));
      if (offset % sizeof(void (*)()) == 0 && offset < sizeof(Table))
        covered[offset / sizeof(void (*)())] = true;
    }
    std::vector<size_t> missing;
    for (size_t i = 0; i < covered.size(); ++i)
      if (!covered[i]) missing.push_back(i);
    return missing;
  }

  std::vector<size_t> nullSlots(uint32_t mask) const override {
    const Table t = make(mask);
    std::vector<size_t> nulls;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&t);
    for (size_t i = 0; i < slotCount(); ++i) {
      void (*fn)() = nullptr;
      std::memcpy(&fn, bytes + i * sizeof(fn), sizeof(fn));
      if (fn == nullptr) nulls.push_back(i);
    }
    return nulls;
  }

  std::vector<std::string> groups() const override {
    std::vector<std::string> names;
    for (const Kernel<Table>& k : kernels_) {
      if (names.empty() || names.back() != k.group) names.push_back(k.group);
    }
    return names;
  }

  ::testing::AssertionResult check(const std::string& group, uint32_t mask, uint32_t lowerMask,
                                   int* checked) const override {
    const Table ref = make(0), test = make(mask), lower = make(lowerMask);
    *checked = 0;
    for (const Kernel<Table>& k : kernels_) {
      if (k.group != group) continue;
      if (mask != 0 && SlotBytes(k.slot(test)) == SlotBytes(k.slot(lower))) continue;  // checked below
      ++*checked;
      ::testing::AssertionResult result = k.check(ref, test);
      if (!result)
        return ::testing::AssertionFailure() << k.name << " (" << MaskName(mask) << "): " << result.message();
    }
    return ::testing::AssertionSuccess();
  }

  void bench(const std::string& filter, double minSeconds) const override {
    const std::vector<uint32_t> masks = MachineMasks();
    std::vector<Table> tables;
    for (uint32_t m : masks) tables.push_back(make(m));
    for (const Kernel<Table>& k : kernels_) {
      if (k.name.find(filter) == std::string::npos) continue;
      const double reference = SecondsPerCall([&](int64_t n) { k.run(tables[0], n); }, minSeconds);
      std::printf("%-46s %-6s %10.1f ns/call\n", (name_ + " " + k.name).c_str(), "none", reference * 1e9);
      for (size_t i = 1; i < masks.size(); ++i) {
        if (SlotBytes(k.slot(tables[i])) == SlotBytes(k.slot(tables[i - 1]))) continue;
        const double t = SecondsPerCall([&](int64_t n) { k.run(tables[i], n); }, minSeconds);
        std::printf("%-46s %-6s %10.1f ns/call  %5.2fx\n", "", MaskName(masks[i]).c_str(), t * 1e9,
                    reference / t);
      }
      std::fflush(stdout);
    }
  }

 private:
  Table make(uint32_t mask) const {
    Table t;
    init_(&t, mask);
    return t;
  }

  std::string name_;
  Init init_;
  std::vector<Kernel<Table>> kernels_;
};

// ---- Inputs and outputs -------------------------------------------------------------

// A buffer of `bytes` bytes whose start lies `offset` bytes past a 64-byte
// boundary, with `guard` bytes of `fill` before and after it.
class Guarded {
 public:
  Guarded(size_t bytes, size_t offset, uint8_t fill, size_t guard = 64);
  uint8_t* data() { return storage_.data() + start_; }
  const uint8_t* data() const { return storage_.data() + start_; }
  size_t size() const { return bytes_; }
  // The buffer's bytes with the guards before and after them.
  std::vector<uint8_t> all() const {
    return std::vector<uint8_t>(storage_.begin() + ptrdiff_t(start_ - guard_),
                                storage_.begin() + ptrdiff_t(start_ + bytes_ + guard_));
  }
  void refill(uint8_t fill) { std::fill(storage_.begin(), storage_.end(), fill); }
  // True when the guards still hold the fill.
  bool guardsIntact(uint8_t fill) const;

 private:
  std::vector<uint8_t> storage_;
  size_t start_ = 0, bytes_ = 0, guard_ = 0;
};

// An input of exactly `bytes` bytes (so that the address sanitizer sees any
// read past it) at `offset` past a 16-byte boundary, filled with random bytes.
class Input {
 public:
  Input(size_t bytes, size_t offset, std::mt19937& rng);
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }

 private:
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* data_ = nullptr;
};

// Where two outputs first differ, as a message.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& test,
                                     const std::string& what);

}  // namespace kc
