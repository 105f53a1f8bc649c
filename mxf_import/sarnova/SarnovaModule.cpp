// The Sarnova module: the MXF movie import component and the AES3-to-PCM data
// handler, entered through MXF_MovieImportComponentDispatch and
// NV_DataHandlerComponentDispatch (Sarnova.map exports these two only).
#include "mxf_import/component/MXFMovieImport.h"

static_assert(sizeof(&MXF_MovieImportComponentDispatch) == sizeof(void*),
              "dispatch entries are plain functions");
