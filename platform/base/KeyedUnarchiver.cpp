/*
 * Reads keyed archives: a property list with a flat object table whose entries refer to each other
 * by index. create() has load() check the bytes, build a PlistTree directly or through the
 * library, verify the header and make the top dictionary the first frame. A decode call looks up
 * its key in the innermost frame and follows references through value() and objectValue(). For a
 * registered class these push the object's fields as a new frame and run its factory, which calls
 * back into the same unarchiver. The first error sticks, after which decodes give defaults, so
 * callers check failed() at the end.
 */
#include "base/KeyedUnarchiver.h"

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>

#include "base/BinaryPlistCheck.h"
#include "base/KeyedArchiveFormat.h"
#include "base/KeyedArchiver.h"

namespace base {

namespace {

// Process-wide switch, read once per load(). It guards no other data, so a relaxed read is enough.
std::atomic<bool> directReaderEnabled{true};

// ---------------------------------------------------------------------------------------------

struct PlistDeleter {
  // plist_t is a plain void pointer, hence the unique_ptr to void with this deleter. Freeing the
  // root frees its whole tree, so only roots may be held this way.
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// A property list as the unarchiver reads it: a flat table of nodes that refer to each other by
// index, with strings and data viewed in place. Built straight from the binary bytes when they
// hold only what our archiver writes (no allocation per node, shared objects stored once), and
// from the property-list library's tree for anything else, so that unusual input reads exactly
// as the library reads it.
class PlistTree {
 public:
  using NodeId = uint32_t;
  // Other marks a node no decode accepts. It does not stop the archive from loading; decoding
  // fails only when such a node is actually needed.
  enum class Type : uint8_t { Bool, Integer, Real, String, Data, Uid, Array, Dict, Other };

  // Reads bytes that isSafeBinaryPropertyList accepted (lone surrogates allowed: they become
  // U+FFFD); nullopt when they hold anything the direct reader leaves to the library (an empty
  // UTF-16 string, a non-ASCII byte
  // in an ASCII string, a date, a 16-byte integer, a UID of an unusual width or beyond 32 bits).
  static std::optional<PlistTree> fromBinary(std::span<const uint8_t> data);
  // Converts the library's tree (which nests at most as deep as the checked bytes allow).
  static std::optional<PlistTree> fromLibrary(PlistPtr root);

  // The accessors do not check the id: it must come from this tree's root() or children().
  NodeId root() const { return root_; }
  Type type(NodeId node) const { return nodes_[node].type; }
  // 0 or 1 for Bool, the table index for Uid, and the raw 64 bits for Integer, so a negative
  // number appears here as its two's complement.
  uint64_t integer(NodeId node) const { return nodes_[node].integer; }
  double real(NodeId node) const { return nodes_[node].real; }
  // Filled for String and Data, empty for other kinds. The view lasts only as long as the archive
  // bytes and this tree.
  std::string_view bytes(NodeId node) const { return nodes_[node].bytes; }
  // Array items, or a dictionary's keys and values interleaved (key, value, key, value...).
  std::span<const NodeId> children(NodeId node) const {
    // Scalars keep begin and count at 0 and so yield an empty span. For a dictionary the count
    // covers keys and values: three entries make six children.
    const Node& n = nodes_[node];
    return std::span<const NodeId>(children_).subspan(n.begin, n.count);
  }

 private:
  struct Node {
    Type type = Type::Other;
    // A run of children_ rather than a vector per node, which is what spares an allocation for
    // each container.
    uint32_t begin = 0;
    uint32_t count = 0;
    uint64_t integer = 0;
    double real = 0;
    std::string_view bytes;
  };

  // Adds the node and, by recursion, everything below it, and returns the new node's id.
  NodeId addLibraryNode(plist_t node);
  // A deque never moves its elements when it grows at the end, so views handed out earlier stay
  // valid. In a vector, short strings stored inside the string object would move with it.
  std::string_view keep(std::string text) { return strings_.emplace_back(std::move(text)); }

