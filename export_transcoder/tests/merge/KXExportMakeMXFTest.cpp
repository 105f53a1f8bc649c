// The merger end to end: fixture segment files and an audio buffer file
// merged into MXF files that pass the writer's structural check, with every
// frame, the sound of every frame, the start timecode and the duration; the
// one-pass merge; progress and cancel; and every failure reported, raised
// and leaving no output behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "export_transcoder/tests/merge/KXMergeTestSupport.h"
#include "mxf/core/MXEnvironment.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_writer/MMMedia.h"
#include "mxf_writer/MXMovieDesc.h"

namespace {

using namespace KXMergeTesting;
namespace T = MXF::Testing;

// Baseline settings shared by the tests below: 29.97 drop-frame material starting at one hour. A
// test varies only the file type and the sound layout, so a result can be traced to those. bits
// counts the bits of one sample, while the sound helpers take the sample size in bytes.
KJSettings settingsFor(const std::string& fileType, int32_t channels, int32_t bits, bool packed) {
  KJSettings s;
  s.videoFrameRate = kRate2997;
  s.videoFileType = fileType;
  s.videoFormat = "1080i";
  // The aperture holds the width in the upper 16 bits and the height in the lower 16: 16:9 is 16 x
  // 65536 + 9 = 1048585. The failure table relies on this layout for its aperture without a
  // height.
  s.videoAperture = 16 << 16 | 9;
  s.audioChannels = channels;
  s.audioResolution = bits;
  s.audioPacked = int64_t(packed ? 1 : 0);
  s.timecodeStart = "01:00:00;00";
  s.timecodeDropFrame = 1;
  return s;
}

KJSettings class100(int32_t channels = 8, int32_t bits = 24, bool packed = false) {
  return settingsFor("MEFT_KX_AVC_I_100_1080_5994i", channels, bits, packed);
}

// Starts from the common settings and replaces what differs for standard definition, so the rate
// and the start timecode stay the same as for Class 100.
KJSettings d10(int32_t channels, int32_t bits, bool packed) {
  KJSettings s = settingsFor("MEFT_D10_50Mbps_525_5994i", channels, bits, packed);
  s.videoFormat = "SD";
  s.videoAperture = 4 << 16 | 3;
  return s;
}

// Channel c of an interleaved sound, completed with zeros to n samples.
Bytes channelOf(const Bytes& sound, uint32_t n, uint32_t channels, uint32_t c, uint32_t size) {
  // Collects one channel byte by byte. The bound is checked per byte, not per sample, so a sound
  // cut inside a sample keeps the bytes it has and gets zeros for the rest.
  Bytes out;
  for (uint32_t j = 0; j < n; ++j)
    for (uint32_t i = 0; i < size; ++i) {
      // With 8 channels of 3 bytes, sample 1 of channel 2 begins at (1 x 8 + 2) x 3 = byte 30.
      const size_t at = (size_t(j) * channels + c) * size + i;
      out.push_back(at < sound.size() ? sound[at] : 0);
    }
  return out;
}

// Copies the element's bytes out of its pointer and length, so that whole elements can be compared
// with == against expected vectors.
Bytes valueOf(const Element& e) { return Bytes(e.value, e.value + e.length); }

// The 29.97 pattern of samples per frame, as the table gives it.
uint32_t samples2997(uint32_t f) { return f % 5 == 1 || f % 5 == 3 ? 1601 : 1602; }

// One merge's input files, output path and client. Add the segments and the sound before merging;
// if addAudio is not called, the audio path stays empty and the merge writes silence. folder must
// stay declared before out, whose initializer calls it, because members are initialized in
// declaration order.
struct Fixture {
  TempFolder folder;
  std::vector<std::string> segments;
  std::string audio, out = folder.file("out.mxf");

