// Fuzz target: mediahost's .aes3 file reader on any bytes, and the AES3
// decoder core over the packets of every file it accepts.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "aes3/core/AES3Codec.h"
#include "tools/mediahost/MediaAes3File.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The decoder's diagnostics would flood the run's log.
  static FILE* quiet = [] {
    FILE* f = std::fopen("/dev/null", "w");
    ac::SetDiagnosticStream(f);
    return f;
  }();
  (void)quiet;
  MediaAes3File file;
  std::string reason;
  uint64_t offset = 0;
  if (!MediaReadAes3(data, size, &file, &reason, &offset)) return 0;
  try {
    ac::OSK_AES3_Decoder decoder(nullptr, nullptr);
    decoder.Initialize(&file.description, nullptr, nullptr, 0);
    std::vector<uint8_t> pcm(size_t(file.description.mFramesPerPacket) *
                             decoder.outputFormat().mBytesPerFrame);
    for (uint64_t i = 0; i < file.packetCount; ++i) {
      uint32_t bytes = file.description.mBytesPerPacket, packets = 1;
      decoder.AppendInputData(file.packets + i * bytes, &bytes, &packets, nullptr);
      uint32_t outBytes = uint32_t(pcm.size());
      packets = 1;
      decoder.ProduceOutputPackets(pcm.data(), &outBytes, &packets, nullptr);
    }
  } catch (int32_t) {
  }
  return 0;
}
