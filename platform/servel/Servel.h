// Servel: the component manager (registry, open and close, dispatch through
// parameter blocks, delegation and targets), component resources, handles and
// the system version query.
//
// Components are entered through one function per component class,
// (parameter block, instance storage) -> status. A parameter block carries the
// selector and the call's parameters in 8-byte slots, in call order; its size
// byte counts slots. Handlers reached through SVCallComponentFunctionWithStorageProcInfo
// all have the signature SVStorageHandler; SVStorageHandlerFor generates one
// from a member or free function, unpacking the slots by that function's own
// parameter types. The parameter layout word of the older 32-bit calling
// convention is kept as data beside each handler and can be derived from the
// function's signature (SVLayoutOf) so that tables are checked against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using OSType = uint32_t;

// Four-character codes are 32-bit values read big-endian: SVFourCC("imdc").
constexpr OSType SVFourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Status codes of the component manager and the memory and resource services.
constexpr int32_t kSVNoErr = 0;
constexpr int32_t kSVParamErr = -50;
constexpr int32_t kSVMemFullErr = -108;
constexpr int32_t kSVNilHandleErr = -109;
constexpr int32_t kSVResourceNotFoundErr = -192;
constexpr int32_t kSVResFileNotOpenErr = -193;
constexpr int32_t kSVInvalidComponentErr = -2010;  // no such component or instance
constexpr int32_t kSVCantOpenHandlerErr = -2005;
constexpr int32_t kSVGestaltUndefinedErr = -5551;
constexpr int32_t kSVBadComponentSelector = int32_t(0x80008002u);

// Component call selectors the component manager itself sends.
constexpr int16_t kSVComponentOpenSelect = -1;
constexpr int16_t kSVComponentCloseSelect = -2;
constexpr int16_t kSVComponentCanDoSelect = -3;
constexpr int16_t kSVComponentVersionSelect = -4;
constexpr int16_t kSVComponentTargetSelect = -6;

struct SVComponentRecord;
struct SVInstanceRecord;
struct SVHandleRecord;
using SVComponent = SVComponentRecord*;
using SVComponentInstance = SVInstanceRecord*;
using SVHandle = SVHandleRecord*;

struct SVComponentDescription {
  OSType componentType = 0;
  OSType componentSubType = 0;
  OSType componentManufacturer = 0;
  uint32_t componentFlags = 0;
  uint32_t componentFlagsMask = 0;
};

// ---------------------------------------------------------------------------
// Parameter blocks.

constexpr int kSVMaxParamSlots = 12;

struct SVParamBlock {
  uint8_t flags = 0;
  uint8_t paramSize = 0;  // number of 8-byte slots in use
  int16_t what = 0;       // the selector
  uint32_t reserved = 0;
  uint64_t params[kSVMaxParamSlots] = {};
};

template <class A>
constexpr bool kSVSlotType = std::is_pointer_v<A> || std::is_null_pointer_v<A> ||
                             ((std::is_integral_v<A> || std::is_enum_v<A>)&&sizeof(A) <= 4);

template <class A>
uint64_t SVToSlot(A value) {
  static_assert(kSVSlotType<A>, "component parameters are pointers or integers of at most 4 bytes");
  if constexpr (std::is_pointer_v<A>) {
    return uint64_t(reinterpret_cast<uintptr_t>(value));
  } else if constexpr (std::is_null_pointer_v<A>) {
    return 0;
  } else if constexpr (std::is_signed_v<A>) {
    return uint64_t(int64_t(value));
  } else {
    return uint64_t(value);
  }
}

template <class A>
A SVFromSlot(uint64_t slot) {
  static_assert(kSVSlotType<A>, "component parameters are pointers or integers of at most 4 bytes");
  if constexpr (std::is_pointer_v<A>) {
    return reinterpret_cast<A>(uintptr_t(slot));
  } else if constexpr (std::is_same_v<A, bool>) {
    return (slot & 0xFF) != 0;
  } else {
    return static_cast<A>(slot);
  }
}

