#pragma once
// The indexer jobs: the analysis of one index data on a worker of the indexer pool. A job checks
// the contents of each file, computes its signatures, detects the format from the first file,
// loads every file into the font format object, extracts one information record per font (one per
// named instance of a variable font) and sets its result. The pool reads Result and IndexData
// afterwards and writes them to the main database.
//
// A job touches only its own index data; destroying it hands the index data to the garbage
// collector.
//
// The signatures of a file of kSigningAside bytes or more (SHA-512, MurmurHash2, CRC-32) are
// computed on a thread of their own while the job detects, loads and reads the font from the same
// bytes, which neither side changes; the job waits for them before its result is set, whichever
// way the analysis ended, so that every record the pool writes carries them. A smaller file is
// signed on the worker, as is a large one when no thread can be had.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/threading/threadpool/job.h"
#include "service/kerndale/fontindexer/indexdata.h"

namespace vm {

VM_EXCEPTION(EBaseFontIndexerJob, Exception);

enum class TFontIndexerJobResult : uint8_t {
  jrNotRun,
  jrIntegrityError,
  jrIndexSuccess,
  jrReIndexSuccess,
  jrNotAccessible,
};

// Each named instance of a variable font becomes a record: the first is applied to the font's own
// record, the others are appended as copies, each starting from the font's own names.
void ExpandNamedInstances(TFontFormatInformationList& aList);

class TBaseFontIndexerJob : public TPoolJob {
  VM_CLASS(TBaseFontIndexerJob, EBaseFontIndexerJob)

  // Size limits of a file (bytes): smaller ones cannot be a font, larger ones are refused.
  static constexpr uint32_t kMinFileSize = 12;
  static constexpr uint32_t kMaxFileSize = 0x20000000;
  // Files from this size on are signed beside their analysis.
  static constexpr uint32_t kSigningAside = 524288;  // 512 KiB

  explicit TBaseFontIndexerJob(std::unique_ptr<TFontIndexData> aIndexData);
  ~TBaseFontIndexerJob() override;

  // Analyses the index data and sets the result; never lets an exception escape.
  void Execute(uint32_t aWorkerId) final;
  // The same without a worker (tools, tests).
  void Execute() { Execute(0); }

  TFontIndexerJobResult Result() const { return fResult; }
  TFontIndexData& IndexData() const { return *fIndexData; }
  // Takes the index data out of the job (the job must not run afterwards).
  std::unique_ptr<TFontIndexData> ExtractIndexData() { return std::move(fIndexData); }
  // The text logged for an exception other than an integrity error; empty when there was none.
  const std::string& UnhandledError() const { return fUnhandledError; }

  int32_t fSize = 0;  // the size the pool accounted for this job

 protected:
  // Checks the contents of resource record aIndex before analysis.
  virtual void CheckResource(uint32_t aIndex) = 0;
  // The result of a successful analysis.
  virtual TFontIndexerJobResult SuccessResult() const = 0;

  void AnalyseResource(uint32_t aIndex);
  void ReadPostScriptPair();
  void ReadCollection();
  void ReadSingleFont();
  void ExpandNamedInstances();
  void SetResult(TFontIndexerJobResult aResult) { fResult = aResult; }
  // fFont becomes a new TInvalidFont when aIndex is 0, so that the findings have a home.
  void ReplaceFont(uint32_t aIndex);
  TFontIntegrity& Integrity();

  std::unique_ptr<TFontIndexData> fIndexData;
  TFontIndexerJobResult fResult = TFontIndexerJobResult::jrNotRun;
  std::string fUnhandledError;

 private:
  // Computes the signatures of resource record aIndex, on a thread of its own when the file is
  // large enough (see above).
  void Sign(uint32_t aIndex);
  // Waits for the signatures under way; rethrows the failure of one that failed.
  void WaitForSignatures();
  std::vector<std::thread> fSigning;
  std::mutex fSigningLock;             // guards fSigningFailure
  std::exception_ptr fSigningFailure;  // the first failure of a signing thread
};

// A file found by the locator.
class TFontIndexerJob : public TBaseFontIndexerJob {
  VM_CLASS(TFontIndexerJob, EBaseFontIndexerJob)
  using TBaseFontIndexerJob::TBaseFontIndexerJob;

 protected:
  // Size limits, then contents present and of the size found on disk; each failure is an error
  // finding.
  void CheckResource(uint32_t aIndex) override;
  TFontIndexerJobResult SuccessResult() const override { return TFontIndexerJobResult::jrIndexSuccess; }
};

// A stored font read again from the vault: its records carry contents only, nothing is checked.
class TFontReIndexerJob : public TBaseFontIndexerJob {
  VM_CLASS(TFontReIndexerJob, EBaseFontIndexerJob)
  using TBaseFontIndexerJob::TBaseFontIndexerJob;

 protected:
  void CheckResource(uint32_t) override {}
  TFontIndexerJobResult SuccessResult() const override { return TFontIndexerJobResult::jrReIndexSuccess; }
};

}  // namespace vm
