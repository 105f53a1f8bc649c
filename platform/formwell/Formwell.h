// Formwell stand-in: a headless model of the user-interface framework that
// plug-in sheets are built with. Windows keep their background colour and
// their controls, a sheet runs on a host window until it is ended with a
// return code, pop-up buttons, combo boxes and array controllers keep their
// state, and interface files are made by registered makers (a test can make a
// load fail). The notification centre and the workspace record what they are
// asked to do, so tests can read it back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/groundel/GDValue.h"

// Base of the framework's objects: outlets and top-level objects of an
// interface file are handed around as FWObject.
class FWObject {
 public:
  virtual ~FWObject() = default;
};

// --- Key-value observation ----------------------------------------------------

class FWKeyValueObserver {
 public:
  virtual ~FWKeyValueObserver() = default;
  // change: "new" holds the key's new value.
  virtual void observeValueForKey_ofObject_change_context(const std::string& key, const void* object,
                                                          const GDDictionary& change, void* context) = 0;
};

// An object whose properties can be observed. Its setters call
// didChangeValueForKey after every change.
class FWKeyValueObservable {
 public:
  void addObserver_forKey_context(FWKeyValueObserver* observer, const std::string& key, void* context);
  void removeObserver_forKey(FWKeyValueObserver* observer, const std::string& key);

 protected:
  void didChangeValueForKey(const std::string& key, const GDValue& newValue);

 private:
  struct Observation {
    FWKeyValueObserver* observer;
    std::string key;
    void* context;
  };
  std::vector<Observation> observations_;
};

// --- Text formatters --------------------------------------------------------

// The base of text formatters: converts a control's value to its text and
// back, and checks the text while it is typed.
class FWFormatter : public FWObject {
 public:
  // The text shown for a value; none when the value cannot be shown.
  virtual std::optional<std::string> textForObjectValue(const GDValue& value) const;
  // The value of a finished text; false (with the error text when error is
  // given) when the text is not valid.
  virtual bool getObjectValue_forText_errorDescription(GDValue* value, const std::string& text,
                                                       std::string* error) const;
  // True when the typed text stands; false with the corrected text in
  // *newText (when given) that the control shows instead.
  virtual bool isPartialTextValid_newEditingText_errorDescription(const std::string& partial,
                                                                  std::string* newText,
                                                                  std::string* error) const;
};

// The application's localisation of text (its "Localizable" string table);
// the text itself when there is none.
std::string FWLocalizedString(const std::string& text);

// --- Geometry, colours, images ----------------------------------------------

struct FWRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FWRect&) const = default;
};

struct FWColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  static FWColor colorWithCalibratedRed_green_blue_alpha(double red, double green, double blue,
                                                         double alpha) {
    return FWColor{red, green, blue, alpha};
  }
  bool operator==(const FWColor&) const = default;
};

// An image read from a file (headless: its name and path; the pixels are
// not decoded).
class FWImage {
 public:
  // Null when the file cannot be read.
  static std::shared_ptr<FWImage> imageWithContentsOfFile(const std::string& path);
  const std::string& path() const { return path_; }