// Builds a parameter block for a selector from the call's arguments.
template <class... A>
SVParamBlock SVMakeParamBlock(int16_t selector, A... args) {
  static_assert(sizeof...(A) <= kSVMaxParamSlots, "too many component parameters");
  SVParamBlock block;
  block.what = selector;
  block.paramSize = uint8_t(sizeof...(A));
  int i = 0;
  ((block.params[i++] = SVToSlot(args)), ...);
  return block;
}

// ---------------------------------------------------------------------------
// Handlers and parameter layout words.

// Every handler reached through call-with-storage has this one signature.
using SVStorageHandler = int32_t (*)(void* storage, const SVParamBlock* params);

// A layout word: low four bits 0, bits 4-5 the result size code, then two bits
// per parameter in call order, the storage first. Codes: 1 one byte, 2 two
// bytes, 3 four bytes or a pointer.
template <class A>
constexpr uint32_t SVSizeCode() {
  static_assert(kSVSlotType<A> || std::is_void_v<A>, "not a component parameter type");
  if constexpr (std::is_void_v<A>) {
    return 0;
  } else if constexpr (std::is_pointer_v<A> || sizeof(A) == 4) {
    return 3;
  } else {
    return sizeof(A) == 2 ? 2 : 1;
  }
}

template <class R, class... A>
constexpr uint32_t SVLayoutFromTypes() {
  uint32_t word = SVSizeCode<R>() << 4;
  uint32_t shift = 6;
  word |= 3u << shift;  // the storage
  shift += 2;
  ((word |= SVSizeCode<A>() << shift, shift += 2), ...);
  return word;
}

// Number of parameters after the storage that a layout word describes.
constexpr int SVLayoutParameterCount(uint32_t layout) {
  int count = 0;
  for (uint32_t shift = 8; shift < 32; shift += 2) {
    if (((layout >> shift) & 3) == 0) break;
    ++count;
  }
  return count;
}

template <auto F>
struct SVStorageHandlerFor;

// A member function of class C: the storage is the C object (as the class S
// whose object it really is, see SVStorageHandlerOf).
template <class S, auto F>
struct SVMemberHandler;

template <class S, class C, class R, class... A, R (C::*F)(A...)>
struct SVMemberHandler<S, F> {
  static constexpr uint32_t kLayout = SVLayoutFromTypes<R, A...>();
  static constexpr int kArity = int(sizeof...(A));
  static int32_t call(void* storage, const SVParamBlock* params) {
    if (storage == nullptr) return kSVParamErr;
    if (params->paramSize < sizeof...(A)) return kSVParamErr;
    C* object = static_cast<C*>(static_cast<S*>(storage));
    return invoke(object, params, std::index_sequence_for<A...>{});
  }
  template <size_t... I>
  static int32_t invoke(C* object, const SVParamBlock* params, std::index_sequence<I...>) {
    return int32_t((object->*F)(SVFromSlot<A>(params->params[I])...));
  }
};

// A free function whose first parameter is the storage.
template <class R, class... A, R (*F)(void*, A...)>
struct SVStorageHandlerFor<F> {
  static constexpr uint32_t kLayout = SVLayoutFromTypes<R, A...>();
  static constexpr int kArity = int(sizeof...(A));
  static int32_t call(void* storage, const SVParamBlock* params) {
    if (params->paramSize < sizeof...(A)) return kSVParamErr;
    return invoke(storage, params, std::index_sequence_for<A...>{});
  }
  template <size_t... I>
  static int32_t invoke(void* storage, const SVParamBlock* params, std::index_sequence<I...>) {
    return int32_t(F(storage, SVFromSlot<A>(params->params[I])...));
  }
};

// The handler of a member function, for storage that points at an S object.
template <class S, auto F>
using SVStorageHandlerOf = SVMemberHandler<S, F>;

