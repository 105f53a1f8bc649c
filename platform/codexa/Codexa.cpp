// Codexa sessions, keys and the host that drives a plug-in.
#include "platform/codexa/Codexa.h"
#include "platform/PlatformGuard.h"

#include <vector>

#include "platform/basefold/BasefoldInternal.h"
#include "platform/codexa/CodexaHost.h"

// Drives video decoder and encoder plug-ins through their class tables and records what they hand
// back. A host owns one session and one plug-in object: create() obtains the object from a
// factory, startSession() passes it the session, and frame calls follow. The plug-in answers
// through the session functions, which store its pixel buffer attributes and append emitted frames
// for the host to read through frames(). Decoder sessions also build a pixel buffer pool on demand
// from what the decoder offers and the host wants. Sessions are reference counted, and hosts
// dispose of the plug-in before releasing theirs.
const BFStringRef kCWDecompressionPropertyKey_ReducedResolutionDecode = BFSTR("ReducedResolutionDecode");
const BFStringRef kCWDecompressionResolutionKey_Width = BFSTR("Width");
const BFStringRef kCWDecompressionResolutionKey_Height = BFSTR("Height");
const BFStringRef kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers =
    BFSTR("SuggestedQualityOfServiceTiers");
const BFStringRef kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality =
    BFSTR("SupportedPixelFormatsOrderedByQuality");
const BFStringRef kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance =
    BFSTR("SupportedPixelFormatsOrderedByPerformance");
const BFStringRef kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport =
    BFSTR("PixelFormatsWithReducedResolutionSupport");
const BFStringRef kCWDecompressionPropertyKey_ContentHasInterframeDependencies =
    BFSTR("ContentHasInterframeDependencies");
const BFStringRef kCWDecompressionPropertyKey_FieldMode = BFSTR("FieldMode");
const BFStringRef kCWDecompressionProperty_FieldMode_BothFields = BFSTR("BothFields");
const BFStringRef kCWDecompressionProperty_FieldMode_TopFieldOnly = BFSTR("TopFieldOnly");
const BFStringRef kCWDecompressionProperty_FieldMode_BottomFieldOnly = BFSTR("BottomFieldOnly");
const BFStringRef kCWDecompressionProperty_FieldMode_SingleField = BFSTR("SingleField");
const BFStringRef kCWCompressionPropertyKey_SourceFrameCount = BFSTR("SourceFrameCount");
const BFStringRef kCWCompressionPropertyKey_FieldCount = BFSTR("FieldCount");
const BFStringRef kCWCompressionPropertyKey_FieldDetail = BFSTR("FieldDetail");
const BFStringRef kCWCompressionPropertyKey_PixelAspectRatio = BFSTR("PixelAspectRatio");
const BFStringRef kCWCompressionPropertyKey_ColorPrimaries = BFSTR("ColorPrimaries");
const BFStringRef kCWCompressionPropertyKey_TransferFunction = BFSTR("TransferFunction");
const BFStringRef kCWCompressionPropertyKey_YCbCrMatrix = BFSTR("YCbCrMatrix");

namespace {
// Only the addresses serve as IDs. They are two separate objects so that the addresses differ; the
// stored zeros mean nothing.
const char gDecoderClassID = 0;
const char gEncoderClassID = 0;
}  // namespace

QZClassID CWVideoDecoderGetClassID() { return &gDecoderClassID; }
QZClassID CWVideoEncoderGetClassID() { return &gEncoderClassID; }
// The same pointer under another type: no reference is taken, so the result lives only as long as
// the decoder.
QZBaseObjectRef CWVideoDecoderGetQZBaseObject(CWVideoDecoderRef decoder) {
  return reinterpret_cast<QZBaseObjectRef>(decoder);
}
QZBaseObjectRef CWVideoEncoderGetQZBaseObject(CWVideoEncoderRef encoder) {
  return reinterpret_cast<QZBaseObjectRef>(encoder);
}

// --- Sessions -----------------------------------------------------------------

