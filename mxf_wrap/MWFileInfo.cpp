/*
 * Reads an MXF file held in memory from its first KLV item to its last and reports what it holds,
 * both as readable lines and as structured facts. The work runs in passes: a walk parses each item
 * and keeps the sets other sets refer to, a second pass follows those references from track to
 * sequence to component, then the sums are checked for missing or contradictory parts and the
 * closing lines are written. Damage that stops the walk is thrown with its position, and
 * inspectMXF passes it on together with the lines gathered so far; a file that reads through but
 * is not whole gets entries in its list of problems instead. Offsets stored in the file count from
 * the header partition, while positions kept and reported count from the start of the data, so the
 * run-in has to be added or subtracted wherever the two meet.
 */
#include "mxf_wrap/MWFileInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXDiagnostics.h"
#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/MXTimecode.h"
#include "mxf/core/ZWError.h"

namespace MXWrap {

namespace {

using namespace MXF::Labels;
using MXF::keyStartsWith;

// The first 13 bytes, which the partition pack, primer pack and random index
// pack keys share; byte 13 tells them apart.
bool isPackKey(const uint8_t* k) { return keyStartsWith(k, kHeaderPartitionKey, 13); }
// Bytes 0-6 and 8-11 of a fill item key, whatever its version byte 7.
bool isFillKey(const uint8_t* k) {
  // The low half of the label holds bytes 8-15 as one big-endian number, so shifting it right by
  // 32 leaves bytes 8-11. Bytes 12-15 are not compared.
  return keyStartsWith(k, kFillKey, 7) && MXF::readBE32(k + 8) == kFillKey.low >> 32;
}
// Bytes 8-15 of a descriptive metadata framework set key.
bool isFramework(const uint8_t* k, const MXF::MXLabel& framework) {
  // The first half of the key is not looked at here; the walk and nameOfItem have both matched its
  // first six bytes with a local set key before they ask.
  return MXF::readBE64(k + 8) == framework.low;
}

// Null means that the two bytes name no set in the table, which lets callers go on to the
// framework names. With 0x01 and 0x3b the answer is "track". The pointers are to string literals,
// so they stay valid.
const char* setName(uint8_t b13, uint8_t b14) {
  if (b13 != 0x01) return nullptr;
  static const std::map<int, const char*> names = {{0x2f, "preface"},
                                                   {0x30, "identification"},
                                                   {0x18, "content storage"},
                                                   {0x23, "essence container data"},
                                                   {0x36, "material package"},
                                                   {0x37, "file package"},
                                                   {0x3b, "track"},
                                                   {0x3a, "static track"},
                                                   {0x0f, "sequence"},
                                                   {0x14, "timecode component"},
                                                   {0x11, "source clip"},
                                                   {0x09, "filler"},
                                                   {0x41, "DM segment"},
                                                   {0x28, "CDCI descriptor"},
                                                   {0x29, "RGBA descriptor"},
                                                   {0x51, "MPEG-2 video descriptor"},
                                                   {0x42, "generic sound descriptor"},
                                                   {0x47, "AES3 descriptor"},
                                                   {0x48, "wave descriptor"},
                                                   {0x44, "multiple descriptor"},
                                                   {0x5a, "JPEG 2000 sub-descriptor"}};
  const auto it = names.find(b14);
  return it == names.end() ? nullptr : it->second;
}

// An offset the file stores (counted from the header partition) as the
// position in the file it names; behind a run-in with the stored value too.
std::string positionText(uint64_t stored, uint64_t runIn) {
  // Without a run-in the stored offset and the position are the same number, so one is enough.
  // With a run-in of 8, a stored 1000 becomes "1008 (stored 1000)".
  if (!runIn) return std::to_string(stored);
  const std::string note = " (stored " + std::to_string(stored) + ")";
  // The limit is tested by subtraction because the sum itself would wrap round to a small,
  // believable position.
  return stored > UINT64_MAX - runIn ? "past 2^64" + note : std::to_string(stored + runIn) + note;
}

// The longest text is "0x", 16 digits and the terminator, 19 characters, which fits the buffer.
std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// A member's bytes as a big-endian number (at most its first eight bytes).
bool numberOf(const MXF::MXKLV& set, const MXF::MXKey16& label, uint64_t* out) {
  // On false, *out keeps what it held, so callers preset it or skip the value. Bytes 00 00 04 38
  // give 1080, and a member longer than eight bytes gives the number in its first eight.
  if (!set.hasObject(label)) return false;
  const MXF::MXObject* o = set.getObject(label);
  if (!o || !o->getData() || o->getSize() == 0) return false;
  *out = MXF::readBE(o->getData(), static_cast<int>(std::min<uint64_t>(o->getSize(), 8)));
  return true;
}

bool numberOf(const MXF::MXKLV& set, const MXF::MXLabel& label, uint64_t* out) {
  return numberOf(set, MXF::MXKey16(MXF::kMXUL, label), out);
}

// A track's name, UTF-16 shown as ASCII.
std::string trackName(const MXF::MXKLV& set) {
  if (!set.hasObject(kPackageName)) return "";
  const MXF::MXObject* name = set.getObject(kPackageName);
  std::string text;
  // Two bytes make one UTF-16 unit, high byte first: 00 56 is "V". An odd last byte is left out,
  // since i + 1 has to lie inside the member.
  for (uint64_t i = 0; name->getData() && i + 1 < name->getSize(); i += 2) {
    const unsigned c = name->getData()[i] << 8 | name->getData()[i + 1];
    // A zero unit ends the name, so padding behind a terminator does not show up as question
    // marks.
    if (c == 0) break;
    // Each unit outside printable ASCII becomes one question mark, so a character stored as a
    // surrogate pair shows as two.
    text += c >= 0x20 && c < 0x7f ? char(c) : '?';
  }
  return text;
}

// The details an analyser shows for a structural set: track ID, number and
// name, durations, and what a descriptive metadata framework holds.
std::string setDetails(const MXF::MXKLV& set, const uint8_t* key) {
  // Each detail is added with a leading comma and space; the last step turns the very first comma
  // into a colon, so the order and absence of members need no special care.
  std::string out;
  uint64_t v = 0;
  if (numberOf(set, kTrackID, &v)) out += ", ID " + std::to_string(v);
  if (numberOf(set, kTrackNumber, &v)) out += ", number " + hex(v);
  if (key[13] == 0x01 && (key[14] == 0x3a || key[14] == 0x3b) && set.hasObject(kPackageName))
    out += ", name \"" + trackName(set) + "\"";
  // A duration of eight ff bytes, which is -1 when read as signed, is the mark for a length not
  // known; the next line spells it out rather than print a huge number.
  if (numberOf(set, kDuration, &v))
    out += ", duration " + (v == ~0ull ? std::string("unknown") : std::to_string(v));
  if (isFramework(key, kAS11SegmentationFramework)) {
    uint64_t part = 0, total = 0;
    // The part is shown when both numbers are there, as one without the other would not read as
    // "part 1 of 4".
    if (numberOf(set, kAS11PartNumber, &part) && numberOf(set, kAS11PartTotal, &total))
      out += ", part " + std::to_string(part) + " of " + std::to_string(total);
  }
  return out.empty() ? out : ":" + out.substr(1);
}

const char* frameworkName(const uint8_t* k) {
  if (isFramework(k, kAS11CoreFramework)) return "AS-11 core framework";
  if (isFramework(k, kAS11SegmentationFramework)) return "AS-11 segmentation framework";
  if (isFramework(k, kUKDPPFramework)) return "UK DPP framework";
  return nullptr;
}

// Null covers two cases, a member that is absent and one whose object is of another type than T.
// The pointer belongs to the set and must not outlive it.
template <class T>
const T* member(const MXF::MXKLV& set, MXF::MXLabel label) {
  return set.hasObject(label) ? dynamic_cast<const T*>(set.getObject(label)) : nullptr;
}

// The label of a local tag of the static dictionary.
MXF::MXKey16 tagLabel(uint16_t tag) {
  // Sets hold their members by label, while the code below names them by two-byte local tag. The
  // tags are the fixed ones of the dictionary, whatever tag the file's own primer gives a member.
  MXF::MXKey16 label;
  MXF::labelForStaticTag(tag, &label);
  return label;
}

bool tagNumber(const MXF::MXKLV& set, uint16_t tag, uint64_t* out) {
  return numberOf(set, tagLabel(tag), out);
}

// The label of a start of `start` frames. Labels name the frames of one day
// from 00:00:00:00: a start before it is shown as the label of its distance
// with a minus sign, and a start a day or more in as its wrapped label with
// the stored count, so that neither passes for another start.
std::string startLabel(int64_t start, int16_t rounded, bool drop) {
  // The negation is done in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart; its distance, 2^63, is then capped to INT64_MAX on the next line.
  const uint64_t distance = start < 0 ? 0 - uint64_t(start) : uint64_t(start);
  const int64_t n = int64_t(std::min<uint64_t>(distance, uint64_t(INT64_MAX)));
  // The time code comes back packed, one byte each for hours, minutes, seconds and frames from the
  // top byte down, as the shifts below take it apart.
  const uint32_t tc = MXF::timecodeFromFrameCount(n, rounded, drop ? 1 : 0);
  // Four fields of at most three digits (a byte goes up to 255), three separators and the
  // terminator make 16 characters.
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", tc >> 24, (tc >> 16) & 0xff, (tc >> 8) & 0xff,
                drop ? ';' : ':', tc & 0xff);
  std::string label = (start < 0 ? "-" : "") + std::string(text);
  // Counting back from the label shows whether it wrapped. At 25 frames a second, 2160000 frames
  // are 24 hours: the label is 00:00:00:00, which counts back to 0, so "(frame 2160000)" is added.
  // A start of -25 becomes "-00:00:01:00" and needs no note.
  if (MXF::frameCountFromTimecode(tc, rounded, drop ? 1 : 0) != n)
    label += " (frame " + std::to_string(start) + ")";
  return label;
}

// A member's bytes, when it has exactly `size` of them.
const uint8_t* tagBytes(const MXF::MXKLV& set, uint16_t tag, uint64_t size) {
  // The exact size is what lets callers read at fixed positions in the result without a check of
  // their own. The bytes belong to the set.
  const MXF::MXKey16 label = tagLabel(tag);
  if (!set.hasObject(label)) return nullptr;
  const MXF::MXObject* o = set.getObject(label);
  return o && o->getData() && o->getSize() == size ? o->getData() : nullptr;
}

// A label or UUID member (held as a 16-byte key) in file order.
bool tagKey(const MXF::MXKLV& set, uint16_t tag, uint8_t out[16]) {
  const MXF::MXKey16 label = tagLabel(tag);
  if (!set.hasObject(label)) return false;
  const MXF::MXObject* o = set.getObject(label);
  // A member parsed as a key is written out through its own method, so the result does not depend
  // on how the object stores it. Anything else must be exactly 16 raw bytes. On false, out is left
  // as it was.
  if (const auto* key = dynamic_cast<const MXF::MXKey16*>(o)) {
    key->getBigEndianBytes(out);
    return true;
  }
  if (!o || !o->getData() || o->getSize() != 16) return false;
  std::copy(o->getData(), o->getData() + 16, out);
  return true;
}

// The 16-byte items of a batch or array member (references), in file order.
std::vector<std::string> tagKeys(const MXF::MXKLV& set, uint16_t tag) {
  std::vector<std::string> keys;
  const MXF::MXKey16 label = tagLabel(tag);
  const auto* array =
      set.hasObject(label) ? dynamic_cast<const MXF::MXArray*>(set.getObject(label)) : nullptr;
  // A missing member, or one that is not an array, gives an empty list. Items that are neither
  // keys nor 16 bytes long are passed over, so positions in the result need not match those in the
  // array.
  for (size_t i = 0; array && i < array->getCount(); ++i) {
    const MXF::MXObject* o = array->getObject(i);
    uint8_t b[16];
    if (const auto* key = dynamic_cast<const MXF::MXKey16*>(o)) {
      key->getBigEndianBytes(b);
      // The length is given because a UUID may hold zero bytes, at which a plain C string would
      // end.
      keys.emplace_back(reinterpret_cast<const char*>(b), 16);
    } else if (o && o->getData() && o->getSize() == 16) {
      keys.emplace_back(reinterpret_cast<const char*>(o->getData()), 16);
    }
  }
  return keys;
}

// Writes the 16 bytes as "06.0e.2b.34" and so on. A dot, two digits and the terminator just fill
// the four-character buffer.
std::string labelText(const uint8_t* b) {
  std::string text;
  char hexByte[4];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hexByte, sizeof hexByte, i ? ".%02x" : "%02x", b[i]);
    text += hexByte;
  }
  return text;
}

