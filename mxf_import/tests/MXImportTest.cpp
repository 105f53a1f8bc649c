// Recognition tables, reader objects and the faults mended in them, index
// entries against the essence a structural walk finds, damaged files, and
// the movie an import builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "mxf/core/MXObject.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/movie/VHMovieBuilder.h"
#include "mxf_import/reader/MXFFileReader.h"
#include "mxf_import/reader/MXPictureFormats.h"
#include "mxf_import/testing/MXImportFileBuilder.h"
#include "mxf_import/testing/MXMemoryStream.h"
#include "mxf_import/tests/MXImportTestSupport.h"
#include "mxf_wrap/testing/MWSampleFiles.h"
#include "mxf_writer/testing/MXFileWalk.h"

namespace MXImport {
namespace {

TEST(MXImportTables, HaveTheirRowsAndIdentifiers) {
  EXPECT_EQ(kPictureFormatCount, 159u);
  std::set<uint32_t> ids;
  for (size_t i = 0; i < kPictureFormatCount; ++i) ids.insert(pictureFormatTable[i].id);
  EXPECT_EQ(ids.size(), 159u);
  EXPECT_EQ(*ids.begin(), 3u);
  EXPECT_EQ(*ids.rbegin(), 162u);
  EXPECT_EQ(ids.count(102), 0u);
  EXPECT_EQ(findPictureFormat(163), nullptr);
  EXPECT_EQ(findPictureFormat(17)->codecType, 0x64766835u);  // 'dvh5'
  EXPECT_EQ(findPictureFormat(17)->frameBytes, 576000u);
  EXPECT_EQ(kPictureCodingLabelCount, 78u);
  EXPECT_EQ(kMpeg2FormatCount, 38u);
  EXPECT_EQ(mpeg2FormatTable[0].id, 3u);
  EXPECT_EQ(mpeg2FormatTable[1].id, 5u);
  EXPECT_EQ(importMetadataKeys[15].shareKey, std::string("com.varnel.marlix.share.show"));
  for (uint32_t i = 0; i < 62; ++i) EXPECT_EQ(importMetadataKeys[i].item, i);
}

TEST(MXImportObjects, Utf16TextKeepsEveryCharacter) {
  const uint8_t units[] = {0x00, 0x41, 0x00, 0xE9, 0x4E, 0x2D, 0xD8,
                           0x3D, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x42};
  const MXF::MXString s(units, sizeof units, MXF::kMXString16);
  EXPECT_EQ(s.getText(), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(MXImportObjects, ErrorChainText) {
  const ZW::ZWError e(ZW::ZWError("M_FD_RPH", "No Partition Header found"), "D_RPH");
  EXPECT_EQ(e.toString(), "D_RPH->M_FD_RPH: No Partition Header found");
}

TEST(MXImportTimeScales, FromTheEditRateTable) {
  uint32_t scale = 0, frame = 0;
  editRateToTimeScale(0x753003E9, &scale, &frame);
  EXPECT_EQ(scale, 2997u);
  EXPECT_EQ(frame, 100u);
  EXPECT_THROW(editRateToTimeScale(0x61A803E8, &scale, &frame), ZW::ZWError);  // 25000/1000
}

bool readsFile(const std::vector<uint8_t>& file, std::string* error = nullptr) {
  Testing::MXMemoryStream s(file);
  MXFFileReader reader(&s);
  std::string text;
  const bool ok = reader.readFile(text, false);
  if (error) *error = text;
  return ok;
}

// Every picture entry of the reader is the value of a picture element of the
// file, in order: the same offset and the same size.
TEST(MXImportIndex, PictureEntriesAreTheElementsOfTheFile) {
  for (uint32_t ft : {1u, 7u, 35u, 45u, 14u, 236u}) {
    SCOPED_TRACE(ft);
    const std::vector<uint8_t> file = MXWrap::Testing::makeSampleMXF(ft, 30);
    const MXF::Testing::FileWalk walk = MXF::Testing::walkFile(file);
    std::vector<std::pair<uint64_t, uint64_t>> elements;
    for (const auto& item : walk.items) {
      if (!MXF::Testing::isPictureElementKey(item.key)) continue;
      const MXF::Ber ber(file.data() + item.offset + 16, file.size() - item.offset - 16);
      elements.emplace_back(item.offset + 16 + ber.getSize(), ber.getValue());
    }
    Testing::MXMemoryStream s(file);
    MXFFileReader reader(&s);
    std::string error;
    ASSERT_TRUE(reader.readFile(error, false)) << error;
    const NVMedia* picture = nullptr;
    for (const auto& m : reader.timeline.media) {
      if (m->getKind() == kKindPicture) picture = m.get();
    }
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->getIndexEntryCount(), elements.size());
    size_t i = 0;
    for (auto it = picture->indexEntriesBegin(); it != picture->indexEntriesEnd(); ++it, ++i) {
      EXPECT_EQ(it->fileOffset, elements[i].first) << i;
      EXPECT_EQ(it->size, elements[i].second) << i;
    }
  }
}

TEST(MXImportDamage, TruncatedFlippedAndRandomFilesFailCleanly) {
  const std::vector<uint8_t> file = MXWrap::Testing::makeSampleMXF(7, 4);
  for (size_t n : {size_t(0), size_t(100), size_t(600), file.size() / 3, file.size() / 2, file.size() - 30}) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + ptrdiff_t(n));
    readsFile(cut);
  }
  uint32_t seed = 7;
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> flipped = file;
    seed = seed * 1103515245 + 12345;
    flipped[(seed >> 8) % 4096 % flipped.size()] ^= uint8_t(1 << (seed % 8));
    readsFile(flipped);
  }
  std::vector<uint8_t> noise(5000);
  for (auto& b : noise) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  std::string error;
  EXPECT_FALSE(readsFile(noise, &error));
  EXPECT_EQ(error.rfind("M_FD_gLIS", 0) == 0 || error.rfind("D_RPH", 0) == 0, true) << error;
}

