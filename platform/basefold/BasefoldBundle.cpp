// Bundles: a folder described by the property list in its Info.plist, and
// the process's own main bundle.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include "platform/PlatformGuard.h"

#include "platform/basefold/Basefold.h"
#include "platform/basefold/BasefoldInternal.h"

namespace {
// The bundles made by BFBundleCreate that are alive, for the lookup by identifier.
std::mutex gLiveBundlesMutex;
// Plain pointers without a reference: being listed does not keep a bundle alive, so the destructor
// has to take it out.
std::vector<BFBundle*> gLiveBundles;
}  // namespace

// Owns one reference each to its URL and its info dictionary. The main bundle has no URL.
struct BFBundle : BFObject {
  explicit BFBundle(bool isConstant = false) : BFObject(kBFBundleTypeID, isConstant) {}
  ~BFBundle() override {
    {
      std::lock_guard<std::mutex> lock(gLiveBundlesMutex);
      // For the main bundle, which is not listed, this finds nothing to erase.
      gLiveBundles.erase(std::remove(gLiveBundles.begin(), gLiveBundles.end(), this), gLiveBundles.end());
    }
    BFRelease(url);
    BFRelease(info);
  }
  BFURLRef url = nullptr;
  BFDictionaryRef info = nullptr;
};

const BFStringRef kBFBundleIdentifierKey = BFSTR("BFBundleIdentifier");
const BFStringRef kBFBundleExecutableKey = BFSTR("BFBundleExecutable");
const BFStringRef kBFBundleVersionKey = BFSTR("BFBundleVersion");

BFBundleRef BFBundleCreate(BFAllocatorRef, BFURLRef bundleURL) {
  return PlatformGuarded<BFBundleRef>(nullptr, [&]() -> BFBundleRef {
    auto* url = BFCast<const BFURL>(bundleURL, kBFURLTypeID);
    if (!url) return nullptr;
    std::vector<uint8_t> bytes;
    if (!PlatformReadRegularFile(url->path + "/Info.plist", &bytes)) return nullptr;
    BFDataRef data = BFDataCreate(kBFAllocatorDefault, bytes.data(), BFIndex(bytes.size()));
    BFTypeRef plist = BFPropertyListCreateWithData(kBFAllocatorDefault, data);
    BFRelease(data);
    // A failed parse gives null, whose type is 0, so it leaves by the same exit as a property list
    // whose root is not a dictionary.
    if (BFGetTypeID(plist) != kBFDictionaryTypeID || BFCreationShouldFail(kBFBundleTypeID)) {
      BFRelease(plist);
      return nullptr;
    }
    auto* bundle = new BFBundle;
    // The caller keeps its own reference to the URL, so the bundle retains one. The property list
    // was created here, and its reference is simply handed over.
    bundle->url = static_cast<BFURLRef>(BFRetain(bundleURL));
    bundle->info = static_cast<BFDictionaryRef>(plist);
    std::lock_guard<std::mutex> lock(gLiveBundlesMutex);
    gLiveBundles.push_back(bundle);
    return bundle;
  });
}

// Searches in order of creation, so of two live bundles with the same identifier the older one is
// found. The main bundle is not listed and cannot be found this way.
BFBundleRef BFBundleGetBundleWithIdentifier(BFStringRef identifier) {
  if (identifier == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gLiveBundlesMutex);
  for (BFBundle* b : gLiveBundles) {
    BFStringRef id = BFBundleGetIdentifier(b);
    if (id != nullptr && BFEqual(id, identifier)) return b;
  }
  return nullptr;
}

