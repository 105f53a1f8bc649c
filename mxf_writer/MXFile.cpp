/*
 * Writes an MXF file front to back: header partition, optional index and body partitions, a
 * content package per frame, then the footer and the random index pack. pushFrame opens the file
 * on its first call; finalize closes it and opens it first when no frame came. frameCount_ numbers
 * the frame being written, bodyBytes_ sums the finished packages, ripEntries_ collects the
 * partitions, and frameEntries_ holds index data of variable-size pictures until the next
 * partition takes it. Values announced too early are corrected in finalize by seeking back.
 */
#include "mxf_writer/MXFile.h"

#include <algorithm>
#include <cstring>

#include "mxf/core/MXBytes.h"
#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXIndex.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/ZWError.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXElementPatches.h"
#include "mxf_writer/MXElementSizes.h"
#include "mxf_writer/MXSoundSamples.h"

namespace MXF {

namespace {

// A picture longer than the file type's constant frame size would lose its
// tail in the file.
ZW::ZWError oversizePicture(uint64_t bytes, uint64_t limit) {
  return ZW::ZWError("M_F_pFTKIM", "Picture of " + std::to_string(bytes) +
                                       " bytes is larger than the frame size " + std::to_string(limit) +
                                       " of the file type");
}

const uint8_t kSystemPackKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0d, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
const uint8_t kD10PictureKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                    0x0d, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00};
const uint8_t kGenericPictureKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                        0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
const uint8_t kJPEG2000PictureKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                         0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x08, 0x00};
const uint8_t kCompoundPictureKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                         0x0d, 0x01, 0x03, 0x01, 0x18, 0x01, 0x01, 0x00};
const uint8_t kD10SoundKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x06, 0x01, 0x10, 0x00};
const char* const kSystemItemLabel = "06.0E.2B.34.04.01.01.03.0D.01.03.01.02.7F.01.00";
// Byte offset of the Footer Partition field in a partition pack (key, 4-byte
// length, versions, KAG size, this and previous partition).
constexpr uint64_t kFooterFieldOffset = 16 + 4 + 2 + 2 + 4 + 8 + 8;

const MMTimecodeMedia* timecodeMedia(const MXMovieDesc& d) {
  const MMTrack* t = d.getTrack(0);
  return t ? dynamic_cast<const MMTimecodeMedia*>(t->getEssenceMedia()) : nullptr;
}

}  // namespace

MXFile::MXFile(ZWIOBase& stream, const MXMovieDesc& desc)
    : stream_(stream), desc_(std::make_unique<MXMovieDesc>(desc)) {}

MXFile::~MXFile() = default;

uint64_t MXFile::position() {
  const int64_t p = stream_.tell();
  if (p < 0) throw ZW::ZWError("MF_t", "Stream position unknown");
  return static_cast<uint64_t>(p);
}

// A short write counts as a failure. The early return for zero bytes lets writeSoundElement pass
// the null pointer of a missing sound buffer.
void MXFile::writeBytes(const void* data, uint64_t size) {
  if (size == 0) return;
  if (stream_.write(data, static_cast<int64_t>(size)) != static_cast<int64_t>(size))
    throw ZW::ZWError("MF_w", "Write failed");
}

// The length takes four bytes, 0x83 and three more, which keeps the header at the 20 bytes the
// size arithmetic counts on; length must therefore not exceed 16,777,215.
void MXFile::writeKeyAndLength(const uint8_t key[16], uint64_t length) {
  uint8_t kl[20];
  std::memcpy(kl, key, 16);
  kl[16] = 0x83;
  writeBE(kl + 17, length, 3);
  writeBytes(kl, sizeof kl);
}

// Returns the bytes put into the stream, which pushFrame adds up. In a clip-wrapped file the
// single key and length come from pushHeader, so only the value is written here.
uint64_t MXFile::writeElement(const uint8_t key[16], const uint8_t* value, uint64_t length) {
  if (clipWrapped()) {
    writeBytes(value, length);
    return length;
  }
  writeKeyAndLength(key, length);
  writeBytes(value, length);
  return length + kElementKeyLengthBytes;
}

