/*
 * Looks up AVC-Intra file types by name in a fixed table and drives one AVC encoder handle for the
 * type found. A successful open leaves the handle and pixel flag in mStreamInput and the row's
 * size in mCodedFrameSize; encodeFrame relies on both and swaps in only the picture for each
 * frame. Since that state is shared between calls, one object codes one picture at a time.
 */
#include "export_transcoder/encode/KXFrameEncoder.h"

#include <iterator>

namespace {

// Class 100 adds 32 and Class 200 adds 64 to the Class 50 code of the same
// raster and rate; the rates with the denominator 1001 take the smaller size
// of their class and raster.
constexpr KXAvcIntraFormat kFormats[] = {
    {"MEFT_KX_AVC_I_50_720_2398p", 10, 116736},   {"MEFT_KX_AVC_I_50_720_25p", 13, 140800},
    {"MEFT_KX_AVC_I_50_720_2997p", 11, 116736},   {"MEFT_KX_AVC_I_50_720_50p", 9, 140800},
    {"MEFT_KX_AVC_I_50_720_5994p", 8, 116736},    {"MEFT_KX_AVC_I_50_1080_2398p", 5, 232960},
    {"MEFT_KX_AVC_I_50_1080_25p", 4, 281088},     {"MEFT_KX_AVC_I_50_1080_2997p", 3, 232960},
    {"MEFT_KX_AVC_I_50_1080_50i", 2, 281088},     {"MEFT_KX_AVC_I_50_1080_5994i", 1, 232960},
    {"MEFT_KX_AVC_I_100_720_2398p", 42, 236544},  {"MEFT_KX_AVC_I_100_720_25p", 45, 284672},
    {"MEFT_KX_AVC_I_100_720_2997p", 43, 236544},  {"MEFT_KX_AVC_I_100_720_50p", 41, 284672},
    {"MEFT_KX_AVC_I_100_720_5994p", 40, 236544},  {"MEFT_KX_AVC_I_100_1080_2398p", 37, 472576},
    {"MEFT_KX_AVC_I_100_1080_25p", 36, 568832},   {"MEFT_KX_AVC_I_100_1080_2997p", 35, 472576},
    {"MEFT_KX_AVC_I_100_1080_50i", 34, 568832},   {"MEFT_KX_AVC_I_100_1080_5994i", 33, 472576},
    {"MEFT_KX_AVC_I_200_720_2398p", 74, 476672},  {"MEFT_KX_AVC_I_200_720_25p", 77, 572416},
    {"MEFT_KX_AVC_I_200_720_2997p", 75, 476672},  {"MEFT_KX_AVC_I_200_720_50p", 73, 572416},
    {"MEFT_KX_AVC_I_200_720_5994p", 72, 476672},  {"MEFT_KX_AVC_I_200_1080_50i", 66, 1144320},
    {"MEFT_KX_AVC_I_200_1080_5994i", 65, 952832}, {"MEFT_KX_AVC_I_200_1080_2398p", 69, 952832},
    {"MEFT_KX_AVC_I_200_1080_25p", 68, 1144320},  {"MEFT_KX_AVC_I_200_1080_2997p", 67, 952832},
};
static_assert(std::size(kFormats) == 30);

}  // namespace

std::span<const KXAvcIntraFormat> KXAvcIntraFormats() { return kFormats; }

const KXAvcIntraFormat* KXAvcIntraFormatFor(std::string_view fileTypeName) {
  // The result points into the static table, so it stays valid and must not be freed.
  for (const KXAvcIntraFormat& format : kFormats)
    if (fileTypeName == format.name) return &format;
  return nullptr;
}

KXPictureSize KXAvcIntraPictureSize(const KXAvcIntraFormat& format) {
  // The size comes from the name alone: "MEFT_KX_AVC_I_50_1080_25p" contains "_1080_" and gives
  // 1920 x 1080, while a name without it falls through to 1280 x 720.
  return std::string_view(format.name).find("_1080_") != std::string_view::npos ? KXPictureSize{1920, 1080}
                                                                                : KXPictureSize{1280, 720};
}

KXAvcIntraFrameEncoder::~KXAvcIntraFrameEncoder() {
  if (mEncoder) avcuCloseEncoder(mEncoder);
}

int32_t KXAvcIntraFrameEncoder::open(std::string fileTypeName) {
  if (mEncoder) {  // a second open replaces the first encoder
    avcuCloseEncoder(mEncoder);
    mEncoder = nullptr;
  }
  // Cleared before the lookup, so a failed reopen keeps no closed handle, old size or old format
  // code.
  mStreamInput = {};
  mCodedFrameSize = 0;
  mFormatCode = 0;
  const KXAvcIntraFormat* format = KXAvcIntraFormatFor(fileTypeName);
  if (!format) {
    mOpenResult = kAvcuUnknownFormat;
    return 0;
  }
  mOpenParams.threadCount = 1;
  mOpenParams.formatCode = format->formatCode;
  mStreamInput.flags = kAvcuPixelV210;
  mOpenResult = avcuOpenEncoder(&mOpenParams, &mEncoder);
  if (mOpenResult != kAvcuOk || !mEncoder) {
    // Success without a handle still counts as a failure; otherwise openResult would say kAvcuOk
    // although open returned 0.
    if (mOpenResult == kAvcuOk) mOpenResult = kAvcuNoHandle;
    mEncoder = nullptr;
    return 0;
  }
  mFormatCode = format->formatCode;
  mCodedFrameSize = format->codedFrameSize;
  mStreamInput.handle = mEncoder;
  return 1;
}

int32_t KXAvcIntraFrameEncoder::encodeFrame(KXFrameEncodeRecord* record) {
  if (!record) return int32_t(kAvcuNullArgument);
  // Zeroed ahead of the checks, so an early return below never leaves the previous frame's count.
  record->codedBytes = 0;
  if (const uint32_t reset = avcuResetEncoder(mEncoder); reset != kAvcuOk) return int32_t(reset);
  // The capacity is not passed on to the encoder, so it is compared here first: a row of 568832
  // bytes rejects a buffer of 568831.
  if (record->outputCapacity < mCodedFrameSize) return kKXOutputTooSmall;
  mStreamInput.picture = record->sourcePicture;
  mStreamOutput = {};
  mStreamOutput.buffer = record->outputBuffer;
  const uint32_t result = avcuEncodeStream(&mStreamInput, &mStreamOutput);
  // Copied even when the encode failed, so callers must look at the result before using
  // codedBytes.
  record->codedBytes = mStreamOutput.bytesWritten;
  return int32_t(result);
}
