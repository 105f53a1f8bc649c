// The resources of the AVC-Intra decompressor component: its codec
// information record ('cdci' 257), and the codec types it is registered for.
#pragma once

#include <memory>
#include <vector>

#include "platform/servel/Servel.h"

std::shared_ptr<SVResourceTable> AVCIMakeComponentResources();

// The AVC-Intra codec types, those of the plug-in's table.
const std::vector<OSType>& AVCICodecTypes();
