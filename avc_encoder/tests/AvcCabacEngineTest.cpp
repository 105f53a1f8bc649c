// The slice bit writer and the CABAC engine against bit-serial references of
// H.264 9.3.4, and the estimation tables regenerated from their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "AvcCabacReference.h"
#include "AvcGuardPage.h"
#include "avc_encoder/intra/AvcArithmeticCoder.h"
#include "avc_encoder/intra/AvcBitWriter.h"
#include "avc_encoder/intra/AvcPass2Slice.h"

namespace {

using avctest::BitSerialEncoder;

// Packs bits most significant first and fills the last byte with zero bits, so the bits 1, 0, 1
// give the single byte 0xA0. An empty list gives no bytes.
std::vector<uint8_t> Bytes(const std::vector<int>& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

// A coder over its own 64 KiB buffer, started from a writer that has written nothing, so the coded
// data begins at byte 0. The 0xCC fill makes a byte that was never stored recognisable.
struct Engine {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16, 0xCC);
  avciCabacEngine e{};
  Engine() {
    avciBitWriter w;
    w.start(buffer.data(), int32_t(buffer.size()));
    InitEngine(&e);
    InitCABACBitstream(&e, &w);
  }
  // Only flushes the pending word and copies the bytes up to position. A test that needs a
  // terminated slice has to code the final 1 and call pass2_arienco_done_encoding first.
  std::vector<uint8_t> finish() {
    flush(&e);
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + e.position);
  }
};

// Mirrors random puts and alignments in a plain list of bits and compares the packed result. A
// trial writes at most 100 x 4 bytes, far below the 4096 of the buffer, so overflow plays no part.
TEST(AvcBitWriter, PutFinishAndAlignEqualBitByBit) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> buffer(4096, 0xAB);
    avciBitWriter w;
    w.start(buffer.data(), int32_t(buffer.size()));
    std::vector<int> bits;
    for (int i = 0; i < 100; ++i) {
      const int kind = int(rng() % 10);
      if (kind == 0) {
        w.alignWithOnes();
        while (bits.size() % 8) bits.push_back(1);
      } else if (kind == 1) {
        w.alignWithZeros();
        while (bits.size() % 8) bits.push_back(0);
      } else {
        // Lengths run from 0 to 32, so an empty put and a put of a whole word both occur. The
        // value keeps random bits above the length, which the writer has to ignore as the list
        // does.
        const int length = int(rng() % 33);
        const uint32_t value = uint32_t(rng());
        w.put(value, length);
        for (int b = length - 1; b >= 0; --b) bits.push_back(int((value >> b) & 1));
      }
    }
    // The bits still held in the writer reach the buffer here, so position and bytes are compared
    // only afterwards. Both sides pad a partial last byte with zeros.
    w.finish();
    const std::vector<uint8_t> expected = Bytes(bits);
    ASSERT_EQ(w.position, int32_t(expected.size()));
    ASSERT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + w.position), expected)
        << "trial " << trial;
  }
}

// Puts 32 bits and then 1 to 31 more, so that finish has a partial word to store. With 9 extra
// bits the position is 4 + (9 + 7) / 8 = 6; with 8 it is 5, as a full byte must not be counted
// twice.
TEST(AvcBitWriter, FinishCountsTheBytesThatHoldBits) {
  for (int used : {8, 16, 24, 1, 9, 17, 25, 31}) {
    std::vector<uint8_t> buffer(16, 0);
    avciBitWriter w;
    w.start(buffer.data(), 16);
    w.put(0xFFFFFFFF, 32);
    w.put(0x7FFFFFFF, used);
    w.finish();
    EXPECT_EQ(w.position, 4 + (used + 7) / 8) << used;
  }
}

