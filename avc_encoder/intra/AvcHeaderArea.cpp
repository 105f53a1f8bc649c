#include "avc_encoder/intra/AvcHeaderArea.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint8_t kUuid[16] = {0xF7, 0x49, 0x3E, 0xB3, 0xD4, 0x00, 0x47, 0x96,
                               0x86, 0x86, 0xC9, 0x70, 0x7B, 0x64, 0x37, 0x2A};

// The identification block's fields at their offsets in the normal layout; the
// 2160-line layout drops bytes 0..5, so every field stands 6 bytes earlier.
constexpr int kPackCount = 500;
constexpr int kPackFlags = 504;
constexpr int kUhdShift = 6;

uint8_t* AreaStart(uint8_t* output, uint64_t pictureNumber, int parameterSets) {
  return output + ((pictureNumber == 0 || parameterSets == 1) ? 512 : 0);
}

// A 2160-line block starts with the SEI NAL header right after its start code.
bool UhdLayout(const uint8_t* block) { return block[4] == 0x06; }

}  // namespace

int avciHeaderAreaBytes(uint32_t height) { return height == 720 ? 5120 : 9216; }

int output_aud_and_sei(const avciFrameContext* frame, uint8_t* output, uint8_t countNibble,
                       const uint8_t timecode1[4], const uint8_t timecode2[4], uint64_t pictureNumber,
                       int parameterSets) {
  uint8_t* B = AreaStart(output, pictureNumber, parameterSets);
  const bool inFront = B != output;
  const bool uhd = frame->uhd != 0;
  const int areaBytes = avciHeaderAreaBytes(frame->height);

  // Identification block: 0xFF filler with the fields at normal-layout offsets
  // (at - 6 for the 2160-line layout).
  std::memset(B, 0xFF, 512);
  const int shift = uhd ? kUhdShift : 0;
  auto put = [&](int at, std::initializer_list<uint8_t> bytes) {
    int i = at - shift;
    for (uint8_t b : bytes) B[i++] = b;
  };
  if (!uhd) {
    put(0, {0x00, 0x00, 0x00, 0x01});
    if (inFront)
      put(4, {0x0C, 0x80});  // empty filler data: the parameter-set block carries the delimiter
    else
      put(4, {0x09, 0x10});  // access unit delimiter, primary_pic_type 0
  }
  put(6, {0x00, 0x00, 0x00, 0x01, 0x06, 0x05});
  put(12, {0xFF, uint8_t(uhd ? 0xF8 : 0xF2)});  // payloadSize 503 or 497: the payload ends at byte 510
  std::memcpy(B + 14 - shift, kUuid, 16);
  put(30, {'U', 'M', 'I', 'D', 0x13});
  put(36, {timecode1[0], timecode1[1]});
  put(39, {timecode1[2], timecode1[3]});
  put(42, {0x14});
  put(44, {0x00, 0x00});
  put(47, {0x00, 0x00});
  put(50, {0x60});
  put(55, {frame->rateCode, 0x10});
  put(58, {0x63});
  put(60, {timecode2[0], timecode2[1]});
  put(63, {timecode2[2], timecode2[3]});
  put(498, {0xEF});
  put(kPackCount, {0x04, 0x02});
  put(503, {frame->idBytes[pictureNumber % 3], uint8_t((countNibble << 4) | (inFront ? 8 : 0))});
  B[511] = 0x80;

  // Ancillary block: a second SEI of user data that only reserves room.
  uint8_t* A = B + 512;
  const bool short720 = frame->height == 720;
  const int ancillaryBytes = areaBytes - 512;
  std::memset(A, 0xFF, size_t(ancillaryBytes));
  const uint8_t head[6] = {0x00, 0x00, 0x00, 0x01, 0x06, 0x05};
  std::memcpy(A, head, sizeof head);
  const int sizeBytes = short720 ? 11 : 22;   // 0xFF bytes of payloadSize before its last byte
  A[6 + sizeBytes] = short720 ? 0x5F : 0xAA;  // 2900 or 5780
  const int payload = 6 + sizeBytes + 1;
  const int payloadBytes = short720 ? 2900 : 5780;
  std::memcpy(A + payload, kUuid, 16);
  const uint8_t vanc[4] = {'V', 'A', 'N', 'C'};
  std::memcpy(A + payload + 16, vanc, 4);
  const int trailing = payload + payloadBytes;
  A[trailing] = 0x80;
  std::memset(A + trailing + 1, 0, size_t(ancillaryBytes - trailing - 1));
  return areaBytes;
}

void update_enc_id_pack(uint8_t* output, int pass1Ran, uint32_t qpIncreases, int lowerQp, int qpLimit,
                        uint64_t pictureNumber, int parameterSets) {
  uint8_t* B = AreaStart(output, pictureNumber, parameterSets);
  const int shift = UhdLayout(B) ? kUhdShift : 0;
  B[kPackCount - shift] |= uint8_t((qpIncreases % 16) << 4);
  B[kPackFlags - shift] |= uint8_t(((lowerQp & 1) << 3) | ((pass1Ran & 1) << 2) | ((qpLimit & 1) << 1));
}
