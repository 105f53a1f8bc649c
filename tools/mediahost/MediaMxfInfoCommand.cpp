// mediahost mxf-info: the structure of an MXF file, one line an item, in file
// order, and what it sums up to; an incomplete file fails after its
// description.
#include <cstdio>
#include <string>
#include <vector>

#include "mxf/core/ZWError.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/MWInput.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"

// Loads the file into memory, has MXWrap::inspectMXF walk it, and prints the MWFileInfo that comes
// back: its ready-made lines as text, or with --json one object that the helpers here build from
// its fields. Damage ends the walk with an exception and fails at the byte where it was met.
// Incompleteness is plain data in info.problems, so it fails only after the description and the
// warning note are out. The JSON helpers hand finished strings to one another and share no state.
const char* const kMediaMxfInfoUsage =
    "usage: mediahost mxf-info FILE [--json]\n"
    "Lists the partitions, random index pack, primer, packages, tracks, descriptors and index segments\n"
    "of an MXF file in file order, then its operational pattern, essence containers, edit rate, start\n"
    "time code, duration and the material package clip's start position. A file that is not whole (no\n"
    "footer partition or random index pack, a footer announced where there is none, header metadata\n"
    "past the end, fewer frames than the header says, a clip that runs past the essence from its file\n"
    "package track's origin and its start position on) is described, then reported as incomplete with\n"
    "a non-zero status. A damaged item ends the listing: the items before it are listed, then the\n"
    "damage and its byte offset, with a non-zero status (with --json, the damage alone). The MXF\n"
    "library's warnings about items of sets (local tags the primer pack does not list) are summed up in\n"
    "one note. A run-in of 8 zero bytes before the header partition is said first; positions shown are\n"
    "then in the file, and the offsets the file stores (counted from the header partition) are shown as\n"
    "stored.\n";

namespace {

// A JSON object of (name, value) pairs whose values are already JSON.
class JsonObject {
 public:
  // Appends one pair and returns the object so that calls can be chained. The name is quoted here,
  // but `json` goes in as it stands: a caller passes finished JSON such as a number, true or a
  // nested object, and takes text() for strings. Names are not checked for duplicates, and pairs
  // keep the order of the calls.
  JsonObject& add(const std::string& name, const std::string& json) {
    text_ += (text_.empty() ? "{" : ",") + MediaJsonString(name) + ":" + json;
    return *this;
  }
  // Takes an unsigned value, so a field that uses a negative number for "not known" must be tested
  // before it comes here; -1 would print as 18446744073709551615.
  JsonObject& number(const std::string& name, uint64_t v) { return add(name, std::to_string(v)); }
  JsonObject& text(const std::string& name, const std::string& v) { return add(name, MediaJsonString(v)); }
  // Only when the value is there.
  JsonObject& textIf(const std::string& name, const std::string& v) {
    // An empty string leaves the key out altogether, so a reader of the JSON tests for the key and
    // not for "".
    return v.empty() ? *this : text(name, v);
  }
  // Closes the object in the returned copy only; text_ stays open, so pairs can still be added
  // afterwards.
  std::string str() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  // The pairs so far, led by "{" from the first add() on and without the closing brace. Empty
  // means no pair yet, which is how add() chooses between "{" and ",".
  std::string text_;
};

// `toJson` turns one item into finished JSON and must return a std::string, since the separator in
// front of it is a plain character pointer. No items give "[]".
template <class T, class Fn>
std::string JsonArray(const std::vector<T>& items, Fn toJson) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + toJson(items[i]);
  return out + "]";
}

std::string JsonRaster(uint32_t width, uint32_t height) {
  return JsonObject().number("width", width).number("height", height).str();
}

