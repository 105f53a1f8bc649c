// Component resources and resource files. A component's resource file is its
// bundle's resource table; opening it makes it the current resource file.
#include <algorithm>
#include <map>
#include <mutex>
#include "platform/PlatformGuard.h"

#include "platform/servel/Servel.h"
#include "platform/servel/ServelInternal.h"

void SVResourceTable::set(OSType type, int16_t id, std::vector<uint8_t> bytes) {
  for (Entry& entry : entries) {
    if (entry.type == type && entry.id == id) {
      entry.bytes = std::move(bytes);
      return;
    }
  }
  entries.push_back(Entry{type, id, std::move(bytes)});
}

const std::vector<uint8_t>* SVResourceTable::find(OSType type, int16_t id) const {
  for (const Entry& entry : entries) {
    if (entry.type == type && entry.id == id) return &entry.bytes;
  }
  return nullptr;
}

void SVResourceTable::setStringList(int16_t id, const std::vector<std::string>& strings) {
  std::vector<uint8_t> bytes;
  const size_t count = std::min<size_t>(strings.size(), 0x7FFF);
  bytes.push_back(uint8_t(count >> 8));
  bytes.push_back(uint8_t(count));
  for (size_t i = 0; i < count; ++i) {
    const size_t length = std::min<size_t>(strings[i].size(), 255);
    bytes.push_back(uint8_t(length));
    bytes.insert(bytes.end(), strings[i].begin(), strings[i].begin() + length);
  }
  set(kSVStringListResourceType, id, std::move(bytes));
}

bool SVStringListAt(const std::vector<uint8_t>& list, int index, std::string* text) {
  if (list.size() < 2 || index < 1) return false;
  const int count = (int(list[0]) << 8) | list[1];
  if (index > count) return false;
  size_t at = 2;
  for (int i = 1; i <= index; ++i) {
    if (at >= list.size()) return false;
    const size_t length = list[at];
    if (length > list.size() - at - 1) return false;
    if (i == index) {
      if (text != nullptr) text->assign(reinterpret_cast<const char*>(&list[at + 1]), length);
      return true;
    }
    at += 1 + length;
  }
  return false;
}

namespace {

int32_t copyToHandle(const std::vector<uint8_t>* bytes, SVHandle* handle) {
  if (bytes == nullptr) return kSVResourceNotFoundErr;
  SVHandle h = SVNewHandle(bytes->size());
  if (h == nullptr) return SVMemError();
  if (!bytes->empty()) std::copy(bytes->begin(), bytes->end(), SVHandleData(h));
  *handle = h;
  return kSVNoErr;
}

struct ResFiles {
  std::mutex mutex;
  std::map<int16_t, std::shared_ptr<SVResourceTable>> open;
  int16_t next = 1;
  int16_t current = 0;
};

ResFiles& resFiles() {
  static ResFiles* files = new ResFiles;
  return *files;
}

}  // namespace

int32_t SVGetComponentResource(SVComponentInstance instance, OSType type, int16_t id, SVHandle* handle) {
  if (handle == nullptr) return kSVParamErr;
  *handle = nullptr;
  std::shared_ptr<SVResourceTable> table = SVInstanceResources(instance);
  if (table == nullptr) return kSVResourceNotFoundErr;
  return copyToHandle(table->find(type, id), handle);
}

int32_t SVGetComponentIndString(SVComponentInstance instance, int16_t listID, int16_t index,
                                std::string* text) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    std::shared_ptr<SVResourceTable> table = SVInstanceResources(instance);
    const std::vector<uint8_t>* list = table ? table->find(kSVStringListResourceType, listID) : nullptr;
    if (list == nullptr) return kSVResourceNotFoundErr;
    return SVStringListAt(*list, index, text) ? kSVNoErr : kSVResourceNotFoundErr;
  });
}

int16_t SVOpenComponentResFile(SVComponent component) {
  return PlatformGuarded<int16_t>(int16_t(-1), [&]() -> int16_t {
    std::shared_ptr<SVResourceTable> table = SVComponentResources(component);
    if (table == nullptr) return -1;
    ResFiles& files = resFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    const int16_t refNum = files.next++;
    files.open[refNum] = std::move(table);
    files.current = refNum;
    return refNum;
  });
}

int32_t SVCloseComponentResFile(int16_t refNum) {
  ResFiles& files = resFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  auto it = files.open.find(refNum);
  if (it == files.open.end()) return kSVResFileNotOpenErr;
  files.open.erase(it);
  if (files.current == refNum) files.current = 0;
  return kSVNoErr;
}

int16_t SVCurResFile() {
  ResFiles& files = resFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  return files.current;
}

void SVUseResFile(int16_t refNum) {
  ResFiles& files = resFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  if (refNum == 0 || files.open.count(refNum) != 0) files.current = refNum;
}

int32_t SVGetResource(OSType type, int16_t id, SVHandle* handle) {
  if (handle == nullptr) return kSVParamErr;
  *handle = nullptr;
  std::shared_ptr<SVResourceTable> table;
  {
    ResFiles& files = resFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    auto it = files.open.find(files.current);
    if (it != files.open.end()) table = it->second;
  }
  if (table == nullptr) return kSVResourceNotFoundErr;
  return copyToHandle(table->find(type, id), handle);
}

int32_t SVCountOpenResFiles() {
  ResFiles& files = resFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  return int32_t(files.open.size());
}

void SVResetResourcesForTesting() {
  ResFiles& files = resFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  files.open.clear();
  files.current = 0;
}
