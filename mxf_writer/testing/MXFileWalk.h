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
// index, all on item boundaries. An OP-Atom file also passes the clip checks
// below, and every essence element's key names a track (essenceKeyProblems).
std::vector<std::string> structureProblems(const std::vector<uint8_t>& file, const FileWalk& walk);

// Essence elements whose key does not end with the Track Number of a track
// of the header metadata (the number a reader matches to find the essence).
std::vector<std::string> essenceKeyProblems(const std::vector<uint8_t>& file, const FileWalk& walk);

// Whether the header partition pack names an OP-Atom operational pattern.
bool isOPAtom(const std::vector<uint8_t>& file, const FileWalk& walk);

// The essence of an OP-Atom file as its index tables give it: the one
// essence element (the clip) and the file offset of each edit unit's first
// byte inside its value. Every partition's index segments must cut the value
// into whole edit units from its first byte to its last, all partitions alike;
// `problems` says where they do not.
struct ClipLayout {
  uint64_t elements = 0;  // essence elements in the file
  uint64_t valueOffset = 0, valueLength = 0;
  std::vector<uint64_t> units;
  std::vector<std::string> problems;
};
ClipLayout clipLayout(const std::vector<uint8_t>& file, const FileWalk& walk);

// Frames the file carries: edit units of the clip of an OP-Atom file,
// picture elements of any other.
uint64_t countFrames(const std::vector<uint8_t>& file, const FileWalk& walk);

bool keyStartsWith(const uint8_t* key, std::initializer_list<int> head);
bool isPartitionPackKey(const uint8_t* key);
bool isRandomIndexPackKey(const uint8_t* key);
bool isEssenceKey(const uint8_t* key);
bool isPictureElementKey(const uint8_t* key);
bool isSystemItemKey(const uint8_t* key);

}  // namespace MXF::Testing
