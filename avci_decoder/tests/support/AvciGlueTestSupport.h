// Streams of the AVC-Intra class rasters from the test-side writers, the
// platform objects that carry them to the plug-in and the component, and the
// 'v216' picture the writer's planes give.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "avci_decoder/testing/AvciTestStreamWriter.h"
#include "platform/codexa/Codexa.h"

namespace avci::testing {

// A class raster: coded size, scan, chroma format and entropy coder.
struct ClassRaster {
  int width, height;
  bool interlaced;
  int chroma;
  bool cabac;
  bool fieldPictures = false;
  int bitDepth = 10;
  int deblockingIdc = 1;  // 1: the loop filter off, as the classes code
  bool mbaff = true;      // mb_adaptive_frame_field_flag of an interlaced raster's sequence
};

// The rasters of the classes (Class 50 4:2:0 CABAC, Class 100 and 200 4:2:2
// CAVLC, progressive and interlaced).
inline const std::vector<ClassRaster>& ClassRasters() {
  static const std::vector<ClassRaster> rasters = {
      {960, 720, false, 1, true},   {1440, 1080, false, 1, true},  {1440, 1080, true, 1, true},
      {1280, 720, false, 2, false}, {1920, 1080, false, 2, false}, {1920, 1080, true, 2, false},
  };
  return rasters;
}

// A picture of the raster with in-band parameter sets, a few slices, quick to
// make (small levels); built once per raster and seed.
inline const TestPicture& ClassPicture(const ClassRaster& r, uint32_t seed = 1) {
  static std::map<std::tuple<int, int, bool, int, bool, bool, int, int, bool, uint32_t>, TestPicture> made;
  const auto key = std::make_tuple(r.width, r.height, r.interlaced, r.chroma, r.cabac, r.fieldPictures,
                                   r.bitDepth, r.deblockingIdc, r.mbaff, seed);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  TestStreamConfig c;
  c.widthMbs = r.width / 16;
  c.heightMapUnits = r.interlaced ? (r.height + 31) / 32 : (r.height + 15) / 16;
  c.chromaFormat = r.chroma;
  c.bitDepth = r.bitDepth;
  c.deblockingIdc = r.deblockingIdc;
  c.cabac = r.cabac;
  c.mbaff = r.interlaced && r.mbaff;
  c.interlacedFrames = r.interlaced;
  c.fieldPictures = r.fieldPictures;
  const int units = c.widthMbs * c.heightMapUnits;
  c.sliceStarts = {0, units / 3, 2 * units / 3};
  c.maxLevel = 6;
  c.largeLevelPercent = 0;
  c.seed = seed;
  return made.emplace(key, BuildTestPicture(c)).first->second;
}

// The writer's planes as 'v216' rows (4:2:2 pictures of the bit depth),
// `height` rows of width * 4 bytes.
inline std::vector<uint8_t> PlanesAsV216(const TestPicture& p, int width, int height, int bitDepth = 10) {
  std::vector<uint8_t> out(size_t(width) * 4 * size_t(height));
  const int shift = 16 - bitDepth;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      const uint16_t v[4] = {uint16_t(p.planes[1][size_t(y * p.chromaWidth + x / 2)] << shift),
                             uint16_t(p.planes[0][size_t(y * p.width + x)] << shift),
                             uint16_t(p.planes[2][size_t(y * p.chromaWidth + x / 2)] << shift),
                             uint16_t(p.planes[0][size_t(y * p.width + x + 1)] << shift)};
      std::memcpy(out.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, v, 8);
    }
  return out;
}

// A sample buffer of one access unit, in `pieces` extents of its block buffer.
inline QZSampleBufferRef MakeSample(const std::vector<uint8_t>& bytes, int pieces = 1, int64_t samples = 1) {
  QZBlockBufferRef block = nullptr;
  QZBlockBufferCreateEmpty(nullptr, 0, 0, &block);
  const size_t step = (bytes.size() + size_t(pieces) - 1) / size_t(pieces);
  for (size_t at = 0; at < bytes.size(); at += step)
    QZBlockBufferAppendBytes(block, bytes.data() + at, std::min(step, bytes.size() - at));
  const size_t sizes[2] = {bytes.size(), bytes.size()};
  QZSampleBufferRef sample = nullptr;
  QZSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, samples, 0, nullptr, samples, sizes,
                       &sample);
  BFRelease(block);
  return sample;
}

// A format description of a codec type and size; fieldCount 2 adds the field
// count extension, with `detail` when given.
inline QZVideoFormatDescriptionRef MakeDescription(uint32_t type, int32_t width, int32_t height,
                                                   int32_t fieldCount = 0, BFStringRef detail = nullptr) {
  BFMutableDictionaryRef extensions = BFDictionaryCreateMutable(nullptr, 0);
  if (fieldCount) BFDictionarySetSInt32(extensions, kPWImageBufferFieldCountKey, fieldCount);
  if (detail) BFDictionarySetValue(extensions, kPWImageBufferFieldDetailKey, detail);
  QZVideoFormatDescriptionRef d = nullptr;
  QZVideoFormatDescriptionCreate(nullptr, type, width, height, extensions, &d);
  BFRelease(extensions);
  return d;
}

// Destination attributes a host asks for: a width and a pixel format (0: none)
// or a list of them.
inline BFDictionaryRef MakeDestinationRequest(int32_t width, const std::vector<uint32_t>& formats,
                                              bool asList = false) {
  BFMutableDictionaryRef d = BFDictionaryCreateMutable(nullptr, 0);
  if (width) BFDictionarySetSInt32(d, kPWPixelBufferWidthKey, width);
  if (asList) {
    std::vector<BFTypeRef> numbers;
    for (uint32_t f : formats) numbers.push_back(BFNumberCreateSInt32(nullptr, int32_t(f)));
    BFArrayRef list = BFArrayCreate(nullptr, numbers.data(), BFIndex(numbers.size()));
    BFDictionarySetValue(d, kPWPixelBufferPixelFormatTypeKey, list);
    BFRelease(list);
    for (BFTypeRef n : numbers) BFRelease(n);
  } else if (!formats.empty() && formats[0]) {
    BFDictionarySetSInt32(d, kPWPixelBufferPixelFormatTypeKey, int32_t(formats[0]));
  }
  return d;
}

// Tight rows of a pixel buffer.
inline std::vector<uint8_t> BufferRows(PWPixelBufferRef buffer, int64_t rowBytes) {
  PWPixelBufferLockBaseAddress(buffer, 0);
  const int32_t height = PWPixelBufferGetHeight(buffer);
  std::vector<uint8_t> out(size_t(rowBytes) * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(rowBytes),
                PWPixelBufferGetBaseAddress(buffer) + y * PWPixelBufferGetBytesPerRow(buffer),
                size_t(rowBytes));
  PWPixelBufferUnlockBaseAddress(buffer, 0);
  return out;
}

}  // namespace avci::testing
