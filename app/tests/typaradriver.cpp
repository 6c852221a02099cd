/*
 * Runs the GUI program as a child process for a test, with its own session bus and, as the options
 * ask, a service, a proxy and an X display, and steers it with JSON lines over a control socket.
 * Start brings these up in order and ends in Connect, which the restart path uses again. Request
 * sends a command under a fresh id and pumps the socket until that id is answered; events met on
 * the way go to fEvents, where the milestone and notification waits look. A reader thread collects
 * the program's output and notes its end, while socket, answers and events belong to the caller's
 * thread.
 */
#include "app/tests/typaradriver.h"

#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "clientlib/glintapi/client.h"
#include "platform/mutexprobe.h"
#include "platform/paths.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/linesocket.h"
#include "platform/testsupport/privatebus.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"

namespace vm::apptest {

namespace fs = std::filesystem;
using vm::testing::ShellQuote;
using vm::testing::TestProcess;

namespace {

// The program's lines about its control socket, each behind the program's name ("typara: ").
std::string ListeningLine(const std::string& aProgram) {
  // Only the file name counts: "/b/app/typara" gives "typara: control socket listening". Connect
  // compares the whole line, so nothing may follow it.
  return fs::path(aProgram).filename().string() + ": control socket listening";
}
// Connect matches this one as a prefix, so whatever the program prints behind it ends up in the
// error that Connect returns.
std::string NotOpenedLine(const std::string& aProgram) {
  return fs::path(aProgram).filename().string() + ": control socket not opened";
}
constexpr int kLookMs = 100;  // how often a wait looks again at state that nothing reports

// A missing member or one that is not a string reads as "", so callers need no check of their own.
std::string Str(const QJsonValue& aValue) { return aValue.toString().toStdString(); }

// The limit counts UTF-8 bytes, and a shortened text is no longer valid JSON: use it in messages
// only.
std::string Compact(const QJsonObject& aObject, size_t aMax = 400) {
  std::string text = QJsonDocument(aObject).toJson(QJsonDocument::Compact).toStdString();
  if (text.size() > aMax) text = text.substr(0, aMax) + "...";
  return text;
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". aPart must not be empty, or
// the search would never move on.
size_t Count(const std::string& aText, const std::string& aPart) {
  size_t n = 0;
  for (size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + aPart.size())) ++n;
  return n;
}

// A file that cannot be opened gives "", the same as an empty one; waits rely on this while a log
// or a calls file does not exist yet.
std::string ReadFile(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the whole log anew at each call, so a wait that calls it repeatedly sees lines added
// meanwhile.
std::string ServiceLog() { return ReadFile(platform::ServiceLogFile("VMkds")); }

// Gives 0 when the pid file is missing or unreadable as a number, or when its process is gone, so
// a stale file does not count as a running service. Numbers up to 1 are refused because callers
// send signals to the result, and to a POSIX kill 0 and negative numbers mean whole groups of
// processes.
int ServicePid() {
  std::ifstream in(platform::ServicePidFile("VMkds"));
  int pid = 0;
  if (!(in >> pid) || pid <= 1 || !vm::testing::ProcessExists(pid)) return 0;
  return pid;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What the program reports

std::string TWindowInfo::AllText() const {
  // Each text ends with a newline, the last one too; the title is not part of it.
  std::string text;
  for (const std::string& t : Texts) text += t + "\n";
  return text;
}

// Looks for a part, with case mattering, in the title as well as the texts. An empty part matches
// any window.
bool TWindowInfo::HasText(const std::string& aPart) const {
  if (Title.find(aPart) != std::string::npos) return true;
  for (const std::string& t : Texts)
    if (t.find(aPart) != std::string::npos) return true;
  return false;
}

// Takes the first button whose text or name is exactly this. The pointer leads into this object's
// own Buttons, so it must not outlive the TWindowInfo or be taken from a temporary.
const TButtonInfo* TWindowInfo::Button(const std::string& aTextOrName) const {
  for (const TButtonInfo& b : Buttons)
    if (b.Text == aTextOrName || b.Name == aTextOrName) return &b;
  return nullptr;
}

// Members absent from the JSON become 0, false or empty; nothing here reports a malformed window.
TWindowInfo TWindowInfo::FromJson(const QJsonObject& aWindow) {
  TWindowInfo w;
  w.Id = aWindow["id"].toInt();
  w.Class = Str(aWindow["class"]);
  w.Name = Str(aWindow["name"]);
  w.Title = Str(aWindow["title"]);
  // The native id travels as decimal text; anything that does not parse as such becomes 0.
  w.Native = aWindow["native"].toString().toULongLong();
  w.Modal = aWindow["modal"].toBool();
  w.Active = aWindow["active"].toBool();
  w.Minimized = aWindow["minimized"].toBool();
  w.Maximized = aWindow["maximized"].toBool();
  w.KeptAbove = Str(aWindow["keptAbove"]);
  const QJsonArray geometry = aWindow["geometry"].toArray();
  // Position and size are taken together or not at all: without exactly four members they keep the
  // defaults of TWindowInfo.
  if (geometry.size() == 4) {
    w.X = geometry[0].toInt();
    w.Y = geometry[1].toInt();
    w.Width = geometry[2].toInt();
    w.Height = geometry[3].toInt();
  }
  for (const QJsonValue& t : aWindow["texts"].toArray()) w.Texts.push_back(Str(t));
  for (const QJsonValue& v : aWindow["buttons"].toArray()) {
    const QJsonObject b = v.toObject();
    w.Buttons.push_back({Str(b["text"]), Str(b["name"]), Str(b["class"]), b["enabled"].toBool(),
                         b["checkable"].toBool(), b["checked"].toBool()});
  }
  return w;
}

// These readers look into the stored JSON at each call. They show the widget as it was when State
// asked for it, and a member the widget does not have reads as "" or false.
std::string TWidgetState::Text() const { return Str(Json["text"]); }
std::string TWidgetState::Current() const { return Str(Json["current"]); }
bool TWidgetState::Checked() const { return Json["checked"].toBool(); }
bool TWidgetState::Enabled() const { return Json["enabled"].toBool(); }

std::vector<std::string> TWidgetState::Columns() const {
  std::vector<std::string> columns;
  for (const QJsonValue& c : Json["columns"].toArray()) columns.push_back(Str(c));
  return columns;
}

std::vector<int> TWidgetState::ColumnWidths() const {
  std::vector<int> widths;
  for (const QJsonValue& w : Json["widths"].toArray()) widths.push_back(w.toInt());
  return widths;
}

// The four numbers are x, y, width and height, not two corners; anything but four of them gives a
// null rectangle.
QRect TWidgetState::Geometry() const {
  const QJsonArray g = Json["geometry"].toArray();
  return g.size() == 4 ? QRect(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt()) : QRect();
}

// Rows come in the order the program sent them, and a state without "rows" gives an empty list.
std::vector<TRowInfo> TWidgetState::Rows() const {
  std::vector<TRowInfo> rows;
  for (const QJsonValue& v : Json["rows"].toArray()) {
    const QJsonObject r = v.toObject();
    TRowInfo row;
    for (const QJsonValue& t : r["texts"].toArray()) row.Texts.push_back(Str(t));
    for (const QJsonValue& t : r["spoken"].toArray()) row.Spoken.push_back(Str(t));
    // One rectangle per cell, as x, y, width, height. Unlike in Geometry the count is not checked:
    // a number that is missing reads as 0.
    for (const QJsonValue& c : r["cells"].toArray()) {
      const QJsonArray g = c.toArray();
      row.Cells.emplace_back(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    }
    row.Depth = r["depth"].toInt();
    row.Selected = r["selected"].toBool();
    row.Current = r["current"].toBool();
    row.Shown = r["shown"].toBool();
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// The driver

struct TTyparaDriver::TImpl {
  // What the reader thread hands to the driver, held in a Watched so that waits wake on changes.
  // Status is the raw wait status, to be decoded with TestProcess::ExitCode, and means something
  // only once Ended is set.
  struct TOutput {
    std::vector<std::string> Lines;
    bool Ended = false;
    int Status = -1;
  };

  // Members are destroyed in reverse order, so of what the driver's destructor leaves over, the
  // window manager goes before the X server it is connected to, and the bus goes last. Keep the
  // order when adding one.
  std::unique_ptr<vm::testing::PrivateSessionBus> Bus;
  std::unique_ptr<TestProcess> Xvfb;
  std::string Display;  // the program's X display, "" offscreen
  std::unique_ptr<TestProcess> WindowManager;  // on the private Xvfb, when one is installed
  std::unique_ptr<TestProcess> Proxy;
  std::unique_ptr<TestProcess> Program;
  // At first the process that Start launched; when that is a launcher script, Connect replaces it
  // with the pid the program itself reports.
  std::atomic<int> Pid{0};
  vm::testing::Watched<TOutput> Output;
  // Uses Program and Output, so it must be joined before either goes; destroying a std::thread
  // that is still joinable would terminate the test.
  std::thread Reader;
  vm::testing::LineSocket Socket;
  // Answers received but not yet fetched, by request id. Request takes its own out again.
  std::map<int, QJsonObject> Answers;
  int NextId = 0;
  size_t Connections = 0;  // control sockets connected to so far
  bool ServiceStarted = false;
  // Empty until StubProgram is called. Start puts the folder on the program's PATH only when it is
  // set, so stubs must be made before Start.
  fs::path Stubs;
  std::string SocketPath;

  // Reads the program's standard output until it ends; the program's end is noticed even when a
  // program it started keeps the output open.
  void Read() {
    for (;;) {
      std::string line;
      if (Program->ReadLine(line, kLookMs)) {
        Output.Update([&](TOutput& o) { o.Lines.push_back(line); });
        continue;
      }
      int status = 0;
      // Tried only after a look without a line, so the end is noticed up to about kLookMs late.
      // Lines still waiting are then taken without blocking, before the end is announced.
      if (Program->TryWait(status)) {
        while (Program->ReadLine(line, 0)) Output.Update([&](TOutput& o) { o.Lines.push_back(line); });
        // Both fields change in one update, so a waiter that sees Ended also sees the matching
        // Status.
        Output.Update([&](TOutput& o) {
          o.Ended = true;
          o.Status = status;
        });
        return;
      }
    }
  }
};

TTyparaDriver::TTyparaDriver(TTyparaDriverOptions aOptions)
    : fOptions(std::move(aOptions)), fImpl(std::make_unique<TImpl>()) {}

// Takes things down from the program outwards: the program, its socket, the proxy, then the
// service. It also cleans up after a Start that failed halfway, hence the checks on each pointer.
TTyparaDriver::~TTyparaDriver() {
  if (fImpl->Program) {
    const auto ended = [&](std::chrono::milliseconds aWait) {
      return fImpl->Output.WaitFor([](const TImpl::TOutput& o) { return o.Ended; }, aWait);
    };
    // A program that has already ended gets no signal, as its pid may belong to another process by
    // now. One still running is asked to terminate, has 60 seconds for it, and is then killed.
    if (!ended(std::chrono::milliseconds(0))) {
      if (const int pid = fImpl->Pid.load(); pid > 0) vm::testing::SendSignal(pid, vm::testing::TestSignal::Terminate);
      if (!ended(std::chrono::seconds(60))) {
        if (const int pid = fImpl->Pid.load(); pid > 0) vm::testing::SendSignal(pid, vm::testing::TestSignal::Kill);
        ended(std::chrono::seconds(60));
      }
    }
    // The reader returns only once the program has ended, and it uses Program until then: join
    // first, reset afterwards.
    if (fImpl->Reader.joinable()) fImpl->Reader.join();
    fImpl->Program.reset();
  }
  fImpl->Socket.Close();
  if (fImpl->Proxy && fImpl->Proxy->Started()) {
    vm::testing::SendSignal(fImpl->Proxy->Pid(), vm::testing::TestSignal::Terminate);
    fImpl->Proxy->ReadAll();
    fImpl->Proxy.reset();
  }
  if (fImpl->ServiceStarted) {
    // Noted before the stop command: afterwards the pid file may be gone, and a service that is
    // still running could no longer be found and killed.
    const int pid = ServicePid();
    vm::testing::RunCommand(ShellQuote(fOptions.Kerndale) + " /stop >/dev/null 2>&1");
    if (pid > 1 && vm::testing::ProcessExists(pid)) {
      vm::testing::SendSignal(pid, vm::testing::TestSignal::Kill);
      vm::testing::WaitUntil([&] { return !vm::testing::ProcessExists(pid); });
    }
  }
}

// The script appends its arguments, joined by spaces, as one line to "<name>.calls" and succeeds:
// called with "a" and "b" it adds the line "a b". Call this before Start, which builds the
// program's PATH.
void TTyparaDriver::StubProgram(const std::string& aName) {
  fImpl->Stubs = vm::testing::TestRoot() / "stubs";
  fs::create_directories(fImpl->Stubs);
  const fs::path script = fImpl->Stubs / aName;
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before anything can run it.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " << ShellQuote((fImpl->Stubs / (aName + ".calls")).string())
                        << "\nexit 0\n";
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> TTyparaDriver::StubCalls(const std::string& aName) const {
  std::vector<std::string> calls;
  // Without a stub folder the path below would be relative and could read a file in the current
  // folder.
  if (fImpl->Stubs.empty()) return calls;
  std::istringstream lines(ReadFile(fImpl->Stubs / (aName + ".calls")));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

// Reads the calls file again at each look, from its beginning, so a call made before the wait
// began also counts.
bool TTyparaDriver::WaitForStubCall(const std::string& aName, const std::string& aPart) {
  return WaitUntil([&] {
    for (const std::string& call : StubCalls(aName))
      if (call.find(aPart) != std::string::npos) return true;
    return false;
  });
}

// Returns "" on success, otherwise what went wrong; parts already started stay up for the
// destructor to stop. With a launcher, the service and the proxy are not started here but left to
// the script.
std::string TTyparaDriver::Start() {
  fImpl->Bus = std::make_unique<vm::testing::PrivateSessionBus>();
  if (!fImpl->Bus->Ok()) return "the private session bus did not start";
  const bool launched = !fOptions.Launcher.empty();
  if (launched) fImpl->ServiceStarted = true;  // by the script; stopped here too, should it be left
  if (fOptions.StartService && !launched) {
    // As scripts/run.sh does it.
    int status = 0;
    const std::string kerndale = ShellQuote(fOptions.Kerndale);
    std::string out = vm::testing::RunCommand(kerndale + " /install /silent 2>&1", &status);
    if (TestProcess::ExitCode(status) != 0) return "the service did not install: " + out;
    // The start command runs only when the status command fails, so a service that is already up
    // is no error.
    out = vm::testing::RunCommand(kerndale + " /status >/dev/null 2>&1 || " + kerndale + " /start 2>&1", &status);
    if (TestProcess::ExitCode(status) != 0) return "the service did not start: " + out;
    // Set before the wait for the log, so that a service which starts but does not report itself
    // running is still stopped by the destructor.
    fImpl->ServiceStarted = true;
    if (!vm::testing::WaitUntil([] { return ServiceLog().find("----- RUNNING -----") != std::string::npos; },
                                fOptions.Timeout))
      return "the service did not report itself running: " + ServiceLog();
  }

  if (fOptions.StartProxy && !launched) {
    TestProcess::Options proxy;
    proxy.killOnDestroy = true;
    proxy.environment = {"VELMORA_FERRYWICK_RETRY_MS=250"};
    // The service must be up by now, since the next line waits for the proxy's connection to it.
    fImpl->Proxy = std::make_unique<TestProcess>(std::vector<std::string>{fOptions.Ferrywick}, proxy);
    if (!fImpl->Proxy->Started() || !WaitForProxy(true)) return "the session proxy did not connect to the service";
  }
  // The hook runs with service and proxy ready but before the display and the program exist. The
  // environment is copied only after it, so changes the hook makes to the options' environment
  // still count.
  if (fOptions.BeforeProgram) fOptions.BeforeProgram();
  std::vector<std::string> env = fOptions.Environment;
  std::string display = fOptions.Display;
  if (display == "xvfb") {
    // With "-displayfd 1" Xvfb picks a free display itself and prints its number on standard
    // output once it is ready: the line "5" becomes the display ":5". No number has to be agreed
    // between tests running side by side.
    fImpl->Xvfb = std::make_unique<TestProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"},
        TestProcess::Options{false, true});
    std::string number;
    if (!fImpl->Xvfb->Started() || !fImpl->Xvfb->ReadLine(number, 60000) || number.empty())
      return "Xvfb did not start (is the package xvfb installed?)";
    display = ":" + number;
    if (const std::string wmError = StartWindowManager(display); !wmError.empty()) return wmError;
  }
  fImpl->Display = display;
  // An empty display means Qt's offscreen platform and no X server; XProperty then has nothing to
  // ask and returns "".
  if (display.empty()) {
    env.push_back("QT_QPA_PLATFORM=offscreen");
  } else {
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=" + display);
  }
  const fs::path runtime = vm::testing::TestRoot() / "xdg-runtime";
  fs::create_directories(runtime);
  // The XDG base directory rules want this folder open to its owner alone, and Qt complains about
  // other permissions.
  fs::permissions(runtime, fs::perms::owner_all);
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  // The toolkit's own settings (the file dialog's last folder, for one) of this test alone: a
  // folder another program left there (such as /proc, whose files block a reader) is not where
  // this program's dialogs open.
  if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("XDG_CONFIG_HOME=", 0) == 0; })) {
    const fs::path config = vm::testing::TestRoot() / "xdg-config";
    fs::create_directories(config);
    env.push_back("XDG_CONFIG_HOME=" + config.string());
  }
  // The program learns the path through its environment, and Connect uses the same string, so both
  // ends agree on one socket.
  fImpl->SocketPath = (platform::EnsureFolder(platform::Folder::Runtime) / fOptions.ControlSocket).string();
  env.push_back("VELMORA_AUTOMATION=" + fImpl->SocketPath);
  // The stub folder stands in front, so a stub is found before an installed program of the same
  // name; the inherited PATH stays behind it for everything else.
  if (!fImpl->Stubs.empty()) {
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + fImpl->Stubs.string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  std::vector<std::string> argv{fOptions.Typara};
  // The script gets the build folder, two levels above the program: "/b/app/typara" gives "/b".
  // The test's own arguments follow after it in either case.
  if (launched)
    argv = {"/bin/bash", fOptions.Launcher, "--build", fs::path(fOptions.Typara).parent_path().parent_path().string()};
  argv.insert(argv.end(), fOptions.Arguments.begin(), fOptions.Arguments.end());
  TestProcess::Options options;
  options.killOnDestroy = true;
  options.environment = env;
  fImpl->Program = std::make_unique<TestProcess>(argv, options);
  if (!fImpl->Program->Started()) return "the program did not start: " + fOptions.Typara;
  fImpl->Pid = fImpl->Program->Pid();
  // Must run before Connect, which waits for a line that this thread collects, and after Program
  // is set, which it reads from.
  fImpl->Reader = std::thread([this] { fImpl->Read(); });
  return Connect();
}

// The window manager a desktop has (openbox, when installed), so that the program's windows are
// framed, placed and sized by it as on a user's desktop; its start-up command tells when it
// manages the screen.
std::string TTyparaDriver::StartWindowManager(const std::string& aDisplay) {
  const fs::path openbox = "/usr/bin/openbox";
  // No openbox is no error: the empty result lets Start go on, with windows that nobody frames or
  // places.
  if (!fs::exists(openbox)) return "";
  const char* ready = "window manager ready";
  TestProcess::Options options;
  options.killOnDestroy = true;
  options.environment = {"DISPLAY=" + aDisplay};
  // Openbox runs the echo command once it has started, and its text on the shared output is the
  // signal waited for below.
  fImpl->WindowManager = std::make_unique<TestProcess>(
      std::vector<std::string>{openbox.string(), "--sm-disable", "--startup", std::string("/bin/echo ") + ready},
      options);
  if (!fImpl->WindowManager->Started()) return "the window manager did not start";
  const auto deadline = std::chrono::steady_clock::now() + fOptions.Timeout;
  for (;;) {
    std::string line;
    // Other output is skipped. The end of the process and the deadline are looked at only when no
    // line came within kLookMs.
    if (fImpl->WindowManager->ReadLine(line, kLookMs)) {
      if (line.find(ready) != std::string::npos) return "";
      continue;
    }
    int status = 0;
    if (fImpl->WindowManager->TryWait(status)) return "the window manager ended at its start";
    if (PastDeadline(deadline)) return "the window manager did not take the screen";
  }
}

// Serves the first start and each restart. Output keeps the lines of earlier runs, so it waits for
// one listening line more than there were connections: after one connection it wants two, and the
// old line alone does not satisfy it.
std::string TTyparaDriver::Connect() {
  const size_t wanted = fImpl->Connections + 1;
  std::string failure;
  const std::string listeningLine = ListeningLine(fOptions.Typara), notOpenedLine = NotOpenedLine(fOptions.Typara);
  // The wait ends on enough listening lines, on a refusal or on the program's end, so a program
  // that fails at once does not cost the whole timeout. The checks below tell these cases apart,
  // the refusal first because its line says why.
  const bool listening = fImpl->Output.WaitFor(
      [&](const TImpl::TOutput& o) {
        size_t seen = 0;
        for (const std::string& line : o.Lines) {
          if (line == listeningLine) ++seen;
          if (line.rfind(notOpenedLine, 0) == 0) failure = line;
        }
        return seen >= wanted || !failure.empty() || o.Ended;
      },
      fOptions.Timeout);
  if (!failure.empty()) return failure;
  if (!listening || !Running()) return "the program's control socket did not open\n" + Describe();
  std::string error;
  if (!fImpl->Socket.Connect(fImpl->SocketPath, error)) return error;
  // Counted only after the connection is made, so another try after a failed one waits for the
  // same number of lines.
  fImpl->Connections = wanted;
  // Answers from the previous connection are of no use now. NextId goes on counting, so an id
  // never stands for two requests of one driver.
  fImpl->Answers.clear();
  // Marks where this process's events begin, so that waits ignore milestones of the run before. It
  // must come before the hello request, which may already collect new events while it waits for
  // its answer.
  fProcessStart = fEvents.size();
  const QJsonObject hello = Request({{"cmd", "hello"}});
  if (!hello["ok"].toBool()) return "the control socket did not answer: " + Compact(hello);
  // Through a script, the program is the script's child: signals go to the program itself.
  if (!fOptions.Launcher.empty() && hello["pid"].toInteger() > 0) fImpl->Pid = static_cast<int>(hello["pid"].toInteger());
  return {};
}

// Handles at most one message: events are appended, answers filed by id. True means that a line
// arrived, even one that is neither and is dropped; false means nothing came in the given time.
bool TTyparaDriver::Pump(int aTimeoutMs) {
  std::string line;
  if (!fImpl->Socket.ReadLine(line, aTimeoutMs)) return false;
  const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
  if (message.contains("event")) fEvents.push_back(message);
  else if (message.contains("id")) fImpl->Answers[message["id"].toInt()] = message;
  return true;
}

bool TTyparaDriver::PastDeadline(std::chrono::steady_clock::time_point aDeadline) const {
  return std::chrono::steady_clock::now() >= aDeadline;
}

// Does not throw for a lost connection, a timeout or a stopped program: each comes back as an
// object with "ok" false and an "error" text, just like a refusal by the program.
QJsonObject TTyparaDriver::Request(QJsonObject aRequest) {
  const int id = ++fImpl->NextId;
  aRequest["id"] = id;
  if (!fImpl->Socket.Connected() ||
      !fImpl->Socket.WriteLine(QJsonDocument(aRequest).toJson(QJsonDocument::Compact).toStdString()))
    return {{"ok", false}, {"error", "not connected to the program"}};
  const auto deadline = std::chrono::steady_clock::now() + fOptions.Timeout;
  for (;;) {
    // Looked up before the socket's end and the deadline are checked, so an answer that arrived
    // just before the program closed the socket still counts.
    if (auto it = fImpl->Answers.find(id); it != fImpl->Answers.end()) {
      QJsonObject answer = it->second;
      fImpl->Answers.erase(it);
      return answer;
    }
    if (fImpl->Socket.Ended()) return {{"ok", false}, {"error", "the program closed its control socket"}};
    if (PastDeadline(deadline)) return {{"ok", false}, {"error", "no answer in time"}};
    // A program a test has stopped (as at a sync point) answers only once it goes on.
    if (!Pump(kLookMs) && vm::testing::ProcessStopped(Pid()))
      return {{"ok", false}, {"error", "the program is stopped"}};
  }
}

// Turns an answer into the form the action methods return: "" for success, otherwise the error
// text.
std::string TTyparaDriver::Do(QJsonObject aRequest) {
  const QJsonObject answer = Request(std::move(aRequest));
  return answer["ok"].toBool() ? std::string() : Str(answer["error"]);
}

// Tests aDone before the deadline, so at least once even with a timeout of zero. It is called
// again after each message, so it should be cheap and have no side effects that matter; it may
// send requests itself, as the window waits do.
bool TTyparaDriver::WaitUntil(const std::function<bool()>& aDone, std::optional<std::chrono::milliseconds> aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout.value_or(fOptions.Timeout);
  for (;;) {
    if (aDone()) return true;
    if (PastDeadline(deadline)) return false;
    if (!Pump(kLookMs) && !fImpl->Socket.Connected()) {
      // Nothing more comes over the socket: only the program's output or files can still change.
      fImpl->Output.WaitFor([](const TImpl::TOutput& o) { return o.Ended; }, std::chrono::milliseconds(kLookMs));
    }
  }
}

bool TTyparaDriver::WaitForMilestone(const std::string& aText) {
  // Kept between looks, so each event is checked once. The search starts at this process's first
  // event, so a milestone reached before the call is found at once.
  size_t next = fProcessStart;
  return WaitUntil([&] {
    for (; next < fEvents.size(); ++next)
      if (Str(fEvents[next]["event"]) == "milestone" && Str(fEvents[next]["text"]) == aText) return true;
    return false;
  }) ;
}

bool TTyparaDriver::WaitForMainWindow() { return WaitForMilestone("main window shown"); }

// Gives up early when the program has ended and its socket is drained, as no window can appear
// then; the result is empty in that case and after a timeout.
std::optional<TWindowInfo> TTyparaDriver::WaitForWindow(const std::string& aWhich) {
  std::optional<TWindowInfo> found;
  WaitUntil([&] {
    found = Window(aWhich);
    return found.has_value() || (!Running() && fImpl->Socket.Ended());
  });
  return found;
}

std::optional<TWindowInfo> TTyparaDriver::WaitForDialog(const std::string& aPart) {
  std::optional<TWindowInfo> found;
  WaitUntil([&] {
    // The loop does not stop at a match: when several windows contain the text, the last one in
    // the program's list is returned.
    for (const TWindowInfo& w : Windows())
      if (w.HasText(aPart)) found = w;
    return found.has_value() || (!Running() && fImpl->Socket.Ended());
  });
  return found;
}

bool TTyparaDriver::WaitForWindowClosed(int aId) {
  return WaitUntil([&] {
    // A lost connection counts as closed. The check has to come first, because Windows returns an
    // empty list for a failed request too.
    if (!fImpl->Socket.Connected()) return true;
    for (const TWindowInfo& w : Windows())
      if (w.Id == aId) return false;
    return true;
  });
}

// aSince is an index into the events; a test takes the number of events before its action to leave
// out older notifications. The larger start wins: with aSince 12 and a process that began at event
// 30, the search starts at 30.
bool TTyparaDriver::WaitForNotification(const std::string& aPart, size_t aSince) {
  size_t next = std::max(fProcessStart, aSince);
  return WaitUntil([&] {
    for (; next < fEvents.size(); ++next)
      if (Str(fEvents[next]["event"]) == "notification" && Str(fEvents[next]["text"]).find(aPart) != std::string::npos)
        return true;
    return false;
  });
}

// Returns the exit code, or -1 when the program was never started or did not end in time.
int TTyparaDriver::WaitForExit() {
  if (!fImpl->Program) return -1;
  int status = -1;
  const bool ended = fImpl->Output.WaitFor(
      [&](const TImpl::TOutput& o) {
        status = o.Status;
        return o.Ended;
      },
      fOptions.Timeout);
  // Whatever the program still sent before it went.
  while (Pump(0)) {
  }
  return ended ? TestProcess::ExitCode(status) : -1;
}

// The old socket must be seen to end before a new one is opened. The restarted program has to
// write to the same output as before, since Connect looks there for its listening line. Connect
// has a timeout of its own, so the whole may take twice the configured time.
bool TTyparaDriver::WaitForRestart() {
  const auto deadline = std::chrono::steady_clock::now() + fOptions.Timeout;
  while (!fImpl->Socket.Ended()) {
    if (PastDeadline(deadline)) return false;
    Pump(kLookMs);
  }
  fImpl->Socket.Close();
  return Connect().empty();
}

// A failed request gives an empty list, which looks the same as a program without windows; callers
// that care must check the connection.
std::vector<TWindowInfo> TTyparaDriver::Windows() {
  std::vector<TWindowInfo> windows;
  const QJsonObject answer = Request({{"cmd", "windows"}});
  for (const QJsonValue& w : answer["windows"].toArray()) windows.push_back(TWindowInfo::FromJson(w.toObject()));
  return windows;
}

bool TTyparaDriver::DismissWelcome() {
  const std::optional<TWindowInfo> welcome = WaitForWindow("WelcomeForm");
  // Closes by id rather than by class, so the window waited for afterwards is surely the one that
  // was closed.
  return welcome && CloseWindow(std::to_string(welcome->Id)).empty() && WaitForWindowClosed(welcome->Id);
}

// Goes through the dialog as a user would and returns once OK is pressed; it does not wait for the
// dialog to close or the folder to be read.
std::string TTyparaDriver::AddFontFolder(const fs::path& aFolder) {
  if (std::string failed = Trigger("Library/Add Font Folder"); !failed.empty()) return failed;
  const std::optional<TWindowInfo> dialog = WaitForWindow("LibraryEntryForm");
  if (!dialog) return "the folder dialog did not open";
  if (std::string failed = SetValue("edPath", QString::fromStdString(aFolder.string()), "LibraryEntryForm"); !failed.empty())
    return failed;
  return PressButton("btnOK", "LibraryEntryForm");
}

// Compares title, class, name and decimal id exactly and takes the first window that fits, so a
// class shared by several windows finds only the first.
std::optional<TWindowInfo> TTyparaDriver::Window(const std::string& aWhich) {
  for (const TWindowInfo& w : Windows())
    if (w.Title == aWhich || w.Class == aWhich || w.Name == aWhich || std::to_string(w.Id) == aWhich) return w;
  return std::nullopt;
}

// Fetches the full list from the program at each call; a failed request gives an empty one.
std::vector<TActionInfo> TTyparaDriver::Actions() {
  std::vector<TActionInfo> actions;
  const QJsonObject answer = Request({{"cmd", "actions"}});
  for (const QJsonValue& v : answer["actions"].toArray()) {
    const QJsonObject a = v.toObject();
    TActionInfo action;
    action.Name = Str(a["name"]);
    action.Text = Str(a["text"]);
    action.Shortcut = Str(a["shortcut"]);
    action.Enabled = a["enabled"].toBool();
    action.Visible = a["visible"].toBool();
    action.Checkable = a["checkable"].toBool();
    action.Checked = a["checked"].toBool();
    for (const QJsonValue& p : a["paths"].toArray()) action.Paths.push_back(Str(p));
    for (const QJsonValue& w : a["iconPixels"].toArray()) action.IconPixels.push_back(w.toInt());
    actions.push_back(std::move(action));
  }
  return actions;
}

// Accepts the action's name or one of its paths, such as "Library/Add Font Folder"; the first
// action that fits wins.
std::optional<TActionInfo> TTyparaDriver::Action(const std::string& aNameOrPath) {
  for (const TActionInfo& a : Actions()) {
    if (a.Name == aNameOrPath) return a;
    for (const std::string& p : a.Paths)
      if (p == aNameOrPath) return a;
  }
  return std::nullopt;
}

// An empty result means that the request failed, be it for an unknown widget or a lost connection.
// The state is a snapshot: ask again after a change.
std::optional<TWidgetState> TTyparaDriver::State(const std::string& aName, const std::string& aWindow) {
  QJsonObject request{{"cmd", "state"}, {"name", QString::fromStdString(aName)}};
  if (!aWindow.empty()) request["window"] = QString::fromStdString(aWindow);
  const QJsonObject answer = Request(request);
  if (!answer["ok"].toBool()) return std::nullopt;
  return TWidgetState{answer["state"].toObject()};
}

// A view that cannot be read gives no rows, the same as an empty view.
std::vector<std::vector<std::string>> TTyparaDriver::Rows(const std::string& aView, const std::string& aWindow) {
  std::vector<std::vector<std::string>> rows;
  if (const auto state = State(aView, aWindow))
    for (const TRowInfo& r : state->Rows()) rows.push_back(r.Texts);
  return rows;
}

namespace {
// An empty name sends no "window" member at all, which leaves the choice of the window to the
// program.
void AddWindow(QJsonObject& aRequest, const std::string& aWindow) {
  if (!aWindow.empty()) aRequest["window"] = QString::fromStdString(aWindow);
}
}  // namespace

std::string TTyparaDriver::Trigger(const std::string& aNameOrPath) {
  return Do({{"cmd", "trigger"}, {"action", QString::fromStdString(aNameOrPath)}});
}

std::string TTyparaDriver::PressButton(const std::string& aTextOrName, const std::string& aWindow) {
  QJsonObject request{{"cmd", "press"}, {"button", QString::fromStdString(aTextOrName)}};
  AddWindow(request, aWindow);
  return Do(request);
}

std::string TTyparaDriver::CloseWindow(const std::string& aWindow) {
  QJsonObject request{{"cmd", "close"}};
  AddWindow(request, aWindow);
  return Do(request);
}

std::string TTyparaDriver::SetValue(const std::string& aName, const QJsonValue& aValue, const std::string& aWindow) {
  QJsonObject request{{"cmd", "set"}, {"name", QString::fromStdString(aName)}, {"value", aValue}};
  AddWindow(request, aWindow);
  return Do(request);
}

// Names the rows by text. SelectRowNumbers sends the same command with "rows" instead of "texts",
// for rows that their texts do not tell apart.
std::string TTyparaDriver::SelectRows(const std::string& aView, const std::vector<std::string>& aTexts, bool aDouble,
                                      const std::string& aWindow) {
  QJsonArray texts;
  for (const std::string& t : aTexts) texts.append(QString::fromStdString(t));
  QJsonObject request{{"cmd", "select"}, {"name", QString::fromStdString(aView)}, {"texts", texts}, {"double", aDouble}};
  AddWindow(request, aWindow);
  return Do(request);
}

// Also a "select" command, but with a single row text and a column, and without the "double"
// member.
std::string TTyparaDriver::ClickCell(const std::string& aView, const std::string& aRowText, const std::string& aColumn,
                                     const std::string& aWindow) {
  QJsonObject request{{"cmd", "select"},
                      {"name", QString::fromStdString(aView)},
                      {"texts", QJsonArray{QString::fromStdString(aRowText)}},
                      {"column", QString::fromStdString(aColumn)}};
  AddWindow(request, aWindow);
  return Do(request);
}

std::string TTyparaDriver::SelectRowNumbers(const std::string& aView, const std::vector<int>& aRows, bool aDouble,
                                            const std::string& aWindow) {
  QJsonArray rows;
  for (int r : aRows) rows.append(r);
  QJsonObject request{{"cmd", "select"}, {"name", QString::fromStdString(aView)}, {"rows", rows}, {"double", aDouble}};
  AddWindow(request, aWindow);
  return Do(request);
}

std::string TTyparaDriver::Key(const std::string& aKey, const std::string& aName, const std::string& aWindow) {
  QJsonObject request{{"cmd", "key"}, {"key", QString::fromStdString(aKey)}};
  if (!aName.empty()) request["name"] = QString::fromStdString(aName);
  AddWindow(request, aWindow);
  return Do(request);
}

// Unlike the other actions it does not return "" for success: the result is the drop action the
// widget took, "none" when it refused the drop, or "error: ..." when the request itself failed.
std::string TTyparaDriver::DropOn(const std::string& aName, const std::vector<std::filesystem::path>& aPaths,
                                  const std::vector<std::string>& aUrls, const std::string& aProposed,
                                  const std::string& aWindow) {
  QJsonArray paths, urls;
  for (const std::filesystem::path& p : aPaths) paths.append(QString::fromStdString(p.string()));
  for (const std::string& u : aUrls) urls.append(QString::fromStdString(u));
  QJsonObject request{{"cmd", "drop"}, {"name", QString::fromStdString(aName)}, {"paths", paths}, {"urls", urls},
                      {"action", QString::fromStdString(aProposed)}};
  AddWindow(request, aWindow);
  const QJsonObject answer = Request(std::move(request));
  if (!answer["ok"].toBool()) return "error: " + Str(answer["error"]);
  return answer["accepted"].toBool() ? Str(answer["action"]) : std::string("none");
}

std::string TTyparaDriver::FloatPanel(const std::string& aPanel) {
  return Do({{"cmd", "float"}, {"name", QString::fromStdString(aPanel)}});
}

std::string TTyparaDriver::Place(const std::string& aWindow, int aX, int aY, int aWidth, int aHeight) {
  QJsonObject request{{"cmd", "place"}, {"rect", QJsonArray{aX, aY, aWidth, aHeight}}};
  AddWindow(request, aWindow);
  return Do(request);
}

// Uses the same "place" command as Place, with a flag in place of the rectangle.
std::string TTyparaDriver::Maximize(const std::string& aWindow) {
  QJsonObject request{{"cmd", "place"}, {"maximized", true}};
  AddWindow(request, aWindow);
  return Do(request);
}

std::string TTyparaDriver::ResizeColumn(const std::string& aView, int aColumn, int aWidth, const std::string& aWindow) {
  QJsonObject request{{"cmd", "resizecolumn"}, {"name", QString::fromStdString(aView)}, {"column", aColumn},
                      {"width", aWidth}};
  AddWindow(request, aWindow);
  return Do(request);
}

std::string TTyparaDriver::Grab(const fs::path& aPng, const std::string& aWindow, const std::string& aName) {
  QJsonObject request{{"cmd", "grab"}, {"path", QString::fromStdString(aPng.string())}};
  if (!aName.empty()) request["name"] = QString::fromStdString(aName);
  AddWindow(request, aWindow);
  return Do(request);
}

std::string TTyparaDriver::KillService() {
  const int pid = ServicePid();
  if (pid <= 1) return "the service does not run";
  vm::testing::SendSignal(pid, vm::testing::TestSignal::Kill);
  // Ends when the process is gone, or when the pid file no longer leads to it, as when another
  // service process has taken its place.
  if (!vm::testing::WaitUntil([&] { return !vm::testing::ProcessExists(pid) || ServicePid() != pid; }, fOptions.Timeout))
    return "the service did not end";
  return {};
}

// ServiceStarted stays set, so the destructor gives the stop command once more, which also covers
// a service started again in between.
std::string TTyparaDriver::StopService() {
  int status = 0;
  const std::string out = vm::testing::RunCommand(ShellQuote(fOptions.Kerndale) + " /stop 2>&1", &status);
  return TestProcess::ExitCode(status) == 0 ? std::string() : "the service did not stop: " + out;
}

std::string TTyparaDriver::StartService() {
  // Counted before the start command, since the service may log its line before that command
  // returns. With one such line from an earlier run, the wait below is for the second.
  const size_t before = Count(ServiceLog(), "----- RUNNING -----");
  int status = 0;
  const std::string out = vm::testing::RunCommand(ShellQuote(fOptions.Kerndale) + " /start 2>&1", &status);
  if (TestProcess::ExitCode(status) != 0) return "the service did not start: " + out;
  fImpl->ServiceStarted = true;
  if (!vm::testing::WaitUntil([&] { return Count(ServiceLog(), "----- RUNNING -----") > before; }, fOptions.Timeout))
    return "the service did not report itself running: " + ServiceLog();
  return {};
}

// The connection is read from a named mutex: held means connected. Pass false to wait until the
// proxy has lost the service. The driver's socket is not pumped meanwhile, so events stay unread
// until the next request or wait.
bool TTyparaDriver::WaitForProxy(bool aConnected) {
  return vm::testing::WaitUntil([&] { return platform::NamedMutexHeld(kProxyConnectedMutexName) == aConnected; },
                                fOptions.Timeout);
}

std::vector<std::string> TTyparaDriver::Output() const { return fImpl->Output.Get().Lines; }

// The zero wait only looks at the present state. The reader sets Ended a little after the real
// end, so this can stay true for a moment longer.
bool TTyparaDriver::Running() const {
  return fImpl->Program && !fImpl->Output.WaitFor([](const TImpl::TOutput& o) { return o.Ended; },
                                                  std::chrono::milliseconds(0));
}

int TTyparaDriver::Pid() const { return fImpl->Pid.load(); }

int TTyparaDriver::ProxyPid() const { return fImpl->Proxy ? static_cast<int>(fImpl->Proxy->Pid()) : 0; }

std::string TTyparaDriver::XDisplay() const { return fImpl->Display; }

// Window 0 asks for the root window. The value comes back as xprop prints it, so texts keep their
// quotes; a missing property or no X display gives "".
std::string TTyparaDriver::XProperty(const std::string& aProperty, uint64_t aWindow) const {
  if (fImpl->Display.empty()) return {};
  const std::string window = aWindow == 0 ? std::string("-root") : "-id " + std::to_string(aWindow);
  const std::string answer = vm::testing::RunCommand("/usr/bin/xprop -display " + ShellQuote(fImpl->Display) + " " +
                                                     window + " -notype " + ShellQuote(aProperty) + " 2>/dev/null");
  // "NAME = value" for texts and numbers, "NAME: window id # 0x..., 0x..." for windows; "NAME:  not
  // found." when the window has none.
  const size_t equals = answer.find(" = "), colon = answer.find(": ");
  std::string value;
  if (equals != std::string::npos && (colon == std::string::npos || equals < colon)) value = answer.substr(equals + 3);
  else if (const std::string windows = ": window id # "; answer.find(windows) == colon && colon != std::string::npos)
    value = answer.substr(colon + windows.size());
  else return {};
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// Gathers what a failed test needs to explain itself, without asking the program anything, so it
// also works when the program hangs or is gone.
std::string TTyparaDriver::Describe() const {
  std::string text = "--- the program's output:\n";
  const TImpl::TOutput output = fImpl->Output.Get();
  for (const std::string& line : output.Lines) text += "  " + line + "\n";
  if (output.Ended) text += "--- it ended with exit code " + std::to_string(TestProcess::ExitCode(output.Status)) + "\n";
  text += "--- its last events:\n";
  // Only the last 40 events are shown: of 55, those from index 15 on. The comparison keeps the
  // unsigned subtraction from wrapping when there are fewer.
  const size_t first = fEvents.size() > 40 ? fEvents.size() - 40 : 0;
  for (size_t i = first; i < fEvents.size(); ++i) text += "  " + Compact(fEvents[i]) + "\n";
  std::string log = ServiceLog();
  // Keeps the end of a long log, where the latest lines are.
  if (log.size() > 6000) log = "..." + log.substr(log.size() - 6000);
  return text + "--- the service's log:\n" + log;
}

}  // namespace vm::apptest
