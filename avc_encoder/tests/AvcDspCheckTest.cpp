// Every slot of the kernel table under every CPU mask the machine allows, on
// random inputs at aligned and unaligned addresses, with guard bytes around
// every output: the result must equal the reference member's byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avc_encoder/dsp/AvcDsp.h"

namespace {

// Runs each kernel twice, once from the table built with mask 0 and once from a table built for a
// supported mask, and compares the results. The fixture holds the reference table and the list of
// masks; each test loops over masks, then trials, then buffer offsets. Outputs go to separate
// guarded buffers that start with identical bytes, so a byte that only one side writes shows up as
// a difference. In multi-stage tests each stage is asserted equal before the next one uses its
// output. All random input comes from one shared generator.
constexpr uint8_t kGuard = 0xA5;

// Keeps a candidate only when all its bits are in avcCpuFlags(), so a CPU with SSE2 but no SSSE3
// yields one mask. The order runs from fewer to more features, which makes back() the richest
// mask. The list is empty without SSE2, and the loops over masks then do nothing.
std::vector<uint32_t> Masks() {
  std::vector<uint32_t> masks;
  for (uint32_t m : {uint32_t(kAvcCpuSSE2), uint32_t(kAvcCpuSSE2 | kAvcCpuSSSE3)})
    if ((m & avcCpuFlags()) == m) masks.push_back(m);
  return masks;
}

AvcDsp Table(uint32_t mask) {
  AvcDsp d;
  avcDspInit(&d, mask);
  return d;
}

// A byte buffer with guard bytes on both sides; data() is 16-byte aligned plus
// the offset.
class Guarded {
 public:
  // The 64 spare bytes pay for both the alignment and the guards. Everything starts as kGuard, the
  // payload included, so bytes a kernel leaves alone are predictable.
  Guarded(size_t size, size_t offset) : bytes_(size + 64 + offset, kGuard), size_(size), offset_(offset) {
    // Adding 31 before rounding down puts base_ 16 to 31 bytes into the vector, so there is a
    // front guard even at offset 0. With a vector at 0x1008, base_ is 0x1020: 24 guard bytes
    // before it and 40 after the payload.
    base_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes_.data()) + 31) & ~uintptr_t(15));
  }
  uint8_t* data() { return base_ + offset_; }
  // The offset must be a multiple of sizeof(T), or the typed pointer is misaligned. Callers
  // therefore use even offsets for 16-bit data and multiples of four for 32-bit data.
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }
  // Scans from the start of the vector to the payload and from the payload's end to the end of the
  // vector. A stray write of the value kGuard itself goes unnoticed.
  bool GuardsIntact() const {
    for (const uint8_t* p = bytes_.data(); p < base_ + offset_; ++p)
      if (*p != kGuard) return false;
    for (const uint8_t* p = base_ + offset_ + size_; p < bytes_.data() + bytes_.size(); ++p)
      if (*p != kGuard) return false;
    return true;
  }
  // The two pointers select the vector's range constructor, so this is a copy of the whole
  // payload, including gaps between rows that no kernel should touch.
  std::vector<uint8_t> Contents() const { return {base_ + offset_, base_ + offset_ + size_}; }

 private:
  std::vector<uint8_t> bytes_;
  // Points into the heap block of bytes_. A copied Guarded would still point into the original's
  // block, so pass these objects by reference.
  uint8_t* base_;
  size_t size_, offset_;
};

// The fixed seed makes a run repeatable, but the state carries over from test to test, so running
// a single test gives it different inputs than a full run does.
std::mt19937 rng(20240611);
// Both bounds are inclusive.
int Random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

void FillRandom(uint8_t* p, size_t n, int lo = 0, int hi = 255) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(Random(lo, hi));
}
// n counts 16-bit elements, not bytes, so callers pass half the byte size of the buffer.
void FillRandom16(uint16_t* p, size_t n, int lo, int hi) {
  for (size_t i = 0; i < n; ++i) p[i] = uint16_t(Random(lo, hi));
}