  std::vector<Node> nodes_;
  std::vector<NodeId> children_;
  std::deque<std::string> strings_;  // converted text the views point into
  // Must live as long as the nodes, since their string and data views point into it. Null after a
  // direct read.
  PlistPtr library_;                 // the library's tree, when built from it
  NodeId root_ = 0;
};

// UTF-16 (big-endian) as UTF-8, a lone surrogate as U+FFFD: one damaged or foreign string costs
// its own character, never the whole archive (a plan's name would otherwise hide every plan
// stored beside it). nullopt for an empty string, which the library refuses.
std::optional<std::string> utf8FromUtf16(const uint8_t* units, size_t count) {
  if (count == 0) return std::nullopt;
  std::string text;
  // An upper bound: a single unit becomes at most three UTF-8 bytes, and a surrogate pair becomes
  // four for two units.
  text.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    // Put together byte by byte, so neither alignment nor the host's byte order matters.
    uint32_t c = (uint32_t{units[2 * i]} << 8) | units[2 * i + 1];
    // A low surrogate seen here has no partner, because a proper pair is consumed as a whole by
    // the branch below.
    if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      // At the end of the text 0 stands in for the missing unit; it is not a low surrogate, so the
      // high one is replaced.
      const uint32_t low =
          i + 1 < count ? (uint32_t{units[2 * i + 2]} << 8) | units[2 * i + 3] : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For D83C DFAE: 0x3C << 10 is 0xF000, the low part is 0x3AE, and with 0x10000 the sum is
        // U+1F3AE. The extra step of i skips the low unit just used.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        // Here i stays put, so the next unit is decoded on its own: D83C 0041 gives U+FFFD
        // followed by "A".
        c = 0xFFFD;
      }
    }
    // From here the code point is spread over one to four bytes, six bits in each trailing byte.
    // U+00FC, for example, becomes C3 BC.
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // U+1F3AE becomes F0 9F 8E AE.
      text.push_back(static_cast<char>(0xF0 | (c >> 18)));
      text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

// Node ids equal the objects' positions in the offset table, so references can be stored as they
// are and a shared object stays one node. nullopt does not mean the bytes are bad, only that the
// library should read them.
std::optional<PlistTree> PlistTree::fromBinary(std::span<const uint8_t> data) {
  constexpr size_t kHeaderSize = 8;
  constexpr size_t kTrailerSize = 32;
  // The checker has vouched for the layout; the bounds are checked again, cheaply, all the same.
  if (data.size() < kHeaderSize + 1 + kTrailerSize) return std::nullopt;
  // The last 32 bytes describe the file: the two widths at bytes 6 and 7, then object count, root
  // index and table start as eight-byte big-endian numbers.
  const uint8_t* trailer = data.data() + data.size() - kTrailerSize;
  const size_t offsetSize = trailer[6];
  const size_t refSize = trailer[7];
  const uint64_t count = readBigEndian(trailer + 8, 8);
  const uint64_t root = readBigEndian(trailer + 16, 8);
  const uint64_t tableStart = readBigEndian(trailer + 24, 8);
  // A width of zero must be ruled out before it divides below, and more than eight bytes would not
  // fit the 64-bit result.
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return std::nullopt;
  const size_t tableLimit = data.size() - kTrailerSize;
  // Dividing the room by the width, instead of multiplying the count, cannot overflow: 10 bytes of
  // table with two-byte offsets hold at most 5 objects.
  if (count == 0 || root >= count || tableStart <= kHeaderSize || tableStart > tableLimit ||
      count > (tableLimit - tableStart) / offsetSize ||
      count > std::numeric_limits<NodeId>::max()) {
    return std::nullopt;
  }
  const size_t end = tableStart;  // objects lie before the offset table

  PlistTree tree;
  tree.root_ = static_cast<NodeId>(root);
  // Sized once up front, so the reference to the current node in the loop stays valid while
  // strings and children are added.
  tree.nodes_.resize(count);
  // Reads the length of a string, data or container. A nibble up to 14 is the length itself; 15
  // says an integer object follows. The bytes 5F 10 0F thus give length 15 and a header of 3 bytes
  // before the payload.
  auto length = [&](size_t at, uint8_t nibble, uint64_t& value, size_t& header) {
    if (nibble != 0x0F) {
      value = nibble;
      header = 1;
      return true;
    }
    if (at + 1 >= end) return false;
    const uint8_t marker = data[at + 1];
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
    const size_t size = size_t{1} << (marker & 0x0F);
    if (at + 2 + size > end) return false;
    value = readBigEndian(data.data() + at + 2, size);
    header = 2 + size;
    // Besides being implausible, a larger value could overflow the products formed by the callers.
    // Since load() limits the input to 32 bits, doubling and multiplying by the reference width
    // stays well within 64.
    return value <= end;
  };

  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = readBigEndian(data.data() + tableStart + i * offsetSize, offsetSize);
    // Offsets count from the start of the data and must land on an object, past the header and
    // ahead of the table.
    if (at < kHeaderSize || at >= end) return std::nullopt;
    Node& node = tree.nodes_[i];
    const uint8_t marker = data[at];
    const uint8_t nibble = marker & 0x0F;
    const uint8_t* payload = data.data() + at + 1;
    switch (marker >> 4) {
      case 0x0:
        if (nibble != 0x8 && nibble != 0x9) return std::nullopt;
        node.type = Type::Bool;
        node.integer = nibble == 0x9;
        break;
      case 0x1: {
        // The nibble is the power of two of the width, so 3 means eight bytes, the widest taken
        // here.
        if (nibble > 3) return std::nullopt;
        const size_t size = size_t{1} << nibble;
        if (at + 1 + size > end) return std::nullopt;
        node.type = Type::Integer;
        // Integers shorter than eight bytes are unsigned in this format: a single FF is 255, while
        // -1 takes all eight bytes.
        node.integer = readBigEndian(payload, size);
        break;
      }
      case 0x2: {
        if (nibble != 2 && nibble != 3) return std::nullopt;
        const size_t size = size_t{1} << nibble;
        if (at + 1 + size > end) return std::nullopt;
        const uint64_t bits = readBigEndian(payload, size);
        node.type = Type::Real;
        if (size == 4) {
          float single = 0;
          const auto narrow = static_cast<uint32_t>(bits);
          // Copying the bits reinterprets them as a float without breaking aliasing rules;
          // widening to double afterwards is exact.
          std::memcpy(&single, &narrow, sizeof single);
          node.real = single;
        } else {
          std::memcpy(&node.real, &bits, sizeof node.real);
        }
        break;
      }
      case 0x4:
      case 0x5:
      case 0x6: {
        uint64_t size = 0;
        size_t header = 0;
        if (!length(at, nibble, size, header)) return std::nullopt;
        // The length of a UTF-16 string counts two-byte units, so marker 63 stands for three units
        // and six bytes.
        const uint64_t byteCount = (marker >> 4) == 0x6 ? size * 2 : size;
        if (at + header + byteCount > end) return std::nullopt;
        const auto* begin = reinterpret_cast<const char*>(data.data() + at + header);
        if ((marker >> 4) == 0x4) {
          node.type = Type::Data;
          // Points into the input, which therefore has to outlive the tree; load() passes its own
          // copy for this reason.
          node.bytes = std::string_view(begin, byteCount);
        } else if ((marker >> 4) == 0x5) {
          node.type = Type::String;
          node.bytes = std::string_view(begin, byteCount);
          for (char c : node.bytes) {
            // A nul inside counts as unusual as well and sends the whole archive to the library,
            // as the UTF-16 branch also does.
            if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
          }
        } else {
          std::optional<std::string> text =
              utf8FromUtf16(data.data() + at + header, static_cast<size_t>(size));
          if (!text || text->find('\0') != std::string::npos) return std::nullopt;
          node.type = Type::String;
          node.bytes = tree.keep(std::move(*text));
        }
        break;
      }
      case 0x8: {
        // The nibble holds the width minus one: 80 is followed by one byte, 83 by four.
        const size_t size = size_t{nibble} + 1;
        if (size != 1 && size != 2 && size != 4 && size != 8) return std::nullopt;
        if (at + 1 + size > end) return std::nullopt;
        node.type = Type::Uid;
        node.integer = readBigEndian(payload, size);
        if (node.integer > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        break;
      }
      case 0xA:
      case 0xD: {
        const bool dict = (marker >> 4) == 0xD;
        uint64_t entries = 0;
        size_t header = 0;
        if (!length(at, nibble, entries, header)) return std::nullopt;
        // A dictionary stores two references per entry, a list of keys and then a list of values.
        const uint64_t refCount = dict ? entries * 2 : entries;
        if (at + header + refCount * refSize > end) return std::nullopt;
        const uint8_t* refs = data.data() + at + header;
        node.type = dict ? Type::Dict : Type::Array;
        // Taken before this container's children are appended. Nothing else adds to the list
        // meanwhile, so they form one unbroken run.
        node.begin = static_cast<uint32_t>(tree.children_.size());
        node.count = static_cast<uint32_t>(refCount);
        // With two entries and one-byte references, 5 6 7 8 in the file is stored as 5 7 6 8.
        for (uint64_t r = 0; r < entries; ++r) {
          const uint64_t item = readBigEndian(refs + r * refSize, refSize);
          // The target may come later in the table and not be filled yet, so only its index is
          // checked here. That is also why the key types wait for a second pass.
          if (item >= count) return std::nullopt;
          if (dict) {
            // Keys first in the file; stored interleaved with their values.
            const uint64_t value = readBigEndian(refs + (entries + r) * refSize, refSize);
            if (value >= count) return std::nullopt;
            tree.children_.push_back(static_cast<NodeId>(item));
            tree.children_.push_back(static_cast<NodeId>(value));
          } else {
            tree.children_.push_back(static_cast<NodeId>(item));
          }
        }
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // Dictionary keys are strings, as the library insists.
  for (const Node& node : tree.nodes_) {
    if (node.type != Type::Dict) continue;
    for (uint32_t k = 0; k < node.count; k += 2) {
      if (tree.nodes_[tree.children_[node.begin + k]].type != Type::String) return std::nullopt;
    }
  }
  return tree;
}

std::optional<PlistTree> PlistTree::fromLibrary(PlistPtr root) {
  if (!root) return std::nullopt;
  PlistTree tree;
  tree.root_ = tree.addLibraryNode(root.get());
  // Moved only after the walk. The library's nodes stay where they are, so the views taken from
  // them remain valid.
  tree.library_ = std::move(root);
  return tree;
}

PlistTree::NodeId PlistTree::addLibraryNode(plist_t source) {
  // The slot is claimed before the children get theirs, which gives the root id 0.
  const auto id = static_cast<NodeId>(nodes_.size());
  nodes_.emplace_back();
  // Filled as a local and stored by index at the end, because the recursion grows nodes_ and would
  // leave a reference into it dangling.
  Node node;
  switch (plist_get_node_type(source)) {
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(source, &flag);
      node.type = Type::Bool;
      node.integer = flag != 0;
      break;
    }
    case PLIST_UINT:
      node.type = Type::Integer;
      plist_get_uint_val(source, &node.integer);
      break;
    case PLIST_REAL:
      node.type = Type::Real;
      plist_get_real_val(source, &node.real);
      break;
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(source, &length);
      if (!text) break;  // stays Other, as a string without text never read as one
      node.type = Type::String;
      node.bytes = std::string_view(text, length);
      break;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(source, &length);
      node.type = Type::Data;
      node.bytes = bytes ? std::string_view(bytes, length) : std::string_view();
      break;
    }
    case PLIST_UID:
      node.type = Type::Uid;
      plist_get_uid_val(source, &node.integer);
      break;
    case PLIST_ARRAY: {
      node.type = Type::Array;
      // The ids are collected aside first, since each nested container appends its own run to
      // children_ during the recursion. For [a, [b]] the run of the inner array goes in first,
      // then the outer one in one piece.
      std::vector<NodeId> items;
      const uint32_t size = plist_array_get_size(source);
      for (uint32_t i = 0; i < size; ++i) {
        items.push_back(addLibraryNode(plist_array_get_item(source, i)));
      }
      node.begin = static_cast<uint32_t>(children_.size());
      node.count = static_cast<uint32_t>(items.size());
      children_.insert(children_.end(), items.begin(), items.end());
      break;
    }
    case PLIST_DICT: {
      node.type = Type::Dict;
      std::vector<NodeId> items;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(source, &iter);
      while (iter) {
        // The library allocates the key text for the caller, so it is copied and freed on each
        // round; the value still belongs to the tree and must not be freed.
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(source, iter, &key, &value);
        // A null value marks the end of the dictionary.
        if (!value) {
          std::free(key);
          break;
        }
        // The library has no separate node for a key, so one is made to give the same interleaved
        // layout as a direct read. It has to be added before the value, or the id noted here would
        // be wrong.
        const auto keyId = static_cast<NodeId>(nodes_.size());
        Node keyNode;
        keyNode.type = Type::String;
        keyNode.bytes = keep(key ? std::string(key) : std::string());
        std::free(key);
        nodes_.push_back(keyNode);
        items.push_back(keyId);
        items.push_back(addLibraryNode(value));
      }
      // The iterator itself was allocated for the caller too.
      std::free(iter);
      node.begin = static_cast<uint32_t>(children_.size());
      node.count = static_cast<uint32_t>(items.size());
      children_.insert(children_.end(), items.begin(), items.end());
      break;
    }
    default:
      break;
  }
  nodes_[id] = node;
  return id;
}

using NodeId = PlistTree::NodeId;
using Type = PlistTree::Type;

// The entries of one archived dictionary, sorted by key for lookup.
class Fields {
 public:
  // nullopt when the node is not a dictionary or repeats a key.
  static std::optional<Fields> of(const PlistTree& tree, NodeId node) {
    if (tree.type(node) != Type::Dict) return std::nullopt;
    std::span<const NodeId> children = tree.children(node);
    Fields fields;
    fields.items_.reserve(children.size() / 2);
    for (size_t i = 0; i + 1 < children.size(); i += 2) {
      // The keys are views into the tree, so a Fields object must not outlive it.
      fields.items_.emplace_back(tree.bytes(children[i]), children[i + 1]);
    }
    // The order must be the one find() searches by. It also makes equal keys neighbours, so the
    // single pass below finds a repeat.
    std::sort(fields.items_.begin(), fields.items_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < fields.items_.size(); ++i) {
      if (fields.items_[i - 1].first == fields.items_[i].first) return std::nullopt;
    }
    return fields;
  }

  std::optional<NodeId> find(std::string_view key) const {
    // The search yields the first key not less than the wanted one, which may be a different key
    // or the end, hence the comparison after it.
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const auto& item, std::string_view k) { return item.first < k; });
    if (it != items_.end() && it->first == key) return it->second;
    return std::nullopt;
  }

