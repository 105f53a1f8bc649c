// The settings sheet on the real principal object and the mapping the
// plug-in bundle ships: opening fills it from the object's settings, and OK
// writes the choices into that same settings record.
#include <gtest/gtest.h>

#include "export_transcoder/plugin/KXExportSRV.h"
#include "export_transcoder/sheet/KXExportCtrl.h"
#include "export_transcoder/sheet/KXExportCtrlDriver.h"

namespace {

using Names = std::vector<std::string>;

// Runs the settings sheet against a real KXExportSRV and the mapping in its bundle, with
// KXExportCtrlDriver standing in for the user. Opening the sheet loads the object's settings into
// the controls; the frame rate then limits the compressions, and the compression limits the
// formats. OK writes the result into the object's shared KJSettings and posts didChangeSettings,
// while Cancel posts didCancelSettings and leaves the record alone. The first test opens the
// controller directly, the second goes through editSettingsInWindow.
TEST(KXExportCtrlPlugin, EditsThePrincipalObjectsSettings) {
  KXExportSRV plugin(KELDANE_SOURCE_BUNDLE);
  // Held so that the end of the test can check that OK changed this very record and did not
  // replace it.
  const std::shared_ptr<KJSettings> settings = plugin.mxfSettings();
  ASSERT_NE(settings, nullptr);
  FWWindow host(FWRect{0, 0, 1280, 800}, kFWWindowStyleTitled, kFWBackingStoreBuffered, false);
  // The default center is shared by the whole process, so earlier posts would upset the exact
  // counts below.
  FWNotificationCenter::defaultCenter().clearPostedNotifications();

  auto sheet = std::make_shared<KXExportCtrl>(plugin.bundlePath());
  sheet->entryEditIn_withObject(&host, &plugin);
  KXExportCtrlDriver ui(*sheet);
  // 24, 30 and 60 fps have no codec entries in the shipped mapping.
  EXPECT_EQ(ui.frameRateNames(), (Names{"23.98 fps", "25 fps", "29.97 fps", "50 fps", "59.94 fps"}));
  // The default settings (25 fps, D-10 50 Mbit/s SD 4:3, 8 channels, 16 bits).
  EXPECT_EQ(sheet->frameRate()["NVName"], GDValue("25 fps"));
  EXPECT_EQ(ui.compressionTitles(),
            (Names{"D-10", "-", "AVC-Intra", "DVCPRO HD", "XDCAM HD", "Uncompressed"}));
  EXPECT_EQ(ui.selectedCompression(), "D-10");
  EXPECT_EQ(ui.formatLabel(), "Aperture:");
  // The choice comes from the default videoAperture, 262147, which is 4 << 16 | 3.
  EXPECT_EQ(sheet->videoFormat()["NVName"], GDValue("4:3"));
  EXPECT_EQ(sheet->bitRate()["NVFileType"], GDValue("MEFT_D10_50Mbps_625_50i"));
  EXPECT_EQ(sheet->audioChannels()["NVName"], GDValue("8 Channels"));
  EXPECT_EQ(sheet->audioPackedCtrl(), GDValue(true));  // D-10 is always packed

  ASSERT_TRUE(ui.selectFrameRate("29.97 fps"));
  EXPECT_EQ(ui.selectedCompression(), "D-10");  // offered here too: kept
  ASSERT_TRUE(ui.chooseCompression("AVC-Intra"));
  // No format is picked after this, so the 1080i saved below is the sheet's own selection.
  EXPECT_EQ(ui.formatNames(), (Names{"1080i", "1080p"}));
  ASSERT_TRUE(ui.chooseBitRate("100 MBit/s"));
  ASSERT_TRUE(ui.chooseChannels("4 Channels"));
  ui.setPacked(false);
  ui.setAllowAuto(false);
  ui.chooseDropFrame(1);
  // The default text "Auto" has four characters, so this empties the field before typing.
  ui.eraseTimecode(4);
  ui.typeTimecode("01000000");
  // Only digits were typed; the field adds the separators, with the semicolon that marks
  // drop-frame timecode.
  EXPECT_EQ(ui.timecodeText(), "01:00:00;00");
  ui.pressOK();

  EXPECT_EQ(plugin.mxfSettings(), settings);  // written in place
  EXPECT_EQ(settings->videoFrameRate, 30000LL * 65536 + 1001);
  EXPECT_EQ(settings->videoFileType, "MEFT_KX_AVC_I_100_1080_5994i");
  EXPECT_EQ(settings->videoFormat, "1080i");
  // Now 16 << 16 | 9: the aperture followed the change from D-10 to AVC-Intra without being
  // chosen.
  EXPECT_EQ(settings->videoAperture, 1048585);
  EXPECT_EQ(settings->audioChannels, 4);
  EXPECT_EQ(settings->audioResolution, 16);
  // The sheet stores a number here, whereas reading a settings string stores text.
  EXPECT_EQ(settings->audioPacked, KJPacked(int64_t(0)));
  EXPECT_EQ(settings->timecodeStart, "01:00:00;00");
  EXPECT_EQ(settings->timecodeDropFrame, 1);
  EXPECT_FALSE(plugin.allowAutoSettings());
  const auto posts = FWNotificationCenter::defaultCenter().postedNotifications();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].name, "didChangeSettings");
  EXPECT_EQ(posts[0].object, &plugin);
  EXPECT_EQ(host.attachedSheet(), nullptr);
}

