// Finding and loading plug-in bundles.
#include "tools/mediahost/MediaPlugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "media_stream/MediaStream.h"
#include "platform/servel/ServelBundle.h"

namespace {

// A value of another type gives "" instead of an error: a version stored as a number reads as
// empty, and a plug-in whose EntryPoint is not a string stays listed without a factory.
std::string StringValue(BFTypeRef value) {
  return BFGetTypeID(value) == BFStringGetTypeID() ? BFStringGetCStringPtr(static_cast<BFStringRef>(value))
                                                   : "";
}

// Empty items are dropped. With "a::b", "a" is pushed and start becomes 2, where end equals start
// and nothing is pushed; from 3 no colon is found, so end is the size, 4, "b" is pushed and start
// 5 ends the loop.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Builds the record even when loading fails: the cause goes into loadError while plug-ins and
// components are still listed from the manifest, which lets MediaUnusableOffers name a bundle that
// offers a format but cannot serve it. An unreadable manifest returns early, with nothing listed.
// The module is left open, so the factory pointers outlive this call.
MediaBundle LoadBundle(const std::string& path) {
  MediaBundle bundle;
  bundle.path = path;
  BFStringRef text = BFStringCreateWithCString(nullptr, path.c_str());
  BFURLRef url = BFURLCreateWithFileSystemPath(nullptr, text, true);
  BFBundleRef b = BFBundleCreate(nullptr, url);
  BFRelease(url);
  BFRelease(text);
  if (!b) {
    bundle.loadError = "no readable Info.plist (missing, not a regular file, or not a property list)";
    return bundle;
  }
  bundle.identifier = StringValue(BFBundleGetIdentifier(b));
  bundle.version = StringValue(BFBundleGetValueForInfoDictionaryKey(b, kBFBundleVersionKey));
  BFURLRef exe = BFBundleCopyExecutableURL(b);
  BFStringRef exePath = BFURLCopyFileSystemPath(exe);
  bundle.module = exePath ? BFStringGetCStringPtr(exePath) : "";
  BFRelease(exePath);
  BFRelease(exe);
  // RTLD_NOW resolves the module's undefined functions here, so a missing one shows up as a
  // dlerror() text and not at the first call. RTLD_LOCAL keeps its symbols from resolving those of
  // modules loaded later.
  void* module = bundle.module.empty() ? nullptr : dlopen(bundle.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) bundle.loadError = bundle.module.empty() ? "no executable named" : dlerror();
  auto list = static_cast<BFArrayRef>(BFBundleGetValueForInfoDictionaryKey(b, BFSTR("CodexaPlugIns")));
  for (BFIndex i = 0; BFGetTypeID(list) == BFArrayGetTypeID() && i < BFArrayGetCount(list); ++i) {
    auto entry = static_cast<BFDictionaryRef>(BFArrayGetValueAtIndex(list, i));
    if (BFGetTypeID(entry) != BFDictionaryGetTypeID()) continue;
    MediaPlugin plugin;
    plugin.type = StringValue(BFDictionaryGetValue(entry, BFSTR("Type")));
    plugin.entryPoint = StringValue(BFDictionaryGetValue(entry, BFSTR("EntryPoint")));
    auto types = static_cast<BFArrayRef>(BFDictionaryGetValue(entry, BFSTR("CodecTypes")));
    for (BFIndex k = 0; BFGetTypeID(types) == BFArrayGetTypeID() && k < BFArrayGetCount(types); ++k)
      plugin.codecTypes.push_back(StringValue(BFArrayGetValueAtIndex(types, k)));
    // The module test is needed: where RTLD_DEFAULT is a null handle, as in glibc, dlsym would
    // search the whole process and might return another module's function. An entry without a
    // factory is still kept, for MediaUnusableOffers to report.
    if (module && !plugin.entryPoint.empty()) plugin.factory = dlsym(module, plugin.entryPoint.c_str());
    bundle.plugins.push_back(plugin);
  }
  bundle.principalClass = StringValue(BFBundleGetValueForInfoDictionaryKey(b, BFSTR("BFPrincipalClass")));
  if (module && !bundle.principalClass.empty())
    bundle.transcoderFactory = dlsym(module, (bundle.principalClass + "_CreateInstance").c_str());
  std::vector<SVBundleComponent> components;
  BFDictionaryRef manifest = BFBundleGetInfoDictionary(b);
  // The list is read before loadError is tested, so components are filled in even when the module
  // did not load, while the earlier error is kept.
  if (BFDictionaryGetValue(manifest, BFSTR("ServelComponents")) != nullptr &&
      SVReadBundleComponents(manifest, &components) != kSVNoErr && bundle.loadError.empty())
    bundle.loadError = "damaged component list";
  // The components are registered with the resources they read (codec
  // information, settings dialogs): without them none can be.
  SVResourceTable resources;
  if (!components.empty() && bundle.loadError.empty()) {
    const int32_t status = SVReadBundleResources(path, manifest, &resources);
    const std::string name = StringValue(BFDictionaryGetValue(manifest, BFSTR("ServelResources")));
    if (status == kSVResourceNotFoundErr)
      bundle.loadError = "no resource list " + name + " (missing or not a regular file)";
    else if (status != kSVNoErr)
      bundle.loadError = "damaged resource list " + name;
  }
  for (const SVBundleComponent& c : components) {
    MediaComponent component;
    component.type = MediaFourCCString(c.description.componentType);
    component.subType = MediaFourCCString(c.description.componentSubType);
    component.manufacturer = MediaFourCCString(c.description.componentManufacturer);
    component.name = c.name;
    component.entryPoint = c.entryPoint;
    component.exported = module && dlsym(module, c.entryPoint.c_str()) != nullptr;
    bundle.components.push_back(component);
  }
  BFRelease(b);
  return bundle;
}

}  // namespace

