/*
 * Keeps the user's stream control plans in the key-value store and merges them with the built-in
 * plans read from a JSON document. Two archives hold the library: an array of the user's own
 * plans, and a dictionary of overrides that carry edits to built-in plans. Queries and edits of
 * the library go through normalizedLibrary(), which decodes both archives, repairs them and may
 * write them back, so even a query can write. An edit changes that in-memory library and stores
 * whole archives again through writeArchives(). The selected plan is a separate string value, kept
 * per service. Decoded archives and built-in documents are cached for the process, each behind its
 * own mutex.
 */
#include "stream/plans/VirtualControlLayoutStore.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "base/Bundle.h"
#include "base/KeyValueStore.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "base/SetAside.h"
#include "base/Strings.h"
#include "base/Uuid.h"

namespace farview {
namespace {

using Store = VirtualControlLayoutStore;

void logStore(const std::string& message) {
  std::fprintf(stderr, "[VirtualControlLayoutStore] %s\n", message.c_str());
}

std::atomic<bool> writesFailForTesting{false};
std::string writesFailOnlyKeyForTesting;  // set while writesFailForTesting is false

// ---- Built-in documents: read once per process ----

struct BuiltInDocuments {
  // Guards both fields below. An unset `documents` means not read yet, while an empty vector is a
  // finished read that found nothing, so a missing file is not looked for again until the cache is
  // reset.
  std::mutex mutex;
  std::optional<std::vector<base::Value>> documents;
  std::optional<std::filesystem::path> fileForTesting;
};

BuiltInDocuments& builtInDocumentState() {
  static BuiltInDocuments state;
  return state;
}

// Uses the given file, or the bundle's resource when there is none. Each failure gives an empty
// list, which builtInPlans() turns into the single default plan; only content that fails to parse
// as an array is logged.
std::vector<base::Value> readBuiltInDocuments(const std::optional<std::filesystem::path>& file) {
  std::optional<std::filesystem::path> path = file;
  if (!path) {
    if (auto bundle = base::Bundle::mainBundle()) {
      path = bundle->pathForResource("builtin_plans", "json");
    }
  }
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = base::readUserJson(text.str(), Store::kMaxImportDepth);
  const base::Value* root = std::get_if<base::Value>(&parsed);
  if (!root || !root->is_array()) {
    logStore("the built-in plan document " + path->string() + " is not a JSON array of plans");
    return {};
  }
  std::vector<base::Value> documents;
  for (const base::Value& element : *root) {
    // Other elements are skipped without failing the rest: an array of two objects and a number
    // gives two documents.
    if (element.is_object()) documents.push_back(element);
  }
  return documents;
}

// The first read happens under the lock, so concurrent callers wait for it and the file is read
// once. Callers get a copy, because the cached vector may be reset as soon as the lock is
// released.
std::vector<base::Value> builtInDocuments() {
  BuiltInDocuments& state = builtInDocumentState();
  std::lock_guard lock(state.mutex);
  if (!state.documents) state.documents = readBuiltInDocuments(state.fileForTesting);
  return *state.documents;
}

// ---- Archives in the key-value store ----

std::shared_ptr<base::KeyValueStore> kvStore() { return base::KeyValueStore::defaultStore(); }

// The last bytes decoded under each key and what they gave, so that the library is not decoded
// again on every query while the stored bytes stay the same. The objects in it are never handed
// out: readers copy them.
struct ArchiveMemo {
  std::mutex mutex;
  std::map<std::string, std::pair<std::vector<uint8_t>, base::ArchiveValue>, std::less<>> entries;
};

ArchiveMemo& archiveMemo() {
  static ArchiveMemo memo;
  return memo;
}

// Callers must give up `value`: a plan object they could still edit would change what later reads
// return without any change in the stored bytes.
void remember(std::string_view key, std::vector<uint8_t> bytes, base::ArchiveValue value) {
  ArchiveMemo& memo = archiveMemo();
  std::lock_guard lock(memo.mutex);
  memo.entries.insert_or_assign(std::string(key), std::pair{std::move(bytes), std::move(value)});
}

// Damaged bytes, or a library written by a newer program, are kept once under a key of their
// own ("<key>.unreadable-<UTC time>") before anything may overwrite them; each event keeps its
// copy, the newest few of them.
void keepUnreadable(base::KeyValueStore& store, std::string_view key,
                    const std::vector<uint8_t>& bytes,
                    const char* why = "cannot be read; it reads as empty") {
  const std::string prefix = std::string(key) + Store::kUnreadableSuffix;
  std::vector<std::string> copies;
  for (std::string& stored : store.allKeys()) {
    // The bare prefix, without a time, counts as a copy too. It sorts before the dated names and
    // is therefore the first to be dropped.
    if (stored == prefix || stored.starts_with(prefix + "-")) copies.push_back(std::move(stored));
  }
  for (const std::string& copy : copies) {
    // Unreadable archives are not memoized, so the same bytes arrive here on every read. Finding
    // them already kept ends the call before a second copy or log line is made.
    if (store.getDataForKey(copy) == bytes) return;
  }
  // A name counts as taken while any kept copy sorts at or after it, so the new name must sort
  // last. The trimming below depends on this, since it takes sorted order for age.
  const std::string asideKey = base::timeStampedName(prefix, [&](const std::string& name) {
    return std::any_of(copies.begin(), copies.end(),
                       [&](const std::string& copy) { return copy >= name; });
  });
  const bool kept = store.setData(bytes, asideKey);
  if (kept) {
    copies.push_back(asideKey);
    std::sort(copies.begin(), copies.end());
    // Drops the oldest names until the limit is met. With 5 copies and a limit of 3, i = 0 and 1
    // satisfy i + 3 < 5, so the first two go and the newest three stay. Nothing is dropped when
    // the new copy could not be stored.
    for (size_t i = 0; i + base::kSetAsideCopiesKept < copies.size(); ++i) {
      store.removeValueForKey(copies[i]);
    }
  }
  logStore("the archive under " + std::string(key) + " (" + std::to_string(bytes.size()) +
           " bytes) " + why +
           (kept ? ", and its bytes are kept under " + asideKey : ", and keeping it aside failed"));
}

// The root of the archive under `key` when it has the wanted kind; nil when absent or unreadable.
base::ArchiveValue readArchive(std::string_view key, base::ArchiveValue::Kind rootKind) {
  auto store = kvStore();
  if (!store) return {};
  std::optional<std::vector<uint8_t>> bytes = store->getDataForKey(key);
  if (!bytes || bytes->empty()) return {};
  {
    ArchiveMemo& memo = archiveMemo();
    std::lock_guard lock(memo.mutex);
    auto found = memo.entries.find(key);
    // The whole byte vector is compared, so a change made to the store by other means is noticed
    // and decoded afresh. A hit skips the root kind check, which holds because each key is read
    // and written with one root kind only: an array for the plan library, a dictionary for the
    // overrides.
    if (found != memo.entries.end() && found->second.first == *bytes) return found->second.second;
  }
  std::optional<base::ArchiveValue> root =
      base::KeyedUnarchiver::unarchivedValue(*bytes, StreamKeyboardPlanArchiveAllowedClasses());
  if (!root || root->kind() != rootKind) {
    keepUnreadable(*store, key, *bytes);
    return {};
  }
  // A newer program's plans may hold fields or controls this version cannot carry: the archive
  // as it was is kept before any save could write the library without them.
  auto unknownIn = [](const base::ArchiveValue& value) {
    auto plan = value.object<VirtualControlLayoutPlan>();
    return plan && plan->holdsUnknownContent();
  };
  bool unknown = false;
  if (const auto* array = root->array()) {
    unknown = std::any_of(array->begin(), array->end(), unknownIn);
  } else if (const auto* dictionary = root->dictionary()) {
    unknown = std::any_of(dictionary->begin(), dictionary->end(),
                          [&](const auto& entry) { return unknownIn(entry.second); });
  }
  if (unknown) {
    keepUnreadable(*store, key, *bytes,
                   "holds controls or fields this version does not know; they are left out");
  }
  // Comes after the last use of `*bytes`, which is moved away here. From now on the same bytes hit
  // the memo, so the check for unknown content runs once per stored version and not on every
  // query.
  remember(key, std::move(*bytes), *root);
  return *root;
}

// `root` is what gets encoded. `memoValue` holds the same content built from separate plan copies,
// which the memo keeps after the write.
struct ArchiveWrite {
  std::string_view key;
  base::ArchiveValue root;
  base::ArchiveValue memoValue;
};

// Stores every archive in one write of the key-value store: all of them or none.
bool writeArchives(std::vector<ArchiveWrite> writes) {
  // The simulated failure comes before anything is encoded or stored, so one matching key fails
  // the whole batch, as a real failure of the combined write does.
  for (const ArchiveWrite& write : writes) {
    if (writesFailForTesting.load() &&
        (writesFailOnlyKeyForTesting.empty() || writesFailOnlyKeyForTesting == write.key)) {
      return false;
    }
  }
  auto store = kvStore();
  if (!store) return false;
  base::KeyValueStore::DataChanges changes;
  std::string keys;
  for (const ArchiveWrite& write : writes) {
    std::optional<std::vector<uint8_t>> bytes = base::KeyedArchiver::archivedData(write.root);
    // Every archive is encoded before the store is touched, so one that cannot be encoded stops
    // the others from being written as well.
    if (!bytes || bytes->empty()) {
      logStore("the plans for " + std::string(write.key) +
               " cannot be archived; nothing was written");
      return false;
    }
    changes.emplace_back(std::string(write.key), std::move(bytes));
    keys += (keys.empty() ? "" : " and ") + std::string(write.key);
  }
  if (!store->setDataForKeys(changes)) {
    logStore("writing " + keys + " failed; the stored plans are unchanged");
    return false;
  }
  // The memo is updated only after the store has accepted the write; otherwise it would describe
  // bytes that were never stored. `changes` was filled in the order of `writes`, one entry each,
  // so the same index pairs bytes with their value.
  for (size_t i = 0; i < writes.size(); ++i) {
    remember(writes[i].key, std::move(*changes[i].second), std::move(writes[i].memoValue));
  }
  return true;
}

bool writeArchive(std::string_view key, const base::ArchiveValue& root,
                  base::ArchiveValue memoValue) {
  std::vector<ArchiveWrite> writes;
  writes.push_back({key, root, std::move(memoValue)});
  return writeArchives(std::move(writes));
}

// ---- Names and identity ----

bool matchesBuiltInPlanName(const std::string& trimmedName,
                            const VirtualControlLayoutPlan& builtIn) {
  return trimmedName.empty() || trimmedName == builtIn.name() ||
         (builtIn.identifier() == VirtualControlLayoutPlan::kDefaultPlanIdentifier &&
          trimmedName == Store::kDefaultPlanAlternateName);
}

// The comparison is exact, so callers pass a canonical identifier. An empty one finds nothing,
// even if a plan in the list has an empty identifier.
std::shared_ptr<VirtualControlLayoutPlan> findPlan(const VirtualControlLayoutPlanList& plans,
                                                   std::string_view identifier) {
  if (identifier.empty()) return nullptr;
  for (const auto& plan : plans) {
    if (plan->identifier() == identifier) return plan;
  }
  return nullptr;
}

struct Library {
  VirtualControlLayoutPlanList custom;
  VirtualControlLayoutPlanMap overrides;
};

// Reads both archives, repairs them against the built-in plans and writes them back when that
// changed anything. The plans returned are the library's own copies.
Library normalizedLibrary(const VirtualControlLayoutPlanList& builtIns) {
  const base::ArchiveValue rawCustom =
      readArchive(Store::kPlanLibraryKey, base::ArchiveValue::Kind::Array);
  const base::ArchiveValue rawOverrides =
      readArchive(Store::kBuiltInOverrideKey, base::ArchiveValue::Kind::Dictionary);
  Library library;
  bool changed = false;
  // Elements that are not plans (a newer program's, say) are dropped from the rewritten archive:
  // its bytes are kept aside first.
  bool foreignCustom = false;
  bool foreignOverrides = false;

  // Overrides are read before the custom plans because the loop below asks whether a built-in
  // already has one. In the other order, a stray custom entry could take the place of the real
  // override.
  if (const auto* overrides = rawOverrides.dictionary()) {
    for (const auto& [key, value] : *overrides) {
      auto builtIn = findPlan(builtIns, StreamKeyboardCanonicalBuiltInIdentifier(key));
      auto stored = value.object<VirtualControlLayoutPlan>();
      if (!stored) foreignOverrides = true;
      // An override needs both a plan and a built-in to apply to; otherwise it is left out and the
      // archive is rewritten without it.
      if (!builtIn || !stored) {
        changed = true;
        continue;
      }
      auto copy = stored->copy();
      copy->setIdentifier(builtIn->identifier());
      copy->setName(builtIn->name());
      // Overrides are keyed by the built-in's own identifier from here on. If two stored keys
      // reduce to the same built-in, the one visited later replaces the earlier one, and the
      // differing key causes a rewrite.
      library.overrides[builtIn->identifier()] = std::move(copy);
      if (key != builtIn->identifier()) changed = true;
    }
  }

  if (const auto* custom = rawCustom.array()) {
    for (const base::ArchiveValue& element : *custom) {
      auto stored = element.object<VirtualControlLayoutPlan>();
      if (!stored) {
        changed = true;  // not a plan (a class this program does not know, or another value)
        foreignCustom = true;
        continue;
      }
      auto copy = stored->copy();
      // Only canonical identifiers can ever be selected.
      const std::string canonical = StreamKeyboardCanonicalBuiltInIdentifier(copy->identifier());
      if (canonical != copy->identifier()) {
        // Trimming and lower-casing can change the identifier: " ABC " becomes "abc". A blank one
        // has no canonical form, so the plan gets a generated identifier instead of being lost.
        copy->setIdentifier(canonical.empty() ? StreamKeyboardGeneratedIdentifier() : canonical);
        changed = true;
      }
      auto builtIn = findPlan(builtIns, copy->identifier());
      if (!builtIn) {
        library.custom.push_back(std::move(copy));
        continue;
      }
      changed = true;
      const std::string trimmedName = base::trim(copy->name());
      // A custom entry with a built-in identifier is moved to the overrides if its name also
      // matches and that built-in has no override yet. Otherwise it stays a custom plan under a
      // new identifier, so that it no longer collides with the built-in in lookups.
      if (matchesBuiltInPlanName(trimmedName, *builtIn) &&
          !library.overrides.contains(builtIn->identifier())) {
        copy->setIdentifier(builtIn->identifier());
        copy->setName(builtIn->name());
        library.overrides[builtIn->identifier()] = std::move(copy);
      } else {
        copy->setIdentifier(StreamKeyboardGeneratedIdentifier());
        copy->setReadOnly(false);
        if (trimmedName.empty()) copy->setName(VirtualControlLayoutPlan::kCustomPlanName);
        library.custom.push_back(std::move(copy));
      }
    }
  }

  if (changed) {
    if (auto store = kvStore()) {
      // Must run before the two store calls below, while the store still holds the original bytes.
      // Only an archive that had foreign elements is copied.
      for (auto [key, foreign] : {std::pair{Store::kPlanLibraryKey, foreignCustom},
                                  std::pair{Store::kBuiltInOverrideKey, foreignOverrides}}) {
        if (!foreign) continue;
        if (auto bytes = store->getDataForKey(key)) {
          keepUnreadable(*store, key, *bytes, "holds elements that are not plans; they are left out");
        }
      }
    }
    // Both archives are rewritten, even if only one needed repair. The results are not checked:
    // when a write fails, the caller still gets the repaired library, and the next call finds the
    // old archive and repairs it again.
    Store::storeCustomPlans(library.custom);
    Store::storeBuiltInOverridePlans(library.overrides);
  }
  return library;
}

// The built-in plan with an override's options and controls, as the library presents it.
std::shared_ptr<VirtualControlLayoutPlan> presentedBuiltIn(
    const VirtualControlLayoutPlan& builtIn, const VirtualControlLayoutPlanMap& overrides) {
  auto plan = builtIn.copy();
  auto found = overrides.find(builtIn.identifier());
  if (found != overrides.end()) {
    const VirtualControlLayoutPlan& over = *found->second;
    plan->setMouseSpeedMultiplier(over.mouseSpeedMultiplier());
    plan->setMouseXSensitivity(over.mouseXSensitivity());
    plan->setMouseYSensitivity(over.mouseYSensitivity());
    plan->setButtonAlpha(over.buttonAlpha());
    plan->setImpactFeedbackEnabled(over.impactFeedbackEnabled());
    plan->setMouseMoveMode(over.mouseMoveMode());
    plan->setControlArea(over.controlArea());
    plan->setAutoHideVirtualKeys(over.autoHideVirtualKeys());
    plan->setDisableGameClick(over.disableGameClick());
    plan->setDisableZoom(over.disableZoom());
    // The controls are copied so that the presented plan does not share them with the override. An
    // override without a control list clears the built-in's list and does not fall back to it.
    plan->setControlItems(
        over.controlItems() ? std::optional(copyControlItems(*over.controlItems())) : std::nullopt);
  }
  // Identity and the read-only flag are set last and come from the built-in, whatever the override
  // held.
  plan->setIdentifier(builtIn.identifier());
  plan->setName(builtIn.name());
  plan->setReadOnly(true);
  return plan;
}

base::ArchiveValue::Array archiveArray(const VirtualControlLayoutPlanList& plans) {
  base::ArchiveValue::Array array;
  array.reserve(plans.size());
  for (const auto& plan : plans) array.emplace_back(plan);
  return array;
}

base::ArchiveValue::Dictionary archiveDictionary(const VirtualControlLayoutPlanMap& plans) {
  base::ArchiveValue::Dictionary dictionary;
  for (const auto& [key, plan] : plans) dictionary.emplace(key, base::ArchiveValue(plan));
  return dictionary;
}

}  // namespace

// Applied to every plan identifier, not just built-in ones, before it is compared, stored or
// selected. An empty result means that no plan is named.
std::string StreamKeyboardCanonicalBuiltInIdentifier(std::string_view identifier) {
  std::string canonical = base::toLower(base::trim(identifier));
  if (canonical == Store::kDefaultPlanAlias)
    return VirtualControlLayoutPlan::kDefaultPlanIdentifier;
  return canonical;
}

std::string StreamKeyboardGeneratedIdentifier() { return base::Uuid::random().lowercaseString(); }

// Built-in plans come first, in document order, followed by the user's own. Callers receive
// copies, so editing a returned plan changes nothing until it is saved.
VirtualControlLayoutPlanList VirtualControlLayoutStore::allPlans() {
  const VirtualControlLayoutPlanList builtIns = builtInPlans();
  Library library = normalizedLibrary(builtIns);
  VirtualControlLayoutPlanList plans;
  plans.reserve(builtIns.size() + library.custom.size());
  for (const auto& builtIn : builtIns)
    plans.push_back(presentedBuiltIn(*builtIn, library.overrides));
  for (auto& plan : library.custom) plans.push_back(std::move(plan));
  return plans;
}

std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutStore::currentPlan() {
  const std::string selected = selectedPlanIdentifier();
  VirtualControlLayoutPlanList plans = allPlans();
  if (auto plan = findPlan(plans, selected)) return plan;
  // Reached when nothing is selected or the selected plan no longer exists. The list has at least
  // one element, because builtInPlans() supplies the default plan when it has no other.
  return plans.front();
}

// Each service has its own selection. With no current service, the key is kPlanSelectedKey
// followed by "_global".
std::string VirtualControlLayoutStore::selectedPlanStorageKey() {
  std::string serviceId;
  if (auto store = kvStore()) serviceId = store->getStringForKey(kCurrentServiceIdKey).value_or("");
  return std::string(kPlanSelectedKey) + "_" + (serviceId.empty() ? "global" : serviceId);
}

std::string VirtualControlLayoutStore::selectedPlanIdentifier() {
  auto store = kvStore();
  if (!store) return {};
  const std::string key = selectedPlanStorageKey();
  const std::string stored = store->getStringForKey(key).value_or("");
  std::string canonical = StreamKeyboardCanonicalBuiltInIdentifier(stored);
  // Writes the canonical form back the first time an older spelling is read, so this getter may
  // write. A blank stored value is left alone.
  if (!canonical.empty() && canonical != stored) store->setString(canonical, key);
  return canonical;
}

// Does not check that the plan exists; currentPlan() falls back to the first plan if it does not.
// A blank identifier leaves the selection as it was and counts as success.
bool VirtualControlLayoutStore::selectPlanIdentifier(std::string_view identifier) {
  const std::string canonical = StreamKeyboardCanonicalBuiltInIdentifier(identifier);
  if (canonical.empty()) return true;
  auto store = kvStore();
  return store && store->setString(canonical, selectedPlanStorageKey());
}

namespace {

// Puts a copy of `plan` into the library as upsertPlan describes; returns the identifier it is
// kept under and whether it went to the overrides.
std::pair<std::string, bool> placePlan(Library& library, const VirtualControlLayoutPlanList& builtIns,
                                       const VirtualControlLayoutPlan& plan) {
  auto copy = plan.copy();
  std::string identifier = StreamKeyboardCanonicalBuiltInIdentifier(copy->identifier());
  if (identifier.empty()) identifier = StreamKeyboardGeneratedIdentifier();
  copy->setIdentifier(identifier);
  const std::string trimmedName = base::trim(copy->name());

  // A matching name makes the copy the built-in's override, replacing any earlier one. Under
  // another name it continues below with a fresh identifier, and the built-in and its present
  // override stay as they are.
  if (auto builtIn = findPlan(builtIns, identifier)) {
    if (matchesBuiltInPlanName(trimmedName, *builtIn)) {
      copy->setIdentifier(builtIn->identifier());
      copy->setName(builtIn->name());
      library.overrides[builtIn->identifier()] = copy;
      return {builtIn->identifier(), true};
    }
    // A built-in plan saved under another name becomes a plan of the user's own.
    copy->setIdentifier(StreamKeyboardGeneratedIdentifier());
  }

  copy->setName(trimmedName.empty() ? VirtualControlLayoutPlan::kCustomPlanName : trimmedName);
  copy->setReadOnly(false);
  // A plan with a known identifier is replaced where it stands, so saving does not change its
  // position in the list. A new one goes to the end.
  auto same = std::find_if(library.custom.begin(), library.custom.end(), [&](const auto& stored) {
    return stored->identifier() == copy->identifier();
  });
  if (same != library.custom.end()) {
    *same = copy;
  } else {
    library.custom.push_back(copy);
  }
  return {copy->identifier(), false};
}

size_t controlCount(const VirtualControlLayoutPlan& plan) {
  return plan.controlItems() ? plan.controlItems()->size() : 0;
}

size_t libraryItemCount(const Library& library) {
  size_t items = 0;
  for (const auto& plan : library.custom) items += controlCount(*plan);
  for (const auto& [identifier, plan] : library.overrides) items += controlCount(*plan);
  return items;
}

}  // namespace

bool VirtualControlLayoutStore::upsertPlan(const VirtualControlLayoutPlan* plan,
                                           bool selectAfterSaving) {
  if (!plan) return false;
  const VirtualControlLayoutPlanList builtIns = builtInPlans();
  Library library = normalizedLibrary(builtIns);
  const auto [identifier, isOverride] = placePlan(library, builtIns, *plan);
  // Writes only the archive that the plan was placed in.
  const bool stored = isOverride ? storeBuiltInOverridePlans(library.overrides)
                                 : storeCustomPlans(library.custom);
  // Selects by the returned identifier, since placePlan() may have given the plan a different one
  // from the caller's. A false result can therefore also mean that the plan was stored but the
  // selection was not.
  if (stored && selectAfterSaving) return selectPlanIdentifier(identifier);
  return stored;
}

VirtualControlLayoutStore::SaveResult VirtualControlLayoutStore::upsertPlans(
    const VirtualControlLayoutPlanList& plans, std::vector<std::string>* replacedBuiltInNames) {
  const VirtualControlLayoutPlanList builtIns = builtInPlans();
  Library library = normalizedLibrary(builtIns);
  bool anyCustom = false;
  bool anyOverride = false;
  std::vector<std::string> replaced;
  for (const auto& plan : plans) {
    if (!plan) continue;
    // Plans are placed one after another in the same in-memory library, so a later plan with the
    // same identifier replaces an earlier one of the batch.
    const auto [identifier, isOverride] = placePlan(library, builtIns, *plan);
    (isOverride ? anyOverride : anyCustom) = true;
    if (!isOverride) continue;
    // The lookup cannot fail: for an override, placePlan() returns the identifier of a plan it
    // found in this same list.
    const std::string name = findPlan(builtIns, identifier)->name();
    if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) {
      replaced.push_back(name);
    }
  }
  // The limit applies to controls across the whole resulting library, including those already
  // stored, and is checked before the batch is written.
  if (libraryItemCount(library) > kMaxLibraryItems) return SaveResult::kTooLarge;
  // Both archives in one write: a failure leaves the library exactly as it was.
  std::vector<ArchiveWrite> writes;
  if (anyOverride) {
    VirtualControlLayoutPlanMap kept;
    // The memo needs its own copies, apart from the plans being encoded.
    for (const auto& [key, plan] : library.overrides) kept[key] = plan->copy();
    writes.push_back({kBuiltInOverrideKey, archiveDictionary(library.overrides),
                      archiveDictionary(kept)});
  }
  if (anyCustom) {
    VirtualControlLayoutPlanList kept;
    for (const auto& plan : library.custom) kept.push_back(plan->copy());
    writes.push_back({kPlanLibraryKey, archiveArray(library.custom), archiveArray(kept)});
  }
  if (!writes.empty() && !writeArchives(std::move(writes))) return SaveResult::kFailed;
  // Filled on success only; on the other results the caller's vector keeps its content.
  if (replacedBuiltInNames) *replacedBuiltInNames = std::move(replaced);
  return SaveResult::kSaved;
}

