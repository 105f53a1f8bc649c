// Shared between the component manager's source files.
#pragma once

#include <memory>

#include "platform/servel/Servel.h"

std::shared_ptr<SVResourceTable> SVInstanceResources(SVComponentInstance instance);
std::shared_ptr<SVResourceTable> SVComponentResources(SVComponent component);
void SVResetRegistryForTesting();
void SVResetResourcesForTesting();
void SVResetHandlesForTesting();
