// The settings adapted to a job's source.
#include "export_transcoder/settings/KXAutoSettings.h"

#include <cstdint>

#include "platform/groundel/GDText.h"
#include "platform/groundel/GDXML.h"

namespace {

// Adapts stored settings to a source by narrowing the mapping's codec entries in steps: to the
// compressions and bit rates of the stored file type, then to the source's frame rate, then to its
// picture format. The first entry left gives the new file type. Any step that leaves no entry, or
// a source value of the wrong kind, ends the work with no result. The apertures are packed as
// width * 65536 + height, so 0x40003 is 4:3.
constexpr int32_t kAperture4x3 = 0x40003;
constexpr int32_t kAperture16x9 = 0x100009;
constexpr int32_t kAperture1x1 = 0x10001;

// Numerator and denominator must each stay below 65536 to keep to their halves: 25/1 gives
// 1638401. The sum is 64-bit because 60000/1001 gives 3932161001, beyond a signed 32-bit integer.
int64_t PackedRate(int64_t numerator, int64_t denominator) { return numerator * 65536 + denominator; }

// The entries whose text under key matches the text under the same key of
// any of the references.
GDArray EntriesLikeAny(const GDArray& entries, const char* key, const GDArray& references) {
  GDArray out;
  for (const GDValue& entry : entries) {
    for (const GDValue& reference : references) {
      if (GDValueLike(entry[key], reference[key])) {
        out.push_back(entry);
        // Stopping at the first match keeps an entry from being added once per matching reference.
        break;
      }
    }
  }
  return out;
}

}  // namespace

GDArray KXMappingCodecs(const std::string& bundlePath) {
  if (bundlePath.empty()) return {};
  const GDValue mapping = GDPropertyListReadFile(bundlePath + "/Resources/KXMapping.plist");
  return mapping["NVCodecs"].array();
}

std::optional<KJSettings> KXAdaptSettings(const KJSettings& stored, const GDArray& codecs,
                                          const GDDictionary& source) {
  const GDValue sourceValue(source);
  const GDArray a = GDArrayFilteredLike(codecs, "NVFileType", stored.videoFileType);
  // The two filters are independent: an entry may match the compression of one reference and the
  // bit rate of another. An unknown stored file type leaves both lists empty and ends at the rate
  // filter below.
  const GDArray c = EntriesLikeAny(EntriesLikeAny(codecs, "NVCompression", a), "NVBitRate", a);

  KJSettings copy = stored;

  const GDValue& rate = sourceValue["frame-rate"];
  if (!rate.isNumber()) return std::nullopt;
  struct Rate {
    double value;
    int64_t packed;
    const char* text;
  };
  const Rate rates[] = {
      {24000.0 / 1001.0, PackedRate(24000, 1001), "23.98 fps"},
      {24.0, PackedRate(24, 1), "24 fps"},
      {25.0, PackedRate(25, 1), "25 fps"},
      {30000.0 / 1001.0, PackedRate(30000, 1001), "29.97 fps"},
      {30.0, PackedRate(30, 1), "30 fps"},
      {50.0, PackedRate(50, 1), "50 fps"},
      {60000.0 / 1001.0, PackedRate(60000, 1001), "59.94 fps"},
      {60.0, PackedRate(60, 1), "60 fps"},
  };
  const Rate* matched = nullptr;
  for (const Rate& r : rates) {
    // The comparison is exact, so the source must carry the same double quotient, 30000.0 /
    // 1001.0, and not a rounded 29.97.
    if (rate.doubleValue() == r.value) {
      matched = &r;
      break;
    }
  }
  if (!matched) return std::nullopt;
  copy.videoFrameRate = matched->packed;
  const GDArray d = GDArrayFilteredLike(c, "NVFrameRate", matched->text);
  if (d.empty()) return std::nullopt;

  const GDValue& heightValue = sourceValue["height"];
  if (!heightValue.isNumber()) return std::nullopt;
  const int64_t height = heightValue.integerValue();
  std::string format;
  if (height == 720) {
    format = "720p";
  } else if (height == 1080) {
    const GDValue& fieldOrder = sourceValue["field-order"];
    if (!fieldOrder.isNumber()) return std::nullopt;
    const int64_t order = fieldOrder.integerValue();
    // The source counts 1 as progressive, unlike the file-type table, where 0 is progressive.
    if (order == 1) {
      format = "1080p";
    } else if (order == 2 || order == 3) {
      format = "1080i";
    } else {
      return std::nullopt;
    }
  } else if (height > 719) {
    return std::nullopt;
  } else {
    format = "SD";
    // For 720 x 480, 4:3 gives 720 / 640 = 1.125; for 720 x 576 it gives 720 / 768 = 0.9375. Other
    // SD heights keep the stored aperture.
    const double pixelAspect = sourceValue["pixel-aspect"].doubleValue(0.0);
    if (height == 480 || height == 486) {
      copy.videoAperture = pixelAspect == 1.125     ? kAperture4x3
                           : pixelAspect == 0.84375 ? kAperture16x9
                                                    : kAperture1x1;
    } else if (height == 576) {
      copy.videoAperture = pixelAspect == 0.9375     ? kAperture4x3
                           : pixelAspect == 0.703125 ? kAperture16x9
                                                     : kAperture1x1;
    }
  }
  const GDArray e = GDArrayFilteredLike(d, "NVFormat", format);
  if (e.empty()) return std::nullopt;
  copy.videoFileType = e.front()["NVFileType"].string();
  return copy;
}
