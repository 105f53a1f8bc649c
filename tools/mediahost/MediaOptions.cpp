// Command-line options of mediahost commands and the parsers of their values.
#include "tools/mediahost/MediaOptions.h"

#include <algorithm>

#include "media_stream/MediaStream.h"
#include "mxf_writer/MXSoundSamples.h"
#include "platform/system/system.h"
#include "tools/mediahost/MediaFailure.h"

// Sorts the command line into a MediaOptions (values by option name, bare flags, positional files,
// and the json and help switches), then offers the parsers commands call on the stored text.
// MediaParseOptions runs first and checks only the shape of the line; a bad number or name is
// found when a command asks for it. The number parsers share ReadNumber and insist on reaching the
// end of the text, so "25x" is refused, not read as 25. Bad input ends in MediaFail with the usage
// status, which does not return. --json and --help never enter the flags list, so this lookup does
// not find them.
bool MediaOptions::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The fallback is for an absent key only. An option given with an empty value returns the empty
// string, whereas require() treats that as missing.
std::string MediaOptions::get(const std::string& key, const std::string& fallback) const {
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

std::string MediaOptions::require(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end() || it->second.empty())
    MediaFail("missing " + key + " (see --help)", kMediaExitUsage);
  return it->second;
}

// The first choice is the default, so `choices` must not be empty. `hint` is appended to the
// message as it is and brings its own leading space.
std::string MediaOptions::choice(const std::string& key, const std::vector<std::string>& choices,
                                 const std::string& hint) const {
  const std::string value = get(key, choices.front());
  if (std::find(choices.begin(), choices.end(), value) == choices.end())
    MediaFail("bad " + key + " '" + value + "'" + hint, kMediaExitUsage);
  return value;
}

// Reads argv from `first` on. Names must match exactly, so "--rate=25" is an unknown option. Each
// command passes the value options and flags it knows, and `maxPositional` says how many bare
// arguments it takes; one more is an error.
MediaOptions MediaParseOptions(int argc, char** argv, int first, const std::vector<std::string>& known,
                               const std::vector<std::string>& flags, size_t maxPositional) {
  // The switches handled by name in the loop are listed here as well, because this test also
  // judges whether a value is really an option.
  const auto isFlag = [&](const std::string& arg) {
    return arg == "--json" || arg == "--help" || arg == "-h" ||
           std::find(flags.begin(), flags.end(), arg) != flags.end();
  };
  // --plugin-path and --cpu-flags are accepted for every command, without being in its `known`
  // list.
  const auto takesValue = [&](const std::string& arg) {
    return arg == "--plugin-path" || arg == "--cpu-flags" ||
           std::find(known.begin(), known.end(), arg) != known.end();
  };
  MediaOptions o;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      o.json = true;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a later unknown option still fails.
      o.help = true;
    } else if (isFlag(arg)) {
      o.flags.push_back(arg);
    } else if (!arg.empty() && arg[0] != '-' && o.positional.size() < maxPositional) {
      o.positional.push_back(arg);
    } else if (takesValue(arg)) {
      if (i + 1 >= argc) MediaFail(arg + " needs a value", kMediaExitUsage);
      // An option of the command in the value's place means the value was
      // left out ("-o --json" would write a file named --json); a file of
      // such a name is reached as ./NAME.
      const std::string value = argv[++i];
      // Only options this command knows are refused as values; other text with a leading dash is
      // kept. "-o --help" therefore fails and does not show the help.
      if (isFlag(value) || takesValue(value))
        MediaFail(arg + " needs a value, not the option " + value, kMediaExitUsage);
      // An option given twice keeps its last value.
      o.values[arg] = value;
    } else if (arg.empty() || arg[0] != '-') {
      MediaFail("unexpected argument '" + arg + "' (see --help)", kMediaExitUsage);
    } else {
      MediaFail("unknown option " + arg + " (see --help)", kMediaExitUsage);
    }
  }
  return o;
}

// For a `mode` option that works alone or with a few others: fails on the first option given
// outside `allowed`, and on any file. With {"--a", "--b"} allowed, a stray -o reads "MODE takes no
// -o (only --a or --b)". --json passes, since it is in neither list searched here.
void MediaRefuseOptionsBesides(const MediaOptions& o, const std::string& mode,
                               const std::vector<std::string>& allowed) {
  std::vector<std::string> given;
  for (const auto& [key, value] : o.values) given.push_back(key);
  for (const std::string& flag : o.flags) given.push_back(flag);
  for (const std::string& option : given) {
    if (option == mode || option == "--plugin-path" || option == "--cpu-flags" ||
        std::find(allowed.begin(), allowed.end(), option) != allowed.end())
      continue;
    std::string takes;
    for (const std::string& a : allowed) takes += (takes.empty() ? "" : " or ") + a;
    MediaFail(mode + " takes no " + option + (takes.empty() ? "" : " (only " + takes + ")"), kMediaExitUsage);
  }
  if (!o.positional.empty())
    MediaFail(mode + " takes no file ('" + o.positional.front() + "')", kMediaExitUsage);
}