// The host's call: the sheet shows on the host window and runs by itself.
TEST(KXExportCtrlPlugin, EditSettingsInWindowShowsTheSheet) {
  KXExportSRV plugin(KELDANE_SOURCE_BUNDLE);
  FWWindow host(FWRect{0, 0, 1280, 800}, kFWWindowStyleTitled, kFWBackingStoreBuffered, false);
  FWNotificationCenter::defaultCenter().clearPostedNotifications();
  // Copies the record itself; a copy of the pointer would follow later changes and always compare
  // equal.
  const KJSettings before = *plugin.mxfSettings();

  plugin.editSettingsInWindow(&host);
  ASSERT_NE(host.attachedSheet(), nullptr);
  // The controller is reached as the delegate of the attached sheet window, and the cast gives
  // null if the delegate is of another type.
  auto* sheet = dynamic_cast<KXExportCtrl*>(host.attachedSheet()->delegate());
  ASSERT_NE(sheet, nullptr);
  KXExportCtrlDriver(*sheet).selectFrameRate("50 fps");
  KXExportCtrlDriver(*sheet).pressCancel();
  EXPECT_EQ(host.attachedSheet(), nullptr);
  // The frame rate picked before Cancel stayed in the controls and did not reach the record.
  EXPECT_EQ(*plugin.mxfSettings(), before);

  plugin.editSettingsInWindow(&host);
  ASSERT_NE(host.attachedSheet(), nullptr);
  // Fetched again, since the earlier pointer belongs to the sheet that was closed.
  sheet = dynamic_cast<KXExportCtrl*>(host.attachedSheet()->delegate());
  ASSERT_NE(sheet, nullptr);
  KXExportCtrlDriver ui(*sheet);
  ASSERT_TRUE(ui.selectFrameRate("50 fps"));
  // D-10 is not offered at 50 fps, so the selection moves to AVC-Intra, as the saved file type
  // shows.
  EXPECT_EQ(ui.compressionTitles(), (Names{"AVC-Intra", "DVCPRO HD"}));
  ASSERT_TRUE(ui.chooseBitRate("100 MBit/s"));
  ui.pressOK();
  EXPECT_EQ(plugin.mxfSettings()->videoFrameRate, 50 * 65536 + 1);
  EXPECT_EQ(plugin.mxfSettings()->videoFileType, "MEFT_KX_AVC_I_100_720_50p");
  EXPECT_EQ(plugin.mxfSettings()->videoFormat, "720p");

  const auto posts = FWNotificationCenter::defaultCenter().postedNotifications();
  // Nothing was cleared between the two openings, so both posts are here in order.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].name, "didCancelSettings");
  EXPECT_EQ(posts[1].name, "didChangeSettings");
  EXPECT_EQ(posts[1].object, &plugin);
}

}  // namespace
