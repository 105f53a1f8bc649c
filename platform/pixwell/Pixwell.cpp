// Pixwell pixel buffers, pools and attachments.
#include "platform/pixwell/Pixwell.h"
#include "platform/PlatformGuard.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/basefold/BasefoldInternal.h"

// Makes reference-counted pixel buffers, either over memory they own or over memory the caller
// lends, and pools that produce owned buffers of one fixed format and size. Creation checks the
// size and format, works out the row length, and publishes the object through its out pointer only
// once nothing more can fail. After that a caller locks a buffer to reach its base address and
// unlocks it when done, while attachments can be set or read without a lock. When the last
// reference goes, an owned block returns to its pool's store or is freed, and lent memory is
// handed back through the callback. Two process-wide counters serve tests: one makes a chosen lock
// fail, the other counts unlocks that had no lock.
const BFStringRef kPWPixelBufferPixelFormatTypeKey = BFSTR("PixelFormatType");
const BFStringRef kPWPixelBufferWidthKey = BFSTR("Width");
const BFStringRef kPWPixelBufferHeightKey = BFSTR("Height");
const BFStringRef kPWPixelBufferExtendedPixelsRightKey = BFSTR("ExtendedPixelsRight");
const BFStringRef kPWPixelBufferBytesPerRowAlignmentKey = BFSTR("BytesPerRowAlignment");
const BFStringRef kPWImageBufferPixelAspectRatioHorizontalSpacingKey = BFSTR("HorizontalSpacing");
const BFStringRef kPWImageBufferPixelAspectRatioVerticalSpacingKey = BFSTR("VerticalSpacing");
const BFStringRef kPWImageBufferFieldCountKey = BFSTR("FieldCount");
const BFStringRef kPWImageBufferFieldDetailKey = BFSTR("FieldDetail");
const BFStringRef kPWImageBufferChromaSubsamplingKey = BFSTR("ChromaSubsampling");
const BFStringRef kPWImageBufferChromaSubsampling_422 = BFSTR("422");
const BFStringRef kPWImageBufferChromaLocationTopFieldKey = BFSTR("ChromaLocationTopField");
const BFStringRef kPWImageBufferChromaLocationBottomFieldKey = BFSTR("ChromaLocationBottomField");
const BFStringRef kPWImageBufferChromaLocation_Left = BFSTR("Left");
const BFStringRef kPWImageBufferFieldDetailTemporalTopFirst = BFSTR("TemporalTopFirst");
const BFStringRef kPWImageBufferFieldDetailTemporalBottomFirst = BFSTR("TemporalBottomFirst");
const BFStringRef kPWImageBufferFieldDetailSpatialFirstLineEarly = BFSTR("SpatialFirstLineEarly");
const BFStringRef kPWImageBufferFieldDetailSpatialFirstLineLate = BFSTR("SpatialFirstLineLate");
const BFStringRef kPWImageBufferColorPrimaries_ITU_R_709_2 = BFSTR("ITU_R_709_2");
const BFStringRef kPWImageBufferColorPrimaries_EBU_3213 = BFSTR("EBU_3213");
const BFStringRef kPWImageBufferColorPrimaries_SMPTE_C = BFSTR("SMPTE_C");
// The same text also serves as a colour primaries and a matrix value, so the string alone does not
// tell which is meant; that has to come from the key it is stored under.
const BFStringRef kPWImageBufferTransferFunction_ITU_R_709_2 = BFSTR("ITU_R_709_2");
const BFStringRef kPWImageBufferTransferFunction_SMPTE_240M_1995 = BFSTR("SMPTE_240M_1995");
const BFStringRef kPWImageBufferYCbCrMatrix_ITU_R_709_2 = BFSTR("ITU_R_709_2");
const BFStringRef kPWImageBufferYCbCrMatrix_ITU_R_601_4 = BFSTR("ITU_R_601_4");
const BFStringRef kPWImageBufferYCbCrMatrix_SMPTE_240M_1995 = BFSTR("SMPTE_240M_1995");

