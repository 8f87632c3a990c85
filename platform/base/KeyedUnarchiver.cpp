#include "base/KeyedUnarchiver.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/KeyedArchiveFormat.h"
#include "base/KeyedArchiver.h"

namespace base {

namespace {

// ---------------------------------------------------------------------------------------------
// The binary property-list parser trusts its input more than we can: it recurses once per nesting
// level and expands shared references without bound. So the bytes are checked here first, without
// recursion: every object lies inside the object area, every reference is in range, the graph has
// no cycle, nests at most kMaxPlistDepth deep and expands to a bounded number of nodes.

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;
constexpr int kMaxPlistDepth = 32;  // a keyed archive needs 4 or 5

uint64_t readBigEndian(const uint8_t* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

class BinaryPlistCheck {
 public:
  explicit BinaryPlistCheck(std::span<const uint8_t> data) : data_(data) {}

  bool run() { return readTrailer() && readObjects() && checkGraph(); }

 private:
  enum class Kind : uint8_t { Scalar, String, Array, Dictionary };

  struct Object {
    Kind kind = Kind::Scalar;
    size_t refsBegin = 0;  // children in refs_
    size_t refsEnd = 0;
  };

  bool readTrailer() {
    if (data_.size() < kHeaderSize + 1 + kTrailerSize) return false;
    if (std::memcmp(data_.data(), "bplist00", kHeaderSize) != 0) return false;
    const uint8_t* trailer = data_.data() + data_.size() - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    uint64_t count = readBigEndian(trailer + 8, 8);
    uint64_t root = readBigEndian(trailer + 16, 8);
    uint64_t tableStart = readBigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    size_t tableLimit = data_.size() - kTrailerSize;
    // Every object takes at least one byte, so the count is bounded by the object area.
    if (count == 0 || tableStart <= kHeaderSize || tableStart > tableLimit) return false;
    if (count > tableStart - kHeaderSize || root >= count) return false;
    if (count > (tableLimit - tableStart) / offsetSize_) return false;
    count_ = count;
    root_ = root;
    objectsEnd_ = tableStart;
    return true;
  }

  // Reads a length that follows a marker whose low nibble is 0xF. Returns false when malformed.
  bool readLength(size_t at, uint8_t nibble, uint64_t& length, size_t& headerSize) {
    if (nibble != 0x0F) {
      length = nibble;
      headerSize = 1;
      return true;
    }
    if (at + 1 >= objectsEnd_) return false;
    uint8_t marker = data_[at + 1];
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return false;
    size_t size = size_t{1} << (marker & 0x0F);
    if (at + 2 + size > objectsEnd_) return false;
    length = readBigEndian(data_.data() + at + 2, size);
    headerSize = 2 + size;
    return length <= objectsEnd_;  // no object can be longer than the file
  }

  bool readObjects() {
    const uint8_t* table = data_.data() + objectsEnd_;
    objects_.resize(count_);
    for (uint64_t i = 0; i < count_; ++i) {
      uint64_t offset = readBigEndian(table + i * offsetSize_, offsetSize_);
      if (offset < kHeaderSize || offset >= objectsEnd_) return false;
      if (!readObject(static_cast<size_t>(offset), objects_[i])) return false;
    }
    // Dictionary keys must be strings: the parser takes them as such.
    for (const Object& object : objects_) {
      if (object.kind != Kind::Dictionary) continue;
      size_t keys = (object.refsEnd - object.refsBegin) / 2;
      for (size_t k = 0; k < keys; ++k) {
        if (objects_[refs_[object.refsBegin + k]].kind != Kind::String) return false;
      }
    }
    return true;
  }

  bool readObject(size_t at, Object& object) {
    uint8_t marker = data_[at];
    uint8_t type = marker >> 4;
    uint8_t nibble = marker & 0x0F;
    uint64_t payload = 0;
    size_t header = 1;
    switch (type) {
      case 0x0:  // false, true
        if (nibble != 0x8 && nibble != 0x9) return false;
        break;
      case 0x1:  // integer of 1, 2, 4, 8 or 16 bytes
        if (nibble > 4) return false;
        payload = uint64_t{1} << nibble;
        break;
      case 0x2:  // real of 4 or 8 bytes
        if (nibble != 2 && nibble != 3) return false;
        payload = uint64_t{1} << nibble;
        break;
      case 0x3:  // date
        if (nibble != 3) return false;
        payload = 8;
        break;
      case 0x4:  // data
      case 0x5:  // ASCII string
      case 0x6:  // UTF-16 string
        if (!readLength(at, nibble, payload, header)) return false;
        if (type == 0x6) payload *= 2;
        if (at + header + payload > objectsEnd_) return false;
        if (type != 0x4) {
          // The parser asserts that strings hold no NUL character; our writer never makes one.
          object.kind = Kind::String;
          if (hasNul(data_.data() + at + header, payload, type == 0x6 ? 2 : 1)) return false;
        }
        break;
      case 0x8:  // UID of 1 to 8 bytes
        if (nibble > 7) return false;
        payload = nibble + 1;
        break;
      case 0xA:    // array
      case 0xD: {  // dictionary: keys, then values
        uint64_t entries = 0;
        if (!readLength(at, nibble, entries, header)) return false;
        uint64_t refCount = type == 0xD ? entries * 2 : entries;
        payload = refCount * refSize_;
        if (at + header + payload > objectsEnd_) return false;
        object.kind = type == 0xD ? Kind::Dictionary : Kind::Array;
        object.refsBegin = refs_.size();
        const uint8_t* ref = data_.data() + at + header;
        for (uint64_t r = 0; r < refCount; ++r, ref += refSize_) {
          uint64_t index = readBigEndian(ref, refSize_);
          if (index >= count_) return false;
          refs_.push_back(static_cast<uint32_t>(index));
        }
        object.refsEnd = refs_.size();
        break;
      }
      default:  // null, fill, sets, UTF-8 strings and unknown markers: not ours
        return false;
    }
    return at + header + payload <= objectsEnd_;
  }

  static bool hasNul(const uint8_t* bytes, uint64_t size, size_t unit) {
    for (uint64_t i = 0; i + unit <= size; i += unit) {
      if (bytes[i] == 0 && (unit == 1 || bytes[i + 1] == 0)) return true;
    }
    return false;
  }

  // Iterative depth-first walk from the root: no cycle, bounded depth, bounded expansion (the
  // number of nodes the parser builds when it follows every reference).
  bool checkGraph() {
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(objects_.size(), kUnseen);
    std::vector<uint64_t> expanded(objects_.size(), 0);
    const uint64_t budget = 4 * (objects_.size() + refs_.size()) + 1024;

    struct Step {
      uint32_t object;
      size_t next;  // index into refs_
    };
    std::vector<Step> path;
    path.push_back({static_cast<uint32_t>(root_), objects_[root_].refsBegin});
    state[root_] = kOnPath;
    while (!path.empty()) {
      Step& step = path.back();
      const Object& object = objects_[step.object];
      if (step.next < object.refsEnd) {
        uint32_t child = refs_[step.next++];
        if (state[child] == kOnPath) return false;
        if (state[child] == kUnseen) {
          if (path.size() >= kMaxPlistDepth) return false;
          state[child] = kOnPath;
          path.push_back({child, objects_[child].refsBegin});
        }
        continue;
      }
      uint64_t total = 1;
      for (size_t r = object.refsBegin; r < object.refsEnd; ++r) {
        total += expanded[refs_[r]];
        if (total > budget) return false;
      }
      expanded[step.object] = total;
      state[step.object] = kDone;
      path.pop_back();
    }
    return true;
  }

  std::span<const uint8_t> data_;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  uint64_t count_ = 0;
  uint64_t root_ = 0;
  size_t objectsEnd_ = 0;
  std::vector<Object> objects_;
  std::vector<uint32_t> refs_;
};

// ---------------------------------------------------------------------------------------------

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The entries of one archived dictionary, sorted by key for lookup.
class Fields {
 public:
  // nullopt when the node is not a dictionary or repeats a key.
  static std::optional<Fields> of(plist_t node) {
    if (plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
    Fields fields;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    if (!iter) return std::nullopt;
    while (true) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      if (!value) {
        std::free(key);
        break;
      }
      fields.items_.emplace_back(key ? std::string(key) : std::string(), value);
      std::free(key);
    }
    std::free(iter);
    std::sort(fields.items_.begin(), fields.items_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < fields.items_.size(); ++i) {
      if (fields.items_[i - 1].first == fields.items_[i].first) return std::nullopt;
    }
    return fields;
  }

  plist_t find(std::string_view key) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const auto& item, std::string_view k) { return item.first < k; });
    return it != items_.end() && it->first == key ? it->second : nullptr;
  }