BFStringRef BFBundleCopyLocalizedString(BFBundleRef bundle, BFStringRef key, BFStringRef value,
                                        BFStringRef tableName) {
  return PlatformGuarded<BFStringRef>(nullptr, [&]() -> BFStringRef {
    // Used when the file, the table or a string entry for the key is missing. It is retained as
    // well, so the caller releases the result in either case.
    BFStringRef fallback = value != nullptr ? value : key;
    auto* b = BFCast<BFBundle>(bundle, kBFBundleTypeID);
    auto* url = b ? BFCast<const BFURL>(b->url, kBFURLTypeID) : nullptr;
    std::vector<uint8_t> bytes;
    if (url == nullptr || tableName == nullptr || key == nullptr ||
        !PlatformReadRegularFile(url->path + "/Resources/" + BFStringGetCStringPtr(tableName) + ".strings",
                                 &bytes))
      return static_cast<BFStringRef>(BFRetain(fallback));
    BFDataRef data = BFDataCreate(kBFAllocatorDefault, bytes.data(), BFIndex(bytes.size()));
    BFTypeRef table = BFPropertyListCreateWithData(kBFAllocatorDefault, data);
    BFRelease(data);
    BFTypeRef text = BFGetTypeID(table) == kBFDictionaryTypeID
                         ? BFDictionaryGetValue(static_cast<BFDictionaryRef>(table), key)
                         : nullptr;
    BFStringRef found = BFGetTypeID(text) == kBFStringTypeID ? static_cast<BFStringRef>(text) : fallback;
    // The text is borrowed from the table and may be freed with it, so it must be retained before
    // the table is released.
    BFRetain(found);
    BFRelease(table);
    return found;
  });
}

BFDictionaryRef BFBundleGetInfoDictionary(BFBundleRef bundle) {
  auto* b = BFCast<BFBundle>(bundle, kBFBundleTypeID);
  return b ? b->info : nullptr;
}

// A null bundle is fine: its info dictionary is null, and looking up in that gives null.
BFTypeRef BFBundleGetValueForInfoDictionaryKey(BFBundleRef bundle, BFStringRef key) {
  return BFDictionaryGetValue(BFBundleGetInfoDictionary(bundle), key);
}

BFStringRef BFBundleGetIdentifier(BFBundleRef bundle) {
  BFTypeRef value = BFBundleGetValueForInfoDictionaryKey(bundle, kBFBundleIdentifierKey);
  // An identifier that is not a string counts as none. The result is borrowed from the info
  // dictionary.
  return BFGetTypeID(value) == kBFStringTypeID ? static_cast<BFStringRef>(value) : nullptr;
}

BFURLRef BFBundleCopyExecutableURL(BFBundleRef bundle) {
  return PlatformGuarded<BFURLRef>(nullptr, [&]() -> BFURLRef {
    auto* b = BFCast<BFBundle>(bundle, kBFBundleTypeID);
    BFTypeRef name = BFBundleGetValueForInfoDictionaryKey(bundle, kBFBundleExecutableKey);
    if (!b || BFGetTypeID(name) != kBFStringTypeID) return nullptr;
    return BFURLCreateCopyAppendingPathComponent(kBFAllocatorDefault, b->url, static_cast<BFStringRef>(name),
                                                 false);
  });
}

namespace {
BFBundle* MainBundle() {
  static BFBundle* main = [] {
    // Made as a constant, so unbalanced retains and releases by callers cannot free it.
    auto* b = new BFBundle(true);  // lives as long as the process
    // Starts empty, so the main bundle has no identifier until one is set.
    b->info = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
    return b;
  }();
  return main;
}
}  // namespace

BFBundleRef BFBundleGetMainBundle() { return MainBundle(); }

void BFBundleSetMainBundleIdentifier(const char* identifier) {
  PlatformGuarded([&] {
    // Casting const away is allowed because MainBundle made this dictionary mutable.
    auto* info = const_cast<BFDictionary*>(MainBundle()->info);
    if (!identifier) {
      BFDictionaryRemoveValue(info, kBFBundleIdentifierKey);
      return;
    }
    BFStringRef value = BFStringCreateWithCString(kBFAllocatorDefault, identifier);
    // Replacing the entry releases the old string, so a pointer obtained earlier from
    // BFBundleGetIdentifier may no longer be valid. If the new string could not be made, the null
    // value is ignored and the old identifier stays.
    BFDictionarySetValue(info, kBFBundleIdentifierKey, value);
    BFRelease(value);
  });
}
