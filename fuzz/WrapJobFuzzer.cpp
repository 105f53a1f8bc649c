// Runs the wrap job end to end on arbitrary essence and sound held in memory:
// both passes over the essence, the WAV reader and the MXF writer into memory.
// A WrapError or a writer's ZWError is an accepted outcome; a crash, a hang,
// any other exception, or a wrap that succeeds but leaves an incomplete or
// differently sized file is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/MXFQuietWarnings.h"
#include "fuzz/WrapJobInput.h"
#include "mxf/core/ZWError.h"
#include "mxf/core/ZWFileStream.h"
#include "mxf_wrap/MWEssenceCheck.h"
#include "mxf_wrap/MWFileInfo.h"
#include "mxf_wrap/MWWrapJob.h"

namespace {

// An output in memory that hands its bytes over when the job closes it.
class KeptStream : public JW::ZWMemoryStream {
 public:
  explicit KeptStream(std::vector<uint8_t>& kept) : kept_(kept) {}
  ~KeptStream() override { kept_ = bytes(); }

 private:
  std::vector<uint8_t>& kept_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietMXFWarnings();
  static const MXF::MXWriterTables tables = MXF::MXWriterTables::makeWriterTables();
  WrapJobFuzz::Input in;
  if (!WrapJobFuzz::parse(data, size, &in)) return 0;
  const MXWrap::MWFileTypeInfo type = MXWrap::describeFileType(tables, in.fileType);

  MXWrap::WrapOptions o;
  o.fileType = in.fileType;
  o.editRate = WrapJobFuzz::rateOf(type, in.rateIndex);
  o.essencePath = "essence";
  o.wavPath = in.sound ? "sound" : "";
  o.outputPath = "out.mxf";
  o.aspectRatio = in.aspect4x3 ? MXWrap::kAspect4x3 : 0;
  if (in.part) o.parts = {{0, 1}};
  std::vector<uint8_t> file;
  MXWrap::WrapStreams streams;
  streams.openInput = [&](const std::string& path) -> std::unique_ptr<MXWrap::MWInput> {
    if (path == "sound") return std::make_unique<MXWrap::MWMemoryInput>(in.wav, in.wavSize);
    return std::make_unique<MXWrap::MWMemoryInput>(in.essence, in.essenceSize);
  };
  streams.createOutput = [&](const std::string&) -> std::unique_ptr<ZWIOBase> {
    return std::make_unique<KeptStream>(file);
  };
  MXWrap::WrapResult result;
  try {
    result = MXWrap::runWrapJob(o, tables, streams);
  } catch (const MXWrap::WrapError&) {
    return 0;
  } catch (const ZW::ZWError&) {
    return 0;
  }
  // What the job wrote is a whole file of the frames it counted.
  if (result.bytes != file.size()) __builtin_trap();
  try {
    const MXWrap::MWFileInfo info = MXWrap::inspectMXF(file.data(), file.size());
    if (!info.problems.empty() || info.pictureFrames != result.frames) __builtin_trap();
  } catch (const MXWrap::WrapError&) {
    __builtin_trap();
  }
  return 0;
}
