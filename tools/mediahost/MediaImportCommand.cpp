// mediahost import: opens an MXF file through the component manager as the
// media framework would (validate, then import into a new movie), prints the
// movie, and with --extract writes one track's samples as the movie
// references them (frames one after another, or sound as a WAV file).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mxf_wrap/MWFileInfo.h"
#include "platform/basefold/Basefold.h"
#include "platform/halvern/HalvernMovies.h"
#include "platform/servel/ServelBundle.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPlugins.h"

const char* const kMediaImportUsage =
    "usage: mediahost import FILE [--json] [--as-editor] [--extract N -o OUT]\n"
    "Validates and imports an MXF file through the Sarnova bundle's movie import component into a new\n"
    "movie and prints it: time scale and duration, each track (kind, media type, codec type or sound\n"
    "format, time scale, duration, samples, size or channels), the time code start and source name,\n"
    "chapters, metadata and the growing marker. --as-editor imports as the editing application does\n"
    "(AES3 sound as PCM through the 'NVdh' data handler). --extract writes track N's samples as the\n"
    "movie references them: a picture track's frames one after another, a sound track as a WAV file.\n";

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size()
             ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
             : 0;
}

// Standard error of the importer, kept aside so that a refusal is one line.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    file_ = std::tmpfile();
    if (file_) dup2(fileno(file_), 2);
  }
  std::string finish() {
    std::fflush(stderr);
    if (saved_ >= 0) dup2(saved_, 2), close(saved_);
    saved_ = -1;
    std::string text;
    if (file_) {
      std::rewind(file_);
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text;
  }
  ~StderrCapture() { finish(); }

 private:
  int saved_ = -1;
  FILE* file_ = nullptr;
};

// The innermost error message of a printed chain and the offset it names.
std::string reasonOf(const std::string& log, uint64_t* offset) {
  std::string reason;
  size_t at = 0;
  while ((at = log.find("*Error* ", at)) != std::string::npos) {
    const size_t end = log.find('\n', at);
    reason = log.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
    at = end == std::string::npos ? log.size() : end;
  }
  // The offset the chain carries, else one the innermost message names.
  static const std::string kAt = "at byte offset 0x";
  const size_t located = log.rfind(kAt);
  const size_t hex = reason.find(" 0x");
  if (located != std::string::npos) {
    *offset = std::strtoull(log.c_str() + located + kAt.size(), nullptr, 16);
  } else if (hex != std::string::npos) {
    *offset = std::strtoull(reason.c_str() + hex + 3, nullptr, 16);
  }
  return reason.empty() ? "not an MXF file the importer reads" : reason;
}

// What an import that succeeded left out, from the importer's warnings: the
// count of picture or sound tracks the movie lacks, with the reason printed
// for each (the innermost error under "track left out"), and edit units the
// header gives that the essence does not hold. One line each.
std::vector<std::string> leftOutNotes(const std::string& log) {
  std::vector<std::string> reasons, counts;
  std::string shortened;
  std::istringstream lines(log);
  std::string line;
  bool inLeftOut = false;
  while (std::getline(lines, line)) {
    static const std::string kError = "*Error* ";
    if (inLeftOut && line.rfind(kError, 0) == 0) {
      reasons.back() = line.substr(kError.size());
      continue;
    }
    inLeftOut = false;
    static const std::string kLeftOut = "D_mEFH: Warning: track left out",
                             kCount = "I_eTHV: Warning: ", kShort = "D_cE: Warning: ";
    if (line.rfind(kShort, 0) == 0) {
      shortened = line.substr(kShort.size());
    } else if (line.rfind(kLeftOut, 0) == 0) {
      inLeftOut = true;
      reasons.emplace_back();
    } else if (line.rfind(kCount, 0) == 0 && line.size() > kCount.size() + 9 &&
               line.compare(line.size() - 9, 9, " left out") == 0) {
      counts.push_back(line.substr(kCount.size(), line.size() - kCount.size() - 9));
    }
  }
  std::string why;
  for (const std::string& r : reasons) {
    if (!r.empty()) why += (why.empty() ? "" : "; ") + r;
  }
  std::vector<std::string> notes;
  for (const std::string& c : counts) {
    notes.push_back(c + " of the material package are left out of the movie" +
                    (why.empty() ? "" : ": " + why));
  }
  if (notes.empty() && !reasons.empty())
    notes.push_back("a track of the file package is left out of the movie" + (why.empty() ? "" : ": " + why));
  if (!shortened.empty()) notes.push_back(shortened + "; the movie ends with the essence");
  return notes;
}

