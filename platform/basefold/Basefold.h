// Basefold stand-in: reference-counted core objects (strings, numbers,
// booleans, data, arrays, dictionaries, URLs, bundles), XML property lists and
// absolute time. Create and copy calls hand out +1 references; get calls borrow.
// Every counted object is tallied so that tests can check for leaks.
#pragma once

#include <cstddef>
#include <cstdint>

using OSStatus = int32_t;
using FourCharCode = uint32_t;
using BFIndex = int64_t;
using BFTypeID = uint32_t;

struct BFAllocator;
struct BFString;
struct BFNumber;
struct BFBoolean;
struct BFData;
struct BFArray;
struct BFDictionary;
struct BFURL;
struct BFBundle;

using BFTypeRef = const void*;
using BFAllocatorRef = const BFAllocator*;
using BFStringRef = const BFString*;
using BFNumberRef = const BFNumber*;
using BFBooleanRef = const BFBoolean*;
using BFDataRef = const BFData*;
using BFArrayRef = const BFArray*;
using BFMutableArrayRef = BFArray*;
using BFDictionaryRef = const BFDictionary*;
using BFMutableDictionaryRef = BFDictionary*;
using BFURLRef = const BFURL*;
using BFBundleRef = BFBundle*;

constexpr BFAllocatorRef kBFAllocatorDefault = nullptr;
// A counted allocator object (malloc and free), for callers that hand an
// allocator on and retain it.
BFAllocatorRef BFAllocatorCreate();

// Type identifiers of every object kind of the stand-in platform.
enum : BFTypeID {
  kBFStringTypeID = 1,
  kBFNumberTypeID,
  kBFBooleanTypeID,
  kBFDataTypeID,
  kBFArrayTypeID,
  kBFDictionaryTypeID,
  kBFURLTypeID,
  kBFBundleTypeID,
  kBFAllocatorTypeID,
  kQZFormatDescriptionTypeID = 20,
  kQZBlockBufferTypeID,
  kQZSampleBufferTypeID,
  kQZDerivedObjectTypeID,
  kPWPixelBufferTypeID = 30,
  kPWPixelBufferPoolTypeID,
  kCWDecoderSessionTypeID = 40,
  kCWEncoderSessionTypeID,
};

// --- Any object -----------------------------------------------------------
BFTypeRef BFRetain(BFTypeRef object);  // null is passed through
void BFRelease(BFTypeRef object);      // null is ignored
BFTypeID BFGetTypeID(BFTypeRef object);
BFIndex BFGetRetainCount(BFTypeRef object);
// Strings, numbers, data, arrays and dictionaries compare by content.
bool BFEqual(BFTypeRef a, BFTypeRef b);

// Counted objects alive in the process (constants are not counted).
int64_t BFLiveObjectCount();

// Failure injection: after `successes` more successful creations of objects of
// `type` (0: any type), the next one fails; then injection is off again.
// successes < 0 turns it off.
void BFInjectCreationFailure(BFTypeID type, int32_t successes);
// Asked by every creation path of the platform; true when this one must fail.
bool BFCreationShouldFail(BFTypeID type);

