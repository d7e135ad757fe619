// Text helpers shared across the application: labels, share links, file
// names, flags, secrets and durations. Texts are UTF-8; lengths given in
// characters count UTF-16 units, as the stored data was measured, without
// splitting a pair. Pure; any thread.
//
//   uniqueLabelFor("Home", "Profile", taken) == "Home(1)"
//   isShareLink("vmess://abc") == true
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// The receiver trimmed when not blank, else the first candidate that is
// present and not blank, trimmed, else "".
std::string takeFirstValid(std::optional<std::string_view> text,
                           std::initializer_list<std::optional<std::string_view>> candidates);

// A label nobody has taken: the label (or fallback) cut to 64 characters,
// then "(n)" counters until exists() says no.
std::string uniqueLabelFor(std::string_view label, std::string_view fallback,
                           const std::function<bool(const std::string&)>& exists);

// The first n characters, or the whole text.
std::string takeChars(std::string_view text, std::size_t n);
// Length in UTF-16 units.
std::size_t utf16Length(std::string_view text);

// The pieces between runs of commas, blanks and semicolons when there are at
// least two, else nothing (the caller keeps the text itself).
std::optional<std::vector<std::string>> splitByMultipleSeparators(std::string_view text);

// The text without its last extension; unchanged without a "." or when the
// only one is the first character.
std::string fileStem(std::string_view text);

// Lower-case hexadecimal MD5 of the text's bytes.
std::string toMd5(std::string_view text);

// The last non-empty path segment of the text read as a URI, decoded; "".
std::string urlFileName(std::string_view text);
bool isShareLink(std::string_view text);
bool isSvg(std::string_view text);
// The flag of a two-letter country code, or the text unchanged.
std::string countryFlagEmoji(std::string_view text);
// The bytes after the first "base64," up to the end of that line; nothing
// (logged at debug level) when they are not valid Base64.
std::optional<std::string> getBase64(std::string_view text);

// 32 characters of a-z, A-Z and 0-9 from a secure random source.
std::string generateRandomSecret();

// A duration as HH:MM:SS ("00:00:00" for none, at most "999:59:59").
std::string getTimeText(std::optional<std::int64_t> milliseconds);
// The last two characters of "0" followed by n.
std::string getDateStringLast2(std::int64_t n);

}  // namespace zorvik
