/*
 * Builds MXF structures as plain byte vectors, from single values up to whole KLV items. Local
 * sets register each label with a shared PrimerModel as items are added, and the primer hands back
 * the tag they write. The primer must therefore outlive the adding of items, and its pack is
 * complete only once every set has received its items, even though it precedes the sets in a file.
 */
#include "mxf_writer/testing/MXSetAssembler.h"

#include <algorithm>
#include <stdexcept>

namespace MXF::Testing {

namespace {

const LocalItem kInstanceUIDItem{ul("06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00"), 0x3C0A};

void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("not a hexadecimal digit");
}

}  // namespace

Bytes be(uint64_t value, int bytes) {
  Bytes out(static_cast<size_t>(bytes), 0);
  // Fills from the last byte backwards and drops high bytes that do not fit: 0x1234 gives 00 12 34
  // in three bytes and 34 in one.
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[size_t(i)] = uint8_t(value);
  return out;
}

Bytes ul(const char* dotted) {
  Bytes out;
  for (const char* p = dotted; *p;) {
    // An odd digit count makes p[1] a dot or the terminator, which hexDigit rejects, so p never
    // steps past the end of the string.
    out.push_back(uint8_t(hexDigit(p[0]) << 4 | hexDigit(p[1])));
    p += 2;
    if (*p == '.') ++p;
  }
  if (out.size() != 16) throw std::invalid_argument("a label has 16 bytes");
  return out;
}

Bytes utf16(const std::string& text) {
  Bytes out;
  for (unsigned char c : text) {
    out.push_back(0);
    out.push_back(c);
  }
  return out;
}

Bytes rational(int32_t numerator, int32_t denominator) {
  return join({be(uint32_t(numerator), 4), be(uint32_t(denominator), 4)});
}

Bytes versionType(uint8_t major, uint8_t minor) { return {major, minor}; }

Bytes productVersion(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build, uint16_t release) {
  return join({be(major, 2), be(minor, 2), be(patch, 2), be(build, 2), be(release, 2)});
}

Bytes timeStamp(int year, int month, int day, int hour, int minute, int second, int quarterMillis) {
  return join({be(uint16_t(year), 2), Bytes{uint8_t(month), uint8_t(day), uint8_t(hour), uint8_t(minute),
                                            uint8_t(second), uint8_t(quarterMillis)}});
}

Bytes batch(const std::vector<Bytes>& elements) {
  // Only the first element's size is recorded, so all elements must have the same size. Two labels
  // give 00000002 00000010 and then 32 bytes.
  Bytes out = join({be(elements.size(), 4), be(elements.empty() ? 0 : elements.front().size(), 4)});
  for (const Bytes& e : elements) append(out, e);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

Bytes ber4(uint64_t length) {
  // Three bytes hold lengths below 2^24; be would silently cut a larger one. A length of 300
  // becomes 83 00 01 2c.
  if (length >= (1u << 24)) throw std::invalid_argument("too long for a 4-byte BER");
  return join({Bytes{0x83}, be(length, 3)});
}

Bytes klv(const Bytes& key, const Bytes& value) { return join({key, ber4(value.size()), value}); }

Bytes fillItem(uint64_t total) {
  if (total < 20) throw std::invalid_argument("a fill item has at least 20 bytes");
  return klv(ul("06.0e.2b.34.01.01.01.01.03.01.02.10.01.00.00.00"), Bytes(total - 20, 0));
}

uint64_t kagFill(uint64_t size, uint32_t kag) {
  if (kag < 2) return 0;
  // Counts the 20 bytes of key and length first, as a smaller gap cannot hold a fill item. On a
  // grid of 512, size 1000 gets 24 bytes (to 1024), but 1010 gets 526 (to 1536), and 512 gets
  // another full 512.
  const uint64_t r = (size + 20) % kag;
  return r == 0 ? 20 : kag + 20 - r;
}

Bytes headerPartitionPack(const HeaderPackFields& p) {
  return klv(
      ul("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00"),
      join({be(1, 2), be(2, 2), be(p.kag, 4), be(0, 8), be(0, 8), be(p.footer, 8), be(p.headerBytes, 8),
            be(p.indexBytes, 8), be(2, 4), be(0, 8), be(p.bodySID, 4), p.pattern, batch({p.container})}));
}

bool sameLabel(const Bytes& a, const Bytes& b) {
  if (a.size() != 16 || b.size() != 16) return false;
  for (int i = 0; i < 16; ++i)
    if (i != 7 && a[size_t(i)] != b[size_t(i)]) return false;
  return true;
}

uint16_t PrimerModel::use(const LocalItem& item) {
  for (const Entry& e : entries_)
    if (sameLabel(e.label, item.label)) return e.tag;
  // A static tag does not use up a dynamic one, so the first two labels without a tag get 0x8000
  // and 0x8001.
  const uint16_t tag = item.tag ? item.tag : nextDynamic_++;
  entries_.push_back({tag, item.label});
  return tag;
}

Bytes PrimerModel::pack() const {
  std::vector<Entry> sorted = entries_;
  std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  // Each entry is a 2-byte tag and a 16-byte label; the size 18 is written even when there are no
  // entries, where batch would write 0.
  Bytes value = join({be(sorted.size(), 4), be(18, 4)});
  for (const Entry& e : sorted) append(value, join({be(e.tag, 2), e.label}));
  return klv(ul("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00"), value);
}

LocalSet::LocalSet(PrimerModel& primer, Bytes key, Bytes instanceUID)
    : primer_(&primer), key_(std::move(key)), uid_(std::move(instanceUID)) {
  set(kInstanceUIDItem, uid_);
}

LocalSet::Member& LocalSet::member(const LocalItem& item) {
  for (Member& m : members_)
    if (sameLabel(m.item.label, item.label)) return m;
  // Growing members_ invalidates references returned earlier, so callers finish with one before
  // asking for the next.
  members_.push_back({item, primer_->use(item), {}, false, {}});
  return members_.back();
}

LocalSet& LocalSet::set(const LocalItem& item, Bytes value) {
  Member& m = member(item);
  m.value = std::move(value);
  m.isList = false;
  return *this;
}

LocalSet& LocalSet::push(const LocalItem& item, Bytes element) {
  Member& m = member(item);
  // After a plain set the first push starts a new list, dropping the set value and any elements
  // from before it.
  if (!m.isList) m.elements.clear();
  m.isList = true;
  m.elements.push_back(std::move(element));
  m.value = batch(m.elements);
  return *this;
}

Bytes LocalSet::bytes() const {
  Bytes value;
  for (const Member& m : members_) {
    // The length field has 2 bytes. A batch of 16-byte elements reaches at most 4095 of them: 8 +
    // 4095 * 16 = 65528.
    if (m.value.size() > 0xFFFF) throw std::invalid_argument("a local item holds at most 65535 bytes");
    append(value, join({be(m.tag, 2), be(m.value.size(), 2), m.value}));
  }
  return klv(key_, value);
}

}  // namespace MXF::Testing