// A rational member as "N/D" (edit rates) or "N:D" (aspect ratios).
std::string rationalText(const MXF::MXKLV& set, uint16_t tag, char separator) {
  // Two signed 32-bit numbers, numerator first: 00 00 00 19 00 00 00 01 gives "25/1". The fraction
  // is not reduced, and a missing member gives an empty text, which the summary shows as unknown.
  const uint8_t* r = tagBytes(set, tag, 8);
  if (!r) return "";
  return std::to_string(int32_t(MXF::readBE32(r))) + separator +
         std::to_string(int32_t(MXF::readBE32(r + 4)));
}

// OP1a ... OP3c by item and package complexity, OP-Atom.
std::string patternName(const uint8_t* l) {
  // Seven bytes are compared and byte 7, the version, is passed over, so labels of different
  // registry versions get the same name. Bytes 8-11 then mark the label as an operational pattern.
  if (!keyStartsWith(l, MXF::Labels::kOP1a, 7) || l[8] != 0x0d || l[9] != 0x01 || l[10] != 0x02 ||
      l[11] != 0x01)
    return "unknown";
  if (l[12] == 0x10) return "OP-Atom";
  // Byte 12 gives the digit and byte 13 the letter: 01 and 01 make "OP1a", 02 and 03 make "OP2c".
  // The range test keeps other values from turning into patterns that do not exist.
  if (l[12] >= 1 && l[12] <= 3 && l[13] >= 1 && l[13] <= 3)
    return "OP" + std::to_string(l[12]) + char('a' + l[13] - 1);
  return "unknown";
}

