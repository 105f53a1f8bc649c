// The header area of each picture, byte for byte against the layout tables:
// picture 0 behind the parameter-set block, later pictures with the delimiter,
// the 2160-line layout, the ancillary SEI of both sizes, the identification
// byte cycle and the pack update after recoding.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "avc_encoder/intra/AvcHeaderArea.h"
#include "avc_encoder/tests/AvcTestFormats.h"

namespace {

// Expected at the start of both SEI payloads, the identification block and the ancillary one.
const uint8_t kUuid[16] = {0xF7, 0x49, 0x3E, 0xB3, 0xD4, 0x00, 0x47, 0x96,
                           0x86, 0x86, 0xC9, 0x70, 0x7B, 0x64, 0x37, 0x2A};
// The eight bytes of the two time codes all differ, so a swapped byte or a swapped time code shows
// up in the comparison.
const uint8_t kTc1[4] = {0x41, 0x12, 0x33, 0x04};
const uint8_t kTc2[4] = {0x05, 0x26, 0x47, 0x18};

// The identification block as the table lists it (normal layout); the
// 2160-line layout drops bytes 0..5 and moves every field 6 bytes earlier.
std::vector<uint8_t> ExpectedBlock(bool uhd, bool delimiter, uint8_t rateCode, uint8_t id, uint8_t flags) {
  // Six bytes longer than the block, so that the 2160-line layout still has 512 after its first
  // six are dropped. Bytes that no field sets stay 0xFF.
  std::vector<uint8_t> n(512 + 6, 0xFF);
  auto set = [&](int at, std::initializer_list<int> bytes) {
    for (int b : bytes) n[at++] = uint8_t(b);
  };
  set(0, {0x00, 0x00, 0x00, 0x01});
  // 0x09 is an access unit delimiter. Without it, a filler data unit (type 12) of the same six
  // bytes with its start code takes the place, and the later offsets stay the same.
  if (delimiter)
    set(4, {0x09, 0x10});
  else
    set(4, {0x0C, 0x80});
  set(6, {0x00, 0x00, 0x00, 0x01, 0x06, 0x05, 0xFF, uhd ? 0xF8 : 0xF2});
  for (int i = 0; i < 16; ++i) n[14 + i] = kUuid[i];
  set(30, {0x55, 0x4D, 0x49, 0x44, 0x13});
  set(36, {kTc1[0], kTc1[1]});
  set(39, {kTc1[2], kTc1[3]});
  set(42, {0x14});
  set(44, {0x00, 0x00});
  set(47, {0x00, 0x00});
  set(50, {0x60});
  set(55, {rateCode, 0x10});
  set(58, {0x63});
  set(60, {kTc2[0], kTc2[1]});
  set(63, {kTc2[2], kTc2[3]});
  set(498, {0xEF});
  set(500, {0x04, 0x02});
  set(503, {id, flags});
  // Moves every field at once: the flags go from byte 504 to 498, the count from 500 to 494.
  if (uhd) n.erase(n.begin(), n.begin() + 6);
  n.resize(512, 0xFF);
  // Set after the shift because it stays at byte 511 in both layouts. Normal: payload 255 + 242 =
  // 497 from byte 14 ends at 510. 2160 lines: 255 + 248 = 503 from byte 8 ends at 510 too.
  n[511] = 0x80;
  return n;
}

struct Written {
  std::vector<uint8_t> buffer;  // the caller's buffer: 512 + area + guard
  int start;                    // where the area begins
  int length;
};

// Writes one header area into a canary-filled buffer. The start is worked out here by the rule for
// the parameter-set block, so an area written at the wrong place fails the comparisons.
Written Write(const avciFrameContext& frame, uint64_t picture, int parameterSets, uint8_t nibble = 0) {
  Written w;
  const int area = avciHeaderAreaBytes(frame.height);
  w.buffer.assign(512 + area + 64, 0xEE);
  w.length = output_aud_and_sei(&frame, w.buffer.data(), nibble, kTc1, kTc2, picture, parameterSets);
  w.start = (picture == 0 || parameterSets == 1) ? 512 : 0;
  return w;
}

// The 512 bytes in front belong to the parameter sets and must be left alone. For a picture
// without the block, the check behind the area covers 512 + 64 bytes.
void ExpectUntouchedOutside(const Written& w) {
  for (int i = 0; i < w.start; ++i) ASSERT_EQ(w.buffer[i], 0xEE) << "before the area: " << i;
  for (size_t i = size_t(w.start + w.length); i < w.buffer.size(); ++i)
    ASSERT_EQ(w.buffer[i], 0xEE) << "after the area: " << i;
}

// Checks the second SEI message, which starts 512 bytes into the area, directly behind the
// identification block.
void ExpectAncillary(const Written& w, bool short720) {
  const uint8_t* A = w.buffer.data() + w.start + 512;
  // An SEI size is a run of 0xFF bytes worth 255 each plus a last byte: 11 x 255 + 95 = 2900 and
  // 22 x 255 + 170 = 5780.
  const int sizeFF = short720 ? 11 : 22, payload = short720 ? 2900 : 5780, area = short720 ? 5120 : 9216;
  const uint8_t head[6] = {0, 0, 0, 1, 0x06, 0x05};
  EXPECT_EQ(std::memcmp(A, head, 6), 0);
  for (int i = 0; i < sizeFF; ++i) ASSERT_EQ(A[6 + i], 0xFF);
  EXPECT_EQ(A[6 + sizeFF], short720 ? 0x5F : 0xAA);
  EXPECT_EQ(sizeFF * 255 + A[6 + sizeFF], payload);
  const int p = 6 + sizeFF + 1;
  EXPECT_EQ(std::memcmp(A + p, kUuid, 16), 0);
  EXPECT_EQ(std::memcmp(A + p + 16, "VANC", 4), 0);
  for (int i = p + 20; i < p + payload; ++i) ASSERT_EQ(A[i], 0xFF) << i;
  // With 720 lines the payload starts at p = 6 + 11 + 1 = 18, so the trailing byte is at 512 + 18
  // + 2900 = 3430. Zeros fill the area from there to its end.
  const int trailing = 512 + p + payload;  // from the area start
  EXPECT_EQ(trailing, short720 ? 3430 : 6321);
  EXPECT_EQ(A[p + payload], 0x80);
  for (int i = trailing + 1; i < area; ++i) ASSERT_EQ(w.buffer[size_t(w.start + i)], 0) << i;
}

TEST(AvcHeaderArea, PictureZeroStandsBehindTheParameterSets) {
  avctest::Contexts c = avctest::ContextsFor(1);  // Class 50 1080 59.94i: id bytes 65 15 05
  const Written w = Write(*c.frame, 0, 0);
  EXPECT_EQ(w.length, 9216);
  ExpectUntouchedOutside(w);
  const std::vector<uint8_t> expected = ExpectedBlock(false, false, 1, 0x05, 0x08);
  EXPECT_EQ(std::vector<uint8_t>(w.buffer.begin() + 512, w.buffer.begin() + 1024), expected);
  EXPECT_EQ(w.buffer[512 + 4], 0x0C);
  EXPECT_EQ(w.buffer[512 + 5], 0x80);
  EXPECT_EQ(w.buffer[512 + 504] & 0x08, 0x08);
  ExpectAncillary(w, false);
}

TEST(AvcHeaderArea, LaterPicturesAndTheIdentificationCycle) {
  avctest::Contexts c = avctest::ContextsFor(1);
  const uint8_t cycle[3] = {0x05, 0x65, 0x15};  // n mod 3 = 0, 1, 2
  // Two rounds of the three-byte cycle, from picture 1 on, as picture 0 would bring the
  // parameter-set block with it.
  for (uint64_t n = 1; n <= 6; ++n) {
    const Written w = Write(*c.frame, n, 0);
    ExpectUntouchedOutside(w);
    EXPECT_EQ(std::vector<uint8_t>(w.buffer.begin(), w.buffer.begin() + 512),
              ExpectedBlock(false, true, 1, cycle[n % 3], 0x00))
        << "picture " << n;
    ExpectAncillary(w, false);
  }
  // Parameter sets asked for again: behind the block, placeholder and flag.
  const Written again = Write(*c.frame, 7, 1, 0x3);
  // Picture 7 takes cycle[1], 0x65. The flags byte holds the nibble in its upper half and the
  // parameter-set flag below: 0x3 << 4 | 0x08 = 0x38.
  EXPECT_EQ(std::vector<uint8_t>(again.buffer.begin() + 512, again.buffer.begin() + 1024),
            ExpectedBlock(false, false, 1, cycle[7 % 3], 0x38));
}

TEST(AvcHeaderArea, SevenTwentyLineArea) {
  avctest::Contexts c = avctest::ContextsFor(8);  // rate code 8
  const Written w = Write(*c.frame, 2, 0);
  EXPECT_EQ(w.length, 5120);
  ExpectUntouchedOutside(w);
  // The frame's identification bytes are indexed by picture number mod 3, here 2.
  EXPECT_EQ(std::vector<uint8_t>(w.buffer.begin(), w.buffer.begin() + 512),
            ExpectedBlock(false, true, 8, c.frame->idBytes[2], 0x00));
  ExpectAncillary(w, true);
}

TEST(AvcHeaderArea, UhdLayout) {
  avctest::Contexts c = avctest::ContextsFor(48);
  const Written w = Write(*c.frame, 4, 1);
  EXPECT_EQ(w.length, 9216);
  ExpectUntouchedOutside(w);
  const uint8_t* B = w.buffer.data() + 512;
  const uint8_t first[8] = {0x00, 0x00, 0x00, 0x01, 0x06, 0x05, 0xFF, 0xF8};
  EXPECT_EQ(std::memcmp(B, first, 8), 0);
  // Picture 4 takes identification byte 4 mod 3 = 1, and format code 48 has the rate code 52.
  EXPECT_EQ(std::vector<uint8_t>(B, B + 512), ExpectedBlock(true, false, 52, c.frame->idBytes[1], 0x08));
  // Fields of the shorter layout at their own offsets.
  EXPECT_EQ(std::memcmp(B + 8, kUuid, 16), 0);
  // Literal offsets, each six below the normal layout, check the block without going through the
  // shift in ExpectedBlock: 36 becomes 30, 60 becomes 54, 55 becomes 49.
  EXPECT_EQ(B[30], kTc1[0]);
  EXPECT_EQ(B[34], kTc1[3]);
  EXPECT_EQ(B[54], kTc2[0]);
  EXPECT_EQ(B[58], kTc2[3]);
  EXPECT_EQ(B[49], 52);
  EXPECT_EQ(B[492], 0xEF);
  EXPECT_EQ(B[494], 0x04);
  EXPECT_EQ(B[495], 0x02);
  EXPECT_EQ(B[498], 0x08);
  EXPECT_EQ(B[511], 0x80);
  ExpectAncillary(w, false);
}

TEST(AvcHeaderArea, PackUpdateAfterRecoding) {
  for (uint32_t code : {1u, 48u}) {
    avctest::Contexts c = avctest::ContextsFor(code);
    const bool uhd = code == 48;
    // The update has to find the block on its own from picture number and flag: behind the
    // parameter sets for the first two pairs, at the start of the buffer for the third.
    for (const auto& [picture, ps] : {std::pair<uint64_t, int>{0, 0}, {5, 1}, {5, 0}}) {
      if (uhd && ps == 0 && picture != 0) continue;  // 2160-line pictures always carry the block
      Written w = Write(*c.frame, picture, ps);
      const int count = (uhd ? 494 : 500) + w.start, flags = (uhd ? 498 : 504) + w.start;
      const uint8_t countBefore = w.buffer[size_t(count)], flagsBefore = w.buffer[size_t(flags)];
      std::vector<uint8_t> before = w.buffer;
      // The count goes into the upper half of its byte: 19 mod 16 = 3, so 0x04 becomes 0x34. The
      // flags gain 0x0E, whatever was set before.
      update_enc_id_pack(w.buffer.data(), 1, 19, 1, 1, picture, ps);
      EXPECT_EQ(w.buffer[size_t(count)], countBefore | (3 << 4)) << "19 increases, mod 16";
      EXPECT_EQ(w.buffer[size_t(flags)], flagsBefore | 0x0E);
      // Takes over the two changed bytes into the old copy, so comparing the whole buffers shows
      // any other byte that was written.
      before[size_t(count)] = w.buffer[size_t(count)];
      before[size_t(flags)] = w.buffer[size_t(flags)];
      EXPECT_EQ(before, w.buffer) << "only the two pack bytes change";
      update_enc_id_pack(w.buffer.data(), 0, 0, 0, 0, picture, ps);
      EXPECT_EQ(w.buffer[size_t(flags)], flagsBefore | 0x0E) << "an OR, never a clear";
    }
    Written w = Write(*c.frame, 0, 0);
    // A fresh area, because the bits set above would stay. With the last two switches off only
    // 0x04 joins the parameter-set flag, and a count of 1 turns 0x04 into 0x14.
    update_enc_id_pack(w.buffer.data(), 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(w.buffer[size_t(512 + (uhd ? 498 : 504))], 0x08 | 0x04);
    EXPECT_EQ(w.buffer[size_t(512 + (uhd ? 494 : 500))], 0x14);
  }
}

}  // namespace
