/*
 * Turns one source image into a complete frame in the caller's buffer, and answers how large such
 * frames may get. encodeFrame checks its arguments before it touches the output, derives the
 * header values and a byte budget, then has a CorFrameEncoder code one picture, or two fields,
 * behind space kept free for the prefix and header. Those are filled in last, because the size
 * word counts the padding too. The kernel table, the worker pool and the frame encoder are kept
 * between calls, and each call overwrites the object's fields, so one object takes one call at a
 * time.
 */
#include "corlen/encoder/CorEncoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "corlen/common/CorAlpha.h"
#include "corlen/common/CorFrameFormat.h"
#include "corlen/common/CorPixelFormat.h"
#include "corlen/common/CorRoundingGuard.h"
#include "corlen/common/CorWorkerPool.h"
#include "corlen/encoder/internal/CorAlphaEncoder.h"
#include "corlen/encoder/internal/CorFrameEncoder.h"

// clang-format off
const CorQuantMatrixPair CorQuantMatrices[5] = {
  {{2,2,2,2,2,2,2,2, 2,2,2,2,2,2,2,2, 2,2,2,2,2,2,2,2, 2,2,2,2,2,2,2,3,
    2,2,2,2,2,2,3,3, 2,2,2,2,2,3,3,3, 2,2,2,2,3,3,3,4, 2,2,2,2,3,3,4,4},
   {4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,5,
    4,4,4,4,4,4,5,5, 4,4,4,4,4,5,5,6, 4,4,4,4,5,5,6,7, 4,4,4,4,5,6,7,7}},
  {{4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,5,
    4,4,4,4,4,4,5,5, 4,4,4,4,4,5,5,6, 4,4,4,4,5,5,6,7, 4,4,4,4,5,6,7,7},
   {4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,4, 4,4,4,4,4,4,4,5,
    4,4,4,4,4,4,5,5, 4,4,4,4,4,5,5,6, 4,4,4,4,5,5,6,7, 4,4,4,4,5,6,7,7}},
  {{4,4,5,5,6,7,7,9, 4,4,5,6,7,7,9,9, 5,5,6,7,7,9,9,10, 5,5,6,7,7,9,9,10,
    5,6,7,7,8,9,10,12, 6,7,7,8,9,10,12,15, 6,7,7,9,10,11,14,17, 7,7,9,10,11,14,17,21},
   {4,4,5,5,6,7,7,9, 4,4,5,6,7,7,9,9, 5,5,6,7,7,9,9,10, 5,5,6,7,7,9,9,10,
    5,6,7,7,8,9,10,12, 6,7,7,8,9,10,12,15, 6,7,7,9,10,11,14,17, 7,7,9,10,11,14,17,21}},
  {{4,5,6,7,9,11,13,15, 5,5,7,8,11,13,15,17, 6,7,9,11,13,15,15,17, 7,7,9,11,13,15,17,19,
    7,9,11,13,14,16,19,23, 9,11,13,14,16,19,23,29, 9,11,13,15,17,21,28,35, 11,13,16,17,21,28,35,41},
   {4,5,6,7,9,11,13,15, 5,5,7,8,11,13,15,17, 6,7,9,11,13,15,15,17, 7,7,9,11,13,15,17,19,
    7,9,11,13,14,16,19,23, 9,11,13,14,16,19,23,29, 9,11,13,15,17,21,28,35, 11,13,16,17,21,28,35,41}},
  {{4,7,9,11,13,14,15,255, 7,7,11,12,14,15,255,255, 9,11,13,14,15,255,255,255,
    11,11,13,14,255,255,255,255, 11,13,14,255,255,255,255,255, 13,14,255,255,255,255,255,255,
    13,255,255,255,255,255,255,255, 255,255,255,255,255,255,255,255},
   {4,7,9,11,13,14,255,255, 7,7,11,12,14,255,255,255, 9,11,13,14,15,255,255,255,
    11,11,13,14,255,255,255,255, 11,13,14,255,255,255,255,255, 13,14,255,255,255,255,255,255,
    13,255,255,255,255,255,255,255, 255,255,255,255,255,255,255,255}},
};
// clang-format on