// What an essence container label of the generic container names.
std::string containerName(const uint8_t* l) {
  const uint8_t prefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01};
  // Byte 7, the version, is left out of the comparison here too.
  if (!std::equal(prefix, prefix + 7, l)) return "unknown";
  // This has to come before the next test, which turns away every label whose byte 8 is not 0x0d.
  if (l[8] == 0x0f && l[9] == 0x04) return "Corlen";
  if (l[8] != 0x0d || l[9] != 0x01 || l[10] != 0x03 || l[11] != 0x01 || l[12] != 0x02) return "unknown";
  // Other wrapping values add nothing, so the container is still named when its wrapping is not
  // known here.
  const auto wrapped = [](uint8_t b) {
    return b == 0x01 ? ", frame-wrapped" : b == 0x02 ? ", clip-wrapped" : "";
  };
  // Byte 13 tells the kind of essence. Where the wrapping is shown it comes from byte 15 for DV
  // and AVC but from byte 14 for sound: 0x10 in byte 13 with 0x02 in byte 15 reads "AVC,
  // clip-wrapped".
  switch (l[13]) {
    case 0x01: return "D-10";
    case 0x02: return std::string("DV") + wrapped(l[15]);
    case 0x04: return "MPEG-2 elementary stream";
    case 0x05: return "uncompressed picture";
    case 0x06: return l[14] == 0x03 ? "AES3, frame-wrapped" : l[14] == 0x04 ? "AES3, clip-wrapped" : "sound";
    case 0x0c: return "JPEG 2000";
    case 0x10: return std::string("AVC") + wrapped(l[15]);
    case 0x7f: return "several wrappings";
    default: return "unknown";
  }
}

// Reads bytes 8-12 of a data definition label and gives an empty text for one it does not know.
// The words matter beyond display, because inspectInto picks its tracks by comparing them with
// "picture" and "sound".
std::string trackKind(const uint8_t* def) {
  // 06.0e.2b.34.04.01.01.xx.01.03.02.yy.zz
  if (def[8] != 0x01 || def[9] != 0x03 || def[10] != 0x02) return "";
  if (def[11] == 0x01) return def[12] == 0x10 ? "descriptive metadata" : "timecode";
  if (def[11] == 0x02) return def[12] == 0x01 ? "picture" : def[12] == 0x02 ? "sound" : "data";
  return "";
}

// Takes the descriptors out of the sets that setName knows; the JPEG 2000 sub-descriptor is not
// among them, so it gets a line but no descriptor entry. readDescriptor compares these very words
// to choose which members to read, so the two must change together.
const char* descriptorKind(uint8_t b14) {
  switch (b14) {
    case 0x28: return "CDCI";
    case 0x29: return "RGBA";
    case 0x51: return "MPEG-2 video";
    case 0x42: return "generic sound";
    case 0x47: return "AES3";
    case 0x48: return "wave";
    case 0x44: return "multiple";
    default: return nullptr;
  }
}

// Both numbers say how many luma samples share one chroma sample in that direction, so 2 across
// and 1 down is 4:2:2. Pairs without a usual name are shown as they are, such as "4x2".
std::string samplingText(uint32_t h, uint32_t v) {
  if (h == 1 && v == 1) return "4:4:4";
  if (h == 2 && v == 1) return "4:2:2";
  if (h == 2 && v == 2) return "4:2:0";
  if (h == 4 && v == 1) return "4:1:1";
  return std::to_string(h) + "x" + std::to_string(v);
}

// Members the set lacks leave the defaults of MWDescriptorInfo in place, which descriptorText then
// reads as nothing to show for most values.
MWDescriptorInfo readDescriptor(const MXF::MXKLV& set, const char* kind, uint64_t offset) {
  MWDescriptorInfo d;
  d.kind = kind;
  d.offset = offset;
  uint8_t label[16];
  if (tagKey(set, 0x3004, label)) {
    d.container = labelText(label);
    d.containerName = containerName(label);
  }
  d.sampleRate = rationalText(set, 0x3001, '/');
  uint64_t v = 0;
  // An unknown duration of all ones turns into -1 here, and descriptorText leaves negative
  // durations out.
  if (tagNumber(set, 0x3002, &v)) d.containerDuration = int64_t(v);
  const auto number = [&](uint16_t tag, uint32_t* out) {
    if (tagNumber(set, tag, &v)) *out = uint32_t(v);
  };
  // The kinds are compared as strings, since comparing the char pointers would compare addresses
  // and not words.
  if (std::string(kind) == "CDCI" || std::string(kind) == "RGBA" || std::string(kind) == "MPEG-2 video") {
    d.picture = true;
    number(0x3203, &d.storedWidth);
    number(0x3202, &d.storedHeight);
    number(0x3205, &d.sampledWidth);
    number(0x3204, &d.sampledHeight);
    number(0x3209, &d.displayWidth);
    number(0x3208, &d.displayHeight);
    if (tagNumber(set, 0x320C, &v)) d.frameLayout = int(v);
    number(0x3301, &d.componentDepth);
    number(0x3302, &d.horizontalSubsampling);
    number(0x3308, &d.verticalSubsampling);
    // Without a horizontal value there is no ratio to name, so the text stays empty.
    if (d.horizontalSubsampling) d.sampling = samplingText(d.horizontalSubsampling, d.verticalSubsampling);
    d.aspectRatio = rationalText(set, 0x320E, ':');
    if (tagKey(set, 0x3201, label)) d.pictureCoding = labelText(label);
  } else if (std::string(kind) != "multiple") {
    // What is left is generic sound, AES3 and wave. A multiple descriptor gets neither flag, so it
    // shows just the values common to all kinds.
    d.sound = true;
    d.audioSamplingRate = rationalText(set, 0x3D03, '/');
    number(0x3D07, &d.channels);
    number(0x3D01, &d.quantizationBits);
  }
  return d;
}

