/*
 * Implements what the AES3 codecs share: the error type, a mutex that knows its owner,
 * process-wide locks, property access and input buffering. The base codec reports a property's
 * size, checks the caller's size against it and then copies the value; formats and cookie can be
 * set only before initialisation. The simple codec adds a ring buffer that SimpleInitialize sizes,
 * the append calls fill with whole packets, GetInputBytes and ConsumeInputData drain, and
 * Uninitialize releases. Errors in the codec classes are thrown as plain status values, so whoever
 * calls a codec has to catch them.
 */
#include "aes3/core/ACCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace ac {

OQXException::OQXException(const char* text, int32_t code) : status(code) {
  // Null text becomes an empty string, and text longer than the array is cut but still terminated.
  std::snprintf(operation, sizeof operation, "%s", text != nullptr ? text : "");
}

// ---- OQMutex -----------------------------------------------------------------------------

bool OQMutex::Lock() {
  // False means the thread already held the mutex. There is no nesting count, so only the caller
  // that got true should unlock.
  if (IsOwnedByCurrentThread()) return false;
  try {
    mutex_.lock();
  } catch (const std::system_error& e) {
    throw OQException{int32_t(e.code().value())};
  }
  owner_.store(std::this_thread::get_id());
  return true;
}

void OQMutex::Unlock() {
  if (!IsOwnedByCurrentThread()) return;
  // The owner is cleared while the mutex is still held. After the unlock another thread may
  // already have stored its id, and this store would wipe it out.
  owner_.store(std::thread::id());
  mutex_.unlock();
}

// The result says whether this thread holds the mutex now, and *acquired whether this call took
// it. Already held gives true and false, free gives true and true, held by another thread gives
// false and false.
bool OQMutex::Try(bool* acquired) {
  if (acquired != nullptr) *acquired = false;
  if (IsOwnedByCurrentThread()) return true;
  if (!mutex_.try_lock()) return false;
  owner_.store(std::this_thread::get_id());
  if (acquired != nullptr) *acquired = true;
  return true;
}

// Lets go of the mutex for a scope if this thread holds it, and remembers that, so the destructor
// retakes only what was released.
OQMutex::Unlocker::Unlocker(OQMutex& mutex) : mutex_(mutex) {
  if (mutex_.IsOwnedByCurrentThread()) {
    mutex_.Unlock();
    released_ = true;
  }
}

OQMutex::Unlocker::~Unlocker() {
  if (released_) mutex_.Lock();
}

// ---- Process-wide state ------------------------------------------------------------------

int32_t& NewInstanceKind() {
  // The component glue changes this under ComponentInitLock and restores it after each
  // construction.
  static int32_t kind = kInstanceKindComponentManager;
  return kind;
}

// Plain statics: a module that carries the codecs can be unloaded, and its
// state goes with it.
std::recursive_mutex& ComponentInitLock() {
  // Recursive, so a thread that is already building one codec can build another without blocking
  // itself.
  static std::recursive_mutex lock;
  return lock;
}

std::mutex& CodecNamesLock() {
  static std::mutex lock;
  return lock;
}

namespace {
// Null stands for stderr, which is looked up at each use.
std::atomic<FILE*> gDiagnostics{nullptr};
}  // namespace

FILE* DiagnosticStream() {
  FILE* stream = gDiagnostics.load();
  return stream != nullptr ? stream : stderr;
}

void SetDiagnosticStream(FILE* stream) { gDiagnostics.store(stream); }

// ---- ACBaseCodec ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kDescriptionSize = sizeof(StreamDescription);

// Writes exactly sizeof(T) bytes, so the argument's type has to match the property's size; hence
// the explicit casts at the calls. Copying bytes also works for an unaligned destination.
template <class T>
void Put(void* data, T value) {
  std::memcpy(data, &value, sizeof value);
}