  // Segments of the given frame counts, numbered on across them.
  void addSegments(const std::vector<uint32_t>& counts, uint32_t frameBytes) {
    // Counts the frames of the earlier segments so that picture contents run on: for {7, 5} the
    // second segment begins with frame 7. The count starts at 0 in each call, so a fixture's
    // segments belong in one call.
    uint32_t first = 0;
    for (uint32_t count : counts) {
      segments.push_back(folder.file("segment" + std::to_string(segments.size())));
      writeFile(segments.back(), segmentFile(first, count, frameBytes));
      first += count;
    }
  }
  void addAudio(uint32_t frames, uint32_t channels, uint32_t size) {
    // frames is the total over all segments, because the sound is one file for the whole movie,
    // and size is in bytes per sample.
    audio = folder.file("audio");
    writeFile(audio, audioBufferFile(frames, uint32_t(kRate2997), channels, size));
  }
  // Takes the client as an argument so that a test can prepare one that cancels or inspect one
  // after a failure. Exceptions from the merger pass through to the test.
  void merge(RecordingClient& with, const KJSettings& settings) {
    KXExportMakeMXF::makeMXF()->mergeVideoFiles_audioFile_encoder_settings_toFile(segments, audio, with,
                                                                                  settings, out);
  }
  // Merges with the fixture's own client and reads the file through the check.
  RecordingClient client;
  WrittenFile mergeChecked(const KJSettings& settings) {
    merge(client, settings);
    return readChecked(out);
  }
};

// Takes the width from the value's own byte count, so one helper reads properties of different
// lengths.
int64_t be64(const Bytes& b) { return int64_t(MXF::readBE(b.data(), int(b.size()))); }

// Twelve frames in two segments make the picture and sound numbering cross a segment boundary at
// frame 7, which a merger restarting its count per segment would get wrong.
TEST(KXExportMakeMXF, WholeMergeWritesEveryFrameWithItsSound) {
  Fixture fx;
  fx.addSegments({7, 5}, kClass100FrameBytes);
  fx.addAudio(12, 8, 3);
  const WrittenFile written = fx.mergeChecked(class100());
  EXPECT_EQ(fx.client.errorText, "");

  const Bytes& file = written.bytes;
  const T::FileWalk& walk = written.walk;
  EXPECT_EQ(T::countFrames(file, walk), 12u);

  const std::vector<Element> pictures = elements(file, walk, 0x15);
  ASSERT_EQ(pictures.size(), 12u);
  for (uint32_t f = 0; f < 12; ++f) EXPECT_EQ(valueOf(pictures[f]), codedFrame(f, kClass100FrameBytes)) << f;

  // Eight mono tracks: per frame one element per channel, 1602 or 1601
  // samples of 3 bytes, the channel's samples of the audio buffer file.
  const std::vector<Element> sounds = elements(file, walk, 0x16);
  // The index f * 8 + c used below needs the elements in file order, frame by frame and within a
  // frame channel by channel. The count is asserted first so that no index runs past the list.
  ASSERT_EQ(sounds.size(), 12u * 8);
  for (uint32_t f = 0; f < 12; ++f) {
    const Bytes interleaved = frameSound(f, uint32_t(kRate2997), 8, 3);
    for (uint32_t c = 0; c < 8; ++c) {
      SCOPED_TRACE(std::to_string(f) + " " + std::to_string(c));
      const Element& e = sounds[f * 8 + c];
      // Frame 0 gives 1602 x 3 = 4806 bytes and frame 1 gives 1601 x 3 = 4803. Five frames add up
      // to 8008 samples, exactly 48 kHz at 30000/1001 frames per second.
      EXPECT_EQ(e.length, samples2997(f) * 3u);
      EXPECT_EQ(valueOf(e), channelOf(interleaved, samples2997(f), 8, c, 3));
    }
  }

  // Timecode 01:00:00;00 drop frame: 107892 frames; duration 12.
  const auto starts = setValues(file, walk, kTimecodeComponentKey, 0x1501);
  // A loop over an empty list would pass without checking anything, so at least one start value
  // has to be found first.
  ASSERT_FALSE(starts.empty());
  // One hour at 30 counts per second is 108000. Drop frame skips two numbers in every minute
  // except each tenth one, so 2 x 54 = 108 go: 108000 - 108 = 107892.
  for (const Bytes& s : starts) EXPECT_EQ(be64(s), 107892);
  // The component carries the rounded rate, 30 for 30000/1001, and marks the skipped numbers by
  // the drop-frame flag checked next.
  for (const Bytes& r : setValues(file, walk, kTimecodeComponentKey, 0x1502)) EXPECT_EQ(be64(r), 30);
  for (const Bytes& d : setValues(file, walk, kTimecodeComponentKey, 0x1503)) EXPECT_EQ(be64(d), 1);
  for (const Bytes& d : setValues(file, walk, kTimecodeComponentKey, 0x0202)) EXPECT_EQ(be64(d), 12);

  // The file stores its text properties as UTF-16, so the expected strings are encoded the same
  // way before the search.
  EXPECT_TRUE(contains(file, utf16("Varnel Inc.")));
  EXPECT_TRUE(contains(file, utf16("Keldane")));
  EXPECT_TRUE(contains(file, utf16("3.1.4")));

  // What the suite's MXF reader makes of it.
  const MXWrap::MWFileInfo info = MXWrap::inspectMXF(file.data(), file.size());
  // Compared with an empty list instead of asking for emptiness, so that a failing run prints the
  // problems found.
  EXPECT_EQ(info.problems, std::vector<std::string>{});
  EXPECT_EQ(info.startTimecode, "01:00:00;00");
  EXPECT_EQ(info.editRate, "30000/1001");
  EXPECT_EQ(info.duration, 12);
  EXPECT_EQ(info.pictureFrames, 12u);
  // Only the sound tracks of the file package are counted. Other packages can describe the same
  // sound with tracks of their own, which would raise the number.
  int soundTracks = 0;
  for (const MXWrap::MWTrackInfo& t : info.tracks)
    if (t.package == "file" && t.kind == "sound") ++soundTracks;
  EXPECT_EQ(soundTracks, 8);
}

TEST(KXExportMakeMXF, PackedSoundIsOneInterleavedTrack) {
  Fixture fx;
  fx.addSegments({3, 3}, kClass100FrameBytes);
  fx.addAudio(6, 8, 3);
  const WrittenFile written = fx.mergeChecked(class100(8, 24, true));
  const Bytes& file = written.bytes;
  const T::FileWalk& walk = written.walk;
  const std::vector<Element> sounds = elements(file, walk, 0x16);
  // One element per frame, where the unpacked layout of the same eight channels gives eight. Its
  // value is the buffer's interleaved sound unchanged.
  ASSERT_EQ(sounds.size(), 6u);
  for (uint32_t f = 0; f < 6; ++f)
    EXPECT_EQ(valueOf(sounds[f]), frameSound(f, uint32_t(kRate2997), 8, 3)) << f;
}

// D-10 files have one sound track: unpacked sound goes into it interleaved,
// every channel kept.
TEST(KXExportMakeMXF, D10UnpackedSoundKeepsEveryChannel) {
  // Four channels in 16 bits are fewer than the eight slots a D-10 sound element has, so the test
  // shows where each channel lands. The 2000-byte pictures only keep the files small, as the
  // pictures are not compared here.
  Fixture fx;
  fx.addSegments({2, 2}, 2000);
  fx.addAudio(4, 4, 2);
  const WrittenFile written = fx.mergeChecked(d10(4, 16, false));
  const Bytes& file = written.bytes;
  const T::FileWalk& walk = written.walk;
  const std::vector<Element> sounds = elements(file, walk, 0x06);
  ASSERT_EQ(sounds.size(), 4u);
  for (uint32_t f = 0; f < 4; ++f) {
    const Element& e = sounds[f];
    const uint32_t n = samples2997(f);
    // Four leading bytes, then eight 4-byte words per sample whatever the channel count: 4 + 1602
    // x 32 = 51268 bytes for frame 0. This is an ASSERT because the loop below reads through the
    // raw pointer and depends on the length.
    ASSERT_EQ(e.length, 4u + n * 32);
    const Bytes interleaved = frameSound(f, uint32_t(kRate2997), 4, 2);
    int wrong = 0;
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t c = 0; c < 4; ++c) {
        // An AES3 word: channel number in bits 0-2, a 16-bit sample in bits 12-27.
        const uint8_t* w = e.value + 4 + (j * 8 + c) * 4;
        // The words are little-endian. The last byte is widened to unsigned before the shift,
        // since a set top bit would otherwise be shifted into the sign of an int.
        const uint32_t word = w[0] | w[1] << 8 | w[2] << 16 | uint32_t(w[3]) << 24;
        // The source steps by its 4 channels per sample, the element by 8 slots. For j = 1 and c =
        // 2 the sample is number 6 of the source but word 10 of the element.
        const uint32_t sample = interleaved[(j * 4 + c) * 2] | interleaved[(j * 4 + c) * 2 + 1] << 8;
        // Mismatches are counted instead of reported singly, because frame 0 alone compares 1602 x
        // 4 = 6408 samples.
        if ((word & 7) != c || ((word >> 12) & 0xFFFF) != sample) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << f;
  }
}

// Checks the movie description alone, without writing a file: unpacked sound gives one mono track
// per channel, packed sound one track with all channels, and D-10 a single track even when the
// settings ask for unpacked sound.
TEST(KXExportMakeMXF, DescriptionTracksFollowTheSoundLayout) {
  struct Case {
    const char* name;
    KJSettings settings;
    std::vector<uint32_t> soundChannels;  // one entry per sound track
  };
  const Case cases[] = {
      {"unpacked", class100(4, 24, false), {1, 1, 1, 1}},
      {"packed", class100(4, 24, true), {4}},
      {"D-10 unpacked", d10(4, 16, false), {4}},
      {"no sound", class100(0, 24, false), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    const auto desc = KXExportMakeMXF::_getEdlWithDuration_settings_encoder(10, c.settings, client);
    ASSERT_NE(desc, nullptr);
    // The order is fixed: timecode first, picture second, and sound from index 2 on, which is
    // where the loop below starts.
    EXPECT_TRUE(desc->getTrack(0)->isTimecode());
    EXPECT_TRUE(desc->getTrack(1)->isPicture());
    std::vector<uint32_t> channels;
    for (size_t t = 2; t < desc->getTrackCount(); ++t) {
      const auto* media = dynamic_cast<const MXF::MMSoundMedia*>(desc->getTrack(t)->getEssenceMedia());
      // Tracks whose media is not sound are passed over, so the case without sound ends with an
      // empty list.
      if (media) channels.push_back(media->getChannelCount());
    }
    EXPECT_EQ(channels, c.soundChannels);
    EXPECT_EQ(desc->getCompanyName(), "Varnel Inc.");
  }
}

TEST(KXExportMakeMXF, UmidsComeFromTheLibrarysRandomSource) {
  int calls = 0;
  // Replaces the random source for the whole library with one that counts its calls and writes a
  // known, nonzero pattern.
  MXF::setRandomSource([&](uint8_t* out, size_t count) {
    ++calls;
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(0xA0 + i);
  });
  RecordingClient client;
  const auto desc = KXExportMakeMXF::_getEdlWithDuration_settings_encoder(10, class100(), client);
  // The replacement refers to the local counter, so it has to be taken out before this function
  // returns. An empty function does that, and later tests no longer reach the counter.
  MXF::setRandomSource({});
  EXPECT_GE(calls, 2);  // the material and the source package
  const MXF::MXKey source = desc->getSourceUMID();
  EXPECT_FALSE(source.isZero());
}

// Segments without frames are passed over wherever they are.
TEST(KXExportMakeMXF, EmptySegmentsAreSkipped) {
  Fixture fx;
  // Empty segments stand first, in the middle and last. The expected pictures are still 0 to 4, so
  // an empty segment must neither end the merge nor use up a frame number.
  fx.addSegments({0, 3, 0, 2, 0}, kClass100FrameBytes);
  const WrittenFile written = fx.mergeChecked(class100(2, 24, true));  // no audio buffer file: silence
  const Bytes& file = written.bytes;
  const T::FileWalk& walk = written.walk;
  const std::vector<Element> pictures = elements(file, walk, 0x15);
  ASSERT_EQ(pictures.size(), 5u);
  for (uint32_t f = 0; f < 5; ++f) EXPECT_EQ(valueOf(pictures[f]), codedFrame(f, kClass100FrameBytes)) << f;
  const std::vector<Element> sounds = elements(file, walk, 0x16);
  ASSERT_EQ(sounds.size(), 5u);
  // Silence has the full length of the frame's sound: 1602 samples x 2 channels x 3 bytes = 9612
  // zero bytes for frame 0.
  for (uint32_t f = 0; f < 5; ++f) EXPECT_EQ(valueOf(sounds[f]), Bytes(samples2997(f) * 2 * 3, 0)) << f;
}

// Samples of one and four bytes are split into channels whole.
TEST(KXExportMakeMXF, SampleSizesOtherThanTwoAndThreeAreCopiedWhole) {
  for (int32_t bits : {8, 32}) {
    SCOPED_TRACE(bits);
    // 8 bits give 1 byte and 32 bits give 4, so the buffer file and the settings describe the same
    // sample size.
    const uint32_t size = uint32_t(bits) / 8;
    Fixture fx;
    fx.addSegments({2}, kClass100FrameBytes);
    fx.addAudio(2, 2, size);
    const WrittenFile written = fx.mergeChecked(class100(2, bits, false));
    const Bytes& file = written.bytes;
    const T::FileWalk& walk = written.walk;
    const std::vector<Element> sounds = elements(file, walk, 0x16);
    ASSERT_EQ(sounds.size(), 4u);
    for (uint32_t f = 0; f < 2; ++f) {
      const Bytes interleaved = frameSound(f, uint32_t(kRate2997), 2, size);
      for (uint32_t c = 0; c < 2; ++c)
        EXPECT_EQ(valueOf(sounds[f * 2 + c]), channelOf(interleaved, samples2997(f), 2, c, size));
    }
  }
}

TEST(KXExportMakeMXF, ProgressRunsFromNinetyTowardsAHundred) {
  Fixture fx;
  // 51 frames put reports at frames 0, 25 and 50. Frame 50 lies in the second segment, so the
  // third report shows that the count runs on across segments.
  fx.addSegments({30, 21}, 2000);
  RecordingClient client;
  fx.merge(client, d10(0, 16, true));
  // Every 25 frames: 80 + i x 10 / 51 + 10.
  ASSERT_EQ(client.percents.size(), 3u);
  // The values are 90, about 94.9 and about 99.8. 100 is not reached, because the last frame index
  // is 50 of 51.
  EXPECT_DOUBLE_EQ(client.percents[0], 90.0);
  EXPECT_DOUBLE_EQ(client.percents[1], 90.0 + 250.0 / 51.0);
  EXPECT_DOUBLE_EQ(client.percents[2], 90.0 + 500.0 / 51.0);
}

// A cancelled merge stops at its next check and keeps no file: the header
// would announce frames the file does not hold.
TEST(KXExportMakeMXF, CancelEndsTheMergeAndKeepsNoFile) {
  Fixture fx;
  fx.addSegments({30, 21}, 2000);
  RecordingClient client;
  // Reports are counted from 0, so 1 is the second one. The report due at frame 50 must then be
  // absent, which leaves two percentages.
  client.cancelAtReport = 1;  // at frame 25
  fx.merge(client, d10(0, 16, true));
  EXPECT_EQ(client.percents.size(), 2u);
  // Cancelling is not a failure: no error text reaches the client, and merge returns without an
  // exception, which would end this test.
  EXPECT_EQ(client.errorText, "");
  EXPECT_FALSE(fileExists(fx.out));
}

// Each case starts from a fixture that is complete and valid, then arrange spoils one thing in its
// files, paths or settings. The same three results are wanted each time: a raised exception, the
// same text at the client, and no output file.
TEST(KXExportMakeMXF, FailuresAreReportedRaisedAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, KJSettings&)> arrange;
    std::string error;  // the whole text, or its beginning when it ends with ": "
  };
  const Case cases[] = {
      {"foreign second segment",
       [](Fixture& fx, KJSettings&) {
         Bytes b = segmentFile(0, 1, 100);
         b[3] = 2;
         writeFile(fx.segments[1], b);
       },
       kKXWrongVideoVersion},
      {"foreign audio buffer",
       [](Fixture& fx, KJSettings&) {
         Bytes b = readFile(fx.audio);
         b[2] = 1;
         writeFile(fx.audio, b);
       },
       kKXWrongAudioVersion},
      {"missing segment", [](Fixture& fx, KJSettings&) { fx.segments[1] += ".gone"; },
       "Opening video segment failed"},
      {"missing audio buffer", [](Fixture& fx, KJSettings&) { fx.audio += ".gone"; },
       "Opening audio buffer file failed"},
      {"damaged index",
       [](Fixture& fx, KJSettings&) {
         Bytes b = segmentFile(0, 2, 100);
         b[16 + 8] = 0x7F;  // a frame size beyond the file
         writeFile(fx.segments[0], b);
       },
       "Damaged index of video segment"},
      {"unknown file type", [](Fixture&, KJSettings& s) { s.videoFileType = "MEFT_NONE"; },
       "Unknown file type MEFT_NONE"},
      {"output folder missing", [](Fixture& fx, KJSettings&) { fx.out = fx.folder.file("none/out.mxf"); },
       "Writing MXF file failed: "},
      {"negative channel count", [](Fixture&, KJSettings& s) { s.audioChannels = -1; },
       "Unsupported audio channel count: -1"},
      {"nine channels in D-10",
       [](Fixture&, KJSettings& s) {
         // The file type changes along with the count because the limit of eight channels belongs
         // to D-10, whose sound element has eight slots per sample.
         s.videoFileType = "MEFT_D10_50Mbps_625_50i";
         s.audioChannels = 9;
       },
       "Unsupported audio channel count for D-10: 9 (at most 8)"},
      {"20-bit samples", [](Fixture&, KJSettings& s) { s.audioResolution = 20; },
       "Unsupported audio resolution: 20"},
      {"64-bit samples", [](Fixture&, KJSettings& s) { s.audioResolution = 64; },
       "Unsupported audio resolution: 64"},
      // The file's aspect ratio would be 0:0 or 16:0.
      {"no aperture", [](Fixture&, KJSettings& s) { s.videoAperture = 0; }, "Unsupported aperture: 0"},
      {"aperture without height", [](Fixture&, KJSettings& s) { s.videoAperture = 0x100000; },
       "Unsupported aperture: 1048576"},
      {"sound at a rate without a sample count",
       [](Fixture&, KJSettings& s) { s.videoFrameRate = 48 << 16 | 1; }, "Unsupported frame rate for sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    fx.addSegments({2, 1}, kClass100FrameBytes);
    fx.addAudio(3, 2, 3);
    // Two packed channels of 24 bits match the 3-byte buffer file written above, so that the
    // arranged change is the only reason to fail.
    KJSettings settings = class100(2, 24, true);
    c.arrange(fx, settings);
    RecordingClient client;
    try {
      fx.merge(client, settings);
      ADD_FAILURE() << "merged";
    } catch (const GDException& e) {
      // Texts ending in ": " are followed by a cause that can vary with the system, so only their
      // beginning is compared. The size test comes first because size() - 2 would wrap around for
      // a shorter string.
      const bool prefix = c.error.size() > 2 && c.error.substr(c.error.size() - 2) == ": ";
      EXPECT_EQ(prefix ? std::string(e.what()).substr(0, c.error.size()) : std::string(e.what()), c.error);
      EXPECT_EQ(client.errorText, e.what());
      EXPECT_EQ(e.name(), kGDGenericException);
    }
    // Checked after the exception has left the merger, when its cleanup is done.
    EXPECT_FALSE(fileExists(fx.out));
  }
}

// Makes the process's writes fail beyond `bytes` of a file while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead, so
    // this must happen before the limit is set.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    // Starts from the old limits so that only the soft one changes. The hard limit stays as it
    // was, which lets the destructor raise the soft one again without privileges.
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal handler. In the opposite order, a write between the
    // two steps could end the process.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

TEST(KXExportMakeMXF, WriterFailureMidwayRemovesTheFile) {
  Fixture fx;
  fx.addSegments({6, 6}, kClass100FrameBytes);
  fx.addAudio(12, 2, 3);
  RecordingClient client;
  try {
    // The limit holds for every file the process writes, so the fixture's segments, six frames
    // each, have to be written before it. It allows three frames' worth of the twelve, and its
    // scope ends before the handler below runs.
    FileSizeLimit limit(3 * kClass100FrameBytes);
    fx.merge(client, class100(2, 24, true));
    ADD_FAILURE() << "merged";
  } catch (const GDException& e) {
    // rfind with position 0 matches only at the start of the string, so this asks whether the text
    // begins with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Writing MXF file failed: ", 0), 0u) << e.what();
    // The cause, not the writer's chain of location codes.
    EXPECT_EQ(std::string(e.what()).find("->"), std::string::npos) << e.what();
    EXPECT_EQ(client.errorText, e.what());
  }
  EXPECT_FALSE(fileExists(fx.out));
}

// The one-pass order is init with the announced duration, one push per frame, then finalize. The
// sounds handed over include a short one and a missing one, and both are expected back at full
// length.
TEST(KXExportMakeMXF, OnePassMergeWritesThePushedFrames) {
  TempFolder folder;
  const std::string out = folder.file("inline.mxf");
  auto client = std::make_shared<RecordingClient>();
  auto merger = KXExportMakeMXF::makeMXF();
  merger->mergeInit_settings_toFile_duration(client, class100(4, 24, false), out, 7);
  EXPECT_EQ(merger->essenceBlockCount(), 5u);
  // Keeps what was handed over for each frame, as the expected channels are built from it after
  // the file is written.
  std::vector<Bytes> given(7);
  for (uint32_t f = 0; f < 7; ++f) {
    const Bytes frame = codedFrame(f, kClass100FrameBytes);
    given[f] = frameSound(f, uint32_t(kRate2997), 4, 3);
    // Frame 3 has 1601 x 12 = 19212 bytes, cut here to 9607: 800 full sample groups and 7 bytes.
    // The cut falls inside channel 2's sample, so filling up has to work by bytes.
    if (f == 3) given[f].resize(given[f].size() / 2 + 1);  // short: the rest is silence
    if (f == 5) given[f].clear();                          // none
    const GDData audio = given[f];
    // Alternates between the two push methods to show that they can be mixed within one merge.
    // Frames 3 and 5, with the short and the missing sound, both go through the AVC one.
    if (f % 2)
      merger->mergePushAVC_audioData_videoFrameSize(frame.data(), f == 5 ? nullptr : &audio,
                                                    kClass100FrameBytes);
    else
      merger->mergePush_audioData_videoFrameSize(frame.data(), &audio, kClass100FrameBytes);
  }
  merger->mergeFinalize();
  EXPECT_EQ(client->errorText, "");

  const WrittenFile written = readChecked(out);
  const Bytes& file = written.bytes;
  const T::FileWalk& walk = written.walk;
  const std::vector<Element> pictures = elements(file, walk, 0x15);
  ASSERT_EQ(pictures.size(), 7u);
  const std::vector<Element> sounds = elements(file, walk, 0x16);
  ASSERT_EQ(sounds.size(), 7u * 4);
  for (uint32_t f = 0; f < 7; ++f) {
    EXPECT_EQ(valueOf(pictures[f]), codedFrame(f, kClass100FrameBytes));
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(valueOf(sounds[f * 4 + c]), channelOf(given[f], samples2997(f), 4, c, 3)) << f << " " << c;
  }
  for (const Bytes& d : setValues(file, walk, kTimecodeComponentKey, 0x0202)) EXPECT_EQ(be64(d), 7);
  const MXWrap::MWFileInfo info = MXWrap::inspectMXF(file.data(), file.size());
  EXPECT_EQ(info.problems, std::vector<std::string>{});
  EXPECT_EQ(info.duration, 7);
  EXPECT_EQ(info.startTimecode, "01:00:00;00");
}

// The one-pass file is kept only with every announced frame in it.
TEST(KXExportMakeMXF, OnePassFileShortOfItsFramesIsNotKept) {
  for (bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "frames lost");
    TempFolder folder;
    const std::string out = folder.file("short.mxf");
    auto client = std::make_shared<RecordingClient>();
    auto merger = KXExportMakeMXF::makeMXF();
    // Announces three frames, of which one is pushed.
    merger->mergeInit_settings_toFile_duration(client, class100(0, 24, true), out, 3);
    const Bytes frame = codedFrame(0, kClass100FrameBytes);
    merger->mergePushAVC_audioData_videoFrameSize(frame.data(), nullptr, kClass100FrameBytes);
    // Set only after the push, so finalize is the call that meets the cancellation. It then
    // returns quietly, where the same shortage without a cancellation raises an error.
    client->cancelled = cancelled;
    if (cancelled) {
      merger->mergeFinalize();
      EXPECT_EQ(client->errorText, "");
    } else {
      EXPECT_THROW(merger->mergeFinalize(), GDException);
      EXPECT_EQ(client->errorText, "MXF file ended after 1 of 3 frames");
    }
    EXPECT_FALSE(fileExists(out));
  }
}

