// A small library whose only function crashes: the module filter's test names it.
extern "C" __attribute__((noinline, visibility("default"))) void zozodCrashyFault() {
  volatile int* nowhere = reinterpret_cast<volatile int*>(24);
  *nowhere = 1;
}