// Deleting a built-in plan only removes its override, which brings back the original options and
// controls. A blank or unknown identifier counts as success, since there is nothing to remove.
bool VirtualControlLayoutStore::deletePlanIdentifier(std::string_view identifier) {
  const std::string canonical = StreamKeyboardCanonicalBuiltInIdentifier(identifier);
  if (canonical.empty()) return true;
  const VirtualControlLayoutPlanList builtIns = builtInPlans();
  Library library = normalizedLibrary(builtIns);

  if (findPlan(builtIns, canonical)) {
    if (library.overrides.erase(canonical) == 0) return true;  // a built-in plan is never removed
    // The built-in plan stays selected when it was.
    return storeBuiltInOverridePlans(library.overrides);
  }
  const size_t before = library.custom.size();
  std::erase_if(library.custom, [&](const auto& plan) { return plan->identifier() == canonical; });
  if (library.custom.size() == before) return true;
  // The selection moves only when the plan is really gone.
  if (!storeCustomPlans(library.custom)) return false;
  // A selection left naming the gone plan (the store refused the move) still applies the first
  // plan, the one it moves to.
  if (selectedPlanIdentifier() == canonical) {
    // The default identifier stands in when the first built-in has an empty one, because
    // selectPlanIdentifier() ignores an empty identifier and the selection would go on naming the
    // deleted plan.
    selectPlanIdentifier(builtIns.empty() || builtIns.front()->identifier().empty()
                             ? std::string(VirtualControlLayoutPlan::kDefaultPlanIdentifier)
                             : builtIns.front()->identifier());
  }
  return true;
}

