/*
 * Turns the records of a crash scene into fixed text. A frame line is a shared head (index,
 * module, address) followed by a tail, either the symbol or the base address and offset. A thread
 * chooses which of its frame lists to print and maps that list through one of the two forms. The
 * spacing is part of the contract, because the module filter of the crash scene looks for a name
 * with a space on both sides.
 */
#include "modules/crash/ZZDCrashReport.h"

#include <cinttypes>
#include <cstdio>

#include "core/util/ZZDHelper.h"
#include "sys/MachineContext.h"

namespace zozod {
namespace {

// snprintf returns the length the text needs without its terminator, so 511 characters still fit
// the buffer and 512 take the second pass. That pass formats into a string one byte longer, for
// the terminator, and then cuts it off. A formatting error gives an empty string.
std::string printf_(const char* format, auto... args) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n < 0) return "";
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

// "%-2d", then the module padded to 30 characters (or 30 spaces without one), then the address.
std::string frameHead(const ZZDStackFrame& frame) {
  std::string text = printf_("%-2d", static_cast<int>(frame.index));
  if (!frame.module.empty()) {
    text += " " + frame.module;
    // The sizes are unsigned, so without this test a 31-character name would wrap the subtraction
    // round to a huge count.
    if (frame.module.size() < 30) text.append(30 - frame.module.size(), ' ');
  } else {
    text += printf_("%-30s", " ");
  }
  text += " " + zzdFormatAddress(frame.loadAddress) + " ";
  return text;
}

// The offset is printed in decimal although the addresses are hex: 0x1234 becomes "+ 4660".
std::string baseAndOffset(const ZZDStackFrame& frame) {
  return zzdFormatAddress(frame.baseAddress) + " " + printf_("+ %" PRIu64, frame.offset);
}

template <typename F>
std::vector<std::string> lines(const std::vector<ZZDStackFrame>& frames, F form) {
  std::vector<std::string> out;
  out.reserve(frames.size());
  for (const auto& frame : frames) out.push_back(form(frame));
  return out;
}

}  // namespace

std::string zzdFormatAddress(uint64_t address) {
  // Not "%#018llx": that drops the 0x of a zero (a NULL fault).
  return printf_("0x%016llx", static_cast<unsigned long long>(address));
}

std::string zzdJoin(const std::vector<std::string>& lines, const char* separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

std::string ZZDStackFrame::frameSymbol() const {
  return frameHead(*this) + (symbol ? *symbol : baseAndOffset(*this));
}
std::string ZZDStackFrame::frame() const { return frameHead(*this) + baseAndOffset(*this); }
std::string ZZDStackFrame::debugDescription() const {
  return printf_("%-2d %s %#018llx %#018llx + %llu", static_cast<int>(index), module.c_str(),
                 static_cast<unsigned long long>(loadAddress),
                 static_cast<unsigned long long>(baseAddress),
                 static_cast<unsigned long long>(offset));
}

// The backtrace stands in when there are no stack frames; the two lists are not mixed.
std::vector<std::string> ZZDThreadInfo::callStackSymbols() const {
  auto out = lines(stackFrames, [](const ZZDStackFrame& f) { return f.frameSymbol(); });
  if (out.empty()) out = lines(backtrace, [](const ZZDStackFrame& f) { return f.frameSymbol(); });
  return out;
}
std::vector<std::string> ZZDThreadInfo::callStack() const {
  auto out = lines(stackFrames, [](const ZZDStackFrame& f) { return f.frame(); });
  if (out.empty()) out = lines(backtrace, [](const ZZDStackFrame& f) { return f.frame(); });
  return out;
}
// The fallbacks use frame(), not frameSymbol(), so without exception frames the result equals
// callStack() even where symbols are known.
std::vector<std::string> ZZDThreadInfo::exceptionCallStackSymbols() const {
  auto out = lines(exceptionCallStack, [](const ZZDStackFrame& f) { return f.frameSymbol(); });
  if (out.empty()) out = lines(stackFrames, [](const ZZDStackFrame& f) { return f.frame(); });
  if (out.empty()) out = lines(backtrace, [](const ZZDStackFrame& f) { return f.frame(); });
  return out;
}

// The width of 18 keeps the columns aligned for zero too: "%#" gives it no 0x, and the padding
// fills the space with zeros.
std::string ZZDRegisterInfo::description() const {
  return printf_("%6s:%#018llx", name.c_str(), static_cast<unsigned long long>(content));
}

std::string ZZDBinaryImage::formatAddress(uint64_t address) { return zzdFormatAddress(address); }
std::string ZZDBinaryImage::debugDescription() const {
  return zzdFormatAddress(baseAddress) + " - " + zzdFormatAddress(endAddress) + " " + name + " " +
         arch + " <" + uuid + "> " + path;
}

void ZZDCrashReport::setThreadList(std::vector<std::shared_ptr<ZZDThreadInfo>> threads) {
  if (!threads.empty()) threads_ = std::move(threads);
}
void ZZDCrashReport::setRegisterList(std::vector<ZZDRegisterInfo> registers) {
  if (!registers.empty()) registers_ = std::move(registers);
}
void ZZDCrashReport::setImageList(std::vector<ZZDBinaryImage> images) {
  if (!images.empty()) images_ = std::move(images);
}

// Not const, since it may fill the field. Setting an empty identifier therefore means that the
// next read generates one.
const std::string& ZZDCrashReport::identifier() {
  if (identifier_.empty()) identifier_ = ZZDHelper::generateUUID();
  return identifier_;
}

std::string ZZDCrashReport::threadState() const {
  std::string text = printf_(
      "Thread %d crashed with %s:", crashedThread ? static_cast<int>(crashedThread->index) : 0,
      sys::threadStateTitle());
  for (size_t i = 0; i < registers_.size(); ++i) {
    // The break comes before registers 0, 4, 8 and so on, so the first one also ends the title
    // line.
    if (i % 4 == 0) text += "\n";
    text += registers_[i].description();
  }
  return text;
}

// The range test relies on the Cocoa to Lua constants being consecutive (3 to 6). The crash
// category is -1 and needs its own test; the default of 0 is refused.
bool ZZDCrashUserException::isSupportedCategory(int64_t category) {
  return category == kCategoryCrash || (category >= kCategoryCocoa && category <= kCategoryLua);
}

// The category is stored unchecked; reason, extra info and call stack stay empty for the caller to
// fill.
ZZDCrashUserException ZZDCrashUserException::exceptionWithCategory(int64_t category,
                                                                   std::string name) {
  ZZDCrashUserException exception;
  exception.category = category;
  exception.name = std::move(name);
  exception.occurTime = static_cast<double>(ZZDHelper::currentTimeStamp());
  return exception;
}

std::string ZZDCrashUserException::callStack() const { return zzdJoin(userCallStack, "\n"); }

}  // namespace zozod