// The whole descriptions of a list that fit in *size bytes; *size becomes
// the bytes written.
void PutFormats(const std::vector<StreamDescription>& list, uint32_t* size, void* data) {
  // With three formats of 40 bytes and room for 100, 100 / 40 gives 2, so 80 bytes are written and
  // *size becomes 80. Room for less than one format writes nothing and gives 0.
  const size_t n = std::min<size_t>(list.size(), *size / kDescriptionSize);
  if (n > 0) std::memcpy(data, list.data(), n * kDescriptionSize);
  *size = uint32_t(n * kDescriptionSize);
}

bool IsFormatList(uint32_t p) {
  return p == FourCC("ifm#") || p == FourCC("if4o") || p == FourCC("ofm#") || p == FourCC("of4i");
}

}  // namespace

ACBaseCodec::ACBaseCodec(void* instance, ACComponentHost* host) : ACCodec(instance), host_(host) {
  // The host is asked during construction, while the kind set for this instance is still in force.
  // Without a host subType_ keeps its initial value.
  if (host_ != nullptr) subType_ = host_->componentSubType(instance, instanceKind());
}

uint64_t ACBaseCodec::copyName(const char* text, bool localised) const {
  // Without a host the property value is 0, a null string reference.
  if (host_ == nullptr) return 0;
  std::lock_guard<std::mutex> lock(CodecNamesLock());
  return host_->copyName(text, localised);
}

// Throws for a property it doesn't know, which GetProperty and SetProperty use to reject unknown
// ones. Either output pointer may be null.
void ACBaseCodec::GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) {
  uint32_t s = 0;
  bool w = false;
  if (property == FourCC("cmnc") || property == FourCC("lmak") || property == FourCC("lnam") ||
      property == FourCC("lfor") || property == FourCC("prim")) {
    s = 8;
  } else if (property == FourCC("ifm#") || property == FourCC("if4o")) {
    s = uint32_t(inputFormats_.size()) * kDescriptionSize;
  } else if (property == FourCC("ofm#") || property == FourCC("of4i")) {
    s = uint32_t(outputFormats_.size()) * kDescriptionSize;
  } else if (property == FourCC("ifmt") || property == FourCC("ofmt")) {
    s = kDescriptionSize;
    w = true;
  } else if (property == FourCC("init") || property == FourCC("lmrc") || property == FourCC("mnip") ||
             property == FourCC("mnop") || property == FourCC("pakd") || property == FourCC("prmm") ||
             property == FourCC("ubuf")) {
    s = 4;
  } else if (property == FourCC("tbuf")) {
    s = 4;
  } else if (property == FourCC("kuki")) {
    s = GetMagicCookieByteSize();
    w = true;
  } else {
    throw kAudioCodecUnknownPropertyError;
  }
  if (size != nullptr) *size = s;
  if (writable != nullptr) *writable = w;
}

void ACBaseCodec::GetProperty(uint32_t property, uint32_t* size, void* data) {
  if (size == nullptr || data == nullptr) throw kAudioCodecParameterError;
  // Lists and the cookie come before the exact size check below, because their buffers may differ
  // from the reported size: a list is cut to fit, and a cookie buffer may be larger than needed.
  if (IsFormatList(property)) {
    const bool input = property == FourCC("ifm#") || property == FourCC("if4o");
    PutFormats(input ? inputFormats_ : outputFormats_, size, data);
    return;
  }
  if (property == FourCC("kuki")) {
    if (*size < GetMagicCookieByteSize()) throw kAudioCodecBadPropertySizeError;
    GetMagicCookie(data, size);
    return;
  }
  uint32_t expected = 0;
  GetPropertyInfo(property, &expected, nullptr);
  if (*size != expected) throw kAudioCodecBadPropertySizeError;
  if (property == FourCC("cmnc")) {
    const uint32_t values[2] = {1, 2};
    std::memcpy(data, values, sizeof values);
  } else if (property == FourCC("lmak")) {
    Put(data, copyName("Varnel, Inc.", true));
  } else if (property == FourCC("lnam")) {
    Put(data, copyName("unknown codec", true));
  } else if (property == FourCC("prim")) {
    Put(data, uint64_t(0));
  } else if (property == FourCC("ifmt")) {
    std::memcpy(data, &inputFormat_, kDescriptionSize);
  } else if (property == FourCC("ofmt")) {
    std::memcpy(data, &outputFormat_, kDescriptionSize);
  } else if (property == FourCC("init")) {
    Put(data, uint32_t(initialized_));
  } else if (property == FourCC("lmrc") || property == FourCC("pakd")) {
    Put(data, uint32_t(0));
  } else if (property == FourCC("mnip") || property == FourCC("mnop")) {
    Put(data, uint32_t(1));
  } else if (property == FourCC("prmm")) {
    Put(data, uint32_t(2));
  } else if (property == FourCC("tbuf")) {
    Put(data, GetInputBufferByteSize());
  } else if (property == FourCC("ubuf")) {
    Put(data, GetUsedInputBufferByteSize());
  } else {
    throw kAudioCodecUnknownPropertyError;  // 'lfor': answered by the codec
  }
}