 private:
  std::vector<std::pair<std::string, plist_t>> items_;
};

std::string escapeKey(std::string_view key) {
  if (!key.empty() && key.front() == '$') return "$" + std::string(key);
  return std::string(key);
}

std::optional<std::string> stringOf(plist_t node) {
  plist_type type = plist_get_node_type(node);
  if (type != PLIST_STRING && type != PLIST_KEY) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return std::nullopt;
  return std::string(text, length);
}

std::optional<uint64_t> uidOf(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_UID) return std::nullopt;
  uint64_t uid = 0;
  plist_get_uid_val(node, &uid);
  return uid;
}

// A scalar property-list node as a number, or nullopt.
std::optional<ArchiveValue> numberOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return ArchiveValue(flag != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return ArchiveValue(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return ArchiveValue(value);
    }
    default:
      return std::nullopt;
  }
}

struct ClassInfo {
  std::string name;
  std::vector<std::string> classes;
};

}  // namespace

struct KeyedUnarchiver::Impl {
  KeyedUnarchiver* owner = nullptr;  // what factories are handed
  const ArchiveClassRegistry* registry = nullptr;
  ClassAllowList allowed;
  PlistPtr root;
  std::vector<plist_t> objects;
  std::vector<std::optional<ClassInfo>> classCache;
  std::vector<bool> inProgress;
  std::vector<Fields> frames;  // the top and every object being decoded
  uint64_t budget = 0;         // values still allowed to be decoded
  int depth = 0;
  std::string error;

