// The class records through which Codexa reaches a plug-in object, their
// callbacks and the factory body. One static set of records exists per plug-in
// class T; T names itself in T::kClassName (the debug description's name).
#pragma once

#include <new>

#include "video_plugin_base/VideoDecoderBase.h"
#include "video_plugin_base/VideoEncoderBase.h"

using PluginClassVTable = QZBaseObjectVTable;
using PluginBaseClass = QZBaseObjectClass;
using PluginDecoderClass = CWVideoDecoderClass;
using PluginEncoderClass = CWVideoEncoderClass;

namespace video_plugin {

// Runs a class-record callback so that no exception leaves it: running out
// of memory answers -12904, any other exception `failure`.
template <class Call>
OSStatus Guarded(OSStatus failure, Call call) {
  // The bad_alloc handler must stand before the catch-all to be reached. A status that the call
  // returns normally passes through unchanged.
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return kCWAllocationFailedErr;
  } catch (...) {
    return failure;
  }
}

// The plug-in object behind a framework object, or null.
template <class T>
T* PluginObject(QZBaseObjectRef object) {
  // The derived storage holds a single T pointer. finalize sets it to null, so a late callback
  // sees a missing plug-in and not a deleted one.
  auto* storage = static_cast<T**>(QZBaseObjectGetDerivedStorage(object));
  return storage ? *storage : nullptr;
}

// Callbacks of the base class record; `missing` is the code for a framework
// object without a plug-in object behind it.
template <class T, OSStatus missing>
struct BaseCallbacks {
  // Invalidation leaves the plug-in in place; only finalize detaches and deletes it.
  static OSStatus invalidate(QZBaseObjectRef object) {
    return Guarded(kCWParameterErr, [&] {
      T* plugin = PluginObject<T>(object);
      return plugin ? plugin->invalidate() : missing;
    });
  }
  // The pointer is cleared before teardown starts, so a callback that comes in meanwhile through
  // the same object finds no plug-in.
  static void finalize(QZBaseObjectRef object) {
    T* plugin = PluginObject<T>(object);
    if (!plugin) return;
    *static_cast<T**>(QZBaseObjectGetDerivedStorage(object)) = nullptr;
    // The two steps are guarded apart so that an exception from finalize does not skip the delete.
    // The comma expressions supply the status Guarded expects, which is then dropped because this
    // callback returns nothing.
    Guarded(0, [&] { return plugin->finalize(), OSStatus(0); });
    Guarded(0, [&] { return delete plugin, OSStatus(0); });
  }
  // Uses only the object's address and the class name, so it also works once the plug-in is gone.
  // It has its own try block because it returns a string, not a status.
  static BFStringRef copyDebugDescription(QZBaseObjectRef object) {
    try {
      return BFStringCreateWithFormat(kBFAllocatorDefault, "<%s %p>", T::kClassName,
                                      static_cast<void*>(object));
    } catch (...) {
      return nullptr;
    }
  }
  static OSStatus copyProperty(QZBaseObjectRef object, BFStringRef key, BFAllocatorRef allocator,
                               void* valueOut) {
    // An exception that is not about memory is reported as a parameter error; setProperty below
    // follows the same rule.
    return Guarded(kCWParameterErr, [&] {
      T* plugin = PluginObject<T>(object);
      return plugin ? plugin->copyProperty(key, allocator, static_cast<BFTypeRef*>(valueOut)) : missing;
    });
  }
  static OSStatus setProperty(QZBaseObjectRef object, BFStringRef key, BFTypeRef value) {
    return Guarded(kCWParameterErr, [&] {
      T* plugin = PluginObject<T>(object);
      return plugin ? plugin->setProperty(key, value) : missing;
    });
  }
  // The entries are positional and must follow the field order of QZBaseObjectClass. sizeof(void*)
  // matches the one T pointer that PluginObject reads from the derived storage.
  static constexpr PluginBaseClass record = {
      1,           sizeof(void*), nullptr, invalidate, finalize, copyDebugDescription, copyProperty,
      setProperty, nullptr,       nullptr};
};

// The copy-supported-property-dictionary callback body.
template <class T>
OSStatus CopySupportedProperties(T* plugin, OSStatus missing, BFDictionaryRef* out) {
  if (!plugin) return missing;
  // The dictionary is null when its creation failed in the VideoCodecBase constructor. Otherwise
  // the caller gets a retained reference to the plug-in's own dictionary, not a copy, so later
  // additions show through it.
  if (!plugin->supportedProperties) return kCWAllocationFailedErr;
  *out = static_cast<BFDictionaryRef>(BFRetain(plugin->supportedProperties));
  return 0;
}