void ACBaseCodec::SetProperty(uint32_t property, uint32_t size, const void* data) {
  // Once initialised, the codec refuses each property that reaches this class, known or not.
  if (initialized_) throw kAudioCodecIllegalOperationError;
  if (property == FourCC("ifmt") || property == FourCC("ofmt")) {
    if (size != kDescriptionSize) throw kAudioCodecBadPropertySizeError;
    if (data == nullptr) throw kAudioCodecParameterError;
    StreamDescription format;
    // The caller's pointer carries no type or alignment, so the bytes are copied into a real
    // object first.
    std::memcpy(&format, data, kDescriptionSize);
    if (property == FourCC("ifmt")) {
      SetCurrentInputFormat(format);
    } else {
      SetCurrentOutputFormat(format);
    }
    return;
  }
  if (property == FourCC("kuki")) {
    SetMagicCookie(data, size);
    return;
  }
  uint32_t known = 0;
  GetPropertyInfo(property, &known, nullptr);  // 'who?' for properties no class answers
  throw kAudioCodecIllegalOperationError;
}

void ACBaseCodec::Initialize(const StreamDescription*, const StreamDescription*, const void*, uint32_t) {
  initialized_ = true;
}

void ACBaseCodec::AppendInputBufferList(const void*, uint32_t*, const StreamPacketDescription*, uint32_t*) {
  throw kAudioCodecUnimplementedError;
}

uint32_t ACBaseCodec::ProduceOutputBufferList(void*, uint32_t*, StreamPacketDescription*) {
  throw kAudioCodecUnimplementedError;
}

void ACBaseCodec::SetCurrentInputFormat(const StreamDescription& format) {
  // Repeats the check in SetProperty for callers that reach the setter directly.
  if (initialized_) throw kAudioCodecStateError;
  inputFormat_ = format;
}

void ACBaseCodec::SetCurrentOutputFormat(const StreamDescription& format) {
  if (initialized_) throw kAudioCodecStateError;
  outputFormat_ = format;
}

void ACBaseCodec::GetMagicCookie(void*, uint32_t* size) const {
  // The base codec has no cookie, so it reports 0 bytes written.
  if (size != nullptr) *size = 0;
}

void ACBaseCodec::SetMagicCookie(const void*, uint32_t) {
  if (initialized_) throw kAudioCodecStateError;
}

// ---- ACSimpleCodec -------------------------------------------------------------------------

ACSimpleCodec::ACSimpleCodec(void* instance, ACComponentHost* host, uint32_t inputBufferSize)
    : ACBaseCodec(instance, host), requested_(inputBufferSize) {}

void ACSimpleCodec::GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) {
  if (property == FourCC("tbuf")) {
    // The base class reports the input buffer size as read-only; here it can be set.
    if (size != nullptr) *size = 4;
    if (writable != nullptr) *writable = true;
    return;
  }
  ACBaseCodec::GetPropertyInfo(property, size, writable);
}

void ACSimpleCodec::GetProperty(uint32_t property, uint32_t* size, void* data) {
  ACBaseCodec::GetProperty(property, size, data);
}

