/*
 * Keeps a movie in memory as a tree of records: the movie owns its tracks, a track owns at most
 * one media, and the media holds sample entries and the descriptions they refer to by 1-based
 * index. A caller creates movie, track and media in that order, adds samples, and then inserts
 * ranges of the media into the track, which recomputes the track's duration. Samples arrive with
 * their bytes, as references into a data reference, through a separate sample table, or as text.
 * User data and metadata hang off both movies and tracks. HVDumpMovie turns the whole tree into
 * text.
 */
#include "platform/halvern/HalvernMovies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Error of the last HVNewMovieTrack or HVNewTrackMedia on this thread. Those two return pointers,
// so they reset it on entry and set it on failure; the other calls report through their return
// value and leave it alone.
thread_local int32_t gMoviesError = 0;

// Sizes and types in image descriptions are big-endian; going byte by byte works on any host and
// at any alignment.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Returns a copy, so a record built from it does not depend on the caller's handle afterwards.
std::vector<uint8_t> bytesOf(SVHandle h) {
  const uint8_t* p = SVHandleData(h);
  return p ? std::vector<uint8_t>(p, p + SVGetHandleSize(h)) : std::vector<uint8_t>();
}

// Takes the highest byte first and shows unprintable bytes as dots: 0x61626300 gives "abc.".
std::string fourcc(OSType t) {
  std::string s;
  for (int i = 3; i >= 0; --i) {
    const char c = char(t >> (8 * i));
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}

// Stops after max bytes and marks the cut with "...", which keeps dump lines short.
std::string hexBytes(const std::vector<uint8_t>& b, size_t max = 64) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size() && i < max; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", b[i]);
    s += buf;
  }
  if (b.size() > max) s += "...";
  return s;
}

// Multiplies in 128 bits so that long times do not overflow, then truncates: 1001 at scale 30000
// becomes 20 at scale 600 (20.02 before truncation). A source scale of 0 returns the value
// unchanged and avoids a division by zero.
int64_t scaleTime(int64_t v, uint32_t from, uint32_t to) {
  if (from == 0 || from == to) return v;
  return int64_t((__int128(v) * to) / from);
}

// The duration is the latest end of any insertion, in movie time, not the sum of their lengths, so
// gaps count. An insertion at 600 of 60000 media units, with media scale 30000 and movie scale
// 600, ends at 600 + 1200 = 1800.
void updateTrackDuration(HVTrack t) {
  int64_t end = 0;
  for (const auto& ins : t->insertions) {
    const uint32_t scale = t->media ? t->media->timeScale : 0;
    end = std::max(end, ins.trackStart + scaleTime(ins.mediaDuration, scale, t->movie->timeScale));
  }
  t->duration = end;
}

}  // namespace

HVMovie HVNewMovie() { return new HVMovieRecord(); }
void HVDisposeMovie(HVMovie movie) { delete movie; }

int32_t HVGetMoviesError() { return gMoviesError; }

void HVSetMovieTimeScale(HVMovie movie, uint32_t timeScale) {
  if (movie) movie->timeScale = timeScale;
}
// The result points into the movie and lives as long as it does; it must not go to
// HVDisposeUserData, which deletes its argument.
HVUserData* HVGetMovieUserData(HVMovie movie) { return movie ? &movie->userData : nullptr; }

int32_t HVCopyMovieMetaData(HVMovie movie, HVMetaData** metadata) {
  if (!movie || !metadata) return kSVParamErr;
  *metadata = &movie->metadata;
  return 0;
}

// The movie owns the track; the caller gets a plain pointer. It stays valid while more tracks are
// added, because the list holds unique_ptrs and the record itself does not move.
HVTrack HVNewMovieTrack(HVMovie movie, SVFixed width, SVFixed height, int16_t volume) {
  gMoviesError = 0;
  if (!movie) {
    gMoviesError = kSVParamErr;
    return nullptr;
  }
  auto t = std::make_unique<HVTrackRecord>();
  t->movie = movie;
  t->width = width;
  t->height = height;
  t->volume = volume;
  movie->tracks.push_back(std::move(t));
  return movie->tracks.back().get();
}

