// Text services of the application object framework.
#include "platform/groundel/GDText.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/basefold/Basefold.h"

bool GDLike(std::string_view text, std::string_view pattern) {
  // Greedy match with one backtrack point: the last * seen.
  size_t t = 0, p = 0;
  size_t starAt = std::string_view::npos, resumeAt = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool GDValueLike(const GDValue& text, const GDValue& pattern) {
  return text.isString() && pattern.isString() && GDLike(text.string(), pattern.string());
}

GDArray GDArrayFilteredLike(const GDArray& list, std::string_view key, const GDValue& pattern) {
  GDArray out;
  for (const GDValue& entry : list)
    if (GDValueLike(entry[key], pattern)) out.push_back(entry);
  return out;
}

int64_t GDScanInteger64(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate as a negative number so that the most negative value fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value < (kMin + digit) / 10) {
      saturated = true;
      value = kMin;
    } else if (!saturated) {
      value = value * 10 - digit;
    }
  }
  if (negative) return value;
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

int32_t GDScanInteger32(std::string_view text) {
  const int64_t v = GDScanInteger64(text);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

std::string GDLocalDateText(std::time_t when, std::string_view pattern) {
  std::tm local{};
  localtime_r(&when, &local);
  std::string out;
  auto two = [&](int v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    out += buffer;
  };
  for (size_t i = 0; i < pattern.size();) {
    const std::string_view rest = pattern.substr(i);
    if (rest.substr(0, 4) == "yyyy") {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%04d", local.tm_year + 1900);
      out += buffer;
      i += 4;
    } else if (rest.substr(0, 2) == "MM") {
      two(local.tm_mon + 1), i += 2;
    } else if (rest.substr(0, 2) == "dd") {
      two(local.tm_mday), i += 2;
    } else if (rest.substr(0, 2) == "HH") {
      two(local.tm_hour), i += 2;
    } else if (rest.substr(0, 2) == "mm") {
      two(local.tm_min), i += 2;
    } else if (rest.substr(0, 2) == "ss") {
      two(local.tm_sec), i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

namespace {

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsLocalHost(std::string_view host) {
  if (host.empty() || SameTextIgnoringCase(host, "localhost")) return true;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return false;
  return SameTextIgnoringCase(host, name);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// "scheme:" at the start of text (letters, then letters, digits, + - .); its
// length including the colon, or 0.
size_t SchemeLength(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i + 1;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

std::optional<std::string> GDFileURLPath(std::string_view url) {
  const size_t scheme = SchemeLength(url);
  if (scheme == 0) return std::string(url);
  if (!SameTextIgnoringCase(url.substr(0, scheme), "file:")) return std::nullopt;
  std::string_view rest = url.substr(scheme);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?#");
    if (!IsLocalHost(rest.substr(0, end == std::string_view::npos ? rest.size() : end))) return std::nullopt;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  return PercentDecoded(rest);
}

void GDLog(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::string GDBundleLocalizedString(const std::string& bundlePath, const std::string& key,
                                    const std::string& value, const std::string& tableName) {
  const std::string& fallback = value.empty() ? key : value;
  BFStringRef path = BFStringCreateWithCString(nullptr, bundlePath.c_str());
  BFURLRef url = path ? BFURLCreateWithFileSystemPath(nullptr, path, true) : nullptr;
  BFBundleRef bundle = url ? BFBundleCreate(nullptr, url) : nullptr;
  BFRelease(url);
  BFRelease(path);
  if (!bundle) return fallback;
  BFStringRef keyText = BFStringCreateWithCString(nullptr, key.c_str());
  BFStringRef valueText = BFStringCreateWithCString(nullptr, fallback.c_str());
  BFStringRef table = BFStringCreateWithCString(nullptr, tableName.c_str());
  BFStringRef found = BFBundleCopyLocalizedString(bundle, keyText, valueText, table);
  std::string text = found ? BFStringGetCStringPtr(found) : fallback;
  BFRelease(found);
  BFRelease(table);
  BFRelease(valueText);
  BFRelease(keyText);
  BFRelease(bundle);
  return text;
}

std::string GDHomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}
