// The settings sheet's interface file.
#include "export_transcoder/sheet/KXSettingWindow.h"

#include <memory>
#include <mutex>

#include "export_transcoder/sheet/KXExportCtrl.h"
#include "export_transcoder/sheet/KXExportWindow.h"

// Registers a builder under the name the controller uses for its interface file. The once flag
// makes repeated or concurrent calls register it a single time, while each run of the builder
// creates a fresh window and controls.
void KXRegisterSettingWindow() {
  static std::once_flag once;
  std::call_once(once, [] {
    FWRegisterInterfaceFile(KXExportCtrl::kInterfaceFileName, [] {
      FWInterfaceFile file;
      auto window = std::make_shared<KXExportWindow>(FWRect{0, 0, 560, 420}, kFWWindowStyleTitled,
                                                     kFWBackingStoreBuffered, true);
      auto frameRates = std::make_shared<FWArrayController>();
      auto compression = std::make_shared<FWPopUpButton>();
      auto startTimecode = std::make_shared<FWComboBox>();
      window->addSubview(compression);
      window->addSubview(startTimecode);
      file.outlets = {{"mWindow", window.get()},
                      {"ibFrameRateCtrl", frameRates.get()},
                      {"ibCompressionButton", compression.get()},
                      {"ibStartTimecodeBox", startTimecode.get()}};
      // The outlets are raw pointers, so ownership rests here: the window carries both controls as
      // subviews, but frameRates is in no view and must be listed itself.
      file.topLevelObjects = {window, frameRates};
      return file;
    });
  });
}
