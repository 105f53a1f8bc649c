// What the Corlen components ask of the system: the vector unit their first
// Open needs, the subtype of the instance being opened, and the system version
// that decides the default gamma.
#pragma once

#include <mutex>

#include "platform/servel/Servel.h"
#include "platform/system/system.h"

// The vector unit (system value "hw.vectorunit") from a query: false when the query fails.
bool CorHasVectorUnitFrom(const sys::SysctlQuery& query);
bool CorHasVectorUnit();
// Replaces the query CorHasVectorUnit reads (null: the system's).
void CorSetVectorUnitQueryForTesting(sys::SysctlQuery query);
// The subtype of a Corlen component instance being opened. At the first Open
// of a component class in the process (*firstOpen, guarded by mutex) the
// vector unit must be there (else -2097); the flag is cleared only when it
// is. Throws the Open status.
OSType CorOpeningSubtype(SVComponentInstance instance, bool* firstOpen, std::mutex* mutex);
// Whether the system is 10.6 or later; read once with SVGestalt.
bool CorIsSystem106OrLater();
void CorResetSystemVersionCacheForTesting();
