// The scripted user of the settings sheet.
#include "export_transcoder/sheet/KXExportCtrlDriver.h"

namespace {

// Plays the sheet's user by reading lists and controls from the controller and feeding choices
// back through its actions and setters. Choices made by name fetch the current list from the
// sheet, look for an entry whose "NVName" matches and hand that whole entry to a setter. Frame
// rates, compression and the start timecode go through the outlet controls instead, and a missing
// control gives false, an empty result or no effect.
std::vector<std::string> namesOf(const GDArray& list) {
  std::vector<std::string> names;
  for (const GDValue& entry : list) names.push_back(entry["NVName"].string());
  return names;
}

// Chooses the entry of list named name, as the bound choice control hands it
// over; false when the list has no such entry.
template <class Set>
bool chooseNamed(const GDArray& list, const std::string& name, Set set) {
  // The first match wins when names repeat, and without a match set is never called, so a refused
  // name assigns nothing.
  for (const GDValue& entry : list) {
    if (entry["NVName"] == GDValue(name)) {
      set(entry);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> KXExportCtrlDriver::frameRateNames() const {
  return namesOf(sheet_.availableFrameRates());
}

bool KXExportCtrlDriver::selectFrameRateRow(int64_t row) {
  FWArrayController* rows = sheet_.frameRateController();
  // The sign test comes before the cast, which would turn -1 into a huge index. With three rows, 0
  // to 2 pass and 3 is refused.
  if (!rows || row < 0 || size_t(row) >= rows->content().size()) return false;
  // The row is selected before the action runs, so the sheet's handler finds the new selection in
  // place.
  rows->selectRowByUser(row);
  sheet_.changeFrameRateAction(nullptr);
  return true;
}

bool KXExportCtrlDriver::selectFrameRate(const std::string& name) {
  const auto names = frameRateNames();
  for (size_t row = 0; row < names.size(); ++row) {
    // The index is counted in the sheet's list but applied to the controller's rows, so both must
    // keep the same order.
    if (names[row] == name) return selectFrameRateRow(int64_t(row));
  }
  return false;
}

std::vector<std::string> KXExportCtrlDriver::compressionTitles() const {
  FWPopUpButton* popUp = sheet_.compressionButton();
  return popUp ? popUp->itemTitles() : std::vector<std::string>{};
}

std::string KXExportCtrlDriver::selectedCompression() const {
  FWPopUpButton* popUp = sheet_.compressionButton();
  const FWMenuItem* item = popUp ? popUp->selectedItem() : nullptr;
  return item ? item->title : std::string();
}

bool KXExportCtrlDriver::chooseCompression(const std::string& title) {
  FWPopUpButton* popUp = sheet_.compressionButton();
  // An unknown title returns before sendAction, so the sheet's action runs just for an item that
  // was selected.
  if (!popUp || !popUp->selectItemWithTitle(title)) return false;
  popUp->sendAction();
  return true;
}

std::vector<std::string> KXExportCtrlDriver::formatNames() { return namesOf(sheet_.availableFormats()); }

bool KXExportCtrlDriver::chooseFormat(const std::string& name) {
  // Reading the list already resets the format to the kept selection; the setter runs afterwards,
  // so the named entry prevails.
  return chooseNamed(sheet_.availableFormats(), name,
                     [&](const GDValue& entry) { sheet_.setVideoFormat(entry); });
}

std::vector<std::string> KXExportCtrlDriver::bitRateNames() { return namesOf(sheet_.availableBitRates()); }

bool KXExportCtrlDriver::chooseBitRate(const std::string& name) {
  return chooseNamed(sheet_.availableBitRates(), name,
                     [&](const GDValue& entry) { sheet_.setBitRate(entry); });
}

std::vector<std::string> KXExportCtrlDriver::channelNames() { return namesOf(sheet_.availableChannels()); }

bool KXExportCtrlDriver::chooseChannels(const std::string& name) {
  return chooseNamed(sheet_.availableChannels(), name,
                     [&](const GDValue& entry) { sheet_.setAudioChannels(entry); });
}

std::vector<std::string> KXExportCtrlDriver::resolutionNames() {
  return namesOf(sheet_.availableResolutions());
}

bool KXExportCtrlDriver::chooseResolution(const std::string& name) {
  return chooseNamed(sheet_.availableResolutions(), name,
                     [&](const GDValue& entry) { sheet_.setAudioResolution(entry); });
}

void KXExportCtrlDriver::typeTimecode(const std::string& keys) {
  FWComboBox* box = sheet_.startTimecodeBox();
  if (!box) return;
  // One insertText per character lets the formatter correct each step: "10:0" makes four calls,
  // not one paste.
  for (char key : keys) box->insertText(std::string(1, key));
}

void KXExportCtrlDriver::eraseTimecode(size_t keystrokes) {
  FWComboBox* box = sheet_.startTimecodeBox();
  for (size_t i = 0; box && i < keystrokes; ++i) box->deleteBackward();
}

std::string KXExportCtrlDriver::timecodeText() const {
  FWComboBox* box = sheet_.startTimecodeBox();
  return box ? box->text() : std::string();
}

bool KXExportCtrlDriver::commitTimecode(std::string* error) {
  FWComboBox* box = sheet_.startTimecodeBox();
  // Without a box this returns false and leaves error untouched.
  return box && box->commitEditing(error);
}
