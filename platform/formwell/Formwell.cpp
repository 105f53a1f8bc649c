// The headless user-interface framework: windows and sheets, controls,
// formatters, interface files, notifications and the workspace.
#include "platform/formwell/Formwell.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "platform/basefold/Basefold.h"

// --- Key-value observation ----------------------------------------------------

void FWKeyValueObservable::addObserver_forKey_context(FWKeyValueObserver* observer, const std::string& key,
                                                      void* context) {
  // Nothing checks for duplicates: an observer added twice for one key is told twice for each
  // change.
  observations_.push_back({observer, key, context});
}

// Drops each registration of this observer for the key, whatever its context, so one removal
// undoes several additions.
void FWKeyValueObservable::removeObserver_forKey(FWKeyValueObserver* observer, const std::string& key) {
  std::erase_if(observations_, [&](const Observation& o) { return o.observer == observer && o.key == key; });
}

void FWKeyValueObservable::didChangeValueForKey(const std::string& key, const GDValue& newValue) {
  // A copy: an observer may add or remove observations while it is told.
  const std::vector<Observation> observations = observations_;
  const GDDictionary change{{"new", newValue}};
  // An observer removed by an earlier one during this loop is still told, because the copy holds
  // it; it must stay alive until the loop ends.
  for (const Observation& o : observations) {
    if (o.key == key) o.observer->observeValueForKey_ofObject_change_context(key, this, change, o.context);
  }
}

// --- Text formatters --------------------------------------------------------

std::optional<std::string> FWFormatter::textForObjectValue(const GDValue&) const { return std::nullopt; }

// The base formatter parses nothing. A combo box using it as is cannot commit an edit, since
// commitEditing takes false as a refusal.
bool FWFormatter::getObjectValue_forText_errorDescription(GDValue*, const std::string&, std::string*) const {
  return false;
}

bool FWFormatter::isPartialTextValid_newEditingText_errorDescription(const std::string&, std::string*,
                                                                     std::string*) const {
  return true;
}

std::string FWLocalizedString(const std::string& text) {
  BFStringRef key = BFStringCreateWithCString(nullptr, text.c_str());
  BFStringRef table = BFStringCreateWithCString(nullptr, "Localizable");
  BFStringRef localized = BFBundleCopyLocalizedString(BFBundleGetMainBundle(), key, nullptr, table);
  // Without a localized string the given text is returned unchanged. The characters are copied
  // into result before localized is released.
  std::string result = localized ? BFStringGetCStringPtr(localized) : text;
  if (localized) BFRelease(localized);
  BFRelease(table);
  BFRelease(key);
  return result;
}

// --- Images -----------------------------------------------------------------

std::shared_ptr<FWImage> FWImage::imageWithContentsOfFile(const std::string& path) {
  // Opening the stream only tests that the file can be read; no content is loaded, and the image
  // is built from the path alone.
  std::ifstream file(path, std::ios::binary);
  if (path.empty() || !file) return nullptr;
  return std::shared_ptr<FWImage>(new FWImage(path));
}

// For example, "/A.bundle", "icon" and "png" give "/A.bundle/Resources/icon.png"; an empty type
// adds no dot. Whether the file exists is not checked.
std::string FWBundlePathForResource(const std::string& bundlePath, const std::string& name,
                                    const std::string& type) {
  return bundlePath + "/Resources/" + name + (type.empty() ? "" : "." + type);
}

// --- Windows and sheets -----------------------------------------------------

FWWindow::FWWindow(FWRect contentRect, uint32_t styleMask, FWBackingStoreType, bool)
    : contentRect_(contentRect), styleMask_(styleMask) {}

// Clears the pointers that the host, the sheet and the views hold to this window. Views are shared
// and may outlive it. A sheet's end handler is not called here.
FWWindow::~FWWindow() {
  if (sheetParent_) sheetParent_->attachedSheet_ = nullptr;
  if (attachedSheet_) attachedSheet_->sheetParent_ = nullptr;
  for (auto& view : subviews_) view->window_ = nullptr;
}

void FWWindow::addSubview(std::shared_ptr<FWView> view) {
  // Must come before the push, because the move leaves view null.
  view->window_ = this;
  subviews_.push_back(std::move(view));
}

bool FWWindow::endEditing() {
  bool all = true;
  // commitEditing stands left of && so that each view is asked to commit even after an earlier one
  // has refused.
  for (auto& view : subviews_) all = view->commitEditing() && all;
  return all;
}

