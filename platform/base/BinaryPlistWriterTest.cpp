/*
 * Checks the writer byte for byte against the property-list library. TwinTree builds each tree in
 * both at once, its write() returns the library's bytes and ours, and difference() turns a
 * mismatch into a short message that names the first differing byte. Fixed cases cover each kind
 * of value and the points where widths change, and random trees mix the kinds. The last test
 * places one node twice, which the twin tree cannot express because a library node has a single
 * parent.
 */
#include "base/BinaryPlistWriter.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace base {
namespace {

// Builds one tree twice: in the writer and as the property-list library's nodes, whose binary
// writer gives the bytes ours must match.
class TwinTree {
 public:
  // The two halves of one value. The library node passes to the container it is added to, so an
  // Item goes into one container only; using a value again means building it again.
  struct Item {
    BinaryPlistWriter::NodeId id;
    plist_t node;
  };

  Item boolean(bool value) { return {writer_.boolean(value), plist_new_bool(value)}; }
  Item integer(int64_t value) {
    // The cast hands the library the same 64-bit pattern that the writer stores for a negative
    // value.
    return {writer_.integer(value), plist_new_uint(static_cast<uint64_t>(value))};
  }
  Item real(double value) { return {writer_.real(value), plist_new_real(value)}; }
  Item uid(uint64_t value) { return {writer_.uid(value), plist_new_uid(value)}; }
  Item string(const std::string& value) {
    // The library reads up to the first NUL while the writer takes the full length, so test
    // strings must not contain one.
    return {writer_.string(value), plist_new_string(value.c_str())};
  }
  Item data(const std::vector<uint8_t>& value) {
    return {writer_.data(value),
            plist_new_data(reinterpret_cast<const char*>(value.data()), value.size())};
  }
  Item array(const std::vector<Item>& items) {
    std::vector<BinaryPlistWriter::NodeId> ids;
    plist_t node = plist_new_array();
    for (const Item& item : items) {
      ids.push_back(item.id);
      plist_array_append_item(node, item.node);
    }
    return {writer_.array(ids), node};
  }
  // Keys must differ (the library would replace a repeated one).
  Item dictionary(const std::vector<std::pair<std::string, Item>>& members) {
    std::vector<BinaryPlistWriter::Member> ours;
    plist_t node = plist_new_dict();
    for (const auto& [key, item] : members) {
      // Only a view of the key is kept here; it stays valid because `members` outlives the call to
      // the writer below.
      ours.emplace_back(key, item.id);
      plist_dict_set_item(node, key.c_str(), item.node);
    }
    return {writer_.dictionary(ours), node};
  }

  // The library's bytes for the tree under `root` (which it then frees), and ours.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> write(Item root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.node, &bytes, &length);
    // Copied out first, because the buffer belongs to the library and is released on the next
    // line.
    std::vector<uint8_t> library(bytes, bytes + length);
    plist_to_bin_free(bytes);
    plist_free(root.node);
    // The library's bytes come first here, whereas difference() takes ours first; callers have to
    // bind the pair in this order.
    return {library, writer_.write(root.id)};
  }

 private:
  BinaryPlistWriter writer_;
};

using Item = TwinTree::Item;

// Empty when equal, else where the bytes part and a few bytes of each from there (gtest would
// print only the start of long byte vectors).
std::string difference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& library) {
  if (ours == library) return "";
  // If one vector is a prefix of the other, this stops at the shorter length and the shorter side
  // shows no bytes.
  size_t at = 0;
  while (at < ours.size() && at < library.size() && ours[at] == library[at]) ++at;
  auto show = [at](const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two hex digits, a space and the terminating NUL fill this exactly.
    char hex[4];
    for (size_t i = at; i < bytes.size() && i < at + 12; ++i) {
      std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
      text += hex;
    }
    return text;
  };
  return "sizes " + std::to_string(ours.size()) + "/" + std::to_string(library.size()) +
         ", from byte " + std::to_string(at) + ": ours " + show(ours) + "| library " +
         show(library);
}

std::vector<Item> integers(TwinTree& tree, const std::vector<int64_t>& values) {
  std::vector<Item> items;
  for (int64_t value : values) items.push_back(tree.integer(value));
  return items;
}

