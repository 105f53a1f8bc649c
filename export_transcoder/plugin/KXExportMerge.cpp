// The merge call of the principal object, and the principal object as the
// merger's client.
#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "export_transcoder/merge/KXSegmentFile.h"
#include "export_transcoder/plugin/KXExportSRV.h"

namespace {

// Starts the merge of finished segments and sound, and lets the merger talk back to the principal
// object through a client interface. The merge call tests the first segment, then hands the
// adapted settings and itself to a new merger. The merger overloads that take the principal object
// wrap it in this adapter and pass on to the overloads that take a client. Progress, cancel and
// error text thus go through the same locked state that the host polls.
class KXExportSRVMergeClient : public KXMergeClient {
 public:
  explicit KXExportSRVMergeClient(KXExportSRV& encoder) : encoder_(encoder) {}
  const KXFileTypeRow* fileTypeRow(const std::string& name) const override {
    return encoder_.fileTypeDict().find(name);
  }
  GDDictionary timecodeAttributes() const override { return encoder_.timecodeAttributes(); }
  double videoCodecPercent() const override { return encoder_.videoCodecPercent(); }
  bool getCancelSetPercent(double percent) override { return encoder_.getCancelSetPercent(percent); }
  bool isCancelled() const override { return encoder_.cancel(); }
  void setErrorStr(const std::string& text) override { encoder_.setErrorStr(text); }
  // Empty without a bundle; otherwise the property list is read anew on each call.
  std::string bundleVersion() const override {
    if (encoder_.bundlePath().empty()) return {};
    const GDValue info = GDPropertyListReadFile(encoder_.bundlePath() + "/Info.plist");
    return info["BFBundleVersion"].string();
  }

 private:
  // Not owned: the encoder must outlive the client, a shared one included.
  KXExportSRV& encoder_;
};

}  // namespace

void KXExportSRV::mergeSegments_andAudio_toFile(const std::vector<std::string>& segments,
                                                const std::string& audioPath, const std::string& path) {
  // Without a readable first segment of the right version there is nothing
  // to merge, and the host must learn so.
  if (segments.empty()) reportError("No video segment to merge");
  // reportError turns the segment error into a GDException and keeps its text for errorMessage.
  // Only the first segment is opened here.
  try {
    KXReadFileHeader(*KXOpenFileSource(segments.front(), "Opening video segment failed"),
                     kKXWrongVideoVersion);
  } catch (const KXSegmentFileError& e) {
    reportError(e.what());
  }
  const std::shared_ptr<KJSettings> settings = exportSettings();
  std::unique_ptr<KXExportMakeMXF> merger = KXExportMakeMXF::makeMXF();
  merger->mergeVideoFiles_audioFile_encoder_settings_toFile(segments, audioPath, *this, *settings, path);
}

void KXExportMakeMXF::mergeVideoFiles_audioFile_encoder_settings_toFile(
    const std::vector<std::string>& segments, const std::string& audioPath, KXExportSRV& encoder,
    const KJSettings& settings, const std::string& path) {
  KXExportSRVMergeClient client(encoder);
  mergeVideoFiles_audioFile_encoder_settings_toFile(segments, audioPath, client, settings, path);
}

void KXExportMakeMXF::mergeInit_settings_toFile_duration(KXExportSRV& encoder, const KJSettings& settings,
                                                         const std::string& path, uint32_t duration) {
  // Shared ownership lets the client outlive this call; the stack client above ends with its merge
  // call.
  mergeInit_settings_toFile_duration(std::make_shared<KXExportSRVMergeClient>(encoder), settings, path,
                                     duration);
}
