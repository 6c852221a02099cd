// The software updater: version documents (a table of good, damaged and hostile ones), the query,
// the pending-install rules against the per-user record, and the dialog offscreen against a local
// HTTPS endpoint (updateserver.py with a certificate made here): a verified download is recorded
// and offered, a wrong digest or signature is refused, a 404 shows the check-failed text, and an
// empty endpoint contacts nothing. Signatures are made with the openssl command line.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/forms/update.h"
#include "app/tests/memorysettings.h"
#include "app/tests/moduletesting.h"
#include "app/tests/qtapp.h"
#include "app/typara/updatehelper.h"
#include "common/utils/messagedialog.h"
#include "platform/registry.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;
using moduletest::TMainLoop;

// The XML declaration put in front is 21 characters long; the document type case cuts it off with
// substr(21) to put its own DOCTYPE there instead. The closing tag is fixed, so aRoot must open a
// versioninfo element, and a case with another root writes its document out whole.
std::string Doc(const std::string& aBody, const std::string& aRoot = "<versioninfo version=\"0.1\">") {
  return "<?xml version=\"1.0\"?>" + aRoot + aBody + "</versioninfo>";
}

// One installer with every element filled in. The reading test finds it again under id 1 and
// compares its nocache and sha256 values, so a change here must be made there too.
const std::string kInstaller =
    "<installer id=\"1\" version=\"13.1\"><url>https://x/setup</url><signature>ABC</signature>"
    "<sha256>00</sha256><detachedsignature>AA==</detachedsignature><nocache>n1</nocache></installer>";

TEST(UpdateInfo, DocumentsAreReadOrRefused) {
  // An empty error means that the document must load. The last row's text alone fills
  // kMaxVersionInfoSize, so the tags around it push the document over the limit.
  struct Case {
    std::string text, error;
  } cases[] = {
      {Doc("<haveupdate>true</haveupdate><updateinfo>  [b]New[/b] </updateinfo>" + kInstaller), ""},
      {Doc("<haveupdate>true</haveupdate><updateinfo>x</updateinfo>", "<versioninfo version=\"0.2\">"),
       "Unsupported versioninfo format"},
      {Doc("<haveupdate>true</haveupdate><updateinfo>x</updateinfo>", "<versioninfo>"), "Unsupported versioninfo format"},
      {"<versioninfo version=\"0.1\"><haveupdate>true</haveupdate>", "Invalid versioninfo format"},  // damaged
      {"", "Invalid versioninfo format"},
      {"<other version=\"0.1\"><haveupdate>true</haveupdate><updateinfo>x</updateinfo></other>", "Invalid versioninfo format"},
      {Doc("<updateinfo>x</updateinfo>"), "Invalid versioninfo format"},
      {Doc("<haveupdate></haveupdate><updateinfo>x</updateinfo>"), "Invalid versioninfo format"},
      {Doc("<haveupdate>true</haveupdate>"), "Invalid versioninfo format"},
      // Entities are not expanded: a document type is refused outright.
      {"<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>" +
           Doc("<haveupdate>true</haveupdate><updateinfo>&b;</updateinfo>").substr(21),
       "Invalid versioninfo format"},
      {Doc("<haveupdate>true</haveupdate><updateinfo>" + std::string(kMaxVersionInfoSize, 'x') + "</updateinfo>"),
       "Invalid versioninfo format"},
  };
  // Each case gets a fresh info object, so nothing read from one document can help the next.
  // Without an exception error stays empty, which is what the good document expects.
  for (const Case& c : cases) {
    TUpdateInfo info;
    std::string error;
    try {
      info.LoadFromText(c.text);
    } catch (const EUpdateInfoException& e) {
      error = e.what();
    }
    // Only the first 120 characters are printed, as the oversized case would otherwise flood the
    // test log.
    EXPECT_EQ(error, c.error) << c.text.substr(0, 120);
  }

  TUpdateInfo info;
  // The elements stand in mixed order, with installers before and after the flag. Three installers
  // go in: id "x" is no number and reads as 0, id 1 is complete, and id 3 has no signature and is
  // dropped, which leaves two.
  info.LoadFromText(Doc("<installer id=\"x\" version=\"2\"><url>https://a</url><signature>S</signature></installer>"
                        "<updateinfo> Text </updateinfo><haveupdate>yes</haveupdate>" + kInstaller +
                        "<installer id=\"3\" version=\"2\"><url>https://b</url></installer>"));
  EXPECT_FALSE(info.HasUpdates()) << "only \"true\" means an update";
  EXPECT_EQ(info.UpdateText(), "Text");
  ASSERT_EQ(info.Installers().size(), 2u) << "the one without a signature is dropped";
  EXPECT_EQ(info.Installers()[0].ID, 0);
  ASSERT_NE(info.GetInstallerInfo(1), nullptr);
  EXPECT_EQ(info.GetInstallerInfo(1)->NoCache, "n1");
  EXPECT_EQ(info.GetInstallerInfo(1)->Sha256, "00");
  EXPECT_EQ(info.GetInstallerInfo(3), nullptr);
}