namespace {
// Packs four characters with the first in the highest byte, so "2vuy" gives 0x32767579. The array
// reference of size 5 (four characters and the terminator) turns literals of another length into
// compile errors, and being constexpr lets the result serve as a case label. The uint8_t casts
// keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t Code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// 'v210' is missing here because it has no whole number of bytes per pixel; PWPixelFormatRowBytes
// handles it before calling this. A format added here is at once accepted by buffer creation,
// which takes a zero row length to mean an unknown format.
int64_t BytesPerPixel(uint32_t format) {
  switch (format) {
    case Code("2vuy"):
    case Code("yuvs"): return 2;
    case Code("y408"):
    case Code("r408"):
    case Code("v408"):
    case Code("v216"):
    case Code("w216"):
    case 32:
    case Code("BGRA"):
    case Code("n302"):
    case Code("R10k"):
    case Code("l302"):
    case Code("r210"): return 4;
    case Code("y416"):
    case Code("b64a"): return 8;
    case Code("r4fl"): return 16;
  }
  return 0;
}
}  // namespace

int64_t PWPixelFormatRowBytes(uint32_t format, int64_t width) {
  if (width < 0) return 0;
  // Whole groups of 6 pixels in 16 bytes, the last one rounded up: width 1280 gives (1280 + 5) / 6
  // = 214 groups, so 3424 bytes, and even width 1 takes 16.
  if (format == Code("v210")) return 16 * ((width + 5) / 6);
  // v216 is 4:2:2 with 16-bit components: 4 bytes a pixel on average.
  return width * BytesPerPixel(format);
}

// The memory of a pool's released buffers, kept for its next ones (all of one
// size), so that a pool hands the same few frames of memory out again instead
// of allocating and clearing one for every frame. Shared by the pool and its
// buffers: it lives as long as any of them.
struct PWRecycledBlocks {
  // Bounds the idle memory: with four blocks waiting, a fifth released buffer's block is freed
  // instead of kept.
  static constexpr size_t kKept = 4;
  std::mutex mutex;
  std::vector<uint8_t*> blocks;

  // Takes no lock, since it runs only when the last shared_ptr is gone and no pool or buffer can
  // still call in. Blocks in use are not in the list; their buffers own them.
  ~PWRecycledBlocks() {
    for (uint8_t* block : blocks) std::free(block);
  }
  // Hands out the block kept last and passes its ownership to the caller. Null means none is
  // waiting and the caller has to allocate. No size is recorded or checked, so blocks of different
  // sizes must never share one store.
  uint8_t* take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (blocks.empty()) return nullptr;
    uint8_t* block = blocks.back();
    blocks.pop_back();
    return block;
  }
  // False when enough blocks are kept already (the caller frees this one).
  bool keep(uint8_t* block) {
    std::lock_guard<std::mutex> lock(mutex);
    // The list and its limit are tested under the same lock as the push, so buffers released on
    // several threads cannot take it past kKept.
    if (blocks.size() >= kKept) return false;
    blocks.push_back(block);
    return true;
  }
};

// Memory comes in one of two forms: owned (a heap block, perhaps shared back to a pool's store) or
// lent by the caller, with owned false and an optional release callback. Both creators refuse to
// make a buffer without an attachments dictionary, so the attachment functions use it without a
// null test.
struct PWPixelBuffer : BFObject {
  PWPixelBuffer() : BFObject(kPWPixelBufferTypeID) {}
  ~PWPixelBuffer() override {
    // The start of the allocation is memory - offset, not memory, and only that address may go to
    // free or to the store. When keep answers true the store has taken the block over; without a
    // store, or with a full one, it is freed here.
    if (owned && !(recycled && recycled->keep(memory - offset))) std::free(memory - offset);
    // Only set for lent memory, where offset stays 0, so the callback gets exactly the address
    // passed at creation.
    if (releaseBytes) releaseBytes(releaseRefCon, memory);
    BFRelease(attachments);
  }
  PWPixelBufferReleaseBytesCallback releaseBytes = nullptr;
  void* releaseRefCon = nullptr;
  int64_t offset = 0;  // of the base address into the allocation
  int32_t width = 0, height = 0, extendedRight = 0;
  uint32_t format = 0;
  // Distance between row starts; may exceed the bytes the pixels need, so walk rows with this and
  // not with width.
  int64_t bytesPerRow = 0;
  uint8_t* memory = nullptr;
  bool owned = false;
  // Shared ownership lets a buffer outlive its pool and still have a place to return its block to.
  // Null for buffers made outside a pool and for the unaligned policy.
  std::shared_ptr<PWRecycledBlocks> recycled;  // of the pool that made the buffer
  // Number of locks not yet undone; the base address is given out only while this is above 0.
  int32_t locks = 0;
  BFMutableDictionaryRef attachments = nullptr;
  std::vector<PWAttachmentMode> modes;  // per attachment, in insertion order
};