// Quantisation rows of the form the parameter tables take (the H.264
// LevelScale rule over random weights) and rounding offsets F 2^(base + q6).
struct Tables {
  // q8 and q4 each hold two halves: the quantising multipliers first, then the dequantising ones,
  // starting at 64 and 16.
  uint32_t q8[128], q4[32], lumaOffsets[64], chromaOffsets[16];
};
// r6 picks the row of the constant tables and must be 0 to 5; q6 only scales the rounding offsets.
Tables MakeTables(int r6, int q6) {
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
  Tables t;
  for (int i = 0; i < 64; ++i) {
    // The weight divides the quantising entry and multiplies the dequantising one, so their
    // product stays nearly constant. For r6 0, class 0 and w 96 the entries are 13107 * 16 / 96 =
    // 2184 and 96 * 20 = 1920. Since w is at least 16, no entry exceeds its Q8 value.
    const int r = i / 8, c = i % 8, w = Random(16, 96);
    // Sorts the 64 positions into the six columns of V8 and Q8. For example i = 9 (row 1, column
    // 1) gives 1, i = 18 (2, 2) gives 2, i = 1 (0, 1) gives 3, i = 2 (0, 2) gives 4 and i = 10 (1,
    // 2) falls through to 5.
    const int cls = (r % 4 == 0 && c % 4 == 0)                                   ? 0
                    : (r % 2 == 1 && c % 2 == 1)                                 ? 1
                    : (r % 4 == 2 && c % 4 == 2)                                 ? 2
                    : ((r % 4 == 0 && c % 2 == 1) || (r % 2 == 1 && c % 4 == 0)) ? 3
                    : ((r % 4 == 0 && c % 4 == 2) || (r % 4 == 2 && c % 4 == 0)) ? 4
                                                                                 : 5;
    t.q8[i] = uint32_t(Q8[r6][cls] * 16 / w);
    t.q8[64 + i] = uint32_t(w * V8[r6][cls]);
    // At q6 = 10, the largest used here, the greatest offset is 7 << 22 = 29360128, well inside 32
    // bits.
    t.lumaOffsets[i] = uint32_t(Random(4, 7)) << (12 + q6);
  }
  for (int i = 0; i < 16; ++i) {
    const int r = i / 4, c = i % 4, w = Random(16, 60);
    // Even row and column give 0, both odd give 1, mixed gives 2, matching the column order of V4
    // and Q4: i = 5 is class 1 and i = 1 is class 2.
    const int cls = (r % 2 == 0 && c % 2 == 0) ? 0 : (r % 2 == 1 && c % 2 == 1) ? 1 : 2;
    t.q4[i] = uint32_t(Q4[r6][cls] * 16 / w);
    t.q4[16 + i] = uint32_t(w * V4[r6][cls]);
    t.chromaOffsets[i] = uint32_t(Random(4, 7)) << (11 + q6);
  }
  return t;
}

class AvcDspCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    avcDspInit(&ref_, 0);
    masks_ = Masks();
  }
  AvcDsp ref_;
  std::vector<uint32_t> masks_;
};

TEST_F(AvcDspCheck, ReferenceMaskSelectsReferenceMembers) {
  AvcDsp a = Table(0), b = Table(0);
  // Compares raw bytes, so two initialisations with the same mask must agree on the whole
  // structure, any padding included.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  if (!masks_.empty()) {
    const AvcDsp v = Table(masks_.back());
    // Samples three slots to prove that a mask really replaces members. Otherwise the other tests
    // could pass by comparing the reference with itself.
    EXPECT_NE(v.lumaCost[kAvciLumaDdl], ref_.lumaCost[kAvciLumaDdl]);
    EXPECT_NE(v.pass2_add8x8_idct, ref_.pass2_add8x8_idct);
    EXPECT_NE(v.FAST_MEMCPY_ALIGN, ref_.FAST_MEMCPY_ALIGN);
  }
}

TEST_F(AvcDspCheck, LumaCostsAndWalsh) {
  for (uint32_t mask : masks_) {
    const AvcDsp d = Table(mask);
    for (int trial = 0; trial < 200; ++trial) {
      for (size_t offset : {size_t(0), size_t(1), size_t(7)}) {
        Guarded src(8 * 32, offset);
        // Every third trial confines samples to 120..135, giving nearly flat blocks with small
        // transform values; the others use the full byte range.
        FillRandom(src.data(), 8 * 32, trial % 3 == 0 ? 120 : 0, trial % 3 == 0 ? 135 : 255);
        avciLumaWalshBlock a, b;
        ref_.lumaWalsh8x8(&a, src.data());
        d.lumaWalsh8x8(&b, src.data());
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "mask " << mask;
        avciEdge6Record rec;
        FillRandom(rec.b, sizeof rec.b, 0, 63);
        for (int m = 0; m < kAvciLumaModes; ++m)
          ASSERT_EQ(ref_.lumaCost[m](&a, &rec), d.lumaCost[m](&a, &rec)) << "mode " << m << " mask " << mask;
      }
    }
  }
}