// The importer's reason in an engineer's words: what the item at the offset
// is and what is wrong with it, then the importer's own text.
std::string placedReason(const std::string& path, uint64_t offset, const std::string& reason) {
  uint8_t key[16];
  std::ifstream in(path, std::ios::binary);
  const bool read = in.seekg(std::streamoff(offset)) && in.read(reinterpret_cast<char*>(key), 16);
  const std::string item = read ? MXWrap::nameOfItem(key) : "";
  // Which texts say what is wrong with the item; `pack`: also when the item
  // is a partition pack, where the importer places every fault of its
  // partition that it cannot place closer.
  static const struct {
    const char* prefix;
    const char* words;
    bool pack;
  } kWords[] = {
      {"M_K_mK: ", "refers to a set that the header metadata does not hold", false},
      {"M_KLV_gO: Object 0x", "lacks an item it must have", false},
      {"MX_M_const: Damaged KLV", "has a length that runs past the header metadata", false},
      {"MX_M_const: No Preface", "leads header metadata that has no preface", true},
      {"M_A_Const: ", "holds an array whose count and item size run past the item", true},
      {"M_T_Const: No data in Structural Components", "lists no components", false},
      {"M_P_gD: ", "has no descriptor that serves it", false},
      {"M_MD_gP: ", "links to a package that is not a file package of the header metadata", false},
      {"M_H_u: Damaged KLV in Index", "has a length that runs past the index", false},
      {"M_FD_RPH: No Partition Header found",
       "is cut short, or announces header metadata and index that run past the end of the file", true},
      {"M_FD_aIM: ", "leads header metadata that has no identification set", true},
  };
  if (item.empty()) return reason;
  const size_t pack = item.rfind(" partition pack");
  for (const auto& w : kWords) {
    if (reason.rfind(w.prefix, 0) == 0 && (w.pack || pack == std::string::npos))
      return item + " " + w.words + ": " + reason;
  }
  return "in " + (pack == std::string::npos ? item : item.substr(0, pack + 10)) + ": " + reason;
}

std::string findSarnova(const MediaOptions& o) {
  for (const std::string& dir : MediaPluginPath(o.get("--plugin-path"))) {
    const std::string path = dir + "/Sarnova.bundle";
    if (std::ifstream(path + "/Info.plist")) return path;
  }
  MediaFail("no Sarnova.bundle on the plug-in path");
}

void extractTrack(const std::string& file, HVMovie movie, size_t n, MediaOutputFile& out) {
  if (n < 1 || n > movie->tracks.size()) MediaFail("no track " + std::to_string(n) + " in the movie");
  const HVTrackRecord& t = *movie->tracks[n - 1];
  if (!t.media || (t.media->type != SVFourCC("vide") && t.media->type != SVFourCC("soun"))) {
    MediaFail("track " + std::to_string(n) + " holds no picture or sound samples");
  }
  const HVMediaRecord& m = *t.media;
  SVComponent c = HVGetDataHandler(nullptr, m.dataRefType, 1);
  SVComponentInstance dh = nullptr;
  if (!c || SVOpenComponent(c, &dh) != 0) MediaFail("no data handler for the track's data reference");
  SVHandle ref = nullptr;
  SVPtrToHand(m.dataRef.data(), &ref, m.dataRef.size());
  if (HVDataHSetDataRef(dh, ref) != 0 || HVDataHOpenForRead(dh) != 0) {
    SVDisposeHandle(ref);
    SVCloseComponent(dh);
    MediaFail(file + ": the track's data reference cannot be opened");
  }
  SVDisposeHandle(ref);
  std::vector<uint8_t> bytes;
  for (const HVSampleReference& s : m.samples) {
    const size_t at = bytes.size();
    bytes.resize(at + s.size);
    const int32_t err =
        HVDataHScheduleData64(dh, bytes.data() + at, &s.offset, int32_t(s.size), nullptr, nullptr, nullptr);
    if (err) {
      SVCloseComponent(dh);
      MediaFailAt(file, s.offset, "the sample cannot be read (" + MediaStatusText(err) + ")");
    }
  }
  SVCloseComponent(dh);
  if (m.type == SVFourCC("soun")) {
    HVAudioStreamDescription asbd;
    const std::vector<uint8_t>& d = m.descriptions.at(0);
    std::memcpy(&asbd, d.data() + 4, sizeof asbd);
    if (asbd.format != SVFourCC("lpcm")) {
      MediaFail("track " + std::to_string(n) + " is '" + MediaFourCCString(asbd.format) +
                "' sound; import with --as-editor to have AES3 as PCM");
    }
    out.write(
        MediaWavHeader(asbd.channels, asbd.bitsPerChannel, false, uint32_t(asbd.sampleRate), bytes.size()));
  }
  out.write(bytes);
  out.commit();
}

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

