// Tarrow: a headless dialog model. A dialog is a list of items (buttons,
// checkboxes, pop-ups, text) with a value, a visible state and an active state;
// the modal loop takes its events from a scripted queue, so dialog logic runs
// in tests exactly as it would on screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/servel/Servel.h"

constexpr OSType kTRItemListResourceType = SVFourCC("DITL");  // a dialog's items
constexpr OSType kTREmbeddableItemListResourceType = SVFourCC("dito");

enum TRItemKind : uint8_t {
  kTRButton = 1,
  kTRCheckBox = 2,
  kTRPopUp = 3,
  kTRStaticText = 4,
};

struct TRItemSpec {
  uint8_t kind = kTRButton;
  int16_t value = 0;
  int16_t minimum = 0;
  int16_t maximum = 1;
  bool visible = true;
  std::string text;  // up to 255 bytes
};

// Item list bytes: a 16-bit big-endian count, then per item kind, value,
// minimum, maximum (16-bit big-endian), visible, a text length byte and the text.
std::vector<uint8_t> TREncodeItemList(const std::vector<TRItemSpec>& items);
// False for a damaged list (nothing is read past size).
bool TRDecodeItemList(const uint8_t* bytes, size_t size, std::vector<TRItemSpec>* items);

struct TRDialogRecord;
using TRDialogRef = TRDialogRecord*;

enum class TREventKind : uint8_t { Null, ItemHit, KeyDown };
struct TREvent {
  TREventKind kind = TREventKind::Null;
  int16_t item = 0;  // ItemHit
  char key = 0;      // KeyDown
};
constexpr char kTRReturnKey = '\r';
constexpr char kTREscapeKey = 27;

// A modal dialog filter: answers true when it handled the event (and set *itemHit).
using TRModalFilterProc = bool (*)(TRDialogRef dialog, TREvent* event, int16_t* itemHit);

// Makes a dialog from the item list resource id of the current resource file;
// null when there is none or it is damaged. inFront puts it before every window.
TRDialogRef TRGetNewDialog(int16_t id, bool inFront, uint32_t flags);
void TRDisposeDialog(TRDialogRef dialog);
int32_t TRCountLiveDialogs();

// Appends the items of an item list (as in a resource) to the dialog; answers
// the item base (the count of items before) through base, or -50 for a damaged list.
int32_t TRAppendDialogItemList(TRDialogRef dialog, const uint8_t* bytes, size_t size, int16_t* base);
int16_t TRCountDialogItems(TRDialogRef dialog);
uint32_t TRGetDialogFlags(TRDialogRef dialog);
bool TRDialogIsInFront(TRDialogRef dialog);

// Items are numbered from 1; calls on an item that does not exist do nothing
// (queries answer 0 or false).
int16_t TRGetDialogItemValue(TRDialogRef dialog, int16_t item);
void TRSetDialogItemValue(TRDialogRef dialog, int16_t item, int16_t value);
void TRShowDialogItem(TRDialogRef dialog, int16_t item);
void TRHideDialogItem(TRDialogRef dialog, int16_t item);
void TRActivateDialogItem(TRDialogRef dialog, int16_t item, bool active);
bool TRIsDialogItemVisible(TRDialogRef dialog, int16_t item);
bool TRIsDialogItemActive(TRDialogRef dialog, int16_t item);
uint8_t TRGetDialogItemKind(TRDialogRef dialog, int16_t item);

void TRSetWRefCon(TRDialogRef dialog, void* refCon);
void* TRGetWRefCon(TRDialogRef dialog);
void TRShowWindow(TRDialogRef dialog);
bool TRIsWindowVisible(TRDialogRef dialog);

// Runs the frontmost dialog until an item is hit: takes the next scripted
// event, offers it to the filter (when given), and answers an item-hit event
// the filter did not handle. Key and null events the filter does not handle
// are dropped. An exhausted script acts as the Escape key, then as a hit of
// item 2 (Cancel), so a dialog never waits forever.
void TRModalDialog(TRModalFilterProc filter, int16_t* itemHit);

// The standard filter: Return hits item 1 (OK), Escape hits item 2 (Cancel).
bool HVStdDialogFilterProc(TRDialogRef dialog, TREvent* event, int16_t* itemHit);

// The scripted event queue (process-wide).
void TRScriptEvents(const std::vector<TREvent>& events);
void TRScriptHits(const std::vector<int16_t>& items);
size_t TRPendingScriptEvents();
void TRClearScriptForTesting();
