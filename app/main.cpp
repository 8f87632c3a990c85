#include <cstdio>
#include <cstring>

// The program entry. Until the application shell exists this only says what Farview is.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: farview [--help]\n");
      return 0;
    }
  }
  std::printf(
      "Farview: a remote-desktop and game-streaming client.\n"
      "The application shell is not built yet; this build holds its foundation libraries.\n");
  return 0;
}