  // The object's own keys ("$$x" stored for "$x"), without the archive's "$class".
  std::vector<std::string> objectKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, node] : items_) {
      // Tested first, because a key with two dollar signs also starts with one and would otherwise
      // be dropped. "$$class" comes out as "$class", and "$class" is left out.
      if (key.starts_with("$$")) {
        keys.emplace_back(key.substr(1));
      } else if (!key.starts_with("$")) {
        keys.emplace_back(key);
      }
    }
    return keys;
  }

 private:
  std::vector<std::pair<std::string_view, NodeId>> items_;
};

// A class entry as read: the name picks how the object is decoded, the list is passed on only for
// classes without a factory. The list may be empty.
struct ClassInfo {
  std::string name;
  std::vector<std::string> classes;
};

}  // namespace

struct KeyedUnarchiver::Impl {
  KeyedUnarchiver* owner = nullptr;  // what factories are handed
  // Borrowed from the caller of create(), who must keep it alive as long as the unarchiver.
  const ArchiveClassRegistry* registry = nullptr;
  ClassAllowList allowed;
  std::vector<uint8_t> bytes;  // the archive, which the tree views
  std::optional<PlistTree> tree;
  // Indexed by the reference number, giving the node of that entry. Entry 0 is the nil marker.
  std::vector<NodeId> objects;
  // Indexed like objects and filled when a class is first needed. It is sized once in load() and
  // never resized, so pointers to its entries survive nested decoding.
  std::vector<std::optional<ClassInfo>> classCache;
  // Marks the entries on the current decode path; meeting one again means a cycle. Marks are
  // cleared on the way out, so an object shared by two siblings is fine.
  std::vector<bool> inProgress;
  std::vector<Fields> frames;  // the top and every object being decoded
  uint64_t budget = 0;         // values still allowed to be decoded
  // Containers and objects currently open, which is also how deep the native recursion has gone.
  int depth = 0;
  std::string error;

