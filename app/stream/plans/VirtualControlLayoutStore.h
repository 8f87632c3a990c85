// The plan library. Built-in plans come from the shipped document "builtin_plans.json" (read once
// per process; without it the one built-in plan is VirtualControlLayoutPlan::defaultPlan()). The
// user's own plans, their changes to built-in plans (overrides: options and controls, never the
// identifier or name) and one selected plan per streaming service live in the default
// base::KeyValueStore. Every query reads the store again; nothing hands out a plan the library
// keeps, only copies.
//
// Plan identifiers enter in canonical form (StreamKeyboardCanonicalBuiltInIdentifier). No
// operation reports an error: an unreadable archive reads as empty (its bytes are kept aside under
// "<key>.unreadable-<UTC time>", the newest few events each), a failed write leaves the stored
// value as it was.
//
// The library operations are meant for the main thread; the built-in documents and the key tables
// may first be built from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"
#include "base/JsonText.h"
#include "base/Value.h"
#include "stream/plans/StreamRuntimeHotkeys.h"
#include "stream/plans/VirtualControlLayoutPlan.h"

namespace farview {

using VirtualControlLayoutPlanList = std::vector<std::shared_ptr<VirtualControlLayoutPlan>>;
using VirtualControlLayoutPlanMap =
    std::map<std::string, std::shared_ptr<VirtualControlLayoutPlan>>;

// Trimmed of white space and line breaks, lower-cased; the alias "builtin.default.gamepad" gives
// "asset_joystick".
std::string StreamKeyboardCanonicalBuiltInIdentifier(std::string_view identifier);
// A fresh lowercase UUID string.
std::string StreamKeyboardGeneratedIdentifier();

class VirtualControlLayoutStore {
 public:
  // Key-value store keys.
  static constexpr char kPlanLibraryKey[] = "VirtualControlLayoutPlanLibrary";
  static constexpr char kBuiltInOverrideKey[] = "VirtualControlLayoutBuiltInOverride";
  static constexpr char kPlanSelectedKey[] = "VirtualControlLayoutPlanSelected";
  static constexpr char kCurrentServiceIdKey[] = "kCurrentServiceId";
  // Appended to a key to keep aside bytes that could not be read.
  static constexpr char kUnreadableSuffix[] = ".unreadable";

  // The alias of the default plan's identifier, and the other name a default-plan override may
  // carry.
  static constexpr char kDefaultPlanAlias[] = "builtin.default.gamepad";
  static constexpr char kDefaultPlanAlternateName[] = "默认手柄";

  // Errors of the document entries.
  static constexpr char kErrorDomain[] = "VirtualControlLayoutStoreErrorDomain";
  enum ErrorCode : int64_t {
    kErrorEmptyImport = 1,     // "导入内容为空"
    kErrorNoPlanInImport = 2,  // "没有导入到可用的方案内容"
    kErrorExportFailed = 3,    // "当前方案导出失败"
    kErrorImportTooLarge = 4,  // "导入内容超出限制"
    kErrorSaveFailed = 5,      // "保存方案失败"
  };
  // The JSON reader's errors: domain "JSON", code 1 with the line and column, code 2 for a top
  // level that is neither an object nor an array.
  static constexpr char kJsonErrorDomain[] = "JSON";

  // Bounds of an imported text; anything beyond fails the import before anything is saved.
  static constexpr size_t kMaxImportBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxImportDepth = 32;
  static constexpr size_t kMaxImportDocuments = 100;
  static constexpr size_t kMaxImportDocumentKeys = 1000;
  // The sender's bound (a longer combination is never sent).
  static constexpr size_t kMaxImportHotkeyEntries = kStreamRuntimeMaxHotkeyParts;
  // Controls in all the stored plans together: saving a larger library would make every later
  // save slow (the stream screen saves at each setting change). An import beyond it is refused.
  static constexpr size_t kMaxLibraryItems = 10000;

  // ---- The library ----

