// Builds sample MXF structures through the library's own writer, for the tests
// and the fuzz seed corpus.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"

namespace MXF {
namespace Testing {

// Replaces the clock with a fixed time and the random source with a counter
// for the lifetime of the object, so that two runs write the same bytes.
class FixedEnvironment {
 public:
  explicit FixedEnvironment(int64_t micros = 1700000000123456ll, uint8_t seed = 1);
  ~FixedEnvironment();
  FixedEnvironment(const FixedEnvironment&) = delete;
  FixedEnvironment& operator=(const FixedEnvironment&) = delete;
};

// A header partition holding a preface, one identification, the content
// storage, essence container data, a material package and a file package
// with timecode, picture and sound tracks and their descriptors.
struct SampleHeader {
  std::unique_ptr<MXPrimerPack> primer;
  std::unique_ptr<MXPartitionHeader> partition;
};
SampleHeader buildSampleHeader(uint32_t kagSize = 512);

// Reads consecutive KLV items from the bytes, with one reading owner whose
// primer the file's primer pack replaces, and writes each item back. Throws
// ZW::ZWError when an item is refused.
std::vector<uint8_t> rewriteItems(const std::vector<uint8_t>& bytes);

// The bytes an object writes.
std::vector<uint8_t> writeToBytes(const MXObject& object);

}  // namespace Testing
}  // namespace MXF
