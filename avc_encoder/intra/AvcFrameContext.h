// The AVC-Intra coding core's shared state: one frame context per encoder (the
// picture planes, one record per macroblock, the per-slice output areas, the
// rate statistics of pass 1 and the adaptive-quantisation state) and one slice
// context per worker thread (copies of the geometry, pointers into the frame
// context, the working arrays of one macroblock and the kernel table). Each is
// one 16-byte aligned allocation, freed with avcAlignedFree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avc_encoder/common/AvcEncodingParameters.h"
#include "avc_encoder/dsp/AvcDsp.h"
#include "avc_encoder/dsp/AvcIntraTypes.h"
#include "avc_encoder/intra/AvcBitWriter.h"

constexpr int kAvciMaxSlices = 10;
constexpr int kAvciActivityBins = 96;
constexpr int kAvciSampleEntries = 140;  // 20 position bands, then 12 rate classes per slice
constexpr uint16_t kAvciNoNeighbour = 0xFFFF;

// Bits of availability and blockAvailability.
enum : uint8_t {
  kAvciTop = 1,
  kAvciLeft = 2,
  kAvciTopLeft = 4,
  kAvciTopRight = 8,
};

// One macroblock's analysis and coding record (80 bytes).
struct avciMacroblockRecord {
  // Neighbour coding information: Class 50 coded-block flags (cbfContext:
  // luma 8x8 blocks 0..3, chroma DC Cb and Cr, chroma AC blocks of Cb then Cr
  // in raster order) or the CAVLC TotalCoeff of the 16 luma and 16 chroma AC
  // 4x4 blocks.
  union {
    uint8_t cbfContext[14];
    uint8_t totalCoeffs[32];
  };
  uint16_t topNeighbour;
  uint16_t leftNeighbour[4];  // per quarter of the macroblock height
  uint8_t blockAvailability[4];
  uint8_t lumaModesPass2[4];
  uint8_t lumaModes[4];
  uint8_t leftRowMap[4];  // 4x4 block row of the left neighbour per quarter
  uint8_t slice;
  int8_t mbQp;
  uint8_t mbType;  // 0 I_NxN, 25 I_PCM
  uint8_t codedBlockPattern;
  uint8_t chromaModePass2;
  uint8_t chromaMode;
  uint8_t fieldPair;
  uint8_t availability;
  int8_t qpOffset;
  // 1 when the frame's saved luma coefficients hold the residual transform of
  // the modes detection chose (the estimate takes them and clears it).
  uint8_t lumaSaved;
  uint8_t reserved[12];
};
static_assert(sizeof(avciMacroblockRecord) == 80, "a macroblock record takes 80 bytes");

// What a slice's pass 2 coder leaves for the frame termination.
struct avciSliceResult {
  int32_t nalOffset;  // offset of the finished NAL unit inside the slice's area
  int32_t rbspBytes;  // slice RBSP bytes, trailing bits included
  int32_t nalBytes;   // NAL unit bytes, start code included
  uint8_t nalReady;   // 1 when the slice coder built the NAL unit
};

// The CABAC engine record with its context store (Class 50) lives in a
// reserved area of the slice context's tail.
constexpr size_t kAvciCabacStoreBytes = 1024;
static_assert(sizeof(avciCabacEngine) <= kAvciCabacStoreBytes, "the engine fits its area");

struct avciSliceContext;

struct avciAqParameters {
  int32_t base;  // in activity bins
  int32_t width;
  int8_t maxOffset;  // the largest QP offset; 0 gives no adaptive quantisation
};

// The frame driver's 4:2:2 to 4:2:0 conversions of the Class 50 formats, the
// recovery and filter kernels of the 1080-line and the 720-line raster.
struct avciChromaConversions {
  AvcChromaConversionKernel Dub1080i_422To420;
  AvcChromaConversionKernel Pic1080i_422To420;
  AvcChromaConversionKernel Dub720p_422To420;
  AvcChromaConversionKernel Pic720p_422To420;
};

