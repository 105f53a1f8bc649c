/*
 * Presents a data reference as a stream by way of the system's data handler, which is opened on
 * construction and closed on destruction. The position is kept here and passed with each read, so
 * seeking does not touch the handler.
 */
#include "mxf_import/component/ZWDataHandlerStream.h"

#include <limits>

#include "mxf/core/ZWError.h"
#include "platform/halvern/HalvernMovies.h"

namespace JW {

ZWDataHandlerStream::ZWDataHandlerStream(SVHandle dataRef, OSType dataRefType) {
  SVComponent c = HVGetDataHandler(dataRef, dataRefType, 1);
  int32_t err = c ? SVOpenComponent(c, &dataHandler) : kSVCantOpenHandlerErr;
  if (err) {
    dataHandler = nullptr;
    throw ZW::ZWError("D_MID_const", "Open data handler failed", int16_t(err));
  }
  err = HVDataHSetDataRef(dataHandler, dataRef);
  if (!err) {
    err = HVDataHOpenForRead(dataHandler);
    if (err) {
      // The destructor does not run when the constructor throws, so the handler is closed by hand.
      SVCloseComponent(dataHandler);
      throw ZW::ZWError("D_MID_const", "Open for read failed", int16_t(err));
    }
    return;
  }
  SVCloseComponent(dataHandler);
  throw ZW::ZWError("D_MID_const", "Set Data Ref failed", int16_t(err));
}

ZWDataHandlerStream::~ZWDataHandlerStream() {
  if (dataHandler) SVCloseComponent(dataHandler);
}

int64_t ZWDataHandlerStream::seek(int64_t offset) { return position = offset < 0 ? 0 : offset; }

int64_t ZWDataHandlerStream::seekRelative(int64_t delta) {
  // Capped at the largest value instead of overflowing. Going back too far ends at 0: position 3
  // with a delta of -5 gives 0.
  const int64_t p = delta > std::numeric_limits<int64_t>::max() - position
                        ? std::numeric_limits<int64_t>::max()
                        : position + delta;
  return seek(p);
}

int64_t ZWDataHandlerStream::seekToEnd() {
  uint64_t size = 0;
  // A position of -1 makes reads fail until the next seek.
  if (HVDataHGetFileSize64(dataHandler, &size) != 0) return position = -1;
  return position = int64_t(size);
}

uint8_t ZWDataHandlerStream::readByte(bool* failed) {
  uint8_t b = 0;
  const uint64_t at = uint64_t(position);
  if (position < 0 || HVDataHScheduleData64(dataHandler, &b, &at, 1, nullptr, nullptr, nullptr) != 0) {
    *failed = true;
    return 0;
  }
  *failed = false;
  ++position;
  return b;
}

int64_t ZWDataHandlerStream::read(void* buffer, int64_t count) {
  if (count < 0 || count > std::numeric_limits<int32_t>::max() || position < 0) return 0;
  const uint64_t at = uint64_t(position);
  // All or nothing: on failure the position stays and 0 is returned, never a partial count.
  if (HVDataHScheduleData64(dataHandler, buffer, &at, int32_t(count), nullptr, nullptr, nullptr) != 0)
    return 0;
  position += count;
  return count;
}

bool ZWDataHandlerStream::isEOF() {
  uint64_t size = 0;
  // An unknown size counts as the end, so isGood is false as well.
  if (HVDataHGetFileSize64(dataHandler, &size) != 0) return true;
  return position >= int64_t(size);
}

bool ZWDataHandlerStream::isGood() { return dataHandler != nullptr && !isEOF(); }

}  // namespace JW
