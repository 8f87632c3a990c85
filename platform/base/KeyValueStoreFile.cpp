#include "base/KeyValueStoreFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <tuple>

namespace base {
namespace {

// The library's on-disk layout (format version 1, 64-bit page numbers, little endian).
constexpr size_t kPageHeader = 16;  // page number, padding, flags, lower, upper
constexpr size_t kNodeHeader = 8;   // two size halves, flags, key size
constexpr uint32_t kMagic = 0xBEEFC0DE;
constexpr uint32_t kFormatVersion = 1;
constexpr uint64_t kNoRoot = ~uint64_t{0};
constexpr uint64_t kMetaPages = 2;
enum PageFlag : uint16_t { kBranch = 0x01, kLeaf = 0x02, kOverflow = 0x04, kMeta = 0x08 };
constexpr uint16_t kBigData = 0x01;
constexpr uint16_t kIntegerKey = 0x08;

template <class T>
T load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

struct Tree {
  uint16_t flags = 0;
  uint16_t depth = 0;
  uint64_t branchPages = 0, leafPages = 0, overflowPages = 0, entries = 0, root = kNoRoot;
};

Tree readTree(const uint8_t* at) {
  Tree tree;
  tree.flags = load<uint16_t>(at + 4);
  tree.depth = load<uint16_t>(at + 6);
  tree.branchPages = load<uint64_t>(at + 8);
  tree.leafPages = load<uint64_t>(at + 16);
  tree.overflowPages = load<uint64_t>(at + 24);
  tree.entries = load<uint64_t>(at + 32);
  tree.root = load<uint64_t>(at + 40);
  return tree;
}

struct Meta {
  // The page says it is a meta page of this format and names the page size the file is read
  // with. A meta page without it may still describe a sound tree: it is walked all the same,
  // for its values, but the file is not sound.
  bool intact = false;
  uint32_t pageSize = 0;
  Tree free, main;
  uint64_t lastPage = 0;
  uint64_t txnid = 0;
};

constexpr size_t kMetaBytes = kPageHeader + 136;
constexpr uint32_t kSmallestPage = 512;
constexpr uint32_t kLargestPage = 65536;
constexpr uint64_t kMostPages = uint64_t{1} << 28;

bool possiblePageSize(uint32_t size) {
  return size >= kSmallestPage && size <= kLargestPage && (size & (size - 1)) == 0;
}

// The bytes of a file as the check needs them: pages (or runs of pages) read on demand and kept
// until the check ends, since keys and bounds point into them.
class Pages {
 public:
  Pages(uint64_t fileSize, const KeyValueStoreFileCheck::Reader& read)
      : fileSize_(fileSize), read_(read) {}

  uint64_t fileSize() const { return fileSize_; }

  // `size` bytes at `offset`, or nullptr when they lie beyond the file or cannot be read.
  const uint8_t* at(uint64_t offset, uint64_t size) {
    if (size == 0 || offset > fileSize_ || size > fileSize_ - offset) return nullptr;
    auto [it, added] = cache_.try_emplace({offset, size});
    if (added) {
      it->second.resize(static_cast<size_t>(size));
      if (!read_(offset, static_cast<size_t>(size), it->second.data())) it->second.clear();
    }
    return it->second.empty() ? nullptr : it->second.data();
  }

