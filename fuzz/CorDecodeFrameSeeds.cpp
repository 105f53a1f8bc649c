// Writes the seed corpus of the Corlen decoder fuzz target: small frames of
// every field mode, chroma format and header layout, with several destinations.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CorDecodeFrameFuzzer.h"
#include "corlen/encoder/CorEncoder.h"
#include "corlen/testing/CorTestFrameWriter.h"

// Fills an existing folder with seed inputs, each a 4-byte prefix followed by one coded frame. The
// first set of loops builds 12 synthetic frames from recipes and writes each under five decode
// modes, and the second encodes four small pictures with alpha and writes each for eight
// destination formats. One generator with a fixed seed feeds both parts in turn, so adding,
// removing or reordering a draw changes the random bytes of the seeds after it.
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
        CorTestFrameRecipe recipe;
        // The product is taken before the remainder, so widths run 40, 48 up to 80 and then start
        // over at index 6. The height has a longer cycle: index 11 gives 80 x 28.
        recipe.width = 40 + 8 * index % 48;
        recipe.height = 24 + 4 * index % 40;
        recipe.fieldMode = fieldMode;
        recipe.chromaFormat = chroma;
        recipe.secondLayout = second;
        recipe.hasLumaMatrix = !second && (index & 1);
        for (auto& w : recipe.lumaMatrix) w = uint8_t(4 + rng() % 20);
        // The generator is captured by reference so that each block continues the sequence. About
        // a quarter of the coefficients get a value from -100 to 100, and the cast to int comes
        // before the subtraction because the generator's results are unsigned.
        recipe.coefficients = [&rng](int32_t, int32_t, int32_t, int32_t, int16_t* c) {
          for (int k = 0; k < 64; ++k) c[k] = (rng() % 4 == 0) ? int16_t(int(rng() % 201) - 100) : 0;
        };
        const auto frame = CorBuildTestFrame(recipe);
        // These modes stay clear of 0 and 12, which the target refuses.
        for (uint8_t mode : {uint8_t(1), uint8_t(2), uint8_t(6), uint8_t(9), uint8_t(11)}) {
          // The formats rotate over the first three of the list, and index 7 cuts the frame into 8
          // pieces while index 8 is back to one.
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
  // Frames of the encoder with alpha, for the alpha decoders and the alpha
  // members of the store kernels behind the frame decoder: 8-bit and 16-bit
  // alpha, 4:2:2 and 4:4:4, decoded into every format that keeps alpha.
  for (uint32_t source : {kCorPixelY408, kCorPixelY416}) {
    for (int32_t chroma : {2, 3}) {
      const int32_t width = 40, height = 24;
      const int32_t bpp = source == kCorPixelY408 ? 4 : 8;
      std::vector<uint8_t> pixels(size_t(width * height * bpp));
      // About two thirds of the bytes are 0xFF and the rest random, so full and partial alpha
      // values both occur.
      for (auto& b : pixels) b = uint8_t(rng() % 3 ? 0xFF : rng());
      CorSourceImage image;
      image.baseAddress = pixels.data();
      image.bytesPerRow = width * bpp;
      image.pixelFormat = source;
      image.width = width;
      image.height = height;
      const std::vector<uint8_t> frame = CorEncodeTestFrame(image, chroma, true);
      // An empty frame means the encoder failed, and the tool stops with an error while the seeds
      // written so far stay in the folder.
      if (frame.empty()) return 1;
      for (uint32_t format : {kCorPixelY408, kCorPixelR408, kCorPixelV408, kCorPixelARGB, kCorPixelBGRA,
                              kCorPixelY416, kCorPixelB64a, kCorPixelR4fl}) {
        // The index lookup returns 0 for a format it doesn't find, so a format added to this loop
        // must also be in kCorFuzzFormats or its seed would silently ask for 2vuy.
        const CorFuzzPrefix prefix{CorFuzzFormatIndex(format), 1, 0, 0};  // full size
        std::ofstream out(dir + "/seed-alpha-" + std::to_string(source) + "-" + std::to_string(chroma) + "-" +
                              std::to_string(format),
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(&prefix), sizeof(prefix));
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
      }
    }
  }
  return 0;
}
