// Names and conversions shared by KeyedArchiver and KeyedUnarchiver (not a public interface).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/ArchiveValue.h"

namespace base::keyed_archive {

inline constexpr char kArchiverKey[] = "$archiver";
inline constexpr char kArchiverName[] = "NSKeyedArchiver";
inline constexpr char kVersionKey[] = "$version";
inline constexpr uint64_t kArchiverVersion = 100000;
inline constexpr char kTopKey[] = "$top";
inline constexpr char kTopObjectsKey[] = "$objects";
inline constexpr char kNull[] = "$null";

inline constexpr char kClassKey[] = "$class";
inline constexpr char kClassNameKey[] = "$classname";
inline constexpr char kClassesKey[] = "$classes";
inline constexpr char kRootClass[] = "NSObject";

inline constexpr char kArrayClass[] = "NSArray";
inline constexpr char kMutableArrayClass[] = "NSMutableArray";
inline constexpr char kDictionaryClass[] = "NSDictionary";
inline constexpr char kMutableDictionaryClass[] = "NSMutableDictionary";
inline constexpr char kDateClass[] = "NSDate";
inline constexpr char kStringClass[] = "NSString";
inline constexpr char kMutableStringClass[] = "NSMutableString";
inline constexpr char kDataClass[] = "NSData";
inline constexpr char kMutableDataClass[] = "NSMutableData";

inline constexpr char kObjectsKey[] = "NS.objects";
inline constexpr char kKeysKey[] = "NS.keys";
inline constexpr char kTimeKey[] = "NS.time";
inline constexpr char kStringKey[] = "NS.string";
inline constexpr char kBytesKey[] = "NS.bytes";

// Archived dates count seconds from 2001-01-01 00:00:00 UTC.
inline constexpr int64_t kReferenceDateMicroseconds = 978307200LL * 1000000;

inline double sinceReferenceDate(ArchiveDate date) {
  return static_cast<double>(date.time_since_epoch().count() - kReferenceDateMicroseconds) / 1e6;
}

// nullopt for times no calendar needs (and that would overflow microseconds).
inline std::optional<ArchiveDate> dateSinceReferenceDate(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
  auto micros = static_cast<int64_t>(std::llround(seconds * 1e6)) + kReferenceDateMicroseconds;
  return ArchiveDate(std::chrono::microseconds(micros));
}

}  // namespace base::keyed_archive
