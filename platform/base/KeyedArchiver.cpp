#include "base/KeyedArchiver.h"

#include <plist/plist.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>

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

plist_t newUid(uint64_t uid) { return plist_new_uid(uid); }

// Numbers the nodes into "$objects" in a fixed order: each object before its contents, contents
// in key order, then its class. Equal strings and classes share one entry.
class Flattener {
 public:
  Flattener() { objects_.push_back(plist_new_string(keyed_archive::kNull)); }
  ~Flattener() {
    for (plist_t object : objects_) {
      if (object) plist_free(object);
    }
  }

  uint64_t put(const Node* node) {
    if (!node) return 0;
    return std::visit([this](const auto& value) { return putValue(value); }, node->value);
  }

  // An object's dictionary: its entries and, for an archivable object, its "$class".
  plist_t entriesDictionary(const Entries& entries, const std::string* className) {
    std::map<std::string, plist_t> items;
    for (const auto& [key, entry] : entries) {
      plist_t item = nullptr;
      if (const auto* integer = std::get_if<int64_t>(&entry)) {
        item = plist_new_uint(static_cast<uint64_t>(*integer));
      } else if (const auto* real = std::get_if<double>(&entry)) {
        item = plist_new_real(*real);
      } else if (const auto* flag = std::get_if<bool>(&entry)) {
        item = plist_new_bool(*flag);
      } else {
        item = newUid(put(std::get<NodePtr>(entry).get()));
      }
      items.emplace(key, item);
    }
    if (className) items.emplace(keyed_archive::kClassKey, newUid(classUid(*className)));
    return sortedDictionary(items);
  }

  // Hands the numbered objects to a "$objects" array.
  plist_t takeObjects() {
    plist_t array = plist_new_array();
    for (plist_t& object : objects_) {
      plist_array_append_item(array, object);
      object = nullptr;
    }
    objects_.clear();
    return array;
  }

 private:
  static plist_t sortedDictionary(const std::map<std::string, plist_t>& items) {
    plist_t dictionary = plist_new_dict();
    for (const auto& [key, item] : items) plist_dict_set_item(dictionary, key.c_str(), item);
    return dictionary;
  }

  uint64_t reserve() {
    objects_.push_back(nullptr);
    return objects_.size() - 1;
  }

