// Pixel layouts mediahost reads and writes in raw frame files: tightly packed
// rows in each format's own layout ('r4fl': four little-endian floats A, Y,
// Cb, Cr with luma 0 at video black and codes / 255; 'n302', 'R10k' and
// 'r210': one 32-bit word of 10-bit full-range R, G, B). A picture is built as 4:4:4 Y'CbCrA
// samples on the 8-bit video scale (black 16, white 235, neutral chroma 128)
// and packed into a format; decoded frames are unpacked into their own
// components for PSNR, and into 8-bit RGB for PNG snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MediaPicture {
  int32_t width = 0, height = 0;
  std::vector<float> y, cb, cr, a;  // width x height each; a in 0..255
};

struct MediaPixelFormat {
  const char* name;  // as given on the command line ("32" for 32-bit ARGB)
  uint32_t code;
  bool rgb;  // components R, G, B (else Y', Cb, Cr)
  bool hasAlpha;
  // Whether mediahost knows the bits of its pixels and so packs, unpacks and
  // converts it. 'l302' is known by name only: no deliverable writes or
  // reads its bits, so frames of it are only handed to them as they are.
  bool layoutKnown = true;
};

// Formats mediahost packs and unpacks.
const std::vector<MediaPixelFormat>& MediaPixelFormats();
// One of those, or a format known by name only ('l302'); null for an unknown name.
const MediaPixelFormat* MediaFindPixelFormat(const std::string& name);

int64_t MediaRowBytes(uint32_t code, int32_t width);
int64_t MediaFrameBytes(uint32_t code, int32_t width, int32_t height);
// Bytes of a row as the uncompressed compressor and decompressor components
// lay it out: 'v210' rows padded to whole 128-byte blocks, as that format's
// rows are laid out in memory, and '2vuy' rows of whole pairs, which they
// read (the raw file holds both unpadded, and an odd-width '2vuy' row ends in
// half a pair); other formats' rows as MediaRowBytes.
int64_t MediaComponentRowBytes(uint32_t code, int32_t width);

// Packs the picture into tight rows of the format.
std::vector<uint8_t> MediaPack(const MediaPixelFormat& format, const MediaPicture& picture);

// One component plane at the format's own precision.
struct MediaPlane {
  std::string name;
  int32_t width, height;
  double peak;
  std::vector<double> samples;
};
std::vector<MediaPlane> MediaUnpack(const MediaPixelFormat& format, const uint8_t* frame, int32_t width,
                                    int32_t height);
// The same into `planes`, whose buffers are reused: a frame after frame of
// one shape allocates nothing.
void MediaUnpackInto(const MediaPixelFormat& format, const uint8_t* frame, int32_t width, int32_t height,
                     std::vector<MediaPlane>* planes);

// PSNR of each component (dB; 99 for identical planes).
std::vector<std::pair<std::string, double>> MediaPsnr(const std::vector<MediaPlane>& a,
                                                      const std::vector<MediaPlane>& b);

// PSNR of each component over several frames: the mean squared error of
// every sample of every frame added.
class MediaPsnrMeter {
 public:
  // Adds the squared error of the planes of one frame against another's.
  void add(const std::vector<MediaPlane>& a, const std::vector<MediaPlane>& b);
  size_t frames() const { return frames_; }
  // PSNR of each component (dB; 99 for identical planes), empty before a frame is added.
  std::vector<std::pair<std::string, double>> psnr() const;

 private:
  // The name, peak and samples of a frame of the last one added.
  struct Component {
    std::string name;
    double peak = 0;
    size_t samples = 0;
    double squaredError = 0;
  };
  std::vector<Component> components_;
  size_t frames_ = 0;
};

// Interleaved 8-bit RGB of a frame: Y'CbCr formats convert from video range
// with the BT.709 matrix when the picture the frame was decoded from has 720
// rows or more (sourceHeight: a reduced decode of HD material keeps its
// matrix) and BT.601 below, each pixel taking the chroma of its own pair
// (4:2:2) or its own chroma (4:4:4).
std::vector<uint8_t> MediaToRgb8(const MediaPixelFormat& format, const uint8_t* frame, int32_t width,
                                 int32_t height, int32_t sourceHeight);
