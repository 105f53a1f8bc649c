/*
 * Carries calls from two component platforms to the AES3 codec objects and turns exceptions into
 * status codes. On the component manager route one entry function switches on the selector: open
 * builds a codec and registers its pointer as instance storage, later calls get that pointer back,
 * and close deletes it. On the audio framework route a factory allocates a record with room for
 * the codec, Open builds the object inside it, and Close destroys it and frees the record. Both
 * routes share one host object and one mutex-guarded cache of platform functions found by name.
 */
#include "aes3/codec/AES3Entries.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

#include "aes3/core/AES3Codec.h"
#include "platform/basefold/Basefold.h"

const char kBrondelBundleIdentifier[] = "com.varnel.sonvale.Brondel";

namespace {

using ac::ACCodec;
using ac::OQXException;
using ac::StreamDescription;
using ac::StreamPacketDescription;

// ---- Platform calls found at run time -------------------------------------------------------

struct PlatformCalls {
  // Guards the lookups and the bundle pointer. The function pointers are used after it is
  // released, which relies on their being written only by the first lookup and by
  // AES3ForgetPlatformCallsForTesting.
  std::mutex mutex;
  // Set after the first lookup even if a function was not found, so an absent one is not searched
  // for on every call.
  bool servelLooked = false;
  SNGetInstanceStorageCall getStorage = nullptr;
  SNSetInstanceStorageCall setStorage = nullptr;
  SNGetComponentInfoCall getInfo = nullptr;
  bool sonvaleLooked = false;
  SNInstanceGetComponentCall instanceGetComponent = nullptr;
  SNComponentGetDescriptionCall componentGetDescription = nullptr;
  BFBundleRef bundle = nullptr;  // retained once found

  PlatformCalls() = default;
  // A copy would release the bundle a second time.
  PlatformCalls(const PlatformCalls&) = delete;
  PlatformCalls& operator=(const PlatformCalls&) = delete;
  // The bundle is let go when the module is unloaded.
  ~PlatformCalls() {
    if (bundle != nullptr) BFRelease(bundle);
  }
};

// A plain static: the module that carries it can be unloaded.
PlatformCalls& Calls() {
  static PlatformCalls calls;
  return calls;
}

// The cast is unchecked: F has to be the true signature of the named function. Callers test the
// result for null before using it.
template <class F>
F Find(const char* framework, const char* name) {
  return reinterpret_cast<F>(SNFrameworkSymbol(framework, name));
}

PlatformCalls& ServelCalls() {
  PlatformCalls& c = Calls();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.servelLooked) {
    c.getStorage = Find<SNGetInstanceStorageCall>("Servel", "SVGetComponentInstanceStorage");
    c.getInfo = Find<SNGetComponentInfoCall>("Servel", "SVGetComponentInfo");
    c.setStorage = Find<SNSetInstanceStorageCall>("Servel", "SVSetComponentInstanceStorage");
    c.servelLooked = true;
  }
  return c;
}

PlatformCalls& SonvaleCalls() {
  PlatformCalls& c = Calls();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.sonvaleLooked) {
    c.instanceGetComponent = Find<SNInstanceGetComponentCall>("Sonvale", "SNComponentInstanceGetComponent");
    // The description call takes the component that the first call returns, so it is looked up
    // only when the first was found.
    if (c.instanceGetComponent != nullptr)
      c.componentGetDescription = Find<SNComponentGetDescriptionCall>("Sonvale", "SNComponentGetDescription");
    c.sonvaleLooked = true;
  }
  return c;
}

// The platform as the codec objects see it.
class GlueHost final : public ac::ACComponentHost {
 public:
  // The answer is 0 when the subtype can't be learned. An audio component falls back to the
  // component manager only if a framework function is absent; a framework call that was made and
  // failed gives 0 at once.
  uint32_t componentSubType(void* instance, int32_t kind) override {
    SVComponentDescription description;
    if (kind == ac::kInstanceKindAudioComponent) {
      PlatformCalls& c = SonvaleCalls();
      if (c.instanceGetComponent != nullptr && c.componentGetDescription != nullptr) {
        void* component = c.instanceGetComponent(instance);
        if (component == nullptr || c.componentGetDescription(component, &description) != 0) return 0;
        return description.componentSubType;
      }
    }
    PlatformCalls& c = ServelCalls();
    if (c.getInfo == nullptr || c.getInfo(instance, &description, nullptr, nullptr, nullptr) != 0) return 0;
    return description.componentSubType;
  }