// The writer is told of 8 bytes in a buffer of 10. Two words fill it exactly and leave overflow at
// 0; the 65th bit must set the flag, and the two bytes behind the limit must keep their 0x11.
TEST(AvcBitWriter, AWriterAtItsExactCapacityStopsAndSaysSo) {
  std::vector<uint8_t> buffer(10, 0x11);
  avciBitWriter w;
  w.start(buffer.data(), 8);
  w.put(0xFFFFFFFF, 32);
  w.put(0xFFFFFFFF, 32);
  EXPECT_EQ(w.overflow, 0);
  w.put(1, 1);
  w.finish();
  EXPECT_EQ(w.overflow, 1);
  EXPECT_EQ(buffer[8], 0x11);
  EXPECT_EQ(buffer[9], 0x11);
}

// Writers filled to their exact capacity in front of a guard page stop there
// and flag it.
TEST(AvcBitWriter, NoWriterWritesPastItsBuffer) {
  // 4096 is a multiple of the 4-byte word, while 4093 leaves 1 byte and 4098 leaves 2 bytes after
  // the last whole word. The end of the buffer is thus met with full and with partial words.
  for (size_t bytes : {size_t(4096), size_t(4093), size_t(4098)}) {
    avctest::GuardPageBuffer guard(bytes);
    ASSERT_NE(guard.data(), nullptr);
    avciBitWriter w;
    w.start(guard.data(), int32_t(bytes));
    for (size_t i = 0; i < bytes; ++i) w.put(0x5A, 8);
    w.finish();
    EXPECT_EQ(w.overflow, 0) << bytes;
    EXPECT_EQ(w.position, int32_t(bytes));
    // The buffer is already full, so these 40 bits have no room at all. They must raise the flag
    // and leave position handling to a second finish without touching the guard page.
    w.put(0xFF, 8);
    w.put(0xFFFFFFFF, 32);
    w.finish();
    EXPECT_EQ(w.overflow, 1) << bytes;

    avciCabacEngine e{};
    avciBitWriter header;
    header.start(guard.data(), int32_t(bytes));
    // Three ones and the alignment make one header byte 0xFF, so the engine starts at byte 1 and
    // its words do not line up with the start of the buffer.
    header.put(0x7, 3);
    header.alignWithOnes();
    header.finish();
    InitEngine(&e);
    InitCABACBitstream(&e, &header);
    uint8_t c[2] = {0, 0};
    // Each bypass bin adds one bit, so 100000 bins would need about 12500 bytes, about three times
    // the largest buffer. The loop therefore ends through the overflow flag and not through its
    // count.
    for (int i = 0; i < 100000 && !e.overflow; ++i) pass2_biari_encode_symbol_eq_prob(&e, i & 1);
    (void)c;
    // Termination and flush still run after an overflow, as a slice coder would call them. They
    // must not store past the end, and the flag must stay set.
    pass2_biari_encode_symbol_final1(&e);
    pass2_arienco_done_encoding(&e);
    flush(&e);
    EXPECT_EQ(e.overflow, 1) << bytes;

    std::vector<uint8_t> rbsp(bytes, 0);
    // An all-zero payload needs an emulation prevention byte after every two zeros, so it outgrows
    // the output. The 0x80 payload below needs none and fills the output exactly: bytes - 5 of
    // payload and 5 added in front.
    EXPECT_EQ(avciWrapSliceNal(guard.data(), bytes, rbsp.data(), bytes - 5), -1);  // 0x03 bytes do not fit
    std::vector<uint8_t> plain(bytes - 5, 0x80);
    EXPECT_EQ(avciWrapSliceNal(guard.data(), bytes, plain.data(), plain.size()), int64_t(bytes));
  }
}

// PutBit(0) and PutBit(1) in bulk against the bit-by-bit PutBit, on random
// runs of outstanding bits, including runs longer than a word.
TEST(AvcCabacEngine, BulkPutBitEqualsBitByBit) {
  // The same bits go through the bulk functions, the serial function and the reference. One draw
  // in eight allows up to 99 outstanding bits, enough to span several 32-bit words; the others
  // stay at 0 to 4.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    Engine bulk, serial;
    BitSerialEncoder ref;
    for (int i = 0; i < 200; ++i) {
      const int outstanding = int(rng() % 8 == 0 ? rng() % 100 : rng() % 5);
      const int bit = int(rng() & 1);
      // The count is set by hand before each bit instead of arising from renormalisation, which
      // reaches long runs that ordinary bins produce very rarely.
      bulk.e.outstanding = serial.e.outstanding = ref.outstanding = outstanding;
      bit ? put_one_bit_1_plus_outstanding(&bulk.e) : put_one_bit_0_plus_outstanding(&bulk.e);
      put_one_bit_plus_outstanding(bit, &serial.e);
      ref.putBit(bit);
    }
    const std::vector<uint8_t> expected = ref.bytes();
    ASSERT_EQ(bulk.finish(), expected) << "trial " << trial;
    ASSERT_EQ(serial.finish(), expected) << "trial " << trial;
  }
}

