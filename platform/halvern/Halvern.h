// Halvern's image codec interface: the records that image compressors and
// decompressors receive, image descriptions with their extensions and
// properties, pixel maps, component property listener collections, the image
// codec selectors and the platform's base image decompressor ('imdc'/'base').
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/servel/Servel.h"

struct PWPixelBuffer;

// Status codes of the image codec interface.
constexpr int32_t kHVCodecErr = -8960;
constexpr int32_t kHVCodecUnimplementedErr = -8962;  // request not supported
constexpr int32_t kHVCodecSpoolErr = -8966;          // flushing the output failed
constexpr int32_t kHVCodecBadDataErr = -8969;
constexpr int32_t kHVCodecConditionErr = -8972;
constexpr int32_t kHVPropertyValueSizeErr = -2184;
constexpr int32_t kHVPropertyReadOnlyErr = -2191;
constexpr int32_t kHVPropertyNotSupportedErr = -2195;
constexpr int32_t kHVNoVectorUnitErr = -2097;

// Component types, image codec selectors and properties.
constexpr OSType kHVDecompressorComponentType = SVFourCC("imdc");
constexpr OSType kHVCompressorComponentType = SVFourCC("imco");
constexpr OSType kHVBaseCodecSubType = SVFourCC("base");

constexpr int16_t kHVGetComponentPropertyInfoSelect = -11;
constexpr int16_t kHVGetComponentPropertySelect = -12;
constexpr int16_t kHVSetComponentPropertySelect = -13;
constexpr int16_t kHVAddComponentPropertyListenerSelect = -14;
constexpr int16_t kHVRemoveComponentPropertyListenerSelect = -15;

constexpr int16_t kHVImageCodecGetCodecInfoSelect = 0x00;
constexpr int16_t kHVImageCodecGetCompressionTimeSelect = 0x01;
constexpr int16_t kHVImageCodecGetMaxCompressionSizeSelect = 0x02;
constexpr int16_t kHVImageCodecPreCompressSelect = 0x03;
constexpr int16_t kHVImageCodecBandCompressSelect = 0x04;
constexpr int16_t kHVImageCodecPreDecompressSelect = 0x05;
constexpr int16_t kHVImageCodecBandDecompressSelect = 0x06;
constexpr int16_t kHVImageCodecGetCompressedImageSizeSelect = 0x08;
constexpr int16_t kHVImageCodecRequestSettingsSelect = 0x0B;
constexpr int16_t kHVImageCodecGetSettingsSelect = 0x0C;
constexpr int16_t kHVImageCodecSetSettingsSelect = 0x0D;
constexpr int16_t kHVImageCodecIsImageDescriptionEquivalentSelect = 0x10;
constexpr int16_t kHVImageCodecGetSettingsAsTextSelect = 0x1A;
constexpr int16_t kHVImageCodecRequestGammaLevelSelect = 0x28;
constexpr int16_t kHVImageCodecGetSourceDataGammaLevelSelect = 0x29;
constexpr int16_t kHVImageCodecGetDITLForSizeSelect = 0x2E;
constexpr int16_t kHVImageCodecDITLInstallSelect = 0x2F;
constexpr int16_t kHVImageCodecDITLEventSelect = 0x30;
constexpr int16_t kHVImageCodecDITLItemSelect = 0x31;
constexpr int16_t kHVImageCodecDITLRemoveSelect = 0x32;
constexpr int16_t kHVImageCodecDITLValidateInputSelect = 0x33;
constexpr int16_t kHVImageCodecGetPreferredChunkSizeAndAlignmentSelect = 0x36;
constexpr int16_t kHVImageCodecPrepareToCompressFramesSelect = 0x37;
constexpr int16_t kHVImageCodecEncodeFrameSelect = 0x38;
constexpr int16_t kHVImageCodecCompleteFrameSelect = 0x39;
constexpr int16_t kHVImageCodecExtendedFrameOptionsCreateSelect = 0x3D;
constexpr int16_t kHVImageCodecExtendedFrameOptionsDisposeSelect = 0x3E;
constexpr int16_t kHVImageCodecExtendedFrameOptionsCopySelect = 0x3F;
constexpr int16_t kHVImageCodecExtendedFrameOptionsGetPropertyInfoSelect = 0x40;
constexpr int16_t kHVImageCodecExtendedFrameOptionsGetPropertySelect = 0x41;
constexpr int16_t kHVImageCodecExtendedFrameOptionsSetPropertySelect = 0x42;
constexpr int16_t kHVImageCodecPreflightSelect = 0x200;
constexpr int16_t kHVImageCodecInitializeSelect = 0x201;
constexpr int16_t kHVImageCodecBeginBandSelect = 0x202;
constexpr int16_t kHVImageCodecDrawBandSelect = 0x203;
constexpr int16_t kHVImageCodecEndBandSelect = 0x204;
constexpr int16_t kHVImageCodecQueueStartingSelect = 0x205;
constexpr int16_t kHVImageCodecQueueStoppingSelect = 0x206;
constexpr int16_t kHVImageCodecDecodeBandSelect = 0x20F;

