// Decode modes, their sizes and the paths that offer them.
#include "tools/mediahost/MediaDecodeModes.h"

#include <algorithm>

const char* MediaDecodePathName(MediaDecodePath path) {
  switch (path) {
    case MediaDecodePath::kPlugin: return "plugin";
    case MediaDecodePath::kComponent: return "component";
    case MediaDecodePath::kCore: return "core";
  }
  // Reached only by a value outside the enumerators, because each case above returns.
  return "";
}

const char* MediaDecodeModeName(int32_t mode) {
  // Index 0 is a placeholder, so a mode number indexes its own name directly.
  static const char* const names[12] = {"",
                                        "full size",
                                        "half height",
                                        "top field",
                                        "bottom field",
                                        "single field",
                                        "half size",
                                        "half size at the lowest accuracy",
                                        "half width and quarter height",
                                        "quarter size",
                                        "quarter width and eighth height",
                                        "eighth size"};
  // The range check keeps the index inside the table: 0, 12 or a negative mode gives the empty
  // string.
  return mode >= 1 && mode <= 11 ? names[mode] : "";
}

void MediaDecodeModeSize(int32_t mode, int32_t cw, int32_t ch, int32_t* w, int32_t* h) {
  switch (mode) {
    case 2:
    case 4:
    case 5: *w = cw, *h = ch / 2; return;
    // Rounds up where mode 4 rounds down, so the two fields add up to the coded height: 1081 lines
    // split into 541 and 540.
    case 3: *w = cw, *h = (ch + 1) / 2; return;
    case 6:
    case 7: *w = cw / 2, *h = ch / 2; return;
    // Width and height shrink by different factors here: 1920x1080 becomes 960x270.
    case 8: *w = cw / 2, *h = ch / 4; return;
    case 9: *w = cw / 4, *h = ch / 4; return;
    case 10: *w = cw / 4, *h = ch / 8; return;
    case 11: *w = cw / 8, *h = ch / 8; return;
    // Mode 1 and unknown numbers alike give the coded size, so a caller cannot detect a bad mode
    // from the result.
    default: *w = cw, *h = ch; return;
  }
}

// The lists are function statics, so the returned reference stays valid after the call.
const std::vector<int32_t>& MediaDecodeModesOf(MediaDecodePath path) {
  static const std::vector<int32_t> plugin = {1, 2, 3, 4, 5, 6, 8, 9};
  static const std::vector<int32_t> component = {1, 2, 6, 7, 9};
  static const std::vector<int32_t> core = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  switch (path) {
    case MediaDecodePath::kPlugin: return plugin;
    case MediaDecodePath::kComponent: return component;
    // Leaves the switch for the final return, which also serves a value outside the enumerators.
    case MediaDecodePath::kCore: break;
  }
  return core;
}

// Searches the path's own list, so a number no list holds, such as 0, gives false; mode 7 is found
// for the component and the core but not for the plug-in.
bool MediaDecodePathOffers(MediaDecodePath path, int32_t mode) {
  const std::vector<int32_t>& modes = MediaDecodeModesOf(path);
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}
