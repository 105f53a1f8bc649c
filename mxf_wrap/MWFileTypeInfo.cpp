#include "mxf_wrap/MWFileTypeInfo.h"

#include <algorithm>
#include <array>

#include "mxf_writer/MXSoundSamples.h"

namespace MXWrap {

using namespace MXF;

namespace {

constexpr uint32_t fourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}

// The edit rates a picture coding row is made for. The 625-line and 50 Hz
// rows and the 525-line and 59.94 Hz rows differ in frame size; AVC-Intra rows
// come in pairs of the 50 Hz family (25 and 50 frames a second) and the 59.94
// Hz family (23.98, 29.97, 59.94), progressive rows at each rate of their
// family, interlaced rows at their frame rate.
std::vector<uint32_t> editRatesOfRow(uint32_t row) {
  const std::vector<uint32_t> p50 = {kRate25, kRate50}, p60 = {kRate23_98, kRate29_97, kRate59_94};
  if (row <= 11 || row == 16 || row == 17) return {row % 2 == 0 ? kRate25 : kRate29_97};
  switch (row) {
    case 12: return {kRate50};
    case 13: return {kRate59_94};
    case 14: return {kRate25};
    case 15: return {kRate29_97};
    case 21:
    case 27:
    case 33: return p50;  // 720p
    case 22:
    case 28:
    case 34: return p60;
    case 23:
    case 29:
    case 35: return {kRate25};  // 1080i
    case 24:
    case 30:
    case 36: return {kRate29_97};
    case 25:
    case 31:
    case 37: return {kRate25};  // 1080p
    case 26:
    case 32:
    case 38: return {kRate23_98, kRate29_97};
    default: return {};
  }
}

// The edit rate an uncompressed container label names. The label's last two
// bytes give the line structure (1 standard definition, 2 1080 lines, 3 720
// lines) and then the picture rate and scanning, so every such file type is
// made for one rate and a file at any other would contradict its own label.
// 0: a label of none of these.
uint32_t rateOfUncompressedLabel(const std::string& label) {
  struct LabelRate {
    uint8_t lines, code;
    uint32_t rate;
  };
  static constexpr LabelRate kRates[] = {
      {0x01, 0x05, kRate25},    {0x01, 0x01, kRate29_97},  // 625 and 525 lines
      {0x03, 0x01, kRate23_98}, {0x03, 0x05, kRate24},    {0x03, 0x09, kRate25},    {0x03, 0x11, kRate29_97},
      {0x03, 0x15, kRate30},    {0x03, 0x19, kRate50},    {0x03, 0x21, kRate59_94}, {0x03, 0x25, kRate60},
      {0x02, 0x29, kRate25},    {0x02, 0x39, kRate29_97}, {0x02, 0x49, kRate30},  // 1080i
      {0x02, 0x01, kRate23_98}, {0x02, 0x11, kRate24},    {0x02, 0x21, kRate25},    {0x02, 0x31, kRate29_97},
      {0x02, 0x41, kRate30},    {0x02, 0x51, kRate50},    {0x02, 0x59, kRate59_94}, {0x02, 0x61, kRate60}};
  std::array<uint8_t, 16> bytes{};
  if (!parseDottedLabel(label, bytes)) return 0;
  for (const LabelRate& r : kRates)
    if (bytes[14] == r.lines && bytes[15] == r.code) return r.rate;
  return 0;
}

std::string familyOfRow(uint32_t row) {
  static const char* const kD10[] = {"D-10 50 Mb/s", "D-10 40 Mb/s", "D-10 30 Mb/s"};
  if (row < 6) return kD10[row / 2];
  if (row < 8) return "DV";
  if (row < 10) return "DVCPRO";
  if (row < 12) return "DVCPRO 50";
  if (row < 16) return "DVCPRO HD";
  if (row < 21) return "uncompressed 2vuy";
  if (row < 27) return "AVC-Intra 50";
  if (row < 33) return "AVC-Intra 100";
  if (row < 39) return "AVC-Intra 200";
  if (row < 56) return "MPEG-2 long GOP";
  if (row < 102) return "JPEG 2000";
  if (row < 110) return "Corlen";
  return "";
}

std::string essenceKindOfRow(uint32_t row) {
  if (row < 6) return "mpeg2";   // D-10 I frames
  if (row < 16) return "dif";    // DV, DVCPRO, DVCPRO 50, DVCPRO HD
  if (row < 21) return "2vuy";   // uncompressed 8-bit 4:2:2
  if (row < 39) return "avci";   // AVC-Intra
  if (row < 56) return "mpeg2";  // long GOP
  if (row >= 102 && row < 110) return "corlen";
  return "";
}

// The system of a DIF row: DSF, the application ID of the track (APT) and
// the source pack's signal type (25 Mb/s 0x00, 50 Mb/s 0x04, 1080 lines
// 0x14, 720 lines 0x18).
bool difSystemOfRow(uint32_t row, MWRowDIFSystem* out) {
  if (row < 6 || row > 15) return false;
  const bool fifty = row % 2 == 0;
  const uint32_t apt = row < 8 ? 0 : 1;
  const uint32_t stype = row < 10 ? 0x00 : row < 12 ? 0x04 : row < 14 ? 0x18 : 0x14;
  *out = {fifty, apt, stype};
  return true;
}

// The Corlen profile of a Corlen row's picture coding label: its 15th byte
// counts the 4:2:2 profiles in rising quality.
uint32_t corlenProfileOfLabel(const std::string& label) {
  std::array<uint8_t, 16> bytes{};
  if (!parseDottedLabel(label, bytes)) return 0;
  switch (bytes[14]) {
    case 0x01: return fourCC("crco");
    case 0x02: return fourCC("crcs");
    case 0x03: return fourCC("crcn");
    case 0x04: return fourCC("crch");
    default: return 0;
  }
}

const char* corlenProfileName(uint32_t codecType) {
  if (codecType == fourCC("crco")) return "Corlen 422 Kesto";
  if (codecType == fourCC("crcs")) return "Corlen 422 Varo";
  if (codecType == fourCC("crcn")) return "Corlen 422";
  if (codecType == fourCC("crch")) return "Corlen 422 Meldo";
  return "Corlen";
}

}  // namespace