// Calls a handler with the storage and the block's parameters. The layout word
// must be usable (a result code and a storage code) and must not describe more
// parameters than the block holds.
int32_t SVCallComponentFunctionWithStorageProcInfo(void* storage, const SVParamBlock* params,
                                                   SVStorageHandler handler, uint32_t procInfo);

// ---------------------------------------------------------------------------
// Registry, open and close.

// A component's entry function: (parameter block, instance storage) -> status.
using SVComponentEntry = int32_t (*)(SVParamBlock* params, void* storage);

struct SVResourceTable;

// Registers a component. The resource table is the bundle's (shared by every
// component of the bundle); it may be null. This is the entry point the bundle
// loader uses for each component its manifest lists. Answers null when entry is null.
SVComponent SVRegisterComponent(const SVComponentDescription& description, SVComponentEntry entry,
                                std::shared_ptr<SVResourceTable> resources = nullptr,
                                const std::string& name = std::string());
// Removes a component; its open instances stay usable until closed.
void SVUnregisterComponent(SVComponent component);

// The next registered component after previous (null: the first) that matches
// looking: zero type, subtype or manufacturer match any; flags are compared
// under the mask. Null looking matches every component.
SVComponent SVFindNextComponent(SVComponent previous, const SVComponentDescription* looking);
int32_t SVCountComponents(const SVComponentDescription* looking);

int32_t SVOpenComponent(SVComponent component, SVComponentInstance* instance);
// Opens the first component of the type and subtype (any manufacturer).
int32_t SVOpenADefaultComponent(OSType type, OSType subType, SVComponentInstance* instance);
// Sends close to the instance and frees it; answers close's status.
int32_t SVCloseComponent(SVComponentInstance instance);
int32_t SVCountOpenInstances();

// Sends a parameter block to an open instance (host side and delegation).
int32_t SVCallComponent(SVComponentInstance instance, SVParamBlock* params);
template <class... A>
int32_t SVCallComponentSelector(SVComponentInstance instance, int16_t selector, A... args) {
  SVParamBlock block = SVMakeParamBlock(selector, args...);
  return SVCallComponent(instance, &block);
}

// Passes the caller's parameter block unchanged to another instance.
int32_t SVDelegateComponentCall(SVParamBlock* params, SVComponentInstance delegate);
// Tells delegate that target is the instance it calls back.
int32_t SVCallComponentTarget(SVComponentInstance delegate, SVComponentInstance target);
// The can-do call: 1 when the instance serves selector.
int32_t SVCallComponentCanDo(SVComponentInstance instance, int16_t selector);
int32_t SVCallComponentVersion(SVComponentInstance instance);

void SVSetComponentInstanceStorage(SVComponentInstance instance, void* storage);
void* SVGetComponentInstanceStorage(SVComponentInstance instance);
// The description of the instance's component (or of a component, see below).
int32_t SVGetComponentInfo(SVComponentInstance instance, SVComponentDescription* description);
int32_t SVGetComponentDescription(SVComponent component, SVComponentDescription* description);
// A registered component's description and, when `name` is given, its name
// as a Pascal string (length byte first; the handle is resized to hold it).
// The info and icon handles are not filled.
int32_t SVGetComponentInfo(SVComponent component, SVComponentDescription* description, SVHandle name,
                           SVHandle info, SVHandle icon);
SVComponent SVGetInstanceComponent(SVComponentInstance instance);

// ---------------------------------------------------------------------------
// Handles.

using SVHandle = SVHandleRecord*;