TEST(KXExportMakeMXF, OnePassRefusesFramesBeyondTheDuration) {
  TempFolder folder;
  const std::string out = folder.file("long.mxf");
  auto client = std::make_shared<RecordingClient>();
  auto merger = KXExportMakeMXF::makeMXF();
  merger->mergeInit_settings_toFile_duration(client, class100(0, 24, true), out, 1);
  const Bytes frame = codedFrame(0, kClass100FrameBytes);
  merger->mergePushAVC_audioData_videoFrameSize(frame.data(), nullptr, kClass100FrameBytes);
  EXPECT_THROW(merger->mergePushAVC_audioData_videoFrameSize(frame.data(), nullptr, kClass100FrameBytes),
               GDException);
  EXPECT_EQ(client->errorText, "More frames than the MXF file announces");
  // The refused push spoils the whole merge: finalize raises as well, and the file is removed
  // although its one announced frame was written.
  EXPECT_THROW(merger->mergeFinalize(), GDException);
  EXPECT_FALSE(fileExists(out));
}

TEST(KXExportMakeMXF, EssenceBlocksFollowTheSoundLayout) {
  struct Case {
    const char* name;
    KJSettings settings;
    uint32_t blocks;
  };
  // The count is one block for the picture plus one per sound track: 1 + 4 for four unpacked
  // channels, but 1 + 1 for D-10, whose channels share a track.
  const Case cases[] = {
      {"packed", class100(8, 24, true), 2},
      {"four unpacked channels", class100(4, 24, false), 5},
      {"D-10 unpacked", d10(4, 16, false), 2},
      {"no sound", class100(0, 24, false), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string out = folder.file("blocks.mxf");
    {
      // The merger lives only in this inner scope, so that its destructor has run before the file
      // is looked for again.
      auto merger = KXExportMakeMXF::makeMXF();
      merger->mergeInit_settings_toFile_duration(std::make_shared<RecordingClient>(), c.settings, out, 3);
      EXPECT_EQ(merger->essenceBlockCount(), c.blocks);
      EXPECT_TRUE(fileExists(out));
    }
    EXPECT_FALSE(fileExists(out));  // never finalized: removed with the merger
  }
}

TEST(KXExportMakeMXF, OnePassWriterFailureIsRaisedAndTheFileRemoved) {
  TempFolder folder;
  const std::string out = folder.file("inline.mxf");
  auto client = std::make_shared<RecordingClient>();
  auto merger = KXExportMakeMXF::makeMXF();
  const Bytes frame = codedFrame(0, kClass100FrameBytes);
  std::string raised;
  int pushed = 0;
  {
    FileSizeLimit limit(3 * kClass100FrameBytes);
    // Stays outside the try block: opening the file has to succeed under the limit, and only a
    // push may fail.
    merger->mergeInit_settings_toFile_duration(client, class100(2, 24, true), out, 12);
    try {
      // The counter advances only after a push that returned, so it ends as the number of accepted
      // frames. A value below 12 shows that the failure came up during the pushes and was not held
      // back until finalize.
      for (; pushed < 12; ++pushed)
        merger->mergePushAVC_audioData_videoFrameSize(frame.data(), nullptr, kClass100FrameBytes);
    } catch (const GDException& e) {
      raised = e.what();
    }
  }
  EXPECT_LT(pushed, 12);
  EXPECT_EQ(raised.rfind("Writing MXF file failed: ", 0), 0u) << raised;
  EXPECT_EQ(client->errorText, raised);
  // Further pushes and the finalize raise the same error; the file is gone.
  EXPECT_THROW(merger->mergePushAVC_audioData_videoFrameSize(frame.data(), nullptr, kClass100FrameBytes),
               GDException);
  // The limit is lifted by now, so writes could succeed again. That the same text still comes back
  // shows that the merger remembers its first failure.
  try {
    merger->mergeFinalize();
    ADD_FAILURE() << "finalized";
  } catch (const GDException& e) {
    EXPECT_EQ(std::string(e.what()), raised);
  }
  EXPECT_FALSE(fileExists(out));
}

TEST(KXExportMakeMXF, PushesOutsideAMergeAreRefused) {
  auto merger = KXExportMakeMXF::makeMXF();
  // The contents and the size do not matter, because these pushes are refused for the merger's
  // state: before init here, and after finalize at the end.
  const Bytes frame(10, 0);
  EXPECT_THROW(merger->mergePushAVC_audioData_videoFrameSize(frame.data(), nullptr, 10), GDException);
  EXPECT_THROW(merger->mergeFinalize(), GDException);

  TempFolder folder;
  const std::string out = folder.file("closed.mxf");
  merger->mergeInit_settings_toFile_duration(std::make_shared<RecordingClient>(), class100(0, 24, true), out,
                                             1);
  // The temporary frame lives until the end of this statement, so its pointer is valid for the
  // call but not afterwards.
  merger->mergePushAVC_audioData_videoFrameSize(codedFrame(0, kClass100FrameBytes).data(), nullptr,
                                                kClass100FrameBytes);
  merger->mergeFinalize();
  EXPECT_TRUE(fileExists(out));
  EXPECT_THROW(merger->mergePushAVC_audioData_videoFrameSize(frame.data(), nullptr, 10), GDException);
}

}  // namespace
