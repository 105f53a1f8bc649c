// Reading and checking encode's compressor setting options.
#include "tools/mediahost/MediaCompressorSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "corlen/common/CorTypes.h"
#include "tools/mediahost/MediaCorlenFrames.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"

// Turns the compressor setting options of a command line into one MediaCompressorChoices, and
// tells whether raw bytes can be a settings record. The reader first looks for any setting option,
// then checks the codec type, then parses each option given; a field whose option is absent stays
// unset. Bad input ends in a usage failure. The record check instead returns its reason as text,
// to which the reader adds the file's path.
const std::vector<std::string> kMediaCompressorSettingOptions = {
    "--settings-record", "--chroma-filter", "--gamma", "--source-gamma",
    "--color",           "--pixel-aspect",  "--alpha", "--save-settings-record"};

namespace {

// Sizes in bytes of the 'cort' and 'cors' forms. The file reader accepts either size; only the
// record check ties each size to its tag.
constexpr size_t kRecordSize = 30, kOldRecordSize = 28;

[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& expected) {
  MediaFail("bad " + option + " '" + value + "' (" + expected + ")", kMediaExitUsage);
}

// Digits only, at most `max`; false otherwise.
bool ReadWhole(const std::string& text, uint64_t max, uint64_t* value) {
  // Eighteen digits stay below 2^64, so the sum below cannot overflow before it is compared with
  // `max`. Leading zeros count towards the eighteen.
  if (text.empty() || text.size() > 18) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// "A<sep>B<sep>..." as `count` whole numbers of at most `max` each.
bool ReadList(const std::string& text, char separator, size_t count, uint64_t max,
              std::vector<uint64_t>* out) {
  out->clear();
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    // The last item takes all the remaining text, so a surplus separator fails as a non-digit:
    // with a count of 3, "1,2,3,4" leaves "3,4". Too few items fail on the missing separator, and
    // "1,,3" on its empty item.
    const size_t end = i + 1 < count ? text.find(separator, start) : text.size();
    if (end == std::string::npos) return false;
    uint64_t v = 0;
    if (!ReadWhole(text.substr(start, end - start), max, &v)) return false;
    out->push_back(v);
    start = end + 1;
  }
  return true;
}

std::vector<uint8_t> ReadRecordFile(const std::string& path) {
  MediaCheckRegularFile(path, "as --settings-record");
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) MediaFail("cannot read " + path + ": " + error.message(), kMediaExitUsage);
  if (size != kRecordSize && size != kOldRecordSize)
    MediaFail("--settings-record " + path + " is " + std::to_string(size) +
                  " bytes: a settings record is 30 bytes (28 in the older 'cors' form)",
              kMediaExitUsage);
  std::vector<uint8_t> record = MediaReadHead(path, kRecordSize);
  // Catches a read that yields a different number of bytes from the size measured above.
  if (record.size() != size) MediaFail("cannot read " + path, kMediaExitUsage);
  return record;
}

}  // namespace

std::string MediaSettingsRecordProblem(const std::vector<uint8_t>& r) {
  if (r.size() < 4) return "shorter than its tag";
  // The tag decides the byte order of every multi-byte field.
  const uint32_t big = uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3];
  // The same four bytes read in reverse: a file that starts with "troc" gives 'cort' here.
  const uint32_t little = uint32_t(r[3]) << 24 | uint32_t(r[2]) << 16 | uint32_t(r[1]) << 8 | r[0];
  bool littleEndian = false;
  uint32_t tag = big;
  if (big != CorFourCC("cort") && big != CorFourCC("cors")) {
    if (little != CorFourCC("cort") && little != CorFourCC("cors"))
      return "its tag is neither 'cort' nor 'cors'";
    littleEndian = true;
    tag = little;
  }
  const size_t expected = tag == CorFourCC("cort") ? kRecordSize : kOldRecordSize;
  // Must precede the fixed offsets below: once the size fits the tag, bytes 0 to 27 exist in both
  // forms, and 28 and 29 in 'cort'.
  if (r.size() != expected)
    return std::string("a '") + (tag == CorFourCC("cort") ? "cort" : "cors") + "' record is " +
           std::to_string(expected) + " bytes, not " + std::to_string(r.size());
  // Reads a field from its least significant byte up. A two-byte 9 at offset 8 is 00 09 in
  // big-endian order, so r[9] is taken first; in little-endian order it is 09 00 and r[8] comes
  // first.
  auto get = [&](size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint32_t(r[at + (littleEndian ? i : bytes - 1 - i)]) << (8 * i);
    return v;
  };
  if (get(4, 4) != CorFourCC("nclc")) return "byte 4: its colour tag is not 'nclc'";
  static const char* const kCodeNames[] = {"primaries", "transfer function", "matrix"};
  for (size_t i = 0; i < 3; ++i)
    if (get(8 + 2 * i, 2) > 255)
      return "byte " + std::to_string(8 + 2 * i) + ": colour " + kCodeNames[i] + " code " +
             std::to_string(get(8 + 2 * i, 2)) + " (a frame header holds 0 to 255)";
  if (r[14] != 1 && r[14] != 2) return "byte 14: field count " + std::to_string(r[14]) + " (1 or 2)";
  if (r[15] != 0 && r[15] != 9 && r[15] != 14)
    return "byte 15: field detail " + std::to_string(r[15]) + " (0, 9 or 14)";
  static const char* const kFlagNames[] = {"colour set", "field set", "pixel aspect set", "chroma filter"};
  for (size_t i = 0; i < 4; ++i)
    if (r[24 + i] > 1)
      return "byte " + std::to_string(24 + i) + ": " + kFlagNames[i] + " flag " + std::to_string(r[24 + i]) +
             " (0 or 1)";
  // Byte 26 is the pixel aspect flag; while it is 0 the spacings are not looked at. They are
  // signed, so FF FF FF FF counts as -1 and is refused.
  if (r[26] == 1 && (int32_t(get(16, 4)) <= 0 || int32_t(get(20, 4)) <= 0))
    return "byte 16: pixel aspect spacings must be positive";
  // The older 28-byte form ends with the chroma filter.
  if (tag == CorFourCC("cors")) return "";
  if (r[28] != 0 && r[28] != 1 && r[28] != 255)
    return "byte 28: alpha state " + std::to_string(r[28]) + " (0, 1 or 255)";
  if (r[29] != 1 && r[29] != 2) return "byte 29: gamma code " + std::to_string(r[29]) + " (1 or 2)";
  return "";
}

