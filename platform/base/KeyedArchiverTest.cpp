#include "base/KeyedArchiver.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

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
  std::optional<ArchiveDate> when;
  ArchiveValue extra;  // any object value, nil included
  std::shared_ptr<Sample> child;
  bool reverseKeyOrder = false;  // encodes the same keys in the opposite order

  std::string archiveClassName() const override { return "Sample"; }

  void encodeWithCoder(KeyedArchiver& coder) const override {
    std::vector<std::function<void()>> steps = {
        [&] { coder.encodeInt64("count", count); },
        [&] { coder.encodeFloat("ratio", ratio); },
        [&] { coder.encodeDouble("precise", precise); },
        [&] { coder.encodeBool("flag", flag); },
        [&] { coder.encodeString("name", name); },
        [&] { coder.encodeData("bytes", bytes); },
        [&] {
          if (when) coder.encodeDate("when", *when);
        },
        [&] { coder.encodeObject("extra", extra); },
        [&] { coder.encodeObject("child", ArchiveValue(child)); },
    };
    if (reverseKeyOrder) std::reverse(steps.begin(), steps.end());
    for (auto& step : steps) step();
  }

  static std::shared_ptr<Sample> initWithCoder(KeyedUnarchiver& coder) {
    auto sample = std::make_shared<Sample>();
    sample->count = coder.decodeInt64ForKey("count");
    sample->ratio = coder.decodeFloatForKey("ratio");
    sample->precise = coder.decodeDoubleForKey("precise");
    sample->flag = coder.decodeBoolForKey("flag");
    sample->name = coder.decodeStringForKey("name").value_or("");
    sample->bytes = coder.decodeDataForKey("bytes").value_or(std::vector<uint8_t>{});
    sample->when = coder.decodeDateForKey("when");
    sample->extra = coder.decodeObjectForKey("extra");
    sample->child = coder.decodeObjectOfClassForKey<Sample>("child");
    if (sample->name == "refuse me") coder.failWithError("refused");
    return sample;
  }
};

const ArchiveClassRegistry& registry() {
  static ArchiveClassRegistry* registry = [] {
    auto* r = new ArchiveClassRegistry;
    r->registerClass("Sample", [](KeyedUnarchiver& coder) { return Sample::initWithCoder(coder); });
    return r;
  }();
  return *registry;
}

std::shared_ptr<Sample> roundTrip(const Sample& sample) {
  std::optional<std::vector<uint8_t>> bytes = KeyedArchiver::archivedData(sample);
  if (!bytes) return nullptr;
  return KeyedUnarchiver::unarchivedObjectOfClass<Sample>(*bytes, {"Sample"}, registry());
}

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
  EXPECT_EQ(back->when, sample.when);
  EXPECT_EQ(back->extra, sample.extra);
  ASSERT_TRUE(back->child);
  EXPECT_EQ(back->child->count, 42);
  EXPECT_EQ(back->child->name, "child");
  EXPECT_FALSE(back->child->child);
}

TEST(KeyedArchiverTest, ObjectValuesRoundTripWithTheirKind) {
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
    std::optional<ArchiveValue> back = KeyedUnarchiver::unarchivedValue(*bytes, {});
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);  // kind included: an integer never comes back as a real
  }
  // A float kept as an object number reads back as the same float.
  auto floatBack = KeyedUnarchiver::unarchivedValue(*KeyedArchiver::archivedData(0.3f), {});
  EXPECT_EQ(static_cast<float>(*floatBack->doubleValue()), 0.3f);
}

TEST(KeyedArchiverTest, PresenceDistinguishesNilFromAbsent) {
  KeyedArchiver archiver;
  archiver.encodeObject("nothing", ArchiveValue());
  archiver.encodeInt64("zero", 0);
  std::optional<std::vector<uint8_t>> bytes = archiver.finishEncoding();
  ASSERT_TRUE(bytes);

  auto unarchiver = KeyedUnarchiver::create(*bytes, {});
  ASSERT_TRUE(unarchiver);
  EXPECT_TRUE(unarchiver->containsValueForKey("nothing"));
  EXPECT_TRUE(unarchiver->decodeObjectForKey("nothing").isNil());
  EXPECT_TRUE(unarchiver->containsValueForKey("zero"));
  EXPECT_FALSE(unarchiver->containsValueForKey("missing"));
  EXPECT_EQ(unarchiver->decodeInt64ForKey("missing"), 0);
  EXPECT_FALSE(unarchiver->decodeStringForKey("missing"));
  EXPECT_FALSE(unarchiver->failed());
}

TEST(KeyedArchiverTest, SameGraphGivesSameBytesWhateverTheKeyOrder) {
  Sample forward = fullSample();
  Sample reversed = fullSample();
  reversed.reverseKeyOrder = true;
  reversed.child->reverseKeyOrder = true;

  auto a = KeyedArchiver::archivedData(forward);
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
  Sample sample;
  sample.name = "x";
  auto bytes = KeyedArchiver::archivedData(sample);
  ASSERT_TRUE(bytes);

  plist_t root = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes->data()), bytes->size(), &root);
  ASSERT_TRUE(root);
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
  plist_t objects = plist_dict_get_item(root, "$objects");
  EXPECT_EQ(text(plist_array_get_item(objects, 0)), "$null");
  uint64_t top = uid(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"));
  EXPECT_EQ(top, 1u);
  plist_t object = plist_array_get_item(objects, top);
  // Scalars inline, strings by reference.
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(object, "count")), PLIST_UINT);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(object, "name")), PLIST_UID);
  EXPECT_EQ(uid(plist_dict_get_item(object, "child")), 0u);
  plist_t classInfo = plist_array_get_item(objects, uid(plist_dict_get_item(object, "$class")));
  EXPECT_EQ(text(plist_dict_get_item(classInfo, "$classname")), "Sample");
  EXPECT_EQ(text(plist_array_get_item(plist_dict_get_item(classInfo, "$classes"), 0)), "Sample");
  plist_free(root);
}

TEST(KeyedArchiverTest, ReservedLookingKeysDoNotClashWithTheLayout) {
  KeyedArchiver archiver;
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
  EXPECT_TRUE(unarchiver->decodeBoolForKey("integer"));
  EXPECT_FALSE(unarchiver->failed());
  EXPECT_EQ(unarchiver->decodeInt64ForKey("text"), 0);
  EXPECT_TRUE(unarchiver->failed());
}

TEST(KeyedArchiverTest, GraphsThatCannotBeArchivedGiveNothing) {
  auto loop = std::make_shared<Sample>();
  loop->child = loop;
  EXPECT_FALSE(KeyedArchiver::archivedData(*loop));
  loop->child = nullptr;  // break the cycle so the test does not leak

  KeyedArchiver badKey;
  badKey.encodeInt64(std::string_view("a\0b", 3), 1);
  EXPECT_FALSE(badKey.finishEncoding());

  ArchiveValue deep;
  for (int i = 0; i <= KeyedUnarchiver::kMaxDepth; ++i) deep = ArchiveValue::Array{deep};
  EXPECT_FALSE(KeyedArchiver::archivedData(deep));
}

}  // namespace
}  // namespace base
