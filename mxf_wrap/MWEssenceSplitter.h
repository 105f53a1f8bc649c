// Essence splitters: cut a file of essence a user already has into the frames
// the MXF writer takes, one coded picture each. Every splitter reads outside
// data: frames are bounded, and damaged input ends with a WrapError that
// carries the byte offset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxf_wrap/MWInput.h"

namespace MXWrap {

struct MWFrame {
  std::vector<uint8_t> bytes;
  uint64_t offset = 0;  // where the frame starts in the input
};

class MWEssenceSplitter {
 public:
  virtual ~MWEssenceSplitter() = default;
  // The next frame; false at the clean end of the input. Throws WrapError.
  virtual bool next(MWFrame& frame) = 0;
  uint64_t framesRead() const { return frames_; }

 protected:
  uint64_t frames_ = 0;
};

// Largest frame any start-code splitter hands out.
inline constexpr size_t kMaxCodedFrameBytes = size_t(32) << 20;

// Splitters that cut at start codes (00 00 01 xx).
class MWStartCodeSplitter : public MWEssenceSplitter {
 public:
  bool next(MWFrame& frame) override;

 protected:
  MWStartCodeSplitter(MWInput& input, size_t maxFrameBytes) : buf_(input), maxFrameBytes_(maxFrameBytes) {}
  // Checks the first bytes of the input (the window holds what is there).
  virtual void checkStart(const uint8_t* data, size_t size) = 0;
  // Called for each start code inside the current frame, at pos (the first 00)
  // with the byte that follows 00 00 01; answers whether the frame ends before
  // it, and where (pos, or pos - 1 to take a leading zero of a 4-byte code).
  virtual bool cutBefore(const uint8_t* data, size_t pos, uint8_t type, size_t& cut) = 0;
  // Called when a frame has been handed out, and at the end of the input with
  // the last frame; answers whether the last frame is complete.
  virtual void frameStarted() = 0;
  virtual bool frameComplete() const = 0;
  virtual const char* kindName() const = 0;

 private:
  [[noreturn]] void throwOversized() const;

  MWScanBuffer buf_;
  size_t maxFrameBytes_;
  size_t scan_ = 0;
  bool started_ = false;
};

// AVC-Intra access units, each beginning at an access-unit delimiter (NAL unit
// type 9). A delimiter-led unit without slices (the 512-byte parameter-set
// block a picture may carry in front of its own delimiter) stays with the
// picture that follows it.
class MWAVCIntraSplitter : public MWStartCodeSplitter {
 public:
  explicit MWAVCIntraSplitter(MWInput& input, size_t maxFrameBytes = kMaxCodedFrameBytes)
      : MWStartCodeSplitter(input, maxFrameBytes) {}

 protected:
  void checkStart(const uint8_t* data, size_t size) override;
  bool cutBefore(const uint8_t* data, size_t pos, uint8_t type, size_t& cut) override;
  void frameStarted() override { sawSlice_ = false; }
  bool frameComplete() const override { return sawSlice_; }
  const char* kindName() const override { return "AVC-Intra access unit"; }

 private:
  bool sawSlice_ = false;
};

// MPEG-2 video elementary stream (HDV, XDCAM HD, D-10): a frame is one coded
// frame picture, or a field picture and the field picture that follows it,
// with the sequence and GOP headers in front of it.
class MWMPEG2Splitter : public MWStartCodeSplitter {
 public:
  explicit MWMPEG2Splitter(MWInput& input, size_t maxFrameBytes = kMaxCodedFrameBytes)
      : MWStartCodeSplitter(input, maxFrameBytes) {}

 protected:
  void checkStart(const uint8_t* data, size_t size) override;
  bool cutBefore(const uint8_t* data, size_t pos, uint8_t type, size_t& cut) override;
  void frameStarted() override {
    pictures_ = 0;
    extension_ = 0;
    previous_ = 0xff;
  }
  bool frameComplete() const override { return pictures_ > 0; }
  const char* kindName() const override { return "MPEG-2 picture"; }

 private:
  // Whether the frame's first picture is a field picture, by its picture
  // coding extension.
  bool firstIsField(const uint8_t* data, size_t pos) const;

  int pictures_ = 0;         // picture headers in the current frame
  size_t extension_ = 0;     // the first picture's coding extension, 0 when none was seen
  uint8_t previous_ = 0xff;  // the last start code other than an extension or user data
};

// Frames of a fixed size: DV and DVCPRO HD DIF frames (checked to begin with a
// header DIF block) and raw 'v210' or '2vuy' frames.
class MWFixedFrameSplitter : public MWEssenceSplitter {
 public:
  enum class Kind { DIF, Raw };
  MWFixedFrameSplitter(MWInput& input, size_t frameBytes, Kind kind);
  bool next(MWFrame& frame) override;

 private:
  MWScanBuffer buf_;
  size_t frameBytes_;
  Kind kind_;
};

// Bytes of one raw frame: 2vuy rows of width x 2 bytes, v210 rows of
// 16 x ceil(width / 6) bytes. 0 for another format or an empty raster.
size_t rawFrameBytes(uint32_t pixelFormat, uint32_t width, uint32_t height);

// What a file that opens with `head` is, when it opens as a file or stream
// of another kind that raw frames cannot begin like: "a mediahost stream of
// 'crcn' frames", "an AVC elementary stream (...)", "an MXF file"; empty for
// anything else. Raw frames are taken as they come, so that such a file of a
// whole number of frames would otherwise be wrapped as pictures of garbage.
std::string containerAtStart(const uint8_t* head, size_t size);
// The same as a kind, for callers that act on it.
enum class MWContainer { kNone, kMediahostStream, kAVCStream, kMXFFile };
MWContainer containerKindAtStart(const uint8_t* head, size_t size);
// Bytes containerAtStart needs to see of a file: a stream header is at most
// 65535 bytes.
inline constexpr size_t kContainerHeadBytes = 0x10000;

// Opens a splitter by the essence kind name used on the command line:
// "avci", "mpeg2", "dif", "v210", "2vuy", "corlen". frameBytes is the DIF
// frame size; width and height are the raster of raw frames.
std::unique_ptr<MWEssenceSplitter> makeSplitter(const std::string& kind, MWInput& input, size_t frameBytes,
                                                uint32_t width, uint32_t height);

}  // namespace MXWrap
