// Assembles header metadata byte by byte for the tests, without the library's
// set classes: value encodings, KLV items with 4-byte BER lengths, local sets
// of 2-byte tags and lengths, batches and arrays, fill items, and a primer
// that hands out the tags in the order the labels are first used.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace MXF::Testing {

using Bytes = std::vector<uint8_t>;

// Values as they are stored in the file (big-endian).
Bytes be(uint64_t value, int bytes);
Bytes ul(const char* dotted);          // "06.0e.2b.34...." to 16 bytes
Bytes utf16(const std::string& text);  // one 16-bit unit per byte, no terminator
Bytes rational(int32_t numerator, int32_t denominator);
Bytes versionType(uint8_t major, uint8_t minor);
Bytes productVersion(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build, uint16_t release);
// Year, month, day, hour, minute, second and the milliseconds divided by 4.
Bytes timeStamp(int year, int month, int day, int hour, int minute, int second, int quarterMillis);
// A batch or an array: element count, element size (that of the first
// element, 0 when empty), the elements.
Bytes batch(const std::vector<Bytes>& elements);
Bytes join(std::initializer_list<Bytes> parts);

Bytes ber4(uint64_t length);  // 0x83 and three bytes
// Key, 4-byte BER length, value.
Bytes klv(const Bytes& key, const Bytes& value);
// A KLV fill item of `total` bytes (at least 20) with version byte 01.
Bytes fillItem(uint64_t total);
// Fill after a region of `size` bytes on a grid of `kag` bytes: none below a
// grid of 2, else at least one empty fill item up to the next multiple.
uint64_t kagFill(uint64_t size, uint32_t kag);

// A header partition pack (closed and complete, version 1.2, this and the
// previous partition at 0, no body offset, Index SID 2) with one essence
// container label.
struct HeaderPackFields {
  uint32_t kag;
  uint64_t footer, headerBytes, indexBytes;
  uint32_t bodySID;
  Bytes pattern, container;
};
Bytes headerPartitionPack(const HeaderPackFields& fields);

// A local item: its label and static tag (0 when it has none).
struct LocalItem {
  Bytes label;
  uint16_t tag;
};

// The primer of one file: each label gets its static tag, or the next
// dynamic tag from 0x8000, when it is first used. Labels that differ only in
// byte 7 (the registry version) are one label; the first use's bytes stay.
class PrimerModel {
 public:
  uint16_t use(const LocalItem& item);
  // The primer pack item: key, BER, count, 18, then tag and label by tag.
  Bytes pack() const;

 private:
  struct Entry {
    uint16_t tag;
    Bytes label;
  };
  std::vector<Entry> entries_;
  uint16_t nextDynamic_ = 0x8000;
};

// A local set: its key and items in order, the Instance UID first. Setting an
// item that is present replaces its value in place; a new one is appended.
class LocalSet {
 public:
  LocalSet(PrimerModel& primer, Bytes key, Bytes instanceUID);
  LocalSet& set(const LocalItem& item, Bytes value);
  // Appends an element to a batch or array item (made empty when absent).
  LocalSet& push(const LocalItem& item, Bytes element);
  const Bytes& uid() const { return uid_; }
  Bytes bytes() const;

 private:
  struct Member {
    LocalItem item;
    uint16_t tag;
    Bytes value;
    bool isList = false;
    std::vector<Bytes> elements;
  };
  Member& member(const LocalItem& item);
  PrimerModel* primer_;
  Bytes key_, uid_;
  std::vector<Member> members_;
};

// Labels compared without byte 7.
bool sameLabel(const Bytes& a, const Bytes& b);

}  // namespace MXF::Testing
