// The AES3 codec's component glue: the component entry (component manager
// route) and the plug-in factory (audio component route) of the decoder and
// of the encoder. Every call reaches the codec object through them and comes
// back as a status; no exception leaves them.
//
// The platform calls the codec needs (instance storage and component
// description through the component manager; instance to component and
// component description through the audio framework) are found by name at
// run time, as is the codec's bundle for its display names.
#pragma once

#include <cstdint>

#include "platform/servel/Servel.h"
#include "platform/sonvale/Sonvale.h"

// The identifier of the bundle whose "CodecNames" table gives the display names.
extern const char kBrondelBundleIdentifier[];

// The plug-in record of one instance: the interface the audio framework
// calls, the functions that build and destroy the codec object in place,
// then the object's storage.
struct CodecPlugInRecord {
  SNComponentPlugInInterface interface;
  void (*construct)(void* storage, SNComponentInstance instance);
  void (*destruct)(void* storage);
  uintptr_t reserved[2];
  alignas(16) unsigned char storage[1];  // the codec object; the record is allocated large enough
};

extern "C" {
int32_t OSK_AES3_DecoderEntry(SVParamBlock* params, void* storage);
SNComponentPlugInInterface* OSK_AES3_DecoderFactory();
// Built in, not exported by the deliverable.
int32_t OSK_AES3_EncoderEntry(SVParamBlock* params, void* storage);
SNComponentPlugInInterface* OSK_AES3_EncoderFactory();
}

// Forgets the calls found at run time, so that a test's replaced lookup is
// asked again.
void AES3ForgetPlatformCallsForTesting();
