// Fuzz target: the Groundel XML readers on outside text (motion-graphics
// project files, settings strings): a document and its "//scene/audioTracks"
// nodes, one element and its attributes, and the unescaping of entity texts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/groundel/GDXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto document = GDXMLDocument::parse(text)) {
    auto tracks = document->nodesForXPath("//scene/audioTracks");
    if (!tracks) std::abort();  // a valid expression always selects a node set
  }
  if (auto element = GDXMLElementParse(text)) {
    // Every attribute value written escaped reads back the same.
    for (const auto& [name, value] : element->attributes) {
      auto again = GDXMLElementParse("<a v=\"" + GDXMLEscape(value) + "\"/>");
      if (!again || *again->attribute("v") != value) std::abort();
    }
  }
  const std::string plain = GDXMLUnescape(text);
  if (plain.size() > text.size()) std::abort();  // a reference is never shorter than what it stands for
  return 0;
}
