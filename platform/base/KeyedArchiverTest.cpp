/*
 * Exercises the keyed archiver and unarchiver against each other, and the written layout against
 * the plist library. A sample record holding one field per kind is archived, then rebuilt by a
 * registered factory that reads the same keys back. Smaller tests encode loose keys, call
 * finishEncoding() once and open the bytes with create(). The last test pins the size and hash of
 * whole archives, then archives what was read again and expects identical bytes.
 */
#include "base/KeyedArchiver.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <string>

#include "base/KeyedUnarchiver.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// An archivable record with one key of every kind.
class Sample : public Archivable {
 public:
  int64_t count = 0;
  float ratio = 0;
  double precise = 0;
  bool flag = false;
  std::string name;
  std::vector<uint8_t> bytes;
  // Empty means the key is not written at all, and a missing key decodes to an empty optional
  // again.
  std::optional<ArchiveDate> when;
  ArchiveValue extra;  // any object value, nil included
  std::shared_ptr<Sample> child;
  // Not archived itself, so a decoded sample has it false whatever the encoded one had.
  bool reverseKeyOrder = false;  // encodes the same keys in the opposite order

  // This string ends up as the class name in the archive, so it must match the name in registry()
  // and in the allow lists the tests pass.
  std::string archiveClassName() const override { return "Sample"; }

  void encodeWithCoder(KeyedArchiver& coder) const override {
    // The keys are listed once as closures so that the same list can run in either direction. They
    // capture the coder and this object by reference, which holds because they run before the
    // method returns.
    std::vector<std::function<void()>> steps = {
        [&] { coder.encodeInt64("count", count); },
        [&] { coder.encodeFloat("ratio", ratio); },
        [&] { coder.encodeDouble("precise", precise); },
        [&] { coder.encodeBool("flag", flag); },
        [&] { coder.encodeString("name", name); },
        [&] { coder.encodeData("bytes", bytes); },
        [&] {
          // An unset date leaves its key out, whereas a null child still writes its key, as a
          // reference to the nil entry.
          if (when) coder.encodeDate("when", *when);
        },
        [&] { coder.encodeObject("extra", extra); },
        [&] { coder.encodeObject("child", ArchiveValue(child)); },
    };
    if (reverseKeyOrder) std::reverse(steps.begin(), steps.end());
    for (auto& step : steps) step();
  }

  // Fields are looked up by key, so the order of these calls need not match the encoding order.
  // Decoding "child" enters this function again for the nested object and then carries on with the
  // outer one.
  static std::shared_ptr<Sample> initWithCoder(KeyedUnarchiver& coder) {
    auto sample = std::make_shared<Sample>();
    sample->count = coder.decodeInt64ForKey("count");
    sample->ratio = coder.decodeFloatForKey("ratio");
    sample->precise = coder.decodeDoubleForKey("precise");
    sample->flag = coder.decodeBoolForKey("flag");
    // An absent key and a nil value both give nullopt, which becomes the empty string here.
    sample->name = coder.decodeStringForKey("name").value_or("");
    sample->bytes = coder.decodeDataForKey("bytes").value_or(std::vector<uint8_t>{});
    sample->when = coder.decodeDateForKey("when");
    sample->extra = coder.decodeObjectForKey("extra");
    sample->child = coder.decodeObjectOfClassForKey<Sample>("child");
    // Gives an archive a way to make its own factory fail. The sample is still returned, but the
    // unarchiver checks for an error first and drops it.
    if (sample->name == "refuse me") coder.failWithError("refused");
    return sample;
  }
};

const ArchiveClassRegistry& registry() {
  // Built on the first call and kept until the process ends. Unarchivers hold only the address of
  // their registry, so it must not go away before them.
  static ArchiveClassRegistry* registry = [] {
    auto* r = new ArchiveClassRegistry;
    r->registerClass("Sample", [](KeyedUnarchiver& coder) { return Sample::initWithCoder(coder); });
    return r;
  }();
  return *registry;
}

