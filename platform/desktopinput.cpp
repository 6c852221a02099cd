/*
 * Binds the X functions at run time and uses one display connection to find, activate and type
 * into other programs' windows. The constructor loads the libraries, opens the display and checks
 * for XTest; when a step fails the display stays or becomes null, which the public calls test
 * before they touch X. Calls that name a foreign window swap in IgnoreError, sync, and then put
 * the former handler back. Characters are typed on a spare key whose mapping the whole X server
 * shares, so RestoreKeys has to wait until the target has read them.
 */
#include "platform/desktopinput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/dynlib.h"

namespace vm::platform {

namespace {

// Errors about windows that went away meanwhile are expected; they must not end the program, as
// Xlib's own handler does.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The members carry the names of the Xlib functions, so a plain call such as XFree(data) inside
// this struct goes through the loaded pointer and needs no linked symbol. The pointers are usable
// once Load has returned true; the helpers below it also need an open display.
struct TDesktopInput::TImpl {
  DynLibHandle x11 = nullptr, xtst = nullptr;
  // Null means unavailable: Available() tests just this pointer.
  Display* display = nullptr;
  int spareKey = 0;     // the key given a character, 0 before one was needed
  // True from the first character put on the spare key until RestoreKeys empties the key; spareKey
  // itself is kept for the next character.
  bool remapped = false;

// decltype takes the signature from the Xlib header without linking the function. A name added
// here needs its Bind in Load too, or the pointer stays null.
#define VM_X_FUNCTION(name) decltype(&::name) name = nullptr
  VM_X_FUNCTION(XOpenDisplay);
  VM_X_FUNCTION(XCloseDisplay);
  VM_X_FUNCTION(XInternAtom);
  VM_X_FUNCTION(XGetWindowProperty);
  VM_X_FUNCTION(XFree);
  VM_X_FUNCTION(XQueryTree);
  VM_X_FUNCTION(XGetWindowAttributes);
  VM_X_FUNCTION(XGetInputFocus);
  VM_X_FUNCTION(XSetInputFocus);
  VM_X_FUNCTION(XRaiseWindow);
  VM_X_FUNCTION(XSendEvent);
  VM_X_FUNCTION(XFlush);
  VM_X_FUNCTION(XSync);
  VM_X_FUNCTION(XDisplayKeycodes);
  VM_X_FUNCTION(XGetKeyboardMapping);
  VM_X_FUNCTION(XChangeKeyboardMapping);
  VM_X_FUNCTION(XKeysymToKeycode);
  VM_X_FUNCTION(XSetErrorHandler);
  VM_X_FUNCTION(XTestQueryExtension);
  VM_X_FUNCTION(XTestFakeKeyEvent);
#undef VM_X_FUNCTION

  template <class F>
  bool Bind(DynLibHandle aLibrary, F& aFunction, const char* aName) {
    aFunction = reinterpret_cast<F>(FindDynamicSymbol(aLibrary, aName));
    return aFunction != nullptr;
  }

  // On failure the handles opened so far stay in the members, and the destructor releases them.
  bool Load(std::string& aError) {
    x11 = LoadDynamicLibrary("libX11.so.6", aError);
    if (!x11) return false;
    xtst = LoadDynamicLibrary("libXtst.so.6", aError);
    if (!xtst) return false;
    // The chain stops at the first missing symbol, so later pointers may still be null when this
    // is false.
    const bool bound = Bind(x11, XOpenDisplay, "XOpenDisplay") && Bind(x11, XCloseDisplay, "XCloseDisplay") &&
                       Bind(x11, XInternAtom, "XInternAtom") && Bind(x11, XGetWindowProperty, "XGetWindowProperty") &&
                       Bind(x11, XFree, "XFree") && Bind(x11, XQueryTree, "XQueryTree") &&
                       Bind(x11, XGetWindowAttributes, "XGetWindowAttributes") &&
                       Bind(x11, XGetInputFocus, "XGetInputFocus") && Bind(x11, XSetInputFocus, "XSetInputFocus") &&
                       Bind(x11, XRaiseWindow, "XRaiseWindow") && Bind(x11, XSendEvent, "XSendEvent") &&
                       Bind(x11, XFlush, "XFlush") && Bind(x11, XSync, "XSync") &&
                       Bind(x11, XDisplayKeycodes, "XDisplayKeycodes") &&
                       Bind(x11, XGetKeyboardMapping, "XGetKeyboardMapping") &&
                       Bind(x11, XChangeKeyboardMapping, "XChangeKeyboardMapping") &&
                       Bind(x11, XKeysymToKeycode, "XKeysymToKeycode") && Bind(x11, XSetErrorHandler, "XSetErrorHandler") &&
                       Bind(xtst, XTestQueryExtension, "XTestQueryExtension") &&
                       Bind(xtst, XTestFakeKeyEvent, "XTestFakeKeyEvent");
    if (!bound) aError = "the X libraries lack functions the typing needs";
    return bound;
  }

