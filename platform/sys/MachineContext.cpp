/*
 * Flattens a signal's machine context into an array of 64-bit values, with one implementation per
 * architecture chosen at compile time. The index is the link between the parts: the name at
 * position i in kNames describes out.values[i], so names, reading order and kRegisterCount must
 * change together.
 */
#include "sys/MachineContext.h"

namespace sys {

#if defined(__x86_64__)
namespace {
const char* const kNames[kRegisterCount] = {"rax", "rbx", "rcx", "rdx",    "rdi", "rsi", "rbp",
                                            "rsp", "r8",  "r9",  "r10",    "r11", "r12", "r13",
                                            "r14", "r15", "rip", "rflags", "cs",  "fs",  "gs"};
}
const char* const* registerNames() noexcept { return kNames; }

void readRegisters(const ucontext_t* context, RegisterSet& out) noexcept {
  const greg_t* g = context->uc_mcontext.gregs;
  // Same order as the first 18 names; the kernel's own gregs order differs, hence the lookup
  // through indices.
  const int order[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RDI, REG_RSI,
                       REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                       REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
  for (size_t i = 0; i < 18; ++i) out.values[i] = static_cast<uint64_t>(g[order[i]]);
  // cs, gs and fs share one word, 16 bits each, in that order.
  const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
  out.values[18] = segments & 0xffff;
  // The names go cs, fs, gs while the word holds cs, gs, fs from the low end, so fs is taken from
  // bits 32 to 47 and gs from bits 16 to 31.
  out.values[19] = (segments >> 32) & 0xffff;
  out.values[20] = (segments >> 16) & 0xffff;
}
const char* threadStateTitle() noexcept { return "X86 Thread State (64-bit)"; }
const char* codeTypeText() noexcept { return "X86-64 (Native)"; }
#elif defined(__aarch64__)
namespace {
const char* const kNames[kRegisterCount] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10", "x11",
    "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
    "x24", "x25", "x26", "x27", "x28", "fp",  "lr",  "sp",  "pc",  "cpsr"};
}
const char* const* registerNames() noexcept { return kNames; }
void readRegisters(const ucontext_t* context, RegisterSet& out) noexcept {
  const auto& m = context->uc_mcontext;
  // regs[29] and regs[30] are the frame pointer and link register, named "fp" and "lr" above.
  for (size_t i = 0; i < 31; ++i) out.values[i] = m.regs[i];
  out.values[31] = m.sp;
  out.values[32] = m.pc;
  out.values[33] = static_cast<uint32_t>(m.pstate);
}
const char* threadStateTitle() noexcept { return "ARM Thread State (64-bit)"; }
const char* codeTypeText() noexcept { return "ARM-64 (Native)"; }
#endif

}  // namespace sys
