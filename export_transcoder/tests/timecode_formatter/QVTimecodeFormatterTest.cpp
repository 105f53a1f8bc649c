// The start timecode formatter: the final check of an entry, the correction
// while typing, keystroke typing through a combo box, and its fields.
#include <gtest/gtest.h>

#include "export_transcoder/timecode_formatter/QVTimecodeFormatter.h"

namespace {

// Exercises a timecode formatter at two strengths: the final check accepts or refuses a finished
// entry, while the partial check rewrites text that is still being typed. The table tests build a
// fresh formatter for each row from its rate, drop-frame flag and auto flag. The combo box tests
// send single keys, so each corrected text is the start for the next key, and a commit succeeds
// only with an entry that passes the final check. The last tests turn values back into text and
// change the settings of a formatter already in use.
struct FinalCase {
  // Whole frames per second. The frames field must stay below it, so 25 accepts frame 24 and
  // refuses frame 25.
  uint32_t rounded;
  bool dropFrame;
  bool enableAuto;
  const char* text;
  bool valid;
  const char* value;  // the value on success
};

TEST(QVTimecodeFormatter, FinalCheckAcceptsOnlyWholeTimecodesInRange) {
  // Most refused rows break one rule only, so a failure points at that rule: "24:00:00:00" has the
  // right shape but too high an hour, while "1:00:00:00" is in range but one digit short.
  const FinalCase cases[] = {
      {25, false, false, "10:00:00:00", true, "10:00:00:00"},
      {25, false, false, "23:59:59:24", true, "23:59:59:24"},
      {25, false, false, "00:00:00:00", true, "00:00:00:00"},
      {25, false, false, "24:00:00:00", false, nullptr},
      {25, false, false, "00:60:00:00", false, nullptr},
      {25, false, false, "00:00:60:00", false, nullptr},
      {25, false, false, "00:00:00:25", false, nullptr},
      {25, false, false, "10:00:00;00", false, nullptr},
      {25, false, false, "1:00:00:00", false, nullptr},
      {25, false, false, "10:00:00:000", false, nullptr},
      {25, false, false, "10;00:00:00", false, nullptr},
      {25, false, false, "10:00;00:00", false, nullptr},
      {25, false, false, "", false, nullptr},
      // Digits only: no sign, no white space, nothing after a digit.
      {25, false, false, "-1:00:00:00", false, nullptr},
      {25, false, false, "+1:00:00:00", false, nullptr},
      {25, false, false, " 1:00:00:00", false, nullptr},
      {25, false, false, "1a:00:00:00", false, nullptr},
      {25, false, false, "00:-1:00:00", false, nullptr},
      {25, false, false, "00:00:00:-1", false, nullptr},
      // Drop frame at 30: the frames separator is ";"; skipped frame numbers
      // are not the formatter's concern.
      {30, true, false, "01:00:00;02", true, "01:00:00;02"},
      {30, true, false, "00:01:00;00", true, "00:01:00;00"},
      {30, true, false, "00:00:00;29", true, "00:00:00;29"},
      {30, true, false, "01:00:00:02", false, nullptr},
      {30, true, false, "00:00:00;30", false, nullptr},
      {60, true, false, "00:00:00;59", true, "00:00:00;59"},
      {60, true, false, "00:00:00;60", false, nullptr},
      {24, false, false, "00:00:00:23", true, "00:00:00:23"},
      {24, false, false, "00:00:00:24", false, nullptr},
      // "Auto" in any case when allowed, answered as "Auto".
      {25, false, true, "auto", true, "Auto"},
      {25, false, true, "AUTO", true, "Auto"},
      {25, false, true, "Auto", true, "Auto"},
      {25, false, true, "10:00:00:00", true, "10:00:00:00"},
      {25, false, true, "Autos", false, nullptr},
      {25, false, false, "auto", false, nullptr},
      {25, false, false, "Auto", false, nullptr},
  };
  for (const FinalCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.rounded) + (c.dropFrame ? " DF" : "") +
                 (c.enableAuto ? " auto" : ""));
    QVTimecodeFormatter formatter(c.rounded, c.dropFrame, c.enableAuto);
    // Both outputs start with marker values. A refusal that writes the value, or a success that
    // writes the error, then fails the test.
    GDValue value(int64_t(-7));
    std::string error = "untouched";
    EXPECT_EQ(formatter.getObjectValue_forText_errorDescription(&value, c.text, &error), c.valid);
    // The expected value is null on refused rows, so it may be read only in this branch.
    if (c.valid) {
      EXPECT_EQ(value, GDValue(c.value));
      EXPECT_EQ(error, "untouched");
    } else {
      EXPECT_EQ(value, GDValue(int64_t(-7)));
      EXPECT_EQ(error, "Couldn't convert to timecode");
    }
  }
}

