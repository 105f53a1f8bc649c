// Shared pieces of the writer tests: the writer's tables and UMIDs.
#pragma once

#include <cstdint>

#include "mxf/core/MXKey.h"
#include "mxf_writer/MXWriterTables.h"

namespace MXF::Testing {

const MXWriterTables& writerTables();
// A UMID whose last bytes are `fill`.
MXKey testUMID(std::uint8_t fill);

}  // namespace MXF::Testing
