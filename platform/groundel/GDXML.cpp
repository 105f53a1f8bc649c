// XML elements and documents through libxml2: no network, no DTD, no entity
// expansion beyond the five predefined entities and character references.
#include "platform/groundel/GDXML.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace {

// Turns XML text into an element or a document through libxml2, and escapes and unescapes plain
// texts without the parser. Both parse entry points go through ReadDocument, which fills the
// caller's error text and hands back an owning pointer. GDXMLElementParse copies the root's name
// and attributes and lets the tree go, while GDXMLDocument takes the tree over and keeps it for
// XPath queries.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// libxml2 records its last error even though the parse options switch printing off; fallback
// serves when no message was recorded.
std::string LastErrorText(const char* fallback) {
  const xmlError* last = xmlGetLastError();
  std::string text = last && last->message ? last->message : fallback;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Parses a document; refuses a document type declaration before and after
// parsing, so that no entity declaration is ever read.
DocPtr ReadDocument(std::string_view text, std::string* error) {
  // The search is on raw bytes, so the same characters inside a comment or a CDATA section are
  // refused too.
  if (text.find("<!DOCTYPE") != std::string_view::npos) {
    SetError(error, "document type declarations are not accepted");
    return nullptr;
  }
  // xmlReadMemory takes the size as an int, so a larger size would not survive the cast below.
  if (text.size() > size_t(INT_MAX)) {
    SetError(error, "document too large");
    return nullptr;
  }
  // Without the reset, a failure that records nothing could be reported with the message of an
  // earlier parse.
  xmlResetLastError();
  DocPtr doc(xmlReadMemory(text.data(), int(text.size()), "text.xml", "UTF-8", kParseOptions));
  if (!doc) {
    SetError(error, LastErrorText("not an XML document"));
    return nullptr;
  }
  if (doc->intSubset || doc->extSubset) {
    SetError(error, "document type declarations are not accepted");
    return nullptr;
  }
  if (!xmlDocGetRootElement(doc.get())) {
    SetError(error, "no element");
    return nullptr;
  }
  return doc;
}

std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

}  // namespace

// The pointer leads into attributes, so it holds only until that list changes or the element goes
// away.
const std::string* GDXMLElement::attribute(std::string_view attributeName) const {
  for (const auto& [key, value] : attributes)
    if (key == attributeName) return &value;
  return nullptr;
}

std::optional<GDXMLElement> GDXMLElementParse(std::string_view text, std::string* error) {
  DocPtr doc = ReadDocument(text, error);
  if (!doc) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  GDXMLElement element;
  element.name = Text(root->name);
  for (const xmlAttr* a = root->properties; a; a = a->next) {
    // The value is a list of child nodes, joined here into a new string that must go back through
    // xmlFree. A null result becomes an empty value in Text.
    xmlChar* value = xmlNodeListGetString(doc.get(), a->children, 1);
    element.attributes.emplace_back(Text(a->name), Text(value));
    xmlFree(value);
  }
  return element;
}

std::optional<GDXMLDocument> GDXMLDocument::parse(std::string_view text, std::string* error) {
  DocPtr doc = ReadDocument(text, error);
  if (!doc) return std::nullopt;
  // release hands the tree to the new object, whose destructor frees it; with get it would be
  // freed twice.
  return GDXMLDocument(doc.release());
}

GDXMLDocument& GDXMLDocument::operator=(GDXMLDocument&& other) noexcept {
  // The tree held so far is freed before the other one is taken over, so a self-move must be left
  // out or it would free its own tree.
  if (this != &other) {
    xmlFreeDoc(static_cast<xmlDoc*>(doc_));
    doc_ = std::exchange(other.doc_, nullptr);
  }
  return *this;
}

GDXMLDocument::~GDXMLDocument() { xmlFreeDoc(static_cast<xmlDoc*>(doc_)); }

std::optional<std::vector<std::string>> GDXMLDocument::nodesForXPath(const std::string& expression,
                                                                     std::string* error) const {
  auto* doc = static_cast<xmlDoc*>(doc_);
  // The pointer is null once this object has been moved from.
  if (!doc) {
    SetError(error, "no document");
    return std::nullopt;
  }
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContext*)> context(xmlXPathNewContext(doc),
                                                                       xmlXPathFreeContext);
  if (!context) {
    SetError(error, "no XPath context");
    return std::nullopt;
  }
  // Errors are answered through error, not printed.
  context->error = [](void*, xmlErrorPtr) {};
  xmlResetLastError();
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
      xmlXPathFreeObject);
  // A valid expression can yield a number, text or boolean: "count(//a)" has a result but no node
  // set and is refused, while a malformed expression gives no result at all.
  if (!result || result->type != XPATH_NODESET) {
    SetError(error, result ? "the expression selects no nodes" : LastErrorText("invalid XPath expression"));
    return std::nullopt;
  }
  std::vector<std::string> values;
  // An empty selection may come with a null node set; the answer is then an empty list, not a
  // missing value.
  if (const xmlNodeSet* nodes = result->nodesetval) {
    for (int i = 0; i < nodes->nodeNr; ++i) {
      xmlChar* value = xmlXPathCastNodeToString(nodes->nodeTab[i]);
      values.push_back(Text(value));
      xmlFree(value);
    }
  }
  return values;
}

std::string GDXMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // Attribute values are read back with literal white space as spaces;
      // references keep tabs and line ends.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// The character a reference "&...;" at the start of text stands for, and the
// reference's length; false when it is none of the accepted forms.
bool ReadReference(std::string_view text, std::string& out, size_t& length) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [name, c] : kNamed) {
    if (text.substr(0, name.size()) == name) {
      out += c;
      length = name.size();
      return true;
    }
  }
  // The shortest numeric reference, such as "&#9;", has four characters, so text[2] can be read
  // after this test.
  if (text.size() < 4 || text[1] != '#') return false;
  const bool hex = text[2] == 'x';
  size_t at = hex ? 3 : 2;
  uint32_t code = 0;
  size_t digits = 0;
  // Seven digits at most keep code within 32 bits; an eighth fails the ';' test below. "&#x41;"
  // gives 4 * 16 + 1 = 65, the letter A, with length 6.
  for (; at < text.size() && text[at] != ';' && digits < 7; ++at, ++digits) {
    const char c = text[at];
    int d = c >= '0' && c <= '9' ? c - '0' : -1;
    if (hex && d < 0 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && d < 0 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    code = code * (hex ? 16 : 10) + uint32_t(d);
  }
  if (digits == 0 || at >= text.size() || text[at] != ';') return false;
  // Zero, surrogates and values above the Unicode range are not accepted, so such a reference
  // stays in the text as written.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  xmlChar bytes[8] = {};
  const int count = xmlCopyCharMultiByte(bytes, int(code));
  if (count <= 0) return false;
  out.append(reinterpret_cast<const char*>(bytes), size_t(count));
  length = at + 1;
  return true;
}

}  // namespace

std::string GDXMLUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    // ReadReference appends only on success, and reading resumes after the whole reference, so
    // output is not decoded again: "&amp;lt;" gives "&lt;", not "<".
    if (text[i] == '&' && ReadReference(text.substr(i), out, length)) {
      i += length;
    } else {
      out += text[i++];
    }
  }
  return out;
}
