// mediahost decode of an MXF file: the movie is imported as import does, the
// samples its picture track (the first, or the one --track names) plays are
// read as import --extract reads them into a scratch file with no name, and that
// file is decoded by the decode of its kind: AVC-Intra samples as the Annex B
// stream they make, any other codec type a decoder serves as a mediahost
// stream of that type at the track's frame rate. Failures of the decode name
// the MXF file, not the scratch file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "media_stream/MediaStream.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/MWPictureHeaders.h"
#include "platform/halvern/HalvernMovies.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaMovieImport.h"
#include "tools/mediahost/MediaOptions.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPlugins.h"

bool MediaIsMxfFile(const std::string& path) {
  // A pipe is not looked into: what is read from it would be lost to the decode.
  struct stat s;
  if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  // Behind the run-in the importer reads, as at the start.
  const std::vector<uint8_t> head = MediaReadHead(path, 24);
  const size_t runIn = size_t(MXWrap::runInOf(head.data(), head.size()));
  return MXWrap::containerKindAtStart(head.data() + runIn, std::min<size_t>(head.size() - runIn, 16)) ==
         MXWrap::MWContainer::kMXFFile;
}

namespace {

// Where a sample went in the scratch file: its bytes at `at`, led by a
// length field from `start` (at == start without one), and where the MXF
// file holds them.
struct Placed {
  uint64_t start, at, size, offset;
};

// A failure of the decode of the scratch file as the MXF file's: its path,
// and a byte offset inside a sample moved to where the file holds that byte
// (a length field the stream framing added is the sample's first byte).
void NameTheFile(MediaFailure* failure, const std::string& scratch, const std::string& path,
                 const std::vector<Placed>& placed) {
  std::string& m = failure->message;
  const std::string at = scratch + ": byte ";
  if (m.rfind(at, 0) == 0) {
    const size_t digits = m.find_first_not_of("0123456789", at.size());
    if (digits != std::string::npos && digits > at.size() && digits - at.size() < 20) {
      const uint64_t offset = std::stoull(m.substr(at.size(), digits - at.size()));
      for (const Placed& p : placed) {
        if (offset < p.start || offset >= p.at + p.size) continue;
        m = path + ": byte " + std::to_string(p.offset + (offset < p.at ? 0 : offset - p.at)) +
            m.substr(digits);
        break;
      }
    }
  }
  m = MediaRenamePath(m, scratch, path);
}

// The picture track to decode: --track N, else the first with picture samples.
size_t PictureTrack(const MediaOptions& o, const std::string& path, HVMovie movie) {
  if (o.values.count("--track")) {
    const size_t n = size_t(MediaParseCount(o.get("--track"), "--track"));
    if (n < 1 || n > movie->tracks.size())
      MediaFail(path + ": no track " + std::to_string(n) + " in the movie (it has " +
                    std::to_string(movie->tracks.size()) + ")",
                kMediaExitUsage);
    if (!MediaTrackHolds(movie, n, SVFourCC("vide"))) {
      std::string pictures;
      for (size_t k = 1; k <= movie->tracks.size(); ++k)
        if (MediaTrackHolds(movie, k, SVFourCC("vide")))
          pictures += (pictures.empty() ? "" : ", ") + std::to_string(k);
      const HVMediaRecord* media = movie->tracks[n - 1]->media.get();
      MediaFail(path + ": track " + std::to_string(n) + " holds no picture samples" +
                    (media ? " ('" + MediaFourCCString(media->type) + "' media)" : std::string()) +
                    (pictures.empty() ? "; the movie has no picture track" : "; pictures: track " + pictures),
                kMediaExitUsage);
    }
    return n;
  }
  for (size_t n = 1; n <= movie->tracks.size(); ++n)
    if (MediaTrackHolds(movie, n, SVFourCC("vide"))) return n;
  MediaFail(path + ": the movie has no picture track");
}

}  // namespace

