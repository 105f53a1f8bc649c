// Where the MXF library writes its warnings (standard error unless changed).
#pragma once

#include <cstdio>

namespace MXF {

FILE* warningStream();
void setWarningStream(FILE* stream);  // null restores standard error

}  // namespace MXF
