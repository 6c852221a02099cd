#pragma once
// The root a benchmark program works under: VELMORA_ROOT when it is set, else a new folder below
// the temporary folder, removed again when the program ends; and Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vm::bench {

class TBenchRoot {
 public:
  TBenchRoot() {
    if (!std::getenv("VELMORA_ROOT")) {
      std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
      if (mkdtemp(tmpl.data())) {
        setenv("VELMORA_ROOT", tmpl.c_str(), 1);
        fOwn = tmpl;
      }
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ~TBenchRoot() {
    std::error_code ec;
    if (!fOwn.empty()) std::filesystem::remove_all(fOwn, ec);
  }
  TBenchRoot(const TBenchRoot&) = delete;
  TBenchRoot& operator=(const TBenchRoot&) = delete;

 private:
  std::string fOwn;
};

}  // namespace vm::bench
