// The parsers of option values: what each accepts, and that a number too
// large for its field is refused rather than wrapped around into range.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mxf_writer/MXSoundSamples.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaOptions.h"

namespace {

// The message of the usage failure `parse` ends with; empty when it does not fail.
std::string UsageFailure(const std::function<void()>& parse) {
  // Only MediaFailure is caught. Any other exception leaves the helper and fails the test that
  // called it, so a parser can't pass here by throwing something else.
  try {
    parse();
  } catch (const MediaFailure& f) {
    // A non-fatal check, so the message still goes back to the caller for its own comparison when
    // the status is wrong.
    EXPECT_EQ(f.status, kMediaExitUsage) << f.message;
    return f.message;
  }
  return "";
}

// The oversized numbers are picked so that 32-bit wrapping would land in range: 4294967360 would
// become 64 and 4294967298 would become 2. A parser that narrowed before checking would accept
// them.
TEST(MediaOptions, SizesInRangeAndRefusals) {
  struct Case {
    const char* text;
    int32_t width, height;  // 0: refused
  };
  const Case cases[] = {
      {"64x32", 64, 32},
      {"16384x1", 16384, 1},
      {"16385x1", 0, 0},
      {"0x32", 0, 0},
      {"4294967360x32", 0, 0},  // 2^32 + 64
      {"64x4294967328", 0, 0},  // 2^32 + 32
      {"4294967298x1", 0, 0},
      {"18446744073709551680x32", 0, 0},  // 2^64 + 64
      {"-64x32", 0, 0},
      {"+64x32", 0, 0},
      {" 64x32", 0, 0},
      {"64x32 ", 0, 0},
      {"64X32", 0, 0},
      {"64x", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t w = 0, h = 0;
    const std::string failure = UsageFailure([&] { MediaParseSize(c.text, &w, &h); });
    // Width alone tells the two kinds of row apart, so a refused row needs 0 there even when only
    // its height is bad, as in "64x4294967328".
    if (c.width) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    } else {
      EXPECT_EQ(failure, std::string("bad --size '") + c.text + "' (expected WxH, each from 1 to 16384)");
    }
  }
}

// Both terms go up to 65535. "25/-4294967295" is there because that denominator wraps to 1 in 32
// bits, and "-25/-1" because its quotient is a plain 25; both have to be refused by their sign.
TEST(MediaOptions, RatesInRangeAndRefusals) {
  struct Case {
    const char* text;
    uint32_t numerator, denominator;  // 0: refused
  };
  const Case cases[] = {
      {"25", 25, 1},
      {"30000/1001", 30000, 1001},
      {"65535/65535", 65535, 65535},
      {"65536/1", 0, 0},
      {"4294967321/1", 0, 0},  // 2^32 + 25
      {"25/4294967297", 0, 0},
      {"18446744073709551641", 0, 0},  // 2^64 + 25
      {"-25/-1", 0, 0},
      {"25/-4294967295", 0, 0},
      {"25/0", 0, 0},
      {"0/1", 0, 0},
      {"25/", 0, 0},
      {"25/1/1", 0, 0},
      {" 25", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t rate = 0;
    const std::string failure = UsageFailure([&] { rate = MediaParseRate(c.text); });
    if (c.numerator) {
      EXPECT_EQ(failure, "");
      // The rate is compared through its two accessors, so the test doesn't depend on how the pair
      // is packed into the 32-bit value.
      EXPECT_EQ(MXF::editRateNumerator(rate), c.numerator);
      EXPECT_EQ(MXF::editRateDenominator(rate), c.denominator);
    } else {
      EXPECT_EQ(failure, std::string("bad --rate '") + c.text + "' (expected N/D)");
    }
  }
}

TEST(MediaOptions, CountsTimecodesAndPartsRefuseWhatDoesNotFit) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // At 25 frames a second the frame field runs from 0 to 24, so "00:00:00:25" is the first one
  // refused. "0+4294967306" is 2^32 + 10, which would wrap to a plausible length of 10.
  const Case cases[] = {
      {"count", "1000000", true},
      {"count", "1000001", false},
      {"count", "4294967297", false},
      {"count", "-1", false},
      {"start", "01:02:03:24", true},
      {"start", "1:2:3:4", true},
      {"start", "4294967297:00:00:00", false},  // 2^32 + 1 hours
      {"start", "00:4294967296:00:00", false},
      {"start", "00:00:00:4294967296", false},
      {"start", "00:00:00:25", false},
      {"start", "-1:00:00:00", false},
      {"parts", "0+10,20+5", true},
      {"parts", "0+10,18446744073709551621+5", false},  // 2^64 + 5
      {"parts", "0+4294967306", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.text);
    const std::string what = c.what;
    bool drop = false;
    const std::string failure = UsageFailure([&] {
      // A row whose `what` matches none of these names runs no parser and so looks accepted; a new
      // kind of row needs its own line here.
      if (what == "count") MediaParseCount(c.text, "--frames");
      if (what == "start") MediaParseTimecode(c.text, MXF::kRate25, &drop);
      if (what == "parts") MediaParseParts(c.text);
    });
    if (c.accepted) {
      EXPECT_EQ(failure, "");
    } else {
      // rfind from position 0 can match only at the start, so this is a prefix test. The rest of
      // the message differs between the three parsers.
      EXPECT_EQ(failure.rfind("bad --", 0), 0u) << failure;
    }
  }
  // A count names the range it takes.
  EXPECT_EQ(UsageFailure([] { MediaParseCount("10000000", "--segments"); }),
            "bad --segments '10000000' (a whole number up to 1000000)");
  bool drop = false;
  // The result is a frame count: 3723 seconds times 25, plus 4, gives 93079.
  EXPECT_EQ(MediaParseTimecode("01:02:03:04", MXF::kRate25, &drop), ((1 * 60 + 2) * 60 + 3) * 25 + 4);
  EXPECT_FALSE(drop);
  EXPECT_EQ(MediaParseCount("1000000", "--frames"), 1000000);
  const auto parts = MediaParseParts("3+7,20+1000000000");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].first, 20);
  EXPECT_EQ(parts[1].second, 1000000000);
}

}  // namespace

