// The audio codec classes: the audio component base ComponentBase, the codec
// interface ACCodec, ACBaseCodec with the properties and format lists every
// codec shares, ACSimpleCodec with its input ring buffer, the owner-tracking
// mutex OQMutex and the exceptions. A failure inside a codec is thrown as an
// int32_t status (or an OQXException); the glue turns it into the status of
// the call that reached the codec.
//
// What a codec needs from the platform (its component description and its
// display names) comes through an ACComponentHost that the glue supplies.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "aes3/core/ACRingBuffer.h"
#include "aes3/core/ACStreamDescription.h"

namespace ac {

// ---- Exceptions --------------------------------------------------------------------------

struct OQXException {
  OQXException(const char* operation, int32_t status);
  char operation[256] = {};
  int32_t status = 0;
};

// The error number of a failed system mutex call.
struct OQException {
  int32_t error = 0;
};

// ---- OQMutex -----------------------------------------------------------------------------

class OQMutex {
 public:
  explicit OQMutex(const char* name = nullptr) : name_(name) {}
  virtual ~OQMutex() = default;
  OQMutex(const OQMutex&) = delete;
  OQMutex& operator=(const OQMutex&) = delete;

  // False when the calling thread holds it already (it stays locked once).
  virtual bool Lock();
  // Does nothing unless the calling thread holds it.
  virtual void Unlock();
  // True when the calling thread holds it afterwards; acquired tells whether
  // this call took it. False when another thread holds it.
  virtual bool Try(bool* acquired);
  virtual bool IsFree() const { return owner_.load() == std::thread::id(); }
  virtual bool IsOwnedByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }
  const char* name() const { return name_; }

  // Releases a mutex the current thread holds for its lifetime.
  class Unlocker {
   public:
    explicit Unlocker(OQMutex& mutex);
    ~Unlocker();
    Unlocker(const Unlocker&) = delete;
    Unlocker& operator=(const Unlocker&) = delete;

   private:
    OQMutex& mutex_;
    bool released_ = false;
  };

 private:
  const char* name_;
  std::atomic<std::thread::id> owner_{};
  std::mutex mutex_;
};

// ---- Process-wide state ------------------------------------------------------------------

// The kind of instance being constructed: 0 component manager, 1 audio
// component. Read and set under ComponentInitLock.
constexpr int32_t kInstanceKindComponentManager = 0;
constexpr int32_t kInstanceKindAudioComponent = 1;
int32_t& NewInstanceKind();
// Taken around the construction of every codec object (created once).
std::recursive_mutex& ComponentInitLock();
// Taken around the lookups of display names.
std::mutex& CodecNamesLock();
// Where the codecs print their diagnostics: standard error unless replaced
// (a fuzz run sends them to /dev/null; null restores standard error).
FILE* DiagnosticStream();
void SetDiagnosticStream(FILE* stream);

// ---- The platform as a codec sees it -------------------------------------------------------

class ACComponentHost {
 public:
  virtual ~ACComponentHost() = default;
  // The subtype of the component description of an instance of the kind
  // given; 0 when it cannot be had.
  virtual uint32_t componentSubType(void* instance, int32_t kind) = 0;
  // A display name as the 8-byte value of a name property: the platform's
  // string, owned by the caller. With localised, text is the key of the
  // bundle's "CodecNames" table (the text itself when it has none).
  virtual uint64_t copyName(const char* text, bool localised) = 0;
};

// ---- Class tree ----------------------------------------------------------------------------

class ComponentBase {
 public:
  explicit ComponentBase(void* instance) : instance_(instance), instanceKind_(NewInstanceKind()) {}
  virtual ~ComponentBase() = default;
  ComponentBase(const ComponentBase&) = delete;
  ComponentBase& operator=(const ComponentBase&) = delete;

  virtual void PostConstructor() {}
  virtual void PreDestructor() {}
  virtual uint32_t Version() { return 0x10000; }

  void* instance() const { return instance_; }
  int32_t instanceKind() const { return instanceKind_; }

 private:
  void* instance_;
  int32_t instanceKind_;
};

class ACCodec : public ComponentBase {
 public:
  using ComponentBase::ComponentBase;

  virtual void GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) = 0;
  virtual void GetProperty(uint32_t property, uint32_t* size, void* data) = 0;
  virtual void SetProperty(uint32_t property, uint32_t size, const void* data) = 0;
  virtual void Initialize(const StreamDescription* input, const StreamDescription* output, const void* cookie,
                          uint32_t cookieSize) = 0;
  virtual void Uninitialize() = 0;
  virtual void Reset() = 0;
  virtual void AppendInputData(const void* data, uint32_t* byteSize, uint32_t* packets,
                               const StreamPacketDescription* descriptions) = 0;
  virtual void AppendInputBufferList(const void* bufferList, uint32_t* packets,
                                     const StreamPacketDescription* descriptions,
                                     uint32_t* bytesConsumed) = 0;
  // Answers one of the kProduce* statuses.
  virtual uint32_t ProduceOutputPackets(void* data, uint32_t* byteSize, uint32_t* packets,
                                        StreamPacketDescription* descriptions) = 0;
  virtual uint32_t ProduceOutputBufferList(void* bufferList, uint32_t* packets,
                                           StreamPacketDescription* descriptions) = 0;
  virtual uint32_t Query() = 0;
};

