#include "mxf_wrap/testing/MWEssenceSamples.h"

#include <random>

namespace MXWrap::Testing {

namespace {

void put(std::vector<uint8_t>& v, std::initializer_list<int> bytes) {
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
}

// Payload bytes that never form a start code (no zero bytes).
void payload(std::vector<uint8_t>& v, size_t n, std::mt19937& rng) {
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(1 + rng() % 255));
}

void zeroTo(std::vector<uint8_t>& v, size_t size) {
  if (v.size() < size) v.resize(size, 0);
}

void le(std::vector<uint8_t>& v, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

SampleStream makeAVCIntraStream(int frames, size_t pictureBytes, bool parameterSets, bool everyPicture,
                                uint32_t seed) {
  std::mt19937 rng(seed);
  SampleStream s;
  for (int f = 0; f < frames; ++f) {
    const size_t start = s.bytes.size();
    std::vector<uint8_t> pic;
    if (parameterSets && (f == 0 || everyPicture)) {
      put(pic, {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67, 0x6e, 0x10, 0x20});
      payload(pic, 40, rng);
      zeroTo(pic, 256);
      put(pic, {0, 0, 0, 1, 0x68, 0xee, 0x31, 0x12, 0x11});
      zeroTo(pic, 512);
    }
    const size_t pictureStart = pic.size();
    put(pic, {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x06});
    payload(pic, 30, rng);
    put(pic, {0, 0, 0, 1, 0x0c});
    payload(pic, 20, rng);
    for (int slice = 0; slice < 3; ++slice) {
      put(pic, {0, 0, 0, 1, 0x65});
      payload(pic, pictureBytes / 8, rng);
    }
    zeroTo(pic, pictureStart + pictureBytes);
    s.bytes.insert(s.bytes.end(), pic.begin(), pic.end());
    s.frameOffsets.push_back(start);
    s.frameSizes.push_back(pic.size());
  }
  return s;
}

std::vector<MPEG2Picture> longGOPPattern(int frames, int gopLength) {
  // Coded order I B B P B B P ...: the I picture shows third, each P after the
  // two B pictures that follow it in coded order.
  std::vector<MPEG2Picture> v;
  for (int i = 0; i < frames; ++i) {
    const int k = i % gopLength;
    if (k == 0) {
      v.push_back({1, 2});
      continue;
    }
    const int group = (k - 1) / 3, pos = (k - 1) % 3;
    if (pos == 2)
      v.push_back({2, 3 * group + 5});
    else
      v.push_back({3, 3 * group + pos});
  }
  return v;
}

SampleStream makeMPEG2Stream(const std::vector<MPEG2Picture>& pictures, size_t sliceBytes, uint32_t seed) {
  std::mt19937 rng(seed);
  SampleStream s;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const MPEG2Picture& p = pictures[i];
    s.frameOffsets.push_back(s.bytes.size());
    if (p.codingType == 1) {
      // Sequence header: 1920x1080, aspect 16:9, 29.97, bit rate, vbv, then
      // a sequence extension; GOP header with closed_gop set.
      put(s.bytes, {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xff, 0xff, 0xe0, 0x18});
      put(s.bytes, {0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00});
      put(s.bytes, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40});
    }
    const int tr = p.temporalReference & 0x3ff;
    put(s.bytes, {0, 0, 1, 0x00, tr >> 2, ((tr & 3) << 6) | ((p.codingType & 7) << 3), 0xff, 0xf8});
    put(s.bytes, {0, 0, 1, 0xB5, 0x8f, 0xff, 0xf3, 0x41, 0x80});
    for (int slice = 1; slice <= 4; ++slice) {
      put(s.bytes, {0, 0, 1, slice});
      payload(s.bytes, sliceBytes, rng);
    }
    if (i + 1 == pictures.size()) put(s.bytes, {0, 0, 1, 0xB7});
    s.frameSizes.push_back(s.bytes.size() - s.frameOffsets.back());
  }
  return s;
}