  // Called under the codec names lock.
  uint64_t copyName(const char* text, bool localised) override {
    // The returned string belongs to the caller and travels as an integer, because the property is
    // 8 bytes wide. On the paths that return the key itself, the reference made here passes to the
    // caller; on the table path the key is released once the localised string has been copied.
    BFStringRef key = BFStringCreateWithCString(kBFAllocatorDefault, text);
    if (!localised) return uint64_t(reinterpret_cast<uintptr_t>(key));
    PlatformCalls& c = Calls();
    BFBundleRef bundle = nullptr;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      // A bundle that was not found is looked for again on the next call; one that was found is
      // kept.
      if (c.bundle == nullptr) {
        BFStringRef identifier = BFStringCreateWithCString(kBFAllocatorDefault, kBrondelBundleIdentifier);
        c.bundle = BFBundleGetBundleWithIdentifier(identifier);
        BFRelease(identifier);
        // The pointer outlives this call, so it needs its own reference. The destructor and
        // AES3ForgetPlatformCallsForTesting give it back.
        if (c.bundle != nullptr) BFRetain(c.bundle);
      }
      bundle = c.bundle;
    }
    // Without the bundle there is no table to consult, and the untranslated text serves as the
    // name.
    if (bundle == nullptr) return uint64_t(reinterpret_cast<uintptr_t>(key));
    BFStringRef table = BFStringCreateWithCString(kBFAllocatorDefault, "CodecNames");
    BFStringRef name = BFBundleCopyLocalizedString(bundle, key, nullptr, table);
    BFRelease(table);
    BFRelease(key);
    return uint64_t(reinterpret_cast<uintptr_t>(name));
  }
};

// One host without state of its own serves both routes. Codecs keep a pointer to it, so it has to
// outlive them.
GlueHost& Host() {
  static GlueHost host;
  return host;
}

// The kind of instance being built, set for the construction and restored.
class InstanceKindScope {
 public:
  // The lock is held for the whole scope, so a codec built on another thread can't see this kind.
  // The mutex is recursive, which lets scopes nest on one thread, each restoring the kind it
  // found.
  explicit InstanceKindScope(int32_t kind) : lock_(ac::ComponentInitLock()), saved_(ac::NewInstanceKind()) {
    ac::NewInstanceKind() = kind;
  }
  // The body runs before lock_ is destroyed, so the old kind is back in place before another
  // thread can enter.
  ~InstanceKindScope() { ac::NewInstanceKind() = saved_; }
  InstanceKindScope(const InstanceKindScope&) = delete;
  InstanceKindScope& operator=(const InstanceKindScope&) = delete;

 private:
  // Has to stay declared before saved_: members are initialised in declaration order, and the old
  // kind must be read under the lock.
  std::lock_guard<std::recursive_mutex> lock_;
  int32_t saved_;
};

// ---- Component manager route ----------------------------------------------------------------

constexpr int32_t kWhat = ac::kAudioCodecUnspecifiedError;

// Nothing checks the slot's type or the number of parameters, so A and i have to follow the layout
// of the selector being handled.
template <class A>
A Arg(const SVParamBlock* p, int i) {
  return SVFromSlot<A>(p->params[i]);
}

template <class Codec>
int32_t OpenThroughEntry(SVParamBlock* p) {
  InstanceKindScope scope(ac::kInstanceKindComponentManager);
  void* instance = Arg<void*>(p, 0);
  // The unique_ptr owns the codec until the manager has its pointer, so an exception from
  // PostConstructor or an early return frees it.
  auto codec = std::make_unique<Codec>(instance, &Host());
  codec->PostConstructor();
  // Without the storage call no later call could reach the object: the open
  // fails and the object goes.
  PlatformCalls& c = ServelCalls();
  if (c.setStorage == nullptr) return kSVCantOpenHandlerErr;
  // The cast matters: the pointer comes back as void* and Entry casts it to ACCodec*, so it has to
  // go in as exactly that type.
  c.setStorage(instance, static_cast<ACCodec*>(codec.get()));
  // From here on the instance storage is the only holder, and the close selector deletes the
  // codec.
  codec.release();
  return 0;
}