  bool failed() const { return !error.empty(); }

  void fail(std::string message) {
    if (error.empty()) error = message.empty() ? "unreadable archive" : std::move(message);
  }

  plist_t field(std::string_view key) const {
    if (failed() || frames.empty()) return nullptr;
    return frames.back().find(escapeKey(key));
  }

  const ClassInfo* classInfo(uint64_t uid) {
    if (uid == 0 || uid >= objects.size()) return nullptr;
    if (!classCache[uid]) {
      std::optional<Fields> fields = Fields::of(objects[uid]);
      if (!fields) return nullptr;
      plist_t nameNode = fields->find(keyed_archive::kClassNameKey);
      std::optional<std::string> name = nameNode ? stringOf(nameNode) : std::nullopt;
      if (!name || name->empty()) return nullptr;
      ClassInfo info{*name, {}};
      if (plist_t classes = fields->find(keyed_archive::kClassesKey)) {
        if (plist_get_node_type(classes) != PLIST_ARRAY) return nullptr;
        uint32_t size = plist_array_get_size(classes);
        for (uint32_t i = 0; i < size; ++i) {
          std::optional<std::string> ancestor = stringOf(plist_array_get_item(classes, i));
          if (!ancestor) return nullptr;
          info.classes.push_back(std::move(*ancestor));
        }
      }
      classCache[uid] = std::move(info);
    }
    return &*classCache[uid];
  }

  // The UIDs of an array node, or nullopt.
  std::optional<std::vector<uint64_t>> uidArray(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
    std::vector<uint64_t> uids;
    plist_array_iter iter = nullptr;
    plist_array_new_iter(node, &iter);
    if (!iter) return std::nullopt;
    while (true) {
      plist_t item = nullptr;
      plist_array_next_item(node, iter, &item);
      if (!item) break;
      std::optional<uint64_t> uid = uidOf(item);
      if (!uid) {
        std::free(iter);
        return std::nullopt;
      }
      uids.push_back(*uid);
    }
    std::free(iter);
    return uids;
  }

  ArchiveValue refuse(const char* message) {
    fail(message);
    return {};
  }

  ArchiveValue value(uint64_t uid) {
    if (failed()) return {};
    if (uid >= objects.size()) return refuse("reference out of range");
    if (uid == 0) return {};
    if (budget == 0) return refuse("archive expands too far");
    --budget;
    if (inProgress[uid]) return refuse("reference cycle");
    if (depth >= kMaxDepth) return refuse("nested too deeply");

    plist_t node = objects[uid];
    if (std::optional<ArchiveValue> number = numberOf(node)) return *number;
    switch (plist_get_node_type(node)) {
      case PLIST_STRING:
        return ArchiveValue(*stringOf(node));
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
        return ArchiveValue(ArchiveValue::Data(begin, begin ? begin + length : begin));
      }
      case PLIST_DICT:
        break;
      default:
        return refuse("unexpected object");
    }

