// Halvern's movie toolbox and data handlers, as far as a movie importer uses
// them. The toolbox records the movie it is given (tracks, media, sample
// descriptions, sample references and tables, track references, user data
// and metadata) and can dump it; the data handlers read files named by an
// alias ('alis', synchronously or on a worker thread) and hold handle data
// ('hndl').
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/servel/Servel.h"

constexpr int32_t kHVCouldNotResolveDataRef = -2000;
constexpr int32_t kHVBadDataRefIndex = -2049;
constexpr int32_t kHVEOFErr = -39;
constexpr int32_t kHVUserCanceledErr = -128;
constexpr int32_t kHVUserDataItemNotFound = -2026;
constexpr int32_t kHVInvalidTrack = -2009;

// ---------------------------------------------------------------------------
// Data handlers ('dhlr'). Selectors of the data handler calls.

constexpr OSType kHVDataHandlerType = SVFourCC("dhlr");
constexpr int16_t kHVDataHSetDataRefSelect = 10;
constexpr int16_t kHVDataHCompareDataRefSelect = 12;
constexpr int16_t kHVDataHScheduleDataSelect = 14;
constexpr int16_t kHVDataHFinishDataSelect = 15;
constexpr int16_t kHVDataHOpenForReadSelect = 18;
constexpr int16_t kHVDataHScheduleData64Select = 46;
constexpr int16_t kHVDataHGetFileSize64Select = 50;

// A read's completion: (the buffer read into, the reference constant, status).
using HVDataHCompletionProc = int32_t (*)(void* request, void* refCon, int32_t error);

// Registers the system's alias data handler ('dhlr'/'alis'/'varn', flags
// 0x10000001) and the handle data handler ('dhlr'/'hndl'). Again after
// SVResetForTesting.
void HVRegisterSystemDataHandlers();
// The component that serves a data reference type: 'alis', 'hndl', or any
// other registered 'dhlr' subtype (such as 'NVdh').
SVComponent HVGetDataHandler(SVHandle dataRef, OSType dataRefType, int32_t flags);

int32_t HVDataHSetDataRef(SVComponentInstance dh, SVHandle dataRef);
int32_t HVDataHOpenForRead(SVComponentInstance dh);
int32_t HVDataHGetFileSize64(SVComponentInstance dh, uint64_t* size);
int32_t HVDataHCompareDataRef(SVComponentInstance dh, SVHandle dataRef, uint8_t* equal);
// Without a completion the read is synchronous: the whole count or an error
// (a read past the end is kHVEOFErr). With one, the alias handler answers 0
// and reads on a worker thread, then calls the completion there.
int32_t HVDataHScheduleData64(SVComponentInstance dh, void* place, const uint64_t* offset, int32_t size,
                              void* refCon, void* scheduleRecord, HVDataHCompletionProc completion);
int32_t HVDataHScheduleData(SVComponentInstance dh, void* place, int32_t offset, int32_t size, void* refCon,
                            void* scheduleRecord, HVDataHCompletionProc completion);
// Completes the reads into place (all when place is null). A cancel still
// waits for a read in flight, whose completion is then called as usual; a
// read not yet started is completed with kHVUserCanceledErr.
int32_t HVDataHFinishData(SVComponentInstance dh, void* place, uint8_t cancel);

// ---------------------------------------------------------------------------
// Movies, tracks and media, recorded.

struct HVUserDataItem {
  OSType type;
  std::vector<uint8_t> bytes;
  bool text = false;
};
struct HVUserData {
  std::vector<HVUserDataItem> items;
};

struct HVMetaDataItem {
  OSType storage, keyFormat;
  std::string key;
  std::vector<uint8_t> value;
  int32_t dataType;
};
struct HVMetaData {
  std::vector<HVMetaDataItem> items;
};

struct HVSampleReference {
  uint64_t offset = 0;
  uint32_t size = 0;
  int64_t duration = 0;  // per sample
  int64_t displayOffset = 0;
  uint32_t count = 1;
  uint32_t flags = 0;
  uint32_t description = 1;  // 1-based
};

struct HVTextSample {
  std::string text;
  int32_t duration;
  int32_t justification, displayFlags;
};

