// NAL units and escape segments against a naive scanner, and the RBSP built
// over the full segment list.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "avci_decoder/core/AvciDsp.h"
#include "avci_decoder/core/AvciNalUnits.h"
#include "platform/system/system.h"

namespace avci {
namespace {

struct Nal {
  size_t header;
  std::vector<uint8_t> payload;  // unescaped, header byte included
};

// The byte stream as Annex B describes it, walked one byte at a time: a start
// code (two or more zero bytes then 0x01), the NAL unit up to three bytes
// 00 00 00 or 00 00 01 or zeros to the end, 00 00 03 giving 00 00.
std::vector<Nal> NaiveScan(const std::vector<uint8_t>& s) {
  std::vector<Nal> out;
  size_t i = 0;
  auto at = [&](size_t k) -> int { return k < s.size() ? s[k] : 0; };
  for (;;) {
    if (i + 1 >= s.size() || s[i] != 0 || s[i + 1] != 0) return out;
    i += 2;
    while (i < s.size() && s[i] == 0) ++i;
    if (i + 2 > s.size() || s[i] != 1) return out;
    Nal nal;
    nal.header = ++i;
    nal.payload.push_back(s[i++]);
    while (i < s.size()) {
      bool zerosToEnd = true;
      for (size_t k = i; k < s.size(); ++k) zerosToEnd &= s[k] == 0;
      if (zerosToEnd) break;
      if (at(i) == 0 && at(i + 1) == 0 && at(i + 2) <= 1) break;
      if (at(i) == 0 && at(i + 1) == 0 && at(i + 2) == 3) {
        nal.payload.push_back(0);
        nal.payload.push_back(0);
        i += 3;
        continue;
      }
      nal.payload.push_back(s[i++]);
    }
    out.push_back(nal);
  }
}

void StripTrailingZeros(std::vector<uint8_t>& v) {
  while (!v.empty() && v.back() == 0) v.pop_back();
}

// The scanner's units, unescaped, against the naive scanner's; the zero pairs
// found by `search`.
void ExpectScannersAgree(const std::vector<uint8_t>& s, int trial,
                         ZeroPairSearch search = FindZeroPairReference) {
  std::vector<Nal> want = NaiveScan(s);
  NalCursor cursor{s.data(), int32_t(s.size())};
  EscapeSegments segments;
  std::vector<Nal> got;
  while (const uint8_t* h = FindNextNalUnit(cursor, segments, search)) {
    RbspBuffer rbsp;
    BuildRbsp(rbsp, h, segments);
    Nal n;
    n.header = size_t(h - s.data());
    n.payload.assign(rbsp.reader.start, rbsp.reader.start + rbsp.size);
    got.push_back(n);
  }
  ASSERT_EQ(got.size(), want.size()) << "trial " << trial;
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].header, want[k].header) << "trial " << trial;
    // A final run of 00 00 03 groups carries only zero bytes, which an RBSP
    // never ends with; the two scanners may keep different numbers of them.
    StripTrailingZeros(got[k].payload);
    StripTrailingZeros(want[k].payload);
    ASSERT_EQ(got[k].payload, want[k].payload) << "trial " << trial;
  }
}

TEST(AvciNalUnits, ScannerAgreesWithANaiveScannerOnRandomStreams) {
  std::mt19937 rng(11);
  const uint8_t alphabet[] = {0, 0, 0, 0, 1, 2, 3, 3, 0x80, 0xFF, 0x25};
  for (int trial = 0; trial < 100000; ++trial) {
    std::vector<uint8_t> s = {0, 0, 1};
    const int units = 1 + int(rng() % 4);
    for (int u = 0; u < units; ++u) {
      s.push_back(uint8_t(0x65 + rng() % 8));
      const int n = int(rng() % 40);
      for (int k = 0; k < n; ++k)
        s.push_back(rng() % 3 ? alphabet[rng() % std::size(alphabet)] : uint8_t(rng()));
      if (u + 1 < units) {
        for (int z = int(rng() % 3); z > 0; --z) s.push_back(0);
        s.push_back(0);
        s.push_back(0);
        s.push_back(1);
      }
    }
    ExpectScannersAgree(s, trial);
    if (HasFatalFailure()) return;
  }
}