// Gives null when either writing or reading fails, so callers assert on the pointer before looking
// at fields. The one allowed name covers the nested child too, since it has the same class.
std::shared_ptr<Sample> roundTrip(const Sample& sample) {
  std::optional<std::vector<uint8_t>> bytes = KeyedArchiver::archivedData(sample);
  if (!bytes) return nullptr;
  return KeyedUnarchiver::unarchivedObjectOfClass<Sample>(*bytes, {"Sample"}, registry());
}

// Each call builds a new child, so a test may alter one sample without touching another. The
// values sit at edges: the smallest integer, fractions without an exact binary form, zero bytes
// inside data, a date with microseconds and a dictionary key starting with a dollar sign.
Sample fullSample() {
  Sample sample;
  sample.count = std::numeric_limits<int64_t>::min();
  sample.ratio = 0.1f;
  sample.precise = 0.1;
  sample.flag = true;
  sample.name = "连接中 🎮 ok";
  sample.bytes = {0, 1, 2, 0xFF, 0};
  sample.when = ArchiveDate(1700000000123456us);
  sample.extra = ArchiveValue::Dictionary{
      {"list", ArchiveValue::Array{1, 2.5, "three", nullptr, true}},
      {"$dollar", "kept"},
      {"nested", ArchiveValue::Dictionary{{"deep", ArchiveValue::Data{9, 8}}}},
  };
  sample.child = std::make_shared<Sample>();
  sample.child->count = 42;
  sample.child->name = "child";
  return sample;
}

TEST(KeyedArchiverTest, EveryKindRoundTrips) {
  Sample sample = fullSample();
  std::shared_ptr<Sample> back = roundTrip(sample);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->count, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(back->ratio, 0.1f);  // single precision kept exactly, not widened and narrowed again
  EXPECT_EQ(back->precise, 0.1);
  EXPECT_TRUE(back->flag);
  EXPECT_EQ(back->name, sample.name);
  EXPECT_EQ(back->bytes, sample.bytes);
  // The date is read back from a number of seconds. A double of this magnitude still has steps
  // well below a microsecond, so the .123456 part survives.
  EXPECT_EQ(back->when, sample.when);
  EXPECT_EQ(back->extra, sample.extra);
  ASSERT_TRUE(back->child);
  EXPECT_EQ(back->child->count, 42);
  EXPECT_EQ(back->child->name, "child");
  // The inner child had none of its own; nil must come back as a null pointer, not as an empty
  // sample.
  EXPECT_FALSE(back->child->child);
}

TEST(KeyedArchiverTest, ObjectValuesRoundTripWithTheirKind) {
  // Includes text that a plist string cannot carry as it is: a nul in the middle (the length 10 is
  // given because a plain literal would end after "nul") and bytes that are not UTF-8. Empty
  // containers and the empty string must stay distinct from nil.
  const std::vector<ArchiveValue> cases = {
      ArchiveValue(),
      ArchiveValue(int64_t{0}),
      ArchiveValue(int64_t{-5}),
      ArchiveValue(std::numeric_limits<int64_t>::max()),
      ArchiveValue(1.5f),
      ArchiveValue(0.3f),
      ArchiveValue(1e300),
      ArchiveValue(-0.0),
      ArchiveValue(false),
      ArchiveValue(true),
      ArchiveValue(""),
      ArchiveValue(std::string("nul\0inside", 10)),
      ArchiveValue(std::string("\xff\xfe not utf-8")),
      ArchiveValue(ArchiveValue::Array{}),
      ArchiveValue(ArchiveValue::Dictionary{}),
  };
  for (const ArchiveValue& value : cases) {
    std::optional<std::vector<uint8_t>> bytes = KeyedArchiver::archivedData(value);
    ASSERT_TRUE(bytes);
    // The allow list can stay empty: it is consulted only for classes that have a registered
    // factory, not for numbers, strings or containers.
    std::optional<ArchiveValue> back = KeyedUnarchiver::unarchivedValue(*bytes, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);  // kind included: an integer never comes back as a real
  }
  // A float kept as an object number reads back as the same float.
  auto floatBack = KeyedUnarchiver::unarchivedValue(*KeyedArchiver::archivedData(0.3f), {});
  // Widening a float to double is exact, so narrowing the result must give the very same float and
  // an exact comparison is right.
  EXPECT_EQ(static_cast<float>(*floatBack->doubleValue()), 0.3f);
}