void MXFile::writePartition(const MXPartitionHeader& partition) {
  // An unknown position skips the size check instead of failing. The check matters because
  // pushHeader relies on getSize() for offsets it announces before anything is written.
  const int64_t before = stream_.tell();
  partition.write(stream_);
  if (before >= 0 && stream_.tell() != before + static_cast<int64_t>(partition.getSize()))
    throw ZW::ZWError("MF_w", "Partition size mismatch");
}

bool MXFile::clipWrapped() const { return desc_->getWrappingKind() == kWrappingOPAtomClip; }

// Bytes one content package occupies as the writer lays it out, when that is
// constant; 0 otherwise.
uint64_t MXFile::bytesPerFrameWritten() const {
  const MXMovieDesc& d = *desc_;
  if (!clipWrapped()) return d.getEditUnitByteCount();
  // A clip holds the pictures back to back, each with the picture coding's
  // header bytes, and no sound.
  const MMTrack* picture = d.getTrack(d.getPictureTrackIndex());
  const MMMedia* m = picture ? picture->getEssenceMedia() : nullptr;
  if (!m || m->getEditUnitBytes() == 0) return 0;
  return uint64_t(m->getEditUnitBytes()) + m->getHeaderBytes();
}

void MXFile::pushHeader() {
  wrapOnce("MF_pH", [&] {
    const MXMovieDesc& d = *desc_;
    const uint32_t flags = d.getFileTypeFlags();
    created_ = std::make_unique<TimeStamp>();
    header_ = desc_->makeHeaderPartition(*created_);
    ripEntries_.push_back({(flags & kFlagBodyPartitions) ? 0u : 1u, 0, 0});

    // The footer's offset is announced in the packs when the file's size
    // follows from the description: header, first body partition, the clip's
    // key and length, and constant-size content packages.
    std::unique_ptr<MXPartitionHeader> firstBody;
    const MMTrack* picture = d.getTrack(d.getPictureTrackIndex());
    const int64_t duration = picture ? picture->getEssenceDuration() : -1;
    const uint64_t perFrame = bytesPerFrameWritten();
    const bool announce =
        !(flags & (kFlagVariableEditUnits | kFlagIndexPartition)) && duration > 0 && perFrame > 0;
    if (clipWrapped() && duration > 0) announcedClipBytes_ = perFrame * static_cast<uint64_t>(duration);
    if (flags & kFlagBodyPartitions && !(flags & kFlagIndexPartition))
      firstBody = desc_->makeBodyPartition(header_->getSize(), 0, 0, false, 0, nullptr);
    if (announce) {
      // In a frame-wrapped file with an 8192-byte header, a 512-byte body partition and 100
      // packages of 100,000 bytes, the footer is announced at 10,008,704. The value must be in the
      // packs before they are written below.
      announcedFooter_ = header_->getSize() + (firstBody ? firstBody->getSize() : 0) +
                         (clipWrapped() ? kClipKeyLengthBytes : 0) +
                         perFrame * static_cast<uint64_t>(duration);
      header_->getPack()->setObjectOwned(Labels::kFooterPartition,
                                         new MXSimpleType(kMXUInt64, static_cast<int64_t>(announcedFooter_)));
      announcingPacks_.push_back(0);
      if (firstBody) {
        firstBody->getPack()->setObjectOwned(
            Labels::kFooterPartition, new MXSimpleType(kMXUInt64, static_cast<int64_t>(announcedFooter_)));
        announcingPacks_.push_back(header_->getSize());
      }
    }
    writePartition(*header_);
    if (flags & kFlagIndexPartition) {
      const uint64_t p = position();
      writePartition(*desc_->makeBodyPartition(p, 0, 0, true, 0, nullptr));
      ripEntries_.push_back({0, p, 0});
    }
    if (flags & kFlagBodyPartitions) {
      const uint64_t p = position();
      // Behind an index partition the body partition cannot be built earlier, because its position
      // is known only once the index partition is out.
      if (!firstBody)
        firstBody = desc_->makeBodyPartition(p, 0, 0, false, int64_t(ripEntries_.back().startFrame), nullptr);
      writePartition(*firstBody);
      ripEntries_.push_back({1, p, 0});
    }
    if (clipWrapped()) {
      // One element holds every frame; its key is the picture track's number
      // under the essence element prefix. The length follows from the
      // duration and is corrected at finalize when fewer frames came.
      uint8_t kl[kClipKeyLengthBytes] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02,
                                         0x01, 0x01, 0x0d, 0x01, 0x03, 0x01};
      writeBE(kl + 12, picture ? picture->getElementNumber() : 0, 4);
      // 0x87 announces seven length bytes, so the length field starts 17 bytes after clipElement_,
      // which is where finalize patches it.
      kl[16] = 0x87;
      writeBE(kl + 17, announcedClipBytes_, 7);
      clipElement_ = position();
      writeBytes(kl, sizeof kl);
    }
    frameCount_ = 0;
  });
}

