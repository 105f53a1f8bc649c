// File-type rows as mediahost export reads them, and the settings it gives
// the transcoder plug-in.
#include "tools/mediahost/MediaExportSettings.h"

#include <cctype>
#include <cstdio>

#include "mxf_writer/MXSoundSamples.h"

namespace {

// The array reference takes only literals of four characters plus the terminator, so a code of
// another length does not compile. The first character lands in the top byte: "2vuy" becomes
// 0x32767579.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kAperture4x3 = MXF::packEditRate(4, 3);
constexpr uint32_t kAperture16x9 = MXF::packEditRate(16, 9);

}  // namespace

std::optional<uint32_t> MediaExportRowRate(const KXFileTypeRow& row) {
  // The last "_<digits><i|p>" part of the name.
  const std::string& name = row.name;
  // Each part that matches the table overwrites this, so the last one wins; a later part that
  // matches nothing leaves it as it was.
  std::optional<uint32_t> rate;
  size_t start = 0;
  // After the last part, start becomes name.size() + 1, which ends the loop.
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.size() < 3 || (part.back() != 'i' && part.back() != 'p')) continue;
    bool digits = true;
    for (size_t i = 0; i + 1 < part.size(); ++i) digits = digits && std::isdigit(uint8_t(part[i]));
    if (!digits) continue;
    const int value = std::stoi(part.substr(0, part.size() - 1));
    const bool interlaced = part.back() == 'i';
    // Interlaced names give the field rate at 50, 59.94 and 60, the frame
    // rate at 25, 29.97 and 30.
    struct Known {
      int value;
      uint32_t progressive, interlaced;
    };
    // A 0 marks a rate with no interlaced form, so "24i" sets nothing. Numbers not listed, such as
    // the 1080 of "1080i", are passed over too.
    static const Known known[] = {
        {2398, MXF::kRate23_98, 0},
        {24, MXF::kRate24, 0},
        {25, MXF::kRate25, MXF::kRate25},
        {2997, MXF::kRate29_97, MXF::kRate29_97},
        {30, MXF::kRate30, MXF::kRate30},
        {50, MXF::kRate50, MXF::kRate25},
        {5994, MXF::kRate59_94, MXF::kRate29_97},
        {60, MXF::kRate60, MXF::kRate30},
    };
    for (const Known& k : known) {
      const uint32_t r = interlaced ? k.interlaced : k.progressive;
      if (k.value == value && r) rate = r;
    }
  }
  return rate;
}

std::string MediaExportRowFormat(const KXFileTypeRow& row) {
  // At 720 lines the row's field order is not consulted.
  if (row.hight == 720) return "720p";
  if (row.hight == 1080) return row.fieldOrder == 0 ? "1080p" : "1080i";
  return "SD";
}

std::string MediaExportRowField(const KXFileTypeRow& row) {
  return row.fieldOrder == 0 ? "progressive" : row.fieldOrder == 1 ? "tff" : "bff";
}

std::vector<uint32_t> MediaExportRowPixelFormats(const KXFileTypeRow& row) {
  if (KXIsAvcIntra(row)) return {FourCC("r4fl"), FourCC("2vuy"), FourCC("r408"), 32};
  return {row.sourceCodec};
}

// Takes the bytes from the top down, the reverse of FourCC. One unprintable byte turns the whole
// answer into the decimal number: 32 has zero upper bytes and gives "32" without quotes.
std::string MediaExportCodecText(uint32_t codec) {
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char(codec >> shift);
    if (c < 32 || c > 126) return std::to_string(codec);
    text += c;
  }
  return text + "'";
}

uint32_t MediaExportRowAperture(const KXFileTypeRow& row) {
  return row.hight >= 720 ? kAperture16x9 : kAperture4x3;
}

KJSettings MediaExportSettingsFor(const KXFileTypeRow& row, uint32_t rate, uint32_t channels, uint32_t bits,
                                  const std::string& timecodeStart, int32_t dropFrame) {
  KJSettings s;
  // Numerator above the low 16 bits, denominator in them: 30000/1001 gives 1966081001. The
  // numerator is widened first because 60000 * 65536 does not fit a signed 32-bit integer.
  s.videoFrameRate = int64_t(MXF::editRateNumerator(rate)) * 65536 + MXF::editRateDenominator(rate);
  s.videoFileType = row.name;
  s.videoFormat = MediaExportRowFormat(row);
  s.videoAperture = int32_t(MediaExportRowAperture(row));
  s.audioChannels = int32_t(channels);
  s.audioResolution = int32_t(bits);
  s.audioPacked = int64_t(1);
  s.timecodeStart = timecodeStart;
  s.timecodeDropFrame = dropFrame;
  return s;
}

// The field is expected in the words MediaExportRowField returns; any text other than
// "progressive" and "tff" counts as lower field first.
GDDictionary MediaExportSourceAttributes(uint32_t rate, int32_t width, int32_t height,
                                         const std::string& field, uint32_t aperture) {
  GDDictionary d;
  d["frame-rate"] = double(MXF::editRateNumerator(rate)) / double(MXF::editRateDenominator(rate));
  d["height"] = height;
  // The application's field order: 1 progressive, 2 upper field first, 3 lower field first.
  d["field-order"] = field == "progressive" ? 1 : field == "tff" ? 2 : 3;
  // Stored width over display width: the display is the aperture at the
  // picture's height (480 active lines for the 486-line 525 raster).
  const int32_t lines = height == 486 ? 480 : height;
  const double display =
      double(MXF::editRateNumerator(aperture)) * lines / MXF::editRateDenominator(aperture);
  // For 720x486 at 4:3 the display width is 4 * 480 / 3 = 640, so the result is 1.125; 1440x1080
  // at 16:9 gives 1440 / 1920 = 0.75.
  d["pixel-aspect"] = double(width) / display;
  return d;
}
