// The component manager: registry, instances and dispatch.
#include "platform/servel/Servel.h"
#include "platform/PlatformGuard.h"

#include <algorithm>
#include <list>
#include <mutex>

#include "platform/servel/ServelInternal.h"

struct SVComponentRecord {
  SVComponentDescription description;
  SVComponentEntry entry = nullptr;
  std::shared_ptr<SVResourceTable> resources;
  std::string name;
  bool registered = true;
  int32_t openCount = 0;
};

struct SVInstanceRecord {
  SVComponent component = nullptr;
  void* storage = nullptr;
  std::shared_ptr<SVResourceTable> resources;  // kept alive while the instance is open
};

namespace {

struct Registry {
  std::mutex mutex;
  std::list<SVComponentRecord> components;  // stable addresses
  std::vector<SVInstanceRecord*> instances;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

bool matches(const SVComponentDescription& have, const SVComponentDescription* looking) {
  if (looking == nullptr) return true;
  if (looking->componentType != 0 && looking->componentType != have.componentType) return false;
  if (looking->componentSubType != 0 && looking->componentSubType != have.componentSubType) return false;
  if (looking->componentManufacturer != 0 && looking->componentManufacturer != have.componentManufacturer)
    return false;
  const uint32_t mask = looking->componentFlagsMask;
  return (have.componentFlags & mask) == (looking->componentFlags & mask);
}

bool isOpenInstance(SVComponentInstance instance) {
  if (instance == nullptr) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::find(r.instances.begin(), r.instances.end(), instance) != r.instances.end();
}

}  // namespace

int32_t SVCallComponentFunctionWithStorageProcInfo(void* storage, const SVParamBlock* params,
                                                   SVStorageHandler handler, uint32_t procInfo) {
  if (params == nullptr || handler == nullptr) return kSVParamErr;
  // The result and the storage must be described, and every described
  // parameter must be present in the block.
  if ((procInfo & 0xF) != 0 || ((procInfo >> 6) & 3) != 3) return kSVBadComponentSelector;
  if (SVLayoutParameterCount(procInfo) > params->paramSize) return kSVParamErr;
  return handler(storage, params);
}

SVComponent SVRegisterComponent(const SVComponentDescription& description, SVComponentEntry entry,
                                std::shared_ptr<SVResourceTable> resources, const std::string& name) {
  return PlatformGuarded<SVComponent>(nullptr, [&]() -> SVComponent {
    if (entry == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    SVComponentRecord record;
    record.description = description;
    record.entry = entry;
    record.resources = std::move(resources);
    record.name = name;
    r.components.push_back(std::move(record));
    return &r.components.back();
  });
}

void SVUnregisterComponent(SVComponent component) {
  if (component == nullptr) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  component->registered = false;
}

SVComponent SVFindNextComponent(SVComponent previous, const SVComponentDescription* looking) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.components.begin();
  if (previous != nullptr) {
    it = std::find_if(r.components.begin(), r.components.end(),
                      [&](const SVComponentRecord& c) { return &c == previous; });
    if (it == r.components.end()) return nullptr;
    ++it;
  }
  for (; it != r.components.end(); ++it) {
    if (it->registered && matches(it->description, looking)) return &*it;
  }
  return nullptr;
}

int32_t SVCountComponents(const SVComponentDescription* looking) {
  int32_t count = 0;
  for (SVComponent c = SVFindNextComponent(nullptr, looking); c != nullptr;
       c = SVFindNextComponent(c, looking))
    ++count;
  return count;
}

int32_t SVOpenComponent(SVComponent component, SVComponentInstance* instance) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (instance == nullptr) return kSVParamErr;
    *instance = nullptr;
    SVInstanceRecord* record = nullptr;
    {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      auto it = std::find_if(r.components.begin(), r.components.end(),
                             [&](const SVComponentRecord& c) { return &c == component; });
      if (it == r.components.end() || !it->registered) return kSVInvalidComponentErr;
      record = new SVInstanceRecord;
      record->component = component;
      record->resources = component->resources;
      r.instances.push_back(record);
      ++component->openCount;
    }
    SVParamBlock block = SVMakeParamBlock(kSVComponentOpenSelect, record);
    const int32_t status = component->entry(&block, nullptr);
    if (status != kSVNoErr) {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.instances.erase(std::find(r.instances.begin(), r.instances.end(), record));
      --component->openCount;
      delete record;
      return status;
    }
    *instance = record;
    return kSVNoErr;
  });
}

