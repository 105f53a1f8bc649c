// Resource contents of the uncompressed codec's components.
#include "uncompressed/component/UlvComponentResources.h"

#include <cstring>

#include "platform/halvern/Halvern.h"

namespace {

// Packs each row of a static table into a codec information record and stores its raw bytes under
// the row's ID in a new resource table. The v210decode constructor copies a record of this kind
// back by its size, so both sides must agree on the struct's layout.
struct InfoRow {
  int16_t id;
  const char* name;
};

const InfoRow kInfo[] = {
    {kUlvCompressorV210InfoID, "10-bit 4:2:2 uncompressed"},
    {kUlvCompressor2vuyInfoID, "8-bit 4:2:2 uncompressed"},
    {kUlvDecompressorV210InfoID, "10-bit 4:2:2 uncompressed"},
    {kUlvDecompressor2vuyInfoID, "8-bit 4:2:2 uncompressed"},
};

std::vector<uint8_t> InfoBytes(const InfoRow& row) {
  HVCodecInfo info;
  const size_t length = std::strlen(row.name);
  // A counted string: byte 0 holds the length and the text follows, so "8-bit 4:2:2 uncompressed"
  // is stored behind a 24.
  info.typeName[0] = char(length);
  std::memcpy(info.typeName + 1, row.name, length);
  info.version = 3;
  info.revisionLevel = 0x0202;
  info.vendor = SVFourCC("vrnl");
  info.compressionAccuracy = 100;
  info.decompressionAccuracy = 100;
  info.compressionSpeed = 1000;
  info.decompressionSpeed = 1000;
  info.compressionLevel = 0;
  info.minimumWidth = 2;
  info.minimumHeight = 1;
  std::vector<uint8_t> bytes(sizeof info);
  std::memcpy(bytes.data(), &info, sizeof info);
  return bytes;
}

}  // namespace

std::shared_ptr<SVResourceTable> UlvMakeComponentResources() {
  auto table = std::make_shared<SVResourceTable>();
  for (const InfoRow& row : kInfo) table->set(SVFourCC("cdci"), row.id, InfoBytes(row));
  return table;
}