  // The order matters: closing the display runs code in libX11 and the closing hook that libXtst
  // registered, so both libraries must still be loaded then.
  ~TImpl() {
    if (display) XCloseDisplay(display);
    FreeDynamicLibrary(xtst);
    FreeDynamicLibrary(x11);
  }

  Window Root() const { return DefaultRootWindow(display); }
  Atom AtomOf(const char* aName) { return XInternAtom(display, aName, False); }

  // Hands a property's items to aUse when they are of aFormat bits (32-bit items as longs);
  // nothing when the window has no such property.
  template <typename TUse>
  void ReadProperty(Window aWindow, const char* aProperty, int aFormat, TUse&& aUse) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 units of 32 bits (16384 bytes) from the start of the property, whatever
    // its type.
    if (XGetWindowProperty(display, aWindow, AtomOf(aProperty), 0, 4096, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success || !data)
      return;
    // The data belongs to Xlib and is freed right after, so aUse has to copy what it wants to
    // keep. A property of another format is freed unused.
    if (format == aFormat) aUse(data, count);
    XFree(data);
  }

  // A property's items of 32-bit format (as longs), empty when the window has none.
  std::vector<unsigned long> Longs(Window aWindow, const char* aProperty) {
    std::vector<unsigned long> values;
    ReadProperty(aWindow, aProperty, 32, [&](unsigned char* aData, unsigned long aCount) {
      // Xlib returns 32-bit items as an array of long, which is 8 bytes wide on 64-bit Linux;
      // reading them as uint32_t would split each item in two.
      values.assign(reinterpret_cast<unsigned long*>(aData), reinterpret_cast<unsigned long*>(aData) + aCount);
    });
    return values;
  }

  std::string Text(Window aWindow, const char* aProperty) {
    std::string text;
    ReadProperty(aWindow, aProperty, 8,
                 [&](unsigned char* aData, unsigned long aCount) { text.assign(reinterpret_cast<const char*>(aData), aCount); });
    return text;
  }

  // Gives 0 for the root window and for a window that is gone, which ends the climb in Inside.
  Window Parent(Window aWindow) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, aWindow, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
  }

  // XQueryTree lists children bottom first, and WindowBelow relies on that order.
  std::vector<Window> Children(Window aWindow) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(display, aWindow, &root, &parent, &children, &count) && children) {
      list.assign(children, children + count);
      XFree(children);
    }
    return list;
  }

  // Climbs from aWindow through its parents; a window counts as inside itself. The root is not
  // compared, so nothing is inside the root here.
  bool Inside(Window aWindow, Window aOuter) {
    for (Window w = aWindow; w != 0 && w != Root(); w = Parent(w))
      if (w == aOuter) return true;
    return false;
  }

  // The window itself when it is a program's top-level window (it has a WM_STATE or a title),
  // else such a window inside it (a window manager's frame holds one).
  Window ClientOf(Window aWindow, int aDepth = 0) {
    // WM_STATE is put on a client window by the window manager, so it decides at once. Otherwise
    // the search goes down at most three levels.
    if (!Longs(aWindow, "WM_STATE").empty()) return aWindow;
    for (Window child : Children(aWindow))
      if (aDepth < 3)
        if (Window client = ClientOf(child, aDepth + 1)) return client;
    // A title counts just for the window the search began with, after nothing inside it had a
    // WM_STATE; a titled inner window is not taken for a program's window.
    return aDepth == 0 && !Title(aWindow).empty() ? aWindow : 0;
  }

  // _NET_WM_NAME holds UTF-8 and is preferred; WM_NAME is the older property, whose bytes are
  // passed on unconverted.
  std::string Title(Window aWindow) {
    std::string title = Text(aWindow, "_NET_WM_NAME");
    return title.empty() ? Text(aWindow, "WM_NAME") : title;
  }

  bool Eligible(Window aWindow) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, aWindow, &attributes)) return false;
    // Override-redirect windows are menus, tooltips and the like that bypass the window manager.
    // IsViewable also requires every ancestor to be mapped.
    if (attributes.override_redirect || attributes.map_state != IsViewable) return false;
    const std::vector<unsigned long> state = Longs(aWindow, "WM_STATE");
    if (!state.empty() && state[0] == IconicState) return false;
    const Atom hidden = AtomOf("_NET_WM_STATE_HIDDEN");
    for (unsigned long s : Longs(aWindow, "_NET_WM_STATE"))
      if (s == hidden) return false;
    // A window without _NET_WM_PID passes this test, since setting the property is voluntary.
    const std::vector<unsigned long> pid = Longs(aWindow, "_NET_WM_PID");
    if (!pid.empty() && pid[0] == static_cast<unsigned long>(getpid())) return false;
    return !Title(aWindow).empty();
  }

  // Window managers list the hints they honour in _NET_SUPPORTED on the root window; without such
  // a list this is false.
  bool Supported(const char* aAtom) {
    const Atom wanted = AtomOf(aAtom);
    for (unsigned long a : Longs(Root(), "_NET_SUPPORTED"))
      if (a == wanted) return true;
    return false;
  }

  bool FakeKey(unsigned int aKeyCode, bool aPress) {
    // Sent again, up to ten more times, while the server takes nothing.
    for (int attempt = 0; attempt < 11; ++attempt)
      if (XTestFakeKeyEvent(display, aKeyCode, aPress ? True : False, CurrentTime)) return true;
    return false;
  }

  // Finds a key code with no symbols at all, so that giving it a character takes no meaning from a
  // real key. The result is cached; 0 means that no key is free, and the next call searches again.
  int SpareKey() {
    if (spareKey) return spareKey;
    int low = 0, high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perKey);
    if (!map) return 0;
    // Searches from the highest code down. The table holds perKey symbols for each code from low
    // on: with low 8 and perKey 7, code 10 has entries 14 to 20.
    for (int code = high; code >= low && !spareKey; --code) {
      bool empty = true;
      for (int i = 0; i < perKey; ++i) empty = empty && map[(code - low) * perKey + i] == NoSymbol;
      if (empty) spareKey = code;
    }
    XFree(map);
    return spareKey;
  }
};

