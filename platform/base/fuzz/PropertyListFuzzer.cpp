// Fuzz target for the property-list and keyed-archive readers: any bytes must read cleanly or not
// at all (never a crash or an abort inside the library under them), and what reads must write in
// both forms, each of which reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/BinaryPlistCheck.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "base/PropertyList.h"
#include "base/Value.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

// Values compared as JSON text: a NaN real equals itself there.
bool same(const base::Value& a, const base::Value& b) {
  return base::toJsonString(a) == base::toJsonString(b);
}

void propertyList(std::string_view bytes) {
  const std::optional<base::Value> value = base::PropertyList::parse(bytes);
  if (!value) return;
  const std::optional<std::string> xml = base::PropertyList::toXml(*value);
  const std::optional<std::string> binary = base::PropertyList::toBinary(*value);
  if (!xml || !binary) fail("a list that reads cannot be written");
  const std::optional<base::Value> fromXml = base::PropertyList::parse(*xml);
  const std::optional<base::Value> fromBinary = base::PropertyList::parse(*binary);
  if (!fromXml) fail("the XML form does not read back");
  if (!fromBinary) fail("the binary form does not read back");
  if (!same(*fromXml, *fromBinary)) fail("the two forms read back differently");
  // A second round changes nothing more. (Compared as values: the library's binary writer does
  // not promise the same bytes for the same tree in every process state.)
  const std::optional<std::string> again = base::PropertyList::toBinary(*fromBinary);
  const std::optional<base::Value> reread =
      again ? base::PropertyList::parse(*again) : std::nullopt;
  if (!reread || !same(*reread, *fromBinary)) fail("a second round changes the value");
}

// Only the built-in containers and scalars: what any archive of the app is made of.
const base::ClassAllowList kAllowed = {
    "NSArray",  "NSMutableArray",  "NSDictionary", "NSMutableDictionary",
    "NSString", "NSMutableString", "NSData",       "NSMutableData",
    "NSNumber", "NSDate"};

// The unarchiver reads archives in its own form straight from the bytes and leaves the rest to the
// property-list library; with the direct reader off, the library reads everything. Both must agree,
// except on lone surrogates in UTF-16 text: the direct reader repairs them (U+FFFD), where the
// library, which would pair them up wrongly, is never given them.
void directReaderAgrees(std::span<const uint8_t> bytes,
                        const std::optional<base::ArchiveValue>& direct) {
  if (!base::isSafeBinaryPropertyList(bytes, 32) && base::isSafeBinaryPropertyList(bytes, 32, true)) {
    base::KeyedUnarchiver::setDirectReaderEnabledForTesting(false);
    const bool libraryReads = base::KeyedUnarchiver::unarchivedValue(bytes, kAllowed).has_value();
    base::KeyedUnarchiver::setDirectReaderEnabledForTesting(true);
    if (libraryReads) fail("the library was given lone surrogates");
    return;
  }
  base::KeyedUnarchiver::setDirectReaderEnabledForTesting(false);
  const std::optional<base::ArchiveValue> library =
      base::KeyedUnarchiver::unarchivedValue(bytes, kAllowed);
  base::KeyedUnarchiver::setDirectReaderEnabledForTesting(true);
  if (direct.has_value() != library.has_value()) fail("the direct reader and the library disagree");
  // Equal values, or equal written forms (a NaN real is not equal to itself).
  if (direct && !(*direct == *library) &&
      base::KeyedArchiver::archivedData(*direct) != base::KeyedArchiver::archivedData(*library)) {
    fail("the direct reader reads another value than the library");
  }
}

void keyedArchive(std::span<const uint8_t> bytes) {
  const std::optional<base::ArchiveValue> root =
      base::KeyedUnarchiver::unarchivedValue(bytes, kAllowed);
  directReaderAgrees(bytes, root);
  if (!root) return;
  const std::optional<std::vector<uint8_t>> written = base::KeyedArchiver::archivedData(*root);
  if (!written) return;  // opaque objects and the like have no written form
  const std::optional<base::ArchiveValue> reread =
      base::KeyedUnarchiver::unarchivedValue(*written, kAllowed);
  if (!reread) fail("a written archive does not read back");
  const std::optional<std::vector<uint8_t>> rewritten = base::KeyedArchiver::archivedData(*reread);
  if (!rewritten) fail("a value read from an archive cannot be archived again");
  const std::optional<base::ArchiveValue> third =
      base::KeyedUnarchiver::unarchivedValue(*rewritten, kAllowed);
  if (!third) fail("a rewritten archive does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  propertyList(std::string_view(reinterpret_cast<const char*>(data), size));
  keyedArchive(std::span(data, size));
  return 0;
}