void FWBeginSheet(FWWindow* sheet, FWWindow* host, std::function<void(FWWindow*, int64_t, void*)> endHandler,
                  void* context) {
  // A host carries one sheet at a time and a sheet has one host. A refused call changes nothing,
  // and its endHandler is never run.
  if (!sheet || !host || host->attachedSheet_ || sheet->sheetParent_) return;
  host->attachedSheet_ = sheet;
  sheet->sheetParent_ = host;
  sheet->sheetEndHandler_ = std::move(endHandler);
  sheet->sheetContext_ = context;
  sheet->visible_ = true;
}

void FWEndSheet(FWWindow* sheet, int64_t returnCode) {
  // The parent link is cleared below, so ending the same sheet again does nothing and the handler
  // runs once per begin.
  if (!sheet || !sheet->sheetParent_) return;
  sheet->sheetParent_->attachedSheet_ = nullptr;
  sheet->sheetParent_ = nullptr;
  // The handler and context are taken into locals, and the links cleared, before the call. The
  // handler can therefore begin a new sheet on the same host, and it survives the sheet's
  // destruction.
  auto handler = std::move(sheet->sheetEndHandler_);
  sheet->sheetEndHandler_ = nullptr;
  void* context = sheet->sheetContext_;
  // The handler may release the sheet's owner, and with it the sheet.
  if (handler) handler(sheet, returnCode, context);
}

// --- Controls ---------------------------------------------------------------

void FWPopUpButton::removeAllItems() {
  items_.clear();
  selected_ = -1;
}

void FWPopUpButton::addItemWithTitle(const std::string& title) {
  items_.push_back(FWMenuItem{title, {}, nullptr, false});
  // The first titled item becomes the selection: after a separator at index 0, adding a title
  // selects index 1. Later additions leave the selection alone.
  if (selected_ < 0) selected_ = int64_t(items_.size()) - 1;
}

void FWPopUpButton::addSeparatorItem() { items_.push_back(FWMenuItem{"", {}, nullptr, true}); }

// With duplicate titles the first match wins. When none matches, the former selection stays.
bool FWPopUpButton::selectItemWithTitle(const std::string& title) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].separator && items_[i].title == title) {
      selected_ = int64_t(i);
      return true;
    }
  }
  return false;
}

void FWPopUpButton::selectItemAtIndex(int64_t index) {
  if (index >= 0 && size_t(index) < items_.size() && !items_[size_t(index)].separator) selected_ = index;
}

// Separators are listed as "-" so that positions in the result equal item indexes.
std::vector<std::string> FWPopUpButton::itemTitles() const {
  std::vector<std::string> titles;
  for (const auto& item : items_) titles.push_back(item.separator ? "-" : item.title);
  return titles;
}

// Setting the value from the program drops an edit in progress and does not call the binding.
void FWComboBox::setObjectValue(const GDValue& value) {
  editing_ = false;
  if (formatter_) {
    text_ = formatter_->textForObjectValue(value).value_or("");
  } else {
    text_ = value.isString() ? value.string() : "";
  }
}

// Takes the whole text as it would be after the keystroke. If the formatter refuses "12x" and
// proposes "12", the text becomes "12"; if it proposes nothing, the text becomes empty.
void FWComboBox::checkPartialText(std::string candidate) {
  editing_ = true;
  std::string proposed;
  if (formatter_ &&
      !formatter_->isPartialTextValid_newEditingText_errorDescription(candidate, &proposed, nullptr)) {
    text_ = std::move(proposed);
  } else {
    text_ = std::move(candidate);
  }
  // Without a formatter the binding receives the raw text. With one, text that does not parse yet
  // is kept on screen but not sent. The edit stays open either way, so a later commit sends the
  // value again.
  GDValue value(text_);
  if (continuous_ && binding_ &&
      (!formatter_ || formatter_->getObjectValue_forText_errorDescription(&value, text_, nullptr))) {
    binding_(value);
  }
}

void FWComboBox::insertText(const std::string& keys) { checkPartialText(text_ + keys); }

void FWComboBox::deleteBackward() {
  if (text_.empty()) return;
  checkPartialText(text_.substr(0, text_.size() - 1));
}

bool FWComboBox::commitEditing() { return commitEditing(nullptr); }

// With no edit open this succeeds without calling the binding. On a parse failure the text and the
// open edit are kept, so the user can correct it and commit again.
bool FWComboBox::commitEditing(std::string* error) {
  if (!editing_) return true;
  GDValue value(text_);
  if (formatter_ && !formatter_->getObjectValue_forText_errorDescription(&value, text_, error)) return false;
  // Cleared before the binding runs, so a commit made from inside the binding returns at once.
  editing_ = false;
  if (binding_) binding_(value);
  return true;
}

