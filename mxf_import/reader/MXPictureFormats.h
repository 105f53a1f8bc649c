// The recognition tables of picture essence: the picture format table (one
// row per picture format the importer presents, with its codec type, frame
// geometry and image description options), the picture coding labels and the
// MPEG-2 formats by profile, size, bit rate and edit rate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MXImport {

constexpr uint32_t kUndeterminedFormat = 163;

struct PictureFormatRow {
  uint32_t id;
  uint32_t codecType;
  uint32_t significantBits;
  uint32_t width, height;  // 0: the media's display size
  uint32_t extensionFlags;
  uint32_t fieldKind;
  uint32_t colourKind;
  uint32_t aspectRatio;  // packed; 0: the media's
  uint32_t frameBytes;
  uint32_t headerBytes;
  const char* name;
};

struct PictureCodingLabel {
  const char* pattern;  // compared ignoring the version byte
  uint32_t id;
};

struct Mpeg2FormatRow {
  uint8_t profileAndLevel;
  uint32_t width, height;
  uint32_t bitRate;
  uint32_t editRate;  // packed
  uint8_t interlaced;
  uint32_t id;
};

extern const PictureFormatRow pictureFormatTable[];
extern const size_t kPictureFormatCount;
extern const PictureCodingLabel pictureCodingLabelTable[];
extern const size_t kPictureCodingLabelCount;
extern const Mpeg2FormatRow mpeg2FormatTable[];
extern const size_t kMpeg2FormatCount;

// The row of a picture format identifier; null for 163 and unknown ids.
const PictureFormatRow* findPictureFormat(uint32_t id);

}  // namespace MXImport
