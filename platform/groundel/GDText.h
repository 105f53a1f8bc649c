// Groundel stand-in: the framework's text services that the plug-ins use:
// "like" pattern matching, the leading-integer scanner, local date text,
// file URLs as paths, the log facility and bundle string tables.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/groundel/GDValue.h"

// The whole text matches the pattern, in which * stands for any run of
// characters and ? for one character; case-sensitive.
bool GDLike(std::string_view text, std::string_view pattern);

// The same for values: false when either is no text.
bool GDValueLike(const GDValue& text, const GDValue& pattern);

// The entries of list whose text under key matches pattern, in list order;
// an entry without a text there, or a pattern that is no text, matches
// nothing (the framework's array filtered by a "like" predicate).
GDArray GDArrayFilteredLike(const GDArray& list, std::string_view key, const GDValue& pattern);

// The leading decimal integer of a text: leading white space skipped, an
// optional sign, then digits up to the first other character; 0 when there
// are none. Saturates at the type's limits.
int64_t GDScanInteger64(std::string_view text);
int32_t GDScanInteger32(std::string_view text);

// A local date and time in a pattern of the tokens yyyy, MM, dd, HH, mm and
// ss; other characters stand as they are ("dd MM yyyy HH:mm:ss").
std::string GDLocalDateText(std::time_t when, std::string_view pattern);

// The path of a file URL ("file:///a%20b/c", "file://localhost/a" or
// "file://<this host's name>/a", "file:/a"), percent escapes decoded; a text
// without a scheme is taken as a path already. No value for another scheme,
// another host, a bad escape or an escaped NUL.
std::optional<std::string> GDFileURLPath(std::string_view url);

// One line to the platform's log facility (standard error).
void GDLog(const std::string& line);

// The text of key in the string table tableName of the bundle at bundlePath
// (Resources/<tableName>.strings); value when the table or the key is missing
// (the key itself when value is empty).
std::string GDBundleLocalizedString(const std::string& bundlePath, const std::string& key,
                                    const std::string& value = {},
                                    const std::string& tableName = "Localizable");

// The user's home folder ($HOME, else the password database's entry).
std::string GDHomeDirectory();