  // The built-in plans (overrides applied, read-only) in document order, then the custom plans in
  // library order. Never empty.
  static VirtualControlLayoutPlanList allPlans();
  // The plan selected for the current service, else the first plan (not stored as the
  // selection). Never null.
  static std::shared_ptr<VirtualControlLayoutPlan> currentPlan();
  // The stored selection in canonical form (rewritten so when stored otherwise), or "".
  static std::string selectedPlanIdentifier();
  // Stores the canonical identifier as the current service's selection; "" is ignored. The plan
  // need not exist. False when the store refused the write.
  static bool selectPlanIdentifier(std::string_view identifier);
  // Saves a copy: as the override of a built-in plan when it carries that plan's identifier and
  // its own name (or none, or "默认手柄" for the default plan), else as a custom plan (a renamed
  // built-in gets a new identifier). Selects it when asked. Returns whether it was stored (and
  // selected, when asked).
  static bool upsertPlan(const VirtualControlLayoutPlan* plan, bool selectAfterSaving);
  // Saves each plan as upsertPlan does (without selecting), in one write of the store: all of
  // them or, on a failure or when the library would hold more than kMaxLibraryItems controls,
  // none. `replacedBuiltInNames` receives the names of the built-in plans whose layout a saved
  // plan replaced (as an override, which the library can restore).
  enum class SaveResult { kSaved, kTooLarge, kFailed };
  static SaveResult upsertPlans(const VirtualControlLayoutPlanList& plans,
                                std::vector<std::string>* replacedBuiltInNames = nullptr);
  // Removes a custom plan (selecting the first built-in when it was selected) or a built-in
  // plan's override (which stays selected). A built-in plan itself is never removed. False when
  // the store refused the removal (nothing changed then).
  static bool deletePlanIdentifier(std::string_view identifier);

  static bool isBuiltInPlanIdentifier(std::string_view identifier);
  static bool hasBuiltInOverrideForIdentifier(std::string_view identifier);
  // Freshly read from the built-in documents every call (not marked read-only), or the default
  // plan alone when no document gives a plan.
  static VirtualControlLayoutPlanList builtInPlans();
  static std::shared_ptr<VirtualControlLayoutPlan> builtInPlanForIdentifier(
      std::string_view identifier);
  // The stored custom plans and overrides, after normalising storage.
  static VirtualControlLayoutPlanList customPlans();
  static VirtualControlLayoutPlanMap builtInOverridePlans();
  // Restores the library's rules in storage: overrides only under built-in identifiers and
  // carrying that plan's identity; custom plans never under a built-in identifier, and with
  // canonical identifiers; anything that is not a plan dropped. Writes only when something
  // changed.
  static void normalizeStorageIfNeeded();
  // "VirtualControlLayoutPlanSelected_<service id>", or "…_global" without a service id.
  static std::string selectedPlanStorageKey();
  // The two archives as stored, without normalising (plans are copies; elements that are not
  // plans are left out).
  static VirtualControlLayoutPlanList rawCustomPlans();
  static VirtualControlLayoutPlanMap rawBuiltInOverridePlans();
  // Archive and store; false (and nothing written) when that fails.
  static bool storeCustomPlans(const VirtualControlLayoutPlanList& plans);
  static bool storeBuiltInOverridePlans(const VirtualControlLayoutPlanMap& plans);

  // ---- The plan document (JSON exchange form) ----

  // A plan as a document tree. Never fails; does not change the plan.
  static base::OrderedValue exportDocumentForPlan(const VirtualControlLayoutPlan& plan);
  // A new plan from one document; anything missing or mistyped takes its default.
  // `fallbackIndex` (from 1) names an unnamed plan "导入方案 <n>".
  static std::shared_ptr<VirtualControlLayoutPlan> importPlanFromDocument(
      const base::Value& document, uint64_t fallbackIndex);
  // The current plan as indented JSON text, or nullopt with `error` set.
  static std::optional<std::string> exportCurrentPlanJSONString(base::Error* error = nullptr);
  // Reads one document or an array of them and saves each plan (without selecting). The number
  // saved, or 0 with `error` set; a refused text saves nothing. `replacedBuiltInNames` receives
  // the names of the built-in plans an imported plan replaced.
  static int64_t importPlansFromJSONString(std::string_view text, base::Error* error = nullptr,
                                           std::vector<std::string>* replacedBuiltInNames = nullptr);

  // ---- Tests ----

  // Reads the built-in documents from `file` instead of the resources folder (nullopt: the
  // resources folder again), forgetting what was read so far.
  static void setBuiltInPlanDocumentFileForTesting(std::optional<std::filesystem::path> file);
  // Makes the next writes of the library and overrides fail, as a full disk would (only those
  // under `onlyKey` when one is given).
  static void setWritesFailForTesting(bool fail, std::string_view onlyKey = {});
};

// The five library operations the self-test modes use, unchanged.
class KeyboardPlanStore {
 public:
  static VirtualControlLayoutPlanList allPlans() { return VirtualControlLayoutStore::allPlans(); }
  static std::shared_ptr<VirtualControlLayoutPlan> currentPlan() {
    return VirtualControlLayoutStore::currentPlan();
  }
  static std::string selectedPlanIdentifier() {
    return VirtualControlLayoutStore::selectedPlanIdentifier();
  }
  static void selectPlanIdentifier(std::string_view identifier) {
    VirtualControlLayoutStore::selectPlanIdentifier(identifier);
  }
  static bool upsertPlan(const VirtualControlLayoutPlan* plan, bool selectAfterSaving) {
    return VirtualControlLayoutStore::upsertPlan(plan, selectAfterSaving);
  }
};

}  // namespace farview
