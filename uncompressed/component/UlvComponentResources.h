// The resources of the uncompressed codec's components: the codec
// information records 'cdci' 2003 and 2004 (compressor of 'v210' and '2vuy')
// and 2005 and 2006 (decompressor of 'v210' and '2vuy').
#pragma once

#include <memory>

#include "platform/servel/Servel.h"

constexpr int16_t kUlvCompressorV210InfoID = 2003;
constexpr int16_t kUlvCompressor2vuyInfoID = 2004;
constexpr int16_t kUlvDecompressorV210InfoID = 2005;
constexpr int16_t kUlvDecompressor2vuyInfoID = 2006;

std::shared_ptr<SVResourceTable> UlvMakeComponentResources();
