// The Keldane module: the transcoder export plug-in, entered through
// KXExportSRV_CreateInstance (the plug-in's libraries are linked in whole;
// Keldane.map exports the factory only).
#include "export_transcoder/plugin/KXExportSRV.h"

extern "C" kentrelPlugin* KXExportSRV_CreateInstance(const char* bundlePath);

extern "C" kentrelPlugin* KXExportSRV_CreateInstance(const char* bundlePath) {
  try {
    return new KXExportSRV(bundlePath ? bundlePath : "");
  } catch (...) {
    return nullptr;  // no exception crosses the C entry
  }
}

static_assert(std::is_same_v<decltype(&KXExportSRV_CreateInstance), kentrelPluginFactory>,
              "the entry has the factory's type");
