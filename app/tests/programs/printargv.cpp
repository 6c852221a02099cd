// Writes its arguments (after the program name), each followed by a NUL byte, to the file named
// by VELMORA_ARGV_FILE; the launcher's tests read them back. The file is written under another
// name and renamed, so a reader never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* target = std::getenv("VELMORA_ARGV_FILE");
  if (target == nullptr) return 2;
  const std::string temp = std::string(target) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 3;
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::char_traits<char>::length(argv[i]) + 1, f);
  std::fclose(f);
  return std::rename(temp.c_str(), target) == 0 ? 0 : 4;
}
