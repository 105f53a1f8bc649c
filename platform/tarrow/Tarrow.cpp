// The headless dialog model.
#include "platform/tarrow/Tarrow.h"
#include "platform/PlatformGuard.h"

#include <algorithm>
#include <deque>
#include <mutex>

// Models dialogs without a screen: item list bytes are decoded into records, and a modal loop
// answers item hits from a queue of scripted events. One process-wide state holds the live dialogs
// and the queue, and its mutex guards those two containers, not the fields inside a record. A
// dialog joins the list when it is made and leaves it when disposed, which also frees it. The
// modal loop works on the newest dialog, so the dialog has to exist before the loop is entered.
struct TRDialogRecord {
  struct Item {
    TRItemSpec item;
    bool active = true;
  };
  std::vector<Item> items;
  uint32_t flags = 0;
  bool inFront = false;
  bool windowVisible = false;
  void* refCon = nullptr;
};

namespace {

struct State {
  std::mutex mutex;
  std::vector<TRDialogRecord*> dialogs;  // in order of creation; the last is in front
  std::deque<TREvent> script;
};

// The state is allocated once and never deleted, so it stays usable while other static objects are
// destroyed at exit.
State& state() {
  static State* s = new State;
  return *s;
}

TRDialogRecord::Item* itemOf(TRDialogRef dialog, int16_t item) {
  // Item numbers start at 1, so item 1 is index 0. Zero, negative numbers and numbers past the
  // count give null, which callers turn into no action or a zero answer.
  if (dialog == nullptr || item < 1 || size_t(item) > dialog->items.size()) return nullptr;
  return &dialog->items[size_t(item) - 1];
}

}  // namespace

std::vector<uint8_t> TREncodeItemList(const std::vector<TRItemSpec>& items) {
  std::vector<uint8_t> out;
  // Items past 32767 are dropped, which keeps the number of each encoded item within int16_t.
  const size_t count = std::min<size_t>(items.size(), 0x7FFF);
  out.push_back(uint8_t(count >> 8));
  out.push_back(uint8_t(count));
  // High byte first, so -2 is written as FF FE.
  auto put16 = [&](int16_t v) {
    out.push_back(uint8_t(uint16_t(v) >> 8));
    out.push_back(uint8_t(v));
  };
  for (size_t i = 0; i < count; ++i) {
    const TRItemSpec& item = items[i];
    out.push_back(item.kind);
    put16(item.value);
    put16(item.minimum);
    put16(item.maximum);
    out.push_back(item.visible ? 1 : 0);
    // The length takes a single byte, so longer text is cut to 255 bytes.
    const size_t length = std::min<size_t>(item.text.size(), 255);
    out.push_back(uint8_t(length));
    out.insert(out.end(), item.text.begin(), item.text.begin() + length);
  }
  return out;
}

bool TRDecodeItemList(const uint8_t* bytes, size_t size, std::vector<TRItemSpec>* items) {
  return PlatformGuarded<bool>(false, [&]() -> bool {
    if (bytes == nullptr || size < 2 || items == nullptr) return false;
    const size_t count = (size_t(bytes[0]) << 8) | bytes[1];
    size_t at = 2;
    // Items gather here first, so a damaged list leaves the caller's vector untouched.
    std::vector<TRItemSpec> out;
    auto get16 = [&](size_t p) { return int16_t(uint16_t((bytes[p] << 8) | bytes[p + 1])); };
    for (size_t i = 0; i < count; ++i) {
      // The fixed part is 9 bytes: kind, three 16-bit numbers, visible and text length. The
      // subtraction cannot wrap, because at starts at 2 with size at least 2 and advances only
      // over bytes already checked.
      if (size - at < 9) return false;
      TRItemSpec item;
      item.kind = bytes[at];
      item.value = get16(at + 1);
      item.minimum = get16(at + 3);
      item.maximum = get16(at + 5);
      item.visible = bytes[at + 7] != 0;
      const size_t length = bytes[at + 8];
      at += 9;
      if (size - at < length) return false;
      item.text.assign(reinterpret_cast<const char*>(bytes + at), length);
      at += length;
      out.push_back(std::move(item));
    }
    *items = std::move(out);
    return true;
  });
}

TRDialogRef TRGetNewDialog(int16_t id, bool inFront, uint32_t flags) {
  return PlatformGuarded<TRDialogRef>(nullptr, [&]() -> TRDialogRef {
    SVHandle list = nullptr;
    if (SVGetResource(kTRItemListResourceType, id, &list) != kSVNoErr) return nullptr;
    std::vector<TRItemSpec> items;
    const bool ok = TRDecodeItemList(SVHandleData(list), SVGetHandleSize(list), &items);
    // The items own copies of their text, so the handle can go before the result is checked, and a
    // failed decode releases it too.
    SVDisposeHandle(list);
    if (!ok) return nullptr;
    auto* dialog = new TRDialogRecord;
    for (TRItemSpec& item : items) dialog->items.push_back({std::move(item), true});
    dialog->flags = flags;
    dialog->inFront = inFront;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dialogs.push_back(dialog);
    return dialog;
  });
}

void TRDisposeDialog(TRDialogRef dialog) {
  if (dialog == nullptr) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only a pointer still in the list is erased and deleted; one that is not found is ignored.
  auto it = std::find(s.dialogs.begin(), s.dialogs.end(), dialog);
  if (it == s.dialogs.end()) return;
  s.dialogs.erase(it);
  delete dialog;
}

int32_t TRCountLiveDialogs() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return int32_t(s.dialogs.size());
}