// Capability flag: the decompressor wants a buffer of its requested size.
constexpr int32_t kHVCodecRequestsBufferSizeFlags = 0x800001;

// Pixel formats at the suite's boundaries (32-bit ARGB is the number 32).
constexpr OSType kHVPixel32ARGB = 32;
constexpr OSType kHVPixel2vuy = SVFourCC("2vuy");
constexpr OSType kHVPixelYuvs = SVFourCC("yuvs");
constexpr OSType kHVPixelV210 = SVFourCC("v210");
constexpr OSType kHVPixelV216 = SVFourCC("v216");
constexpr OSType kHVPixelY408 = SVFourCC("y408");
constexpr OSType kHVPixelR408 = SVFourCC("r408");
constexpr OSType kHVPixelV408 = SVFourCC("v408");
constexpr OSType kHVPixelY416 = SVFourCC("y416");
constexpr OSType kHVPixelR4fl = SVFourCC("r4fl");
constexpr OSType kHVPixelB64a = SVFourCC("b64a");
constexpr OSType kHVPixelBGRA = SVFourCC("BGRA");
constexpr OSType kHVPixelR10k = SVFourCC("R10k");
constexpr OSType kHVPixelR210 = SVFourCC("r210");
constexpr OSType kHVPixelN302 = SVFourCC("n302");
constexpr OSType kHVPixelL302 = SVFourCC("l302");

// Bytes per pixel of a packed format for buffers the platform allocates
// (v210 rows are counted by the caller; 0 for unknown formats).
int32_t HVBytesPerPixel(OSType pixelFormat);
// Bytes of one row of width pixels (v210: 16 bytes per 6 pixels, rounded up to 128).
int64_t HVRowBytesFor(OSType pixelFormat, int32_t width);

// ---------------------------------------------------------------------------
// Rectangles and pixel maps.

struct HVRect {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
};

struct HVPoint {
  int16_t v = 0, h = 0;
};

// Compression session objects (opaque here).
struct HVCompressorSession;
struct HVCompressionSessionOptions;
struct HVSourceFrame;
using HVFrameOptionsRef = void*;

struct HVPixMap {
  void* baseAddr = nullptr;
  int32_t rowBytes = 0;
  HVRect bounds;
  OSType pixelFormat = 0;
  int16_t pixelSize = 0;
  SVFixed gammaLevel = 0;  // 16.16; 0 unknown, -1 "leave alone"
};

int32_t HVGetPixMapPtrRowBytes(const HVPixMap* pixMap);
SVFixed HVGetPixMapPtrGammaLevel(const HVPixMap* pixMap);
void HVSetPixMapPtrGammaLevel(HVPixMap* pixMap, SVFixed gamma);

// ---------------------------------------------------------------------------
// Image descriptions and their extensions.

constexpr OSType kHVImageDescriptionPropertyClass = SVFourCC("idsc");

struct HVImageDescription {
  OSType cType = 0;
  int16_t width = 0;
  int16_t height = 0;
  int16_t depth = 24;
  int32_t dataSize = 0;
  bool handleLocked = false;  // the description's handle is locked
  struct Extension {
    OSType type;
    std::vector<uint8_t> bytes;  // as stored: multi-byte values big-endian
  };
  std::vector<Extension> extensions;
};

// Raw extensions, in order of addition; index is 1-based per type.
int32_t HVAddImageDescriptionExtension(HVImageDescription* desc, const void* data, size_t size, OSType type);
// The next count additions of extensions fail with -108 (tests).
void HVFailImageDescriptionExtensionsForTesting(int32_t count);
int32_t HVCountImageDescriptionExtensionType(const HVImageDescription* desc, OSType type, int32_t* count);
int32_t HVGetImageDescriptionExtension(const HVImageDescription* desc, OSType type, int32_t index,
                                       std::vector<uint8_t>* bytes);
int32_t HVRemoveImageDescriptionExtension(HVImageDescription* desc, OSType type, int32_t index);

// Properties of class 'idsc'. Values are in host order; each known property is
// stored as its extension in stored order (the 'nclc' property as the 'colr'
// extension): 'pasp' {u32 h, u32 v}, 'nclc' {tag, u16 primaries, u16 transfer,
// u16 matrix}, 'fiel' {u8 count, u8 detail}, 'gama' {16.16}, 'clap' {8 x i32}.
// Other ids are kept as extensions of that type, verbatim. Setting replaces
// the first extension of the type. Get answers -2195 for another class or an
// absent property, -2184 when the buffer is smaller than the value.
int32_t TRQImageDescriptionSetProperty(HVImageDescription* desc, OSType propClass, OSType propID,
                                       uint32_t size, const void* value);
