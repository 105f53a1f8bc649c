// The settings sheet's controller: the choice tree, the dependent lists and
// their kept selections, filling the sheet from the settings, writing the
// choices back, and the sheet's life from opening to its end.
#include "export_transcoder/sheet/KXExportCtrl.h"

#include <algorithm>
#include <cstdio>

#include "export_transcoder/sheet/KXSettingWindow.h"
#include "export_transcoder/timecode_formatter/QVTimecodeFormatter.h"
#include "platform/groundel/GDText.h"

namespace {

// Builds a tree from the mapping file, frame rate to compression to format to bit rate, and lets
// the sheet walk down it. Setting a compression or format refills the lists below it, keeping each
// selection whose name still exists; a new frame rate needs changeFrameRateAction to do that.
// Loading the interface builds the tree, then _updateUI selects the nodes that fit the plug-in's
// settings, and _updateFromUI writes the chosen nodes back. Observers on the two timecode
// properties keep the start timecode's formatter in step.
constexpr int32_t kAperture1x1 = 65537;     // 1:1
constexpr int32_t kAperture4x3 = 262147;    // 4:3
constexpr int32_t kAperture16x9 = 1048585;  // 16:9

// A value read as an integer: numbers as they are, texts by their leading
// integer, anything else 0.
int64_t integerOf(const GDValue& value) {
  // The mapping or a settings string may supply a number as text, so both forms are accepted.
  if (value.isString()) return GDScanInteger64(value.string());
  return value.integerValue(0);
}

// A value read as a boolean: numbers when nonzero, texts the way the
// settings record reads a packing text.
bool boolOf(const GDValue& value) {
  if (!value.isString()) return value.boolValue(false);
  // A scratch record lends its text rule: "Yes" and "10" are true, "No" and "0" are false.
  KJSettings reading;
  reading.audioPacked = value.string();
  return reading.audioPackedBool();
}

bool numberEquals(const GDValue& value, int64_t number) {
  // Texts are not converted here, so the text "8" does not equal the number 8.
  if (value.isInteger() || value.isBool()) return value.integerValue() == number;
  return value.isDouble() && value.doubleValue() == double(number);
}

// A value as "%@" writes it.
std::string describe(const GDValue& value) {
  if (value.isString()) return value.string();
  if (value.isBool() || value.isInteger()) return std::to_string(value.integerValue());
  if (value.isDouble()) {
    char text[64];
    // %g drops trailing zeros: 48000.0 becomes "48000".
    std::snprintf(text, sizeof text, "%g", value.doubleValue());
    return text;
  }
  return "(null)";
}

// Frames per second rounded up from a packed rate (numerator in the upper
// 16 bits, denominator in the lower); none for a zero numerator or
// denominator, which give no usable frames field.
std::optional<uint32_t> roundedTimecodeOf(const GDValue& packedRate) {
  const uint64_t packed = uint64_t(integerOf(packedRate));
  const uint32_t numerator = uint32_t((packed >> 16) & 0xFFFF);
  const uint32_t denominator = uint32_t(packed & 0xFFFF);
  if (numerator == 0 || denominator == 0) return std::nullopt;
  // 30000/1001 is 29 with a remainder, hence 30; 25/1 stays 25.
  return numerator / denominator + (numerator % denominator ? 1 : 0);
}

// A frame-rate node that can configure the start timecode formatter.
bool hasFormatterRate(const GDValue& frameRate) {
  // Both keys are needed: the rate gives the frames field its range, the other the drop-frame
  // counting.
  return !frameRate["NVDropFrameSelection"].isNull() && !frameRate["NVFrameRate"].isNull();
}

// A list of entries made from the numbers of a compression's list: key n and
// "NVName" in the given form ("%@ Channels").
GDArray entriesFromNumbers(const GDValue& numbers, const char* key, const char* suffix) {
  // The number 8 becomes an entry with "NVChannelCount" 8 and "NVName" "8 Channels". The name is
  // what carries a selection over to a rebuilt list.
  GDArray entries;
  for (const GDValue& n : numbers.array()) {
    GDDictionary entry;
    entry[key] = n;
    entry["NVName"] = GDValue(describe(n) + suffix);
    entries.emplace_back(std::move(entry));
  }
  return entries;
}

// A compression entry's packing choice as the tree keeps it: "Select" lets
// the user choose; "Yes" and "No" fix "NVPackaging".
void rewritePackingChoice(GDDictionary& node) {
  // An entry without the key, or with a value that is no text, stays as it is, and so does any
  // other text.
  auto it = node.find("NVPackagingSelection");
  if (it == node.end() || !it->second.isString()) return;
  const std::string choice = it->second.string();
  if (choice == "Select") {
    it->second = GDValue(true);
  } else if (choice == "Yes" || choice == "No") {
    it->second = GDValue(false);
    node["NVPackaging"] = GDValue(choice == "Yes");
  }
}

}  // namespace

