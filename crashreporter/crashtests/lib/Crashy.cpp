// A small library whose only function crashes: the module filter's test names it.
#include <cstdint>

volatile uintptr_t zozodCrashyAddress = 24;

extern "C" __attribute__((noinline, visibility("default"))) void zozodCrashyFault() {
  *reinterpret_cast<volatile int*>(zozodCrashyAddress) = 1;
}
