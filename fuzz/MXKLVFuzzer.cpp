// Feeds arbitrary bytes to the MXF readers: consecutive KLV items (fixed
// packs, primer packs, local sets through the primer), each written back when
// it is writable; then a primer batch and one dictionary value from the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "mxf/core/MXDiagnostics.h"
#include "mxf/core/MXDictionary.h"
#include "mxf/core/MXEnvironment.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXPartition.h"
#include "mxf/core/MXPrimerPack.h"
#include "mxf/core/ZWError.h"
#include "mxf/core/ZWFileStream.h"

namespace {

void writeBack(const MXF::MXObject& object) {
  try {
    JW::ZWMemoryStream out;
    object.write(out);
    if (uint64_t(out.bytes().size()) != object.getSize() && object.getType() == MXF::kMXKLV) {
      __builtin_trap();  // an item must write exactly the size it announces
    }
  } catch (const ZW::ZWError&) {
  }
}

bool setUp() {
  MXF::setWarningStream(std::fopen("/dev/null", "w"));
  MXF::setRandomSource([](uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(i);
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  (void)ready;

  MXF::MXPrimerPack primer;
  MXF::MXPartitionHeader owner(&primer);
  uint64_t position = 0;
  while (position < size) {
    const uint8_t* at = data + position;
    const uint64_t available = size - position;
    try {
      MXF::MXKLV item(at, available, &owner);
      writeBack(item);
    } catch (const ZW::ZWError&) {
      break;
    }
    const uint64_t total = MXF::MXKLV::totalSize(at, available);
    if (total == 0 || total > available) __builtin_trap();  // accepted items lie within the bytes
    position += total;
  }

  MXF::MXPrimerPack batch(data, size);
  writeBack(batch);

  if (size > 0) {
    const MXF::MXDictionaryRow& row = MXF::kLabelRows[data[0] % MXF::kLabelRowCount];
    try {
      std::unique_ptr<MXF::MXObject> value(
          MXF::createObjectForKey(MXF::MXKey16(MXF::kMXUL, row.high, row.low), data + 1, size - 1));
      writeBack(*value);
    } catch (const ZW::ZWError&) {
    }
  }
  return 0;
}
