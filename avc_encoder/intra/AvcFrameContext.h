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
  uint8_t reserved[13];
};
static_assert(sizeof(avciMacroblockRecord) == 80, "a macroblock record takes 80 bytes");

// What a slice's pass 2 coder leaves for the frame termination.
struct avciSliceResult {
  int32_t nalOffset;  // offset of the finished NAL unit inside the slice's area
  int32_t rbspBytes;  // slice RBSP bytes, trailing bits included
  int32_t nalBytes;   // NAL unit bytes, start code included
  uint8_t nalReady;   // 1 when the slice coder built the NAL unit
};

// The slice bit writer: whole 32-bit words, big-endian, into the slice buffer.
struct avciBitWriter {
  int32_t position;      // byte offset of the next word
  uint32_t used;         // bits in the accumulator, 0..31
  uint32_t accumulator;  // bits from the most significant down
  uint8_t* buffer;
};

// The CABAC engine record with its context store (Class 50); it lives in a
// reserved area of the slice context's tail.
struct avciCabacEngine;
constexpr size_t kAvciCabacStoreBytes = 1024;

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
};

struct avciSliceContext;
using avciSliceFunction = void (*)(avciSliceContext* slice, int sliceIndex);

// The kernel and slice-function table of a slice context.
struct avciSliceKernels {
  AvcLumaCostKernel lumaCost[kAvciLumaModes];
  AvcLumaPredict8Kernel lumaPredict[kAvciLumaModes];
  AvcChromaPredict8Kernel chromaPredict[kAvciChromaModes];
  AvcChromaCostKernel chromaCost[kAvciChromaModes];
  avciSliceFunction pass1Detect;
  avciSliceFunction pass1Encode;  // null until the estimation coders exist
  AvcLumaPredict16Kernel pass2LumaPredict[kAvciLumaModes];
  AvcChromaPredict16Kernel pass2ChromaPredict[kAvciChromaModes];
  avciSliceFunction pass2Encode;  // null until the pass 2 coders exist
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
