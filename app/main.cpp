#include "shell/DesktopProgram.h"

int main(int argc, char** argv) { return farview::DesktopProgram::main(argc, argv); }