namespace {

// The usage failure of parsing `args` as a command's options (-o and --size
// take values, --widen none, one file at the most); empty when they parse.
std::string CommandLineFailure(std::vector<std::string> args, MediaOptions* parsed = nullptr) {
  // The two words fill argv[0] and argv[1], and parsing starts at index 2. They go in before the
  // pointers are taken below, since inserting later could move the strings and leave those
  // pointers dangling.
  args.insert(args.begin(), {"mediahost", "cmd"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return UsageFailure([&] {
    const MediaOptions o =
        MediaParseOptions(int(argv.size()), argv.data(), 2, {"-o", "--size"}, {"--widen"}, 1);
    // Reached only when parsing did not throw; after a failure the caller's object keeps what it
    // held.
    if (parsed) *parsed = o;
  });
}

}  // namespace

TEST(MediaOptions, AValueLeftOutIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string failure;  // empty: parsed
  };
  // "-8x8" passes as a value because it is no known option, though it starts with a dash; the size
  // parser is what refuses a negative width. --json, --plugin-path, --cpu-flags and the help
  // options are recognised without being in the lists the helper passes.
  const Case cases[] = {
      {{"in.mxf", "-o", "out.raw", "--widen", "--json"}, ""},
      {{"-o", "./--json", "--size", "-8x8"}, ""},  // a name that looks like an option, reached by its folder
      {{"-o"}, "-o needs a value"},
      // The option after one that takes a value stands where its value was left out.
      {{"-o", "--json"}, "-o needs a value, not the option --json"},
      {{"-o", "--size", "8x8"}, "-o needs a value, not the option --size"},
      {{"--size", "--widen"}, "--size needs a value, not the option --widen"},
      {{"-o", "--plugin-path"}, "-o needs a value, not the option --plugin-path"},
      {{"--plugin-path", "-h"}, "--plugin-path needs a value, not the option -h"},
      {{"--cpu-flags", "--help"}, "--cpu-flags needs a value, not the option --help"},
      {{"--frames", "2"}, "unknown option --frames (see --help)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " [" + a + "]";
    SCOPED_TRACE(line);
    MediaOptions o;
    EXPECT_EQ(CommandLineFailure(c.args, &o), c.failure);
    if (c.failure.empty()) {
      // Each row that parses must therefore give -o a value.
      EXPECT_FALSE(o.get("-o").empty());
    }
  }
  MediaOptions o;
  ASSERT_EQ(CommandLineFailure({"in.mxf", "-o", "out.raw", "--widen", "--json"}, &o), "");
  EXPECT_EQ(o.positional, std::vector<std::string>{"in.mxf"});
  EXPECT_EQ(o.get("-o"), "out.raw");
  EXPECT_TRUE(o.has("--widen"));
  EXPECT_TRUE(o.json);
}

// An argument past the files the command takes is not called an option.
TEST(MediaOptions, AnArgumentTooManyIsNamedAsSuch) {
  EXPECT_EQ(CommandLineFailure({"a.mxf", "b.mxf"}), "unexpected argument 'b.mxf' (see --help)");
  // An empty string still counts as an argument and goes over the limit of one file.
  EXPECT_EQ(CommandLineFailure({"a.mxf", "-o", "x", ""}), "unexpected argument '' (see --help)");
  // The unknown option is reported first, before the "2" behind it can be counted as a second
  // file.
  EXPECT_EQ(CommandLineFailure({"a.mxf", "--frames", "2"}), "unknown option --frames (see --help)");
}