void ACSimpleCodec::SetProperty(uint32_t property, uint32_t size, const void* data) {
  // Handled before the base class, which refuses changes after initialisation, so the buffer can
  // be resized at any time.
  if (property == FourCC("tbuf")) {
    if (size != 4) throw kAudioCodecBadPropertySizeError;
    if (data == nullptr) throw kAudioCodecParameterError;
    uint32_t value = 0;
    std::memcpy(&value, data, 4);
    ReallocateInputBuffer(value);
    return;
  }
  ACBaseCodec::SetProperty(property, size, data);
}

void ACSimpleCodec::ReallocateInputBuffer(uint32_t size) {
  if (size == 0 || size > kMaxInputBufferSize) throw kAudioCodecParameterError;
  // Remembered for later initialisations too; SimpleInitialize takes the larger of this and its
  // own minimum.
  requested_ = size;
  // While uninitialised the size is only recorded: Initialize makes the
  // buffer. An initialised codec keeps room for one input packet.
  if (initialized()) ring_.reallocate(std::max(size, inputFormat().mBytesPerPacket));
}

void ACSimpleCodec::Uninitialize() {
  // The formats and the requested size survive, so the codec can be initialised again.
  ring_.release();
  setInitialized(false);
}

// Drops the buffered input but leaves the codec initialised.
void ACSimpleCodec::Reset() { ring_.clear(); }

void ACSimpleCodec::append(const uint8_t* data, uint32_t* byteSize, uint32_t* packets, bool checkSize) {
  if (!initialized()) throw kAudioCodecStateError;
  const uint32_t packetBytes = inputFormat().mBytesPerPacket;
  // Guards the division below.
  if (packetBytes == 0) throw kAudioCodecUnsupportedFormatError;
  // Only whole packets count. With 100 bytes in the ring, 30 used and 32-byte packets, 70 / 32
  // leaves room for 2; a caller offering 5 gets 2 back in *packets and can offer the rest later.
  const uint32_t room = (ring_.size() - ring_.used()) / packetBytes;
  const uint32_t n = std::min(*packets, room);
  const uint64_t bytes = uint64_t(n) * packetBytes;
  // The caller's bytes need to cover only the packets that will be taken, not all those offered.
  // byteSize is read only when checkSize is set, so it may be null otherwise.
  if (checkSize && *byteSize < bytes) throw kAudioCodecStateError;
  *packets = n;
  if (byteSize != nullptr) *byteSize = uint32_t(bytes);
  ring_.append(data, uint32_t(bytes));
}

void ACSimpleCodec::AppendInputData(const void* data, uint32_t* byteSize, uint32_t* packets,
                                    const StreamPacketDescription*) {
  if (data == nullptr || byteSize == nullptr || packets == nullptr) throw kAudioCodecParameterError;
  append(static_cast<const uint8_t*>(data), byteSize, packets, true);
}

void ACSimpleCodec::AppendZeros(uint32_t* packets) {
  if (packets == nullptr) throw kAudioCodecParameterError;
  // There is no caller buffer to measure, so data and size are null and the size check is off.
  append(nullptr, nullptr, packets, false);
}

const uint8_t* ACSimpleCodec::GetInputBytes(uint32_t* count) {
  if (!initialized()) throw kAudioCodecStateError;
  // Reading does not consume: the caller reports what it used through ConsumeInputData.
  return ring_.read(count);
}

void ACSimpleCodec::ConsumeInputData(uint32_t n) {
  if (!ring_.consume(n)) throw kAudioCodecUnspecifiedError;
}

void ACSimpleCodec::SimpleInitialize(uint32_t minimumSize) {
  if (minimumSize > kMaxInputBufferSize) throw kAudioCodecUnsupportedFormatError;
  // A request for 4096 with a minimum of 61440 gives 61440.
  ring_.reallocate(std::max(requested_, minimumSize));
  if (inputFormat().mBytesPerPacket == 0) throw kAudioCodecUnsupportedFormatError;
  // Set last, so a throw above does not mark the codec as initialised.
  setInitialized(true);
}

}  // namespace ac
