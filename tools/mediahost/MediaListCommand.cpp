// mediahost list: the bundles on the plug-in path, their plug-ins' entry points
// and codec types, and the image codec components they register.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPlugins.h"

namespace {

void PrintJson(const std::vector<MediaBundle>& bundles) {
  std::string out = "{\"bundles\":[";
  for (size_t i = 0; i < bundles.size(); ++i) {
    const MediaBundle& b = bundles[i];
    out += std::string(i ? "," : "") + "{\"path\":" + MediaJsonString(b.path) +
           ",\"identifier\":" + MediaJsonString(b.identifier) + ",\"version\":" + MediaJsonString(b.version) +
           ",\"loaded\":" + (b.loadError.empty() ? "true" : "false") + ",\"plugins\":[";
    for (size_t k = 0; k < b.plugins.size(); ++k) {
      const MediaPlugin& p = b.plugins[k];
      out += std::string(k ? "," : "") + "{\"type\":" + MediaJsonString(p.type) +
             ",\"entry_point\":" + MediaJsonString(p.entryPoint) +
             ",\"exported\":" + (p.factory ? "true" : "false") +
             ",\"codec_types\":" + MediaJsonStrings(p.codecTypes) + "}";
    }
    out += "],\"components\":[";
    for (size_t k = 0; k < b.components.size(); ++k) {
      const MediaComponent& c = b.components[k];
      out += std::string(k ? "," : "") + "{\"type\":" + MediaJsonString(c.type) +
             ",\"subtype\":" + MediaJsonString(c.subType) +
             ",\"manufacturer\":" + MediaJsonString(c.manufacturer) + ",\"name\":" + MediaJsonString(c.name) +
             ",\"entry_point\":" + MediaJsonString(c.entryPoint) +
             ",\"exported\":" + (c.exported ? "true" : "false") + "}";
    }
    out += "]";
    if (!b.principalClass.empty())
      out += ",\"transcoder\":{\"principal_class\":" + MediaJsonString(b.principalClass) +
             ",\"entry_point\":" + MediaJsonString(b.principalClass + "_CreateInstance") +
             ",\"exported\":" + (b.transcoderFactory ? "true" : "false") + "}";
    out += "}";
  }
  std::string formats;
  MediaListAvciFormats(true, &formats);
  std::printf("%s],\"avci_formats\":[%s]}\n", out.c_str(), formats.c_str());
}

void PrintText(const std::vector<std::string>& path, const std::vector<MediaBundle>& bundles) {
  std::string folders;
  for (const std::string& f : path) folders += (folders.empty() ? "" : ":") + f;
  std::printf("plug-in path: %s\n", folders.c_str());
  for (const MediaBundle& b : bundles) {
    std::printf("%s  %s %s%s\n", b.path.c_str(), b.identifier.c_str(), b.version.c_str(),
                b.loadError.empty() ? "" : ("  (not loaded: " + b.loadError + ")").c_str());
    for (const MediaPlugin& p : b.plugins) {
      std::string types;
      for (const std::string& t : p.codecTypes) types += (types.empty() ? "" : " ") + t;
      std::printf("  %-8s %-32s %-9s %s\n", p.type.c_str(), p.entryPoint.c_str(),
                  p.factory ? "exported" : "MISSING", types.c_str());
    }
    // A transcoder plug-in: its principal class's factory.
    if (!b.principalClass.empty())
      std::printf("  %-8s %-32s %-9s %s\n", "transcoder", (b.principalClass + "_CreateInstance").c_str(),
                  b.transcoderFactory ? "exported" : "MISSING", b.principalClass.c_str());
    // Components: type, entry point, then subtype, manufacturer and name.
    for (const MediaComponent& c : b.components)
      std::printf("  %-8s %-32s %-9s %s %s %s\n", c.type.c_str(), c.entryPoint.c_str(),
                  c.exported ? "exported" : "MISSING", c.subType.c_str(), c.manufacturer.c_str(),
                  c.name.c_str());
  }
  std::printf("%zu bundle%s\n", bundles.size(), bundles.size() == 1 ? "" : "s");
  std::string formats;
  MediaListAvciFormats(false, &formats);
  std::printf("avci formats (encode --codec avci --format NAME):\n%s", formats.c_str());
}

}  // namespace

int MediaListCommand(const MediaOptions& o) {
  const std::vector<std::string> path = MediaPluginPath(o.get("--plugin-path"));
  const std::vector<MediaBundle> bundles = MediaFindBundles(path);
  if (o.json) {
    PrintJson(bundles);
  } else {
    PrintText(path, bundles);
  }
  // A bundle that cannot be loaded is listed, and named once on standard error.
  for (const MediaBundle& b : bundles)
    if (!b.loadError.empty()) MediaFail(b.path + ": not loaded: " + b.loadError);
  return 0;
}
