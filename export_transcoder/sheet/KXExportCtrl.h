// KXExportCtrl: the controller of the plug-in's settings sheet. It builds a
// choice tree from the mapping property list (frame rate, then compression,
// then format or aperture, then bit rate), offers the sound channel counts
// and sample sizes of the chosen compression, the multi-track packing, the
// start timecode (through QVTimecodeFormatter) and the drop-frame mode, fills
// itself from the principal object's settings and on OK writes the choices
// back into them.
//
// The controls of the sheet ("KXSettingWindow") are bound to the properties
// below. Each list is recomputed from the choice above it, and reading it
// makes the choice below it the kept selection of the new list: the entry of
// the same name, else the first entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export_transcoder/settings/KJSettings.h"
#include "platform/formwell/Formwell.h"

class QVTimecodeFormatter;

class KXExportCtrl : public FWObject,
                     public FWInterfaceOwner,
                     public FWKeyValueObservable,
                     public FWKeyValueObserver,
                     public std::enable_shared_from_this<KXExportCtrl> {
 public:
  // What the sheet edits of the principal object: its settings record
  // (written in place) and its automatic-adaptation flag.
  class Principal {
   public:
    virtual ~Principal() = default;
    virtual const void* object() const = 0;  // the object of the notifications
    virtual std::shared_ptr<KJSettings> mxfSettings() const = 0;
    virtual bool allowAutoSettings() const = 0;
    virtual void setAllowAutoSettings(bool allow) = 0;
  };

  // bundlePath: the plug-in bundle's folder (the mapping and the images).
  explicit KXExportCtrl(std::string bundlePath);
  ~KXExportCtrl() override;
  KXExportCtrl(const KXExportCtrl&) = delete;
  KXExportCtrl& operator=(const KXExportCtrl&) = delete;

  // Opens the sheet on window for plugin (the principal object, which
  // outlives the sheet and is not retained): loads the interface file, fills
  // the sheet from the plugin's settings and begins it as a sheet. A
  // controller owned by a shared_ptr keeps itself alive until the sheet ends.
  template <class Plugin>
  void entryEditIn_withObject(FWWindow* window, Plugin* plugin) {
    entryEditIn_withPrincipal(window, std::make_unique<PrincipalOf<Plugin>>(plugin));
  }
  void entryEditIn_withPrincipal(FWWindow* window, std::unique_ptr<Principal> principal);

  // --- Interface file and observation
  void connectOutlet(const std::string& outlet, FWObject* object) override;
  void awakeFromInterfaceFile() override;
  void observeValueForKey_ofObject_change_context(const std::string& key, const void* object,
                                                  const GDDictionary& change, void* context) override;

  // --- Actions
  void changeFrameRateAction(FWControl* sender);
  void changeCompressionAction(FWControl* sender);
  void okButtonAction(FWControl* sender);
  void cancelButtonAction(FWControl* sender);
  void updateFromUI(FWControl* sender);
  void updateUI(FWControl*) {}
  void gotoWebsiteAction(FWControl* sender);

  void _initSelf();
  void _updateUI();
  void _updateFromUI();
  void _doneEditing_returnCode_contextInfo(FWWindow* sheet, int64_t returnCode, void* contextInfo);
  // The entry of list whose "NVName" matches oldSelection's, else the first;
  // none for an empty list.
  static GDValue _getNewSelectionFromArray_oldSelection(const GDArray& list, const GDValue& oldSelection);

  // --- Properties (nodes of the choice tree are dictionaries; none is null)
  const GDArray& codecDict() const { return codecDict_; }
  void setCodecDict(GDArray codecs) { codecDict_ = std::move(codecs); }
  const GDArray& availableFrameRates() const { return availableFrameRates_; }
  void setAvailableFrameRates(GDArray frameRates);
  bool allowAutoSettings() const { return allowAutoSettings_; }
  void setAllowAutoSettings(bool allow);
  const GDValue& frameRate() const { return frameRate_; }
  void setFrameRate(GDValue node);
  const GDValue& compression() const { return compression_; }
  void setCompression(GDValue node);
  const GDValue& videoFormat() const { return videoFormat_; }
  void setVideoFormat(GDValue node);
  const GDValue& bitRate() const { return bitRate_; }
  void setBitRate(GDValue node);
  const GDValue& audioChannels() const { return audioChannels_; }
  void setAudioChannels(GDValue entry);
  const GDValue& audioResolution() const { return audioResolution_; }
  void setAudioResolution(GDValue entry);
  // The compression's "NVPackaging" when the compression does not let the
  // user choose the packing; the stored choice otherwise.
  GDValue audioPackedCtrl() const;
  void setAudioPackedCtrl(GDValue packed);
  const GDValue& timecodeStart() const { return timecodeStart_; }
  void setTimecodeStart(GDValue text);
  const GDValue& timecodeDropFrame() const { return timecodeDropFrame_; }
  void setTimecodeDropFrame(GDValue mode);

  // Derived lists; reading one sets the kept selection of the choice below.
  GDArray availableCodecs();
  std::string formatName() const;
  GDArray availableFormats();
  GDArray availableBitRates();
  GDArray availableChannels();
  GDArray availableResolutions();

  // Outlets (owned by the interface file's objects). The sheet window's
  // delegate is its controller.
  FWWindow* window() const { return mWindow; }
  FWArrayController* frameRateController() const { return ibFrameRateCtrl; }
  FWPopUpButton* compressionButton() const { return ibCompressionButton; }
  FWComboBox* startTimecodeBox() const { return ibStartTimecodeBox; }
  QVTimecodeFormatter* timecodeFormatter() const;
  const std::string& bundlePath() const { return bundlePath_; }

  // The interface file's name and the address that gotoWebsiteAction opens.
  static constexpr const char* kInterfaceFileName = "KXSettingWindow";
  static constexpr const char* kMakerHomePage = "https://www.keldane.example/";

 private:
  template <class Plugin>
  class PrincipalOf : public Principal {
   public:
    explicit PrincipalOf(Plugin* plugin) : plugin_(plugin) {}
    const void* object() const override { return plugin_; }
    std::shared_ptr<KJSettings> mxfSettings() const override { return plugin_->mxfSettings(); }
    bool allowAutoSettings() const override { return plugin_->allowAutoSettings(); }
    void setAllowAutoSettings(bool allow) override { plugin_->setAllowAutoSettings(allow); }

   private:
    Plugin* plugin_;
  };

  // What the controls bound to a choice's lists read again when the choice
  // changes (and with it the kept selections below it).
  void compressionChanged();
  void videoFormatChanged();
  void applyFrameRateToFormatter();

  std::string bundlePath_;
  std::vector<std::shared_ptr<FWObject>> topLevelObjects_;
  std::shared_ptr<KXExportCtrl> self_;  // set while the sheet is shown
  bool observing_ = false;

  FWWindow* mWindow = nullptr;
  FWArrayController* ibFrameRateCtrl = nullptr;
  FWPopUpButton* ibCompressionButton = nullptr;
  FWComboBox* ibStartTimecodeBox = nullptr;
  std::unique_ptr<Principal> mPlugin;
  GDArray codecDict_;
  GDArray availableFrameRates_;
  bool allowAutoSettings_ = false;
  GDValue frameRate_;
  GDValue compression_;
  GDValue videoFormat_;
  GDValue bitRate_;
  GDValue audioChannels_;
  GDValue audioResolution_;
  GDValue audioPackedCtrl_;
  GDValue timecodeStart_;
  GDValue timecodeDropFrame_;
};