TEST(KeyedArchiverTest, PresenceDistinguishesNilFromAbsent) {
  KeyedArchiver archiver;
  // An explicit nil writes the key, pointing at the nil entry; this is what sets it apart from a
  // key never encoded.
  archiver.encodeObject("nothing", ArchiveValue());
  archiver.encodeInt64("zero", 0);
  std::optional<std::vector<uint8_t>> bytes = archiver.finishEncoding();
  ASSERT_TRUE(bytes);

  auto unarchiver = KeyedUnarchiver::create(*bytes, {});
  ASSERT_TRUE(unarchiver);
  // Presence is a plain key lookup that does not follow the reference, hence true even for nil.
  EXPECT_TRUE(unarchiver->containsValueForKey("nothing"));
  EXPECT_TRUE(unarchiver->decodeObjectForKey("nothing").isNil());
  EXPECT_TRUE(unarchiver->containsValueForKey("zero"));
  EXPECT_FALSE(unarchiver->containsValueForKey("missing"));
  // A missing number reads as 0, the same as the stored "zero"; only containsValueForKey tells
  // them apart.
  EXPECT_EQ(unarchiver->decodeInt64ForKey("missing"), 0);
  EXPECT_FALSE(unarchiver->decodeStringForKey("missing"));
  // Checked last, because it shows that none of the reads of absent or nil keys above counted as
  // an error.
  EXPECT_FALSE(unarchiver->failed());
}

TEST(KeyedArchiverTest, SameGraphGivesSameBytesWhateverTheKeyOrder) {
  Sample forward = fullSample();
  Sample reversed = fullSample();
  reversed.reverseKeyOrder = true;
  // The child encodes itself with its own flag, so reversing the parent alone would leave the
  // child's keys in the usual order.
  reversed.child->reverseKeyOrder = true;

  auto a = KeyedArchiver::archivedData(forward);
  // A separately built graph has other addresses, so equal bytes show that no pointer value or
  // allocation order reaches the output.
  auto b = KeyedArchiver::archivedData(fullSample());
  auto c = KeyedArchiver::archivedData(reversed);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);

  // And a changed value changes the bytes.
  Sample changed = fullSample();
  changed.child->count = 43;
  EXPECT_NE(*a, *KeyedArchiver::archivedData(changed));
}

