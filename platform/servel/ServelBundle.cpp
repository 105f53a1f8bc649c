// Registering a bundle's components from its manifest.
#include "platform/servel/ServelBundle.h"

#include <cstdio>
#include "platform/PlatformGuard.h"

#include <dlfcn.h>

#include <fstream>

namespace {

// The string value of key, or null when absent or not a string.
const char* stringValue(BFDictionaryRef dict, const char* key) {
  BFTypeRef v = BFDictionaryGetValue(dict, BFStringMakeConstant(key));
  if (v == nullptr || BFGetTypeID(v) != kBFStringTypeID) return nullptr;
  return BFStringGetCStringPtr(static_cast<BFStringRef>(v));
}

// A four-character code from exactly four characters.
bool fourCharValue(BFDictionaryRef dict, const char* key, OSType* code) {
  const char* s = stringValue(dict, key);
  if (s == nullptr || std::char_traits<char>::length(s) != 4) return false;
  *code = (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
          uint32_t(uint8_t(s[3]));
  return true;
}

BFArrayRef arrayValue(BFTypeRef v) {
  return v != nullptr && BFGetTypeID(v) == kBFArrayTypeID ? static_cast<BFArrayRef>(v) : nullptr;
}

BFDictionaryRef dictionaryAt(BFArrayRef array, BFIndex i) {
  BFTypeRef v = BFArrayGetValueAtIndex(array, i);
  return v != nullptr && BFGetTypeID(v) == kBFDictionaryTypeID ? static_cast<BFDictionaryRef>(v) : nullptr;
}

}  // namespace

int32_t SVReadBundleComponents(BFDictionaryRef manifest, std::vector<SVBundleComponent>* components,
                               const char* key) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (manifest == nullptr || components == nullptr || BFGetTypeID(manifest) != kBFDictionaryTypeID)
      return kSVParamErr;
    BFArrayRef list = arrayValue(BFDictionaryGetValue(manifest, BFStringMakeConstant(key)));
    if (list == nullptr) return kSVParamErr;
    std::vector<SVBundleComponent> read;
    for (BFIndex i = 0; i < BFArrayGetCount(list); ++i) {
      BFDictionaryRef entry = dictionaryAt(list, i);
      if (entry == nullptr) return kSVParamErr;
      SVBundleComponent c;
      const char* point = stringValue(entry, "EntryPoint");
      if (!fourCharValue(entry, "Type", &c.description.componentType) ||
          !fourCharValue(entry, "SubType", &c.description.componentSubType) ||
          !fourCharValue(entry, "Manufacturer", &c.description.componentManufacturer) || point == nullptr ||
          *point == 0)
        return kSVParamErr;
      c.entryPoint = point;
      if (const char* name = stringValue(entry, "Name")) c.name = name;
      read.push_back(std::move(c));
    }
    *components = std::move(read);
    return kSVNoErr;
  });
}

int32_t SVReadResourceList(BFTypeRef plist, SVResourceTable* table) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    BFArrayRef list = arrayValue(plist);
    if (list == nullptr || table == nullptr) return kSVParamErr;
    SVResourceTable read;
    for (BFIndex i = 0; i < BFArrayGetCount(list); ++i) {
      BFDictionaryRef entry = dictionaryAt(list, i);
      if (entry == nullptr) return kSVParamErr;
      OSType type = 0;
      int32_t id = 0;
      BFTypeRef data = BFDictionaryGetValue(entry, BFSTR("Data"));
      if (!fourCharValue(entry, "Type", &type) || !BFDictionaryGetSInt32(entry, BFSTR("ID"), &id) ||
          id < INT16_MIN || id > INT16_MAX || data == nullptr || BFGetTypeID(data) != kBFDataTypeID)
        return kSVParamErr;
      const uint8_t* bytes = BFDataGetBytePtr(static_cast<BFDataRef>(data));
      const BFIndex length = BFDataGetLength(static_cast<BFDataRef>(data));
      read.set(type, int16_t(id),
               length > 0 ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>());
    }
    *table = std::move(read);
    return kSVNoErr;
  });
}

