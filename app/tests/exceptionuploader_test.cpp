// The error-report uploader against a local HTTPS endpoint (a Python server with a certificate made
// for the test; the uploader verifies it through its CA setting).
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/gui/programstart.h"
#include "app/tests/qtapp.h"
#include "app/typara/exceptionuploader.h"
#include "common/utils/exceptionhandler.h"
#include "platform/event.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

// Runs the uploader thread against a small Python server that prints each request as one line,
// then checks two things: the request lines and the marker file left beside each report. A usual
// test starts the server, writes reports, runs a single pass and reads the markers once the
// uploader has gone. The server has to start first, because its port goes into the endpoint of the
// settings. A closing probe request shows that nothing unexpected was sent. The last two tests
// cover the way from the settings store to the uploader's configuration.
constexpr int kLineWait = 20000;  // ms: a line the server owes us

// A report as the exception handler writes it (UTF-16LE with a byte-order mark).
// Returns the size the offer names: the text's length with CR LF after every line.
size_t WriteReport(const fs::path& aFile, size_t aLines, const std::string& aProgram = "Typara") {
  // The byte-order mark is one UTF-16 unit of the text; it is written to the file but taken off
  // the returned size.
  std::u16string text = u"\xFEFF";
  std::vector<std::string> lines = {"- Application -", "Name         : " + aProgram + " (64-bit)", "Version      : 13.2.0.7"};
  while (lines.size() < aLines) lines.push_back("line " + std::to_string(lines.size()));
  lines.resize(aLines);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Widening char by char gives correct UTF-16 only for ASCII text, which is all the tests pass
    // in.
    for (char c : lines[i]) text += static_cast<char16_t>(c);
    text += u"\r\n";
  }
  std::string bytes;
  for (char16_t c : text) {
    // Low byte first, so the mark 0xFEFF lands in the file as FF FE.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  vt::WriteWholeFile(aFile, bytes);
  // Counts UTF-16 units, not bytes. Five lines for Dalewright have 15 + 34 + 23 + 6 + 6 = 84
  // characters, plus 10 for the line ends: 94 is returned, while the file holds 95 units, or 190
  // bytes.
  return text.size() - 1;
}

std::string Marker(const fs::path& aReport) {
  fs::path m = aReport;
  m.replace_extension(".prd");
  return fs::exists(m) ? vt::ReadWholeFile(m) : std::string("<none>");
}

// A settings store without a backing file: saving does nothing, and values live only as long as
// the object.
struct MemorySettings : TCustomSettings {
  void SaveChanges() override {}
};

// Holds what the tests share: one certificate for the suite, and a report folder, port and pass
// event for each test.
class UploaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fCertDir = vt::TestRoot() / "uploader";  // the process's root: it outlives each test's own
    fs::create_directories(Dir());
    int status = -1;
    const std::string out = vt::RunCommand(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " + vt::ShellQuote((Dir() / "key.pem").string()) + " -out " +
            vt::ShellQuote((Dir() / "cert.pem").string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
  }
  static fs::path Dir() { return fCertDir; }

  void SetUp() override {
    // The counter gives each test a folder of its own, so reports and markers of one test are not
    // seen by the next.
    fReports = vt::TestRoot() / ("reports-" + std::to_string(++fCounter));
    fs::create_directories(fReports);
  }
  void TearDown() override { fs::remove_all(fReports); }

  // Starts the server; its first line is the port.
  std::unique_ptr<vt::TestProcess> StartServer(const std::string& aMode, const std::string& aOffer = "Accept") {
    auto server = std::make_unique<vt::TestProcess>(
        std::vector<std::string>{"/usr/bin/python3", VELMORA_APP_FIXTURES "/reportserver.py", (Dir() / "cert.pem").string(),
                                 (Dir() / "key.pem").string(), aMode, aOffer},
        vt::TestProcess::Options{false, true});
    // Reading the port here also takes it off the output, so the next line a test reads is a
    // request.
    fPort = server->ReadLine(kLineWait);
    EXPECT_FALSE(fPort.empty());
    return server;
  }

  // Call it after StartServer, or after setting fPort by hand, as the endpoint is built from the
  // current port. The callback captures the fixture, so an uploader using these settings must end
  // before the test does.
  TUploaderSettings Settings(bool aEnabled = true) {
    TUploaderSettings s;
    s.Enabled = aEnabled;
    s.Endpoint = "https://127.0.0.1:" + fPort;
    s.Path = "/reports";
    s.CAFile = (Dir() / "cert.pem").string();
    s.ReportFolder = fReports.string();
    s.OnPassDone = [this] { fPassDone.Set(); };
    return s;
  }

  // Runs the uploader for one pass, then stops it.
  void RunOnePass(TUploaderSettings aSettings) {
    // The uploader is local, so it is gone when this returns and the markers can be read without a
    // race. A failed ASSERT here leaves only this helper; the test itself goes on.
    auto uploader = TThreadEx::Create<TExceptionUploaderInstance>(std::move(aSettings));
    ASSERT_TRUE(fPassDone.Wait(60000));
  }

  // Proves that the server has nothing else queued: our own request is the next line it prints.
  void ExpectNoMoreRequests(vt::TestProcess& aServer) {
    // Uses fresh default settings, so the probe gets through even where the test ran the uploader
    // with a bad CA file or a plain HTTP endpoint.
    TUploaderSettings s = Settings();
    const THttpsAnswer probe = HttpsGet(s, s.Endpoint + "/probe");
    EXPECT_NE(probe.Status, 0) << probe.Error;  // answered, whatever the status
    // rfind with position 0 tests for a prefix. A stray earlier request would be read here in
    // place of the probe and fail the check.
    EXPECT_EQ(aServer.ReadLine(kLineWait).rfind("GET /probe", 0), 0u);
  }

  fs::path fReports;
  std::string fPort;
  platform::Event fPassDone{false, false};
  static inline int fCounter = 0;
  static inline fs::path fCertDir;
};

