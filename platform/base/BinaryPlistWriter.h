// Binary property lists ("bplist00") written straight from a tree built node by node, without a
// heap node per value. Keyed archives of large libraries are written on every save, so this is
// on the path of each setting change.
//
// The bytes are the ones the property-list library's binary writer gives for the same tree, which
// stored files and peers already hold:
//   - objects are numbered depth-first from the root, each container before its contents, a
//     dictionary's contents being key 1, value 1, key 2, value 2, ...;
//   - a scalar equal to one already numbered (same kind and value: booleans, integers, reals by
//     their bits, UIDs, strings and keys; a key never equals a string) is not written again but
//     referenced; data and containers are never shared;
//   - integers take 1, 2, 4 or 8 bytes, reals 4 bytes when a float holds them exactly, strings
//     are ASCII or else UTF-16; references (by the object count) and offsets (by the offset
//     table's position) take the fewest bytes that hold them, 3 included.
//
// Usage:
//   BinaryPlistWriter writer;
//   auto name = writer.string("x");
//   auto root = writer.dictionary({{"name", name}, {"count", writer.integer(3)}});
//   std::vector<uint8_t> bytes = writer.write(root);
//
// Text is copied in, so views need not outlive the call. Text should be well-formed UTF-8 without
// NUL, which is all the format's strings carry; other text is written with U+FFFD in place of
// each ill-formed sequence.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

class BinaryPlistWriter {
 public:
  using NodeId = uint32_t;
  using Member = std::pair<std::string_view, NodeId>;

  NodeId boolean(bool value);
  NodeId integer(int64_t value);  // negative values as their 64-bit two's complement
  NodeId real(double value);
  NodeId uid(uint64_t value);     // the format keeps its low 32 bits
  NodeId string(std::string_view text);
  NodeId data(std::span<const uint8_t> bytes);
  NodeId array(std::span<const NodeId> items);
  NodeId array(std::initializer_list<NodeId> items) { return array(std::span(items)); }
  // Members are written in the order given.
  NodeId dictionary(std::span<const Member> members);
  NodeId dictionary(std::initializer_list<Member> members) { return dictionary(std::span(members)); }

  // Room for this many nodes, container entries (a dictionary member counts twice) and text bytes
  // before the next reallocation: a hint for large lists.
  void reserve(size_t nodes, size_t entries, size_t textBytes);

  // The property list with `root` at its top. A node may sit in several containers; a container
  // used so is written once per place, as a tree holding copies of it would be.
  std::vector<uint8_t> write(NodeId root) const;

 private:
  enum class Kind : uint8_t { Boolean, Integer, Real, Uid, String, Key, Data, Array, Dictionary };
  struct Node {
    Kind kind;
    uint64_t first;  // scalars: the value's bits; text: its offset in text_; containers: in refs_
    uint64_t count;  // text: its length in bytes; containers: items, or members
  };

  NodeId add(Kind kind, uint64_t first, uint64_t count);
  NodeId addText(Kind kind, std::string_view text);

  std::vector<Node> nodes_;
  std::vector<NodeId> refs_;  // containers' contents; a dictionary's as key, value, key, value
  std::string text_;
};

}  // namespace base
