// Test tool: analyses one font file (or a Type 1 pair: metrics file, then outline file, given as
// two arguments or as one argument joined by "|") as the indexer does, and prints what it found,
// one "name<TAB>value" line each:
//
//   file        the path(s) as given
//   format      the class of the detected format (TInvalidFont when none)
//   result      the job's result (jrIndexSuccess, jrIntegrityError, ...)
//   errorcode   the integrity error code (number, then its name)
//   warnings / errors   Y or N
//   finding     level (I, W, E), then the text; one line per finding, in order
//   unhandled   the logged text of an exception other than an integrity error, when there was one
//   resource    index, upper-case file name, size, signature1 (hex), signature2, signature3
//   fonts       the number of information records, then per record:
//   font <i>, the record's fields (see service/fontinformation/dump.h), end <i>
//
// Exit code 0 when the file was analysed (whatever its findings), 2 for bad usage.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "service/fontinformation/dump.h"
#include "service/kerndale/fontindexer/job.h"

namespace {

std::string_view ResultName(vm::TFontIndexerJobResult aResult) {
  switch (aResult) {
    case vm::TFontIndexerJobResult::jrNotRun: return "jrNotRun";
    case vm::TFontIndexerJobResult::jrIntegrityError: return "jrIntegrityError";
    case vm::TFontIndexerJobResult::jrIndexSuccess: return "jrIndexSuccess";
    case vm::TFontIndexerJobResult::jrReIndexSuccess: return "jrReIndexSuccess";
    case vm::TFontIndexerJobResult::jrNotAccessible: return "jrNotAccessible";
  }
  return "?";
}

std::string_view ErrorCodeName(vm::TIntegrityErrorCode aCode) {
  switch (aCode) {
    case vm::TIntegrityErrorCode::recNoError: return "recNoError";
    case vm::TIntegrityErrorCode::recFileNotFound: return "recFileNotFound";
    case vm::TIntegrityErrorCode::recZeroByteFile: return "recZeroByteFile";
    case vm::TIntegrityErrorCode::recAncientFormat: return "recAncientFormat";
    case vm::TIntegrityErrorCode::recIntegrityError: return "recIntegrityError";
    case vm::TIntegrityErrorCode::recPFMPFBMissing: return "recPFMPFBMissing";
    case vm::TIntegrityErrorCode::recNotAFontFile: return "recNotAFontFile";
  }
  return "?";
}

char Level(vm::TIssueType aType) {
  switch (aType) {
    case vm::TIssueType::itInfo: return 'I';
    case vm::TIssueType::itWarning: return 'W';
    case vm::TIssueType::itError: return 'E';
  }
  return '?';
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    for (size_t bar; (bar = arg.find('|')) != std::string::npos; arg.erase(0, bar + 1)) paths.push_back(arg.substr(0, bar));
    paths.push_back(arg);
  }
  if (paths.empty() || paths.size() > 2) {
    std::cerr << "usage: fontinspect FILE [SECOND-FILE-OF-A-TYPE1-PAIR]\n";
    return 2;
  }

  auto data = std::make_unique<vm::TFontIndexData>();
  for (const std::string& p : paths) data->AddResourceFromFile(p);
  vm::TFontIndexerJob job(std::move(data));
  job.Execute();
  std::unique_ptr<vm::TFontIndexData> result = job.ExtractIndexData();

  std::string out;
  auto line = [&out](std::string_view aName, std::string_view aValue) {
    out.append(aName).append("\t").append(aValue).append("\n");
  };
  std::string joined = paths[0];
  if (paths.size() > 1) joined += "|" + paths[1];
  line("file", joined);
  line("format", result->fFont ? std::string(result->fFont->FormatClass()->ClassName) : std::string("-"));
  line("result", ResultName(job.Result()));
  if (result->fFont) {
    const vm::TFontIntegrity& integrity = result->fFont->Integrity();
    line("errorcode", std::to_string(static_cast<int>(integrity.ErrorCode())) + "\t" +
                          std::string(ErrorCodeName(integrity.ErrorCode())));
    line("warnings", integrity.ContainsWarnings() ? "Y" : "N");
    line("errors", integrity.ContainsErrors() ? "Y" : "N");
    for (const auto& finding : integrity.IntegrityObjects()) {
      line("finding", std::string(1, Level(finding->IssueType())) + "\t" + finding->Issue());
    }
  }
  if (!job.UnhandledError().empty()) line("unhandled", job.UnhandledError());
  for (size_t i = 0; i < result->fResInfo.size(); ++i) {
    const vm::TResourceInformation& r = *result->fResInfo[i];
    line("resource", std::to_string(i) + "\t" + r.fFileUpName + "\t" + std::to_string(r.fSize) + "\t" +
                         r.Signature1Hex() + "\t" + std::to_string(r.fSignature2) + "\t" +
                         std::to_string(vm::Signature3OfResource(r)));
  }
  line("fonts", std::to_string(result->fFontInfo.size()));
  for (size_t i = 0; i < result->fFontInfo.size(); ++i) {
    line("font", std::to_string(i));
    out += vm::FontInformationToText(*result->fFontInfo[i]);
    line("signature3", std::to_string(vm::Signature3OfFont(*result->fFontInfo[i])));
    line("end", std::to_string(i));
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