std::string descriptorText(const MWDescriptorInfo& d) {
  std::string t;
  // The first value gets a colon and a space, later ones a comma and a space. inspectInto cuts off
  // exactly these first two characters when it joins the text to other details, so their length
  // must stay two.
  const auto add = [&](const std::string& s) { t += (t.empty() ? ": " : ", ") + s; };
  const auto raster = [](uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); };
  if (!d.containerName.empty()) add("container " + d.containerName);
  if (!d.sampleRate.empty()) add("sample rate " + d.sampleRate);
  if (d.containerDuration >= 0) add("container duration " + std::to_string(d.containerDuration));
  if (d.picture) {
    // The stored size is printed for a picture even when it is zero, whereas the sampled and
    // display sizes need a width.
    add("stored " + raster(d.storedWidth, d.storedHeight));
    if (d.sampledWidth) add("sampled " + raster(d.sampledWidth, d.sampledHeight));
    if (d.displayWidth) add("display " + raster(d.displayWidth, d.displayHeight));
    if (d.frameLayout >= 0)
      add(d.frameLayout == 0   ? "full frame"
          : d.frameLayout == 1 ? "separate fields"
                               : "frame layout " + std::to_string(d.frameLayout));
    if (!d.sampling.empty()) add(d.sampling);
    if (d.componentDepth) add(std::to_string(d.componentDepth) + "-bit");
    if (!d.aspectRatio.empty()) add("aspect " + d.aspectRatio);
  }
  if (d.sound) {
    if (!d.audioSamplingRate.empty()) add("sampled at " + d.audioSamplingRate);
    add(std::to_string(d.channels) + " channels");
    add(std::to_string(d.quantizationBits) + " bits");
  }
  return t;
}

// A generic container essence element; its byte 13 is the item type.
bool isElementKey(const uint8_t* k) {
  // Counted from 0, as the code does, the item type is k[12], the first byte after the twelve
  // compared here. Unlike the label tests above, this one includes the version byte 7.
  const uint8_t prefix[] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};
  return std::equal(prefix, prefix + 12, k);
}
// k[12] has this meaning only behind the element prefix, hence the order of the tests. The values
// have none in common with those for sound, so an element is never counted as both.
bool isPictureElementKey(const uint8_t* k) {
  return isElementKey(k) && (k[12] == 0x05 || k[12] == 0x15 || k[12] == 0x18);
}
bool isSoundElementKey(const uint8_t* k) { return isElementKey(k) && (k[12] == 0x06 || k[12] == 0x16); }

// The 16 raw bytes serve as a map key. tagKeys builds its entries in the same form, which is what
// lets a reference find the set it names.
std::string uidKey(const uint8_t* b) { return std::string(reinterpret_cast<const char*>(b), 16); }

// The MXF library's warnings while the walk reads items, kept aside instead
// of on standard error, and taken item by item.
class WarningCapture {
 public:
  // The old stream is remembered before it is replaced. If no temporary file can be made, the
  // library keeps writing where it did and take() reports nothing.
  WarningCapture() : saved_(MXF::warningStream()), file_(std::tmpfile()) {
    if (file_) MXF::setWarningStream(file_);
  }
  ~WarningCapture() {
    // The stream is put back before the file is closed, so that the library never holds a closed
    // one. As a destructor this also runs when the walk throws.
    MXF::setWarningStream(saved_);
    if (file_) std::fclose(file_);
  }
  // A copy would close the same file a second time, so copying is ruled out.
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;
  // The first line written since the last call ("" for none), and how many
  // lines there were.
  std::string take(size_t* lines) {
    *lines = 0;
    if (!file_) return "";
    std::fflush(file_);
    const long end = std::ftell(file_);
    // Nothing new was written, or ftell failed and gave -1, which is below any mark.
    if (end <= mark_) return "";
    std::string text(size_t(end - mark_), '\0');
    // C requires a file positioning call between writing to a stream and reading from it, and
    // again before writing goes on; the second seek, to the old end, also makes the next warning
    // land behind those already read.
    std::fseek(file_, mark_, SEEK_SET);
    // The text is cut to the bytes really read, in case the read came up short.
    text.resize(std::fread(text.data(), 1, text.size(), file_));
    std::fseek(file_, end, SEEK_SET);
    mark_ = end;
    std::string first;
    size_t at = 0;
    while (at < text.size()) {
      size_t next = text.find('\n', at);
      if (next == std::string::npos) next = text.size();
      // Empty lines are not counted, and a last line without a newline still is.
      if (next > at) {
        if (first.empty()) first = text.substr(at, next - at);
        ++*lines;
      }
      at = next + 1;
    }
    return first;
  }

 private:
  FILE* saved_;
  FILE* file_;
  long mark_ = 0;
};

}  // namespace