void HVDisposeMovieTrack(HVTrack track) {
  if (!track) return;
  HVMovie movie = track->movie;
  // References to the track are removed from every track of the movie first, as they are plain
  // pointers and would dangle once the track is gone.
  for (auto& other : movie->tracks) {
    auto& refs = other->references;
    refs.erase(std::remove_if(refs.begin(), refs.end(), [&](const auto& r) { return r.target == track; }),
               refs.end());
  }
  auto& tracks = movie->tracks;
  // Destroys the record along with its media, so pointers to either are invalid from here on.
  tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.get() == track; }),
               tracks.end());
}

void HVSetTrackEnabled(HVTrack track, bool enabled) {
  if (track) track->enabled = enabled;
}
HVUserData* HVGetTrackUserData(HVTrack track) { return track ? &track->userData : nullptr; }
int64_t HVGetTrackDuration(HVTrack track) { return track ? track->duration : 0; }

int32_t HVAddTrackReference(HVTrack track, HVTrack target, OSType type, int32_t* index) {
  if (!track || !target) return kHVInvalidTrack;
  track->references.push_back({target, type});
  // The index is 1-based and counts the track's references of all types together.
  if (index) *index = int32_t(track->references.size());
  return 0;
}

int32_t HVSetTrackProperty(HVTrack track, OSType propClass, OSType id, uint32_t size, const void* value) {
  // A null value is fine with size 0 and stores an empty property.
  if (!track || (!value && size)) return kSVParamErr;
  const auto* p = static_cast<const uint8_t*>(value);
  track->properties.push_back({propClass, id, std::vector<uint8_t>(p, p + size)});
  return 0;
}

int32_t HVCopyTrackMetaData(HVTrack track, HVMetaData** metadata) {
  if (!track || !metadata) return kSVParamErr;
  *metadata = &track->metadata;
  return 0;
}

// Only sets a flag, which HVDumpMovie reports; no dimensions are computed.
int32_t HVGenerateTrackApertureModeDimensions(HVTrack track) {
  if (!track) return kHVInvalidTrack;
  track->apertureModes = true;
  return 0;
}

// Places a range of the media on the track. trackStart is in the movie's time scale, mediaTime and
// mediaDuration are in the media's.
int32_t HVInsertMediaIntoTrack(HVTrack track, int32_t trackStart, int64_t mediaTime, int64_t mediaDuration,
                               SVFixed rate) {
  if (!track || !track->media) return kHVInvalidTrack;
  // The range must lie within the samples added so far, so samples come before insertion. With a
  // media duration of 3000, a start of 1000 accepts a length of 2000 but not 2001.
  if (mediaTime < 0 || mediaDuration < 0 || mediaTime + mediaDuration > track->media->duration)
    return kSVParamErr;
  track->insertions.push_back({trackStart, mediaTime, mediaDuration, rate});
  updateTrackDuration(track);
  return 0;
}

HVMedia HVNewTrackMedia(HVTrack track, OSType type, uint32_t timeScale, SVHandle dataRef,
                        OSType dataRefType) {
  gMoviesError = 0;
  if (!track || timeScale == 0) {
    gMoviesError = kSVParamErr;
    return nullptr;
  }
  auto m = std::make_unique<HVMediaRecord>();
  m->track = track;
  m->type = type;
  m->timeScale = timeScale;
  m->dataRefType = dataRefType;
  m->dataRef = bytesOf(dataRef);
  // A track has one media; a second call destroys the earlier one and invalidates pointers to it.
  track->media = std::move(m);
  return track->media.get();
}