namespace {

// Reads the decimal digits at `p` (no sign, no space) as a number of at most
// `max` (below 10^18) and moves `p` past them; false when there are none or
// the number is larger, so that no value wraps around into range.
bool ReadNumber(const char*& p, uint64_t max, uint64_t* value) {
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + uint64_t(*p - '0');
    // Checked after each digit, so `v` is at most `max` before the next multiplication. With `max`
    // below 10^18, v * 10 + 9 stays below 10^19 and fits 64 bits. On failure `p` may stand inside
    // the number, which is why callers give up at once.
    if (v > max) return false;
  }
  *value = v;
  return true;
}

// --rate "N/D" or "N", each term from 1 to `max`.
void ParseRate(const std::string& text, uint64_t max, uint32_t* numerator, uint32_t* denominator) {
  const char* p = text.c_str();
  uint64_t num = 0, den = 1;
  // The order matters: the denominator is read only after a slash, so "25" keeps 25/1, while "25/"
  // fails for want of a digit. The terms are not reduced: "50/2" gives 50 and 2.
  if (!ReadNumber(p, max, &num) || (*p == '/' && !ReadNumber(++p, max, &den)) || *p || num == 0 || den == 0)
    MediaFail("bad --rate '" + text + "' (expected N/D)", kMediaExitUsage);
  *numerator = uint32_t(num);
  *denominator = uint32_t(den);
}

}  // namespace

void MediaParseSize(const std::string& text, int32_t* w, int32_t* h) {
  const char* p = text.c_str();
  uint64_t width = 0, height = 0;
  // The || chain stops at the first mismatch. That keeps p++ harmless at the end of the text:
  // stepping over the terminator already fails the test, and nothing is read after it.
  if (!ReadNumber(p, kMediaStreamMaxDimension, &width) || *p++ != 'x' ||
      !ReadNumber(p, kMediaStreamMaxDimension, &height) || *p || width == 0 || height == 0)
    MediaFail("bad --size '" + text + "' (expected WxH, each from 1 to " +
                  std::to_string(kMediaStreamMaxDimension) + ")",
              kMediaExitUsage);
  *w = int32_t(width);
  *h = int32_t(height);
}

// `what` is the option's name for the message. Zero is accepted, so a caller that counts from 1,
// as --track does, must refuse it itself.
int32_t MediaParseCount(const std::string& text, const char* what) {
  const char* p = text.c_str();
  uint64_t v = 0;
  if (!ReadNumber(p, 1000000, &v) || *p)
    MediaFail(std::string("bad ") + what + " '" + text + "' (a whole number up to 1000000)", kMediaExitUsage);
  return int32_t(v);
}

// Also useful for its failure alone: the MXF decode calls it before the import and ignores the
// result, so that a bad name is reported early.
const MediaPixelFormat& MediaParsePixelFormat(const std::string& name) {
  const MediaPixelFormat* f = MediaFindPixelFormat(name);
  if (!f) {
    std::string known;
    for (const MediaPixelFormat& k : MediaPixelFormats())
      known += std::string(known.empty() ? "" : ", ") + k.name;
    MediaFail("unknown pixel format '" + name + "' (known: " + known + ")", kMediaExitUsage);
  }
  return *f;
}

uint32_t MediaParseRate(const std::string& text) {
  uint32_t num = 0, den = 0;
  // Each term is held to 16 bits because both are packed into one 32-bit value: 60000/1001 passes,
  // 120000/1001 is refused here but accepted by MediaParseRateTerms.
  ParseRate(text, 0xFFFF, &num, &den);
  return MXF::packEditRate(num, den);
}

void MediaParseRateTerms(const std::string& text, uint32_t* numerator, uint32_t* denominator) {
  ParseRate(text, 0xFFFFFFFF, numerator, denominator);
}

