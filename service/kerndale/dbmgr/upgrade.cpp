/*
 * Brings a database to a newer version by running embedded scripts, each named after the version
 * it starts from. Execute looks up the script for the current version, runs it with the two hooks
 * around it in one transaction, reads the version row again and repeats with what it finds. The
 * scripts therefore steer the chain: each has to write the new version into the database itself.
 * The target version isn't known here, so the caller compares the result.
 */
#include "service/kerndale/dbmgr/upgrade.h"

#include <algorithm>
#include <cmath>

#include "common/debug/logging.h"
#include "service/kerndale/dbmgr.h"

namespace vm {

namespace {

void Log(std::string_view aFormat, FormatArgs aArgs) {
  TLogCollector::LogString(SafeFormat(aFormat, aArgs), ltInfo);
}

std::string_view Trim(std::string_view aText) {
  const char* blanks = " \t\r\n\v\f";
  size_t first = aText.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = aText.find_last_not_of(blanks);
  return aText.substr(first, last - first + 1);
}

// The search resumes behind the inserted text, so a replacement that contains aFrom isn't replaced
// again. aFrom must not be empty, or the loop would match at every position without end.
std::string ReplaceAll(std::string aText, std::string_view aFrom, std::string_view aTo) {
  size_t pos = 0;
  while ((pos = aText.find(aFrom, pos)) != std::string::npos) {
    aText.replace(pos, aFrom.size(), aTo);
    pos += aTo.size();
  }
  return aText;
}

}  // namespace

// Rounding is needed because 1.15 * 100 comes out just below 115 in binary floating point and
// would be cut to 114. Version 1.15 gives UPG_0115.
std::string UpgradeScriptName(double aVersion) {
  return SafeFormat("UPG_%.4d", {static_cast<int64_t>(std::llround(aVersion * 100))});
}

TDBUpgrader::TDBUpgrader(TDBConnection* aConn, std::string aSection)
    : fConn(aConn), fModRes(std::make_unique<TModuleResources>()), fSection(std::move(aSection)) {
  Log("TDBUpgrader created for \"%s\"", {fSection});
  RegisterServiceResources();
  fModRes->GetResourceNames(fSection, fNames);
}

TDBUpgrader::~TDBUpgrader() = default;

void TDBUpgrader::DoBeforeUpgrade(double aBeforeVersion, double aAfterVersion) {
  Log("BeforeUpgrade %.2f -> %.2f", {aBeforeVersion, aAfterVersion});
  if (fBeforeUpgrade) fBeforeUpgrade(*fConn, aBeforeVersion, aAfterVersion);
}

void TDBUpgrader::DoAfterUpgrade(double aBeforeVersion, double aAfterVersion) {
  Log("AfterUpgrade %.2f -> %.2f", {aBeforeVersion, aAfterVersion});
  if (fAfterUpgrade) fAfterUpgrade(*fConn, aBeforeVersion, aAfterVersion);
}

void TDBUpgrader::RunScript(TDBConnection& aConn, const std::string& aScript, const ExceptionClass& aRaiser) {
  std::unique_ptr<TDBQuery> query = aConn.NewQuery();
  size_t start = 0;
  int index = 0;
  while (start <= aScript.size()) {
    size_t end = aScript.find('\n', start);
    if (end == std::string::npos) end = aScript.size();
    // A line holds one statement, so a line break inside a statement is written as #13#10. It is
    // put in after trimming, so that one at the end of a line survives.
    std::string line = ReplaceAll(std::string(Trim(std::string_view(aScript).substr(start, end - start))),
                                  "#13#10", "\r\n");
    start = end + 1;
    if (line.empty() || line.starts_with("//")) {
      Log("Query %d contains an empty line, skipping", {index});
    } else {
      // Each statement is prepared only when the ones before it have run, as it may use a table or
      // column they create.
      if (!query->Prepare(line)) {
        RaiseException(aRaiser, SafeFormat("Failed to prepare query: %s", {aConn.GetLastError()}));
      }
      if (!query->Execute(nullptr)) {
        RaiseException(aRaiser, SafeFormat("Failed to execute query: %s", {aConn.GetLastError()}));
      }
    }
    ++index;
  }
}

void TDBUpgrader::DoUpgrade(const std::string& aScript) { RunScript(*fConn, aScript, GetExceptionClass()); }

void TDBUpgrader::Execute(double& aCurrentVersion) {
  double previous = -1;
  for (;;) {
    if (previous == aCurrentVersion) break;  // the last script did not move the version
    const std::string name = UpgradeScriptName(aCurrentVersion);
    if (std::find(fNames.begin(), fNames.end(), name) == fNames.end()) break;
    std::string script;
    if (!fModRes->GetResouceContent(fSection, name, script)) {
      RaiseError("Failed to read upgrade query from resource (does not exist?)");
    }
    if (!fConn->TransactionBegin()) RaiseError("TransactionBegin: " + fConn->GetLastError());
    try {
      // The hooks see different pairs. When the first round goes from 1.02 to 1.03, the hook
      // before gets -1 and 1.02, the hook after 1.02 and 1.03.
      DoBeforeUpgrade(previous, aCurrentVersion);
      Log("DoUpgrade %.2f -> %.2f", {previous, aCurrentVersion});
      DoUpgrade(script);
      previous = aCurrentVersion;
      aCurrentVersion = ReadDatabaseVersionOf(*fConn);
      DoAfterUpgrade(previous, aCurrentVersion);
      if (!fConn->TransactionCommit()) RaiseError("TransactionCommit: " + fConn->GetLastError());
    } catch (...) {
      // A failing hook, script line or commit undoes this step only. Steps committed in earlier
      // rounds stay, so a later run goes on from the version they reached.
      fConn->TransactionRollback();
      throw;
    }
    Log("Upgrade complete! %.2f -> %.2f", {previous, aCurrentVersion});
  }
}

}  // namespace vm