TEST_F(AvcDspCheck, LumaPredictors) {
  for (uint32_t mask : masks_) {
    const AvcDsp d = Table(mask);
    for (int trial = 0; trial < 100; ++trial) {
      // Even offsets only, because the same values also place the 16-bit buffers of the second
      // predictor set.
      for (size_t offset : {size_t(0), size_t(2), size_t(6)}) {
        avciSampleEdge e8, e10;
        FillRandom16(e8.e, 40, 0, 255);
        FillRandom16(e10.e, 40, 0, 1023);
        for (int m = 0; m < kAvciLumaModes; ++m) {
          Guarded a(8 * 16, offset), b(8 * 16, offset);
          ref_.lumaPredict8[m](a.data(), &e8);
          d.lumaPredict8[m](b.data(), &e8);
          // Rows are 16 bytes apart and the block is 8 wide, so this loop checks the prediction
          // alone; the whole-buffer comparison after it also covers the 8 gap bytes of each row.
          for (int y = 0; y < 8; ++y)
            ASSERT_EQ(std::memcmp(a.data() + 16 * y, b.data() + 16 * y, 8), 0) << "mode " << m;
          ASSERT_EQ(a.Contents(), b.Contents()) << "mode " << m << ": only the 8x8 block is written";
          ASSERT_TRUE(b.GuardsIntact());
          Guarded c(8 * 64, offset), e(8 * 64, offset);
          ref_.lumaPredict16[m](c.as<uint16_t>(), &e10);
          d.lumaPredict16[m](e.as<uint16_t>(), &e10);
          ASSERT_EQ(c.Contents(), e.Contents()) << "pass 2 mode " << m;
          ASSERT_TRUE(e.GuardsIntact());
        }
      }
    }
  }
}

TEST_F(AvcDspCheck, ChromaCostsPredictorsAndWalsh) {
  for (uint32_t mask : masks_) {
    const AvcDsp d = Table(mask);
    for (int h : {8, 16}) {
      const auto& refCost = h == 8 ? ref_.chromaCost420 : ref_.chromaCost422;
      const auto& vecCost = h == 8 ? d.chromaCost420 : d.chromaCost422;
      const auto& refPred = h == 8 ? ref_.chromaPredict8_420 : ref_.chromaPredict8_422;
      const auto& vecPred = h == 8 ? d.chromaPredict8_420 : d.chromaPredict8_422;
      const auto& refPred16 = h == 8 ? ref_.chromaPredict16_420 : ref_.chromaPredict16_422;
      const auto& vecPred16 = h == 8 ? d.chromaPredict16_420 : d.chromaPredict16_422;
      for (int trial = 0; trial < 200; ++trial) {
        for (size_t offset : {size_t(0), size_t(3)}) {
          Guarded src(2 * h * 8, offset);
          FillRandom(src.data(), 2 * h * 8);
          // Zeroed so that any part a kernel does not fill, for instance at the smaller height,
          // still compares equal.
          avciChromaWalshBlocks a{}, b{};
          (h == 8 ? ref_.chromaWalsh420 : ref_.chromaWalsh422)(&a, src.data());
          (h == 8 ? d.chromaWalsh420 : d.chromaWalsh422)(&b, src.data());
          ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
          avciChromaEdge cb, cr;
          FillRandom(cb.b, 32);
          FillRandom(cr.b, 32);
          avciChromaEdge16 cb16, cr16;
          FillRandom16(cb16.b, 32, 0, 1023);
          FillRandom16(cr16.b, 32, 0, 1023);
          for (int m = 0; m < kAvciChromaModes; ++m) {
            // Both costs read the reference's transform a, so a mismatch here points at the cost
            // function and not at the transform.
            ASSERT_EQ(refCost[m](&a, &cb, &cr), vecCost[m](&a, &cb, &cr)) << "h " << h << " mode " << m;
            Guarded p(2 * h * 8, offset), q(2 * h * 8, offset);
            refPred[m](p.data(), &cb, &cr);
            vecPred[m](q.data(), &cb, &cr);
            ASSERT_EQ(p.Contents(), q.Contents()) << "h " << h << " mode " << m;
            ASSERT_TRUE(q.GuardsIntact());
            // Size and offset double along with the sample size: offset 3 becomes 6 bytes, which
            // keeps uint16_t aligned.
            Guarded p16(2 * h * 16, 2 * offset), q16(2 * h * 16, 2 * offset);
            refPred16[m](p16.as<uint16_t>(), &cb16, &cr16);
            vecPred16[m](q16.as<uint16_t>(), &cb16, &cr16);
            ASSERT_EQ(p16.Contents(), q16.Contents()) << "pass 2 h " << h << " mode " << m;
            ASSERT_TRUE(q16.GuardsIntact());
          }
        }
      }
    }
  }
}