int64_t HVGetMediaDuration(HVMedia media) { return media ? media->duration : 0; }
// The handler is the media record itself, so the text and timecode calls below change the media
// directly.
HVMediaHandler HVGetMediaHandler(HVMedia media) { return media; }
// Opens the editing state that HVAddMediaSample2 and HVTextMediaAddTextSample insist on. Adding
// sample references or a sample table does not check it.
int32_t HVBeginMediaEdits(HVMedia media) {
  if (!media) return kSVParamErr;
  media->editing = true;
  return 0;
}
int32_t HVEndMediaEdits(HVMedia media) {
  if (!media || !media->editing) return kSVParamErr;
  media->editing = false;
  return 0;
}

namespace {
// Returns the 1-based index of a byte-identical description, adding it only if it is new, so
// samples of the same format share one entry.
uint32_t descriptionIndex(HVMedia media, SVHandle description) {
  const std::vector<uint8_t> b = bytesOf(description);
  for (size_t i = 0; i < media->descriptions.size(); ++i) {
    if (media->descriptions[i] == b) return uint32_t(i + 1);
  }
  media->descriptions.push_back(b);
  return uint32_t(media->descriptions.size());
}
}  // namespace

// Adds one entry that stands for count equal samples and keeps a copy of their bytes.
// decodeDuration covers the whole entry: 3000 with count 3 stores 1000 per sample and lengthens
// the media by 3000.
int32_t HVAddMediaSample2(HVMedia media, const uint8_t* data, uint32_t size, int64_t decodeDuration,
                          int64_t displayOffset, SVHandle description, uint32_t count, uint32_t flags,
                          int64_t* sampleTime) {
  if (!media || !media->editing || !description || (size && !data) || count == 0) return kSVParamErr;
  // Read before the duration grows, so the caller gets the time at which the new samples start.
  if (sampleTime) *sampleTime = media->duration;
  HVSampleReference r;
  r.size = size;
  r.duration = decodeDuration / count;
  r.displayOffset = displayOffset;
  r.count = count;
  r.flags = flags;
  r.description = descriptionIndex(media, description);
  media->samples.push_back(r);
  media->sampleData.emplace_back(data, data + size);
  media->duration += decodeDuration;
  return 0;
}

// Records where samples lie in the data reference without reading or copying their bytes. A count
// of 0 adds no samples but still registers the description.
int32_t HVAddMediaSampleReferences64(HVMedia media, SVHandle description, uint32_t count,
                                     const HVSampleReferenceRecord* records, int64_t* sampleTime) {
  if (!media || !description || (count && !records)) return kSVParamErr;
  if (sampleTime) *sampleTime = media->duration;
  const uint32_t d = descriptionIndex(media, description);
  for (uint32_t i = 0; i < count; ++i) {
    HVSampleReference r;
    r.offset = records[i].dataOffset;
    r.size = records[i].dataSize;
    r.duration = records[i].durationPerSample;
    r.count = records[i].numberOfSamples;
    r.flags = records[i].sampleFlags;
    r.description = d;
    media->samples.push_back(r);
    // Durations are per sample here, unlike in HVAddMediaSample2, so a record of 4 samples of 1024
    // adds 4096.
    media->duration += int64_t(r.duration) * r.count;
  }
  return 0;
}

// The table is independent of any media and belongs to the caller, who ends it with
// HVSampleTableRelease.
int32_t HVSampleTableCreateMutable(void*, uint32_t timeScale, void*, HVSampleTable** table) {
  if (!table || timeScale == 0) return kSVParamErr;
  *table = new HVSampleTable{timeScale, {}, {}};
  return 0;
}

// Each call appends, even for a description already in the table, and the id is its 1-based
// position.
int32_t HVSampleTableAddSampleDescription(HVSampleTable* table, SVHandle description, int32_t, int64_t* id) {
  if (!table || !description) return kSVParamErr;
  table->descriptions.push_back(bytesOf(description));
  if (id) *id = int64_t(table->descriptions.size());
  return 0;
}