// The factory body shared by decoders and encoders.
template <class T>
OSStatus CreateInstance(const PluginClassVTable* vtable, QZClassID classID, FourCharCode codecType,
                        BFAllocatorRef allocator, QZBaseObjectRef* out) {
  // Builds in a fixed order: framework object, its storage, the plug-in, and only then the result.
  // The failure branches below set the result to null and release the object if there is one.
  if (!out) return kCWParameterErr;
  QZBaseObjectRef object = nullptr;
  const OSStatus status = QZDerivedObjectCreate(allocator, vtable, classID, &object);
  if (status != 0) {
    // Whatever the failed call left in object is released before its status is passed on.
    BFRelease(object);
    *out = nullptr;
    return status;
  }
  // A zero status alone is not enough; a null object is treated as a failed creation.
  if (!object) {
    *out = nullptr;
    return kCWCouldNotCreateInstanceErr;
  }
  auto* storage = static_cast<T**>(QZBaseObjectGetDerivedStorage(object));
  if (!storage) {
    BFRelease(object);
    *out = nullptr;
    return kCWCouldNotCreateInstanceErr;
  }
  T* plugin = nullptr;
  try {
    // Running out of memory is turned into a null pointer here, so that the framework object can
    // be released below before the error is returned.
    plugin = new T(codecType);
  } catch (const std::bad_alloc&) {
    plugin = nullptr;
  }
  if (!plugin) {
    BFRelease(object);
    *out = nullptr;
    return kCWAllocationFailedErr;
  }
  *storage = plugin;
  *out = object;
  // The caller now holds the object, and the object's storage holds the plug-in until
  // BaseCallbacks::finalize deletes it.
  return 0;
}

}  // namespace video_plugin

// Records and factory of a decoder plug-in class T (derived from VideoDecoderBase<T>).
template <class T>
struct VideoDecoderClassRecords {
  using Base = video_plugin::BaseCallbacks<T, kCWCouldNotFindVideoDecoderErr>;

  // Yields null once the object has been finalized, which the callbacks below report as a missing
  // decoder.
  static T* plugin(CWVideoDecoderRef decoder) {
    return video_plugin::PluginObject<T>(CWVideoDecoderGetQZBaseObject(decoder));
  }
  static OSStatus startSession(CWVideoDecoderRef decoder, CWDecoderSessionRef session,
                               QZVideoFormatDescriptionRef description) {
    // Null arguments are refused before the plug-in is looked up, so T::startSession can rely on a
    // session and a description.
    if (!decoder || !session || !description) return kCWParameterErr;
    return video_plugin::Guarded(kCWVideoDecoderMalfunctionErr, [&] {
      T* p = plugin(decoder);
      return p ? p->startSession(session, description) : kCWCouldNotFindVideoDecoderErr;
    });
  }
  static OSStatus decodeFrame(CWVideoDecoderRef decoder, CWDecoderFrameRef frame, QZSampleBufferRef sample,
                              uint32_t decodeFlags, uint32_t* infoFlags) {
    // infoFlags is not checked, so T::decodeFrame may receive null there and must test it before
    // writing.
    if (!decoder || !frame || !sample) return kCWParameterErr;
    return video_plugin::Guarded(kCWVideoDecoderMalfunctionErr, [&] {
      T* p = plugin(decoder);
      return p ? p->decodeFrame(frame, sample, decodeFlags, infoFlags) : kCWCouldNotFindVideoDecoderErr;
    });
  }
  static OSStatus copySupportedPropertyDictionary(CWVideoDecoderRef decoder, BFDictionaryRef* out) {
    // out is tested here because CopySupportedProperties writes through it without a check.
    if (!decoder || !out) return kCWParameterErr;
    return video_plugin::CopySupportedProperties(plugin(decoder), kCWCouldNotFindVideoDecoderErr, out);
  }
  static bool canAcceptFormatDescription(CWVideoDecoderRef decoder, QZFormatDescriptionRef description) {
    // Null arguments are answered with true, whereas a missing plug-in or an exception counts as a
    // refusal.
    if (!decoder || !description) return true;
    try {
      T* p = plugin(decoder);
      return p ? p->canAcceptFormatDescription(description) : false;
    } catch (...) {
      return false;
    }
  }

  // Positional as well: the functions must stay in the order of the framework's record, with null
  // in the slots this template does not fill.
  static constexpr PluginDecoderClass decoderClass = {2,
                                                      startSession,
                                                      decodeFrame,
                                                      copySupportedPropertyDictionary,
                                                      nullptr,
                                                      nullptr,
                                                      canAcceptFormatDescription,
                                                      nullptr};
  // The vtable and the records it points to are static, so these addresses stay valid however long
  // an object lives.
  static constexpr PluginClassVTable vtable = {nullptr, &Base::record, &decoderClass};