// Traces one bulk write across word borders. 22 bits leave 10 places free; the 1 and its 50 zeros
// are 51 bits, of which 10 complete the word, 32 make a zero word and 9 stay pending, so freeBits
// is 32 - 9 = 23.
TEST(AvcCabacEngine, PutBitOneWithTenFreePlacesAndFiftyOutstanding) {
  Engine bulk;
  BitSerialEncoder ref;
  // With the flag left set, the 1 below would be dropped and the counts would be one bit short.
  bulk.e.firstBitFlag = 0;
  ref.firstBitFlag = false;
  for (int i = 0; i < 22; ++i) {
    put_one_bit(i & 1, &bulk.e);
    ref.bits.push_back(i & 1);
  }
  ASSERT_EQ(bulk.e.freeBits, 10);
  bulk.e.outstanding = ref.outstanding = 50;
  put_one_bit_1_plus_outstanding(&bulk.e);
  ref.putBit(1);
  EXPECT_EQ(bulk.e.position, 8);  // the current word and one whole zero word stored
  EXPECT_EQ(bulk.e.freeBits, 23);
  // The low nine bits of the word are the pending zeros of the run; a stray 1 among them would
  // show up in the next stored word.
  EXPECT_EQ(bulk.e.bitBuffer & 0x1FF, 0u);
  EXPECT_EQ(bulk.finish(), ref.bytes());
}

// PutBit drops the very first bit of a slice but not the inverted bits that follow it. Here the 1
// vanishes and three zeros remain, hence 32 - 3 = 29 free places; storing the 1 as well would give
// 28.
TEST(AvcCabacEngine, TheFirstBitIsSuppressedButItsOutstandingBitsAreWritten) {
  Engine bulk;
  bulk.e.outstanding = 3;
  put_one_bit_1_plus_outstanding(&bulk.e);
  EXPECT_EQ(bulk.e.firstBitFlag, 0);
  EXPECT_EQ(bulk.e.freeBits, 29);
  EXPECT_EQ(bulk.e.bitBuffer, 0u);
}

// Regular, bypass and terminating bins, then done-encoding: the engine's bytes
// equal the bit-serial coder's.
TEST(AvcCabacEngine, BinsEqualABitSerialCoder) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 200; ++trial) {
    Engine engine;
    BitSerialEncoder ref;
    uint8_t contexts[8][2], refContexts[8][2];
    for (int c = 0; c < 8; ++c) {
      // States are drawn from 0 to 62, the range that adaptive contexts use; state 63 is reserved
      // for the terminating bin. Element 0 is the state and element 1 is valMPS.
      contexts[c][0] = refContexts[c][0] = uint8_t(rng() % 63);
      contexts[c][1] = refContexts[c][1] = uint8_t(rng() & 1);
    }
    const int skew = int(rng() % 4);
    for (int i = 0; i < 2000; ++i) {
      const int kind = int(rng() % 10), c = int(rng() % 8);
      // Skew 0 gives even bins, and skews 1 to 3 give a one in 6, 10 or 14 bins. The skewed runs
      // drive contexts to high states, where one bin costs little and renormalisation is rare.
      const int bin = skew == 0 ? int(rng() & 1) : int(rng() % (2 + 4 * skew) == 0);
      if (kind < 7) {
        pass2_biari_encode_symbol_no_cdl(&engine.e, bin, contexts[c]);
        ref.decision(bin, refContexts[c]);
      } else if (kind < 9) {
        pass2_biari_encode_symbol_eq_prob(&engine.e, bin);
        ref.bypass(bin);
      } else {
        pass2_biari_encode_symbol_final0(&engine.e);
        ref.terminate(0);
      }
    }
    // These two calls together match the reference's terminate(1), which contains EncodeFlush and
    // the stop bit. Leaving out the second would lose the last bits of low.
    pass2_biari_encode_symbol_final1(&engine.e);
    pass2_arienco_done_encoding(&engine.e);
    ref.terminate(1);
    EXPECT_EQ(engine.e.freeBits % 8, 0);
    ASSERT_EQ(engine.finish(), ref.bytes()) << "trial " << trial;
    // Equal bytes alone would not reveal a wrong state after the last use of a context, so the
    // adapted contexts are compared as well.
    ASSERT_EQ(std::memcmp(contexts, refContexts, sizeof contexts), 0);
  }
}

