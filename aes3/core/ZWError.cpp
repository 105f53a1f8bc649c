/*
 * Builds, copies and prints chains of error records in which each record owns a private copy of
 * its cause, so it can outlive the error it was made from. Wrapping an error carries its number up
 * to the new record, and the printer and text forms run from the outermost record down to the root
 * cause.
 */
#include "aes3/core/ZWError.h"

#include <utility>

ZWError::ZWError(std::string location) : location_(std::move(location)) {}

ZWError::ZWError(std::string location, std::string message)
    : location_(std::move(location)), message_(std::move(message)) {}

ZWError::ZWError(std::string location, std::string message, int16_t error)
    : location_(std::move(location)), message_(std::move(message)), error_(error) {}

ZWError::ZWError(const ZWError& cause, std::string location)
    : location_(std::move(location)), error_(cause.error_), cause_(std::make_unique<ZWError>(cause)) {}

ZWError::ZWError(const ZWError& cause, std::string location, std::string message)
    : location_(std::move(location)),
      message_(std::move(message)),
      error_(cause.error_),
      cause_(std::make_unique<ZWError>(cause)) {}

// Copies the whole chain, recursing once for each cause.
ZWError::ZWError(const ZWError& other)
    : location_(other.location_),
      message_(other.message_),
      error_(other.error_),
      cause_(other.cause_ ? std::make_unique<ZWError>(*other.cause_) : nullptr) {}

ZWError& ZWError::operator=(const ZWError& other) {
  if (this != &other) {
    // The copy is finished before this record changes, so assigning from a record's own cause
    // works even though the move frees the old chain.
    ZWError copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// A message that is present but empty still counts as content.
bool ZWError::hasContent() const {
  return !location_.empty() || message_.has_value() || error_ != 0 || (cause_ && cause_->hasContent());
}

int16_t ZWError::firstError(int16_t fallback) const {
  for (const ZWError* e = this; e != nullptr; e = e->cause())
    if (e->hasContent() && e->error_ != 0) return e->error_;
  return fallback;
}

void ZWError::print(FILE* out) const {
  for (const ZWError* e = this; e != nullptr; e = e->cause()) {
    if (!e->hasContent()) {
      std::fputs("** ZWError: No Error\n", out);
      // Stopping here loses nothing, because a record without content cannot have a cause with
      // content.
      return;
    }
    const char* message = e->message_ ? e->message_->c_str() : "";
    if (e->error_ != 0) {
      std::fprintf(out, "*Error* %s: %s, Error: %d\n", e->location_.c_str(), message, int(e->error_));
    } else if (e->message_) {
      std::fprintf(out, "*Error* %s: %s\n", e->location_.c_str(), message);
    } else {
      std::fprintf(out, "*Error* %s:\n", e->location_.c_str());
    }
  }
}

std::string ZWError::reportText() const {
  if (!hasContent()) return "No Error";
  const std::string message = message_.value_or("");
  std::string text;
  if (error_ != 0) {
    // Numbered records end in a line feed, the others in a carriage return. Location Read without
    // a message and number -50 gives "Read:  -50", with two spaces.
    text = location_ + ": " + message + " " + std::to_string(error_) + "\n";
  } else if (message_) {
    text = location_ + ": " + message + "\r";
  } else {
    text = location_ + "\r";
  }
  return cause_ ? text + cause_->reportText() : text;
}

std::string ZWError::shortText() const {
  if (!hasContent()) return "No Error";
  const std::string message = message_.value_or("");
  std::string text;
  if (error_ != 0) {
    text = message + " " + std::to_string(error_) + "\r";
  } else if (message_) {
    text = message + "\r";
  }
  return cause_ ? text + cause_->shortText() : text;
}

std::string ZWError::chainText() const {
  if (!hasContent()) return "No Error";
  // Numbers are left out. Location Open without a message, caused by Read with message short,
  // gives "Open->Read: short".
  const std::string text = message_ ? location_ + ": " + *message_ : location_ + "->";
  return cause_ ? text + cause_->chainText() : text;
}