 private:
  explicit FWImage(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The file of a bundle resource: <bundle>/Resources/<name>.<type>.
std::string FWBundlePathForResource(const std::string& bundlePath, const std::string& name,
                                    const std::string& type);

// --- Views and windows ------------------------------------------------------

class FWWindow;

class FWView : public FWObject {
 public:
  FWWindow* window() const { return window_; }
  // Ends any editing in progress in the view; false when the view refuses
  // (its text does not pass its formatter).
  virtual bool commitEditing() { return true; }

 private:
  friend class FWWindow;
  FWWindow* window_ = nullptr;
};

// The window styles and backing of the window's designated initialiser.
enum : uint32_t {
  kFWWindowStyleBorderless = 0,
  kFWWindowStyleTitled = 1u << 0,
  kFWWindowStyleClosable = 1u << 1,
  kFWWindowStyleResizable = 1u << 3,
};
enum FWBackingStoreType {
  kFWBackingStoreRetained = 0,
  kFWBackingStoreNonretained = 1,
  kFWBackingStoreBuffered = 2
};

class FWWindow : public FWObject {
 public:
  FWWindow(FWRect contentRect, uint32_t styleMask, FWBackingStoreType backing, bool defer);
  ~FWWindow() override;
  FWWindow(const FWWindow&) = delete;
  FWWindow& operator=(const FWWindow&) = delete;

  FWRect contentRect() const { return contentRect_; }
  uint32_t styleMask() const { return styleMask_; }
  FWColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(FWColor color) { backgroundColor_ = color; }

  // The object that answers for the window (not retained).
  FWObject* delegate() const { return delegate_; }
  void setDelegate(FWObject* delegate) { delegate_ = delegate; }

  // The window owns its views.
  void addSubview(std::shared_ptr<FWView> view);
  const std::vector<std::shared_ptr<FWView>>& subviews() const { return subviews_; }

  // Ends editing in every view of the window; false when a view refuses.
  bool endEditing();

  bool isVisible() const { return visible_; }
  void orderFront() { visible_ = true; }
  void orderOut() { visible_ = false; }

  // The sheet shown on this window, the window this sheet is shown on.
  FWWindow* attachedSheet() const { return attachedSheet_; }
  FWWindow* sheetParent() const { return sheetParent_; }

 private:
  friend void FWBeginSheet(FWWindow*, FWWindow*, std::function<void(FWWindow*, int64_t, void*)>, void*);
  friend void FWEndSheet(FWWindow*, int64_t);

  FWRect contentRect_;
  uint32_t styleMask_;
  FWColor backgroundColor_ = FWColor::colorWithCalibratedRed_green_blue_alpha(0.93, 0.93, 0.93, 1.0);
  std::vector<std::shared_ptr<FWView>> subviews_;
  FWObject* delegate_ = nullptr;
  bool visible_ = false;
  FWWindow* attachedSheet_ = nullptr;
  FWWindow* sheetParent_ = nullptr;
  std::function<void(FWWindow*, int64_t, void*)> sheetEndHandler_;
  void* sheetContext_ = nullptr;
};

// Sheets: begins sheet modally on host (sheet shown, attached to host) with
// an end handler that FWEndSheet calls with the sheet, the return code and
// context. A null sheet or host, or a host that already shows a sheet,
// begins nothing. Ending a sheet detaches it and calls its handler once; the
// handler takes the sheet off the screen (orderOut).
void FWBeginSheet(FWWindow* sheet, FWWindow* host, std::function<void(FWWindow*, int64_t, void*)> endHandler,
                  void* context);
void FWEndSheet(FWWindow* sheet, int64_t returnCode);

// --- Controls ---------------------------------------------------------------

// A control sends its action to a target handler.
class FWControl : public FWView {
 public:
  void setAction(std::function<void(FWControl*)> action) { action_ = std::move(action); }
  // What a click or a choice does after the control has changed its state.
  void sendAction() {
    if (action_) action_(this);
  }

 private:
  std::function<void(FWControl*)> action_;
};

struct FWMenuItem {
  std::string title;
  GDValue representedObject;
  std::shared_ptr<FWImage> image;
  bool separator = false;
};

// A pop-up button filled by code. The first item added to an empty pop-up is
// selected; separators are never selected.
class FWPopUpButton : public FWControl {
 public:
  void removeAllItems();
  void addItemWithTitle(const std::string& title);
  void addSeparatorItem();
  FWMenuItem* lastItem() { return items_.empty() ? nullptr : &items_.back(); }
  const std::vector<FWMenuItem>& itemArray() const { return items_; }
  size_t numberOfItems() const { return items_.size(); }
  // The first item with the title; false (the selection unchanged) when none.
  bool selectItemWithTitle(const std::string& title);
  void selectItemAtIndex(int64_t index);
  int64_t indexOfSelectedItem() const { return selected_; }
  const FWMenuItem* selectedItem() const { return selected_ < 0 ? nullptr : &items_[size_t(selected_)]; }
  std::vector<std::string> itemTitles() const;

 private:
  std::vector<FWMenuItem> items_;
  int64_t selected_ = -1;
};

// A combo box whose text is edited through an optional formatter. Its value
// is bound: setObjectValue shows a value, and committing a typed text hands
// the formatter's value to the binding.
class FWComboBox : public FWControl {
 public:
  void setFormatter(std::shared_ptr<FWFormatter> formatter) { formatter_ = std::move(formatter); }
  FWFormatter* formatter() const { return formatter_.get(); }
  const std::string& text() const { return text_; }

  // Shows value (through the formatter when there is one); no text when the
  // formatter cannot show it. Ends no editing and calls no binding.
  void setObjectValue(const GDValue& value);
  // One keystroke at the end of the text: the formatter's partial check sees
  // the new text, and its correction replaces it when it proposes one.
  void insertText(const std::string& keys);
  // Removes the last character, then checks the text as insertText does.
  void deleteBackward();
  // The handler that receives the committed value. With continuous updates
  // every keystroke whose text the formatter accepts as finished also hands
  // its value to the binding.
  void setValueBinding(std::function<void(const GDValue&)> binding, bool continuouslyUpdates = false) {
    binding_ = std::move(binding);
    continuous_ = continuouslyUpdates;
  }
  // Ends editing: the formatter's value of the text goes to the binding; a
  // text the formatter refuses keeps the editing open (false, *error set).
  bool commitEditing() override;
  bool commitEditing(std::string* error);

 private:
  void checkPartialText(std::string candidate);

  std::shared_ptr<FWFormatter> formatter_;
  std::string text_;
  bool editing_ = false;
  bool continuous_ = false;
  std::function<void(const GDValue&)> binding_;
};

// An array controller: the content of a list control and its selection.
// The selection's binding is told of every change of the selection.
class FWArrayController : public FWObject {
 public:
  void setContent(GDArray content);
  const GDArray& content() const { return content_; }
  // Shows the selection (out-of-range indexes clear it); the binding is not
  // told, as when the bound property changed.
  void setSelectionIndex(int64_t index);
  // A click on a row of the list: selects it and tells the binding.
  void selectRowByUser(int64_t index);
  int64_t selectionIndex() const { return selection_; }
  GDValue selectedObject() const { return selection_ < 0 ? GDValue() : content_[size_t(selection_)]; }
  void setSelectionBinding(std::function<void(const GDValue&)> binding) { binding_ = std::move(binding); }

 private:
  GDArray content_;
  int64_t selection_ = -1;
  std::function<void(const GDValue&)> binding_;
};

// --- Interface files --------------------------------------------------------

// The owner of a loaded interface file: its outlets are connected by name,
// then it is told that the file has loaded.
class FWInterfaceOwner {
 public:
  virtual ~FWInterfaceOwner() = default;
  virtual void connectOutlet(const std::string& outlet, FWObject* object) = 0;
  virtual void awakeFromInterfaceFile() = 0;
};

// What an interface file makes: its top-level objects (which the owner keeps)
// and the objects its outlets name.
struct FWInterfaceFile {
  std::vector<std::shared_ptr<FWObject>> topLevelObjects;
  std::vector<std::pair<std::string, FWObject*>> outlets;
};

void FWRegisterInterfaceFile(const std::string& name, std::function<FWInterfaceFile()> maker);
// Makes the objects of interface file name, connects the owner's outlets and
// calls its awakeFromInterfaceFile; the top-level objects go to
// *topLevelObjects. False, with nothing made, when no such file is registered
// or its loads are set to fail.
bool FWLoadInterfaceFile(const std::string& name, FWInterfaceOwner& owner,
                         std::vector<std::shared_ptr<FWObject>>* topLevelObjects);
void FWSetInterfaceFileLoadFails(const std::string& name, bool fails);

// --- Notifications and the workspace ----------------------------------------

struct FWNotification {
  std::string name;
  const void* object;
};

// The default notification centre delivers posts to the observers of their
// name and keeps a record of every post.
class FWNotificationCenter {
 public:
  static FWNotificationCenter& defaultCenter();
  void postNotificationName_object(const std::string& name, const void* object);
  // Returns a token for removeObserver.
  int64_t addObserverForName(const std::string& name, std::function<void(const FWNotification&)> handler);
  void removeObserver(int64_t token);
  std::vector<FWNotification> postedNotifications() const;
  void clearPostedNotifications();

 private:
  mutable std::mutex lock_;
  std::vector<FWNotification> posted_;
  std::vector<std::pair<int64_t, std::pair<std::string, std::function<void(const FWNotification&)>>>>
      observers_;
  int64_t nextToken_ = 1;
};

// Opens addresses in the user's default browser (headless: records them).
class FWWorkspace {
 public:
  static FWWorkspace& sharedWorkspace();
  bool openURL(const std::string& url);
  std::vector<std::string> openedURLs() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> opened_;
};