int32_t TRQImageDescriptionGetProperty(const HVImageDescription* desc, OSType propClass, OSType propID,
                                       uint32_t size, void* value, uint32_t* sizeUsed);

// ---------------------------------------------------------------------------
// Codec records.

// The codec information record: 72 bytes, copied from a 'cdci' resource.
struct HVCodecInfo {
  char typeName[32] = {};  // length byte then the name
  int16_t version = 0;
  int16_t revisionLevel = 0;
  OSType vendor = 0;
  uint32_t decompressFlags = 0;
  uint32_t compressFlags = 0;
  uint32_t formatFlags = 0;
  uint8_t compressionAccuracy = 0;
  uint8_t decompressionAccuracy = 0;
  uint16_t compressionSpeed = 0;
  uint16_t decompressionSpeed = 0;
  uint8_t compressionLevel = 0;
  uint8_t reserved = 0;
  int16_t minimumHeight = 0;
  int16_t minimumWidth = 0;
  int16_t decompressLatency = 0;
  int16_t compressLatency = 0;
  int32_t privateData = 0;
};
static_assert(sizeof(HVCodecInfo) == 72, "the codec information record is 72 bytes");

struct HVCodecCapabilities {
  int32_t flags = 0;
  int16_t wantedPixelSize = 0;
  int16_t extendWidth = 0;
  int16_t extendHeight = 0;
  int16_t bandMin = 0;
  int16_t bandInc = 0;
  int16_t pad = 0;
  uint32_t time = 0;
  int32_t flags2 = 0;
};

using HVFlushProc = int32_t (*)(void* data, int32_t bytesNeeded, void* refCon);
struct HVFlushProcRecord {
  HVFlushProc proc = nullptr;
  void* refCon = nullptr;
};

// Data loading: asks the host for more compressed data (bytesNeeded at dataP).
using HVDataProc = int32_t (*)(void** dataP, int32_t bytesNeeded, void* refCon);
struct HVDataProcRecord {
  HVDataProc proc = nullptr;
  void* refCon = nullptr;
};

// Progress of a compression: message 0 when a frame starts, 2 when it ends.
using HVProgressProc = int32_t (*)(int16_t message, SVFixed completeness, void* refCon);
struct HVProgressProcRecord {
  HVProgressProc proc = nullptr;
  void* refCon = nullptr;
};
constexpr int16_t kHVProgressOpen = 0;
constexpr int16_t kHVProgressClose = 2;
// Condition flag of a compression: this band is the frame's last.
constexpr int32_t kHVCodecConditionLastBand = 2;

struct HVCompressParams {
  HVImageDescription* imageDescription = nullptr;
  void* data = nullptr;
  int32_t bufferSize = 0;
  HVFlushProcRecord flushProcRecord;
  int32_t dataSize = 0;  // out: compressed size
  int32_t similarity = 0;
  HVPixMap* sourcePixMap = nullptr;  // its bounds are the source rectangle
  uint32_t spatialQuality = 0;
  uint32_t temporalQuality = 0;
  HVCodecCapabilities* capabilities = nullptr;
  OSType wantedSourcePixelType = 0;  // out of preCompress
  int32_t conditionFlags = kHVCodecConditionLastBand;
  HVProgressProcRecord progressProcRecord;
};

struct HVDecompressParams {
  HVImageDescription* imageDescription = nullptr;
  const void* data = nullptr;
  int32_t bufferSize = 0;
  HVDataProcRecord dataProcRecord;
  HVPixMap* destinationPixMap = nullptr;  // carries the destination pixel format
  HVRect destinationRect;
  uint32_t accuracy = 0;
  int32_t requestedBufferWidth = 0;
  int32_t requestedBufferHeight = 0;
  bool requestedSingleField = false;
  SVHandle* wantedDestinationPixelTypes = nullptr;  // out: zero-terminated list of OSType
  HVCodecCapabilities* capabilities = nullptr;
  // The transformation from the image to the destination: its type (0
  // identity, 1 translate, 2 scale, 3 scale and translate, 4 and above
  // rotations and skews) and its horizontal and vertical scale (16.16).
  int16_t matrixType = 0;
  SVFixed matrixScaleH = 0x10000;
  SVFixed matrixScaleV = 0x10000;
  PWPixelBuffer* destinationPixelBuffer = nullptr;  // the host's buffer behind the pixel map, if any
};