// Coding with an estimate must give the same bytes and context as coding without one. Engine b
// receives the equivalent plain bins: a 1 for the fast variant and a 0 for
// pass2_biari_encode_symbol.
TEST(AvcCabacEngine, EstimatingCodersCodeTheSameBins) {
  std::mt19937 rng(23);
  Engine a, b;
  uint8_t ca[2] = {20, 1}, cb[2] = {20, 1};
  avciBitEstimate est{0, 0, 0};
  for (int i = 0; i < 3000; ++i) {
    const int bin = int(rng() % 5 == 0);
    pass2_biari_encode_symbol_with_estimation(&a.e, bin, ca, &est);
    pass2_biari_encode_symbol_no_cdl(&b.e, bin, cb);
    if (i % 7 == 0) {
      pass2_biari_encode_symbol_fast(&a.e, ca);
      pass2_biari_encode_symbol_no_cdl(&b.e, 1, cb);
      // The shadow range belongs to the estimate alone. Changing it in mid-stream may alter the
      // price but not the coded bytes.
      a.e.shadowRange = 300;
      pass2_biari_encode_symbol(&a.e, ca, &est);
      pass2_biari_encode_symbol_no_cdl(&b.e, 0, cb);
    }
  }
  EXPECT_EQ(a.finish(), b.finish());
  EXPECT_EQ(ca[0], cb[0]);
  EXPECT_EQ(ca[1], cb[1]);
}

// 4 has a clear lowest bit, so a coder that looked only at that bit would take it for a 0, the
// most probable symbol here, and move state 5 up to 6 instead of down.
TEST(AvcCabacEngine, AnyNonZeroValueCodesAOne) {
  Engine a, b;
  uint8_t ca[2] = {5, 0}, cb[2] = {5, 0};
  pass2_biari_encode_symbol_no_cdl(&a.e, 4, ca);
  pass2_biari_encode_symbol_no_cdl(&b.e, 1, cb);
  EXPECT_EQ(ca[0], cb[0]);
  EXPECT_EQ(ca[1], cb[1]);
  EXPECT_EQ(a.e.low, b.e.low);
  EXPECT_EQ(a.e.range, b.e.range);
}

// A most probable symbol in state 62 stays there, as 63 is not for adaptive contexts. A least
// probable symbol in state 0 keeps the state and inverts valMPS.
TEST(AvcCabacEngine, StateTransitionsAtTheEnds) {
  Engine e;
  uint8_t c[2] = {62, 1};
  pass2_biari_encode_symbol_no_cdl(&e.e, 1, c);
  EXPECT_EQ(c[0], 62);
  EXPECT_EQ(c[1], 1);
  uint8_t d[2] = {0, 1};
  pass2_biari_encode_symbol_no_cdl(&e.e, 0, d);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 0);
}