// The offset of the n-th set with key 06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.<xx>.00.
uint64_t nthSet(const std::vector<uint8_t>& bytes, uint8_t xx, size_t n) {
  const uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                           0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, xx,   0x00};
  for (uint64_t i = 0; i + 16 <= bytes.size(); ++i) {
    if (std::equal(key, key + 16, bytes.begin() + ptrdiff_t(i)) && n-- == 0) return i;
  }
  return 0;
}

// One bit of a set key flipped: a track whose sequence refers to a set that
// is no component has lost its source clip or time code, and the file is
// refused rather than imported without the track. A set that no track needs
// may carry a key the reader does not know.
TEST(MXImportDamage, TrackWhoseComponentIsLostIsRefused) {
  Testing::BuildFile f = Testing::simpleFile(3);
  const Testing::BuiltFile b = Testing::buildFile(f);
  struct Case {
    const char* name;
    uint8_t set;  // byte 14 of the set key
    size_t occurrence;
    const char* error;  // null: read
  };
  // Sets in file order: the material package's time code component, its
  // picture and sound source clips, then the file package's.
  const Case cases[] = {
      {"material time code component", 0x14, 0,
       "D_mEFH: Track 1 of the material package: its sequence refers to a set that is not a component"},
      {"material picture source clip", 0x11, 0, "D_mEFH: Track 2 of the material package"},
      {"material sound source clip", 0x11, 1, "D_mEFH: Track 3 of the material package"},
      {"file package sound source clip", 0x11, 3, "D_mEFH: Track 3 of the file package"},
      {"identification", 0x30, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = b.bytes;
    const uint64_t at = nthSet(bad, c.set, c.occurrence);
    ASSERT_NE(at, 0u);
    bad[at + 11] ^= 0x01;
    Testing::ReadFile r(bad);
    if (!c.error) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_NE(r.picture(), nullptr);
      EXPECT_NE(r.sound(), nullptr);
      EXPECT_EQ(r.reader.timeline.timecodeRecords.size(), 1u);
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
}

// A random index pack whose length field is too short to hold its own length
// field is taken as absent, not read as a huge entry count.
TEST(MXImportDamage, ShortRandomIndexPackIsAbsent) {
  std::vector<uint8_t> file = MXWrap::Testing::makeSampleMXF(7, 4);
  const size_t l = 16 + 1 + 3;  // key, one-byte BER, three bytes: no room for the length field
  const size_t at = file.size() - 4;
  file[at] = 0;
  file[at + 1] = 0;
  file[at + 2] = 0;
  file[at + 3] = uint8_t(l);
  Testing::MXMemoryStream s(file);
  MXFFileReader reader(&s);
  reader.fileSize = file.size();
  std::vector<RandomIndexEntry> entries;
  EXPECT_EQ(reader.getRandomIndexPack(entries), 0u);
}

TEST(MXImportMovie, FailedImportLeavesTheMovieAsItWas) {
  SVResetForTesting();
  HVRegisterSystemDataHandlers();
  HVMovie movie = HVNewMovie();
  HVNewMovieTrack(movie, 0, 0, 0);
  const std::vector<uint8_t> file = MXWrap::Testing::makeSampleMXF(7, 4);
  Testing::MXMemoryStream s(file);
  MXFFileReader reader(&s);
  std::string error;
  ASSERT_TRUE(reader.readFile(error, false));
  VHMovieBuilder builder(reader);
  SVHandle ref = nullptr;
  ASSERT_EQ(SVNewAliasMinimal("/nonexistent/file.mxf", &ref), 0);
  int32_t added = 0, flags = 0;
  EXPECT_THROW(builder.importIntoMovie(ref, SVFourCC("alis"), movie, 0, &added, &flags, false, 0),
               ZW::ZWError);
  EXPECT_EQ(movie->tracks.size(), 1u);
  EXPECT_EQ(movie->timeScale, 600u);
  EXPECT_TRUE(movie->metadata.items.empty());
  SVDisposeHandle(ref);
  HVDisposeMovie(movie);
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

uint32_t be32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}
uint16_t be16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) << 8 | b.at(at + 1)); }