TEST(UpdateInfo, TheQuerySendsNoMachineIdentifierAndEncodesItsValues) {
  // Without an endpoint there is no query at all, not a relative one.
  EXPECT_EQ(UpdateQuery("", true, "en", "ty"), "");
  // The language value carries a space and an ampersand with a parameter of its own. Unencoded it
  // would add a sid parameter to the query; encoded it stays one value, "e%20n%26sid%3D1".
  const std::string q = UpdateQuery("https://u.example/", true, "e n&sid=1", "ty");
  // rfind with position 0 can match only at the very start, so this tests a prefix. What follows
  // pltver= depends on the machine and is left open.
  EXPECT_EQ(q.rfind("https://u.example/process.php?plt=linux&pltver=", 0), 0u) << q;
  EXPECT_NE(q.find("&app=ty&"), std::string::npos);
  EXPECT_NE(q.find("&lng=e%20n%26sid%3D1&mod=1&hash="), std::string::npos) << q;
  EXPECT_EQ(q.find("&sid="), std::string::npos);
  EXPECT_NE(UpdateQuery("https://u/", false, "en", "ty").find("&mod=0&"), std::string::npos);
}

// A signing key, a signed installer and the installer's record texts.
class Signed : public ::testing::Test {
 protected:
  // Googletest calls this once for each suite that uses it, so also for the dialog's suite, which
  // inherits it. A second call in the same process writes new keys and a new installer over the
  // old ones; tests must therefore read these files when they need them and not keep values across
  // suites.
  static void SetUpTestSuite() {
    fDir = vt::TestRoot() / "keys";  // the process's root: it outlives each test's own
    fs::create_directories(fDir);
    int status = -1;
    const std::string out = vt::RunCommand(
        "cd " + vt::ShellQuote(fDir.string()) +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout tls.key -out tls.pem 2>&1"
            " && openssl ecparam -name prime256v1 -genkey -noout -out sign.key && openssl pkey -in sign.key -pubout -out sign.pub"
            " && openssl ecparam -name prime256v1 -genkey -noout -out other.key && head -c 300000 /dev/urandom > setup.bin"
            " && openssl dgst -sha256 -sign sign.key -out setup.sig setup.bin && openssl dgst -sha256 -sign other.key -out other.sig setup.bin",
        &status);
    ASSERT_EQ(status, 0) << out;
  }
  // Runs a command in the key folder and cuts the line ends off its output; a digest with a
  // newline left on it would not equal the computed one.
  static std::string Text(const std::string& aCommand) {
    std::string out = vt::RunCommand("cd " + vt::ShellQuote(fDir.string()) + " && " + aCommand);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // The whole PEM text, header lines included, as it goes into the publickey setting.
  static std::string PublicKey() {
    std::ifstream in(fDir / "sign.pub");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Describes setup.bin as a version document would. Signature holds the MD5 digest in upper case
  // while Sha256 is in lower case. With "other.sig" both digests still fit the file, so only the
  // check of the detached signature can refuse it.
  static TInstallerInfo Installer(const std::string& aSig = "setup.sig") {
    TInstallerInfo i;
    i.ID = 1;
    i.Version = "13.1";
    i.URL = "setup.bin";
    i.Signature = Text("md5sum setup.bin | cut -d' ' -f1 | tr a-f A-F");  // either case
    i.Sha256 = Text("sha256sum setup.bin | cut -d' ' -f1");
    i.DetachedSignature = Text("base64 -w0 " + aSig);
    return i;
  }
  static fs::path fDir;
};
fs::path Signed::fDir;

TEST_F(Signed, InstallersVerifyOnlyWithEveryCheck) {
  const fs::path file = fDir / "setup.bin";
  const std::string key = PublicKey();
  EXPECT_TRUE(InstallerVerifies(file, Installer(), key));
  EXPECT_FALSE(InstallerVerifies(file, Installer(), "")) << "no key, no trust";
  EXPECT_FALSE(InstallerVerifies(file, Installer("other.sig"), key));
  TInstallerInfo wrong = Installer();
  // Changes the first digit to one that surely differs: "0a…" becomes "1a…", and "7a…" becomes
  // "0a…".
  wrong.Sha256[0] = wrong.Sha256[0] == '0' ? '1' : '0';
  EXPECT_FALSE(InstallerVerifies(file, wrong, key));
  wrong = Installer();
  // As long as a real MD5 digest, so it is refused for its value and not for its length.
  wrong.Signature = "00000000000000000000000000000000";
  EXPECT_FALSE(InstallerVerifies(file, wrong, key));
  // A file that is not there gives false, not an exception.
  EXPECT_FALSE(InstallerVerifies(fDir / "missing.bin", Installer(), key));
}

TEST_F(Signed, PendingInstallersFollowTheRecord) {
  vt::TMemorySettings settings;
  settings.WriteString(kUpdateSection, "publickey", PublicKey());
  // The test appends to this file further down. It works on a copy because the other tests use the
  // signed setup.bin in the shared key folder.
  const fs::path copy = vt::TestRoot() / "pending.bin";
  fs::copy_file(fDir / "setup.bin", copy);
  // Reads the recorded path and throws the installer data away. An empty result stands for no
  // record, which is how the steps below see that a record was reset.
  const auto path = [] {
    std::string p;
    TUpdateRegistry().GetUpdateInformation(*std::make_unique<TInstallerInfo>(), p);
    return p;
  };
  int asked = 0;
  std::vector<fs::path> opened;
  // Makes the question's callback with a fixed answer. aYes is captured by value because the
  // parameter is gone when the callback runs; asked is captured by reference so that the calls can
  // be counted.
  const auto ask = [&](bool aYes) {
    return [&asked, aYes] {
      ++asked;
      return aYes;
    };
  };
  // Stands in for starting the installer: it notes the path and reports success, so nothing is
  // run.
  const auto open = [&](const fs::path& aPath) {
    opened.push_back(aPath);
    return true;
  };

  EXPECT_FALSE(InstallPendingUpdate(true, &settings, "13.0.0.1", ask(true), open)) << "no record";
  TUpdateRegistry().SetUpdateInformation(Installer(), copy.string());
  EXPECT_TRUE(InstallPendingUpdate(false, &settings, "13.0.0.1", ask(true), open));
  EXPECT_EQ(asked, 0) << "not run: not asked";
  EXPECT_TRUE(InstallPendingUpdate(true, &settings, "13.0.0.1", ask(false), open));
  EXPECT_TRUE(opened.empty()) << "the user said no";
  EXPECT_TRUE(InstallPendingUpdate(true, &settings, "13.0.0.1", ask(true), open));
  EXPECT_EQ(opened, std::vector<fs::path>{copy});
  // Opening the installer does not remove the record; it goes only when a later call finds it
  // outdated or its file changed.
  EXPECT_EQ(path(), copy.string());

  // The same version as the running one: not newer, the record is reset, nothing runs.
  EXPECT_FALSE(InstallPendingUpdate(true, &settings, "13.1", ask(true), open));
  EXPECT_EQ(path(), "");
  EXPECT_EQ(opened.size(), 1u);

  // A changed file fails the check.
  TUpdateRegistry().SetUpdateInformation(Installer(), copy.string());
  // The temporary stream is closed at the end of this statement, so the extra byte is on disk
  // before the check reads the file.
  std::ofstream(copy, std::ios::app) << "x";
  EXPECT_FALSE(InstallPendingUpdate(true, &settings, "13.0.0.1", ask(true), open));
  EXPECT_EQ(path(), "");
}

// The dialog against the local endpoint.
class UpdateDialogTest : public Signed {
 protected:
  // Order matters here: the server prints its port as its first line, and the endpoint setting
  // needs that port. The same output later carries the requests, so the port must be read before
  // Requests() is used.
  void SetUp() override {
    fServed = vt::TestRoot() / "served";
    fs::create_directories(fServed);
    fs::copy_file(fDir / "setup.bin", fServed / "setup.bin");
    fServer = std::make_unique<vt::TestProcess>(
        std::vector<std::string>{"/usr/bin/python3", vt::SourcePath("app/tests/fixtures/updateserver.py").string(),
                                 (fDir / "tls.pem").string(), (fDir / "tls.key").string(), fServed.string()},
        vt::TestProcess::Options{false, true});
    fPort = fServer->ReadLine(20000);
    ASSERT_FALSE(fPort.empty());
    fSettings.WriteString(kUpdateSection, "endpoint", "https://127.0.0.1:" + fPort + "/");
    // The certificate is self-signed, so it serves as its own authority file.
    fSettings.WriteString(kUpdateSection, "cafile", (fDir / "tls.pem").string());
    fSettings.WriteString(kUpdateSection, "publickey", PublicKey());
  }
  // Writes the document under the name that the query asks for, replacing the previous one. The
  // installer's own URL is not used, as the port is known only at run time; version, digests and
  // signature are taken as given, so a test can serve wrong ones.
  void Serve(const TInstallerInfo& aInstaller, bool aHaveUpdate = true) {
    std::ofstream(fServed / "process.php")
        << Doc("<haveupdate>" + std::string(aHaveUpdate ? "true" : "false") +
               "</haveupdate><updateinfo>[h2]Typara 13.1[/h2][a=$install$1]Install[/a]</updateinfo>"
               "<installer id=\"1\" version=\"" + aInstaller.Version + "\"><url>https://127.0.0.1:" + fPort +
               "/setup.bin</url><signature>" + aInstaller.Signature + "</signature><sha256>" + aInstaller.Sha256 +
               "</sha256><detachedsignature>" + aInstaller.DetachedSignature + "</detachedsignature></installer>");
  }
  // Runs the user's check; aWhileShown runs while the dialog is up, then it is closed.
  void UserCheck(const std::function<void(TUpdateForm&)>& aWhileShown) {
    TUpdateForm form;
    form.RunningVersion = "13.0.0.1";
    bool ran = false;
    // Queued before Start because Start returns only after the dialog has closed; the timer fires
    // in the dialog's event loop. A failed ASSERT in aWhileShown leaves only that function, so the
    // dialog is still closed and the test cannot hang on it.
    QTimer::singleShot(0, &form, [&] {
      aWhileShown(form);
      ran = true;
      form.SetModalResult(vm::mrCancel);
    });
    form.Start(false, &fSettings);
    // Catches a Start that returns without having shown the dialog, in which case none of the
    // checks inside would have run.
    EXPECT_TRUE(ran);
  }
  // Reads until no line comes within the wait of 200, and so uses up the log: each call reports
  // only the requests since the previous one.
  std::string Requests() {
    std::string all, line;
    while (fServer->ReadLine(line, 200)) all += line + "\n";
    return all;
  }

  TMainLoop fLoop;  // serves the workers' synchronised calls
  vt::TMemorySettings fSettings;
  fs::path fServed;
  std::unique_ptr<vt::TestProcess> fServer;
  std::string fPort;
};

TEST_F(UpdateDialogTest, AVerifiedDownloadIsRecordedAndOffered) {
  Serve(Installer());
  UserCheck([&](TUpdateForm& aForm) {
    // Page 1 shows the outcome of a check, be it an offer or an error, so the text has to be
    // looked at as well.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aForm.CurrentPage() == 1; }));
    EXPECT_NE(aForm.StatusText().find("Typara 13.1"), std::string::npos) << aForm.StatusText();
    // Follows the only link in the served text, which starts the download; page 3 comes once the
    // file has been verified.
    aForm.rvContentJump(0);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aForm.CurrentPage() == 3; })) << aForm.StatusText();
  });
  TInstallerInfo recorded;
  std::string path;
  ASSERT_TRUE(TUpdateRegistry().GetUpdateInformation(recorded, path));
  EXPECT_EQ(recorded.Version, "13.1");
  EXPECT_EQ(fs::path(path), UpdateDownloadTarget());
  // Exactly 0700: another user of the machine can neither read the download nor exchange it before
  // it is run.
  EXPECT_EQ(fs::status(UpdateDownloadFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(fSettings.ReadInteger(kUpdateSection, "last.check", 0), 0);
  const std::string requests = Requests();
  EXPECT_NE(requests.find("GET /process.php?plt=linux"), std::string::npos) << requests;
  EXPECT_NE(requests.find("GET /setup.bin"), std::string::npos) << requests;

  // The next user check finds it pending and goes straight to the restart page.
  UserCheck([&](TUpdateForm& aForm) { EXPECT_EQ(aForm.CurrentPage(), 3); });
}

TEST_F(UpdateDialogTest, WrongDigestOrSignatureIsRefused) {
  // The first pass has a good signature and a wrong SHA-256, the second fitting digests and a
  // signature by the other key. Both must end with the same message.
  for (const bool digest : {true, false}) {
    TInstallerInfo bad = Installer(digest ? "setup.sig" : "other.sig");
    if (digest) bad.Sha256[0] = bad.Sha256[0] == '0' ? '1' : '0';
    Serve(bad);
    UserCheck([&](TUpdateForm& aForm) {
      ASSERT_TRUE(TMainLoop::RunUntil([&] { return aForm.CurrentPage() == 1; }));
      aForm.rvContentJump(0);
      ASSERT_TRUE(TMainLoop::RunUntil(
          [&] { return aForm.StatusText().find("Signature check failed (0x0000004)") != std::string::npos; }))
          << aForm.StatusText();
      EXPECT_EQ(aForm.btnCancel->text(), "&Close");
    });
    TInstallerInfo recorded;
    std::string path;
    // A refused download leaves neither a record nor a file, so no later start can offer it, and
    // the second pass begins as the first did.
    EXPECT_FALSE(TUpdateRegistry().GetUpdateInformation(recorded, path)) << digest;
    EXPECT_FALSE(fs::exists(UpdateDownloadTarget()));
  }
}

TEST_F(UpdateDialogTest, ErrorsShowTheCheckFailedTextAndAnEmptyEndpointContactsNothing) {
  // No version document: a 404.
  UserCheck([&](TUpdateForm& aForm) {
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aForm.CurrentPage() == 1; }));
    EXPECT_NE(aForm.StatusText().find("Update check failed"), std::string::npos);
    EXPECT_NE(aForm.StatusText().find("HTTP status 404"), std::string::npos) << aForm.StatusText();
  });
  EXPECT_EQ(fSettings.ReadInteger(kUpdateSection, "last.check", 0), 0) << "only a good check moves the day";

  // A damaged document.
  std::ofstream(fServed / "process.php") << "<versioninfo version=\"0.1\"><haveupdate>";
  UserCheck([&](TUpdateForm& aForm) {
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aForm.CurrentPage() == 1; }));
    EXPECT_NE(aForm.StatusText().find("Invalid versioninfo format"), std::string::npos) << aForm.StatusText();
  });
  // An oversized answer is stopped at the cap.
  std::ofstream(fServed / "process.php") << std::string(kMaxVersionInfoSize + 100000, ' ');
  UserCheck([&](TUpdateForm& aForm) {
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aForm.CurrentPage() == 1; }));
    EXPECT_NE(aForm.StatusText().find("Invalid versioninfo format"), std::string::npos) << aForm.StatusText();
  });
  // Drops the requests of the checks above, so that the last expectation sees only what happens
  // once the endpoint is empty.
  Requests();

  fSettings.WriteString(kUpdateSection, "endpoint", "");
  UserCheck([&](TUpdateForm& aForm) {
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return aForm.CurrentPage() == 1; }));
    EXPECT_NE(aForm.StatusText().find("Update check failed"), std::string::npos);
  });
  {
    TUpdateForm background;
    // With no stored day, Start would only write today's and leave the timer off, and the handler
    // below would not be tested with a check that is due.
    fSettings.WriteInteger(kUpdateSection, "last.check", 1);  // long ago
    background.Start(true, &fSettings);
    EXPECT_TRUE(background.Timer1->isActive());
    // Calls the timer's handler directly instead of waiting for it. With no endpoint it starts no
    // check, and an automatic check shows no window for that.
    background.Timer1Timer();
    EXPECT_FALSE(background.Checking());
    EXPECT_FALSE(background.isVisible());
  }
  EXPECT_EQ(Requests(), "") << "nothing contacted";
}