namespace {

// A buffer that owns its memory: a block kept by `recycled` when it has one
// (its bytes are those of the buffer released last), else a cleared one.
OSStatus CreateOwnedBuffer(int32_t width, int32_t height, uint32_t format, int32_t extendedPixelsRight,
                           bool tightRows, const std::shared_ptr<PWRecycledBlocks>& recycled,
                           PWPixelBufferRef* bufferOut) {
  return PlatformGuarded<OSStatus>(kPWReturnAllocationFailed, [&]() -> OSStatus {
    if (!bufferOut) return kPWReturnInvalidArgument;
    *bufferOut = nullptr;
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || extendedPixelsRight < 0 ||
        extendedPixelsRight > 64)
      return kPWReturnInvalidSize;
    // Row length of a single pixel serves as a test for a known format: 16 for 'v210', 0 for a
    // code that is not in the table.
    if (!PWPixelFormatRowBytes(format, 1)) return kPWReturnInvalidPixelFormat;
    // Tight rows ignore the extended pixels, though their range was still checked above. They must
    // be added before the conversion to bytes, since 'v210' rounds by pixel groups.
    int64_t rowBytes = PWPixelFormatRowBytes(format, width + (tightRows ? 0 : extendedPixelsRight));
    // Rounds up to a multiple of 64: 100 pixels of '2vuy' are 200 bytes and become 256, while a
    // 'v210' row of 3424 becomes 3456.
    if (!tightRows) rowBytes = (rowBytes + 63) / 64 * 64;
    // Tested before a block is taken or allocated, so an injected failure leaves nothing to undo.
    if (BFCreationShouldFail(kPWPixelBufferTypeID)) return kPWReturnAllocationFailed;
    // A recycled block fits because a pool's format, size and policy never change after creation.
    // It is not cleared, so whoever fills a pool buffer must write every byte whose value matters;
    // only a calloc'ed block starts as zeros.
    uint8_t* memory = recycled ? recycled->take() : nullptr;
    if (!memory) memory = static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(height), 1));
    BFMutableDictionaryRef attachments = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
    if (!memory || !attachments) {
      // Either of the two may be the one that is missing. A block taken from the store is freed
      // here rather than put back, so the store just holds one fewer.
      std::free(memory);
      BFRelease(attachments);
      return kPWReturnAllocationFailed;
    }
    auto* b = new PWPixelBuffer;
    b->width = width;
    b->height = height;
    b->extendedRight = tightRows ? 0 : extendedPixelsRight;
    b->format = format;
    b->bytesPerRow = rowBytes;
    b->memory = memory;
    b->owned = true;
    // Ties the block to the store it returns to; if null, the destructor frees the memory.
    b->recycled = recycled;
    b->attachments = attachments;
    *bufferOut = b;
    return 0;
  });
}

}  // namespace

OSStatus PWPixelBufferCreate(BFAllocatorRef, int32_t width, int32_t height, uint32_t format,
                             int32_t extendedPixelsRight, bool tightRows, PWPixelBufferRef* bufferOut) {
  // Passing no store means the memory is always a fresh zeroed block and is freed with the buffer.
  return CreateOwnedBuffer(width, height, format, extendedPixelsRight, tightRows, nullptr, bufferOut);
}

OSStatus PWPixelBufferCreateWithBytes(BFAllocatorRef allocator, int32_t width, int32_t height,
                                      uint32_t format, void* baseAddress, int64_t bytesPerRow,
                                      PWPixelBufferRef* bufferOut) {
  return PWPixelBufferCreateWithBytes(allocator, width, height, format, baseAddress, bytesPerRow, nullptr,
                                      nullptr, nullptr, bufferOut);
}