struct CWDecoderSession : BFObject {
  // The base constructor sets the reference count to 1, and that reference goes to the host that
  // creates the session.
  CWDecoderSession() : BFObject(kCWDecoderSessionTypeID) {}
  ~CWDecoderSession() override {
    BFRelease(destination);
    BFRelease(attributes);
    BFRelease(pool);
    // Each recorded frame holds the reference taken when it was emitted, and the records do not
    // give it back by themselves.
    for (CWDecodedFrame& f : frames) BFRelease(f.buffer);
  }
  // What the host asks for. It is retained, and consulted when a pool is built.
  BFDictionaryRef destination = nullptr;
  // The session's own copy of what the decoder offers; null until the decoder sets it, and until
  // then there is no pool.
  BFDictionaryRef attributes = nullptr;
  // Built on first request and cached. New decoder attributes or a new row policy drop it so that
  // the next request builds a fresh one.
  PWPixelBufferPoolRef pool = nullptr;
  PWRowPolicy policy = kPWRowPolicyPadded;
  // A failure setting that waits for a pool to exist; -1 means none is waiting.
  int32_t poolFailAfter = -1;
  std::vector<CWDecodedFrame> frames;
};

// The encoder's counterpart keeps attributes and emitted samples but no pool. As in the decoder
// session, each recorded sample owns one reference.
struct CWEncoderSession : BFObject {
  CWEncoderSession() : BFObject(kCWEncoderSessionTypeID) {}
  ~CWEncoderSession() override {
    BFRelease(attributes);
    for (CWEncodedFrame& f : frames) BFRelease(f.sample);
  }
  BFDictionaryRef attributes = nullptr;
  // Makes exactly one later format description request fail, then clears itself.
  bool failNextDescription = false;
  std::vector<CWEncodedFrame> frames;
};

namespace {
// Yields null for a null session or one of another type, such as an encoder session, which the
// session functions turn into an error or a null result.
CWDecoderSession* Decoding(CWDecoderSessionRef s) {
  return BFCast<CWDecoderSession>(s, kCWDecoderSessionTypeID);
}
CWEncoderSession* Encoding(CWEncoderSessionRef s) {
  return BFCast<CWEncoderSession>(s, kCWEncoderSessionTypeID);
}
}  // namespace

// The result is borrowed: the session keeps its reference, and the caller must retain the
// dictionary to hold it longer.
BFDictionaryRef CWDecoderSessionGetDestinationPixelBufferAttributes(CWDecoderSessionRef session) {
  CWDecoderSession* s = Decoding(session);
  return s ? s->destination : nullptr;
}

OSStatus CWDecoderSessionSetPixelBufferAttributes(CWDecoderSessionRef session, BFDictionaryRef attributes) {
  return PlatformGuarded<OSStatus>(kCWAllocationFailedErr, [&]() -> OSStatus {
    CWDecoderSession* s = Decoding(session);
    if (!s || BFGetTypeID(attributes) != kBFDictionaryTypeID) return kCWParameterErr;
    // Copying comes before the old dictionary is released, so a failed copy leaves the session as
    // it was, and passing the session's current attributes works too. Later changes to the
    // caller's dictionary have no effect.
    BFDictionaryRef copy = BFDictionaryCreateCopy(kBFAllocatorDefault, attributes);
    if (!copy) return kCWAllocationFailedErr;
    BFRelease(s->attributes);
    s->attributes = copy;
    // The cached pool was settled from the old attributes and must not serve the new ones.
    BFRelease(s->pool);
    s->pool = nullptr;
    return 0;
  });
}

namespace {
// The decoder's attributes with the pixel format the session settles on: when
// the decoder offers a list, its first entry that the host asked for (or its
// first entry when the host asked for none of them).
BFDictionaryRef Negotiate(BFDictionaryRef offered, BFDictionaryRef wanted) {
  BFTypeRef list = BFDictionaryGetValue(offered, kPWPixelBufferPixelFormatTypeKey);
  BFTypeRef asked = BFDictionaryGetValue(wanted, kPWPixelBufferPixelFormatTypeKey);
  // Without a list to choose from, or without a wish from the host, the offer stands as it is. It
  // is retained because the caller releases the result on every path.
  if (BFGetTypeID(list) != kBFArrayTypeID || !asked) return static_cast<BFDictionaryRef>(BFRetain(offered));
  auto offers = static_cast<BFArrayRef>(list);
  BFTypeRef choice = BFArrayGetValueAtIndex(offers, 0);
  // The decoder's order decides, not the host's. With offers A, B, C and a host asking for C or B,
  // the result is B; a host asking only for D gets A.
  for (BFIndex i = 0; i < BFArrayGetCount(offers); ++i) {
    BFTypeRef candidate = BFArrayGetValueAtIndex(offers, i);
    // The host may name one format or an array of them, so the test is either equality or
    // membership.
    const bool askedFor = BFGetTypeID(asked) == kBFArrayTypeID
                              ? BFArrayContainsValue(static_cast<BFArrayRef>(asked), candidate)
                              : BFEqual(asked, candidate);
    if (askedFor) {
      choice = candidate;
      break;
    }
  }
  // Works on a copy, because the session's stored attributes must keep the full list for a later
  // negotiation.
  BFMutableDictionaryRef settled = BFDictionaryCreateMutableCopy(kBFAllocatorDefault, 0, offered);
  if (settled && choice) BFDictionarySetValue(settled, kPWPixelBufferPixelFormatTypeKey, choice);
  return settled;
}
}  // namespace

