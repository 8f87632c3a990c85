/*
 * Builds crash reports, either from a raw report of a crashed process or from the live threads of
 * this one. In both cases lists of addresses go through a Symbolicator, which finds the image
 * holding each address, loads that image's ELF symbols on first need and turns the address into a
 * frame. The live paths unwind the calling thread directly and sample the others; the raw path
 * also orders threads, cuts deep stacks and copies registers. Image lists and error bits are
 * shared by reference, so the raw report has to outlive the Symbolicator built on it.
 */
#include "modules/crash/ZZDCrashScene.h"

#include <cxxabi.h>
#include <elf.h>
#include <signal.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "modules/crash/ZZDCrashCapture.h"
#include "sys/ElfImages.h"
#include "sys/MachineContext.h"
#include "sys/ThreadList.h"
#include "sys/ThreadSampler.h"
#include "sys/Unwinder.h"

namespace zozod {

// A signal without a case here is reported as "Unknown", not by number. SIGKILL cannot be caught,
// so its name serves callers other than a signal handler.
std::string zzdSignalName(int signal) {
  switch (signal) {
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGFPE:
      return "SIGFPE";
    case SIGBUS:
      return "SIGBUS";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGKILL:
      return "SIGKILL";
    default:
      return "Unknown";
  }
}

// Looks up the pair, because code numbers are reused between signals: on Linux SEGV_MAPERR,
// BUS_ADRALN and FPE_INTDIV are all 1. A pair not in the table, such as a signal sent with kill,
// gives an empty string.
std::string zzdSignalCodeName(int signal, int code) {
  struct Entry {
    int signal;
    int code;
    const char* name;
  };
  static const Entry kNames[] = {
      {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
      {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
      {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
      {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
      {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
      {SIGILL, ILL_PRVREG, "ILL_PRVREG"},    {SIGILL, ILL_COPROC, "ILL_COPROC"},
      {SIGILL, ILL_BADSTK, "ILL_BADSTK"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
      {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
      {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
      {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
      {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
      {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
  };
  for (const auto& entry : kNames) {
    if (entry.signal == signal && entry.code == code) return entry.name;
  }
  return "";
}

// Frames run from the innermost outward. Below 800 the inner 500 are kept; from 800 on the outer
// 500 are kept, which in a deep recursion shows how it was entered. A depth of 799 keeps 0 to 499,
// and 800 keeps 300 to 799.
std::vector<uint64_t> zzdApplyDepthRule(const std::vector<uint64_t>& frames) {
  constexpr size_t kKeep = 500;
  constexpr size_t kDeep = 800;
  const size_t depth = frames.size();
  // Stepping back from the end is valid because kDeep is larger than kKeep; keep that so when
  // changing either.
  if (depth >= kDeep) return std::vector<uint64_t>(frames.end() - kKeep, frames.end());
  return std::vector<uint64_t>(frames.begin(), frames.begin() + std::min(depth, kKeep));
}

// The lines form the outer loop, so the earliest matching line wins, and the order of the filter
// decides only within one line. The spaces on both sides keep "libcrash" from matching
// "libcrashy.so".
std::optional<std::string> zzdMatchModuleFilter(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& filter) {
  if (filter.empty() || lines.empty()) return std::nullopt;
  for (const auto& line : lines) {
    for (const auto& entry : filter) {
      // An empty entry would become a search for two spaces, which the column padding of most
      // frame lines would satisfy.
      if (entry.empty()) continue;
      if (line.find(" " + entry + " ") != std::string::npos) return entry;
    }
  }
  return std::nullopt;
}

// --- symbols from ELF files.

namespace {

// A read that ends early counts as a failure, so callers do not use a partly filled structure.
bool readAt(std::ifstream& in, uint64_t offset, void* out, size_t size) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<bool>(in);
}

// __cxa_demangle returns a malloc'd buffer, which is copied before it is freed. A name it cannot
// demangle, such as a plain C function, is returned unchanged, and freeing null is harmless.
std::string demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

// Upper bound on table sizes taken from the file, tested before memory is allocated for them.
constexpr uint64_t kMaxTableBytes = 256ull * 1024 * 1024;

}  // namespace

// Returns null when the file cannot be opened, is not a 64-bit ELF file with usable section
// headers, or has another build id. A matching file without function symbols still gives a table,
// an empty one in which lookups find nothing.
std::shared_ptr<ZZDSymbolTable> ZZDSymbolTable::load(const std::string& path,
                                                     const std::vector<uint8_t>& expectedBuildId) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  Elf64_Ehdr header{};
  // The entry size has to equal Elf64_Shdr because the section headers are read below as one array
  // of that type.
  if (!readAt(in, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 || header.e_shnum > 4096)
    return nullptr;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(in, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    return nullptr;
  // The build id must match: a file rebuilt since the crash would name the wrong functions.
  std::vector<uint8_t> buildId;
  for (const auto& section : sections) {
    if (section.sh_type != SHT_NOTE || section.sh_size > 4096) continue;
    std::vector<uint8_t> notes(section.sh_size);
    if (!readAt(in, section.sh_offset, notes.data(), notes.size())) continue;
    size_t offset = 0;
    // A note is a 12-byte header, then name and description, each padded to a multiple of 4. A
    // 20-byte build id named "GNU" takes 12 + 4 + 20 = 36 bytes.
    while (offset + sizeof(Elf64_Nhdr) <= notes.size()) {
      Elf64_Nhdr note;
      // Copied out because the byte buffer promises no alignment for a header at this offset.
      std::memcpy(&note, notes.data() + offset, sizeof note);
      offset += sizeof note;
      const size_t nameSize = (note.n_namesz + 3u) & ~size_t{3};
      const size_t descSize = (note.n_descsz + 3u) & ~size_t{3};
      if (offset + nameSize + descSize > notes.size()) break;
      // The name size of 4 includes the terminator, and so does the comparison.
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(notes.data() + offset, "GNU", 4) == 0) {
        buildId.assign(notes.data() + offset + nameSize,
                       notes.data() + offset + nameSize + note.n_descsz);
      }
      offset += nameSize + descSize;
    }
  }
  if (buildId != expectedBuildId) return nullptr;

  auto table = std::make_shared<ZZDSymbolTable>();
  // The full symbol table is tried first; the dynamic one, which survives stripping, is read only
  // when the first gave no functions.
  for (uint32_t wanted : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
    for (const auto& section : sections) {
      if (section.sh_type != wanted || section.sh_link >= sections.size()) continue;
      // For a symbol table, sh_link is the index of the section holding its names.
      const auto& strings = sections[section.sh_link];
      if (section.sh_size > kMaxTableBytes || strings.sh_size > kMaxTableBytes) continue;
      std::vector<Elf64_Sym> symbols(section.sh_size / sizeof(Elf64_Sym));
      // The extra zero byte ends a name that runs up to the end of the string section.
      std::vector<char> names(strings.sh_size + 1, '\0');
      if (!readAt(in, section.sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym)) ||
          !readAt(in, strings.sh_offset, names.data(), strings.sh_size))
        continue;
      for (const auto& symbol : symbols) {
        // Keeps functions that have an address. Functions imported from other libraries normally
        // have value 0 here, and a name offset must lie inside the string section.
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
            symbol.st_name >= strings.sh_size)
          continue;
        table->symbols_.push_back({symbol.st_value, symbol.st_size, names.data() + symbol.st_name});
      }
    }
    if (!table->symbols_.empty()) break;  // the full table when there is one
  }
  // lookup() does a binary search and depends on this order.
  std::sort(table->symbols_.begin(), table->symbols_.end(),
            [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  return table;
}

// Takes an address as the file numbers it, with the load bias already removed. upper_bound finds
// the first start above it, so the entry before is the closest start at or below. With starts
// 0x100 and 0x200, address 0x180 gives the symbol at 0x100, unless that one has a size of 0x80 or
// less. A symbol of size 0 has no known end and is accepted at any distance.
std::optional<std::pair<std::string, uint64_t>> ZZDSymbolTable::lookup(uint64_t address) const {
  auto it = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                             [](uint64_t value, const Symbol& s) { return value < s.start; });
  if (it == symbols_.begin()) return std::nullopt;
  --it;
  // Several names may share a start (aliases): any of them; a sized symbol must contain it.
  if (it->size != 0 && address >= it->start + it->size) return std::nullopt;
  return std::make_pair(demangle(it->name), it->start);
}

// --- the report from a raw report.

namespace {

// The image is borrowed from the raw report. The loaded flag is separate from the pointer so that
// a file that failed to load is not opened again for each frame.
struct ImageLookup {
  const RawImage* image;
  std::shared_ptr<ZZDSymbolTable> symbols;
  bool loaded = false;
};

std::string shortName(const std::string& path) {
  const auto slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos) return "???";
  return path.substr(slash + 1);
}

// Holds pointers into raw.images and a reference to the caller's error bits: both must outlive it,
// and the image list must not change meanwhile. Tables are cached per image, so one object should
// serve all threads of a report.
class Symbolicator {
 public:
  Symbolicator(const RawReport& raw, bool symbolicate, uint64_t& errors)
      : symbolicate_(symbolicate), errors_(errors) {
    for (const auto& image : raw.images) images_.push_back({&image, nullptr, false});
  }

  // `firstIsPc`: the first address is where the thread stood (a signal's context), not a return
  // address.
  std::vector<ZZDStackFrame> frames(const std::vector<uint64_t>& addresses, bool firstIsPc = true) {
    std::vector<ZZDStackFrame> out;
    for (size_t i = 0; i < addresses.size(); ++i) {
      const uint64_t address = addresses[i];
      // Skipped, but the index still counts it: with 1 in second place the frames are numbered 0,
      // 2, 3.
      if (address == 1) continue;
      ZZDStackFrame frame;
      // The index is one byte, so frame 256 is numbered 0 again. Kept stacks can be 500 deep, so
      // it is not unique.
      frame.index = static_cast<uint8_t>(i % 256);
      frame.loadAddress = address;
      ImageLookup* image = find(address);
      if (!image) {
        frame.module = "???";
        // The error bits add up over all frames: 2 for an address in no image, 1 for an image
        // without a path.
        errors_ |= 2;
        out.push_back(std::move(frame));
        continue;
      }
      frame.baseAddress = image->image->base;
      if (frame.baseAddress < address) frame.offset = address - frame.baseAddress;
      frame.module = shortName(image->image->path);
      if (image->image->path.empty()) errors_ |= 1;
      if (symbolicate_ && frame.module != "???") {
        if (!image->loaded) {
          image->symbols = ZZDSymbolTable::load(image->image->path, image->image->buildId);
          image->loaded = true;
        }
        // A return address is just past its call: look the call up.
        const uint64_t probe = (i == 0 && firstIsPc ? address : address - 1) - image->image->loadBias;
        if (image->symbols) {
          if (auto symbol = image->symbols->lookup(probe)) {
            const uint64_t symbolAddress = symbol->second + image->image->loadBias;
            // The distance is taken from the real address, not from the probe, so the step back
            // does not show in the text.
            frame.symbol = symbol->first + " + " + std::to_string(address - symbolAddress);
            // With a symbol, the offset becomes that of the symbol's start. For base 0x1000,
            // symbol 0x1400 and address 0x1410 the offset is 1024, while the symbol text ends in
            // "+ 16".
            if (symbolAddress > frame.baseAddress) frame.offset = symbolAddress - frame.baseAddress;
          }
        }
      }
      out.push_back(std::move(frame));
    }
    return out;
  }

 private:
  // Both ends of the range are included; if ranges touch, the image listed first wins.
  ImageLookup* find(uint64_t address) {
    for (auto& image : images_) {
      if (address >= image.image->base && address <= image.image->end) return &image;
    }
    return nullptr;
  }
  bool symbolicate_;
  uint64_t& errors_;
  std::vector<ImageLookup> images_;
};

}  // namespace

// Describes the calling thread's stack, at most 256 frames, starting at the return address `from`.
// If `from` is 0 or not on the stack, the whole stack is returned; if the unwinder is not ready,
// the result is empty.
std::vector<std::string> zzdCurrentCallStackSymbols(uintptr_t from) {
  uintptr_t addresses[256];
  size_t count = sys::Unwinder::isReady() ? sys::Unwinder::fromHere(addresses, 256) : 0;
  const auto found = std::find(addresses, addresses + count, from);
  if (from && found != addresses + count) {
    count = static_cast<size_t>(addresses + count - found);
    // Moves the kept part to the front. With 10 frames and `from` at position 3, 7 remain. Copying
    // forward is valid for this overlap, as the target starts before the source.
    std::copy(found, found + count, addresses);
  }
  RawReport raw;
  raw.images = ZZDCrashCapture::currentImages();
  uint64_t errors = 0;
  Symbolicator symbolicator(raw, true, errors);
  ZZDThreadInfo thread;
  thread.stackFrames =
      symbolicator.frames(std::vector<uint64_t>(addresses, addresses + count));
  return thread.callStackSymbols();
}

namespace {

constexpr size_t kSnapshotDepth = 500;

// One thread's return addresses: the caller unwinds itself, any other is sampled.
std::vector<uint64_t> snapshotFrames(pid_t tid, bool isCaller, bool& answered) {
  std::vector<uint64_t> frames;
  // Tells a thread that gave no sample from one with an empty stack. The caller's own branch
  // counts as answered even when the unwinder is not ready.
  answered = true;
  if (isCaller) {
    uintptr_t addresses[kSnapshotDepth];
    const size_t count =
        sys::Unwinder::isReady() ? sys::Unwinder::fromHere(addresses, kSnapshotDepth) : 0;
    frames.assign(addresses, addresses + count);
    return frames;
  }
  auto sample = std::make_unique<sys::ThreadSample>();
  if (!sys::ThreadSampler::sample(tid, *sample) || !sample->hasContext) {
    answered = false;
    return frames;
  }
  const size_t count = std::min(sample->frameCount, kSnapshotDepth);
  frames.assign(sample->frames, sample->frames + count);
  return frames;
}

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Integer division drops the part below a millisecond before the conversion.
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec / 1000000);
}

}  // namespace

// Must be called from another thread: on the main thread it returns null, as it does when the
// sampler cannot be installed or the thread does not answer.
std::unique_ptr<ZZDCrashReport> zzdMainThreadCallStackSymbols() {
  // On Linux the main thread's tid equals the process id.
  const pid_t main = getpid();
  if (sys::ThreadList::currentTid() == main || !sys::ThreadSampler::install()) return nullptr;
  bool answered = false;
  const auto frames = snapshotFrames(main, false, answered);
  if (!answered) return nullptr;
  RawReport raw;
  raw.images = ZZDCrashCapture::currentImages();
  uint64_t errors = 0;
  Symbolicator symbolicator(raw, true, errors);
  auto thread = std::make_shared<ZZDThreadInfo>();
  thread->index = 0;
  thread->mainThread = true;
  thread->threadId = static_cast<uint64_t>(main);
  thread->name = sys::ThreadList::name(main);
  thread->stackFrames = symbolicator.frames(frames);
  auto report = std::make_unique<ZZDCrashReport>();
  report->crashedTime = nowMs();
  report->setThreadList({thread});
  return report;
}

// The same conditions as above, but raw addresses go straight into the caller's buffer without
// symbols. nullopt means that no sample was taken, which differs from a count of 0.
std::optional<size_t> zzdMainThreadCallStackReturnAddresses(uintptr_t* out, size_t capacity) {
  const pid_t main = getpid();
  if (sys::ThreadList::currentTid() == main || !sys::ThreadSampler::install()) return std::nullopt;
  size_t count = 0;
  if (!sys::ThreadSampler::sampleFrames(main, out, capacity, count)) return std::nullopt;
  return count;
}

std::unique_ptr<ZZDCrashReport> zzdAllThreadCallStackSymbols() {
  pid_t tids[1024];
  const size_t count = sys::ThreadList::collect(tids, std::size(tids));
  if (count == 0) return nullptr;
  // The result is not needed: a thread that cannot be sampled stays in the report with its name
  // and id but no frames.
  sys::ThreadSampler::install();
  const pid_t caller = sys::ThreadList::currentTid();
  RawReport raw;
  raw.images = ZZDCrashCapture::currentImages();
  uint64_t errors = 0;
  Symbolicator symbolicator(raw, true, errors);
  // Collects the module names seen in frames, so that the report lists just the images that the
  // stacks touch.
  std::set<std::string> modules;
  std::vector<std::shared_ptr<ZZDThreadInfo>> threads;
  for (size_t i = 0; i < count; ++i) {
    auto thread = std::make_shared<ZZDThreadInfo>();
    thread->index = static_cast<uint8_t>(i % 256);
    thread->threadId = static_cast<uint64_t>(tids[i]);
    thread->mainThread = tids[i] == getpid();
    // Here the highlighted thread is the caller; in a report made from a raw one it is the crashed
    // thread.
    thread->highLightThread = tids[i] == caller;
    thread->name = sys::ThreadList::name(tids[i]);
    bool answered = false;
    const auto frames = snapshotFrames(tids[i], tids[i] == caller, answered);
    if (!frames.empty()) {
      thread->stackFrames = symbolicator.frames(frames);
      for (const auto& frame : thread->stackFrames) modules.insert(frame.module);
    }
    threads.push_back(std::move(thread));
  }
  std::vector<ZZDBinaryImage> images;
  for (const auto& image : raw.images) {  // in load order, not sorted
    ZZDBinaryImage out;
    out.name = shortName(image.path);
    // Compared by short name, so two images with the same file name in different directories are
    // both kept.
    if (!modules.count(out.name)) continue;
    out.baseAddress = image.base;
    out.endAddress = image.end;
    out.arch = sys::ElfImages::archName(image.machine);
    out.uuid = sys::ElfImages::uuidText(image.buildId, false);
    images.push_back(std::move(out));
  }
  auto report = std::make_unique<ZZDCrashReport>();
  report->crashedTime = nowMs();
  report->setThreadList(std::move(threads));
  report->setImageList(std::move(images));
  return report;
}

// Converts a recorded crash. With `symbolicate` false no ELF file is opened and frames carry base
// and offset alone.
std::unique_ptr<ZZDCrashReport> zzdCrashReportFromRaw(const RawReport& raw, bool symbolicate) {
  auto report = std::make_unique<ZZDCrashReport>();
  const RawHeader& header = raw.header;
  report->setIdentifier(header.reportId[0] ? std::string(header.reportId) : std::string());
  report->crashedTime = static_cast<double>(header.timeMs);
  report->processId = header.pid;
  for (const auto& thread : raw.threads) {
    // The process name is taken from the main thread's name and stays empty if that thread was not
    // recorded.
    if (thread.tid == header.pid) report->processName = thread.name;
  }
  report->crashCategory = "100";
  // A recorded exception takes precedence: name and reason then come from it, and the signal that
  // ended the process is not named.
  if (raw.hasException) {
    report->crashType = 1;
    report->crashName = raw.exceptionName;
    report->crashReason = raw.exceptionReason;
  } else {
    report->crashType = 2;
    report->crashName = zzdSignalName(header.signal);
    report->crashReason = zzdSignalCodeName(header.signal, header.code);
  }
  report->faultAddress = zzdFormatAddress(header.faultAddress);
  report->stackWalk = raw.stackWalk;
  // Bound to the report's own field, so each frames() call below adds its error bits directly to
  // the report.
  Symbolicator symbolicator(raw, symbolicate, report->moduleNameErrorType);

  // Thread order: the main thread first, then the others as the process listed them.
  std::vector<const RawThread*> order;
  for (const auto& thread : raw.threads)
    if (thread.tid == header.pid) order.push_back(&thread);
  std::vector<const RawThread*> rest;
  for (const auto& thread : raw.threads)
    if (thread.tid != header.pid) rest.push_back(&thread);
  // Sorted by ascending tid; stability matters only for equal tids, which keep their recorded
  // order.
  std::stable_sort(rest.begin(), rest.end(),
                   [](const RawThread* a, const RawThread* b) { return a->tid < b->tid; });
  order.insert(order.end(), rest.begin(), rest.end());

  std::vector<std::shared_ptr<ZZDThreadInfo>> threads;
  for (size_t i = 0; i < order.size(); ++i) {
    const RawThread& raw_ = *order[i];
    auto thread = std::make_shared<ZZDThreadInfo>();
    thread->index = static_cast<uint8_t>(i % 256);
    thread->threadId = static_cast<uint64_t>(raw_.tid);
    thread->mainThread = raw_.tid == header.pid;
    thread->highLightThread = raw_.crashed;
    thread->name = raw_.name;
    // The cut comes before numbering, so in a stack of 800 the frame numbered 0 was originally
    // number 300. Exception frames below are passed uncut.
    thread->stackFrames = symbolicator.frames(zzdApplyDepthRule(raw_.frames));
    // The first match decides: a crashed thread that was also traced is "traced", and its own
    // context counts only when neither other method was used.
    thread->stackSource = raw_.traced    ? "traced"
                          : raw_.sampled ? "sampled"
                          : raw_.crashed && raw_.hasContext ? "signal"
                                                            : "none";
    if (raw_.crashed) {
      if (raw.hasException) {
        // Return addresses only: a throw is the last call of its function, so its return
        // address may be the next function's first byte.
        thread->exceptionCallStack = symbolicator.frames(raw.exceptionFrames, false);
      }
      // The same object also goes into the thread list, so a later change through either is seen
      // in both.
      report->crashedThread = thread;
      std::vector<ZZDRegisterInfo> registers;
      const char* const* names = sys::registerNames();
      // Values are paired with names by position, and the two limits keep a short or overlong
      // register list within both arrays.
      for (size_t r = 0; r < raw_.registers.size() && r < sys::kRegisterCount; ++r) {
        registers.push_back({0, names[r], raw_.registers[r]});
      }
      report->setRegisterList(std::move(registers));
    }
    threads.push_back(std::move(thread));
  }
  report->setThreadList(std::move(threads));

  std::vector<ZZDBinaryImage> images;
  for (const auto& image : raw.images) {
    ZZDBinaryImage out;
    out.baseAddress = image.base;
    out.endAddress = image.end;
    out.path = image.path;
    out.name = shortName(image.path);
    out.arch = sys::ElfImages::archName(image.machine);
    out.uuid = sys::ElfImages::uuidText(image.buildId, false);
    images.push_back(std::move(out));
  }
  // By address here, unlike the live report, which keeps load order.
  std::sort(images.begin(), images.end(), [](const ZZDBinaryImage& a, const ZZDBinaryImage& b) {
    return a.baseAddress < b.baseAddress;
  });
  report->setImageList(std::move(images));
  return report;
}

}  // namespace zozod