struct avciFrameContext {
  uint32_t height;
  uint32_t macroblockCount;
  uint32_t formatCode;
  uint8_t rateCode;
  uint8_t class50;
  int8_t qp;
  uint8_t sliceCount;
  uint8_t uhd;
  uint8_t idBytes[3];  // the identification value of pictures n mod 3 = 0, 1, 2
  uint32_t codedFrameSize;
  uint32_t sliceBudget;
  uint32_t binTarget;
  uint16_t* planes;
  uint8_t* sliceStreams;  // sliceCount areas of codedFrameSize bytes
  uint8_t* headerCopy;    // codedFrameSize + 512 bytes
  int32_t binCounts[kAvciMaxSlices];
  avciMacroblockRecord* macroblocks;
  // Per macroblock, the 4x64 luma residual coefficients of pass 1's
  // prediction as detection leaves them, for the estimate.
  int16_t* savedLuma;
  avciAqParameters aqParameters;
  uint16_t activityHistograms[kAvciMaxSlices][kAvciActivityBins];
  uint16_t sliceTable[kAvciMaxSlices][2];
  avciSliceResult sliceResults[kAvciMaxSlices];
  uint8_t workerFlags[kAvciMaxSlices];
  int32_t bitSamples[kAvciSampleEntries];  // the position bands are added to atomically
  int32_t binSamples[kAvciSampleEntries];
  // Also kept for the slice contexts and the driver.
  uint32_t width;
  uint32_t mbWidth;
  uint8_t interlaced;
  size_t planeBytes;
  AvcDsp dsp;  // the kernel table of this encoder
  avciChromaConversions conversions;
  // Where pass 2 also stores each reconstructed macroblock, in the layout of
  // the coded planes (avciPlanesOf), or null; the driver or a test sets it.
  uint16_t* reconstruction;
  // Called after pass 2 wrote each macroblock (tests), or null.
  void (*macroblockObserver)(void* context, const avciSliceContext* slice);
  void* observerContext;
};

using avciSliceFunction = void (*)(avciSliceContext* slice, int sliceIndex);

// The kernel and slice-function table of a slice context.
struct avciSliceKernels {
  AvcLumaCostKernel lumaCost[kAvciLumaModes];
  AvcLumaPredict8Kernel lumaPredict[kAvciLumaModes];
  AvcChromaPredict8Kernel chromaPredict[kAvciChromaModes];
  AvcChromaCostKernel chromaCost[kAvciChromaModes];
  avciSliceFunction pass1Detect;
  avciSliceFunction pass1Encode;
  AvcLumaPredict16Kernel pass2LumaPredict[kAvciLumaModes];
  AvcChromaPredict16Kernel pass2ChromaPredict[kAvciChromaModes];
  avciSliceFunction pass2Encode;
};