// A built file imported into a new movie, through a file of its bytes that
// the movie's data reference names; null when the reader refuses the file.
HVMovie importedMovie(const Testing::BuiltFile& b, int32_t* added) {
  SVResetForTesting();
  HVRegisterSystemDataHandlers();
  const std::string path = testing::TempDir() + "/mximport_movie_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.bytes.data()), std::streamsize(b.bytes.size()));
  Testing::MXMemoryStream s(b.bytes);
  MXFFileReader reader(&s);
  std::string error;
  const bool read = reader.readFile(error, false);
  EXPECT_TRUE(read) << error;
  HVMovie movie = nullptr;
  SVHandle ref = nullptr;
  if (read && SVNewAliasMinimal(path.c_str(), &ref) == 0) {
    VHMovieBuilder builder(reader);
    movie = HVNewMovie();
    int32_t flags = 0;
    *added = 0;
    builder.importIntoMovie(ref, SVFourCC("alis"), movie, 0, added, &flags, false, 0);
  }
  if (ref) SVDisposeHandle(ref);
  std::remove(path.c_str());
  return movie;
}

// The movie a file builds: an 86-byte image description (with its
// extensions behind it), sound at 48000, the 'tmcd' description of 38 bytes
// and its 4-byte sample holding the start frame, and the growing marker
// absent for a complete file.
TEST(MXImportMovie, DescriptionsTimeScalesAndTimecode) {
  Testing::BuildFile f = Testing::simpleFile(5);
  f.timecodeStart = 90000;  // 01:00:00:00 at 25
  const Testing::BuiltFile b = Testing::buildFile(f);
  int32_t added = 0;
  HVMovie movie = importedMovie(b, &added);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->timeScale, 2500u);
  const HVMediaRecord *picture = nullptr, *sound = nullptr, *timecode = nullptr;
  for (const auto& t : movie->tracks) {
    if (!t->media) continue;
    if (t->media->type == SVFourCC("vide")) picture = t->media.get();
    if (t->media->type == SVFourCC("soun")) sound = t->media.get();
    if (t->media->type == SVFourCC("tmcd") && !timecode) timecode = t->media.get();
  }
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(timecode, nullptr);
  const std::vector<uint8_t>& image = picture->descriptions.at(0);
  ASSERT_GE(image.size(), 86u);
  EXPECT_EQ(be32At(image, 4), SVFourCC("dvpp"));  // DVCPRO25 625/50i, by the container label
  EXPECT_EQ(be16At(image, 32), 720);
  EXPECT_EQ(be16At(image, 34), 576);
  EXPECT_EQ(picture->timeScale, 2500u);
  EXPECT_EQ(picture->samples.size(), 5u);
  for (size_t i = 0; i < picture->samples.size() && i < b.pictures.size(); ++i) {
    EXPECT_EQ(picture->samples[i].offset, b.pictures[i].offset);
  }
  // Extensions follow the 86 bytes as atoms: a size, a type, the data.
  for (size_t at = 86; at + 8 <= image.size();) {
    const uint32_t n = be32At(image, at);
    ASSERT_GE(n, 8u);
    at += n;
    EXPECT_LE(at, image.size());
  }
  EXPECT_EQ(sound->timeScale, 48000u);
  const std::vector<uint8_t>& tmcd = timecode->descriptions.at(0);
  EXPECT_EQ(tmcd.size(), 38u);
  EXPECT_EQ(be32At(tmcd, 4), SVFourCC("tmcd"));
  ASSERT_EQ(timecode->sampleData.size(), 1u);
  EXPECT_EQ(timecode->sampleData[0], (std::vector<uint8_t>{0x00, 0x01, 0x5F, 0x90}));
  bool growing = false;
  for (const auto& item : movie->userData.items) growing = growing || item.type == SVFourCC("ffgf");
  EXPECT_FALSE(growing);
  HVDisposeMovie(movie);
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

