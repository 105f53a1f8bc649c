// A KLV walk over a written MXF file for the tests: the items in order, the
// partition packs, and the random index pack's entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MXF::Testing {

struct WalkItem {
  std::uint64_t offset, size;
  const std::uint8_t* key;
};

struct FileWalk {
  std::vector<WalkItem> items;
  std::vector<std::uint64_t> partitions;                  // pack offsets
  std::vector<std::pair<std::uint32_t, std::uint64_t>> rip;  // body SID, offset
  std::uint64_t covered = 0;  // bytes the items tile from the start
};

FileWalk walkFile(const std::vector<std::uint8_t>& file);

bool keyStartsWith(const std::uint8_t* key, std::initializer_list<int> head);
bool isPartitionPackKey(const std::uint8_t* key);
bool isEssenceKey(const std::uint8_t* key);
bool isPictureElementKey(const std::uint8_t* key);
bool isSystemItemKey(const std::uint8_t* key);

}  // namespace MXF::Testing
