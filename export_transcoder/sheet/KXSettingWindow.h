// The settings sheet's interface file "KXSettingWindow": a KXExportWindow
// holding the compression pop-up and the start timecode box, and the
// frame-rate list's array controller, connected to the outlets mWindow,
// ibCompressionButton, ibStartTimecodeBox and ibFrameRateCtrl of its owner.
#pragma once

// Registers the interface file with the interface-file loader (once).
void KXRegisterSettingWindow();
