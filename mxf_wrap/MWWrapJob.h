// The wrap job behind `mediahost wrap`: wraps essence a user already has
// (AVC-Intra access units, an MPEG-2 elementary stream, DIF frames, raw 2vuy
// or v210 frames, a Corlen stream) with optional sound from a WAV file into
// an MXF file of a chosen file type, through MXMovieDesc and MXFile exactly as
// the export plug-ins do. A first pass reads the whole essence and checks it
// against the file type; the output is created only when it fits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mxf/core/ZWIOBase.h"
#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/MWInput.h"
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
  // Picture aspect ratio (0x40003 4:3, 0x100009 16:9); 0: what the essence
  // declares, 16:9 when it declares none.
  uint32_t aspectRatio = 0;
  // Programme parts as (first frame, frame count), ascending and apart; the
  // frames between and after them are gaps. Only for file types with AS-11
  // metadata, which then get a segmentation track and their number as Total
  // Number Of Parts.
  std::vector<std::pair<int64_t, int64_t>> parts;
};

struct WrapResult {
  uint64_t frames = 0;
  uint64_t bytes = 0;  // of the MXF file
  // With sound: the WAV file's sample frames, and those the file's sound
  // track holds (the picture's, by the edit rate's samples per frame). Sound
  // beyond them is left out; sound short of them is padded with silence.
  uint64_t wavSampleFrames = 0, soundSampleFrames = 0;
};

// Where the job reads and writes. The defaults open the files the options
// name; a caller may read from memory or write elsewhere. Each input is
// opened once per pass, raw essence once more for a look at its first bytes.
struct WrapStreams {
  std::function<std::unique_ptr<MWInput>(const std::string& path)> openInput;
  std::function<std::unique_ptr<ZWIOBase>(const std::string& path)> createOutput;
};
WrapStreams fileStreams();

// Every file type of the table, in table order, for `mediahost wrap
// --list-types`, and the line that shows one: number, essence family, frame
// (sampling and depth, stored and displayed raster, layout, constant bytes),
// edit rates, operational pattern and wrapping, partition interval, AS-11.
std::vector<MWFileTypeInfo> listFileTypes(const MXF::MXWriterTables& tables);
std::string fileTypeLine(const MWFileTypeInfo& type);
// The essence kinds the file types of the table take (a type no splitter
// serves adds none).
std::set<std::string> essenceKindsTaken(const MXF::MXWriterTables& tables);
// "D-10 content packages", "frame-wrapped", "clip-wrapped", "not writable".
std::string wrappingText(uint32_t wrappingKind);

// Why the job cannot write a file type whatever it is given ("unknown file
// type 74", "file type 13 cannot be written", "no essence splitter serves
// file type 100"); empty when it can.
std::string fileTypeProblem(const MWFileTypeInfo& type);

// Reads the essence as far as its first frame, as the job does, for a caller
// that does not know all the options yet: throws the WrapError the job would
// for a file type it cannot write, or essence that cannot be read, holds no
// frame, or whose start or first frame does not fit the file type. An edit
// rate of 0 (not known yet) is not checked against the essence's. A caller
// that would ask for an option the essence might have given (the edit rate)
// calls it first, so that unusable essence is reported as such.
void checkEssenceStart(const WrapOptions& options, const MXF::MXWriterTables& tables,
                       const WrapStreams& streams = fileStreams());

// Runs the job. Throws MXWrap::WrapError for unusable options and essence
// that is damaged or does not fit the file type (nothing is created then),
// ZW::ZWError for failures of the MXF writer or the output.
WrapResult runWrapJob(const WrapOptions& options, const MXF::MXWriterTables& tables,
                      const WrapStreams& streams = fileStreams());

}  // namespace MXWrap