int MediaMxfDecodeCommand(const MediaOptions& o) {
  const std::string path = o.require("-i");
  // The importer opens the file by name and reads it from any offset.
  MediaCheckRegularFile(path, "as an MXF file");
  // Usage errors the decode would find come before the import.
  MediaParsePixelFormat(o.require("--pixfmt"));
  // The decode reads the scratch file: an output that is the MXF file itself
  // is refused here, before anything is imported or written.
  for (const char* output : {"-o", "--png"})
    if (!o.get(output).empty()) MediaRefuseOutputIsInput(o.get(output), {path});
  const MediaImportedMovie imported = MediaImportMovie(o, path, false);
  const HVMovie movie = imported.movie.get();
  const size_t track = PictureTrack(o, path, movie);
  const HVMediaRecord& media = *movie->tracks[track - 1]->media;
  const std::vector<uint8_t>& description = media.descriptions.at(0);
  const uint32_t type = MediaBigEndian32(description, 4);
  const uint32_t raster = MediaBigEndian32(description, 32);  // width << 16 | height
  const std::string typeText = MediaFourCCString(type);
  const bool avci = typeText.rfind("ai", 0) == 0;
  if (!avci && o.has("--widen"))
    MediaFail(path + ": --widen widens the 1440- and 960-wide AVC-Intra classes; track " +
                  std::to_string(track) + " holds '" + typeText + "' pictures",
              kMediaExitUsage);
  // A decoder plug-in or a decompressor component on the plug-in path must
  // serve the pictures; a bundle that offers one but cannot is named.
  if (!avci) {
    const std::vector<MediaBundle> bundles = MediaFindBundles(MediaPluginPath(o.get("--plugin-path")));
    if (!MediaFindFactory(bundles, "decoder", type) && !MediaFindDecompressor(bundles, type))
      MediaFail(path + ": track " + std::to_string(track) + " holds '" + typeText +
                "' pictures, which no decoder here decodes" +
                MediaUnusableOffers(bundles, {"decoder", "imdc"}, type));
  }

  // Beside a regular output, whose file system takes the decoded frames.
  struct stat outputInfo;
  const std::string output = o.get("-o");
  const bool besideOutput =
      !output.empty() && (::stat(output.c_str(), &outputInfo) != 0 || S_ISREG(outputInfo.st_mode));
  MediaScratchFile scratch(besideOutput ? output : "");
  std::vector<Placed> placed;
  uint64_t written = 0;
  // A track whose label or rate disagrees with its pictures: they decode as
  // coded, and the notes say what the file claims.
  std::vector<std::string> trackNotes;
  MediaAvciTrack avciTrack;
  bool delimited = true;
  if (avci) {
    // The access units one after another: the Annex B stream the extract writes.
    MediaReadTrackSamples(path, movie, track, [&](const uint8_t* sample, const MediaPlayedRun& run) {
      const size_t size = run.size;
      if (placed.empty()) {
        trackNotes = MediaAvciTrackNotes(track, media, sample, size);
        delimited = MXWrap::startsWithAccessUnitDelimiter(sample, size);
      }
      placed.push_back({written, written, size, run.offset});
      scratch.write(sample, size);
      written += size;
    });
    // Samples without a delimiter (and then without sets) are split by their sizes.
    avciTrack.codecType = type;
    avciTrack.width = int32_t(raster >> 16);
    avciTrack.height = int32_t(raster & 0xFFFF);
    for (const Placed& p : placed) avciTrack.sampleSizes.push_back(p.size);
  } else {
    MediaStreamHeader header;
    header.codecType = type;
    header.width = int32_t(raster >> 16);
    header.height = int32_t(raster & 0xFFFF);
    if (!media.samples.empty() && media.samples[0].duration > 0 && media.timeScale > 0) {
      const uint64_t divisor = std::gcd(uint64_t(media.timeScale), uint64_t(media.samples[0].duration));
      header.rateNumerator = uint32_t(media.timeScale / divisor);
      header.rateDenominator = uint32_t(uint64_t(media.samples[0].duration) / divisor);
    }
    const std::vector<uint8_t> head = MediaStreamWriteHeader(header);
    scratch.write(head.data(), head.size());
    written = head.size();
    // A sample reference may stand for several frames of one size each.
    MediaReadTrackSamples(path, movie, track, [&](const uint8_t* sample, const MediaPlayedRun& run) {
      const size_t size = run.size;
      const uint32_t count = std::max<uint32_t>(1, run.count);
      const size_t frame = size % count == 0 ? size / count : size;
      for (size_t at = 0; at < size; at += frame) {
        const uint8_t length[4] = {uint8_t(frame >> 24), uint8_t(frame >> 16), uint8_t(frame >> 8),
                                   uint8_t(frame)};
        placed.push_back({written, written + 4, frame, run.offset + at});
        scratch.write(length, 4);
        scratch.write(sample + at, frame);
        written += 4 + frame;
      }
    });
  }
  MediaOptions inner = o;
  inner.values["-i"] = scratch.readPath();
  inner.values.erase("--track");
  try {
    const int status =
        avci ? MediaAvciDecodeCommand(inner, std::make_unique<MediaInputFile>(scratch.readPath()),
                                      delimited ? nullptr : &avciTrack)
             : MediaDecodeCommand(inner);
    // What the import of the file noted, after the decode's summary, as import gives it.
    for (const std::string& note : MediaImportNotes(imported.log)) MediaNote(path + ": " + note);
    for (const std::string& note : trackNotes) MediaNote(path + ": " + note);
    return status;
  } catch (MediaFailure& failure) {
    NameTheFile(&failure, scratch.readPath(), path, placed);
    throw;
  }
}
