// The wrap job's first pass compares what the essence says with the file
// type's picture coding row, frame by frame, before any file is created:
// AVC-Intra sequence parameter sets (their raster, sampling and frame rate)
// and frame sizes, MPEG-2 sequence headers and complete pictures, the system
// of DIF frames, the frame size of raw frames, and the profile and raster of
// a Corlen stream and of each of its frames. A mismatch is a WrapError
// naming the essence, the file type and the byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corlen/common/CorFrameFormat.h"
#include "media_stream/MediaStream.h"
#include "mxf_wrap/MWEssenceSplitter.h"
#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/MWPictureHeaders.h"
#include "mxf_writer/MXElementPatches.h"
#include "mxf_writer/MXWriterTables.h"

namespace MXWrap {

// Picture aspect ratios as the writer's picture media takes them.
inline constexpr uint32_t kAspect4x3 = 0x40003;
inline constexpr uint32_t kAspect16x9 = 0x100009;

// The AVC-Intra rules of a file type's picture coding row, which the wrap
// check and the decode of an elementary stream share.
//
// Whether a sequence parameter set describes the row's frames: stored raster,
// scan, sampling and depth.
bool avcIntraSequenceFits(const MWFileTypeInfo& type, const MWAVCSequence& sequence);
// Every access unit of a row has the row's fixed size: the 512-byte
// parameter-set block and the frame when the unit opens with the block, the
// frame alone otherwise. Empty when `unit` (of `size` bytes) has it, else the
// unit in words: "an AVC-Intra access unit of N bytes[ with a K-byte
// parameter-set block]", or "... whose parameter sets do not form a 512-byte
// block" for a unit of the size with the block whose sets are not one.
std::string avcIntraUnitMisfit(const MWFileTypeInfo& type, const MWAVCAccessUnit& unit, size_t size);
// "N bytes with a 512-byte parameter-set block or M without".
std::string avcIntraUnitSizes(const MWFileTypeInfo& type);
// The AVC-Intra classes a sequence parameter set belongs to: a file type for
// each AVC-Intra picture coding row whose frames it describes, only those made
// for its frame rate when it fixes one that some of them are made for. None
// for a set of another profile than the Intra ones the classes are coded in,
// or of a raster no row has.
std::vector<MWFileTypeInfo> avcIntraClassesOf(const MXF::MXWriterTables& tables,
                                              const MWAVCSequence& sequence);
// The first of `classes` whose unit size `unit` (of `size` bytes) has; null
// when none has it.
const MWFileTypeInfo* avcIntraClassOfUnit(const std::vector<MWFileTypeInfo>& classes,
                                          const MWAVCAccessUnit& unit, size_t size);

class MWEssenceCheck {
 public:
  // Refuses an essence kind the file type does not take; `type` must have a
  // picture coding row and outlive the check. `editRate` (packed) is the
  // file's, which an AVC-Intra sequence that fixes its frame rate must have
  // (0: not known yet, and not checked).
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
  // The writer's display-order check of long-GOP pictures, run ahead of it.
  MXF::MXDisplayOrder displayOrder_;
  uint32_t aspect_ = 0;
};

}  // namespace MXWrap
