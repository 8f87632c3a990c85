/*
 * Exercises the unarchiver from three sides: real archives written by KeyedArchiver, keyed
 * archives assembled node by node with libplist, and binary property lists laid out byte by byte.
 * A small linked Node type supplies the graphs, and its factory reaches the unarchiver through a
 * registry shared by the tests. Bad input must come out as null or nullopt, whether it is refused
 * on creation or while objects are decoded. The last test renders decoded graphs as text, so that
 * the direct reader and the library path can be compared on the same bytes.
 */
#include "base/KeyedUnarchiver.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "base/BinaryPlistCheck.h"
#include "base/KeyedArchiver.h"

namespace base {
namespace {

// Links to another Node and carries an arbitrary value, so one type covers nesting, typed
// references and every payload kind. The keys in encodeWithCoder and initWithCoder must stay the
// same.
class Node : public Archivable {
 public:
  int64_t id = 0;
  std::shared_ptr<Node> next;
  ArchiveValue payload;

  std::string archiveClassName() const override { return "Node"; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeInt64("id", id);
    coder.encodeObject("next", ArchiveValue(next));
    coder.encodeObject("payload", payload);
  }
  // Needs no failure check of its own: after a failure the remaining decode calls give empty
  // values, and the top-level helper discards the node built from them.
  static std::shared_ptr<Node> initWithCoder(KeyedUnarchiver& coder) {
    auto node = std::make_shared<Node>();
    node->id = coder.decodeInt64ForKey("id");
    // A nil reference gives nullptr, which ends the chain; a value that is not a Node fails the
    // whole archive.
    node->next = coder.decodeObjectOfClassForKey<Node>("next");
    node->payload = coder.decodeObjectForKey("payload");
    return node;
  }
};

// Built once on first use and never destroyed, so the reference outlives any unarchiver that holds
// it.
const ArchiveClassRegistry& nodeRegistry() {
  static ArchiveClassRegistry* registry = [] {
    auto* r = new ArchiveClassRegistry;
    r->registerClass("Node", [](KeyedUnarchiver& coder) { return Node::initWithCoder(coder); });
    return r;
  }();
  return *registry;
}

std::vector<uint8_t> validArchive() {
  auto head = std::make_shared<Node>();
  head->id = 1;
  head->payload =
      ArchiveValue::Dictionary{{"name", "线路"}, {"values", ArchiveValue::Array{1, 2.5}}};
  head->next = std::make_shared<Node>();
  head->next->id = 2;
  head->next->payload = ArchiveValue::Data{1, 2, 3};
  return *KeyedArchiver::archivedData(*head);
}

// Null means either that the archive failed or that its root is not a Node.
std::shared_ptr<Node> decodeNode(std::span<const uint8_t> bytes) {
  return KeyedUnarchiver::unarchivedObjectOfClass<Node>(bytes, {"Node"}, nodeRegistry());
}

// A keyed archive assembled by hand from property-list nodes, to say what our writer never would.
class HandArchive {
 public:
  // Takes UID 0 for "$null", so the first object added gets UID 1.
  HandArchive() { objects_.push_back(plist_new_string("$null")); }

  // Appends an object and returns its UID.
  uint64_t add(plist_t object) {
    objects_.push_back(object);
    return objects_.size() - 1;
  }
  uint64_t addClass(const char* name) {
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "$classname", plist_new_string(name));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string(name));
    plist_dict_set_item(info, "$classes", classes);
    return add(info);
  }
  // The returned dictionary belongs to nobody yet: pass it to add() or set(), which take
  // ownership.
  static plist_t object(uint64_t classUid) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid));
    return dict;
  }
  static plist_t array(uint64_t classUid, const std::vector<uint64_t>& items) {
    plist_t dict = object(classUid);
    plist_t uids = plist_new_array();
    for (uint64_t item : items) plist_array_append_item(uids, plist_new_uid(item));
    plist_dict_set_item(dict, "NS.objects", uids);
    return dict;
  }
  // Lets an object refer to itself: add a placeholder to learn its UID, then replace it with a
  // node that uses that UID. The old node is freed here, so callers must not keep a pointer to it,
  // and uid must come from an earlier add().
  void set(uint64_t uid, plist_t object) {
    plist_free(objects_[uid]);
    objects_[uid] = object;
  }

  // Call once, as the last step: it moves every collected node into the property list and leaves
  // this archive empty.
  std::vector<uint8_t> bytes(uint64_t rootUid, const char* archiver = "NSKeyedArchiver") {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string(archiver));
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUid));
    plist_dict_set_item(root, "$top", top);
    plist_t objects = plist_new_array();
    for (plist_t object : objects_) plist_array_append_item(objects, object);
    // The "$objects" array now owns the nodes. Dropping the pointers without freeing them leaves
    // plist_free(root) as their single release.
    objects_.clear();
    plist_dict_set_item(root, "$objects", objects);
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    // Copied out because the library's buffer is freed just below.
    std::vector<uint8_t> result(data, data + length);
    plist_to_bin_free(data);
    plist_free(root);
    return result;
  }

 private:
  // The index of a node is its UID. The nodes are owned here until bytes() passes them on.
  std::vector<plist_t> objects_;
};

