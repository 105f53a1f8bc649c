// Test-side model of the coefficient code, written directly from the code's
// definition with bit strings: the codebooks, the code of one component as a
// list of put units, truncation to a capacity, and the coefficients a decoder
// must see for a given prefix of the code.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cortest {

struct Codebook {
  int r, e, k;
};

// The ten codebooks (index: r, e, k).
inline const Codebook kBooks[10] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {5, 6, 0},
                                    {0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 1, 2}, {0, 2, 2}};

inline std::string Bits(uint64_t value, int count) {
  std::string s;
  for (int i = count - 1; i >= 0; --i) s += ((value >> i) & 1) ? '1' : '0';
  return s;
}

// Code of u under codebook c as a string of '0' and '1'.
inline std::string Encode(int c, uint64_t u) {
  const Codebook b = kBooks[c];
  const uint64_t q = u >> b.r;
  if (q <= uint64_t(b.k)) return std::string(size_t(q), '0') + "1" + Bits(u, b.r);
  const uint64_t x = u - (uint64_t(b.k + 1) << b.r) + (uint64_t(1) << b.e);
  int m = 0;
  while ((x >> m) > 1) ++m;
  ++m;  // bits of x
  return std::string(size_t(b.k + 1 + m - 1 - b.e), '0') + Bits(x, m);
}

inline uint64_t ToUnsigned(int64_t v) { return v >= 0 ? uint64_t(2 * v) : uint64_t(-2 * v - 1); }

inline int RunBook(int previousRun) {
  if (previousRun <= 1) return 8;
  if (previousRun <= 3) return 5;
  if (previousRun == 4) return 0;
  if (previousRun <= 8) return 6;
  if (previousRun <= 14) return 1;
  return 2;
}

inline int LevelBook(int previousMagnitude) {
  if (previousMagnitude == 1) return 9;
  if (previousMagnitude == 2) return 5;
  if (previousMagnitude == 3) return 8;
  if (previousMagnitude == 4) return 0;
  if (previousMagnitude <= 8) return 1;
  return 2;
}

inline int DcBook(int magnitude) {
  static const int books[4] = {0, 1, 7, 3};
  return books[magnitude < 3 ? magnitude : 3];
}

inline int SignedOf(uint16_t w) { return (w & 1) ? -int(w >> 1) : int(w >> 1); }

// One put of the coder: its bits and what it carries.
struct Unit {
  std::string bits;
  bool dc = false;
  int block = -1;     // DC: its block
  int position = -1;  // AC: coded position of the level it ends with, -1 for a lone run code
  int runLength = 0;  // bits of the run code in this unit
  int magnitude = 0;  // AC level carried (0 for a lone run code)
};

struct Stats {
  uint32_t nzDc = 0, levelCount[8] = {}, dcBits = 0, acBits = 0, runBits = 0;
};

// The code of one component as its sequence of puts.
struct ComponentCode {
  std::vector<Unit> units;
  std::vector<int16_t> coded;  // coefficient of each coded position (64 * N)
  int N = 0;

  // Number of whole units within `bits` bits.
  size_t unitsWithin(uint64_t bits) const {
    uint64_t used = 0;
    size_t n = 0;
    while (n < units.size() && used + units[n].bits.size() <= bits) used += units[n++].bits.size();
    return n;
  }
  std::string bitString(size_t count) const {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += units[i].bits;
    return s;
  }
  uint64_t bitCount(size_t count) const {
    uint64_t n = 0;
    for (size_t i = 0; i < count; ++i) n += units[i].bits.size();
    return n;
  }
  Stats stats(size_t count) const {
    Stats s;
    static const int thresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};
    for (size_t i = 0; i < count; ++i) {
      const Unit& u = units[i];
      if (u.dc) {
        s.dcBits += uint32_t(u.bits.size());
        continue;
      }
      s.acBits += uint32_t(u.bits.size());
      s.runBits += uint32_t(u.runLength);
      for (int j = 0; j < 8; ++j) s.levelCount[j] += u.magnitude > thresholds[j];
    }
    for (int b = 0; b < N; ++b) {
      const int dc = coded[size_t(b)], previous = b ? coded[size_t(b - 1)] : 0;
      s.nzDc += dc != previous;
    }
    return s;
  }
};

