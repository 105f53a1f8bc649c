// The AVC encoder's public calls: an encoder is opened for one fixed format,
// takes one source picture per call and gives back one coded frame in the
// caller's buffer. AVC-Intra formats (Class 50, 100 and 200) code every
// picture into the format's fixed coded frame size, with the 512-byte
// parameter-set block in front of the first frame. The encoder runs its own
// worker threads from open to close. Every call answers an unsigned 32-bit
// result code.
#pragma once

#include <cstdint>

struct avcuEncoderContext;

// Result codes.
enum : uint32_t {
  kAvcuOk = 0,
  kAvcuNoHandle = 1,            // avcuEncodeStream: the input record holds no handle
  kAvcuUnknownPixelFormat = 4,  // avcuEncodeStream: the low byte of the flags is not 0, 1 or 2
  kAvcuOutOfMemory = 5,         // avcuOpenEncoder: an allocation or a worker thread failed
  kAvcuNullArgument = 6,        // a null handle or a null pointer
  kAvcuFrameNotCoded = 7,       // avcuEncodeStream: the frame does not fit even at QP 51; nothing is reported
  kAvcuUnknownFormat = 10,      // avcuOpenEncoder: no such format code (LongG codes included)
  kAvcuQuitTimedOut = 12,       // avcuCloseEncoder: the workers did not acknowledge within 5 s
};

// Input flags of avcuStreamInput: the low byte is the source pixel format.
enum : uint32_t {
  kAvcuPixelV210 = 0,
  kAvcuPixelYV16 = 1,             // planar 8-bit 4:2:2: the Y plane, then Cb, then Cr
  kAvcuPixelUYVY = 2,             // 8-bit 4:2:2, bytes Cb Y Cr Y
  kAvcuCodedWidthSource = 0x100,  // Class 50: the source already has the coded width (1440 or 960)
  kAvcuParameterSets = 0x200,     // write the parameter-set block into this frame too
};

struct avcuOpenParams {
  uint8_t threadCount;  // 0: the number of online processors
  uint32_t formatCode;
};

struct avcuStreamInput {
  avcuEncoderContext* handle;
  const void* picture;  // null: no picture, nothing is coded
  uint32_t flags;
};

struct avcuStreamOutput {
  uint8_t* buffer;  // at least the coded frame size + 512 bytes
  uint32_t bytesWritten;
  uint32_t displayNumber;
  uint32_t codingNumber;
  uint32_t pictureKind;  // 2 IDR, 1 other I, 0 P or B
};

uint32_t avcuOpenEncoder(const avcuOpenParams* params, avcuEncoderContext** handle);
uint32_t avcuCloseEncoder(avcuEncoderContext* handle);
uint32_t avcuEncodeStream(const avcuStreamInput* input, avcuStreamOutput* output);
uint32_t avcuResetEncoder(avcuEncoderContext* handle);
// 14 bytes: colour-frame flag, drop-frame flag, frames tens, frames units,
// seconds flag, tens, units, minutes flag, tens, units, hours flag, hours
// second flag, tens, units.
uint32_t avcuSetTC(avcuEncoderContext* handle, const uint8_t* timecode);
uint32_t avcuSetVITC(avcuEncoderContext* handle, const uint8_t* timecode);
uint32_t avcuSetIDR(avcuEncoderContext* handle);
uint32_t avcuGetParameterSet(avcuEncoderContext* handle, uint8_t* block512);
uint32_t avcuGetEncErrCode(avcuEncoderContext* handle);
uint32_t avcuGetEncVer(uint8_t* version4);

// The coded frame size of an AVC-Intra format code, 0 for a code the encoder
// does not open.
uint32_t avcuCodedFrameSize(uint32_t formatCode);