TDesktopInput::TDesktopInput() : fImpl(std::make_unique<TImpl>()) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    fUnavailable = "there is no X display (DISPLAY is not set)";
    return;
  }
  std::string error;
  if (!fImpl->Load(error)) {
    fUnavailable = "the X libraries cannot be loaded: " + error;
    return;
  }
  fImpl->display = fImpl->XOpenDisplay(display);
  if (!fImpl->display) {
    fUnavailable = std::string("the X display ") + display + " cannot be opened";
    return;
  }
  int event = 0, error1 = 0, major = 0, minor = 0;
  if (!fImpl->XTestQueryExtension(fImpl->display, &event, &error1, &major, &minor)) {
    fUnavailable = "the X server has no test extension (XTest)";
    // Closed here and set to null, so that Available() is false and ~TImpl does not close it a
    // second time.
    fImpl->XCloseDisplay(fImpl->display);
    fImpl->display = nullptr;
  }
}

TDesktopInput::~TDesktopInput() {
  // The display is still open here, because fImpl is destroyed after this body.
  if (Available()) RestoreKeys();
}

bool TDesktopInput::Available() const { return fImpl->display != nullptr; }

uint64_t TDesktopInput::WindowBelow(uint64_t aOwnWindow) {
  if (!Available()) return 0;
  TImpl& x = *fImpl;
  // The handler is one for the whole process, hence it is saved and put back before returning.
  auto* old = x.XSetErrorHandler(IgnoreError);
  // The window manager's stacking order of the programs' windows, bottom first; without a window
  // manager the root's children in the X server's order, bottom first.
  std::vector<Window> order;
  for (unsigned long w : x.Longs(x.Root(), "_NET_CLIENT_LIST_STACKING")) order.push_back(w);
  // ClientOf gives 0 for children that hold no program's window, and those are left out of the
  // order.
  if (order.empty()) {
    for (Window child : x.Children(x.Root()))
      if (Window client = x.ClientOf(child)) order.push_back(client);
  }
  Window found = 0;
  // order.size() stands for "not found".
  size_t own = order.size();
  // Tested both ways, since aOwnWindow may be a widget inside the listed window or a frame around
  // it.
  for (size_t i = 0; i < order.size(); ++i)
    if (x.Inside(static_cast<Window>(aOwnWindow), order[i]) || x.Inside(order[i], static_cast<Window>(aOwnWindow))) own = i;
  // Walks down from the entry below the own one: with own 2 it looks at 1, then 0. When the own
  // window is not in the list the loop ends at once and the result is 0.
  for (size_t i = own; i-- > 0 && own < order.size();) {
    if (x.Eligible(order[i])) {
      found = order[i];
      break;
    }
  }
  // X errors arrive asynchronously; the sync brings those of the requests above in while
  // IgnoreError is still set.
  x.XSync(x.display, False);
  x.XSetErrorHandler(old);
  return found;
}