void printMovie(const std::string& path, HVMovie movie, bool json) {
  int64_t duration = 0;
  for (const auto& t : movie->tracks) duration = std::max(duration, t->duration);
  std::string tracksJson, lines;
  for (size_t i = 0; i < movie->tracks.size(); ++i) {
    const HVTrackRecord& t = *movie->tracks[i];
    const HVMediaRecord* m = t.media.get();
    std::string kind = "other", detail, detailJson;
    if (m && m->type == SVFourCC("vide")) {
      kind = "picture";
      const std::vector<uint8_t>& d = m->descriptions.at(0);
      const uint32_t w = be32(d, 32) >> 16, h = be32(d, 32) & 0xFFFF;
      detail =
          " codec '" + MediaFourCCString(be32(d, 4)) + "' " + std::to_string(w) + "x" + std::to_string(h);
      detailJson = ",\"codec\":" + MediaJsonString(MediaFourCCString(be32(d, 4))) +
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
      const uint32_t start =
          m->sampleData.empty() || m->sampleData[0].size() < 4 ? 0 : be32(m->sampleData[0], 0);
      const std::string source = text(m->timecodeSourceName);
      std::string sourceName;
      for (const auto& it : t.userData.items) {
        if (it.type == SVFourCC("kgtt")) sourceName = text(it.bytes);
      }
      const bool drop = !m->descriptions.empty() && (be32(m->descriptions[0], 20) & 1);
      detail = " start " + std::to_string(start) + (drop ? " drop-frame" : "") + " source " + sourceName;
      detailJson = ",\"start\":" + std::to_string(start) + ",\"drop_frame\":" + (drop ? "true" : "false") +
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
    const uint64_t samples = m ? m->samples.size() + m->textSamples.size() : 0;
    uint64_t units = 0;
    if (m) {
      for (const auto& s : m->samples) units += s.count;
    }
    lines += "track " + std::to_string(i + 1) + " " + kind + " '" +
             (m ? MediaFourCCString(m->type) : "    ") + "' timeScale " +
             std::to_string(m ? m->timeScale : 0) + " duration " + std::to_string(t.duration) + " samples " +
             std::to_string(samples) + " units " + std::to_string(units) + detail +
             (name.empty() ? "" : " name \"" + name + "\"") + (t.enabled ? "" : " disabled") + "\n";
    tracksJson += std::string(tracksJson.empty() ? "" : ",") + "{\"track\":" + std::to_string(i + 1) +
                  ",\"kind\":" + MediaJsonString(kind) +
                  ",\"media\":" + MediaJsonString(m ? MediaFourCCString(m->type) : "") +
                  ",\"time_scale\":" + std::to_string(m ? m->timeScale : 0) +
                  ",\"duration\":" + std::to_string(t.duration) + ",\"samples\":" + std::to_string(samples) +
                  ",\"units\":" + std::to_string(units) + ",\"name\":" + MediaJsonString(name) + detailJson +
                  "}";
  }
  bool growing = false;
  for (const auto& it : movie->userData.items) growing = growing || it.type == SVFourCC("ffgf");
  std::string metaJson, metaLines;
  for (const auto& mi : movie->metadata.items) {
    std::string value = mi.dataType == 1 ? text(mi.value) : std::to_string(be32(mi.value, 0));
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
    out.emplace(o.require("-o"), std::vector<std::string>{path});
  } else if (o.values.count("-o")) {
    MediaFail("-o writes the track --extract N picks: give --extract N too", kMediaExitUsage);
  }
  std::ifstream probe(path, std::ios::binary | std::ios::ate);
  if (!probe) MediaFail(path + ": cannot open");
  if (probe.tellg() == 0) MediaFailAt(path, 0, "the file is empty, not an MXF file");
  const std::string bundlePath = findSarnova(o);
  HVRegisterSystemDataHandlers();
  SVBundleRegistration bundle;
  if (SVRegisterBundleComponents(bundlePath.c_str(), &bundle) != 0)
    MediaFail(bundlePath + ": cannot be loaded");
  if (o.has("--as-editor")) BFBundleSetMainBundleIdentifier("com.varnel.Dravick");
  SVComponentInstance importer = nullptr;
  if (SVOpenADefaultComponent(SVFourCC("eat "), SVFourCC("MXF "), &importer) != 0) {
    MediaFail("the movie import component cannot be opened");
  }
  SVHandle alias = nullptr;
  SVNewAliasMinimal(path.c_str(), &alias);
  // Disposed however the command ends (a failed extract throws).
  const std::unique_ptr<HVMovieRecord, void (*)(HVMovie)> owned(HVNewMovie(), HVDisposeMovie);
  const HVMovie movie = owned.get();
  uint8_t valid = 0;
  int32_t status;
  std::string log;
  int32_t added = 0, flags = 0;
  {
    StderrCapture capture;
    status = SVCallComponentSelector(importer, int16_t(24), alias, SVFourCC("alis"), &valid);
    if (status == 0) {
      HVTrack used = nullptr;
      status = SVCallComponentSelector(importer, int16_t(16), alias, SVFourCC("alis"), movie,
                                       HVTrack(nullptr), &used, int32_t(0), &added, int32_t(0), &flags);
    }
    log = capture.finish();
  }
  SVDisposeHandle(alias);
  SVCloseComponent(importer);
  if (status != 0) {
    uint64_t offset = 0;
    const std::string reason = reasonOf(log, &offset);
    MediaFailAt(path, offset,
                (valid == 0 && log.empty() ? std::string("not an MXF file the importer reads")
                                           : placedReason(path, offset, reason)) +
                    " (" + std::to_string(status) + ")");
  }
  if (out) extractTrack(path, movie, size_t(track), *out);
  printMovie(path, movie, o.json);
  for (const std::string& note : leftOutNotes(log)) MediaNote(path + ": " + note);
  return 0;
}