SVHandle SVNewHandle(size_t size);  // null on failure; SVMemError tells why
int32_t SVSetHandleSize(SVHandle handle, size_t size);
size_t SVGetHandleSize(SVHandle handle);  // 0 for null
uint8_t* SVHandleData(SVHandle handle);   // null for null or empty
void SVHLock(SVHandle handle);
void SVHUnlock(SVHandle handle);
bool SVHandleIsLocked(SVHandle handle);
void SVDisposeHandle(SVHandle handle);
SVHandle SVNewHandleClear(size_t size);
// A new handle holding a copy of size bytes; SVPtrAndHand appends them.
int32_t SVPtrToHand(const void* source, SVHandle* handle, size_t size);
int32_t SVPtrAndHand(const void* source, SVHandle handle, size_t size);
// A minimal alias of a file: a handle holding its path in UTF-8.
int32_t SVNewAliasMinimal(const char* path, SVHandle* alias);
int32_t SVMemError();  // status of the last handle call
int32_t SVCountLiveHandles();
// The next count handle allocations or resizes fail with -108 (0: none fail).
void SVFailHandleAllocationsAfterForTesting(int32_t successes, int32_t failures);

// ---------------------------------------------------------------------------
// Component resources: per-bundle tables of (type, id) -> bytes, and resource
// files. The resource file of a component is its bundle's table.

struct SVResourceTable {
  void set(OSType type, int16_t id, std::vector<uint8_t> bytes);
  const std::vector<uint8_t>* find(OSType type, int16_t id) const;
  // A string list: stored as a 16-bit big-endian count, then per string one
  // length byte and up to 255 bytes.
  void setStringList(int16_t id, const std::vector<std::string>& strings);

  struct Entry {
    OSType type;
    int16_t id;
    std::vector<uint8_t> bytes;
  };
  std::vector<Entry> entries;
};

constexpr OSType kSVStringListResourceType = SVFourCC("STR#");

// Copies a resource of the instance's component into a new handle.
int32_t SVGetComponentResource(SVComponentInstance instance, OSType type, int16_t id, SVHandle* handle);
// String index (1-based) of a string list of the instance's component.
int32_t SVGetComponentIndString(SVComponentInstance instance, int16_t listID, int16_t index,
                                std::string* text);
// Reads string index of a string list's bytes; false when damaged or absent.
bool SVStringListAt(const std::vector<uint8_t>& list, int index, std::string* text);

// Resource files. 0 is the system's file (no resources of a component).
int16_t SVOpenComponentResFile(SVComponent component);  // -1 on failure
int32_t SVCloseComponentResFile(int16_t refNum);
int16_t SVCurResFile();
void SVUseResFile(int16_t refNum);
// A resource from the current resource file, or kSVResourceNotFoundErr.
int32_t SVGetResource(OSType type, int16_t id, SVHandle* handle);
int32_t SVCountOpenResFiles();

// ---------------------------------------------------------------------------
// System version and fixed-point values.

constexpr OSType kSVGestaltSystemVersionMajor = SVFourCC("sys1");
constexpr OSType kSVGestaltSystemVersionMinor = SVFourCC("sys2");
constexpr OSType kSVGestaltSystemVersionBugFix = SVFourCC("sys3");

// The media framework's version (answered 0x07600000 by default) and the
// processor features (bit 4: a vector unit of another processor family, which
// this platform never has; answered 0).
constexpr OSType kSVGestaltMediaFrameworkVersion = SVFourCC("hvvr");
constexpr OSType kSVGestaltProcessorFeatures = SVFourCC("cpuf");

int32_t SVGestalt(OSType selector, int32_t* response);
// Replaces the system version answered (major, minor, bug fix); the default
// is 10.8.0. A negative major makes the version selectors fail.
void SVSetSystemVersionForTesting(int32_t major, int32_t minor, int32_t bugFix);
// Replaces the answer of another selector; present false makes it fail.
void SVSetGestaltValueForTesting(OSType selector, bool present, int32_t value);

using SVFixed = int32_t;  // 16.16
double SVFix2X(SVFixed value);
SVFixed SVX2Fix(double value);

// Forgets every component, instance, resource file and injected value (tests).
void SVResetForTesting();
