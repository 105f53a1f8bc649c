// The movie import component ('eat '/'MXF ') and the AES3-to-PCM data handler
// component ('dhlr'/'NVdh'), entered through their dispatch functions.
#pragma once

#include <cstdint>

#include "platform/servel/Servel.h"

extern "C" int32_t MXF_MovieImportComponentDispatch(SVParamBlock* params, void* storage);
extern "C" int32_t NV_DataHandlerComponentDispatch(SVParamBlock* params, void* storage);

namespace MXImport {

constexpr int16_t kMovieImportFileSelect = 2;
constexpr int16_t kMovieImportValidateSelect = 14;
constexpr int16_t kMovieImportDataRefSelect = 16;
constexpr int16_t kMovieImportMIMETypeListSelect = 18;
constexpr int16_t kMovieImportValidateDataRefSelect = 24;

// Registers both components in the process (what the bundle's manifest does
// for a host), with the importer's 'mime' resource.
void registerSarnovaComponents();

}  // namespace MXImport