int32_t TRAppendDialogItemList(TRDialogRef dialog, const uint8_t* bytes, size_t size, int16_t* base) {
  return PlatformGuarded<int32_t>(kSVMemFullErr, [&]() -> int32_t {
    if (dialog == nullptr) return kSVParamErr;
    std::vector<TRItemSpec> items;
    if (!TRDecodeItemList(bytes, size, &items)) return kSVParamErr;
    // Checked before anything is appended, so a refused list leaves the dialog and base unchanged.
    if (dialog->items.size() + items.size() > 0x7FFF) return kSVParamErr;
    // With 4 items present the base is 4, and the first appended item is number 5.
    if (base) *base = int16_t(dialog->items.size());
    for (TRItemSpec& item : items) dialog->items.push_back({std::move(item), true});
    return kSVNoErr;
  });
}

int16_t TRCountDialogItems(TRDialogRef dialog) { return dialog ? int16_t(dialog->items.size()) : 0; }
uint32_t TRGetDialogFlags(TRDialogRef dialog) { return dialog ? dialog->flags : 0; }
bool TRDialogIsInFront(TRDialogRef dialog) { return dialog && dialog->inFront; }

int16_t TRGetDialogItemValue(TRDialogRef dialog, int16_t item) {
  auto* i = itemOf(dialog, item);
  return i ? i->item.value : 0;
}

void TRSetDialogItemValue(TRDialogRef dialog, int16_t item, int16_t value) {
  // The upper bound is raised to the minimum when it lies below it, since std::clamp needs ordered
  // bounds. With minimum 5 and maximum 2, every value becomes 5.
  if (auto* i = itemOf(dialog, item))
    i->item.value = std::clamp(value, i->item.minimum, std::max(i->item.minimum, i->item.maximum));
}

void TRShowDialogItem(TRDialogRef dialog, int16_t item) {
  if (auto* i = itemOf(dialog, item)) i->item.visible = true;
}

void TRHideDialogItem(TRDialogRef dialog, int16_t item) {
  if (auto* i = itemOf(dialog, item)) i->item.visible = false;
}

void TRActivateDialogItem(TRDialogRef dialog, int16_t item, bool active) {
  if (auto* i = itemOf(dialog, item)) i->active = active;
}

bool TRIsDialogItemVisible(TRDialogRef dialog, int16_t item) {
  auto* i = itemOf(dialog, item);
  return i && i->item.visible;
}

bool TRIsDialogItemActive(TRDialogRef dialog, int16_t item) {
  auto* i = itemOf(dialog, item);
  return i && i->active;
}

uint8_t TRGetDialogItemKind(TRDialogRef dialog, int16_t item) {
  auto* i = itemOf(dialog, item);
  return i ? i->item.kind : 0;
}

void TRSetWRefCon(TRDialogRef dialog, void* refCon) {
  if (dialog) dialog->refCon = refCon;
}
void* TRGetWRefCon(TRDialogRef dialog) { return dialog ? dialog->refCon : nullptr; }
void TRShowWindow(TRDialogRef dialog) {
  if (dialog) dialog->windowVisible = true;
}
bool TRIsWindowVisible(TRDialogRef dialog) { return dialog && dialog->windowVisible; }

namespace {

// Reading and removing the front event happen under one lock, so two callers cannot take the same
// event.
bool nextEvent(TREvent* event) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.script.empty()) return false;
  *event = s.script.front();
  s.script.pop_front();
  return true;
}

TRDialogRef frontDialog() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.dialogs.empty() ? nullptr : s.dialogs.back();
}

}  // namespace

void TRModalDialog(TRModalFilterProc filter, int16_t* itemHit) {
  PlatformGuarded([&] {
    if (itemHit == nullptr) return;
    // Chosen once for the whole loop: a dialog the filter creates meanwhile does not replace it.
    // With no live dialog the filter receives null.
    TRDialogRef dialog = frontDialog();
    for (;;) {
      TREvent event;
      const bool scripted = nextEvent(&event);
      // The made-up Escape goes through the filter like a scripted key, so a filter can answer it
      // with its own item.
      if (!scripted) event = TREvent{TREventKind::KeyDown, 0, kTREscapeKey};
      int16_t hit = 0;
      // The filter gets the event by pointer, so any change it makes while returning false is seen
      // by the checks below.
      if (filter != nullptr && filter(dialog, &event, &hit)) {
        *itemHit = hit;
        return;
      }
      if (event.kind == TREventKind::ItemHit) {
        *itemHit = event.item;
        return;
      }
      // Reached with an empty script and an unhandled Escape. With one scripted letter key and no
      // filter, the first pass drops the key and the second ends here with item 2.
      if (!scripted) {
        *itemHit = 2;
        return;
      }
    }
  });
}

bool HVStdDialogFilterProc(TRDialogRef dialog, TREvent* event, int16_t* itemHit) {
  // Item hits are left to the modal loop, and itemHit is written only when the answer is true.
  if (event == nullptr || itemHit == nullptr || event->kind != TREventKind::KeyDown) return false;
  if (event->key == kTRReturnKey || event->key == 3) {
    *itemHit = 1;
    return true;
  }
  if (event->key == kTREscapeKey) {
    *itemHit = 2;
    return true;
  }
  return false;
}

void TRScriptEvents(const std::vector<TREvent>& events) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // New events go behind those still pending, in the given order.
  s.script.insert(s.script.end(), events.begin(), events.end());
}

void TRScriptHits(const std::vector<int16_t>& items) {
  std::vector<TREvent> events;
  for (int16_t item : items) events.push_back(TREvent{TREventKind::ItemHit, item, 0});
  TRScriptEvents(events);
}

size_t TRPendingScriptEvents() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.script.size();
}

void TRClearScriptForTesting() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Events left over would otherwise be taken by the next modal loop, whichever dialog it runs.
  s.script.clear();
}
