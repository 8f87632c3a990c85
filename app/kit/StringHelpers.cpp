#include "kit/StringHelpers.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/Bundle.h"
#include "base/Clock.h"
#include "base/Strings.h"
#include "base/Uuid.h"
#include "kit/IcuText.h"
#include "kit/Trim.h"

namespace farview::kit {
namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ICU formatters are not thread-safe, so each call makes its own.
std::string formatDate(double secondsSince1970, const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString(pattern, -1, US_INV), icu::Locale::getDefault(),
                               status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  format.format(secondsSince1970 * 1000.0, out);
  return utf8(out);
}

bool wholeMatch(std::string_view text, std::string_view pattern, uint32_t flags = 0) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(unicodeFromUtf8(pattern), flags, status));
  if (U_FAILURE(status)) return false;
  icu::UnicodeString input = unicodeFromUtf8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status)) return false;
  bool matched = matcher->matches(status);
  return U_SUCCESS(status) && matched;
}

}  // namespace

bool containsString(std::string_view text, std::optional<std::string_view> needle) {
  if (!needle || needle->empty()) return false;
  return text.find(*needle) != std::string_view::npos;
}

bool containsCharacterSet(std::string_view text, std::u32string_view characters) {
  if (characters.empty()) return false;
  icu::UnicodeString input = unicodeFromUtf8(text);
  for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
    if (characters.find(static_cast<char32_t>(input.char32At(i))) != std::u32string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string trimHeadAndTrail(std::string_view text) { return trim(text); }

bool isEmpty(std::optional<std::string_view> text) { return !text || trim(*text).empty(); }

std::string formatterTimeString(std::string_view timestamp) {
  if (isEmpty(timestamp)) return {};
  double t = static_cast<double>(base::integerValue(timestamp));
  if (base::utf16Length(trim(timestamp)) >= 13) t /= 1000.0;
  double d = base::Clock::wallTime() - t;
  auto count = [](double v) { return static_cast<long>(std::trunc(v)); };
  char text[64];
  if (d < 60) return "刚刚";
  if (long minutes = count(d / 60); minutes <= 59) {
    std::snprintf(text, sizeof text, "%ld分钟前", minutes);
    return text;
  }
  long hours = count(d / 3600);
  if (hours <= 23) {
    std::snprintf(text, sizeof text, "%ld小时前", hours);
    return text;
  }
  if (hours >= 25 && hours <= 47) return "昨天";
  if (hours >= 49 && hours <= 71) return "前天";
  if (long days = count(d / 3600 / 24); days <= 29) {
    std::snprintf(text, sizeof text, "%ld天前", days);
    return text;
  }
  if (long months = count(d / 3600 / 24 / 30); months <= 11) {
    std::snprintf(text, sizeof text, "%ld月前", months);
    return text;
  }
  return formatDate(t, "yyyy-MM-dd HH:mm:ss");
}

std::string thousandSeperatedString(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(
      icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  format->format(base::doubleValue(text), out);
  return utf8(out);
}

std::string URLEncodedString(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Calendar year ("yyyy"), not the week-based year, which is one ahead in the last days of December.
std::string nowTimeString() { return formatDate(base::Clock::wallTime(), "yyyyMMddHHmmss"); }

bool validEmail(std::string_view text) {
  return !isEmpty(text) && wholeMatch(text, "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}");
}

bool validPasswordFromMinLength(std::string_view text, unsigned minLength, unsigned maxLength) {
  if (isEmpty(text)) return false;
  std::string pattern = "^(?![0-9]+$)(?![a-zA-Z]+$)[a-zA-Z0-9]{" + std::to_string(minLength) +
                        "," + std::to_string(maxLength) + "}";
  return wholeMatch(text, pattern);
}

bool validMobile(std::string_view text) {
  return !isEmpty(text) && base::utf16Length(trim(text)) == 11 && wholeMatch(text, "^1\\d{10}$");
}

std::string regString(uint32_t options) {
  static constexpr std::pair<uint32_t, const char*> kFragments[] = {
      {DYRegOptionDigits, "0-9"},
      {DYRegOptionLetters, "a-zA-Z"},
      {DYRegOptionChinese, "➋➌➍➎➏➐➑➒一-龥"},
      {DYRegOptionDot, "."},
      {DYRegOptionUnderline, "_"},
      {DYRegOptionAt, "@"},
      {DYRegOptionWhitespace, "\\s"},
  };
  std::string set;
  for (auto [bit, fragment] : kFragments) {
    if (options & bit) set += fragment;
  }
  return "^[" + set + "]+$";
}

bool abideByOption(std::string_view text, uint32_t options) {
  return wholeMatch(text, regString(options));
}

bool matchesRegular(std::string_view text, std::string_view pattern) {
  return wholeMatch(text, pattern);
}

std::string removeEmoji(std::string_view text) {
  static const char kPattern[] =
      "[^\\u0020-\\u007E\\u00A0-\\u00BE\\u2E80-\\uA4CF\\uF900-\\uFAFF\\uFE30-\\uFE4F"
      "\\uFF00-\\uFFEF\\u0080-\\u009F\\u2000-\\u201f\r\n]";
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString(kPattern, -1, US_INV), UREGEX_CASE_INSENSITIVE,
                                 status));
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString input = unicodeFromUtf8(text);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString(), status);
  return U_SUCCESS(status) ? utf8(out) : std::string(text);
}

std::string stringWithUUID() { return base::Uuid::random().uuidString(); }

std::string dataValue(std::string_view text) { return std::string(text); }

TextRange rangeOfAll(std::string_view text) { return {0, base::utf16Length(text)}; }

std::optional<std::string> stringNamed(std::string_view name) {
  auto bundle = base::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  auto read = [](const std::optional<std::filesystem::path>& path) -> std::optional<std::string> {
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!base::isValidUtf8(bytes)) return std::nullopt;
    return bytes;
  };
  if (auto text = read(bundle->pathForResource(name))) return text;
  return read(bundle->pathForResource(name, "txt"));
}

}  // namespace farview::kit
