// The exception of the MXF code: a location code, an optional message, an
// optional platform error number, the error it wraps (deep-copied chain), and
// optionally the byte offset in the file where the fault lies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace ZW {

class ZWError {
 public:
  ZWError();
  ZWError(const std::string& where, const std::string& message);
  ZWError(const std::string& where, const char* message);
  ZWError(const std::string& where, const std::string& message, int16_t error);
  ZWError(const std::string& where, const char* message, int16_t error);
  // Wraps a caught error under this location; the error number is the cause's.
  ZWError(const ZWError& cause, const std::string& where);
  ZWError(const ZWError& cause, const std::string& where, const std::string& message);
  ZWError(const ZWError& other);
  ZWError& operator=(const ZWError& other);
  ~ZWError();

  std::string getWhere() const { return where_; }
  const std::string* getMessage() const { return message_.get(); }
  int16_t getError() const { return error_; }
  const ZWError* getCause() const { return cause_.get(); }

  bool isSet() const;
  // The chain as text: location, ": " and message (or "->" without one),
  // then the cause's text.
  std::string toString() const;
  // What a user can act on, without the location codes: the innermost
  // message of the chain; without one, the system's text for the chain's
  // error number; without that, "the MXF writer failed (<innermost
  // location>)".
  std::string reason() const;
  // First non-zero error number of the chain, outermost first; 0 when an
  // error of the chain is not set; `fallback` when the chain has none.
  int16_t getErrorNumber(int16_t fallback) const;

  // The byte offset where the fault lies: set on this error, or passed on
  // from the innermost error of the chain that carries one.
  ZWError& atOffset(uint64_t offset) {
    offset_ = offset;
    hasOffset_ = true;
    return *this;
  }
  bool hasOffset() const;
  uint64_t getOffset() const;

  // Writes the chain, outermost first, one line per error.
  void print() const;
  void print(FILE* out) const;
  // Writes "at byte offset 0x" and the chain's offset in hexadecimal and a
  // line feed; nothing when the chain carries no offset.
  void printOffset(FILE* out) const;

 private:
  std::string where_;
  std::unique_ptr<std::string> message_;
  int16_t error_ = 0;
  std::unique_ptr<ZWError> cause_;
  uint64_t offset_ = 0;
  bool hasOffset_ = false;
};

}  // namespace ZW
