// A reader track: one picture, sound or data track of the material package,
// with its edit rate, name and ordered segments, each segment a component of
// the track's sequence and, once attached, the media whose essence it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxf/core/MXKey.h"
#include "mxf/core/MXSets.h"

namespace MXImport {

class NVMedia;

class NVSegment {
 public:
  explicit NVSegment(int64_t duration);
  NVSegment(int64_t start, int64_t duration, const MXF::MXKey& sourcePackage, int32_t sourceTrackID);

  int64_t getStart() const { return start; }
  int64_t getDuration() const { return duration; }
  void setDuration(int64_t d) { duration = d; }
  NVMedia* getMedia() const { return media; }
  void setMedia(NVMedia* m) { media = m; }
  MXF::MXKey getSourcePackageID() const { return sourcePackage; }
  int32_t getSourceTrackID() const { return sourceTrackID; }

 private:
  int64_t start = 0;
  int64_t duration = 0;
  NVMedia* media = nullptr;
  MXF::MXKey sourcePackage;
  int32_t sourceTrackID = -1;
};

class NVTrack {
 public:
  NVTrack(uint32_t kind, uint32_t editRate);
  NVTrack(const NVTrack& other);
  NVTrack& operator=(const NVTrack&) = delete;
  virtual ~NVTrack();

  uint32_t getKind() const { return kind; }
  void setKind(uint32_t k) { kind = k; }
  uint32_t getEditRate() const { return editRate; }
  void setEditRate(uint32_t rate) { editRate = rate; }
  void addSegment(NVSegment* segment) { segments.emplace_back(segment); }
  int32_t getSegmentCount() const { return int32_t(segments.size()); }
  NVSegment* getSegment(int32_t index) const { return segments[size_t(index)].get(); }
  bool isValid() const { return editRate != 0 && !segments.empty(); }
  bool hasMedia() const;
  NVMedia* firstUsableMedia() const;
  // Cuts the segments to the window; gives the essence position (origin and
  // clip start) of the media that starts exactly at the window start, or 0.
  // Fails for a segment whose media would play from in front of its essence.
  int64_t cutToRange(int64_t windowStart, int64_t windowLength, const std::string& companyName);

 private:
  uint32_t kind = 0;
  uint32_t editRate = 0;
  std::vector<std::unique_ptr<NVSegment>> segments;
};

class MMTrack : public NVTrack {
 public:
  explicit MMTrack(const MXF::MXTrack& track);  // throws at "M_NV_Cst"
  const std::string& getName() const { return name; }

 private:
  std::string name;
};

}  // namespace MXImport