TEST(BinaryPlistWriterTest, WritesWhatThePropertyListLibraryWrites) {
  const int64_t int64Min = std::numeric_limits<int64_t>::min();
  const int64_t int64Max = std::numeric_limits<int64_t>::max();
  const double infinity = std::numeric_limits<double>::infinity();
  // Each case is a function rather than a finished tree, so that it can build into a fresh
  // TwinTree and share no nodes with the cases before it.
  const std::vector<std::pair<std::string, std::function<Item(TwinTree&)>>> cases = {
      {"integer root", [](TwinTree& t) { return t.integer(5); }},
      {"booleans", [](TwinTree& t) { return t.array({t.boolean(true), t.boolean(false)}); }},
      {"integer widths",
       [&](TwinTree& t) {
         // Pairs such as 255 and 256 or 0xFFFFFFFF and 2^32 lie on either side of a width step.
         // The pair around 2^24 takes 4 bytes on both sides, as integers skip the 3-byte width.
         // The negative values take 8.
         return t.array(integers(t, {0, 1, -1, 254, 255, 256, 65534, 65535, 65536, (1 << 24) - 1,
                                     1 << 24, 0xFFFFFFFE, 0xFFFFFFFF, int64_t{1} << 32, int64Min,
                                     int64Max}));
       }},
      {"reals",
       [&](TwinTree& t) {
         std::vector<Item> items;
         // 0.5, both zeros, the infinities and the values derived from floats take 4 bytes. 0.1,
         // NaN and 1e300 take 8, and so does the last value, which lies just above the largest
         // float.
         for (double value : {0.5, 0.1, 0.0, -0.0, std::nan(""), infinity, -infinity, 1e300,
                              double(0.3f), double(std::numeric_limits<float>::denorm_min()),
                              double(std::numeric_limits<float>::max()), 3.4028235677973366e38}) {
           items.push_back(t.real(value));
         }
         return t.array(items);
       }},
      {"uids",
       [](TwinTree& t) {
         std::vector<Item> items;
         // The last value exceeds 32 bits and is written as 5, in a single byte.
         for (uint64_t value : {0ull, 1ull, 254ull, 255ull, 256ull, 65534ull, 65535ull, 65536ull,
                                (1ull << 24) - 1, 1ull << 24, 0xFFFFFFFFull, (1ull << 32) + 5}) {
           items.push_back(t.uid(value));
         }
         return t.array(items);
       }},
      {"ascii strings",
       [](TwinTree& t) {
         std::vector<Item> items;
         // 14 is the last length held in the marker and 15 the first that follows it; 255 and 256
         // step that count from 1 to 2 bytes, and 70000 needs 4.
         for (size_t length : {0, 1, 14, 15, 16, 255, 256, 70000}) {
           items.push_back(t.string(std::string(length, 'x')));
         }
         return t.array(items);
       }},
      {"unicode strings",
       [](TwinTree& t) {
         std::vector<Item> items;
         for (std::string text : {"ü", "连接中", "🎮", "a🎮b\x7f", "\u00ff\u0100",
                                  "线路线路线路线路线路线路线路线", "线路线路线路线路线路线路线路线路"}) {
           items.push_back(t.string(text));
         }
         std::string longText;
         // Each round adds 3 UTF-16 units but 6 UTF-8 bytes, so the count written must be 600 and
         // not 1200.
         for (int i = 0; i < 200; ++i) longText += "🎮é";
         items.push_back(t.string(longText));
         return t.array(items);
       }},
      {"data",
       [](TwinTree& t) {
         std::vector<Item> items;
         for (size_t length : {0, 1, 14, 15, 255, 256, 70000}) {
           items.push_back(t.data(std::vector<uint8_t>(length, 0xA5)));
         }
         return t.array(items);
       }},
      {"equal values once, kinds apart",
       [](TwinTree& t) {
         // Data stays out: the library shares equal data only when their addresses collide in
         // its table, so its bytes for that vary from run to run (ours keep every copy).
         auto one = [&t] {
           // The number 1 in several kinds, and "1" as both string and key: none of these may be
           // merged with another. Calling this twice then makes the second array refer to the
           // scalars of the first, while the containers are written anew.
           return t.array({t.integer(1), t.real(1.0), t.boolean(true), t.uid(1), t.string("1"),
                           t.dictionary({{"1", t.string("1")}})});
         };
         // In "zeros" the third entry refers to the first and -0.0 stays apart. The value "first"
         // at the end equals a key but still becomes an object of its own.
         return t.dictionary({{"first", one()},
                              {"second", one()},
                              {"zeros", t.array({t.real(0.0), t.real(-0.0), t.real(0.0)})},
                              {"nans", t.array({t.real(std::nan("")), t.real(std::nan(""))})},
                              {"1", t.integer(1)},
                              {"first again", t.string("first")}});
       }},
      {"nested and empty containers",
       [](TwinTree& t) {
         auto members = [&t](int count) {
           std::vector<std::pair<std::string, Item>> out;
           for (int i = 0; i < count; ++i) out.emplace_back("k" + std::to_string(i), t.integer(i));
           return t.dictionary(out);
         };
         auto items = [&t](int count) {
           std::vector<Item> out;
           // Only four distinct strings occur, so 16 entries refer to 4 objects: the array's count
           // follows its entries, not the objects behind them.
           for (int i = 0; i < count; ++i) out.push_back(t.string("v" + std::to_string(i % 4)));
           return t.array(out);
         };
         // The final dictionary lists "z" before "a" to show that members keep the order given and
         // are not sorted.
         return t.array({t.array({}), t.dictionary({}),
                         t.array({t.array({t.dictionary({{"x", t.array({t.dictionary({})})}})})}),
                         members(14), members(15), members(16), items(14), items(15), items(16),
                         t.dictionary({{"z", t.integer(1)}, {"a", t.integer(2)}})});
       }},
  };
  for (const auto& [name, build] : cases) {
    TwinTree tree;
    auto [library, ours] = tree.write(build(tree));
    EXPECT_EQ(difference(ours, library), "") << name;
  }
}

