#pragma once
// The end-to-end tests' driver of the real Typara: it starts the program as scripts/run.sh does
// (the real service installed and started first under the test's root, the program then, with
// libglintcore.so beside it), on a private D-Bus session bus, offscreen or on an X display, with
// the program's control socket switched on (app/programs/automation.h), and drives it as a user
// does: the main window's actions and menus, the dialogs that open, widgets' values and item
// views' rows. Every wait is on what the program reports (its events, its standard output), with
// a generous failure time-out, never on a sleep.
//
// Use:
//   TTyparaDriver typara(TyparaDriverOptions());
//   ASSERT_EQ(typara.Start(), "");
//   ASSERT_TRUE(typara.WaitForMainWindow()) << typara.Describe();
//   ASSERT_EQ(typara.Trigger("Help/About"), "");
//   const auto about = typara.WaitForWindow("AboutDialog");
//   ASSERT_EQ(typara.PressButton("Close", "AboutDialog"), "");
//   ASSERT_EQ(typara.Trigger("File/Exit"), "");
//   EXPECT_EQ(typara.WaitForExit(), 0);
// The options' paths come from the test program's VELMORA_TYPARA and VELMORA_KERNDALE (every app
// test that includes this header gets them); VELMORA_TEST_DISPLAY ("xvfb" for a private Xvfb, or
// an X display such as ":57") runs the program on X instead of offscreen; a private Xvfb gets the
// window manager openbox too, when it is installed.
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vm::apptest {

struct TButtonInfo {
  std::string Text, Name, Class;
  bool Enabled = false, Checkable = false, Checked = false;
};

// A visible top-level window or dialog.
struct TWindowInfo {
  int Id = 0;
  std::string Class, Name, Title;
  bool Modal = false, Active = false, Minimized = false, Maximized = false;
  std::vector<std::string> Texts;  // labels, message texts, read-only text fields
  std::vector<TButtonInfo> Buttons;
  int X = 0, Y = 0, Width = 0, Height = 0;  // the client area
  uint64_t Native = 0;  // the X window on an X display (0 offscreen)
  std::string KeptAbove;  // the window this one is kept above (its object name), empty when none
  // Every text, one a line.
  std::string AllText() const;
  bool HasText(const std::string& aPart) const;
  const TButtonInfo* Button(const std::string& aTextOrName) const;
  static TWindowInfo FromJson(const QJsonObject& aWindow);
};

struct TActionInfo {
  std::string Name, Text, Shortcut;
  bool Enabled = false, Visible = false, Checkable = false, Checked = false;
  std::vector<std::string> Paths;  // "File/Exit"
  std::vector<int> IconPixels;      // the widths of its icon's pictures in device pixels, largest first
};

struct TRowInfo {
  std::vector<std::string> Texts;   // the display texts of the visible columns
  std::vector<std::string> Spoken;  // what a screen reader says of them (the text unless told more)
  std::vector<QRect> Cells;         // where each of them lies in the view (as Grab of the view shows it)
  int Depth = 0;
  bool Selected = false, Current = false;
  bool Shown = false;  // some of it lies in the view's visible area
};

// A widget's state as the program reports it.
struct TWidgetState {
  QJsonObject Json;
  std::string Text() const;
  std::string Current() const;
  bool Checked() const;
  bool Enabled() const;
  // Left, top, width and height in its window's coordinates.
  QRect Geometry() const;
  std::vector<std::string> Columns() const;
  std::vector<int> ColumnWidths() const;  // of Columns(), in pixels
  std::vector<TRowInfo> Rows() const;
};

struct TTyparaDriverOptions {
  // The program: Typara, or another of the system's programs with the control socket (Dalewright);
  // its lines on standard output begin with its file name ("typara: ").
  std::string Typara;
  std::string Kerndale;  // the service program
  std::string Ferrywick;  // the session proxy
  // Installs and starts the service before the program ("/install /silent", then "/start").
  bool StartService = true;
  // Starts the session proxy once the service runs and waits until it is connected, as a user's
  // session does (it retries every 250 ms here); without it the program says the proxy is missing.
  bool StartProxy = false;
  // Starts the program through this script (scripts/launch.sh, as the README and the menu entry
  // do) with "--build" and the program's build tree, instead of directly: the script installs and
  // starts the service and the proxy itself, so StartService and StartProxy are not looked at.
  std::string Launcher;
  // Empty: offscreen. "xvfb": a private Xvfb for the program. Else an X display (":57").
  std::string Display;
  std::vector<std::string> Arguments;
  // The control socket's file name in the runtime folder: a second program beside the first (on
  // the same display and service) takes another.
  std::string ControlSocket = "typara-control";
  // "NAME=value" for the program, over the test's own environment.
  std::vector<std::string> Environment;
  // Runs once the service is up, before the program starts (to put data into the service's
  // database, for example).
  std::function<void()> BeforeProgram;
  // The failure time-out of every wait.
  std::chrono::milliseconds Timeout{180000};
};

#if defined(VELMORA_TYPARA) && defined(VELMORA_KERNDALE) && defined(VELMORA_FERRYWICK)
inline TTyparaDriverOptions TyparaDriverOptions() {
  TTyparaDriverOptions options;
  options.Typara = VELMORA_TYPARA;
  options.Kerndale = VELMORA_KERNDALE;
  options.Ferrywick = VELMORA_FERRYWICK;
  if (const char* display = std::getenv("VELMORA_TEST_DISPLAY")) options.Display = display;
  return options;
}
#endif

class TTyparaDriver {
 public:
  explicit TTyparaDriver(TTyparaDriverOptions aOptions);
  // Ends the program (as a stop signal does; killed when it does not end), then the service.
  ~TTyparaDriver();
  TTyparaDriver(const TTyparaDriver&) = delete;
  TTyparaDriver& operator=(const TTyparaDriver&) = delete;

  // A stand-in for the program aName on the program's PATH, which records each call's arguments
  // (one line per call, the arguments separated by blanks) and succeeds. Before Start.
  void StubProgram(const std::string& aName);
  // The recorded calls of a stub.
  std::vector<std::string> StubCalls(const std::string& aName) const;
  // Waits until a call of the stub holds aPart.
  bool WaitForStubCall(const std::string& aName, const std::string& aPart);

  // The service (unless the options say not to), the program, and the connection to its control
  // socket: "" when all is up, else what failed.
  std::string Start();

  // ---- waits (false or empty when the time-out passed or the program ended first) ----
  // A milestone line of the program (its standard output without "typara: "), since the current
  // process of the program started.
  bool WaitForMilestone(const std::string& aText);
  // The main window shown (the milestone "main window shown").
  bool WaitForMainWindow();
  // A visible window whose title, class or object name is aWhich.
  std::optional<TWindowInfo> WaitForWindow(const std::string& aWhich);
  // A visible window one of whose texts (or whose title) holds aPart.
  std::optional<TWindowInfo> WaitForDialog(const std::string& aPart);
  // The window aId closed (no longer visible).
  bool WaitForWindowClosed(int aId);
  // The welcome dialog that a fresh root shows first, waited for and closed: true once it is gone.
  bool DismissWelcome();
  // Library > Add Font Folder with aFolder typed into its dialog and OK pressed (the dialog's other
  // choices as they stand): "" once the dialog took it, else what failed.
  std::string AddFontFolder(const std::filesystem::path& aFolder);
  // A notification shown on the main window's bar whose text holds aPart, since the current
  // process started; with aSince, only one after that many events.
  bool WaitForNotification(const std::string& aPart, size_t aSince = 0);
  // aDone holds; looked at again whenever the program reports something, and at least every
  // 100 ms (for state that nothing reports). With aTimeout, within that time instead of the
  // options' (for a check that something does not happen within a stated time).
  bool WaitUntil(const std::function<bool()>& aDone, std::optional<std::chrono::milliseconds> aTimeout = {});
  // The program's end: its exit code (128 + signal when a signal ended it), -1 on time-out.
  int WaitForExit();
  // The program started itself again (the same process, as "Restart Typara" does): reconnected to
  // the new control socket.
  bool WaitForRestart();

  // ---- what a user sees ----
  std::vector<TWindowInfo> Windows();
  std::optional<TWindowInfo> Window(const std::string& aWhich);
  std::vector<TActionInfo> Actions();
  std::optional<TActionInfo> Action(const std::string& aNameOrPath);
  std::optional<TWidgetState> State(const std::string& aName, const std::string& aWindow = {});
  std::vector<std::vector<std::string>> Rows(const std::string& aView, const std::string& aWindow = {});

  // ---- what a user does ("" when done, else the program's reason) ----
  std::string Trigger(const std::string& aNameOrPath);
  std::string PressButton(const std::string& aTextOrName, const std::string& aWindow = {});
  std::string CloseWindow(const std::string& aWindow);
  std::string SetValue(const std::string& aName, const QJsonValue& aValue, const std::string& aWindow = {});
  std::string SelectRows(const std::string& aView, const std::vector<std::string>& aTexts, bool aDouble = false,
                         const std::string& aWindow = {});
  // A click on the row with aRowText where it lies in the column titled aColumn (a row's icon, for
  // one); SelectRows clicks a row where its text is.
  std::string ClickCell(const std::string& aView, const std::string& aRowText, const std::string& aColumn,
                        const std::string& aWindow = {});
  std::string SelectRowNumbers(const std::string& aView, const std::vector<int>& aRows, bool aDouble = false,
                               const std::string& aWindow = {});
  std::string Key(const std::string& aKey, const std::string& aName = {}, const std::string& aWindow = {});
  // A docked panel floated as a user does, with a double click on its title bar.
  std::string FloatPanel(const std::string& aPanel);
  // A drag from a file manager (local paths, other addresses) dropped at the centre of a widget,
  // the source proposing aProposed ("copy", "move" or "link"): the action the program took it
  // with, "none" when it refused the drag, or "error: " and the reason.
  std::string DropOn(const std::string& aName, const std::vector<std::filesystem::path>& aPaths,
                     const std::vector<std::string>& aUrls = {}, const std::string& aProposed = "copy",
                     const std::string& aWindow = {});
  // A window moved and sized as a user drags its frame; a column's divider dragged to aWidth.
  std::string Place(const std::string& aWindow, int aX, int aY, int aWidth, int aHeight);
  // A window maximised as its frame's maximise button does.
  std::string Maximize(const std::string& aWindow);
  std::string ResizeColumn(const std::string& aView, int aColumn, int aWidth, const std::string& aWindow = {});
  std::string Grab(const std::filesystem::path& aPng, const std::string& aWindow = {}, const std::string& aName = {});

  // ---- the service ----
  std::string KillService();   // SIGKILL, waited for
  std::string StopService();   // "/stop"
  std::string StartService();  // "/start", waited for until its log says it runs
  // Waits until the session proxy is connected to the service (aConnected) or not.
  bool WaitForProxy(bool aConnected);

  // ---- for failure messages and checks ----
  // The program's standard output so far.
  std::vector<std::string> Output() const;
  // Every event received, in order (windows shown and closed, milestones, notifications).
  const std::vector<QJsonObject>& Events() const { return fEvents; }
  // The program's output, the last events and the service's log.
  std::string Describe() const;
  bool Running() const;
  int Pid() const;
  // The session proxy's process (0 when the options did not start it).
  int ProxyPid() const;
  // The X display the program runs on ("" offscreen).
  std::string XDisplay() const;
  // What the display holds of a window's property aProperty (the root window's when aWindow is 0),
  // as xprop tells it: "\"Options\"" for a title, "0x400007, 0x600009" for a window list; "" when
  // the window has none.
  std::string XProperty(const std::string& aProperty, uint64_t aWindow = 0) const;
  // One request as it goes over the socket; its answer, or an answer with "ok" false.
  QJsonObject Request(QJsonObject aRequest);

 private:
  struct TImpl;
  std::string Connect();
  std::string StartWindowManager(const std::string& aDisplay);
  // Reads what the program sent within aTimeoutMs; false when nothing came.
  bool Pump(int aTimeoutMs);
  bool PastDeadline(std::chrono::steady_clock::time_point aDeadline) const;
  std::string Do(QJsonObject aRequest);

  TTyparaDriverOptions fOptions;
  std::unique_ptr<TImpl> fImpl;
  std::vector<QJsonObject> fEvents;
  size_t fProcessStart = 0;  // the first event of the program's current process
};

}  // namespace vm::apptest
