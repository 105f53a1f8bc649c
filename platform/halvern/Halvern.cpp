// Pixel maps, image descriptions and their properties, and component property
// listener collections.
#include "platform/halvern/Halvern.h"
#include "platform/PlatformGuard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Implements image descriptions with their extensions, pixel format sizes and descriptions, and
// component property listener collections. An extension list is reached in two ways: the raw
// functions store and return bytes as given, while the TRQ property functions look up a shape and
// convert between host order and big-endian storage. Both work on the same list, so a property
// read may meet an extension that was added raw. The pixel format table is shared by the whole
// process under a mutex, while a listener collection belongs to its caller and has no lock.
void putBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void putBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint16_t getBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t getBE32(const uint8_t* p) {
  // The cast comes before the shift because a byte of 0x80 or more, shifted by 24 as an int, would
  // reach the sign bit.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

constexpr OSType kPasp = SVFourCC("pasp");
constexpr OSType kNclc = SVFourCC("nclc");
constexpr OSType kColr = SVFourCC("colr");
constexpr OSType kFiel = SVFourCC("fiel");
constexpr OSType kGama = SVFourCC("gama");
constexpr OSType kClap = SVFourCC("clap");

// A known property: its extension type and the sizes (in bytes) of the values
// it is made of, each stored big-endian.
struct PropertyShape {
  OSType id;
  // Differs from id only for 'nclc', which is stored under 'colr'.
  OSType extension;
  // Sizes may be 1, 2 or 4; convert handles every size other than 1 and 2 as four bytes.
  std::vector<int> fields;
};

const PropertyShape* shapeOf(OSType id) {
  // The table is built once and lives to the end of the process, so the returned pointers stay
  // valid.
  static const PropertyShape shapes[] = {
      {kPasp, kPasp, {4, 4}},
      {kNclc, kColr, {4, 2, 2, 2}},
      {kFiel, kFiel, {1, 1}},
      {kGama, kGama, {4}},
      {kClap, kClap, {4, 4, 4, 4, 4, 4, 4, 4}},
  };
  for (const PropertyShape& shape : shapes)
    if (shape.id == id) return &shape;
  return nullptr;
}

size_t sizeOf(const PropertyShape& shape) {
  size_t size = 0;
  for (int f : shape.fields) size += size_t(f);
  return size;
}

// Host order <-> stored order, field by field.
void convert(const PropertyShape& shape, const uint8_t* from, uint8_t* to, bool toStored) {
  // Both buffers must hold sizeOf(shape) bytes, which the callers check first. The fields lie
  // packed, without padding between them.
  size_t at = 0;
  for (int f : shape.fields) {
    if (f == 1) {
      to[at] = from[at];
    } else if (f == 2) {
      uint16_t v;
      if (toStored) {
        std::memcpy(&v, from + at, 2);
        putBE16(to + at, v);
      } else {
        v = getBE16(from + at);
        std::memcpy(to + at, &v, 2);
      }
    } else {
      uint32_t v;
      if (toStored) {
        // memcpy reads the host value without needing an aligned address, and putBE32 then fixes
        // the byte order: 10 is stored as 00 00 00 0A on any host.
        std::memcpy(&v, from + at, 4);
        putBE32(to + at, v);
      } else {
        v = getBE32(from + at);
        std::memcpy(to + at, &v, 4);
      }
    }
    at += size_t(f);
  }
}

}  // namespace

int32_t HVBytesPerPixel(OSType f) {
  switch (f) {
    case kHVPixel2vuy:
    case kHVPixelYuvs: return 2;
    case kHVPixel32ARGB:
    case kHVPixelBGRA:
    case kHVPixelR10k:
    case kHVPixelL302:
    case kHVPixelN302:
    case kHVPixelR210:
    case kHVPixelR408:
    case kHVPixelV216:
    case kHVPixelV408:
    case kHVPixelY408: return 4;
    case kHVPixelB64a:
    case kHVPixelY416: return 8;
    case kHVPixelR4fl: return 16;
    // v210 also ends here, since its pixels do not fill whole bytes each; HVRowBytesFor handles it
    // before asking.
    default: return 0;
  }
}

