// The 'NVdh' data handler: presents AES3 sound in a file as PCM. It delegates
// to the system's alias data handler, maps each PCM request to the AES3
// blocks in the file, and converts the subframes as they are read,
// synchronously or at the delegate's completion.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "mxf_import/component/MXFMovieImport.h"
#include "mxf_import/movie/VHMovieBuilder.h"
#include "platform/halvern/HalvernMovies.h"

namespace MXImport {
namespace {

// Serves PCM requests from a file that holds the sound as 32-byte AES3 frames. Opening finds and
// opens a delegate handler; setting the data reference reads the block layout from its header and
// gives the delegate the inner reference. A 64-bit read maps the PCM offset to a file offset,
// reads through the delegate into a buffer of its own and converts that into the caller's. Reads
// with a completion wait in a list shared by the instances until the delegate reports back.
// Selectors that the lookup does not know go to the delegate unchanged.
struct NVDHGlobals {
  SVComponentInstance self = nullptr;
  SVComponentInstance delegate = nullptr;
  // These layout values hold only until a data reference is set, which replaces them all.
  uint64_t essenceBase = 260120;
  uint32_t blockSize = 312832;
  uint8_t channelCount = 8;
  uint8_t bytesPerSample = 2;
  std::vector<uint64_t> blockStarts;  // ascending; empty: blocks at essenceBase + k x blockSize
};

// One read under way. Deleting the record does not free readBuffer: whoever takes the record out
// of the list must free the buffer, and readBuffer is also the key by which the completion finds
// the record.
struct NVDHPendingRead {
  void* callerBuffer = nullptr;
  uint8_t* readBuffer = nullptr;
  void* refCon = nullptr;
  HVDataHCompletionProc completion = nullptr;
  int32_t frameCount = 0;
  uint32_t channelCount = 0;
  uint32_t bytesPerSample = 0;
};

// Guards the list and its records. It is released before a completion is called, so a completion
// may schedule another read without a deadlock.
std::mutex pendingLock;
std::vector<NVDHPendingRead*> pendingReads;

void NVDH_AddPendingRead(const NVDHPendingRead& r) {
  std::lock_guard<std::mutex> lock(pendingLock);
  pendingReads.push_back(new NVDHPendingRead(r));
}

// Returns a copy of the first record that matches, or an empty record with null pointers if there
// is none. With take set, the record is also removed under the same lock, so of two callers after
// the same read only one gets it and becomes the owner of its buffer.
template <class Match>
NVDHPendingRead takeOrFind(Match match, bool take) {
  std::lock_guard<std::mutex> lock(pendingLock);
  for (auto it = pendingReads.begin(); it != pendingReads.end(); ++it) {
    if (!match(**it)) continue;
    NVDHPendingRead copy = **it;
    if (take) {
      delete *it;
      pendingReads.erase(it);
    }
    return copy;
  }
  return NVDHPendingRead{};
}

void convertFrames(const uint8_t* aes3, uint8_t* pcm, int32_t frames, uint32_t channels, uint32_t bytes) {
  // A frame takes 32 bytes in the file however many channels are wanted: eight subframes of four
  // bytes, of which those past the channel count are skipped.
  for (int32_t f = 0; f < frames; ++f, aes3 += 32) {
    for (uint32_t k = 0; k < 8; ++k) {
      if (k >= channels) continue;
      const uint8_t* p = aes3 + 4 * k;
      // The sample lies in bits 4 to 27 of a little-endian word; the four bits at either end are
      // dropped. For 0x01234560 the output is 56 34 12 with three bytes a sample, and 34 12 with
      // two, which loses the lowest byte.
      const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      if (bytes >= 3) *pcm++ = uint8_t(w >> 4);
      *pcm++ = uint8_t(w >> 12);
      *pcm++ = uint8_t(w >> 20);
    }
  }
}

int32_t NVDH_CompletionProc(void* request, void* refCon, int32_t error) {
  if (error) std::fputs("DH_CP: Error\n", stderr);
  // The delegate hands back the buffer it was given, which identifies the read. The record is
  // taken out first, so a cancelling finish call can no longer free the same buffer.
  const NVDHPendingRead r =
      takeOrFind([&](const NVDHPendingRead& p) { return p.readBuffer == request; }, true);
  // Records are added only for reads with a completion, so a missing one means that the read was
  // not found.
  if (!r.completion) {
    std::fputs("DH_CP: No Data !\n", stderr);
    return -19;
  }
  int32_t status = error;
  if (!r.callerBuffer) {
    std::fputs("DH_CP: No Data !\n", stderr);
    status = -19;
  } else if (!error) {
    // A failed read converts nothing: the caller's buffer is left alone.
    convertFrames(r.readBuffer, static_cast<uint8_t*>(r.callerBuffer), r.frameCount, r.channelCount,
                  r.bytesPerSample);
  }
  // Freed after the conversion and before the caller is told, since the caller sees only its own
  // buffer.
  delete[] r.readBuffer;
  return r.completion(r.callerBuffer, refCon, status);
}

int32_t NVDH_Open(void*, SVComponentInstance self) {
  auto* g = new (std::nothrow) NVDHGlobals();
  if (!g) {
    std::fputs("NVDH_Open: Allocate memory for globals failed\n", stderr);
    return kSVMemFullErr;
  }
  // Attached before the delegate is sought, so that after a failure below the globals can still be
  // reached through the instance and freed by the close call.
  SVSetComponentInstanceStorage(self, g);
  g->self = self;
  SVComponentDescription looking{SVFourCC("dhlr"), SVFourCC("alis"), SVFourCC("varn"), 0x10000001,
                                 0x0001024B};
  SVComponent c = SVFindNextComponent(nullptr, &looking);
  if (!c) {
    std::fputs("NVDH_Open: Find delgate component failed\n", stderr);
    return -2005;
  }
  const int32_t err = SVOpenComponent(c, &g->delegate);
  if (err) {
    // Keeps the close call from closing a delegate that was not opened.
    g->delegate = nullptr;
    std::fputs("NVDH_Open: Open delgate component failed\n", stderr);
    return err;
  }
  SVCallComponentTarget(g->delegate, self);
  return 0;
}

int32_t NVDH_Close(void* storage) {
  auto* g = static_cast<NVDHGlobals*>(storage);
  if (!g) return 0;
  if (g->delegate) SVCloseComponent(g->delegate);
  delete g;
  return 0;
}

int32_t NVDH_Version(void*) { return 0x00020001; }
int32_t NVDH_CanDo(void* storage, int16_t selector);

// The reference is a 32-byte header, the inner reference, then optionally a 4-byte count and that
// many 8-byte block starts. With an inner reference of 100 bytes and two starts the table begins
// at 132 and the whole is 152 bytes long. Fewer than four bytes after the inner reference count as
// no table.
int32_t NVDH_SetDataRef(void* storage, SVHandle ref) {
  auto* g = static_cast<NVDHGlobals*>(storage);
  const size_t size = SVGetHandleSize(ref);
  if (!g || !g->delegate || size < 32) return kSVParamErr;
  NVdhReferenceHeader h;
  std::memcpy(&h, SVHandleData(ref), 32);
  uint64_t base;
  std::memcpy(&base, h.essenceBase, 8);
  // The reference may come from a saved movie: its layout is checked before use.
  if (h.channelCount < 1 || h.channelCount > 8 || (h.bytesPerSample != 2 && h.bytesPerSample != 3) ||
      h.innerReferenceSize > size - 32) {
    std::fputs("DH_SDR:Can't get DataRef\n", stderr);
    return kSVParamErr;
  }
  std::vector<uint64_t> starts;
  const size_t tableAt = 32 + size_t(h.innerReferenceSize);
  if (size >= tableAt + 4) {
    uint32_t count;
    std::memcpy(&count, SVHandleData(ref) + tableAt, 4);
    // Multiplied in 64 bits, because a count of 0x20000000 times 8 would wrap to 0 in 32 bits. The
    // table must fill the rest of the reference exactly.
    if (uint64_t(count) * 8 != size - tableAt - 4) {
      std::fputs("DH_SDR:Can't get DataRef\n", stderr);
      return kSVParamErr;
    }
    starts.resize(count);
    if (count) std::memcpy(starts.data(), SVHandleData(ref) + tableAt + 4, 8 * size_t(count));
    // The read looks up its block by binary search, which needs ascending starts.
    if (!std::is_sorted(starts.begin(), starts.end())) {
      std::fputs("DH_SDR:Can't get DataRef\n", stderr);
      return kSVParamErr;
    }
  }
  // Without a table the blocks lie one block size apart.
  if (starts.empty() && h.blockSize == 0) {
    std::fputs("DH_SDR:Can't get DataRef\n", stderr);
    return kSVParamErr;
  }
  SVHandle inner = nullptr;
  const int32_t err = SVPtrToHand(SVHandleData(ref) + 32, &inner, h.innerReferenceSize);
  if (err) {
    std::fputs("DH_SDR:Can't get DataRef\n", stderr);
    return err;
  }
  // Stored only after the checks and the copy have succeeded, so a reference refused above leaves
  // the earlier layout in place.
  g->essenceBase = base;
  g->blockSize = h.blockSize;
  g->channelCount = h.channelCount;
  g->bytesPerSample = h.bytesPerSample;
  g->blockStarts = std::move(starts);
  const int32_t r = HVDataHSetDataRef(g->delegate, inner);
  SVDisposeHandle(inner);
  return r;
}

int32_t NVDH_CompareDataRef(void* storage, SVHandle ref, uint8_t* equal) {
  auto* g = static_cast<NVDHGlobals*>(storage);
  return HVDataHCompareDataRef(g->delegate, ref, equal);
}

int32_t NVDH_ScheduleData(void* storage, void* place, int32_t offset, int32_t size, void* refCon, void* sched,
                          HVDataHCompletionProc completion) {
  auto* g = static_cast<NVDHGlobals*>(storage);
  return HVDataHScheduleData(g->delegate, place, offset, size, refCon, sched, completion);
}

// Maps a PCM range to AES3 frames. Within a block the PCM counts as packed from the block's start.
// With the default layout a PCM frame is 16 bytes; offset 573112 lies in the block at 572952, 160
// bytes or 10 frames in, so the file is read at 572952 + 320 = 573272. A size of 64 is 4 frames,
// or 128 bytes to read.
int32_t NVDH_ScheduleData64(void* storage, void* place, const uint64_t* offset, int32_t size, void* refCon,
                            void* sched, HVDataHCompletionProc completion) {
  auto* g = static_cast<NVDHGlobals*>(storage);
  if (!g || !offset || size < 0) return kSVParamErr;
  // Never zero: the defaults give 16, and setting a reference admits only 1 to 8 channels of 2 or
  // 3 bytes.
  const uint32_t f = uint32_t(g->channelCount) * g->bytesPerSample;
  const int32_t n = int32_t(uint32_t(size) / f);
  const uint64_t o = *offset;
  uint64_t a;
  if (!g->blockStarts.empty()) {
    // The block that holds the offset, by its own start.
    auto it = std::upper_bound(g->blockStarts.begin(), g->blockStarts.end(), o);
    // The search gives the first start beyond the offset, so the block is the one before it. With
    // starts 1000 and 5000, offset 5000 belongs to the second and 999 to none.
    if (it == g->blockStarts.begin()) return kSVParamErr;
    a = *(it - 1);
  } else {
    if (o < g->essenceBase) return kSVParamErr;
    a = o - (o - g->essenceBase) % g->blockSize;
  }
  const uint64_t r = o - a;
  // An offset inside a PCM frame has no matching place in the file.
  if (r % f != 0) return kSVParamErr;
  const uint64_t fileOffset = a + (r / f) * 32;
  // Only whole PCM frames are delivered: a part of one, even less than one
  // frame, is refused rather than left unfilled. Nothing asked is nothing
  // read; a read of nothing with a completion still goes through the
  // delegate, so that the completion is called as for any other read.
  if (uint32_t(size) % f != 0) return kSVParamErr;
  if (n < 1 && !completion) return 0;
  // The AES3 bytes read are 32 a frame and must fit one read.
  if (n > std::numeric_limits<int32_t>::max() / 32) return kSVParamErr;
  // For zero frames this still yields a distinct non-null pointer, so the record can be found when
  // the completion comes.
  uint8_t* buffer = new (std::nothrow) uint8_t[size_t(n) * 32];
  if (!buffer) return kSVMemFullErr;
  if (!completion) {
    const int32_t err =
        HVDataHScheduleData64(g->delegate, buffer, &fileOffset, n * 32, refCon, sched, nullptr);
    if (err) {
      std::fputs("DH_SD64: Read KLV Data Error\n", stderr);
      delete[] buffer;
      return err;
    }
    convertFrames(buffer, static_cast<uint8_t*>(place), n, g->channelCount, g->bytesPerSample);
    delete[] buffer;
    return 0;
  }
  // Added before the read is scheduled, because the delegate may complete it before the call
  // returns and the completion would then find no record.
  NVDH_AddPendingRead({place, buffer, refCon, completion, n, g->channelCount, g->bytesPerSample});
  const int32_t err =
      HVDataHScheduleData64(g->delegate, buffer, &fileOffset, n * 32, refCon, sched, NVDH_CompletionProc);
  if (err) {
    std::fputs("DH_SD64: Read KLV Data Error\n", stderr);
    // Withdrawn before the buffer is freed, or the list would keep a pointer to freed memory that
    // a later finish call could pick up.
    takeOrFind([&](const NVDHPendingRead& p) { return p.readBuffer == buffer; }, true);
    delete[] buffer;
    return err;
  }
  return 0;
}

int32_t NVDH_FinishData(void* storage, void* place, uint8_t cancel) {
  auto* g = static_cast<NVDHGlobals*>(storage);
  const NVDHPendingRead r =
      takeOrFind([&](const NVDHPendingRead& p) { return p.callerBuffer == place; }, false);
  // The record stays until the delegate's completion has run, so that the
  // caller's completion is called exactly once and the buffer freed once.
  const int32_t err = HVDataHFinishData(g->delegate, r.readBuffer, cancel);
  if (cancel && r.readBuffer) {
    // If the completion ran during the call above, the record is gone and nothing is left to do.
    // Otherwise the buffer is freed here and the caller is told of the cancellation.
    const NVDHPendingRead left =
        takeOrFind([&](const NVDHPendingRead& p) { return p.readBuffer == r.readBuffer; }, true);
    if (left.readBuffer) {
      delete[] left.readBuffer;
      if (left.completion) left.completion(left.callerBuffer, left.refCon, kHVUserCanceledErr);
    }
  }
  return err;
}

// A null handler sends the call to the delegate, the marker refuses it, and any other handler is
// called here with its layout.
struct Row {
  SVStorageHandler handler;
  uint32_t layout;
};
const SVStorageHandler kNotImplemented = reinterpret_cast<SVStorageHandler>(intptr_t(-1));

Row NVDH_LookupSelector(int16_t selector) {
  switch (selector) {
    case -4: return {SVStorageHandlerFor<&NVDH_Version>::call, 0xF0};
    case -3: return {SVStorageHandlerFor<&NVDH_CanDo>::call, 0x2F0};
    case -2: return {SVStorageHandlerFor<&NVDH_Close>::call, 0x3F0};
    case -1: return {SVStorageHandlerFor<&NVDH_Open>::call, 0x3F0};
    case -6:
    case -5:
    case 0: return {kNotImplemented, 0};
    case 10: return {SVStorageHandlerFor<&NVDH_SetDataRef>::call, 0x3F0};
    case 12: return {SVStorageHandlerFor<&NVDH_CompareDataRef>::call, 0xFF0};
    case 14: return {SVStorageHandlerFor<&NVDH_ScheduleData>::call, 0xFFFF0};
    case 15: return {SVStorageHandlerFor<&NVDH_FinishData>::call, 0x7F0};
    case 46: return {SVStorageHandlerFor<&NVDH_ScheduleData64>::call, 0xFFFF0};
    default: break;
  }
  // Refused here and not passed on; 131, 142, 144 and 145 are left out of the range and reach the
  // delegate.
  if (selector >= 128 && selector <= 145 && selector != 131 && selector != 142 && selector != 144 &&
      selector != 145) {
    return {kNotImplemented, 0};
  }
  return {nullptr, 0};  // delegated
}

int32_t NVDH_CanDo(void* storage, int16_t selector) {
  const Row r = NVDH_LookupSelector(selector);
  if (r.handler != nullptr && r.handler != kNotImplemented) return 1;
  auto* g = static_cast<NVDHGlobals*>(storage);
  // Without an open delegate, only the selectors handled here are answered with 1.
  return g && g->delegate ? SVCallComponentCanDo(g->delegate, selector) : 0;
}

}  // namespace
}  // namespace MXImport

