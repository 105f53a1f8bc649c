// The exception of the MXF code: a location code, an optional message, an
// optional platform error number and the error it wraps (deep-copied chain).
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
  // First non-zero error number of the chain, outermost first; 0 when an
  // error of the chain is not set; `fallback` when the chain has none.
  int16_t getErrorNumber(int16_t fallback) const;

  // Writes the chain, outermost first, one line per error.
  void print() const;
  void print(FILE* out) const;

 private:
  std::string where_;
  std::unique_ptr<std::string> message_;
  int16_t error_ = 0;
  std::unique_ptr<ZWError> cause_;
};

}  // namespace ZW
