/*
 * Supplies writer tests with movie descriptions that share one set of tables, built on first use
 * and kept until the program ends because the descriptions depend on it.
 */
#include "mxf_writer/testing/MXWriterTestSupport.h"

#include "mxf_writer/MMMedia.h"

namespace MXF::Testing {

const MXWriterTables& writerTables() {
  static const MXWriterTables t = MXWriterTables::makeWriterTables();
  return t;
}

MXKey testUMID(uint8_t fill) {
  uint64_t n[4] = {0x060a2b3401010105ull, 0x01010f2013000000ull, fill, fill};
  // fill goes into the last two of the four words, so UMIDs for different values differ only
  // there.
  return MXKey(kMXUMID, n);
}

std::unique_ptr<MXMovieDesc> testMovie(uint32_t ft, uint32_t rate, int64_t duration, int sounds,
                                       uint32_t channels, uint32_t bits, uint16_t rounded) {
  auto d = std::make_unique<MXMovieDesc>(writerTables(), ft, testUMID(1));
  const MXKey source = testUMID(2);
  d->addTrack(kTrackTimecode, rate);
  d->addTrack(kTrackPicture, rate);
  // Indices 0 and 1 rely on the order of the addTrack calls above.
  d->getTrack(0)->addTimecodeMedia(duration, 90000, rounded, 0);
  d->getTrack(1)->addPictureMedia(source, duration, 0x100009);
  for (int i = 0; i < sounds; ++i) {
    const int32_t t = d->addTrack(kTrackSound, rate);
    d->getTrack(t)->addSoundMedia(source, duration, channels, bits);
  }
  d->setIdentification("Test", "Writer", "1");
  d->setSourceUMID(source);
  return d;
}

}  // namespace MXF::Testing
