// Groundel stand-in: the application object framework's values (numbers,
// booleans, texts, data, arrays and dictionaries with text keys) as plain C++
// values, and the framework's generic exception. Dictionaries and arrays copy
// by value; the framework's immutable objects behave the same way.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class GDValue;
using GDArray = std::vector<GDValue>;
using GDDictionary = std::map<std::string, GDValue, std::less<>>;
using GDData = std::vector<uint8_t>;

class GDValue {
 public:
  GDValue() = default;
  GDValue(bool value) : value_(value) {}
  GDValue(int32_t value) : value_(int64_t(value)) {}
  GDValue(uint32_t value) : value_(int64_t(value)) {}
  GDValue(int64_t value) : value_(value) {}
  GDValue(uint64_t value) : value_(int64_t(value)) {}
  GDValue(double value) : value_(value) {}
  GDValue(const char* text) : value_(std::string(text)) {}
  GDValue(std::string text) : value_(std::move(text)) {}
  GDValue(GDData data) : value_(std::move(data)) {}
  GDValue(GDArray array) : value_(std::move(array)) {}
  GDValue(GDDictionary dictionary) : value_(std::move(dictionary)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  bool isBool() const { return std::holds_alternative<bool>(value_); }
  bool isInteger() const { return std::holds_alternative<int64_t>(value_); }
  bool isDouble() const { return std::holds_alternative<double>(value_); }
  bool isNumber() const { return isBool() || isInteger() || isDouble(); }
  bool isString() const { return std::holds_alternative<std::string>(value_); }
  bool isData() const { return std::holds_alternative<GDData>(value_); }
  bool isArray() const { return std::holds_alternative<GDArray>(value_); }
  bool isDictionary() const { return std::holds_alternative<GDDictionary>(value_); }

  // Numbers read as the kind asked for (booleans as 0 or 1, doubles truncated
  // toward zero); anything else gives the fallback.
  int64_t integerValue(int64_t fallback = 0) const {
    if (auto* i = std::get_if<int64_t>(&value_)) return *i;
    if (auto* b = std::get_if<bool>(&value_)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&value_)) return int64_t(*d);
    return fallback;
  }
  double doubleValue(double fallback = 0.0) const {
    if (auto* d = std::get_if<double>(&value_)) return *d;
    if (auto* i = std::get_if<int64_t>(&value_)) return double(*i);
    if (auto* b = std::get_if<bool>(&value_)) return *b ? 1.0 : 0.0;
    return fallback;
  }
  // A number is true when nonzero; other kinds give the fallback.
  bool boolValue(bool fallback = false) const {
    return isNumber() ? integerValue() != 0 || doubleValue() != 0.0 : fallback;
  }

  // Borrowed views; an empty static value when the kind differs.
  const std::string& string() const;
  const GDData& data() const;
  const GDArray& array() const;
  const GDDictionary& dictionary() const;
  GDArray* mutableArray() { return std::get_if<GDArray>(&value_); }
  GDDictionary* mutableDictionary() { return std::get_if<GDDictionary>(&value_); }

  // Dictionary lookup: the value of key, or a null value when this is no
  // dictionary or has no such key.
  const GDValue& operator[](std::string_view key) const;

  bool operator==(const GDValue& other) const { return value_ == other.value_; }

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, GDData, GDArray, GDDictionary> value_;
};

// The framework's generic exception: a name and a reason text.
class GDException : public std::runtime_error {
 public:
  GDException(std::string name, const std::string& reason)
      : std::runtime_error(reason), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  std::string reason() const { return what(); }

 private:
  std::string name_;
};

inline constexpr const char* kGDGenericException = "GDGenericException";

// Reads an XML property list file into values (dictionaries, arrays, texts,
// integers, reals, booleans, data). A null value when the file cannot be read
// or holds no property list.
GDValue GDPropertyListReadFile(const std::string& path);