TEST_F(AvcDspCheck, Pass2LumaTransforms) {
  for (uint32_t mask : masks_) {
    const AvcDsp d = Table(mask);
    for (int trial = 0; trial < 300; ++trial) {
      // 11 and 6 share no factor, so the pair (q6, r6) repeats only after 66 trials and 300 trials
      // visit every combination at least four times.
      const int q6 = trial % 11, r6 = trial % 6;
      const Tables t = MakeTables(r6, q6);
      for (size_t offset : {size_t(0), size_t(2)}) {
        // Source rows are 16 samples apart and prediction rows 32, which is why the row copies
        // below step the two pointers differently.
        Guarded src(8 * 32, offset), pred(8 * 64, offset);
        FillRandom16(src.as<uint16_t>(), 8 * 16, 0, 1023);
        FillRandom16(pred.as<uint16_t>(), 8 * 32, 0, 1023);
        if (trial % 7 == 0)  // residual zero: the shortcut
          for (int y = 0; y < 8; ++y)
            std::memcpy(src.as<uint16_t>() + 16 * y, pred.as<uint16_t>() + 32 * y, 16);
        // Adds 0 to 3 to the prediction, capped at 1023 to stay within 10 bits, so that blocks
        // with very little to code are compared too.
        if (trial % 7 == 1)  // small residual
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
              src.as<uint16_t>()[16 * y + x] =
                  uint16_t(std::min(1023, pred.as<uint16_t>()[32 * y + x] + Random(0, 3)));
        // The 32-bit buffers take twice the offset: 2 bytes would misalign int32_t, 4 do not.
        Guarded wa(64 * 4, offset * 2), wb(64 * 4, offset * 2), la(64 * 2, offset), lb(64 * 2, offset);
        const int ra = ref_.pass2_sub_dct_quant_and_dequant_8x8(wa.as<int32_t>(), src.as<uint16_t>(),
                                                                pred.as<uint16_t>(), la.as<int16_t>(), q6,
                                                                t.q8, t.lumaOffsets);
        const int rb =
            d.pass2_sub_dct_quant_and_dequant_8x8(wb.as<int32_t>(), src.as<uint16_t>(), pred.as<uint16_t>(),
                                                  lb.as<int16_t>(), q6, t.q8, t.lumaOffsets);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(la.Contents(), lb.Contents());
        ASSERT_EQ(wa.Contents(), wb.Contents());
        ASSERT_TRUE(lb.GuardsIntact() && wb.GuardsIntact());
        // The inverse is compared only in trials where the quantiser returned 0. Both inverses
        // read the reference's wa, one after the other, so the comparison relies on the first
        // leaving wa unchanged. Each gets its own copy of the prediction because the result is
        // written over it.
        if (ra == 0) {
          Guarded pa(8 * 64, offset), pb(8 * 64, offset);
          std::memcpy(pa.data(), pred.data(), 8 * 64);
          std::memcpy(pb.data(), pred.data(), 8 * 64);
          ref_.pass2_add8x8_idct(pa.as<uint16_t>(), wa.as<int32_t>());
          d.pass2_add8x8_idct(pb.as<uint16_t>(), wa.as<int32_t>());
          ASSERT_EQ(pa.Contents(), pb.Contents());
          ASSERT_TRUE(pb.GuardsIntact());
        }
      }
    }
  }
}

