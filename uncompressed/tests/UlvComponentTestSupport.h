// Test helpers of the uncompressed codec's components: both registered with
// the component manager under both codec types, and the host's side of a
// compression and a decompression.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/halvern/Halvern.h"
#include "platform/servel/Servel.h"
#include "uncompressed/component/UlvComponentResources.h"
#include "uncompressed/component/v210decode.h"
#include "uncompressed/component/v210encode.h"

namespace ulvtest {

// Plays the host for the codec's two components. The fixture registers their dispatch entries
// before a test and hands out instances, which it remembers and closes itself in TearDown.
// Compression and Decompression own the structures that a host would fill in, and pass their
// addresses through the component manager's selector calls. Both fill their output buffers with a
// known byte first, so that a test can tell written bytes from untouched ones.
constexpr OSType kV210 = SVFourCC("v210");
constexpr OSType k2vuy = SVFourCC("2vuy");

class ComponentsTest : public testing::Test {
 protected:
  void SetUp() override {
    SVResetForTesting();
    HVRegisterBaseImageDecompressor();
    const auto resources = UlvMakeComponentResources();
    for (OSType codec : {kV210, k2vuy}) {
      SVRegisterComponent({kHVCompressorComponentType, codec, SVFourCC("vrnl"), 0, 0},
                          v210encodeComponentDispatch, resources);
      SVRegisterComponent({kHVDecompressorComponentType, codec, SVFourCC("vrnl"), 0, 0},
                          v210decodeComponentDispatch, resources);
    }
  }
  void TearDown() override {
    // Closing comes before the counts, which must both be zero. A test must not close an instance
    // from openComponent itself, or it would be closed twice.
    for (SVComponentInstance i : open_) SVCloseComponent(i);
    EXPECT_EQ(SVCountOpenInstances(), 0);
    EXPECT_EQ(SVCountLiveHandles(), 0);
    SVResetForTesting();
  }

  SVComponentInstance openComponent(OSType type, OSType codec) {
    SVComponentInstance i = nullptr;
    // ASSERT_EQ needs a function returning void, so a failed open is recorded here and the caller
    // gets the null instance.
    EXPECT_EQ(SVOpenADefaultComponent(type, codec, &i), kSVNoErr);
    if (i != nullptr) open_.push_back(i);
    return i;
  }
  SVComponentInstance compressor(OSType codec) { return openComponent(kHVCompressorComponentType, codec); }
  SVComponentInstance decompressor(OSType codec) {
    return openComponent(kHVDecompressorComponentType, codec);
  }
  // The cast is unchecked: the instance must come from decompressor(), not compressor().
  static v210decode* decoderOf(SVComponentInstance i) {
    return static_cast<v210decode*>(SVGetComponentInstanceStorage(i));
  }
  static v210encode* encoderOf(SVComponentInstance i) {
    return static_cast<v210encode*>(SVGetComponentInstanceStorage(i));
  }

 private:
  std::vector<SVComponentInstance> open_;
};

// A host's compression of one frame: preCompress once, then bandCompress.
struct Compression {
  HVImageDescription desc;
  HVPixMap source;
  HVCodecCapabilities caps;
  // Holds pointers to desc, source and caps of the same object, so a copied Compression would
  // still pass the first one's members to the codec.
  HVCompressParams params;
  std::vector<uint8_t> data;

  Compression(OSType codec, OSType format, const uint8_t* pixels, int32_t rowBytes, int32_t w, int32_t h) {
    desc.cType = codec;
    desc.width = int16_t(w);
    desc.height = int16_t(h);
    source.baseAddr = const_cast<uint8_t*>(pixels);
    source.rowBytes = rowBytes;
    source.bounds = {0, 0, int16_t(h), int16_t(w)};
    source.pixelFormat = format;
    // With -1 the RGB routines run with exponent 1.0, that is without gamma conversion.
    source.gammaLevel = -1;
    params.imageDescription = &desc;
    params.sourcePixMap = &source;
    params.capabilities = &caps;
  }
  int32_t preCompress(SVComponentInstance c) {
    return SVCallComponentSelector(c, kHVImageCodecPreCompressSelect, &params);
  }
  int32_t bandCompress(SVComponentInstance c, int32_t bufferSize) {
    // Refills the whole buffer on every call, so a second band replaces the first one's output.
    // The pointer is set again because assign may reallocate.
    data.assign(size_t(bufferSize), 0xEE);
    params.data = data.data();
    params.bufferSize = bufferSize;
    return SVCallComponentSelector(c, kHVImageCodecBandCompressSelect, &params);
  }
};

// A host's decompression through the base decompressor: preDecompress and
// bandDecompress into a destination of rowBytes, with guard bytes after it.
struct Decompression {
  HVImageDescription desc;
  HVPixMap destination;
  HVCodecCapabilities caps;
  HVDecompressParams params;
  SVHandle offered = nullptr;
  std::vector<uint8_t> pixels;
  size_t bytes = 0;

  Decompression(OSType codec, int32_t w, int32_t h, const std::vector<uint8_t>& frame, OSType format,
                int32_t dw, int32_t dh, int32_t rowBytes) {
    desc.cType = codec;
    desc.width = int16_t(w);
    desc.height = int16_t(h);
    desc.dataSize = int32_t(frame.size());
    bytes = size_t(rowBytes) * size_t(dh);
    // Six rows of 200 bytes give 1200 bytes of picture and guards at 1200 to 1263. Padding within
    // a row is not guarded.
    pixels.assign(bytes + 64, 0xA5);
    destination.baseAddr = pixels.data();
    destination.rowBytes = rowBytes;
    destination.bounds = {0, 0, int16_t(dh), int16_t(dw)};
    destination.pixelFormat = format;
    params.imageDescription = &desc;
    // Points into the caller's vector, which must outlive run() and keep its size.
    params.data = frame.data();
    params.bufferSize = int32_t(frame.size());
    params.destinationPixMap = &destination;
    params.destinationRect = destination.bounds;
    params.accuracy = 1024;
    params.capabilities = &caps;
    params.wantedDestinationPixelTypes = &offered;
  }
  int32_t run(SVComponentInstance d) {
    const int32_t status = SVCallComponentSelector(d, kHVImageCodecPreDecompressSelect, &params);
    if (status != kSVNoErr) return status;
    return SVCallComponentSelector(d, kHVImageCodecBandDecompressSelect, &params);
  }
  bool guardsIntact() const {
    for (size_t i = bytes; i < pixels.size(); ++i)
      if (pixels[i] != 0xA5) return false;
    return true;
  }
};

}  // namespace ulvtest
