// The two tables the writer consults, handed to a movie description as one
// data object that must outlive every description made from it.
#pragma once

#include "mxf_writer/MXFileTypeTable.h"
#include "mxf_writer/MXPictureCodingTable.h"

namespace MXF {

struct MXWriterTables {
  MXFileTypeTable fileTypes;
  MXPictureCodingTable pictureCodings;

  // The transcoder export's tables (394 file types, 110 picture codings).
  static MXWriterTables makeWriterTables() {
    return {MXFileTypeTable::makeWriterTable(), MXPictureCodingTable::makeWriterTable()};
  }
};

}  // namespace MXF
