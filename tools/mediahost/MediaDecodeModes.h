// The decode modes mediahost can ask for, the output size each gives, and the
// paths that offer them: the decoder plug-in (by its field mode and reduced
// resolution properties), the decompressor component (by the destination
// rectangle, the accuracy and a single field) and the decoder core itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class MediaDecodePath { kPlugin, kComponent, kCore };

// "plugin", "component" or "core".
const char* MediaDecodePathName(MediaDecodePath path);

// Decode modes 1 to 11: what each gives, in words ("half size").
const char* MediaDecodeModeName(int32_t mode);
// The output size of a mode for the coded size (divisions truncate).
void MediaDecodeModeSize(int32_t mode, int32_t codedWidth, int32_t codedHeight, int32_t* width,
                         int32_t* height);
// The modes a path offers, ascending.
const std::vector<int32_t>& MediaDecodeModesOf(MediaDecodePath path);
bool MediaDecodePathOffers(MediaDecodePath path, int32_t mode);
