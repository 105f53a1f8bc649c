// Resource contents of the AVC-Intra decompressor component.
#include "avci_decoder/component/AVCIComponentResources.h"

#include <cstring>

#include "platform/halvern/Halvern.h"

// Supplies the fixed data that describes the decompressor: a list of codec types and a resource
// table holding one codec information record. The list is a function-local static, built on the
// first call and returned by reference, while the table is made afresh on each call.
const std::vector<OSType>& AVCICodecTypes() {
  static const std::vector<OSType> types = {
      SVFourCC("ai12"), SVFourCC("ai13"), SVFourCC("ai22"), SVFourCC("ai23"), SVFourCC("ai15"),
      SVFourCC("ai16"), SVFourCC("ai25"), SVFourCC("ai26"), SVFourCC("ai1p"), SVFourCC("ai1q"),
      SVFourCC("ai2p"), SVFourCC("ai2q"), SVFourCC("ai52"), SVFourCC("ai53"), SVFourCC("ai55"),
      SVFourCC("ai56"), SVFourCC("ai5p"), SVFourCC("ai5q"), SVFourCC("ai42"), SVFourCC("ai44"),
      SVFourCC("aivx"), SVFourCC("xf4a"), SVFourCC("xf4c"), SVFourCC("xfi8"), SVFourCC("xfia"),
      SVFourCC("Xfi8")};
  return types;
}

std::shared_ptr<SVResourceTable> AVCIMakeComponentResources() {
  auto table = std::make_shared<SVResourceTable>();
  HVCodecInfo info;
  const char name[] = "AVC-Intra";
  // The name is stored with its length in front and no terminating zero: sizeof(name) is 10, so
  // the length byte is 9 and nine characters follow.
  info.typeName[0] = char(sizeof(name) - 1);
  std::memcpy(info.typeName + 1, name, sizeof(name) - 1);
  info.version = 2;
  info.revisionLevel = 0x0200;
  info.vendor = SVFourCC("vrnl");
  info.decompressionAccuracy = 100;
  info.decompressionSpeed = 0;
  info.minimumWidth = 16;
  info.minimumHeight = 16;
  std::vector<uint8_t> bytes(sizeof(info));
  std::memcpy(bytes.data(), &info, sizeof(info));
  table->set(SVFourCC("cdci"), 257, std::move(bytes));
  return table;
}
