// The AVC-Intra file type table: its 30 names with their format codes and
// coded frame sizes, the exact-match rule, and the base frame encoder.
#include <gtest/gtest.h>

#include <string>

#include "avc_encoder/library/AvcEncoder.h"
#include "export_transcoder/encode/KXFrameEncoder.h"

namespace {

struct Row {
  const char* name;
  uint32_t formatCode;
  uint32_t codedFrameSize;
};

const Row kExpected[] = {
    {"MEFT_KX_AVC_I_50_720_2398p", 10, 116736},   {"MEFT_KX_AVC_I_50_720_25p", 13, 140800},
    {"MEFT_KX_AVC_I_50_720_2997p", 11, 116736},   {"MEFT_KX_AVC_I_50_720_50p", 9, 140800},
    {"MEFT_KX_AVC_I_50_720_5994p", 8, 116736},    {"MEFT_KX_AVC_I_50_1080_2398p", 5, 232960},
    {"MEFT_KX_AVC_I_50_1080_25p", 4, 281088},     {"MEFT_KX_AVC_I_50_1080_2997p", 3, 232960},
    {"MEFT_KX_AVC_I_50_1080_50i", 2, 281088},     {"MEFT_KX_AVC_I_50_1080_5994i", 1, 232960},
    {"MEFT_KX_AVC_I_100_720_2398p", 42, 236544},  {"MEFT_KX_AVC_I_100_720_25p", 45, 284672},
    {"MEFT_KX_AVC_I_100_720_2997p", 43, 236544},  {"MEFT_KX_AVC_I_100_720_50p", 41, 284672},
    {"MEFT_KX_AVC_I_100_720_5994p", 40, 236544},  {"MEFT_KX_AVC_I_100_1080_2398p", 37, 472576},
    {"MEFT_KX_AVC_I_100_1080_25p", 36, 568832},   {"MEFT_KX_AVC_I_100_1080_2997p", 35, 472576},
    {"MEFT_KX_AVC_I_100_1080_50i", 34, 568832},   {"MEFT_KX_AVC_I_100_1080_5994i", 33, 472576},
    {"MEFT_KX_AVC_I_200_720_2398p", 74, 476672},  {"MEFT_KX_AVC_I_200_720_25p", 77, 572416},
    {"MEFT_KX_AVC_I_200_720_2997p", 75, 476672},  {"MEFT_KX_AVC_I_200_720_50p", 73, 572416},
    {"MEFT_KX_AVC_I_200_720_5994p", 72, 476672},  {"MEFT_KX_AVC_I_200_1080_50i", 66, 1144320},
    {"MEFT_KX_AVC_I_200_1080_5994i", 65, 952832}, {"MEFT_KX_AVC_I_200_1080_2398p", 69, 952832},
    {"MEFT_KX_AVC_I_200_1080_25p", 68, 1144320},  {"MEFT_KX_AVC_I_200_1080_2997p", 67, 952832},
};

TEST(KXAvcIntraFormatsTest, TheThirtyRowsInTableOrder) {
  const auto formats = KXAvcIntraFormats();
  ASSERT_EQ(formats.size(), std::size(kExpected));
  for (size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_STREQ(formats[i].name, kExpected[i].name);
    EXPECT_EQ(formats[i].formatCode, kExpected[i].formatCode);
    EXPECT_EQ(formats[i].codedFrameSize, kExpected[i].codedFrameSize);
    const KXAvcIntraFormat* found = KXAvcIntraFormatFor(kExpected[i].name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &formats[i]);
  }
}

// Each size is the encoder's fixed coded size of the format plus the 512-byte
// parameter-set block in front of every frame (232448 + 512 for code 1).
TEST(KXAvcIntraFormatsTest, SizesAreTheEncodersFixedSizePlusTheParameterSetBlock) {
  EXPECT_EQ(avcuCodedFrameSize(1), 232448u);
  for (const KXAvcIntraFormat& f : KXAvcIntraFormats()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.codedFrameSize, avcuCodedFrameSize(f.formatCode) + 512);
  }
}