// Codes one component: `first` points at block 0, blocks `distance` words apart.
inline ComponentCode CodeComponent(const uint16_t* first, int distance, int N, const uint8_t* scan) {
  ComponentCode c;
  c.N = N;
  c.coded.assign(size_t(64 * N), 0);
  for (int p = 0; p < 64 * N; ++p)
    c.coded[size_t(p)] = int16_t(SignedOf(first[size_t(p % N) * size_t(distance) + scan[p / N]]));

  int previousDelta = 3;  // as a 16-bit signed value
  for (int b = 0; b < N; ++b) {
    Unit u;
    u.dc = true;
    u.block = b;
    const int dc = c.coded[size_t(b)];
    if (b == 0) {
      u.bits = Encode(4, ToUnsigned(dc));
    } else {
      const int delta = dc - c.coded[size_t(b - 1)];
      const int s = previousDelta < 0 ? -1 : 1;
      u.bits = Encode(DcBook(previousDelta < 0 ? -previousDelta : previousDelta), ToUnsigned(s * delta));
      previousDelta = int16_t(uint16_t(uint32_t(delta)));
    }
    c.units.push_back(u);
  }
  int previousRun = 4, previousMagnitude = 2, last = N - 1;
  for (int p = N; p < 64 * N; ++p) {
    const int v = c.coded[size_t(p)];
    if (v == 0) continue;
    const int run = p - last - 1, magnitude = v < 0 ? -v : v;
    const std::string runCode = Encode(RunBook(previousRun), uint64_t(run));
    const std::string levelCode =
        Encode(LevelBook(previousMagnitude), uint64_t(magnitude - 1)) + (v < 0 ? "1" : "0");
    if (runCode.size() + levelCode.size() <= 32) {
      Unit u;
      u.bits = runCode + levelCode;
      u.position = p;
      u.runLength = int(runCode.size());
      u.magnitude = magnitude;
      c.units.push_back(u);
    } else {
      Unit r;
      r.bits = runCode;
      r.runLength = int(runCode.size());
      c.units.push_back(r);
      Unit l;
      l.bits = levelCode;
      l.position = p;
      l.magnitude = magnitude;
      c.units.push_back(l);
    }
    previousRun = run;
    previousMagnitude = magnitude;
    last = p;
  }
  return c;
}

// Bytes of a bit string, padded with zero bits.
inline std::vector<uint8_t> ToBytes(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

// What the decoder must produce from the first `count` units at
// coefficientCount kept coefficients per block: block b at b << t, scan index
// i at reducedScan[i].
inline std::vector<int16_t> Expected(const ComponentCode& c, size_t count, int coefficientCount, int t,
                                     const uint8_t* reducedScan) {
  std::vector<int16_t> out(size_t(c.N) << t, 0);
  for (size_t i = 0; i < count; ++i) {
    const Unit& u = c.units[i];
    if (u.dc) {
      out[size_t(u.block) << t] = c.coded[size_t(u.block)];
    } else if (u.position >= 0) {
      if (u.position >= coefficientCount * c.N) break;
      out[(size_t(u.position % c.N) << t) + reducedScan[u.position / c.N]] = c.coded[size_t(u.position)];
    }  // a lone run code stores nothing
  }
  return out;
}

inline uint16_t Word(int v) { return v < 0 ? uint16_t((-v) << 1 | 1) : uint16_t(v << 1); }

// Random quantised words for N blocks `distance` apart in a buffer of
// N * distance words; the words between blocks hold noise that must not be
// taken for coefficients.
inline std::vector<uint16_t> RandomBlocks(std::mt19937& rng, int N, int distance, double density, int maxAc,
                                          int maxDc) {
  std::vector<uint16_t> words(size_t(N) * size_t(distance));
  std::uniform_int_distribution<int> noise(0, 65535);
  for (auto& w : words) w = uint16_t(noise(rng));
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::uniform_int_distribution<int> ac(1, maxAc), dc(-maxDc, maxDc);
  std::uniform_int_distribution<int> small(1, 3);
  for (int b = 0; b < N; ++b) {
    uint16_t* block = words.data() + size_t(b) * size_t(distance);
    block[0] = Word(dc(rng));
    for (int k = 1; k < 64; ++k) {
      int v = 0;
      if (coin(rng) < density) v = (coin(rng) < 0.7 ? small(rng) : ac(rng)) * (coin(rng) < 0.5 ? -1 : 1);
      block[k] = Word(v);
    }
  }
  return words;
}

}  // namespace cortest
