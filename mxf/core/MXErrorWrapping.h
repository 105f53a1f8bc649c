// Helpers shared by the MXF sources: the two ways a caught error travels
// outward, and hexadecimal text for messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include "mxf/core/ZWError.h"

namespace MXF {

// Runs an operation, wrapping every caught error under `where`.
template <typename Op>
auto wrapAlways(const char* where, Op op) -> decltype(op()) {
  try {
    return op();
  } catch (const ZW::ZWError& e) {
    throw ZW::ZWError(e, where);
  }
}

// Runs an operation, wrapping a caught error under `where` unless it was
// raised under that same code.
template <typename Op>
auto wrapOnce(const char* where, Op op) -> decltype(op()) {
  try {
    return op();
  } catch (const ZW::ZWError& e) {
    if (e.getWhere() == where) throw;
    throw ZW::ZWError(e, where);
  }
}

// Runs an operation, wrapping a caught error under `where` unless it was
// raised under one of the operation's own codes (`where` among them).
template <typename Op>
auto wrapOnceAmong(const char* where, std::initializer_list<const char*> own, Op op) -> decltype(op()) {
  try {
    return op();
  } catch (const ZW::ZWError& e) {
    if (e.getWhere() == where) throw;
    for (const char* code : own) {
      if (e.getWhere() == code) throw;
    }
    throw ZW::ZWError(e, where);
  }
}

// Runs an operation; an error that names no byte offset of its own gets
// `offset`.
template <typename Op>
auto locatedAt(uint64_t offset, const Op& op) -> decltype(op()) {
  try {
    return op();
  } catch (const ZW::ZWError& e) {
    if (e.hasOffset()) throw;
    ZW::ZWError located(e);
    located.atOffset(offset);
    throw located;
  }
}

// Lower-case hexadecimal without leading zeros.
inline std::string hexText(uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

}  // namespace MXF
