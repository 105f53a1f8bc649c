// The decoder plug-in template: decoder state and the decompression property
// rules shared by every decoder plug-in.
#pragma once

#include "video_plugin_base/VideoCodecBase.h"

// A quality-of-service tier: a dictionary whose reduced-resolution key holds
// {width, height}; null when it cannot be made.
inline BFDictionaryRef VideoDecoderTierCreate(int32_t width, int32_t height) {
  // Both dictionaries are requested before either is checked, and they are filled only when both
  // exist.
  BFMutableDictionaryRef size = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  BFMutableDictionaryRef tier = BFDictionaryCreateMutable(kBFAllocatorDefault, 0);
  if (size && tier) {
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Width, width);
    BFDictionarySetSInt32(size, kCWDecompressionResolutionKey_Height, height);
    BFDictionarySetValue(tier, kCWDecompressionPropertyKey_ReducedResolutionDecode, size);
  }
  // Drops the local reference; from here on the tier's own hold on the size dictionary keeps it
  // alive.
  BFRelease(size);
  // The pointer is only compared with null here, never followed, so testing it after the release
  // is valid. A tier without its size is released too; if only the tier failed, the return below
  // already yields null.
  if (!size) {
    BFRelease(tier);
    return nullptr;
  }
  return tier;
}

// Answers the decompression properties from its fields and leaves session start, decoding, the
// choice of output size and the pixel-format lists to the derived class. A new size request flows
// from setProperty through chooseReducedResolution to setDestinationPixelBufferAttributes.
template <class T>
class VideoDecoderBase : public VideoCodecBase<T> {
 public:
  explicit VideoDecoderBase(FourCharCode type) : VideoCodecBase<T>(type) {
    const BFStringRef keys[] = {
        kCWDecompressionPropertyKey_ReducedResolutionDecode,
        kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers,
        kCWDecompressionPropertyKey_ContentHasInterframeDependencies,
        kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality,
        kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance,
        kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport,
    };
    // The count must match the array above. The `this->` is needed because the base class depends
    // on T, so a bare name would not be looked up there.
    this->addSupportedProperties(keys, 6);
  }
  // The tiers are released here and not in finalize, so whoever assigns qualityOfServiceTiers must
  // give up a reference to it.
  ~VideoDecoderBase() override { BFRelease(qualityOfServiceTiers); }

  // The session is borrowed: it is forgotten, not released.
  void finalize() override {
    VideoCodecBase<T>::finalize();
    session = nullptr;
  }

  OSStatus copyProperty(BFStringRef key, BFAllocatorRef allocator, BFTypeRef* valueOut) override {
    if (!key || !valueOut) return kCWParameterErr;
    if (BFEqual(key, kCWDecompressionPropertyKey_ReducedResolutionDecode)) {
      BFMutableDictionaryRef d = BFDictionaryCreateMutable(allocator, 0);
      if (!d) return kCWVideoDecoderMalfunctionErr;
      // Reports the current output size, which is 0 by 0 until a request or the derived class
      // changes it.
      BFDictionarySetSInt32(d, kCWDecompressionResolutionKey_Width, outputWidth);
      BFDictionarySetSInt32(d, kCWDecompressionResolutionKey_Height, outputHeight);
      *valueOut = d;
      return 0;
    }
    // While no tiers have been set, the answer is the malfunction code, not an empty array.
    if (BFEqual(key, kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers)) {
      *valueOut = qualityOfServiceTiers ? BFArrayCreateCopy(allocator, qualityOfServiceTiers) : nullptr;
      return *valueOut ? 0 : kCWVideoDecoderMalfunctionErr;
    }
    if (IsPixelFormatKey(key)) {
      *valueOut = copyPixelFormatProperty(allocator, key);
      return *valueOut ? 0 : kCWVideoDecoderMalfunctionErr;
    }
    // The answer is fixed, so a decoder whose frames depend on each other would have to override
    // copyProperty.
    if (BFEqual(key, kCWDecompressionPropertyKey_ContentHasInterframeDependencies)) {
      *valueOut = kBFBooleanFalse;
      return 0;
    }
    return kCWPropertyNotSupportedErr;
  }

