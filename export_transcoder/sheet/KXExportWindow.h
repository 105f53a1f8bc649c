// KXExportWindow: the window class of the settings sheet, with the sheet's
// grey-blue background.
#pragma once

#include <cstdint>

#include "platform/formwell/Formwell.h"

class KXExportWindow : public FWWindow {
 public:
  KXExportWindow(FWRect contentRect, uint32_t styleMask, FWBackingStoreType backing, bool defer);
};