    std::optional<Fields> fields = Fields::of(node);
    if (!fields) return refuse("malformed object");
    std::optional<uint64_t> classUid = uidOf(fields->find(keyed_archive::kClassKey));
    const ClassInfo* info = classUid ? classInfo(*classUid) : nullptr;
    if (!info) return refuse("object without a class");

    inProgress[uid] = true;
    ++depth;
    ArchiveValue result = objectValue(*info, std::move(*fields));
    --depth;
    inProgress[uid] = false;
    return failed() ? ArchiveValue() : result;
  }

  ArchiveValue objectValue(const ClassInfo& info, Fields fields) {
    namespace ka = keyed_archive;
    const std::string& name = info.name;
    if (name == ka::kArrayClass || name == ka::kMutableArrayClass) {
      std::optional<std::vector<uint64_t>> uids = uidArray(fields.find(ka::kObjectsKey));
      if (!uids) return refuse("malformed array");
      ArchiveValue::Array items;
      items.reserve(uids->size());
      for (uint64_t item : *uids) {
        items.push_back(value(item));
        if (failed()) return {};
      }
      return ArchiveValue(std::move(items));
    }
    if (name == ka::kDictionaryClass || name == ka::kMutableDictionaryClass) {
      std::optional<std::vector<uint64_t>> keys = uidArray(fields.find(ka::kKeysKey));
      std::optional<std::vector<uint64_t>> values = uidArray(fields.find(ka::kObjectsKey));
      if (!keys || !values || keys->size() != values->size()) return refuse("malformed dictionary");
      ArchiveValue::Dictionary items;
      for (size_t i = 0; i < keys->size(); ++i) {
        ArchiveValue key = value((*keys)[i]);
        if (failed()) return {};
        if (!key.string()) return refuse("dictionary key is not a string");
        ArchiveValue item = value((*values)[i]);
        if (failed()) return {};
        if (!items.emplace(*key.string(), std::move(item)).second) {
          return refuse("repeated dictionary key");
        }
      }
      return ArchiveValue(std::move(items));
    }
    if (name == ka::kDateClass) {
      plist_t time = fields.find(ka::kTimeKey);
      std::optional<ArchiveValue> seconds = time ? numberOf(time) : std::nullopt;
      std::optional<ArchiveDate> date =
          seconds ? ka::dateSinceReferenceDate(*seconds->doubleValue()) : std::nullopt;
      if (!date) return refuse("malformed date");
      return ArchiveValue(*date);
    }
    if (name == ka::kStringClass || name == ka::kMutableStringClass) {
      if (plist_t text = fields.find(ka::kStringKey)) {
        std::optional<std::string> string = stringOf(text);
        if (!string) return refuse("malformed string");
        return ArchiveValue(std::move(*string));
      }
      plist_t bytes = fields.find(ka::kBytesKey);
      if (!bytes || plist_get_node_type(bytes) != PLIST_DATA) return refuse("malformed string");
      uint64_t length = 0;
      const char* raw = plist_get_data_ptr(bytes, &length);
      return ArchiveValue(std::string(raw ? raw : "", raw ? length : 0));
    }
    if (name == ka::kDataClass || name == ka::kMutableDataClass) {
      plist_t bytes = fields.find(ka::kBytesKey);
      if (!bytes || plist_get_node_type(bytes) != PLIST_DATA) return refuse("malformed data");
      uint64_t length = 0;
      const auto* raw = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(bytes, &length));
      return ArchiveValue(ArchiveValue::Data(raw, raw ? raw + length : raw));
    }

    ArchivableFactory factory = registry->factoryForClass(name);
    if (!factory) return ArchiveValue(OpaqueObject{name, info.classes});
    if (allowed.find(name) == allowed.end()) return refuse("class not allowed");
    frames.push_back(std::move(fields));
    std::shared_ptr<Archivable> object = factory(*owner);
    frames.pop_back();
    if (failed()) return {};
    if (!object) return refuse("object refused its data");
    return ArchiveValue(std::move(object));
  }

  // The value of a key of the current object: inline numbers as they are, references followed.
  ArchiveValue keyValue(std::string_view key) {
    plist_t node = field(key);
    if (!node) return {};
    if (std::optional<uint64_t> uid = uidOf(node)) return value(*uid);
    if (std::optional<ArchiveValue> number = numberOf(node)) return *number;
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
    if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
    if (!BinaryPlistCheck(data).run()) return false;
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()),
                   &parsed);
    root.reset(parsed);
    std::optional<Fields> top = root ? Fields::of(root.get()) : std::nullopt;
    if (!top) return false;

    namespace ka = keyed_archive;
    plist_t archiver = top->find(ka::kArchiverKey);
    std::optional<std::string> archiverName = archiver ? stringOf(archiver) : std::nullopt;
    if (!archiverName || *archiverName != ka::kArchiverName) return false;
    plist_t version = top->find(ka::kVersionKey);
    if (!version || plist_get_node_type(version) != PLIST_UINT) return false;
    uint64_t versionValue = 0;
    plist_get_uint_val(version, &versionValue);
    if (versionValue != ka::kArchiverVersion) return false;

    plist_t objectArray = top->find(ka::kTopObjectsKey);
    if (!objectArray || plist_get_node_type(objectArray) != PLIST_ARRAY) return false;
    plist_array_iter iter = nullptr;
    plist_array_new_iter(objectArray, &iter);
    if (!iter) return false;
    uint64_t references = 0;
    while (true) {
      plist_t item = nullptr;
      plist_array_next_item(objectArray, iter, &item);
      if (!item) break;
      objects.push_back(item);
      references += countReferences(item);
    }
    std::free(iter);
    if (objects.empty() || stringOf(objects[0]) != std::string(ka::kNull)) return false;

    std::optional<Fields> topFields = Fields::of(top->find(ka::kTopKey));
    if (!topFields) return false;
    references += countReferences(top->find(ka::kTopKey));
    frames.push_back(std::move(*topFields));
    classCache.resize(objects.size());
    inProgress.assign(objects.size(), false);
    // Shared references may legitimately be decoded more than once, but only a few times over;
    // an archive that multiplies out beyond this is hostile.
    budget = 4 * (objects.size() + references) + 1024;
    return true;
  }

  // UIDs directly inside an object (its fields and their arrays).
  static uint64_t countReferences(plist_t node) {
    uint64_t count = 0;
    auto countIn = [&count](plist_t item) {
      if (plist_get_node_type(item) == PLIST_UID) {
        ++count;
      } else if (plist_get_node_type(item) == PLIST_ARRAY) {
        count += plist_array_get_size(item);
      }
    };
    if (plist_get_node_type(node) != PLIST_DICT) return 0;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    if (!iter) return 0;
    while (true) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      std::free(key);
      if (!value) break;
      countIn(value);
    }
    std::free(iter);
    return count;
  }
};