// Reference widths follow the object count, offset widths the offset table's position (3 bytes
// included); both sides of each step.
TEST(BinaryPlistWriterTest, WidthsChangeWhereTheLibrarysDo) {
  for (int64_t objects : {254, 255, 256, 257, 65534, 65535, 65536, 65537}) {
    TwinTree tree;
    std::vector<Item> items;
    // The array is itself an object, hence one item fewer than `objects`. Multiples of 7 are all
    // distinct, so none is shared and the count comes out exact.
    for (int64_t i = 1; i < objects; ++i) items.push_back(tree.integer(i * 7));
    auto [library, ours] = tree.write(tree.array(items));
    EXPECT_EQ(difference(ours, library), "") << objects << " objects";
  }
  // Header, marker and count precede the data. They take 11 bytes in the first range, so length
  // 244 puts the table at 255 and 245 at 256. They take 12 at the start of the second, so 65523
  // gives 65535 and 65524 gives 65536, the first to need 3 bytes.
  for (size_t base : {240, 65520}) {
    for (size_t length = base; length < base + 24; ++length) {
      TwinTree tree;
      auto [library, ours] = tree.write(tree.data(std::vector<uint8_t>(length, 1)));
      EXPECT_EQ(difference(ours, library), "") << length << " bytes of data";
    }
  }
}

TEST(BinaryPlistWriterTest, RandomTreesMatchTheLibrary) {
  // A fixed seed yields the same trees on each run, so a failing round can be repeated.
  std::mt19937 random(20261213);
  uint32_t serial = 0;
  const std::vector<std::string> texts = {"", "a", "key", "连接", "🎮", "$class", "NS.objects"};
  std::function<Item(TwinTree&, int)> build = [&](TwinTree& tree, int depth) -> Item {
    // Kinds 7 and 8 are the containers. From depth 4 on only scalars are drawn, which ends the
    // recursion.
    const int kind = static_cast<int>(random() % (depth < 4 ? 9 : 7));
    // One of six values from -1 to 4, few enough that equal scalars turn up often and sharing gets
    // exercised.
    const auto pick = [&] { return static_cast<int64_t>(random() % 6) - 1; };
    switch (kind) {
      case 0: return tree.boolean(random() % 2);
      case 1: return tree.integer(pick() * 255);
      case 2: return tree.real(static_cast<double>(pick()) / 2);
      case 3: return tree.uid(static_cast<uint64_t>(pick() + 1) * 128);
      case 4: return tree.string(texts[random() % texts.size()]);
      case 5: {  // never equal: the library shares equal data only by chance
        const uint32_t n = ++serial;
        return tree.data({uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
      }
      case 6: return tree.string(std::string(random() % 20, 'q'));
      case 7: {
        std::vector<Item> items;
        // Up to 17 entries, so counts fall on both sides of the 15 at which they leave the marker.
        for (int i = static_cast<int>(random() % 18); i > 0; --i) {
          items.push_back(build(tree, depth + 1));
        }
        return tree.array(items);
      }
      default: {
        std::vector<std::pair<std::string, Item>> members;
        for (int i = static_cast<int>(random() % 18); i > 0; --i) {
          // No text ends in a digit, so the number appended keeps the keys of one dictionary
          // distinct, as the library needs.
          members.emplace_back(texts[i % texts.size()] + std::to_string(i), build(tree, depth + 1));
        }
        return tree.dictionary(members);
      }
    }
  };
  for (int round = 0; round < 300; ++round) {
    TwinTree tree;
    auto [library, ours] = tree.write(build(tree, 0));
    ASSERT_EQ(difference(ours, library), "") << "round " << round;
  }
}

// A node placed in two containers is written as two copies would be.
TEST(BinaryPlistWriterTest, ANodeInTwoPlacesIsWrittenAsTwoCopies) {
  BinaryPlistWriter writer;
  // Placed twice, this array becomes objects 1 and 4 below the root, and both refer to the same
  // "x" (2) and 300 (3).
  const auto inner = writer.array({writer.string("x"), writer.integer(300)});
  const auto shared = writer.write(writer.array({inner, inner}));

  TwinTree tree;
  auto copy = [&tree] { return tree.array({tree.string("x"), tree.integer(300)}); };
  auto [library, ours] = tree.write(tree.array({copy(), copy()}));
  EXPECT_EQ(difference(ours, library), "");
  // Compares with the library's bytes for two real copies, so it also shows that sharing a node
  // leaves no trace in the output.
  EXPECT_EQ(difference(shared, library), "");
}

}  // namespace
}  // namespace base