// The error place is optional. The refusal comes first because that is the path with a message to
// deliver and nowhere to put it.
TEST(QVTimecodeFormatter, FinalCheckWithoutAnErrorPlace) {
  QVTimecodeFormatter formatter(25, false, false);
  GDValue value;
  EXPECT_FALSE(formatter.getObjectValue_forText_errorDescription(&value, "99:99:99:99", nullptr));
  // The value began as null and the refusal must leave it so.
  EXPECT_TRUE(value.isNull());
  EXPECT_TRUE(formatter.getObjectValue_forText_errorDescription(&value, "01:02:03:04", nullptr));
  EXPECT_EQ(value, GDValue("01:02:03:04"));
}

// The typed text goes to the formatter in one call, so the shown text is the result of a single
// correction, as after a paste.
struct TypingCase {
  uint32_t rounded;
  bool dropFrame;
  bool enableAuto;
  const char* typed;
  const char* shown;  // equal to typed when the text stands
};

TEST(QVTimecodeFormatter, PartialCheckCorrectsTheTypedText) {
  // A digit that cannot be the tens digit of its field gets a leading zero. In "126" the 12 fills
  // the hours and 6 cannot start the minutes, which gives "12:06". For frames the limit follows
  // the rate: at 25 the last frame is 24, so 2 waits for a second digit and 3 becomes "03"; at 60
  // a 5 still waits and 6 becomes "06". In "1234567890" the 7 becomes "07", the text is full, and
  // 890 is dropped.
  const TypingCase cases[] = {
      {25, false, false, "", ""},
      {25, false, false, "7", "07"},
      {25, false, false, "123", "12:3"},
      {25, false, false, "12a", "12"},
      {25, false, false, "2959", "29:59"},
      {25, false, false, "12:34", "12:34"},
      {25, false, false, "00000024", "00:00:00:24"},
      {25, false, false, "1234567890", "12:34:56:07"},
      {25, true, false, "1234567890", "12:34:56;07"},
      {25, false, false, "12;", "12:"},
      {25, false, false, "12::", "12:"},
      {25, true, false, "12:34:56:", "12:34:56;"},
      {25, false, false, "12:34:56;", "12:34:56:"},
      {25, false, false, "x1y2", "12"},
      {25, false, false, "3", "03"},
      {25, false, false, "2", "2"},
      {25, false, false, "126", "12:06"},
      {25, false, false, "1259", "12:59"},
      {25, false, false, "12596", "12:59:06"},
      {25, false, false, "12:34:56:2", "12:34:56:2"},
      {25, false, false, "12:34:56:3", "12:34:56:03"},
      {24, false, false, "12:34:56:2", "12:34:56:2"},
      {24, false, false, "12:34:56:3", "12:34:56:03"},
      {50, false, false, "12:34:56:4", "12:34:56:4"},
      {50, false, false, "12:34:56:5", "12:34:56:05"},
      {60, false, false, "12:34:56:5", "12:34:56:5"},
      {60, false, false, "12:34:56:6", "12:34:56:06"},
      {25, false, false, "12:34:56:0789", "12:34:56:07"},
      // "Auto" completed or corrected when allowed.
      {25, false, true, "a", "A"},
      {25, false, true, "Au", "Au"},
      {25, false, true, "AUTO", "Auto"},
      {25, false, true, "autox", "Auto"},
      {25, false, true, "", ""},
      {25, false, true, "1234567890", "12:34:56:07"},
      {25, false, false, "a", ""},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " at " + std::to_string(c.rounded) + (c.dropFrame ? " DF" : "") +
                 (c.enableAuto ? " auto" : ""));
    QVTimecodeFormatter formatter(c.rounded, c.dropFrame, c.enableAuto);
    std::string proposed = "untouched";
    // The result is true only when the text needs no change. A correction returns false and puts
    // the replacement in proposed.
    const bool stands =
        formatter.isPartialTextValid_newEditingText_errorDescription(c.typed, &proposed, nullptr);
    EXPECT_EQ(stands, std::string(c.typed) == c.shown);
    // Text that stands has no replacement, so the typed text itself is compared.
    EXPECT_EQ(stands ? std::string(c.typed) : proposed, c.shown);
    if (stands) {
      EXPECT_EQ(proposed, "untouched");
    }
  }
}

