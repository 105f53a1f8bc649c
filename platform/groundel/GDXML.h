// Groundel stand-in: the framework's XML element and document classes, read
// through libxml2. Documents with a document type declaration are refused, so
// no DTD is loaded and no entity (internal or external) is ever expanded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct GDXMLElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order, values unescaped

  // The attribute's value; null when the element lacks it.
  const std::string* attribute(std::string_view attributeName) const;
};

// Parses text as one XML element (its children are read but not kept). No
// value on a parse error, on a document type declaration, or when no element
// results. error (when given) receives the parser's message.
std::optional<GDXMLElement> GDXMLElementParse(std::string_view text, std::string* error = nullptr);

// A whole XML document, white space and empty elements kept.
class GDXMLDocument {
 public:
  // No value on a parse error or a document type declaration; error (when
  // given) receives the reason.
  static std::optional<GDXMLDocument> parse(std::string_view text, std::string* error = nullptr);

  // The string values of the nodes an XPath expression selects, in document
  // order; no value when the expression cannot be evaluated.
  std::optional<std::vector<std::string>> nodesForXPath(const std::string& expression,
                                                        std::string* error = nullptr) const;

  GDXMLDocument(GDXMLDocument&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
  GDXMLDocument& operator=(GDXMLDocument&& other) noexcept;
  GDXMLDocument(const GDXMLDocument&) = delete;
  GDXMLDocument& operator=(const GDXMLDocument&) = delete;
  ~GDXMLDocument();

 private:
  explicit GDXMLDocument(void* doc) : doc_(doc) {}
  void* doc_;  // xmlDoc
};

// The text with &, <, >, " and ' written as the five predefined entities, and
// tab, line feed and carriage return as character references, for an
// attribute value or character data.
std::string GDXMLEscape(std::string_view text);
// The five predefined entities and numeric character references replaced in
// one pass (what an escaped text was before GDXMLEscape); other & texts are
// kept as they are.
std::string GDXMLUnescape(std::string_view text);
