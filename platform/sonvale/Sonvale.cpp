// The audio codec framework: audio components made through their factories,
// the host's codec calls through their lookup, the calls found by name, and
// the audio components of bundles.
#include "platform/sonvale/Sonvale.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/PlatformGuard.h"
#include "platform/basefold/Basefold.h"

struct SNComponentRecord {
  SNComponentDescription description;
  std::string name;
  SNFactoryFunction factory = nullptr;
  bool registered = true;
};

struct SNInstanceRecord {
  SNComponent component = nullptr;
  SNComponentPlugInInterface* plugIn = nullptr;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::list<SNComponentRecord> components;  // stable addresses
  std::vector<SNInstanceRecord*> instances;
  SNFrameworkLookup lookup;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives as long as the process
  return *r;
}

bool matches(const SNComponentDescription& c, const SNComponentDescription& looking) {
  return (looking.componentType == 0 || looking.componentType == c.componentType) &&
         (looking.componentSubType == 0 || looking.componentSubType == c.componentSubType) &&
         (looking.componentManufacturer == 0 || looking.componentManufacturer == c.componentManufacturer) &&
         ((c.componentFlags ^ looking.componentFlags) & looking.componentFlagsMask) == 0;
}

bool isOpen(SNComponentInstance instance) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::find(r.instances.begin(), r.instances.end(), instance) != r.instances.end();
}

template <class Method>
Method methodOf(SNComponentInstance instance, int16_t selector) {
  if (instance == nullptr || !isOpen(instance) || instance->plugIn->Lookup == nullptr) return nullptr;
  return reinterpret_cast<Method>(instance->plugIn->Lookup(selector));
}

// The calls as the run-time lookup answers them.
void* getInstanceStorage(void* instance) {
  return SVGetComponentInstanceStorage(static_cast<SVComponentInstance>(instance));
}
void setInstanceStorage(void* instance, void* storage) {
  SVSetComponentInstanceStorage(static_cast<SVComponentInstance>(instance), storage);
}
int32_t getComponentInfo(void* instance, SVComponentDescription* description, void*, void*, void*) {
  return SVGetComponentInfo(static_cast<SVComponentInstance>(instance), description);
}
void* instanceGetComponent(void* instance) {
  return SNComponentInstanceGetComponent(static_cast<SNComponentInstance>(instance));
}
int32_t componentGetDescription(void* component, SNComponentDescription* description) {
  return SNComponentGetDescription(static_cast<SNComponent>(component), description);
}

void* builtInSymbol(const char* framework, const char* name) {
  struct Row {
    const char *framework, *name;
    void* address;
  };
  const Row rows[] = {
      {"Servel", "SVGetComponentInstanceStorage", reinterpret_cast<void*>(&getInstanceStorage)},
      {"Servel", "SVSetComponentInstanceStorage", reinterpret_cast<void*>(&setInstanceStorage)},
      {"Servel", "SVGetComponentInfo", reinterpret_cast<void*>(&getComponentInfo)},
      {"Sonvale", "SNComponentInstanceGetComponent", reinterpret_cast<void*>(&instanceGetComponent)},
      {"Sonvale", "SNComponentGetDescription", reinterpret_cast<void*>(&componentGetDescription)},
  };
  for (const Row& r : rows)
    if (std::strcmp(r.framework, framework) == 0 && std::strcmp(r.name, name) == 0) return r.address;
  return nullptr;
}

}  // namespace

SNComponent SNRegisterComponent(const SNComponentDescription& description, const std::string& name,
                                SNFactoryFunction factory) {
  return PlatformGuarded<SNComponent>(nullptr, [&]() -> SNComponent {
    if (factory == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.components.push_back(SNComponentRecord{description, name, factory, true});
    return &r.components.back();
  });
}

void SNUnregisterComponent(SNComponent component) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (SNComponentRecord& c : r.components)
    if (&c == component) c.registered = false;
}

SNComponent SNFindNextComponent(SNComponent previous, const SNComponentDescription* looking) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  bool after = previous == nullptr;
  for (SNComponentRecord& c : r.components) {
    if (!after) {
      after = &c == previous;
      continue;
    }
    if (c.registered && (looking == nullptr || matches(c.description, *looking))) return &c;
  }
  return nullptr;
}

int32_t SNComponentGetDescription(SNComponent component, SNComponentDescription* description) {
  if (component == nullptr || description == nullptr) return kSVParamErr;
  *description = component->description;
  return kSVNoErr;
}

int32_t SNComponentInstanceNew(SNComponent component, SNComponentInstance* instance) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (component == nullptr || instance == nullptr) return kSVParamErr;
    *instance = nullptr;
    SNFactoryFunction factory = nullptr;
    {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      for (SNComponentRecord& c : r.components)
        if (&c == component && c.registered) factory = c.factory;
    }
    if (factory == nullptr) return kSVInvalidComponentErr;
    SNComponentPlugInInterface* plugIn = factory();
    if (plugIn == nullptr || plugIn->Open == nullptr) return kSVMemFullErr;
    auto* record = new SNInstanceRecord{component, plugIn};
    {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.instances.push_back(record);
    }
    // On failure the record is the codec's to release (it does so itself).
    const int32_t status = plugIn->Open(plugIn, record);
    if (status != kSVNoErr) {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.instances.erase(std::find(r.instances.begin(), r.instances.end(), record));
      delete record;
      return status;
    }
    *instance = record;
    return kSVNoErr;
  });
}

