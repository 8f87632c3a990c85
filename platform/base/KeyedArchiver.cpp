#include "base/KeyedArchiver.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/BinaryPlistWriter.h"
#include "base/KeyedArchiveFormat.h"
#include "base/KeyedUnarchiver.h"
#include "base/Strings.h"

namespace base {

namespace {

struct Node;
using NodePtr = std::unique_ptr<Node>;  // nullptr is nil

// One key's value inside an object: scalars sit inline, everything else is a node in "$objects".
using Entry = std::variant<int64_t, double, bool, NodePtr>;
using Entries = std::map<std::string, Entry>;  // by escaped key, so written sorted

struct StringNode {
  std::string value;
};
struct NumberNode {
  std::variant<int64_t, double, bool> value;
};
struct DataNode {
  ArchiveValue::Data value;
};
struct DateNode {
  double sinceReferenceDate;
};
struct ArrayNode {
  std::vector<NodePtr> items;
};
struct DictionaryNode {
  std::map<std::string, NodePtr> items;
};
struct ObjectNode {
  std::string className;
  Entries entries;
};

struct Node {
  std::variant<StringNode, NumberNode, DataNode, DateNode, ArrayNode, DictionaryNode, ObjectNode>
      value;
};

std::string escapeKey(std::string_view key) {
  if (!key.empty() && key.front() == '$') return "$" + std::string(key);
  return std::string(key);
}

// A plain property-list string keeps its bytes only when it is valid UTF-8 without NUL bytes.
bool isPlainString(std::string_view text) {
  return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

using WriterNode = BinaryPlistWriter::NodeId;
using Member = BinaryPlistWriter::Member;

// Numbers the nodes into "$objects" in a fixed order: each object before its contents, contents
// in key order, then its class. Equal strings and classes share one entry. The property list is
// built in `writer` as it goes.
class Flattener {
 public:
  explicit Flattener(BinaryPlistWriter& writer) : writer_(writer) {
    objects_.push_back(writer_.string(keyed_archive::kNull));
  }

  uint64_t put(const Node* node) {
    if (!node) return 0;
    return std::visit([this](const auto& value) { return putValue(value); }, node->value);
  }

  // An object's dictionary: its entries and, for an archivable object, its "$class", all in key
  // order. The class is numbered after the entries' contents.
  WriterNode entriesDictionary(const Entries& entries, const std::string* className) {
    // Members gather at the end of members_ (nested objects use and give back the space after).
    const size_t start = members_.size();
    for (const auto& [key, entry] : entries) {
      WriterNode item = 0;
      if (const auto* integer = std::get_if<int64_t>(&entry)) {
        item = writer_.integer(*integer);
      } else if (const auto* real = std::get_if<double>(&entry)) {
        item = writer_.real(*real);
      } else if (const auto* flag = std::get_if<bool>(&entry)) {
        item = writer_.boolean(*flag);
      } else {
        item = writer_.uid(put(std::get<NodePtr>(entry).get()));
      }
      members_.emplace_back(key, item);
    }
    if (className) {
      const Member classMember(keyed_archive::kClassKey, writer_.uid(classUid(*className)));
      auto place = std::lower_bound(
          members_.begin() + static_cast<std::ptrdiff_t>(start), members_.end(), classMember,
          [](const Member& a, const Member& b) { return a.first < b.first; });
      members_.insert(place, classMember);
    }
    WriterNode dictionary = writer_.dictionary(std::span(members_).subspan(start));
    members_.resize(start);
    return dictionary;
  }

  WriterNode objectsArray() const { return writer_.array(objects_); }

 private:
  uint64_t reserve() {
    objects_.push_back(0);
    return objects_.size() - 1;
  }

  uint64_t classUid(const std::string& name) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    WriterNode hierarchy =
        writer_.array({writer_.string(name), writer_.string(keyed_archive::kRootClass)});
    uint64_t uid = reserve();
    objects_[uid] = writer_.dictionary({{keyed_archive::kClassesKey, hierarchy},
                                        {keyed_archive::kClassNameKey, writer_.string(name)}});
    classes_.emplace(name, uid);
    return uid;
  }

  // A plain object with its class: `field` sorts after "$class".
  WriterNode classedDictionary(std::string_view className, std::string_view field,
                               WriterNode value) {
    WriterNode classRef = writer_.uid(classUid(std::string(className)));
    return writer_.dictionary({{keyed_archive::kClassKey, classRef}, {field, value}});
  }

  uint64_t putValue(const StringNode& node) { return putString(node.value); }

  uint64_t putString(std::string_view text) {
    auto it = strings_.find(text);
    if (it != strings_.end()) return it->second;
    uint64_t uid = reserve();
    if (isPlainString(text)) {
      objects_[uid] = writer_.string(text);
    } else {
      // Bytes a property-list string cannot carry travel as an NSString with raw bytes.
      WriterNode bytes =
          writer_.data({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      objects_[uid] = classedDictionary(keyed_archive::kStringClass, keyed_archive::kBytesKey, bytes);
    }
    strings_.emplace(text, uid);
    return uid;
  }

  uint64_t putValue(const NumberNode& node) {
    WriterNode item = 0;
    if (const auto* integer = std::get_if<int64_t>(&node.value)) {
      item = writer_.integer(*integer);
    } else if (const auto* real = std::get_if<double>(&node.value)) {
      item = writer_.real(*real);
    } else {
      item = writer_.boolean(std::get<bool>(node.value));
    }
    uint64_t uid = reserve();
    objects_[uid] = item;
    return uid;
  }

  uint64_t putValue(const DataNode& node) {
    uint64_t uid = reserve();
    objects_[uid] = writer_.data(node.value);
    return uid;
  }

  uint64_t putValue(const DateNode& node) {
    uint64_t uid = reserve();
    objects_[uid] = classedDictionary(keyed_archive::kDateClass, keyed_archive::kTimeKey,
                                      writer_.real(node.sinceReferenceDate));
    return uid;
  }

  uint64_t putValue(const ArrayNode& node) {
    uint64_t uid = reserve();
    const size_t start = items_.size();  // as members_ in entriesDictionary
    for (const NodePtr& item : node.items) {
      const uint64_t itemUid = put(item.get());
      items_.push_back(writer_.uid(itemUid));
    }
    WriterNode items = writer_.array(std::span(items_).subspan(start));
    items_.resize(start);
    objects_[uid] = classedDictionary(keyed_archive::kArrayClass, keyed_archive::kObjectsKey, items);
    return uid;
  }

  uint64_t putValue(const DictionaryNode& node) {
    uint64_t uid = reserve();
    std::vector<WriterNode> keys;
    std::vector<WriterNode> values;
    keys.reserve(node.items.size());
    values.reserve(node.items.size());
    for (const auto& [key, value] : node.items) {
      keys.push_back(writer_.uid(putString(key)));
      values.push_back(writer_.uid(put(value.get())));
    }
    WriterNode keyArray = writer_.array(keys);
    WriterNode valueArray = writer_.array(values);
    WriterNode classRef = writer_.uid(classUid(keyed_archive::kDictionaryClass));
    objects_[uid] = writer_.dictionary({{keyed_archive::kClassKey, classRef},
                                        {keyed_archive::kKeysKey, keyArray},
                                        {keyed_archive::kObjectsKey, valueArray}});
    return uid;
  }

  uint64_t putValue(const ObjectNode& node) {
    uint64_t uid = reserve();
    objects_[uid] = entriesDictionary(node.entries, &node.className);
    return uid;
  }

  BinaryPlistWriter& writer_;
  std::vector<WriterNode> objects_;
  std::vector<Member> members_;
  std::vector<WriterNode> items_;
  // Views into the archiver's node tree, which outlives the flattener.
  std::unordered_map<std::string_view, uint64_t> strings_;
  std::unordered_map<std::string, uint64_t> classes_;
};

}  // namespace

struct KeyedArchiver::Impl {
  KeyedArchiver* owner = nullptr;  // what encodeWithCoder is handed
  Entries top;
  std::vector<Entries*> frames{&top};
  std::set<const Archivable*> inProgress;
  int depth = 0;
  size_t values = 0;  // keys and container items, to size the writer
  bool failed = false;
  bool finished = false;

  Entries* current() { return frames.back(); }

  bool usableKey(std::string_view key) {
    if (key.find('\0') != std::string_view::npos || !isValidUtf8(key)) failed = true;
    return !failed && !finished;
  }

  void set(std::string_view key, Entry entry) {
    if (!usableKey(key)) return;
    ++values;
    (*current())[escapeKey(key)] = std::move(entry);
  }

  NodePtr objectNode(const Archivable& object) {
    if (failed) return nullptr;
    if (!inProgress.insert(&object).second || depth >= KeyedUnarchiver::kMaxDepth) {
      failed = true;
      return nullptr;
    }
    std::string className = object.archiveClassName();
    // A class name is written as a plain string, and one it cannot carry would not read back.
    if (!isPlainString(className)) {
      failed = true;
      inProgress.erase(&object);
      return nullptr;
    }
    ++depth;
    auto node = std::make_unique<Node>(Node{ObjectNode{std::move(className), {}}});
    frames.push_back(&std::get<ObjectNode>(node->value).entries);
    object.encodeWithCoder(*owner);
    frames.pop_back();
    --depth;
    inProgress.erase(&object);
    return node;
  }

  NodePtr node(const ArchiveValue& value) {
    if (failed) return nullptr;
    using Kind = ArchiveValue::Kind;
    switch (value.kind()) {
      case Kind::Nil:
      case Kind::Opaque:
        return nullptr;
      case Kind::Bool:
        return std::make_unique<Node>(Node{NumberNode{*value.boolValue()}});
      case Kind::Integer:
        return std::make_unique<Node>(Node{NumberNode{*value.integerValue()}});
      case Kind::Real:
        return std::make_unique<Node>(Node{NumberNode{*value.doubleValue()}});
      case Kind::String:
        return std::make_unique<Node>(Node{StringNode{*value.string()}});
      case Kind::Data:
        return std::make_unique<Node>(Node{DataNode{*value.data()}});
      case Kind::Date:
        return std::make_unique<Node>(
            Node{DateNode{keyed_archive::sinceReferenceDate(*value.date())}});
      case Kind::Array: {
        if (depth >= KeyedUnarchiver::kMaxDepth) {
          failed = true;
          return nullptr;
        }
        ++depth;
        ArrayNode array;
        for (const ArchiveValue& item : *value.array()) array.items.push_back(node(item));
        values += array.items.size();
        --depth;
        return std::make_unique<Node>(Node{std::move(array)});
      }
      case Kind::Dictionary: {
        if (depth >= KeyedUnarchiver::kMaxDepth) {
          failed = true;
          return nullptr;
        }
        ++depth;
        DictionaryNode dictionary;
        for (const auto& [key, item] : *value.dictionary()) dictionary.items[key] = node(item);
        values += 2 * dictionary.items.size();
        --depth;
        return std::make_unique<Node>(Node{std::move(dictionary)});
      }
      case Kind::Object:
        return objectNode(*value.object());
    }
    return nullptr;
  }
};

KeyedArchiver::KeyedArchiver() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeInt64(std::string_view key, int64_t value) { impl_->set(key, value); }

void KeyedArchiver::encodeBool(std::string_view key, bool value) { impl_->set(key, value); }

void KeyedArchiver::encodeFloat(std::string_view key, float value) {
  impl_->set(key, static_cast<double>(value));
}

void KeyedArchiver::encodeDouble(std::string_view key, double value) { impl_->set(key, value); }

void KeyedArchiver::encodeString(std::string_view key, std::string_view value) {
  encodeObject(key, ArchiveValue(value));
}

void KeyedArchiver::encodeData(std::string_view key, std::span<const uint8_t> value) {
  encodeObject(key, ArchiveValue(ArchiveValue::Data(value.begin(), value.end())));
}

void KeyedArchiver::encodeDate(std::string_view key, ArchiveDate value) {
  encodeObject(key, ArchiveValue(value));
}

void KeyedArchiver::encodeObject(std::string_view key, const ArchiveValue& value) {
  if (!impl_->usableKey(key)) return;
  NodePtr node = impl_->node(value);
  impl_->set(key, std::move(node));
}

void KeyedArchiver::encodeObject(std::string_view key, const Archivable& object) {
  if (!impl_->usableKey(key)) return;
  NodePtr node = impl_->objectNode(object);
  impl_->set(key, std::move(node));
}

std::optional<std::vector<uint8_t>> KeyedArchiver::finishEncoding() {
  if (impl_->failed || impl_->finished) return std::nullopt;
  impl_->finished = true;

  BinaryPlistWriter writer;
  // Most values take a key, a reference and an entry in "$objects".
  writer.reserve(4 * impl_->values + 16, 3 * impl_->values + 16, 16 * impl_->values);
  Flattener flattener(writer);
  WriterNode top = flattener.entriesDictionary(impl_->top, nullptr);
  WriterNode root = writer.dictionary(
      {{keyed_archive::kArchiverKey, writer.string(keyed_archive::kArchiverName)},
       {keyed_archive::kTopObjectsKey, flattener.objectsArray()},
       {keyed_archive::kTopKey, top},
       {keyed_archive::kVersionKey, writer.integer(keyed_archive::kArchiverVersion)}});
  return writer.write(root);
}

std::optional<std::vector<uint8_t>> KeyedArchiver::archivedData(const ArchiveValue& root) {
  KeyedArchiver archiver;
  archiver.encodeObject(kRootKey, root);
  return archiver.finishEncoding();
}

std::optional<std::vector<uint8_t>> KeyedArchiver::archivedData(const Archivable& root) {
  KeyedArchiver archiver;
  archiver.encodeObject(kRootKey, root);
  return archiver.finishEncoding();
}

}  // namespace base