bool VirtualControlLayoutStore::isBuiltInPlanIdentifier(std::string_view identifier) {
  return builtInPlanForIdentifier(identifier) != nullptr;
}

bool VirtualControlLayoutStore::hasBuiltInOverrideForIdentifier(std::string_view identifier) {
  return normalizedLibrary(builtInPlans())
      .overrides.contains(StreamKeyboardCanonicalBuiltInIdentifier(identifier));
}

VirtualControlLayoutPlanList VirtualControlLayoutStore::builtInPlans() {
  VirtualControlLayoutPlanList plans;
  const std::vector<base::Value> documents = builtInDocuments();
  for (size_t i = 0; i < documents.size(); ++i) {
    // Documents are imported again on each call, and one that yields no plan is skipped. The
    // position passed along counts from 1.
    if (auto plan = importPlanFromDocument(documents[i], i + 1)) plans.push_back(std::move(plan));
  }
  // Guarantees a non-empty list, which currentPlan() relies on when it takes the first plan.
  if (plans.empty()) plans.push_back(VirtualControlLayoutPlan::defaultPlan());
  return plans;
}

std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutStore::builtInPlanForIdentifier(
    std::string_view identifier) {
  return findPlan(builtInPlans(), StreamKeyboardCanonicalBuiltInIdentifier(identifier));
}