// Keystroke by keystroke, as a combo box with the formatter shows the text.
TEST(QVTimecodeFormatter, TypingKeyByKeyInAComboBox) {
  // No rate is listed because each row runs at 25 with "Auto" allowed; allowing it must not
  // disturb the typing of digits.
  struct {
    bool dropFrame;
    const char* keys;
    const char* shown;
  } cases[] = {
      {false, "1234567890", "12:34:56:07"},
      {true, "1234567890", "12:34:56;07"},
      {false, "00000024", "00:00:00:24"},
      {false, "7", "07"},
      {false, "12a", "12"},
      {true, "01:00:00:02", "01:00:00;02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    FWComboBox box;
    box.setFormatter(QVTimecodeFormatter::timecodeFormatterWithRoundedTimecode_dropFrame_enableAuto(
        25, c.dropFrame, true));
    // Each key is added to the text as already corrected. After "12" the key 3 gives "12:3", and
    // at "12:34:56" the key 7 gives "12:34:56:07", after which 8, 9 and 0 change nothing.
    for (const char* key = c.keys; *key; ++key) box.insertText(std::string(1, *key));
    EXPECT_EQ(box.text(), c.shown);
  }
}

TEST(QVTimecodeFormatter, ComboBoxCommitsOnlyAValidTimecode) {
  FWComboBox box;
  box.setFormatter(
      QVTimecodeFormatter::timecodeFormatterWithRoundedTimecode_dropFrame_enableAuto(25, false, true));
  GDValue committed;
  // The binding records what a commit hands over, so a refused commit leaves committed null.
  box.setValueBinding([&](const GDValue& value) { committed = value; });
  // Typing limits the hours by their tens digit only. The 2 is allowed and any digit may follow,
  // so 29 gets through here.
  for (char key : std::string("2959")) box.insertText(std::string(1, key));
  EXPECT_EQ(box.text(), "29:59");
  std::string error;
  EXPECT_FALSE(box.commitEditing(&error));  // not 11 characters yet
  EXPECT_EQ(error, "Couldn't convert to timecode");
  EXPECT_TRUE(committed.isNull());
  for (char key : std::string("0000")) box.insertText(std::string(1, key));
  EXPECT_EQ(box.text(), "29:59:00:00");
  EXPECT_FALSE(box.commitEditing(&error));  // hours above 23 fail only now
  // One delete for each character of "29:59:00:00" empties the box, so "auto" is typed from the
  // beginning.
  for (int i = 0; i < 11; ++i) box.deleteBackward();
  for (char key : std::string("auto")) box.insertText(std::string(1, key));
  // The correction to "Auto" happens while typing, since a lone "a" already becomes "A".
  EXPECT_EQ(box.text(), "Auto");
  EXPECT_TRUE(box.commitEditing(&error));
  EXPECT_EQ(committed, GDValue("Auto"));
}

TEST(QVTimecodeFormatter, TextForObjectValueShowsTextsOnly) {
  QVTimecodeFormatter formatter(25, false, true);
  EXPECT_EQ(formatter.textForObjectValue(GDValue("01:00:00:00")), std::optional<std::string>("01:00:00:00"));
  // An empty text is still a text: the result holds an empty string, which differs from holding
  // nothing.
  EXPECT_EQ(formatter.textForObjectValue(GDValue("")), std::optional<std::string>(""));
  // Numbers are not turned into text, so 25 gives no result rather than "25".
  EXPECT_FALSE(formatter.textForObjectValue(GDValue(int64_t(25))).has_value());
  EXPECT_FALSE(formatter.textForObjectValue(GDValue(true)).has_value());
  EXPECT_FALSE(formatter.textForObjectValue(GDValue()).has_value());
}

TEST(QVTimecodeFormatter, FieldsAndTheirSetters) {
  auto formatter =
      QVTimecodeFormatter::timecodeFormatterWithRoundedTimecode_dropFrame_enableAuto(65536 + 30, true, false);
  EXPECT_EQ(formatter->roundedTimecode(), 30);  // low 16 bits
  EXPECT_TRUE(formatter->dropFrame());
  EXPECT_FALSE(formatter->enableAuto());
  GDValue value;
  EXPECT_TRUE(formatter->getObjectValue_forText_errorDescription(&value, "00:00:00;29", nullptr));
  // The setters change the same object, and the checks below must follow the new settings at once.
  formatter->setRoundedTimecode(25);
  formatter->setDropFrame(false);
  formatter->setEnableAuto(true);
  EXPECT_EQ(formatter->roundedTimecode(), 25);
  // Frame 24 is in range at 25, so only the ";" can refuse this text. The next one has the right
  // separator and fails only because frame 29 is too high.
  EXPECT_FALSE(formatter->getObjectValue_forText_errorDescription(&value, "00:00:00;24", nullptr));
  EXPECT_FALSE(formatter->getObjectValue_forText_errorDescription(&value, "00:00:00:29", nullptr));
  EXPECT_TRUE(formatter->getObjectValue_forText_errorDescription(&value, "auto", nullptr));
  EXPECT_EQ(value, GDValue("Auto"));
}

}  // namespace
