// mediahost import: opens an MXF file through the component manager as the
// media framework would (validate, then import into a new movie), prints the
// movie, and with --extract writes the samples one track plays (frames one
// after another, or sound as a WAV file).
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/halvern/HalvernMovies.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaMovieImport.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPlugins.h"

// Imports one file as a movie, writes out one track if asked, and prints what the movie holds.
// MediaImportCommand sets the order: check the input, open the output, import, extract, print,
// then the notes. extractTrack and printMovie both work on the same imported movie, and both go
// back to the file by its path, for samples and for the stored start. Failures are thrown, and an
// output not yet committed is then discarded by its destructor.
const char* const kMediaImportUsage =
    "usage: mediahost import FILE [--json] [--as-editor] [--extract N -o OUT]\n"
    "Validates and imports an MXF file through the Sarnova bundle's movie import component into a new\n"
    "movie and prints it: time scale and duration, each track (kind, media type, codec type or sound\n"
    "format, time scale, duration, the samples and units it plays, size or channels), the time code\n"
    "start (as the file stores it, with a note where the movie's 32-bit time code sample cannot hold\n"
    "it) and source name, chapters, metadata and the growing marker. --as-editor imports as the\n"
    "editing application does (AES3 sound as PCM through the 'NVdh' data handler). --extract writes\n"
    "what track N plays, as the movie references it: a picture track's frames one after another, a\n"
    "sound track's sample frames as a WAV file; a file package that starts into its essence, or a\n"
    "material package shorter than it, leaves out the frames the track does not play.\n";