int64_t HVRowBytesFor(OSType pixelFormat, int32_t width) {
  if (width <= 0) return 0;
  // Each started group of 48 pixels takes 128 bytes: width 1280 gives 1327 / 48 = 27 groups, or
  // 3456 bytes.
  if (pixelFormat == kHVPixelV210) return ((int64_t(width) + 47) / 48) * 128;
  return int64_t(width) * HVBytesPerPixel(pixelFormat);
}

int32_t HVGetPixMapPtrRowBytes(const HVPixMap* pixMap) { return pixMap ? pixMap->rowBytes : 0; }
SVFixed HVGetPixMapPtrGammaLevel(const HVPixMap* pixMap) { return pixMap ? pixMap->gammaLevel : 0; }
void HVSetPixMapPtrGammaLevel(HVPixMap* pixMap, SVFixed gamma) {
  if (pixMap) pixMap->gammaLevel = gamma;
}

namespace {
std::atomic<int32_t> gFailingExtensions{0};
}  // namespace

// Sets the counter rather than adding to it, so 0 ends the failures. Only
// HVAddImageDescriptionExtension consults it; setting a property does not.
void HVFailImageDescriptionExtensionsForTesting(int32_t count) { gFailingExtensions = count; }

int32_t HVAddImageDescriptionExtension(HVImageDescription* desc, const void* data, size_t size, OSType type) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    // Null data is accepted with size 0 and adds an empty extension. A refused call does not use
    // up one of the requested failures below.
    if (desc == nullptr || (data == nullptr && size != 0)) return kSVParamErr;
    if (gFailingExtensions > 0) {
      --gFailingExtensions;
      return kSVMemFullErr;
    }
    HVImageDescription::Extension extension{type, {}};
    if (size != 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      extension.bytes.assign(bytes, bytes + size);
    }
    // Appends even when the type is already present; the index of the other raw functions tells
    // such entries apart.
    desc->extensions.push_back(std::move(extension));
    return kSVNoErr;
  });
}

int32_t HVCountImageDescriptionExtensionType(const HVImageDescription* desc, OSType type, int32_t* count) {
  if (desc == nullptr || count == nullptr) return kSVParamErr;
  *count = int32_t(std::count_if(desc->extensions.begin(), desc->extensions.end(),
                                 [&](const HVImageDescription::Extension& e) { return e.type == type; }));
  return kSVNoErr;
}

namespace {
// D may be const, and the returned pointer is then const as well. The pointer holds only until the
// extension list changes.
template <class D>
auto findExtension(D* desc, OSType type, int32_t index) -> decltype(&desc->extensions[0]) {
  if (index < 1) return nullptr;
  for (auto& e : desc->extensions) {
    // index counts down only on entries of the right type: with 'colr', 'pasp', 'colr' and index 2
    // for 'colr', the third entry is found.
    if (e.type == type && --index == 0) return &e;
  }
  return nullptr;
}
}  // namespace

int32_t HVGetImageDescriptionExtension(const HVImageDescription* desc, OSType type, int32_t index,
                                       std::vector<uint8_t>* bytes) {
  if (desc == nullptr || bytes == nullptr) return kSVParamErr;
  const auto* e = findExtension(desc, type, index);
  if (e == nullptr) return kHVPropertyNotSupportedErr;
  *bytes = e->bytes;
  return kSVNoErr;
}

int32_t HVRemoveImageDescriptionExtension(HVImageDescription* desc, OSType type, int32_t index) {
  if (desc == nullptr) return kSVParamErr;
  auto* e = findExtension(desc, type, index);
  if (e == nullptr) return kHVPropertyNotSupportedErr;
  // Turns the pointer into a position for erase. Later extensions of the same type move down one
  // index, so removing them all means removing index 1 repeatedly.
  desc->extensions.erase(desc->extensions.begin() + (e - desc->extensions.data()));
  return kSVNoErr;
}