// Returns the cached pool, building it first if needed. The reference stays with the session, so
// callers must retain the pool if they keep it past a change of attributes or row policy.
PWPixelBufferPoolRef CWDecoderSessionGetPixelBufferPool(CWDecoderSessionRef session) {
  return PlatformGuarded<PWPixelBufferPoolRef>(nullptr, [&]() -> PWPixelBufferPoolRef {
    CWDecoderSession* s = Decoding(session);
    if (!s || !s->attributes) return nullptr;
    if (!s->pool) {
      BFDictionaryRef settled = Negotiate(s->attributes, s->destination);
      // If creation fails, the pool stays null and the next call tries again.
      if (settled) PWPixelBufferPoolCreate(kBFAllocatorDefault, settled, s->policy, &s->pool);
      BFRelease(settled);
    }
    // Hands over a failure setting made before the pool existed, then resets it so that a pool
    // built later does not inherit it.
    if (s->pool && s->poolFailAfter >= 0) {
      PWPixelBufferPoolInjectFailure(s->pool, s->poolFailAfter);
      s->poolFailAfter = -1;
    }
    return s->pool;
  });
}

// The decoder calls this to deliver a result. Status and flags are stored unchanged, so failed
// frames are recorded as well, and a return of 0 means only that the record was kept.
OSStatus CWDecoderSessionEmitDecodedFrame(CWDecoderSessionRef session, CWDecoderFrameRef frame,
                                          OSStatus status, uint32_t infoFlags, PWImageBufferRef imageBuffer) {
  return PlatformGuarded<OSStatus>(kCWAllocationFailedErr, [&]() -> OSStatus {
    CWDecoderSession* s = Decoding(session);
    if (!s) return kCWParameterErr;
    s->frames.push_back(
        {frame, status, infoFlags, static_cast<PWPixelBufferRef>(const_cast<void*>(BFRetain(imageBuffer)))});
    return 0;
  });
}

// Follows the decoder version, copy first and release afterwards, but has no cached pool to drop.
OSStatus CWEncoderSessionSetPixelBufferAttributes(CWEncoderSessionRef session, BFDictionaryRef attributes) {
  return PlatformGuarded<OSStatus>(kCWAllocationFailedErr, [&]() -> OSStatus {
    CWEncoderSession* s = Encoding(session);
    if (!s || BFGetTypeID(attributes) != kBFDictionaryTypeID) return kCWParameterErr;
    BFDictionaryRef copy = BFDictionaryCreateCopy(kBFAllocatorDefault, attributes);
    if (!copy) return kCWAllocationFailedErr;
    BFRelease(s->attributes);
    s->attributes = copy;
    return 0;
  });
}

OSStatus CWEncoderSessionCreateVideoFormatDescription(CWEncoderSessionRef session, FourCharCode codecType,
                                                      int32_t width, int32_t height,
                                                      BFDictionaryRef extensions,
                                                      QZVideoFormatDescriptionRef* descriptionOut) {
  return PlatformGuarded<OSStatus>(kCWAllocationFailedErr, [&]() -> OSStatus {
    CWEncoderSession* s = Encoding(session);
    if (!s || !descriptionOut) return kCWParameterErr;
    // The injected failure is used up before returning, so a retry goes through to the real
    // creation. The output is cleared so that the caller does not pick up an old description.
    if (s->failNextDescription) {
      s->failNextDescription = false;
      *descriptionOut = nullptr;
      return kQZFormatDescriptionAllocationFailedErr;
    }
    return QZVideoFormatDescriptionCreate(kBFAllocatorDefault, codecType, width, height, extensions,
                                          descriptionOut);
  });
}