TEST(KeyedArchiverTest, WritesTheKeyedArchiveLayout) {
  // Apart from the name the defaults stay, so count is an inline zero and child a nil reference.
  Sample sample;
  sample.name = "x";
  auto bytes = KeyedArchiver::archivedData(sample);
  ASSERT_TRUE(bytes);

  plist_t root = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes->data()), bytes->size(), &root);
  ASSERT_TRUE(root);
  // The library gives no pointer for a node of another kind; the marker text then fails the
  // comparison readably instead of building a string from null.
  auto text = [](plist_t node) {
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    return value ? std::string(value, length) : std::string("<not a string>");
  };
  auto uid = [](plist_t node) {
    uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
  };
  EXPECT_EQ(text(plist_dict_get_item(root, "$archiver")), "NSKeyedArchiver");
  uint64_t version = 0;
  plist_get_uint_val(plist_dict_get_item(root, "$version"), &version);
  EXPECT_EQ(version, 100000u);
  // The archive is a flat table: objects name each other by index into it. Entry 0 is the nil
  // marker, so a reference of 0 means nil.
  plist_t objects = plist_dict_get_item(root, "$objects");
  EXPECT_EQ(text(plist_array_get_item(objects, 0)), "$null");
  // The top dictionary maps each top-level key to a reference. With entry 0 taken by the marker,
  // the first archived object lands at index 1.
  uint64_t top = uid(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"));
  EXPECT_EQ(top, 1u);
  plist_t object = plist_array_get_item(objects, top);
  // Scalars inline, strings by reference.
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(object, "count")), PLIST_UINT);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(object, "name")), PLIST_UID);
  // A null child is written as reference 0 rather than being left out.
  EXPECT_EQ(uid(plist_dict_get_item(object, "child")), 0u);
  // The object does not hold its class name itself but points to a class entry in the same table.
  plist_t classInfo = plist_array_get_item(objects, uid(plist_dict_get_item(object, "$class")));
  EXPECT_EQ(text(plist_dict_get_item(classInfo, "$classname")), "Sample");
  // The class list begins with the class itself.
  EXPECT_EQ(text(plist_array_get_item(plist_dict_get_item(classInfo, "$classes"), 0)), "Sample");
  plist_free(root);
}

TEST(KeyedArchiverTest, ReservedLookingKeysDoNotClashWithTheLayout) {
  KeyedArchiver archiver;
  // A key starting with a dollar sign is stored with one more, so this becomes "$$class" and
  // leaves the archive's own "$class" alone. Looking it up adds the same sign, which is why the
  // caller sees the key unchanged.
  archiver.encodeInt64("$class", 7);
  archiver.encodeString("$top", "mine");
  auto bytes = archiver.finishEncoding();
  ASSERT_TRUE(bytes);
  auto unarchiver = KeyedUnarchiver::create(*bytes, {});
  ASSERT_TRUE(unarchiver);
  EXPECT_EQ(unarchiver->decodeInt64ForKey("$class"), 7);
  EXPECT_EQ(unarchiver->decodeStringForKey("$top"), "mine");
}

TEST(KeyedArchiverTest, NumbersConvertButOtherKindsFailTheArchive) {
  KeyedArchiver archiver;
  // The stored values probe conversion: -2.75 is cut toward zero to -2, 3 widens to 3.0, and 1e40
  // lies beyond the float maximum of about 3.4e38.
  archiver.encodeDouble("real", -2.75);
  archiver.encodeInt64("integer", 3);
  archiver.encodeDouble("huge", 1e40);
  archiver.encodeString("text", "5");
  auto bytes = archiver.finishEncoding();
  ASSERT_TRUE(bytes);

  auto unarchiver = KeyedUnarchiver::create(*bytes, {});
  ASSERT_TRUE(unarchiver);
  EXPECT_EQ(unarchiver->decodeInt64ForKey("real"), -2);
  EXPECT_EQ(unarchiver->decodeDoubleForKey("integer"), 3.0);
  EXPECT_EQ(unarchiver->decodeFloatForKey("huge"), std::numeric_limits<float>::infinity());
  // Any number other than zero counts as true here, so 3 does.
  EXPECT_TRUE(unarchiver->decodeBoolForKey("integer"));
  EXPECT_FALSE(unarchiver->failed());
  // Text is not parsed as a number, even when it looks like one. This read must come after the
  // others, because an error sticks and later decodes would only return defaults.
  EXPECT_EQ(unarchiver->decodeInt64ForKey("text"), 0);
  EXPECT_TRUE(unarchiver->failed());
}