// The growing marker of a movie: how many 'ffgf' items it carries, and the
// bytes of the last.
size_t growingMarkers(HVMovie movie, std::vector<uint8_t>* bytes) {
  size_t n = 0;
  for (const auto& item : movie->userData.items) {
    if (item.type != SVFourCC("ffgf")) continue;
    ++n;
    *bytes = item.bytes;
  }
  return n;
}

// A file still growing marks the movie it is imported into; importing it
// again into that movie keeps the one marker rather than removing it.
TEST(MXImportMovie, GrowingMarkerStaysOnReimport) {
  SVResetForTesting();
  HVRegisterSystemDataHandlers();
  Testing::BuildFile f = Testing::simpleFile(5);
  f.materialDuration = -1;  // unknown duration, index complete: growing
  f.indexDurationOverride = 5;
  const Testing::BuiltFile b = Testing::buildFile(f);
  const std::string path = testing::TempDir() + "/mximport_growing_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.bytes.data()), std::streamsize(b.bytes.size()));
  SVHandle ref = nullptr;
  ASSERT_EQ(SVNewAliasMinimal(path.c_str(), &ref), 0);
  HVMovie movie = HVNewMovie();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Testing::MXMemoryStream s(b.bytes);
    MXFFileReader reader(&s);
    std::string error;
    ASSERT_TRUE(reader.readFile(error, false)) << error;
    ASSERT_TRUE(reader.growing);
    VHMovieBuilder builder(reader);
    int32_t added = 0, flags = 0;
    builder.importIntoMovie(ref, SVFourCC("alis"), movie, 0, &added, &flags, false, 0);
    std::vector<uint8_t> marker;
    EXPECT_EQ(growingMarkers(movie, &marker), 1u);
    EXPECT_EQ(marker, (std::vector<uint8_t>{0, 0, 0, 1}));
  }
  SVDisposeHandle(ref);
  HVDisposeMovie(movie);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