// Appends in the order of the encoder's calls, which need not be the order in which frames were
// submitted.
OSStatus CWEncoderSessionEmitEncodedFrame(CWEncoderSessionRef session, CWEncoderFrameRef frame,
                                          OSStatus status, uint32_t infoFlags,
                                          QZSampleBufferRef sampleBuffer) {
  return PlatformGuarded<OSStatus>(kCWAllocationFailedErr, [&]() -> OSStatus {
    CWEncoderSession* s = Encoding(session);
    if (!s) return kCWParameterErr;
    // The retained sample stays valid after the encoder drops its own reference; clearFrames() or
    // the session's destructor releases it.
    s->frames.push_back({frame, status, infoFlags,
                         static_cast<QZSampleBufferRef>(const_cast<void*>(BFRetain(sampleBuffer)))});
    return 0;
  });
}

// --- Hosts --------------------------------------------------------------------

CWPluginHost::~CWPluginHost() { dispose(); }

// Shuts the plug-in down in a fixed order: invalidate, finalize, then release of the object.
// Clearing object_ makes a second call do nothing, which matters because the derived destructors
// call this before the base destructor does. The status from invalidate is ignored, so finalize
// runs even after a failure.
void CWPluginHost::dispose() {
  if (!object_) return;
  invalidate();
  finalize();
  BFRelease(object_);
  object_ = nullptr;
}

// Null when the object has no vtable; the callers below test for that as well as for the entry
// they need.
const QZBaseObjectClass* CWPluginHost::baseClass() const {
  const QZBaseObjectVTable* vtable = QZBaseObjectGetVTable(object_);
  return vtable ? vtable->baseClass : nullptr;
}

// The handle is a counter value dressed as a pointer, so it must never be dereferenced. It serves
// to match an emitted frame with the call that submitted it.
CWFrame* CWPluginHost::nextFrame() { return reinterpret_cast<CWFrame*>(++frameCounter_); }

// The plug-in's entry takes the allocator before the output, the reverse of the order here. When
// the entry is missing, valueOut is left untouched.
OSStatus CWPluginHost::copyProperty(BFStringRef key, BFTypeRef* valueOut, BFAllocatorRef allocator) {
  const QZBaseObjectClass* c = baseClass();
  if (!c || !c->copyProperty) return kCWPropertyNotSupportedErr;
  return c->copyProperty(object_, key, allocator, valueOut);
}

OSStatus CWPluginHost::setProperty(BFStringRef key, BFTypeRef value) {
  const QZBaseObjectClass* c = baseClass();
  if (!c || !c->setProperty) return kCWPropertyNotSupportedErr;
  return c->setProperty(object_, key, value);
}

// A plug-in without this entry has nothing to invalidate, so its absence counts as success, unlike
// a missing property entry.
OSStatus CWPluginHost::invalidate() {
  const QZBaseObjectClass* c = baseClass();
  return c && c->invalidate ? c->invalidate(object_) : 0;
}

void CWPluginHost::finalize() {
  const QZBaseObjectClass* c = baseClass();
  if (c && c->finalize) c->finalize(object_);
}

// Null when the plug-in offers no description.
BFStringRef CWPluginHost::copyDebugDescription() {
  const QZBaseObjectClass* c = baseClass();
  return c && c->copyDebugDescription ? c->copyDebugDescription(object_) : nullptr;
}

// The session starts with one reference, held by the host and given back in its destructor.
CWDecoderHost::CWDecoderHost() : session_(new CWDecoderSession) {}

CWDecoderHost::~CWDecoderHost() {
  // The plug-in goes first because it was handed the session and may still use it while being
  // invalidated or finalized. Leaving this to the base destructor would run it after the session
  // was released.
  dispose();
  BFRelease(session_);
}

OSStatus CWDecoderHost::create(CWVideoDecoderFactory factory, FourCharCode codecType,
                               BFAllocatorRef allocator) {
  CWVideoDecoderRef decoder = nullptr;
  // decoder starts as null, so if the factory fails without setting it, object_ is null and
  // dispose() has nothing to do. The status is returned unchanged.
  const OSStatus status = factory(codecType, allocator, &decoder);
  object_ = CWVideoDecoderGetQZBaseObject(decoder);
  return status;
}

// The vtable stores the derived table untyped. The cast relies on object_ having come from a
// decoder factory.
const CWVideoDecoderClass* CWDecoderHost::decoderClass() const {
  const QZBaseObjectVTable* vtable = QZBaseObjectGetVTable(object_);
  return vtable ? static_cast<const CWVideoDecoderClass*>(vtable->derivedClass) : nullptr;
}