int32_t SNComponentInstanceDispose(SNComponentInstance instance) {
  if (instance == nullptr || !isOpen(instance)) return kSVParamErr;
  const int32_t status = instance->plugIn->Close ? instance->plugIn->Close(instance->plugIn) : kSVNoErr;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.instances.erase(std::find(r.instances.begin(), r.instances.end(), instance));
  delete instance;
  return status;
}

SNComponent SNComponentInstanceGetComponent(SNComponentInstance instance) {
  return instance != nullptr && isOpen(instance) ? instance->component : nullptr;
}

int32_t SNCountInstances() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return int32_t(r.instances.size());
}

#define SN_CALL(Method, selector, ...)                                \
  do {                                                                \
    if (instance == nullptr || !isOpen(instance)) return kSVParamErr; \
    const Method method = methodOf<Method>(instance, selector);       \
    if (method == nullptr) return -4;                                 \
    return method(instance->plugIn __VA_OPT__(, ) __VA_ARGS__);       \
  } while (false)

int32_t SNCodecGetPropertyInfo(SNComponentInstance instance, uint32_t property, uint32_t* size,
                               uint8_t* writable) {
  SN_CALL(SNGetPropertyInfoMethod, kSNCodecGetPropertyInfoSelect, property, size, writable);
}
int32_t SNCodecGetProperty(SNComponentInstance instance, uint32_t property, uint32_t* size, void* data) {
  SN_CALL(SNGetPropertyMethod, kSNCodecGetPropertySelect, property, size, data);
}
int32_t SNCodecSetProperty(SNComponentInstance instance, uint32_t property, uint32_t size, const void* data) {
  SN_CALL(SNSetPropertyMethod, kSNCodecSetPropertySelect, property, size, data);
}
int32_t SNCodecInitialize(SNComponentInstance instance, const SNStreamDescription* input,
                          const SNStreamDescription* output, const void* cookie, uint32_t cookieSize) {
  SN_CALL(SNInitializeMethod, kSNCodecInitializeSelect, input, output, cookie, cookieSize);
}
int32_t SNCodecUninitialize(SNComponentInstance instance) {
  SN_CALL(SNUninitializeMethod, kSNCodecUninitializeSelect);
}
int32_t SNCodecAppendInputData(SNComponentInstance instance, const void* data, uint32_t* byteSize,
                               uint32_t* packets, const SNStreamPacketDescription* descriptions) {
  SN_CALL(SNAppendInputDataMethod, kSNCodecAppendInputDataSelect, data, byteSize, packets, descriptions);
}
int32_t SNCodecProduceOutputPackets(SNComponentInstance instance, void* data, uint32_t* byteSize,
                                    uint32_t* packets, SNStreamPacketDescription* descriptions,
                                    uint32_t* status) {
  SN_CALL(SNProduceOutputPacketsMethod, kSNCodecProduceOutputPacketsSelect, data, byteSize, packets,
          descriptions, status);
}
int32_t SNCodecReset(SNComponentInstance instance) { SN_CALL(SNResetMethod, kSNCodecResetSelect); }

#undef SN_CALL

void* SNFrameworkSymbol(const char* framework, const char* name) {
  if (framework == nullptr || name == nullptr) return nullptr;
  SNFrameworkLookup lookup;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    lookup = r.lookup;
  }
  return lookup ? lookup(framework, name) : builtInSymbol(framework, name);
}

void SNSetFrameworkLookupForTesting(SNFrameworkLookup lookup) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.lookup = std::move(lookup);
}

int32_t SNRegisterBundleComponents(const std::string& bundlePath, SNBundleRegistration* registration) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (registration == nullptr) return kSVParamErr;
    SNBundleRegistration loaded;
    int32_t status = SVRegisterBundleComponents(bundlePath, &loaded.servel);
    if (status != kSVNoErr) return status;
    BFStringRef path = BFStringCreateWithCString(kBFAllocatorDefault, bundlePath.c_str());
    BFURLRef url = BFURLCreateWithFileSystemPath(kBFAllocatorDefault, path, true);
    BFRelease(path);
    BFBundleRef bundle = BFBundleCreate(kBFAllocatorDefault, url);
    BFRelease(url);
    std::vector<SVBundleComponent> components;
    status = bundle == nullptr ? kSVResourceNotFoundErr
                               : SVReadBundleComponents(BFBundleGetInfoDictionary(bundle), &components,
                                                        "SonvaleComponents");
    std::vector<SNFactoryFunction> factories;
    for (const SVBundleComponent& c : components) {
      if (status != kSVNoErr) break;
      auto factory = reinterpret_cast<SNFactoryFunction>(dlsym(loaded.servel.module, c.entryPoint.c_str()));
      if (factory == nullptr) status = kSVResourceNotFoundErr;
      factories.push_back(factory);
    }
    if (status != kSVNoErr) {
      BFRelease(bundle);
      SVUnregisterBundleComponents(&loaded.servel);
      return status;
    }
    for (size_t i = 0; i < components.size(); ++i)
      loaded.components.push_back(
          SNRegisterComponent(components[i].description, components[i].name, factories[i]));
    loaded.identifier = loaded.servel.identifier;
    loaded.bundle = bundle;
    *registration = std::move(loaded);
    return kSVNoErr;
  });
}

void SNUnregisterBundleComponents(SNBundleRegistration* registration) {
  PlatformGuarded([&] {
    if (registration == nullptr) return;
    for (SNComponent c : registration->components) SNUnregisterComponent(c);
    registration->components.clear();
    BFRelease(registration->bundle);
    registration->bundle = nullptr;
    SVUnregisterBundleComponents(&registration->servel);
  });
}

void SNResetForTesting() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (SNInstanceRecord* i : r.instances) delete i;
  r.instances.clear();
  r.components.clear();
  r.lookup = nullptr;
}