// Every row of the metadata key table, by value: item number, key and share
// key, none where a row has none.
TEST(MXImportTables, MetadataKeysAreTheirRows) {
  struct Row {
    uint32_t item;
    const char* key;
    const char* shareKey;
  };
  const Row rows[] = {
      {0, nullptr, nullptr},
      {1, "com.varnel.marlix.studio.mediaIsGrowing", nullptr},
      {2, "org.smpte.mxf.preface.filemodificationdate", nullptr},
      {3, "org.smpte.mxf.identification.filemodificationdate", nullptr},
      {4, "org.smpte.mxf.identification.generationid", nullptr},
      {5, "org.smpte.mxf.identification.applicationsuppliername", nullptr},
      {6, "org.smpte.mxf.identification.applicationname", nullptr},
      {7, "org.smpte.mxf.identification.applicationversionstring", nullptr},
      {8, "org.smpte.mxf.identification.applicationproductid", nullptr},
      {9, "org.smpte.mxf.package.material.packageid", nullptr},
      {10, "com.varnel.sorvik.media.uuid", nullptr},
      {11, "org.smpte.mxf.package.material.creationtime", nullptr},
      {12, "org.smpte.mxf.package.material.packagelastmodified", nullptr},
      {13, "org.smpte.mxf.package.material.packagename", nullptr},
      {14, nullptr, nullptr},
      {15, "tv.amwa.as11.seriesTitle", "com.varnel.marlix.share.show"},
      {16, "tv.amwa.as11.programmeTitle", "com.varnel.marlix.share.episodeID"},
      {17, "tv.amwa.as11.episodeTitleNo", "com.varnel.marlix.share.episodeNumber"},
      {18, "tv.amwa.as11.shimName", nullptr},
      {19, "tv.amwa.as11.shimVersion", nullptr},
      {20, "tv.amwa.as11.audioTrackLayout", nullptr},
      {21, "tv.amwa.as11.primaryAudioLanguage", nullptr},
      {22, "tv.amwa.as11.closedCaptionPresent", nullptr},
      {23, "tv.amwa.as11.closedCaptionType", nullptr},
      {24, "tv.amwa.as11.closedCaptionLanguage", nullptr},
      {25, "uk.dpp.as11.productionNumber", nullptr},
      {26, "uk.dpp.as11.synopsis", "com.varnel.marlix.share.description"},
      {27, "uk.dpp.as11.orginator", "com.varnel.marlix.share.creator"},
      {28, "uk.dpp.as11.copyrightYear", "com.varnel.marlix.share.copyright"},
      {29, "uk.dpp.as11.otherIdentifier", nullptr},
      {30, "uk.dpp.as11.otherIdentifierType", nullptr},
      {31, "uk.dpp.as11.genre", "com.varnel.marlix.share.genre"},
      {32, "uk.dpp.as11.distributer", "com.varnel.marlix.share.tvNetwork"},
      {33, "uk.dpp.as11.pictureRatio", nullptr},
      {34, "uk.dpp.as11.3D", nullptr},
      {35, "uk.dpp.as11.3DType", nullptr},
      {36, "uk.dpp.as11.productPlacement", nullptr},
      {37, "uk.dpp.as11.FPAPass", nullptr},
      {38, "uk.dpp.as11.FPAManufacturer", nullptr},
      {39, "uk.dpp.as11.FPAVersion", nullptr},
      {40, "uk.dpp.as11.videoComments", nullptr},
      {41, "uk.dpp.as11.secondaryAudioLanguage", nullptr},
      {42, "uk.dpp.as11.tertiaryAudioLanguage", nullptr},
      {43, "uk.dpp.as11.audioLoudnessStandart", nullptr},
      {44, "uk.dpp.as11.audioComments", nullptr},
      {45, "uk.dpp.as11.lineUpStart", nullptr},
      {46, "uk.dpp.as11.identClockStart", nullptr},
      {47, "uk.dpp.as11.totalNumberOfParts", nullptr},
      {48, "uk.dpp.as11.totalProgrammeDuration", nullptr},
      {49, "uk.dpp.as11.audioDescriptionPresent", nullptr},
      {50, "uk.dpp.as11.audioDescriptionType", nullptr},
      {51, "uk.dpp.as11.openCaptionPresent", nullptr},
      {52, "uk.dpp.as11.openCaptionType", nullptr},
      {53, "uk.dpp.as11.openCaptionLanguage", nullptr},
      {54, "uk.dpp.as11.signingPresent", nullptr},
      {55, "uk.dpp.as11.signLanguage", nullptr},
      {56, "uk.dpp.as11.completionDate", nullptr},
      {57, "uk.dpp.as11.textlessElementsExist", nullptr},
      {58, "uk.dpp.as11.programmeHasText", nullptr},
      {59, "uk.dpp.as11.programmeTextLanguage", nullptr},
      {60, "uk.dpp.as11.contactEmail", nullptr},
      {61, "uk.dpp.as11.contactTelephoneNo", nullptr},
  };
  ASSERT_EQ(std::size(rows), std::size(importMetadataKeys));
  auto text = [](const char* s) { return s ? std::string(s) : std::string("(none)"); };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(importMetadataKeys[i].item, rows[i].item);
    EXPECT_EQ(text(importMetadataKeys[i].key), text(rows[i].key));
    EXPECT_EQ(text(importMetadataKeys[i].shareKey), text(rows[i].shareKey));
  }
}

}  // namespace
}  // namespace MXImport

