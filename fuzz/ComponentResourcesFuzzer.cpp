// Feeds arbitrary bytes to the readers of component resources that come from
// bundle files: dialog item lists and string lists. The first byte picks the
// reader and the string index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/servel/Servel.h"
#include "platform/tarrow/Tarrow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (pick & 1) {
    std::vector<TRItemSpec> items;
    if (TRDecodeItemList(bytes.data(), bytes.size(), &items)) {
      std::vector<TRItemSpec> again;
      const std::vector<uint8_t> encoded = TREncodeItemList(items);
      if (!TRDecodeItemList(encoded.data(), encoded.size(), &again) || again.size() != items.size())
        __builtin_trap();
    }
  } else {
    std::string text;
    SVStringListAt(bytes, pick >> 1, &text);
  }
  return 0;
}
