// The picture coding table: raster, sampling, levels and sizes of each picture
// coding the writer knows, indexed by a file-type row's picture coding row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MXF {

enum class MXCaptureGamma : uint8_t { BT470, BT709 };

// Transfer characteristic labels written as Capture Gamma.
extern const char* const kGammaBT470Label;  // 06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00
extern const char* const kGammaBT709Label;  // 06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00

struct MXPictureCoding {
  uint32_t headerBytes;  // bytes put in front of each frame (512 for AVC-Intra)
  uint32_t frameBytes;   // payload bytes of one edit unit, 0 when variable
  uint8_t signalStandard;
  uint32_t storedWidth, storedHeight;
  uint32_t sampledWidth, sampledHeight;
  uint32_t displayWidth, displayHeight;
  int32_t displayXOffset, displayYOffset;
  int32_t lineMap[2];
  uint8_t frameLayout;
  uint32_t horizontalSubsampling, verticalSubsampling;
  uint8_t colorSiting;
  uint32_t componentDepth;
  uint32_t blackRefLevel, whiteRefLevel, colorRange;
  MXCaptureGamma gamma;

  const char* gammaLabel() const {
    return gamma == MXCaptureGamma::BT470 ? kGammaBT470Label : kGammaBT709Label;
  }
};

class MXPictureCodingTable {
 public:
  explicit MXPictureCodingTable(std::vector<MXPictureCoding> rows);

  // The writer's table of 110 rows (0 to 109).
  static MXPictureCodingTable makeWriterTable();

  size_t size() const { return rows_.size(); }
  // Null for a row past the table (row 110 stands for "no row").
  const MXPictureCoding* find(uint32_t row) const { return row < rows_.size() ? &rows_[row] : nullptr; }

 private:
  std::vector<MXPictureCoding> rows_;
};

}  // namespace MXF