int32_t HVSampleTableAddSampleReferences(HVSampleTable* table, uint64_t dataOffset, uint32_t size,
                                         int64_t decodeDuration, int64_t displayOffset, uint32_t count,
                                         uint32_t flags, int64_t descriptionID, int64_t* newSamples) {
  // Checking the id here is what lets HVAddSampleTableToMedia index the descriptions without a
  // test of its own.
  if (!table || descriptionID < 1 || uint64_t(descriptionID) > table->descriptions.size() || count == 0) {
    return kSVParamErr;
  }
  HVSampleReference r;
  r.offset = dataOffset;
  r.size = size;
  r.duration = decodeDuration;
  r.displayOffset = displayOffset;
  r.count = count;
  r.flags = flags;
  r.description = uint32_t(descriptionID);
  table->samples.push_back(r);
  if (newSamples) *newSamples = int64_t(table->samples.size());
  return 0;
}

// Counts entries, so one added with a count of 10 counts once. HVAddSampleTableToMedia measures
// first and count in the same entries.
int64_t HVSampleTableGetNumberOfSamples(const HVSampleTable* table) {
  return table ? int64_t(table->samples.size()) : 0;
}
void HVSampleTableRelease(HVSampleTable* table) { delete table; }

// Copies entries from the table into the media; the table is unchanged and can be released
// afterwards.
int32_t HVAddSampleTableToMedia(HVMedia media, HVSampleTable* table, int64_t first, int64_t count,
                                int64_t* sampleTime) {
  // first is 1-based: first 2 with count 3 needs 2 - 1 + 3 = 4 entries. The sign tests come before
  // the conversion to unsigned, where a negative value would turn huge.
  if (!media || !table || first < 1 || count < 0 || uint64_t(first - 1 + count) > table->samples.size()) {
    return kSVParamErr;
  }
  if (sampleTime) *sampleTime = media->duration;
  for (int64_t i = first - 1; i < first - 1 + count; ++i) {
    HVSampleReference r = table->samples[size_t(i)];
    // Description ids of the table mean nothing in the media, so the index is looked up again by
    // content. 0 stands for not found yet and also ends the search loop at the first match.
    r.description = 0;
    // Reads the id from the table's own entry, since the copy's was just cleared.
    const std::vector<uint8_t>& d = table->descriptions[table->samples[size_t(i)].description - 1];
    for (size_t k = 0; k < media->descriptions.size() && !r.description; ++k) {
      if (media->descriptions[k] == d) r.description = uint32_t(k + 1);
    }
    if (!r.description) {
      media->descriptions.push_back(d);
      r.description = uint32_t(media->descriptions.size());
    }
    media->samples.push_back(r);
    media->duration += r.duration * r.count;
  }
  return 0;
}

// Finds the index-th item of the type, counting from 1. A null handle only tests whether the item
// exists.
int32_t HVGetUserData(HVUserData* ud, SVHandle handle, OSType type, int32_t index) {
  if (!ud) return kSVParamErr;
  int32_t n = 0;
  for (const HVUserDataItem& it : ud->items) {
    // The counter advances only when the type matches. For items of types A, B, A, index 2 of type
    // A is the third item; index 0 matches nothing and ends in kHVUserDataItemNotFound.
    if (it.type != type || ++n != index) continue;
    if (handle) {
      const int32_t err = SVSetHandleSize(handle, it.bytes.size());
      if (err) return err;
      if (!it.bytes.empty()) std::memcpy(SVHandleData(handle), it.bytes.data(), it.bytes.size());
    }
    return 0;
  }
  return kHVUserDataItemNotFound;
}

int32_t HVAddUserData(HVUserData* ud, SVHandle handle, OSType type) {
  if (!ud || !handle) return kSVParamErr;
  ud->items.push_back({type, bytesOf(handle), false});
  return 0;
}