namespace MXImport {
namespace {

// A material package clip that starts into its file package track plays
// that track's essence from origin + start on: the picture (2500 a second,
// 100 a frame), the sound (1920 sample frames a frame, its tracks counted in
// frames or in sample frames) and the time code all run the clip's
// duration, or what the essence holds from the start on; also when the
// index is a constant-size segment of IndexDuration 0 (as wrap writes it),
// in the footer or in the header partition with the essence.
TEST(MXImportMovie, TracksPlayFromTheClipStart) {
  struct Case {
    const char* what;
    int64_t start, origin, duration;  // the clip's start, the file package's origin, the clip's duration
    int32_t soundTrackRate;           // 0: the sound's tracks count frames
    int64_t first, played;            // frames
  };
  const Case cases[] = {
      {"start 0, all of it", 0, 0, 0, 0, 0, 9},
      {"start 4, 5 frames", 4, 0, 5, 0, 4, 5},
      {"start 2 behind origin 2, 5 frames", 2, 2, 5, 0, 4, 5},
      {"start 3, 6 frames", 3, 0, 6, 0, 3, 6},
      {"start 4, 6 frames of the 5 left", 4, 0, 6, 0, 4, 5},
      {"start 4, 5 frames, sound tracks in sample frames", 4, 0, 5, 48000, 4, 5},
      {"start -1 into the 2 frames in front of origin 2, 5 frames", -1, 2, 5, 0, 1, 5},
      {"start 2, 3 frames", 2, 0, 3, 0, 2, 3},
      {"origin 2, 7 frames", 0, 2, 7, 0, 2, 7},
  };
  struct Index {
    const char* what;
    uint32_t duration;  // ~0: each segment's own
    Testing::IndexPlace place;
  };
  const Index indexes[] = {
      {"segments of their own duration", ~0u, Testing::IndexPlace::Footer},
      {"IndexDuration 0 in the footer", 0, Testing::IndexPlace::Footer},
      {"IndexDuration 0 in the header", 0, Testing::IndexPlace::Header},
  };
  for (const Index& x : indexes)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + x.what);
      Testing::BuildFile f = Testing::simpleFile(9);
      f.materialStart = c.start;
      f.sourceOrigin = c.origin;
      f.materialDuration = c.duration;
      f.sounds[0].trackRateNumerator = c.soundTrackRate;
      f.indexDurationOverride = x.duration;
      f.indexPlace = x.place;
      int32_t added = 0;
      HVMovie movie = importedMovie(Testing::buildFile(f), &added);
      ASSERT_NE(movie, nullptr);
      EXPECT_EQ(added, 100 * c.played);
      size_t kinds = 0;
      for (const auto& t : movie->tracks) {
        if (!t->media) continue;
        const OSType type = t->media->type;
        const int64_t unit = type == SVFourCC("soun") ? 1920 : 100;
        const int64_t first = type == SVFourCC("tmcd") ? 0 : c.first;
        if (type != SVFourCC("vide") && type != SVFourCC("soun") && type != SVFourCC("tmcd")) continue;
        ++kinds;
        SCOPED_TRACE(type == SVFourCC("vide") ? "picture" : type == SVFourCC("soun") ? "sound" : "time code");
        ASSERT_EQ(t->insertions.size(), 1u);
        EXPECT_EQ(t->insertions[0].trackStart, 0);
        EXPECT_EQ(t->insertions[0].mediaTime, unit * first);
        EXPECT_EQ(t->insertions[0].mediaDuration, unit * c.played);
        EXPECT_EQ(t->duration, 100 * c.played);
      }
      EXPECT_EQ(kinds, 3u);
      HVDisposeMovie(movie);
    }
}

