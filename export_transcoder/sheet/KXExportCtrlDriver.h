// A scripted user of the settings sheet, for tests: it clicks rows, chooses
// pop-up items and list entries, types into the start timecode box one
// keystroke at a time (each keystroke corrected by the box's formatter) and
// presses the buttons, the way the sheet's controls would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export_transcoder/sheet/KXExportCtrl.h"

class KXExportCtrlDriver {
 public:
  explicit KXExportCtrlDriver(KXExportCtrl& sheet) : sheet_(sheet) {}

  // The frame-rate list: its rows' names; a click on a row (false when there
  // is no such row).
  std::vector<std::string> frameRateNames() const;
  bool selectFrameRateRow(int64_t row);
  bool selectFrameRate(const std::string& name);

  // The compression pop-up: its titles ("-" for a separator), the selected
  // title, and choosing an item by title.
  std::vector<std::string> compressionTitles() const;
  std::string selectedCompression() const;
  bool chooseCompression(const std::string& title);

  // The format (or aperture), bit-rate, channel and sample-size choices: the
  // names of the list as the sheet shows it, and choosing one by name.
  std::string formatLabel() const { return sheet_.formatName(); }
  std::vector<std::string> formatNames();
  bool chooseFormat(const std::string& name);
  std::vector<std::string> bitRateNames();
  bool chooseBitRate(const std::string& name);
  std::vector<std::string> channelNames();
  bool chooseChannels(const std::string& name);
  std::vector<std::string> resolutionNames();
  bool chooseResolution(const std::string& name);

  // The switches and the drop-frame choice (1, 0 or -1).
  void setPacked(bool packed) { sheet_.setAudioPackedCtrl(GDValue(packed)); }
  void setAllowAuto(bool allow) { sheet_.setAllowAutoSettings(allow); }
  void chooseDropFrame(int32_t mode) { sheet_.setTimecodeDropFrame(GDValue(mode)); }

  // The start timecode box: every character of keys is one keystroke.
  void typeTimecode(const std::string& keys);
  void eraseTimecode(size_t keystrokes);
  std::string timecodeText() const;
  // Return in the box: false (with the formatter's error) when refused.
  bool commitTimecode(std::string* error = nullptr);

  void pressOK() { sheet_.okButtonAction(nullptr); }
  void pressCancel() { sheet_.cancelButtonAction(nullptr); }

 private:
  KXExportCtrl& sheet_;
};
