// The movie builder: turns what an MXF file reader read into tracks of the
// caller's movie, with the movie's time scale and metadata, timecode tracks, a
// chapter text track, and picture and sound tracks whose samples reference
// the essence in the file in place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mxf_import/reader/MXFFileReader.h"
#include "platform/halvern/HalvernMovies.h"
#include "platform/servel/Servel.h"

namespace MXImport {

// The 'NVdh' data reference: a 32-byte header, the file's own data reference,
// then (when its blocks do not all lie at one distance from the first) a table
// of the file offset of every block: u32 count, count x u64, host order.
struct NVdhReferenceHeader {
  uint32_t reserved;
  uint32_t headerSize;
  uint32_t tag;
  uint8_t essenceBase[8];  // u64, unaligned
  uint32_t blockSize;
  uint8_t channelCount;
  uint8_t bytesPerSample;
  uint8_t padding[2];
  uint32_t innerReferenceSize;
};
static_assert(sizeof(NVdhReferenceHeader) == 32, "the 'NVdh' reference header is 32 bytes");

// The edit rate to time scale and frame duration; "Wrong EditRate" at "I_ERTHVS".
void editRateToTimeScale(uint32_t editRate, uint32_t* timeScale, uint32_t* frameDuration);

class VHTrack {
 public:
  VHTrack(NVTrack& track, uint32_t aes3EditUnitBytes, bool convertAES3);
  void addTrackMetadata(const std::string& key, const std::string& value) {
    metadata.emplace_back(key, value);
  }
  HVTrack insertMedia(SVHandle dataRef, OSType dataRefType, HVMovie movie, int32_t trackStart,
                      int32_t* addedDuration, int32_t* flags, SVComponentInstance* dataHandler);
  HVTrack createdTrack() const { return movieTrack; }
  std::vector<std::pair<std::string, std::string>> metadata;

 private:
  HVMedia createTrack(NVMedia& media, int32_t width, int32_t height, SVHandle* dataRef, OSType* dataRefType,
                      HVMovie movie, SVComponentInstance* dataHandler);
  void setTimeScale(uint32_t editRate);

  NVTrack& track;
  OSType mediaType = 0;
  uint32_t timeScale = 0;
  uint32_t sampleDuration = 0;
  uint32_t aes3EditUnitBytes = 0;
  bool convertAES3 = false;
  HVTrack movieTrack = nullptr;
};

class VHMovieBuilder {
 public:
  explicit VHMovieBuilder(MXFFileReader& reader);
  ~VHMovieBuilder();
  VHMovieBuilder(const VHMovieBuilder&) = delete;
  VHMovieBuilder& operator=(const VHMovieBuilder&) = delete;

  // Adds everything to the movie; on failure the movie is left as it was.
  void importIntoMovie(SVHandle dataRef, OSType dataRefType, HVMovie movie, int32_t atTime,
                       int32_t* addedDuration, int32_t* outFlags, bool hostIsEditor,
                       uint32_t codecTableOptions);

  void addMovieMetadata(HVMovie movie);
  void addTimecodeTrack(HVMovie movie, int32_t atTime, int32_t* addedDuration, int32_t* outFlags);
  void addChapterTrack(HVMovie movie, int32_t atTime, int32_t* addedDuration, int32_t* outFlags);
  void addMediaTracks(SVHandle dataRef, OSType dataRefType, HVMovie movie, int32_t atTime,
                      int32_t* addedDuration, int32_t* outFlags, bool hostIsEditor,
                      uint32_t codecTableOptions);

 private:
  MXFFileReader& reader;
  SVComponentInstance dataHandler = nullptr;
  std::vector<HVTrack> timecodeTracks;
  HVTrack chapterTrack = nullptr;
};

// Adds one value as a metadata item under key; -1 without a value or when
// the value is not of the class its type code promises.
int16_t addMetadataItem(HVMetaData* metadata, const std::string& key, const MXF::MXObject* value);

struct ImportMetadataKey {
  uint32_t item;
  const char* key;
  const char* shareKey;
};
extern const ImportMetadataKey importMetadataKeys[62];

}  // namespace MXImport
