// XML property lists through libxml2.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include "platform/PlatformGuard.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/basefold/Basefold.h"
#include "platform/basefold/BasefoldInternal.h"

namespace {

// Converts between XML property lists and platform objects, with libxml2 parsing and printing the
// text. Reading finds the single value under the plist root and lets ReadValue build objects from
// it recursively; writing lets WriteValue add nodes under a new plist root and then prints the
// tree. A nested value that cannot be converted fails the whole conversion, so no partial result
// is returned. Both directions share the same depth limit and the Base64 alphabet below.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes at a time into 24 bits and emits four 6-bit digits. Missing bytes count as
// zero and their digits become '=': the single byte 0x4D gives digits 19 and 16, so the text is
// "TQ==".
std::string EncodeBase64(const uint8_t* in, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = uint32_t(in[i]) << 16 | (i + 1 < size ? uint32_t(in[i + 1]) << 8 : 0) |
                       (i + 2 < size ? in[i + 2] : 0);
    out += kBase64[n >> 18];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < size ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kBase64[n & 63] : '=';
  }
  return out;
}

// Collects 6 bits per digit and flushes three bytes after every fourth digit. Whitespace is
// skipped because property lists may wrap their data; padding is skipped too, as the digit count
// alone tells how many bytes remain. Empty text decodes to no bytes.
bool DecodeBase64(const char* text, std::vector<uint8_t>* out) {
  uint32_t bits = 0;
  int count = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '=' || c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    const char* at = std::strchr(kBase64, c);
    if (!at || c == '\0') return false;
    bits = bits << 6 | uint32_t(at - kBase64);
    if (++count == 4) {
      out->push_back(uint8_t(bits >> 16));
      out->push_back(uint8_t(bits >> 8));
      out->push_back(uint8_t(bits));
      bits = 0;
      count = 0;
    }
  }
  // One leftover digit carries 6 bits, too few for a byte. Two carry 12 bits, of which the low 4
  // are filler; three carry 18 with 2 filler bits. "TWE=" leaves 79236, and shifting by 10 and by
  // 2 yields 77 and 97, "Ma".
  if (count == 1) return false;
  if (count == 2) out->push_back(uint8_t(bits >> 4));
  if (count == 3) {
    out->push_back(uint8_t(bits >> 10));
    out->push_back(uint8_t(bits >> 2));
  }
  return true;
}

