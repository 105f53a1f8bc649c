// PNG snapshots through libpng.
#pragma once

#include <cstdint>
#include <vector>

class MediaOutputFile;

// Writes 8-bit RGB rows as a PNG file into `out`; fails with one line that
// names the file and the cause.
void MediaWritePng(MediaOutputFile* out, const std::vector<uint8_t>& rgb, int32_t width, int32_t height);