KeyedUnarchiver::KeyedUnarchiver() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

KeyedUnarchiver::~KeyedUnarchiver() = default;

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::create(std::span<const uint8_t> data,
                                                         ClassAllowList allowedClasses,
                                                         const ArchiveClassRegistry& registry) {
  std::unique_ptr<KeyedUnarchiver> unarchiver(new KeyedUnarchiver);
  unarchiver->impl_->registry = &registry;
  unarchiver->impl_->allowed = std::move(allowedClasses);
  if (!unarchiver->impl_->load(data)) return nullptr;
  return unarchiver;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return impl_->field(key) != nullptr;
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
  std::optional<ArchiveValue> number = impl_->number(key);
  if (!number) return 0;
  std::optional<int64_t> value = number->integerValue();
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
  return impl_->keyValue(key);
}

void KeyedUnarchiver::failWithError(std::string message) { impl_->fail(std::move(message)); }

bool KeyedUnarchiver::failed() const { return impl_->failed(); }

const std::string& KeyedUnarchiver::error() const { return impl_->error; }

std::optional<ArchiveValue> KeyedUnarchiver::unarchivedValue(std::span<const uint8_t> data,
                                                             ClassAllowList allowedClasses,
                                                             const ArchiveClassRegistry& registry) {
  std::unique_ptr<KeyedUnarchiver> unarchiver = create(data, std::move(allowedClasses), registry);
  if (!unarchiver) return std::nullopt;
  ArchiveValue root = unarchiver->decodeObjectForKey(KeyedArchiver::kRootKey);
  if (unarchiver->failed()) return std::nullopt;
  return root;
}

}  // namespace base