 private:
  uint64_t fileSize_;
  const KeyValueStoreFileCheck::Reader& read_;
  std::map<std::pair<uint64_t, uint64_t>, std::vector<uint8_t>> cache_;
};

// The meta page at `offset`, read for what it says whether or not it is intact; nullopt when it
// lies beyond the file.
std::optional<Meta> readMeta(Pages& pages, uint64_t offset) {
  const uint8_t* page = pages.at(offset, kMetaBytes);
  if (!page) return std::nullopt;
  const uint8_t* meta = page + kPageHeader;
  Meta m;
  m.intact = (load<uint16_t>(page + 10) & kMeta) != 0 && load<uint32_t>(meta) == kMagic &&
             load<uint32_t>(meta + 4) == kFormatVersion;
  m.pageSize = load<uint32_t>(meta + 24);  // kept in the free tree's padding
  m.free = readTree(meta + 24);
  m.main = readTree(meta + 72);
  m.lastPage = load<uint64_t>(meta + 120);
  m.txnid = load<uint64_t>(meta + 128);
  return m;
}

// The page size the file was written with. The second meta page lies one page in and names that
// size itself, so an intact one found where it says is the surest witness; the first page's
// word counts when the second is damaged. Zero when neither tells.
uint32_t pageSizeOf(Pages& pages, const std::optional<Meta>& first) {
  const bool firstTells = first && first->intact && possiblePageSize(first->pageSize);
  uint32_t found = 0;
  for (uint32_t size = kSmallestPage; size <= kLargestPage; size *= 2) {
    const std::optional<Meta> second = readMeta(pages, size);
    if (!second || !second->intact || second->pageSize != size) continue;
    if (found == 0 || (firstTells && first->pageSize == size)) found = size;
  }
  if (found == 0 && firstTells) found = first->pageSize;
  return found;
}

// Keys compare as the library compares them: bytes, a shorter prefix first; the free tree's
// keys as native integers.
int compareKeys(std::string_view a, std::string_view b, bool integer) {
  if (integer && a.size() == 8 && b.size() == 8) {
    const uint64_t x = load<uint64_t>(reinterpret_cast<const uint8_t*>(a.data()));
    const uint64_t y = load<uint64_t>(reinterpret_cast<const uint8_t*>(b.data()));
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return a.compare(b);
}

struct Bound {
  std::optional<std::string_view> key;  // none: open
};

class Walk {
 public:
  // Pages up to `lastFilePage` are followed, so that a meta page whose last page number is
  // damaged still leads to every value; a page past the meta page's own last page makes the
  // file unsound.
  Walk(Pages& pages, const Meta& meta, uint64_t lastFilePage,
       const KeyValueStoreFileCheck::AcceptValue& acceptValue)
      : pages_(pages),
        meta_(meta),
        lastPage_(lastFilePage),
        acceptValue_(acceptValue),
        seen_(lastFilePage + 1, false) {}

  // Walks both trees; `entries` gets the main tree's accepted values.
  void run(std::vector<KeyValueStoreFileCheck::Entry>& entries) {
    entries_ = &entries;
    walkTree(meta_.free, true);
    walkTree(meta_.main, false);
    if (!sound()) return;
    if (claimed_ + kMetaPages != meta_.lastPage + 1) {
      fail("pages are not all accounted for");
    }
  }

  bool sound() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  uint64_t newestFreedBy() const { return newestFreedBy_; }
  // Whether the values' tree could be entered at all (its root page is well formed, or it is
  // rightly empty).
  bool valuesRootReadable() const { return valuesRootReadable_; }
  bool freedAny() const { return freedAny_; }

 private:
  void fail(std::string what) {
    if (problem_.empty()) problem_ = std::move(what);
  }

  const uint8_t* page(uint64_t number) const {
    if (number < kMetaPages || number > lastPage_) return nullptr;
    return pages_.at(number * meta_.pageSize, meta_.pageSize);
  }

  // Claims a page for one use; false when it is out of range or already used.
  bool claim(uint64_t number) {
    if (number < kMetaPages || number > lastPage_ || seen_[number]) return false;
    if (number > meta_.lastPage) fail("a page past the last page");
    seen_[number] = true;
    ++claimed_;
    return true;
  }

  void walkTree(const Tree& tree, bool isFree) {
    counted_ = Tree{};
    isFree_ = isFree;
    lastKey_.reset();
    if (tree.root == kNoRoot) {
      if (tree.depth != 0 || tree.entries != 0 || tree.branchPages || tree.leafPages ||
          tree.overflowPages) {
        fail("an empty tree with pages");
      } else if (!isFree) {
        valuesRootReadable_ = true;
      }
      return;
    }
    root_ = tree.root;
    if (tree.depth == 0 || tree.depth > 32) {
      fail("a tree of impossible depth");
      return;
    }
    walkPage(tree.root, tree.depth, Bound{}, Bound{});
    if (counted_.branchPages != tree.branchPages || counted_.leafPages != tree.leafPages ||
        counted_.overflowPages != tree.overflowPages || counted_.entries != tree.entries) {
      fail("a tree's page or value counts do not match its pages");
    }
  }

  void walkPage(uint64_t number, unsigned levels, Bound low, Bound high) {
    const uint8_t* p = page(number);
    if (!p || !claim(number)) {
      fail("a page number out of range or used twice");
      return;
    }
    const uint16_t flags = load<uint16_t>(p + 10);
    const uint16_t lower = load<uint16_t>(p + 12);
    const uint16_t upper = load<uint16_t>(p + 14);
    const bool branch = levels > 1;
    if (load<uint64_t>(p) != number || flags != (branch ? kBranch : kLeaf) || lower < kPageHeader ||
        (lower - kPageHeader) % 2 != 0 || lower > upper || upper > meta_.pageSize ||
        lower == kPageHeader) {
      fail("a malformed page header");
      return;
    }
    if (number == root_ && !isFree_) valuesRootReadable_ = true;
    ++(branch ? counted_.branchPages : counted_.leafPages);
    const size_t count = (lower - kPageHeader) / 2;
    std::optional<std::string_view> previous;
    for (size_t i = 0; i < count; ++i) {
      const uint16_t offset = load<uint16_t>(p + kPageHeader + 2 * i);
      if (offset < upper || offset % 2 != 0 || offset + kNodeHeader > meta_.pageSize) {
        fail("a node outside its page");
        continue;
      }
      const uint8_t* node = p + offset;
      const uint16_t lo = load<uint16_t>(node);
      const uint16_t hi = load<uint16_t>(node + 2);
      const uint16_t nodeFlags = load<uint16_t>(node + 4);
      const uint16_t keySize = load<uint16_t>(node + 6);
      if (offset + kNodeHeader + keySize > meta_.pageSize) {
        fail("a key beyond its page");
        continue;
      }
      const std::string_view key(reinterpret_cast<const char*>(node + kNodeHeader), keySize);
      const uint8_t* data = node + kNodeHeader + keySize;
      const size_t room = meta_.pageSize - (offset + kNodeHeader + keySize);
      if (branch) {
        const uint64_t child =
            lo | (uint64_t{hi} << 16) | (uint64_t{nodeFlags} << 32);
        // A branch's first key is empty and stands for the low bound.
        Bound childLow = low;
        if (i > 0) {
          if ((previous && compareKeys(key, *previous, isFree_) <= 0) ||
              (low.key && compareKeys(key, *low.key, isFree_) < 0) ||
              (high.key && compareKeys(key, *high.key, isFree_) >= 0)) {
            fail("branch keys out of order");
            continue;
          }
          childLow.key = key;
          previous = key;
        }
        Bound childHigh = high;
        if (i + 1 < count) {
          const uint16_t nextOffset = load<uint16_t>(p + kPageHeader + 2 * (i + 1));
          if (nextOffset >= upper && nextOffset + kNodeHeader <= meta_.pageSize) {
            const uint16_t nextKeySize = load<uint16_t>(p + nextOffset + 6);
            if (nextOffset + kNodeHeader + nextKeySize <= meta_.pageSize) {
              childHigh.key = std::string_view(
                  reinterpret_cast<const char*>(p + nextOffset + kNodeHeader), nextKeySize);
            }
          }
        }
        walkPage(child, levels - 1, childLow, childHigh);
        continue;
      }

      const uint64_t size = lo | (uint64_t{hi} << 16);
      std::span<const uint8_t> value;
      if (nodeFlags == kBigData) {
        if (room < 8) {
          fail("an overflow reference beyond its page");
          continue;
        }
        const auto big = overflowValue(load<uint64_t>(data), size);
        if (!big) continue;
        value = *big;
      } else if (nodeFlags == 0) {
        if (size > room) {
          fail("a value beyond its page");
          continue;
        }
        value = std::span(data, size);
      } else {
        fail("a value of a kind this store never writes");
        continue;
      }
      if ((low.key && compareKeys(key, *low.key, isFree_) < 0) ||
          (high.key && compareKeys(key, *high.key, isFree_) >= 0) ||
          (lastKey_ && compareKeys(key, *lastKey_, isFree_) <= 0)) {
        fail("keys out of order");
        continue;
      }
      lastKey_ = key;
      ++counted_.entries;
      if (isFree_) {
        freeList(key, value);
      } else if (!acceptValue_(key, value)) {
        fail("a value whose checksum does not match");
      } else {
        entries_->push_back({std::string(key), std::vector<uint8_t>(value.begin(), value.end())});
      }
    }
  }

  std::optional<std::span<const uint8_t>> overflowValue(uint64_t number, uint64_t size) {
    const uint8_t* p = page(number);
    if (!p || load<uint64_t>(p) != number || load<uint16_t>(p + 10) != kOverflow) {
      fail("a damaged overflow page");
      return std::nullopt;
    }
    const uint64_t pages = load<uint32_t>(p + 12);
    if (pages == 0 || number + pages - 1 > lastPage_ ||
        (number + pages) * meta_.pageSize > pages_.fileSize() ||
        size > pages * meta_.pageSize - kPageHeader) {
      fail("an overflow value beyond its pages");
      return std::nullopt;
    }
    for (uint64_t i = 0; i < pages; ++i) {
      if (!claim(number + i)) {
        fail("an overflow page used twice");
        return std::nullopt;
      }
    }
    counted_.overflowPages += pages;
    // Only the pages the value fills are read.
    const uint8_t* value = pages_.at(number * meta_.pageSize + kPageHeader, size == 0 ? 1 : size);
    if (!value) {
      fail("an overflow value that cannot be read");
      return std::nullopt;
    }
    return std::span(value, size);
  }

  // A free-list record: the transaction that freed the pages, then a count and the page numbers
  // in descending order.
  void freeList(std::string_view key, std::span<const uint8_t> value) {
    if (key.size() != 8 || value.size() < 8 || value.size() % 8 != 0 ||
        load<uint64_t>(value.data()) != value.size() / 8 - 1) {
      fail("a damaged free-list record");
      return;
    }
    const uint64_t txnid = load<uint64_t>(reinterpret_cast<const uint8_t*>(key.data()));
    newestFreedBy_ = std::max(newestFreedBy_, txnid);
    freedAny_ = true;
    uint64_t previous = ~uint64_t{0};
    for (size_t at = 8; at < value.size(); at += 8) {
      const uint64_t number = load<uint64_t>(value.data() + at);
      if (number >= previous || !claim(number)) {
        fail("a free-list page out of range, out of order or in use");
        return;
      }
      previous = number;
    }
  }

  Pages& pages_;
  const Meta& meta_;
  uint64_t lastPage_;
  const KeyValueStoreFileCheck::AcceptValue& acceptValue_;
  std::vector<bool> seen_;
  uint64_t claimed_ = 0;
  std::vector<KeyValueStoreFileCheck::Entry>* entries_ = nullptr;
  Tree counted_;
  bool isFree_ = false;
  std::optional<std::string_view> lastKey_;
  uint64_t newestFreedBy_ = 0;
  bool freedAny_ = false;
  uint64_t root_ = kNoRoot;
  bool valuesRootReadable_ = false;
  std::string problem_;
};

}  // namespace

KeyValueStoreFileCheck KeyValueStoreFileCheck::check(std::span<const uint8_t> bytes,
                                                     const AcceptValue& acceptValue) {
  return check(
      bytes.size(),
      [bytes](uint64_t offset, size_t size, uint8_t* out) {
        std::memcpy(out, bytes.data() + offset, size);
        return true;
      },
      acceptValue);
}

KeyValueStoreFileCheck KeyValueStoreFileCheck::check(uint64_t fileSize, const Reader& read,
                                                     const AcceptValue& acceptValue) {
  KeyValueStoreFileCheck result;
  Pages pages(fileSize, read);
  // Each meta page is read on its own: one damaged byte in either must not hide the other.
  std::optional<Meta> metas[2];
  metas[0] = readMeta(pages, 0);
  const uint32_t pageSize = pageSizeOf(pages, metas[0]);
  if (pageSize == 0) {
    result.problem = "no readable meta page";
    return result;
  }
  metas[1] = readMeta(pages, pageSize);
  for (std::optional<Meta>& meta : metas) {
    if (!meta) continue;
    if (meta->pageSize != pageSize) meta->intact = false;
    meta->pageSize = pageSize;
  }

  // Walk the tree of each readable meta page. A meta page's own transaction number is checked
  // against the newest free-list record of its tree, which names the same transaction once any
  // write has freed a page.
  struct Candidate {
    bool sound = false;
    std::string problem;
    uint64_t effectiveTxnid = 0;
    bool txnidConfirmed = true;
    bool rootReadable = false;
    std::vector<Entry> entries;
    uint64_t declaredEntries = 0;
  };
  std::optional<Candidate> candidates[2];
  for (int i = 0; i < 2; ++i) {
    const std::optional<Meta>& meta = metas[i];
    if (!meta) continue;
    Candidate candidate;
    candidate.declaredEntries = meta->main.entries;
    candidate.effectiveTxnid = meta->txnid;
    // The pages followed (and the memory marking them) are bounded by the file, and by a count
    // far beyond any store this program writes.
    const uint64_t lastFilePage = std::min<uint64_t>(fileSize / pageSize - 1, kMostPages);
    Walk walk(pages, *meta, lastFilePage, acceptValue);
    walk.run(candidate.entries);
    // A meta page that does not fit the file is damaged, but its tree may still hold every value.
    const bool fits = meta->lastPage <= lastFilePage && meta->lastPage >= kMetaPages - 1 &&
                      meta->main.flags == 0 && (meta->free.flags & kIntegerKey) != 0;
    candidate.sound = fits && walk.sound();
    candidate.problem = fits ? walk.problem() : "a meta page that does not fit the file";
    candidate.rootReadable = walk.valuesRootReadable();
    if (walk.freedAny()) {
      candidate.txnidConfirmed = walk.newestFreedBy() == meta->txnid;
      candidate.effectiveTxnid = walk.newestFreedBy();
    }
    candidates[i] = std::move(candidate);
  }

  if (!candidates[0] && !candidates[1]) {
    result.problem = "no readable meta page";
    return result;
  }
  // The library uses the meta page with the larger transaction number. The values are taken
  // from the newest tree (by its confirmed number) that can be entered, even when some of its
  // pages are damaged: the older tree is one commit behind, and would bring back values that
  // commit changed or removed. Only when the newest cannot be entered at all (its meta page is
  // the damaged part) is the older one used.
  const bool bothIntact = metas[0] && metas[1] && metas[0]->intact && metas[1]->intact;
  const int libraryChoice = bothIntact ? (metas[0]->txnid < metas[1]->txnid ? 1 : 0) : -1;
  auto rank = [&](int i) {
    const Candidate& c = *candidates[i];
    return std::tuple(c.rootReadable, c.rootReadable ? c.effectiveTxnid : 0,
                      c.rootReadable ? 0 : c.entries.size());
  };
  int best = -1;
  for (int i = 0; i < 2; ++i) {
    if (!candidates[i]) continue;
    if (best < 0 || rank(i) > rank(best)) best = i;
  }
  Candidate& chosen = *candidates[best];
  result.entries = std::move(chosen.entries);
  result.declaredEntries = chosen.declaredEntries;
  // When the newest tree cannot be entered, its meta page still says how many values the store
  // held at its last commit: that is what the salvage is measured against, not the older tree's
  // count (unless the count is damaged too: each value takes a node header in some page).
  for (int i = 0; i < 2; ++i) {
    if (i == best || !candidates[i] || candidates[i]->rootReadable || !metas[i]->intact) continue;
    const bool newer = metas[i]->txnid > metas[best]->txnid;
    const bool plausible = candidates[i]->declaredEntries <= fileSize / kNodeHeader;
    if (newer && plausible) result.declaredEntries = candidates[i]->declaredEntries;
  }
  // Never fewer than the values read.
  result.declaredEntries = std::max<uint64_t>(result.declaredEntries, result.entries.size());
  if (!bothIntact) {
    result.problem = "a damaged meta page";
  } else if (!chosen.sound) {
    result.problem = chosen.problem;
  } else if (best != libraryChoice || !chosen.txnidConfirmed) {
    result.problem = "a meta page names the wrong transaction";
  } else {
    const uint64_t a = metas[0]->txnid, b = metas[1]->txnid;
    // Commits alternate between the two meta pages.
    if (!(a == 0 && b == 0) && (a > b ? a - b : b - a) != 1) {
      result.problem = "the meta pages' transactions are not consecutive";
    }
  }
  result.sound = result.problem.empty();
  return result;
}

}  // namespace base