// --- Strings --------------------------------------------------------------
BFTypeID BFStringGetTypeID();
// A process-lifetime constant string (interned; retain and release do nothing).
BFStringRef BFStringMakeConstant(const char* utf8);
#define BFSTR(literal) BFStringMakeConstant("" literal "")
BFStringRef BFStringCreateWithCString(BFAllocatorRef allocator, const char* utf8);
BFStringRef BFStringCreateWithFormat(BFAllocatorRef allocator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Copies the UTF-8 text with its terminator; false when it does not fit.
bool BFStringGetCString(BFStringRef string, char* buffer, BFIndex bufferSize);
// The UTF-8 text, valid while the string lives.
const char* BFStringGetCStringPtr(BFStringRef string);

// --- Numbers --------------------------------------------------------------
enum BFNumberType : int32_t {
  kBFNumberSInt32Type = 3,
  kBFNumberSInt64Type = 4,
  kBFNumberFloat64Type = 6,
};
BFNumberRef BFNumberCreate(BFAllocatorRef allocator, BFNumberType type, const void* value);
BFNumberRef BFNumberCreateSInt32(BFAllocatorRef allocator, int32_t value);
// False (and *value untouched) when the number cannot be read exactly as `type`.
bool BFNumberGetValue(BFNumberRef number, BFNumberType type, void* value);
bool BFNumberIsFloatType(BFNumberRef number);

// --- Booleans -------------------------------------------------------------
extern const BFBooleanRef kBFBooleanTrue;
extern const BFBooleanRef kBFBooleanFalse;
bool BFBooleanGetValue(BFBooleanRef boolean);

// --- Data -----------------------------------------------------------------
BFDataRef BFDataCreate(BFAllocatorRef allocator, const uint8_t* bytes, BFIndex length);
const uint8_t* BFDataGetBytePtr(BFDataRef data);
BFIndex BFDataGetLength(BFDataRef data);

// --- Arrays ---------------------------------------------------------------
BFTypeID BFArrayGetTypeID();
BFArrayRef BFArrayCreate(BFAllocatorRef allocator, const BFTypeRef* values, BFIndex count);
BFMutableArrayRef BFArrayCreateMutable(BFAllocatorRef allocator, BFIndex capacity);
// A new array holding the same values (always a distinct object).
BFArrayRef BFArrayCreateCopy(BFAllocatorRef allocator, BFArrayRef array);
void BFArrayAppendValue(BFMutableArrayRef array, BFTypeRef value);
BFIndex BFArrayGetCount(BFArrayRef array);
BFTypeRef BFArrayGetValueAtIndex(BFArrayRef array, BFIndex index);  // null outside
bool BFArrayContainsValue(BFArrayRef array, BFTypeRef value);

// --- Dictionaries (keys compare by content; insertion order is kept) --------
BFTypeID BFDictionaryGetTypeID();
BFMutableDictionaryRef BFDictionaryCreateMutable(BFAllocatorRef allocator, BFIndex capacity);
BFDictionaryRef BFDictionaryCreateCopy(BFAllocatorRef allocator, BFDictionaryRef dictionary);
BFMutableDictionaryRef BFDictionaryCreateMutableCopy(BFAllocatorRef allocator, BFIndex capacity,
                                                     BFDictionaryRef dictionary);
void BFDictionarySetValue(BFMutableDictionaryRef dictionary, BFTypeRef key, BFTypeRef value);
void BFDictionaryRemoveValue(BFMutableDictionaryRef dictionary, BFTypeRef key);
BFTypeRef BFDictionaryGetValue(BFDictionaryRef dictionary, BFTypeRef key);
bool BFDictionaryContainsKey(BFDictionaryRef dictionary, BFTypeRef key);
BFIndex BFDictionaryGetCount(BFDictionaryRef dictionary);
// Fills up to count keys and values (either may be null) in insertion order.
void BFDictionaryGetKeysAndValues(BFDictionaryRef dictionary, BFTypeRef* keys, BFTypeRef* values);

// Helpers over dictionaries used all over the platform and its callers.
void BFDictionarySetSInt32(BFMutableDictionaryRef dictionary, BFTypeRef key, int32_t value);
// True when the key holds a number readable as a signed 32-bit integer.
bool BFDictionaryGetSInt32(BFDictionaryRef dictionary, BFTypeRef key, int32_t* value);

// --- URLs -----------------------------------------------------------------
BFURLRef BFURLCreateWithFileSystemPath(BFAllocatorRef allocator, BFStringRef path, bool isDirectory);
BFStringRef BFURLCopyFileSystemPath(BFURLRef url);  // POSIX style
BFURLRef BFURLCreateCopyAppendingPathComponent(BFAllocatorRef allocator, BFURLRef url, BFStringRef component,
                                               bool isDirectory);

// --- Property lists (XML) -------------------------------------------------
// Reads an XML property list (dict, array, string, integer, real, true, false,
// data). Null when the bytes are not a property list.
BFTypeRef BFPropertyListCreateWithData(BFAllocatorRef allocator, BFDataRef data);
// Writes strings, numbers, booleans, data, arrays and dictionaries with string
// keys as an XML property list; null for anything else.
BFDataRef BFPropertyListCreateData(BFAllocatorRef allocator, BFTypeRef propertyList);

// --- Bundles --------------------------------------------------------------
// A bundle is a folder holding Info.plist (with BFBundleIdentifier,
// BFBundleExecutable, ...) and the module it names.
BFBundleRef BFBundleCreate(BFAllocatorRef allocator, BFURLRef bundleURL);
BFStringRef BFBundleGetIdentifier(BFBundleRef bundle);
BFDictionaryRef BFBundleGetInfoDictionary(BFBundleRef bundle);
BFTypeRef BFBundleGetValueForInfoDictionaryKey(BFBundleRef bundle, BFStringRef key);
BFURLRef BFBundleCopyExecutableURL(BFBundleRef bundle);  // null without an executable
// A bundle alive in the process (made by BFBundleCreate and not yet freed)
// with the identifier given; null when there is none. The reference is borrowed.
BFBundleRef BFBundleGetBundleWithIdentifier(BFStringRef identifier);
// The text of key in the bundle's string table tableName (the dictionary of
// the XML property list Resources/<tableName>.strings); value when the table
// or the key is missing (the key itself when value is null). +1 reference.
BFStringRef BFBundleCopyLocalizedString(BFBundleRef bundle, BFStringRef key, BFStringRef value,
                                        BFStringRef tableName);
// The process's own bundle; its identifier can be set, for tests of host checks.
BFBundleRef BFBundleGetMainBundle();
void BFBundleSetMainBundleIdentifier(const char* identifier);  // null: none

extern const BFStringRef kBFBundleIdentifierKey;
extern const BFStringRef kBFBundleExecutableKey;
extern const BFStringRef kBFBundleVersionKey;
