// KXFrameEncoder: one frame encoder as a worker of the encode worker pool
// sees it (open for a file type, code one picture into the caller's buffer,
// the fixed coded frame size), and KXAvcIntraFrameEncoder, which drives the
// suite's AVC encoder for the AVC-Intra file types.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "avc_encoder/library/AvcEncoder.h"

// The per-frame record a pool worker fills for encodeFrame.
struct KXFrameEncodeRecord {
  const uint8_t* sourcePicture = nullptr;  // the converted v210 picture
  uint8_t* outputBuffer = nullptr;
  uint32_t outputCapacity = 0;  // bytes at outputBuffer
  uint32_t codedBytes = 0;      // written by encodeFrame
  // Copied from the worker's job for encoders that need them.
  uint32_t pixelFormat = 0;  // four-character code of the source
  uint32_t height = 0;
  uint32_t rowBytes = 0;
};

// Results of the frame encoders and the pool that are not the AVC encoder's
// own codes (those are positive).
enum : int32_t {
  kKXEncoderNotOpen = -1,     // the worker's encoder could not be opened
  kKXOutputTooSmall = -2,     // the output buffer is smaller than the coded frame
  kKXBufferUnavailable = -3,  // no coded-frame buffer could be allocated
  kKXNothingCoded = -4        // the encoder reported success but wrote no bytes
};

class KXFrameEncoder {
 public:
  virtual ~KXFrameEncoder() = default;
  // Nonzero when an encoder for the file type was opened, 0 otherwise.
  virtual int32_t open(std::string fileTypeName) { return 0; }
  // 0 on success, or the encoder's error code.
  virtual int32_t encodeFrame(KXFrameEncodeRecord* record) { return 0; }
  // Bytes of one coded frame (0 until opened).
  virtual uint32_t codedFrameSize() { return 0; }
};

// One row of the AVC-Intra file type table.
struct KXAvcIntraFormat {
  const char* name;
  uint32_t formatCode;      // the AVC encoder's format code
  uint32_t codedFrameSize;  // the format's fixed size + the 512-byte parameter-set block
};

// The source picture the encoder reads for a format: 1920 x 1080 for the
// 1080-line file types, 1280 x 720 for the 720-line ones.
struct KXPictureSize {
  uint32_t width, height;
};
KXPictureSize KXAvcIntraPictureSize(const KXAvcIntraFormat& format);

// The 30 AVC-Intra file types, in table order.
std::span<const KXAvcIntraFormat> KXAvcIntraFormats();
// Exact, case-sensitive match; null for a name the table lacks, which no
// encoder is opened for.
const KXAvcIntraFormat* KXAvcIntraFormatFor(std::string_view fileTypeName);

// Opened with one thread (the pool supplies the parallelism) for v210
// pictures. Every frame is coded as the first after open, so each starts
// with the parameter-set block and has the table's size. Destroying the
// object closes the encoder.
class KXAvcIntraFrameEncoder : public KXFrameEncoder {
 public:
  KXAvcIntraFrameEncoder() = default;
  ~KXAvcIntraFrameEncoder() override;
  KXAvcIntraFrameEncoder(const KXAvcIntraFrameEncoder&) = delete;
  KXAvcIntraFrameEncoder& operator=(const KXAvcIntraFrameEncoder&) = delete;

  // 1 when opened; 0 for a name outside the table or when the encoder
  // refused to open (openResult tells why).
  int32_t open(std::string fileTypeName) override;
  int32_t encodeFrame(KXFrameEncodeRecord* record) override;
  uint32_t codedFrameSize() override { return mCodedFrameSize; }

  // kAvcuOk after a successful open; kAvcuUnknownFormat for a file type name
  // outside the table; otherwise what avcuOpenEncoder answered.
  uint32_t openResult() const { return mOpenResult; }
  uint32_t formatCode() const { return mFormatCode; }

 private:
  avcuEncoderContext* mEncoder = nullptr;
  uint32_t mCodedFrameSize = 0;
  avcuOpenParams mOpenParams{};
  avcuStreamInput mStreamInput{};
  avcuStreamOutput mStreamOutput{};
  uint32_t mFormatCode = 0;
  uint32_t mOpenResult = kAvcuNullArgument;  // not opened yet
};
