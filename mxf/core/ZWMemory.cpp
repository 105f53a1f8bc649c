/*
 * Manages a byte block whose notOwned flag decides whether release() frees it.
 */
#include "mxf/core/ZWMemory.h"

#include <new>

#include "mxf/core/ZWError.h"

namespace {
uint8_t* allocate(int64_t size) {
  // A negative size and a failed allocation both yield null, so callers need one check.
  if (size < 0) return nullptr;
  return new (std::nothrow) uint8_t[size_t(size) ? size_t(size) : 1];
}
}  // namespace

ZWMemory::ZWMemory(int64_t byteCount) : notOwned(false), size(byteCount), buffer(allocate(byteCount)) {
  if (!buffer) throw ZW::ZWError("ZW_MC", "No Memroy", int16_t(-108));
}

ZWMemory::~ZWMemory() { release(); }

void ZWMemory::release() {
  if (!notOwned && buffer) delete[] buffer;
  buffer = nullptr;
}

void ZWMemory::newMemory(int64_t newSize) {
  release();
  notOwned = false;
  size = newSize;
  buffer = allocate(newSize);
  if (!buffer) throw ZW::ZWError("ZW_M_nM", "No Memroy", int16_t(-108));
}

void ZWMemory::setMemory(void* newBuffer, int64_t newSize) {
  // Must run while notOwned still describes the old buffer; setting the flag first would leak an
  // owned block.
  release();
  notOwned = true;
  size = newSize;
  buffer = static_cast<uint8_t*>(newBuffer);
}
