// The movie builder's steps: the movie's time scale, growing marker and
// metadata, the timecode and chapter tracks, and the picture and sound tracks
// with their track references; a failed import leaves the movie as it was.
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/movie/VHMovieBuilder.h"

namespace MXImport {

// Builds the movie from what the reader parsed. importIntoMovie records the movie's state, opens a
// data handler and runs four steps in a fixed order: time scale and metadata, timecode tracks,
// chapter track, then picture and sound tracks. The last step needs the earlier ones, because it
// refers the media tracks to the tracks left in timecodeTracks and chapterTrack. Each track
// inserted can raise the caller's added duration and sets bit 0 of its flags. A throw from any
// step puts the recorded state back. The table below is indexed by item number, so row n must hold
// item n.
const ImportMetadataKey importMetadataKeys[62] = {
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

namespace {

constexpr OSType kName = SVFourCC("name");

// Leaves the track with exactly one name: the old ones are removed first, then the new bytes are
// written with their length and no terminator.
void replaceName(HVTrack track, const std::string& name) {
  HVUserData* ud = HVGetTrackUserData(track);
  // Item 1 is removed again and again until the call reports an error, so a track with several
  // names loses them all.
  while (HVRemoveUserData(ud, kName, 1) == 0) {
  }
  HVSetUserDataItem(ud, name.data(), uint32_t(name.size()), kName, 0);
}

// The handle data reference of the timecode and chapter media.
SVHandle handleDataReference(bool checked) {
  // Five zero bytes, to which the eight bytes below are appended, 13 in all. The flag picks the
  // error policy: the timecode track throws without a reference, while the chapter track goes on
  // with a null one. The caller owns the handle and disposes of it.
  SVHandle h = SVNewHandleClear(5);
  if (!h) {
    if (checked) throw ZW::ZWError("I_eTHV", "Can't create Handle for TC data", int16_t(SVMemError()));
    return nullptr;
  }
  const uint8_t ext[8] = {0, 0, 0, 8, 'd', 'a', 't', 'a'};
  const int32_t err = SVPtrAndHand(ext, h, 8);
  if (err && checked) {
    SVDisposeHandle(h);
    throw ZW::ZWError("I_eTHV", "Can't get Handle for TC", int16_t(err));
  }
  return h;
}

// The track duration counts from the movie's start, so atTime is taken off. The result is only
// ever raised, which leaves the longest track in charge: with atTime 600, a track ending at 3600
// gives 3000, and a later one ending at 3400 changes nothing.
void raiseAdded(HVTrack track, int32_t atTime, int32_t* addedDuration, int32_t* outFlags) {
  const int64_t past = HVGetTrackDuration(track) - atTime;
  if (*addedDuration < past) *addedDuration = int32_t(past);
  *outFlags |= 1;
}

}  // namespace

// Booleans go out as a four-byte integer with type 21, all other values as text with type 1. A
// null value gives -1 before anything is touched, so callers can pass items the file lacks and
// ignore the result.
int16_t addMetadataItem(HVMetaData* metadata, const std::string& key, const MXF::MXObject* value) {
  if (!value) return -1;
  std::vector<uint8_t> bytes;
  int32_t type = 1;
  if (value->getType() == MXF::kMXBoolean) {
    // The type code alone is not relied on: if the object is of another class the cast gives null,
    // and -1 is returned instead of reading through it.
    auto* b = dynamic_cast<const MXF::MXSimpleType*>(value);
    if (!b) return -1;
    bytes = {0, 0, 0, uint8_t(b->getBoolean() ? 1 : 0)};
    type = 21;
  } else if (value->getType() == MXF::kMXString16) {
    auto* s = dynamic_cast<const MXF::MXString*>(value);
    if (!s) return -1;
    const std::string text = s->getText();
    bytes.assign(text.begin(), text.end());
  } else {
    const std::string text = value->toString();
    bytes.assign(text.begin(), text.end());
  }
  return int16_t(HVMetaDataAddItem(metadata, SVFourCC("mdta"), SVFourCC("mdta"), key.data(),
                                   uint32_t(key.size()), bytes.data(), uint32_t(bytes.size()), type,
                                   nullptr));
}

// Only a reference is kept, so the reader must outlive the builder.
VHMovieBuilder::VHMovieBuilder(MXFFileReader& r) : reader(r) {}

// Closes whichever handler is held at the end. That need not be the one importIntoMovie opened,
// since VHTrack receives the member's address and may replace it.
VHMovieBuilder::~VHMovieBuilder() {
  if (dataHandler) SVCloseComponent(dataHandler);
}

void VHMovieBuilder::importIntoMovie(SVHandle dataRef, OSType dataRefType, HVMovie movie, int32_t atTime,
                                     int32_t* addedDuration, int32_t* outFlags, bool hostIsEditor,
                                     uint32_t codecTableOptions) {
  // What the movie held before, so that a failure takes back all the import added.
  const uint32_t timeScale = movie->timeScale;
  // User data and metadata are kept as whole values, so the rollback needs no record of which
  // items were added.
  const HVUserData userData = movie->userData;
  const HVMetaData metadata = movie->metadata;
  // A count is enough, because new tracks go to the back of the list. Tracks that an inner step
  // has already disposed of no longer count, so the rollback loop does not touch them twice.
  const size_t trackCount = movie->tracks.size();
  const int32_t added = *addedDuration, flags = *outFlags;
  try {
    MXF::wrapOnce("VHME_gNM", [&] {
      // A null component is turned into an error code here, so a missing handler and a failed open
      // are reported through the same throw.
      SVComponent c = HVGetDataHandler(dataRef, dataRefType, 1);
      int32_t err = c ? SVOpenComponent(c, &dataHandler) : kSVCantOpenHandlerErr;
      if (err) throw ZW::ZWError("VHME_gNM", "Open data handler failed", int16_t(err));
      err = HVDataHSetDataRef(dataHandler, dataRef);
      if (err) throw ZW::ZWError("VHME_gNM", "Set Data Ref failed", int16_t(err));
      err = HVDataHOpenForRead(dataHandler);
      if (err) throw ZW::ZWError("VHME_gNM", "Open for read failed", int16_t(err));
      // The time scale is set before any track exists, so the durations the track steps read back
      // are all taken after the change. The timecode and chapter steps must come before
      // addMediaTracks, which links its tracks to theirs.
      addMovieMetadata(movie);
      addTimecodeTrack(movie, atTime, addedDuration, outFlags);
      addChapterTrack(movie, atTime, addedDuration, outFlags);
      addMediaTracks(dataRef, dataRefType, movie, atTime, addedDuration, outFlags, hostIsEditor,
                     codecTableOptions);
    });
  } catch (...) {
    while (movie->tracks.size() > trackCount) HVDisposeMovieTrack(movie->tracks.back().get());
    // Reached once the added tracks are gone. The duration and flags are restored too, since a
    // step that succeeded may have raised them before a later one failed.
    movie->timeScale = timeScale;
    movie->userData = userData;
    movie->metadata = metadata;
    *addedDuration = added;
    *outFlags = flags;
    throw;
  }
}

void VHMovieBuilder::addMovieMetadata(HVMovie movie) {
  MXF::wrapAlways("I_iHVM", [&] {
    const MXFTimeline& t = reader.timeline;
    // The movie's rate is taken from the first timecode record, else from the first picture track,
    // else from the index. A 25/1 timecode record thus gives scale 2500 whatever the picture track
    // says.
    uint32_t rate = reader.indexEditRate;
    if (!t.timecodeRecords.empty()) {
      rate = t.timecodeRecords.front().editRate;
    } else {
      for (const MMTrack& tr : t.tracks) {
        if (tr.getKind() == kKindPicture) {
          rate = tr.getEditRate();
          break;
        }
      }
    }
    uint32_t scale = 0, frame = 0;
    // Throws for a rate outside its table. Only the scale is used here; the frame duration is
    // asked for because the call fills both.
    editRateToTimeScale(rate, &scale, &frame);
    HVSetMovieTimeScale(movie, scale);
    if (reader.growing) {
      HVUserData* ud = HVGetMovieUserData(movie);
      // Without user data no handle is made, and the marker is left out without an error.
      SVHandle h = ud ? SVNewHandle(4) : nullptr;
      if (h) {
        // The marker is added when the movie lacks it and left when it has it.
        if (HVGetUserData(ud, h, SVFourCC("ffgf"), 1) != 0) {
          // The handle was just passed to the lookup, so its size is set again before four bytes
          // are copied into it.
          SVSetHandleSize(h, 4);
          const uint8_t one[4] = {0, 0, 0, 1};
          std::memcpy(SVHandleData(h), one, 4);
          HVAddUserData(ud, h, SVFourCC("ffgf"));
        }
        SVDisposeHandle(h);
      }
    }
    HVMetaData* md = nullptr;
    // Metadata is optional: when the movie gives no container, the step ends here with the time
    // scale and growing marker already set.
    if (HVCopyMovieMetaData(movie, &md) != 0) return;
    const std::string uuid = t.materialPackageIDText();
    const std::string uuidKey = "com.varnel.sorvik.media.uuid";
    HVMetaDataAddItem(md, SVFourCC("mdta"), SVFourCC("mdta"), uuidKey.data(), uint32_t(uuidKey.size()),
                      uuid.data(), uint32_t(uuid.size()), 1, nullptr);
    // One value can be stored under two keys: item 16 goes in as tv.amwa.as11.programmeTitle and
    // again as com.varnel.marlix.share.episodeID. Rows 0 and 14 have no key of their own, hence
    // the guard.
    auto addRow = [&](uint32_t n, const MXF::MXObject* v) {
      const ImportMetadataKey& row = importMetadataKeys[n];
      if (row.key && n != 0 && n != 14) addMetadataItem(md, row.key, v);
      if (row.shareKey) addMetadataItem(md, row.shareKey, v);
    };
    for (const auto& [n, v] : reader.metadataItems) {
      // Item numbers outside the table are passed over here, whereas the timeline's items below
      // make the import fail.
      if (n >= 0 && n < 62) addRow(uint32_t(n), v.get());
    }
    for (const auto& [n, v] : t.metadataItems) {
      // The range tests come first so that the table is never read out of bounds. The last test
      // catches a row out of place, which would store a value under another item's key.
      if (n < 0 || n >= 62 || importMetadataKeys[n].item != uint32_t(n)) {
        throw ZW::ZWError("I_iHVM", "Metadata mapping not correct");
      }
      addRow(uint32_t(n), v.get());
    }
    // The title is written only when the material package has a name as well. It is then stored
    // twice under the same four-byte key, once in each of two metadata formats.
    if (!t.title.empty() && !t.materialPackageName.empty()) {
      const uint8_t name[4] = {'n', 'a', 'm', 'e'};
      HVMetaDataAddItem(md, SVFourCC("mdta"), SVFourCC("comn"), name, 4, t.title.data(),
                        uint32_t(t.title.size()), 1, nullptr);
      HVMetaDataAddItem(md, SVFourCC("udta"), SVFourCC("udta"), name, 4, t.title.data(),
                        uint32_t(t.title.size()), 1, nullptr);
    }
    HVMetaDataRelease(md);
  });
}

// Makes one timecode track for each record with a length. Each entry of the record becomes a
// single four-byte sample holding its start frame and lasting for the whole entry.
void VHMovieBuilder::addTimecodeTrack(HVMovie movie, int32_t atTime, int32_t* addedDuration,
                                      int32_t* outFlags) {
  MXF::wrapOnce("I_eTHV", [&] {
    // addMediaTracks refers every picture and sound track to all the tracks in this list, so none
    // may remain from an earlier call.
    timecodeTracks.clear();
    const auto& records = reader.timeline.timecodeRecords;
    for (size_t i = 0; i < records.size(); ++i) {
      const TimecodeRecord& r = records[i];
      // A record whose entries add up to zero is dropped before a track is made. Its index is
      // still used up: if record 0 is dropped, record 1 is still tagged sourceAux1.
      int64_t sum = 0;
      for (const TimecodeEntry& e : r.entries) sum += e.duration;
      if (r.entries.empty() || sum == 0) continue;
      HVTrack track = HVNewMovieTrack(movie, 0x6E, 0x240, 0);
      if (!track) throw ZW::ZWError("I_eTHV", "Can't create TC HV Track");
      timecodeTracks.push_back(track);
      if (!r.name.empty()) replaceName(track, r.name);
      const std::string source = i == 0 ? "sourceTC" : "sourceAux" + std::to_string(i);
      SVHandle sh = nullptr;
      // The source tag is an extra: if the handle cannot be made, the track simply goes without
      // it.
      if (SVPtrToHand(source.data(), &sh, source.size()) == 0) {
        if (HVUserData* ud = HVGetTrackUserData(track)) HVAddUserDataText(ud, sh, SVFourCC("kgtt"), 1, 0);
        SVDisposeHandle(sh);
      }
      uint32_t scale = 0, frame = 0;
      editRateToTimeScale(r.editRate, &scale, &frame);
      SVHandle desc = SVNewHandleClear(38);
      if (!desc)
        throw ZW::ZWError("I_eTHV", "No Memory for TimeCodeDescriptionHandle", int16_t(SVMemError()));
      // The description is needed until the last sample is added, and several steps below can
      // throw; the owner frees it on every way out.
      std::unique_ptr<SVHandleRecord, void (*)(SVHandle)> descOwner(desc, SVDisposeHandle);
      uint8_t* d = SVHandleData(desc);
      auto put32 = [](uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
      };
      // A timecode sample description, big-endian: its size, its type, data reference index 1 in
      // bytes 14 and 15, then the flags, time scale, frame duration and frame base. In the flags,
      // bit 0 follows drop frame and bit 1 is set in both cases.
      put32(d, 38);
      put32(d + 4, SVFourCC("tmcd"));
      d[15] = 1;
      put32(d + 20, (r.dropFrame ? 1u : 0u) | 2u);
      put32(d + 24, scale);
      put32(d + 28, frame);
      d[32] = uint8_t(r.roundedBase);
      SVHandle ref = handleDataReference(true);
      HVMedia media = HVNewTrackMedia(track, SVFourCC("tmcd"), scale, ref, SVFourCC("hndl"));
      // Disposed of before the error test, so that the throw below does not leak it.
      SVDisposeHandle(ref);
      if (!media || HVGetMoviesError()) {
        throw ZW::ZWError("I_eTHV", "Can't create TC track media", int16_t(HVGetMoviesError()));
      }
      HVSetTrackEnabled(track, true);
      // Gives the description the material package ID as its source name. This must come before
      // the samples, which are added with this description; a failure here is tolerated.
      if (HVUserData* src = HVNewUserData()) {
        const std::string id = reader.timeline.materialPackageIDText();
        SVHandle idh = nullptr;
        if (SVPtrToHand(id.data(), &idh, id.size()) == 0) {
          if (HVAddUserDataText(src, idh, kName, 1, 0) == 0)
            HVTCSetSourceRef(HVGetMediaHandler(media), desc, src);
          SVDisposeHandle(idh);
        }
        HVDisposeUserData(src);
      }
      int32_t err = HVBeginMediaEdits(media);
      if (err) throw ZW::ZWError("I_eTHV", "Can't begin edit", int16_t(err));
      // At 25/1 an entry of 250 frames starting at frame 90000 becomes the bytes 00 01 5F 90 with
      // duration 250 x 100 = 25000, ten seconds at scale 2500. Entries without a duration add no
      // sample.
      for (const TimecodeEntry& e : r.entries) {
        if (e.duration == 0) continue;
        const uint32_t start = uint32_t(e.start);
        const uint8_t sample[4] = {uint8_t(start >> 24), uint8_t(start >> 16), uint8_t(start >> 8),
                                   uint8_t(start)};
        err = HVAddMediaSample2(media, sample, 4, e.duration * frame, 0, desc, 1, 0, nullptr);
        if (err) throw ZW::ZWError("I_eTHV", "Can't add TC media sample", int16_t(err));
      }
      err = HVEndMediaEdits(media);
      if (err) throw ZW::ZWError("I_eTHV", "End media edits failed", int16_t(err));
      // Follows the end of the edits, so that the media duration covers every sample. The whole
      // media goes in at atTime at rate 1.0, which is 0x10000 in 16.16 fixed point.
      err = HVInsertMediaIntoTrack(track, atTime, 0, HVGetMediaDuration(media), 0x10000);
      if (err) throw ZW::ZWError("I_eTHV", "Insert TC media failed", int16_t(err));
      raiseAdded(track, atTime, addedDuration, outFlags);
    }
  });
}

// Uses the first chapter record only. Without records chapterTrack stays null, which
// addMediaTracks reads as having no chapters to refer to.
void VHMovieBuilder::addChapterTrack(HVMovie movie, int32_t atTime, int32_t* addedDuration,
                                     int32_t* outFlags) {
  MXF::wrapOnce("I_eTHV", [&] {
    const auto& records = reader.timeline.chapterRecords;
    if (records.empty()) return;
    const ChapterRecord& r = records.front();
    chapterTrack = HVNewMovieTrack(movie, 0, 0, 0);
    if (!chapterTrack) throw ZW::ZWError("I_eTHV", "Can't create TC HV Track");
    if (!r.name.empty()) replaceName(chapterTrack, r.name);
    uint32_t scale = 0, frame = 0;
    editRateToTimeScale(r.editRate, &scale, &frame);
    SVHandle ref = handleDataReference(false);
    HVMedia media = HVNewTrackMedia(chapterTrack, SVFourCC("text"), scale, ref, SVFourCC("hndl"));
    if (ref) SVDisposeHandle(ref);
    if (!media || HVGetMoviesError()) {
      throw ZW::ZWError("I_eTHV", "Can't create TC track media", int16_t(HVGetMoviesError()));
    }
    int32_t err = HVBeginMediaEdits(media);
    if (err) throw ZW::ZWError("I_eTHV", "Can't begin edit", int16_t(err));
    const uint32_t encoding = 0;
    // The encoding is set on the handler before the first text is added.
    HVTextMediaSetTextSampleData(HVGetMediaHandler(media), &encoding, SVFourCC("encd"));
    for (const ChapterEntry& e : r.entries) {
      // Chapter lengths are in edit units: 75 units at 25/1 last 75 x 100 = 7500, three seconds at
      // scale 2500.
      const int32_t duration = int32_t(uint32_t(e.duration) * frame);
      err = HVTextMediaAddTextSample(HVGetMediaHandler(media), e.text.data(), uint32_t(e.text.size()), 0, 0,
                                     0, nullptr, nullptr, 1, nullptr, 4, 0, 0, 0, nullptr, duration, nullptr);
      // A chapter that cannot be added costs only a warning, unlike a timecode sample, whose
      // failure ends the import.
      if (err) std::fprintf(stderr, "I_eTHV: Warning: Can't add Chapter Text with error %d", int(err));
    }
    err = HVEndMediaEdits(media);
    if (err) throw ZW::ZWError("I_eTHV", "End media edits failed", int16_t(err));
    err = HVInsertMediaIntoTrack(chapterTrack, atTime, 0, HVGetMediaDuration(media), 0x10000);
    if (err) throw ZW::ZWError("I_eTHV", "Insert TC media failed", int16_t(err));
    // The track is disabled in its own right; picture tracks reach it through the 'chap' reference
    // made in addMediaTracks.
    HVSetTrackEnabled(chapterTrack, false);
    raiseAdded(chapterTrack, atTime, addedDuration, outFlags);
  });
}

void VHMovieBuilder::addMediaTracks(SVHandle dataRef, OSType dataRefType, HVMovie movie, int32_t atTime,
                                    int32_t* addedDuration, int32_t* outFlags, bool hostIsEditor, uint32_t) {
  // Declared outside the try block so that the handler at the end can still see which tracks were
  // made.
  std::vector<HVTrack> created;
  try {
    MXF::wrapOnce("I_eTHV", [&] {
      // One queue of channel labels serves all sound tracks in order, each track taking as many as
      // it has channels. A layout code not listed below leaves it empty, and then no track gets a
      // channel layout.
      std::deque<uint32_t> labels;
      if (const MXF::MXObject* layout = reader.timeline.metadataItem(20)) {
        if (auto* v = dynamic_cast<const MXF::MXSimpleType*>(layout)) {
          static const std::vector<uint32_t> k3 = {1, 2}, k28 = {1, 2, 1, 2},
                                             k49 = {1, 2, 1, 2, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6},
                                             k50 = {1, 2, 3, 4, 5, 6, 1, 2, 1, 2, 3, 4, 5, 6, 1, 2};
          switch (v->getUInt8()) {
            case 3: labels.assign(k3.begin(), k3.end()); break;
            case 28:
            case 29: labels.assign(k28.begin(), k28.end()); break;
            case 49: labels.assign(k49.begin(), k49.end()); break;
            case 50: labels.assign(k50.begin(), k50.end()); break;
            default: break;
          }
        }
      }
      auto& tracks = reader.timeline.tracks;
      if (tracks.empty()) throw ZW::ZWError("I_eTHV", "No Source Tracks found");
      // Stays 0 unless the host is the editor and the file has index segments; VHTrack writes it
      // into the 'NVdh' header as the block size.
      uint32_t eubc = 0;
      if (hostIsEditor && reader.indexSegments.getCount() > 0) eubc = reader.getEditUnitByteCount();
      int pictureTracks = 0, picturesMade = 0, soundsMade = 0;
      for (auto it = tracks.begin(); it != tracks.end(); ++it) {
        MMTrack& record = *it;
        // Counted before the test for usable media, so that the check after the loop can tell a
        // file without pictures from one whose pictures failed.
        if (record.getKind() == kKindPicture) ++pictureTracks;
        NVMedia* usable = record.firstUsableMedia();
        if (!usable) continue;
        const bool sound = record.getKind() == kKindSound;
        // One decision for AES3 sound: the editing and audio applications get
        // PCM through 'NVdh' (when it is installed); sizes, description and
        // data reference all follow it.
        SVComponentDescription nvdh{SVFourCC("dhlr"), SVFourCC("NVdh"), SVFourCC("varn"), 0, 0};
        const bool convert = sound && hostIsEditor && usable->getCodingKind() == kSoundAES3 &&
                             SVFindNextComponent(nullptr, &nvdh) != nullptr;
        VHTrack vh(record, sound && hostIsEditor ? eubc : 0, convert);
        int total = 0, before = 0;
        for (auto jt = tracks.begin(); jt != tracks.end(); ++jt) {
          if (jt->getKind() != record.getKind()) continue;
          ++total;
          if (std::distance(tracks.begin(), jt) < std::distance(tracks.begin(), it)) ++before;
        }
        // Gives the position among tracks of the same kind: with one picture and two sound tracks,
        // the last gets "2/2". It has to be added before insertMedia, which writes the metadata
        // while it creates the track.
        vh.addTrackMetadata("com.tarmina.index", std::to_string(before + 1) + "/" + std::to_string(total));
        HVTrack t =
            vh.insertMedia(dataRef, dataRefType, movie, atTime, addedDuration, outFlags, &dataHandler);
        if (!t) continue;
        created.push_back(t);
        if (record.getKind() == kKindPicture) ++picturesMade;
        if (sound) ++soundsMade;
        if (sound && !labels.empty()) {
          if (auto* s = dynamic_cast<NVSoundMedia*>(usable)) {
            const uint32_t n = s->getChannelCount();
            // A 12-byte header with the channel count at offset 8, then 20 bytes per channel
            // starting with its label. Two channels make 52 bytes, with labels at offsets 12 and
            // 32.
            std::vector<uint8_t> layout(12 + 20 * size_t(n), 0);
            std::memcpy(&layout[8], &n, 4);
            for (uint32_t k = 0; k < n; ++k) {
              // Stands in when the queue runs dry within a track: three channels with the labels 1
              // and 2 left get 1, 2 and 42.
              uint32_t label = 42;
              if (!labels.empty()) {
                label = labels.front();
                labels.pop_front();
              }
              std::memcpy(&layout[12 + 20 * k], &label, 4);
            }
            HVSetTrackProperty(t, SVFourCC("audi"), SVFourCC("tlay"), uint32_t(layout.size()), layout.data());
          }
        }
        if (record.getKind() == kKindPicture && chapterTrack) {
          HVAddTrackReference(t, chapterTrack, SVFourCC("chap"), nullptr);
        }
      }
      if (created.empty()) throw ZW::ZWError("I_eTHV", "No Source Tracks found");
      // A file whose picture could not be presented is refused rather than
      // imported as sound alone.
      const int lost =
          reader.timeline.lostTracks.count(kKindPicture) ? reader.timeline.lostTracks.at(kKindPicture) : 0;
      const auto& material = reader.timeline.materialTracks;
      const int materialPictures = material.count(kKindPicture) ? material.at(kKindPicture) : 0;
      const int materialSounds = material.count(kKindSound) ? material.at(kKindSound) : 0;
      // Pictures that were expected but not made end the import, even if sound tracks were
      // created; the handler below then removes those again.
      if (picturesMade == 0 && (pictureTracks > 0 || lost > 0)) {
        // No essence was lost: the material package's picture clips name a
        // package or track that the file package does not hold.
        bool referenced = lost > 0;
        // Finds out which message fits: one segment with media, or one lost track, is enough to
        // show that the reference was good and the essence was the problem.
        for (MMTrack& record : tracks) {
          if (record.getKind() != kKindPicture) continue;
          for (int32_t i = 0; i < record.getSegmentCount(); ++i) {
            if (record.getSegment(i)->getMedia()) referenced = true;
          }
        }
        if (!referenced) {
          throw ZW::ZWError(
              "I_eTHV",
              "The material package's picture track refers to no picture track of the file package");
        }
        throw ZW::ZWError("I_eTHV", "Unsupported picture essence: the picture track cannot be presented");
      }
      // Tracks of the material package that the movie does not present: the
      // host hears how many, beside the reasons printed where they were lost.
      if (picturesMade < materialPictures) {
        std::fprintf(stderr, "I_eTHV: Warning: %d of %d picture tracks left out\n",
                     materialPictures - picturesMade, materialPictures);
      }
      if (soundsMade < materialSounds) {
        std::fprintf(stderr, "I_eTHV: Warning: %d of %d sound tracks left out\n", materialSounds - soundsMade,
                     materialSounds);
      }
      // Every media track is linked to every timecode track, so two timecode and three media
      // tracks give six references. This waits until all the media tracks exist.
      for (HVTrack tc : timecodeTracks) {
        for (HVTrack t : created) {
          const int32_t err = HVAddTrackReference(t, tc, SVFourCC("tmcd"), nullptr);
          if (err) throw ZW::ZWError("I_eTHV", "Can't reference TC Track", int16_t(err));
        }
      }
    });
  } catch (...) {
    // Only the tracks made here are removed; the timecode and chapter tracks are left to the
    // rollback in importIntoMovie.
    for (HVTrack t : created) HVDisposeMovieTrack(t);
    throw;
  }
}

}  // namespace MXImport