namespace {

constexpr int32_t kFramePrefixBytes = 8;  // size word and identifier
constexpr int32_t kLeastPadding = 50;

// The largest frame of any profile for a pixel count, 64-bit.
int64_t MaxFrameSize64(uint32_t codecType, int64_t pixels, uint32_t sourceFormat) {
  // The base depends on the pixel count alone and is flat within a step: 1920x1080 is 2073600
  // pixels and takes 1032192. Past the last step it grows as half a byte per pixel.
  int64_t base;
  if (pixels <= 349920)
    base = 294912;
  else if (pixels <= 414720)
    base = 344064;
  else if (pixels <= 691200)
    base = 442368;
  else if (pixels <= 921600)
    base = 516096;
  else if (pixels <= 1555200)
    base = 884736;
  else if (pixels <= 2073600)
    base = 1032192;
  else if (pixels <= 2359296)
    base = 1179648;
  else
    base = pixels / 2;
  const bool source422 = CorIs422SourceFormat(sourceFormat);
  int64_t size;
  if (codecType == kCorProfile4444Zanto)
    size = source422 ? base * 3 / 2 : base * 9 / 4;
  else if (codecType == kCorProfile4444)
    size = source422 ? base : base * 3 / 2;
  else if (codecType == kCorProfile422Kesto)
    size = base * 13 / 63;
  else if (codecType == kCorProfile422Varo)
    size = base * 13 / 28;
  else if (codecType == kCorProfile422)
    size = 2 * base / 3;
  else
    size = base;
  // Rounds down to a multiple of 4096: 3840x2160 has a base of 4147200, which becomes 4145152.
  return size & ~int64_t(4095);
}

}  // namespace

// The first term brings written + 2 up to a multiple of 16; with the 50 bytes added, the padded
// frame itself ends on a multiple of 16. For 156 bytes the term is 2, the padding 52 and the frame
// 208 = 13 * 16. The result lies between 50 and 65; the second % is needed because the first one
// yields zero or a negative number.
int64_t CorPaddingBytes(int64_t written) { return ((-(written + 2)) % 16 + 16) % 16 + kLeastPadding; }

// Returns -3 for a negative count and for a size beyond 32 bits, so callers must test the sign
// before using the result as a size.
int32_t CorMaxFrameSize(uint32_t codecType, int32_t pixelCount, uint32_t sourcePixelFormat) {
  if (pixelCount < 0) return -3;
  const int64_t size = MaxFrameSize64(codecType, pixelCount, sourcePixelFormat);
  return size > INT32_MAX ? -3 : int32_t(size);
}

// Codec types not named here keep index 1 and matrix 0. Either pointer may be null when the caller
// wants just the other value.
void CorProfileQuantParams(uint32_t codecType, int32_t* quantIndex, int32_t* matrixIndex) {
  int32_t q = 1, m = 0;
  if (codecType == kCorProfile422Meldo || codecType == kCorProfile4444) {
    q = 1;
    m = 1;
  } else if (codecType == kCorProfile422) {
    q = 2;
    m = 2;
  } else if (codecType == kCorProfile422Varo) {
    q = 3;
    m = 3;
  } else if (codecType == kCorProfile422Kesto) {
    q = 8;
    m = 4;
  }
  if (quantIndex) *quantIndex = q;
  if (matrixIndex) *matrixIndex = m;
}

bool CorIs422SourceFormat(uint32_t f) { return CorPixelFormatOf(f).source422; }

// Three bytes per sample, with the width rounded up to whole macroblocks: 1920x1080 gives 120 * 48
// * 1080 = 6220800. The alpha coder's costliest case, a 16-bit value followed by an empty run,
// takes 17 + 1 = 18 bits, so this leaves slack.
int64_t CorAlphaRoom(int64_t width, int64_t height) { return (width + 15) / 16 * 48 * height; }

CorEncoder::CorEncoder(int32_t workerCount, uint32_t cpuFlags) {
  CorDspInit(&dsp_, cpuFlags);
  pool_ = CorWorkerPool::create(workerCount);
}

CorEncoder::~CorEncoder() {
  CorWorkerPool::destroy(pool_);
  delete frameEncoder_;
}

