// The header partition of an MXF file (its partition pack, header metadata
// and index), read alone: what import reads of a file beside the importer.
#pragma once

#include <optional>
#include <string>

#include "mxf_wrap/MWFileInfo.h"

// What the file's header partition holds, as mxf-info describes it; none
// when it cannot be read. Whatever its sizes say, no more than the file
// holds is read, and at most 256 MB.
std::optional<MXWrap::MWFileInfo> MediaInspectHeader(const std::string& path);
