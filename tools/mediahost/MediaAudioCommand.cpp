// mediahost audio: AES3 sound to and from WAV files.
//
// decode drives the decoder of the bundles (Brondel) through the audio
// framework, as a host plays an 'aes3' track. encode reaches the AES3
// encoder, which no bundle exports, by linking the codec core itself.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "aes3/core/AES3Codec.h"
#include "mxf_wrap/MWWavReader.h"
#include "platform/sonvale/Sonvale.h"
#include "tools/mediahost/MediaAes3File.h"
#include "tools/mediahost/MediaCommands.h"
#include "tools/mediahost/MediaFailure.h"
#include "tools/mediahost/MediaFiles.h"
#include "tools/mediahost/MediaOutput.h"
#include "tools/mediahost/MediaPlugins.h"

const char* const kMediaAudioUsage =
    "usage: mediahost audio decode -i IN.aes3 [--format i16|i24|f32] -o OUT.wav [--json]\n"
    "       mediahost audio encode --codec aes3 -i IN.wav -o OUT.aes3 [--json]\n"
    "decode goes through the AES3 decoder of the bundles on the plug-in path (the audio framework);\n"
    "without --format it keeps every bit of the packets: 16-bit sound as i16, 24-bit sound as i24\n"
    "(i16 keeps the upper 16 bits of 24-bit sound; f32 is the sample over 32767 or 8388607).\n"
    "encode takes 16-bit 48 kHz WAV of 1 to 8 channels into packets of 1920 frames.\n";

namespace {

using ac::StreamDescription;

constexpr uint32_t kPacketFrames = 1920;

std::string Status(int32_t status) { return MediaStatusText(status); }

void PrintSummary(const MediaOptions& o, const char* command, uint64_t packets, uint64_t frames,
                  uint32_t channels, const std::string& output) {
  // Both commands refuse sound that isn't 48 kHz, so the fixed divisor holds for each caller.
  const double seconds = double(frames) / 48000.0;
  if (o.json) {
    std::printf(
        "{\"command\":\"audio %s\",\"packets\":%llu,\"frames\":%llu,\"channels\":%u,\"seconds\":%s}\n",
        command, static_cast<unsigned long long>(packets), static_cast<unsigned long long>(frames), channels,
        MediaJsonNumber(seconds).c_str());
  } else {
    std::printf("audio %s: %llu packets, %llu frames of %u channels (%.3f s) -> %s\n", command,
                static_cast<unsigned long long>(packets), static_cast<unsigned long long>(frames), channels,
                seconds, output.c_str());
  }
}

// The decoder of 'aes3' of the bundles on the plug-in path, registered with
// the audio framework while it lives.
class BundleDecoder {
 public:
  // Registers what it can from each bundle found, then opens the first component that matches
  // decoder type and format. A bundle that fails to register is passed over; the failure message
  // is built from the same bundle list if no decoder turns up.
  explicit BundleDecoder(const MediaOptions& o) {
    const std::vector<MediaBundle> bundles = MediaFindBundles(MediaPluginPath(o.get("--plugin-path")));
    for (const MediaBundle& b : bundles) {
      SNBundleRegistration r;
      if (SNRegisterBundleComponents(b.path, &r) == 0) registrations_.push_back(std::move(r));
    }
    const SNComponentDescription looking{SVFourCC("adec"), ac::kFormatAES3, 0, 0, 0};
    SNComponent component = SNFindNextComponent(nullptr, &looking);
    if (component == nullptr)
      MediaFail("no AES3 decoder on the plug-in path" +
                MediaUnusableOffers(bundles, {"adec"}, ac::kFormatAES3));
    if (int32_t s = SNComponentInstanceNew(component, &instance_))
      MediaFail("the AES3 decoder could not be opened: " + Status(s));
  }
  // The instance goes before the registrations, since it was made from a component that one of
  // them supplied.
  ~BundleDecoder() {
    if (instance_ != nullptr) SNComponentInstanceDispose(instance_);
    for (SNBundleRegistration& r : registrations_) SNUnregisterBundleComponents(&r);
  }
  BundleDecoder(const BundleDecoder&) = delete;
  BundleDecoder& operator=(const BundleDecoder&) = delete;
  SNComponentInstance instance() const { return instance_; }