std::string NodeText(xmlNode* node) {
  // libxml2 allocates this copy, so it is freed here once the string has taken its own.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

bool Named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Skips the whitespace text and comments between elements; the given node itself is returned when
// it is already an element.
xmlNode* NextElement(xmlNode* node) {
  while (node && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

// Builds the object of one value element; null when it is not a property list value.
BFTypeRef ReadValue(xmlNode* node, int depth) {
  // Bounds the recursion on deeply nested input. The outermost value has depth 0, so 65 levels are
  // accepted.
  if (depth > 64) return nullptr;
  if (Named(node, "string")) return BFStringCreateWithCString(kBFAllocatorDefault, NodeText(node).c_str());
  if (Named(node, "true")) return kBFBooleanTrue;
  if (Named(node, "false")) return kBFBooleanFalse;
  if (Named(node, "integer")) {
    const std::string text = NodeText(node);
    char* end = nullptr;
    // strtoll reports overflow through errno only and does not reset it on success, so a stale
    // value would reject good input. 9223372036854775808 fails this way, while "12x" fails because
    // end stops at the x.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || errno) return nullptr;
    const int64_t value = v;
    return BFNumberCreate(kBFAllocatorDefault, kBFNumberSInt64Type, &value);
  }
  if (Named(node, "real")) {
    const std::string text = NodeText(node);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Rejects overflow such as 1e999 as well as the words "inf" and "nan", which strtod accepts.
    if (text.empty() || *end || !std::isfinite(value)) return nullptr;
    return BFNumberCreate(kBFAllocatorDefault, kBFNumberFloat64Type, &value);
  }
  if (Named(node, "data")) {
    std::vector<uint8_t> bytes;
    if (!DecodeBase64(NodeText(node).c_str(), &bytes)) return nullptr;
    return BFDataCreate(kBFAllocatorDefault, bytes.data(), BFIndex(bytes.size()));
  }
  if (Named(node, "array")) {
    BFMutableArrayRef array = BFArrayCreateMutable(kBFAllocatorDefault, 0);
    if (!array) return nullptr;
    for (xmlNode* child = NextElement(node->children); child; child = NextElement(child->next)) {
      BFTypeRef value = ReadValue(child, depth + 1);
      if (!value) {
        BFRelease(array);
        return nullptr;
      }
      BFArrayAppendValue(array, value);
      // Drops the reference ReadValue gave; the element now lives by the array's hold on it.
      BFRelease(value);
    }
    return array;
  }
  if (Named(node, "dict")) {
    BFMutableDictionaryRef dict = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
    if (!dict) return nullptr;
    for (xmlNode* child = NextElement(node->children); child; child = NextElement(child->next)) {
      xmlNode* valueNode = NextElement(child->next);
      // Entries must alternate key and value. A value without a key, or a last key without a
      // value, leaves value null and discards the whole dictionary.
      BFTypeRef value = Named(child, "key") && valueNode ? ReadValue(valueNode, depth + 1) : nullptr;
      if (!value) {
        BFRelease(dict);
        return nullptr;
      }
      BFStringRef key = BFStringCreateWithCString(kBFAllocatorDefault, NodeText(child).c_str());
      BFDictionarySetValue(dict, key, value);
      BFRelease(key);
      BFRelease(value);
      // Moves onto the value element, so the loop step lands on the next key.
      child = valueNode;
    }
    return dict;
  }
  return nullptr;
}

// Appends one element for value under parent. A false result can leave a half-built tree behind,
// which the caller discards with the document. Types with no case here, such as URLs, are refused.
bool WriteValue(xmlNode* parent, BFTypeRef value, int depth) {
  if (depth > 64) return false;
  // The pointer is good only until the end of the full expression that calls this, since the
  // string is often a temporary. libxml2 copies names and content during the call.
  auto text = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
  switch (BFGetTypeID(value)) {
    case kBFStringTypeID:
      // xmlNewTextChild escapes characters such as & and <, which xmlNewChild would not do for its
      // content.
      xmlNewTextChild(parent, nullptr, text("string"),
                      text(BFStringGetCStringPtr(static_cast<BFStringRef>(value))));
      return true;
    case kBFBooleanTypeID:
      xmlNewChild(parent, nullptr,
                  text(BFBooleanGetValue(static_cast<BFBooleanRef>(value)) ? "true" : "false"), nullptr);
      return true;
    case kBFNumberTypeID: {
      auto number = static_cast<BFNumberRef>(value);
      int64_t whole;
      if (!BFNumberIsFloatType(number) && BFNumberGetValue(number, kBFNumberSInt64Type, &whole)) {
        xmlNewTextChild(parent, nullptr, text("integer"), text(std::to_string(whole)));
      } else {
        double real = 0;
        BFNumberGetValue(number, kBFNumberFloat64Type, &real);
        char buffer[40];
        // Seventeen significant digits bring back the same double when read: 0.1 is written as
        // 0.10000000000000001. A float 2.0 prints as "2" but stays a float through its element
        // name.
        std::snprintf(buffer, sizeof buffer, "%.17g", real);
        xmlNewTextChild(parent, nullptr, text("real"), text(buffer));
      }
      return true;
    }
    case kBFDataTypeID: {
      auto data = static_cast<BFDataRef>(value);
      xmlNewTextChild(parent, nullptr, text("data"),
                      text(EncodeBase64(BFDataGetBytePtr(data), size_t(BFDataGetLength(data)))));
      return true;
    }
    case kBFArrayTypeID: {
      auto array = static_cast<BFArrayRef>(value);
      xmlNode* node = xmlNewChild(parent, nullptr, text("array"), nullptr);
      for (BFIndex i = 0; i < BFArrayGetCount(array); ++i) {
        if (!WriteValue(node, BFArrayGetValueAtIndex(array, i), depth + 1)) return false;
      }
      return true;
    }
    case kBFDictionaryTypeID: {
      auto dict = static_cast<BFDictionaryRef>(value);
      const BFIndex count = BFDictionaryGetCount(dict);
      // A size_t does not convert to a pointer, so the braces mean count copies of null, not a
      // two-element list.
      std::vector<BFTypeRef> keys{size_t(count), nullptr}, values{size_t(count), nullptr};
      BFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
      xmlNode* node = xmlNewChild(parent, nullptr, text("dict"), nullptr);
      for (BFIndex i = 0; i < count; ++i) {
        if (BFGetTypeID(keys[size_t(i)]) != kBFStringTypeID) return false;
        xmlNewTextChild(node, nullptr, text("key"),
                        text(BFStringGetCStringPtr(static_cast<BFStringRef>(keys[size_t(i)]))));
        if (!WriteValue(node, values[size_t(i)], depth + 1)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

BFTypeRef BFPropertyListCreateWithData(BFAllocatorRef, BFDataRef data) {
  return PlatformGuarded<BFTypeRef>(nullptr, [&]() -> BFTypeRef {
    const BFIndex length = BFDataGetLength(data);
    // xmlReadMemory takes its length as an int, hence the upper bound.
    if (!data || length <= 0 || length > INT32_MAX) return nullptr;
    xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(BFDataGetBytePtr(data)), int(length), "plist",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return nullptr;
    BFTypeRef result = nullptr;
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root && Named(root, "plist")) {
      xmlNode* value = NextElement(root->children);
      // Exactly one value element may stand under the root; with none or several the result stays
      // null.
      if (value && !NextElement(value->next)) result = ReadValue(value, 0);
    }
    // The tree can go now, as the result was built from copies of its text.
    xmlFreeDoc(doc);
    return result;
  });
}

BFDataRef BFPropertyListCreateData(BFAllocatorRef, BFTypeRef propertyList) {
  return PlatformGuarded<BFDataRef>(nullptr, [&]() -> BFDataRef {
    if (!propertyList) return nullptr;
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNode* root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("plist"));
    xmlNewProp(root, reinterpret_cast<const xmlChar*>("version"), reinterpret_cast<const xmlChar*>("1.0"));
    // From here the document owns root and what is added below it, so one xmlFreeDoc covers
    // success and failure alike.
    xmlDocSetRootElement(doc, root);
    BFDataRef result = nullptr;
    if (WriteValue(root, propertyList, 0)) {
      xmlChar* bytes = nullptr;
      int size = 0;
      xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "UTF-8", 1);
      if (bytes) result = BFDataCreate(kBFAllocatorDefault, bytes, size);
      // The dump buffer belongs to libxml2's allocator and is released separately from the
      // document.
      xmlFree(bytes);
    }
    xmlFreeDoc(doc);
    return result;
  });
}
