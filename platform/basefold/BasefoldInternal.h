// Object records of the stand-in platform. Only the platform's own sources
// include this; callers see opaque types.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/basefold/Basefold.h"

// Gives the platform's objects a common head of type ID, constant mark and atomic reference count,
// with the payload held in derived records. References travel as untyped pointers, and BFCast
// turns one back into a record by comparing the stored type ID. A new object starts with one
// reference, which belongs to its creator. The virtual destructor lets a delete through the base
// type run the clean-up that the two containers declare.
struct BFObject {
  explicit BFObject(BFTypeID type, bool isConstant = false);
  virtual ~BFObject();
  BFObject(const BFObject&) = delete;
  BFObject& operator=(const BFObject&) = delete;

  const BFTypeID typeID;
  const bool constant;  // never freed, not counted
  std::atomic<int64_t> references{1};
};

// The object behind a reference, or null when it is not of `type`.
template <typename T>
T* BFCast(BFTypeRef ref, BFTypeID type) {
  // A non-null ref must point at a BFObject, because typeID is read from it with no earlier check.
  auto* object = static_cast<BFObject*>(const_cast<void*>(ref));
  return object && object->typeID == type ? static_cast<T*>(object) : nullptr;
}

struct BFString : BFObject {
  BFString(std::string t, bool isConstant) : BFObject(kBFStringTypeID, isConstant), text(std::move(t)) {}
  const std::string text;
};

// isFloat tells which field holds the value; the other stays 0.
struct BFNumber : BFObject {
  explicit BFNumber(int64_t v) : BFObject(kBFNumberTypeID), isFloat(false), integer(v) {}
  explicit BFNumber(double v) : BFObject(kBFNumberTypeID), isFloat(true), real(v) {}
  const bool isFloat;
  int64_t integer = 0;
  double real = 0;
};

// Constructed as constant, so a reader may hand one out without counting a reference.
struct BFBoolean : BFObject {
  explicit BFBoolean(bool v) : BFObject(kBFBooleanTypeID, true), value(v) {}
  const bool value;
};

struct BFData : BFObject {
  BFData(const uint8_t* b, size_t n) : BFObject(kBFDataTypeID), bytes(b, b + n) {}
  const std::vector<uint8_t> bytes;
};

struct BFArray : BFObject {
  explicit BFArray(bool m) : BFObject(kBFArrayTypeID), isMutable(m) {}
  ~BFArray() override;
  bool isMutable;
  std::vector<BFTypeRef> values;
};

struct BFDictionary : BFObject {
  explicit BFDictionary(bool m) : BFObject(kBFDictionaryTypeID), isMutable(m) {}
  ~BFDictionary() override;
  bool isMutable;
  std::vector<std::pair<BFTypeRef, BFTypeRef>> entries;
};

struct BFURL : BFObject {
  BFURL(std::string p, bool dir) : BFObject(kBFURLTypeID), path(std::move(p)), isDirectory(dir) {}
  const std::string path;
  const bool isDirectory;
};

struct BFAllocator : BFObject {
  BFAllocator() : BFObject(kBFAllocatorTypeID) {}
};
