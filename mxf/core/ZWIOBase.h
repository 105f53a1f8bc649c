// The byte stream interface through which the MXF code reads and writes.
#pragma once

#include <cstdint>

class ZWIOBase {
 public:
  virtual ~ZWIOBase() = default;
  virtual int64_t tell() = 0;                                    // current position, -1 on failure
  virtual int64_t seek(int64_t offset) = 0;                      // absolute; the new position or -1
  virtual int64_t seekRelative(int64_t delta) = 0;               // relative; the new position or -1
  virtual int64_t seekToEnd() = 0;                               // the new position, which is the size
  virtual uint8_t readByte(bool* failed) = 0;                    // *failed is true when no byte was read
  virtual int64_t read(void* buffer, int64_t count) = 0;         // bytes read or -1
  virtual int64_t write(const void* buffer, int64_t count) = 0;  // bytes written
  virtual bool isEOF() = 0;
  virtual bool isGood() = 0;
};