int32_t MXFile::getSoundSamplesForFrame(uint32_t trackIndex, int64_t frame) const {
  if (trackIndex >= desc_->getTrackCount()) return 0;
  return static_cast<int32_t>(
      soundSamplesPerFrame(desc_->getTrack(trackIndex)->getEditRate(), frame < 0 ? frameCount_ : frame));
}

// Fills the package up to the next multiple of the KAG size, t being the bytes written since its
// start. A fill item needs 20 bytes for key and length, so a small gap runs on into the next grid
// step: with k = 512, t = 1000 gets 24 bytes, t = 1004 gets 20, and t = 1005 gets 531 and ends at
// 1536.
uint64_t MXFile::writeGridFill(uint64_t t) {
  const uint32_t k = desc_->getKagSize();
  if (k < 2) return 0;
  const uint64_t r = (t + 20) % k;
  const uint64_t f = r == 0 ? 20 : k + 20 - r;
  MXKLV::writeFillItem(f, 4, stream_);
  return f;
}

uint64_t MXFile::pushFrame(const ZWMemory* frames, size_t count) {
  if (frameCount_ < 0) pushHeader();
  return wrapAlways("MF_pF", [&]() -> uint64_t {
    if (!frames || count == 0) throw ZW::ZWError("MF_pF", "No picture");
    const MXMovieDesc& d = *desc_;
    const uint32_t flags = d.getFileTypeFlags();
    const uint32_t interval = d.getPartitionInterval();
    // A new partition is opened here only before a picture whose low four flag bits are zero. Long
    // GOP files may cut up to 11 frames early: with an interval of 60, a suitable picture is taken
    // from 49 frames on.
    if (frameCount_ > 0 && (flags & kFlagVariableEditUnits) && interval != 0) {
      uint8_t pictureFlags = 0xC0;
      int lead = 0;
      if (flags & kFlagLongGOP) {
        MXPictureInfo info;
        readPictureInfo(frames[0].getBuffer(), static_cast<size_t>(frames[0].getSize()), info);
        pictureFlags = info.flags;
        lead = 11;
      }
      if (framesInPartition_ + lead >= static_cast<int64_t>(interval) && (pictureFlags & 0x0F) == 0) {
        const uint64_t p = position();
        // The entries of the frames written since the last partition travel in the new one, with
        // the previous partition's offset and first frame. ripEntries_ gets the new partition only
        // afterwards, because back() must still name the previous one here.
        const std::unique_ptr<MXArray> entries = takeIndexEntries();
        writePartition(*desc_->makeBodyPartition(p, ripEntries_.back().offset, bodyBytes_, true,
                                                 int64_t(ripEntries_.back().startFrame), entries.get()));
        ripEntries_.push_back({1, p, static_cast<uint64_t>(frameCount_)});
        framesInPartition_ = 0;
      }
    }
    // writePictureElement adds an entry only for pictures without a constant size, so a grown list
    // tells that frameEntries_.back() belongs to this frame.
    const size_t entriesBefore = frameEntries_.size();
    uint64_t t = 0;
    if (flags & kFlagSystemItem) t += writeSystemItem(kSystemItemBytes);
    t += writePictureElement(1, frames);
    t += writeGridFill(t);
    const bool recorded = frameEntries_.size() > entriesBefore;
    // Here t covers the system item, the picture and their fill, which makes it the offset of the
    // first sound element within the package.
    if (recorded && (flags & kFlagVariableEditUnits))
      frameEntries_.back().elementBytes = static_cast<uint32_t>(t);
    const uint32_t firstRate = d.getTrack(0) ? d.getTrack(0)->getEditRate() : 0;
    static const ZWMemory kNoSound;
    for (uint32_t i = 0; i < d.countSoundTracks(); ++i) {
      const ZWMemory& sound = 1 + i < count ? frames[1 + i] : kNoSound;
      const uint64_t b = writeSoundElement(2 + i, sound);
      if (b == 0) continue;  // a track without sound media (D-10 without sound) has no element
      t += b;
      if (d.getKagSize() >= 2) {
        t += writeGridFill(t);
      } else if (i == 0 && recorded && (flags & kFlagVariableEditUnits) &&
                 (firstRate == kRate59_94 || firstRate == kRate29_97)) {
        // Without a grid the sound size can differ from frame to frame at these rates, so the
        // first track's size is kept and takeIndexEntries derives each track's offset from it.
        frameEntries_.back().soundBytes = static_cast<uint32_t>(b);
      }
    }
    // The counters move on last, because the time code, the sample count and the stream offset of
    // a frame are taken from their values before it.
    ++frameCount_;
    ++framesInPartition_;
    bodyBytes_ += t;
    return t;
  });
}

