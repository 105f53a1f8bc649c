// The segment file and audio buffer file formats: header and index bytes,
// and the readers' checks of damaged and foreign files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "export_transcoder/merge/KXSegmentFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A segment file of frames with the given sizes, frame k filled with k + 1,
// each followed by padBytes zero bytes.
Bytes segmentFile(const std::vector<uint32_t>& sizes, uint32_t padBytes = 0) {
  // Fills every frame with its own number plus one, so a byte taken from the wrong frame shows in
  // a comparison, and no frame can be mistaken for the zero bytes of a pad.
  std::vector<Bytes> frames;
  for (uint32_t k = 0; k < sizes.size(); ++k) frames.emplace_back(sizes[k], uint8_t(k + 1));
  return KXMakeSegmentFile(frames, padBytes);
}

// Returns the text of the refusal raised while the reader is constructed, or an empty string when
// the file is accepted. No frame is read here, so the constructor itself has to check header and
// index.
std::string errorOf(const Bytes& file) {
  try {
    KXSegmentReader reader(KXMemorySource(file.data(), file.size()));
    return "";
  } catch (const KXSegmentFileError& e) {
    return e.what();
  }
}

TEST(KXSegmentFile, HeaderAndIndexBytesAreBigEndian) {
  // Four 32-bit fields make 16 bytes. 0x01020304 shows the byte order, as a swapped encoder would
  // give 4, 3, 2, 1, and 30720 is 0x7800.
  const auto header = KXEncodeFileHeader({1, 0x01020304, 30720, 100});
  EXPECT_EQ(Bytes(header.begin(), header.end()),
            (Bytes{0, 0, 0, 1, 1, 2, 3, 4, 0, 0, 0x78, 0, 0, 0, 0, 100}));
  EXPECT_EQ(KXDecodeFileHeader(header.data()), (KXFileHeader{1, 0x01020304, 30720, 100}));

  // An index record is 12 bytes, a 64-bit position and then a 32-bit size: 1232 is 0x04D0 and
  // 472576 is 0x00073600. The second record has a different value in each byte, so a dropped or
  // swapped byte shows.
  const Bytes records = KXEncodeIndex({{1232, 472576}, {0x0102030405060708ull, 0xA0B0C0D0u}});
  EXPECT_EQ(records, (Bytes{0, 0, 0, 0, 0, 0, 0x04, 0xD0, 0,    0x07, 0x36, 0x00,
                            1, 2, 3, 4, 5, 6, 7,    8,    0xA0, 0xB0, 0xC0, 0xD0}));
  EXPECT_EQ(KXDecodeIndex(records.data(), 2),
            (std::vector<KXSegmentIndexEntry>{{1232, 472576}, {0x0102030405060708ull, 0xA0B0C0D0u}}));
}

TEST(KXSegmentFile, WholeFileLayout) {
  // Header 16, two records of 12 and 16 zero bytes put frame 0 at 56. Frame 1 starts at 56 + 2 + 1
  // = 59: the pad byte takes room in the file, yet the recorded size stays 2 and leaves it out.
  const Bytes file = segmentFile({2, 1}, 1);
  EXPECT_EQ(file, (Bytes{0, 0, 0, 1, 0, 0, 0, 2,  0, 0, 0, 1, 0, 0, 0, 2,  // header
                         0, 0, 0, 0, 0, 0, 0, 56, 0, 0, 0, 2,              // frame 0 at 56
                         0, 0, 0, 0, 0, 0, 0, 59, 0, 0, 0, 1,              // frame 1 at 59
                         0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  // 16 zero bytes
                         1, 1, 0, 2, 0}));
}

TEST(KXSegmentFile, DataStartsBehindIndexAndSixteenZeros) {
  EXPECT_EQ(KXSegmentDataStart(0), 32u);
  // 16 + 100 * 12 + 16.
  EXPECT_EQ(KXSegmentDataStart(100), 1232u);
  EXPECT_EQ(segmentFile({}).size(), 32u);
}

TEST(KXSegmentFile, ReaderGivesFramesInIndexOrder) {
  const Bytes file = segmentFile({5, 3, 7});
  KXSegmentReader reader(KXMemorySource(file.data(), file.size()));
  EXPECT_EQ(reader.header().frameCount, 3u);
  ASSERT_EQ(reader.index().size(), 3u);
  EXPECT_EQ(reader.index()[0].position, 32u + 36u);
  Bytes frame;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t size = reader.readNextFrame(frame, 0);
    EXPECT_EQ(size, (std::vector<uint32_t>{5, 3, 7})[k]);
    EXPECT_EQ(frame, Bytes(size, uint8_t(k + 1)));
  }
  EXPECT_TRUE(reader.atEnd());
  // Reading past the last frame raises the error instead of giving an empty frame, so atEnd has to
  // be asked first.
  EXPECT_THROW(reader.readNextFrame(frame, 0), KXSegmentFileError);
}

