// The byte stream of the MXF reader over a data handler: one data handler
// call per operation, reads of the whole count or nothing, no writing.
#pragma once

#include <cstdint>

#include "mxf/core/ZWIOBase.h"
#include "platform/servel/Servel.h"

namespace JW {

class ZWDataHandlerStream : public ZWIOBase {
 public:
  ZWDataHandlerStream(SVHandle dataRef, OSType dataRefType);  // throws at "D_MID_const"
  ~ZWDataHandlerStream() override;
  int64_t tell() override { return position; }
  int64_t seek(int64_t offset) override;
  int64_t seekRelative(int64_t delta) override;
  int64_t seekToEnd() override;
  uint8_t readByte(bool* failed) override;
  int64_t read(void* buffer, int64_t count) override;
  int64_t write(const void*, int64_t) override { return 0; }
  bool isEOF() override;
  bool isGood() override;

 private:
  SVComponentInstance dataHandler = nullptr;
  int64_t position = 0;
};

}  // namespace JW