TEST_F(UpdateDialogTest, AutomaticChecksFollowTheInterval) {
  // The days count against the interval: 0 turns checks off; with 7 and no stored day, today is
  // written and the first check waits; 3 days ago is too soon; 8 days ago is due.
  struct Case {
    int interval;
    int lastCheck;  // 0: unset
    bool checks, writes;
  } cases[] = {{0, 0, false, false}, {7, 0, false, true}, {7, TodayNumber() - 3, false, false}, {7, TodayNumber() - 8, true, false}};
  for (const Case& c : cases) {
    vt::TMemorySettings settings;
    settings.WriteInteger(kUpdateSection, "interval", c.interval);
    // An unset day is left out, not stored as 0, since ReadIntegerEx below must tell a missing
    // value from a stored one.
    if (c.lastCheck) settings.WriteInteger(kUpdateSection, "last.check", c.lastCheck);
    TUpdateForm form;
    form.Start(true, &settings);
    EXPECT_EQ(form.Timer1->isActive(), c.checks) << c.interval << " " << c.lastCheck;
    int32_t stored = 0;
    const bool has = settings.ReadIntegerEx(kUpdateSection, "last.check", stored);
    // Counts only a value that the test did not put there itself, that is, one written by Start.
    EXPECT_EQ(has && !c.lastCheck, c.writes);
    if (c.writes) EXPECT_EQ(stored, TodayNumber());
  }
}