VirtualControlLayoutPlanList VirtualControlLayoutStore::customPlans() {
  return normalizedLibrary(builtInPlans()).custom;
}

VirtualControlLayoutPlanMap VirtualControlLayoutStore::builtInOverridePlans() {
  return normalizedLibrary(builtInPlans()).overrides;
}

// Called for its side effect: the library is read, repaired and rewritten if needed, and the
// result is dropped.
void VirtualControlLayoutStore::normalizeStorageIfNeeded() { normalizedLibrary(builtInPlans()); }

// Returns the stored plans without repairing identifiers or names and without writing the library
// back. They are copied because the archive value may come from the memo, which must not be
// edited.
VirtualControlLayoutPlanList VirtualControlLayoutStore::rawCustomPlans() {
  VirtualControlLayoutPlanList plans;
  const base::ArchiveValue raw = readArchive(kPlanLibraryKey, base::ArchiveValue::Kind::Array);
  if (const auto* array = raw.array()) {
    for (const auto& element : *array) {
      if (auto plan = element.object<VirtualControlLayoutPlan>()) plans.push_back(plan->copy());
    }
  }
  return plans;
}

VirtualControlLayoutPlanMap VirtualControlLayoutStore::rawBuiltInOverridePlans() {
  VirtualControlLayoutPlanMap plans;
  const base::ArchiveValue raw =
      readArchive(kBuiltInOverrideKey, base::ArchiveValue::Kind::Dictionary);
  if (const auto* dictionary = raw.dictionary()) {
    for (const auto& [key, value] : *dictionary) {
      if (auto plan = value.object<VirtualControlLayoutPlan>()) plans[key] = plan->copy();
    }
  }
  return plans;
}

