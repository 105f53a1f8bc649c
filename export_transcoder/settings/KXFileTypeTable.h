// The transcoder plug-in's built-in table of output file types: for each
// file-type name its MXF file type number, codec type, coded picture size,
// field order, colour code, source pixel format and shortest segment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct KXFileTypeRow {
  std::string name;         // "MEFT_..."
  std::string description;  // "KX AVC-Intra, 100 MBit/s, 1080i, 59.94"
  int32_t fileType;         // the MXF writer's file type number
  int32_t minSegmentation;  // frames
  uint32_t codec;           // compression session codec type (four-character code)
  uint32_t sourceCodec;     // pixel format asked of the application
  int32_t width;
  int32_t hight;
  int32_t fieldOrder;  // 0 progressive, 1 or 2 interlaced
  int32_t color;
};

class KXFileTypeTable {
 public:
  // The plug-in's 85 rows, in table order.
  static const KXFileTypeTable& builtIn();

  const std::vector<KXFileTypeRow>& rows() const { return rows_; }
  // Exact, case-sensitive name match; null when the table lacks the name.
  const KXFileTypeRow* find(std::string_view name) const;

  explicit KXFileTypeTable(std::vector<KXFileTypeRow> rows) : rows_(std::move(rows)) {}

 private:
  std::vector<KXFileTypeRow> rows_;
};

// True for the file types coded by the plug-in's own AVC-Intra encoder: the
// description contains "AVC-Intra".
bool KXIsAvcIntra(const KXFileTypeRow& row);
