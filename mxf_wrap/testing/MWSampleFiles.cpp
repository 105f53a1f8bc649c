#include "mxf_wrap/testing/MWSampleFiles.h"

#include "mxf/core/ZWFileStream.h"
#include "mxf_wrap/MWWrapJob.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_writer/MXFile.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXWrap::Testing {

std::vector<uint8_t> makeSampleMXF(uint32_t fileType, int frames) {
  static const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  uint64_t n[4] = {0x060a2b3401010105ull, 0x01010f2013000000ull, 1, 1};
  const MXF::MXKey material(MXF::kMXUMID, n);
  n[3] = 2;
  const MXF::MXKey source(MXF::kMXUMID, n);
  MXF::MXMovieDesc d(tables, fileType, material);
  d.addTrack(MXF::kTrackTimecode, MXF::kRate25);
  d.addTrack(MXF::kTrackPicture, MXF::kRate25);
  const int32_t sound = d.addTrack(MXF::kTrackSound, MXF::kRate25);
  d.getTrack(0)->addTimecodeMedia(frames, 0, 25, 0);
  d.getTrack(1)->addPictureMedia(source, frames, 0x100009);
  if (sound >= 0) d.getTrack(sound)->addSoundMedia(source, frames, 2, 24);
  d.setSourceUMID(source);
  const MXF::MXPictureCoding* pc = d.getPictureCoding();
  const size_t pictureBytes = pc && pc->frameBytes ? pc->frameBytes : 400;
  const bool longGOP = d.getFileTypeFlags() & MXF::kFlagLongGOP;
  const SampleStream mpeg = makeMPEG2Stream(longGOPPattern(frames, 3), 100);
  JW::ZWMemoryStream stream;
  MXF::MXFile file(stream, d);
  std::vector<uint8_t> picture(pictureBytes, 0x5a), audio(1920 * 6, 0x11);
  for (int i = 0; i < frames; ++i) {
    ZWMemory blocks[2];
    if (longGOP)
      blocks[0].setMemory(const_cast<uint8_t*>(mpeg.bytes.data() + mpeg.frameOffsets[i]),
                          static_cast<int64_t>(mpeg.frameSizes[i]));
    else
      blocks[0].setMemory(picture.data(), static_cast<int64_t>(picture.size()));
    blocks[1].setMemory(audio.data(), static_cast<int64_t>(audio.size()));
    file.pushFrame(blocks, sound >= 0 ? 2 : 1);
  }
  file.finalize();
  return stream.bytes();
}

std::vector<uint8_t> makeEssenceForFileType(const MXF::MXWriterTables& tables, uint32_t fileType,
                                            int frames) {
  const MXF::MXPictureCoding* pc = tables.pictureCodings.find(tables.fileTypes.getPictureCodingRow(fileType));
  if (!pc) return {};
  const std::string kind = essenceKindForFileType(tables, fileType);
  if (kind == "avci") return makeAVCIntraStream(frames, pc->frameBytes, true, false).bytes;
  if (kind == "dif") return makeDIFFrames(frames, pc->frameBytes).bytes;
  if (kind == "2vuy" || kind == "v210") return makeRawFrames(frames, pc->frameBytes).bytes;
  if (kind == "mpeg2") {
    const bool d10 = MXF::MXFileTypeTable::wrappingKind(fileType) == MXF::kWrappingD10;
    return makeMPEG2Stream(longGOPPattern(frames, d10 ? 1 : 15), 3000).bytes;
  }
  if (kind == "corlen") {
    const int32_t lines = pc->frameLayout == 1 ? 2 * int32_t(pc->displayHeight) : int32_t(pc->displayHeight);
    return makeCorlenStream(makeStreamHeader(int32_t(pc->displayWidth), lines, 0, 25, 1),
                            std::vector<uint32_t>(size_t(frames), 5000))
        .bytes;
  }
  return {};
}

}  // namespace MXWrap::Testing