// The pass 2 work area of the current macroblock (16-bit samples, 10
// significant bits; levels and coefficients in the order N u + v).
struct avciPass2Work {
  alignas(16) uint16_t lumaSource[16 * 16];       // pitch 16
  alignas(16) uint16_t lumaRecon[16 * 32];        // pitch 32: prediction, then reconstruction
  alignas(16) uint16_t chromaSource[2 * 16 * 8];  // Cb rows then Cr rows, 8 a row
  alignas(16) uint16_t chromaRecon[2 * 16 * 8];
  alignas(16) int32_t lumaWork[64];
  alignas(16) int32_t chromaWork[32 * 16];  // per 4x4 block, Cb then Cr, block rows, left first
  alignas(16) int32_t chromaDc[16];
  alignas(16) int16_t lumaLevels[4 * 64];
  alignas(16) int16_t chromaLevels[32 * 16];
  alignas(16) int16_t chromaDcLevels[16];  // 4 (4:2:0) or 8 (4:2:2) per component
  uint8_t blockEmpty[4];
  // Intra_8x8 modes: top neighbour's blocks 2 and 3, left block beside the
  // upper half, this macroblock's blocks 0 and 1, left block beside the lower
  // half, this macroblock's blocks 2 and 3; -1 for an unavailable neighbour.
  int8_t modeGrid[8];
  uint8_t chromaPredictor;  // 0..6, the chroma kernel index
  // Unfiltered neighbour samples of the macroblock: luma top[0] the corner,
  // top[1 + x] for x = 0..23; left[y]; chroma likewise per component.
  uint16_t lumaTop[25];
  uint16_t lumaLeft[16];
  uint16_t chromaTop[2][9];
  uint16_t chromaLeft[2][16];
  // Neighbour coding information. CAVLC: TotalCoeff of the 4x4 blocks above
  // and to the left (-1 unavailable), luma [4] each, chroma per component [2]
  // above and [4] to the left. CABAC: coded_block_flag of the chroma DC
  // (left, top) and of the chroma AC 2x2 blocks above [2] and to the left [2]
  // per component (1 where unavailable).
  int8_t lumaCountTop[4], lumaCountLeft[4];
  int8_t chromaCountTop[2][2], chromaCountLeft[2][4];
  uint8_t dcFlagLeft[2], dcFlagTop[2];
  uint8_t acFlagTop[2][2], acFlagLeft[2][2];
  // The TotalCoeff of this macroblock's blocks as they are coded: luma 16,
  // then the chroma AC blocks of Cb and Cr (raster order).
  uint8_t counts[32];
};

