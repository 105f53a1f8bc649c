// Sonvale: the audio codec framework. Audio codec components are made by a
// factory that answers a plug-in interface record (open, close, lookup); the
// host calls a codec's operations (properties, initialize, append input
// data, produce output packets, ...) through the functions lookup gives for
// the selectors 1 to 8. Formats are the 40-byte stream descriptions; packet
// descriptions travel with the data. Audio components of a bundle are listed
// in its manifest under "SonvaleComponents".
//
// A codec that links neither the component manager nor this framework finds
// the calls it needs by name at run time: SNFrameworkSymbol answers them for
// "Servel" and "Sonvale" (a test can replace the lookup to fail some).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/servel/Servel.h"
#include "platform/servel/ServelBundle.h"

// ---- Stream and packet descriptions ---------------------------------------------------

struct SNStreamDescription {
  double sampleRate = 0;  // Hz
  uint32_t formatID = 0;  // 'lpcm', 'aes3', ...
  uint32_t formatFlags = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t framesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t channelsPerFrame = 0;
  uint32_t bitsPerChannel = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(SNStreamDescription) == 40, "a stream description is 40 bytes");

constexpr uint32_t kSNFormatLinearPCM = SVFourCC("lpcm");
constexpr uint32_t kSNFormatFlagIsFloat = 1;
constexpr uint32_t kSNFormatFlagIsBigEndian = 2;
constexpr uint32_t kSNFormatFlagIsSignedInteger = 4;
constexpr uint32_t kSNFormatFlagIsPacked = 8;
constexpr uint32_t kSNFormatFlagIsAlignedHigh = 0x10;
constexpr uint32_t kSNFormatFlagIsNonInterleaved = 0x20;
constexpr uint32_t kSNFormatFlagIsNonMixable = 0x40;

struct SNStreamPacketDescription {
  int64_t startOffset = 0;
  uint32_t variableFramesInPacket = 0;
  uint32_t dataByteSize = 0;
};

// ---- Audio codec calls --------------------------------------------------------------

// The selectors a codec's lookup answers.
enum : int16_t {
  kSNCodecGetPropertyInfoSelect = 1,
  kSNCodecGetPropertySelect = 2,
  kSNCodecSetPropertySelect = 3,
  kSNCodecInitializeSelect = 4,
  kSNCodecUninitializeSelect = 5,
  kSNCodecAppendInputDataSelect = 6,
  kSNCodecProduceOutputPacketsSelect = 7,
  kSNCodecResetSelect = 8,
};

// The status ProduceOutputPackets reports: 1 failure, 2 success, 3 success
// with more data held, 4 more input needed.
enum : uint32_t {
  kSNProduceOutputPacketFailure = 1,
  kSNProduceOutputPacketSuccess = 2,
  kSNProduceOutputPacketSuccessHasMore = 3,
  kSNProduceOutputPacketNeedsMoreInputData = 4,
};

// The operations, by selector; self is the plug-in interface record.
using SNGetPropertyInfoMethod = int32_t (*)(void* self, uint32_t property, uint32_t* size, uint8_t* writable);
using SNGetPropertyMethod = int32_t (*)(void* self, uint32_t property, uint32_t* size, void* data);
using SNSetPropertyMethod = int32_t (*)(void* self, uint32_t property, uint32_t size, const void* data);
using SNInitializeMethod = int32_t (*)(void* self, const SNStreamDescription* input,
                                       const SNStreamDescription* output, const void* cookie,
                                       uint32_t cookieSize);
using SNUninitializeMethod = int32_t (*)(void* self);
using SNAppendInputDataMethod = int32_t (*)(void* self, const void* data, uint32_t* byteSize,
                                            uint32_t* packets, const SNStreamPacketDescription* descriptions);
using SNProduceOutputPacketsMethod = int32_t (*)(void* self, void* data, uint32_t* byteSize,
                                                 uint32_t* packets, SNStreamPacketDescription* descriptions,
                                                 uint32_t* status);
using SNResetMethod = int32_t (*)(void* self);
// What lookup answers: one of the above, or null.
using SNMethod = void (*)();

struct SNComponentRecord;
struct SNInstanceRecord;
using SNComponent = SNComponentRecord*;
using SNComponentInstance = SNInstanceRecord*;
using SNComponentDescription = SVComponentDescription;

// The plug-in interface record a factory answers (the codec's own record
// may go on after these four words).
struct SNComponentPlugInInterface {
  int32_t (*Open)(void* self, SNComponentInstance instance);
  int32_t (*Close)(void* self);
  SNMethod (*Lookup)(int16_t selector);
  void* reserved;
};
using SNFactoryFunction = SNComponentPlugInInterface* (*)();