bool SVWriteResourceList(const SVResourceTable& table, const std::string& path) {
  BFMutableArrayRef list = BFArrayCreateMutable(kBFAllocatorDefault, 0);
  for (const SVResourceTable::Entry& e : table.entries) {
    const char type[5] = {char(e.type >> 24), char(e.type >> 16), char(e.type >> 8), char(e.type), 0};
    BFMutableDictionaryRef entry = BFDictionaryCreateMutable(kBFAllocatorDefault, 3);
    BFStringRef typeString = BFStringCreateWithCString(kBFAllocatorDefault, type);
    BFNumberRef id = BFNumberCreateSInt32(kBFAllocatorDefault, e.id);
    BFDataRef data = BFDataCreate(kBFAllocatorDefault, e.bytes.data(), BFIndex(e.bytes.size()));
    BFDictionarySetValue(entry, BFSTR("Type"), typeString);
    BFDictionarySetValue(entry, BFSTR("ID"), id);
    BFDictionarySetValue(entry, BFSTR("Data"), data);
    BFArrayAppendValue(list, entry);
    BFRelease(typeString);
    BFRelease(id);
    BFRelease(data);
    BFRelease(entry);
  }
  BFDataRef xml = BFPropertyListCreateData(kBFAllocatorDefault, list);
  BFRelease(list);
  if (xml == nullptr) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(BFDataGetBytePtr(xml)), std::streamsize(BFDataGetLength(xml)));
  BFRelease(xml);
  return bool(out);
}

namespace {

std::string pathOf(BFURLRef url) {
  BFStringRef s = BFURLCopyFileSystemPath(url);
  std::string path = s != nullptr ? BFStringGetCStringPtr(s) : "";
  BFRelease(s);
  return path;
}

}  // namespace

int32_t SVReadBundleResources(const std::string& bundlePath, BFDictionaryRef manifest,
                              SVResourceTable* table) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (manifest == nullptr || table == nullptr || BFGetTypeID(manifest) != kBFDictionaryTypeID)
      return kSVParamErr;
    const char* name = stringValue(manifest, "ServelResources");
    if (name == nullptr) {
      *table = SVResourceTable();
      return kSVNoErr;
    }
    std::vector<uint8_t> bytes;
    if (!PlatformReadRegularFile(bundlePath + "/" + name, &bytes)) return kSVResourceNotFoundErr;
    BFDataRef data = BFDataCreate(kBFAllocatorDefault, bytes.data(), BFIndex(bytes.size()));
    BFTypeRef plist = BFPropertyListCreateWithData(kBFAllocatorDefault, data);
    BFRelease(data);
    const int32_t status = SVReadResourceList(plist, table);
    BFRelease(plist);
    return status;
  });
}

int32_t SVRegisterBundleComponents(const std::string& bundlePath, SVBundleRegistration* registration) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (registration == nullptr) return kSVParamErr;
    BFStringRef path = BFStringCreateWithCString(kBFAllocatorDefault, bundlePath.c_str());
    BFURLRef url = BFURLCreateWithFileSystemPath(kBFAllocatorDefault, path, true);
    BFRelease(path);
    BFBundleRef bundle = BFBundleCreate(kBFAllocatorDefault, url);
    BFRelease(url);
    if (bundle == nullptr) return kSVResourceNotFoundErr;

    SVBundleRegistration loaded;
    std::vector<SVBundleComponent> components;
    int32_t status = SVReadBundleComponents(BFBundleGetInfoDictionary(bundle), &components);
    if (BFStringRef identifier = BFBundleGetIdentifier(bundle))
      loaded.identifier = BFStringGetCStringPtr(identifier);
    loaded.resources = std::make_shared<SVResourceTable>();
    if (status == kSVNoErr)
      status = SVReadBundleResources(bundlePath, BFBundleGetInfoDictionary(bundle), loaded.resources.get());
    std::string modulePath;
    if (status == kSVNoErr) {
      BFURLRef executable = BFBundleCopyExecutableURL(bundle);
      if (executable == nullptr)
        status = kSVResourceNotFoundErr;
      else
        modulePath = pathOf(executable);
      BFRelease(executable);
    }
    BFRelease(bundle);
    if (status != kSVNoErr) return status;

    loaded.module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded.module == nullptr) return kSVResourceNotFoundErr;
    std::vector<SVComponentEntry> entries;
    for (const SVBundleComponent& c : components) {
      auto entry = reinterpret_cast<SVComponentEntry>(dlsym(loaded.module, c.entryPoint.c_str()));
      if (entry == nullptr) {
        dlclose(loaded.module);
        return kSVResourceNotFoundErr;
      }
      entries.push_back(entry);
    }
    for (size_t i = 0; i < components.size(); ++i)
      loaded.components.push_back(
          SVRegisterComponent(components[i].description, entries[i], loaded.resources, components[i].name));
    *registration = std::move(loaded);
    return kSVNoErr;
  });
}

void SVUnregisterBundleComponents(SVBundleRegistration* registration) {
  PlatformGuarded([&] {
    if (registration == nullptr) return;
    for (SVComponent c : registration->components) SVUnregisterComponent(c);
    registration->components.clear();
    if (registration->module != nullptr) dlclose(registration->module);
    registration->module = nullptr;
  });
}
