// PNG snapshots through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes 8-bit RGB rows; false (with a reason) on failure.
bool MediaWritePng(const std::string& path, const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
                   std::string* error);
