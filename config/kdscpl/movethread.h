#pragma once
// The move worker of the Settings page: the service's files moved one by one into another folder
// ("Moving file 2 of 5 \"...\"").
#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs/progressthread.h"

namespace vm::config {

class TFileMoveThread final : public app::TProgressThreadEx {
  VM_CLASS(TFileMoveThread, EThreadExException)

  // aTo is the destination folder.
  TFileMoveThread(std::vector<std::filesystem::path> aFiles, std::filesystem::path aTo);
  ~TFileMoveThread() override;

 protected:
  void DoWork() override;

 private:
  std::vector<std::filesystem::path> fFiles;
  std::filesystem::path fTo;
  int32_t fFileIndex = 0;
  bool fReported = false;
};

}  // namespace vm::config