// The engine continues the slice header's bytes at every offset in a word.
TEST(AvcCabacEngine, StartsAtAnyByteOffsetWithoutTouchingTheHeader) {
  // Headers of 4 to 7 bytes give offsets 0 to 3 within a 32-bit word. The engine has to keep the
  // header bytes that share its first word, and its position counts from the start of the buffer.
  for (int headerBytes = 4; headerBytes < 8; ++headerBytes) {
    std::vector<uint8_t> buffer(256, 0xCC);
    avciBitWriter w;
    w.start(buffer.data(), 256);
    for (int i = 0; i < headerBytes; ++i) w.put(uint32_t(0xA0 + i), 8);
    w.finish();
    avciCabacEngine e{};
    InitEngine(&e);
    InitCABACBitstream(&e, &w);
    BitSerialEncoder ref;
    uint8_t c[2] = {10, 0}, rc[2] = {10, 0};
    for (int i = 0; i < 500; ++i) {
      pass2_biari_encode_symbol_no_cdl(&e, i % 3 == 0, c);
      ref.decision(i % 3 == 0, rc);
    }
    pass2_biari_encode_symbol_final1(&e);
    pass2_arienco_done_encoding(&e);
    flush(&e);
    ref.terminate(1);
    for (int i = 0; i < headerBytes; ++i) EXPECT_EQ(buffer[size_t(i)], 0xA0 + i);
    const std::vector<uint8_t> data = ref.bytes();
    ASSERT_EQ(e.position, headerBytes + int32_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin() + headerBytes)) << headerBytes;
  }
}

// Nothing has been coded, so flush must neither advance position nor store an empty word; the 0xCC
// fill would show such a store.
TEST(AvcCabacEngine, FlushOfAnEmptyBufferStoresNothing) {
  Engine e;
  const int32_t before = e.e.position;
  flush(&e.e);
  EXPECT_EQ(e.e.position, before);
  EXPECT_EQ(e.buffer[0], 0xCC);
}

// Runs with the first-bit suppression both pending and already used up. The stop bit is the last
// one written before the zero alignment, so the last byte cannot be zero and fewer than eight
// zeros follow the 1.
TEST(AvcCabacEngine, DoneEncodingEndsWithAOneBeforeTheAlignment) {
  for (int first = 0; first < 2; ++first) {
    Engine e;
    e.e.firstBitFlag = uint8_t(first);
    uint8_t c[2] = {3, 0};
    for (int i = 0; i < 5; ++i) pass2_biari_encode_symbol_no_cdl(&e.e, 1, c);
    pass2_biari_encode_symbol_final1(&e.e);
    const int32_t freeBefore = e.e.freeBits;
    pass2_arienco_done_encoding(&e.e);
    EXPECT_EQ(e.e.freeBits % 8, 0);
    const std::vector<uint8_t> bytes = e.finish();
    ASSERT_FALSE(bytes.empty());
    const uint8_t last = bytes.back();
    EXPECT_NE(last, 0);
    (void)freeBefore;
    // The last bit set is the final 1; everything after it is alignment.
    int trailing = 0;
    while (!((last >> trailing) & 1)) ++trailing;
    EXPECT_LT(trailing, 8);
  }
}

// ---- Estimation tables ---------------------------------------------------------------

