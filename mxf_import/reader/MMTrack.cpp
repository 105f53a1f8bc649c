/*
 * Turns a track of the file's metadata into ordered segments and cuts them to a playback window.
 * MMTrack's constructor fills the segments, media are attached to them afterwards through
 * setMedia, and cutToRange then trims or detaches them in place. Segments lie end to end, so a
 * segment's position is the sum of the durations before it; their order must therefore be kept.
 */
#include "mxf_import/reader/MMTrack.h"

#include "mxf/core/MXErrorWrapping.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWError.h"
#include "mxf_import/reader/MMMedia.h"
#include "mxf_import/reader/MXFTimeline.h"
#include "mxf_import/reader/MXImportLabels.h"

namespace MXImport {

// Leaves start at 0, the track ID at -1 and the media null: such a segment only takes up time.
NVSegment::NVSegment(int64_t d) : duration(d), sourcePackage(MXF::kMXUMID) {}

NVSegment::NVSegment(int64_t s, int64_t d, const MXF::MXKey& package, int32_t trackID)
    : start(s), duration(d), sourcePackage(package), sourceTrackID(trackID) {}

NVTrack::NVTrack(uint32_t k, uint32_t rate) : kind(k), editRate(rate) {}

// Copies each segment but shares the media pointers, which segments do not own: cutting a copy
// leaves the original's segment durations alone, yet clamps the same media objects.
NVTrack::NVTrack(const NVTrack& other) : kind(other.kind), editRate(other.editRate) {
  for (const auto& s : other.segments) segments.emplace_back(new NVSegment(*s));
}

NVTrack::~NVTrack() = default;

bool NVTrack::hasMedia() const {
  for (const auto& s : segments) {
    if (s->getMedia()) return true;
  }
  return false;
}

namespace {

// Whether the media has essence of a coding the importer knows.
bool holdsEssence(const NVMedia& m) {
  return m.getCodingKind() != kUndeterminedCoding && m.getIndexEntryCount() > 0;
}

}  // namespace

NVMedia* NVTrack::firstUsableMedia() const {
  for (const auto& s : segments) {
    NVMedia* m = s->getMedia();
    if (m && holdsEssence(*m)) return m;
  }
  return nullptr;
}

int64_t NVTrack::cutToRange(int64_t s, int64_t n, const std::string& company) {
  int64_t p = 0;
  const int64_t e = s + n;
  int64_t result = 0;
  for (const auto& seg : segments) {
    // Segments behind the window stay in the list but lose their media, so hasMedia() and
    // firstUsableMedia() pass over them.
    if (p >= e) {
      seg->setMedia(nullptr);
      continue;
    }
    NVMedia* m = seg->getMedia();
    if (!m) {
      p += seg->getDuration();
      continue;
    }
    // The segment plays the essence from the media's origin plus its start
    // on: a start in front of the essence has nothing to play.
    const int64_t first = m->getOrigin() + seg->getStart();
    if (first < 0 && holdsEssence(*m)) {
      const int64_t origin = m->getOrigin(), start = seg->getStart();
      std::string why =
          "A file package track's origin " + std::to_string(origin) + " lies before its essence";
      // With a start of 0 or more, only a negative origin can lead here. Origin 5 and start -8
      // give -3, and the message then names both numbers.
      if (start < 0) {
        why = "A material package clip starts at StartPosition " + std::to_string(start) +
              ", before its file package track's origin";
        if (origin > 0) why += " and the " + std::to_string(origin) + " edit units in front of it";
      }
      throw ZW::ZWError("NV_T_cT", why);
    }
    // The segment plays the media from its start on: the media must hold
    // that much in front of what remains of the window.
    m->clampDuration(seg->getStart() + (e - p), company);
    if (!m->isUsable()) {
      p += seg->getDuration();
      continue;
    }
    const int64_t t = m->getDuration();
    // Media of 50 units and a start of 10 leave 40, so a duration of 60 becomes 40. A duration of
    // 0 passes this line and gets the same 40 from the next.
    if (t < seg->getStart() + seg->getDuration()) seg->setDuration(t - seg->getStart());
    if (seg->getDuration() <= 0) seg->setDuration(t - seg->getStart());
    if (p < s) throw ZW::ZWError("NV_T_cT", "Wrong MediaStart");
    // In a window of 0 to 100, a second segment of 60 that begins at 60 is cut to 40.
    if (p + seg->getDuration() > e) seg->setDuration(e - p);
    if (p == s) result = first;
    p += seg->getDuration();
  }
  return result;
}

MMTrack::MMTrack(const MXF::MXTrack& t) : NVTrack(0, 0) {
  MXF::wrapAlways("M_NV_Cst", [&] {
    const MXF::MXKey16* dd = t.getDataDefinition();
    if (t.hasName()) {
      if (auto* s = dynamic_cast<MXF::MXString*>(t.getName())) name = s->getText();
    }
    // These early returns leave edit rate 0 and no segments, so isValid() is false, though the
    // name is already set.
    if (!dd) return;
    if (isPictureDataDefinition(dd)) {
      setKind(kKindPicture);
    } else if (isSoundDataDefinition(dd)) {
      setKind(kKindSound);
    } else if (dd->isEqualTo(MXF::Labels::kDataDataDef)) {
      setKind(kKindData);
    } else {
      return;
    }
    auto* rate = dynamic_cast<MXF::MXRatio*>(t.getEditRate());
    setEditRate(rate ? rate->getEditRate() : 0);
    for (size_t i = 0; i < t.getComponentCount(); ++i) {
      auto* dur = dynamic_cast<MXF::MXSimpleType*>(t.getComponentDuration(i));
      const int64_t duration = dur ? int64_t(dur->getLength()) : 0;
      if (t.getComponentKey(i).isEqualTo(MXF::Labels::kSourceClipKey)) {
        auto* start = dynamic_cast<MXF::MXSimpleType*>(t.getStartPosition(i));
        auto* package = dynamic_cast<MXF::MXKey*>(t.getSourcePackageID(i));
        auto* trackID = dynamic_cast<MXF::MXSimpleType*>(t.getSourceTrackID(i));
        addSegment(new NVSegment(start ? start->getPosition() : 0, duration,
                                 package ? *package : MXF::MXKey(MXF::kMXUMID),
                                 trackID ? int32_t(trackID->getUInt32()) : -1));
      } else {
        // Components other than source clips still get a segment, as their duration positions the
        // clips behind them.
        addSegment(new NVSegment(duration));
      }
    }
  });
}

}  // namespace MXImport