namespace {

// Writes into the caller's object as it goes rather than return a result, so the lines read before
// a damaged item survive the exception.
void inspectInto(MWFileInfo& info, const uint8_t* data, size_t size) {
  WarningCapture warnings;
  // The library's warnings about the item just read, as one line.
  auto noteWarnings = [&](uint64_t p, const uint8_t* k) {
    size_t n = 0;
    // take() returns everything written since the last call, so this has to run after each parse;
    // otherwise one item's warnings would be put down to the next.
    const std::string first = warnings.take(&n);
    if (n == 0) return;
    std::string name = nameOfItem(k);
    if (name.empty()) name = "an item";
    info.warnings.push_back(name + " at byte " + std::to_string(p) + ": " + first +
                            (n > 1 ? " (" + std::to_string(n) + " warnings)" : ""));
  };
  std::vector<std::string>& lines = info.lines;
  std::vector<uint64_t> packs;
  // The primer and its owner are declared before the containers of parsed sets. Locals are
  // destroyed in reverse order, so the sets go first.
  MXF::MXPrimerPack primer;
  MXF::MXPartitionHeader owner(&primer);
  // Index segments use the fixed local tags of index tables, which a header
  // primer need not list.
  const std::unique_ptr<MXF::MXPrimerPack> indexPrimer(MXF::MXPrimerPack::newIndexPrimer(true));
  MXF::MXPartitionHeader indexOwner(indexPrimer.get());
  // Every item (offset, size, fill), and the sets kept for their references.
  struct Item {
    uint64_t offset, size;
    bool fill;
  };
  std::vector<Item> items;
  struct Kept {
    std::unique_ptr<MXF::MXKLV> set;
    uint64_t offset;
  };
  // Filled in step with info.tracks, so the same index means the same track in both; the second
  // pass relies on it.
  std::vector<Kept> tracks;
  std::map<std::string, std::unique_ptr<MXF::MXKLV>> sequences;  // by Instance UID
  // The package a track belongs to: the one whose Tracks refer to it, else
  // the one before it in the file.
  std::string package;
  std::map<std::string, std::string> packageOfTrack;  // by Instance UID
  // Time code components, by Instance UID, and the first in file order.
  std::vector<std::unique_ptr<MXF::MXKLV>> keep;
  // These maps point into sets that the vector above owns. Moving a unique_ptr leaves the set
  // itself where it is, so the pointers stay good while the vector grows.
  std::map<std::string, const MXF::MXKLV*> timecodes;
  std::map<std::string, const MXF::MXKLV*> clips;  // source clips, by Instance UID
  const MXF::MXKLV* timecode = nullptr;
  // Each essence item overwrites these two, so after the walk they describe the last one. They are
  // used where there is exactly one essence item.
  uint64_t clipBytes = 0;
  bool clipIsPicture = false;
  // The elements of the first sound track's key, and the first one's length.
  std::string soundKey;
  uint64_t soundElements = 0, soundBytes = 0;
  bool sawRIP = false;
  if (size < 16) throw WrapError(0, "not an MXF file (too short)");
  // The offsets the file stores count from its header partition, which a
  // run-in may put behind the start of the file; positions shown and
  // reported are in the file.
  const uint64_t runIn = runInOf(data, size);
  info.runIn = runIn;
  if (runIn)
    lines.push_back("run-in of " + std::to_string(runIn) +
                    " bytes: the offsets the file stores count from the header partition at byte " +
                    std::to_string(runIn));
  // The partition pack at a stored offset, among those read so far.
  const auto packAt = [&](uint64_t stored) {
    // The run-in is taken off the known positions instead of added to the stored offset, because a
    // stored value near 2^64 would wrap. Packs start no earlier than the run-in, so the
    // subtraction cannot.
    return std::find_if(packs.begin(), packs.end(), [&](uint64_t q) { return q - runIn == stored; });
  };
  for (uint64_t p = runIn; p < size;) {
    const uint8_t* k = data + p;
    const uint64_t n = MXF::MXKLV::totalSize(k, size - p);
    // A size of zero would keep the loop in place for ever, and comparing with size - p avoids a
    // sum that could wrap. With both ruled out, p grows each round and never passes size.
    if (n == 0 || n > size - p) throw WrapError(p, "KLV item does not fit in the file");
    if (p == runIn && !isPackKey(k)) throw WrapError(0, "not an MXF file (no partition pack at the start)");
    const uint64_t value = MXF::MXKLV::valueLength(k, size - p);
    // Whatever is not value is key and length: an item of 124 bytes with a value of 104 has its
    // value 20 bytes in.
    const uint8_t* v = k + (n - value);
    const std::string at = " at " + std::to_string(p);
    items.push_back({p, n, isFillKey(k)});
    if (isPackKey(k) && k[13] >= 2 && k[13] <= 4) {
      // 64 bytes of versions, offsets and SIDs, 16 of operational pattern and 8 of batch count and
      // item size make 88. This one check covers each fixed read from v below.
      if (value < 88) throw WrapError(p, "partition pack too short");
      static const char* kinds[] = {"header", "body", "footer"};
      MWPartitionInfo part;
      part.kind = kinds[k[13] - 2];
      part.offset = p;
      part.majorVersion = uint32_t(MXF::readBE(v, 2));
      part.minorVersion = uint32_t(MXF::readBE(v + 2, 2));
      part.kagSize = uint32_t(MXF::readBE(v + 4, 4));
      part.previous = MXF::readBE(v + 16, 8);
      part.footer = MXF::readBE(v + 24, 8);
      part.headerBytes = MXF::readBE(v + 32, 8);
      part.indexBytes = MXF::readBE(v + 40, 8);
      part.indexSID = uint32_t(MXF::readBE(v + 48, 4));
      part.bodyOffset = MXF::readBE(v + 52, 8);
      part.bodySID = uint32_t(MXF::readBE(v + 60, 4));
      // The line is added before the pack's own offset is checked, so a pack that fails the check
      // can still be seen in the lines handed on with the error.
      lines.push_back(std::string("partition ") + part.kind + at + ": version " +
                      std::to_string(part.majorVersion) + "." + std::to_string(part.minorVersion) + ", KAG " +
                      std::to_string(part.kagSize) + ", this " + std::to_string(MXF::readBE(v + 8, 8)) +
                      ", previous " + std::to_string(part.previous) + ", footer " +
                      std::to_string(part.footer) + ", header bytes " + std::to_string(part.headerBytes) +
                      ", index bytes " + std::to_string(part.indexBytes) + ", index SID " +
                      std::to_string(part.indexSID) + ", body offset " + std::to_string(part.bodyOffset) +
                      ", body SID " + std::to_string(part.bodySID));
      if (MXF::readBE(v + 8, 8) != p - runIn)
        throw WrapError(p, "partition pack gives another offset for itself");
      if (p == runIn) {
        // Operational pattern and essence containers follow the 64 bytes of
        // versions, sizes, offsets and SIDs.
        info.operationalPatternLabel = labelText(v + 64);
        info.operationalPattern = patternName(v + 64);
        const uint64_t count = MXF::readBE(v + 80, 4), itemSize = MXF::readBE(v + 84, 4);
        // The count comes from the file, so each label must also end inside the value. With a
        // value of 104, the first label ends at 88 + 16 = 104 and is read; a second would end at
        // 120 and stops the loop.
        for (uint64_t i = 0; itemSize == 16 && i < count && 88 + 16 * (i + 1) <= value; ++i)
          info.essenceContainers.emplace_back(containerName(v + 88 + 16 * i), labelText(v + 88 + 16 * i));
      }
      info.partitions.push_back(part);
      packs.push_back(p);
    } else if (keyStartsWith(k, kRandomIndexPackKey, 14)) {
      // Each entry takes 12 bytes, a 4-byte SID and an 8-byte offset, and the pack ends with a
      // 4-byte length. A value of 40 bytes therefore holds 3 entries.
      if (value < 4 || (value - 4) % 12 != 0) throw WrapError(p, "random index pack of a wrong size");
      const uint64_t count = (value - 4) / 12;
      lines.push_back("random index pack" + at + ": " + std::to_string(count) + " partitions");
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t sid = MXF::readBE(v + 12 * i, 4), offset = MXF::readBE(v + 12 * i + 4, 8);
        lines.push_back("  body SID " + std::to_string(sid) + " at " + positionText(offset, runIn));
        // The search sees the partitions walked so far, which is enough because the random index
        // pack comes after the partitions it lists.
        const auto pack = packAt(offset);
        if (pack == packs.end())
          throw WrapError(p + 20 + 12 * i,
                          "random index pack names no partition at " + positionText(offset, runIn));
        // What is kept is the position in the file, with the run-in included, not the stored
        // offset shown in the pack.
        info.randomIndex.emplace_back(uint32_t(sid), *pack);
      }
      sawRIP = true;
    } else if (keyStartsWith(k, kPrimerPackKey, 15)) {
      try {
        // Read with the same owner as the header sets, since its primer is the one their local
        // tags are looked up in. The library's exception is turned into a WrapError to add the
        // position.
        MXF::MXKLV item(k, size - p, &owner);
        noteWarnings(p, k);
        lines.push_back("primer pack" + at + ": " + std::to_string(value) + " bytes");
      } catch (const ZW::ZWError& e) {
        throw WrapError(p, "damaged primer pack (" + e.getWhere() + ")");
      }
    } else if (keyStartsWith(k, kPrefaceKey, 6)) {  // 06.0e.2b.34.02.53: any local set
      try {
        const bool indexSegment = k[13] == 0x10 && k[14] == 0x01;
        auto set = std::make_unique<MXF::MXKLV>(k, size - p, indexSegment ? &indexOwner : &owner);
        noteWarnings(p, k);
        if (indexSegment) {
          const auto* start = member<MXF::MXSimpleType>(*set, kIndexStartPosition);
          const auto* duration = member<MXF::MXSimpleType>(*set, kIndexDuration);
          const auto* eubc = member<MXF::MXSimpleType>(*set, kEditUnitByteCount);
          const auto* entries = member<MXF::MXArray>(*set, kIndexEntryArray);
          MWIndexSegmentInfo segment;
          segment.offset = p;
          segment.start = start ? start->getPosition() : 0;
          segment.duration = duration ? duration->getLength() : 0;
          // Zero stands for edit units of varying size or a missing member. Later steps divide by
          // this value and skip segments where it is zero.
          segment.editUnitBytes = eubc ? eubc->getUInt32() : 0;
          segment.entries = entries ? entries->getCount() : 0;
          info.indexSegments.push_back(segment);
          lines.push_back("index segment" + at + ": start " + std::to_string(segment.start) + ", duration " +
                          std::to_string(segment.duration) + ", edit unit bytes " +
                          std::to_string(segment.editUnitBytes) + ", entries " +
                          std::to_string(segment.entries));
        } else if (const char* name = setName(k[13], k[14])) {
          const std::string details = setDetails(*set, k);
          std::string line = std::string(name) + at + details;
          if (const char* kind = k[13] == 0x01 ? descriptorKind(k[14]) : nullptr) {
            info.descriptors.push_back(readDescriptor(*set, kind, p));
            // ": container ..." after the set's details becomes "; container ...";
            // a descriptor that holds none of its own values adds nothing.
            const std::string described = descriptorText(info.descriptors.back());
            line += details.empty() || described.empty() ? described : "; " + described.substr(2);
          }
          lines.push_back(line);
          // The package becomes the current one for tracks that follow, and the tracks it lists by
          // UID are noted as well, because they may lie elsewhere in the file.
          if (k[13] == 0x01 && (k[14] == 0x36 || k[14] == 0x37)) {
            package = k[14] == 0x36 ? "material" : "file";
            for (const std::string& track : tagKeys(*set, 0x4403)) packageOfTrack[track] = package;
          }
          if (k[13] == 0x01 && (k[14] == 0x3a || k[14] == 0x3b)) {
            MWTrackInfo t;
            t.package = package;
            t.offset = p;
            info.tracks.push_back(t);
            // The set is given away here, so everything that reads it, the details and the
            // descriptor included, has to come earlier in the branch.
            tracks.push_back({std::move(set), p});
          } else if (k[13] == 0x01 && k[14] == 0x0f) {
            uint8_t uid[16];
            // A sequence without an Instance UID cannot be referred to and is dropped. With a
            // repeated UID the later sequence replaces the earlier, whereas for time codes and
            // clips the first one stays.
            if (tagKey(*set, 0x3C0A, uid)) sequences[uidKey(uid)] = std::move(set);
          } else if (k[13] == 0x01 && k[14] == 0x14) {
            uint8_t uid[16];
            // The pointer is taken before the set moves into the keeping vector, after which the
            // local pointer is null.
            if (!timecode) timecode = set.get();
            if (tagKey(*set, 0x3C0A, uid)) timecodes.emplace(uidKey(uid), set.get());
            keep.push_back(std::move(set));
          } else if (k[13] == 0x01 && k[14] == 0x11) {
            uint8_t uid[16];
            if (tagKey(*set, 0x3C0A, uid)) clips.emplace(uidKey(uid), set.get());
            keep.push_back(std::move(set));
          }
        } else if (const char* framework = frameworkName(k)) {
          lines.push_back(std::string(framework) + at + setDetails(*set, k));
        } else {
          // A set known neither by name nor as a framework is still listed, by the last eight
          // bytes of its key.
          lines.push_back("set " + hex(MXF::readBE(k + 8, 8)) + at);
        }
      } catch (const ZW::ZWError& e) {
        throw WrapError(p, "damaged set (" + e.getWhere() + ")");
      }
    } else if (isFillKey(k)) {
      ++info.fillItems;
    } else {
      // Everything no earlier branch took counts as essence, also an item whose key is not that of
      // an element.
      ++info.essenceItems;
      clipIsPicture = isPictureElementKey(k);
      if (clipIsPicture) ++info.pictureFrames;
      clipBytes = value;
      if (isSoundElementKey(k)) {
        // The first sound key stands for one track. Elements with other keys are left out, so two
        // sound tracks of 100 elements each give 100 and not 200.
        if (soundKey.empty()) soundKey = uidKey(k), soundBytes = value;
        if (soundKey == uidKey(k)) ++soundElements;
      }
    }
    p += n;
  }
  // The test on the first item also lets a primer or random index pack through, so a file may get
  // here without any partition. The checks below take the first and last partition without asking
  // again.
  if (packs.empty()) throw WrapError(0, "no partition pack");
  info.hasRandomIndexPack = sawRIP;