// Wraps the given memory without copying it, so the memory must stay valid until the last
// reference goes. The attributes argument is not read, and owned stays false, so the destructor
// never frees the bytes.
OSStatus PWPixelBufferCreateWithBytes(BFAllocatorRef, int32_t width, int32_t height, uint32_t format,
                                      void* baseAddress, int64_t bytesPerRow,
                                      PWPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      BFDictionaryRef, PWPixelBufferRef* bufferOut) {
  return PlatformGuarded<OSStatus>(kPWReturnAllocationFailed, [&]() -> OSStatus {
    if (!bufferOut || !baseAddress) return kPWReturnInvalidArgument;
    *bufferOut = nullptr;
    if (width <= 0 || height <= 0) return kPWReturnInvalidSize;
    if (!PWPixelFormatRowBytes(format, 1)) return kPWReturnInvalidPixelFormat;
    // Rows may be longer than the pixels need but not shorter: 100 pixels of '2vuy' need at least
    // 200. This also turns away zero and negative row lengths.
    if (bytesPerRow < PWPixelFormatRowBytes(format, width)) return kPWReturnInvalidArgument;
    BFMutableDictionaryRef attachments = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
    if (!attachments || BFCreationShouldFail(kPWPixelBufferTypeID)) {
      BFRelease(attachments);
      return kPWReturnAllocationFailed;
    }
    auto* b = new PWPixelBuffer;
    b->width = width;
    b->height = height;
    b->format = format;
    b->bytesPerRow = bytesPerRow;
    b->memory = static_cast<uint8_t*>(baseAddress);
    b->attachments = attachments;
    // Set only after the last failure exit, which is what keeps the callback from running for a
    // buffer that was not made.
    b->releaseBytes = releaseCallback;
    b->releaseRefCon = releaseRefCon;
    *bufferOut = b;
    return 0;
  });
}

PWPixelBufferRef PWPixelBufferRetain(PWPixelBufferRef buffer) {
  BFRetain(buffer);
  return buffer;
}

void PWPixelBufferRelease(PWPixelBufferRef buffer) { BFRelease(buffer); }

namespace {
PWPixelBuffer* Buffer(PWPixelBufferRef ref) { return BFCast<PWPixelBuffer>(ref, kPWPixelBufferTypeID); }
}  // namespace

namespace {
// Locks that may still succeed before one is made to fail; -1 means off. Shared by all buffers in
// the process.
std::atomic<int32_t> gLockFailureCountdown{-1};
std::atomic<int64_t> gUnbalancedUnlocks{0};

// Counts down and fires once: from 2, two calls go 2 to 1 and 1 to 0 and pass, the third goes 0 to
// -1 and answers true, and later calls pass again. The compare-exchange makes sure each step is
// used by one caller only; when it fails it reloads left and the loop tries again.
bool LockShouldFail() {
  int32_t left = gLockFailureCountdown.load();
  while (left >= 0) {
    if (gLockFailureCountdown.compare_exchange_weak(left, left - 1)) return left == 0;
  }
  return false;
}
}  // namespace

void PWInjectLockFailure(int32_t successes) { gLockFailureCountdown = successes < 0 ? -1 : successes; }
int64_t PWUnbalancedUnlockCount() { return gUnbalancedUnlocks.load(); }

// Locks nest: each success needs its own unlock, and a failed lock changes no count, so it must
// not be followed by an unlock. The flags are ignored.
OSStatus PWPixelBufferLockBaseAddress(PWPixelBufferRef ref, uint64_t) {
  PWPixelBuffer* b = Buffer(ref);
  // The reference is tested first, so a call without a valid buffer does not use up a step of the
  // injected countdown.
  if (!b || LockShouldFail()) return kPWReturnInvalidArgument;
  ++b->locks;
  return 0;
}

OSStatus PWPixelBufferUnlockBaseAddress(PWPixelBufferRef ref, uint64_t) {
  PWPixelBuffer* b = Buffer(ref);
  // Counts only real buffers with no lock outstanding; a null reference gets the same error below
  // but is not counted.
  if (b && b->locks == 0) ++gUnbalancedUnlocks;
  if (!b || b->locks == 0) return kPWReturnInvalidArgument;
  --b->locks;
  return 0;
}

int32_t PWPixelBufferGetLockCount(PWPixelBufferRef ref) {
  PWPixelBuffer* b = Buffer(ref);
  return b ? b->locks : 0;
}

uint8_t* PWPixelBufferGetBaseAddress(PWPixelBufferRef ref) {
  PWPixelBuffer* b = Buffer(ref);
  return b && b->locks > 0 ? b->memory : nullptr;
}

