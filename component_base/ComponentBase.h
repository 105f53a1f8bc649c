// The component entry of an image codec component class T: the selector table
// types, the dispatch, and the open, close, can-do and version handlers.
//
// T supplies:
//   static const ComponentSelectorTable kSelectorTable;
//   static constexpr int32_t kComponentVersion;
//   a constructor T(SVComponentInstance self) that may throw an int32_t status;
// and inherits from ImageCompressorBase<T> or ImageDecompressorBase<T>, which
// decide what an unknown selector answers (kUnknownSelectorsDelegate) and
// where delegated calls go (delegateOf).
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "platform/servel/Servel.h"

// What a selector answers when its handler fails with an exception that
// carries no status (the image codecs' general failure).
constexpr int32_t kComponentFailedErr = -8960;

// Marks of a selector table entry other than a handler.
constexpr int32_t kComponentEntryHandler = 0;            // the entry's handler (null: no entry)
constexpr int32_t kComponentNotImplemented = -1;         // answers 0x80008002
constexpr int32_t kComponentAcceptedWithoutAction = -2;  // answers 0

struct ComponentSelectorEntry {
  SVStorageHandler handler = nullptr;
  uint32_t layout = 0;  // the parameter layout word, as the table gives it
  int32_t mark = kComponentEntryHandler;
  uint32_t derivedLayout = 0;  // derived from the handler's signature (0 for marks)

  // The handler value in the table's terms: 0 no entry, -1, -2, or 1 for a handler.
  constexpr int32_t handlerCode() const { return mark != kComponentEntryHandler ? mark : (handler ? 1 : 0); }
};

struct ComponentSelectorRange {
  int16_t count = 0;  // entry i serves selector 256 * range + i
  const ComponentSelectorEntry* entries = nullptr;
};

struct ComponentSelectorTable {
  int16_t negativeCount = 0;  // entries for the selectors -negativeCount .. -1, in that order
  const ComponentSelectorEntry* negative = nullptr;
  int16_t rangeCount = 0;
  const ComponentSelectorRange* ranges = nullptr;
};

constexpr ComponentSelectorEntry kNoComponentEntry{};

constexpr ComponentSelectorEntry ComponentNotImplemented(uint32_t layout) {
  return ComponentSelectorEntry{nullptr, layout, kComponentNotImplemented, 0};
}

constexpr ComponentSelectorEntry ComponentAcceptedWithoutAction(uint32_t layout) {
  return ComponentSelectorEntry{nullptr, layout, kComponentAcceptedWithoutAction, 0};
}

// An entry whose handler calls member F on the storage, an object of class S.
template <class S, auto F>
constexpr ComponentSelectorEntry ComponentMemberEntry(uint32_t layout) {
  using H = SVMemberHandler<S, F>;
  return ComponentSelectorEntry{&H::call, layout, kComponentEntryHandler, H::kLayout};
}

// An entry whose handler is a static function taking the storage first.
template <auto F>
constexpr ComponentSelectorEntry ComponentStaticEntry(uint32_t layout) {
  using H = SVStorageHandlerFor<F>;
  return ComponentSelectorEntry{&H::call, layout, kComponentEntryHandler, H::kLayout};
}

// The entry of a selector, or null when the table has none (outside the
// negative table or the ranges, or at or beyond its range's count).
const ComponentSelectorEntry* ComponentLookupSelector(const ComponentSelectorTable& table, int16_t selector);

// The dispatch rules over one table. delegate is where a call without a usable
// entry goes (null in a compressor: the call answers 0x80008002).
int32_t ComponentDispatchTable(const ComponentSelectorTable& table, SVParamBlock* params, void* storage,
                               bool delegateUnknown, SVComponentInstance delegate);

// The can-do answer over one table: 1 when the entry's handler is neither 0
// nor -1; else the delegate's answer when delegateUnknown and there is a
// delegate; else 0.
int32_t ComponentCanDoTable(const ComponentSelectorTable& table, int16_t selector, bool delegateUnknown,
                            SVComponentInstance delegate);

// Runs make() (the construction of a component object) inside Open's guard:
// a thrown int32_t status is the answer (a thrown 0 counts as -2005, as an
// object that was not made cannot succeed); any other exception answers -2005.
template <class Make>
int32_t ComponentGuardedOpen(Make make) {
  try {
    make();
    return kSVNoErr;
  } catch (int32_t status) {
    return status != kSVNoErr ? status : kSVCantOpenHandlerErr;
  } catch (...) {
    return kSVCantOpenHandlerErr;
  }
}

template <class T>
class ComponentBase {
 public:
  explicit ComponentBase(SVComponentInstance instance) : self(instance) {}

  // The exported dispatch function of T: (parameter block, storage) -> status.
  // No exception leaves it: running out of memory answers -108, a thrown
  // status is the answer, anything else the codec failure -8960.
  static int32_t dispatch(SVParamBlock* params, void* storage) {
    try {
      return ComponentDispatchTable(T::kSelectorTable, params, storage, T::kUnknownSelectorsDelegate,
                                    T::delegateOf(storage));
    } catch (const std::bad_alloc&) {
      return kSVMemFullErr;
    } catch (int32_t status) {
      return status != kSVNoErr ? status : kComponentFailedErr;
    } catch (...) {
      return kComponentFailedErr;
    }
  }

  // Selector -1: creates the T object and stores it as the instance storage.
  static int32_t Open(void* storage, SVComponentInstance instance) {
    T* object = nullptr;
    const int32_t status = ComponentGuardedOpen([&] { object = new T(instance); });
    if (status != kSVNoErr) return status;
    SVSetComponentInstanceStorage(instance, static_cast<void*>(object));
    return kSVNoErr;
  }

  // Selector -2: deletes the object through its deleting destructor.
  static int32_t Close(void* storage, SVComponentInstance instance) {
    if (storage != nullptr) {
      delete static_cast<T*>(storage);
      SVSetComponentInstanceStorage(instance, nullptr);
    }
    return kSVNoErr;
  }

  // Selector -3.
  static int32_t CanDo(void* storage, int16_t selector) {
    return ComponentCanDoTable(T::kSelectorTable, selector, T::kUnknownSelectorsDelegate,
                               T::delegateOf(storage));
  }

  // Selector -4.
  static int32_t Version(void* storage) { return T::kComponentVersion; }

  static constexpr ComponentSelectorEntry kOpenEntry = ComponentStaticEntry<&Open>(0x3F0);
  static constexpr ComponentSelectorEntry kCloseEntry = ComponentStaticEntry<&Close>(0x3F0);
  static constexpr ComponentSelectorEntry kCanDoEntry = ComponentStaticEntry<&CanDo>(0x2F0);
  static constexpr ComponentSelectorEntry kVersionEntry = ComponentStaticEntry<&Version>(0xF0);

  // An entry for member F of T (or of one of its bases).
  template <auto F>
  static constexpr ComponentSelectorEntry entry(uint32_t layout) {
    return ComponentMemberEntry<T, F>(layout);
  }

  SVComponentInstance self;
};
