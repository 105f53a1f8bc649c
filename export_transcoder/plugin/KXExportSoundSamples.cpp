// The plug-in's sound samples per frame: the merger's table, which is the MXF
// writer's.
#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "export_transcoder/plugin/KXExportSRV.h"

uint32_t KXExportSRV::_getSoundSamplesPerFrame_atFrameRate(int64_t f, uint32_t packedRate) {
  return KXExportMakeMXF::getSoundSamplesPerFrame_atFrameRate(f, packedRate);
}

uint64_t KXExportSRV::_getSoundSamplesToPosition_atFrameRate(int64_t n, uint32_t packedRate) {
  return KXExportMakeMXF::getSoundSamplesToPosition_atFrameRate(n, packedRate);
}