  bool failed() const { return !error.empty(); }

  void fail(std::string message) {
    // The first message wins, as later failures mostly follow from it. An empty message is
    // replaced because an empty error string means "not failed".
    if (error.empty()) error = message.empty() ? "unreadable archive" : std::move(message);
  }

  std::optional<NodeId> field(std::string_view key) const {
    // After a failure each key looks absent, so a factory that goes on reading gets defaults and
    // finishes quickly.
    if (failed() || frames.empty()) return std::nullopt;
    // Keys of the archive's own ("$class") are kept apart from the object's by one more '$'.
    if (!key.empty() && key.front() == '$') return frames.back().find("$" + std::string(key));
    return frames.back().find(key);
  }

  std::optional<std::string_view> stringOf(NodeId node) const {
    if (tree->type(node) != Type::String) return std::nullopt;
    return tree->bytes(node);
  }

  std::optional<uint64_t> uidOf(std::optional<NodeId> node) const {
    // Takes an optional so that the result of a lookup can be passed straight in; an absent field
    // and one of another kind give the same nullopt.
    if (!node || tree->type(*node) != Type::Uid) return std::nullopt;
    return tree->integer(*node);
  }

  // A scalar node as a number, or nullopt.
  std::optional<ArchiveValue> numberOf(NodeId node) const {
    switch (tree->type(node)) {
      case Type::Bool:
        return ArchiveValue(tree->integer(node) != 0);
      case Type::Integer:
        // The cast restores the sign, so sixty-four set bits become -1.
        return ArchiveValue(static_cast<int64_t>(tree->integer(node)));
      case Type::Real:
        return ArchiveValue(tree->real(node));
      default:
        return std::nullopt;
    }
  }