// The per-band record the base decompressor hands to begin, draw and end band.
struct HVDecompressRecord {
  void* baseAddr = nullptr;
  int32_t rowBytes = 0;
  const void* codecData = nullptr;
  HVDataProcRecord dataProcRecord;
  void* userDecompressRecord = nullptr;  // of the size the codec asked for at initialize
  uint8_t frameType = 0;
  PWPixelBuffer* destinationPixelBuffer = nullptr;  // the destination's pixel buffer, when it has one
};

// Filled by a decompressor at initialize.
struct HVSubCodecCapabilities {
  int32_t recordSize = 0;
  int32_t decompressRecordSize = 0;  // byte 4: the per-frame user record size
  uint8_t canAsync = 0;              // byte 8
  uint8_t pad = 0;
  int16_t suggestedQueueSize = 0;
  uint8_t options[6] = {};
  uint8_t reserved[1] = {};
  uint8_t reservedFlag19 = 0;  // byte 19
  int32_t spare = 0;
};
static_assert(offsetof(HVSubCodecCapabilities, decompressRecordSize) == 4, "layout");
static_assert(offsetof(HVSubCodecCapabilities, canAsync) == 8, "layout");
static_assert(offsetof(HVSubCodecCapabilities, reservedFlag19) == 19, "layout");

// ---------------------------------------------------------------------------
// The pixel-format registry: a codec describes the formats it brings.

struct HVPixelFormatDescription {
  int32_t size = 100;
  uint32_t formatFlags = 0;
  int32_t bitsPerPixel[14] = {};
  SVFixed defaultGammaLevel = 0;
  int16_t horizontalSubsampling[8] = {};
  int16_t verticalSubsampling[8] = {};
};
static_assert(sizeof(HVPixelFormatDescription) == 100, "the pixel-format description is 100 bytes");

// Records (or replaces) the description of a pixel format; -50 for a record
// whose size is not 100.
int32_t HVRegisterPixelFormat(OSType pixelFormat, const HVPixelFormatDescription* description);
bool HVFindPixelFormat(OSType pixelFormat, HVPixelFormatDescription* description);

// ---------------------------------------------------------------------------
// Component property listener collections.

using HVComponentPropertyListenerProc = int32_t (*)(SVComponentInstance component, OSType propClass,
                                                    OSType propID, void* refCon);
struct HVComponentPropertyListenerCollection;

int32_t HVCreateComponentPropertyListenerCollection(HVComponentPropertyListenerCollection** collection);
void HVReleaseComponentPropertyListenerCollection(HVComponentPropertyListenerCollection* collection);
// Listeners are kept per (class, id); the same procedure and reference may be added once per (class, id).
int32_t HVAddComponentPropertyListener(HVComponentPropertyListenerCollection* collection, OSType propClass,
                                       OSType propID, HVComponentPropertyListenerProc proc, void* refCon);
// Answers -50 when no such listener is registered.
int32_t HVRemoveComponentPropertyListener(HVComponentPropertyListenerCollection* collection, OSType propClass,
                                          OSType propID, HVComponentPropertyListenerProc proc, void* refCon);
// Calls every listener of (class, id) in order of addition; answers the first non-zero answer.
int32_t HVNotifyComponentPropertyListeners(HVComponentPropertyListenerCollection* collection,
                                           SVComponentInstance component, OSType propClass, OSType propID);
int32_t HVCountComponentPropertyListeners(const HVComponentPropertyListenerCollection* collection);
int32_t HVCountLiveListenerCollections();

// ---------------------------------------------------------------------------
// The base image decompressor ('imdc'/'base').
//
// Every decompressor opens it and makes itself its target. The host sends
// pre-decompress and band-decompress to the decompressor, which passes them on;
// the base decompressor then runs the band protocol against its target:
// initialize once, preflight at every pre-decompress, and begin band, draw
// band and end band at every band-decompress. Selectors it does not serve
// answer 0x80008002 unless a test recorded another answer; it records every
// selector it receives.

// Registers the base decompressor once per process (after SVResetForTesting, again).
SVComponent HVRegisterBaseImageDecompressor();

struct HVBaseDecompressorState {
  SVComponentInstance target = nullptr;
  bool initialized = false;
  HVSubCodecCapabilities subCodecCapabilities;
  HVCodecCapabilities capabilities;           // as the last preflight left them
  int32_t bufferWidth = 0, bufferHeight = 0;  // size of the buffer given to draw band
  std::vector<uint8_t> ownBuffer;             // used when the codec asked for another size
  std::vector<int16_t> receivedSelectors;
  std::vector<int16_t> bandCalls;                    // target calls of the band protocol, in order
  std::vector<std::pair<int16_t, int32_t>> answers;  // recorded answers to delegated selectors
  int32_t lastEndBandResult = 0;
};

// The state of an open base decompressor instance (null for other instances).
HVBaseDecompressorState* HVBaseDecompressorStateOf(SVComponentInstance base);