// Writes the system metadata pack and fills it up to totalBytes. The pack takes 77 bytes, 20 for
// key and length and 57 for the value, so an item of 512 bytes gets a fill item of 435.
uint64_t MXFile::writeSystemItem(uint32_t totalBytes) {
  return wrapAlways("M_F_sDWFITM", [&]() -> uint64_t {
    const MXMovieDesc& d = *desc_;
    uint8_t label[16] = {};
    const char* text = kSystemItemLabel;
    if (d.getWrappingKind() == kWrappingD10) {
      const MMTrack* picture = d.getTrack(d.getPictureTrackIndex());
      const MMMedia* m = picture ? picture->getEssenceMedia() : nullptr;
      text = m && m->getContainerLabel() ? m->getContainerLabel() : nullptr;
    }
    std::array<uint8_t, 16> parsed{};
    if (text && parseDottedLabel(text, parsed)) std::memcpy(label, parsed.data(), 16);
    const MMTimecodeMedia* tc = timecodeMedia(d);
    uint8_t pack[kSystemPackBytes];
    makeSystemMetadataPack(d.getTrack(0) ? d.getTrack(0)->getEditRate() : 0,
                           static_cast<uint64_t>(frameCount_), label, tc ? tc->getStart() : 0,
                           tc ? tc->getRoundedRate() : 0, tc && tc->isDropFrame() ? 1 : 0, pack);
    writeKeyAndLength(kSystemPackKey, kSystemPackBytes);
    writeBytes(pack, kSystemPackBytes);
    MXKLV::writeFillItem(totalBytes - 77, 4, stream_);
    return totalBytes;
  });
}