void CWDecoderHost::setDestinationAttributes(BFDictionaryRef attributes) {
  // Retaining first keeps the dictionary alive when the one already stored is passed again.
  BFRetain(attributes);
  BFRelease(Decoding(session_)->destination);
  Decoding(session_)->destination = attributes;
}

void CWDecoderHost::setRowPolicy(PWRowPolicy policy) {
  Decoding(session_)->policy = policy;
  // The policy is fixed when a pool is created, so the existing pool is dropped and the next
  // request builds one with the new policy.
  BFRelease(Decoding(session_)->pool);
  Decoding(session_)->pool = nullptr;
}

// Applies at once to an existing pool. Otherwise the number is kept in the session: a 2 set before
// the first pool request is passed on when CWDecoderSessionGetPixelBufferPool builds the pool.
void CWDecoderHost::injectPoolFailure(int32_t successes) {
  CWDecoderSession* s = Decoding(session_);
  if (s->pool) {
    PWPixelBufferPoolInjectFailure(s->pool, successes);
  } else {
    s->poolFailAfter = successes;
  }
}

// Borrowed from the session, and null until the decoder has set its attributes.
BFDictionaryRef CWDecoderHost::pixelBufferAttributes() const { return Decoding(session_)->attributes; }

OSStatus CWDecoderHost::startSession(QZVideoFormatDescriptionRef description) {
  return startSessionRaw(decoder(), session_, description);
}

// The class table comes from this host's own object, while the decoder and session arguments are
// passed on as given. A caller can thus try null or mismatched handles. The startSession entry is
// called without a null test, so the table must supply it.
OSStatus CWDecoderHost::startSessionRaw(CWVideoDecoderRef decoder, CWDecoderSessionRef session,
                                        QZVideoFormatDescriptionRef description) {
  const CWVideoDecoderClass* c = decoderClass();
  return c ? c->startSession(decoder, session, description) : kCWCouldNotFindVideoDecoderErr;
}

OSStatus CWDecoderHost::decodeFrame(QZSampleBufferRef sample, uint32_t, uint32_t* infoFlags) {
  uint32_t flags = 0;
  // The plug-in gets a valid place for its flags even when the caller passes null. The returned
  // status is that of the call; the outcome reported for the frame itself is found in frames().
  const OSStatus status = decodeFrameRaw(decoder(), nextFrame(), sample, infoFlags ? infoFlags : &flags);
  return status;
}

// Takes the frame handle from the caller and leaves the host's counter alone. infoFlags goes
// through unchanged, so a null here reaches the plug-in.
OSStatus CWDecoderHost::decodeFrameRaw(CWVideoDecoderRef decoder, CWDecoderFrameRef frame,
                                       QZSampleBufferRef sample, uint32_t* infoFlags) {
  const CWVideoDecoderClass* c = decoderClass();
  return c ? c->decodeFrame(decoder, frame, sample, 0, infoFlags) : kCWCouldNotFindVideoDecoderErr;
}

OSStatus CWDecoderHost::copySupportedPropertyDictionary(BFDictionaryRef* dictionaryOut) {
  return copySupportedPropertyDictionaryRaw(decoder(), dictionaryOut);
}

OSStatus CWDecoderHost::copySupportedPropertyDictionaryRaw(CWVideoDecoderRef decoder, BFDictionaryRef* out) {
  const CWVideoDecoderClass* c = decoderClass();
  return c ? c->copySupportedPropertyDictionary(decoder, out) : kCWCouldNotFindVideoDecoderErr;
}

// False covers both a refusal by the decoder and a missing class table.
bool CWDecoderHost::canAcceptFormatDescription(QZFormatDescriptionRef description) {
  const CWVideoDecoderClass* c = decoderClass();
  return c && c->canAcceptFormatDescription(decoder(), description);
}

// Refers to the session's live vector: a further emitted frame may move its elements, and
// clearFrames() empties it.
const std::vector<CWDecodedFrame>& CWDecoderHost::frames() const { return Decoding(session_)->frames; }

void CWDecoderHost::clearFrames() {
  // Gives back the references taken on emission. Emptying the vector afterwards keeps the
  // session's destructor from releasing them a second time.
  for (CWDecodedFrame& f : Decoding(session_)->frames) BFRelease(f.buffer);
  Decoding(session_)->frames.clear();
}

CWEncoderHost::CWEncoderHost() : session_(new CWEncoderSession) {}

