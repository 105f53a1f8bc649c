// The resources of the Corlen image codec components: codec information
// records ('cdci' 257-262), the settings dialog's item list, the embeddable
// item list and the settings texts.
#pragma once

#include <memory>

#include "platform/servel/Servel.h"

// 'cdci' ids by codec type: 257 'crch', 258 'crcn', 259 'crcs', 260 'crco', 261 'cr4h', 262 'cr4x'.
int16_t CorCodecInfoResourceID(OSType codecType);  // 0 for other types

std::shared_ptr<SVResourceTable> CorMakeComponentResources();