// Builds the value in pictureValue_, so the patches work on a copy and not on the caller's frame.
// Past the D-10 rows, a constant size of 0 means that each picture has its own length and needs an
// index entry.
uint64_t MXFile::writePictureElement(uint32_t trackIndex, const ZWMemory* frames) {
  return wrapAlways("M_F_pFTKIM", [&]() -> uint64_t {
    const MXMovieDesc& d = *desc_;
    const MMTrack* track = d.getTrack(trackIndex);
    const auto* media = track ? dynamic_cast<const MMPictureMedia*>(track->getEssenceMedia()) : nullptr;
    if (!media) throw ZW::ZWError("M_F_pFTKIM", "No picture media");
    const uint32_t flags = d.getFileTypeFlags();
    const uint32_t row = d.getPictureCodingRow();
    const uint64_t e = media->getEditUnitBytes();
    const uint64_t h = media->getHeaderBytes();
    const uint8_t* frame = frames[0].getBuffer();
    const uint64_t size = frame ? static_cast<uint64_t>(std::max<int64_t>(frames[0].getSize(), 0)) : 0;
    const MMTimecodeMedia* tc = timecodeMedia(d);
    const int64_t start = tc ? tc->getStart() : 0;
    const uint16_t rounded = tc ? tc->getRoundedRate() : 0;
    const uint8_t drop = tc && tc->isDropFrame() ? 1 : 0;
    const int64_t timecodeCount = start + frameCount_;

    if (row < 6) {
      // D-10: unwrap a picture element the caller wrapped, cut trailing fill,
      // pad to the constant size.
      const uint8_t* payload = frame;
      uint64_t payloadBytes = size;
      uint64_t length = std::min(size, e);
      // Seventeen bytes are the least that hold a key and one length byte. When the length cannot
      // be read, the frame is used as it came; with a 4-byte length the payload starts at byte 20.
      if (size >= 17) {
        const MXKey16 key(frame, kMXUL);
        if (key.matches("06.0e.2b.34.01.02.01.01.0d.01.03.01.05.??.01.??")) {
          const Ber ber(frame + 16, size - 16);
          const uint64_t berBytes = ber.getSize();
          if (berBytes > 0 && 16 + berBytes <= size) {
            payload = frame + 16 + berBytes;
            payloadBytes = std::min(ber.getValue(), size - 16 - berBytes);
            length = std::min(payloadBytes, e);
          }
        }
      }
      if (payloadBytes > e) {
        // Longer than the constant size: only trailing fill may be cut.
        const auto fill = findTrailingFill(payload, static_cast<size_t>(payloadBytes));
        if (!fill || *fill > e) throw oversizePicture(fill ? *fill : payloadBytes, e);
      }
      if (const auto fill = findTrailingFill(payload, static_cast<size_t>(length))) length = *fill;
      std::vector<uint8_t>& value = pictureValue_;
      value.assign(e, 0);
      if (length) std::memcpy(value.data(), payload, length);
      setSequenceAspectRatio(value.data(), value.size(), media->getAspectRatio());
      setGOPTimecode(value.data(), value.size(), timecodeCount, rounded, drop);
      if (row == 0) setSequenceBufferSize(value.data(), value.size(), 123);
      return writeElement(d.getWrappingKind() == kWrappingD10 ? kD10PictureKey : kGenericPictureKey,
                          value.data(), e);
    }

    uint64_t valueLength = e;
    uint64_t frameLength = size;
    if (e == 0) {
      FrameEntry entry;
      if (flags & kFlagLongGOP) {
        // Fill is looked for only in the last 4096 bytes, and the position found counts from the
        // window's start: in 100,000 bytes, a hit at 4000 means a picture of 95,904 + 4000 =
        // 99,904 bytes.
        const uint64_t window = std::min<uint64_t>(size, 4096);
        if (const auto fill = findTrailingFill(frame + (size - window), static_cast<size_t>(window)))
          frameLength = size - window + *fill;
        MXPictureInfo info;
        readPictureInfo(frame, static_cast<size_t>(frameLength), info);
        entry.flags = info.flags;
        entry.temporalReference = info.temporalReference;
      } else {
        // The 0x40 bit in this value starts a GOP, so in files without long GOP each picture finds
        // all display positions free.
        entry.flags = 0xC0;
      }
      // Display-order check of the current GOP.
      switch (displayOrder_.take(entry.flags, entry.temporalReference)) {
        case MXDisplayOrder::Result::kBeyond: throw ZW::ZWError("M_F_pFTKIM", "MPEG Sequence to big");
        case MXDisplayOrder::Result::kUsed:
          throw ZW::ZWError("M_F_pFTKIM",
                            "MPEG Frame " + std::to_string(frameCount_) + " has used display position\n");
        case MXDisplayOrder::Result::kTaken: break;
      }
      // Only an accepted picture gets an entry, since the cases above throw first. bodyBytes_ does
      // not yet include the current package, which makes it the offset where this package starts.
      entry.streamOffset = bodyBytes_;
      frameEntries_.push_back(entry);
      valueLength = frameLength;
    }
    if (e > 0 && frameLength > e + h) throw oversizePicture(frameLength, e + h);
    std::vector<uint8_t>& value = pictureValue_;
    if (h > 0) {
      valueLength += h;
      value.assign(valueLength, 0);
      // A frame as long as the whole value already brings its header bytes and is copied as it is.
      // Otherwise the frame goes behind h free bytes, and the parameter sets follow the copy
      // because they also change the frame's delimiter at byte 512.
      if (frameLength < valueLength) {
        std::memcpy(value.data() + h, frame, std::min(frameLength, valueLength - h));
        getParameterSetHeader(row, media->getTrack()->getEditRate(), value.data(), value.size());
      } else {
        std::memcpy(value.data(), frame, valueLength);
      }
    } else {
      value.assign(valueLength, 0);
      if (frameLength) std::memcpy(value.data(), frame, std::min(frameLength, valueLength));
    }
    const uint8_t* key = (flags & kFlagLongGOP) || h > 0     ? kGenericPictureKey
                         : (flags & kFlagJPEG2000ElementKey) ? kJPEG2000PictureKey
                                                             : kCompoundPictureKey;
    // The GOP header carries the time code of the frame it opens.
    if (flags & kFlagLongGOP)
      setGOPTimecode(value.data(), value.size(), timecodeCount, rounded, drop);
    else if (flags & kFlagDVSubcode)
      setDVTimecode(value.data(), value.size(), timecodeCount, rounded, drop);
    return writeElement(key, value.data(), valueLength);
  });
}

