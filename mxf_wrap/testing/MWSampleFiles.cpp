/*
 * Makes test input for a given file type in two ways. makeSampleMXF describes the tracks first,
 * then pushes picture and sound blocks frame by frame through an MXFile into a memory stream,
 * whose bytes it returns once finalize has run. makeEssenceForFileType writes no MXF: it looks up
 * the type's picture coding and hands raster, sampling and frame size to the sample generator for
 * that essence kind. Only the writer tables of makeSampleMXF outlive a call.
 */
#include "mxf_wrap/testing/MWSampleFiles.h"

#include "mxf/core/ZWFileStream.h"
#include "mxf_wrap/MWFileTypeInfo.h"
#include "mxf_wrap/MWWrapJob.h"
#include "mxf_wrap/testing/MWEssenceSamples.h"
#include "mxf_writer/MXFile.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXWrap::Testing {

std::vector<uint8_t> makeSampleMXF(uint32_t fileType, int frames) {
  static const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  uint64_t n[4] = {0x060a2b3401010105ull, 0x01010f2013000000ull, 1, 1};
  const MXF::MXKey material(MXF::kMXUMID, n);
  // The two UMIDs differ in the last word alone, which is enough to keep the material and the
  // source package apart.
  n[3] = 2;
  const MXF::MXKey source(MXF::kMXUMID, n);
  MXF::MXMovieDesc d(tables, fileType, material);
  // A file type the writer cannot write refuses every track; the description
  // then stays empty and the writer refuses it.
  const int32_t timecodeTrack = d.addTrack(MXF::kTrackTimecode, MXF::kRate25);
  const int32_t pictureTrack = d.addTrack(MXF::kTrackPicture, MXF::kRate25);
  const int32_t soundTrack = d.addTrack(MXF::kTrackSound, MXF::kRate25);
  if (timecodeTrack >= 0) d.getTrack(size_t(timecodeTrack))->addTimecodeMedia(frames, 0, 25, 0);
  if (pictureTrack >= 0) d.getTrack(size_t(pictureTrack))->addPictureMedia(source, frames, 0x100009);
  if (soundTrack >= 0) d.getTrack(size_t(soundTrack))->addSoundMedia(source, frames, 2, 24);
  d.setSourceUMID(source);
  const MXF::MXPictureCoding* pc = d.getPictureCoding();
  // Without a picture coding, or with one whose frameBytes is 0, pictures are 400 bytes long.
  const size_t pictureBytes = pc && pc->frameBytes ? pc->frameBytes : 400;
  const bool longGOP = d.getFileTypeFlags() & MXF::kFlagLongGOP;
  const SampleStream mpeg = makeMPEG2Stream(longGOPPattern(frames, 3), 100);
  JW::ZWMemoryStream stream;
  MXF::MXFile file(stream, d);
  // At 48000 samples per second and 25 frames, a frame holds 1920 samples of 2 channels at 3 bytes
  // each, so 1920 * 6 = 11520 bytes.
  std::vector<uint8_t> picture(pictureBytes, 0x5a), audio(1920 * 6, 0x11);
  for (int i = 0; i < frames; ++i) {
    ZWMemory blocks[2];
    if (longGOP)
      blocks[0].setMemory(const_cast<uint8_t*>(mpeg.bytes.data() + mpeg.frameOffsets[i]),
                          static_cast<int64_t>(mpeg.frameSizes[i]));
    else
      blocks[0].setMemory(picture.data(), static_cast<int64_t>(picture.size()));
    blocks[1].setMemory(audio.data(), static_cast<int64_t>(audio.size()));
    // When the sound track was refused, the count of 1 keeps the sound block out of the frame.
    file.pushFrame(blocks, soundTrack >= 0 ? 2 : 1);
  }
  file.finalize();
  return stream.bytes();
}

std::vector<uint8_t> makeEssenceForFileType(const MXF::MXWriterTables& tables, uint32_t fileType,
                                            int frames) {
  const MWFileTypeInfo t = describeFileType(tables, fileType);
  const MXF::MXPictureCoding* pc = t.coding;
  if (!pc) return {};
  const std::string& kind = t.essenceKind;
  const bool interlaced = pc->frameLayout == 1;
  // These are the chroma format codes MPEG-2 and H.264 share: 1 for 4:2:0, 2 for 4:2:2.
  const uint32_t chroma = pc->verticalSubsampling == 2 ? 1 : 2;
  if (kind == "avci") {
    AVCIntraShape shape;
    shape.width = pc->storedWidth;
    shape.height = t.storedLines();
    shape.interlaced = interlaced;
    shape.chromaFormat = chroma;
    shape.bitDepth = pc->componentDepth;
    // Only the first picture carries parameter sets, and they come on top of frameBytes.
    return makeAVCIntraStream(frames, pc->frameBytes, true, false, 1, shape).bytes;
  }
  if (kind == "dif") {
    DIFShape shape;
    shape.fiftyHz = t.difSystem.fiftyHz;
    shape.apt = t.difSystem.apt;
    shape.stype = t.difSystem.stype;
    return makeDIFFrames(frames, pc->frameBytes, 1, shape).bytes;
  }
  if (kind == "2vuy" || kind == "v210") return makeRawFrames(frames, pc->frameBytes).bytes;
  if (kind == "mpeg2") {
    // D-10 codes the stored raster in I pictures; long GOP the displayed one.
    const bool d10 = t.codingRow < 6;
    MPEG2Shape shape;
    shape.width = d10 ? pc->storedWidth : pc->displayWidth;
    shape.height = d10 ? t.storedLines() : t.displayLines();
    shape.chromaFormat = chroma;
    shape.profileAndLevel = d10 ? 0x85 : chroma == 2 ? 0x82 : 0x44;
    shape.progressive = !interlaced;
    shape.allRows = true;
    shape.frameRateCode = mpeg2FrameRateCode(t.editRates.empty() ? MXF::kRate25 : t.editRates[0]);
    // An interlaced sequence rounds up to an even number of macroblock rows, since each field
    // needs whole rows: 486 lines give 32 rows interlaced but 31 progressive. The byte size passed
    // on is 12000 divided by the rows, so 1080 lines (68 rows) get 176.
    const uint32_t rows = interlaced ? 2 * ((shape.height + 31) / 32) : (shape.height + 15) / 16;
    return makeMPEG2Stream(longGOPPattern(frames, d10 ? 1 : 15), 12000 / rows, 1, shape).bytes;
  }
  if (kind == "corlen") {
    MediaStreamHeader header =
        makeStreamHeader(int32_t(pc->displayWidth), int32_t(t.displayLines()), interlaced ? 1 : 0, 25, 1);
    // A codec type of 0 keeps the one makeStreamHeader has set.
    if (t.corlenCodecType) header.codecType = t.corlenCodecType;
    return makeCorlenStream(header, std::vector<uint32_t>(size_t(frames), 5000)).bytes;
  }
  return {};
}

}  // namespace MXWrap::Testing
