#include "mxf_writer/MXElementSizes.h"

#include "mxf_writer/MXFileTypeTable.h"
#include "mxf_writer/MXPictureCodingTable.h"
#include "mxf_writer/MXSoundSamples.h"

#include <gtest/gtest.h>

namespace {

using namespace MXF;

TEST(MXElementSizes, D10ContentPackage) {
  // D-10 50 Mb/s 625 lines (file type 1): picture 250000 + 20 rounded up to the
  // 512-byte grid with room for a fill item, eight-channel AES3 sound, and the
  // 512-byte system item.
  const auto files = MXFileTypeTable::makeWriterTable();
  const auto codings = MXPictureCodingTable::makeWriterTable();
  const uint32_t kag = files.kagSize(1);
  ASSERT_EQ(kag, 512u);
  const MXPictureCoding* pc = codings.find(files.getPictureCodingRow(1));
  ASSERT_NE(pc, nullptr);
  MXElementQuery picture{false, pc->frameBytes, pc->headerBytes, kWrappingD10, kag, true, kRate25};
  EXPECT_EQ(elementBytes(picture), 250368u);
  const uint32_t soundEU = soundEditUnitBytes(kWrappingD10, kRate25, 8, 32);
  EXPECT_EQ(soundEU, 4u + 1920u * 8u * 4u);
  MXElementQuery sound{true, soundEU, 0, kWrappingD10, kag, true, kRate25};
  EXPECT_EQ(elementBytes(sound), 61952u);
  EXPECT_EQ(elementBytes(picture) + elementBytes(sound) + kSystemItemBytes, 312832u);
}

TEST(MXElementSizes, D10SoundRates) {
  EXPECT_EQ(soundEditUnitBytes(kWrappingD10, kRate29_97, 8, 32), 4u + 1602u * 8u * 4u);
  EXPECT_EQ(soundEditUnitBytes(kWrappingD10, kRate24, 8, 32), 0u);
  // No constant size at 24/1: the element bytes fall back to the system item's 512.
  EXPECT_EQ(elementBytes({true, 0, 0, kWrappingD10, 512, true, kRate24}), 512u);
  EXPECT_EQ(elementBytes({false, 0, 0, kWrappingD10, 512, true, kRate24}), 0u);
  EXPECT_EQ(elementBytes({true, 0, 0, kWrappingFrame, 512, false, kRate24}), 0u);
}

TEST(MXElementSizes, FrameWrappedSound) {
  EXPECT_EQ(soundEditUnitBytes(kWrappingFrame, kRate25, 2, 24), 1920u * 2u * 3u);
  EXPECT_EQ(elementBytes({true, 1920 * 2 * 3, 0, kWrappingFrame, 1, false, kRate25}), 11540u);
  // Varying sample sequences have no constant element size without a grid.
  EXPECT_EQ(elementBytes({true, 1602 * 2 * 3, 0, kWrappingFrame, 1, false, kRate29_97}), 0u);
  EXPECT_EQ(elementBytes({true, 801 * 2 * 3, 0, kWrappingFrame, 1, false, kRate59_94}), 0u);
  // One sample per edit unit at 48000/1.
  EXPECT_EQ(soundEditUnitBytes(kWrappingFrame, kRate48k, 1, 24), 3u);
  EXPECT_EQ(soundEditUnitBytes(kWrappingFrame, packEditRate(7, 1), 2, 16), 0u);
}

TEST(MXElementSizes, OPAtomAndGrid) {
  EXPECT_EQ(elementBytes({false, 120000, 0, kWrappingOPAtomClip, 1, false, kRate30}), 120000u);
  EXPECT_EQ(elementBytes({true, 3840, 0, kWrappingOPAtomClip, 1, false, kRate25}), 3840u);
  // AVC-Intra 100 1080 at 25 (row 37): 512 + 1143808 + 20, then a fill of at
  // least 20 bytes, on the 512-byte grid: 2236 x 512.
  EXPECT_EQ(elementBytes({false, 1143808, 512, kWrappingFrame, 512, false, kRate25}), 2236u * 512u);
  // An element that leaves exactly 20 bytes before the grid line takes no more.
  EXPECT_EQ(kagPaddedElementBytes(512 - 20, 512), 512u);
  EXPECT_EQ(kagPaddedElementBytes(512 - 19, 512), 1024u);
}

}  // namespace