CWEncoderHost::~CWEncoderHost() {
  // Same order as for the decoder: the plug-in is shut down while its session still exists.
  dispose();
  BFRelease(session_);
}

OSStatus CWEncoderHost::create(CWVideoEncoderFactory factory, FourCharCode codecType,
                               BFAllocatorRef allocator) {
  CWVideoEncoderRef encoder = nullptr;
  // As with decoders, a factory that fails without setting encoder leaves the host with no object.
  const OSStatus status = factory(codecType, allocator, &encoder);
  object_ = CWVideoEncoderGetQZBaseObject(encoder);
  return status;
}

const CWVideoEncoderClass* CWEncoderHost::encoderClass() const {
  const QZBaseObjectVTable* vtable = QZBaseObjectGetVTable(object_);
  return vtable ? static_cast<const CWVideoEncoderClass*>(vtable->derivedClass) : nullptr;
}

OSStatus CWEncoderHost::startSession(int32_t width, int32_t height, BFAllocatorRef blockAllocator) {
  return startSessionRaw(encoder(), session_, QZVideoDimensions{width, height}, blockAllocator);
}

// Only the class table is taken from the host; the encoder, session and dimensions reach the
// plug-in unchecked, so unusual sizes and null handles can be tried.
OSStatus CWEncoderHost::startSessionRaw(CWVideoEncoderRef encoder, CWEncoderSessionRef session,
                                        QZVideoDimensions dimensions, BFAllocatorRef blockAllocator) {
  const CWVideoEncoderClass* c = encoderClass();
  return c ? c->startSession(encoder, session, dimensions, blockAllocator) : kCWCouldNotFindVideoEncoderErr;
}

OSStatus CWEncoderHost::encodeFrame(PWImageBufferRef image, QZTime presentationTime, QZTime duration,
                                    BFDictionaryRef frameProperties, uint32_t* infoFlags) {
  const CWVideoEncoderClass* c = encoderClass();
  uint32_t flags = 0;
  // nextFrame() is evaluated only when a class table exists, so a host without an encoder does not
  // use up a handle. As in decoding, a local variable receives the flags if the caller wants none.
  return c ? c->encodeFrame(encoder(), nextFrame(), image, presentationTime, duration, frameProperties,
                            infoFlags ? infoFlags : &flags)
           : kCWCouldNotFindVideoEncoderErr;
}

OSStatus CWEncoderHost::encodeFrameRaw(CWVideoEncoderRef encoder, CWEncoderFrameRef frame,
                                       PWImageBufferRef image) {
  const CWVideoEncoderClass* c = encoderClass();
  uint32_t flags = 0;
  // Both times are passed as invalid and there are no frame properties, which leaves the handles
  // and the image as the inputs under the caller's control.
  return c ? c->encodeFrame(encoder, frame, image, kQZTimeInvalid, kQZTimeInvalid, nullptr, &flags)
           : kCWCouldNotFindVideoEncoderErr;
}

// Passes the time limit on unchanged. Frames the encoder finishes during the call arrive through
// CWEncoderSessionEmitEncodedFrame, so frames() should be read afterwards.
OSStatus CWEncoderHost::completeFrames(QZTime until) {
  const CWVideoEncoderClass* c = encoderClass();
  return c ? c->completeFrames(encoder(), until) : kCWCouldNotFindVideoEncoderErr;
}

OSStatus CWEncoderHost::copySupportedPropertyDictionary(BFDictionaryRef* dictionaryOut) {
  const CWVideoEncoderClass* c = encoderClass();
  return c ? c->copySupportedPropertyDictionary(encoder(), dictionaryOut) : kCWCouldNotFindVideoEncoderErr;
}

// Borrowed from the session; null until the encoder has set its attributes.
BFDictionaryRef CWEncoderHost::sourcePixelBufferAttributes() const { return Encoding(session_)->attributes; }
const std::vector<CWEncodedFrame>& CWEncoderHost::frames() const { return Encoding(session_)->frames; }

void CWEncoderHost::clearFrames() {
  // Each sample's reference is returned before the records vanish, as in the decoder host.
  for (CWEncodedFrame& f : Encoding(session_)->frames) BFRelease(f.sample);
  Encoding(session_)->frames.clear();
}

// Takes effect at the next valid CWEncoderSessionCreateVideoFormatDescription call. Setting it
// twice before that call still causes only one failure.
void CWEncoderHost::injectDescriptionFailure() { Encoding(session_)->failNextDescription = true; }
