// mediahost mxf-info: the structure of an MXF file, one line an item, in file
// order.
#include <cstdio>
#include <string>
#include <vector>

#include "mxf/core/ZWError.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/MWInput.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"

const char* const kMediaMxfInfoUsage =
    "usage: mediahost mxf-info FILE [--json]\n"
    "Lists the partitions, random index pack, primer, packages, tracks, descriptors and index segments\n"
    "of an MXF file in file order.\n";

int MediaMxfInfoCommand(const MediaOptions& o) {
  const std::string path = o.positional.empty() ? o.require("-i") : o.positional[0];
  const std::vector<uint8_t> bytes = MediaReadFile(path);
  std::vector<std::string> lines;
  try {
    lines = MXWrap::describeMXF(bytes.data(), bytes.size());
  } catch (const MXWrap::WrapError& e) {
    MediaFailAt(path, e.offset(), e.reason());
  } catch (const ZW::ZWError& e) {
    MediaFail(path + ": damaged file (" + e.getWhere() + ")");
  }
  if (o.json) {
    std::printf("{\"command\":\"mxf-info\",\"file\":%s,\"bytes\":%zu,\"lines\":%s}\n",
                MediaJsonString(path).c_str(), bytes.size(), MediaJsonStrings(lines).c_str());
  } else {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  }
  return 0;
}