  ArchiveValue::Data dataOf(NodeId node) const {
    std::string_view raw = tree->bytes(node);
    const auto* begin = reinterpret_cast<const uint8_t*>(raw.data());
    return ArchiveValue::Data(begin, begin + raw.size());
  }

  const ClassInfo* classInfo(uint64_t uid) {
    // Reference 0 is nil and can never name a class.
    if (uid == 0 || uid >= objects.size()) return nullptr;
    if (!classCache[uid]) {
      std::optional<Fields> fields = Fields::of(*tree, objects[uid]);
      if (!fields) return nullptr;
      std::optional<NodeId> nameNode = fields->find(keyed_archive::kClassNameKey);
      std::optional<std::string_view> name = nameNode ? stringOf(*nameNode) : std::nullopt;
      if (!name || name->empty()) return nullptr;
      ClassInfo info{std::string(*name), {}};
      // The list of classes may be missing, but when it is there it must be an array of strings
      // throughout.
      if (std::optional<NodeId> classes = fields->find(keyed_archive::kClassesKey)) {
        if (tree->type(*classes) != Type::Array) return nullptr;
        for (NodeId item : tree->children(*classes)) {
          std::optional<std::string_view> ancestor = stringOf(item);
          if (!ancestor) return nullptr;
          info.classes.emplace_back(*ancestor);
        }
      }
      classCache[uid] = std::move(info);
    }
    return &*classCache[uid];
  }

  // The UIDs of an array node, or nullopt.
  std::optional<std::vector<uint64_t>> uidArray(std::optional<NodeId> node) const {
    if (!node || tree->type(*node) != Type::Array) return std::nullopt;
    std::span<const NodeId> items = tree->children(*node);
    std::vector<uint64_t> uids;
    uids.reserve(items.size());
    for (NodeId item : items) {
      std::optional<uint64_t> uid = uidOf(item);
      // One item of another kind rejects the array as a whole. Skipping it would shift dictionary
      // keys against their values.
      if (!uid) return std::nullopt;
      uids.push_back(*uid);
    }
    return uids;
  }

  // Records the error and gives nil, so that decoders can fail in a single return statement.
  ArchiveValue refuse(const char* message) {
    fail(message);
    return {};
  }