// Later items of the same type move down by one index, so removing all of them means removing
// index 1 until it is not found.
int32_t HVRemoveUserData(HVUserData* ud, OSType type, int32_t index) {
  if (!ud) return kSVParamErr;
  int32_t n = 0;
  for (auto it = ud->items.begin(); it != ud->items.end(); ++it) {
    if (it->type == type && ++n == index) {
      ud->items.erase(it);
      // Returns at once, because the erase has invalidated the loop's iterator.
      return 0;
    }
  }
  return kHVUserDataItemNotFound;
}

int32_t HVSetUserDataItem(HVUserData* ud, const void* data, uint32_t size, OSType type, int32_t index) {
  if (!ud || (!data && size)) return kSVParamErr;
  const auto* p = static_cast<const uint8_t*>(data);
  // Index 0 appends a new item. A positive index overwrites an existing one, and if there is none
  // the call fails without adding anything.
  if (index == 0) {
    ud->items.push_back({type, std::vector<uint8_t>(p, p + size), false});
    return 0;
  }
  int32_t n = 0;
  for (HVUserDataItem& it : ud->items) {
    if (it.type == type && ++n == index) {
      it.bytes.assign(p, p + size);
      return 0;
    }
  }
  return kHVUserDataItemNotFound;
}

int32_t HVAddUserDataText(HVUserData* ud, SVHandle text, OSType type, int32_t, int16_t) {
  if (!ud || !text) return kSVParamErr;
  // The last field marks the item as text, which sets it apart from the items HVAddUserData adds.
  ud->items.push_back({type, bytesOf(text), true});
  return 0;
}

HVUserData* HVNewUserData() { return new HVUserData(); }
void HVDisposeUserData(HVUserData* ud) { delete ud; }

int32_t HVMetaDataAddItem(HVMetaData* metadata, OSType storage, OSType keyFormat, const void* key,
                          uint32_t keySize, const void* value, uint32_t valueSize, int32_t dataType, void*) {
  if (!metadata || !key || (!value && valueSize)) return kSVParamErr;
  const auto* v = static_cast<const uint8_t*>(value);
  // The key is taken by its length and not as a terminated string, so it may hold zero bytes.
  metadata->items.push_back({storage, keyFormat, std::string(static_cast<const char*>(key), keySize),
                             std::vector<uint8_t>(v, v + valueSize), dataType});
  return 0;
}

// Does nothing because HVCopyMovieMetaData and HVCopyTrackMetaData hand out pointers into the
// movie and track records, which keep ownership.
void HVMetaDataRelease(HVMetaData*) {}

int32_t HVTCSetSourceRef(HVMediaHandler handler, SVHandle, HVUserData* sourceRef) {
  if (!handler || !sourceRef || sourceRef->items.empty()) return kSVParamErr;
  // Takes the first item whatever its type, and copies it, so the caller may dispose of the user
  // data afterwards.
  handler->timecodeSourceName = sourceRef->items.front().bytes;
  return 0;
}

// Only 'encd' has an effect, and its data must hold at least 4 bytes; other types are accepted and
// ignored.
int32_t HVTextMediaSetTextSampleData(HVMediaHandler handler, const void* data, OSType type) {
  if (!handler || !data) return kSVParamErr;
  if (type == SVFourCC("encd")) std::memcpy(&handler->textEncoding, data, 4);
  return 0;
}

// Text goes to a list of its own and not into the media's sample entries, yet it advances the same
// duration, so the returned times continue from what is already there.
int32_t HVTextMediaAddTextSample(HVMediaHandler handler, const char* text, uint32_t size, int16_t, int16_t,
                                 uint8_t, const void*, const void*, int16_t justification, const void*,
                                 int32_t displayFlags, int32_t, int16_t, int16_t, const void*,
                                 int32_t duration, int64_t* sampleTime) {
  if (!handler || !handler->editing || (!text && size) || duration < 0) return kSVParamErr;
  if (sampleTime) *sampleTime = handler->duration;
  handler->textSamples.push_back(
      {std::string(text ? text : "", size), duration, justification, displayFlags});
  handler->duration += duration;
  return 0;
}

