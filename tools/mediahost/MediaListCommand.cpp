// mediahost list: the bundles on the plug-in path, their entry points and
// codec types.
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
    out += "]}";
  }
  std::printf("%s]}\n", out.c_str());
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
  }
  std::printf("%zu bundle%s\n", bundles.size(), bundles.size() == 1 ? "" : "s");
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
