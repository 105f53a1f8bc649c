// A byte block that either owns its buffer or borrows someone else's.
#pragma once

#include <cstdint>

class ZWMemory {
 public:
  ZWMemory() = default;
  explicit ZWMemory(int64_t byteCount);  // owned, uninitialised
  ~ZWMemory();
  ZWMemory(const ZWMemory&) = delete;
  ZWMemory& operator=(const ZWMemory&) = delete;

  void newMemory(int64_t newSize);                   // frees an owned buffer, allocates a new one
  void setMemory(void* newBuffer, int64_t newSize);  // frees an owned buffer, borrows the given one

  bool isNotOwned() const { return notOwned; }
  int64_t getSize() const { return size; }
  uint8_t* getBuffer() const { return buffer; }

 private:
  void release();

  bool notOwned = true;
  int64_t size = 0;
  uint8_t* buffer = nullptr;
};