// Describes one descriptor. The picture and sound groups depend on separate flags, so a descriptor
// with both set gets both groups, and one with neither keeps just the general fields.
std::string JsonDescriptor(const MXWrap::MWDescriptorInfo& d) {
  JsonObject o;
  o.text("kind", d.kind).number("offset", d.offset).textIf("container", d.container);
  o.textIf("container_name", d.containerName).textIf("sample_rate", d.sampleRate);
  // A negative duration means there is none to show; zero is a real value and is printed.
  if (d.containerDuration >= 0) o.number("container_duration", uint64_t(d.containerDuration));
  if (d.picture) {
    o.add("stored", JsonRaster(d.storedWidth, d.storedHeight));
    // A zero width stands for a raster the descriptor does not give, so the key is left out
    // instead of showing 0 by 0. The stored raster above is shown whatever its size.
    if (d.sampledWidth) o.add("sampled", JsonRaster(d.sampledWidth, d.sampledHeight));
    if (d.displayWidth) o.add("display", JsonRaster(d.displayWidth, d.displayHeight));
    // Tested against 0 and not for truth: layout 0 is a value to print, and a negative one means
    // absent.
    if (d.frameLayout >= 0) o.number("frame_layout", uint64_t(d.frameLayout));
    o.number("component_depth", d.componentDepth);
    o.number("horizontal_subsampling", d.horizontalSubsampling);
    o.number("vertical_subsampling", d.verticalSubsampling).textIf("sampling", d.sampling);
    o.textIf("aspect_ratio", d.aspectRatio).textIf("picture_coding", d.pictureCoding);
  }
  if (d.sound) {
    o.textIf("audio_sampling_rate", d.audioSamplingRate);
    o.number("channels", d.channels).number("quantization_bits", d.quantizationBits);
  }
  return o.str();
}

// Builds the whole --json document for a walk that reached its end. `bytes` is the size of the
// file as read. Keys whose value is unknown are left out, while lists such as problems, tracks and
// partitions are present even when empty.
std::string Json(const std::string& path, size_t bytes, const MXWrap::MWFileInfo& info) {
  JsonObject o;
  o.text("command", "mxf-info").text("file", path).number("bytes", bytes);
  // Offsets are positions in the file: behind a run-in, the stored ones plus its length.
  if (info.runIn) o.number("run_in", info.runIn);
  // True exactly when there are no problems, the same test that decides whether the command fails
  // after printing.
  o.add("complete", info.problems.empty() ? "true" : "false");
  o.add("problems", MediaJsonStrings(info.problems));
  o.add("warnings", MediaJsonStrings(info.warnings));
  o.add("operational_pattern",
        JsonObject().text("name", info.operationalPattern).text("label", info.operationalPatternLabel).str());
  o.add("essence_containers", JsonArray(info.essenceContainers, [](const auto& c) {
          return JsonObject().text("name", c.first).text("label", c.second).str();
        }));
  o.textIf("edit_rate", info.editRate).textIf("start_timecode", info.startTimecode);
  // Goes through add() with to_string, not number(), so that a signed value keeps its sign. The
  // start positions of tracks and index segments below are written the same way.
  if (info.startFrame) o.add("start_frame", std::to_string(*info.startFrame));
  if (info.duration >= 0) o.number("duration", uint64_t(info.duration));
  o.number("essence_frames", info.pictureFrames);
  // Any one of the three facts is enough for a sound object. Inside it essence_edit_units is
  // always given, so a file that announces sound but holds none shows 0 there.
  if (!info.soundEditRate.empty() || info.soundDuration >= 0 || info.soundEditUnits > 0) {
    JsonObject sound;
    sound.textIf("edit_rate", info.soundEditRate);
    if (info.soundDuration >= 0) sound.number("duration", uint64_t(info.soundDuration));
    o.add("sound", sound.number("essence_edit_units", info.soundEditUnits).str());
  }
  o.add("descriptors", JsonArray(info.descriptors, JsonDescriptor));
  o.add("tracks", JsonArray(info.tracks, [](const MXWrap::MWTrackInfo& t) {
          JsonObject track;
          track.text("package", t.package)
              .number("offset", t.offset)
              .number("id", t.id)
              .number("number", t.number);
          track.textIf("kind", t.kind).textIf("edit_rate", t.editRate).textIf("name", t.name);
          if (t.duration >= 0) track.number("duration", uint64_t(t.duration));
          // Tests whether a position is present, not its value, so a clip that starts at 0 still
          // gets its key.
          if (t.clipStart) track.add("start_position", std::to_string(*t.clipStart));
          return track.str();
        }));
  o.add("partitions", JsonArray(info.partitions, [](const MXWrap::MWPartitionInfo& p) {
          return JsonObject()
              .text("kind", p.kind)
              .number("offset", p.offset)
              .text("version", std::to_string(p.majorVersion) + "." + std::to_string(p.minorVersion))
              .number("kag", p.kagSize)
              .number("previous", p.previous)
              .number("footer", p.footer)
              .number("header_bytes", p.headerBytes)
              .number("index_bytes", p.indexBytes)
              .number("index_sid", p.indexSID)
              .number("body_offset", p.bodyOffset)
              .number("body_sid", p.bodySID)
              .str();
        }));
  o.add("index_segments", JsonArray(info.indexSegments, [](const MXWrap::MWIndexSegmentInfo& s) {
          return JsonObject()
              .number("offset", s.offset)
              .add("start", std::to_string(s.start))
              .number("duration", s.duration)
              .number("edit_unit_bytes", s.editUnitBytes)
              .number("entries", s.entries)
              .str();
        }));
  // The flag, not the length of the list, decides: a pack without entries gives [], a file without
  // a pack gives no key.
  if (info.hasRandomIndexPack)
    o.add("random_index_pack", JsonArray(info.randomIndex, [](const std::pair<uint32_t, uint64_t>& e) {
            return JsonObject().number("body_sid", e.first).number("offset", e.second).str();
          }));
  o.number("essence_items", info.essenceItems).number("fill_items", info.fillItems);
  return o.str();
}

}  // namespace

