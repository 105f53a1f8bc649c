/*
 * Builds a repeatable sample header partition and turns objects or KLV bytes into written bytes.
 * All output goes through an in-memory stream, so no file is touched.
 */
#include "mxf/testing/MXSampleHeader.h"

#include "mxf/core/MXEnvironment.h"
#include "mxf/core/MXKLV.h"
#include "mxf/core/MXLabels.h"
#include "mxf/core/ZWFileStream.h"

namespace MXF {
namespace Testing {

FixedEnvironment::FixedEnvironment(int64_t micros, uint8_t seed) {
  setClock([micros] { return micros; });
  // The counter is held by shared pointer so that copies of the lambda continue one sequence. It
  // wraps from 255 to 0.
  auto state = std::make_shared<uint8_t>(seed);
  setRandomSource([state](uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = (*state)++;
  });
}

FixedEnvironment::~FixedEnvironment() {
  setClock(nullptr);
  setRandomSource(nullptr);
}

SampleHeader buildSampleHeader(uint32_t kagSize) {
  using namespace Labels;
  SampleHeader h;
  // The partition keeps using this primer by raw pointer. SampleHeader declares primer first, so
  // the partition is destroyed before it, and returning the struct moves only the pointers, not
  // the objects.
  h.primer = std::make_unique<MXPrimerPack>();
  const TimeStamp now;
  h.partition = std::make_unique<MXPartitionHeader>(MXKey16(kMXUL, kHeaderPartitionKey), h.primer.get(), 0,
                                                    true, 0, kagSize, 1, 0, now);
  MXMetadata* md = h.partition->getMetadata();
  md->addIdentification("Company", "Product", "1.0", now);

  MXKey materialUMID(kMXUMID);
  materialUMID.generateUMID(13);
  MXKey fileUMID(kMXUMID);
  fileUMID.generateUMID(13);
  md->addEssenceContainerData(fileUMID);

  // Rates are packed with the numerator in the upper 16 bits and the denominator in the lower:
  // 25/1 is 0x00190001.
  const uint32_t rate = 25u << 16 | 1u;
  const char* container = "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.01.01.01";
  MXPackage* material = md->addPackage(MXKey16(kMXUL, kMaterialPackageKey), materialUMID, now);
  material->setName(u"Material");
  MXPackage* file = md->addPackage(MXKey16(kMXUL, kSourcePackageKey), fileUMID, now);
  for (MXPackage* p : {material, file}) {
    MXTrack* tc = p->addTrack(MXKey16(kMXLabelValue, kTimecodeDataDef), false);
    tc->getTrackSet()->setObjectOwned(kEditRate, new MXRatio(rate));
    // At 25 frames a second, 250 frames last 10 seconds and a start of 90000 is 3600 seconds, or
    // 01:00:00:00.
    tc->addTimecodeComponent(250, 25, 90000, false);
    MXTrack* picture = p->addTrack(MXKey16(kMXLabelValue, kPictureDataDef), false);
    picture->getTrackSet()->setObjectOwned(kEditRate, new MXRatio(rate));
    picture->setName("V1");
    picture->addSourceClip(0, 250);
    MXTrack* sound = p->addTrack(MXKey16(kMXLabelValue, kSoundDataDef), false);
    sound->getTrackSet()->setObjectOwned(kEditRate, new MXRatio(rate));
    sound->addSourceClip(0, 250);
  }
  file->addMultipleDescriptor(rate, container);
  file->addDescriptor(MXKey16(kMXUL, setKey(0x28)), 2, rate, container);
  // The unsigned suffix matters: 48000 shifted by 16 is 3145728000, too large for a signed 32-bit
  // integer.
  file->addDescriptor(MXKey16(kMXUL, setKey(0x48)), 3, 48000u << 16 | 1u, container);
  return h;
}

std::vector<uint8_t> rewriteItems(const std::vector<uint8_t>& bytes) {
  MXPrimerPack primer;
  // One owner serves the whole loop, so what an earlier item leaves in it is there for later ones.
  MXPartitionHeader owner(&primer);
  JW::ZWMemoryStream out;
  uint64_t position = 0;
  while (position < bytes.size()) {
    const uint8_t* at = bytes.data() + position;
    const uint64_t available = bytes.size() - position;
    MXKLV item(at, available, &owner);
    item.write(out);
    // Advances by the item's size in the input, not by the bytes written, so an item that comes
    // out at another length does not misplace the next read.
    position += MXKLV::totalSize(at, available);
  }
  return out.bytes();
}

std::vector<uint8_t> writeToBytes(const MXObject& object) {
  JW::ZWMemoryStream stream;
  object.write(stream);
  return stream.bytes();
}

}  // namespace Testing
}  // namespace MXF
