// The start timecode formatter: the final check of an entry and the
// correction of the text while it is typed.
#include "export_transcoder/timecode_formatter/QVTimecodeFormatter.h"

#include <cctype>

namespace {

// Fields start at 0, 3, 6 and 9, with separators at 2, 5 and 8.
constexpr size_t kTimecodeLength = 11;  // hh:mm:ss:ff
const std::string kAuto = "Auto";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The casts matter: std::tolower is undefined for negative char values, which non-ASCII text can
// contain.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<QVTimecodeFormatter>
QVTimecodeFormatter::timecodeFormatterWithRoundedTimecode_dropFrame_enableAuto(uint32_t roundedTimecode,
                                                                               bool dropFrame,
                                                                               bool enableAuto) {
  return std::make_unique<QVTimecodeFormatter>(roundedTimecode, dropFrame, enableAuto);
}

// Only the low 16 bits of the rate are kept. If they are 0, no frame number is below the rate and
// every timecode is refused.
QVTimecodeFormatter::QVTimecodeFormatter(uint32_t roundedTimecode, bool dropFrame, bool enableAuto)
    : roundedTimecode_(uint16_t(roundedTimecode & 0xFFFF)), dropFrame_(dropFrame), enableAuto_(enableAuto) {}

std::optional<std::string> QVTimecodeFormatter::textForObjectValue(const GDValue& value) const {
  if (!value.isString()) return std::nullopt;
  return value.string();
}

// Both output pointers may be null. On refusal the value is left untouched.
bool QVTimecodeFormatter::getObjectValue_forText_errorDescription(GDValue* value, const std::string& text,
                                                                  std::string* error) const {
  if (enableAuto_ && equalIgnoringCase(text, kAuto)) {
    if (value) *value = GDValue(kAuto);
    return true;
  }
  // Each field is exactly two decimal digits: no sign and no white space, so
  // "-1:00:00:00" or " 1:00:00:00" are refused.
  auto field = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  // The length is checked first, because the digit tests and field() read fixed positions. At rate
  // 25, "10:00:00:24" passes and "10:00:00:25" does not.
  bool valid = text.size() == kTimecodeLength;
  for (size_t at = 0; valid && at < kTimecodeLength; at += 3)
    valid = isDigit(text[at]) && isDigit(text[at + 1]);
  valid = valid && field(0) <= 23 && text[2] == ':' && field(3) < 60 && text[5] == ':' && field(6) < 60 &&
          text[8] == (dropFrame_ ? ';' : ':') && field(9) < roundedTimecode_;
  if (!valid) {
    if (error) *error = FWLocalizedString("Couldn't convert to timecode");
    return false;
  }
  if (value) *value = GDValue(text);
  return true;
}

// Returns true when the typed text can stay; otherwise false, with the corrected text in newText.
bool QVTimecodeFormatter::isPartialTextValid_newEditingText_errorDescription(const std::string& partial,
                                                                             std::string* newText,
                                                                             std::string*) const {
  auto propose = [&](std::string corrected) {
    if (corrected == partial) return true;
    if (newText) *newText = std::move(corrected);
    return false;
  };
  if (enableAuto_) {
    // Compares only the shared length: "au" becomes "Au", and "autox" is cut to "Auto". Empty text
    // matches too and stays empty.
    const size_t n = std::min(partial.size(), kAuto.size());
    if (equalIgnoringCase(partial.substr(0, n), kAuto.substr(0, n))) return propose(kAuto.substr(0, n));
  }
  std::string r;
  for (char c : partial) {
    const size_t at = r.size();
    // A separator is added only once something follows it: "12" stays as it is, "123" becomes
    // "12:3". Either typed separator turns into the right one.
    if (at == 2 || at == 5 || at == 8) {
      const char separator = at == 8 && dropFrame_ ? ';' : ':';
      if (c == ':' || c == ';') {
        r += separator;
        continue;
      }
      if (!isDigit(c)) continue;
      r += separator;
    } else if (!isDigit(c)) {
      continue;
    }
    // The first digit of a field must fit as its tens digit; otherwise it
    // becomes the units digit after a 0.
    const int d = c - '0';
    const size_t fieldStart = r.size();
    // Only tens digits are judged: "7" becomes "07", and at rate 25 a frame digit 3 becomes "03".
    // Hours such as 29 pass here and are refused by the final check.
    const bool tensAllowed = fieldStart == 0   ? d < 3
                             : fieldStart == 3 ? d < 6
                             : fieldStart == 6 ? d < 6
                             : fieldStart == 9 ? 10 * d < roundedTimecode_
                                               : true;
    if (!tensAllowed) r += '0';
    r += c;
    // Drops whatever was typed beyond a full timecode.
    if (r.size() >= kTimecodeLength) break;
  }
  return propose(std::move(r));
}
