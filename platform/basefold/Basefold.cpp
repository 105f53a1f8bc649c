// Basefold core objects: reference counting, strings, numbers, booleans, data,
// arrays, dictionaries, URLs and time.
#include "platform/basefold/Basefold.h"
#include "platform/PlatformGuard.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/basefold/BasefoldInternal.h"

namespace {

// Constants are left out when made and when destroyed, so the tally returns to its earlier value
// once the counted objects made since are released.
std::atomic<int64_t> gLiveObjects{0};

// Guards the type and the countdown together, so a creation on another thread does not see one
// without the other.
std::mutex gFailureMutex;
BFTypeID gFailureType = 0;
// Negative means off; 0 means the next matching creation fails.
int32_t gFailureCountdown = -1;

}  // namespace

BFObject::BFObject(BFTypeID type, bool isConstant) : typeID(type), constant(isConstant) {
  if (!constant) gLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

BFObject::~BFObject() {
  if (!constant) gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

int64_t BFLiveObjectCount() { return gLiveObjects.load(std::memory_order_relaxed); }

void BFInjectCreationFailure(BFTypeID type, int32_t successes) {
  std::lock_guard<std::mutex> lock(gFailureMutex);
  gFailureType = type;
  gFailureCountdown = successes;
}

// With successes = 2, two matching calls count down 2, 1, 0 and answer false; the third answers
// true and sets -1, so later ones succeed again. Creations of another type do not use up the
// countdown. Each creation path should ask once per object, or the count shifts.
bool BFCreationShouldFail(BFTypeID type) {
  std::lock_guard<std::mutex> lock(gFailureMutex);
  if (gFailureCountdown < 0 || (gFailureType != 0 && gFailureType != type)) return false;
  if (gFailureCountdown == 0) {
    gFailureCountdown = -1;
    return true;
  }
  --gFailureCountdown;
  return false;
}

// The untyped reference is cast straight to BFObject, so a counted type must have BFObject as its
// first base. The increment can be relaxed because the caller already holds a reference that keeps
// the object alive.
BFTypeRef BFRetain(BFTypeRef ref) {
  auto* object = static_cast<BFObject*>(const_cast<void*>(ref));
  if (object && !object->constant) object->references.fetch_add(1, std::memory_order_relaxed);
  return ref;
}

void BFRelease(BFTypeRef ref) {
  auto* object = static_cast<BFObject*>(const_cast<void*>(ref));
  if (!object || object->constant) return;
  // fetch_sub answers the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes writes by other threads that released earlier visible before the
  // object is destroyed.
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

BFTypeID BFGetTypeID(BFTypeRef ref) { return ref ? static_cast<const BFObject*>(ref)->typeID : 0; }

BFIndex BFGetRetainCount(BFTypeRef ref) {
  auto* object = static_cast<const BFObject*>(ref);
  return object ? object->references.load(std::memory_order_relaxed) : 0;
}

// --- Allocators -------------------------------------------------------------

BFAllocatorRef BFAllocatorCreate() {
  return PlatformGuarded<BFAllocatorRef>(nullptr, [&]() -> BFAllocatorRef {
    if (BFCreationShouldFail(kBFAllocatorTypeID)) return nullptr;
    return new BFAllocator;
  });
}

// --- Strings ----------------------------------------------------------------

BFTypeID BFStringGetTypeID() { return kBFStringTypeID; }

// Equal texts give the same pointer, which BFEqual recognises without comparing characters.
// Failure injection is not asked here, so constants do not use up its countdown.
BFStringRef BFStringMakeConstant(const char* utf8) {
  return PlatformGuarded<BFStringRef>(nullptr, [&]() -> BFStringRef {
    static std::mutex mutex;
    // Created on first use, so constants at namespace scope in other source files can call this
    // during start-up. The map is not deleted, which keeps the strings valid until the process
    // ends.
    static auto* interned = new std::map<std::string, BFString*>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = interned->find(utf8);
    if (it == interned->end()) it = interned->emplace(utf8, new BFString(utf8, true)).first;
    return it->second;
  });
}

BFStringRef BFStringCreateWithCString(BFAllocatorRef, const char* utf8) {
  return PlatformGuarded<BFStringRef>(nullptr, [&]() -> BFStringRef {
    if (!utf8 || BFCreationShouldFail(kBFStringTypeID)) return nullptr;
    return new BFString(utf8, false);
  });
}

// Does its own try and catch instead of using PlatformGuarded, because va_start must run in the
// variadic function itself and va_end has to follow on the exception path too.
BFStringRef BFStringCreateWithFormat(BFAllocatorRef, const char* format, ...) {
  if (!format || BFCreationShouldFail(kBFStringTypeID)) return nullptr;
  va_list args;
  va_start(args, format);
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and leaves args
  // for the real one.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  BFStringRef made = nullptr;
  try {
    // A formatting error (negative length) gives an empty string, not null.
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    // The size passed includes the terminator: "%d" with 1920 measures 4 and writes at most 5
    // bytes, the last onto the string's own terminator.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    made = new BFString(text, false);
  } catch (...) {
    made = nullptr;  // out of memory: no string, as for a failed creation
  }
  va_end(args);
  return made;
}

bool BFStringGetCString(BFStringRef ref, char* buffer, BFIndex bufferSize) {
  auto* s = BFCast<const BFString>(ref, kBFStringTypeID);
  // The terminator must fit too: "abc" needs a bufferSize of 4, and with 3 nothing is written.
  if (!s || !buffer || bufferSize <= 0 || BFIndex(s->text.size()) + 1 > bufferSize) return false;
  std::memcpy(buffer, s->text.c_str(), s->text.size() + 1);
  return true;
}

const char* BFStringGetCStringPtr(BFStringRef ref) {
  auto* s = BFCast<const BFString>(ref, kBFStringTypeID);
  return s ? s->text.c_str() : nullptr;
}

// --- Numbers ----------------------------------------------------------------

BFNumberRef BFNumberCreate(BFAllocatorRef, BFNumberType type, const void* value) {
  return PlatformGuarded<BFNumberRef>(nullptr, [&]() -> BFNumberRef {
    if (!value || BFCreationShouldFail(kBFNumberTypeID)) return nullptr;
    switch (type) {
      // 32-bit values are widened, so a number is held either as int64_t or as double and readers
      // have two cases to handle.
      case kBFNumberSInt32Type: return new BFNumber(int64_t(*static_cast<const int32_t*>(value)));
      case kBFNumberSInt64Type: return new BFNumber(*static_cast<const int64_t*>(value));
      case kBFNumberFloat64Type: return new BFNumber(*static_cast<const double*>(value));
    }
    return nullptr;
  });
}

BFNumberRef BFNumberCreateSInt32(BFAllocatorRef allocator, int32_t value) {
  return BFNumberCreate(allocator, kBFNumberSInt32Type, &value);
}

bool BFNumberGetValue(BFNumberRef ref, BFNumberType type, void* value) {
  auto* n = BFCast<const BFNumber>(ref, kBFNumberTypeID);
  if (!n || !value) return false;
  if (type == kBFNumberFloat64Type) {
    *static_cast<double*>(value) = n->isFloat ? n->real : double(n->integer);
    return true;
  }
  int64_t whole;
  if (n->isFloat) {
    // Only whole, finite values convert: 25.0 reads as 25, while 23.98 is refused. The limit lies
    // just inside the int64_t range, since casting a double outside it is undefined behaviour.
    if (!std::isfinite(n->real) || n->real != std::floor(n->real) || std::fabs(n->real) > 9.2e18)
      return false;
    whole = int64_t(n->real);
  } else {
    whole = n->integer;
  }
  if (type == kBFNumberSInt64Type) {
    *static_cast<int64_t*>(value) = whole;
    return true;
  }
  // 3000000000 can be read as SInt64 but fails here and leaves value as it was.
  if (type == kBFNumberSInt32Type && whole >= INT32_MIN && whole <= INT32_MAX) {
    *static_cast<int32_t*>(value) = int32_t(whole);
    return true;
  }
  return false;
}

bool BFNumberIsFloatType(BFNumberRef ref) {
  auto* n = BFCast<const BFNumber>(ref, kBFNumberTypeID);
  return n && n->isFloat;
}

// --- Booleans ---------------------------------------------------------------

const BFBooleanRef kBFBooleanTrue = new BFBoolean(true);
// BFEqual has no content comparison for booleans, so use these two objects rather than making new
// ones; another object with the same value would compare unequal.
const BFBooleanRef kBFBooleanFalse = new BFBoolean(false);
bool BFBooleanGetValue(BFBooleanRef ref) {
  auto* b = BFCast<const BFBoolean>(ref, kBFBooleanTypeID);
  return b && b->value;
}

// --- Data -------------------------------------------------------------------

BFDataRef BFDataCreate(BFAllocatorRef, const uint8_t* bytes, BFIndex length) {
  return PlatformGuarded<BFDataRef>(nullptr, [&]() -> BFDataRef {
    // Null bytes are accepted with length 0, which makes an empty data object.
    if (length < 0 || (length > 0 && !bytes) || BFCreationShouldFail(kBFDataTypeID)) return nullptr;
    return new BFData(bytes, size_t(length));
  });
}

// The pointer for empty data may be null as well, so take the length from BFDataGetLength and do
// not read null as failure.
const uint8_t* BFDataGetBytePtr(BFDataRef ref) {
  auto* d = BFCast<const BFData>(ref, kBFDataTypeID);
  return d ? d->bytes.data() : nullptr;
}

BFIndex BFDataGetLength(BFDataRef ref) {
  auto* d = BFCast<const BFData>(ref, kBFDataTypeID);
  return d ? BFIndex(d->bytes.size()) : 0;
}

// --- Arrays -----------------------------------------------------------------

BFArray::~BFArray() {
  // The array owns one reference to each value, taken in BFArrayCreate or BFArrayAppendValue.
  for (BFTypeRef v : values) BFRelease(v);
}

BFTypeID BFArrayGetTypeID() { return kBFArrayTypeID; }

BFArrayRef BFArrayCreate(BFAllocatorRef, const BFTypeRef* values, BFIndex count) {
  return PlatformGuarded<BFArrayRef>(nullptr, [&]() -> BFArrayRef {
    if (count < 0 || (count > 0 && !values) || BFCreationShouldFail(kBFArrayTypeID)) return nullptr;
    auto* array = new BFArray(false);
    // Null entries are kept, as BFRetain passes them through; BFArrayAppendValue drops them
    // instead.
    for (BFIndex i = 0; i < count; ++i) array->values.push_back(BFRetain(values[i]));
    return array;
  });
}

BFMutableArrayRef BFArrayCreateMutable(BFAllocatorRef, BFIndex) {
  return PlatformGuarded<BFMutableArrayRef>(nullptr, [&]() -> BFMutableArrayRef {
    if (BFCreationShouldFail(kBFArrayTypeID)) return nullptr;
    return new BFArray(true);
  });
}

BFArrayRef BFArrayCreateCopy(BFAllocatorRef allocator, BFArrayRef ref) {
  return PlatformGuarded<BFArrayRef>(nullptr, [&]() -> BFArrayRef {
    auto* source = BFCast<const BFArray>(ref, kBFArrayTypeID);
    if (!source) return nullptr;
    // The copy is immutable even when the source is mutable. It is shallow: the values are shared
    // and retained once more.
    return BFArrayCreate(allocator, source->values.data(), BFIndex(source->values.size()));
  });
}

void BFArrayAppendValue(BFMutableArrayRef ref, BFTypeRef value) {
  PlatformGuarded([&] {
    auto* array = BFCast<BFArray>(ref, kBFArrayTypeID);
    if (array && array->isMutable && value) array->values.push_back(BFRetain(value));
  });
}

BFIndex BFArrayGetCount(BFArrayRef ref) {
  auto* array = BFCast<const BFArray>(ref, kBFArrayTypeID);
  return array ? BFIndex(array->values.size()) : 0;
}

BFTypeRef BFArrayGetValueAtIndex(BFArrayRef ref, BFIndex index) {
  auto* array = BFCast<const BFArray>(ref, kBFArrayTypeID);
  if (!array || index < 0 || index >= BFIndex(array->values.size())) return nullptr;
  return array->values[size_t(index)];
}

bool BFArrayContainsValue(BFArrayRef ref, BFTypeRef value) {
  auto* array = BFCast<const BFArray>(ref, kBFArrayTypeID);
  if (!array) return false;
  for (BFTypeRef v : array->values) {
    if (BFEqual(v, value)) return true;
  }
  return false;
}

// --- Dictionaries -----------------------------------------------------------

BFDictionary::~BFDictionary() {
  for (auto& [k, v] : entries) {
    BFRelease(k);
    BFRelease(v);
  }
}

BFTypeID BFDictionaryGetTypeID() { return kBFDictionaryTypeID; }

BFMutableDictionaryRef BFDictionaryCreateMutable(BFAllocatorRef, BFIndex) {
  return PlatformGuarded<BFMutableDictionaryRef>(nullptr, [&]() -> BFMutableDictionaryRef {
    if (BFCreationShouldFail(kBFDictionaryTypeID)) return nullptr;
    return new BFDictionary(true);
  });
}

// A source that is null or of another type gives an empty dictionary, not null;
// BFDictionaryCreateCopy refuses such a source before calling this.
BFMutableDictionaryRef BFDictionaryCreateMutableCopy(BFAllocatorRef allocator, BFIndex capacity,
                                                     BFDictionaryRef ref) {
  return PlatformGuarded<BFMutableDictionaryRef>(nullptr, [&]() -> BFMutableDictionaryRef {
    auto* source = BFCast<const BFDictionary>(ref, kBFDictionaryTypeID);
    BFMutableDictionaryRef copy = BFDictionaryCreateMutable(allocator, capacity);
    if (copy && source) {
      for (auto& [k, v] : source->entries) BFDictionarySetValue(copy, k, v);
    }
    return copy;
  });
}

BFDictionaryRef BFDictionaryCreateCopy(BFAllocatorRef allocator, BFDictionaryRef ref) {
  return PlatformGuarded<BFDictionaryRef>(nullptr, [&]() -> BFDictionaryRef {
    if (!BFCast<const BFDictionary>(ref, kBFDictionaryTypeID)) return nullptr;
    BFMutableDictionaryRef copy = BFDictionaryCreateMutableCopy(allocator, 0, ref);
    // Frozen only after filling, because BFDictionarySetValue ignores immutable dictionaries.
    if (copy) copy->isMutable = false;
    return copy;
  });
}

void BFDictionarySetValue(BFMutableDictionaryRef ref, BFTypeRef key, BFTypeRef value) {
  PlatformGuarded([&] {
    auto* d = BFCast<BFDictionary>(ref, kBFDictionaryTypeID);
    if (!d || !d->isMutable || !key || !value) return;
    for (auto& [k, v] : d->entries) {
      if (BFEqual(k, key)) {
        // Retain comes before release: if value is the object already stored and this entry holds
        // its last reference, releasing first would free it.
        BFRetain(value);
        BFRelease(v);
        // The stored key object and its place in the order stay; only the value changes.
        v = value;
        return;
      }
    }
    d->entries.emplace_back(BFRetain(key), BFRetain(value));
  });
}

void BFDictionaryRemoveValue(BFMutableDictionaryRef ref, BFTypeRef key) {
  auto* d = BFCast<BFDictionary>(ref, kBFDictionaryTypeID);
  if (!d || !d->isMutable) return;
  for (auto it = d->entries.begin(); it != d->entries.end(); ++it) {
    // Erasing the pair drops plain pointers without releasing them, so both references are given
    // back first. Keys are unique, so the search can stop here, before the invalidated iterator is
    // used again.
    if (BFEqual(it->first, key)) {
      BFRelease(it->first);
      BFRelease(it->second);
      d->entries.erase(it);
      return;
    }
  }
}

BFTypeRef BFDictionaryGetValue(BFDictionaryRef ref, BFTypeRef key) {
  auto* d = BFCast<const BFDictionary>(ref, kBFDictionaryTypeID);
  if (!d || !key) return nullptr;
  for (auto& [k, v] : d->entries) {
    if (BFEqual(k, key)) return v;
  }
  return nullptr;
}

bool BFDictionaryContainsKey(BFDictionaryRef ref, BFTypeRef key) {
  // Null can stand for a missing key because BFDictionarySetValue refuses null values.
  return BFDictionaryGetValue(ref, key) != nullptr;
}

BFIndex BFDictionaryGetCount(BFDictionaryRef ref) {
  auto* d = BFCast<const BFDictionary>(ref, kBFDictionaryTypeID);
  return d ? BFIndex(d->entries.size()) : 0;
}

// No capacity is passed in, so each array given needs room for BFDictionaryGetCount entries. The
// references written are borrowed from the dictionary.
void BFDictionaryGetKeysAndValues(BFDictionaryRef ref, BFTypeRef* keys, BFTypeRef* values) {
  auto* d = BFCast<const BFDictionary>(ref, kBFDictionaryTypeID);
  if (!d) return;
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (keys) keys[i] = d->entries[i].first;
    if (values) values[i] = d->entries[i].second;
  }
}

void BFDictionarySetSInt32(BFMutableDictionaryRef dictionary, BFTypeRef key, int32_t value) {
  PlatformGuarded([&] {
    BFNumberRef number = BFNumberCreateSInt32(kBFAllocatorDefault, value);
    // When the number cannot be made, an existing entry keeps its old value.
    if (!number) return;
    BFDictionarySetValue(dictionary, key, number);
    // The dictionary has taken its own reference, so the one from creation is given up.
    BFRelease(number);
  });
}

bool BFDictionaryGetSInt32(BFDictionaryRef dictionary, BFTypeRef key, int32_t* value) {
  BFTypeRef v = BFDictionaryGetValue(dictionary, key);
  return v && BFGetTypeID(v) == kBFNumberTypeID &&
         BFNumberGetValue(static_cast<BFNumberRef>(v), kBFNumberSInt32Type, value);
}

// --- Equality ---------------------------------------------------------------

bool BFEqual(BFTypeRef a, BFTypeRef b) {
  // Also makes two nulls equal, and covers the types without a case below.
  if (a == b) return true;
  if (!a || !b) return false;
  const BFTypeID type = BFGetTypeID(a);
  if (type != BFGetTypeID(b)) return false;
  switch (type) {
    case kBFStringTypeID:
      return static_cast<const BFString*>(a)->text == static_cast<const BFString*>(b)->text;
    case kBFNumberTypeID: {
      auto* x = static_cast<const BFNumber*>(a);
      auto* y = static_cast<const BFNumber*>(b);
      // Two integers compare as integers, since doubles cannot tell all large values apart. Once a
      // float is involved both become doubles, so integer 25 equals 25.0.
      if (!x->isFloat && !y->isFloat) return x->integer == y->integer;
      const double dx = x->isFloat ? x->real : double(x->integer);
      const double dy = y->isFloat ? y->real : double(y->integer);
      return dx == dy;
    }
    case kBFDataTypeID: return static_cast<const BFData*>(a)->bytes == static_cast<const BFData*>(b)->bytes;
    // The directory flag does not count: two URLs with the same path are equal.
    case kBFURLTypeID: return static_cast<const BFURL*>(a)->path == static_cast<const BFURL*>(b)->path;
    case kBFArrayTypeID: {
      auto& x = static_cast<const BFArray*>(a)->values;
      auto& y = static_cast<const BFArray*>(b)->values;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!BFEqual(x[i], y[i])) return false;
      }
      return true;
    }
    case kBFDictionaryTypeID: {
      auto* x = static_cast<const BFDictionary*>(a);
      auto* y = static_cast<const BFDictionary*>(b);
      if (x->entries.size() != y->entries.size()) return false;
      for (auto& [k, v] : x->entries) {
        // Order does not matter, as each key is looked up in y. A key missing there gives null,
        // which differs from the stored value; with equal counts and unique keys, one direction is
        // enough.
        if (!BFEqual(v, BFDictionaryGetValue(y, k))) return false;
      }
      return true;
    }
  }
  return false;
}