int32_t TRQImageDescriptionSetProperty(HVImageDescription* desc, OSType propClass, OSType propID,
                                       uint32_t size, const void* value) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (desc == nullptr || value == nullptr) return kSVParamErr;
    if (propClass != kHVImageDescriptionPropertyClass) return kHVPropertyNotSupportedErr;
    const PropertyShape* shape = shapeOf(propID);
    // The new bytes are prepared completely before the description is touched, so a wrong size
    // leaves it unchanged.
    std::vector<uint8_t> stored;
    OSType type = propID;
    if (shape != nullptr) {
      // The size must match the packed fields exactly: 'nclc' takes 4 + 2 + 2 + 2 = 10 bytes,
      // although a C++ struct of these fields is normally padded to 12.
      if (size != sizeOf(*shape)) return kHVPropertyValueSizeErr;
      stored.resize(size);
      convert(*shape, static_cast<const uint8_t*>(value), stored.data(), true);
      type = shape->extension;
    } else {
      const auto* bytes = static_cast<const uint8_t*>(value);
      stored.assign(bytes, bytes + size);
    }
    // Only the first extension of the type is replaced; further ones added raw stay. Since 'nclc'
    // maps to 'colr', setting it overwrites whatever the first 'colr' extension held.
    if (auto* e = findExtension(desc, type, 1)) {
      e->bytes = std::move(stored);
    } else {
      desc->extensions.push_back({type, std::move(stored)});
    }
    return kSVNoErr;
  });
}

int32_t TRQImageDescriptionGetProperty(const HVImageDescription* desc, OSType propClass, OSType propID,
                                       uint32_t size, void* value, uint32_t* sizeUsed) {
  if (desc == nullptr || value == nullptr) return kSVParamErr;
  if (propClass != kHVImageDescriptionPropertyClass) return kHVPropertyNotSupportedErr;
  const PropertyShape* shape = shapeOf(propID);
  const auto* e = findExtension(desc, shape ? shape->extension : propID, 1);
  if (e == nullptr) return kHVPropertyNotSupportedErr;
  // An extension added raw can have any length. Without this test convert would read past a short
  // one or leave out the end of a long one.
  if (shape != nullptr && e->bytes.size() != sizeOf(*shape)) return kHVCodecBadDataErr;
  // A larger buffer is fine; sizeUsed then tells how much of it was filled. On a failure neither
  // value nor sizeUsed is written.
  if (size < e->bytes.size()) return kHVPropertyValueSizeErr;
  if (shape != nullptr) {
    convert(*shape, e->bytes.data(), static_cast<uint8_t*>(value), false);
  } else if (!e->bytes.empty()) {
    std::memcpy(value, e->bytes.data(), e->bytes.size());
  }
  if (sizeUsed) *sizeUsed = uint32_t(e->bytes.size());
  return kSVNoErr;
}

// ---------------------------------------------------------------------------

namespace {
std::mutex gPixelFormatsMutex;
std::vector<std::pair<OSType, HVPixelFormatDescription>> gPixelFormats;
}  // namespace

int32_t HVRegisterPixelFormat(OSType pixelFormat, const HVPixelFormatDescription* description) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    // The record's default initializer already fills in the expected size, so only a caller that
    // changed it is refused.
    if (description == nullptr || description->size != int32_t(sizeof(HVPixelFormatDescription)))
      return kSVParamErr;
    std::lock_guard<std::mutex> lock(gPixelFormatsMutex);
    for (auto& [format, known] : gPixelFormats) {
      if (format == pixelFormat) {
        // Replacing in place keeps at most one entry per format, which lets the search stop at the
        // first match.
        known = *description;
        return kSVNoErr;
      }
    }
    gPixelFormats.emplace_back(pixelFormat, *description);
    return kSVNoErr;
  });
}

