// Fuzz target: the AES3 decoder through its plug-in factory and the
// functions its lookup gives, as the audio framework calls them. The first
// sixteen bytes choose the input and output descriptions (any frames per
// packet, channel count, bit depth, output flags and frame size), an input
// buffer size, and the packet counts and output sizes asked; the rest is
// appended as packets in pieces and decoded.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "aes3/codec/AES3Entries.h"
#include "aes3/core/ACCodec.h"
#include "aes3/core/ACStreamDescription.h"

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > (1u << 20)) return 0;
  const uint8_t* p = data;
  data += 16;
  size -= 16;
  // The decoder's diagnostics would flood the run's log.
  static FILE* quiet = [] {
    FILE* f = std::fopen("/dev/null", "w");
    ac::SetDiagnosticStream(f);
    return f;
  }();
  (void)quiet;
  SNComponentPlugInInterface* plugIn = OSK_AES3_DecoderFactory();
  if (plugIn == nullptr || plugIn->Open(plugIn, nullptr) != 0) return 0;
  auto setProperty = reinterpret_cast<SNSetPropertyMethod>(plugIn->Lookup(kSNCodecSetPropertySelect));
  auto initialize = reinterpret_cast<SNInitializeMethod>(plugIn->Lookup(kSNCodecInitializeSelect));
  auto append = reinterpret_cast<SNAppendInputDataMethod>(plugIn->Lookup(kSNCodecAppendInputDataSelect));
  auto produce =
      reinterpret_cast<SNProduceOutputPacketsMethod>(plugIn->Lookup(kSNCodecProduceOutputPacketsSelect));
  auto reset = reinterpret_cast<SNResetMethod>(plugIn->Lookup(kSNCodecResetSelect));

  ac::StreamDescription in, out;
  in.mSampleRate = (p[0] & 1) ? 48000 : 0;
  in.mFormatID = (p[0] & 2) ? ac::kFormatAES3 : ac::kFormatLinearPCM;
  in.mFramesPerPacket = 1 + Le16(p + 1) % 4096;
  in.mChannelsPerFrame = p[3] % 12;
  in.mBitsPerChannel = (p[4] & 3) == 0 ? 16 : (p[4] & 3) == 1 ? 24 : p[4];
  out.mFormatID = (p[0] & 4) ? ac::kFormatLinearPCM : ac::kFormatAES3;
  out.mFormatFlags = (p[5] & 1) ? 9 : 12;
  out.mBitsPerChannel = (p[5] & 1) ? 32 : 16;
  out.mChannelsPerFrame = p[6] % 12;
  out.mBytesPerFrame = (p[5] & 2) ? p[7] : 0;
  if (p[0] & 8) {
    const uint32_t buffer = Le16(p + 8) * 16;
    setProperty(plugIn, ac::FourCC("tbuf"), 4, &buffer);
  }
  if (initialize(plugIn, reinterpret_cast<const SNStreamDescription*>(&in),
                 reinterpret_cast<const SNStreamDescription*>(&out), nullptr, 0) == 0) {
    const size_t piece = 1 + Le16(p + 10) % 8192;
    std::vector<uint8_t> pcm(1 + Le16(p + 12) * 8);
    for (size_t at = 0; at < size; at += piece) {
      uint32_t bytes = uint32_t(std::min(piece, size - at)), packets = 1 + p[14] % 8;
      append(plugIn, data + at, &bytes, &packets, nullptr);
      uint32_t outBytes = uint32_t(pcm.size()), asked = p[15] % 8, status = 0;
      produce(plugIn, pcm.data(), &outBytes, &asked, nullptr, &status);
      if (p[15] & 0x80) reset(plugIn);
    }
  }
  plugIn->Close(plugIn);
  return 0;
}