// A binary property list written byte by byte: object i is objects[i], references are 4 bytes.
std::vector<uint8_t> rawBinaryPlist(const std::vector<std::vector<uint8_t>>& objects) {
  // The magic takes 8 bytes, so object 0 starts at offset 8. Objects follow, then the offset
  // table, then a 32-byte trailer.
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), object.begin(), object.end());
  }
  uint64_t table = out.size();
  // Big-endian, as the format requires: push(0x0102, 4) appends 00 00 01 02.
  auto push = [&out](uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  for (uint64_t offset : offsets) push(offset, 4);
  // Start of the trailer: 6 zero bytes, two size bytes and three 8-byte numbers make 32.
  out.insert(out.end(), 6, 0);
  out.push_back(4);  // offset size
  out.push_back(4);  // reference size
  push(objects.size(), 8);
  push(0, 8);  // root
  push(table, 8);
  return out;
}

// 0xAF marks an array whose count follows as an integer, and 0x12 a 4-byte integer. rawArray({1})
// gives AF 12, then 00 00 00 01 for the count and 00 00 00 01 for the reference.
std::vector<uint8_t> rawArray(const std::vector<uint32_t>& refs) {
  std::vector<uint8_t> object = {0xAF, 0x12};
  for (int i = 3; i >= 0; --i) object.push_back(static_cast<uint8_t>(refs.size() >> (8 * i)));
  for (uint32_t ref : refs) {
    for (int i = 3; i >= 0; --i) object.push_back(static_cast<uint8_t>(ref >> (8 * i)));
  }
  return object;
}

TEST(KeyedUnarchiverTest, MutatedOrTruncatedArchivesNeverCrash) {
  const std::vector<uint8_t> valid = validArchive();
  std::shared_ptr<Node> original = decodeNode(valid);
  ASSERT_TRUE(original);
  ASSERT_TRUE(original->next);
  EXPECT_EQ(original->next->id, 2);

  // Stops one byte short of the full archive, which is the one length that must decode.
  for (size_t length = 0; length < valid.size(); ++length) {
    EXPECT_FALSE(decodeNode(std::span(valid.data(), length))) << "prefix of " << length;
  }

  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(20240601);
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes = valid;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // The right side is evaluated first, so the first draw is the new value and the second its
      // position. Splitting this statement the other way round would change every later mutation.
      // A draw may also rewrite the same byte value, leaving the archive as it was.
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    }
    if (std::shared_ptr<Node> node = decodeNode(bytes)) {
      ++decoded;
      EXPECT_TRUE(KeyedArchiver::archivedData(*node));  // a whole object, never a torn one
    }
  }
  // Some mutations hit only values and still decode; most break the structure.
  EXPECT_LT(decoded, 20000);
}

TEST(KeyedUnarchiverTest, ForeignInputDecodesToNothing) {
  const std::string xml = R"(<?xml version="1.0"?><plist version="1.0"><dict/></plist>)";
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {'b', 'p', 'l', 'i', 's', 't', '0', '0'},
      std::vector<uint8_t>(xml.begin(), xml.end()),
      std::vector<uint8_t>(100, 0xFF),
  };
  // Tested on create() itself, so these must be refused before any object is decoded.
  for (const auto& input : inputs) EXPECT_FALSE(KeyedUnarchiver::create(input, {}));

  // A well-formed property list that is not a keyed archive, and one from another archiver.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "root", plist_new_uint(1));
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &data, &length);
  std::vector<uint8_t> plain(data, data + length);
  plist_to_bin_free(data);
  plist_free(dict);
  EXPECT_FALSE(KeyedUnarchiver::create(plain, {}));

  HandArchive other;
  EXPECT_FALSE(KeyedUnarchiver::create(other.bytes(0, "SomethingElse"), {}));
}