int MediaMxfInfoCommand(const MediaOptions& o) {
  // A positional file wins over -i; with neither, require() fails with the usage status.
  const std::string path = o.positional.empty() ? o.require("-i") : o.positional[0];
  // An MXF file is inspected whole: a device such as /dev/zero never ends.
  MediaCheckRegularFile(path, "as an MXF file");
  // `bytes` has to outlive the inspection, which works on a pointer into it, and its size is
  // reported in the JSON.
  const std::vector<uint8_t> bytes = MediaReadFile(path);
  MXWrap::MWFileInfo info;
  try {
    // `info` is filled only when the walk returns. Each handler below ends in a failure call that
    // does not return, so the printing code never sees an empty description.
    info = MXWrap::inspectMXF(bytes.data(), bytes.size());
  } catch (const MXWrap::MWDamagedFile& e) {
    // What comes before the damage is described, as for a file that is not
    // whole; JSON describes whole walks only.
    if (!o.json) {
      for (const std::string& line : e.linesBefore()) std::printf("%s\n", line.c_str());
      // Flushed before the failure is raised, so that the listing comes out ahead of the error
      // message when both streams go to the same place.
      std::fflush(stdout);
    }
    MediaFailAt(path, e.offset(), e.reason());
  } catch (const MXWrap::WrapError& e) {
    MediaFailAt(path, e.offset(), e.reason());
  } catch (const ZW::ZWError& e) {
    // This handler has only the place the library names, not a byte offset, so the failure goes
    // through MediaFail instead of MediaFailAt.
    MediaFail(path + ": damaged file (" + e.getWhere() + ")");
  }
  if (o.json) {
    // Printed for an incomplete file too: the reader gets a full object with "complete" false and
    // then a non-zero status.
    std::printf("%s\n", Json(path, bytes.size(), info).c_str());
  } else {
    for (const std::string& line : info.lines) std::printf("%s\n", line.c_str());
  }
  // The MXF library's warnings about unreadable items, as one note: they
  // would be a line an item, many of them for a damaged primer pack.
  if (info.warnings.size() == 1) {
    // A single warning is quoted whole. With more, say three, the note below gives "items of 3
    // sets" and quotes just the first. Warnings alone do not change the exit status.
    MediaNote(path + ": the MXF library warns of items of " + info.warnings[0]);
  } else if (!info.warnings.empty()) {
    MediaNote(path + ": the MXF library warns of items of " + std::to_string(info.warnings.size()) +
              " sets (a local tag the primer pack does not list is read as its static tag, or left out); the "
              "first, " +
              info.warnings[0]);
  }
  if (!info.problems.empty()) {
    std::string reasons;
    // Joins the problems as "A; B" into one message, so that a file with several faults fails once
    // and names them all.
    for (const std::string& p : info.problems) reasons += (reasons.empty() ? "" : "; ") + p;
    // As with damage, the description must leave the buffer before the failure is reported.
    std::fflush(stdout);
    MediaFail(path + ": incomplete MXF file: " + reasons);
  }
  return 0;
}
