// What the AVC-Intra encoder tests of the plug-in share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "avc_encoder/library/AvcEncoder.h"
#include "export_transcoder/encode/KXEncodeWorkerPool.h"

namespace kxtest {

// The 512-byte parameter-set block of a format, from an encoder of its own.
inline std::vector<uint8_t> ParameterSetBlock(uint32_t formatCode) {
  avcuOpenParams params{1, formatCode};
  avcuEncoderContext* handle = nullptr;
  EXPECT_EQ(avcuOpenEncoder(&params, &handle), kAvcuOk);
  std::vector<uint8_t> block(512);
  EXPECT_EQ(avcuGetParameterSet(handle, block.data()), kAvcuOk);
  avcuCloseEncoder(handle);
  return block;
}

// The template of setSourceFormat for tightly packed source rows.
inline KXEncodeJob SourceFormat(uint32_t pixelFormat, uint32_t width, uint32_t height) {
  KXEncodeJob job;
  job.pixelFormat = pixelFormat;
  job.rowBytes = uint32_t(KXSourceConverter::sourceRowLength(pixelFormat, width));
  job.height = height;
  job.width = width;
  return job;
}

}  // namespace kxtest
