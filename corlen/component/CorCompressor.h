// The Corlen image compressor component for the five encoded profiles
// ('crch', 'crcn', 'crcs', 'crco', 'cr4h'): component properties, the
// worst-case compressed size, the image description extensions written at
// preCompress and one frame per band call through the Corlen encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "component_base/ImageCompressorBase.h"
#include "corlen/component/CorCompressorSettings.h"
#include "corlen/encoder/CorEncoder.h"

class CorCompressor : public ImageCompressorBase<CorCompressor> {
 public:
  explicit CorCompressor(SVComponentInstance instance);
  ~CorCompressor() override;

  int32_t getComponentPropertyInfo(OSType propClass, OSType propID, OSType* type, uint32_t* size,
                                   uint32_t* flags) override;
  int32_t getComponentProperty(OSType propClass, OSType propID, uint32_t bufferSize, void* value,
                               uint32_t* sizeUsed) override;
  int32_t setComponentProperty(OSType propClass, OSType propID, uint32_t size, const void* value) override;
  int32_t addComponentPropertyListener(OSType propClass, OSType propID, HVComponentPropertyListenerProc proc,
                                       void* refCon) override;
  int32_t removeComponentPropertyListener(OSType propClass, OSType propID,
                                          HVComponentPropertyListenerProc proc, void* refCon) override;

  int32_t getMaxCompressionSize(HVPixMap* source, const HVRect* sourceRect, int16_t depth, uint32_t quality,
                                int32_t* size) override;
  int32_t preCompress(HVCompressParams* params) override;
  int32_t bandCompress(HVCompressParams* params) override;

  int32_t getSettings(SVHandle handle) override { return settingsModel.getSettings(handle); }
  int32_t setSettings(SVHandle handle) override { return settingsModel.setSettings(handle); }
  int32_t getSettingsAsText(SVHandle* text) override { return settingsModel.getSettingsAsText(text); }
  int32_t requestSettings(SVHandle handle, const HVRect* rect, TRModalFilterProc filterProc) override {
    return settingsModel.requestSettings(handle, rect, filterProc);
  }
  int32_t getDITLForSize(SVHandle* items, HVPoint* requestedSize) override {
    return settingsModel.getDITLForSize(items, requestedSize);
  }
  int32_t DITLInstall(TRDialogRef dialog, int16_t itemOffset) override {
    return settingsModel.DITLInstall(dialog, itemOffset);
  }
  int32_t DITLEvent(TRDialogRef dialog, int16_t itemOffset, const TREvent* event, int16_t* itemHit,
                    uint8_t* handled) override {
    return settingsModel.DITLEvent(dialog, itemOffset, event, itemHit, handled);
  }
  int32_t DITLItem(TRDialogRef dialog, int16_t itemOffset, int16_t itemNumber) override {
    return settingsModel.DITLItem(dialog, itemOffset, itemNumber);
  }
  int32_t DITLRemove(TRDialogRef dialog, int16_t itemOffset) override {
    return settingsModel.DITLRemove(dialog, itemOffset);
  }
  int32_t DITLValidateInput(uint8_t* ok) override { return settingsModel.DITLValidateInput(ok); }

  static constexpr int32_t kComponentVersion = 0x20107;
  static const ComponentSelectorTable kSelectorTable;

  // Test hook: the next first Open checks the vector unit again.
  static void resetFirstOpenForTesting();

  // Members, in order.
  OSType codecType = 0;
  int32_t codecInfoID = 0;
  std::unique_ptr<CorEncoder> encoder;
  CorCompressorSettingsModel settingsModel;
  CorCompressorSettings& settings = settingsModel.settings;
  std::unique_ptr<float[]> gammaFloatTable;
  OSType gammaTableFormat = 0;
  double gammaTableValue = 0;
  // The 'enfi' listeners live in the settings model, whose calls notify them too.
  HVComponentPropertyListenerCollection*& fieldListeners = settingsModel.fieldListeners;
  HVComponentPropertyListenerCollection* aspectListeners = nullptr;
  uint8_t constrainSize = 0;
};

// The source pixel type preCompress asks the host for: the source's own
// format when the encoder fetches it, else 32-bit ARGB. 'l302' has no block
// fetch and is never asked for.
OSType CorWantedSourcePixelType(OSType sourceFormat);

extern "C" int32_t CorCompressorComponentDispatch(SVParamBlock* params, void* storage);