// A track that plays its media once, from the track's start: `duration`
// from `time` on, in the media's time scale.
template <typename Track>
void expectPlaysOnce(const Track& t, int64_t time, int64_t duration) {
  ASSERT_EQ(t.insertions.size(), 1u);
  EXPECT_EQ(t.insertions[0].trackStart, 0);
  EXPECT_EQ(t.insertions[0].mediaTime, time);
  EXPECT_EQ(t.insertions[0].mediaDuration, duration);
}

// Clip-wrapped files (OP-Atom picture, sound counted in frames or in sample
// frames) whose material package clip starts into its file package track
// play the clip from origin + start on, as frame-wrapped files do, also when
// the file package track counts the edit units in front of its origin or
// not: with an index of constant edit units of IndexDuration 0 (as wrap
// writes it) or of its own duration, or with index entries.
TEST(MXImportMovie, ClipWrappedTracksPlayFromTheClipStart) {
  struct Case {
    const char* what;
    int64_t start, origin, duration;  // frames: the clip's start and duration, the file package's origin
    int64_t first, played;            // frames
  };
  const Case cases[] = {
      {"start 0, all of it", 0, 0, 9, 0, 9}, {"start 0, 5 frames", 0, 0, 5, 0, 5},
      {"start 4, 5 frames", 4, 0, 5, 4, 5},  {"start 2 behind origin 2, 5 frames", 2, 2, 5, 4, 5},
      {"origin 2, 7 frames", 0, 2, 7, 2, 7}, {"start 4, 6 frames of the 5 left", 4, 0, 6, 4, 5},
  };
  enum Kind { Picture, SoundInFrames, SoundInSampleFrames };
  struct Index {
    const char* what;
    Testing::IndexKind kind;
    uint32_t duration;  // ~0: the segment's own
  };
  const Index indexes[] = {
      {"constant, IndexDuration 0", Testing::IndexKind::Constant, 0},
      {"constant, its own duration", Testing::IndexKind::Constant, ~0u},
      {"index entries", Testing::IndexKind::Variable, ~0u},
  };
  for (const Kind kind : {Picture, SoundInFrames, SoundInSampleFrames})
    for (const Index& x : indexes)
      for (const Case& c : cases) {
        // An index entry a sample frame would not fit its segment.
        if (kind == SoundInSampleFrames && x.kind == Testing::IndexKind::Variable) continue;
        SCOPED_TRACE(std::string(c.what) + ", " + x.what + ", " +
                     (kind == Picture         ? "picture"
                      : kind == SoundInFrames ? "sound in frames"
                                              : "sound in samples"));
        // An edit unit of the file: a frame, or a sample frame.
        const int64_t eu = kind == SoundInSampleFrames ? 1920 : 1;
        Testing::BuildFile f;
        if (kind == Picture) {
          f.operationalPattern = "06.0e.2b.34.04.01.01.02.0d.01.02.01.10.00.00.00";
          f.wrapping = Testing::Wrapping::Clip;
          f.picture.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.02";  // DVCPRO 625, clip
          f.pictures = Testing::numberedFrames(9, 400);
        } else if (kind == SoundInFrames) {
          f = Testing::opAtomSoundFile({});
          f.rateNumerator = 25;
          for (const Testing::Bytes& frame : Testing::numberedFrames(9, 1920 * 6)) f.sound.push_back({frame});
        } else {
          f = Testing::opAtomSoundFile(Testing::numberedFrames(9 * 1920, 6));
        }
        f.materialStart = c.start * eu;
        f.sourceOrigin = c.origin * eu;
        f.materialDuration = c.duration * eu;
        f.index = x.kind;
        f.indexDurationOverride = x.duration;
        int32_t added = 0;
        HVMovie movie = importedMovie(Testing::buildFile(f), &added);
        ASSERT_NE(movie, nullptr);
        size_t tracks = 0;
        for (const auto& t : movie->tracks) {
          if (!t->media) continue;
          const OSType type = t->media->type;
          if (type == SVFourCC("tmcd")) continue;
          ASSERT_EQ(type, kind == Picture ? SVFourCC("vide") : SVFourCC("soun"));
          ++tracks;
          const int64_t unit = kind == Picture ? 100 : 1920;
          expectPlaysOnce(*t, unit * c.first, unit * c.played);
        }
        EXPECT_EQ(tracks, 1u);
        HVDisposeMovie(movie);
      }
}