struct avciSliceContext {
  // Geometry.
  uint32_t width;
  uint32_t height;
  uint32_t mbWidth;
  uint32_t macroblockCount;
  uint8_t interlaced;
  uint8_t class50;
  uint32_t codedFrameSize;
  uint32_t sliceBudget;
  // Quantisation tables.
  const uint32_t (*quant4x4)[32];
  const uint32_t (*quant8x8)[128];
  const uint32_t (*chromaOffsets)[16];
  const uint32_t (*lumaOffsets)[64];
  const uint8_t* qpDiv6;  // indexed by QP + 12
  const uint8_t* qpMod6;
  // The current macroblock.
  uint64_t pictureNumber;
  uint32_t mbAddress;
  uint32_t mbX;
  uint32_t lumaX;
  uint32_t lumaY;
  uint32_t chromaY;
  // Per job.
  const void* source;
  uint16_t* planes;
  // Pass 2 line buffers in the tail.
  uint16_t* lumaRowAbove;
  uint16_t* lumaLeft;
  uint16_t* chromaRowAbove[2];
  uint16_t* chromaLeft[2];
  avciCabacEngine* cabacStore;  // Class 50
  // Into the frame context.
  avciMacroblockRecord* macroblocks;
  int16_t* savedLuma;  // null: detection saves nothing
  uint8_t* sliceStreams;
  avciSliceResult* sliceResults;
  uint8_t* workerFlags;  // Class 50
  int32_t* binCounts;    // Class 50
  int32_t* bitSamples;
  int32_t* binSamples;  // Class 50
  avciAqParameters* aqParameters;
  uint16_t (*activityHistograms)[kAvciActivityBins];
  uint16_t* ownHistogram;
  const uint16_t (*sliceTable)[2];
  // Working arrays of the current macroblock.
  alignas(16) int16_t lumaCoefficients[4 * 64];
  alignas(16) int16_t chromaLevels[16 * 16];  // 4x4 blocks of Cb then Cr
  alignas(16) int16_t chromaDc[16];
  uint8_t neighbourContext[24];              // layout in AvcPass1Detect.h
  alignas(16) uint8_t lumaSource8[16 * 32];  // row y at 32 y: left neighbour at 15, samples 16..31
  alignas(16) uint8_t lumaTop8[32];          // 7 top-left, 8..23 the row above, 24..31 top-right
  alignas(16) uint8_t lumaPrediction8[16 * 16];
  alignas(16) uint8_t chromaSource8[2 * 16 * 8];  // Cb rows then Cr rows
  alignas(16) uint8_t chromaPrediction8[2 * 16 * 8];
  avciChromaEdge chromaEdge[2];
  avciLumaWalshBlock lumaWalsh[4];
  avciChromaWalshBlocks chromaWalsh;
  avciEdge6Record edge6;
  avciSampleEdge sampleEdge;
  uint8_t lumaCandidates[4][9];
  uint8_t lumaCandidateCount[4];
  uint8_t chromaCandidates[4];
  uint8_t chromaCandidateCount;
  int8_t qp;
  // Pass 2 state.
  avciBitWriter bitWriter;
  avciSliceResult* sliceResult;
  int8_t lastQp;           // QP of the previous macroblock of the slice
  int8_t qpDelta;          // mb_qp_delta of the current macroblock
  int8_t lastQpDelta;      // mb_qp_delta of the previous macroblock (CABAC contexts)
  uint32_t bitFraction;    // carried 1/512 bits of the CABAC residual estimate
  int32_t* sliceBinCount;  // the current slice's bin counter (Class 50)
  // The size that decided the current macroblock's I_PCM switch: the CAVLC
  // layer's bits, or the CABAC residual estimate in bits.
  int32_t mbSizeForPcm;
  uint8_t cbpNeighbourMap[24];
  avciPass2Work pass2;
  // Line buffers' corner samples: the row above at the column left of the
  // macroblock (or pair), saved before the macroblock to the left overwrote
  // it; [luma, Cb, Cr][line 30, line 31 of a pair row; frames use 1].
  uint16_t cornerSlot[3][2];
  // The reconstruction of the current pair's top macroblock (MBAFF).
  alignas(16) uint16_t pairTopLuma[16 * 16];
  alignas(16) uint16_t pairTopChroma[2 * 16 * 8];
  avciCabacEngine savedEngine;  // the engine before the current macroblock
  // Kernels.
  avciSliceKernels kernels;
  const AvcDsp* dsp;
  const void* inputConversion;                // the driver's conversion of the job's input
  AvcChromaConversionKernel recover422To420;  // Class 50, by raster
  AvcChromaConversionKernel filter422To420;
  // Kept while a slice is detected or coded.
  avciFrameContext* frame;
  int sliceIndex;
  uint32_t sliceFirst;
  uint32_t sliceEnd;
  uint8_t fieldMb;  // the current macroblock reads every second line
  // Pass 1 estimation: the carried fraction of the CABAC estimate.
  uint32_t pass1Fraction;
};

// Bytes of the plane area for a format: the coded planes, and for Class 50
// also the full-width 4:2:2 conversion area behind them.
size_t avciPlaneAreaBytes(uint32_t width, uint32_t height, bool class50);

// The coded planes inside a plane area: luma, then Cb, then Cr, each with the
// coded width (halved for chroma) as stride.
struct avciPlanes {
  uint16_t* luma;
  uint16_t* cb;
  uint16_t* cr;
  uint32_t lumaStride;
  uint32_t chromaStride;
  uint32_t chromaHeight;
};
avciPlanes avciPlanesOf(uint16_t* planes, uint32_t width, uint32_t height, bool class50);

// The frame context of a parameter record, with the kernel table dsp (null:
// the table of sys::cpuFlags()) and the driver's chroma conversions (null:
// none); null when memory cannot be had or the record's geometry is not one of
// the formats'.
avciFrameContext* AllocateAFrame(const avciEncodingParameters* params, const AvcDsp* dsp = nullptr,
                                 const avciChromaConversions* conversions = nullptr);
// One worker's slice context; null when memory cannot be had.
avciSliceContext* AllocateASlice(avciFrameContext* frame, const avciEncodingParameters* params);