extern "C" int32_t NV_DataHandlerComponentDispatch(SVParamBlock* params, void* storage) {
  using namespace MXImport;
  if (!params) return kSVParamErr;
  const Row r = NVDH_LookupSelector(params->what);
  if (r.handler == nullptr) {
    // Storage is null until the open call has run, so there may be no delegate to pass the call
    // to.
    auto* g = static_cast<NVDHGlobals*>(storage);
    return g && g->delegate ? SVDelegateComponentCall(params, g->delegate) : kSVBadComponentSelector;
  }
  if (r.handler == kNotImplemented || r.layout == 0) return kSVBadComponentSelector;
  return SVCallComponentFunctionWithStorageProcInfo(storage, params, r.handler, r.layout);
}

namespace MXImport {

void registerSarnovaComponents() {
  auto resources = std::make_shared<SVResourceTable>();
  const char mime[] = "application/mxf";
  // The type and the number 512 must match what the importer asks for in its MIME type call. The
  // terminating zero is left out, so 15 bytes are stored.
  resources->set(SVFourCC("mime"), 512, std::vector<uint8_t>(mime, mime + sizeof mime - 1));
  SVRegisterComponent({SVFourCC("eat "), SVFourCC("MXF "), SVFourCC("varn"), 0, 0},
                      MXF_MovieImportComponentDispatch, resources, "Sarnova MXF Import");
  SVRegisterComponent({SVFourCC("dhlr"), SVFourCC("NVdh"), SVFourCC("varn"), 0, 0},
                      NV_DataHandlerComponentDispatch, resources, "Sarnova AES3 Data Handler");
}

}  // namespace MXImport
