// QVTimecodeFormatter: the text formatter of start timecode fields. The text
// form is hh:mm:ss:ff (exactly 11 characters, two digits a field), with ";"
// before the frames for drop frame, or "Auto" where an automatic start is
// allowed. The formatter checks a finished entry and corrects the text while
// it is typed; the value behind the field is the text itself.
//
// Kept free of any plug-in code: the transcoder plug-in's settings sheet and
// the editor plug-in's start timecode field both build it in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/formwell/Formwell.h"

class QVTimecodeFormatter : public FWFormatter {
 public:
  // A new formatter; the caller holds the only reference.
  static std::unique_ptr<QVTimecodeFormatter> timecodeFormatterWithRoundedTimecode_dropFrame_enableAuto(
      uint32_t roundedTimecode, bool dropFrame, bool enableAuto);
  // roundedTimecode is cut to its low 16 bits.
  QVTimecodeFormatter(uint32_t roundedTimecode, bool dropFrame, bool enableAuto);

  // The value itself when it is a text; no text for anything else.
  std::optional<std::string> textForObjectValue(const GDValue& value) const override;
  // Valid: "Auto" (any case, answered as "Auto") when enableAuto is set, or
  // hh:mm:ss:ff with two digits a field, hours below 24, minutes and seconds
  // below 60, frames below roundedTimecode and the frames separator of the
  // drop-frame mode. On failure *error (when given) is set to the
  // application's "Couldn't convert to timecode".
  bool getObjectValue_forText_errorDescription(GDValue* value, const std::string& text,
                                               std::string* error) const override;
  // While typing: completes or corrects "Auto"; otherwise keeps digits only,
  // puts the separators where they are due (a typed ":" or ";" becomes the
  // due one), puts a 0 before a field's first digit when that digit cannot be
  // its tens digit, and drops everything after the eleventh character.
  bool isPartialTextValid_newEditingText_errorDescription(const std::string& partial, std::string* newText,
                                                          std::string* error) const override;

  uint16_t roundedTimecode() const { return roundedTimecode_; }
  void setRoundedTimecode(uint16_t roundedTimecode) { roundedTimecode_ = roundedTimecode; }
  bool dropFrame() const { return dropFrame_; }
  void setDropFrame(bool dropFrame) { dropFrame_ = dropFrame; }
  bool enableAuto() const { return enableAuto_; }
  void setEnableAuto(bool enableAuto) { enableAuto_ = enableAuto; }

 private:
  uint16_t roundedTimecode_;  // frames per second rounded up; frames stay below it
  bool dropFrame_;            // ";" instead of ":" before the frames
  bool enableAuto_;           // "Auto" is a valid value
};
