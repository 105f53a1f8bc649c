// The dispatch rules shared by every component class.
#include "component_base/ComponentBase.h"

// Turns a selector into a table entry, then either runs that entry's handler on the storage or
// reports whether there is one. Calls and can-do questions share this lookup but part on the
// not-implemented mark: a call refuses it outright, while can-do still asks the delegate.
const ComponentSelectorEntry* ComponentLookupSelector(const ComponentSelectorTable& table, int16_t selector) {
  if (selector < 0) {
    // With negativeCount 15, selector -15 gives index 0 and -1 gives 14; -16 gives -1 and so has
    // no entry.
    const int32_t index = int32_t(selector) + table.negativeCount;
    if (index < 0 || table.negative == nullptr) return nullptr;
    return &table.negative[index];
  }
  const int32_t range = selector / 256;
  const int32_t index = selector % 256;
  if (range >= table.rangeCount || table.ranges == nullptr) return nullptr;
  const ComponentSelectorRange& r = table.ranges[range];
  if (index >= r.count || r.entries == nullptr) return nullptr;
  return &r.entries[index];
}

int32_t ComponentDispatchTable(const ComponentSelectorTable& table, SVParamBlock* params, void* storage,
                               bool delegateUnknown, SVComponentInstance delegate) {
  if (params == nullptr) return kSVParamErr;
  const ComponentSelectorEntry* entry = ComponentLookupSelector(table, params->what);
  const int32_t code = entry ? entry->handlerCode() : 0;
  // A missing entry also has code 0, so leaving here keeps the entry reads below from meeting
  // null.
  if (code == 0) {
    if (delegateUnknown && delegate != nullptr) return SVDelegateComponentCall(params, delegate);
    return kSVBadComponentSelector;
  }
  if (code == kComponentNotImplemented) return kSVBadComponentSelector;
  if (code == kComponentAcceptedWithoutAction) return kSVNoErr;
  // Such an entry is refused only when called; ComponentCanDoTable does not look at the layout and
  // answers 1.
  if (entry->layout == 0) return kSVBadComponentSelector;
  return SVCallComponentFunctionWithStorageProcInfo(storage, params, entry->handler, entry->layout);
}

int32_t ComponentCanDoTable(const ComponentSelectorTable& table, int16_t selector, bool delegateUnknown,
                            SVComponentInstance delegate) {
  const ComponentSelectorEntry* entry = ComponentLookupSelector(table, selector);
  const int32_t code = entry ? entry->handlerCode() : 0;
  if (code != 0 && code != kComponentNotImplemented) return 1;
  if (delegateUnknown && delegate != nullptr) return SVCallComponentCanDo(delegate, selector);
  return 0;
}