KXExportCtrl::KXExportCtrl(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {}

KXExportCtrl::~KXExportCtrl() {
  // Set once awakeFromInterfaceFile has registered both observers, so a controller whose interface
  // did not load removes nothing.
  if (observing_) {
    removeObserver_forKey(this, "timecodeStart");
    removeObserver_forKey(this, "timecodeDropFrame");
  }
}

// --- Opening and ending the sheet ---------------------------------------------

void KXExportCtrl::entryEditIn_withPrincipal(FWWindow* window, std::unique_ptr<Principal> principal) {
  KXRegisterSettingWindow();
  // A failed load is logged and the method carries on.
  if (!FWLoadInterfaceFile(kInterfaceFileName, *this, &topLevelObjects_)) {
    GDLog("KX Export SRV: Unable to load interface file");
  }
  // Must precede _updateUI, which returns at once without a principal.
  mPlugin = std::move(principal);
  _updateUI();
  FWBeginSheet(
      mWindow, window,
      [this](FWWindow* sheet, int64_t code, void* context) {
        _doneEditing_returnCode_contextInfo(sheet, code, context);
      },
      nullptr);
  // The controller holds itself while the sheet is up, because the end handler captures a bare
  // this. It does so only if the sheet is really attached to the window; otherwise no end handler
  // would come to drop the reference. The controller must be owned by a shared_ptr, or lock()
  // yields null.
  if (mWindow && window && mWindow->sheetParent() == window) self_ = weak_from_this().lock();
}

// An object of the wrong class leaves its outlet null, and an unknown outlet name is ignored.
void KXExportCtrl::connectOutlet(const std::string& outlet, FWObject* object) {
  if (outlet == "mWindow") mWindow = dynamic_cast<FWWindow*>(object);
  if (outlet == "ibFrameRateCtrl") ibFrameRateCtrl = dynamic_cast<FWArrayController*>(object);
  if (outlet == "ibCompressionButton") ibCompressionButton = dynamic_cast<FWPopUpButton*>(object);
  if (outlet == "ibStartTimecodeBox") ibStartTimecodeBox = dynamic_cast<FWComboBox*>(object);
}

void KXExportCtrl::awakeFromInterfaceFile() {
  // The bindings and actions of the controls.
  if (mWindow) mWindow->setDelegate(this);
  // Picking a row stores the node through setFrameRate, which does not by itself rebuild the
  // compression pop-up.
  if (ibFrameRateCtrl)
    ibFrameRateCtrl->setSelectionBinding([this](const GDValue& node) { setFrameRate(node); });
  if (ibCompressionButton)
    ibCompressionButton->setAction([this](FWControl* sender) { changeCompressionAction(sender); });
  if (ibStartTimecodeBox) {
    ibStartTimecodeBox->setValueBinding([this](const GDValue& text) { setTimecodeStart(text); }, true);
  }

  // Comes before the formatter is made, since it chooses the frame rate that the formatter is
  // configured from.
  _initSelf();
  // Registers once even if the interface wakes the controller again, matching the single removal
  // in the destructor.
  if (!observing_) {
    addObserver_forKey_context(this, "timecodeStart", nullptr);
    addObserver_forKey_context(this, "timecodeDropFrame", nullptr);
    observing_ = true;
  }
  if (ibStartTimecodeBox && hasFormatterRate(frameRate_)) {
    // A rate with a zero numerator or denominator leaves the box without this formatter.
    if (auto rounded = roundedTimecodeOf(frameRate_["NVFrameRate"])) {
      ibStartTimecodeBox->setFormatter(
          QVTimecodeFormatter::timecodeFormatterWithRoundedTimecode_dropFrame_enableAuto(
              *rounded, boolOf(frameRate_["NVDropFrameSelection"]), true));
    }
  }
}

void KXExportCtrl::okButtonAction(FWControl*) {
  // The code 1 passed to FWEndSheet makes the end handler write the choices and announce the
  // change; 0 makes it announce a cancel.
  _updateFromUI();
  FWEndSheet(mWindow, 1);
}

void KXExportCtrl::cancelButtonAction(FWControl*) { FWEndSheet(mWindow, 0); }

void KXExportCtrl::updateFromUI(FWControl*) {
  // Writing first matters: the refill reads the plug-in's record and would otherwise replace the
  // user's choices with the old values.
  _updateFromUI();
  _updateUI();
}

void KXExportCtrl::gotoWebsiteAction(FWControl*) { FWWorkspace::sharedWorkspace().openURL(kMakerHomePage); }

void KXExportCtrl::_doneEditing_returnCode_contextInfo(FWWindow* sheet, int64_t returnCode, void*) {
  // Fetched up front, since both notifications name the plug-in's object as their sender; null
  // without a principal.
  const void* object = mPlugin ? mPlugin->object() : nullptr;
  if (returnCode == 1) {
    // Written before the notification goes out, so that its receivers find the new settings.
    _updateFromUI();
    if (sheet) sheet->endEditing();
    FWNotificationCenter::defaultCenter().postNotificationName_object("didChangeSettings", object);
  } else {
    FWNotificationCenter::defaultCenter().postNotificationName_object("didCancelSettings", object);
  }
  if (sheet) sheet->orderOut();
  // Last: this may release the controller.
  auto release = std::move(self_);
}

// --- The choice tree ----------------------------------------------------------

void KXExportCtrl::_initSelf() {
  // A mapping that cannot be read gives empty lists, hence an empty tree and a null frame rate.
  const GDValue mapping = GDPropertyListReadFile(FWBundlePathForResource(bundlePath_, "KXMapping", "plist"));
  const GDArray& frameRates = mapping["NVFrameRates"].array();
  const GDArray& compressions = mapping["NVCompressions"].array();
  const GDArray& codecs = mapping["NVCodecs"].array();
  setCodecDict(codecs);

  GDArray tree;
  for (const GDValue& frameRateEntry : frameRates) {
    if (!frameRateEntry.isDictionary()) continue;
    // A codec's "NVFrameRate" is the name of a rate, such as "25 fps", while a rate entry's own
    // "NVFrameRate" is the packed number.
    const GDArray ofRate = GDArrayFilteredLike(codecs, "NVFrameRate", frameRateEntry["NVName"]);
    GDArray compressionNodes;
    for (const GDValue& compressionEntry : compressions) {
      if (!compressionEntry.isDictionary()) continue;
      GDArray formats;
      for (const GDValue& codec : GDArrayFilteredLike(ofRate, "NVCompression", compressionEntry["NVName"])) {
        const GDValue& format = codec["NVFormat"];
        if (!codec.isDictionary() || !format.isString()) continue;
        // Codecs of one format share a node: two bit rates of 1080i give one format with two
        // bit-rate entries.
        auto node = std::find_if(formats.begin(), formats.end(),
                                 [&](const GDValue& f) { return GDValueLike(f["NVName"], format); });
        if (node == formats.end()) {
          formats.push_back(GDDictionary{{"NVName", format}, {"NVBitRate", GDArray{}}});
          // push_back may move the array's storage, so the iterator is taken afresh.
          node = formats.end() - 1;
        }
        // The leaf is a copy of the whole codec entry, so it still carries the "NVFileType" and
        // "NVFormat" that _updateFromUI writes to the settings.
        GDDictionary bitRateNode = codec.dictionary();
        bitRateNode["NVName"] = codec["NVBitRate"];
        (*node->mutableDictionary())["NVBitRate"].mutableArray()->push_back(std::move(bitRateNode));
      }
      // A compression with no codec at this rate is not offered, and a rate with no compression is
      // dropped below.
      if (formats.empty()) continue;
      GDDictionary node = compressionEntry.dictionary();
      rewritePackingChoice(node);
      // A compression that offers SD beside another format does not count as SD and keeps its
      // format list.
      const bool isSD = formats.size() == 1 && formats[0]["NVName"] == GDValue("SD");
      node["isSD"] = GDValue(isSD);
      if (isSD) {
        // An SD compression offers its one bit-rate list under three apertures.
        const GDValue bitRates = formats[0]["NVBitRate"];
        formats.clear();
        // These names stand where formats otherwise do, and _updateUI and _updateFromUI compare
        // against them, so a change here must be made there too. The real format "SD" remains in
        // the bit-rate entries.
        for (const char* aperture : {"None", "4:3", "16:9"}) {
          formats.push_back(GDDictionary{{"NVName", aperture}, {"NVBitRate", bitRates}});
        }
      }
      node["NVFormat"] = GDValue(std::move(formats));
      compressionNodes.push_back(std::move(node));
    }
    if (compressionNodes.empty()) continue;
    GDDictionary node = frameRateEntry.dictionary();
    node["NVCodec"] = GDValue(std::move(compressionNodes));
    tree.push_back(std::move(node));
  }
  setAvailableFrameRates(std::move(tree));
  setAllowAutoSettings(true);
  // Needs the tree in place, since the row is looked up in the controller's content. The action
  // after it then fills the compression list and everything below.
  setFrameRate(availableFrameRates_.empty() ? GDValue() : availableFrameRates_.front());
  changeFrameRateAction(nullptr);
}

GDValue KXExportCtrl::_getNewSelectionFromArray_oldSelection(const GDArray& list,
                                                             const GDValue& oldSelection) {
  if (list.empty()) return {};
  for (const GDValue& entry : list) {
    // Returns the new list's entry, not the old one of the same name, because what hangs below it
    // may differ. Going from 720p and 1080i to 1080i and 1080p keeps 1080i; if the name is gone,
    // the first entry is taken.
    if (GDValueLike(entry["NVName"], oldSelection["NVName"])) return entry;
  }
  return list.front();
}

void KXExportCtrl::changeFrameRateAction(FWControl*) {
  // A null rate leaves the pop-up and the compression untouched.
  if (frameRate_.isNull()) return;
  // The start timecode box checks against the chosen rate at once, so a
  // timecode typed after a change of rate cannot keep the old rate's frames.
  applyFrameRateToFormatter();
  // A copy, because setCompression below replaces the node it comes from.
  const GDValue rememberedName = compression_["NVName"];
  const GDArray& compressions = frameRate_["NVCodec"].array();
  if (ibCompressionButton) {
    ibCompressionButton->removeAllItems();
    // SD compressions first, then a separator, then the others.
    for (bool sd : {true, false}) {
      // The separator is added only after SD items, so index 0 is a real compression whenever
      // there is one.
      if (!sd && ibCompressionButton->numberOfItems() > 0) ibCompressionButton->addSeparatorItem();
      const auto image = FWImage::imageWithContentsOfFile(
          FWBundlePathForResource(bundlePath_, sd ? "SD_dark" : "HD_dark", "png"));
      for (const GDValue& node : compressions) {
        if (boolOf(node["isSD"]) != sd) continue;
        ibCompressionButton->addItemWithTitle(describe(node["NVName"]));
        // The item carries its node, so a choice leads to the tree without a search by title.
        ibCompressionButton->lastItem()->representedObject = node;
        ibCompressionButton->lastItem()->image = image;
      }
    }
    const bool named = rememberedName.isString() && !rememberedName.string().empty();
    // Keeps the former compression under the new rate if it is offered there, otherwise takes the
    // first.
    if (!named || !ibCompressionButton->selectItemWithTitle(rememberedName.string())) {
      ibCompressionButton->selectItemAtIndex(0);
    }
  }
  const FWMenuItem* selected = ibCompressionButton ? ibCompressionButton->selectedItem() : nullptr;
  // Set even when the name is unchanged, since this node holds the formats of the new rate.
  // Without a selected item the compression becomes null and the lists below empty.
  setCompression(selected ? selected->representedObject : GDValue());
  // The same compression keeps the user's packing choice; a different one brings its own default.
  if (compression_["NVName"] == rememberedName && !rememberedName.isNull()) return;
  setAudioPackedCtrl(compression_["NVPackaging"]);
}

void KXExportCtrl::changeCompressionAction(FWControl* sender) {
  auto* popUp = dynamic_cast<FWPopUpButton*>(sender);
  const FWMenuItem* item = popUp ? popUp->selectedItem() : nullptr;
  // An item without a node behind it, such as a separator, changes nothing.
  if (!item || item->representedObject.isNull()) return;
  setCompression(item->representedObject);
  setAudioPackedCtrl(compression_["NVPackaging"]);
}

// --- Properties and the dependent lists ---------------------------------------

void KXExportCtrl::setAvailableFrameRates(GDArray frameRates) {
  availableFrameRates_ = std::move(frameRates);
  if (ibFrameRateCtrl) ibFrameRateCtrl->setContent(availableFrameRates_);
  didChangeValueForKey("availableFrameRates", GDValue(availableFrameRates_));
}

void KXExportCtrl::setAllowAutoSettings(bool allow) {
  allowAutoSettings_ = allow;
  didChangeValueForKey("allowAutoSettings", GDValue(allow));
}

void KXExportCtrl::setFrameRate(GDValue node) {
  frameRate_ = std::move(node);
  if (ibFrameRateCtrl) {
    const auto& rows = ibFrameRateCtrl->content();
    // A node that is not in the list, null included, clears the selection with -1.
    const auto row = std::find(rows.begin(), rows.end(), frameRate_);
    ibFrameRateCtrl->setSelectionIndex(row == rows.end() ? -1 : int64_t(row - rows.begin()));
  }
  didChangeValueForKey("frameRate", frameRate_);
}

void KXExportCtrl::setCompression(GDValue node) {
  compression_ = std::move(node);
  didChangeValueForKey("compression", compression_);
  // Runs after the new node is stored, because the lists are read from it. The refill goes on
  // through setVideoFormat to bit rates, channels and resolutions, so a caller that wants a
  // particular format or bit rate must set it after the compression.
  compressionChanged();
}

void KXExportCtrl::setVideoFormat(GDValue node) {
  videoFormat_ = std::move(node);
  didChangeValueForKey("videoFormat", videoFormat_);
  // Replaces the bit rate, channel and resolution selections, so specific values for those must be
  // set after the format.
  videoFormatChanged();
}

void KXExportCtrl::setBitRate(GDValue node) {
  bitRate_ = std::move(node);
  didChangeValueForKey("bitRate", bitRate_);
}

void KXExportCtrl::setAudioChannels(GDValue entry) {
  audioChannels_ = std::move(entry);
  didChangeValueForKey("audioChannels", audioChannels_);
}

void KXExportCtrl::setAudioResolution(GDValue entry) {
  audioResolution_ = std::move(entry);
  didChangeValueForKey("audioResolution", audioResolution_);
}

GDValue KXExportCtrl::audioPackedCtrl() const {
  const GDValue& selection = compression_["NVPackagingSelection"];
  // A compression with a fixed packing overrides the stored choice. Without the selection key the
  // stored choice stands.
  if (!selection.isNull() && !boolOf(selection)) return compression_["NVPackaging"];
  return audioPackedCtrl_;
}

void KXExportCtrl::setAudioPackedCtrl(GDValue packed) {
  audioPackedCtrl_ = std::move(packed);
  didChangeValueForKey("audioPackedCtrl", audioPackedCtrl_);
}

void KXExportCtrl::setTimecodeStart(GDValue text) {
  timecodeStart_ = std::move(text);
  // The box gets the text before observers hear of the change.
  if (ibStartTimecodeBox) ibStartTimecodeBox->setObjectValue(timecodeStart_);
  didChangeValueForKey("timecodeStart", timecodeStart_);
}

void KXExportCtrl::setTimecodeDropFrame(GDValue mode) {
  timecodeDropFrame_ = std::move(mode);
  didChangeValueForKey("timecodeDropFrame", timecodeDropFrame_);
}

GDArray KXExportCtrl::availableCodecs() {
  GDArray list = frameRate_["NVCodec"].array();
  // Asking for the list also moves the selection to an entry of that list, which in turn refills
  // the dependent lists. The other available methods work the same way at their own level.
  setCompression(_getNewSelectionFromArray_oldSelection(list, compression_));
  return list;
}

std::string KXExportCtrl::formatName() const {
  // An SD compression lists apertures in place of formats, so the label follows the same flag as
  // the tree.
  return boolOf(compression_["isSD"]) ? "Aperture:" : "Format:";
}

GDArray KXExportCtrl::availableFormats() {
  GDArray list = compression_["NVFormat"].array();
  setVideoFormat(_getNewSelectionFromArray_oldSelection(list, videoFormat_));
  return list;
}

GDArray KXExportCtrl::availableBitRates() {
  GDArray list = videoFormat_["NVBitRate"].array();
  setBitRate(_getNewSelectionFromArray_oldSelection(list, bitRate_));
  return list;
}

GDArray KXExportCtrl::availableChannels() {
  // The entries are made anew at each call, so the old selection is found again by its name, such
  // as "8 Channels".
  GDArray list = entriesFromNumbers(compression_["NVAvailableChannels"], "NVChannelCount", " Channels");
  setAudioChannels(_getNewSelectionFromArray_oldSelection(list, audioChannels_));
  return list;
}

GDArray KXExportCtrl::availableResolutions() {
  GDArray list = entriesFromNumbers(compression_["NVAvailableResolutions"], "NVResolution", " Bits");
  setAudioResolution(_getNewSelectionFromArray_oldSelection(list, audioResolution_));
  return list;
}

void KXExportCtrl::compressionChanged() {
  formatName();
  availableFormats();
}

void KXExportCtrl::videoFormatChanged() {
  availableBitRates();
  // Channels and resolutions hang on the compression, not the format; a change of format alone
  // finds the same names and keeps both.
  availableChannels();
  availableResolutions();
}

// --- The start timecode -------------------------------------------------------

QVTimecodeFormatter* KXExportCtrl::timecodeFormatter() const {
  // Null when the box is missing or has another kind of formatter, so callers test the result.
  return ibStartTimecodeBox ? dynamic_cast<QVTimecodeFormatter*>(ibStartTimecodeBox->formatter()) : nullptr;
}

void KXExportCtrl::applyFrameRateToFormatter() {
  QVTimecodeFormatter* formatter = timecodeFormatter();
  if (!formatter || !hasFormatterRate(frameRate_)) return;
  // A rate that cannot be used leaves the formatter's frame count as it was, while drop frame is
  // still set below.
  if (auto rounded = roundedTimecodeOf(frameRate_["NVFrameRate"]))
    formatter->setRoundedTimecode(uint16_t(*rounded));
  formatter->setDropFrame(boolOf(frameRate_["NVDropFrameSelection"]));
}

void KXExportCtrl::observeValueForKey_ofObject_change_context(const std::string& key, const void* object,
                                                              const GDDictionary&, void*) {
  // The observed object arrives as a bare pointer. The cast picks the base whose address is
  // compared, as a base class may lie at another address than the whole object.
  if (object != static_cast<FWKeyValueObservable*>(this)) return;
  if (key == "timecodeStart") {
    applyFrameRateToFormatter();
  } else if (key == "timecodeDropFrame") {
    QVTimecodeFormatter* formatter = timecodeFormatter();
    if (!formatter) return;
    const int64_t mode = integerOf(timecodeDropFrame_);
    if (mode == 1) formatter->setDropFrame(true);
    // Automatic, -1, is treated like non drop frame here; other values leave the formatter alone.
    if (mode == 0 || mode == -1) formatter->setDropFrame(false);
    std::string proposed;
    // The text in the box was typed under the former counting, so it is checked again, and if it
    // no longer fits, the formatter's proposal takes its place. The box is not null here, since
    // the formatter was taken from it.
    if (!formatter->isPartialTextValid_newEditingText_errorDescription(ibStartTimecodeBox->text(), &proposed,
                                                                       nullptr)) {
      setTimecodeStart(GDValue(proposed));
    }
  }
}

// --- Filling the sheet and writing the choices back ----------------------------

void KXExportCtrl::_updateUI() {
  if (!mPlugin) return;
  const std::shared_ptr<KJSettings> settings = mPlugin->mxfSettings();
  // The flag is shown even when the plug-in has no settings record.
  setAllowAutoSettings(mPlugin->allowAutoSettings());
  if (!settings) return;
  const KJSettings& s = *settings;

  GDArray frameRates;
  for (const GDValue& node : availableFrameRates_) {
    if (numberEquals(node["NVFrameRate"], s.videoFrameRate)) frameRates.push_back(node);
  }
  // The rate must match one node exactly; otherwise the sheet keeps its rate, compression, format
  // and bit rate, and only the sound and timecode parts below are filled.
  if (frameRates.size() == 1) {
    setFrameRate(frameRates.front());
    const GDArray& compressions = frameRate_["NVCodec"].array();
    const GDArray ofFileType = GDArrayFilteredLike(codecDict_, "NVFileType", GDValue(s.videoFileType));
    // The fallback if no compression passes the test below: the one of the file type's first
    // codec.
    GDArray choice = ofFileType.empty()
                         ? GDArray{}
                         : GDArrayFilteredLike(compressions, "NVName", ofFileType.front()["NVCompression"]);
    // Preferred: the first compression of the file type that offers the
    // settings' channel count and whose packing choice is at least the
    // settings' packing (a fixed packing counts as 0).
    for (const GDValue& codec : ofFileType) {
      const GDArray named = GDArrayFilteredLike(compressions, "NVName", codec["NVCompression"]);
      if (named.empty()) continue;
      const GDValue& node = named.front();
      bool offersChannels = false;
      for (const GDValue& n : node["NVAvailableChannels"].array())
        offersChannels |= integerOf(n) == s.audioChannels;
      // With packing 1 in the settings, only a compression that lets the user choose passes; with
      // 0, a fixed one passes as well.
      if (offersChannels && integerOf(node["NVPackagingSelection"]) >= s.audioPackedInteger()) {
        choice = named;
        break;
      }
    }
    if (choice.size() == 1) {
      // Must precede the rebuild of the pop-up, which reselects by the name of the current
      // compression.
      setCompression(choice.front());
      changeFrameRateAction(nullptr);
      std::string formatText = s.videoFormat;
      if (s.videoFormat == "SD") {
        // Rebuilds the aperture's name in the tree: 262147 splits into 4 and 3 and gives "4:3",
        // 65537 gives "None".
        formatText = s.videoAperture == kAperture1x1
                         ? "None"
                         : std::to_string(int16_t(uint32_t(s.videoAperture) >> 16)) + ":" +
                               std::to_string(uint32_t(s.videoAperture) & 0xFFFF);
      }
      const GDArray formats =
          GDArrayFilteredLike(compression_["NVFormat"].array(), "NVName", GDValue(formatText));
      if (formats.size() == 1) {
        setVideoFormat(formats.front());
        const GDArray bitRates =
            GDArrayFilteredLike(videoFormat_["NVBitRate"].array(), "NVFileType", GDValue(s.videoFileType));
        // Matched by file type, since the settings do not store a bit rate.
        if (bitRates.size() == 1) setBitRate(bitRates.front());
      }
    } else {
      // The frame rate is shown, so the compression pop-up must offer its
      // compressions, not those of the rate chosen before.
      changeFrameRateAction(nullptr);
    }
  }

  GDArray channels;
  // The call also reselects by name, and that selection stands if no entry has the settings'
  // channel count.
  for (const GDValue& entry : availableChannels()) {
    if (numberEquals(entry["NVChannelCount"], s.audioChannels)) channels.push_back(entry);
  }
  if (channels.size() == 1) setAudioChannels(channels.front());
  GDArray resolutions;
  for (const GDValue& entry : availableResolutions()) {
    if (numberEquals(entry["NVResolution"], s.audioResolution)) resolutions.push_back(entry);
  }
  if (resolutions.size() == 1) setAudioResolution(resolutions.front());

  // The value keeps its kind, number or text, so that writing it back does not change the record's
  // form.
  if (auto* number = std::get_if<int64_t>(&s.audioPacked)) {
    setAudioPackedCtrl(GDValue(*number));
  } else {
    setAudioPackedCtrl(GDValue(std::get<std::string>(s.audioPacked)));
  }
  setTimecodeStart(GDValue(s.timecodeStart));
  // Comes after the start text, because its observer checks the text that is then in the box.
  setTimecodeDropFrame(GDValue(s.timecodeDropFrame));
}

// Only what the sheet has chosen is written: a choice the sheet could not
// offer (an empty or partial mapping) leaves the setting as it was.
void KXExportCtrl::_updateFromUI() {
  if (!mPlugin) return;
  // Written before the record is asked for, so the flag is stored even without one.
  mPlugin->setAllowAutoSettings(allowAutoSettings_);
  const std::shared_ptr<KJSettings> settings = mPlugin->mxfSettings();
  if (!settings) return;
  KJSettings& s = *settings;

  if (frameRate_["NVFrameRate"].isNumber()) s.videoFrameRate = frameRate_["NVFrameRate"].integerValue();
  // Moves the compression, format and bit rate under the chosen rate before they are read. Without
  // it, a rate picked without rebuilding the lists would be stored with a file type of the former
  // rate.
  changeFrameRateAction(nullptr);

  // File type and format come from the same codec entry and are written together or not at all, so
  // they agree with each other.
  if (bitRate_["NVFileType"].isString() && bitRate_["NVFormat"].isString()) {
    s.videoFileType = bitRate_["NVFileType"].string();
    s.videoFormat = bitRate_["NVFormat"].string();
    if (s.videoFormat == "SD") {
      const GDValue& aperture = videoFormat_["NVName"];
      if (aperture == GDValue("None")) s.videoAperture = kAperture1x1;
      if (aperture == GDValue("4:3")) s.videoAperture = kAperture4x3;
      if (aperture == GDValue("16:9")) s.videoAperture = kAperture16x9;
    } else {
      // Formats other than SD get 16:9 whatever the record held before.
      s.videoAperture = kAperture16x9;
    }
  }
  if (audioChannels_["NVChannelCount"].isNumber())
    s.audioChannels = int32_t(audioChannels_["NVChannelCount"].integerValue());
  if (audioResolution_["NVResolution"].isNumber())
    s.audioResolution = int32_t(audioResolution_["NVResolution"].integerValue());
  // Read through the getter and not from the field, so a fixed packing wins over an earlier
  // choice.
  const GDValue packed = audioPackedCtrl();
  if (packed.isNumber()) s.audioPacked = packed.integerValue();
  if (packed.isString()) s.audioPacked = packed.string();
  if (timecodeStart_.isString()) s.timecodeStart = timecodeStart_.string();
  if (timecodeDropFrame_.isNumber()) s.timecodeDropFrame = int32_t(timecodeDropFrame_.integerValue());
}