  OSStatus setProperty(BFStringRef key, BFTypeRef value) override {
    if (!key || !value) return kCWParameterErr;
    if (BFEqual(key, kCWDecompressionPropertyKey_ReducedResolutionDecode)) {
      auto request = static_cast<BFDictionaryRef>(value);
      int32_t v;
      // An entry that cannot be read keeps its old value: with 1920 by 1080 stored, a request
      // holding only width 960 gives 960 by 1080 at this point.
      if (BFDictionaryGetSInt32(request, kCWDecompressionResolutionKey_Width, &v)) outputWidth = v;
      if (BFDictionaryGetSInt32(request, kCWDecompressionResolutionKey_Height, &v)) outputHeight = v;
      // The size is chosen before the buffer attributes are set, so that they can follow it; the
      // pixel format stays the same.
      chooseReducedResolution();
      return setDestinationPixelBufferAttributes(poolPixelFormat);
    }
    // These keys can be read through copyProperty, so they get the read-only code, not the one for
    // unknown keys.
    if (BFEqual(key, kCWDecompressionPropertyKey_SuggestedQualityOfServiceTiers) || IsPixelFormatKey(key) ||
        BFEqual(key, kCWDecompressionPropertyKey_ContentHasInterframeDependencies))
      return kCWPropertyReadOnlyErr;
    return kCWPropertyNotSupportedErr;
  }

  virtual OSStatus startSession(CWDecoderSessionRef session, QZVideoFormatDescriptionRef description) = 0;
  virtual OSStatus decodeFrame(CWDecoderFrameRef frame, QZSampleBufferRef sampleBuffer, uint32_t decodeFlags,
                               uint32_t* infoFlags) = 0;
  virtual bool canAcceptFormatDescription(QZFormatDescriptionRef description) { return true; }
  virtual void chooseReducedResolution() = 0;
  virtual OSStatus setDestinationPixelBufferAttributes(uint32_t pixelFormat) = 0;
  // Borrowed arrays; callers copy them.
  virtual BFArrayRef copyPixelFormatsByQuality() = 0;
  virtual BFArrayRef copyPixelFormatsByPerformance() = 0;
  virtual BFArrayRef copyPixelFormatsWithReducedResolution() = 0;
  // A new copy of the list the key names, or null.
  virtual BFArrayRef copyPixelFormatProperty(BFAllocatorRef allocator, BFStringRef key) {
    BFArrayRef list = nullptr;
    if (BFEqual(key, kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality)) {
      list = copyPixelFormatsByQuality();
    } else if (BFEqual(key, kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance)) {
      list = copyPixelFormatsByPerformance();
    } else if (BFEqual(key, kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport)) {
      list = copyPixelFormatsWithReducedResolution();
    }
    // The copy belongs to the caller while the list stays with its owner. A null list ends as the
    // malfunction code in copyProperty.
    return list ? BFArrayCreateCopy(allocator, list) : nullptr;
  }

  CWDecoderSessionRef session = nullptr;
  BFArrayRef qualityOfServiceTiers = nullptr;
  // Passed back to setDestinationPixelBufferAttributes whenever the requested size changes.
  uint32_t poolPixelFormat = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;

 private:
  // Must name the same keys as copyPixelFormatProperty; a key added only here would be recognised
  // and then fail with a null list.
  static bool IsPixelFormatKey(BFStringRef key) {
    return BFEqual(key, kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByQuality) ||
           BFEqual(key, kCWDecompressionPropertyKey_SupportedPixelFormatsOrderedByPerformance) ||
           BFEqual(key, kCWDecompressionPropertyKey_PixelFormatsWithReducedResolutionSupport);
  }
};