// The user's check takes the place of the automatic one: its dialog, waiting to check, is freed
// with its timer, and only the new dialog stays, until it is replaced in turn.
TEST_F(UpdateDialogTest, TheUsersCheckReplacesTheAutomaticChecksDialog) {
  fSettings.WriteInteger(kUpdateSection, "last.check", 1);  // long ago: the automatic check is due
  // The dialog is held through a QPointer, which turns null when the object is deleted; a plain
  // pointer would dangle after the second call.
  QPointer<TUpdateForm> automatic = ReplaceUpdateDialog(nullptr);
  automatic->Start(true, &fSettings);
  ASSERT_TRUE(automatic->Timer1->isActive());
  QPointer<TUpdateForm> users = ReplaceUpdateDialog(nullptr);
  // No event loop has run since the call, so the old dialog was deleted at once and not left for
  // later.
  EXPECT_TRUE(automatic.isNull());
  EXPECT_EQ(UpdateForm.data(), users.data());
  // The endpoint is set and its server runs here, so a check by the freed dialog would show up as
  // a request.
  EXPECT_EQ(Requests(), "") << "the freed dialog contacted nothing";
  // The dialog was made without a parent, so the test deletes it. UpdateForm then turns null by
  // itself and does not keep a dead address.
  delete UpdateForm.data();
  EXPECT_TRUE(UpdateForm.isNull());
}

TEST(UpdateDialog, DownloadTexts) {
  // A total of 0 means that the size is unknown, so the "of" part is left out: 2048 / 1024 gives 2
  // KB and 1024 / 1024 gives 1 KB/s. With a known total both amounts are in KB with thousands
  // separators.
  EXPECT_EQ(TDownloadThreadEx::ProgressText(2048, 0, 1024), "2 KB downloaded (1 KB/s)");
  EXPECT_EQ(TDownloadThreadEx::ProgressText(4300 * 1024, 10240 * 1024, 512 * 1024), "4,300 of 10,240 KB downloaded (512 KB/s)");
}

}  // namespace
}  // namespace vm::app