// Dispatches selectors 1 to 8. The codec reports errors by throwing, and Entry turns the exception
// into a status, so reaching a return of 0 means success.
int32_t CallThroughEntry(ACCodec* codec, const SVParamBlock* p) {
  switch (p->what) {
    case 1: {
      // Results go to locals first, so the caller's variables stay untouched if the codec throws.
      // Either output pointer may be null.
      uint32_t size = 0;
      bool writable = false;
      codec->GetPropertyInfo(Arg<uint32_t>(p, 0), &size, &writable);
      if (auto* out = Arg<uint32_t*>(p, 1)) *out = size;
      if (auto* out = Arg<uint8_t*>(p, 2)) *out = writable ? 1 : 0;
      return 0;
    }
    case 2:
      if (Arg<uint32_t*>(p, 1) == nullptr || Arg<void*>(p, 2) == nullptr)
        return ac::kAudioCodecParameterError;
      codec->GetProperty(Arg<uint32_t>(p, 0), Arg<uint32_t*>(p, 1), Arg<void*>(p, 2));
      return 0;
    case 3:
      if (Arg<const void*>(p, 2) == nullptr) return ac::kAudioCodecParameterError;
      codec->SetProperty(Arg<uint32_t>(p, 0), Arg<uint32_t>(p, 1), Arg<const void*>(p, 2));
      return 0;
    case 4:
      codec->Initialize(Arg<const StreamDescription*>(p, 0), Arg<const StreamDescription*>(p, 1),
                        Arg<const void*>(p, 2), Arg<uint32_t>(p, 3));
      return 0;
    case 5: codec->Uninitialize(); return 0;
    case 6: {
      if (Arg<const void*>(p, 0) == nullptr || Arg<uint32_t*>(p, 1) == nullptr)
        return ac::kAudioCodecParameterError;
      uint32_t* given = Arg<uint32_t*>(p, 2);
      // The packet count is optional. A null pointer goes in as 0 packets, and the number taken is
      // written back only when there is somewhere to put it.
      uint32_t packets = given != nullptr ? *given : 0;
      codec->AppendInputData(Arg<const void*>(p, 0), Arg<uint32_t*>(p, 1), &packets,
                             Arg<const StreamPacketDescription*>(p, 3));
      if (given != nullptr) *given = packets;
      return 0;
    }
    case 7: {
      uint32_t* status = Arg<uint32_t*>(p, 4);
      if (Arg<void*>(p, 0) == nullptr || Arg<uint32_t*>(p, 1) == nullptr || Arg<uint32_t*>(p, 2) == nullptr ||
          status == nullptr)
        return ac::kAudioCodecParameterError;
      *status = codec->ProduceOutputPackets(Arg<void*>(p, 0), Arg<uint32_t*>(p, 1), Arg<uint32_t*>(p, 2),
                                            Arg<StreamPacketDescription*>(p, 3));
      // A production failure is reported twice: in *status and as the returned error.
      return *status == ac::kProduceFailure ? ac::kAudioCodecParameterError : 0;
    }
    case 8: codec->Reset(); return 0;
    default: return ac::kAudioCodecBadSelector;
  }
}

// Storage is null until open has succeeded, so open and can-do are answered without a codec, while
// close, version and the codec calls refuse a null one.
template <class Codec>
int32_t Entry(SVParamBlock* p, void* storage) {
  if (p == nullptr) return ac::kAudioCodecParameterError;
  auto* codec = static_cast<ACCodec*>(storage);
  try {
    switch (p->what) {
      case kSVComponentOpenSelect: return OpenThroughEntry<Codec>(p);
      case kSVComponentCanDoSelect: {
        const int16_t asked = Arg<int16_t>(p, 0);
        // Answers 1 for -4 to -1 and for 1 to 8, otherwise 0: asking about 3 gives 1, while 0, 9
        // and -5 give 0.
        return (asked >= 1 && asked <= 8) || (asked >= -4 && asked <= -1) ? 1 : 0;
      }
      case kSVComponentCloseSelect:
        if (codec == nullptr) return ac::kAudioCodecParameterError;
        // Runs while the codec is still a complete object, before any destructor.
        codec->PreDestructor();
        delete codec;
        return 0;
      case kSVComponentVersionSelect:
        if (codec == nullptr) return ac::kAudioCodecParameterError;
        return int32_t(codec->Version());
      default:
        // The range is tested before the codec, so an unknown selector gets the bad-selector
        // status even without an instance.
        if (p->what < 1 || p->what > 8) return ac::kAudioCodecBadSelector;
        if (codec == nullptr) return ac::kAudioCodecParameterError;
        return CallThroughEntry(codec, p);
    }
  } catch (int32_t status) {
    return status;
  } catch (int16_t status) {
    // Handlers don't convert between integer types, so a thrown int16_t would pass the int32_t
    // handler by.
    return status;
  } catch (...) {
    // Anything that isn't a plain status ends here, std::bad_alloc and OQXException included; the
    // audio component route tells those apart.
    return kWhat;
  }
}

// ---- Audio component route ------------------------------------------------------------------