uint32_t MWFileTypeInfo::storedLines() const {
  return coding ? coding->storedHeight * (coding->frameLayout == 1 ? 2 : 1) : 0;
}

uint32_t MWFileTypeInfo::displayLines() const {
  return coding ? coding->displayHeight * (coding->frameLayout == 1 ? 2 : 1) : 0;
}

std::string MWFileTypeInfo::sampling() const {
  if (!coding) return "";
  const uint32_t h = coding->horizontalSubsampling, v = coding->verticalSubsampling;
  if (h == 1 && v == 1) return "4:4:4";
  if (h == 2 && v == 1) return "4:2:2";
  if (h == 2 && v == 2) return "4:2:0";
  if (h == 4 && v == 1) return "4:1:1";
  return std::to_string(h) + "x" + std::to_string(v) + " subsampling";
}

std::string MWFileTypeInfo::pattern() const {
  if (wrappingKind == kWrappingNone) return "";
  return wrappingKind == kWrappingOPAtomClip ? "OP-Atom" : "OP1a";
}

uint32_t MWFileTypeInfo::soleEditRate() const { return editRates.size() == 1 ? editRates[0] : 0; }

bool MWFileTypeInfo::allowsRate(uint32_t editRate) const {
  return editRates.empty() || std::find(editRates.begin(), editRates.end(), editRate) != editRates.end();
}

bool MWFileTypeInfo::takesParts() const {
  return row && (row->flags & kFlagAS11Schemes) && wrappingKind != kWrappingD10;
}

MWFileTypeInfo describeFileType(const MXWriterTables& tables, uint32_t fileType) {
  MWFileTypeInfo info;
  info.fileType = fileType;
  info.row = tables.fileTypes.find(fileType);
  if (!info.row) return info;
  info.codingRow = info.row->pictureCodingRow;
  info.coding = tables.pictureCodings.find(info.codingRow);
  info.wrappingKind = MXFileTypeTable::wrappingKind(fileType);
  info.essenceKind = essenceKindOfRow(info.codingRow);
  info.family = familyOfRow(info.codingRow);
  info.editRates = editRatesOfRow(info.codingRow);
  // The uncompressed rows serve several rates alike; the label tells them apart.
  if (info.essenceKind == "2vuy")
    if (const uint32_t rate = rateOfUncompressedLabel(info.row->containerLabel)) info.editRates = {rate};
  info.hasDIFSystem = difSystemOfRow(info.codingRow, &info.difSystem);
  if (info.essenceKind == "corlen") {
    info.corlenCodecType = corlenProfileOfLabel(info.row->pictureCodingLabel);
    info.family = corlenProfileName(info.corlenCodecType);
  }
  return info;
}

std::string joinedList(const std::vector<std::string>& items, const std::string& separator,
                       const std::string& lastSeparator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? lastSeparator : separator;
    text += items[i];
  }
  return text;
}

std::string editRateText(uint32_t editRate) {
  return std::to_string(editRateNumerator(editRate)) + "/" + std::to_string(editRateDenominator(editRate));
}

std::string editRatesText(const std::vector<uint32_t>& editRates, const std::string& separator) {
  return editRatesText(editRates, separator, separator);
}

std::string editRatesText(const std::vector<uint32_t>& editRates, const std::string& separator,
                          const std::string& lastSeparator) {
  std::vector<std::string> texts;
  for (uint32_t rate : editRates) texts.push_back(editRateText(rate));
  return joinedList(texts, separator, lastSeparator);
}

}  // namespace MXWrap
