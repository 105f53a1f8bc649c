// The platform's base image decompressor: queue and band management on behalf
// of its target (the decompressor that opened it).
#include <algorithm>
#include <cstring>

#include "platform/halvern/Halvern.h"

namespace {

// Answers for a component that sits between a caller and a target codec and drives the target
// through its decompression calls. baseEntry receives each selector, creates the instance on open
// and frees it on close. The target has to be set first; preDecompress then initializes and
// preflights it and settles the buffer size, and bandDecompress uses that size to run begin, draw
// and end for one band. Both work on the instance's state, which HVBaseDecompressorStateOf hands
// out by pointer.
constexpr OSType kBaseManufacturer = SVFourCC("hvrn");
constexpr int32_t kBaseVersion = 0x10000;

struct BaseInstance {
  SVComponentInstance self = nullptr;
  HVBaseDecompressorState state;
};

BaseInstance* instanceOf(void* storage) { return static_cast<BaseInstance*>(storage); }

// The first matching entry wins if a selector was recorded twice; a selector without an entry gets
// the bad-selector error.
int32_t recordedAnswer(const HVBaseDecompressorState& state, int16_t selector) {
  for (const auto& [s, answer] : state.answers)
    if (s == selector) return answer;
  return kSVBadComponentSelector;
}

// Keep this list in step with the switch in baseEntry: the can-do answer is taken from here, not
// from that switch.
bool serves(int16_t selector) {
  switch (selector) {
    case kSVComponentOpenSelect:
    case kSVComponentCloseSelect:
    case kSVComponentCanDoSelect:
    case kSVComponentVersionSelect:
    case kSVComponentTargetSelect:
    case kHVImageCodecPreDecompressSelect:
    case kHVImageCodecBandDecompressSelect: return true;
    default: return false;
  }
}

int32_t preDecompress(BaseInstance* base, HVDecompressParams* params) {
  HVBaseDecompressorState& s = base->state;
  if (params == nullptr) return kSVParamErr;
  if (s.target == nullptr) return kHVCodecErr;
  if (!s.initialized) {
    // Cleared before each attempt, so a retry after a failed initialize does not start from values
    // the earlier one left.
    s.subCodecCapabilities = HVSubCodecCapabilities{};
    s.bandCalls.push_back(kHVImageCodecInitializeSelect);
    const int32_t status =
        SVCallComponentSelector(s.target, kHVImageCodecInitializeSelect, &s.subCodecCapabilities);
    if (status != kSVNoErr) return status;
    // Set only on success, so a target that failed is initialized again by the next call.
    s.initialized = true;
  }
  HVCodecCapabilities* callerCapabilities = params->capabilities;
  // The target works on the state's copy, so the flags can be read below even when the caller
  // passed no capabilities. The caller's pointer is put back before the status is checked, which
  // restores it on failure too.
  s.capabilities = callerCapabilities ? *callerCapabilities : HVCodecCapabilities{};
  params->capabilities = &s.capabilities;
  s.bandCalls.push_back(kHVImageCodecPreflightSelect);
  const int32_t status = SVCallComponentSelector(s.target, kHVImageCodecPreflightSelect, params);
  params->capabilities = callerCapabilities;
  if (callerCapabilities) *callerCapabilities = s.capabilities;
  if (status != kSVNoErr) return status;
  const int32_t width = params->destinationRect.right - params->destinationRect.left;
  const int32_t height = params->destinationRect.bottom - params->destinationRect.top;
  // Every bit of the mask has to be set; with only some of them the destination size is used.
  if ((s.capabilities.flags & kHVCodecRequestsBufferSizeFlags) == kHVCodecRequestsBufferSizeFlags) {
    s.bufferWidth = params->requestedBufferWidth;
    s.bufferHeight = params->requestedBufferHeight;
  } else {
    s.bufferWidth = width;
    s.bufferHeight = height;
  }
  return kSVNoErr;
}

int32_t bandDecompress(BaseInstance* base, HVDecompressParams* params) {
  HVBaseDecompressorState& s = base->state;
  if (params == nullptr || params->destinationPixMap == nullptr) return kSVParamErr;
  if (s.target == nullptr || !s.initialized) return kHVCodecErr;
  HVPixMap* dst = params->destinationPixMap;
  const HVRect& r = params->destinationRect;
  const int32_t width = r.right - r.left;
  const int32_t height = r.bottom - r.top;

  HVDecompressParams band = *params;
  HVDecompressRecord record;
  const OSType format = dst->pixelFormat;
  // With a 1920 by 1080 rectangle and a requested buffer of 1920 by 1088 the heights differ, so
  // this branch is taken.
  if (s.bufferWidth != width || s.bufferHeight != height) {
    // The codec asked for a buffer of another size: it draws into one of ours.
    const int64_t rowBytes = (HVRowBytesFor(format, s.bufferWidth) + 15) / 16 * 16;
    // Row lengths are rounded up to a multiple of 16: 100 bytes become 112, while 112 stay 112.
    if (rowBytes <= 0 || s.bufferHeight <= 0) return kHVCodecErr;
    s.ownBuffer.assign(size_t(rowBytes) * size_t(s.bufferHeight), 0);
    record.baseAddr = s.ownBuffer.data();
    record.rowBytes = int32_t(rowBytes);
    band.destinationRect = HVRect{0, 0, int16_t(s.bufferHeight), int16_t(s.bufferWidth)};
  } else {
    // Draw straight into the destination at the rectangle's position.
    if (dst->baseAddr == nullptr) return kSVParamErr;
    // Positions count from the corner of the pixel map's bounds: a rectangle at 110 in bounds that
    // begin at 100 gives 10.
    const int32_t left = r.left - dst->bounds.left;
    const int32_t top = r.top - dst->bounds.top;
    if (left < 0 || top < 0) return kSVParamErr;
    int64_t offset = int64_t(top) * dst->rowBytes;
    if (format == kHVPixelV210) {
      // v210 packs six pixels into 16 bytes, so a band can start only at a group boundary: left 12
      // is group 2, at byte 32, while left 8 is refused.
      if (left % 6 != 0) return kSVParamErr;
      offset += int64_t(left / 6) * 16;
    } else {
      offset += int64_t(left) * HVBytesPerPixel(format);
    }
    record.baseAddr = static_cast<uint8_t*>(dst->baseAddr) + offset;
    record.rowBytes = dst->rowBytes;
    record.destinationPixelBuffer = params->destinationPixelBuffer;
  }
  record.codecData = params->data;
  record.dataProcRecord = params->dataProcRecord;
  // The codec named this size during initialize. The zeroed block lives until this function
  // returns, which covers the begin, draw and end calls; a size of zero or less gives a null
  // pointer.
  std::vector<uint8_t> user(size_t(std::max(s.subCodecCapabilities.decompressRecordSize, 0)), 0);
  record.userDecompressRecord = user.empty() ? nullptr : user.data();

  s.bandCalls.push_back(kHVImageCodecBeginBandSelect);
  int32_t status =
      SVCallComponentSelector(s.target, kHVImageCodecBeginBandSelect, &band, &record, int32_t(0));
  if (status != kSVNoErr) return status;
  s.bandCalls.push_back(kHVImageCodecDrawBandSelect);
  status = SVCallComponentSelector(s.target, kHVImageCodecDrawBandSelect, &record);
  s.bandCalls.push_back(kHVImageCodecEndBandSelect);
  // End runs even after a failed draw and is told the draw's status. Its own result is only
  // stored; the caller gets the draw's. A failed begin has returned earlier, with neither draw nor
  // end.
  s.lastEndBandResult =
      SVCallComponentSelector(s.target, kHVImageCodecEndBandSelect, &record, int16_t(status), int32_t(0));
  return status;
}

int32_t baseEntry(SVParamBlock* params, void* storage) {
  const int16_t selector = params->what;
  // Open comes before the null check because the instance, and with it the storage, is only
  // created here. It is therefore absent from receivedSelectors.
  if (selector == kSVComponentOpenSelect) {
    auto* self = SVFromSlot<SVComponentInstance>(params->params[0]);
    auto* base = new BaseInstance;
    base->self = self;
    SVSetComponentInstanceStorage(self, base);
    return kSVNoErr;
  }
  BaseInstance* base = instanceOf(storage);
  if (base == nullptr) return kSVParamErr;
  base->state.receivedSelectors.push_back(selector);
  switch (selector) {
    // This frees the state as well, so pointers obtained from HVBaseDecompressorStateOf end here.
    case kSVComponentCloseSelect: delete base; return kSVNoErr;
    case kSVComponentCanDoSelect: {
      const auto asked = SVFromSlot<int16_t>(params->params[0]);
      if (serves(asked)) return 1;
      for (const auto& [s, answer] : base->state.answers)
        if (s == asked) return 1;
      return 0;
    }
    case kSVComponentVersionSelect: return kBaseVersion;
    case kSVComponentTargetSelect:
      base->state.target = SVFromSlot<SVComponentInstance>(params->params[0]);
      return kSVNoErr;
    case kHVImageCodecPreDecompressSelect:
      return preDecompress(base, SVFromSlot<HVDecompressParams*>(params->params[0]));
    case kHVImageCodecBandDecompressSelect:
      return bandDecompress(base, SVFromSlot<HVDecompressParams*>(params->params[0]));
    default: return recordedAnswer(base->state, selector);
  }
}

}  // namespace

SVComponent HVRegisterBaseImageDecompressor() {
  SVComponentDescription looking;
  looking.componentType = kHVDecompressorComponentType;
  looking.componentSubType = kHVBaseCodecSubType;
  looking.componentManufacturer = kBaseManufacturer;
  // Repeated calls return the component already registered instead of adding a second one.
  if (SVComponent existing = SVFindNextComponent(nullptr, &looking)) return existing;
  return SVRegisterComponent(looking, baseEntry, nullptr, "base image decompressor");
}

HVBaseDecompressorState* HVBaseDecompressorStateOf(SVComponentInstance base) {
  SVComponent component = SVGetInstanceComponent(base);
  SVComponentDescription description;
  if (component == nullptr || SVGetComponentDescription(component, &description) != kSVNoErr) return nullptr;
  // The storage is cast to BaseInstance below, which holds only for instances of this very
  // component, so type, subtype and manufacturer are all compared first.
  if (description.componentType != kHVDecompressorComponentType ||
      description.componentSubType != kHVBaseCodecSubType ||
      description.componentManufacturer != kBaseManufacturer)
    return nullptr;
  auto* instance = static_cast<BaseInstance*>(SVGetComponentInstanceStorage(base));
  return instance ? &instance->state : nullptr;
}