  // Tracks: number, edit rate, name, and kind and duration of their sequence.
  // The start time code is the material package's, as the importer gives it,
  // wherever its sets lie in the file; else the first in the file.
  bool pictureSeen = false;
  size_t picture = 0;
  const MXF::MXKLV* materialTimecode = nullptr;
  // References can point forward in the file, so they are followed now that every set has been
  // read.
  for (size_t i = 0; i < tracks.size(); ++i) {
    const MXF::MXKLV& set = *tracks[i].set;
    MWTrackInfo& t = info.tracks[i];
    uint64_t v = 0;
    if (tagNumber(set, 0x4801, &v)) t.id = uint32_t(v);
    if (tagNumber(set, 0x4804, &v)) t.number = uint32_t(v);
    t.editRate = rationalText(set, 0x4B01, '/');
    t.name = trackName(set);
    uint8_t ref[16], def[16];
    if (tagKey(set, 0x3C0A, ref)) {
      const auto listed = packageOfTrack.find(uidKey(ref));
      // The package's own list of tracks outranks the guess from file order made during the walk.
      if (listed != packageOfTrack.end()) t.package = listed->second;
    }
    std::vector<std::string> components;
    if (tagKey(set, 0x4803, ref)) {
      const auto it = sequences.find(uidKey(ref));
      if (it != sequences.end()) {
        if (tagKey(*it->second, 0x0201, def)) t.kind = trackKind(def);
        // An eight-byte duration of all ones becomes -1 here, and the checks and the summary treat
        // a negative duration as unknown.
        if (tagNumber(*it->second, 0x0202, &v)) t.duration = int64_t(v);
        components = tagKeys(*it->second, 0x1001);
      } else {
        components.push_back(uidKey(ref));  // a track of one component, without a sequence
      }
    }
    if (tagNumber(set, 0x4B02, &v)) t.origin = int64_t(v);
    for (const std::string& c : components) {
      const auto clip = clips.find(c);
      // The first source clip found among the components decides. The optional holds a value from
      // then on, even when that is 0, so later clips are passed over.
      if (clip == clips.end() || t.clipStart) continue;
      t.clipStart = tagNumber(*clip->second, 0x1201, &v) ? int64_t(v) : 0;
      t.clipSourceTrack = tagNumber(*clip->second, 0x1102, &v) ? uint32_t(v) : 0;
    }
    for (const std::string& c : components) {
      const auto tc = timecodes.find(c);
      // The first time code component that a material track refers to wins, and tracks of file
      // packages do not count.
      if (t.package != "material" || materialTimecode || tc == timecodes.end()) continue;
      materialTimecode = tc->second;
    }
    // Of several material picture tracks, the first in the file supplies the rate, duration and
    // clip start; its index is kept to find the track it plays from.
    if (t.package == "material" && t.kind == "picture" && !pictureSeen) {
      pictureSeen = true;
      info.editRate = t.editRate;
      info.duration = t.duration;
      info.clipStart = t.clipStart.value_or(0);
      picture = i;
    }
  }
  // The material picture clip plays its file package track's essence from
  // the track's origin plus the clip's start on.
  if (pictureSeen) {
    for (const MWTrackInfo& t : info.tracks)
      if (t.package == "file" && info.tracks[picture].clipSourceTrack == t.id) info.clipOrigin = t.origin;
  }
  // A file without picture is summed up by its sound.
  const MWTrackInfo* sound = nullptr;
  // The pointer refers to an entry of info.tracks, so that vector must not grow from here on.
  for (const MWTrackInfo& t : info.tracks)
    if (!pictureSeen && !sound && t.package == "material" && t.kind == "sound") sound = &t;
  if (materialTimecode) timecode = materialTimecode;
  if (timecode) {
    // Preset to 0 because tagNumber leaves its output alone when the member is missing.
    uint64_t start = 0, rounded = 0, drop = 0;
    tagNumber(*timecode, 0x1501, &start);
    tagNumber(*timecode, 0x1502, &rounded);
    tagNumber(*timecode, 0x1503, &drop);
    info.startFrame = int64_t(start);
    // Without a usable frame rate the start is kept as a frame count, but no label can be formed
    // and the summary leaves the start out.
    if (rounded > 0 && rounded < 256)
      info.startTimecode = startLabel(int64_t(start), int16_t(rounded), drop != 0);
  }
  // An OP-Atom file holds its frames in one clip of constant edit units.
  if (info.operationalPattern == "OP-Atom") {
    // The walk counted elements, and a clip is a single one however many frames it holds. The
    // number is therefore worked out anew from the first segment with a constant edit unit: a clip
    // of 50000000 bytes at 500000 a frame holds 100. Without such a segment it stays 0.
    info.pictureFrames = 0;
    for (const MWIndexSegmentInfo& s : info.indexSegments)
      if (s.editUnitBytes) {
        info.pictureFrames = info.essenceItems == 1 && clipIsPicture ? clipBytes / s.editUnitBytes : 0;
        break;
      }
  }
  if (sound) {
    info.soundEditRate = sound->editRate;
    info.soundDuration = sound->duration;
    // A clip of constant edit units, or an element an edit unit.
    info.soundEditUnits = soundElements;
    // The same division for sound applies when the track has a single element: 192000 bytes at
    // 7680 an edit unit are 25. With more elements, each one counts as an edit unit.
    for (const MWIndexSegmentInfo& s : info.indexSegments)
      if (soundElements == 1 && s.editUnitBytes) {
        info.soundEditUnits = soundBytes / s.editUnitBytes;
        break;
      }
  }