// Sound behind a frame comes from the segment's own pad only; the bytes of
// the next frame are never taken for sound.
TEST(KXSegmentFile, SoundBehindAFrameIsThePadOrSilence) {
  const Bytes file = segmentFile({4, 4});
  KXSegmentReader reader(KXMemorySource(file.data(), file.size()));
  Bytes frame;
  // Six bytes of sound are asked for but the segment has no pad, so six zeros follow the picture,
  // although the 2s of the next frame come next in the file. The returned size counts the picture
  // alone.
  EXPECT_EQ(reader.readNextFrame(frame, 6), 4u);
  EXPECT_EQ(frame, (Bytes{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));

  Bytes padded = segmentFile({2}, 4);
  // Turns the bytes 1 1 0 0 0 0 into 1 1 9 8 0 0: two go in before the pad and two zeros are cut
  // from the end, so the file length still agrees with the index.
  padded.insert(padded.end() - 4, {9, 8});  // the pad holds sound now
  padded.resize(padded.size() - 2);
  KXSegmentReader withPad(KXMemorySource(padded.data(), padded.size()));
  EXPECT_EQ(withPad.readNextFrame(frame, 6), 2u);
  EXPECT_EQ(frame, (Bytes{1, 1, 9, 8, 0, 0, 0, 0}));
}

TEST(KXSegmentFile, DamagedAndForeignFilesAreRefused) {
  const Bytes good = segmentFile({8, 8});
  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, kKXWrongVideoVersion});
  cases.push_back({"short header", Bytes(good.begin(), good.begin() + 15), kKXWrongVideoVersion});
  Bytes foreign = good;
  foreign[3] = 2;
  cases.push_back({"version 2", foreign, kKXWrongVideoVersion});
  Bytes countTooLarge = good;
  // The top byte of the count, which becomes 0xFF000002. Twelve times that does not fit in 32
  // bits, so the length check needs a wider type.
  countTooLarge[12] = 0xFF;  // 4 billion frames in a small file
  cases.push_back({"index past the end", countTooLarge, "Damaged index of video segment"});
  Bytes entryPastEnd = good;
  // The low byte of the second record's size. That frame starts at 56 + 8 = 64 in a file of 72
  // bytes, so 8 just fits and 9 does not.
  entryPastEnd[16 + 12 + 11] = 9;  // second frame one byte longer than the file
  cases.push_back({"frame past the end", entryPastEnd, "Damaged index of video segment"});
  Bytes positionPastEnd = good;
  // Sets the top bit of the first 64-bit position. Read as a signed number it would be negative,
  // which must not pass for a place inside the file.
  positionPastEnd[16] = 0x80;
  cases.push_back({"position past the end", positionPastEnd, "Damaged index of video segment"});
  cases.push_back({"good", good, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.file), c.error);
  }
}

TEST(KXSegmentFile, MissingFileGivesTheOpenError) {
  try {
    KXOpenFileSource("/nonexistent/segment", "Opening video segment failed");
    FAIL() << "opened";
  } catch (const KXSegmentFileError& e) {
    EXPECT_STREQ(e.what(), "Opening video segment failed");
  }
}

TEST(KXSegmentFile, AudioBufferIsReadStraightOnThenSilence) {
  const auto header = KXEncodeFileHeader({1, 2, 9612, 0});
  Bytes file(header.begin(), header.end());
  for (uint8_t b = 1; b <= 10; ++b) file.push_back(b);
  KXAudioBufferReader reader(KXMemorySource(file.data(), file.size()));
  EXPECT_EQ(reader.header().audioPackSize, 9612u);
  Bytes out{7};
  reader.readSound(out, 4);
  // readSound appends, so the 7 that was already in the buffer stays in front.
  EXPECT_EQ(out, (Bytes{7, 1, 2, 3, 4}));
  out.clear();
  reader.readSound(out, 8);
  EXPECT_EQ(out, (Bytes{5, 6, 7, 8, 9, 10, 0, 0}));

  Bytes foreign = file;
  foreign[0] = 1;
  try {
    KXAudioBufferReader bad(KXMemorySource(foreign.data(), foreign.size()));
    FAIL() << "accepted";
  } catch (const KXSegmentFileError& e) {
    EXPECT_STREQ(e.what(), kKXWrongAudioVersion);
  }
}

}  // namespace
