// The Corlen components of one kind for every codec type of the fuzz prefix,
// registered with the component manager once per process.
#pragma once

#include <memory>
#include <vector>

#include "CorGlueFuzzer.h"
#include "corlen/component/CorComponentResources.h"
#include "platform/servel/Servel.h"

inline std::vector<SVComponent> CorGlueRegisterComponents(OSType componentType, SVComponentEntry entry) {
  const std::shared_ptr<SVResourceTable> resources = CorMakeComponentResources();
  std::vector<SVComponent> made;
  for (uint32_t codec : kCorGlueCodecs)
    made.push_back(SVRegisterComponent({componentType, codec, SVFourCC("vrn0"), 0, 0}, entry, resources));
  return made;
}