struct HVMediaRecord;
struct HVTrackRecord;
struct HVMovieRecord;
using HVMovie = HVMovieRecord*;
using HVTrack = HVTrackRecord*;
using HVMedia = HVMediaRecord*;
using HVMediaHandler = HVMediaRecord*;

struct HVMediaRecord {
  HVTrack track = nullptr;
  OSType type = 0;
  uint32_t timeScale = 0;
  OSType dataRefType = 0;
  std::vector<uint8_t> dataRef;
  std::vector<std::vector<uint8_t>> descriptions;  // as given
  std::vector<HVSampleReference> samples;
  std::vector<std::vector<uint8_t>> sampleData;  // samples added with their data
  std::vector<HVTextSample> textSamples;
  int64_t duration = 0;
  bool editing = false;
  std::vector<uint8_t> timecodeSourceName;
  uint32_t textEncoding = 0xFFFFFFFF;
};

struct HVTrackRecord {
  HVMovie movie = nullptr;
  int32_t width = 0, height = 0;  // 16.16 as given
  int16_t volume = 0;
  bool enabled = false;
  HVUserData userData;
  HVMetaData metadata;
  std::unique_ptr<HVMediaRecord> media;
  struct Reference {
    HVTrack target;
    OSType type;
  };
  std::vector<Reference> references;
  struct Property {
    OSType propClass, id;
    std::vector<uint8_t> value;
  };
  std::vector<Property> properties;
  struct Insertion {
    int32_t trackStart;
    int64_t mediaTime, mediaDuration;
    int32_t rate;
  };
  std::vector<Insertion> insertions;
  bool apertureModes = false;
  int64_t duration = 0;  // in the movie time scale
};

struct HVMovieRecord {
  uint32_t timeScale = 600;
  HVUserData userData;
  HVMetaData metadata;
  std::vector<std::unique_ptr<HVTrackRecord>> tracks;
};

HVMovie HVNewMovie();
void HVDisposeMovie(HVMovie movie);
// The movie as text, one line a record, stable for tests.
std::string HVDumpMovie(HVMovie movie);

int32_t HVGetMoviesError();
void HVSetMovieTimeScale(HVMovie movie, uint32_t timeScale);
HVUserData* HVGetMovieUserData(HVMovie movie);
int32_t HVCopyMovieMetaData(HVMovie movie, HVMetaData** metadata);

HVTrack HVNewMovieTrack(HVMovie movie, SVFixed width, SVFixed height, int16_t volume);
void HVDisposeMovieTrack(HVTrack track);
void HVSetTrackEnabled(HVTrack track, bool enabled);
HVUserData* HVGetTrackUserData(HVTrack track);
int64_t HVGetTrackDuration(HVTrack track);
int32_t HVAddTrackReference(HVTrack track, HVTrack target, OSType type, int32_t* index);
int32_t HVSetTrackProperty(HVTrack track, OSType propClass, OSType id, uint32_t size, const void* value);
int32_t HVCopyTrackMetaData(HVTrack track, HVMetaData** metadata);
int32_t HVGenerateTrackApertureModeDimensions(HVTrack track);
int32_t HVInsertMediaIntoTrack(HVTrack track, int32_t trackStart, int64_t mediaTime, int64_t mediaDuration,
                               SVFixed rate);

HVMedia HVNewTrackMedia(HVTrack track, OSType type, uint32_t timeScale, SVHandle dataRef, OSType dataRefType);
int64_t HVGetMediaDuration(HVMedia media);
HVMediaHandler HVGetMediaHandler(HVMedia media);
int32_t HVBeginMediaEdits(HVMedia media);
int32_t HVEndMediaEdits(HVMedia media);
int32_t HVAddMediaSample2(HVMedia media, const uint8_t* data, uint32_t size, int64_t decodeDuration,
                          int64_t displayOffset, SVHandle description, uint32_t count, uint32_t flags,
                          int64_t* sampleTime);