int64_t PWPixelBufferGetBytesPerRow(PWPixelBufferRef ref) {
  PWPixelBuffer* b = Buffer(ref);
  return b ? b->bytesPerRow : 0;
}

uint32_t PWPixelBufferGetPixelFormatType(PWPixelBufferRef ref) {
  PWPixelBuffer* b = Buffer(ref);
  return b ? b->format : 0;
}

int32_t PWPixelBufferGetWidth(PWPixelBufferRef ref) {
  PWPixelBuffer* b = Buffer(ref);
  return b ? b->width : 0;
}

int32_t PWPixelBufferGetHeight(PWPixelBufferRef ref) {
  PWPixelBuffer* b = Buffer(ref);
  return b ? b->height : 0;
}

// Replaces or adds one attachment and keeps modes in step with the dictionary, so that modes[i]
// belongs to entries[i]. This relies on BFDictionarySetValue keeping an existing key in its place
// and adding a new one at the end. A missing buffer, key or value makes the call do nothing.
void PWBufferSetAttachment(PWBufferRef ref, BFStringRef key, BFTypeRef value, PWAttachmentMode mode) {
  PlatformGuarded([&] {
    PWPixelBuffer* b = Buffer(ref);
    if (!b || !key || !value) return;
    auto* d = BFCast<BFDictionary>(b->attachments, kBFDictionaryTypeID);
    for (size_t i = 0; i < d->entries.size(); ++i) {
      if (BFEqual(d->entries[i].first, key)) {
        BFDictionarySetValue(b->attachments, key, value);
        b->modes[i] = mode;
        return;
      }
    }
    BFDictionarySetValue(b->attachments, key, value);
    // Comes after the dictionary has taken the new key, giving the mode the same index as the new
    // last entry.
    b->modes.push_back(mode);
  });
}

// Searches the entries in order and uses the index found to read the matching mode. When the key
// is absent, modeOut is left as it was, so test the returned value before using the mode.
BFTypeRef PWBufferGetAttachment(PWBufferRef ref, BFStringRef key, PWAttachmentMode* modeOut) {
  PWPixelBuffer* b = Buffer(ref);
  if (!b) return nullptr;
  auto* d = BFCast<BFDictionary>(b->attachments, kBFDictionaryTypeID);
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (BFEqual(d->entries[i].first, key)) {
      if (modeOut) *modeOut = b->modes[i];
      return d->entries[i].second;
    }
  }
  return nullptr;
}

// --- Pools ------------------------------------------------------------------

struct PWPixelBufferPool : BFObject {
  PWPixelBufferPool() : BFObject(kPWPixelBufferPoolTypeID) {}
  ~PWPixelBufferPool() override { BFRelease(attributes); }
  BFDictionaryRef attributes = nullptr;
  uint32_t format = 0;
  int32_t width = 0, height = 0, extendedRight = 0;
  PWRowPolicy policy = kPWRowPolicyPadded;
  // Buffers still to be made before one injected failure: 0 fails the next request, a negative
  // value means off.
  int32_t failAfter = -1;
  // Memory of released buffers, for the padded and tight policies.
  std::shared_ptr<PWRecycledBlocks> recycled = std::make_shared<PWRecycledBlocks>();
};