// Builds a new handle with the version in 4 big-endian bytes, followed by the stream description
// exactly as it lies in memory.
int32_t HVSoundDescriptionCreate(const HVAudioStreamDescription* asbd, const void*, const void*,
                                 OSType version, SVHandle* description) {
  if (!asbd || !description || asbd->sampleRate <= 0 || asbd->channels == 0) return kSVParamErr;
  *description = SVNewHandleClear(4 + sizeof(HVAudioStreamDescription));
  if (!*description) return SVMemError();
  put32(SVHandleData(*description), version);
  std::memcpy(SVHandleData(*description) + 4, asbd, sizeof *asbd);
  return 0;
}

// Appends one extension record: 4 bytes of size that include the 8-byte header, 4 bytes of type,
// then the payload. A 10-byte payload on a bare 86-byte description makes a record of 18 and a
// total of 104.
int32_t HVAddImageDescriptionExtension(SVHandle description, SVHandle data, OSType type) {
  if (!description || SVGetHandleSize(description) < 86) return kSVParamErr;
  const std::vector<uint8_t> payload = bytesOf(data);
  uint8_t head[8];
  put32(head, uint32_t(8 + payload.size()));
  put32(head + 4, type);
  int32_t err = SVPtrAndHand(head, description, 8);
  if (!err && !payload.empty()) err = SVPtrAndHand(payload.data(), description, payload.size());
  // The first 4 bytes of a description hold its total size, so they are rewritten once the handle
  // has grown.
  if (!err) put32(SVHandleData(description), uint32_t(SVGetHandleSize(description)));
  return err;
}

// Replaces an extension instead of adding a second one: records of other types are copied in order
// and the new one goes last. From 86 bytes plus an 18-byte 'colr' and a 16-byte 'pasp', setting
// 'nclc' with 10 bytes gives 86 + 16 + 18 = 120.
int32_t TRQImageDescriptionSetProperty(SVHandle description, OSType propClass, OSType id, uint32_t size,
                                       const void* value) {
  if (!description || SVGetHandleSize(description) < 86 || propClass != SVFourCC("idsc") ||
      (!value && size)) {
    return kSVParamErr;
  }
  // The 'nclc' property is stored in a 'colr' extension, so the old record has to be looked for
  // under that type.
  const OSType type = id == SVFourCC("nclc") ? SVFourCC("colr") : id;
  std::vector<uint8_t> all = bytesOf(description);
  std::vector<uint8_t> rebuilt(all.begin(), all.begin() + 86);
  // The 8 bytes of a record's header must be there before its size and type are read.
  for (size_t p = 86; p + 8 <= all.size();) {
    const uint32_t n = be32(&all[p]);
    // A size below 8 cannot cover the header, and 0 would keep the loop on the same record
    // forever; a size past the end would read outside the buffer.
    if (n < 8 || p + n > all.size()) break;
    if (be32(&all[p + 4]) != type)
      rebuilt.insert(rebuilt.end(), all.begin() + ptrdiff_t(p), all.begin() + ptrdiff_t(p + n));
    p += n;
  }
  uint8_t head[8];
  put32(head, 8 + size);
  put32(head + 4, type);
  rebuilt.insert(rebuilt.end(), head, head + 8);
  const auto* v = static_cast<const uint8_t*>(value);
  rebuilt.insert(rebuilt.end(), v, v + size);
  put32(rebuilt.data(), uint32_t(rebuilt.size()));
  // The result is complete before the handle is touched, so a failed resize returns before any new
  // contents are written.
  const int32_t err = SVSetHandleSize(description, rebuilt.size());
  if (err) return err;
  std::memcpy(SVHandleData(description), rebuilt.data(), rebuilt.size());
  return 0;
}

