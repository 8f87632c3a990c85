/*
 * Turns a C++ exception, or a given name, reason and stack, into a record that can be archived in
 * one process and read in another. Making a record also notes the time and the main program's load
 * address, build id and architecture. Thread name, bundle id, version, process name and type text
 * may stay unset; their accessors then answer for the current process. Encoding goes through those
 * accessors, so the archive holds the writer's values and a reader does not fall back to its own.
 */
#include "modules/extension/RuzCrashReporterLiteException.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include "base/ArchiveClassRegistry.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "core/env/ZZDBundle.h"
#include "core/util/ZZDHelper.h"
#include "sys/ElfImages.h"
#include "sys/ThreadList.h"

namespace zozod {
namespace {

// Turns a name such as "St13runtime_error" into "std::runtime_error". A name that cannot be
// demangled is returned as it came. The demangler allocates its result with malloc, hence the
// free, which also accepts null.
std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

std::vector<std::string> currentCallStack() {
  // Deeper stacks are cut at 128 entries; the outermost callers are the ones lost.
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::vector<std::string> lines;
  if (count <= 0) return lines;
  char** symbols = ::backtrace_symbols(frames, count);
  // Frame 0 is this function (or the record's maker it was inlined into).
  for (int i = 1; i < count; ++i) {
    // backtrace_symbols returns null when it cannot allocate; the bare addresses are kept instead,
    // so the stack is not lost.
    if (symbols) {
      lines.emplace_back(symbols[i]);
    } else {
      char line[32];
      std::snprintf(line, sizeof line, "%p", frames[i]);
      lines.emplace_back(line);
    }
  }
  // The array and its strings are one allocation, so the strings must not be freed one by one.
  std::free(symbols);
  return lines;
}

}  // namespace

// Takes a plain integer, so a value outside the known types can arrive and gives the unknown name.
// Both document provider types share one name, so the type cannot be recovered from the text.
std::string RuzCrashReporterLiteException::typeStringForType(uint64_t type) {
  switch (type) {
    case kWatchExtension:
      return "WatchExtension";
    case kTodayExtension:
      return "TodayExtension";
    case kShareExtension:
      return "ShareExtension";
    case kActionExtension:
      return "ActionExtension";
    case kPhotoEditingExtension:
      return "PhotoEditingExtension";
    case kCustomKeyboard:
      return "CustomKeyboard";
    case kDocumentProviderUI:
    case kDocumentProviderNonUI:
      return "DocumentProvider";
    default:
      return "UnknownExtension";
  }
}

void RuzCrashReporterLiteException::registerArchiveClass() {
  static std::once_flag once;
  // Repeated or simultaneous calls register the class once. The registered function passes on a
  // null when the archive does not decode.
  std::call_once(once, [] {
    base::ArchiveClassRegistry::shared().registerClass(
        kClassName, [](base::KeyedUnarchiver& coder) -> std::shared_ptr<base::Archivable> {
          return initWithCoder(coder);
        });
  });
}

std::shared_ptr<RuzCrashReporterLiteException> RuzCrashReporterLiteException::initWithException(
    const std::exception& exception) {
  // This is the stack of the code making the record, not of the throw: call it close to the catch
  // for a useful trace.
  std::vector<std::string> stack = currentCallStack();
  // typeid on a reference to a polymorphic class gives the object's real type, so a runtime_error
  // caught as std::exception keeps its own name.
  return initWithException(demangled(typeid(exception).name()), exception.what(), stack);
}

std::shared_ptr<RuzCrashReporterLiteException> RuzCrashReporterLiteException::initWithException(
    std::string name, std::string reason, const std::vector<std::string>& callStackSymbols) {
  auto record = std::make_shared<RuzCrashReporterLiteException>();
  record->name = std::move(name);
  record->reason = std::move(reason);
  std::string stack;
  // Newlines go between the lines, with none at the end. An empty list gives an empty stack text,
  // not an unset one.
  for (size_t i = 0; i < callStackSymbols.size(); ++i) {
    if (i) stack += '\n';
    stack += callStackSymbols[i];
  }
  record->callStack = std::move(stack);
  record->time = static_cast<double>(ZZDHelper::currentTimeStamp());
  // Without a main program the address, build id and architecture stay unset and are archived as
  // nil.
  if (auto main = sys::ElfImages::mainProgram()) {
    char base[32];
    // The width of 18 counts the "0x", which leaves 16 digits: 0x400000 becomes
    // 0x0000000000400000.
    std::snprintf(base, sizeof base, "%#018llx",
                  static_cast<unsigned long long>(main->headerAddress));
    record->baseAddr = std::string(base);
    record->execUUID = sys::ElfImages::uuidText(main->buildId, false);
    const std::string arch = sys::ElfImages::archName(main->machine);
    if (!arch.empty()) {
      record->cpuArch = arch;
    } else {
      char text[32];
      // A machine without a known name is given by the low byte of its number: 243 would read
      // "cpu_243.0".
      std::snprintf(text, sizeof text, "cpu_%d.0", main->machine & 0xff);
      record->cpuArch = std::string(text);
    }
  }
  return record;
}

std::shared_ptr<RuzCrashReporterLiteException> RuzCrashReporterLiteException::initWithCoder(
    base::KeyedUnarchiver& coder) {
  auto record = std::make_shared<RuzCrashReporterLiteException>();
  // A nil value leaves the field unset, while a value of another type fails the whole decode.
  // Reading goes on after such a failure, and the one check at the end catches it.
  auto text = [&](const char* key) -> std::optional<std::string> {
    base::ArchiveValue value = coder.decodeObjectForKey(key);
    if (value.isNil()) return std::nullopt;
    if (const auto* string = value.string()) return *string;
    coder.failWithError(std::string("not a string: ") + key);
    return std::nullopt;
  };
  record->name = text("name");
  record->reason = text("reason");
  record->threadName_ = text("threadName");
  record->callStack = text("callStack");
  record->appId = text("appId");
  record->bundleId_ = text("bundleId");
  record->appVersion_ = text("appVersion");
  // encodeWithCoder writes no such key; for its archives the type text read below is what
  // describes the type.
  record->extensionType_ = static_cast<uint64_t>(coder.decodeInt64ForKey("extensionType"));
  record->time = coder.decodeDoubleForKey("time");
  record->processName_ = text("processName");
  record->cpuArch = text("cpuArch");
  record->execUUID = text("execUUID");
  record->baseAddr = text("baseAddr");
  record->typeString_ = text("typeString");
  record->screenBoundsString = text("screenBoundsString");
  record->systemVersion = text("systemVersion");
  record->deviceName = text("deviceName");
  record->model = text("model");
  record->systemName = text("systemName");
  // A failed decode gives null, so a caller never gets a partly filled record.
  if (coder.failed()) return nullptr;
  return record;
}

void RuzCrashReporterLiteException::encodeWithCoder(base::KeyedArchiver& coder) const {
  // An unset value is written as nil, which initWithCoder reads back as unset and not as an empty
  // string.
  auto object = [&](const char* key, const std::optional<std::string>& value) {
    coder.encodeObject(key, value ? base::ArchiveValue(*value) : base::ArchiveValue());
  };
  object("name", name);
  object("reason", reason);
  // Calls the accessor, not the field: if no name was set, the thread doing the encoding is the
  // one named. Writing the field itself would leave the reader to fill in its own.
  object("threadName", threadName());
  object("callStack", callStack);
  object("appId", appId);
  object("bundleId", bundleId());
  object("appVersion", appVersion());
  // The reader takes the type from its own bundle: the type is not written.
  coder.encodeDouble("time", time);
  object("processName", processName());
  object("cpuArch", cpuArch);
  object("execUUID", execUUID);
  object("baseAddr", baseAddr);
  // Carries the writer's type as text, since the number is left out.
  object("typeString", typeString());
  object("screenBoundsString", screenBoundsString);
  object("systemVersion", systemVersion);
  object("deviceName", deviceName);
  object("model", model);
  object("systemName", systemName);
}

std::string RuzCrashReporterLiteException::threadName() const {
  // Without a stored name the answer is the calling thread's, so it can differ from call to call.
  // A stored empty name still counts as set.
  return threadName_ ? *threadName_ : sys::ThreadList::name(sys::ThreadList::currentTid());
}

std::string RuzCrashReporterLiteException::bundleId() const {
  return bundleId_ ? *bundleId_ : ZZDBundle::currentBundle()->bundleIdentifier();
}

std::string RuzCrashReporterLiteException::appVersion() const {
  if (appVersion_) return *appVersion_;
  auto bundle = ZZDBundle::currentBundle();
  const std::string shortVersion = bundle->bundleVer();
  // A build number alone is not reported. With version "1.2" and build "45" the result is
  // "1.2(45)"; without a build it is "1.2".
  if (shortVersion.empty()) return "";
  const std::string build = bundle->bundleBuild();
  return build.empty() ? shortVersion : shortVersion + "(" + build + ")";
}

// Programs here declare no extension point, so an unset type stays unknown.
uint64_t RuzCrashReporterLiteException::extensionType() const { return extensionType_; }

std::string RuzCrashReporterLiteException::processName() const {
  return processName_ ? *processName_ : ZZDBundle::currentBundle()->processName();
}

std::string RuzCrashReporterLiteException::typeString() const {
  // A decoded text wins over the numeric type, which an archive may lack.
  return typeString_ ? *typeString_ : typeStringForType(extensionType());
}

std::string RuzCrashReporterLiteException::description() const {
  // Unset fields print as empty, but the process and thread names come from the accessors and so
  // describe the caller when unset.
  return "CrashReporterLiteException             name: " + name.value_or("") +
         "             reason: " + reason.value_or("") +
         " \n             uuid: " + execUUID.value_or("") +
         " \n             arch: " + cpuArch.value_or("") +
         " \n             processName: " + processName() +
         " \n             threadName: " + threadName() +
         " \n             baseAddress: " + baseAddr.value_or("") + " \n             callStack: \n" +
         callStack.value_or("");
}

}  // namespace zozod