std::string TDesktopInput::Title(uint64_t aWindow) {
  if (!Available()) return {};
  auto* old = fImpl->XSetErrorHandler(IgnoreError);
  std::string title = fImpl->Title(static_cast<Window>(aWindow));
  fImpl->XSync(fImpl->display, False);
  fImpl->XSetErrorHandler(old);
  return title;
}

void TDesktopInput::Activate(uint64_t aWindow) {
  if (!Available()) return;
  TImpl& x = *fImpl;
  auto* old = x.XSetErrorHandler(IgnoreError);
  const auto window = static_cast<Window>(aWindow);
  if (x.Supported("_NET_ACTIVE_WINDOW")) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.AtomOf("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // asked for by the user, through a pager-like tool
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with these masks, the message reaches the window manager, which may refuse
    // it. HasFocus tells later whether it worked.
    x.XSendEvent(x.display, x.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    x.XRaiseWindow(x.display, window);
    x.XSetInputFocus(x.display, window, RevertToParent, CurrentTime);
  }
  x.XSync(x.display, False);
  x.XSetErrorHandler(old);
}

bool TDesktopInput::HasFocus(uint64_t aWindow) {
  if (!Available()) return false;
  TImpl& x = *fImpl;
  auto* old = x.XSetErrorHandler(IgnoreError);
  Window focus = 0;
  int revert = 0;
  x.XGetInputFocus(x.display, &focus, &revert);
  // None and PointerRoot are special focus values and not windows, so they must not be looked up
  // in the tree.
  const bool inside = focus != None && focus != PointerRoot && x.Inside(focus, static_cast<Window>(aWindow));
  x.XSync(x.display, False);
  x.XSetErrorHandler(old);
  return inside;
}

bool TDesktopInput::TypeCodePoint(char32_t aCodePoint) {
  if (!Available()) return false;
  TImpl& x = *fImpl;
  unsigned int key = 0;
  if (aCodePoint < 32) {
    // Enter uses its own key, so the spare key's mapping is left alone.
    key = x.XKeysymToKeycode(x.display, XK_Return);
  } else {
    key = static_cast<unsigned int>(x.SpareKey());
    if (key == 0) return false;
    // Latin-1 characters are their own key symbols; every other character is 0x01000000 + it.
    KeySym symbol = (aCodePoint >= 0x20 && aCodePoint <= 0x7E) || (aCodePoint >= 0xA0 && aCodePoint <= 0xFF)
                        ? static_cast<KeySym>(aCodePoint)
                        : static_cast<KeySym>(0x01000000u | aCodePoint);
    // For example U+00E9 keeps the symbol 0xE9, while U+20AC becomes 0x010020AC.
    KeySym symbols[2] = {symbol, symbol};  // with and without Shift
    x.XChangeKeyboardMapping(x.display, static_cast<int>(key), 2, symbols, 1);
    x.remapped = true;
    // The server must have taken the new mapping before the key press arrives.
    x.XSync(x.display, False);
  }
  if (key == 0) return false;
  const bool sent = x.FakeKey(key, true) && x.FakeKey(key, false);
  x.XSync(x.display, False);
  return sent;
}

bool TDesktopInput::PressPaste() {
  if (!Available()) return false;
  TImpl& x = *fImpl;
  const unsigned int control = x.XKeysymToKeycode(x.display, XK_Control_L);
  const unsigned int v = x.XKeysymToKeycode(x.display, XK_v);
  if (control == 0 || v == 0) return false;
  const bool sent = x.FakeKey(control, true) && x.FakeKey(v, true) && x.FakeKey(v, false);
  // Released even when a step before failed, or Control would stay held down for the whole
  // desktop.
  const bool released = x.FakeKey(control, false);
  x.XSync(x.display, False);
  return sent && released;
}

void TDesktopInput::RestoreKeys() {
  TImpl& x = *fImpl;
  if (!Available() || !x.remapped || x.spareKey == 0) return;
  KeySym none = NoSymbol;
  // One NoSymbol makes the key empty again, which is the state in which SpareKey found it.
  x.XChangeKeyboardMapping(x.display, x.spareKey, 1, &none, 1);
  x.XSync(x.display, False);
  x.remapped = false;
}

}  // namespace vm::platform