TEST(KeyedArchiverTest, GraphsThatCannotBeArchivedGiveNothing) {
  // The sample owns itself through its child, so following the references would never end; the
  // archiver must notice and give no bytes.
  auto loop = std::make_shared<Sample>();
  loop->child = loop;
  EXPECT_FALSE(KeyedArchiver::archivedData(*loop));
  loop->child = nullptr;  // break the cycle so the test does not leak

  KeyedArchiver badKey;
  // The explicit length 3 keeps the nul inside the key; the bare literal would shrink to "a" and
  // be a valid key.
  badKey.encodeInt64(std::string_view("a\0b", 3), 1);
  EXPECT_FALSE(badKey.finishEncoding());

  ArchiveValue deep;
  // The loop runs kMaxDepth + 1 times, so the innermost nil is wrapped in one array more than the
  // limit.
  for (int i = 0; i <= KeyedUnarchiver::kMaxDepth; ++i) deep = ArchiveValue::Array{deep};
  EXPECT_FALSE(KeyedArchiver::archivedData(deep));
}


// Archives whose bytes are pinned: stored libraries and peers read them, so the writer must keep
// giving exactly these bytes (offset and reference widths included).
std::vector<std::pair<std::string, ArchiveValue>> pinnedArchives() {
  // Lengths of 14 and 15 matter below: a binary plist packs a length up to 14 into the marker
  // byte, while 15 and more take a separate integer.
  auto text = [](size_t length) { return std::string(length, 'x'); };
  auto bytes = [](size_t length) { return ArchiveValue::Data(length, 0xA5); };
  ArchiveValue::Array strings, integers, children;
  // More than 256 distinct strings, so a reference no longer fits in one byte.
  for (int i = 0; i < 300; ++i) strings.emplace_back("s" + std::to_string(i));
  // More than 65536 entries push references past two bytes. The factor 977 keeps the values
  // distinct, so none can share an entry with another.
  for (int64_t i = 0; i < 70000; ++i) integers.emplace_back(i * 977);
  // Three separate objects with equal contents. The first is listed a second time under "again",
  // so one and the same object is also met twice.
  for (int i = 0; i < 3; ++i) {
    auto child = std::make_shared<Sample>();
    child->name = "shared";  // one entry for every copy
    child->count = 7;
    children.emplace_back(child);
  }
  ArchiveValue::Dictionary manyKeys;
  // Every third value (0, 3, ... 18) is the same string "k" and the rest are numbers. Twenty
  // entries also exceed the 14 that fit in a marker byte.
  for (int i = 0; i < 20; ++i) manyKeys["k" + std::to_string(i)] = i % 3 ? ArchiveValue(i) : "k";
  // The test walks this list and its table of sizes and hashes by index, so both must keep the
  // same order and names. The integers straddle the one-, two- and four-byte limits, and the
  // strings mix ASCII, wider text and bytes that are not text.
  return {
      {"every kind", ArchiveValue(std::make_shared<Sample>(fullSample()))},
      {"empty values", ArchiveValue::Dictionary{{"array", ArchiveValue::Array{}},
                                                {"dictionary", ArchiveValue::Dictionary{}},
                                                {"string", ""},
                                                {"data", ArchiveValue::Data{}},
                                                {"sample", ArchiveValue(std::make_shared<Sample>())}}},
      {"integers", ArchiveValue::Array{0,
                                       1,
                                       -1,
                                       254,
                                       255,
                                       256,
                                       65534,
                                       65535,
                                       65536,
                                       (1 << 24) - 1,
                                       1 << 24,
                                       int64_t{0xFFFFFFFF},
                                       int64_t{1} << 32,
                                       std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max(),
                                       255}},
      {"reals", ArchiveValue::Array{0.5, 0.1, -0.0, 0.0, std::nan(""),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), 1e300, 1.5f, 0.3f,
                                    std::numeric_limits<float>::denorm_min(), 0.5, false, true}},
      {"strings", ArchiveValue::Array{"", "a", text(14), text(15), text(16), text(300), "ü",
                                      "连接中", "🎮", std::string(20 * 4, 'y') + "🎮🎮🎮",
                                      std::string("nul\0in", 6), "\xff\xfe bad", "a",
                                      "NS.objects", "$null", "$class"}},
      {"data", ArchiveValue::Array{bytes(0), bytes(1), bytes(14), bytes(15), bytes(300), bytes(1)}},
      {"dates", ArchiveValue::Array{ArchiveDate(0us), ArchiveDate(1700000000123456us),
                                    ArchiveDate(-5000000us)}},
      {"shared", ArchiveValue::Dictionary{{"children", children},
                                          {"again", ArchiveValue::Array{children[0], 7, "shared"}},
                                          {"many", manyKeys}}},
      {"300 objects", strings},
      {"70000 objects", integers},
  };
}