// GOP-wrapped files (MPEG-2 long GOP with A-law sound at 8000/1, 320 sample
// frames a frame, one sound entry a GOP of 3, 2 and 4 frames) whose material
// package clip starts into its file package track, or stops short of the
// essence, play the sound of the clip's frames, as they play its pictures.
TEST(MXImportMovie, GopWrappedTracksPlayFromTheClipStart) {
  struct Case {
    const char* what;
    int64_t start, origin, duration;  // frames: the clip's start and duration, the file package's origin
    int64_t first, played;            // frames
  };
  const Case cases[] = {
      {"start 0, all of it", 0, 0, 9, 0, 9},
      {"start 0, 5 frames", 0, 0, 5, 0, 5},
      {"start 4, 5 frames", 4, 0, 5, 4, 5},
      {"start 3 (a GOP's first frame), 2 frames", 3, 0, 2, 3, 2},
      {"start 2 behind origin 2, 5 frames", 2, 2, 5, 4, 5},
      {"origin 2, 7 frames", 0, 2, 7, 2, 7},
      {"start 4, 6 frames of the 5 left", 4, 0, 6, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Testing::BuildFile f = Testing::gopFile();
    const std::vector<uint32_t> gops = {3, 2, 4};
    std::vector<std::pair<size_t, size_t>> samples;
    Testing::BuildSound alaw;
    alaw.containerLabel = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.0a.03.00";  // A-law, custom
    alaw.channels = 1;
    alaw.bits = 8;
    alaw.rateNumerator = 8000;
    alaw.blockAlign = 1;
    f.sounds.push_back(alaw);
    for (size_t g = 0; g < gops.size(); ++g) {
      f.pictures.push_back(
          Testing::gopElement(std::vector<Testing::GopPicture>(gops[g], {true, 50}), uint8_t(g), samples));
      f.sound.push_back({Testing::numberedFrames(1, gops[g] * 320, uint32_t(g))[0]});
    }
    f.gopFrames = gops;
    f.gopBytes = 4096;
    f.materialStart = c.start;
    f.sourceOrigin = c.origin;
    f.materialDuration = c.duration;
    int32_t added = 0;
    HVMovie movie = importedMovie(Testing::buildFile(f), &added);
    ASSERT_NE(movie, nullptr);
    size_t kinds = 0;
    for (const auto& t : movie->tracks) {
      if (!t->media) continue;
      const OSType type = t->media->type;
      if (type != SVFourCC("vide") && type != SVFourCC("soun")) continue;
      ++kinds;
      SCOPED_TRACE(type == SVFourCC("vide") ? "picture" : "sound");
      const int64_t unit = type == SVFourCC("soun") ? 320 : 100;
      expectPlaysOnce(*t, unit * c.first, unit * c.played);
    }
    EXPECT_EQ(kinds, 2u);
    HVDisposeMovie(movie);
  }
}

// A clip that starts in front of the essence its file package track holds
// (a negative StartPosition beyond the frames in front of the origin, or a
// negative origin) has nothing to play there: the file is refused, naming
// the cause, where the movie's insertion used to fail without one.
TEST(MXImportMovie, RefusesAClipThatStartsInFrontOfTheEssence) {
  struct Case {
    int64_t start, origin;
    const char* message;
  };
  const Case cases[] = {
      {-1, 0, "A material package clip starts at StartPosition -1, before its file package track's origin"},
      {-3, 2,
       "A material package clip starts at StartPosition -3, before its file package track's origin and the 2 "
       "edit units in front of it"},
      {0, -2, "A file package track's origin -2 lies before its essence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Testing::BuildFile f = Testing::simpleFile(9);
    f.materialStart = c.start;
    f.sourceOrigin = c.origin;
    f.materialDuration = 5;
    const Testing::ReadFile read(Testing::buildFile(f).bytes);
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
  }
}

}  // namespace
}  // namespace MXImport
