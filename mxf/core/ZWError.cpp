/*
 * Builds, copies and searches a linked chain of errors, in which each error owns the one it wraps
 * through cause_. The queries and print() walk that chain from the outermost error inwards.
 * Copying is recursive, so a wrapped or copied error shares no memory with its source and can
 * outlive it.
 */
#include "mxf/core/ZWError.h"

namespace ZW {

ZWError::ZWError() = default;

ZWError::ZWError(const std::string& where, const std::string& message)
    : where_(where), message_(std::make_unique<std::string>(message)) {}

// A null message is accepted and leaves message_ null, where building a std::string from it would
// be undefined.
ZWError::ZWError(const std::string& where, const char* message)
    : where_(where), message_(message ? std::make_unique<std::string>(message) : nullptr) {}

ZWError::ZWError(const std::string& where, const std::string& message, int16_t error)
    : where_(where), message_(std::make_unique<std::string>(message)), error_(error) {}

ZWError::ZWError(const std::string& where, const char* message, int16_t error)
    : where_(where), message_(message ? std::make_unique<std::string>(message) : nullptr), error_(error) {}

// Takes over the cause's number but not its offset; hasOffset() and getOffset() find that by
// walking down to the cause.
ZWError::ZWError(const ZWError& cause, const std::string& where)
    : where_(where), error_(cause.error_), cause_(std::make_unique<ZWError>(cause)) {}

ZWError::ZWError(const ZWError& cause, const std::string& where, const std::string& message)
    : where_(where),
      message_(std::make_unique<std::string>(message)),
      error_(cause.error_),
      cause_(std::make_unique<ZWError>(cause)) {}

ZWError::ZWError(const ZWError& other)
    : where_(other.where_),
      message_(other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr),
      error_(other.error_),
      cause_(other.cause_ ? std::make_unique<ZWError>(*other.cause_) : nullptr),
      offset_(other.offset_),
      hasOffset_(other.hasOffset_) {}

ZWError& ZWError::operator=(const ZWError& other) {
  if (this != &other) {
    // The full copy comes first, so an allocation failure leaves this error unchanged, and
    // assigning from an error inside its own chain works although cause_ is then replaced.
    ZWError copy(other);
    where_ = std::move(copy.where_);
    message_ = std::move(copy.message_);
    error_ = copy.error_;
    cause_ = std::move(copy.cause_);
    offset_ = copy.offset_;
    hasOffset_ = copy.hasOffset_;
  }
  return *this;
}

ZWError::~ZWError() = default;

bool ZWError::isSet() const {
  for (const ZWError* e = this; e; e = e->cause_.get()) {
    if (!e->where_.empty() || e->message_ || e->error_ != 0) return true;
  }
  return false;
}

int16_t ZWError::getErrorNumber(int16_t fallback) const {
  for (const ZWError* e = this; e; e = e->cause_.get()) {
    // isSet() looks at the rest of the chain too, so this stops only where nothing further in
    // carries a location, message or number. A default-constructed error therefore yields 0, not
    // the fallback.
    if (!e->isSet()) return 0;
    if (e->error_ != 0) return e->error_;
  }
  return fallback;
}

bool ZWError::hasOffset() const {
  for (const ZWError* e = this; e; e = e->cause_.get()) {
    if (e->hasOffset_) return true;
  }
  return false;
}

uint64_t ZWError::getOffset() const {
  uint64_t offset = 0;
  for (const ZWError* e = this; e; e = e->cause_.get()) {
    // Deeper errors overwrite shallower ones, so the innermost offset wins. With offsets 10
    // outside and 42 inside the result is 42. A result of 0 may also mean that there is none,
    // which hasOffset() tells apart.
    if (e->hasOffset_) offset = e->offset_;
  }
  return offset;
}

void ZWError::print() const { print(stderr); }

void ZWError::printOffset(FILE* out) const {
  if (hasOffset()) std::fprintf(out, "at byte offset 0x%llx\n", static_cast<unsigned long long>(getOffset()));
}

void ZWError::print(FILE* out) const {
  for (const ZWError* e = this; e; e = e->cause_.get()) {
    if (!e->isSet()) {
      std::fputs("** ZWError: No Error\n", out);
      return;
    }
    if (e->message_ && e->error_ != 0) {
      std::fprintf(out, "*Error* %s: %s, Error: %d\n", e->where_.c_str(), e->message_->c_str(), e->error_);
    } else if (e->message_) {
      std::fprintf(out, "*Error* %s: %s\n", e->where_.c_str(), e->message_->c_str());
    } else {
      std::fprintf(out, "*Error* %s:\n", e->where_.c_str());
    }
  }
}

}  // namespace ZW