// Records of 22 bytes: u64 offset, u32 size, u32 duration, u32 count, u16 flags (host order).
struct HVSampleReferenceRecord {
  uint64_t dataOffset;
  uint32_t dataSize;
  uint32_t durationPerSample;
  uint32_t numberOfSamples;
  uint16_t sampleFlags;
};
int32_t HVAddMediaSampleReferences64(HVMedia media, SVHandle description, uint32_t count,
                                     const HVSampleReferenceRecord* records, int64_t* sampleTime);

struct HVSampleTable {
  uint32_t timeScale;
  std::vector<std::vector<uint8_t>> descriptions;
  std::vector<HVSampleReference> samples;
};
int32_t HVSampleTableCreateMutable(void* allocator, uint32_t timeScale, void* attributes,
                                   HVSampleTable** table);
int32_t HVSampleTableAddSampleDescription(HVSampleTable* table, SVHandle description, int32_t index,
                                          int64_t* id);
int32_t HVSampleTableAddSampleReferences(HVSampleTable* table, uint64_t dataOffset, uint32_t size,
                                         int64_t decodeDuration, int64_t displayOffset, uint32_t count,
                                         uint32_t flags, int64_t descriptionID, int64_t* newSamples);
int64_t HVSampleTableGetNumberOfSamples(const HVSampleTable* table);
void HVSampleTableRelease(HVSampleTable* table);
int32_t HVAddSampleTableToMedia(HVMedia media, HVSampleTable* table, int64_t first, int64_t count,
                                int64_t* sampleTime);

int32_t HVGetUserData(HVUserData* ud, SVHandle handle, OSType type, int32_t index);
int32_t HVAddUserData(HVUserData* ud, SVHandle handle, OSType type);
// Fails (kHVUserDataItemNotFound) when there is no such item.
int32_t HVRemoveUserData(HVUserData* ud, OSType type, int32_t index);
// Index 0 appends.
int32_t HVSetUserDataItem(HVUserData* ud, const void* data, uint32_t size, OSType type, int32_t index);
int32_t HVAddUserDataText(HVUserData* ud, SVHandle text, OSType type, int32_t index, int16_t region);
HVUserData* HVNewUserData();
void HVDisposeUserData(HVUserData* ud);

int32_t HVMetaDataAddItem(HVMetaData* metadata, OSType storage, OSType keyFormat, const void* key,
                          uint32_t keySize, const void* value, uint32_t valueSize, int32_t dataType,
                          void* itemOut);
void HVMetaDataRelease(HVMetaData* metadata);

int32_t HVTCSetSourceRef(HVMediaHandler handler, SVHandle timecodeDescription, HVUserData* sourceRef);
int32_t HVTextMediaSetTextSampleData(HVMediaHandler handler, const void* data, OSType type);
int32_t HVTextMediaAddTextSample(HVMediaHandler handler, const char* text, uint32_t size, int16_t font,
                                 int16_t fontSize, uint8_t face, const void* textColor, const void* backColor,
                                 int16_t justification, const void* textBox, int32_t displayFlags,
                                 int32_t scrollDelay, int16_t hiliteStart, int16_t hiliteEnd,
                                 const void* hiliteColor, int32_t duration, int64_t* sampleTime);

// Version 2 sound descriptions from an audio stream description.
struct HVAudioStreamDescription {
  double sampleRate = 0;
  OSType format = 0;
  uint32_t flags = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t framesPerPacket = 1;
  uint32_t bytesPerFrame = 0;
  uint32_t channels = 0;
  uint32_t bitsPerChannel = 0;
};
// The description handle holds the stream description as given (fields in
// host order), behind a 4-byte tag 'mvv2'.
int32_t HVSoundDescriptionCreate(const HVAudioStreamDescription* asbd, const void* layout, const void* cookie,
                                 OSType version, SVHandle* description);

// Image descriptions as the importer makes them: an 86-byte record (fields
// big-endian, idSize first) followed by extension atoms {u32 size, type,
// payload}; idSize counts the atoms.
int32_t HVAddImageDescriptionExtension(SVHandle description, SVHandle data, OSType type);
// Sets property `id` of class 'idsc' as an atom of that type (replacing one
// that is there); 'nclc' is stored as a 'colr' atom. Values are big-endian.
int32_t TRQImageDescriptionSetProperty(SVHandle description, OSType propClass, OSType id, uint32_t size,
                                       const void* value);