// What every record function and trampoline answers for an exception.
int32_t StatusOf(std::exception_ptr e) {
  // Rethrowing lets the handlers sort the exception by type, which keeps this mapping in one
  // place.
  try {
    std::rethrow_exception(e);
  } catch (const OQXException& x) {
    return x.status;
  } catch (const std::bad_alloc&) {
    return ac::kAudioCodecMemoryError;
  } catch (int32_t status) {
    return status;
  } catch (int16_t status) {
    return status;
  } catch (...) {
    return ac::kAudioCodecFailure;
  }
}

// Runs f and returns its status, or the status that stands for whatever it threw.
template <class F>
int32_t Guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return StatusOf(std::current_exception());
  }
}

// The framework is given the address of the record's interface. The cast back works because that
// is the record's first member, and it has to stay first.
CodecPlugInRecord* RecordOf(void* self) { return static_cast<CodecPlugInRecord*>(self); }

template <class Codec>
Codec* CodecOf(void* self) {
  // The storage is declared as raw bytes; std::launder yields a pointer to the codec that
  // placement new created there.
  return std::launder(reinterpret_cast<Codec*>(RecordOf(self)->storage));
}

// The alignment has to match the one used in Factory. No destructor runs here, so the codec must
// already be destroyed or never have been built.
void FreeRecord(CodecPlugInRecord* record) { ::operator delete(record, std::align_val_t(16)); }

template <class Codec>
struct PlugIn {
  static void Construct(void* storage, SNComponentInstance instance) {
    new (storage) Codec(instance, &Host());
  }
  static void Destruct(void* storage) { std::launder(reinterpret_cast<Codec*>(storage))->~Codec(); }

  static int32_t Open(void* self, SNComponentInstance instance) {
    CodecPlugInRecord* record = RecordOf(self);
    const int32_t status = Guarded([&] {
      // The scope covers PostConstructor as well as the constructor, so both see the audio
      // component kind.
      InstanceKindScope scope(ac::kInstanceKindAudioComponent);
      record->construct(record->storage, instance);
      try {
        CodecOf<Codec>(self)->PostConstructor();
      } catch (...) {
        // Here the constructor has finished, so the codec needs destroying. If the constructor
        // itself throws there is no object, and only the record is freed below.
        record->destruct(record->storage);
        throw;
      }
      return 0;
    });
    // After a failed open self no longer exists, so the caller must not go on to close it.
    if (status != 0) FreeRecord(record);
    return status;
  }

  static int32_t Close(void* self) {
    return Guarded([&] {
      CodecPlugInRecord* record = RecordOf(self);
      // The order is fixed: PreDestructor needs the live codec, the destructor needs the storage,
      // and the record goes last.
      CodecOf<Codec>(self)->PreDestructor();
      record->destruct(record->storage);
      FreeRecord(record);
      return 0;
    });
  }

  static int32_t GetPropertyInfo(void* self, uint32_t property, uint32_t* size, uint8_t* writable) {
    return Guarded([&] {
      uint32_t s = 0;
      bool w = false;
      CodecOf<Codec>(self)->GetPropertyInfo(property, &s, &w);
      if (size != nullptr) *size = s;
      if (writable != nullptr) *writable = w ? 1 : 0;
      return 0;
    });
  }
  static int32_t GetProperty(void* self, uint32_t property, uint32_t* size, void* data) {
    return Guarded([&] {
      // Null pointers are passed on as they are; unlike the entry route, this one leaves the check
      // to the codec.
      CodecOf<Codec>(self)->GetProperty(property, size, data);
      return 0;
    });
  }
  static int32_t SetProperty(void* self, uint32_t property, uint32_t size, const void* data) {
    return Guarded([&] {
      CodecOf<Codec>(self)->SetProperty(property, size, data);
      return 0;
    });
  }
  static int32_t Initialize(void* self, const SNStreamDescription* input, const SNStreamDescription* output,
                            const void* cookie, uint32_t cookieSize) {
    // Descriptions are passed on by casting the pointer, so both types need the same layout. This
    // checks the size only; the field order has to be kept in step by hand.
    static_assert(sizeof(SNStreamDescription) == sizeof(StreamDescription));
    return Guarded([&] {
      CodecOf<Codec>(self)->Initialize(reinterpret_cast<const StreamDescription*>(input),
                                       reinterpret_cast<const StreamDescription*>(output), cookie,
                                       cookieSize);
      return 0;
    });
  }
  static int32_t Uninitialize(void* self) {
    return Guarded([&] {
      CodecOf<Codec>(self)->Uninitialize();
      return 0;
    });
  }
  static int32_t AppendInputData(void* self, const void* data, uint32_t* byteSize, uint32_t* packets,
                                 const SNStreamPacketDescription* descriptions) {
    return Guarded([&] {
      // The codec always gets a valid count pointer, and the caller's count changes only after
      // success.
      uint32_t count = packets != nullptr ? *packets : 0;
      CodecOf<Codec>(self)->AppendInputData(data, byteSize, &count,
                                            reinterpret_cast<const StreamPacketDescription*>(descriptions));
      if (packets != nullptr) *packets = count;
      return 0;
    });
  }
  static int32_t ProduceOutputPackets(void* self, void* data, uint32_t* byteSize, uint32_t* packets,
                                      SNStreamPacketDescription* descriptions, uint32_t* status) {
    return Guarded([&] {
      // Status is written here, so it is checked here; the other pointers go to the codec
      // unchecked.
      if (status == nullptr) return ac::kAudioCodecParameterError;
      *status = CodecOf<Codec>(self)->ProduceOutputPackets(
          data, byteSize, packets, reinterpret_cast<StreamPacketDescription*>(descriptions));
      return *status == ac::kProduceFailure ? ac::kAudioCodecParameterError : 0;
    });
  }
  static int32_t Reset(void* self) {
    return Guarded([&] {
      CodecOf<Codec>(self)->Reset();
      return 0;
    });
  }

