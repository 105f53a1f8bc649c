// mediahost: the command-line host. It finds plug-in bundles, loads them with
// dlopen and drives them through their exported entry points as the platform
// would, on raw frame files and mediahost streams. Each command is in its own
// file (Media*Command.cpp); this file holds the command table.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOptions.h"
#include "tools/mediahost/MediaOutput.h"

namespace {

// Turns a command line into one call of a command function and the outcome into an exit status.
// main picks a row of its command table by name, has MediaParseOptions read the remaining
// arguments against that row's option lists, applies the CPU flags and runs the row's function.
// What parsing or the command throws is caught in main and goes out through ReportFailure. The
// text here answers a bare call and a leading --help, and serves as the usage of the rows that
// have none of their own.
const char* const kUsage =
    "usage: mediahost <command> [options]\n"
    "commands:\n"
    "  list                                  bundles found, their entry points and codec types\n"
    "  pattern --name bars|ramp|zoneplate|noise|motion --pixfmt FMT --size WxH --frames N -o RAW\n"
    "  encode --codec TYPE -i RAW --pixfmt FMT --size WxH [--field progressive|tff|bff] -o OUT\n"
    "         [--rate N/D] [--via plugin|component]   a mediahost stream (--rate: its header's, 25/1)\n"
    "         [--settings-record FILE] [--save-settings-record FILE] [--chroma-filter on|off]\n"
    "         [--gamma correct|keep] [--source-gamma G] [--color P,T,M] [--pixel-aspect H:V] [--alpha "
    "on|off]\n"
    "  encode --codec avci --format NAME|CODE -i RAW --pixfmt v210|2vuy --size WxH [--field "
    "progressive|tff]\n"
    "         [--rate N/D] [--start HH:MM:SS:FF] -o OUT.h264   AVC-Intra elementary stream (Annex B)\n"
    "  decode -i IN --pixfmt FMT [--mode full|half|quarter | --field both|top|bottom|single |\n"
    "         --decode-mode 1..11] [-o RAW] [--png FILE] [--png-frame N] [--ref RAW]\n"
    "         [--via plugin|component|core] [--widen] [--track N]\n"
    "  wrap --type N -i ESSENCE [--essence avci|mpeg2|dif|2vuy|corlen] [--audio WAV]\n"
    "       [--start HH:MM:SS:FF] [--rate N/D] [--aspect 4:3|16:9] [--parts FIRST+COUNT,...] -o OUT.mxf\n"
    "  wrap --list-types [--type N]          file types with what tells them apart: essence, frame,\n"
    "                                        rates, operational pattern, partitions, AS-11\n"
    "  import FILE [--extract N -o OUT]      an MXF file imported as a movie, printed; a track's samples\n"
    "  mxf-info FILE                         partitions, packages, tracks, descriptors and index of an MXF "
    "file\n"
    "  audio decode -i IN.aes3 [--format i16|i24|f32] -o OUT.wav  AES3 sound through the bundles' decoder\n"
    "                                        (by default 16-bit sound as i16, 24-bit sound as i24)\n"
    "  audio encode --codec aes3 -i IN.wav -o OUT.aes3         16-bit 48 kHz WAV through the AES3 encoder\n"
    "  export --plugin Keldane (--settings STRING | --file-type NAME) -i RAW --pixfmt FMT --size WxH\n"
    "         --rate N/D [--field ...] [--audio WAV] [--segments K] [--start HH:MM:SS:FF|Auto]\n"
    "         [--compressor copy|checksum] -o OUT.mxf   an MXF file through the transcoder plug-in\n"
    "  export --plugin Keldane --list-types [--file-type NAME]  the plug-in's file types\n"
    "--via component drives the bundles' image codec components through the component manager\n"
    "  instead of their plug-ins; decode --via core calls the Corlen decoder itself. The plug-in\n"
    "  offers decode modes 1-6, 8 and 9, the component 1, 2, 6, 7 and 9, the core 1 to 11; without\n"
    "  --via, decode takes the first of them that offers the mode asked for.\n"
    "encode's Corlen compressor settings are the component's: any of them selects --via component\n"
    "  when --via is left out, and --via plugin refuses them. They are applied as a host applies\n"
    "  them: the saved 30-byte settings record (--settings-record, 28 bytes in the older form) first,\n"
    "  then --field and each setting given. --chroma-filter (4:2:2 types, on by default): low-pass\n"
    "  the chroma of RGB and 4:4:4 sources; --source-gamma: the source's gamma (without it the\n"
    "  gamma is left alone); --gamma correct (the default) corrects RGB sources (32, b64a,\n"
    "  R10k, r210, n302) of another gamma to 2.2; keep (or a source it cannot correct) gets the\n"
    "  'gama' extension instead; --color: the colour primaries, transfer function and matrix\n"
    "  codes (0-255; a matrix other than 1 or 6 goes by the height) of the frame headers and the\n"
    "  'nclc' extension; --pixel-aspect: the 'pasp' extension; --alpha ('cr4h', on by default):\n"
    "  code the alpha channel. The summary (and --json) gives the settings text, the settings\n"
    "  record and the image description's extensions; --save-settings-record writes the record\n"
    "  for a later --settings-record.\n"
    "encode --codec avci --start counts pictures at the format's rate; the stream's time code counts\n"
    "  25 or 30 a second, one step per 2 pictures at 50 and 59.94, per 4 at 100 and 119.88, so the\n"
    "  frames of --start must fall on a step (even at 50p).\n"
    "decode also takes an AVC-Intra elementary stream (Annex B, access units led by delimiters), from\n"
    "  a file or a pipe: its codec type comes from the coded size, scan and sample format (the\n"
    "  10-bit classes; 'aivx' for 10-bit 4:2:2 2K, QFHD and 4K, 'xfi8' for 8-bit 4:2:2, 'xf4a' and\n"
    "  'ai44' for 10- and 12-bit 4:4:4), it decodes through the AVC-Intra plug-in or (--via\n"
    "  component) its decompressor component, at full size or --mode half;\n"
    "  the access units of an AVC-Intra class must have the class's fixed size, as wrap requires.\n"
    "  --widen widens the 1440- and 960-wide classes 4:3 (to 1920 and 1280) into 2vuy, v216 or r408\n"
    "  (at half size, through the plug-in, 2vuy or r408); the output, --png and --ref are at the\n"
    "  widened size. A Corlen stream widens through its decoder plug-in: 4:3 up to 1440 wide (a\n"
    "  multiple of 3), else 3:2 up to 1280, in the formats the plug-in has upscalers for.\n"
    "decode also takes an MXF file: it is imported as import does, and the samples of its first\n"
    "  picture track (or of --track N) are decoded as import --extract writes them: AVC-Intra as the\n"
    "  elementary stream above (Class 200 samples, which carry no parameter sets, with the decoders'\n"
    "  own sets of the track's codec type), 2vuy, v210 and any other codec type a decoder serves as\n"
    "  a mediahost stream of that type at the track's frame rate. DV, D-10 and MPEG-2 pictures are\n"
    "  refused; the importer makes no tracks of Corlen essence, so a Corlen MXF file is refused.\n"
    "pixel formats: 2vuy yuvs v210 v216 y408 r408 v408 y416 r4fl 32 BGRA b64a n302 R10k r210 l302\n"
    "options for every command: --plugin-path DIRS (else $MEDIAHOST_PLUGIN_PATH, else the build's\n"
    "  bundle folder), --cpu-flags none|sse2|ssse3|sse4.1|avx2|all (the vector tiers the codecs may\n"
    "  use, up to what the processor has; none: their plain reference members), --json\n"
    "  (machine-readable summary on standard output; on failure {\"command\", \"error\", \"status\"}\n"
    "  there too), --help\n"
    "outputs: a file is written beside its name and replaces it when whole; one named through a\n"
    "  link is the file the link leads to; -o /dev/stdout (or the file standard output goes to)\n"
    "  takes the data, and the summary goes to standard error; a pipe takes all but MXF files.\n";

// A command: the options it takes and its usage text for --help.
struct Command {
  const char* name;
  // --json, --help, --plugin-path and --cpu-flags are in no row although every command takes them:
  // the parser knows them without the table, so a row lists just what is particular to its
  // command.
  std::vector<std::string> values;  // options with a value
  std::vector<std::string> flags;   // options without one
  // Upper bound on arguments that belong to no option: 1 for mxf-info and import, whose FILE may
  // stand bare, and for audio, whose decode or encode is such a word.
  size_t maxPositional;
  const char* usage;
  // The return value becomes the exit status unchanged. A command may throw instead, and main then
  // derives the status from the exception.
  int (*run)(const MediaOptions&);
};

// A failure: its one line on standard error and its status; with --json also
// an object on standard output, so that a script reading the summary there
// learns of it.
int ReportFailure(const std::string& command, const std::string& message, int status, bool json) {
  // The message is passed as an argument and not as the format, since it can hold words from the
  // command line, and a % among them would be read as a conversion.
  std::fprintf(stderr, "mediahost: %s\n", message.c_str());
  // The format has no quotation marks around the two strings because MediaJsonString supplies
  // them. The command is the user's own word, perhaps an unknown one, so it needs that treatment
  // as much as the message does.
  if (json)
    std::printf("{\"command\":%s,\"error\":%s,\"status\":%d}\n", MediaJsonString(command).c_str(),
                MediaJsonString(message).c_str(), status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that no command opens or writes a file before the handlers are in place.
  MediaInstallSignalHandlers();
  // argc is tested before argv[1] is used: without arguments argv[1] is a null pointer, from which
  // no std::string may be made. Only a leading --help is answered here; `encode --help` goes on to
  // the table.
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    // Help that was asked for is a result: standard output, status 0. The same text after a bare
    // `mediahost` reports a usage error: standard error, kMediaExitUsage.
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? kMediaExitUsage : 0;
  }
  // The command word and the JSON flag are declared outside the try block because the catch
  // clauses need both.
  std::string command = argv[1];
  bool json = false;
  // Looked for by hand ahead of the real parsing, because parsing can itself fail and that failure
  // must reach a script as JSON too; o.json does not exist yet at that point.
  for (int i = 2; i < argc; ++i) json = json || std::string(argv[i]) == "--json";
  try {
    // Built inside the try block, so that running out of memory while its strings are made is
    // reported like any other failure. The names differ, so the order of the rows has no effect.
    const Command commands[] = {
        {"list", {}, {}, 0, "usage: mediahost list [--plugin-path DIRS] [--json]\n", MediaListCommand},
        {"pattern", {"--name", "--pixfmt", "--size", "--frames", "-o"}, {}, 0, kUsage, MediaPatternCommand},
        {"encode",
         {"--codec", "-i", "--pixfmt", "--size", "--field", "-o", "--via", "--format", "--rate", "--start",
          "--settings-record", "--save-settings-record", "--chroma-filter", "--gamma", "--source-gamma",
          "--color", "--pixel-aspect", "--alpha"},
         {},
         0,
         kUsage,
         MediaEncodeCommand},
        {"decode",
         {"-i", "--pixfmt", "--mode", "--field", "--decode-mode", "-o", "--png", "--png-frame", "--ref",
          "--via", "--track"},
         {"--widen"},
         0,
         kUsage,
         MediaDecodeCommand},
        {"wrap",
         {"--type", "-i", "--essence", "--audio", "--start", "--rate", "--aspect", "--parts", "-o"},
         {"--list-types"},
         0,
         kMediaWrapUsage,
         MediaWrapCommand},
        {"mxf-info", {"-i"}, {}, 1, kMediaMxfInfoUsage, MediaMxfInfoCommand},
        {"import", {"-i", "--extract", "-o"}, {"--as-editor"}, 1, kMediaImportUsage, MediaImportCommand},
        {"audio", {"-i", "-o", "--format", "--codec"}, {}, 1, kMediaAudioUsage, MediaAudioCommand},
        {"export",
         {"--plugin", "--settings", "--file-type", "-i", "--pixfmt", "--size", "--rate", "--field", "--audio",
          "--segments", "--start", "--compressor", "-o"},
         {"--list-types"},
         0,
         kMediaExportUsage,
         MediaExportCommand},
    };
    for (const Command& c : commands) {
      // Compares text, not pointers, since command is a std::string. The match is exact: `Decode`
      // or `dec` fits no row and ends at the failure after the loop.
      if (command != c.name) continue;
      // Index 2 is the first argument after the command word.
      const MediaOptions o = MediaParseOptions(argc, argv, 2, c.values, c.flags, c.maxPositional);
      // Answered after parsing but before the CPU flags and the run, so asking for help does no
      // work. The comma drops what fputs returns and yields status 0.
      if (o.help) return std::fputs(c.usage, stdout), 0;
      // Has to precede the run: the limit on vector tiers must stand before the command starts a
      // codec.
      MediaApplyCpuFlags(o);
      return c.run(o);
    }
    // Reached only when no row matched, since a match returns from inside the loop. It must throw:
    // control running on from here would leave main with status 0.
    MediaFail("unknown command '" + command + "' (see --help)", kMediaExitUsage);
  } catch (const MediaFailure& failure) {
    // Only this kind of failure brings a status of its own, such as kMediaExitUsage; the clauses
    // below use kMediaExitFailure.
    return ReportFailure(command, failure.message, failure.status, json);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this clause has to stay ahead of the next one
    // to be chosen.
    return ReportFailure(command, "out of memory", kMediaExitFailure, json);
  } catch (const std::exception& e) {
    // The text of a library exception may span lines and does not say which command it ended, so
    // it is brought to one line and the command's name is put before it.
    return ReportFailure(command, command + ": " + MediaOneLine(e.what()), kMediaExitFailure, json);
  } catch (...) {
    // Takes thrown types that do not derive from std::exception; uncaught, they would end the
    // process through std::terminate without a report.
    return ReportFailure(command, command + ": failed with an unknown error", kMediaExitFailure, json);
  }
}
