#include "shell/DesktopProgram.h"

int main(int argc, char** argv) {
  // First of all: a crash while the libraries are set up is reported too.
  farview::DesktopProgram::armCrashCapture(argc, argv);
  return farview::DesktopProgram::main(argc, argv);
}
