#include "mxf_writer/testing/MXWriterTestSupport.h"

namespace MXF::Testing {

const MXWriterTables& writerTables() {
  static const MXWriterTables t = MXWriterTables::makeWriterTables();
  return t;
}

MXKey testUMID(std::uint8_t fill) {
  std::uint64_t n[4] = {0x060a2b3401010105ull, 0x01010f2013000000ull, fill, fill};
  return MXKey(kMXUMID, n);
}

}  // namespace MXF::Testing
