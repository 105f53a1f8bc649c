// Small MXF files written by the MXF writer, for the mxf-info tests and the
// fuzz seed corpus.
#pragma once

#include <cstdint>
#include <vector>

#include "mxf_writer/MXWriterTables.h"

namespace MXWrap::Testing {

// A file of the given type with `frames` synthetic frames (small variable-size
// pictures where the type allows) and one stereo 24-bit sound track. Throws
// the writer's ZW::ZWError for a file type it cannot write.
std::vector<uint8_t> makeSampleMXF(uint32_t fileType, int frames);

// Essence a user would wrap into the file type: the kind its picture coding
// calls for, with the headers that say so (sequence parameter sets, MPEG-2
// sequence headers with every slice row, DIF system and VAUX packs, the
// Corlen profile its label names) at its raster, sampling and frame size
// (MPEG-2 as I pictures only for D-10, else in GOPs of 15, at the type's
// first edit rate or 25 for a type of any rate; a Corlen stream at 25 frames
// per second, top field first for a type of separate fields). Empty when no
// splitter serves the file type.
std::vector<uint8_t> makeEssenceForFileType(const MXF::MXWriterTables& tables, uint32_t fileType, int frames);

}  // namespace MXWrap::Testing