// Replaces the whole archive, so the list must hold every plan to be kept. Null entries are left
// out, and an empty list is stored as an empty array. The memo gets its own copies, so the caller
// may go on editing the plans passed in.
bool VirtualControlLayoutStore::storeCustomPlans(const VirtualControlLayoutPlanList& plans) {
  VirtualControlLayoutPlanList present;
  VirtualControlLayoutPlanList kept;
  for (const auto& plan : plans) {
    if (!plan) continue;
    present.push_back(plan);
    kept.push_back(plan->copy());
  }
  return writeArchive(kPlanLibraryKey, archiveArray(present), archiveArray(kept));
}

bool VirtualControlLayoutStore::storeBuiltInOverridePlans(
    const VirtualControlLayoutPlanMap& plans) {
  VirtualControlLayoutPlanMap present;
  VirtualControlLayoutPlanMap kept;
  // Keys are stored as given; normalizedLibrary() is what brings them to the built-in's
  // identifier.
  for (const auto& [key, plan] : plans) {
    if (!plan) continue;
    present[key] = plan;
    kept[key] = plan->copy();
  }
  return writeArchive(kBuiltInOverrideKey, archiveDictionary(present), archiveDictionary(kept));
}

void VirtualControlLayoutStore::setBuiltInPlanDocumentFileForTesting(
    std::optional<std::filesystem::path> file) {
  BuiltInDocuments& state = builtInDocumentState();
  std::lock_guard lock(state.mutex);
  state.fileForTesting = std::move(file);
  // Dropping the cached documents makes the next query read from the new file, or from the bundle
  // when none is given.
  state.documents.reset();
}

void VirtualControlLayoutStore::setWritesFailForTesting(bool fail, std::string_view onlyKey) {
  // writeArchives() looks at the key only after seeing the flag set, so the flag goes down before
  // the key changes and is set again afterwards. An empty key makes every archive write fail.
  // Selection changes do not pass through writeArchives() and are unaffected.
  writesFailForTesting = false;
  writesFailOnlyKeyForTesting = onlyKey;
  writesFailForTesting = fail;
}

}  // namespace farview