  // Whether the file is whole.
  std::vector<std::string>& problems = info.problems;
  const MWPartitionInfo& last = info.partitions.back();
  // From here on findings are recorded rather than thrown, so one inspection can report several of
  // them.
  if (last.kind != "footer")
    problems.push_back("no footer partition (the last partition is the " + last.kind + " partition at byte " +
                       std::to_string(last.offset) + ")");
  if (!sawRIP) problems.push_back("no random index pack at the end");
  // Zero means that the header does not say where the footer is, which is no contradiction and is
  // not reported.
  const uint64_t announced = info.partitions.front().footer;
  if (announced != 0 && packAt(announced) == packs.end())
    problems.push_back("the header announces the footer partition at byte " + positionText(announced, runIn) +
                       (announced >= size - runIn ? ", the file ends at byte " + std::to_string(size)
                                                  : ", where no partition begins"));
  for (const MWPartitionInfo& part : info.partitions) {
    // The header metadata and index follow the pack and its fill.
    uint64_t end = part.offset;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].offset == part.offset) {
        end += items[i].size;
        if (i + 1 < items.size() && items[i + 1].fill) end += items[i + 1].size;
        break;
      }
    end += part.headerBytes + part.indexBytes;
    if (end > size)
      problems.push_back("the " + part.kind + " partition's header metadata and index run to byte " +
                         std::to_string(end) + ", the file ends at byte " + std::to_string(size));
  }
  // More frames than the material package plays (a lead before its origin, a
  // part of the file) are no loss; a clip that runs past the essence is.
  const int64_t firstPlayed = info.clipOrigin + info.clipStart;
  // This comparison comes first because the next branch subtracts the duration from the frames,
  // which would wrap if the duration were larger. With 100 frames, a duration of 90 and an origin
  // of 12, the start 12 is above 100 - 90 = 10, so the clip from 12 to 102 is reported.
  if (info.duration >= 0 && uint64_t(info.duration) > info.pictureFrames) {
    problems.push_back("the header gives " + std::to_string(info.duration) + " frames, the essence holds " +
                       std::to_string(info.pictureFrames));
  } else if (info.duration >= 0 && firstPlayed != 0 &&
             (firstPlayed < 0 || uint64_t(firstPlayed) > info.pictureFrames - uint64_t(info.duration))) {
    problems.push_back("the material package's clip plays frames " + std::to_string(firstPlayed) + " to " +
                       std::to_string(firstPlayed + info.duration) + " of the essence (origin " +
                       std::to_string(info.clipOrigin) + ", start position " +
                       std::to_string(info.clipStart) + "), which holds " +
                       std::to_string(info.pictureFrames));
  }
  // An index may claim no more edit units than the essence holds.
  for (const MWIndexSegmentInfo& s : info.indexSegments) {
    const uint64_t frames = info.pictureFrames;
    if (info.duration < 0 || s.start < 0) continue;
    // Again the first half keeps the subtraction from wrapping. With 100 frames, a segment from 50
    // of length 60 is reported since 50 is above 40.
    if (s.duration > frames || uint64_t(s.start) > frames - s.duration)
      problems.push_back("the index segment at byte " + std::to_string(s.offset) + " claims edit units " +
                         std::to_string(s.start) + " to " + std::to_string(uint64_t(s.start) + s.duration) +
                         ", the essence holds " + std::to_string(frames));
  }

  lines.push_back("essence items: " + std::to_string(info.essenceItems) +
                  ", fill items: " + std::to_string(info.fillItems));
  lines.push_back("operational pattern " + info.operationalPattern + " (" + info.operationalPatternLabel +
                  ")");
  for (const auto& [name, label] : info.essenceContainers)
    lines.push_back("essence container " + name + " (" + label + ")");
  // Shared by sound and picture. The start is the same for both, as it belongs to the file and not
  // to a track.
  const auto summary = [&](const std::string& kind, const std::string& rate, int64_t duration) {
    std::string line = kind + ": edit rate " + (rate.empty() ? std::string("unknown") : rate);
    if (!info.startTimecode.empty()) line += ", start " + info.startTimecode;
    if (duration >= 0) line += ", duration " + std::to_string(duration);
    return line;
  };
  // The pointer is set only when no material picture track was found, so a file with both is
  // summed up by its picture.
  if (sound) {
    lines.push_back(summary("sound", info.soundEditRate, info.soundDuration) + ", " +
                    std::to_string(info.soundEditUnits) + " edit units in the essence");
  } else if (pictureSeen || info.pictureFrames > 0) {
    lines.push_back(summary("picture", info.editRate, info.duration) +
                    (info.clipStart ? ", clip start position " + std::to_string(info.clipStart) : "") + ", " +
                    std::to_string(info.pictureFrames) + " frames in the essence");
  } else {
    lines.push_back("no picture or sound track in the material package" +
                    (info.startTimecode.empty() ? std::string() : ", start " + info.startTimecode));
  }
  // The problems come last, so that they close the listing below the summary they qualify.
  for (const std::string& problem : problems) lines.push_back("incomplete: " + problem);
}

}  // namespace

