// Shared pieces of the writer tests: the writer's tables and UMIDs.
#pragma once

#include <cstdint>
#include <memory>

#include "mxf/core/MXKey.h"
#include "mxf_writer/MXMovieDesc.h"
#include "mxf_writer/MXWriterTables.h"

namespace MXF::Testing {

const MXWriterTables& writerTables();
// A UMID whose last bytes are `fill`.
MXKey testUMID(uint8_t fill);
// A description of file type `ft` with timecode (start 90000), picture (16:9)
// and `sounds` sound tracks of `channels` x `bits`, all of `duration` edit
// units at `rate`; material UMID testUMID(1), source UMID testUMID(2),
// identification "Test", "Writer", "1".
std::unique_ptr<MXMovieDesc> testMovie(uint32_t ft, uint32_t rate, int64_t duration, int sounds,
                                       uint32_t channels, uint32_t bits, uint16_t rounded);

}  // namespace MXF::Testing