TEST_F(AvcDspCheck, Pass2ChromaTransforms) {
  for (uint32_t mask : masks_) {
    const AvcDsp d = Table(mask);
    for (int is422 : {0, 1}) {
      // Eight 4x4 blocks are 128 samples, or 16 rows of 8; sixteen blocks make 32 rows.
      const int blocks = is422 ? 16 : 8, rows = blocks * 2;
      for (int trial = 0; trial < 200; ++trial) {
        // The pair (q6, r6) repeats every 30 trials, and q6 stops at 9 here.
        const int q6 = trial % 10, r6 = trial % 6;
        const Tables t = MakeTables(r6, q6);
        for (size_t offset : {size_t(0), size_t(2)}) {
          Guarded src(rows * 16, offset), pred(rows * 16, offset);
          FillRandom16(src.as<uint16_t>(), rows * 8, 0, 1023);
          FillRandom16(pred.as<uint16_t>(), rows * 8, 0, 1023);
          // Room for 16 int32_t per block in wa and wb, and for 16 in da and db. These stay
          // 16-byte aligned; only samples are placed at the offset.
          Guarded wa(blocks * 64, 0), wb(blocks * 64, 0), da(64, 0), db(64, 0);
          ref_.pass2_sub4x4_dct(wa.as<int32_t>(), src.as<uint16_t>(), pred.as<uint16_t>(), da.as<int32_t>(),
                                is422);
          d.pass2_sub4x4_dct(wb.as<int32_t>(), src.as<uint16_t>(), pred.as<uint16_t>(), db.as<int32_t>(),
                             is422);
          ASSERT_EQ(wa.Contents(), wb.Contents());
          ASSERT_EQ(da.Contents(), db.Contents());
          Guarded la(blocks * 32, 0), lb(blocks * 32, 0);
          // Each side goes on from its own wa or wb, just shown to be equal. The buffers are
          // compared again afterwards because this step takes them as non-const working storage
          // along with the levels.
          ref_.pass2_quant_and_dequant_4x4(wa.as<int32_t>(), la.as<int16_t>(), q6, t.q4, t.chromaOffsets,
                                           is422);
          d.pass2_quant_and_dequant_4x4(wb.as<int32_t>(), lb.as<int16_t>(), q6, t.q4, t.chromaOffsets, is422);
          ASSERT_EQ(la.Contents(), lb.Contents());
          ASSERT_EQ(wa.Contents(), wb.Contents());
          // Only the reference runs the DC step, and both inverses below read the da it leaves. It
          // gets the two multipliers of position 0 and a doubled rounding offset, for instance 4
          // << 11 becoming 4 << 12 at q6 = 0. dcLevels is not compared.
          int16_t dcLevels[16];
          (is422 ? ref_.pass2_DCTransAndQuant422 : ref_.pass2_DCTransAndQuant420)(
              da.as<int32_t>(), dcLevels, q6, t.q4[0], t.q4[16], 2 * t.chromaOffsets[0]);
          Guarded pa(rows * 16, offset), pb(rows * 16, offset);
          std::memcpy(pa.data(), pred.data(), rows * 16);
          std::memcpy(pb.data(), pred.data(), rows * 16);
          ref_.pass2_add4x4_idct(pa.as<uint16_t>(), wa.as<int32_t>(), da.as<int32_t>(), is422);
          d.pass2_add4x4_idct(pb.as<uint16_t>(), wa.as<int32_t>(), da.as<int32_t>(), is422);
          ASSERT_EQ(pa.Contents(), pb.Contents());
          ASSERT_TRUE(pb.GuardsIntact() && wb.GuardsIntact() && lb.GuardsIntact());
        }
      }
    }
  }
}