SampleStream makeDIFFrames(int frames, size_t frameBytes, uint32_t seed) {
  std::mt19937 rng(seed);
  SampleStream s;
  for (int f = 0; f < frames; ++f) {
    s.frameOffsets.push_back(s.bytes.size());
    s.frameSizes.push_back(frameBytes);
    for (size_t block = 0; block < frameBytes / 80; ++block) {
      const size_t seq = block / 150;
      const size_t inSeq = block % 150;
      // Header block, two subcode blocks, three VAUX blocks, then audio and video.
      const int sct = inSeq == 0 ? 0 : inSeq < 3 ? 1 : inSeq < 6 ? 2 : (inSeq - 6) % 16 == 0 ? 3 : 4;
      put(s.bytes, {(sct << 5) | 0x1f, int((seq & 0xf) << 4) | 0x07, int(inSeq)});
      for (int i = 3; i < 80; ++i) s.bytes.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return s;
}

SampleStream makeRawFrames(int frames, size_t frameBytes) {
  SampleStream s;
  for (int f = 0; f < frames; ++f) {
    s.frameOffsets.push_back(s.bytes.size());
    s.frameSizes.push_back(frameBytes);
    for (size_t i = 0; i < frameBytes; ++i) s.bytes.push_back(static_cast<uint8_t>(i + 7 * f));
  }
  return s;
}

MediaStreamHeader makeStreamHeader(int32_t width, int32_t height, int32_t fieldMode, uint32_t rateNumerator,
                                   uint32_t rateDenominator) {
  MediaStreamHeader h;
  h.codecType = 0x6372636E;  // 'crcn'
  h.width = width;
  h.height = height;
  h.fieldMode = fieldMode;
  h.rateNumerator = rateNumerator;
  h.rateDenominator = rateDenominator;
  return h;
}

SampleStream makeCorlenStream(const MediaStreamHeader& header, const std::vector<uint32_t>& frameSizes,
                              uint32_t seed) {
  std::mt19937 rng(seed);
  SampleStream s;
  s.bytes = MediaStreamWriteHeader(header);
  std::vector<uint8_t> frame;
  for (uint32_t size : frameSizes) {
    frame.assign(size, 0);
    for (int i = 0; i < 4; ++i) {
      frame[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
      frame[4 + i] = static_cast<uint8_t>(0x636F7266u >> (24 - 8 * i));  // "corf"
    }
    for (size_t i = 8; i < size; ++i) frame[i] = static_cast<uint8_t>(rng());
    MediaStreamAppendFrame(&s.bytes, frame.data(), size);
    s.frameOffsets.push_back(s.bytes.size() - size);
    s.frameSizes.push_back(size);
  }
  return s;
}

void wavSample(const WavShape& shape, uint64_t f, uint32_t c, uint8_t* out) {
  const uint32_t v = static_cast<uint32_t>(f * 97 + c * 4099 + 11);
  for (uint32_t i = 0; i < shape.bits / 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> makeWav(const WavShape& shape) {
  const uint32_t align = shape.channels * (shape.bits / 8);
  const uint64_t dataBytes = shape.frames * align;
  std::vector<uint8_t> v;
  put(v, {'R', 'I', 'F', 'F'});
  le(v, 0, 4);  // patched below
  put(v, {'W', 'A', 'V', 'E'});
  if (shape.extraChunk) {
    put(v, {'L', 'I', 'S', 'T'});
    le(v, 5, 4);
    put(v, {'a', 'b', 'c', 'd', 'e', 0});  // odd size, padded
  }
  put(v, {'f', 'm', 't', ' '});
  le(v, shape.extensible ? 40 : 16, 4);
  le(v, shape.extensible ? 0xFFFE : 1, 2);
  le(v, shape.channels, 2);
  le(v, shape.rate, 4);
  le(v, uint64_t(shape.rate) * align, 4);
  le(v, align, 2);
  le(v, shape.bits, 2);
  if (shape.extensible) {
    le(v, 22, 2);
    le(v, shape.bits, 2);
    le(v, 0, 4);
    // KSDATAFORMAT_SUBTYPE_PCM
    put(v, {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71});
  }
  put(v, {'d', 'a', 't', 'a'});
  le(v, shape.unknownDataSize ? 0xFFFFFFFFu : dataBytes, 4);
  uint8_t sample[4];
  for (uint64_t f = 0; f < shape.frames; ++f)
    for (uint32_t c = 0; c < shape.channels; ++c) {
      wavSample(shape, f, c, sample);
      v.insert(v.end(), sample, sample + shape.bits / 8);
    }
  const uint32_t riffSize = static_cast<uint32_t>(v.size() - 8);
  for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  return v;
}

}  // namespace MXWrap::Testing
