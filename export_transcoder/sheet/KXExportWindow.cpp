// The settings sheet's window.
#include "export_transcoder/sheet/KXExportWindow.h"

// Hands its arguments to FWWindow unchanged, then sets the background, whose alpha of 1.0 makes it
// opaque.
KXExportWindow::KXExportWindow(FWRect contentRect, uint32_t styleMask, FWBackingStoreType backing, bool defer)
    : FWWindow(contentRect, styleMask, backing, defer) {
  setBackgroundColor(FWColor::colorWithCalibratedRed_green_blue_alpha(0.722, 0.741, 0.78, 1.0));
}
