// Bundles found on the plug-in path, loaded as the platform would: manifest
// through Basefold, module through dlopen, entry points through dlsym.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codexa/Codexa.h"

struct MediaPlugin {
  std::string type;        // "decoder" or "encoder"
  std::string entryPoint;  // the exported factory's name
  std::vector<std::string> codecTypes;
  void* factory = nullptr;  // null when the module does not export it
};

// An image codec component the manifest registers with the component manager.
struct MediaComponent {
  std::string type, subType, manufacturer;  // four-character codes
  std::string name;
  std::string entryPoint;
  bool exported = false;  // the module exports the entry point
};

struct MediaBundle {
  std::string path, identifier, version, module;
  std::string loadError;  // empty when the module loaded
  std::vector<MediaPlugin> plugins;
  std::vector<MediaComponent> components;
  // A transcoder plug-in's principal class (manifest key "BFPrincipalClass")
  // and its factory "<class>_CreateInstance", null when not exported.
  std::string principalClass;
  void* transcoderFactory = nullptr;
};

// The folders searched: the flag's value, else $MEDIAHOST_PLUGIN_PATH, else
// the build's bundle folder (each may list several folders separated by ':').
std::vector<std::string> MediaPluginPath(const std::string& flagValue);
std::vector<MediaBundle> MediaFindBundles(const std::vector<std::string>& folders);

// The factory of a plug-in of `type` serving `codecType`, or null.
void* MediaFindFactory(const std::vector<MediaBundle>& bundles, const std::string& type, uint32_t codecType);

// Whether a bundle registers an image decompressor component ('imdc') of
// `codecType` whose entry point its module exports. A bundle with a load
// error serves none: one whose resource list is missing or damaged still has
// its module and entry points, but its components are never registered.
bool MediaFindDecompressor(const std::vector<MediaBundle>& bundles, uint32_t codecType);

// Why the bundles that offer `codecType` as a plug-in of one of `types`
// ("decoder", "encoder") or as a component of one ("imco", "imdc", "adec")
// cannot serve it, for the message that finds nothing usable: " (B.bundle offers it
// but is not loaded: REASON)", or "... but its module exports no ENTRY", one
// clause a bundle; empty when no bundle offers it.
std::string MediaUnusableOffers(const std::vector<MediaBundle>& bundles,
                                const std::vector<std::string>& types, uint32_t codecType);

std::string MediaFourCCString(uint32_t code);
// "crch" -> code; false unless exactly four characters.
bool MediaParseFourCC(const std::string& text, uint32_t* code);
