// A chained error record: where it happened, what happened, an error number
// and the error that caused it, with a printer and three text forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class ZWError {
 public:
  ZWError() = default;
  explicit ZWError(std::string location);
  ZWError(std::string location, std::string message);
  ZWError(std::string location, std::string message, int16_t error);
  // A record for cause, seen from location: it takes the cause's error number.
  ZWError(const ZWError& cause, std::string location);
  ZWError(const ZWError& cause, std::string location, std::string message);
  ZWError(const ZWError& other);
  ZWError& operator=(const ZWError& other);
  ZWError(ZWError&&) noexcept = default;
  ZWError& operator=(ZWError&&) noexcept = default;
  ~ZWError() = default;

  const std::string& location() const { return location_; }
  const std::optional<std::string>& message() const { return message_; }
  int16_t error() const { return error_; }
  const ZWError* cause() const { return cause_.get(); }
  void setMessage(std::string message) { message_ = std::move(message); }

  // A location, a message, a nonzero number, or a cause that has one.
  bool hasContent() const;
  // The number of the first record of the chain with content and a nonzero
  // number; otherwise fallback.
  int16_t firstError(int16_t fallback) const;
  // One "*Error*" line a record, to out (standard error by default).
  void print(FILE* out = stderr) const;

  std::string reportText() const;
  std::string shortText() const;
  std::string chainText() const;

 private:
  std::string location_;
  std::optional<std::string> message_;
  int16_t error_ = 0;
  std::unique_ptr<ZWError> cause_;
};