// The selection is kept by index, not by object. With index 2 selected, new content of three rows
// keeps it, while two rows reset it to -1.
void FWArrayController::setContent(GDArray content) {
  content_ = std::move(content);
  if (selection_ >= int64_t(content_.size())) setSelectionIndex(-1);
}

void FWArrayController::setSelectionIndex(int64_t index) {
  selection_ = index >= 0 && size_t(index) < content_.size() ? index : -1;
}

// Unlike setSelectionIndex, this tells the binding, even when the index was out of range and the
// selection became -1.
void FWArrayController::selectRowByUser(int64_t index) {
  setSelectionIndex(index);
  if (binding_) binding_(selectedObject());
}

// --- Interface files --------------------------------------------------------

namespace {

struct InterfaceFiles {
  std::mutex lock;
  std::map<std::string, std::function<FWInterfaceFile()>> makers;
  std::set<std::string> failing;
};

// Built on first use, so a registration made during static initialisation elsewhere finds it
// ready.
InterfaceFiles& interfaceFiles() {
  static InterfaceFiles files;
  return files;
}

}  // namespace

void FWRegisterInterfaceFile(const std::string& name, std::function<FWInterfaceFile()> maker) {
  auto& files = interfaceFiles();
  std::lock_guard<std::mutex> hold(files.lock);
  files.makers[name] = std::move(maker);
}

// The maker stays registered while loading is set to fail, so clearing the mark restores it. A
// name can be marked before it is registered.
void FWSetInterfaceFileLoadFails(const std::string& name, bool fails) {
  auto& files = interfaceFiles();
  std::lock_guard<std::mutex> hold(files.lock);
  if (fails) {
    files.failing.insert(name);
  } else {
    files.failing.erase(name);
  }
}

bool FWLoadInterfaceFile(const std::string& name, FWInterfaceOwner& owner,
                         std::vector<std::shared_ptr<FWObject>>* topLevelObjects) {
  std::function<FWInterfaceFile()> maker;
  {
    auto& files = interfaceFiles();
    std::lock_guard<std::mutex> hold(files.lock);
    auto it = files.makers.find(name);
    if (it == files.makers.end() || files.failing.count(name)) return false;
    // Copied so that the maker and the owner's callbacks run with the lock released; the mutex is
    // not recursive, and they may register or load other interface files.
    maker = it->second;
  }
  FWInterfaceFile file = maker();
  // Outlets are connected before awakeFromInterfaceFile, so the owner can use them there.
  for (auto& [outlet, object] : file.outlets) owner.connectOutlet(outlet, object);
  if (topLevelObjects) *topLevelObjects = std::move(file.topLevelObjects);
  owner.awakeFromInterfaceFile();
  return true;
}

// --- Notifications and the workspace ----------------------------------------

FWNotificationCenter& FWNotificationCenter::defaultCenter() {
  static FWNotificationCenter center;
  return center;
}

// Observers are matched by name alone; object is only passed along. Handlers are collected under
// the lock and called after its release, so they may post, add or remove observers. One removed in
// between is still called this time.
void FWNotificationCenter::postNotificationName_object(const std::string& name, const void* object) {
  std::vector<std::function<void(const FWNotification&)>> handlers;
  const FWNotification notification{name, object};
  {
    std::lock_guard<std::mutex> hold(lock_);
    posted_.push_back(notification);
    for (auto& [token, observer] : observers_) {
      if (observer.first == name) handlers.push_back(observer.second);
    }
  }
  for (auto& handler : handlers) handler(notification);
}

int64_t FWNotificationCenter::addObserverForName(const std::string& name,
                                                 std::function<void(const FWNotification&)> handler) {
  std::lock_guard<std::mutex> hold(lock_);
  // The entry takes the current token and the return advances it, both under the lock, so two
  // observers never share one.
  observers_.push_back({nextToken_, {name, std::move(handler)}});
  return nextToken_++;
}

// An unknown or already removed token has no effect.
void FWNotificationCenter::removeObserver(int64_t token) {
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(observers_, [&](const auto& entry) { return entry.first == token; });
}

std::vector<FWNotification> FWNotificationCenter::postedNotifications() const {
  std::lock_guard<std::mutex> hold(lock_);
  return posted_;
}

void FWNotificationCenter::clearPostedNotifications() {
  std::lock_guard<std::mutex> hold(lock_);
  posted_.clear();
}

FWWorkspace& FWWorkspace::sharedWorkspace() {
  static FWWorkspace workspace;
  return workspace;
}

// Only records the address and opens nothing. An empty one is refused, and repeats are kept in
// order.
bool FWWorkspace::openURL(const std::string& url) {
  if (url.empty()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  opened_.push_back(url);
  return true;
}

std::vector<std::string> FWWorkspace::openedURLs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return opened_;
}