uint64_t MXFile::writeSoundElement(uint32_t trackIndex, const ZWMemory& sound) {
  return wrapAlways("M_F_sFTKIM", [&]() -> uint64_t {
    const MXMovieDesc& d = *desc_;
    const MMTrack* track = d.getTrack(trackIndex);
    const auto* media = track ? dynamic_cast<const MMSoundMedia*>(track->getEssenceMedia()) : nullptr;
    if (!media) return 0;
    const uint32_t s = soundSamplesPerFrame(track->getEditRate(), frameCount_);
    const uint32_t c = media->getChannelCount(), b = media->getBitsPerSample();
    const uint8_t* data = sound.getBuffer();
    const uint64_t have = data ? static_cast<uint64_t>(std::max<int64_t>(sound.getSize(), 0)) : 0;
    if (d.getWrappingKind() == kWrappingD10) {
      const std::vector<uint8_t> value = makeD10SoundValue(data, static_cast<size_t>(have), s, c, b);
      writeKeyAndLength(kD10SoundKey, value.size());
      writeBytes(value.data(), value.size());
      return uint64_t(s) * 32 + 24;
    }
    if (d.getWrappingKind() != kWrappingFrame) return 0;
    uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                       0x0d, 0x01, 0x03, 0x01, 0x16, 0,    0x03, 0};
    key[13] = static_cast<uint8_t>(d.countSoundTracks());
    key[15] = static_cast<uint8_t>(track->countEssenceSoundTracksBefore());
    // Two channels of 24 bits with 1920 samples give 11,520 bytes. Input beyond this length is
    // ignored.
    const uint64_t length = uint64_t(c) * s * (b / 8);
    writeKeyAndLength(key, length);
    // The caller's buffer holds the sound; what it lacks is written as silence.
    const uint64_t n = std::min(have, length);
    writeBytes(data, n);
    if (n < length) {
      const std::vector<uint8_t> silence(length - n, 0);
      writeBytes(silence.data(), silence.size());
    }
    return length + 20;
  });
}

// Turns the entries collected since the last call into index entries and empties the list, so that
// each frame is indexed once. Null means nothing to index, as with pictures of constant size.
// keyFrame_ and previousKeyFrame_ are distances from the current entry back to key frames; they
// outlive the call because a GOP may reach across two batches.
std::unique_ptr<MXArray> MXFile::takeIndexEntries() {
  if (frameEntries_.empty()) return nullptr;
  std::vector<FrameEntry> entries;
  entries.swap(frameEntries_);
  const size_t n = entries.size();
  const uint32_t sliceCount = entries.front().soundBytes != 0 ? desc_->countSoundTracks() : 1;
  // Temporal offsets from display slots.
  int64_t anchor = keyFrame_;
  // The entry at display slot p learns how far away in the stream its picture lies. For three
  // pictures stored with temporal references 2, 0, 1, the entries get +1, +1 and -2. Slots outside
  // this batch are skipped.
  for (size_t i = 0; i < n; ++i) {
    if (entries[i].flags & 0x40) anchor = static_cast<int64_t>(i);
    const int64_t p = anchor + entries[i].temporalReference;
    if (p >= 0 && p < static_cast<int64_t>(n))
      entries[p].temporalOffset = static_cast<int8_t>(int64_t(i) - p);
  }
  auto array = std::make_unique<MXArray>(kMXArray);
  bool inGOP = false, closed = false;
  std::vector<uint32_t> offsets(sliceCount);
  for (FrameEntry& e : entries) {
    uint8_t flags = e.flags;
    // A picture with neither 0x10 nor 0x20 set is a key frame. inGOP then holds until the first
    // predicted picture whose low bits are not 3, so it marks the pictures directly after a key
    // frame, which may refer to the previous one as well.
    if ((flags & 0x30) == 0) {
      previousKeyFrame_ = keyFrame_;
      keyFrame_ = 0;
      inGOP = true;
      if (flags == 0xC0) closed = true;
    } else if ((flags & 0x0F) != 3) {
      inGOP = false;
      closed = false;
    }
    // After a 0xC0 key frame these pictures do not reach back, so 0x20 is cleared and 0x33 becomes
    // 0x13. This must precede the choice of keyOffset, which then picks the current key frame.
    if (closed && (flags & 0x0F) == 3) flags = static_cast<uint8_t>(flags & ~0x20);
    int8_t keyOffset = 0;
    // With key frames at entries 0 and 6 and a 0x33 picture at entry 7, keyFrame_ is -1 and
    // previousKeyFrame_ is -7, so the entry points back to 0.
    if (flags & 0x30) keyOffset = inGOP && flags == 0x33 ? previousKeyFrame_ : keyFrame_;
    // With 1000 bytes before the sound and 300 per track, three tracks start at 1000, 1300 and
    // 1600.
    for (uint32_t k = 0; k < sliceCount; ++k) offsets[k] = e.elementBytes + k * e.soundBytes;
    array->addObject(new MXIndexEntry(e.temporalOffset, keyOffset, flags, e.streamOffset,
                                      static_cast<uint8_t>(sliceCount), offsets.data()));
    --keyFrame_;
    --previousKeyFrame_;
  }
  return array;
}

