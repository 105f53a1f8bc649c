// Helpers shared by the MXF tests: bytes from text, bytes an object writes,
// printed errors and captured warnings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "mxf/core/MXDiagnostics.h"
#include "mxf/core/MXObject.h"
#include "mxf/core/ZWError.h"
#include "mxf/core/ZWFileStream.h"

namespace MXF {
namespace TestBytes {

using Bytes = std::vector<uint8_t>;

inline Bytes written(const MXObject& object) {
  JW::ZWMemoryStream stream;
  object.write(stream);
  return stream.bytes();
}

// Bytes from dotted or spaced hexadecimal text ("06.0e.2b" or "83 00 01 00").
inline Bytes hex(const std::string& text) {
  Bytes out;
  int digits = 0;
  uint8_t value = 0;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    value = uint8_t(value << 4 | v);
    if (++digits == 2) {
      out.push_back(value);
      digits = 0;
      value = 0;
    }
  }
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> runs) {
  Bytes out;
  for (const Bytes& p : runs) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string readAll(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return out;
}

// The lines `print` writes for an error chain.
inline std::string printed(const ZW::ZWError& error) {
  FILE* file = std::tmpfile();
  error.print(file);
  std::string text = readAll(file);
  std::fclose(file);
  return text;
}

// Collects the library's warnings for the lifetime of the object.
class CapturedWarnings {
 public:
  CapturedWarnings() : file(std::tmpfile()) { setWarningStream(file); }
  ~CapturedWarnings() {
    setWarningStream(nullptr);
    std::fclose(file);
  }
  CapturedWarnings(const CapturedWarnings&) = delete;
  CapturedWarnings& operator=(const CapturedWarnings&) = delete;
  std::string text() { return readAll(file); }

 private:
  FILE* file;
};

}  // namespace TestBytes
}  // namespace MXF
