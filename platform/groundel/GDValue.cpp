// Values of the application object framework, and property lists read
// through the Basefold stand-in.
#include "platform/groundel/GDValue.h"

#include <fstream>
#include <iterator>

#include "platform/basefold/Basefold.h"

const std::string& GDValue::string() const {
  static const std::string empty;
  auto* p = std::get_if<std::string>(&value_);
  return p ? *p : empty;
}

const GDData& GDValue::data() const {
  static const GDData empty;
  auto* p = std::get_if<GDData>(&value_);
  return p ? *p : empty;
}

const GDArray& GDValue::array() const {
  static const GDArray empty;
  auto* p = std::get_if<GDArray>(&value_);
  return p ? *p : empty;
}

const GDDictionary& GDValue::dictionary() const {
  static const GDDictionary empty;
  auto* p = std::get_if<GDDictionary>(&value_);
  return p ? *p : empty;
}

const GDValue& GDValue::operator[](std::string_view key) const {
  static const GDValue null;
  auto* d = std::get_if<GDDictionary>(&value_);
  if (!d) return null;
  auto it = d->find(key);
  return it == d->end() ? null : it->second;
}

namespace {

GDValue FromObject(BFTypeRef object, int depth) {
  if (!object || depth > 64) return {};
  const BFTypeID type = BFGetTypeID(object);
  if (type == kBFStringTypeID)
    return GDValue(std::string(BFStringGetCStringPtr(static_cast<BFStringRef>(object))));
  if (type == kBFBooleanTypeID) return GDValue(BFBooleanGetValue(static_cast<BFBooleanRef>(object)));
  if (type == kBFNumberTypeID) {
    auto number = static_cast<BFNumberRef>(object);
    if (BFNumberIsFloatType(number)) {
      double d = 0;
      BFNumberGetValue(number, kBFNumberFloat64Type, &d);
      return GDValue(d);
    }
    int64_t i = 0;
    BFNumberGetValue(number, kBFNumberSInt64Type, &i);
    return GDValue(i);
  }
  if (type == kBFDataTypeID) {
    auto data = static_cast<BFDataRef>(object);
    const uint8_t* bytes = BFDataGetBytePtr(data);
    return GDValue(GDData(bytes, bytes + BFDataGetLength(data)));
  }
  if (type == kBFArrayTypeID) {
    auto array = static_cast<BFArrayRef>(object);
    GDArray out;
    for (BFIndex i = 0; i < BFArrayGetCount(array); ++i)
      out.push_back(FromObject(BFArrayGetValueAtIndex(array, i), depth + 1));
    return GDValue(std::move(out));
  }
  if (type == kBFDictionaryTypeID) {
    auto dictionary = static_cast<BFDictionaryRef>(object);
    const BFIndex count = BFDictionaryGetCount(dictionary);
    std::vector<BFTypeRef> names(static_cast<size_t>(count), nullptr),
        values(static_cast<size_t>(count), nullptr);
    BFDictionaryGetKeysAndValues(dictionary, names.data(), values.data());
    GDDictionary out;
    for (BFIndex i = 0; i < count; ++i) {
      if (BFGetTypeID(names[size_t(i)]) != kBFStringTypeID) continue;
      out.emplace(BFStringGetCStringPtr(static_cast<BFStringRef>(names[size_t(i)])),
                  FromObject(values[size_t(i)], depth + 1));
    }
    return GDValue(std::move(out));
  }
  return {};
}

}  // namespace

GDValue GDPropertyListReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BFDataRef data = BFDataCreate(kBFAllocatorDefault, bytes.data(), BFIndex(bytes.size()));
  if (!data) return {};
  BFTypeRef list = BFPropertyListCreateWithData(kBFAllocatorDefault, data);
  BFRelease(data);
  GDValue value = FromObject(list, 0);
  BFRelease(list);
  return value;
}
