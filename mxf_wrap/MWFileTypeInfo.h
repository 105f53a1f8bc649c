// What tells the file types apart for a user and for the wrap job's checks:
// the essence family of a file type's picture coding row, the frame it takes
// (raster, layout, sampling, depth, constant frame bytes), the edit rates the
// row is made for, the DIF system of a DV row, the Corlen profile its label
// names, the operational pattern and the partitioning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mxf_writer/MXWriterTables.h"

namespace MXWrap {

// The system a DIF frame of a row declares (see MWDIFSystem).
struct MWRowDIFSystem {
  bool fiftyHz;
  uint32_t apt;
  uint32_t stype;
};

struct MWFileTypeInfo {
  uint32_t fileType = 0;
  const MXF::MXFileTypeRow* row = nullptr;       // null: no such file type
  const MXF::MXPictureCoding* coding = nullptr;  // null: no picture coding row
  uint32_t codingRow = MXF::kNoPictureCodingRow;
  uint32_t wrappingKind = MXF::kWrappingNone;
  // The splitter that serves the essence ("avci", "mpeg2", "dif", "2vuy",
  // "corlen"); empty when none does (JPEG 2000).
  std::string essenceKind;
  // "D-10 50 Mb/s", "DV", "DVCPRO 50", "DVCPRO HD", "uncompressed 2vuy",
  // "AVC-Intra 100", "MPEG-2 long GOP", "JPEG 2000", "Corlen 422 Meldo", ...
  std::string family;
  // Packed edit rates the row is made for (an uncompressed row: the one its
  // container label names); empty when it fixes none.
  std::vector<uint32_t> editRates;
  bool hasDIFSystem = false;
  MWRowDIFSystem difSystem{};
  uint32_t corlenCodecType = 0;  // the Corlen profile the label names, 0 for other rows

  // Lines of a whole frame (both fields of a separated-field layout).
  uint32_t storedLines() const;
  uint32_t displayLines() const;
  // "4:2:2", "4:2:0", "4:1:1", "4:4:4".
  std::string sampling() const;
  // "OP1a" or "OP-Atom"; empty for a file type that cannot be written.
  std::string pattern() const;
  // The one edit rate the row is made for; 0 when it takes several or any.
  uint32_t soleEditRate() const;
  bool allowsRate(uint32_t editRate) const;
  // Whether --parts can mark programme parts: an AS-11 type whose file has a
  // segmentation track (D-10 content packages hold time code, picture and
  // sound tracks only).
  bool takesParts() const;
};

MWFileTypeInfo describeFileType(const MXF::MXWriterTables& tables, uint32_t fileType);

// The items joined by `separator`, the last two by `lastSeparator`
// ("1, 2 and 3").
std::string joinedList(const std::vector<std::string>& items, const std::string& separator,
                       const std::string& lastSeparator);

// "25/1", "30000/1001".
std::string editRateText(uint32_t editRate);
// The rates' texts joined by `separator` ("25/1 or 50/1").
std::string editRatesText(const std::vector<uint32_t>& editRates, const std::string& separator);
// The same with the last two joined by `lastSeparator` ("24/1, 25/1 or 50/1").
std::string editRatesText(const std::vector<uint32_t>& editRates, const std::string& separator,
                          const std::string& lastSeparator);

}  // namespace MXWrap