  ArchiveValue value(uint64_t uid) {
    // Nil and failure are settled before the budget is touched, so nil references cost nothing.
    if (failed()) return {};
    if (uid >= objects.size()) return refuse("reference out of range");
    // Only the position makes a nil: a string reading "$null" at another index is an ordinary
    // string.
    if (uid == 0) return {};
    // The budget counts visits, not entries, since a shared entry is decoded anew for each
    // reference to it. Thirty arrays that each list the next one twice are a tiny file but would
    // take about 2^30 visits.
    if (budget == 0) return refuse("archive expands too far");
    --budget;
    if (inProgress[uid]) return refuse("reference cycle");
    // Bounds the recursion, which runs through objectValue() and the factories as well as through
    // this method.
    if (depth >= kMaxDepth) return refuse("nested too deeply");

    NodeId node = objects[uid];
    // Numbers, strings and data may stand in the table by themselves; a dictionary needs a class
    // to say what it is.
    if (std::optional<ArchiveValue> number = numberOf(node)) return *number;
    switch (tree->type(node)) {
      case Type::String:
        return ArchiveValue(tree->bytes(node));
      case Type::Data:
        return ArchiveValue(dataOf(node));
      case Type::Dict:
        break;
      default:
        return refuse("unexpected object");
    }

    std::optional<Fields> fields = Fields::of(*tree, node);
    if (!fields) return refuse("malformed object");
    std::optional<uint64_t> classUid = uidOf(fields->find(keyed_archive::kClassKey));
    const ClassInfo* info = classUid ? classInfo(*classUid) : nullptr;
    if (!info) return refuse("object without a class");

    // The mark and the depth are taken back on failure too, because objectValue() reports errors
    // by returning normally.
    inProgress[uid] = true;
    ++depth;
    ArchiveValue result = objectValue(*info, std::move(*fields));
    --depth;
    inProgress[uid] = false;
    // A value that was only partly decoded is dropped rather than handed out.
    return failed() ? ArchiveValue() : result;
  }

  ArchiveValue objectValue(const ClassInfo& info, Fields fields) {
    namespace ka = keyed_archive;
    const std::string& name = info.name;
    // The built-in classes are matched before the registry, so they need no entry in the allow
    // list, and a factory registered under one of these names would not be reached.
    if (name == ka::kArrayClass || name == ka::kMutableArrayClass) {
      std::optional<std::vector<uint64_t>> uids = uidArray(fields.find(ka::kObjectsKey));
      if (!uids) return refuse("malformed array");
      ArchiveValue::Array items;
      items.reserve(uids->size());
      for (uint64_t item : *uids) {
        items.push_back(value(item));
        // Nil is a legal item, so the result alone cannot show an error and failed() has to be
        // asked after each one.
        if (failed()) return {};
      }
      return ArchiveValue(std::move(items));
    }
    if (name == ka::kDictionaryClass || name == ka::kMutableDictionaryClass) {
      std::optional<std::vector<uint64_t>> keys = uidArray(fields.find(ka::kKeysKey));
      std::optional<std::vector<uint64_t>> values = uidArray(fields.find(ka::kObjectsKey));
      // Keys and values are parallel lists paired by position, so their lengths have to agree.
      if (!keys || !values || keys->size() != values->size()) return refuse("malformed dictionary");
      ArchiveValue::Dictionary items;
      for (size_t i = 0; i < keys->size(); ++i) {
        ArchiveValue key = value((*keys)[i]);
        if (failed()) return {};
        // Also catches a nil key.
        if (!key.string()) return refuse("dictionary key is not a string");
        ArchiveValue item = value((*values)[i]);
        if (failed()) return {};
        // Two different entries may hold the same text, so repeats show only once the keys are
        // decoded.
        if (!items.emplace(*key.string(), std::move(item)).second) {
          return refuse("repeated dictionary key");
        }
      }
      return ArchiveValue(std::move(items));
    }
    if (name == ka::kDateClass) {
      std::optional<NodeId> time = fields.find(ka::kTimeKey);
      std::optional<ArchiveValue> seconds = time ? numberOf(*time) : std::nullopt;
      // The seconds may be stored as an integer or a real. A value that cannot be turned into a
      // date gives nullopt and is refused.
      std::optional<ArchiveDate> date =
          seconds ? ka::dateSinceReferenceDate(*seconds->doubleValue()) : std::nullopt;
      if (!date) return refuse("malformed date");
      return ArchiveValue(*date);
    }
    if (name == ka::kStringClass || name == ka::kMutableStringClass) {
      // The text form is preferred. The bytes form below is taken over unchanged, with no check
      // for UTF-8, which lets strings with nuls or odd bytes come back exactly.
      if (std::optional<NodeId> text = fields.find(ka::kStringKey)) {
        std::optional<std::string_view> string = stringOf(*text);
        if (!string) return refuse("malformed string");
        return ArchiveValue(*string);
      }
      std::optional<NodeId> raw = fields.find(ka::kBytesKey);
      if (!raw || tree->type(*raw) != Type::Data) return refuse("malformed string");
      return ArchiveValue(std::string(tree->bytes(*raw)));
    }
    if (name == ka::kDataClass || name == ka::kMutableDataClass) {
      std::optional<NodeId> raw = fields.find(ka::kBytesKey);
      if (!raw || tree->type(*raw) != Type::Data) return refuse("malformed data");
      return ArchiveValue(dataOf(*raw));
    }

    ArchivableFactory factory = registry->factoryForClass(name);
    // A class without a factory is no error: it becomes a placeholder with its names, and its
    // fields are not read. Since no factory runs for it, the allow list is not asked either.
    if (!factory) return ArchiveValue(OpaqueObject{name, info.classes});
    // A class that has a factory must be listed by the caller as well, or the whole archive fails.
    if (allowed.find(name) == allowed.end()) return refuse("class not allowed");
    // While the factory runs, this frame is the innermost, so the keys it asks for are those of
    // its own object. It has to be popped even after an error, or the outer object would go on
    // reading the wrong fields.
    frames.push_back(std::move(fields));
    std::shared_ptr<Archivable> object = factory(*owner);
    frames.pop_back();
    // An error recorded inside the factory outweighs whatever object it returned; a null without
    // an error is refused as well.
    if (failed()) return {};
    if (!object) return refuse("object refused its data");
    return ArchiveValue(std::move(object));
  }