  static OSStatus createInstance(FourCharCode codecType, BFAllocatorRef allocator, CWVideoDecoderRef* out) {
    QZBaseObjectRef object = nullptr;
    const OSStatus status = video_plugin::Guarded(kCWCouldNotCreateInstanceErr, [&] {
      // A null out is passed on as null, which makes CreateInstance return the parameter error
      // before it creates anything.
      return video_plugin::CreateInstance<T>(&vtable, CWVideoDecoderGetClassID(), codecType, allocator,
                                             out ? &object : nullptr);
    });
    // Written from the local variable, so the caller gets null on failure even when an exception
    // ended CreateInstance before it set a result.
    if (out) *out = reinterpret_cast<CWVideoDecoderRef>(object);
    return status;
  }
};

// Records and factory of an encoder plug-in class T (derived from VideoEncoderBase<T>).
template <class T>
struct VideoEncoderClassRecords {
  using Base = video_plugin::BaseCallbacks<T, kCWCouldNotFindVideoEncoderErr>;

  static T* plugin(CWVideoEncoderRef encoder) {
    return video_plugin::PluginObject<T>(CWVideoEncoderGetQZBaseObject(encoder));
  }
  static OSStatus startSession(CWVideoEncoderRef encoder, CWEncoderSessionRef session,
                               QZVideoDimensions dimensions, BFAllocatorRef blockAllocator) {
    // Unlike the decoder's description, blockAllocator is not checked here, so T::startSession
    // must be ready for null.
    if (!encoder || !session) return kCWParameterErr;
    return video_plugin::Guarded(kCWVideoEncoderMalfunctionErr, [&] {
      T* p = plugin(encoder);
      return p ? p->startSession(session, dimensions, blockAllocator) : kCWCouldNotFindVideoEncoderErr;
    });
  }
  static OSStatus encodeFrame(CWVideoEncoderRef encoder, CWEncoderFrameRef frame, PWImageBufferRef image,
                              QZTime presentationTime, QZTime duration, BFDictionaryRef frameProperties,
                              uint32_t* infoFlags) {
    // Only these three are checked; frameProperties and infoFlags reach T::encodeFrame as they
    // came, possibly null.
    if (!encoder || !frame || !image) return kCWParameterErr;
    return video_plugin::Guarded(kCWVideoEncoderMalfunctionErr, [&] {
      T* p = plugin(encoder);
      return p ? p->encodeFrame(frame, image, presentationTime, duration, frameProperties, infoFlags)
               : kCWCouldNotFindVideoEncoderErr;
    });
  }
  static OSStatus completeFrames(CWVideoEncoderRef encoder, QZTime until) {
    if (!encoder) return kCWParameterErr;
    // Reaches the base class default, which returns 0, unless T overrides completeFrames.
    return video_plugin::Guarded(kCWVideoEncoderMalfunctionErr, [&] {
      T* p = plugin(encoder);
      return p ? p->completeFrames(until) : kCWCouldNotFindVideoEncoderErr;
    });
  }
  static OSStatus copySupportedPropertyDictionary(CWVideoEncoderRef encoder, BFDictionaryRef* out) {
    if (!encoder || !out) return kCWParameterErr;
    return video_plugin::CopySupportedProperties(plugin(encoder), kCWCouldNotFindVideoEncoderErr, out);
  }

  // The closing empty braces value-initialise the record's last member.
  static constexpr PluginEncoderClass encoderClass = {
      1, startSession, encodeFrame, completeFrames, copySupportedPropertyDictionary, {}};
  // Same layout as the decoder's vtable, but Base is built with the encoder's missing-object code,
  // so property calls report a missing encoder.
  static constexpr PluginClassVTable vtable = {nullptr, &Base::record, &encoderClass};

  static OSStatus createInstance(FourCharCode codecType, BFAllocatorRef allocator, CWVideoEncoderRef* out) {
    QZBaseObjectRef object = nullptr;
    const OSStatus status = video_plugin::Guarded(kCWCouldNotCreateInstanceErr, [&] {
      return video_plugin::CreateInstance<T>(&vtable, CWVideoEncoderGetClassID(), codecType, allocator,
                                             out ? &object : nullptr);
    });
    // As for decoders, object is still null after a failure, so no half-built encoder reaches the
    // caller.
    if (out) *out = reinterpret_cast<CWVideoEncoderRef>(object);
    return status;
  }
};