namespace {

// Writes what track n plays: a picture track's frames one after another, a
// sound track (PCM) as a WAV file.
void extractTrack(const std::string& file, HVMovie movie, size_t n, MediaOutputFile& out) {
  // Tracks count from 1, as printMovie numbers them. The caller casts a signed count to size_t, so
  // a negative one would become huge and fail the upper test.
  if (n < 1 || n > movie->tracks.size()) MediaFail("no track " + std::to_string(n) + " in the movie");
  if (!MediaTrackHolds(movie, n, SVFourCC("vide")) && !MediaTrackHolds(movie, n, SVFourCC("soun")))
    MediaFail("track " + std::to_string(n) + " holds no picture or sound samples");
  const HVMediaRecord& m = *movie->tracks[n - 1]->media;
  if (m.type == SVFourCC("soun")) {
    HVAudioStreamDescription asbd;
    const std::vector<uint8_t>& d = m.descriptions.at(0);
    // The stream description begins 4 bytes into the sound description. It is copied out because a
    // byte vector promises no alignment for the struct, and it is in the machine's own byte order,
    // unlike the picture description, which is read as big-endian.
    std::memcpy(&asbd, d.data() + 4, sizeof asbd);
    if (asbd.format != SVFourCC("lpcm")) {
      MediaFail("track " + std::to_string(n) + " is '" + MediaFourCCString(asbd.format) +
                "' sound; import with --as-editor to have AES3 as PCM");
    }
    // The WAV header comes first and states the data size, and an output such as a pipe cannot be
    // rewound to fill it in later. So the runs are summed before any sample is read; this sum must
    // match what the loop below writes.
    uint64_t bytes = 0;
    for (const MediaPlayedRun& r : MediaPlayedRuns(file, movie, n)) bytes += r.size;
    out.write(MediaWavHeader(asbd.channels, asbd.bitsPerChannel, false, uint32_t(asbd.sampleRate), bytes));
  }
  uint64_t written = 0;
  MediaReadTrackSamples(file, movie, n, [&](const uint8_t* sample, const MediaPlayedRun& run) {
    out.write(sample, run.size);
    written += run.size;
  });
  // A RIFF chunk of odd size is followed by a pad byte.
  if (m.type == SVFourCC("soun") && (written & 1)) out.write(std::vector<uint8_t>{0});
  // Until this point a regular target still has its old content, so a read or write error above
  // leaves it untouched.
  out.commit();
}

// The vector's length sets the end of the text; no terminating zero is expected.
std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Builds the text and JSON forms side by side in one pass and prints one of them at the end, so a
// failure on a later track prints no partial movie. Notes are handed back for the caller to print
// after the movie.
void printMovie(const std::string& path, HVMovie movie, bool json, std::vector<std::string>* notes) {
  // The outer optional tells whether the header was looked up, the inner one whether it gave a
  // start. A header without a start is thus remembered too, and not read again for the next time
  // code track.
  std::optional<std::optional<int64_t>> stored;  // read once, for the first time code track
  int64_t duration = 0;
  // The movie lasts as long as its longest track; without tracks it is 0.
  for (const auto& t : movie->tracks) duration = std::max(duration, t->duration);
  std::string tracksJson, lines;
  for (size_t i = 0; i < movie->tracks.size(); ++i) {
    const HVTrackRecord& t = *movie->tracks[i];
    const HVMediaRecord* m = t.media.get();
    std::string kind = "other", detail, detailJson;
    if (m && m->type == SVFourCC("vide")) {
      kind = "picture";
      const std::vector<uint8_t>& d = m->descriptions.at(0);
      // Width and height share one 32-bit word at byte 32: 0x07800438 gives 0x0780 = 1920 and
      // 0x0438 = 1080.
      const uint32_t w = MediaBigEndian32(d, 32) >> 16, h = MediaBigEndian32(d, 32) & 0xFFFF;
      detail = " codec '" + MediaFourCCString(MediaBigEndian32(d, 4)) + "' " + std::to_string(w) + "x" +
               std::to_string(h);
      detailJson = ",\"codec\":" + MediaJsonString(MediaFourCCString(MediaBigEndian32(d, 4))) +
                   ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h);
    } else if (m && m->type == SVFourCC("soun")) {
      kind = "sound";
      HVAudioStreamDescription asbd;
      std::memcpy(&asbd, m->descriptions.at(0).data() + 4, sizeof asbd);
      detail = " format '" + MediaFourCCString(asbd.format) + "' " + std::to_string(asbd.channels) +
               " channels " + std::to_string(asbd.bitsPerChannel) + " bits";
      detailJson = ",\"format\":" + MediaJsonString(MediaFourCCString(asbd.format)) +
                   ",\"channels\":" + std::to_string(asbd.channels) +
                   ",\"bits\":" + std::to_string(asbd.bitsPerChannel);
      for (const auto& p : t.properties) {
        if (p.id != SVFourCC("tlay")) continue;
        std::string labels;
        // The first label is at byte 12 and the next ones 20 bytes apart. A value of 52 bytes
        // gives the labels at 12 and 32; at 52 no four bytes remain and the loop ends. A value
        // under 16 bytes gives an empty list.
        for (size_t k = 12; k + 4 <= p.value.size(); k += 20) {
          uint32_t l;
          std::memcpy(&l, &p.value[k], 4);
          labels += (labels.empty() ? "" : ",") + std::to_string(l);
        }
        detail += " layout " + labels;
        detailJson += ",\"layout\":[" + labels + "]";
      }
    } else if (m && m->type == SVFourCC("tmcd")) {
      kind = "timecode";
      // A missing sample, or one shorter than 4 bytes, counts as start 0.
      const uint32_t start =
          m->sampleData.empty() || m->sampleData[0].size() < 4 ? 0 : MediaBigEndian32(m->sampleData[0], 0);
      const std::string source = text(m->timecodeSourceName);
      std::string sourceName;
      for (const auto& it : t.userData.items) {
        // If several items have this type, the last one wins.
        if (it.type == SVFourCC("kgtt")) sourceName = text(it.bytes);
      }
      // Bit 0 of the word at byte 20 marks drop-frame counting.
      const bool drop = !m->descriptions.empty() && (MediaBigEndian32(m->descriptions[0], 20) & 1);
      // The movie's time code sample holds 32 bits of the start: a start the
      // file stores beyond them (negative, or 2^32 frames and more) is shown
      // as stored, with a note.
      if (!stored) {
        const std::optional<MXWrap::MWFileInfo> header = MediaInspectHeader(path);
        stored = header ? header->startFrame : std::nullopt;
      }
      int64_t shown = start;
      // The stored start replaces the sample's only when its low 32 bits agree and the full values
      // differ. A stored -1 matches a sample of 4294967295 and is shown as -1; a stored 4294967396
      // matches 100. With equal values no note is needed, and with different low bits the sample's
      // own number stands.
      if (*stored && uint32_t(**stored) == start && **stored != int64_t(start)) {
        shown = **stored;
        notes->push_back("track " + std::to_string(i + 1) + "'s time code sample holds " +
                         std::to_string(start) + ", the low 32 bits of the start " + std::to_string(shown) +
                         " the file stores");
      }
      detail = " start " + std::to_string(shown) + (drop ? " drop-frame" : "") + " source " + sourceName;
      detailJson = ",\"start\":" + std::to_string(shown) + ",\"drop_frame\":" + (drop ? "true" : "false") +
                   ",\"source\":" + MediaJsonString(sourceName);
    } else if (m && m->type == SVFourCC("text")) {
      kind = "chapters";
      std::string list;
      for (const auto& s : m->textSamples) {
        detail += " [" + s.text + " " + std::to_string(s.duration) + "]";
        list += (list.empty() ? "" : ",") + std::string("{\"text\":") + MediaJsonString(s.text) +
                ",\"duration\":" + std::to_string(s.duration) + "}";
      }
      detailJson = ",\"chapters\":[" + list + "]";
    }
    std::string name;
    for (const auto& it : t.userData.items) {
      if (it.type == SVFourCC("name")) name = text(it.bytes);
    }
    // What the track plays of its media, as --extract writes it.
    const MediaPlayedCount played = MediaPlayedCountOf(t);
    const uint64_t samples = played.samples, units = played.units;
    // A track without media shows four blanks as its type and time scale 0; in JSON its type is an
    // empty string.
    lines += "track " + std::to_string(i + 1) + " " + kind + " '" +
             (m ? MediaFourCCString(m->type) : "    ") + "' timeScale " +
             std::to_string(m ? m->timeScale : 0) + " duration " + std::to_string(t.duration) + " samples " +
             std::to_string(samples) + " units " + std::to_string(units) + detail +
             (name.empty() ? "" : " name \"" + name + "\"") + (t.enabled ? "" : " disabled") + "\n";
    // detailJson brings its own leading comma, so it can follow the name directly and may be
    // empty, as for a track of kind "other".
    tracksJson += std::string(tracksJson.empty() ? "" : ",") + "{\"track\":" + std::to_string(i + 1) +
                  ",\"kind\":" + MediaJsonString(kind) +
                  ",\"media\":" + MediaJsonString(m ? MediaFourCCString(m->type) : "") +
                  ",\"time_scale\":" + std::to_string(m ? m->timeScale : 0) +
                  ",\"duration\":" + std::to_string(t.duration) + ",\"samples\":" + std::to_string(samples) +
                  ",\"units\":" + std::to_string(units) + ",\"name\":" + MediaJsonString(name) + detailJson +
                  "}";
  }
  bool growing = false;
  // The marker's presence alone decides; its bytes are not read.
  for (const auto& it : movie->userData.items) growing = growing || it.type == SVFourCC("ffgf");
  std::string metaJson, metaLines;
  for (const auto& mi : movie->metadata.items) {
    // Data type 1 is text; a value of another type is shown as the big-endian number in its first
    // four bytes.
    std::string value = mi.dataType == 1 ? text(mi.value) : std::to_string(MediaBigEndian32(mi.value, 0));
    metaLines += "metadata " + mi.key + " = " + value + "\n";
    metaJson += std::string(metaJson.empty() ? "" : ",") + "{\"key\":" + MediaJsonString(mi.key) +
                ",\"value\":" + MediaJsonString(value) + "}";
  }
  if (json) {
    std::printf(
        "{\"command\":\"import\",\"file\":%s,\"time_scale\":%u,\"duration\":%lld,\"growing\":%s,"
        "\"tracks\":[%s],\"metadata\":[%s]}\n",
        MediaJsonString(path).c_str(), movie->timeScale, (long long)duration, growing ? "true" : "false",
        tracksJson.c_str(), metaJson.c_str());
  } else {
    std::printf("movie timeScale %u duration %lld%s\n%s%s", movie->timeScale, (long long)duration,
                growing ? " growing" : "", lines.c_str(), metaLines.c_str());
  }
}

}  // namespace

