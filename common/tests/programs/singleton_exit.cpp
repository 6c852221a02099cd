// Ends the program with a singleton in a given state, for the exit clean-up tests: every
// destruction of the instance appends a line to the file named by argv[1].
//   singleton_exit FILE keep   - the instance lives until the program ends
//   singleton_exit FILE freed  - the instance is freed explicitly before the end
#include <cstring>
#include <fstream>
#include <string>

#include "common/oop/patterns/singleton.h"

namespace {
std::string gMarker;

struct Resident {
  ~Resident() { std::ofstream(gMarker, std::ios::app) << "destroyed\n"; }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  gMarker = argv[1];
  vm::TSingleton<Resident>::Instance();
  if (std::strcmp(argv[2], "freed") == 0) vm::TSingleton<Resident>::FreeInstance();
  return 0;
}
