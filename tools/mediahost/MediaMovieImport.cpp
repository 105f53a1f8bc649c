// Importing an MXF file as a movie and reading its tracks' samples.
#include "tools/mediahost/MediaMovieImport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mxf_wrap/MWEssenceCheck.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/MWPictureHeaders.h"
#include "mxf_writer/MXSoundSamples.h"
#include "platform/basefold/Basefold.h"
#include "platform/servel/ServelBundle.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaPlugins.h"

uint32_t MediaBigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size()
             ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
             : 0;
}

namespace {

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
// for each (the innermost error under "track left out"), edit units the
// header gives that the essence does not hold, and a damaged random index pack.
// One line each.
std::vector<std::string> LeftOutNotes(const std::string& log) {
  std::vector<std::string> reasons, counts;
  std::string shortened, indexPack;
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
    static const std::string kLeftOut = "D_mEFH: Warning: track left out", kCount = "I_eTHV: Warning: ",
                             kShort = "D_cE: Warning: ", kIndexPack = "D_gRIP: Warning: ";
    if (line.rfind(kIndexPack, 0) == 0) {
      indexPack = line.substr(kIndexPack.size());
    } else if (line.rfind(kShort, 0) == 0) {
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
  if (!indexPack.empty()) notes.push_back(indexPack + "; the partitions were found without it");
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

// Why the importer found no wrapping for the file's essence: the containers
// its picture and sound descriptors name. Empty when they cannot be read.
std::string unwrappedEssenceNote(const std::string& path) {
  const std::optional<MXWrap::MWFileInfo> header = MediaInspectHeader(path);
  if (!header) return "";
  std::vector<std::string> names;
  for (const MXWrap::MWDescriptorInfo& d : header->descriptors) {
    if ((d.picture || d.sound) && !d.containerName.empty() &&
        std::find(names.begin(), names.end(), d.containerName) == names.end())
      names.push_back(d.containerName);
  }
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : " or ") + n;
  return text.empty() ? "" : "the importer makes no tracks of " + text + " essence: ";
}

std::string findSarnova(const MediaOptions& o) {
  for (const std::string& dir : MediaPluginPath(o.get("--plugin-path"))) {
    const std::string path = dir + "/Sarnova.bundle";
    if (std::ifstream(path + "/Info.plist")) return path;
  }
  MediaFail("no Sarnova.bundle on the plug-in path");
}

}  // namespace

std::vector<std::string> MediaImportNotes(const std::string& log) { return LeftOutNotes(log); }

MediaImportedMovie MediaImportMovie(const MediaOptions& o, const std::string& path, bool asEditor) {
  std::ifstream probe(path, std::ios::binary | std::ios::ate);
  if (!probe) MediaFail(path + ": cannot open");
  if (probe.tellg() == 0) MediaFailAt(path, 0, "the file is empty, not an MXF file");
  const std::string bundlePath = findSarnova(o);
  HVRegisterSystemDataHandlers();
  // The components stay registered until the process ends.
  SVBundleRegistration bundle;
  if (SVRegisterBundleComponents(bundlePath.c_str(), &bundle) != 0)
    MediaFail(bundlePath + ": cannot be loaded");
  if (asEditor) BFBundleSetMainBundleIdentifier("com.varnel.Dravick");
  SVComponentInstance importer = nullptr;
  if (SVOpenADefaultComponent(SVFourCC("eat "), SVFourCC("MXF "), &importer) != 0) {
    MediaFail("the movie import component cannot be opened");
  }
  SVHandle alias = nullptr;
  SVNewAliasMinimal(path.c_str(), &alias);
  // Disposed however the caller ends (a failed extract or decode throws).
  MediaImportedMovie imported;
  imported.movie.reset(HVNewMovie());
  const HVMovie movie = imported.movie.get();
  uint8_t valid = 0;
  int32_t status;
  int32_t added = 0, flags = 0;
  {
    StderrCapture capture;
    status = SVCallComponentSelector(importer, int16_t(24), alias, SVFourCC("alis"), &valid);
    if (status == 0) {
      HVTrack used = nullptr;
      status = SVCallComponentSelector(importer, int16_t(16), alias, SVFourCC("alis"), movie,
                                       HVTrack(nullptr), &used, int32_t(0), &added, int32_t(0), &flags);
    }
    imported.log = capture.finish();
  }
  SVDisposeHandle(alias);
  SVCloseComponent(importer);
  if (status != 0) {
    const std::string& log = imported.log;
    uint64_t offset = 0;
    std::string reason = reasonOf(log, &offset);
    if (reason.find("Unknown Wrapping") != std::string::npos) reason = unwrappedEssenceNote(path) + reason;
    // Memory ran out: nothing is wrong with the file or any item of it.
    if (status == kSVMemFullErr)
      MediaFail(path + ": out of memory" + (log.empty() ? "" : ": " + reason) + " (" +
                std::to_string(status) + ")");
    MediaFailAt(path, offset,
                (valid == 0 && log.empty() ? std::string("not an MXF file the importer reads")
                                           : placedReason(path, offset, reason)) +
                    " (" + std::to_string(status) + ")");
  }
  return imported;
}

bool MediaTrackHolds(HVMovie movie, size_t n, uint32_t mediaType) {
  return n >= 1 && n <= movie->tracks.size() && movie->tracks[n - 1]->media &&
         movie->tracks[n - 1]->media->type == mediaType;
}

void MediaWalkPlayed(const HVTrackRecord& t,
                     const std::function<void(const HVTrackRecord::Insertion&)>& insertion,
                     const MediaPlayedPart& part) {
  const HVMediaRecord& m = *t.media;
  // Where each sample reference starts in media time.
  std::vector<int64_t> starts;
  int64_t time = 0;
  for (const HVSampleReference& s : m.samples) {
    starts.push_back(time);
    time += s.duration * s.count;
  }
  std::vector<const HVTrackRecord::Insertion*> order;
  for (const HVTrackRecord::Insertion& i : t.insertions) order.push_back(&i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->trackStart < b->trackStart; });
  for (const HVTrackRecord::Insertion* i : order) {
    insertion(*i);
    const int64_t begin = i->mediaTime, end = i->mediaTime + i->mediaDuration;
    if (begin >= end) continue;
    size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin());
    for (k = k == 0 ? 0 : k - 1; k < m.samples.size() && starts[k] < end; ++k) {
      const HVSampleReference& s = m.samples[k];
      const int64_t from = std::max(begin, starts[k]) - starts[k],
                    to = std::min(end, starts[k] + s.duration * s.count) - starts[k];
      if (from < to) part(*i, k, starts[k], from, to);
    }
  }
}

