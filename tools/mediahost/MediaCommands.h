// The mediahost commands. Each runs on its parsed options, prints its summary
// and answers the exit status; failures throw MediaFailure.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOptions.h"

namespace MXF {
struct MXWriterTables;
}

int MediaListCommand(const MediaOptions& options);
int MediaPatternCommand(const MediaOptions& options);
int MediaEncodeCommand(const MediaOptions& options);
// encode --codec avci: raw frames into an AVC-Intra elementary stream through
// the AVC encoder library.
int MediaAvciEncode(const MediaOptions& options);
// The AVC-Intra file type names and format codes that --format takes: text
// lines, or the members of a JSON array.
void MediaListAvciFormats(bool json, std::string* out);
int MediaDecodeCommand(const MediaOptions& options);
// The picture track of an MXF file whose AVC-Intra samples carry neither
// delimiter nor parameter sets (Class 200, whose 512 header bytes the importer
// leaves out of each sample): the input holds the samples back to back, one
// access unit each, of these sizes; the track's codec type and raster stand
// for the missing sets, which the decoders' own sets of the type replace.
struct MediaAvciTrack {
  uint32_t codecType = 0;
  int32_t width = 0, height = 0;
  std::vector<uint64_t> sampleSizes;
};
// decode of an AVC-Intra elementary stream (Annex B, recognised by its first
// bytes), read from the input decode opened to look at them; or of the
// samples of `track`.
int MediaAvciDecodeCommand(const MediaOptions& options, std::unique_ptr<MediaInputFile> input,
                           const MediaAvciTrack* track = nullptr);
// decode of an MXF file's picture track (recognised by its content), and --track.
bool MediaIsMxfFile(const std::string& path);
int MediaMxfDecodeCommand(const MediaOptions& options);
// wrap, and wrap --list-types.
int MediaWrapCommand(const MediaOptions& options);
// The MXF writer's tables of file types and picture codings, made once.
const MXF::MXWriterTables& MediaWriterTables();
int MediaMxfInfoCommand(const MediaOptions& options);
int MediaImportCommand(const MediaOptions& options);
// audio decode and audio encode (AES3 sound).
int MediaAudioCommand(const MediaOptions& options);
// export through the transcoder plug-in, and export --list-types.
int MediaExportCommand(const MediaOptions& options);

// --help of the commands that have their own.
extern const char* const kMediaWrapUsage;
extern const char* const kMediaMxfInfoUsage;
extern const char* const kMediaImportUsage;
extern const char* const kMediaAudioUsage;
extern const char* const kMediaExportUsage;
