// The principal object's job state: properties, progress, cancel flag and
// error text, shared by the host's polling threads and the transcode code.
#include "export_transcoder/merge/KXExportMakeMXF.h"
#include "export_transcoder/plugin/KXExportSRV.h"

// Keeps the job state that the transcode code writes while host threads poll it. mLock covers
// progress and the cancel flag, propertyGuard_ the properties; the error text is written under
// both and read under propertyGuard_ alone. Code that needs both takes mLock first, since the
// opposite order could deadlock. Neither mutex is recursive, so no method here may be called with
// a lock it takes already held.
KXExportSRV::~KXExportSRV() {
  if (cacheFileHandle) std::fclose(cacheFileHandle);
}

// The job is asked before any lock is taken, so polling threads don't wait for it. A cancel that
// arrived before this call is dropped.
void KXExportSRV::storeJobState(kentrelJob& job, int32_t start) {
  GDDictionary decoding = job.decodingAttributes();
  GDDictionary timecode = job.startTimeCodeForMedia();
  timecode["startOffset"] = GDValue(start);
  std::lock_guard<std::mutex> hold(mLock);
  {
    std::lock_guard<std::mutex> guard(propertyGuard_);
    decodingAttributes_ = std::move(decoding);
    timecodeAttributes_ = std::move(timecode);
    errorStr_.clear();
  }
  cancel_ = false;
}

// The locks are released again before the throw, so handlers may read the state.
void KXExportSRV::reportError(const std::string& text) {
  setErrorStr(text);
  throw GDException(kGDGenericException, text);
}

void KXExportSRV::refuseUnsupportedPicture(const KJSettings& settings) {
  if (const std::string problem = KXApertureProblem(settings); !problem.empty()) reportError(problem);
}

void KXExportSRV::refuseUnsupportedSound(const KJSettings& settings) {
  const std::string problem = KXSoundSettingsProblem(settings, fileTypeDict().find(settings.videoFileType));
  if (!problem.empty()) reportError(problem);
}

double KXExportSRV::percentDone() {
  std::lock_guard<std::mutex> hold(mLock);
  return internPercentDone_;
}

// Pause and cancel act alike. The flag stays set until the next storeJobState; the sound loop sees
// it after the current chunk.
void KXExportSRV::cancelForPause(bool) {
  std::lock_guard<std::mutex> hold(mLock);
  cancel_ = true;
}

std::string KXExportSRV::errorMessage() { return errorStr(); }

// One lock covers both steps. Halfway through the sound of a combined job, the sound loop passes
// 80 + 0.5 * 20 * 0.5 = 85.
bool KXExportSRV::getCancelSetPercent(double percent) {
  std::lock_guard<std::mutex> hold(mLock);
  internPercentDone_ = percent;
  return cancel_;
}

void KXExportSRV::setErrorStr(const std::string& text) {
  std::lock_guard<std::mutex> hold(mLock);
  std::lock_guard<std::mutex> guard(propertyGuard_);
  errorStr_ = text;
}

void KXExportSRV::setInternPercentDone(double percent) {
  std::lock_guard<std::mutex> hold(mLock);
  internPercentDone_ = percent;
}

bool KXExportSRV::cancel() {
  std::lock_guard<std::mutex> hold(mLock);
  return cancel_;
}

void KXExportSRV::setJobSourceAttributes(const GDDictionary& attributes) {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  sourceAttributes_ = attributes;
}

// The guard covers the pointer, not the settings behind it. A caller's copy keeps the old object
// alive when setSettingsString installs a new one.
std::shared_ptr<KJSettings> KXExportSRV::mxfSettings() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return mxfSettings_;
}

void KXExportSRV::setMxfSettings(std::shared_ptr<KJSettings> settings) {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  mxfSettings_ = std::move(settings);
}

bool KXExportSRV::allowAutoSettings() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return allowAutoSettings_;
}

void KXExportSRV::setAllowAutoSettings(bool allow) {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  allowAutoSettings_ = allow;
}

GDArray KXExportSRV::codecList() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return codecList_;
}

// A present but empty list means no cut fits: 100 frames, 2 services and a shortest segment of 60
// give length 60, and the tail of 40 is too short.
std::optional<std::vector<uint32_t>> KXExportSRV::splitPointArray() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return splitPointArray_;
}

GDDictionary KXExportSRV::decodingAttributes() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return decodingAttributes_;
}

GDDictionary KXExportSRV::timecodeAttributes() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return timecodeAttributes_;
}

// Without a value until the host sets attributes; exportSettings then answers the stored settings
// unadapted.
std::optional<GDDictionary> KXExportSRV::sourceAttributes() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return sourceAttributes_;
}

std::string KXExportSRV::errorStr() const {
  std::lock_guard<std::mutex> guard(propertyGuard_);
  return errorStr_;
}