// The zero-pair searches of the kernel table at every tier the machine has,
// the reference member first.
std::vector<ZeroPairSearch> ZeroPairSearches() {
  std::vector<ZeroPairSearch> searches = {FindZeroPairReference};
  uint32_t mask = sys::kCpuFlagsNone;
  for (uint32_t tier : sys::kCpuFlagTiers) {
    mask |= tier;
    AvciDsp dsp;
    InitAvciDsp(&dsp, mask);
    if (std::find(searches.begin(), searches.end(), dsp.findZeroPair) == searches.end())
      searches.push_back(dsp.findZeroPair);
  }
  return searches;
}

// Long units of slice-like data: lone zeros often, zero pairs (escapes, start
// codes, pairs before a byte above 3) rarely, at every offset of the scanner's
// 16-byte steps (and the vector searches' 16-, 32- and 64-byte steps), and
// streams ending in zeros.
TEST(AvciNalUnits, ScannerAgreesOnLongUnitsWithRareZeroPairs) {
  const std::vector<ZeroPairSearch> searches = ZeroPairSearches();
  std::mt19937 rng(12);
  const std::vector<uint8_t> pairs[] = {{0, 0, 3}, {0, 0, 3, 0, 0, 3}, {0, 0, 4}, {0, 0, 0x80}, {0, 0, 2}};
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<uint8_t> s = {0, 0, 0, 1};
    const int units = 1 + int(rng() % 3);
    for (int u = 0; u < units; ++u) {
      s.push_back(uint8_t(0x65 + rng() % 8));
      const int n = 1 + int(rng() % 300);
      for (int k = 0; k < n; ++k) {
        const uint32_t r = rng() % 100;
        if (r < 8) {
          s.push_back(0);
          s.push_back(uint8_t(1 + rng() % 255));
        } else if (r < 10) {
          const std::vector<uint8_t>& p = pairs[rng() % std::size(pairs)];
          s.insert(s.end(), p.begin(), p.end());
        } else {
          s.push_back(uint8_t(1 + rng() % 255));
        }
      }
      if (u + 1 < units) {
        for (int z = int(rng() % 3); z > 0; --z) s.push_back(0);
        s.insert(s.end(), {0, 0, 1});
      }
    }
    if (trial % 4 == 0)
      for (int z = 1 + int(rng() % 3); z > 0; --z) s.push_back(0);
    for (ZeroPairSearch search : searches) {
      ExpectScannersAgree(s, trial, search);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(AvciNalUnits, SegmentsOfEmulationPreventionRuns) {
  const std::vector<uint8_t> s = {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 3, 0,   0,
                                  3, 0, 0, 3, 0x01, 0xBB, 0, 0, 1, 0x68};
  NalCursor cursor{s.data(), int32_t(s.size())};
  EscapeSegments seg;
  const uint8_t* h = FindNextNalUnit(cursor, seg);
  ASSERT_EQ(h, s.data() + 4);
  EXPECT_EQ(seg, (EscapeSegments{4, -4, 2}));
  RbspBuffer rbsp;
  BuildRbsp(rbsp, h, seg);
  EXPECT_EQ(std::vector<uint8_t>(rbsp.reader.start, rbsp.reader.start + rbsp.size),
            (std::vector<uint8_t>{0x67, 0xAA, 0, 0, 0, 0, 0, 0, 0x01, 0xBB}));
  EXPECT_EQ(FindNextNalUnit(cursor, seg), s.data() + 20);
  EXPECT_EQ(seg, (EscapeSegments{1}));
  EXPECT_EQ(FindNextNalUnit(cursor, seg), nullptr);
}

TEST(AvciNalUnits, ALengthPrefixInsteadOfAStartCodeHoldsNoNalUnit) {
  const std::vector<uint8_t> s = {0, 0, 0, 5, 0x65, 1, 2, 3, 4};
  NalCursor cursor{s.data(), int32_t(s.size())};
  EscapeSegments seg;
  EXPECT_EQ(FindNextNalUnit(cursor, seg), nullptr);
}

}  // namespace
}  // namespace avci
