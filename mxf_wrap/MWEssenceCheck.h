// The wrap job's first pass compares what the essence says with the file
// type's picture coding row, frame by frame, before any file is created:
// AVC-Intra sequence parameter sets (their raster, sampling and frame rate)
// and frame sizes, MPEG-2 sequence headers and complete pictures, the system
// of DIF frames, the frame size of raw frames, and the profile and raster of
// a Corlen stream and of each of its frames. A mismatch is a WrapError
// naming the essence, the file type and the byte offset.
#pragma once

#include <cstdint>
#include <string>

#include "corlen/common/CorFrameFormat.h"
#include "media_stream/MediaStream.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/MWPictureHeaders.h"

namespace MXWrap {

// Picture aspect ratios as the writer's picture media takes them.
inline constexpr uint32_t kAspect4x3 = 0x40003;
inline constexpr uint32_t kAspect16x9 = 0x100009;

class MWEssenceCheck {
 public:
  // Refuses an essence kind the file type does not take; `type` must have a
  // picture coding row and outlive the check. `editRate` (packed) is the
  // file's, which an AVC-Intra sequence that fixes its frame rate must have.
  MWEssenceCheck(const MWFileTypeInfo& type, const std::string& kind, uint32_t editRate);

  void checkCorlenStream(const MediaStreamHeader& header);
  void check(const MWFrame& frame);

  // The picture aspect ratio the essence declares, 0 when it declares none.
  uint32_t aspectRatio() const { return aspect_; }

 private:
  void checkAVCIntra(const MWFrame& frame);
  void checkCorlen(const MWFrame& frame);
  void checkMPEG2(const MWFrame& frame);
  void checkDIF(const MWFrame& frame);
  // Throws "<essence>, file type N (<family>) takes <wanted>".
  [[noreturn]] void refuse(uint64_t offset, const std::string& essence, const std::string& wanted) const;

  const MWFileTypeInfo& type_;
  std::string kind_;
  uint32_t editRate_;
  CorStreamFormat corlen_{};  // what the Corlen stream header says of its frames
  MWMPEG2Sequence sequence_;
  uint32_t aspect_ = 0;
};

}  // namespace MXWrap
