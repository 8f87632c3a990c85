// Text helpers: containment (the program's one substring test), trimming and emptiness,
// relative times, number and URL formats, validators over ICU regular expressions, emoji removal,
// UUIDs and text resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace farview::kit {

// Whether `needle` occurs in `text` (literal, case-sensitive). An absent or empty needle is never
// found: every substring test in the program goes through here, so "" never matches.
bool containsString(std::string_view text, std::optional<std::string_view> needle);
// Whether any character of `characters` occurs in `text`; an empty set is never found.
bool containsCharacterSet(std::string_view text, std::u32string_view characters);

// The text without white space and line breaks at both ends.
std::string trimHeadAndTrail(std::string_view text);
// True for an absent text and for one that is blank after trimming.
bool isEmpty(std::optional<std::string_view> text);

// A Chinese relative time for a timestamp text (seconds, or milliseconds from 13 digits on):
// "刚刚", "N分钟前", "N小时前", "昨天", "前天", "N天前", "N月前", else "yyyy-MM-dd HH:mm:ss".
std::string formatterTimeString(std::string_view timestamp);
// The text's number with the current locale's grouping ("1234567.891" → "1,234,567.891").
std::string thousandSeperatedString(std::string_view text);
// Percent-encodes every byte except ASCII letters, digits, "-", ".", "_" and "~".
std::string URLEncodedString(std::string_view text);
// Now as "yyyyMMddHHmmss" in the local time zone.
std::string nowTimeString();

// Character-class fragments, always appended in the order digits, letters, Chinese, dot,
// underline, at, white space.
enum DYRegOptions : uint32_t {
  DYRegOptionDigits = 1,
  DYRegOptionDot = 2,
  DYRegOptionUnderline = 4,
  DYRegOptionAt = 8,
  DYRegOptionWhitespace = 16,
  DYRegOptionLetters = 32,
  DYRegOptionChinese = 64,
};
bool validEmail(std::string_view text);
bool validPasswordFromMinLength(std::string_view text, unsigned minLength, unsigned maxLength);
bool validMobile(std::string_view text);
std::string regString(uint32_t options);
bool abideByOption(std::string_view text, uint32_t options);
// Whether the whole text matches the ICU pattern; a pattern that does not compile matches nothing.
bool matchesRegular(std::string_view text, std::string_view pattern);

// The text without characters outside the kept ranges (ASCII, Latin-1 punctuation, CJK and
// full-width forms, general punctuation, line breaks).
std::string removeEmoji(std::string_view text);

std::string stringWithUUID();  // upper case, 8-4-4-4-12
std::string dataValue(std::string_view text);  // its UTF-8 bytes
struct TextRange {
  size_t location = 0;
  size_t length = 0;  // UTF-16 units
  bool operator==(const TextRange&) const = default;
};
TextRange rangeOfAll(std::string_view text);
// The main bundle's resource of that full name, else "<name>.txt", read as UTF-8 text.
std::optional<std::string> stringNamed(std::string_view name);

}  // namespace farview::kit