TEST(AvcCabacEstimation, TablesFollowTheirRules) {
  // A fraction is in 1/512 bit: the cost of narrowing the range from 510 to r. For r = 384, 512 x
  // log2(510 / 384) is about 209.6, stored as 210. At 511 the logarithm is negative and the entry
  // is clamped to 0.
  for (int r = 256; r < 512; ++r) {
    const double v = 512.0 * std::log2(510.0 / r);
    EXPECT_EQ(mTbl[r - 256], v <= 0 ? 0 : int(std::lround(v))) << r;
  }
  // Codes one bin on range and context only, without low, and returns the number of
  // renormalisation shifts. Those shifts are the whole bits of the price, and the remaining range
  // gives the fraction.
  auto code = [](uint32_t* range, uint8_t* state, uint8_t* mps, int bin) {
    const uint32_t lps = rLPS_table_64x4[*state][(*range >> 6) & 3];
    if (bin == *mps) {
      *range -= lps;
      *state = uint8_t(std::min(*state + 1, 62));
    } else {
      *range = lps;
      // valMPS is inverted before the state moves on, because the test needs the state the bin was
      // coded in.
      if (*state == 0) *mps = uint8_t(1 - *mps);
      *state = AC_next_state_LPS_64[*state];
    }
    int d = 0;
    for (; *range < 256; ++d) *range <<= 1;
    return d;
  };
  for (int mps = 0; mps < 2; ++mps)
    for (int bin = 0; bin < 2; ++bin)
      for (int state = 0; state < 63; ++state) {
        uint32_t range = 510;
        uint8_t s = uint8_t(state), m = uint8_t(mps);
        const int d = code(&range, &s, &m, bin);
        // Entries are ordered by valMPS, then bin, then state: 63 states per bin and 126 per
        // valMPS. The entry for valMPS 1, bin 0, state 5 is 126 + 0 + 5 = 131.
        const avciSingleBinCost& t = table3_encode_symbols[mps * 126 + bin * 63 + state];
        ASSERT_EQ(t.doublings, d);
        ASSERT_EQ(t.fraction, mTbl[range - 256]);
        ASSERT_EQ(t.nextState, s);
        ASSERT_EQ(t.nextMps, m);
      }
  // Prices of runs of 1 to 13 ones from range 510, with doublings summed over the run. If valMPS
  // is 1, the run only climbs to min(state + k, 62), and the table holds no next state; from
  // valMPS 0 the ones start as least probable symbols, so state and valMPS are checked too.
  for (int mps = 0; mps < 2; ++mps)
    for (int state = 0; state < 63; ++state) {
      uint32_t range = 510;
      uint8_t s = uint8_t(state), m = uint8_t(mps);
      int doublings = 0;
      for (int k = 1; k <= 13; ++k) {
        doublings += code(&range, &s, &m, 1);
        if (mps == 1) {
          ASSERT_EQ(table_encode_symbols[state * 13 + k - 1].range, range);
          ASSERT_EQ(table_encode_symbols[state * 13 + k - 1].doublings, doublings);
        } else {
          const avciRunCostMps0& t = table2_encode_symbols[state * 13 + k - 1];
          ASSERT_EQ(t.range, range);
          ASSERT_EQ(t.doublings, doublings);
          ASSERT_EQ(t.nextState, s);
          ASSERT_EQ(t.nextMps, m);
        }
      }
    }
}

// Fixed values that do not depend on the rules coded in the test above. For state 0 at range 510
// the LPS range is 240: an MPS leaves 270, a fraction of 470, and an LPS doubles 240 to 480, one
// bit and a fraction of 45.
TEST(AvcCabacEstimation, SampleEntries) {
  const std::pair<int, int> m[] = {{256, 509}, {300, 392}, {384, 210}, {448, 96},
                                   {509, 1},   {510, 0},   {511, 0}};
  for (const auto& [r, v] : m) EXPECT_EQ(mTbl[r - 256], v) << r;
  struct Row {
    int state, mpsDoublings, mpsFraction, lpsDoublings, lpsFraction;
  };
  for (const Row& r :
       {Row{0, 0, 470, 1, 45}, Row{10, 0, 241, 1, 432}, Row{30, 0, 76, 3, 179}, Row{62, 0, 13, 5, 422}}) {
    const avciSingleBinCost& mps = table3_encode_symbols[0 * 126 + 0 * 63 + r.state];
    const avciSingleBinCost& lps = table3_encode_symbols[0 * 126 + 1 * 63 + r.state];
    EXPECT_EQ(mps.doublings, r.mpsDoublings) << r.state;
    EXPECT_EQ(mps.fraction, r.mpsFraction) << r.state;
    EXPECT_EQ(lps.doublings, r.lpsDoublings) << r.state;
    EXPECT_EQ(lps.fraction, r.lpsFraction) << r.state;
  }
  EXPECT_EQ(table_encode_symbols[0].range, 270);
  EXPECT_EQ(table_encode_symbols[0].doublings, 0);
  // The second one is coded in state 1 at range 270, where the LPS range is 128: 270 - 128 = 142,
  // doubled once to 284.
  EXPECT_EQ(table_encode_symbols[1].range, 284);
  EXPECT_EQ(table_encode_symbols[1].doublings, 1);
  EXPECT_EQ(table_encode_symbols[12].range, 328);
  EXPECT_EQ(table_encode_symbols[12].doublings, 8);
  // Thirteen ones in state 62 take 9 from the range seven times, down to 447, and then 8 six
  // times, which ends at 399 without a doubling.
  EXPECT_EQ(table_encode_symbols[62 * 13 + 12].range, 399);
  EXPECT_EQ(table_encode_symbols[62 * 13 + 12].doublings, 0);
  const avciRunCostMps0& a = table2_encode_symbols[0];
  EXPECT_EQ(a.range, 480);
  EXPECT_EQ(a.doublings, 1);
  EXPECT_EQ(a.nextState, 0);
  EXPECT_EQ(a.nextMps, 1);
  const avciRunCostMps0& b = table2_encode_symbols[30 * 13];
  EXPECT_EQ(b.range, 400);
  EXPECT_EQ(b.doublings, 3);
  EXPECT_EQ(b.nextState, 23);
  EXPECT_EQ(b.nextMps, 0);
  const avciRunCostMps0& c = table2_encode_symbols[62 * 13 + 12];
  EXPECT_EQ(c.range, 256);
  EXPECT_EQ(c.doublings, 29);
  EXPECT_EQ(c.nextState, 0);
  EXPECT_EQ(c.nextMps, 0);
}