// Turns a time code into a frame count from 00:00:00:00 at the packed `editRate`. The last
// separator picks the counting: ':' is plain, ';' or '.' is drop-frame, reported through `drop`.
int64_t MediaParseTimecode(const std::string& text, uint32_t editRate, bool* drop) {
  const uint32_t num = MXF::editRateNumerator(editRate), den = MXF::editRateDenominator(editRate);
  // Rounds up to the whole frames a time code second counts: 30000/1001 gives 31000 / 1001 = 30,
  // and 25/1 gives 25.
  const int64_t fps = (num + den - 1) / den;
  const char* p = text.c_str();
  uint64_t fields[4] = {};
  char c3 = 0;
  // fps is tested first because fps - 1 is converted to unsigned below; from 0 it would become a
  // huge limit that accepts any frame number.
  if (fps <= 0 || !ReadNumber(p, 23, &fields[0]) || *p++ != ':' || !ReadNumber(p, 59, &fields[1]) ||
      *p++ != ':' || !ReadNumber(p, 59, &fields[2]) || ((c3 = *p++) != ':' && c3 != ';' && c3 != '.') ||
      !ReadNumber(p, uint64_t(fps - 1), &fields[3]) || *p)
    MediaFail("bad --start '" + text +
                  "' (expected HH:MM:SS:FF: hours 0 to 23, minutes and seconds 0 to 59, frames 0 to " +
                  std::to_string(fps - 1) + " at " + std::to_string(num) +
                  (den == 1 ? "" : "/" + std::to_string(den)) + ")",
              kMediaExitUsage);
  const int64_t h = int64_t(fields[0]), m = int64_t(fields[1]), sec = int64_t(fields[2]),
                ff = int64_t(fields[3]);
  *drop = c3 != ':';
  // The count as if no number were ever skipped; drop-frame corrects it below.
  int64_t count = ((h * 60 + m) * 60 + sec) * fps + ff;
  if (*drop) {
    if (den != 1001 || (fps != 30 && fps != 60))
      MediaFail("drop-frame --start needs a rate of 30000/1001 or 60000/1001", kMediaExitUsage);
    // Frame numbers skipped at the start of a minute: 2 at 30 frames a second, 4 at 60.
    const int64_t dropped = fps / 15, minutes = h * 60 + m;
    // Minutes not divisible by ten have no such first numbers. Let through, 00:01:00;00 would give
    // 1798, the count that belongs to 00:00:59;28.
    if (sec == 0 && m % 10 != 0 && ff < dropped)
      MediaFail("--start '" + text + "' is skipped in drop-frame counting", kMediaExitUsage);
    // Takes off the skipped numbers for each minute passed except every tenth. At 30000/1001,
    // 01:00:00;00 is 108000 - 2 * (60 - 6) = 107892, and 00:01:00;02 is 1802 - 2 = 1800, right
    // after 00:00:59;29 at 1799.
    count -= dropped * (minutes - minutes / 10);
  }
  return count;
}

// Gives (first, count) pairs in the order written: "0+10,50+5" becomes {0, 10}, {50, 5}. Parts are
// neither sorted nor merged, and may overlap or repeat.
std::vector<std::pair<int64_t, int64_t>> MediaParseParts(const std::string& text) {
  std::vector<std::pair<int64_t, int64_t>> parts;
  const char* p = text.c_str();
  const auto number = [&](int64_t* v) {
    uint64_t n = 0;
    if (!ReadNumber(p, 1000000000, &n)) return false;
    *v = int64_t(n);
    return true;
  };
  // The body runs at least once, so empty text is refused. A trailing comma is too: it starts
  // another round, which finds no digit.
  do {
    int64_t first = 0, count = 0;
    if (!number(&first) || *p++ != '+' || !number(&count) || count == 0 || (*p && *p != ','))
      MediaFail("bad --parts '" + text + "' (expected FIRST+COUNT[,FIRST+COUNT...] in frames)",
                kMediaExitUsage);
    parts.emplace_back(first, count);
  } while (*p && *p++ == ',');
  return parts;
}

MediaDecodeFiles MediaReadDecodeFiles(const MediaOptions& o) {
  MediaDecodeFiles f;
  f.outPath = o.get("-o");
  f.png = o.get("--png");
  f.refPath = o.get("--ref");
  f.pngFrame = MediaParseCount(o.get("--png-frame", "0"), "--png-frame");
  // Looks for the key itself, since pngFrame is 0 both by default and for an explicit "--png-frame
  // 0".
  if (o.values.count("--png-frame") && f.png.empty())
    MediaFail("--png-frame picks the frame of --png: give --png FILE too", kMediaExitUsage);
  // The test for an empty name comes first because both are empty when neither option is given,
  // which is allowed here.
  if (!f.png.empty() && f.png == f.outPath) MediaFail("-o and --png name the same file", kMediaExitUsage);
  return f;
}

// False when --via is not given, as "plugin" is the first choice and so the default.
bool MediaViaComponent(const MediaOptions& o) {
  return o.choice("--via", {"plugin", "component"}, " (plugin or component)") == "component";
}

void MediaApplyCpuFlags(const MediaOptions& o) {
  const std::string name = o.get("--cpu-flags");
  // Without the option the mask is left as it is. A bad name fails before the mask is set, so it
  // changes nothing either.
  if (name.empty()) return;
  uint32_t flags = 0;
  if (!sys::parseCpuFlags(name.c_str(), &flags))
    MediaFail("bad --cpu-flags '" + name + "' (none, sse2, ssse3, sse4.1, avx2 or all)", kMediaExitUsage);
  sys::setCpuFlagsMask(flags);
}