  uint64_t classUid(const std::string& name) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    plist_t hierarchy = plist_new_array();
    plist_array_append_item(hierarchy, plist_new_string(name.c_str()));
    plist_array_append_item(hierarchy, plist_new_string(keyed_archive::kRootClass));
    std::map<std::string, plist_t> items;
    items.emplace(keyed_archive::kClassesKey, hierarchy);
    items.emplace(keyed_archive::kClassNameKey, plist_new_string(name.c_str()));
    uint64_t uid = reserve();
    objects_[uid] = sortedDictionary(items);
    classes_.emplace(name, uid);
    return uid;
  }

  uint64_t putValue(const StringNode& node) {
    auto it = strings_.find(node.value);
    if (it != strings_.end()) return it->second;
    uint64_t uid = reserve();
    if (isPlainString(node.value)) {
      objects_[uid] = plist_new_string(node.value.c_str());
    } else {
      // Bytes a property-list string cannot carry travel as an NSString with raw bytes.
      std::map<std::string, plist_t> items;
      items.emplace(keyed_archive::kBytesKey, plist_new_data(node.value.data(), node.value.size()));
      items.emplace(keyed_archive::kClassKey, newUid(classUid(keyed_archive::kStringClass)));
      objects_[uid] = sortedDictionary(items);
    }
    strings_.emplace(node.value, uid);
    return uid;
  }

  uint64_t putValue(const NumberNode& node) {
    plist_t item = nullptr;
    if (const auto* integer = std::get_if<int64_t>(&node.value)) {
      item = plist_new_uint(static_cast<uint64_t>(*integer));
    } else if (const auto* real = std::get_if<double>(&node.value)) {
      item = plist_new_real(*real);
    } else {
      item = plist_new_bool(std::get<bool>(node.value));
    }
    uint64_t uid = reserve();
    objects_[uid] = item;
    return uid;
  }

  uint64_t putValue(const DataNode& node) {
    uint64_t uid = reserve();
    objects_[uid] =
        plist_new_data(reinterpret_cast<const char*>(node.value.data()), node.value.size());
    return uid;
  }

  uint64_t putValue(const DateNode& node) {
    uint64_t uid = reserve();
    std::map<std::string, plist_t> items;
    items.emplace(keyed_archive::kTimeKey, plist_new_real(node.sinceReferenceDate));
    items.emplace(keyed_archive::kClassKey, newUid(classUid(keyed_archive::kDateClass)));
    objects_[uid] = sortedDictionary(items);
    return uid;
  }

  uint64_t putValue(const ArrayNode& node) {
    uint64_t uid = reserve();
    plist_t items = plist_new_array();
    for (const NodePtr& item : node.items) plist_array_append_item(items, newUid(put(item.get())));
    std::map<std::string, plist_t> fields;
    fields.emplace(keyed_archive::kObjectsKey, items);
    fields.emplace(keyed_archive::kClassKey, newUid(classUid(keyed_archive::kArrayClass)));
    objects_[uid] = sortedDictionary(fields);
    return uid;
  }

  uint64_t putValue(const DictionaryNode& node) {
    uint64_t uid = reserve();
    plist_t keys = plist_new_array();
    plist_t values = plist_new_array();
    for (const auto& [key, value] : node.items) {
      plist_array_append_item(keys, newUid(putValue(StringNode{key})));
      plist_array_append_item(values, newUid(put(value.get())));
    }
    std::map<std::string, plist_t> fields;
    fields.emplace(keyed_archive::kKeysKey, keys);
    fields.emplace(keyed_archive::kObjectsKey, values);
    fields.emplace(keyed_archive::kClassKey, newUid(classUid(keyed_archive::kDictionaryClass)));
    objects_[uid] = sortedDictionary(fields);
    return uid;
  }

  uint64_t putValue(const ObjectNode& node) {
    uint64_t uid = reserve();
    objects_[uid] = entriesDictionary(node.entries, &node.className);
    return uid;
  }

  std::vector<plist_t> objects_;
  std::map<std::string, uint64_t> strings_;
  std::map<std::string, uint64_t> classes_;
};

}  // namespace

struct KeyedArchiver::Impl {
  KeyedArchiver* owner = nullptr;  // what encodeWithCoder is handed
  Entries top;
  std::vector<Entries*> frames{&top};
  std::set<const Archivable*> inProgress;
  int depth = 0;
  bool failed = false;
  bool finished = false;

  Entries* current() { return frames.back(); }

  bool usableKey(std::string_view key) {
    if (key.find('\0') != std::string_view::npos || !isValidUtf8(key)) failed = true;
    return !failed && !finished;
  }

  void set(std::string_view key, Entry entry) {
    if (!usableKey(key)) return;
    (*current())[escapeKey(key)] = std::move(entry);
  }

  NodePtr objectNode(const Archivable& object) {
    if (failed) return nullptr;
    if (!inProgress.insert(&object).second || depth >= KeyedUnarchiver::kMaxDepth) {
      failed = true;
      return nullptr;
    }
    ++depth;
    auto node = std::make_unique<Node>(Node{ObjectNode{object.archiveClassName(), {}}});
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

  Flattener flattener;
  plist_t top = flattener.entriesDictionary(impl_->top, nullptr);
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, keyed_archive::kArchiverKey,
                      plist_new_string(keyed_archive::kArchiverName));
  plist_dict_set_item(root, keyed_archive::kTopObjectsKey, flattener.takeObjects());
  plist_dict_set_item(root, keyed_archive::kTopKey, top);
  plist_dict_set_item(root, keyed_archive::kVersionKey,
                      plist_new_uint(keyed_archive::kArchiverVersion));

  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  if (!bytes) return std::nullopt;
  std::vector<uint8_t> result(reinterpret_cast<uint8_t*>(bytes),
                              reinterpret_cast<uint8_t*>(bytes) + length);
  plist_to_bin_free(bytes);
  return result;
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
