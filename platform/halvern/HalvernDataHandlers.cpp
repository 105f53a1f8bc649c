// The system's data handlers: 'alis' reads the file an alias names (a handle
// holding its path), synchronously or on a worker thread per read; 'hndl'
// holds handle data and serves the size of it.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/halvern/HalvernMovies.h"

namespace {

// One asynchronous read. The handler's list owns it through a unique_ptr, so its address stays
// fixed while the list grows and the worker can keep a plain pointer to it.
struct PendingRead {
  void* place;
  uint64_t offset;
  int32_t size;
  void* refCon;
  HVDataHCompletionProc completion;
  std::thread worker;
};

// State of one open component instance, created by the open selector and deleted by the close
// selector. The alias flag decides which members matter: path and file for 'alis', data for
// 'hndl'.
struct DataHandler {
  bool alias = true;
  std::string path;
  std::vector<uint8_t> data;  // 'hndl'
  FILE* file = nullptr;
  bool dataRefSet = false;
  // Guards two things at once: the position of the shared FILE and the pending list.
  std::mutex mutex;
  std::vector<std::unique_ptr<PendingRead>> pending;
};

// Measuring a file moves its position to the end. That does no harm to reads, because readAt seeks
// again under the same lock before it reads.
uint64_t fileSizeOf(DataHandler& d) {
  if (!d.alias) return d.data.size();
  if (!d.file) return 0;
  std::lock_guard<std::mutex> lock(d.mutex);
  std::fseek(d.file, 0, SEEK_END);
  return uint64_t(std::ftell(d.file));
}

// Reads all of the range or fails: a range that passes the end gives kHVEOFErr, not a short read.
// Runs on the caller's thread or on a worker, depending on schedule.
int32_t readAt(DataHandler& d, void* place, uint64_t offset, int32_t size) {
  if (size < 0 || (!place && size > 0)) return kSVParamErr;
  if (!d.alias) {
    // Compares against the bytes left instead of adding offset and size, as a sum could wrap for a
    // huge offset. With 10 bytes held, offset 8 and size 4 fail because 4 > 2.
    if (offset > d.data.size() || uint64_t(size) > d.data.size() - offset) return kHVEOFErr;
    if (size) std::memcpy(place, d.data.data() + offset, size_t(size));
    return 0;
  }
  if (!d.file) return kHVCouldNotResolveDataRef;
  // Held from the seek to the end of the read, since workers share one FILE and another seek in
  // between would make this read return bytes from the wrong place.
  std::lock_guard<std::mutex> lock(d.mutex);
  if (std::fseek(d.file, 0, SEEK_END) != 0) return kHVEOFErr;
  const uint64_t total = uint64_t(std::ftell(d.file));
  if (offset > total || uint64_t(size) > total - offset) return kHVEOFErr;
  if (std::fseek(d.file, long(offset), SEEK_SET) != 0) return kHVEOFErr;
  return std::fread(place, 1, size_t(size), d.file) == size_t(size) ? 0 : kHVEOFErr;
}

// Waits for the pending reads into place, or for all pending reads when place is null. Nothing is
// cancelled: the join lasts until the worker has read its data and its completion has returned.
void finish(DataHandler& d, void* place) {
  std::vector<std::unique_ptr<PendingRead>> done;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    for (auto it = d.pending.begin(); it != d.pending.end();) {
      if (!place || (*it)->place == place) {
        done.push_back(std::move(*it));
        it = d.pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined only after the lock is released, because a worker takes the same mutex in readAt and
  // joining under it would deadlock.
  for (auto& r : done) {
    if (r->worker.joinable()) r->worker.join();
  }
}

// Without a completion the read happens here and its result is the return value. With one, 0 only
// means that the read was started, and its error goes to the completion alone.
int32_t schedule(DataHandler& d, void* place, uint64_t offset, int32_t size, void* refCon,
                 HVDataHCompletionProc completion) {
  if (!completion) return readAt(d, place, offset, size);
  auto r = std::make_unique<PendingRead>();
  PendingRead* raw = r.get();
  *raw = PendingRead{place, offset, size, refCon, completion, {}};
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.pending.push_back(std::move(r));
  }
  // The entry stays in the list after its completion has run; finish is what takes it out and
  // joins the thread.
  raw->worker = std::thread([&d, raw] {
    const int32_t err = readAt(d, raw->place, raw->offset, raw->size);
    raw->completion(raw->place, raw->refCon, err);
  });
  return 0;
}

// Single entry point for both subtypes. The storage argument carries the DataHandler that the open
// selector stored for the instance, and the arguments arrive as 64-bit slots in the order the
// HVDataH wrappers pass them.
int32_t dataHandlerEntry(SVParamBlock* params, void* storage) {
  auto* d = static_cast<DataHandler*>(storage);
  const uint64_t* p = params->params;
  switch (params->what) {
    case kSVComponentOpenSelect: {
      auto instance = SVFromSlot<SVComponentInstance>(p[0]);
      auto* handler = new DataHandler();
      SVComponentDescription desc;
      SVGetComponentInfo(instance, &desc);
      // The subtype is looked up once here, and the other selectors rely on the flag.
      handler->alias = desc.componentSubType == SVFourCC("alis");
      SVSetComponentInstanceStorage(instance, handler);
      return 0;
    }
    case kSVComponentCloseSelect:
      if (d) {
        // Must come before the file is closed and the handler deleted: running workers use both,
        // and destroying a joinable std::thread ends the process.
        finish(*d, nullptr);
        if (d->file) std::fclose(d->file);
        delete d;
      }
      return 0;
    case kSVComponentCanDoSelect: {
      const int16_t s = SVFromSlot<int16_t>(p[0]);
      return s == kHVDataHSetDataRefSelect || s == kHVDataHCompareDataRefSelect ||
             s == kHVDataHScheduleDataSelect || s == kHVDataHFinishDataSelect ||
             s == kHVDataHOpenForReadSelect || s == kHVDataHScheduleData64Select ||
             s == kHVDataHGetFileSize64Select;
    }
    case kSVComponentVersionSelect: return 0x00010000;
    case kSVComponentTargetSelect: return 0;
    case kHVDataHSetDataRefSelect: {
      SVHandle ref = SVFromSlot<SVHandle>(p[0]);
      if (!ref) return kSVParamErr;
      const uint8_t* b = SVHandleData(ref);
      const size_t n = SVGetHandleSize(ref);
      if (d->alias) {
        d->path.assign(reinterpret_cast<const char*>(b), n);
      } else {
        // Keeps its own copy of the bytes, so later reads do not depend on the caller's handle.
        d->data.assign(b, b + n);
      }
      d->dataRefSet = true;
      return 0;
    }
    case kHVDataHOpenForReadSelect:
      // A data reference has to be set before opening. For 'hndl' there is nothing more to open,
      // and opening an 'alis' handler again keeps the file it already has.
      if (!d->dataRefSet) return kHVCouldNotResolveDataRef;
      if (!d->alias) return 0;
      if (d->file) return 0;
      d->file = std::fopen(d->path.c_str(), "rb");
      return d->file ? 0 : kHVCouldNotResolveDataRef;
    case kHVDataHGetFileSize64Select: {
      auto* size = SVFromSlot<uint64_t*>(p[0]);
      if (!size) return kSVParamErr;
      if (d->alias && !d->file) return kHVCouldNotResolveDataRef;
      *size = fileSizeOf(*d);
      return 0;
    }
    case kHVDataHCompareDataRefSelect: {
      SVHandle ref = SVFromSlot<SVHandle>(p[0]);
      auto* equal = SVFromSlot<uint8_t*>(p[1]);
      if (!ref || !equal) return kSVParamErr;
      const std::string other(reinterpret_cast<const char*>(SVHandleData(ref)), SVGetHandleSize(ref));
      *equal = other == d->path;
      return 0;
    }
    case kHVDataHScheduleDataSelect:
      // Goes through uint32_t so that a negative 32-bit offset is taken as its unsigned value:
      // -2147483648 becomes 2147483648, not a number near 2^64. Slot 4, the schedule record, is
      // not used.
      return schedule(*d, SVFromSlot<void*>(p[0]), uint64_t(uint32_t(SVFromSlot<int32_t>(p[1]))),
                      SVFromSlot<int32_t>(p[2]), SVFromSlot<void*>(p[3]),
                      SVFromSlot<HVDataHCompletionProc>(p[5]));
    case kHVDataHScheduleData64Select: {
      // The 64-bit offset comes by pointer and is read before the worker starts, so the caller's
      // variable need not outlive the call.
      const auto* offset = SVFromSlot<const uint64_t*>(p[1]);
      if (!offset) return kSVParamErr;
      return schedule(*d, SVFromSlot<void*>(p[0]), *offset, SVFromSlot<int32_t>(p[2]),
                      SVFromSlot<void*>(p[3]), SVFromSlot<HVDataHCompletionProc>(p[5]));
    }
    case kHVDataHFinishDataSelect: finish(*d, SVFromSlot<void*>(p[0])); return 0;
    default: return kSVBadComponentSelector;
  }
}

}  // namespace

// Both subtypes register the same entry point, which tells them apart when an instance is opened.
void HVRegisterSystemDataHandlers() {
  SVComponentDescription alias{kHVDataHandlerType, SVFourCC("alis"), SVFourCC("varn"), 0x10000001, 0};
  SVRegisterComponent(alias, dataHandlerEntry, nullptr, "Alias Data Handler");
  SVComponentDescription handle{kHVDataHandlerType, SVFourCC("hndl"), SVFourCC("varn"), 0x10000001, 0};
  SVRegisterComponent(handle, dataHandlerEntry, nullptr, "Handle Data Handler");
}

SVComponent HVGetDataHandler(SVHandle, OSType dataRefType, int32_t) {
  SVComponentDescription looking{kHVDataHandlerType, dataRefType, 0, 0, 0};
  return SVFindNextComponent(nullptr, &looking);
}

int32_t HVDataHSetDataRef(SVComponentInstance dh, SVHandle dataRef) {
  return SVCallComponentSelector(dh, kHVDataHSetDataRefSelect, dataRef);
}
int32_t HVDataHOpenForRead(SVComponentInstance dh) {
  return SVCallComponentSelector(dh, kHVDataHOpenForReadSelect);
}
int32_t HVDataHGetFileSize64(SVComponentInstance dh, uint64_t* size) {
  return SVCallComponentSelector(dh, kHVDataHGetFileSize64Select, size);
}
int32_t HVDataHCompareDataRef(SVComponentInstance dh, SVHandle dataRef, uint8_t* equal) {
  return SVCallComponentSelector(dh, kHVDataHCompareDataRefSelect, dataRef, equal);
}
// The argument order here fixes the slot numbers the entry point reads: place is slot 0, offset 1,
// size 2, refCon 3 and completion 5.
int32_t HVDataHScheduleData64(SVComponentInstance dh, void* place, const uint64_t* offset, int32_t size,
                              void* refCon, void* scheduleRecord, HVDataHCompletionProc completion) {
  return SVCallComponentSelector(dh, kHVDataHScheduleData64Select, place, offset, size, refCon,
                                 scheduleRecord, completion);
}
int32_t HVDataHScheduleData(SVComponentInstance dh, void* place, int32_t offset, int32_t size, void* refCon,
                            void* scheduleRecord, HVDataHCompletionProc completion) {
  return SVCallComponentSelector(dh, kHVDataHScheduleDataSelect, place, offset, size, refCon, scheduleRecord,
                                 completion);
}
int32_t HVDataHFinishData(SVComponentInstance dh, void* place, uint8_t cancel) {
  return SVCallComponentSelector(dh, kHVDataHFinishDataSelect, place, cancel);
}
