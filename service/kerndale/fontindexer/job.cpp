#include "service/kerndale/fontindexer/job.h"

#include <system_error>
#include <typeinfo>
#include <utility>

#include "common/debug/logging.h"
#include "common/hashing/crc32.h"
#include "common/hashing/murmurhash2.h"
#include "common/hashing/sha512.h"
#include "common/streams/pointerstream.h"
#include "common/utils/garbagecollector.h"
#include "common/utils/strings.h"
#include "service/fontformats/collection.h"
#include "service/fontformats/invalid.h"
#include "service/fontformats/raster.h"
#include "service/fontinformation/ttc.h"
#include "service/postscriptfont/postscriptfont.h"

// The formats, their information classes and the SFNT tables are kept in every program that
// detects formats by service/fontformats/fontformats.cpp and service/sfntfont/tables.cpp.

namespace vm {

TBaseFontIndexerJob::TBaseFontIndexerJob(std::unique_ptr<TFontIndexData> aIndexData)
    : fIndexData(std::move(aIndexData)) {
  if (!fIndexData) RaiseError("Create: Cannot create a job without index data");
}

TBaseFontIndexerJob::~TBaseFontIndexerJob() {
  // Execute waits for them on every way out; a job destroyed otherwise does so here.
  for (std::thread& t : fSigning)
    if (t.joinable()) t.join();
  // Freeing a file's fonts and contents can take a while; the indexer's thread should not wait.
  if (fIndexData) TGarbageCollector::Collect(std::move(fIndexData));
}

TFontIntegrity& TBaseFontIndexerJob::Integrity() {
  if (!fIndexData->fFont) fIndexData->fFont = std::make_unique<TInvalidFont>();
  return fIndexData->fFont->Integrity();
}

void TBaseFontIndexerJob::ReplaceFont(uint32_t aIndex) {
  if (aIndex == 0) fIndexData->fFont = std::make_unique<TInvalidFont>();
}

void TBaseFontIndexerJob::Execute(uint32_t) {
  if (!fIndexData) return;
  if (fIndexData->fNotAccessible) {
    SetResult(TFontIndexerJobResult::jrNotAccessible);
    return;
  }
  TLogCollector::TouchCounter("TFontIndexerJob.Execute");
  try {
    try {
      if (fIndexData->fResInfo.empty()) RaiseError("Execute: Index data without resources");
      CheckResource(0);
      AnalyseResource(0);
      TFontFormat& font = *fIndexData->fFont;
      if (dynamic_cast<TPostScriptFont*>(&font)) {
        ReadPostScriptPair();
      } else if (dynamic_cast<TTrueTypeCollection*>(&font)) {
        ReadCollection();
      } else {
        ReadSingleFont();
      }
      ExpandNamedInstances();
      for (auto& info : fIndexData->fFontInfo) info->Normalize();
    } catch (...) {
      // The error row of a file that is no font carries its signatures as well; a signature that
      // failed is the job's failure.
      WaitForSignatures();
      throw;
    }
    WaitForSignatures();
    SetResult(SuccessResult());
  } catch (const EFontIntegrityException&) {
    SetResult(TFontIndexerJobResult::jrIntegrityError);
  } catch (const Exception& e) {
    fUnhandledError = SafeFormat("A job raised an unhandled %s exception: %s", {e.ClassName(), e.Message()});
    LogError(fUnhandledError);
  } catch (const std::exception& e) {
    fUnhandledError = SafeFormat("A job raised an unhandled %s exception: %s", {typeid(e).name(), e.what()});
    LogError(fUnhandledError);
  }
}

void TFontIndexerJob::CheckResource(uint32_t aIndex) {
  TResourceInformation& r = *fIndexData->fResInfo.at(aIndex);
  if (r.fNameNotUtf8) {
    // Paths are stored and sent as text: the file could be listed but never opened by its name.
    ReplaceFont(aIndex);
    Integrity().AddIssue("File name is not valid UTF-8", TIssueType::itError);
  }
  if (r.fSize < kMinFileSize) {
    ReplaceFont(aIndex);
    if (r.fModified != 0 || r.fCreated != 0) {
      Integrity().AddIssue("Filesize is too small (%d bytes)", {r.fSize}, TIssueType::itError,
                           TIntegrityErrorCode::recZeroByteFile);
    } else {
      Integrity().AddIssue("File does not exist!", TIssueType::itError, TIntegrityErrorCode::recFileNotFound);
    }
  }
  if (r.fSize > kMaxFileSize) {
    ReplaceFont(aIndex);
    Integrity().AddIssue("Filesize is too large (%d bytes)", {r.fSize}, TIssueType::itError,
                         TIntegrityErrorCode::recNotAFontFile);
  }
  if (r.Data() && r.DataSize() == r.fSize) return;
  ReplaceFont(aIndex);
  // The error row written for the file then carries no times.
  fIndexData->fResInfo[0]->fCreated = 0;
  fIndexData->fResInfo[0]->fModified = 0;
  Integrity().AddIssue("Failed to read a file %s from disk??", {r.fPathInfo.Path + r.fPathInfo.FullName},
                       TIssueType::itError, TIntegrityErrorCode::recNoError);
}

void TBaseFontIndexerJob::Sign(uint32_t aIndex) {
  TResourceInformation& r = *fIndexData->fResInfo.at(aIndex);
  const auto sign = [&r] {
    r.fSignature1 = TSHA512Hash::HashBin(r.Data(), static_cast<int32_t>(r.DataSize()));
    r.fSignature2 = TMurmurHash2::Hash(r.Data(), r.DataSize(), TMurmurHash2::kFontIndexerSeed);
    r.fCRC32 = TCRC32Hash::HashBytes(r.Data(), r.DataSize());
  };
  if (r.DataSize() >= kSigningAside) {
    try {
      fSigning.emplace_back([this, sign] {
        try {
          sign();
        } catch (...) {
          std::lock_guard g(fSigningLock);
          if (!fSigningFailure) fSigningFailure = std::current_exception();
        }
      });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: signed here.
    }
  }
  sign();
}

void TBaseFontIndexerJob::WaitForSignatures() {
  for (std::thread& t : fSigning) t.join();
  fSigning.clear();
  // A pair signs its two files at once; one failure is enough.
  if (fSigningFailure) std::rethrow_exception(std::exchange(fSigningFailure, nullptr));
}

void TBaseFontIndexerJob::AnalyseResource(uint32_t aIndex) {
  TResourceInformation& r = *fIndexData->fResInfo.at(aIndex);
  Sign(aIndex);
  TPointerStream stream(r.Data(), r.DataSize());
  if (aIndex == 0) {
    const TFontFormatClass format = TFontFormats::FindSuitableFormat(stream);
    if (!format) {
      fIndexData->fFont = std::make_unique<TInvalidFont>();
      Integrity().AddIssue(UnknownMagicByteSignature(r.Data(), r.DataSize()), TIssueType::itError,
                           TIntegrityErrorCode::recNotAFontFile);
    }
    if (format == FontFormatClassOf<TRasterFont>()) {
      fIndexData->fFont = std::make_unique<TInvalidFont>();
      Integrity().AddIssue("Ancient font format no longer supported", TIssueType::itError,
                           TIntegrityErrorCode::recAncientFormat);
    }
    fIndexData->fFont = format->Create();
    if (!format->IsKnownFileExtension(LowerCaseAscii(pathparts::ExtractFileExt(r.fPathInfo.FullName)))) {
      Integrity().AddIssue("The file extension is not an official one for this font.", TIssueType::itWarning);
    }
    if (!TFontFormatInformationFactory::Registered(format->ClassName)) {
      RaiseError("FontInformation class not available for %s", {format->ClassName});
    }
    fIndexData->fFontInfo.push_back(TFontFormatInformationFactory::CreateInstance(format->ClassName));
  }
  fIndexData->fFont->LoadFromStream(stream, aIndex, TFontFormatLoadFlags{TFontFormatLoadFlag::lfCharacterCount});
}

void TBaseFontIndexerJob::ReadPostScriptPair() {
  if (fIndexData->fResInfo.size() != 2) {
    Integrity().AddIssue("Cannot find PFB file", TIssueType::itError, TIntegrityErrorCode::recPFMPFBMissing);
  }
  CheckResource(1);
  AnalyseResource(1);
  fIndexData->fFontInfo.front()->ExtractFromFont(*fIndexData->fFont);
}

void TBaseFontIndexerJob::ReadCollection() {
  TFontFormatInformationList& list = fIndexData->fFontInfo;
  list.front()->ExtractFromFont(*fIndexData->fFont);
  auto* collection = dynamic_cast<TTTCInformation*>(list.front().get());
  if (!collection) RaiseError("ReadCollection: %s is not collection information", {fIndexData->fFont->ClassName()});
  // The member records become the file's records; the collection record itself goes.
  std::unique_ptr<TFontFormatInformation> owner = std::move(list.front());
  list.erase(list.begin());
  for (auto& member : collection->Infos()) list.push_back(std::move(member));
  collection->Infos().clear();
}

void TBaseFontIndexerJob::ReadSingleFont() { fIndexData->fFontInfo.front()->ExtractFromFont(*fIndexData->fFont); }

void ExpandNamedInstances(TFontFormatInformationList& aList) {
  // Only the records that existed before: copies are never expanded again.
  for (size_t i = aList.size(); i-- > 0;) {
    TFontFormatInformation& record = *aList[i];
    TFontVariations& variations = record.Variations();
    if (variations.Count() == 0) continue;
    // Each instance starts from the font's own names: applying an instance changes the family and
    // full name, and a copy of an already applied record would carry two instances' name parts.
    TFontFormatInformation original;
    original.Assign(record);
    record.ApplyVariation(variations[0]);
    // Appended after the walk's records; the list is not grown while `record` is in use.
    TFontFormatInformationList copies;
    for (size_t k = 1; k < variations.Count(); ++k) {
      auto copy = std::make_unique<TFontFormatInformation>();
      copy->Assign(original);
      copy->ApplyVariation(variations[k]);
      copies.push_back(std::move(copy));
    }
    for (auto& copy : copies) aList.push_back(std::move(copy));
  }
}

void TBaseFontIndexerJob::ExpandNamedInstances() { vm::ExpandNamedInstances(fIndexData->fFontInfo); }

}  // namespace vm
