// The encoder plug-in template: encoder state and the compression property
// rules shared by every encoder plug-in.
#pragma once

#include "video_plugin_base/VideoCodecBase.h"

// Keeps the state of an encoder plug-in between calls and answers the compression properties from
// it. setProperty checks and stores counts, the pixel aspect ratio and four string properties, and
// copyProperty reads the same fields back. The strings share one path through stringSlot, which
// turns a key into the field that owns the value. A derived class must supply startSession and
// encodeFrame. Teardown has two steps: finalize drops the session and block allocator, then the
// destructor releases what is left.
template <class T>
class VideoEncoderBase : public VideoCodecBase<T> {
 public:
  explicit VideoEncoderBase(FourCharCode type)
      : VideoCodecBase<T>(type), formatExtensions(BFDictionaryCreateMutable(kBFAllocatorDefault, 0)) {
    // Set at construction, so the vendor entry is present before any session starts.
    BFDictionarySetValue(formatExtensions, kQZFormatDescriptionExtension_Vendor,
                         kQZFormatDescriptionVendor_Varnel);
  }
  ~VideoEncoderBase() override {
    // The casts give the list one element type, which a braced list in a range-for needs.
    for (BFTypeRef o : {BFTypeRef(fieldDetail), BFTypeRef(colorPrimaries), BFTypeRef(transferFunction),
                        BFTypeRef(yCbCrMatrix), BFTypeRef(blockAllocator), BFTypeRef(formatExtensions)})
      BFRelease(o);
  }

  void finalize() override {
    VideoCodecBase<T>::finalize();
    session = nullptr;
    // Cleared after the release so that the destructor does not release the allocator a second
    // time.
    BFRelease(blockAllocator);
    blockAllocator = nullptr;
  }

  OSStatus copyProperty(BFStringRef key, BFAllocatorRef allocator, BFTypeRef* valueOut) override {
    if (!key || !valueOut) return kCWParameterErr;
    if (BFEqual(key, kCWCompressionPropertyKey_SourceFrameCount) ||
        BFEqual(key, kCWCompressionPropertyKey_FieldCount)) {
      const int32_t v = BFEqual(key, kCWCompressionPropertyKey_FieldCount) ? fieldCount : sourceFrameCount;
      *valueOut = BFNumberCreateSInt32(allocator, v);
      return *valueOut ? 0 : kCWAllocationFailedErr;
    }
    // An unset ratio is not an error: the call returns 0 with a null value, so callers must check
    // the value as well as the status.
    if (BFEqual(key, kCWCompressionPropertyKey_PixelAspectRatio)) {
      *valueOut = nullptr;
      if (pixelAspectHorizontal >= 1 && pixelAspectVertical >= 1) {
        BFMutableDictionaryRef d = BFDictionaryCreateMutable(allocator, 0);
        BFDictionarySetSInt32(d, kPWImageBufferPixelAspectRatioHorizontalSpacingKey, pixelAspectHorizontal);
        BFDictionarySetSInt32(d, kPWImageBufferPixelAspectRatioVerticalSpacingKey, pixelAspectVertical);
        *valueOut = d;
      }
      return 0;
    }
    if (BFStringRef* slot = stringSlot(key)) {
      *valueOut = BFRetain(*slot);
      return 0;
    }
    return kCWPropertyNotSupportedErr;
  }

  OSStatus setProperty(BFStringRef key, BFTypeRef value) override {
    if (!key || !value) return kCWParameterErr;
    if (BFEqual(key, kCWCompressionPropertyKey_SourceFrameCount) ||
        BFEqual(key, kCWCompressionPropertyKey_FieldCount)) {
      int32_t v;
      // The type is tested before the cast, and a value that does not convert leaves the stored
      // count unchanged.
      if (BFGetTypeID(value) != kBFNumberTypeID ||
          !BFNumberGetValue(static_cast<BFNumberRef>(value), kBFNumberSInt32Type, &v))
        return kCWParameterErr;
      (BFEqual(key, kCWCompressionPropertyKey_FieldCount) ? fieldCount : sourceFrameCount) = v;
      return 0;
    }
    if (BFEqual(key, kCWCompressionPropertyKey_PixelAspectRatio)) {
      auto spacing = static_cast<BFDictionaryRef>(value);
      int32_t v;
      if (BFDictionaryGetSInt32(spacing, kPWImageBufferPixelAspectRatioHorizontalSpacingKey, &v))
        pixelAspectHorizontal = v;
      if (BFDictionaryGetSInt32(spacing, kPWImageBufferPixelAspectRatioVerticalSpacingKey, &v))
        pixelAspectVertical = v;
      // A ratio is kept whole or not at all. After 10 by 11, a request with horizontal 0 leaves 0
      // by 0 and returns the parameter error, and later reads give null.
      if (pixelAspectHorizontal > 0 && pixelAspectVertical > 0) return 0;
      pixelAspectHorizontal = pixelAspectVertical = 0;
      return kCWParameterErr;
    }
    if (BFStringRef* slot = stringSlot(key)) {
      // Retaining first matters when the new value is the object already in the slot: releasing
      // first could destroy it.
      BFRetain(value);
      BFRelease(*slot);
      *slot = static_cast<BFStringRef>(value);
      return 0;
    }
    return kCWPropertyNotSupportedErr;
  }

  // The blockAllocator parameter hides the field of that name. An override that stores it must
  // retain it, because finalize releases the field.
  virtual OSStatus startSession(CWEncoderSessionRef session, QZVideoDimensions dimensions,
                                BFAllocatorRef blockAllocator) = 0;
  virtual OSStatus encodeFrame(CWEncoderFrameRef frame, PWImageBufferRef imageBuffer, QZTime presentationTime,
                               QZTime duration, BFDictionaryRef frameProperties, uint32_t* infoFlags) = 0;
  // The default suits encoders that hold no frames back; one that queues frames must override it.
  virtual OSStatus completeFrames(QZTime untilPresentationTime) { return 0; }

  CWEncoderSessionRef session = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t sourceFrameCount = 0;
  int32_t pixelAspectHorizontal = 0;
  int32_t pixelAspectVertical = 0;
  int32_t fieldCount = 0;
  BFStringRef fieldDetail = nullptr;
  BFStringRef colorPrimaries = nullptr;
  BFStringRef transferFunction = nullptr;
  BFStringRef yCbCrMatrix = nullptr;
  BFAllocatorRef blockAllocator = nullptr;
  BFMutableDictionaryRef formatExtensions;

 private:
  // Returns the field's address so that reading and replacing share one key table; null means the
  // key is not a string property.
  BFStringRef* stringSlot(BFStringRef key) {
    if (BFEqual(key, kCWCompressionPropertyKey_FieldDetail)) return &fieldDetail;
    if (BFEqual(key, kCWCompressionPropertyKey_ColorPrimaries)) return &colorPrimaries;
    if (BFEqual(key, kCWCompressionPropertyKey_TransferFunction)) return &transferFunction;
    if (BFEqual(key, kCWCompressionPropertyKey_YCbCrMatrix)) return &yCbCrMatrix;
    return nullptr;
  }
};
