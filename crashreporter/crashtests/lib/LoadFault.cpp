// A library whose constructor faults or stalls when its variable (LOAD_FAULT_VARIABLE, set by the
// build) says so: "segv" faults, "stall:<fd>" writes one byte to the descriptor and holds the
// constructor (and with it the dynamic loader's lock) for a minute. The crash tests link one copy
// into the crash helper (its constructor runs while the program loads) and open another with
// dlopen. Without the variable it does nothing.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

volatile uintptr_t zozodLoadFaultAddress = 32;

extern "C" __attribute__((noinline, visibility("default"))) void zozodFaultWhileLoading() {
  *reinterpret_cast<volatile int*>(zozodLoadFaultAddress) = 1;
}

extern "C" __attribute__((noinline, visibility("default"))) void zozodStallWhileLoading(int fd) {
  const char byte = 1;
  if (write(fd, &byte, 1) != 1) return;
  timespec stall{60, 0};
  while (nanosleep(&stall, &stall) != 0) {
  }
}

__attribute__((constructor)) static void onLoad() {
  const char* how = getenv(LOAD_FAULT_VARIABLE);
  if (!how) return;
  if (strcmp(how, "segv") == 0) zozodFaultWhileLoading();
  if (strncmp(how, "stall:", 6) == 0) zozodStallWhileLoading(atoi(how + 6));
}