TEST_F(AvcDspCheck, Pass1Transforms) {
  for (uint32_t mask : masks_) {
    const AvcDsp d = Table(mask);
    for (int trial = 0; trial < 300; ++trial) {
      const int q6 = trial % 11, r6 = trial % 6;
      const Tables t = MakeTables(r6, q6);
      // Odd offsets are possible here because source and prediction are bytes; the 16-bit
      // coefficient buffers stay at offset 0.
      for (size_t offset : {size_t(0), size_t(1), size_t(9)}) {
        Guarded src(16 * 32, offset), pred(16 * 16, offset);
        FillRandom(src.data(), 16 * 32);
        FillRandom(pred.data(), 16 * 16);
        Guarded ca(4 * 128, 0), cb(4 * 128, 0);
        ref_.pass1_sub8x8_dct(ca.as<int16_t>(), src.data(), pred.data());
        d.pass1_sub8x8_dct(cb.as<int16_t>(), src.data(), pred.data());
        ASSERT_EQ(ca.Contents(), cb.Contents());
        // Quantises in place, so the transform had to be compared first; afterwards the
        // coefficients are gone.
        ref_.pass1_quant_8x8(ca.as<int16_t>(), q6, t.q8, t.lumaOffsets);
        d.pass1_quant_8x8(cb.as<int16_t>(), q6, t.q8, t.lumaOffsets);
        ASSERT_EQ(ca.Contents(), cb.Contents());
        ASSERT_TRUE(cb.GuardsIntact());
        for (int is422 : {0, 1}) {
          const int blocks = is422 ? 16 : 8, rows = blocks * 2;
          Guarded cs(rows * 8, offset), cp(rows * 8, offset);
          FillRandom(cs.data(), rows * 8);
          FillRandom(cp.data(), rows * 8);
          // Each block has 16 int16_t levels, and da and db have room for 16 int16_t values
          // whichever format runs.
          Guarded la(blocks * 32, 0), lb(blocks * 32, 0), da(32, 0), db(32, 0);
          ref_.pass1_sub4x4_dct_and_quant(la.as<int16_t>(), cs.data(), cp.data(), da.as<int16_t>(), q6, t.q4,
                                          t.chromaOffsets, is422);
          d.pass1_sub4x4_dct_and_quant(lb.as<int16_t>(), cs.data(), cp.data(), db.as<int16_t>(), q6, t.q4,
                                       t.chromaOffsets, is422);
          ASSERT_EQ(la.Contents(), lb.Contents());
          ASSERT_EQ(da.Contents(), db.Contents());
          ASSERT_TRUE(lb.GuardsIntact() && db.GuardsIntact());
        }
      }
    }
  }
}

TEST_F(AvcDspCheck, BulkMemory) {
  for (uint32_t mask : masks_) {
    const AvcDsp d = Table(mask);
    // Negative and zero counts must write nothing: size is then 0, data() sits directly against
    // the guards, and any stored byte breaks them. Counts up to 100 cover every remainder modulo
    // 16.
    for (int n = -20; n <= 100; ++n) {
      for (size_t offset : {size_t(0), size_t(1), size_t(8)}) {
        const size_t size = size_t(std::max(n, 0));
        // The 16 extra bytes hold random data, so a copy that runs past n puts visible non-guard
        // values behind the destination.
        Guarded src(size + 16, offset);
        FillRandom(src.data(), size + 16);
        const size_t dstOffset = offset;
        for (int kernel = 0; kernel < 5; ++kernel) {
          const bool aligned = kernel == 0 || kernel == 2 || kernel == 4;
          // Kernels 0, 2 and 4 get an aligned destination, while the source keeps its offset even
          // for kernel 0. For kernel 1 source and destination are misaligned by the same amount.
          const size_t o = aligned ? 0 : dstOffset;
          Guarded a(size, o), b(size, o);
          // Both destinations start with the same random bytes, so a byte that a kernel skips
          // differs from one it sets or copies, barring a chance match.
          FillRandom(a.data(), size);
          std::memcpy(b.data(), a.data(), size);
          // Only the default case assigns these; for the other kernels the comparison below is 0
          // against 0.
          int32_t ra = 0, rb = 0;
          switch (kernel) {
            case 0:
              ref_.FAST_MEMCPY_ALIGN(a.data(), src.data(), n);
              d.FAST_MEMCPY_ALIGN(b.data(), src.data(), n);
              break;
            case 1:
              ref_.FAST_MEMCPY_NOALIGN(a.data(), src.data(), n);
              d.FAST_MEMCPY_NOALIGN(b.data(), src.data(), n);
              break;
            case 2:
              ref_.FAST_MEMSET0_ALIGN(a.data(), n);
              d.FAST_MEMSET0_ALIGN(b.data(), n);
              break;
            case 3:
              ref_.FAST_MEMSET0_NOALIGN(a.data(), n);
              d.FAST_MEMSET0_NOALIGN(b.data(), n);
              break;
            default:
              ra = ref_.FAST_MEMSET_FF(a.data(), n);
              rb = d.FAST_MEMSET_FF(b.data(), n);
              break;
          }
          ASSERT_EQ(ra, rb) << "kernel " << kernel << " n " << n;
          ASSERT_EQ(a.Contents(), b.Contents()) << "kernel " << kernel << " n " << n;
          ASSERT_TRUE(a.GuardsIntact() && b.GuardsIntact()) << "kernel " << kernel << " n " << n;
        }
      }
    }
  }
}

}  // namespace
