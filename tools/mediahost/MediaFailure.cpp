// Failures of mediahost commands and the status codes they report.
#include "tools/mediahost/MediaFailure.h"

#include "platform/codexa/Codexa.h"
#include "platform/halvern/Halvern.h"

// Builds the one-line errors that commands end with, and throws them. MediaFail is the single
// place that throws: the helpers that put a path in front go through it without a status, so they
// leave with its default, 1. The remaining functions only make text, for callers to put in such a
// message.
void MediaFail(const std::string& message, int status) { throw MediaFailure{message, status}; }

void MediaFailAt(const std::string& path, uint64_t offset, const std::string& reason) {
  MediaFail(path + ": byte " + std::to_string(offset) + ": " + reason);
}

void MediaFailNoFrame(const std::string& path) { MediaFail(path + ": the file holds no frame"); }

std::string MediaOneLine(const std::string& text) {
  // Without a line break find() answers npos and substr() takes the whole text. A text that begins
  // with a line break leaves an empty line, so it too becomes "failed".
  const std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "failed" : line;
}

std::string MediaStatusText(int32_t status) {
  switch (status) {
    case kCWParameterErr: return "bad argument (-12902)";
    case kCWAllocationFailedErr: return "allocation failed (-12904)";
    case kCWPixelTransferNotSupportedErr: return "source pixel format not allowed for the profile (-12905)";
    case kCWCouldNotCreateInstanceErr: return "refused (-12907)";
    case kCWVideoDecoderBadDataErr: return "bad frame data (-12909)";
    case kCWVideoDecoderMalfunctionErr: return "decode failed (-12911)";
    case kCWVideoEncoderMalfunctionErr: return "encode failed (-12912)";
    case kSVCantOpenHandlerErr: return "refused (-2005)";
    case kSVInvalidComponentErr: return "no such component (-2010)";
    case kHVCodecErr: return "codec failed (-8960)";
    case kHVCodecBadDataErr: return "bad frame data (-8969)";
    case kHVCodecConditionErr: return "source pixel format or position not allowed for the profile (-8972)";
  }
  // A status with no case above keeps its number: 7 gives "status 7".
  return "status " + std::to_string(status);
}