// An empty flag or variable falls through to the next source, but ":" does not: it splits into no
// folders, and nothing is searched.
std::vector<std::string> MediaPluginPath(const std::string& flagValue) {
  if (!flagValue.empty()) return Split(flagValue);
  if (const char* env = std::getenv("MEDIAHOST_PLUGIN_PATH"); env && *env) return Split(env);
  return Split(MEDIAHOST_DEFAULT_PLUGIN_PATH);
}

// Folders keep the order given and bundles are sorted by path within each, because
// directory_iterator promises no order and MediaFindFactory takes the first match: the order
// decides which of two bundles serves a format. A folder that cannot be opened adds nothing.
std::vector<MediaBundle> MediaFindBundles(const std::vector<std::string>& folders) {
  std::vector<MediaBundle> bundles;
  for (const std::string& folder : folders) {
    std::error_code error;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.is_directory() && entry.path().extension() == ".bundle")
        found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) bundles.push_back(LoadBundle(path));
  }
  return bundles;
}

// Tests the factory, not loadError: a bundle whose component or resource list is damaged still
// serves its plug-ins, while one whose module did not load has null factories throughout.
void* MediaFindFactory(const std::vector<MediaBundle>& bundles, const std::string& type, uint32_t codecType) {
  const std::string code = MediaFourCCString(codecType);
  for (const MediaBundle& b : bundles) {
    for (const MediaPlugin& p : b.plugins) {
      if (p.type == type && p.factory &&
          std::find(p.codecTypes.begin(), p.codecTypes.end(), code) != p.codecTypes.end())
        return p.factory;
    }
  }
  return nullptr;
}

bool MediaFindDecompressor(const std::vector<MediaBundle>& bundles, uint32_t codecType) {
  const std::string code = MediaFourCCString(codecType);
  for (const MediaBundle& b : bundles)
    if (b.loadError.empty())
      for (const MediaComponent& c : b.components)
        if (c.type == "imdc" && c.subType == code && c.exported) return true;
  return false;
}

std::string MediaUnusableOffers(const std::vector<MediaBundle>& bundles,
                                const std::vector<std::string>& types, uint32_t codecType) {
  const std::string code = MediaFourCCString(codecType);
  const auto wanted = [&](const std::string& type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  std::string reasons;
  for (const MediaBundle& b : bundles) {
    bool offered = false;
    const std::string* missing = nullptr;  // an entry point the module does not export
    for (const MediaPlugin& p : b.plugins) {
      if (!wanted(p.type) || std::find(p.codecTypes.begin(), p.codecTypes.end(), code) == p.codecTypes.end())
        continue;
      offered = true;
      if (!p.factory) missing = &p.entryPoint;
    }
    // A bundle's components are registered all or none: one entry point
    // missing leaves every one of them out.
    const MediaComponent* unexported = nullptr;
    bool componentOffered = false;
    for (const MediaComponent& c : b.components) {
      if (!c.exported && !unexported) unexported = &c;
      componentOffered = componentOffered || (wanted(c.type) && c.subType == code);
    }
    // A plug-in's missing entry point is named before a component's. The component at fault need
    // not be the one wanted: if 'imdc' is asked for and exported but the bundle's 'imco' is not,
    // the 'imco' entry point is named.
    if (componentOffered && unexported && !missing) missing = &unexported->entryPoint;
    offered = offered || componentOffered;
    if (!offered) continue;
    std::string why;
    if (!b.loadError.empty())
      why = "is not loaded: " + b.loadError;
    else if (missing)
      why = missing->empty() ? "names no entry point" : "its module exports no " + *missing;
    else
      continue;
    reasons += (reasons.empty() ? "" : "; ") + b.path + " offers it but " + why;
  }
  return reasons.empty() ? "" : " (" + reasons + ")";
}

std::string MediaFourCCString(uint32_t code) { return MediaFourCCText(code); }

// The first character lands in the top byte: "crch" gives 0x63726368. The uint8_t casts keep a
// byte of 0x80 or above from being sign-extended over the others where char is signed.
bool MediaParseFourCC(const std::string& text, uint32_t* code) {
  if (text.size() != 4) return false;
  *code = uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
          uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
  return true;
}
