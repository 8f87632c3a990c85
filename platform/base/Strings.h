// Text helpers over UTF-8 std::string. Lengths, ranges and truncation count UTF-16 code units,
// the unit the rest of the app measures text in; no helper ever splits a surrogate pair.
// Ill-formed UTF-8 input never fails: each bad sequence counts as one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// Removes white space and line breaks at both ends: every Zs character, tab, LF, CR, VT, FF,
// U+0085, U+2028 and U+2029. Inner white space is kept.
std::string trim(std::string_view text);

// True for the characters trim() removes.
bool isWhitespaceOrNewline(char32_t c);

std::u16string toUtf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view text);

// Number of UTF-16 code units the text takes.
size_t utf16Length(std::string_view text);

// The text between two UTF-16 offsets. Offsets past the end are clamped; an offset that falls
// inside a surrogate pair moves back to the start of that character.
std::string utf16Substring(std::string_view text, size_t location, size_t length);

// The longest prefix of whole grapheme clusters (a base letter with its combining marks, an emoji
// sequence) that fits in maxUnits UTF-16 units.
std::string truncateUtf16(std::string_view text, size_t maxUnits);

// Text from outside (a page, a peer) as it may go into a log line: at most about maxBytes bytes,
// cut between whole characters with the full size noted, and with control characters written as
// escapes so that the text cannot start log lines of its own.
std::string logExcerpt(std::string_view text, size_t maxBytes = 200);

// Leading-number parsing: leading white space is skipped, then an optional sign and digits; parsing
// stops at the first character that does not fit. Text without digits gives 0. Values beyond the
// type's range saturate at its limits.
int64_t integerValue(std::string_view text);
int32_t intValue(std::string_view text);
// A decimal number with optional fraction and exponent ("-1.5e3"), independent of the locale.
// Overflow gives ±infinity.
double doubleValue(std::string_view text);
// True when, after white space, an optional sign and leading zeros, the text starts with
// 'Y', 'y', 'T', 't' or a digit 1-9.
bool boolValue(std::string_view text);

// Full Unicode case mapping, independent of the locale ("ß" upper-cases to "SS").
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Percent-encoding of UTF-8 bytes: the bytes of the URL query's allowed characters (letters,
// digits and !$&'()*+,-./:;=?@_~) stay, less any listed in `alsoEncode`; every other byte becomes
// %XX (upper-case hex).
std::string addingPercentEncodingForURLQuery(std::string_view text, std::string_view alsoEncode = {});
// The reverse; nullopt when a '%' is not followed by two hex digits.
std::optional<std::string> removingPercentEncoding(std::string_view text);

}  // namespace base