// What ProduceOutputPackets answers.
constexpr uint32_t kProduceFailure = 1;
constexpr uint32_t kProduceSuccess = 2;
constexpr uint32_t kProduceSuccessHasMore = 3;
constexpr uint32_t kProduceNeedsMoreInput = 4;

class ACBaseCodec : public ACCodec {
 public:
  ACBaseCodec(void* instance, ACComponentHost* host);

  void GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override;
  void GetProperty(uint32_t property, uint32_t* size, void* data) override;
  void SetProperty(uint32_t property, uint32_t size, const void* data) override;
  void Initialize(const StreamDescription* input, const StreamDescription* output, const void* cookie,
                  uint32_t cookieSize) override;
  void Uninitialize() override { initialized_ = false; }
  void Reset() override {}
  void AppendInputBufferList(const void*, uint32_t*, const StreamPacketDescription*, uint32_t*) override;
  uint32_t ProduceOutputBufferList(void*, uint32_t*, StreamPacketDescription*) override;
  uint32_t Query() override { return 0; }

  virtual uint32_t GetInputBufferByteSize() const = 0;
  virtual uint32_t GetUsedInputBufferByteSize() const = 0;
  virtual void ReallocateInputBuffer(uint32_t size) = 0;
  virtual void SetCurrentInputFormat(const StreamDescription& format);
  virtual void SetCurrentOutputFormat(const StreamDescription& format);
  virtual uint32_t GetMagicCookieByteSize() const { return 0; }
  virtual void GetMagicCookie(void* data, uint32_t* size) const;
  virtual void SetMagicCookie(const void* data, uint32_t size);

  bool initialized() const { return initialized_; }
  const StreamDescription& inputFormat() const { return inputFormat_; }
  const StreamDescription& outputFormat() const { return outputFormat_; }
  const std::vector<StreamDescription>& inputFormats() const { return inputFormats_; }
  const std::vector<StreamDescription>& outputFormats() const { return outputFormats_; }
  uint32_t subType() const { return subType_; }

 protected:
  void AddInputFormat(const StreamDescription& format) { AddFormat(&inputFormats_, format); }
  void AddOutputFormat(const StreamDescription& format) { AddFormat(&outputFormats_, format); }
  StreamDescription& mutableInputFormat() { return inputFormat_; }
  StreamDescription& mutableOutputFormat() { return outputFormat_; }
  void setInitialized(bool on) { initialized_ = on; }
  ACComponentHost* host() const { return host_; }
  // A name property's value, made under CodecNamesLock (0 without a host).
  uint64_t copyName(const char* text, bool localised) const;

 private:
  ACComponentHost* host_;
  bool initialized_ = false;
  std::vector<StreamDescription> inputFormats_;
  StreamDescription inputFormat_;
  std::vector<StreamDescription> outputFormats_;
  StreamDescription outputFormat_;
  uint32_t subType_ = 0;
};

class ACSimpleCodec : public ACBaseCodec {
 public:
  // A requested input buffer size of at most this many bytes.
  static constexpr uint32_t kMaxInputBufferSize = ACRingBuffer::kMaxRequest;

  ACSimpleCodec(void* instance, ACComponentHost* host, uint32_t inputBufferSize);

  void GetPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override;
  void GetProperty(uint32_t property, uint32_t* size, void* data) override;
  void SetProperty(uint32_t property, uint32_t size, const void* data) override;
  void Initialize(const StreamDescription* input, const StreamDescription* output, const void* cookie,
                  uint32_t cookieSize) override = 0;
  void Uninitialize() override;
  void Reset() override;
  void AppendInputData(const void* data, uint32_t* byteSize, uint32_t* packets,
                       const StreamPacketDescription* descriptions) override;
  uint32_t GetInputBufferByteSize() const override { return ring_.allocated() ? ring_.size() : requested_; }
  uint32_t GetUsedInputBufferByteSize() const override { return ring_.used(); }
  // 1 .. kMaxInputBufferSize bytes, else -50; the buffer is emptied (and
  // made, of at least one input packet, only while initialised).
  void ReallocateInputBuffer(uint32_t size) override;
  // Appends up to *packets input packets of zero bytes; *packets becomes the
  // number appended.
  virtual void AppendZeros(uint32_t* packets);

 protected:
  // The held bytes from the read position, contiguous; *count is clamped to
  // what is held.
  const uint8_t* GetInputBytes(uint32_t* count);
  // Clears and drops n held bytes; 'what' when fewer are held.
  void ConsumeInputData(uint32_t n);
  // The body derived classes call from Initialize: the buffer made (at least
  // minimumSize bytes), a nonzero input packet size required, initialised.
  void SimpleInitialize(uint32_t minimumSize);

 private:
  void append(const uint8_t* data, uint32_t* byteSize, uint32_t* packets, bool checkSize);

  uint32_t requested_;
  ACRingBuffer ring_;
};

}  // namespace ac
