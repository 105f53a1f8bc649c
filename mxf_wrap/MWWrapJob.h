// The wrap job behind `mediahost wrap`: wraps essence a user already has
// (AVC-Intra access units, an MPEG-2 elementary stream, DIF frames, raw 2vuy
// or v210 frames, a Corlen stream) with optional sound from a WAV file into
// an MXF file of a chosen file type, through MXMovieDesc and MXFile exactly as
// the export plug-ins do.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mxf_writer/MXWriterTables.h"

namespace MXWrap {

struct WrapOptions {
  uint32_t fileType = 0;
  std::string essencePath;
  // "avci", "mpeg2", "dif", "2vuy", "v210", "corlen"; empty: the kind the
  // file type's picture coding calls for.
  std::string essenceKind;
  std::string wavPath;  // empty: no sound
  std::string outputPath;
  uint32_t editRate = 0;   // packed edit rate; required
  int64_t startFrame = 0;  // start time code as a frame count
  bool dropFrame = false;
  // Programme parts as (first frame, frame count), ascending and apart; the
  // frames between and after them are gaps. Only for file types with AS-11
  // metadata, which then get a segmentation track.
  std::vector<std::pair<int64_t, int64_t>> parts;
};

struct WrapResult {
  uint64_t frames = 0;
  uint64_t bytes = 0;  // of the MXF file
};

// The essence kind a file type's picture coding calls for; empty when none of
// the splitters serves it (JPEG 2000, or a file type without a row).
std::string essenceKindForFileType(const MXF::MXWriterTables& tables, uint32_t fileType);

// One line per file type of the table, in table order: number, essence,
// raster, frame layout, wrapping and, for files with body partitions, the
// partition interval; for `mediahost wrap --list-types`. The table carries no
// edit rate: the job takes it as an option.
std::vector<std::string> listFileTypes(const MXF::MXWriterTables& tables);

// Runs the job. Throws MXWrap::WrapError for unusable options and damaged
// input, ZW::ZWError for failures of the MXF writer or the output file.
WrapResult runWrapJob(const WrapOptions& options, const MXF::MXWriterTables& tables);

}  // namespace MXWrap