MediaCompressorChoices MediaReadCompressorChoices(const MediaOptions& o, uint32_t codecType,
                                                  const std::string& codecText) {
  MediaCompressorChoices c;
  // Follows the order of the list, not of the command line: --alpha given before --gamma still
  // reports --gamma.
  for (const std::string& option : kMediaCompressorSettingOptions)
    if (o.values.count(option)) {
      c.firstGiven = option;
      break;
    }
  // Leaves before the codec type check, so other codec types pass when no setting option is given.
  if (c.firstGiven.empty()) return c;
  if (!MediaIsCorlenType(codecType))
    MediaFail(c.firstGiven + " is for the Corlen codec types: the compressor of '" + codecText +
                  "' has no such setting",
              kMediaExitUsage);

  if (o.values.count("--chroma-filter")) {
    if (!CorIs422Profile(codecType))
      MediaFail("--chroma-filter is for the Corlen 4:2:2 codec types (crch, crcn, crcs, crco): '" +
                    codecText + "' keeps its chroma in full",
                kMediaExitUsage);
    // An explicit "off" stores false, which stays distinct from the unset value of an absent
    // option.
    c.chromaFilter = o.choice("--chroma-filter", {"on", "off"}, " (on or off)") == "on";
  }
  if (o.values.count("--alpha")) {
    if (codecType != kCorProfile4444)
      MediaFail("--alpha is for codec type 'cr4h': '" + codecText + "' has no alpha channel",
                kMediaExitUsage);
    c.alpha = o.choice("--alpha", {"on", "off"}, " (on or off)") == "on";
  }
  if (o.values.count("--gamma"))
    c.gammaCode = o.choice("--gamma", {"correct", "keep"}, " (correct or keep)") == "correct" ? 1 : 2;
  if (o.values.count("--source-gamma")) {
    const std::string text = o.get("--source-gamma");
    // strtod sets errno on a range error but does not clear it, so a stale value would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const double g = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // The empty test must come first, because `end` is still null then. The character test refuses
    // forms that strtod accepts, such as "1e0", "0x2", "+2" or a leading space.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(g) || g < 0.1 || g > 10 ||
        text.find_first_not_of("0123456789.") != std::string::npos)
      Bad("--source-gamma", text, "a gamma from 0.1 to 10, such as 1.8 or 2.2");
    // 16.16 fixed point: 1.8 becomes 117965, and the upper limit of 10 becomes 655360.
    c.sourceGamma = int32_t(std::lround(g * 65536));
  }
  std::vector<uint64_t> values;
  if (o.values.count("--color")) {
    const std::string text = o.get("--color");
    if (!ReadList(text, ',', 3, 255, &values))
      Bad("--color", text, "P,T,M: the colour primaries, transfer function and matrix codes, 0 to 255 each");
    c.color = MediaCompressorChoices::Color{uint16_t(values[0]), uint16_t(values[1]), uint16_t(values[2])};
  }
  if (o.values.count("--pixel-aspect")) {
    const std::string text = o.get("--pixel-aspect");
    // ReadList lets 0 through, so zeros are refused here, after it has succeeded and both values
    // exist. Its INT32_MAX limit keeps the casts below in range.
    if (!ReadList(text, ':', 2, INT32_MAX, &values) || values[0] == 0 || values[1] == 0)
      Bad("--pixel-aspect", text, "H:V: the pixel's horizontal and vertical spacing, 1 or more each");
    c.aspect = MediaCompressorChoices::Aspect{int32_t(values[0]), int32_t(values[1])};
  }
  if (o.values.count("--settings-record")) {
    c.recordPath = o.get("--settings-record");
    if (c.recordPath.empty()) MediaFail("--settings-record needs a file", kMediaExitUsage);
    // The bytes stay as read, in the file's own byte order. Options given alongside keep their own
    // fields and are not merged into the record.
    c.record = ReadRecordFile(c.recordPath);
    const std::string problem = MediaSettingsRecordProblem(c.record);
    if (!problem.empty())
      MediaFail("--settings-record " + c.recordPath + " is not a settings record: " + problem,
                kMediaExitUsage);
  }
  // Only the path is noted; nothing is written here.
  if (o.values.count("--save-settings-record")) {
    c.savePath = o.get("--save-settings-record");
    if (c.savePath.empty()) MediaFail("--save-settings-record needs a file", kMediaExitUsage);
  }
  return c;
}
