#pragma once
// The root a benchmark program works under: VELMORA_ROOT when it is set, else a new folder below
// the temporary folder, removed again when the program ends; and Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise. And the fixture that a program's benchmarks share.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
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

// The fixture a program's benchmarks share (a T with a text "error"), made on first use; null,
// the benchmark skipped with the error, when it could not be made.
template <class T>
T* SharedFixture(benchmark::State& aState, std::unique_ptr<T>& aFixture) {
  if (!aFixture) aFixture = std::make_unique<T>();
  if (!aFixture->error.empty()) {
    aState.SkipWithError(aFixture->error.c_str());
    return nullptr;
  }
  return aFixture.get();
}

}  // namespace vm::bench
