// The one executable of every process role. The roles themselves (service,
// backend, frontend, control client, helpers) are built on the foundation
// libraries; until they exist the program reports its version.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("korvane 0.1.0\n");
      return 0;
    }
  }
  std::printf(
      "korvane 0.1.0: foundation libraries built; the process roles arrive with later work.\n");
  return 0;
}
