// A KLV walk over a written MXF file for the tests: the items in order, the
// partition packs, and the random index pack's entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MXF::Testing {

struct WalkItem {
  uint64_t offset, size;
  const uint8_t* key;
};

struct FileWalk {
  std::vector<WalkItem> items;
  std::vector<uint64_t> partitions;                // pack offsets
  std::vector<std::pair<uint32_t, uint64_t>> rip;  // body SID, offset
  uint64_t covered = 0;                            // bytes the items tile from the start
};

FileWalk walkFile(const std::vector<uint8_t>& file);

// What is wrong with a walked file's structure, one line per problem; empty
// for a sound file: the items tile the file and end with a random index pack
// that lists every partition pack; the last pack is a footer whose Footer
// Partition is its own offset, and every other pack announces it or 0; each
// pack's Header and Index Byte Counts lead from behind the pack (and its
// fill) to the primer pack, to an index segment of Index SID 2 and past the
// index, all on item boundaries.
std::vector<std::string> structureProblems(const std::vector<uint8_t>& file, const FileWalk& walk);

bool keyStartsWith(const uint8_t* key, std::initializer_list<int> head);
bool isPartitionPackKey(const uint8_t* key);
bool isRandomIndexPackKey(const uint8_t* key);
bool isEssenceKey(const uint8_t* key);
bool isPictureElementKey(const uint8_t* key);
bool isSystemItemKey(const uint8_t* key);

}  // namespace MXF::Testing
