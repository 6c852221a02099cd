/*
 * Sends stored error reports to a configured endpoint from one background thread, and holds the
 * HTTPS helpers this needs. Execute scans the folder in passes: for each unmarked report it finds
 * the program's name and version, asks through Offer, posts through Upload and writes a marker
 * with the outcome. The requests share Perform, which sets the transfer options and turns the
 * result into an answer. TExceptionUploader keeps the settings and the single running instance
 * behind one lock; Configure has to come before Start to have an effect on it.
 */
#include "app/typara/exceptionuploader.h"

#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/streams/textfile.h"
#include "common/Ncl/System.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "common/utils/readerwriter.h"

namespace vm::app {

namespace {

// libcurl's global setup must run once before handles are used; call_once also covers two threads
// making their first request together.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl takes a return value other than the number of bytes offered as a failed write and ends
// the transfer.
size_t CollectBody(char* aData, size_t aSize, size_t aCount, void* aTarget) {
  static_cast<std::string*>(aTarget)->append(aData, aSize * aCount);
  return aSize * aCount;
}

bool IsHttps(const std::string& aUrl) { return aUrl.rfind("https://", 0) == 0; }

struct TSinkState {
  CURL* Curl;
  const THttpsSink* Sink;
  int64_t Received = 0;
};

// Received is raised before the sink is called, so the count includes the current block: blocks of
// 100 and 50 bytes report 100, then 150. When the sink returns false, the 0 returned here makes
// libcurl stop with a write error, which Perform reports as a failure.
size_t ToSink(char* aData, size_t aSize, size_t aCount, void* aTarget) {
  auto* state = static_cast<TSinkState*>(aTarget);
  curl_off_t total = -1;
  curl_easy_getinfo(state->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  state->Received += static_cast<int64_t>(aSize * aCount);
  return (*state->Sink)(std::string_view(aData, aSize * aCount), total, state->Received) ? aSize * aCount : 0;
}

// Runs a prepared handle with the safe defaults and collects the answer (into aSink when given).
THttpsAnswer Perform(CURL* aCurl, const TUploaderSettings& aSettings, const std::string& aUrl,
                     const THttpsSink* aSink = nullptr) {
  THttpsAnswer answer;
  if (!IsHttps(aUrl)) {
    answer.Error = "Only HTTPS endpoints are used";
    return answer;
  }
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(aCurl, CURLOPT_URL, aUrl.c_str());
  curl_easy_setopt(aCurl, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect therefore comes back as its own 3xx status and fails the 2xx test below.
  curl_easy_setopt(aCurl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(aCurl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(aCurl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!aSettings.CAFile.empty()) curl_easy_setopt(aCurl, CURLOPT_CAINFO, aSettings.CAFile.c_str());
  curl_easy_setopt(aCurl, CURLOPT_USERAGENT, TExceptionUploaderInstance::kUserAgent);
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(aCurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(aCurl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(aCurl, CURLOPT_TIMEOUT, static_cast<long>(aSettings.TimeoutSeconds));
  // A total limit of 0 means none to libcurl, so a stalled transfer could hang forever; less than
  // 1 byte a second over 60 seconds ends it instead.
  if (aSettings.TimeoutSeconds == 0) {
    curl_easy_setopt(aCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(aCurl, CURLOPT_LOW_SPEED_TIME, 60L);
  }
  curl_easy_setopt(aCurl, CURLOPT_ERRORBUFFER, error);
  TSinkState sink{aCurl, aSink};
  if (aSink != nullptr) {
    curl_easy_setopt(aCurl, CURLOPT_WRITEFUNCTION, &ToSink);
    curl_easy_setopt(aCurl, CURLOPT_WRITEDATA, &sink);
  } else {
    curl_easy_setopt(aCurl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(aCurl, CURLOPT_WRITEDATA, &answer.Body);
  }
  const CURLcode rc = curl_easy_perform(aCurl);
  if (rc != CURLE_OK) {
    // The buffer holds the more detailed message, but libcurl may leave it empty; the general text
    // for the code then stands in.
    answer.Error = error[0] != 0 ? std::string(error) : std::string(curl_easy_strerror(rc));
    return answer;
  }
  curl_easy_getinfo(aCurl, CURLINFO_RESPONSE_CODE, &answer.Status);
  answer.Ok = answer.Status >= 200 && answer.Status < 300;
  if (!answer.Ok) answer.Error = "HTTP status " + std::to_string(answer.Status);
  return answer;
}

std::string Escape(CURL* aCurl, const std::string& aText) {
  char* escaped = curl_easy_escape(aCurl, aText.c_str(), static_cast<int>(aText.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

// The value after "Name         : " / "Version      : " of the report's application section.
void ProgramOfReport(const std::vector<std::string>& aLines, std::string& aName, std::string& aVersion) {
  bool inApplication = false;
  for (const std::string& line : aLines) {
    // Any line of the form "- Title -" opens a section, so the one after "- Application -" ends
    // the search area and a "Name" line further down is not picked up.
    if (line.rfind("- ", 0) == 0 && line.size() > 2 && line.back() == '-') {
      inApplication = line == "- Application -";
      continue;
    }
    if (!inApplication) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = TrimBlanks(std::string_view(line).substr(0, colon));
    std::string value = TrimBlanks(std::string_view(line).substr(colon + 1));
    if (key == "Name") {
      // Cuts a trailing bracket from the last " (" on: "Editor (64 bit)" becomes "Editor", while
      // "Editor (Pro) (64 bit)" keeps "(Pro)".
      const size_t bits = value.rfind(" (");
      if (bits != std::string::npos) value.erase(bits);
      // An empty value or "-" counts as not given and leaves what the caller put in beforehand.
      if (!value.empty() && value != "-") aName = value;
    } else if (key == "Version" && !value.empty() && value != "-") {
      aVersion = value;
    }
  }
}

void WriteMarker(const std::filesystem::path& aReport, const std::string& aText) {
  try {
    std::filesystem::path marker = aReport;
    marker.replace_extension(".prd");
    WriteTextFile(marker.string(), {aText});
  } catch (const std::exception&) {
    // the report is offered again in the next pass
  }
}

}  // namespace

// The folder, wait, time limit and callback are not read from the store and keep their defaults.
TUploaderSettings TUploaderSettings::FromSettings(const TAbstractSettings& aSettings) {
  TUploaderSettings s;
  s.Enabled = aSettings.ReadBool(kSection, "upload", false);
  s.Endpoint = aSettings.ReadString(kSection, "endpoint", "");
  s.Path = aSettings.ReadString(kSection, "path", s.Path);
  s.CAFile = aSettings.ReadString(kSection, "cafile", "");
  return s;
}

THttpsAnswer HttpsGet(const TUploaderSettings& aSettings, const std::string& aUrl) {
  EnsureCurl();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {false, 0, {}, "Cannot create the HTTPS client"};
  THttpsAnswer answer = Perform(curl, aSettings, aUrl);
  curl_easy_cleanup(curl);
  return answer;
}

THttpsAnswer HttpsDownload(const TUploaderSettings& aSettings, const std::string& aUrl, const THttpsSink& aSink) {
  EnsureCurl();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {false, 0, {}, "Cannot create the HTTPS client"};
  THttpsAnswer answer = Perform(curl, aSettings, aUrl, &aSink);
  curl_easy_cleanup(curl);
  return answer;
}

THttpsAnswer HttpsPostForm(const TUploaderSettings& aSettings, const std::string& aUrl,
                           const std::vector<std::pair<std::string, std::string>>& aFields) {
  EnsureCurl();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {false, 0, {}, "Cannot create the HTTPS client"};
  curl_mime* form = curl_mime_init(curl);
  for (const auto& [name, value] : aFields) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name.c_str());
    // The length is passed explicitly, so a value containing a zero byte is sent whole.
    curl_mime_data(part, value.data(), value.size());
  }
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  THttpsAnswer answer = Perform(curl, aSettings, aUrl);
  curl_easy_cleanup(curl);
  // The handle refers to the form during the transfer, so the form is freed only after the handle
  // is gone.
  curl_mime_free(form);
  return answer;
}

TExceptionUploaderInstance::TExceptionUploaderInstance(TUploaderSettings aSettings)
    : TThreadEx("TExceptionUploaderInstance", false),
      fSettings(std::move(aSettings)),
      fWaitSignal(std::make_unique<platform::Event>(false, false)) {}

// The thread must have ended before the members go, since Execute uses the settings and the event
// until its last step. Left to the base class destructor, this would come too late.
TExceptionUploaderInstance::~TExceptionUploaderInstance() { TerminateAndWait(); }

// Wakes Execute from the wait between passes, which would otherwise delay the program's end by up
// to ten minutes at the default setting. A request under way is not cut short and runs to its own
// time limit.
void TExceptionUploaderInstance::TerminatedSet() { fWaitSignal->Set(); }

// The answer must match to the letter: "Accept" followed by a line break counts as a failure, as
// do exceptions and failed requests. The handle made here serves only the escaping; HttpsGet opens
// its own.
TOfferState TExceptionUploaderInstance::Offer(const std::string& aName, const std::string& aVersion, size_t aSize) {
  try {
    EnsureCurl();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return TOfferState::osFailed;
    const std::string query = "?app=" + Escape(curl, aName) + "&ver=" + Escape(curl, aVersion) +
                              "&size=" + std::to_string(aSize);
    curl_easy_cleanup(curl);
    const THttpsAnswer answer = HttpsGet(fSettings, fSettings.Endpoint + fSettings.Path + query);
    if (!answer.Ok) return TOfferState::osFailed;
    if (answer.Body == "Accept") return TOfferState::osAccepted;
    if (answer.Body == "Discard") return TOfferState::osDiscarded;
  } catch (const std::exception&) {
  }
  return TOfferState::osFailed;
}

// The result is the text for the marker in both cases. A failed post is thus marked as well, and
// the report is not sent again.
std::string TExceptionUploaderInstance::Upload(const std::string& aName, const std::string& aVersion,
                                               const std::string& aText) {
  try {
    const THttpsAnswer answer =
        HttpsPostForm(fSettings, fSettings.Endpoint + fSettings.Path, {{"app", aName}, {"ver", aVersion}, {"data", aText}});
    if (!answer.Ok) return "Error: " + answer.Error;
    return answer.Body;
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  }
}

void TExceptionUploaderInstance::Execute() {
  // Uploading is off until the user turns it on, and never goes anywhere but an HTTPS endpoint.
  if (!fSettings.Enabled || !IsHttps(fSettings.Endpoint)) return;
  const std::filesystem::path folder =
      fSettings.ReportFolder.empty() ? std::filesystem::path(TExceptionHandler::ReportFolder())
                                      : std::filesystem::path(fSettings.ReportFolder);
  int uploads = 0;
  // Kept across reports and passes, because one answer can settle the rest of the run. After
  // osAccepted the next report is offered afresh; osDiscarded stays, so later reports are marked
  // without a request; osFailed ends the outer loop.
  TOfferState state = TOfferState::osNotAsked;
  while (!CheckTerminated() && uploads < kMaxUploads && state != TOfferState::osFailed) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
      // The paths are gathered before any work is done, as markers are written into the same
      // folder and would change it during the iteration.
      std::vector<std::filesystem::path> reports;
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".dat" && entry.is_regular_file(ec)) reports.push_back(entry.path());
      }
      for (const auto& report : reports) {
        if (CheckTerminated() || uploads >= kMaxUploads) break;
        std::filesystem::path marker = report;
        marker.replace_extension(".prd");
        if (std::filesystem::exists(marker, ec)) continue;
        std::vector<std::string> lines;
        try {
          lines = SplitLines(ReadTextFile(report.string()));
        } catch (const std::exception&) {
          continue;  // unreadable now (still being written, say): tried again in the next pass
        }
        // A report of 4096 lines still passes. A longer one is marked without an offer and does
        // not count as an upload.
        if (lines.size() > kMaxLines) {
          WriteMarker(report, "Ignored - Too Large");
          continue;
        }
        std::string text;
        // The last line gets its line break too: lines "a" and "b" make a text of 6 units, and
        // that is the size offered.
        for (const std::string& line : lines) text += line + "\r\n";
        std::string name = TSystemUtils::AppName(), version = TSystemUtils::AppVersion();
        ProgramOfReport(lines, name, version);
        if (state == TOfferState::osNotAsked || state == TOfferState::osAccepted) {
          state = Offer(name, version, Utf16Length(text));
        }
        if (state == TOfferState::osAccepted) {
          // Counted before the post, so failed posts use up the limit of ten as well. With twelve
          // accepted reports, ten are posted and the last two stay unmarked for a later run.
          ++uploads;
          WriteMarker(report, Upload(name, version, text));
        } else if (state == TOfferState::osFailed) {
          // No marker is written, so this report is offered again in the next run.
          break;
        } else if (state == TOfferState::osDiscarded) {
          WriteMarker(report, "Ignored");
        }
      }
    }
    if (fSettings.OnPassDone) fSettings.OnPassDone();
    fWaitSignal->Wait(fSettings.WaitMs);
  }
}

// ---- Program-wide instance ----

namespace {
std::mutex gUploaderLock;  // guards the two below
TUploaderSettings gSettings;
std::unique_ptr<TExceptionUploaderInstance> gUploader;

// If nothing was configured by then, Start uses the default settings, with Enabled false, and
// Execute returns at once.
void UploaderUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&UploaderUnitProc, 9); break;
    case TInitializerEvent::ieInitialize: TExceptionUploader::Start(); break;
    case TInitializerEvent::ieFinalize: TExceptionUploader::Stop(); break;
  }
}
}  // namespace

void TExceptionUploader::Configure(TUploaderSettings aSettings) {
  std::lock_guard<std::mutex> guard(gUploaderLock);
  gSettings = std::move(aSettings);
}

TUploaderSettings TExceptionUploader::Configured() {
  std::lock_guard<std::mutex> guard(gUploaderLock);
  return gSettings;
}

void TExceptionUploader::Start() {
  std::lock_guard<std::mutex> guard(gUploaderLock);
  // A second Start leaves the running instance alone. That one holds its own settings, so a later
  // Configure takes effect only after Stop and a new Start.
  if (!gUploader) gUploader = TThreadEx::Create<TExceptionUploaderInstance>(gSettings);
}

void TExceptionUploader::Stop() {
  std::unique_ptr<TExceptionUploaderInstance> victim;
  {
    std::lock_guard<std::mutex> guard(gUploaderLock);
    // Only the pointer is taken under the lock. Destroying the instance waits for its thread, and
    // a pass callback that calls Configured would block forever if the lock were still held. A
    // repeated Stop finds nothing to destroy.
    victim = std::move(gUploader);
  }
  victim.reset();
}

}  // namespace vm::app

VM_INITIALIZER_UNIT(typara_exceptionuploader, vm::app::UploaderUnitProc)