int32_t SVOpenADefaultComponent(OSType type, OSType subType, SVComponentInstance* instance) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (instance == nullptr) return kSVParamErr;
    *instance = nullptr;
    SVComponentDescription looking;
    looking.componentType = type;
    looking.componentSubType = subType;
    SVComponent component = SVFindNextComponent(nullptr, &looking);
    if (component == nullptr) return kSVInvalidComponentErr;
    return SVOpenComponent(component, instance);
  });
}

int32_t SVCloseComponent(SVComponentInstance instance) {
  return PlatformGuarded<int32_t>(kSVCantOpenHandlerErr, [&]() -> int32_t {
    if (!isOpenInstance(instance)) return kSVInvalidComponentErr;
    SVParamBlock block = SVMakeParamBlock(kSVComponentCloseSelect, instance);
    const int32_t status = instance->component->entry(&block, instance->storage);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.instances.erase(std::find(r.instances.begin(), r.instances.end(), instance));
    --instance->component->openCount;
    delete instance;
    return status;
  });
}

int32_t SVCountOpenInstances() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return int32_t(r.instances.size());
}

int32_t SVCallComponent(SVComponentInstance instance, SVParamBlock* params) {
  return PlatformGuarded<int32_t>(kSVCantOpenHandlerErr, [&]() -> int32_t {
    if (params == nullptr) return kSVParamErr;
    if (!isOpenInstance(instance)) return kSVInvalidComponentErr;
    return instance->component->entry(params, instance->storage);
  });
}

int32_t SVDelegateComponentCall(SVParamBlock* params, SVComponentInstance delegate) {
  return SVCallComponent(delegate, params);
}

int32_t SVCallComponentTarget(SVComponentInstance delegate, SVComponentInstance target) {
  return SVCallComponentSelector(delegate, kSVComponentTargetSelect, target);
}

int32_t SVCallComponentCanDo(SVComponentInstance instance, int16_t selector) {
  return SVCallComponentSelector(instance, kSVComponentCanDoSelect, selector);
}

int32_t SVCallComponentVersion(SVComponentInstance instance) {
  return SVCallComponentSelector(instance, kSVComponentVersionSelect);
}

void SVSetComponentInstanceStorage(SVComponentInstance instance, void* storage) {
  if (isOpenInstance(instance)) instance->storage = storage;
}

void* SVGetComponentInstanceStorage(SVComponentInstance instance) {
  return isOpenInstance(instance) ? instance->storage : nullptr;
}

int32_t SVGetComponentInfo(SVComponentInstance instance, SVComponentDescription* description) {
  if (description == nullptr) return kSVParamErr;
  if (!isOpenInstance(instance)) return kSVInvalidComponentErr;
  *description = instance->component->description;
  return kSVNoErr;
}

int32_t SVGetComponentInfo(SVComponent component, SVComponentDescription* description, SVHandle name,
                           SVHandle, SVHandle) {
  if (component == nullptr) return kSVParamErr;
  if (description != nullptr) *description = component->description;
  if (name != nullptr) {
    const size_t n = component->name.size() < 255 ? component->name.size() : 255;
    const int32_t err = SVSetHandleSize(name, n + 1);
    if (err != kSVNoErr) return err;
    SVHandleData(name)[0] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) SVHandleData(name)[1 + i] = uint8_t(component->name[i]);
  }
  return kSVNoErr;
}

int32_t SVGetComponentDescription(SVComponent component, SVComponentDescription* description) {
  if (component == nullptr || description == nullptr) return kSVParamErr;
  *description = component->description;
  return kSVNoErr;
}

SVComponent SVGetInstanceComponent(SVComponentInstance instance) {
  return isOpenInstance(instance) ? instance->component : nullptr;
}

std::shared_ptr<SVResourceTable> SVInstanceResources(SVComponentInstance instance) {
  return isOpenInstance(instance) ? instance->resources : nullptr;
}

std::shared_ptr<SVResourceTable> SVComponentResources(SVComponent component) {
  if (component == nullptr) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return component->resources;
}

void SVResetRegistryForTesting() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (SVInstanceRecord* instance : r.instances) delete instance;
  r.instances.clear();
  r.components.clear();
}
