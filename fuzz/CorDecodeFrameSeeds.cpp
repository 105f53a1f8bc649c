// Writes the seed corpus of the Corlen decoder fuzz target: small frames of
// every field mode, chroma format and header layout, with several destinations.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CorDecodeFrameFuzzer.h"
#include "corlen/core/CorEncoder.h"
#include "corlen/testing/CorTestFrameWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int index = 0;
  std::mt19937 rng(1);
  for (int32_t fieldMode : {0, 1, 2}) {
    for (int32_t chroma : {2, 3}) {
      for (bool second : {false, true}) {
        CorTestFrameSpec spec;
        spec.width = 40 + 8 * index % 48;
        spec.height = 24 + 4 * index % 40;
        spec.fieldMode = fieldMode;
        spec.chromaFormat = chroma;
        spec.secondLayout = second;
        spec.hasLumaMatrix = !second && (index & 1);
        for (auto& w : spec.lumaMatrix) w = uint8_t(4 + rng() % 20);
        spec.coefficients = [&rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
          for (int k = 0; k < 64; ++k) c[k] = (rng() % 4 == 0) ? int16_t(int(rng() % 201) - 100) : 0;
        };
        const auto frame = CorBuildTestFrame(spec);
        for (uint8_t mode : {uint8_t(1), uint8_t(2), uint8_t(6), uint8_t(9), uint8_t(11)}) {
          const CorFuzzPrefix prefix{uint8_t(index % 3), mode, uint8_t(rng()), uint8_t(index)};
          std::ofstream out(dir + "/seed-" + std::to_string(index) + "-" + std::to_string(mode),
                            std::ios::binary);
          out.write(reinterpret_cast<const char*>(&prefix), sizeof(prefix));
          out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        }
        ++index;
      }
    }
  }
  // Frames of the encoder with alpha, for the alpha decoders behind the frame
  // decoder: 8-bit and 16-bit alpha, decoded into y408.
  for (uint32_t source : {kCorPixelY408, kCorPixelY416}) {
    const int32_t width = 40, height = 24;
    const int32_t bpp = source == kCorPixelY408 ? 4 : 8;
    std::vector<uint8_t> pixels(size_t(width * height * bpp));
    for (auto& b : pixels) b = uint8_t(rng() % 3 ? 0xFF : rng());
    CorSourceImage image;
    image.baseAddress = pixels.data();
    image.bytesPerRow = width * bpp;
    image.pixelFormat = source;
    image.width = width;
    image.height = height;
    CorEncodeParams params;
    CorProfileQuantParams(kCorProfile4444, &params.quantIndex, &params.matrixIndex);
    params.maxFrameBytes = CorMaxFrameSize(kCorProfile4444, width * height, source);
    params.targetFrameBytes = params.maxFrameBytes / 9 * 8;
    params.chromaFormat = 2;
    params.preserveAlpha = 1;
    std::vector<uint8_t> frame(size_t(params.maxFrameBytes) * 2);
    int32_t size = 0;
    CorEncoder encoder(1);
    if (encoder.encodeFrame(&image, &params, frame.data(), int32_t(frame.size()), &size, nullptr) != 0) return 1;
    const CorFuzzPrefix prefix{1, 1, 0, 0};  // into y408, full size
    std::ofstream out(dir + "/seed-alpha-" + std::to_string(source), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&prefix), sizeof(prefix));
    out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(size));
  }
  return 0;
}