// --- URLs -------------------------------------------------------------------

BFURLRef BFURLCreateWithFileSystemPath(BFAllocatorRef, BFStringRef path, bool isDirectory) {
  return PlatformGuarded<BFURLRef>(nullptr, [&]() -> BFURLRef {
    const char* text = BFStringGetCStringPtr(path);
    if (!text || BFCreationShouldFail(kBFURLTypeID)) return nullptr;
    // Trailing slashes are cut so that one path has one spelling: "/a/b//" becomes "/a/b", which
    // equality and appending rely on. The root "/" keeps its only slash.
    std::string p = text;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return new BFURL(p, isDirectory);
  });
}

BFStringRef BFURLCopyFileSystemPath(BFURLRef ref) {
  return PlatformGuarded<BFStringRef>(nullptr, [&]() -> BFStringRef {
    auto* url = BFCast<const BFURL>(ref, kBFURLTypeID);
    return url ? BFStringCreateWithCString(kBFAllocatorDefault, url->path.c_str()) : nullptr;
  });
}

BFURLRef BFURLCreateCopyAppendingPathComponent(BFAllocatorRef, BFURLRef ref, BFStringRef component,
                                               bool isDirectory) {
  return PlatformGuarded<BFURLRef>(nullptr, [&]() -> BFURLRef {
    auto* url = BFCast<const BFURL>(ref, kBFURLTypeID);
    const char* text = BFStringGetCStringPtr(component);
    if (!url || !text || BFCreationShouldFail(kBFURLTypeID)) return nullptr;
    // The root already ends in a slash, so "/" and "x" give "/x", not "//x".
    std::string p = url->path == "/" ? "/" : url->path + "/";
    return new BFURL(p + text, isDirectory);
  });
}