// FNV-1a: a short stand-in for bytes that are compared whole.
uint64_t fingerprint(const std::vector<uint8_t>& bytes) {
  // The multiplication wraps modulo 2^64, which the hash relies on. Each step builds on the
  // previous one, so moved bytes change the result as well as altered ones.
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// The library's reader and writer: what they make of our bytes.
std::vector<uint8_t> rewrittenByTheLibrary(const std::vector<uint8_t>& bytes) {
  plist_t root = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &root);
  // Bytes the library cannot parse give an empty vector, which differs from a real archive and so
  // fails the caller's comparison.
  if (!root) return {};
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &out, &length);
  // Copied out before the library's buffer and tree are released, each by its own function.
  std::vector<uint8_t> result(out, out + length);
  plist_to_bin_free(out);
  plist_free(root);
  return result;
}

TEST(KeyedArchiverTest, ArchivesKeepTheirExactBytes) {
  struct Pinned {
    const char* name;
    size_t size;
    uint64_t fingerprint;
  };
  // Changing an entry here means accepting that newly written archives differ from those already
  // stored.
  const std::vector<Pinned> pinned = {
      {"every kind", 773, 0x07f6adc6b69f5c1dull},
      {"empty values", 565, 0xc6dfdd7d23d1acc2ull},
      {"integers", 445, 0xc9ba406d000d90dcull},
      {"reals", 423, 0x7885d60d709b6237ull},
      {"strings", 999, 0xb769a6697ecb9f05ull},
      {"data", 632, 0x015c965aba67bf4aull},
      {"dates", 309, 0x798d7c0333367b03ull},
      {"shared", 1033, 0x74c37060fbb7e3eeull},
      {"300 objects", 4708, 0x7beafa518adb72abull},
      {"70000 objects", 1408865, 0x8a0a0e744bc7d9cfull},
  };
  const auto archives = pinnedArchives();
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(archives.size(), pinned.size());
  for (size_t i = 0; i < archives.size(); ++i) {
    const auto& [name, value] = archives[i];
    ASSERT_EQ(name, pinned[i].name);
    std::optional<std::vector<uint8_t>> bytes = KeyedArchiver::archivedData(value);
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(bytes->size(), pinned[i].size) << name;
    // The whole archive is not kept in the test, so a mismatch is narrowed down instead. If the
    // library rewrites our bytes identically, the encoding is as before and the content changed;
    // if not, the encoding itself differs from the library's.
    if (fingerprint(*bytes) != pinned[i].fingerprint) {
      ADD_FAILURE() << name << ": other bytes";
      // Whether the library would write the same tree so, or the tree itself changed.
      EXPECT_EQ(*bytes, rewrittenByTheLibrary(*bytes)) << name;
    }

    // Read back and written again, the same bytes.
    std::optional<ArchiveValue> back = KeyedUnarchiver::unarchivedValue(*bytes, {"Sample"}, registry());
    ASSERT_TRUE(back) << name;
    // Bytes are compared rather than values because the reals include a NaN, which as a double
    // does not equal itself.
    EXPECT_EQ(KeyedArchiver::archivedData(*back), bytes) << name;
  }
}

}  // namespace
}  // namespace base