// ---- Registry and instances -------------------------------------------------------------

SNComponent SNRegisterComponent(const SNComponentDescription& description, const std::string& name,
                                SNFactoryFunction factory);
void SNUnregisterComponent(SNComponent component);
// The next registered component after previous (null: the first) that matches
// looking (zero fields match any).
SNComponent SNFindNextComponent(SNComponent previous, const SNComponentDescription* looking);
int32_t SNComponentGetDescription(SNComponent component, SNComponentDescription* description);
// Makes the record through the factory and opens it: -50 for a null
// argument, -2010 for a component that is not registered, -108 when the
// factory answers nothing, else the open's status (the record is then gone).
int32_t SNComponentInstanceNew(SNComponent component, SNComponentInstance* instance);
// Closes the record and forgets the instance; its status.
int32_t SNComponentInstanceDispose(SNComponentInstance instance);
SNComponent SNComponentInstanceGetComponent(SNComponentInstance instance);
int32_t SNCountInstances();

// The host's calls of an open codec, through its lookup; -4 when lookup
// gives no function for the selector, -50 for an instance that is not open.
int32_t SNCodecGetPropertyInfo(SNComponentInstance instance, uint32_t property, uint32_t* size,
                               uint8_t* writable);
int32_t SNCodecGetProperty(SNComponentInstance instance, uint32_t property, uint32_t* size, void* data);
int32_t SNCodecSetProperty(SNComponentInstance instance, uint32_t property, uint32_t size, const void* data);
int32_t SNCodecInitialize(SNComponentInstance instance, const SNStreamDescription* input,
                          const SNStreamDescription* output, const void* cookie, uint32_t cookieSize);
int32_t SNCodecUninitialize(SNComponentInstance instance);
int32_t SNCodecAppendInputData(SNComponentInstance instance, const void* data, uint32_t* byteSize,
                               uint32_t* packets, const SNStreamPacketDescription* descriptions);
int32_t SNCodecProduceOutputPackets(SNComponentInstance instance, void* data, uint32_t* byteSize,
                                    uint32_t* packets, SNStreamPacketDescription* descriptions,
                                    uint32_t* status);
int32_t SNCodecReset(SNComponentInstance instance);

// ---- Calls found by name at run time ---------------------------------------------------

// The signatures of the calls SNFrameworkSymbol answers. Handles are passed
// as the platform's opaque instance and component pointers.
using SNGetInstanceStorageCall = void* (*)(void* componentInstance);  // "SVGetComponentInstanceStorage"
using SNSetInstanceStorageCall = void (*)(void* componentInstance,
                                          void* storage);  // "SVSetComponentInstanceStorage"
// "SVGetComponentInfo": (instance, description, name, info, icon) -> status; the last three are unused.
using SNGetComponentInfoCall = int32_t (*)(void* componentInstance, SVComponentDescription* description,
                                           void* name, void* info, void* icon);
using SNInstanceGetComponentCall = void* (*)(void* audioInstance);  // "SNComponentInstanceGetComponent"
using SNComponentGetDescriptionCall =
    int32_t (*)(void* audioComponent,
                SNComponentDescription* description);  // "SNComponentGetDescription"

// The address of a framework's call ("Servel" or "Sonvale"), or null.
void* SNFrameworkSymbol(const char* framework, const char* name);
// Replaces the lookup (null restores the built-in one).
using SNFrameworkLookup = std::function<void*(const char* framework, const char* name)>;
void SNSetFrameworkLookupForTesting(SNFrameworkLookup lookup);

// ---- Bundles ---------------------------------------------------------------------------

// A bundle's audio components: "SonvaleComponents" of its manifest lists
// each with "Type", "SubType", "Manufacturer", "Name" and "EntryPoint" (the
// factory); its "ServelComponents" are registered with the component manager
// at the same time. The bundle object stays alive while the registration
// does, so that the codec finds it by identifier.
struct SNBundleRegistration {
  std::string identifier;
  SVBundleRegistration servel;
  const void* bundle = nullptr;  // the Basefold bundle, retained
  std::vector<SNComponent> components;
};
// -192 when the bundle, its module or a factory is missing; -50 for a
// damaged manifest. Nothing stays registered on failure.
int32_t SNRegisterBundleComponents(const std::string& bundlePath, SNBundleRegistration* registration);
void SNUnregisterBundleComponents(SNBundleRegistration* registration);

// Forgets every audio component and instance and the injected lookup (tests).
void SNResetForTesting();
