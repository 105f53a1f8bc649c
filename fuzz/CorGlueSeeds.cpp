// Writes the seed corpora of the Corlen plug-in and component fuzz targets:
// frames from the test frame writer (every field mode and chroma format) with
// prefixes asking for each kind of destination, and source pictures of the
// test pattern sizes with prefixes for each source format. Usage:
// seed_cor_glue decode|encode FOLDER.
#include <cstdio>
#include <string>
#include <vector>

#include "CorGlueFuzzer.h"
#include "corlen/testing/CorTestFrameWriter.h"

namespace {

bool Write(const std::string& path, const CorGluePrefix& prefix, const std::vector<uint8_t>& body) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(&prefix, sizeof prefix, 1, file) == 1 &&
            (body.empty() || std::fwrite(body.data(), 1, body.size(), file) == body.size());
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string kind = argv[1], folder = argv[2];
  int index = 0;
  if (kind == "decode") {
    for (int32_t fieldMode : {0, 1, 2}) {
      for (int32_t chroma : {2, 3}) {
        CorTestFrameRecipe recipe;
        recipe.width = 40 + 24 * index % 72;  // widths off the macroblock grid too
        recipe.height = 24 + 8 * index % 40;
        recipe.fieldMode = fieldMode;
        recipe.chromaFormat = chroma;
        recipe.coefficients = [](int32_t p, int32_t x, int32_t y, int32_t b, int16_t* c) {
          c[0] = int16_t(((x * 7 + y * 3 + b + p) % 60 - 30) * 32 + 8);
          c[1] = int16_t((x + b) % 5 - 2);
        };
        const std::vector<uint8_t> frame = CorBuildTestFrame(recipe);
        for (uint8_t ask : {0, 2, 6, 8}) {
          CorGluePrefix p{};
          p.codec = uint8_t(chroma == 3 ? 4 : index % 4);
          p.format = uint8_t((index * 3 + ask) % 16);
          p.mode = ask;
          p.upscale = uint8_t(ask == 0 ? index % 3 : 0);
          p.accuracy = uint8_t(ask * 30);
          // Mostly the frame's own size; one seed a session of another.
          p.width = ask == 8 ? uint16_t(recipe.width + 16) : 0;
          p.pieces = uint8_t(index);
          if (!Write(folder + "/seed-" + std::to_string(index) + "-" + std::to_string(ask), p, frame))
            return 1;
        }
        ++index;
      }
    }
    return 0;
  }
  // Source pictures: ramps in every source format, at sizes with partial
  // macroblocks, both field orders.
  for (uint8_t format = 0; format < 16; ++format) {
    CorGluePrefix p{};
    p.codec = uint8_t(format % 6);
    p.format = format;
    p.width = uint16_t(24 + 8 * format);
    p.height = uint16_t(16 + 6 * format);
    p.mode = uint8_t(format % 3);
    p.upscale = uint8_t(format & 3);
    p.accuracy = uint8_t(255 - 10 * format);
    std::vector<uint8_t> pixels(512);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * (format + 1) + (i >> 4));
    if (!Write(folder + "/seed-" + std::to_string(format), p, pixels)) return 1;
  }
  return 0;
}