  // The methods lose their signatures here, so the caller has to cast each one back to the type
  // that belongs to its selector. Unknown selectors give null.
  static SNMethod Lookup(int16_t selector) {
    switch (selector) {
      case kSNCodecGetPropertyInfoSelect: return reinterpret_cast<SNMethod>(&GetPropertyInfo);
      case kSNCodecGetPropertySelect: return reinterpret_cast<SNMethod>(&GetProperty);
      case kSNCodecSetPropertySelect: return reinterpret_cast<SNMethod>(&SetProperty);
      case kSNCodecInitializeSelect: return reinterpret_cast<SNMethod>(&Initialize);
      case kSNCodecUninitializeSelect: return reinterpret_cast<SNMethod>(&Uninitialize);
      case kSNCodecAppendInputDataSelect: return reinterpret_cast<SNMethod>(&AppendInputData);
      case kSNCodecProduceOutputPacketsSelect: return reinterpret_cast<SNMethod>(&ProduceOutputPackets);
      case kSNCodecResetSelect: return reinterpret_cast<SNMethod>(&Reset);
      default: return nullptr;
    }
  }

  static SNComponentPlugInInterface* Factory() {
    // The record declares one byte of storage, so the size is the offset of storage plus the
    // codec. With storage at offset 64 and a codec of 400 bytes, that makes 464. The nothrow form
    // matters because no guard surrounds the factory.
    void* memory = ::operator new(offsetof(CodecPlugInRecord, storage) + sizeof(Codec), std::align_val_t(16),
                                  std::nothrow);
    if (memory == nullptr) return nullptr;
    auto* record = static_cast<CodecPlugInRecord*>(memory);
    record->interface = SNComponentPlugInInterface{&Open, &Close, &Lookup, nullptr};
    // Only the record is filled in here; the codec is built later, in Open.
    record->construct = &Construct;
    record->destruct = &Destruct;
    record->reserved[0] = record->reserved[1] = 0;
    return &record->interface;
  }
};

}  // namespace

// C linkage keeps the name unmangled, so a host can find it by this spelling.
extern "C" int32_t OSK_AES3_DecoderEntry(SVParamBlock* params, void* storage) {
  return Entry<ac::OSK_AES3_Decoder>(params, storage);
}

extern "C" SNComponentPlugInInterface* OSK_AES3_DecoderFactory() {
  return PlugIn<ac::OSK_AES3_Decoder>::Factory();
}

extern "C" int32_t OSK_AES3_EncoderEntry(SVParamBlock* params, void* storage) {
  return Entry<ac::OSK_AES3_Encoder>(params, storage);
}

extern "C" SNComponentPlugInInterface* OSK_AES3_EncoderFactory() {
  return PlugIn<ac::OSK_AES3_Encoder>::Factory();
}

void AES3ForgetPlatformCallsForTesting() {
  PlatformCalls& c = Calls();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Clearing the flags makes the next call look the functions up again. The bundle has no flag,
  // because a null pointer already means it is still to be found.
  c.servelLooked = c.sonvaleLooked = false;
  c.getStorage = nullptr;
  c.setStorage = nullptr;
  c.getInfo = nullptr;
  c.instanceGetComponent = nullptr;
  c.componentGetDescription = nullptr;
  if (c.bundle != nullptr) BFRelease(c.bundle);
  c.bundle = nullptr;
}