std::vector<MediaPlayedRun> MediaPlayedRuns(const std::string& file, HVMovie movie, size_t n) {
  if (n < 1 || n > movie->tracks.size()) MediaFail("no track " + std::to_string(n) + " in the movie");
  const HVTrackRecord& t = *movie->tracks[n - 1];
  const HVMediaRecord& m = *t.media;
  std::vector<MediaPlayedRun> runs;
  const auto whole = [&](const HVSampleReference& s) { runs.push_back({s.offset, s.size, s.count}); };
  if (t.insertions.size() == 1 && t.insertions[0].rate == 0x10000 && t.insertions[0].mediaTime == 0 &&
      t.insertions[0].mediaDuration == m.duration) {
    for (const HVSampleReference& s : m.samples) whole(s);
    return runs;
  }
  const std::string track = file + ": track " + std::to_string(n);
  const bool reordered = std::any_of(m.samples.begin(), m.samples.end(),
                                     [](const HVSampleReference& s) { return s.displayOffset != 0; });
  const auto played = [&](const HVTrackRecord::Insertion& i) {
    return " plays media time " + std::to_string(i.mediaTime) + " to " +
           std::to_string(i.mediaTime + i.mediaDuration) + " of " + std::to_string(m.duration) + " (" +
           std::to_string(m.timeScale) + " a second)";
  };
  MediaWalkPlayed(
      t,
      [&](const HVTrackRecord::Insertion& i) {
        if (i.rate != 0x10000)
          MediaFail(track + played(i) + " at a rate of " + std::to_string(double(i.rate) / 65536) +
                    ", not as stored: its samples cannot be written as it plays them");
        if (reordered && i.mediaDuration > 0)
          MediaFail(track + played(i) +
                    ", whose frames are stored out of display order and depend on frames it "
                    "does not play: they cannot be written alone");
      },
      [&](const HVTrackRecord::Insertion& i, size_t k, int64_t start, int64_t from, int64_t to) {
        const HVSampleReference& s = m.samples[k];
        if (from % s.duration != 0 || to % s.duration != 0)
          MediaFail(track + played(i) + ", which starts or ends inside a unit of " +
                    std::to_string(s.duration) + " (at media time " + std::to_string(start) + ")");
        const uint32_t first = uint32_t(from / s.duration), count = uint32_t((to - from) / s.duration);
        if (count == s.count) {
          whole(s);
          return;
        }
        if (s.size % s.count != 0)
          MediaFail(track + played(i) + ", part of a sample of " + std::to_string(s.count) + " units in " +
                    std::to_string(s.size) + " bytes, which are not a whole number of bytes each");
        const uint32_t unit = s.size / s.count;
        runs.push_back({s.offset + uint64_t(first) * unit, count * unit, count});
      });
  return runs;
}

MediaPlayedCount MediaPlayedCountOf(const HVTrackRecord& t) {
  MediaPlayedCount c;
  if (!t.media) return c;
  const HVMediaRecord& m = *t.media;
  MediaWalkPlayed(
      t, [](const HVTrackRecord::Insertion&) {},
      [&](const HVTrackRecord::Insertion&, size_t k, int64_t, int64_t from, int64_t to) {
        // A unit the insertion plays a part of counts whole.
        const int64_t d = m.samples[k].duration;
        ++c.samples;
        c.units += uint64_t((to + d - 1) / d - from / d);
      });
  c.samples += m.textSamples.size();
  return c;
}

