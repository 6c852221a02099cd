// Indexes the files listed in a text file (one per line; a Type 1 pair as "metrics|outline") into
// the databases and vault of the root named by VELMORA_ROOT, four files at a time, and after each
// group's batch is committed prints "stored <path>" for every good file of the group that the
// database now holds, so that a test can kill it at any moment and check that every reported file
// survived. Usage: service_indexer_writer LISTFILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "service/db/sqlite3/api/loader.h"
#include "service/tests/indexerstack.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  try {
    if (!vm::TSQLite3ModuleLoader::LoadLibrary(vm::TSQLite3ModuleLoader::kSystemLibrary)) return 2;
    std::vector<std::vector<std::string>> entries;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      const size_t bar = line.find('|');
      if (bar == std::string::npos)
        entries.push_back({line});
      else
        entries.push_back({line.substr(0, bar), line.substr(bar + 1)});
    }
    vm::indexertest::TIndexerStack stack;
    auto check = stack.fConn->NewQuery();
    if (!check->Prepare("SELECT COUNT(*) FROM resources r JOIN fonts f ON f.collection_id = r.collection_id WHERE "
                        "r.available = 'Y' AND r.file_path_id = :path AND r.file_full_name = :name"))
      return 3;
    auto rs = stack.fConn->NewResultSet();
    for (size_t first = 0; first < entries.size(); first += 4) {
      std::vector<std::vector<std::string>> group(entries.begin() + first,
                                                  entries.begin() + std::min(entries.size(), first + 4));
      stack.Feed(group);
      while (!stack.Idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (const auto& files : group) {
        auto data = stack.IndexData({files[0]});
        check->BindInteger(data->fResInfo[0]->fPathId);
        check->BindText(data->fResInfo[0]->fFileUpName);
        vm::TDBRow* row = nullptr;
        if (check->Execute(rs.get()) && rs->FetchRow(row) && row->FieldByIndex(0)->AsInteger() > 0) {
          std::printf("stored %s\n", files[0].c_str());
          std::fflush(stdout);
        }
      }
    }
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
  return 0;
}