// The estimator must add the table's price to est and also adapt the context, as coding would.
// Whole bits and 1/512 bits are kept apart: an LPS in state 0 costs 1 bit and 45/512.
TEST(AvcCabacEstimation, SingleBinPrices) {
  avciBitEstimate est{0, 0, 0};
  uint8_t c[2] = {0, 0};
  pass1_biari_encode_symbol_with_estimation(0, c, &est);
  EXPECT_EQ(est.bits, 0u);
  EXPECT_EQ(est.fraction, 470u);
  uint8_t d[2] = {0, 0};
  est = {0, 0, 0};
  pass1_biari_encode_symbol_with_estimation(1, d, &est);
  EXPECT_EQ(est.bits, 1u);
  EXPECT_EQ(est.fraction, 45u);
  EXPECT_EQ(d[1], 1);  // an LPS in state 0 inverts valMPS
  uint8_t e[2] = {62, 1};
  est = {0, 0, 0};
  pass1_biari_encode_symbol_with_estimation(1, e, &est);
  EXPECT_EQ(est.fraction, 13u);
}

// The bins after the first of coeff_abs_level_minus1 and the suffix lengths.
TEST(AvcCabacEstimation, LevelTails) {
  // The function gets the magnitude less 2, since the first bin is coded separately. Magnitude 14
  // needs 12 more ones and a zero, 13 bins; from 15 on there are 13 ones and an Exp-Golomb suffix,
  // which for 18 (suffix value 3) is 5 bits long.
  avciCabacEngine engine{};
  struct Case {
    int magnitude, bins, suffixBits;
  };
  for (const Case& k : {Case{2, 1, 0}, Case{14, 13, 0}, Case{15, 13 + 1, 1}, Case{16, 13 + 3, 3},
                        Case{17, 13 + 3, 3}, Case{18, 13 + 5, 5}}) {
    uint8_t c[2] = {10, 1};
    avciBitEstimate est{0, 0, 0};
    pass1_unary_exp_golomb_level_encode(&engine, k.magnitude - 2, c, &est);
    EXPECT_EQ(int(est.bins), k.bins) << k.magnitude;
    if (k.magnitude >= 15) {
      // A fresh copy of the context is needed, as the call above has adapted c. Bypass bins cost
      // one whole bit each, so the suffix adds its length to the run's doublings and nothing to
      // the fraction.
      const uint8_t start[2] = {10, 1};
      const avciRunCost run = avciRunOfOnes(start, 13);
      EXPECT_EQ(int(est.bits), int(run.doublings) + k.suffixBits) << k.magnitude;
    }
  }
}

}  // namespace