TEST_F(UploaderTest, AcceptedReportsArePostedWithTheirFields) {
  auto server = StartServer("reply", "Accept");
  // 4096 lines is the largest report that is still sent; the tests below use 4097 for one that is
  // too large.
  WriteReport(fReports / "Typara 20260101 101010 001.dat", 4096);
  const size_t size = WriteReport(fReports / "Dalewright 20260101 101010 002.dat", 5, "Dalewright");
  RunOnePass(Settings());
  std::vector<std::string> lines;
  // Two reports with two requests each: a GET that offers the report, then a POST with its
  // contents.
  for (int i = 0; i < 4; ++i) lines.push_back(server->ReadLine(kLineWait));
  // Sorting makes the check independent of which report goes first: GET sorts before POST, and
  // Dalewright before Typara.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0], "GET /reports app=Dalewright ver=13.2.0.7 size=" + std::to_string(size) +
                          " agent=Velmora error reporter");
  EXPECT_EQ(lines[1].rfind("GET /reports app=Typara ver=13.2.0.7 size=", 0), 0u);
  EXPECT_EQ(lines[2], "POST /reports fields=app,ver,data app=Dalewright ver=13.2.0.7 data-lines=5 data-head=- Application -");
  EXPECT_EQ(lines[3], "POST /reports fields=app,ver,data app=Typara ver=13.2.0.7 data-lines=4096 data-head=- Application -");
  EXPECT_EQ(Marker(fReports / "Typara 20260101 101010 001.dat").rfind("Stored ", 0), 0u);
  EXPECT_EQ(Marker(fReports / "Dalewright 20260101 101010 002.dat").rfind("Stored ", 0), 0u);
  ExpectNoMoreRequests(*server);
}

TEST_F(UploaderTest, DiscardMarksEveryReportIgnoredAfterOneRequest) {
  auto server = StartServer("reply", "Discard");
  // Three reports that could be sent, yet a single offer is expected: the first Discard settles
  // the rest as well.
  for (int i = 0; i < 3; ++i) WriteReport(fReports / ("Typara " + std::to_string(i) + ".dat"), 10);
  WriteReport(fReports / "Typara big.dat", 4097);
  RunOnePass(Settings());
  EXPECT_EQ(server->ReadLine(kLineWait).rfind("GET /reports", 0), 0u);
  ExpectNoMoreRequests(*server);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Marker(fReports / ("Typara " + std::to_string(i) + ".dat")), "Ignored");
  // Size takes precedence over the server's answer, so this report gets its own marker text.
  EXPECT_EQ(Marker(fReports / "Typara big.dat"), "Ignored - Too Large");
}

TEST_F(UploaderTest, TooLargeReportsAreMarkedWithoutARequest) {
  auto server = StartServer("reply", "Accept");
  WriteReport(fReports / "Typara big.dat", 4097);
  WriteReport(fReports / "Typara done.dat", 10);
  // An existing marker means the report is dealt with: it is neither offered again nor is its
  // marker rewritten.
  vt::WriteWholeFile(fReports / "Typara done.prd", "Stored 0");
  RunOnePass(Settings());
  EXPECT_EQ(Marker(fReports / "Typara big.dat"), "Ignored - Too Large");
  EXPECT_EQ(Marker(fReports / "Typara done.dat"), "Stored 0");
  ExpectNoMoreRequests(*server);
}

TEST_F(UploaderTest, AnUnclearAnswerOrAnErrorStatusWritesNoMarker) {
  for (const char* mode : {"reply", "status500"}) {
    SCOPED_TRACE(mode);
    // The trailing newline makes the answer differ from "Accept", and it must not count as one.
    // Both rounds use the same folder; as the first leaves no marker, the reports are offered
    // again in the second.
    auto server = StartServer(mode, "Accept\n");
    WriteReport(fReports / "Typara a.dat", 10);
    WriteReport(fReports / "Typara b.dat", 10);
    RunOnePass(Settings());
    EXPECT_EQ(server->ReadLine(kLineWait).rfind("GET /reports", 0), 0u);
    ExpectNoMoreRequests(*server);  // the walk stopped after the failed offer
    EXPECT_EQ(Marker(fReports / "Typara a.dat"), "<none>");
    EXPECT_EQ(Marker(fReports / "Typara b.dat"), "<none>");
  }
}

