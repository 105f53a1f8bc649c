// The Halvern image decompressor component for AVC-Intra. The base image
// decompressor runs the band protocol; this component chooses quarter size
// and the anamorphic upscaler at preflight, sets up the decoder core at the
// first begin band (again when the image description's size, scan or codec
// type changes) and decodes each frame at draw band.
#pragma once

#include <cstdint>

#include "avci_decoder/core/AvciFrameDecoder.h"
#include "component_base/ImageDecompressorBase.h"

// The per-frame record the component asks the host to keep (16 bytes).
struct AVCIBandRecord {
  int32_t dataSize;
  OSType pixelFormat;
  int32_t width;
  int32_t height;
};
static_assert(sizeof(AVCIBandRecord) == 16, "the per-frame record is 16 bytes");

class AVCIDecompressor : public ImageDecompressorBase<AVCIDecompressor> {
 public:
  explicit AVCIDecompressor(SVComponentInstance instance);
  ~AVCIDecompressor() override;

  int32_t requestGammaLevel(SVFixed sourceGamma, SVFixed destinationGamma, int32_t* codecCanMatch) override;
  int32_t getSourceDataGammaLevel(SVFixed* sourceDataGamma) override;
  int32_t getPreferredChunkSizeAndAlignment(HVImageDescription* desc, SVFixed frameRate, uint32_t dataRate,
                                            int32_t* bytesPerChunk, int32_t* alignment) override;
  int32_t initialize(HVSubCodecCapabilities* capabilities) override;
  int32_t preflight(HVDecompressParams* params) override;
  int32_t beginBand(HVDecompressParams* params, HVDecompressRecord* record, int32_t flags) override;
  int32_t drawBand(HVDecompressRecord* record) override;

  static constexpr int32_t kComponentVersion = 0x20200;
  static const ComponentSelectorTable kSelectorTable;

  // Members, in order ('cdci' resource 257 holds the codec information).
  SVHandle wantedPixelFormats = nullptr;
  int32_t codecInfoID = 257;
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  avci::SliceWorkerSet* sliceWorkers = nullptr;
  avci::DecoderContext decoderContext;
  int32_t scaleMode = 1;
  avci::Upscaler upscaler = nullptr;
  int32_t fieldMode = -1;
  // What the last frame's decoding found.
  avci::FrameDecodeReport lastReport;

 private:
  // The stream the decoder state was last set up for; another one (a later
  // image description) sets it up again.
  struct Built {
    int32_t width = 0, height = 0;
    bool interlaced = false;
    OSType codecType = 0;
    bool operator==(const Built&) const = default;
  };
  Built built_;
  bool attempted_ = false;
  int32_t buildDecoderState(const Built& stream);
};

extern "C" int32_t AVCIDecompressorComponentDispatch(SVParamBlock* params, void* storage);
