#pragma once
// The error-report uploader: one background thread that offers the error reports stored on this
// computer ("*.dat" in the report folder) to the error-report endpoint and posts those it asks for.
// A marker file beside each handled report (the report's name with ".prd") keeps it from being
// offered again; it holds the endpoint's answer, "Error: " and a message, "Ignored" or
// "Ignored - Too Large". At most ten reports are posted per run; a failed offer ends the run after
// one more wait; "Discard" marks every report of the run "Ignored" without asking again.
//
// Reports hold details of the machine and the program, so nothing is sent until the user turns
// uploading on (section "errorreports", key "upload", default false). The endpoint is a setting
// too ("endpoint": an https:// URL of scheme, host and optional port; "path", default
// "/reports"); anything but HTTPS is refused, certificates are verified ("cafile" names extra
// trusted certificates), redirects are not followed, and non-2xx answers count as failures.
//
// Wire form: GET <endpoint><path>?app=<name>&ver=<version>&size=<UTF-16 length of the text>
// answered "Accept" or "Discard" exactly; POST <endpoint><path> as multipart/form-data with the
// fields app, ver and data (the report's lines joined by CR LF). The name and version are those
// of the program that wrote the report (its "- Application -" section), else this program's.
//
// Threads: the uploader thread only; its wait event is set by termination.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/threading/threadex.h"
#include "common/utils/settings.h"

namespace vm::app {

struct TUploaderSettings {
  bool Enabled = false;
  std::string Endpoint;          // "https://host[:port]"
  std::string Path = "/reports";
  std::string CAFile;            // extra trusted certificates (PEM); empty: the system's
  std::string ReportFolder;      // empty: the exception handler's report folder
  uint32_t WaitMs = 600000;      // between passes
  uint32_t TimeoutSeconds = 120;  // the longest one request may take; 0: no limit (downloads)
  std::function<void()> OnPassDone;  // called on the uploader thread after each pass (diagnostics)

  static constexpr const char* kSection = "errorreports";
  // Enabled, Endpoint, Path and CAFile from the settings store.
  static TUploaderSettings FromSettings(const TAbstractSettings& aSettings);
};

enum class TOfferState : uint8_t { osNotAsked, osAccepted, osFailed, osDiscarded };

struct THttpsAnswer {
  bool Ok = false;          // transferred with a 2xx status
  long Status = 0;
  std::string Body;
  std::string Error;        // why it failed
};

// One HTTPS request with certificate checks; aUrl must be https://.
THttpsAnswer HttpsGet(const TUploaderSettings& aSettings, const std::string& aUrl);
// A GET whose body goes to aSink block by block (with the announced total length, -1 when
// unknown, and the bytes received so far); aSink returning false stops the transfer. The answer's
// Body stays empty. Without a total time limit a transfer slower than one byte a second for a
// minute fails.
using THttpsSink = std::function<bool(std::string_view aBlock, int64_t aTotal, int64_t aReceived)>;
THttpsAnswer HttpsDownload(const TUploaderSettings& aSettings, const std::string& aUrl, const THttpsSink& aSink);
THttpsAnswer HttpsPostForm(const TUploaderSettings& aSettings, const std::string& aUrl,
                           const std::vector<std::pair<std::string, std::string>>& aFields);

class TExceptionUploaderInstance final : public TThreadEx {
  VM_CLASS(TExceptionUploaderInstance, EThreadExException)

  explicit TExceptionUploaderInstance(TUploaderSettings aSettings);
  ~TExceptionUploaderInstance() override;

  static constexpr int kMaxUploads = 10;
  static constexpr size_t kMaxLines = 4096;
  static constexpr const char* kUserAgent = "Velmora error reporter";

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  TOfferState Offer(const std::string& aName, const std::string& aVersion, size_t aSize);
  std::string Upload(const std::string& aName, const std::string& aVersion, const std::string& aText);

  TUploaderSettings fSettings;
  std::unique_ptr<platform::Event> fWaitSignal;
};

// The program-wide uploader, started by the unit initialiser (priority 9) with the settings given
// to Configure beforehand, and stopped at finalisation.
class TExceptionUploader {
 public:
  static void Configure(TUploaderSettings aSettings);
  // The settings the next Start uses.
  static TUploaderSettings Configured();
  static void Start();
  static void Stop();
};

}  // namespace vm::app