TEST_F(UploaderTest, UnreachableHostWritesNoMarker) {
  fPort = "1";  // nothing listens there
  WriteReport(fReports / "Typara a.dat", 10);
  RunOnePass(Settings());
  EXPECT_EQ(Marker(fReports / "Typara a.dat"), "<none>");
}

TEST_F(UploaderTest, AnUntrustedCertificateIsRefused) {
  auto server = StartServer("reply", "Accept");
  WriteReport(fReports / "Typara a.dat", 10);
  TUploaderSettings s = Settings();
  // Only the CA path differs from the working settings, so the refusal comes from checking the
  // certificate. The probe at the end shows that the same server does answer a client with the
  // right CA file.
  s.CAFile = (Dir() / "missing.pem").string();
  RunOnePass(s);
  EXPECT_EQ(Marker(fReports / "Typara a.dat"), "<none>");
  ExpectNoMoreRequests(*server);  // the TLS handshake failed before any request
}

TEST_F(UploaderTest, UploadOffSendsNothing) {
  auto server = StartServer("reply", "Accept");
  WriteReport(fReports / "Typara a.dat", 10);
  {
    auto uploader = TThreadEx::Create<TExceptionUploaderInstance>(Settings(false));
    // Waits for the thread itself to end, not for a finished pass.
    ASSERT_TRUE(uploader->WaitFor(60000));  // ends at once
  }
  // Uploading is enabled here, so only the scheme of the endpoint can stop it.
  TUploaderSettings plain = Settings();
  plain.Endpoint = "http://127.0.0.1:" + fPort;  // plain HTTP is refused as well
  {
    auto uploader = TThreadEx::Create<TExceptionUploaderInstance>(plain);
    ASSERT_TRUE(uploader->WaitFor(60000));
  }
  EXPECT_FALSE(HttpsGet(plain, plain.Endpoint + "/x").Ok);
  EXPECT_EQ(Marker(fReports / "Typara a.dat"), "<none>");
  ExpectNoMoreRequests(*server);
}

// The desktop programs' start-up configures the uploader from the settings store: with uploading
// on, a stored report reaches the endpoint; with it off, nothing is sent.
TEST_F(UploaderTest, ProgramStartConfiguresTheUploaderFromTheSettings) {
  vt::TestApplication();
  auto server = StartServer("reply", "Accept");
  // Start-up takes no folder from the test, so the report goes where the exception handler keeps
  // its own.
  const fs::path report = fs::path(TExceptionHandler::ReportFolder()) / "Typara 20260101 101010 001.dat";
  fs::create_directories(report.parent_path());
  WriteReport(report, 5);
  MemorySettings settings;
  // No path is stored, so the requests below go to the default, /reports.
  settings.WriteString("errorreports", "endpoint", "https://127.0.0.1:" + fPort);
  settings.WriteString("errorreports", "cafile", (Dir() / "cert.pem").string());

  settings.WriteBool("errorreports", "upload", false);
  StartDesktopProgram(settings);
  EXPECT_FALSE(TExceptionUploader::Configured().Enabled);
  EndDesktopProgram();
  // Checked after the program has ended, when no late request can follow. The report must still be
  // unmarked, because the second half sends the same one.
  ExpectNoMoreRequests(*server);
  EXPECT_EQ(Marker(report), "<none>");

  settings.WriteBool("errorreports", "upload", true);
  StartDesktopProgram(settings);
  EXPECT_TRUE(TExceptionUploader::Configured().Enabled);
  EXPECT_EQ(server->ReadLine(kLineWait).rfind("GET /reports app=Typara ver=13.2.0.7 ", 0), 0u);
  EXPECT_EQ(server->ReadLine(kLineWait).rfind("POST /reports fields=app,ver,data app=Typara", 0), 0u);
  // The server prints the POST before the uploader has its answer, so the marker may come a little
  // later; ending the program at once could cut that short.
  EXPECT_TRUE(vt::WaitUntil([&] { return Marker(report) != "<none>"; }));
  EndDesktopProgram();
  EXPECT_EQ(Marker(report).rfind("Stored ", 0), 0u);
  // The configuration is static and outlives the test, so it is put back to its defaults.
  TExceptionUploader::Configure({});
}

TEST(UploaderSettings, OffUntilTheUserTurnsItOn) {
  MemorySettings settings;
  // An empty store gives the defaults: uploading off, no endpoint, but a path already filled in.
  TUploaderSettings off = TUploaderSettings::FromSettings(settings);
  EXPECT_FALSE(off.Enabled);
  EXPECT_EQ(off.Endpoint, "");
  EXPECT_EQ(off.Path, "/reports");
  settings.WriteBool("errorreports", "upload", true);
  settings.WriteString("errorreports", "endpoint", "https://reports.example.org");
  settings.WriteString("errorreports", "path", "/v1/reports");
  const TUploaderSettings on = TUploaderSettings::FromSettings(settings);
  EXPECT_TRUE(on.Enabled);
  EXPECT_EQ(on.Endpoint, "https://reports.example.org");
  EXPECT_EQ(on.Path, "/v1/reports");
}

}  // namespace
}  // namespace vm::app