// Accepts one form of run-in, eight zero bytes with a header partition pack right behind them, and
// answers 0 for all else. The size test comes first, as both the zeros and the 16-byte key are
// read after it.
uint64_t runInOf(const uint8_t* data, size_t size) {
  constexpr uint64_t kRunIn = 8;
  if (size < kRunIn + 16 || std::any_of(data, data + kRunIn, [](uint8_t b) { return b != 0; })) return 0;
  const uint8_t* k = data + kRunIn;
  return isPackKey(k) && k[13] == 0x02 ? kRunIn : 0;
}

// Only the lines travel with the error; the other facts gathered up to the damage are dropped, so
// callers get either a full result or an exception.
MWFileInfo inspectMXF(const uint8_t* data, size_t size) {
  MWFileInfo info;
  try {
    inspectInto(info, data, size);
  } catch (const WrapError& e) {
    throw MWDamagedFile(e, std::move(info.lines));
  }
  return info;
}

// Reads up to 16 bytes at k, which the caller must provide. An empty text means an unknown key,
// and noteWarnings puts "an item" in its place.
std::string nameOfItem(const uint8_t* k) {
  if (isPackKey(k) && k[13] >= 2 && k[13] <= 4) {
    static const char* kinds[] = {"the header partition pack", "a body partition pack",
                                  "the footer partition pack"};
    return kinds[k[13] - 2];
  }
  if (keyStartsWith(k, kRandomIndexPackKey, 14)) return "the random index pack";
  if (keyStartsWith(k, kPrimerPackKey, 15)) return "the primer pack";
  if (isFillKey(k)) return "a fill item";
  // From the particular to the general: the last return catches any local set that the tests
  // before it do not know.
  if (keyStartsWith(k, kPrefaceKey, 6)) {
    if (k[13] == 0x10 && k[14] == 0x01) return "an index table segment";
    if (const char* name = setName(k[13], k[14])) return std::string("the ") + name + " set";
    if (const char* framework = frameworkName(k)) return std::string("the ") + framework + " set";
    return "a set";
  }
  // Picture and sound are asked first, because both also pass the general element test that
  // follows.
  if (isPictureElementKey(k)) return "a picture element";
  if (isSoundElementKey(k)) return "a sound element";
  if (isElementKey(k)) return "an element";
  return "";
}

// Throws just as inspectMXF does; on damage the lines are then found in the exception.
std::vector<std::string> describeMXF(const uint8_t* data, size_t size) {
  return inspectMXF(data, size).lines;
}

}  // namespace MXWrap