 private:
  std::vector<SNBundleRegistration> registrations_;
  SNComponentInstance instance_ = nullptr;
};

// Decodes one packet at a time, asks the decoder for 16-bit integers or 32-bit floats, and packs
// 24-bit samples itself. The file's checked description sets the sizes, so the loop relies on
// MediaReadAes3 having accepted it.
int Decode(const MediaOptions& o) {
  // The codec comes from the file: --codec names what an encode makes.
  if (o.values.count("--codec"))
    MediaFail("--codec is for audio encode: decode reads it from the file", kMediaExitUsage);
  const std::string input = o.require("-i"), output = o.require("-o");
  const std::string asked = o.choice("--format", {"", "i16", "i24", "f32"}, " (i16, i24 or f32)");
  const std::vector<uint8_t> bytes = MediaReadFile(input);
  MediaAes3File file;
  std::string reason;
  uint64_t offset = 0;
  if (!MediaReadAes3(bytes.data(), bytes.size(), &file, &reason, &offset)) MediaFailAt(input, offset, reason);
  const StreamDescription& in = file.description;
  // By default nothing of the sound is lost: 24-bit packets become 24-bit WAV.
  const std::string format = !asked.empty() ? asked : in.mBitsPerChannel > 16 ? "i24" : "i16";
  // i24 is made from the decoder's floats, which hold the packets' integers
  // exactly: the sample times 8388607 (or 32767 for 16-bit sound) rounds
  // back to it.
  const bool fromFloat = format != "i16", isFloat = format == "f32";
  const uint32_t channels = in.mChannelsPerFrame, bits = format == "i16" ? 16 : format == "i24" ? 24 : 32;
  // Scale undoes the decoder's division and follows the packets' depth, not the output's. Widen
  // then lifts a 16-bit sample into the upper two bytes of a 24-bit one.
  const double scale = in.mBitsPerChannel == 24 ? 8388607.0 : 32767.0;
  const int32_t widen = in.mBitsPerChannel == 24 ? 1 : 256;

  BundleDecoder decoder(o);
  SNComponentInstance d = decoder.instance();
  StreamDescription out;
  out.mFormatID = ac::kFormatLinearPCM;
  out.mFormatFlags = fromFloat ? 9 : 12;
  out.mBitsPerChannel = fromFloat ? 32 : 16;
  out.mChannelsPerFrame = channels;
  // The casts hand the core's descriptions to the framework unchanged, so the two structs must
  // keep the same layout.
  if (int32_t s = SNCodecInitialize(d, reinterpret_cast<const SNStreamDescription*>(&in),
                                    reinterpret_cast<const SNStreamDescription*>(&out), nullptr, 0))
    MediaFail("the AES3 decoder refused the stream: " + Status(s));

  MediaOutputFile wav(output, {input});
  // The data size is fixed here, before any packet is decoded, so the loop has to write exactly
  // file.frames frames.
  wav.write(MediaWavHeader(channels, bits, isFloat, 48000, file.frames * channels * (bits / 8)));
  const size_t decodedFrameBytes = size_t(channels) * (out.mBitsPerChannel / 8);
  const size_t frameBytes = size_t(channels) * (bits / 8);
  std::vector<uint8_t> pcm(size_t(in.mFramesPerPacket) * decodedFrameBytes), samples24;
  uint64_t framesLeft = file.frames;
  for (uint64_t p = 0; p < file.packetCount; ++p) {
    // Both variables go in as what is offered and come back as what was used, which is why they
    // are set again before the output call.
    uint32_t size = in.mBytesPerPacket, packets = 1;
    int32_t s = SNCodecAppendInputData(d, file.packets + p * in.mBytesPerPacket, &size, &packets, nullptr);
    if (s == 0 && packets != 1) s = ac::kAudioCodecUnspecifiedError;
    uint32_t status = 0;
    size = uint32_t(pcm.size()), packets = 1;
    if (s == 0) s = SNCodecProduceOutputPackets(d, pcm.data(), &size, &packets, nullptr, &status);
    // Every packet must decode to its full length, the last one included; padding is cut
    // afterwards by the frame count.
    if (s == 0 && (packets != 1 || size != pcm.size())) s = ac::kAudioCodecUnspecifiedError;
    if (s != 0)
      MediaFailAt(input, kMediaAes3HeaderBytes + p * in.mBytesPerPacket,
                  "packet " + std::to_string(p) + ": the decoder failed: " + Status(s));
    // Drops the padding of the last packet. With 2000 frames in packets of 1920, the first packet
    // writes 1920 frames and the second 80.
    const uint64_t frames = std::min<uint64_t>(framesLeft, in.mFramesPerPacket);
    const uint8_t* written = pcm.data();
    if (bits == 24) {
      const size_t count = size_t(frames) * channels;
      samples24.resize(3 * count);
      for (size_t i = 0; i < count; ++i) {
        float f;
        std::memcpy(&f, pcm.data() + 4 * i, 4);
        // For 16-bit packets, sample 1234 arrives as 1234/32767, rounds back to 1234 and becomes
        // 1234 * 256 = 315904, stored as 00 D2 04. The unsigned type keeps the two's complement
        // bits of negative samples for the byte shifts: -1 from 24-bit packets gives FF FF FF.
        const auto v = uint32_t(int32_t(std::lround(double(f) * scale)) * widen);
        for (int b = 0; b < 3; ++b) samples24[3 * i + size_t(b)] = uint8_t(v >> (8 * b));
      }
      written = samples24.data();
    }
    wav.write(written, size_t(frames) * frameBytes);
    framesLeft -= frames;
  }
  // Reached only when every packet has decoded, as a failure above leaves through MediaFailAt
  // first.
  wav.commit();
  PrintSummary(o, "decode", file.packetCount, file.frames, channels, output);
  return 0;
}

// Checks the WAV, sets up the encoder, then alternates between feeding it frames and collecting
// packets until the packets that carry sound are written.
int Encode(const MediaOptions& o) {
  if (o.values.count("--format"))
    MediaFail("--format is for audio decode: encode takes 16-bit WAV sound as it is", kMediaExitUsage);
  if (o.require("--codec") != "aes3")
    MediaFail("bad --codec '" + o.get("--codec") + "' (aes3)", kMediaExitUsage);
  const std::string input = o.require("-i"), output = o.require("-o");
  const std::vector<uint8_t> bytes = MediaReadFile(input);
  // The reader works on `memory`, so the input is declared before it and outlives it. The optional
  // lets the reader be built inside the try block and used after it.
  MXWrap::MWMemoryInput memory(bytes);
  // The reader's refusals name the input and the byte at fault.
  std::optional<MXWrap::MWWavReader> wav;
  try {
    wav.emplace(memory);
  } catch (const MXWrap::WrapError& e) {
    MediaFailAt(input, e.offset(), e.reason());
  }
  MXWrap::MWWavReader& reader = *wav;
  const uint32_t channels = reader.channels();
  // Named at the field at fault: the channel count (2 bytes into the format
  // chunk), the rate (4) or the sample size (14).
  const uint64_t field = reader.formatOffset() + (channels == 0 || channels > 8  ? 2
                                                  : reader.sampleRate() != 48000 ? 4
                                                                                 : 14);
  // `field` tests in the order count, rate, size, so a file with several faults is reported at the
  // first of them: 10 channels at 44100 Hz points at the channel count. Its last case is also what
  // valid sound gets, where it goes unused.
  if (reader.bitsPerSample() != 16 || reader.sampleRate() != 48000 || channels == 0 || channels > 8)
    MediaFailAt(input, field,
                "AES3 takes 16-bit 48 kHz sound of 1 to 8 channels, not " +
                    std::to_string(reader.bitsPerSample()) + "-bit " + std::to_string(reader.sampleRate()) +
                    " Hz of " + std::to_string(channels));

  // The encoder core, with no platform behind it.
  ac::OSK_AES3_Encoder encoder(nullptr, nullptr);
  StreamDescription in;
  in.mSampleRate = 48000;
  in.mFormatID = ac::kFormatLinearPCM;
  in.mFormatFlags = 12;
  in.mFramesPerPacket = 1;
  in.mChannelsPerFrame = channels;
  in.mBitsPerChannel = 16;
  StreamDescription out;
  out.mFormatID = ac::kFormatAES3;
  out.mFramesPerPacket = kPacketFrames;
  out.mChannelsPerFrame = channels;
  out.mBitsPerChannel = 16;
  try {
    // The encoder core reports failure by throwing its status as an int32_t, unlike the framework
    // calls in Decode, which return it.
    encoder.Initialize(&in, &out, nullptr, 0);
  } catch (int32_t s) {
    MediaFail("the AES3 encoder refused the sound: " + Status(s));
  }
  // Read back after Initialize because the packet size, left unset in `out`, is needed for the
  // header and the packet buffer. The bit depth is set by hand since MediaReadAes3 accepts only 16
  // or 24 there, and decode picks its default format from it.
  StreamDescription coded = encoder.outputFormat();
  coded.mBitsPerChannel = 16;

  MediaOutputFile file(output, {input});
  file.write(MediaAes3Header(coded, reader.frameCount()));
  // Only the packets that carry frames: the encoder's end padding fills the
  // last of them (and adds a silent one after a whole number of packets).
  const uint64_t wanted = (reader.frameCount() + kPacketFrames - 1) / kPacketFrames;
  std::vector<uint8_t> pcm, packet(coded.mBytesPerPacket);
  uint64_t written = 0;
  bool ended = false;
  try {
    // Each turn feeds up to one packet's worth of frames and asks for one packet. The encoder may
    // answer none while input remains, so turns and packets written needn't match.
    while (written < wanted) {
      if (!ended) {
        pcm.clear();
        const size_t got = reader.read(kPacketFrames, pcm);
        uint32_t size = uint32_t(pcm.size()), packets = uint32_t(got);
        // At the end of the sound this passes zero frames, which tells the encoder to finish. The
        // packet buffer then merely supplies a non-null pointer, as the size given is 0.
        encoder.AppendInputData(pcm.empty() ? packet.data() : pcm.data(), &size, &packets, nullptr);
        // Frames left over would be lost, because pcm is cleared before the next read.
        if (packets != got) MediaFail("the AES3 encoder took " + std::to_string(packets) + " of the frames");
        // Once set, no more input is appended and the remaining turns only collect packets.
        ended = got == 0;
      }
      uint32_t size = uint32_t(packet.size()), packets = 1;
      encoder.ProduceOutputPackets(packet.data(), &size, &packets, nullptr);
      if (packets == 1) {
        file.write(packet.data(), size);
        ++written;
      } else if (ended) {
        // With no input left, another turn would bring nothing new; failing here keeps the loop
        // from running forever.
        MediaFail("the AES3 encoder produced no last packet");
      }
    }
  } catch (int32_t s) {
    MediaFail("the AES3 encoder failed: " + Status(s));
  } catch (const MXWrap::WrapError& e) {
    // The reader can also refuse the file while samples are being read, so its error is turned
    // into a message with the input's name and offset here too.
    MediaFailAt(input, e.offset(), e.reason());
  }
  file.commit();
  PrintSummary(o, "encode", written, reader.frameCount(), channels, output);
  return 0;
}

}  // namespace

// A missing subcommand becomes an empty string and ends in the same usage failure as an unknown
// one. Nothing is returned after MediaFail, so this relies on that call not coming back.
int MediaAudioCommand(const MediaOptions& o) {
  const std::string sub = o.positional.empty() ? "" : o.positional[0];
  if (sub == "decode") return Decode(o);
  if (sub == "encode") return Encode(o);
  MediaFail("audio needs decode or encode (see mediahost audio --help)", kMediaExitUsage);
}