// The first positional argument names the input; -i is required only when there is none.
int MediaImportCommand(const MediaOptions& o) {
  const std::string path = o.positional.empty() ? o.require("-i") : o.positional[0];
  // The importer opens the file by name and reads it from any offset.
  MediaCheckRegularFile(path, "as an MXF file");
  // The extract's output is refused before the import when it is the input;
  // it replaces its target only once complete.
  std::optional<MediaOutputFile> out;
  int32_t track = 0;
  if (o.values.count("--extract")) {
    track = MediaParseCount(o.require("--extract"), "--extract");
    // Opened before anything is printed: if OUT is the process's standard output, the constructor
    // sends later prints to standard error, which keeps the movie's description out of the
    // extracted data.
    out.emplace(o.require("-o"), std::vector<std::string>{path});
  } else if (o.values.count("-o")) {
    // Without --extract nothing would be written to OUT, so this ends as a usage error instead of
    // ignoring the option.
    MediaFail("-o writes the track --extract N picks: give --extract N too", kMediaExitUsage);
  }
  // The movie handle below is borrowed from this object, which must stay in scope until the last
  // note has been made.
  const MediaImportedMovie imported = MediaImportMovie(o, path, o.has("--as-editor"));
  const HVMovie movie = imported.movie.get();
  // Extraction comes before printing, so when it fails no description of the movie is printed.
  if (out) extractTrack(path, movie, size_t(track), *out);
  std::vector<std::string> startNotes;
  printMovie(path, movie, o.json, &startNotes);
  for (const std::string& note : startNotes) MediaNote(path + ": " + note);
  for (const std::string& note : MediaImportNotes(imported.log)) MediaNote(path + ": " + note);
  for (const std::string& note : MediaAvciTrackNotesOf(path, movie)) MediaNote(path + ": " + note);
  return 0;
}