// Returns 0, or -3 on failure; outSize and alphaOpaque are written on success alone, and either
// may be null.
int32_t CorEncoder::encodeFrame(const CorSourceImage* source, const CorEncodeParams* params, uint8_t* output,
                                int32_t capacity, int32_t* outSize, uint8_t* alphaOpaque) {
  // The kernels' rounding mode never leaks to the caller.
  CorRoundingGuard rounding;
  if (!source || !params) return -3;

  // 1. Alpha coder.
  CorAlphaEncoderInfo alphaInfo{};
  CorSelectAlphaEncoder(&alphaInfo, params->preserveAlpha != 0, source->pixelFormat);
  alpha_ = &alphaInfo;

  // 2. Picture size, and everything that would make the frame impossible to
  // code or to hold.
  const int32_t width = source->width, height = source->height;
  if (width < 0 || width > 65535 || height < 0 || height > 65535) return -3;
  // Widened before multiplying, since 65535 * 65535 does not fit in 32 bits.
  const int64_t pixels = int64_t(width) * height;
  // The largest frame any profile allows for the picture must be a 32-bit count.
  if (MaxFrameSize64(kCorProfile4444Zanto, pixels, 0) > INT32_MAX) return -3;
  // Guarantees that the prefix and header written at the end have their place.
  if (!output || capacity < kFramePrefixBytes + kCorWrittenHeaderSize) return -3;
  if (params->fieldMode < 0 || params->fieldMode > 2) return -3;
  // Each field needs a line of its own: a field picture without macroblock
  // rows is a frame that no decoder takes.
  if (params->fieldMode != 0 && height == 1) return -3;
  if (params->chromaFormat != 2 && params->chromaFormat != 3) return -3;
  // An empty picture needs neither a base address nor a supported pixel format.
  if (pixels > 0) {
    if (!source->baseAddress) return -3;
    uint32_t fetchFormat = source->pixelFormat;
    if (fetchFormat == kCorPixelV210) {
      // Short 'v210' rows cannot be unpacked.
      if (source->bytesPerRow < CorV210RowBytes(width)) return -3;
      fetchFormat = kCorPixelV216;
    } else if (source->is422Profile && CorPixelFormatOf(fetchFormat).encode422ThroughV216) {
      fetchFormat = kCorPixelV216;
    }
    // Selected just to learn whether a block fetch exists for this format, so that an unsupported
    // one fails before any coding starts.
    CorSourceConversion probe{};
    CorSelectSourceConversion(&probe, dsp_, fetchFormat, params->chromaFormat, 1, nullptr);
    if (!probe.blockFetch) return -3;
  }

  // 3. Header values.
  width_ = width;
  height_ = height;
  fieldMode_ = params->fieldMode;
  chromaFormat_ = params->chromaFormat;
  colourPrimaries_ = params->colourPrimaries;
  transferFunction_ = params->transferFunction;
  const int32_t m = params->yCbCrMatrix;
  // Matrix values other than 1, 6 and 9 are replaced by the frame height: 576 lines give 6, 720
  // lines give 1.
  yCbCrMatrix_ = (m == 1 || m == 6 || m == 9) ? m : (height < 720 ? 6 : 1);
  sourcePixelFormat_ = source->pixelFormat;
  alphaType_ = alphaInfo.alphaType;
  sliceHeaderSize_ = alphaType_ != 0 ? 8 : 6;

  // 4. Picture budget. The caller's capacity bounds the maximum as well.
  const int64_t frameMax = std::min<int64_t>(params->maxFrameBytes, capacity);
  CorPictureBudget budget{};
  budget.mode = params->rateControlMode;
  budget.quantIndex = params->quantIndex;
  budget.matrixIndex = params->matrixIndex;
  // Prefix, header and the least padding are taken off first, so the budget covers picture bytes
  // alone; a small limit can make it negative.
  budget.maximum = frameMax - (kCorWrittenHeaderSize + kFramePrefixBytes) - kLeastPadding;
  budget.target =
      int64_t(params->targetFrameBytes) - (kCorWrittenHeaderSize + kFramePrefixBytes) - kLeastPadding;
  if (fieldMode_ != 0) {
    budget.maximum /= 2;
    budget.target /= 2;
  }

  // 5. Frame encoder.
  if (!frameEncoder_) frameEncoder_ = new CorFrameEncoder();
  CorFrameEncoder* fe = frameEncoder_;
  fe->dsp = &dsp_;
  fe->alpha = &alphaInfo;
  fe->headerBytes = sliceHeaderSize_;
  fe->frameChromaFormat = chromaFormat_;
  // True when the last, half-used pixel pair of a row is not wholly stored. A width of 5 needs 3
  // pairs of 8 bytes, so a row of 20 bytes sets it and one of 24 does not.
  fe->rowsEndInsidePair = source->pixelFormat == kCorPixelV216 && (width & 1) != 0 &&
                          source->bytesPerRow < 8 * ((int64_t(width) + 1) / 2);

  // 6. Pictures.
  const int32_t matrixIndex = std::min(4, std::max(0, params->matrixIndex));
  int64_t written = kFramePrefixBytes + kCorWrittenHeaderSize;
  uint8_t opaque = 1;
  const int32_t kinds = fieldMode_ == 0 ? 1 : 2;
  for (int32_t i = 0; i < kinds; ++i) {
    CorSourceImage picture = *source;
    int32_t kind = 3;
    if (fieldMode_ != 0) {
      // Kind 1 holds the even lines, counted from 0, and kind 2 the odd ones. Mode 1 codes kind 1
      // first, mode 2 codes kind 2 first; kind 3 is the whole frame.
      kind = (fieldMode_ == 1) == (i == 0) ? 1 : 2;
      picture.bytesPerRow = source->bytesPerRow * 2;
      if (kind == 1) {
        // An odd height gives the extra line to this field: 5 lines split into 3 and 2.
        picture.height = (height + 1) / 2;
      } else {
        // The base address may be null here when the picture is empty, so no offset is added to it
        // then.
        picture.baseAddress = source->baseAddress ? source->baseAddress + source->bytesPerRow : nullptr;
        picture.height = height / 2;
      }
    }
    fe->pictureKind = kind;
    fe->output = output + written;
    fe->roomLeft = int64_t(capacity) - written;
    // The first field leaves half of the room to the second.
    budget.room = i + 1 < kinds ? fe->roomLeft / 2 : fe->roomLeft;
    uint8_t pictureOpaque = 1;
    const bool fits = fe->encodePicture(pool_, picture, budget, yCbCrMatrix_, &pictureOpaque);
    // The output may already hold picture bytes at this point, but no prefix or header has been
    // written.
    if (!fits) {
      alpha_ = nullptr;
      return -3;
    }
    written += fe->pictureBytes;
    opaque &= pictureOpaque;
  }
  alpha_ = nullptr;

  // 7. Padding.
  const int64_t pad = CorPaddingBytes(written);
  // Padding that does not fit is left out whole, and the size word then covers the pictures alone.
  if (written + pad <= capacity) {
    std::memset(output + written, 0, size_t(pad));
    written += pad;
  }

  // 8. Results.
  if (outSize) *outSize = int32_t(written);
  // Without an alpha coder the frame counts as opaque; otherwise one picture that is not opaque
  // clears the result.
  if (alphaOpaque) *alphaOpaque = alphaType_ == 0 ? 1 : opaque;

  // 9. Frame prefix and header.
  uint8_t* h = output;
  CorStoreBE32(h, uint32_t(written));
  CorStoreBE32(h + 4, kCorFrameIdentifier);
  h += kFramePrefixBytes;
  // Clears the bytes not set below as well, such as h[2] and h[18].
  std::memset(h, 0, kCorWrittenHeaderSize);
  CorStoreBE16(h, kCorWrittenHeaderSize);
  h[3] = (chromaFormat_ == 2 && alphaType_ == 0) ? 0 : 1;
  CorStoreBE32(h + 4, kCorCreator);
  CorStoreBE16(h + 8, uint32_t(width_));
  CorStoreBE16(h + 10, uint32_t(height_));
  // Chroma format in the top two bits, field mode in bits 2 and 3: format 3 with mode 1 gives
  // 0xC4.
  h[12] = uint8_t((chromaFormat_ << 6) | (fieldMode_ << 2));
  h[13] = 0;
  h[14] = uint8_t(colourPrimaries_);
  h[15] = uint8_t(transferFunction_);
  h[16] = uint8_t(yCbCrMatrix_);
  h[17] = uint8_t((CorSourceFormatCode(sourcePixelFormat_) << 4) | (alphaType_ & 15));
  h[19] = 3;
  const CorQuantMatrixPair& pair = CorQuantMatrices[matrixIndex];
  for (int k = 0; k < 64; ++k) {
    // Table entries of 255, found in the last matrix pair, go into the header as 63.
    h[20 + k] = pair.luma[k] == 255 ? 63 : pair.luma[k];
    h[84 + k] = pair.chroma[k] == 255 ? 63 : pair.chroma[k];
  }
  return 0;
}