// Class 100 adds 32 and Class 200 adds 64 to the Class 50 code of the same
// raster and rate.
TEST(KXAvcIntraFormatsTest, ClassCodesFollowTheClass50Code) {
  const std::string rasters[] = {"720_2398p",  "720_25p",  "720_2997p",  "720_50p",  "720_5994p",
                                 "1080_2398p", "1080_25p", "1080_2997p", "1080_50i", "1080_5994i"};
  for (const std::string& r : rasters) {
    SCOPED_TRACE(r);
    const KXAvcIntraFormat* c50 = KXAvcIntraFormatFor("MEFT_KX_AVC_I_50_" + r);
    const KXAvcIntraFormat* c100 = KXAvcIntraFormatFor("MEFT_KX_AVC_I_100_" + r);
    const KXAvcIntraFormat* c200 = KXAvcIntraFormatFor("MEFT_KX_AVC_I_200_" + r);
    ASSERT_TRUE(c50 && c100 && c200);
    EXPECT_EQ(c100->formatCode, c50->formatCode + 32);
    EXPECT_EQ(c200->formatCode, c50->formatCode + 64);
  }
}

// A name the table lacks is refused rather than coded as some other format.
TEST(KXAvcIntraFormatsTest, OnlyExactNamesAreFound) {
  EXPECT_EQ(KXAvcIntraFormatFor("MEFT_KX_AVC_I_200_1080_5994i")->formatCode, 65u);
  EXPECT_EQ(KXAvcIntraFormatFor("MEFT_KX_AVC_I_200_1080_5994i")->codedFrameSize, 952832u);
  EXPECT_EQ(KXAvcIntraFormatFor("MEFT_KX_AVC_I_200_1080_50i")->formatCode, 66u);
  EXPECT_EQ(KXAvcIntraFormatFor("MEFT_KX_AVC_I_200_1080_50i")->codedFrameSize, 1144320u);
  for (const char* name :
       {"meft_kx_avc_i_200_1080_5994i", "MEFT_KX_AVC_I_200_1080_5994I", "MEFT_KX_AVC_I_50_720",
        "MEFT_KX_AVC_I_50_720_2997p ", "MEFT_KX_IMX_50_625_50i", ""})
    EXPECT_EQ(KXAvcIntraFormatFor(name), nullptr) << '"' << name << '"';
}

TEST(KXAvcIntraFormatsTest, BaseFrameEncoderDoesNothing) {
  KXFrameEncoder base;
  EXPECT_EQ(base.open("MEFT_KX_AVC_I_100_1080_5994i"), 0);
  EXPECT_EQ(base.codedFrameSize(), 0u);
  KXFrameEncodeRecord record;
  EXPECT_EQ(base.encodeFrame(&record), 0);
  EXPECT_EQ(record.codedBytes, 0u);
}

// A name outside the table opens no encoder: the open fails, with the
// encoder's unknown-format code as the reason, and frames are refused.
TEST(KXAvcIntraFormatsTest, UnknownNameOpensNoEncoder) {
  for (const char* name : {"MEFT_KX_AVC_I_100_1080_5994I", "MEFT_KX_DV_100_1080_5994i"}) {
    SCOPED_TRACE(name);
    KXAvcIntraFrameEncoder encoder;
    EXPECT_EQ(encoder.open(name), 0);
    EXPECT_EQ(encoder.openResult(), kAvcuUnknownFormat);
    EXPECT_EQ(encoder.codedFrameSize(), 0u);
    uint8_t out[16] = {};
    KXFrameEncodeRecord record;
    record.outputBuffer = out;
    record.outputCapacity = sizeof out;
    EXPECT_EQ(encoder.encodeFrame(&record), int32_t(kAvcuNullArgument));
    EXPECT_EQ(record.codedBytes, 0u);
  }
}

}  // namespace

namespace {

TEST(KXAvcIntraFormatsTest, PictureSizeOfTheRaster) {
  for (const KXAvcIntraFormat& f : KXAvcIntraFormats()) {
    SCOPED_TRACE(f.name);
    const bool big = std::string(f.name).find("_1080_") != std::string::npos;
    EXPECT_EQ(KXAvcIntraPictureSize(f).width, big ? 1920u : 1280u);
    EXPECT_EQ(KXAvcIntraPictureSize(f).height, big ? 1080u : 720u);
  }
}

}  // namespace
