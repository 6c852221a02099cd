#pragma once
// A python3 peer that answers rounds, started once for all of a program's rounds: its script
// (fontengine/tests/fixtures/benchrounds.py's Serve) does its setup (reads and decodes its fonts,
// writes what the engine needs), prints "ready" with its figures, and then, for every "round NAME
// PASSES" line on its standard input, runs its round NAME that many times and answers with the
// milliseconds it took by its own clock, and the round's figures. Lines it prints before "ready"
// are kept for the engine's side.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ratioreporter.h"
#include "platform/testsupport/process.h"

namespace vm::bench {

// aRelative (a path from the source root) in the source tree the program was built from.
inline std::filesystem::path SourceFile(const std::filesystem::path& aRelative) {
  std::filesystem::path here = std::filesystem::path(__FILE__);
  if (here.is_relative()) here = ProgramDir() / here;
  return here.parent_path().parent_path() / aRelative;
}

class TPythonPeer {
 public:
  // Starts Debian's python3 on aScript (relative to the source root) with aArgs and waits for its
  // "ready" line.
  TPythonPeer(const std::filesystem::path& aScript, const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv = {"/usr/bin/python3", SourceFile(aScript).string()};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    fProcess = std::make_unique<vm::testing::TestProcess>(argv, vm::testing::TestProcess::Options{true, true});
    if (!fProcess->Started()) {
      fError = "python3 did not start";
      return;
    }
    std::string line;
    while (fProcess->ReadLine(line)) {
      if (line == "ready" || line.rfind("ready ", 0) == 0) {
        fReadyFigures = Words(line.substr(5));
        return;
      }
      fOutput.push_back(line);
    }
    fError = aScript.filename().string() + " ended before it was ready (python3 with its modules needed)";
  }
  TPythonPeer(const TPythonPeer&) = delete;
  TPythonPeer& operator=(const TPythonPeer&) = delete;

  // "" when the peer is ready, else what went wrong.
  const std::string& Error() const { return fError; }
  // The lines the peer printed before "ready".
  const std::vector<std::string>& Output() const { return fOutput; }
  // The words after "ready".
  const std::vector<std::string>& ReadyFigures() const { return fReadyFigures; }
  double ReadyFigure(size_t aIndex) const { return Number(fReadyFigures, aIndex); }

  // The peer's round aName, aPasses times: its own time in milliseconds. Raises ERoundFailed when
  // the peer does not answer.
  double Round(const std::string& aName, int aPasses = 1) {
    if (!fError.empty()) throw ERoundFailed(fError);
    std::string line;
    if (!fProcess->Write("round " + aName + " " + std::to_string(aPasses) + "\n") || !fProcess->ReadLine(line)) {
      fError = "the peer ended in its round " + aName;
      throw ERoundFailed(fError);
    }
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0] == "unknown") throw ERoundFailed("the peer has no round " + aName);
    fLastFigures.assign(words.begin() + 1, words.end());
    return std::stod(words[0]);
  }
  // The figures of the last round, after its time.
  const std::vector<std::string>& LastFigures() const { return fLastFigures; }
  double LastFigure(size_t aIndex) const { return Number(fLastFigures, aIndex); }

 private:
  static std::vector<std::string> Words(const std::string& aLine) {
    std::istringstream in(aLine);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }
  static double Number(const std::vector<std::string>& aWords, size_t aIndex) {
    return aIndex < aWords.size() ? std::stod(aWords[aIndex]) : 0;
  }

  std::unique_ptr<vm::testing::TestProcess> fProcess;
  std::string fError;
  std::vector<std::string> fOutput, fReadyFigures, fLastFigures;
};

}  // namespace vm::bench