// Overwrites fields in place and returns to the end, so the file keeps its length and the stream
// its position.
void MXFile::rewrite(const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& patches) {
  const uint64_t end = position();
  for (const auto& [at, bytes] : patches) {
    if (stream_.seek(static_cast<int64_t>(at)) < 0) throw ZW::ZWError("MF_f", "Seek failed");
    writeBytes(bytes.data(), bytes.size());
  }
  if (stream_.seek(static_cast<int64_t>(end)) < 0) throw ZW::ZWError("MF_f", "Seek failed");
}

// Each entry takes 12 bytes, 4 for the body SID and 8 for the offset. The last field is the size
// of the whole pack with key and length, which lets a reader find its start from the end of the
// file: three partitions give 12 x 3 + 24 = 60.
void MXFile::writeRandomIndexPack() {
  const uint64_t n = ripEntries_.size();
  uint8_t key[16];
  MXKey16(kMXUL, Labels::kRandomIndexPackKey).getBigEndianBytes(key);
  writeKeyAndLength(key, 4 + 12 * n);
  std::vector<uint8_t> body(12 * n + 4);
  for (uint64_t i = 0; i < n; ++i) {
    writeBE(body.data() + 12 * i, ripEntries_[i].bodySID, 4);
    writeBE(body.data() + 12 * i + 4, ripEntries_[i].offset, 8);
  }
  writeBE(body.data() + 12 * n, 12 * n + 24, 4);
  writeBytes(body.data(), body.size());
}

// The footer refers back to the last partition, so it is built before its own entry joins
// ripEntries_, and that entry must be there before the random index pack is written.
void MXFile::finalize() {
  if (frameCount_ < 0) pushHeader();
  wrapAlways("MF_f", [&] {
    const uint64_t p = position();
    const std::unique_ptr<MXArray> entries = takeIndexEntries();
    const std::unique_ptr<MXPartitionHeader> footer = desc_->makeFooterPartition(
        p, ripEntries_.back().offset, int64_t(ripEntries_.back().startFrame), entries.get());
    ripEntries_.push_back({0, p, static_cast<uint64_t>(std::max<int64_t>(frameCount_, 0))});
    writePartition(*footer);
    writeRandomIndexPack();
    // A short or cancelled export ends elsewhere than announced: correct the
    // clip's length and the packs.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> patches;
    if (clipWrapped() && bodyBytes_ != announcedClipBytes_) {
      std::vector<uint8_t> length(7);
      writeBE(length.data(), bodyBytes_, 7);
      patches.emplace_back(clipElement_ + 17, length);
    }
    // Each announcing pack gets the real position p in its field at byte 44; where no pack
    // announced a footer, there is nothing to correct.
    if (!announcingPacks_.empty() && announcedFooter_ != p) {
      std::vector<uint8_t> field(8);
      writeBE(field.data(), p, 8);
      for (uint64_t pack : announcingPacks_) patches.emplace_back(pack + kFooterFieldOffset, field);
    }
    if (!patches.empty()) rewrite(patches);
  });
}

}  // namespace MXF