  // The value of a key of the current object: inline numbers as they are, references followed.
  ArchiveValue keyValue(std::string_view key) {
    std::optional<NodeId> node = field(key);
    if (!node) return {};
    // Numbers are stored in the object itself and other values by reference, so an inline string
    // or container is refused below.
    if (std::optional<uint64_t> uid = uidOf(node)) return value(*uid);
    if (std::optional<ArchiveValue> number = numberOf(*node)) return *number;
    return refuse("unexpected inline value");
  }

  // A number asked for by a scalar decode: absent or nil give nullopt, other kinds fail.
  std::optional<ArchiveValue> number(std::string_view key) {
    ArchiveValue found = keyValue(key);
    if (found.isNil()) return std::nullopt;
    if (!found.isNumber()) {
      fail("expected a number");
      return std::nullopt;
    }
    return found;
  }

  bool load(std::span<const uint8_t> data) {
    // The library takes a 32-bit length, and node ids and child positions are 32 bits wide as
    // well.
    if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
    // A keyed archive nests 4 or 5 levels deep.
    // Our own reader repairs lone surrogates; the library's parser would pair them up wrongly.
    const bool direct = directReaderEnabled.load(std::memory_order_relaxed);
    if (!isSafeBinaryPropertyList(data, 32, /*allowLoneSurrogates=*/direct)) return false;
    // Copied before the tree is built, because its views point into this copy; the caller's buffer
    // may go away once create() returns.
    bytes.assign(data.begin(), data.end());
    if (direct) tree = PlistTree::fromBinary(bytes);
    // Reached with no tree when the direct reader is switched off or has declined the bytes.
    if (!tree) {
      // Left to the library, lone surrogates are refused after all.
      if (direct && !isSafeBinaryPropertyList(data, 32)) return false;
      plist_t parsed = nullptr;
      plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<uint32_t>(bytes.size()), &parsed);
      // When parsing fails the pointer is null, which gives no tree and makes load() return false.
      tree = PlistTree::fromLibrary(PlistPtr(parsed));
    }
    std::optional<Fields> top = tree ? Fields::of(*tree, tree->root()) : std::nullopt;
    if (!top) return false;

    namespace ka = keyed_archive;
    std::optional<NodeId> archiver = top->find(ka::kArchiverKey);
    std::optional<std::string_view> archiverName = archiver ? stringOf(*archiver) : std::nullopt;
    // The archiver name and the version must match exactly; anything else is turned down before
    // objects are looked at.
    if (!archiverName || *archiverName != ka::kArchiverName) return false;
    std::optional<NodeId> version = top->find(ka::kVersionKey);
    if (!version || tree->type(*version) != Type::Integer) return false;
    if (tree->integer(*version) != ka::kArchiverVersion) return false;

    std::optional<NodeId> objectArray = top->find(ka::kTopObjectsKey);
    if (!objectArray || tree->type(*objectArray) != Type::Array) return false;
    uint64_t references = 0;
    std::span<const NodeId> items = tree->children(*objectArray);
    objects.assign(items.begin(), items.end());
    for (NodeId item : objects) references += countReferences(item);
    // Reference 0 is taken as nil without looking at the entry, so the entry has to be the marker.
    if (objects.empty() || stringOf(objects[0]) != std::string_view(ka::kNull)) return false;

    std::optional<NodeId> topObject = top->find(ka::kTopKey);
    std::optional<Fields> topFields =
        topObject ? Fields::of(*tree, *topObject) : std::optional<Fields>();
    if (!topFields) return false;
    references += countReferences(*topObject);
    // Stays at the bottom of the stack for good, so decode calls made outside any factory read the
    // top-level keys.
    frames.push_back(std::move(*topFields));
    classCache.resize(objects.size());
    inProgress.assign(objects.size(), false);
    // Shared references may legitimately be decoded more than once, but only a few times over;
    // an archive that multiplies out beyond this is hostile.
    budget = 4 * (objects.size() + references) + 1024;
    return true;
  }

  // UIDs directly inside an object (its fields and their arrays).
  uint64_t countReferences(NodeId node) const {
    // Entries that are not dictionaries hold no references of their own.
    if (tree->type(node) != Type::Dict) return 0;
    uint64_t count = 0;
    std::span<const NodeId> children = tree->children(node);
    // Starts at 1 and steps by 2 to visit the values only. A dictionary object with three entries
    // counts 7: its class, three keys and three values.
    for (size_t i = 1; i < children.size(); i += 2) {
      if (tree->type(children[i]) == Type::Uid) {
        ++count;
      } else if (tree->type(children[i]) == Type::Array) {
        count += tree->children(children[i]).size();
      }
    }
    return count;
  }
};

