// The MXF file writer: writes one file front to back through a stream the
// caller owns: the header partition, one content package per frame, body
// partitions at the file type's interval, then the footer partition with its
// index table and the random index pack.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "mxf/core/ZWIOBase.h"
#include "mxf/core/ZWMemory.h"
#include "mxf_writer/MXElementPatches.h"
#include "mxf_writer/MXMovieDesc.h"

namespace MXF {

class MXArray;
class MXPartitionHeader;
class TimeStamp;

class MXFile {
 public:
  // Keeps the stream and its own copy of the description.
  MXFile(ZWIOBase& stream, const MXMovieDesc& desc);
  ~MXFile();
  MXFile(const MXFile&) = delete;
  MXFile& operator=(const MXFile&) = delete;

  void pushHeader();
  // Writes one content package: frames[0] the encoded picture, frames[1 + i]
  // the sound of the i-th sound track. Returns the package's bytes.
  uint64_t pushFrame(const ZWMemory* frames, size_t count);
  // 48 kHz samples of that track for a frame (a negative frame: the next one).
  int32_t getSoundSamplesForFrame(uint32_t trackIndex, int64_t frame) const;
  void finalize();

  int64_t getFrameCount() const { return frameCount_; }
  const MXMovieDesc& getDescription() const { return *desc_; }

 private:
  struct FrameEntry {
    int8_t temporalOffset = 0;
    uint8_t temporalReference = 0;
    uint8_t flags = 0;
    uint64_t streamOffset = 0;
    uint32_t elementBytes = 0;
    uint32_t soundBytes = 0;
  };
  struct RIPEntry {
    uint32_t bodySID;
    uint64_t offset;
    uint64_t startFrame;
  };

  uint64_t writeSystemItem(uint32_t totalBytes);
  uint64_t writePictureElement(uint32_t trackIndex, const ZWMemory* frames);
  uint64_t writeSoundElement(uint32_t trackIndex, const ZWMemory& sound);
  uint64_t writeGridFill(uint64_t t);
  // Writes one picture element's value: behind its key and a 4-byte length,
  // or bare inside the clip of a clip-wrapped file. Returns the bytes written.
  uint64_t writeElement(const uint8_t key[16], const uint8_t* value, uint64_t length);
  bool clipWrapped() const;
  std::unique_ptr<MXArray> takeIndexEntries();
  void writeBytes(const void* data, uint64_t size);
  void writeKeyAndLength(const uint8_t key[16], uint64_t length);
  void writePartition(const MXPartitionHeader& partition);
  void writeRandomIndexPack();
  uint64_t position();
  uint64_t bytesPerFrameWritten() const;
  // Overwrites bytes written before (offset, up to 8 bytes each), then
  // returns to the end of the stream.
  void rewrite(const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& patches);

  ZWIOBase& stream_;
  std::unique_ptr<MXPartitionHeader> header_;
  std::unique_ptr<MXMovieDesc> desc_;
  std::unique_ptr<TimeStamp> created_;
  int64_t frameCount_ = -1;
  int32_t framesInPartition_ = 0;
  uint64_t bodyBytes_ = 0;
  int8_t previousKeyFrame_ = 0;
  int8_t keyFrame_ = 0;
  MXDisplayOrder displayOrder_;
  std::vector<FrameEntry> frameEntries_;
  std::vector<RIPEntry> ripEntries_;
  // The picture element value of the current frame, kept so that each frame
  // reuses the storage of the one before.
  std::vector<uint8_t> pictureValue_;
  // Footer offset announced in advance, and the packs that carry it.
  uint64_t announcedFooter_ = 0;
  std::vector<uint64_t> announcingPacks_;
  // The clip element of a clip-wrapped file: where it starts and the value
  // length its BER announces.
  uint64_t clipElement_ = 0;
  uint64_t announcedClipBytes_ = 0;
};

}  // namespace MXF