void MediaReadTrackSamples(const std::string& file, HVMovie movie, size_t n,
                           const std::function<void(const uint8_t*, const MediaPlayedRun&)>& take,
                           size_t limit) {
  const std::vector<MediaPlayedRun> runs = MediaPlayedRuns(file, movie, n);
  const HVMediaRecord& m = *movie->tracks[n - 1]->media;
  SVComponent c = HVGetDataHandler(nullptr, m.dataRefType, 1);
  SVComponentInstance dh = nullptr;
  if (!c || SVOpenComponent(c, &dh) != 0) MediaFail("no data handler for the track's data reference");
  // Closed however the reading ends (`take` may throw).
  const std::unique_ptr<void, void (*)(void*)> closing(
      dh, [](void* instance) { SVCloseComponent(static_cast<SVComponentInstance>(instance)); });
  SVHandle ref = nullptr;
  SVPtrToHand(m.dataRef.data(), &ref, m.dataRef.size());
  const bool opened = HVDataHSetDataRef(dh, ref) == 0 && HVDataHOpenForRead(dh) == 0;
  SVDisposeHandle(ref);
  if (!opened) MediaFail(file + ": the track's data reference cannot be opened");
  std::vector<uint8_t> sample;
  for (const MediaPlayedRun& r : runs) {
    if (limit-- == 0) break;
    sample.resize(r.size);
    const int32_t err =
        HVDataHScheduleData64(dh, sample.data(), &r.offset, int32_t(r.size), nullptr, nullptr, nullptr);
    if (err) MediaFailAt(file, r.offset, "the sample cannot be read (" + MediaStatusText(err) + ")");
    take(sample.data(), r);
  }
}

namespace {

// A frame rate as a number: "25", "29.97".
std::string RateText(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", rate);
  std::string t = text;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

}  // namespace

std::vector<std::string> MediaAvciTrackNotes(size_t track, const HVMediaRecord& media, const uint8_t* unit,
                                             size_t size) {
  std::vector<std::string> notes;
  const MXWrap::MWAVCAccessUnit first = MXWrap::scanAVCAccessUnit(unit, size);
  if (!first.hasSequence || media.descriptions.empty()) return notes;
  const std::vector<uint8_t>& description = media.descriptions[0];
  const std::string name = "track " + std::to_string(track);
  if (description.size() >= 36) {
    const uint32_t raster = MediaBigEndian32(description, 32);
    const uint32_t width = raster >> 16, height = raster & 0xFFFF;
    if (width != first.sequence.width || height != first.sequence.height)
      notes.push_back(name + " is labelled '" + MediaFourCCString(MediaBigEndian32(description, 4)) + "' " +
                      std::to_string(width) + "x" + std::to_string(height) + ", its access units code " +
                      std::to_string(first.sequence.width) + "x" + std::to_string(first.sequence.height) +
                      " pictures, which the decode gives");
  }
  // The class whose unit size the unit has fixes the rates its pictures are made for.
  if (media.samples.empty() || media.samples[0].duration <= 0 || media.timeScale <= 0) return notes;
  const double rate = double(media.timeScale) / double(media.samples[0].duration);
  const std::vector<MXWrap::MWFileTypeInfo> classes =
      MXWrap::avcIntraClassesOf(MediaWriterTables(), first.sequence);
  const MXWrap::MWFileTypeInfo* c = MXWrap::avcIntraClassOfUnit(classes, first, size);
  if (c == nullptr || c->editRates.empty()) return notes;
  const bool fits = std::any_of(c->editRates.begin(), c->editRates.end(), [&](uint32_t r) {
    const double classRate = double(MXF::editRateNumerator(r)) / double(MXF::editRateDenominator(r));
    return std::abs(classRate - rate) <= classRate / 1000;
  });
  if (!fits)
    notes.push_back(name + " runs at " + RateText(rate) + " frames a second, its access units are " +
                    c->family + " units of " + MXWrap::editRatesText(c->editRates, " or "));
  return notes;
}

std::vector<std::string> MediaAvciTrackNotesOf(const std::string& file, HVMovie movie) {
  std::vector<std::string> notes;
  for (size_t n = 1; n <= movie->tracks.size(); ++n) {
    if (!MediaTrackHolds(movie, n, SVFourCC("vide"))) continue;
    const HVMediaRecord& media = *movie->tracks[n - 1]->media;
    if (media.descriptions.empty() ||
        MediaFourCCString(MediaBigEndian32(media.descriptions[0], 4)).rfind("ai", 0) != 0)
      continue;
    // A first sample that cannot be read is the decode's to report, not the import's.
    try {
      MediaReadTrackSamples(
          file, movie, n,
          [&](const uint8_t* sample, const MediaPlayedRun& run) {
            for (std::string& note : MediaAvciTrackNotes(n, media, sample, run.size))
              notes.push_back(std::move(note));
          },
          1);
    } catch (const MediaFailure&) {
      continue;
    }
  }
  return notes;
}