bool HVFindPixelFormat(OSType pixelFormat, HVPixelFormatDescription* description) {
  std::lock_guard<std::mutex> lock(gPixelFormatsMutex);
  for (const auto& [format, known] : gPixelFormats) {
    if (format == pixelFormat) {
      // The description is copied out while the lock is held, so no caller keeps a pointer into a
      // table that may grow. With a null description the call only tells whether the format is
      // known.
      if (description) *description = known;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------

struct HVComponentPropertyListenerCollection {
  struct Listener {
    OSType propClass, propID;
    HVComponentPropertyListenerProc proc;
    // Only compared and handed back to proc, so what it points to stays the caller's and must live
    // as long as proc uses it.
    void* refCon;
  };
  std::vector<Listener> listeners;
};

namespace {
std::atomic<int32_t> gLiveCollections{0};
}

int32_t HVCreateComponentPropertyListenerCollection(HVComponentPropertyListenerCollection** collection) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (collection == nullptr) return kSVParamErr;
    *collection = new (std::nothrow) HVComponentPropertyListenerCollection;
    if (*collection == nullptr) return kSVMemFullErr;
    // Counted only after a successful allocation and taken back in the release, so the count
    // returns to zero when each collection has been released.
    ++gLiveCollections;
    return kSVNoErr;
  });
}

void HVReleaseComponentPropertyListenerCollection(HVComponentPropertyListenerCollection* collection) {
  if (collection == nullptr) return;
  delete collection;
  --gLiveCollections;
}

int32_t HVAddComponentPropertyListener(HVComponentPropertyListenerCollection* collection, OSType propClass,
                                       OSType propID, HVComponentPropertyListenerProc proc, void* refCon) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (collection == nullptr || proc == nullptr) return kSVParamErr;
    for (const auto& l : collection->listeners) {
      // Adding the same four values again succeeds without a second entry, so the listener is
      // called once per change and one removal is enough.
      if (l.propClass == propClass && l.propID == propID && l.proc == proc && l.refCon == refCon)
        return kSVNoErr;
    }
    collection->listeners.push_back({propClass, propID, proc, refCon});
    return kSVNoErr;
  });
}

int32_t HVRemoveComponentPropertyListener(HVComponentPropertyListenerCollection* collection, OSType propClass,
                                          OSType propID, HVComponentPropertyListenerProc proc, void* refCon) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (collection == nullptr) return kSVParamErr;
    auto& ls = collection->listeners;
    for (auto it = ls.begin(); it != ls.end(); ++it) {
      if (it->propClass == propClass && it->propID == propID && it->proc == proc && it->refCon == refCon) {
        // erase invalidates the iterator, so the loop must end here. Add keeps entries unique, so
        // there is no second match to look for.
        ls.erase(it);
        return kSVNoErr;
      }
    }
    return kSVParamErr;
  });
}

int32_t HVNotifyComponentPropertyListeners(HVComponentPropertyListenerCollection* collection,
                                           SVComponentInstance component, OSType propClass, OSType propID) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (collection == nullptr) return kSVParamErr;
    // A listener may remove itself: call a copy.
    const auto listeners = collection->listeners;
    int32_t status = kSVNoErr;
    // Walking the copy also means that a listener added during the round is first called at the
    // next one, and one removed by an earlier listener is still called in this round.
    for (const auto& l : listeners) {
      if (l.propClass != propClass || l.propID != propID) continue;
      const int32_t answer = l.proc(component, propClass, propID, l.refCon);
      // A failing listener does not stop the others; the first failure is kept. Answers 0, -50 and
      // -1 give -50.
      if (status == kSVNoErr) status = answer;
    }
    return status;
  });
}

int32_t HVCountComponentPropertyListeners(const HVComponentPropertyListenerCollection* collection) {
  return collection ? int32_t(collection->listeners.size()) : 0;
}

int32_t HVCountLiveListenerCollections() { return gLiveCollections.load(); }