OSStatus PWPixelBufferPoolCreate(BFAllocatorRef, BFDictionaryRef attributes, PWRowPolicy policy,
                                 PWPixelBufferPoolRef* poolOut) {
  // Reads the format and size out of the attributes once and stores them as plain fields. Whether
  // the format is known and the size within limits is not tested here, so a pool with an unknown
  // format code is made and the error shows at its first buffer.
  return PlatformGuarded<OSStatus>(kPWReturnPoolAllocationFailed, [&]() -> OSStatus {
    if (!poolOut || !attributes) return kPWReturnInvalidArgument;
    *poolOut = nullptr;
    BFTypeRef format = BFDictionaryGetValue(attributes, kPWPixelBufferPixelFormatTypeKey);
    if (BFGetTypeID(format) == kBFArrayTypeID)
      format = BFArrayGetValueAtIndex(static_cast<BFArrayRef>(format), 0);
    int32_t width = 0, height = 0, extended = 0;
    int64_t code = 0;
    // The number is read as 64 bits so that codes above INT32_MAX and out-of-range values can be
    // told apart before the cast to uint32_t below.
    if (BFGetTypeID(format) != kBFNumberTypeID ||
        !BFNumberGetValue(static_cast<BFNumberRef>(format), kBFNumberSInt64Type, &code) || code <= 0 ||
        code > int64_t(UINT32_MAX))
      return kPWReturnInvalidPixelFormat;
    if (!BFDictionaryGetSInt32(attributes, kPWPixelBufferWidthKey, &width) ||
        !BFDictionaryGetSInt32(attributes, kPWPixelBufferHeightKey, &height) || width <= 0 || height <= 0)
      return kPWReturnInvalidSize;
    // Optional, unlike width and height: the result is ignored and extended stays 0 without the
    // key.
    BFDictionaryGetSInt32(attributes, kPWPixelBufferExtendedPixelsRightKey, &extended);
    if (BFCreationShouldFail(kPWPixelBufferPoolTypeID)) return kPWReturnPoolAllocationFailed;
    BFDictionaryRef copy = BFDictionaryCreateCopy(kBFAllocatorDefault, attributes);
    if (!copy) return kPWReturnPoolAllocationFailed;
    auto* pool = new PWPixelBufferPool;
    pool->attributes = copy;
    pool->format = uint32_t(code);
    pool->width = width;
    pool->height = height;
    pool->extendedRight = extended;
    pool->policy = policy;
    *poolOut = pool;
    return 0;
  });
}

OSStatus PWPixelBufferPoolCreatePixelBuffer(BFAllocatorRef allocator, PWPixelBufferPoolRef ref,
                                            PWPixelBufferRef* bufferOut) {
  return PlatformGuarded<OSStatus>(kPWReturnPoolAllocationFailed, [&]() -> OSStatus {
    auto* pool = BFCast<PWPixelBufferPool>(ref, kPWPixelBufferPoolTypeID);
    if (!bufferOut) return kPWReturnInvalidArgument;
    *bufferOut = nullptr;
    if (!pool) return kPWReturnInvalidArgument;
    // With failAfter at 2, two requests pass (2 to 1, 1 to 0) and the third fails and resets it to
    // -1. The step is used up even if making the buffer then fails for another reason.
    if (pool->failAfter == 0) {
      pool->failAfter = -1;
      return kPWReturnPoolAllocationFailed;
    }
    if (pool->failAfter > 0) --pool->failAfter;
    const bool unaligned = pool->policy == kPWRowPolicyUnaligned;
    // Padded is the only policy that counts the extended pixels. Unaligned buffers get no store,
    // because their block is replaced below by one of another size, which must not mix with the
    // pool's equal-sized blocks.
    const OSStatus status = CreateOwnedBuffer(pool->width, pool->height, pool->format, pool->extendedRight,
                                              pool->policy != kPWRowPolicyPadded,
                                              unaligned ? nullptr : pool->recycled, bufferOut);
    if (status != 0 || !unaligned) return status;
    // Rows 8 bytes longer, from 8 bytes into a fresh allocation.
    PWPixelBuffer* b = Buffer(*bufferOut);
    const int64_t rowBytes = b->bytesPerRow + 8;
    // The 8 extra bytes make room for the shifted start. For '2vuy' at 1920 x 1080, rows are 3840
    // + 8 = 3848 bytes and the allocation is 3848 * 1080 + 8 = 4155848.
    auto* memory = static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(b->height) + 8, 1));
    if (!memory) {
      // The buffer still holds its first block with offset 0, so releasing it frees that block
      // correctly.
      BFRelease(*bufferOut);
      *bufferOut = nullptr;
      return kPWReturnAllocationFailed;
    }
    // Must come before memory and offset change, while memory is still the start of the first
    // allocation.
    std::free(b->memory);
    b->memory = memory + 8;
    // Has to match the 8 added to memory, as the destructor subtracts it to find the address
    // calloc returned.
    b->offset = 8;
    b->bytesPerRow = rowBytes;
    return 0;
  });
}

void PWPixelBufferPoolInjectFailure(PWPixelBufferPoolRef ref, int32_t successes) {
  auto* pool = BFCast<PWPixelBufferPool>(ref, kPWPixelBufferPoolTypeID);
  // Stored as given: the countdown tests only for 0 and above, so any negative value turns it off.
  if (pool) pool->failAfter = successes;
}