// An empty list and one naming another class both fail the archive, although Node has a factory.
// With an empty registry the same bytes decode, but only to the class name.
TEST(KeyedUnarchiverTest, ClassesOutsideTheAllowListAreRefusedAndUnknownOnesStayOpaque) {
  const std::vector<uint8_t> valid = validArchive();
  EXPECT_FALSE(KeyedUnarchiver::unarchivedValue(valid, {}, nodeRegistry()));
  EXPECT_FALSE(KeyedUnarchiver::unarchivedValue(valid, {"Other"}, nodeRegistry()));

  // Without a factory the class is only named, never built.
  std::optional<ArchiveValue> opaque =
      KeyedUnarchiver::unarchivedValue(valid, {"Node"}, ArchiveClassRegistry());
  ASSERT_TRUE(opaque);
  ASSERT_TRUE(opaque->opaque());
  EXPECT_EQ(opaque->opaque()->className, "Node");
  EXPECT_FALSE(opaque->object());
}

// The property lists here are plain trees, because a UID is stored as a mere number. The loops and
// the expansion appear only when UIDs are followed, so these cases test object decoding rather
// than the byte-level check.
TEST(KeyedUnarchiverTest, HostileReferenceGraphsDecodeToNothing) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
  };
  const std::vector<Case> cases = {
      {"object that contains itself",
       [] {
         HandArchive archive;
         uint64_t cls = archive.addClass("Node");
         // The class is UID 1 and this placeholder UID 2, so the final node can store UID 2 as its
         // own "next".
         uint64_t self = archive.add(HandArchive::object(cls));
         archive.set(self, HandArchive::object(cls));
         plist_t node = HandArchive::object(cls);
         plist_dict_set_item(node, "next", plist_new_uid(self));
         archive.set(self, node);
         return archive.bytes(self);
       }},
      {"array that contains itself",
       [] {
         HandArchive archive;
         uint64_t cls = archive.addClass("NSArray");
         uint64_t self = archive.add(plist_new_string("placeholder"));
         archive.set(self, HandArchive::array(cls, {self}));
         return archive.bytes(self);
       }},
      {"reference past the end",
       [] {
         HandArchive archive;
         uint64_t cls = archive.addClass("NSArray");
         // Only UIDs 0 to 2 exist in this archive.
         uint64_t array = archive.add(HandArchive::array(cls, {999}));
         return archive.bytes(array);
       }},
      {"root past the end", [] { return HandArchive().bytes(5); }},
      {"class reference to a non-class",
       [] {
         HandArchive archive;
         uint64_t text = archive.add(plist_new_string("not a class"));
         return archive.bytes(archive.add(HandArchive::object(text)));
       }},
      {"nesting far past the limit",
       [] {
         HandArchive archive;
         uint64_t cls = archive.addClass("NSArray");
         uint64_t inner = archive.add(HandArchive::array(cls, {}));
         // Gives 5001 nested arrays with the innermost empty one, against a kMaxDepth of 128.
         for (int i = 0; i < 5000; ++i) inner = archive.add(HandArchive::array(cls, {inner}));
         return archive.bytes(inner);
       }},
      {"shared references that multiply out",
       [] {
         // 60 levels of [previous, previous]: 2^60 values if followed naively.
         HandArchive archive;
         uint64_t cls = archive.addClass("NSArray");
         uint64_t inner = archive.add(plist_new_uint(1));
         // Only 63 objects are stored: "$null", the class, the number and 60 arrays. Sixty levels
         // stay under kMaxDepth, so the depth limit cannot catch this; the limit on expansion has
         // to.
         for (int i = 0; i < 60; ++i) inner = archive.add(HandArchive::array(cls, {inner, inner}));
         return archive.bytes(inner);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.build();
    // NSArray is missing from the allow list on purpose-neutral grounds: arrays are always
    // allowed, so the array cases must fail for their structure.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedValue(bytes, {"Node"}, nodeRegistry())) << c.name;
  }
}

TEST(KeyedUnarchiverTest, HostilePropertyListStructureIsRejectedBeforeParsing) {
  // Arrays nested 200000 deep: would exhaust the stack of a recursive parser.
  std::vector<std::vector<uint8_t>> deep;
  // Makes arrays 0 to 199998, each pointing to the next; the empty array added afterwards is
  // object 199999, the target of the last reference.
  for (uint32_t i = 0; i + 1 < 200000; ++i) deep.push_back(rawArray({i + 1}));
  deep.push_back(rawArray({}));
  EXPECT_FALSE(KeyedUnarchiver::create(rawBinaryPlist(deep), {}));

  // 64 levels of [next, next]: 2^64 nodes for a parser that copies shared references.
  std::vector<std::vector<uint8_t>> shared;
  for (uint32_t i = 0; i < 64; ++i) shared.push_back(rawArray({i + 1, i + 1}));
  // Object 64, the boolean true, is what both references of array 63 point to.
  shared.push_back({0x09});
  EXPECT_FALSE(KeyedUnarchiver::create(rawBinaryPlist(shared), {}));

  // A cycle and an object that claims more bytes than the file holds.
  EXPECT_FALSE(KeyedUnarchiver::create(rawBinaryPlist({rawArray({1}), rawArray({0})}), {}));
  // 0x4F marks data with a separate length and 0x13 an 8-byte integer. The length is 2^63 - 1, so
  // adding any positive offset to it would leave the signed 64-bit range.
  EXPECT_FALSE(KeyedUnarchiver::create(
      rawBinaryPlist({{0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), {}));
}

TEST(KeyedUnarchiverTest, AFactoryCanRefuseItsData) {
  ArchiveClassRegistry refusing;
  // The return type is spelled out because the two returns, nullptr and a shared_ptr<Node>, would
  // not deduce to one type.
  refusing.registerClass("Node", [](KeyedUnarchiver& coder) -> std::shared_ptr<Archivable> {
    // The head has id 1 and goes on to initWithCoder, whose "next" brings the factory back here
    // for the node with id 2.
    if (coder.decodeInt64ForKey("id") == 2) return nullptr;
    return Node::initWithCoder(coder);
  });
  // The inner node refuses, so the whole graph is nothing rather than a head without its tail.
  EXPECT_FALSE(KeyedUnarchiver::unarchivedValue(validArchive(), {"Node"}, refusing));
}

// A value as text, objects included (an archivable object is compared by its contents here, not
// by its address), to compare two readings of the same bytes.
std::string describe(const ArchiveValue& value) {
  // The kind leads the text, so an integer 1 and a real 1.0 differ, as do nil and an integer 0.
  std::string text = std::to_string(static_cast<int>(value.kind())) + ":";
  if (value.isNumber() || value.isNil()) {
    if (value.kind() == ArchiveValue::Kind::Real) {
      const double real = *value.doubleValue();
      uint64_t bits = 0;
      // Compares the exact bits: std::to_string keeps six decimals, so 1e-9 would read as zero,
      // and 0.0 and -0.0 stay distinct this way.
      std::memcpy(&bits, &real, sizeof bits);
      return text + std::to_string(bits);
    }
    return text + std::to_string(value.integerValue().value_or(0));
  }
  if (const std::string* string = value.string()) return text + "\"" + *string + "\"";
  if (const ArchiveValue::Data* data = value.data()) {
    return text + std::string(data->begin(), data->end());
  }
  if (std::optional<ArchiveDate> date = value.date()) {
    return text + std::to_string(date->time_since_epoch().count());
  }
  if (const ArchiveValue::Array* array = value.array()) {
    for (const ArchiveValue& item : *array) text += describe(item) + ",";
    return text;
  }
  if (const ArchiveValue::Dictionary* dictionary = value.dictionary()) {
    for (const auto& [key, item] : *dictionary) text += key + "=" + describe(item) + ",";
    return text;
  }
  if (const OpaqueObject* opaque = value.opaque()) {
    text += opaque->className;
    for (const std::string& name : opaque->classes) text += "<" + name;
    return text;
  }
  // Recurses through "next" until a nil link. A cyclic graph would never end, but the unarchiver
  // refuses cycles.
  if (std::shared_ptr<Node> node = value.object<Node>()) {
    return text + std::to_string(node->id) + "(" + describe(ArchiveValue(node->next)) + "," +
           describe(node->payload) + ")";
  }
  return text + "?";
}

// What one archive reads as, with the test's factory and without any (every class opaque).
std::pair<std::string, std::string> readBothForms(std::span<const uint8_t> bytes) {
  std::optional<ArchiveValue> built =
      KeyedUnarchiver::unarchivedValue(bytes, {"Node"}, nodeRegistry());
  std::optional<ArchiveValue> opaque =
      KeyedUnarchiver::unarchivedValue(bytes, {"Node"}, ArchiveClassRegistry());
  // "nothing" cannot be mistaken for a value, since described values begin with a number and a
  // colon.
  return {built ? describe(*built) : "nothing", opaque ? describe(*opaque) : "nothing"};
}

// The switch is static and affects unarchivers created after the call, so it is turned off before
// reading and on again before returning. It ends up on whatever its earlier state.
std::pair<std::string, std::string> readThroughLibrary(std::span<const uint8_t> bytes) {
  KeyedUnarchiver::setDirectReaderEnabledForTesting(false);
  auto reading = readBothForms(bytes);
  KeyedUnarchiver::setDirectReaderEnabledForTesting(true);
  return reading;
}

// Checks an intact archive first, then chosen surrogate damage, then random damage. Each archive
// is read both with the Node factory and with opaque classes.
TEST(KeyedUnarchiverTest, TheDirectReaderReadsEveryArchiveAsThePropertyListLibraryDoes) {
  auto head = std::make_shared<Node>();
  head->id = -7;
  head->payload = ArchiveValue::Dictionary{
      {"name", "线路 🎮 ü"},
      {"ascii", "plain"},
      {"numbers", ArchiveValue::Array{0, 255, 65535, int64_t{1} << 40, -1, 2.5, 1e300, true}},
      {"when", ArchiveDate(std::chrono::microseconds(1'700'000'000'000'000))}};
  head->next = std::make_shared<Node>();
  head->next->id = 300;
  head->next->payload = ArchiveValue::Data{0, 0x80, 0xFF};
  const std::vector<uint8_t> valid = *KeyedArchiver::archivedData(*head);

  const auto original = readBothForms(valid);
  // Comparing with the graph in memory as well catches a mistake that both readers might share.
  EXPECT_EQ(original.first, describe(ArchiveValue(head)));
  EXPECT_EQ(original, readThroughLibrary(valid));

  // Lone surrogates in place of the first Chinese character (U+7EBF): ill-formed text that the
  // library's parser would pair up wrongly, so it refuses the archive, while the direct reader
  // repairs only that character (U+FFFD) and keeps the rest.
  const std::vector<uint8_t> character = {0x7E, 0xBF};
  // Non-ASCII strings are stored as big-endian UTF-16, so U+7EBF appears as the bytes 7E BF.
  auto found = std::search(valid.begin(), valid.end(), character.begin(), character.end());
  ASSERT_NE(found, valid.end());
  const std::pair<std::string, std::string> kNothing("nothing", "nothing");
  ArchiveValue::Dictionary withReplacement = *head->payload.dictionary();
  withReplacement.insert_or_assign("name", ArchiveValue("\xEF\xBF\xBD路 🎮 ü"));
  // Changes only the expected graph; the bytes in valid were encoded earlier.
  head->payload = withReplacement;
  const std::string repaired = describe(ArchiveValue(head));
  // Replacing the high byte gives D8BF and DBBF, both high surrogates, or DCBF and DFBF, both low
  // ones. The next unit is 路 (U+8DEF), no surrogate, so none of them finds a partner.
  for (uint8_t high : {0xD8, 0xDB, 0xDC, 0xDF}) {
    std::vector<uint8_t> bytes = valid;
    bytes[found - valid.begin()] = high;
    EXPECT_EQ(readBothForms(bytes).first, repaired) << int(high);
    EXPECT_EQ(readThroughLibrary(bytes), kNothing) << int(high);
  }

  std::mt19937 random(20261212);
  for (int round = 0; round < 10000; ++round) {
    std::vector<uint8_t> bytes = valid;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    // Where only lone surrogates part them, the library refuses what the direct reader repairs.
    if (!isSafeBinaryPropertyList(bytes, 32) && isSafeBinaryPropertyList(bytes, 32, true)) {
      // The two readers are meant to differ here, so only the library's refusal is checked and the
      // round ends.
      ASSERT_EQ(readThroughLibrary(bytes), kNothing) << "round " << round;
      continue;
    }
    // Two refusals count as agreement; a refusal on one side only, or any difference in a value,
    // stops the test at that round.
    ASSERT_EQ(readBothForms(bytes), readThroughLibrary(bytes)) << "round " << round;
  }
}

}  // namespace
}  // namespace base
