/*
 * Turns a property tree, collected as flat lists, into binary property-list bytes. The adding
 * methods append to nodes_, refs_ and text_ and hand back an index, so a container's contents are
 * added before the container itself. write() leaves those lists unchanged and works in two passes:
 * the first walks the tree with an explicit stack, numbers the objects and fills objectRefs; the
 * second emits them in that order through Output and notes their offsets. The reference width
 * depends on the final object count, so no container can be emitted until the first pass is done.
 */
#include "base/BinaryPlistWriter.h"

#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "base/Strings.h"

namespace base {
namespace {

// Object markers, high nibble (low nibble: a size or a count).
constexpr uint8_t kFalse = 0x08;
constexpr uint8_t kTrue = 0x09;
constexpr uint8_t kInteger = 0x10;
constexpr uint8_t kReal = 0x20;
constexpr uint8_t kData = 0x40;
constexpr uint8_t kAscii = 0x50;
constexpr uint8_t kUnicode = 0x60;
constexpr uint8_t kUid = 0x80;
constexpr uint8_t kArray = 0xA0;
constexpr uint8_t kDictionary = 0xD0;
constexpr uint8_t kCountInline = 0x0F;  // the count follows as an integer object

// The fewest bytes that hold `value`; references and offsets may take 3, integers may not.
int widthFor(uint64_t value) {
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFF) return 3;
  if (value <= 0xFFFFFFFF) return 4;
  return 8;
}

// An integer's marker stores the base-2 logarithm of its width, which cannot express 3: 65536
// would fit in 3 bytes but takes 4.
int integerWidthFor(uint64_t value) {
  const int width = widthFor(value);
  return width == 3 ? 4 : width;
}

class Output {
 public:
  explicit Output(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  void byte(uint8_t value) { bytes_.push_back(value); }
  void raw(const void* data, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
  }
  // Bits above `width` bytes are dropped without notice, so callers derive the width from the
  // value or from an upper bound on it.
  void bigEndian(uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }
  void integer(uint64_t value) {
    const int width = integerWidthFor(value);
    // 300 needs 2 bytes, whose logarithm is 1, and so becomes 11 01 2C. A negative value arrives
    // as a huge unsigned one and takes 8 bytes.
    byte(kInteger | static_cast<uint8_t>(std::countr_zero(static_cast<unsigned>(width))));
    bigEndian(value, width);
  }
  // A count of 14 still fits the low nibble; 15 is the nibble's escape value, so 15 items give
  // `kind | 0x0F` followed by the integer object 10 0F.
  void marker(uint8_t kind, uint64_t count) {
    if (count < kCountInline) {
      byte(kind | static_cast<uint8_t>(count));
    } else {
      byte(kind | kCountInline);
      integer(count);
    }
  }
  void real(double value) {
    const float single = static_cast<float>(value);
    // 0.5 survives the trip through float and takes 4 bytes, 0.1 does not and takes 8. NaN
    // compares unequal even to itself, so it takes 8 as well.
    if (static_cast<double>(single) == value) {
      byte(kReal | 2);
      bigEndian(std::bit_cast<uint32_t>(single), 4);
    } else {
      byte(kReal | 3);
      bigEndian(std::bit_cast<uint64_t>(value), 8);
    }
  }
  void uid(uint64_t value) {
    value &= 0xFFFFFFFF;
    const int width = integerWidthFor(value);
    // Unlike an integer's marker, this one stores the width less one: 256 becomes 81 01 00.
    byte(kUid | static_cast<uint8_t>(width - 1));
    bigEndian(value, width);
  }
  void text(std::string_view value) {
    bool ascii = true;
    for (char c : value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      marker(kAscii, value.size());
      raw(value.data(), value.size());
      return;
    }
    // The count is in UTF-16 units, not bytes or characters: one character outside the basic plane
    // is a surrogate pair and counts as 2.
    const std::u16string units = toUtf16(value);
    marker(kUnicode, units.size());
    for (char16_t unit : units) bigEndian(unit, 2);
  }

  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t>& bytes_;
};

}  // namespace

// Ids are positions in nodes_, so nodes must never be removed or reordered once an id has been
// handed out.
BinaryPlistWriter::NodeId BinaryPlistWriter::add(Kind kind, uint64_t first, uint64_t count) {
  nodes_.push_back(Node{kind, first, count});
  return static_cast<NodeId>(nodes_.size() - 1);
}

BinaryPlistWriter::NodeId BinaryPlistWriter::addText(Kind kind, std::string_view text) {
  // An offset rather than a view is kept because text_ may move when it grows.
  const uint64_t offset = text_.size();
  text_.append(text);
  return add(kind, offset, text.size());
}

BinaryPlistWriter::NodeId BinaryPlistWriter::boolean(bool value) {
  return add(Kind::Boolean, value ? 1 : 0, 0);
}

BinaryPlistWriter::NodeId BinaryPlistWriter::integer(int64_t value) {
  return add(Kind::Integer, static_cast<uint64_t>(value), 0);
}

BinaryPlistWriter::NodeId BinaryPlistWriter::real(double value) {
  // Keeping the bits, not the number, lets write() tell 0.0 from -0.0 and match a NaN with itself.
  return add(Kind::Real, std::bit_cast<uint64_t>(value), 0);
}

BinaryPlistWriter::NodeId BinaryPlistWriter::uid(uint64_t value) {
  return add(Kind::Uid, value, 0);
}

BinaryPlistWriter::NodeId BinaryPlistWriter::string(std::string_view text) {
  return addText(Kind::String, text);
}

BinaryPlistWriter::NodeId BinaryPlistWriter::data(std::span<const uint8_t> bytes) {
  return addText(Kind::Data,
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

BinaryPlistWriter::NodeId BinaryPlistWriter::array(std::span<const NodeId> items) {
  const uint64_t first = refs_.size();
  refs_.insert(refs_.end(), items.begin(), items.end());
  return add(Kind::Array, first, items.size());
}

BinaryPlistWriter::NodeId BinaryPlistWriter::dictionary(std::span<const Member> members) {
  // The keys become consecutive nodes, so the members' references need no list of their own.
  const NodeId firstKey = static_cast<NodeId>(nodes_.size());
  for (const auto& [key, value] : members) addText(Kind::Key, key);
  const uint64_t first = refs_.size();
  for (size_t i = 0; i < members.size(); ++i) {
    // With 7 nodes present, two members get key nodes 7 and 8, and refs_ gains 7, value 1, 8,
    // value 2.
    refs_.push_back(firstKey + static_cast<NodeId>(i));
    refs_.push_back(members[i].second);
  }
  return add(Kind::Dictionary, first, members.size());
}

// The amounts come on top of what is already held. Each dictionary key is a node of its own and
// its text lands in text_, so both belong in the estimate.
void BinaryPlistWriter::reserve(size_t nodes, size_t entries, size_t textBytes) {
  nodes_.reserve(nodes_.size() + nodes);
  refs_.reserve(refs_.size() + entries);
  text_.reserve(text_.size() + textBytes);
}

std::vector<uint8_t> BinaryPlistWriter::write(NodeId root) const {
  // Number the objects depth-first. Each container's place gets its own object and its own run
  // of references in `objectRefs`, filled in as its contents are numbered.
  struct Object {
    NodeId node;
    size_t refs;  // where its references start in objectRefs
  };
  std::vector<Object> objects;
  std::vector<uint64_t> objectRefs;
  // Indexed by the Kind value itself, so Boolean, Integer, Real and Uid must stay the first four
  // enumerators.
  std::array<std::unordered_map<uint64_t, uint64_t>, 4> numbers;       // Boolean .. Uid
  std::array<std::unordered_map<std::string_view, uint64_t>, 2> texts;  // String, Key
  objects.reserve(nodes_.size());
  objectRefs.reserve(refs_.size());  // enough unless containers are placed twice

  struct Pending {
    NodeId node;
    size_t slot;  // where its number goes in objectRefs; SIZE_MAX for the root
  };
  std::vector<Pending> stack{{root, SIZE_MAX}};
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    const Node& node = nodes_[pending.node];
    // The number this object gets if it turns out to be new; for a scalar seen before, the lookup
    // below replaces it with the earlier one.
    uint64_t number = objects.size();
    bool isNew = true;
    switch (node.kind) {
      case Kind::Boolean:
      case Kind::Integer:
      case Kind::Real:
      case Kind::Uid: {
        auto [it, inserted] =
            numbers[static_cast<size_t>(node.kind)].try_emplace(node.first, number);
        number = it->second;
        isNew = inserted;
        break;
      }
      case Kind::String:
      case Kind::Key: {
        const std::string_view value(text_.data() + node.first, node.count);
        auto [it, inserted] = texts[node.kind == Kind::Key].try_emplace(value, number);
        number = it->second;
        isNew = inserted;
        break;
      }
      case Kind::Data:  // the library tells data apart by address, so equal data is written again
      case Kind::Array:
      case Kind::Dictionary:
        break;
    }
    // This has to precede the skip below, since a repeated scalar still needs its number in the
    // container that refers to it.
    if (pending.slot != SIZE_MAX) objectRefs[pending.slot] = number;
    if (!isNew) continue;
    objects.push_back(Object{pending.node, objectRefs.size()});
    if (node.kind == Kind::Array || node.kind == Kind::Dictionary) {
      // A dictionary lists key, value, ... here; written out, its keys come before its values.
      const size_t count = node.kind == Kind::Array ? node.count : 2 * node.count;
      const size_t slots = objectRefs.size();
      objectRefs.resize(slots + count);
      // Pushed last to first, so the first entry is popped next and its whole subtree is numbered
      // before the second entry. For {"a": [1, 1]} the dictionary is 0, the key 1, the array 2 and
      // both integers 3, leaving objectRefs as 1, 2, 3, 3.
      for (size_t i = count; i-- > 0;) stack.push_back({refs_[node.first + i], slots + i});
    }
  }

  // Sized by the count, not by the highest number: 256 objects take 2-byte references although the
  // numbers end at 255.
  const int refWidth = widthFor(objects.size());
  std::vector<uint8_t> bytes;
  // Markers, lengths and offsets; text as UTF-8, which UTF-16 seldom outgrows by much.
  bytes.reserve(64 + text_.size() + 2 * sizeof(uint64_t) * objects.size() +
                refWidth * objectRefs.size());
  bytes.insert(bytes.end(), {'b', 'p', 'l', 'i', 's', 't', '0', '0'});
  Output out(bytes);
  std::vector<uint64_t> offsets;
  offsets.reserve(objects.size());
  for (const Object& object : objects) {
    // Offsets count from the start of the header, so the first object sits at 8.
    offsets.push_back(out.size());
    const Node& node = nodes_[object.node];
    switch (node.kind) {
      case Kind::Boolean:
        out.byte(node.first ? kTrue : kFalse);
        break;
      case Kind::Integer:
        out.integer(node.first);
        break;
      case Kind::Real:
        out.real(std::bit_cast<double>(node.first));
        break;
      case Kind::Uid:
        out.uid(node.first);
        break;
      case Kind::String:
      case Kind::Key:
        out.text(std::string_view(text_.data() + node.first, node.count));
        break;
      case Kind::Data:
        out.marker(kData, node.count);
        out.raw(text_.data() + node.first, node.count);
        break;
      case Kind::Array:
        out.marker(kArray, node.count);
        for (size_t i = 0; i < node.count; ++i) out.bigEndian(objectRefs[object.refs + i], refWidth);
        break;
      case Kind::Dictionary:
        out.marker(kDictionary, node.count);
        for (size_t i = 0; i < 2 * node.count; i += 2) {
          out.bigEndian(objectRefs[object.refs + i], refWidth);
        }
        for (size_t i = 1; i < 2 * node.count; i += 2) {
          out.bigEndian(objectRefs[object.refs + i], refWidth);
        }
        break;
    }
  }

  const uint64_t table = out.size();
  // Every object starts before the table, so a width that holds the table's position holds all the
  // offsets.
  const int offsetWidth = widthFor(table);
  for (uint64_t offset : offsets) out.bigEndian(offset, offsetWidth);
  // Trailer: six unused bytes, the two widths, object count, root object, table offset.
  bytes.insert(bytes.end(), 6, 0);
  out.byte(static_cast<uint8_t>(offsetWidth));
  out.byte(static_cast<uint8_t>(refWidth));
  out.bigEndian(objects.size(), 8);
  // The root is the first node popped and therefore object 0.
  out.bigEndian(0, 8);
  out.bigEndian(table, 8);
  return bytes;
}

}  // namespace base