// Lists everything in the order it was added and prints no addresses, so the same sequence of
// calls gives the same text.
std::string HVDumpMovie(HVMovie movie) {
  std::ostringstream o;
  if (!movie) return "movie: none\n";
  o << "movie timeScale " << movie->timeScale << " tracks " << movie->tracks.size() << "\n";
  for (const auto& it : movie->userData.items)
    o << "movie userData '" << fourcc(it.type) << "' " << hexBytes(it.bytes) << "\n";
  // Metadata of data type 1 is printed as text, other types as hex.
  for (const auto& m : movie->metadata.items) {
    o << "movie meta '" << fourcc(m.storage) << "' '" << fourcc(m.keyFormat) << "' " << m.key << " type "
      << m.dataType << " = "
      << (m.dataType == 1 ? std::string(m.value.begin(), m.value.end()) : hexBytes(m.value)) << "\n";
  }
  for (size_t i = 0; i < movie->tracks.size(); ++i) {
    const HVTrackRecord& t = *movie->tracks[i];
    // The stream stays in hex until told otherwise, so std::dec has to follow the sizes or the
    // later numbers would change base.
    o << "track " << i + 1 << " size 0x" << std::hex << t.width << " 0x" << t.height << std::dec << " volume "
      << t.volume << (t.enabled ? " enabled" : " disabled") << " duration " << t.duration << "\n";
    for (const auto& it : t.userData.items)
      o << "  userData '" << fourcc(it.type) << "' " << std::string(it.bytes.begin(), it.bytes.end()) << "\n";
    for (const auto& m : t.metadata.items)
      o << "  meta " << m.key << " = " << std::string(m.value.begin(), m.value.end()) << "\n";
    for (const auto& r : t.references) {
      // References are shown as 1-based track numbers; 0 means the target is not among this
      // movie's tracks.
      size_t target = 0;
      for (size_t k = 0; k < movie->tracks.size(); ++k) {
        if (movie->tracks[k].get() == r.target) target = k + 1;
      }
      o << "  reference '" << fourcc(r.type) << "' track " << target << "\n";
    }
    for (const auto& p : t.properties)
      o << "  property '" << fourcc(p.propClass) << "' '" << fourcc(p.id) << "' " << hexBytes(p.value)
        << "\n";
    for (const auto& ins : t.insertions) {
      o << "  insert at " << ins.trackStart << " media " << ins.mediaTime << "+" << ins.mediaDuration << "\n";
    }
    if (t.apertureModes) o << "  apertureModes\n";
    // What follows belongs to the media, so a track without one ends here.
    if (!t.media) continue;
    const HVMediaRecord& m = *t.media;
    o << "  media '" << fourcc(m.type) << "' timeScale " << m.timeScale << " duration " << m.duration
      << " dataRef '" << fourcc(m.dataRefType) << "' " << m.dataRef.size() << " bytes samples "
      << m.samples.size() << "\n";
    // Descriptions get a limit of 200 bytes instead of the usual 64, which leaves room to show
    // extensions after the first 86 bytes.
    for (const auto& d : m.descriptions)
      o << "  description " << d.size() << " bytes " << hexBytes(d, 200) << "\n";
    for (const auto& s : m.samples) {
      o << "  sample " << s.offset << " " << s.size << " x" << s.count << " dur " << s.duration << " disp "
        << s.displayOffset << " flags 0x" << std::hex << s.flags << std::dec << "\n";
    }
    for (const auto& s : m.textSamples) o << "  text \"" << s.text << "\" dur " << s.duration << "\n";
    if (!m.timecodeSourceName.empty()) {
      o << "  timecode source " << std::string(m.timecodeSourceName.begin(), m.timecodeSourceName.end())
        << "\n";
    }
  }
  return o.str();
}
