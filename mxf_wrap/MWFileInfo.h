// What `mediahost mxf-info` prints: a KLV walk over an MXF file that lists
// its partitions, the random index pack, the primer, packages, tracks,
// descriptors and index segments, like an analyser. Damaged files end the
// walk with a WrapError naming the byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mxf_wrap/MWInput.h"

namespace MXWrap {

// One line per structure found, in file order. Throws WrapError.
std::vector<std::string> describeMXF(const uint8_t* data, size_t size);

}  // namespace MXWrap