KeyedUnarchiver::KeyedUnarchiver() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

// Defined here because destroying the unique_ptr needs the complete Impl, which other files do not
// see.
KeyedUnarchiver::~KeyedUnarchiver() = default;

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::create(std::span<const uint8_t> data,
                                                         ClassAllowList allowedClasses,
                                                         const ArchiveClassRegistry& registry) {
  std::unique_ptr<KeyedUnarchiver> unarchiver(new KeyedUnarchiver);
  unarchiver->impl_->registry = &registry;
  unarchiver->impl_->allowed = std::move(allowedClasses);
  // Bytes that fail to load give null without a message; error() describes only failures while
  // decoding.
  if (!unarchiver->impl_->load(data)) return nullptr;
  return unarchiver;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  // True for a key that holds nil. After an error it is false even for keys that exist.
  return impl_->field(key).has_value();
}

std::vector<std::string> KeyedUnarchiver::allKeys() const {
  // Inside a factory these are the keys of the object being decoded, elsewhere the top-level ones.
  if (impl_->failed() || impl_->frames.empty()) return {};
  return impl_->frames.back().objectKeys();
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
  std::optional<ArchiveValue> number = impl_->number(key);
  if (!number) return 0;
  std::optional<int64_t> value = number->integerValue();
  // A number with no int64 form fails the archive, whereas an absent or nil key quietly reads as
  // 0.
  if (!value) impl_->fail("not an integer");
  return value.value_or(0);
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) {
  std::optional<ArchiveValue> number = impl_->number(key);
  return number ? number->boolValue().value_or(false) : false;
}

float KeyedUnarchiver::decodeFloatForKey(std::string_view key) {
  double value = decodeDoubleForKey(key);
  // Out of float range is undefined behaviour for a plain conversion.
  constexpr double kMax = std::numeric_limits<float>::max();
  // So 1e40 becomes infinity. A NaN fails both comparisons and passes through the cast as a NaN.
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
  std::optional<ArchiveValue> number = impl_->number(key);
  return number ? number->doubleValue().value_or(0.0) : 0.0;
}

std::optional<std::string> KeyedUnarchiver::decodeStringForKey(std::string_view key) {
  ArchiveValue found = impl_->keyValue(key);
  // Absent and nil look the same here; a value of another kind is an error instead.
  if (found.isNil()) return std::nullopt;
  if (!found.string()) {
    impl_->fail("expected a string");
    return std::nullopt;
  }
  return *found.string();
}

std::optional<std::vector<uint8_t>> KeyedUnarchiver::decodeDataForKey(std::string_view key) {
  ArchiveValue found = impl_->keyValue(key);
  if (found.isNil()) return std::nullopt;
  if (!found.data()) {
    impl_->fail("expected data");
    return std::nullopt;
  }
  return *found.data();
}

std::optional<ArchiveDate> KeyedUnarchiver::decodeDateForKey(std::string_view key) {
  ArchiveValue found = impl_->keyValue(key);
  if (found.isNil()) return std::nullopt;
  std::optional<ArchiveDate> date = found.date();
  if (!date) impl_->fail("expected a date");
  return date;
}

ArchiveValue KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
  // Nil can mean an absent key, a stored nil or an error; containsValueForKey() and failed() tell
  // these apart.
  return impl_->keyValue(key);
}

// Meant for factories that dislike their data: it gives up the whole archive, not just the one
// object.
void KeyedUnarchiver::failWithError(std::string message) { impl_->fail(std::move(message)); }

bool KeyedUnarchiver::failed() const { return impl_->failed(); }

// Empty until something fails. The reference is valid as long as the unarchiver.
const std::string& KeyedUnarchiver::error() const { return impl_->error; }

std::optional<ArchiveValue> KeyedUnarchiver::unarchivedValue(std::span<const uint8_t> data,
                                                             ClassAllowList allowedClasses,
                                                             const ArchiveClassRegistry& registry) {
  std::unique_ptr<KeyedUnarchiver> unarchiver = create(data, std::move(allowedClasses), registry);
  if (!unarchiver) return std::nullopt;
  ArchiveValue root = unarchiver->decodeObjectForKey(KeyedArchiver::kRootKey);
  // Asked after decoding, since errors do not interrupt it. An archive without a root key is not
  // an error and gives a nil value rather than nullopt.
  if (unarchiver->failed()) return std::nullopt;
  return root;
}

void KeyedUnarchiver::setDirectReaderEnabledForTesting(bool enabled) {
  // Affects archives opened from now on; those already open keep the tree they were loaded with.
  directReaderEnabled.store(enabled);
}

}  // namespace base
