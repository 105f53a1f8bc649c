// An MXF file opened through the Sarnova bundle's movie import component as
// the media framework opens it (validate, then import into a new movie), and
// the samples a track plays read through the data handler of its data
// reference, as the movie references them. Shared by import and decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/halvern/HalvernMovies.h"
#include "tools/mediahost/MediaMxfHeader.h"
#include "tools/mediahost/MediaOptions.h"

// A movie imported from a file, and what the importer printed on the way.
struct MediaImportedMovie {
  std::unique_ptr<HVMovieRecord, void (*)(HVMovie)> movie{nullptr, HVDisposeMovie};
  std::string log;  // the importer's standard error
};

// Imports `path` (a regular file, checked by the caller) into a new movie;
// `asEditor` imports as the editing application does. A file the importer
// refuses fails with "PATH: byte OFFSET: REASON (STATUS)", the reason placed
// at the item it names.
MediaImportedMovie MediaImportMovie(const MediaOptions& o, const std::string& path, bool asEditor);

// What an import that succeeded left out, from the importer's log: one line each.
std::vector<std::string> MediaImportNotes(const std::string& log);

// The 32-bit big-endian value at `at`, 0 past the end.
uint32_t MediaBigEndian32(const std::vector<uint8_t>& bytes, size_t at);

// Whether track `n` (1-based) of the movie exists and holds samples of
// `mediaType` ('vide', 'soun').
bool MediaTrackHolds(HVMovie movie, size_t n, uint32_t mediaType);

// A part of a sample reference that a track plays: `count` of its units
// (frames, or sound sample frames), their `size` bytes at `offset` of the file.
struct MediaPlayedRun {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t count = 1;
};

// What track `n` (1-based) plays of its media, in play order: its insertions
// by track start, each mapped to the units of its samples. A track that
// plays all its media in one insertion gives its sample references as they
// are. Fails, naming `file`, when there is no track `n`, or when an
// insertion plays at another rate or starts or ends inside a unit, or cuts
// into frames stored out of display order, which cannot be written alone.
std::vector<MediaPlayedRun> MediaPlayedRuns(const std::string& file, HVMovie movie, size_t n);

// A piece of sample reference `k` of a track's media that an insertion
// plays: media times `from` to `to` counted from the reference's `start`.
using MediaPlayedPart =
    std::function<void(const HVTrackRecord::Insertion&, size_t k, int64_t start, int64_t from, int64_t to)>;

// Walks what track `t` plays of its media, its insertions by track start:
// `insertion` for each, then `part` for each sample reference it plays (a
// part of).
void MediaWalkPlayed(const HVTrackRecord& t,
                     const std::function<void(const HVTrackRecord::Insertion&)>& insertion,
                     const MediaPlayedPart& part);

// How much of its media track `t` plays: the sample references it plays a
// part of, each time it plays them, and their units (frames, sound sample
// frames) it plays a part of; chapter texts count as samples.
struct MediaPlayedCount {
  uint64_t samples = 0, units = 0;
};
MediaPlayedCount MediaPlayedCountOf(const HVTrackRecord& t);

// Reads what track `n` (1-based) plays (MediaPlayedRuns) one run after
// another, the first `limit` of them, and hands each with its bytes to
// `take`; `file` names the movie's file in failures. Fails as
// MediaPlayedRuns does, or when the track's data cannot be read.
void MediaReadTrackSamples(const std::string& file, HVMovie movie, size_t n,
                           const std::function<void(const uint8_t*, const MediaPlayedRun&)>& take,
                           size_t limit = SIZE_MAX);

// The notes for AVC-Intra track `track` whose parts disagree with `unit`, its
// first access unit: a sample description (from the file's picture coding
// label) of another raster than the unit's sequence parameter set codes, a
// track rate the unit's class (by its size) is not made for. None when they
// agree or the unit carries no sequence parameter set.
std::vector<std::string> MediaAvciTrackNotes(size_t track, const HVMediaRecord& media, const uint8_t* unit,
                                             size_t size);

// Those notes for every AVC-Intra picture track of the movie, from their first samples.
std::vector<std::string> MediaAvciTrackNotesOf(const std::string& file, HVMovie movie);
