#pragma once
// The program's control socket: a test interface that a user never meets. It is switched on only
// when the environment variable VELMORA_AUTOMATION names a socket path, whose folder must be one of
// the user's private folders (owned by the user, writable by no one else); the socket itself is
// made for the user alone. Without the variable nothing of it exists.
//
// Protocol: one JSON object per line in each direction. A request carries "id" and "cmd"; its
// answer carries the same "id", "ok" and, when not ok, "error". Lines without "id" are events
// ("event": "shown" / "closed" with "window", "milestone" and "notification" with "text"); a new
// connection first receives every event recorded since the start, in order.
//
// Commands (a "window" selector is an id, or an object name, class name or title, exactly):
//   windows                         the visible top-level windows and dialogs: id, class, name,
//                                   title, modal, active, minimized, texts (labels, message texts, read-only
//                                   text fields), buttons (text without '&', name, enabled,
//                                   checkable, checked)
//   actions [window]                the main window's actions (name, text without '&', enabled,
//                                   checked, checkable, shortcut, paths, iconPixels: the widths of
//                                   its icon's pictures in device pixels) and its menus as paths
//                                   ("File/Exit"; a context menu's path starts at its title, else
//                                   at the title of the panel it is in, else at its object name)
//   trigger action                  an action by object name or menu path (the menus along the
//                                   path are told they are about to show, as when a user opens
//                                   them); refused when disabled
//   press button [window]           a button by text (without '&') or object name
//   close window                    closes a window as its close box does
//   (a widget "name" may be "Outer/inner": a widget named inner inside one named Outer)
//   set name value [window]         a line edit, combo box, spin box, check box, radio button,
//                                   slider or plain text edit takes the value as a user gives it
//   state name [window]             a widget's state: class, enabled, visible, text, checked,
//                                   current, value, items, selectedText (of an edit); for an item view its columns, its rows
//                                   (display texts, spoken texts, depth, selected) in display order
//   select name rows|texts [double] [window]
//                                   clicks rows of an item view (the first alone, the others with
//                                   Ctrl), by flat row number or by the text of a cell
//   key key [name] [window]         a key press (QKeySequence text) on a widget (which takes the
//                                   keyboard focus first) or a window's focus
//   grab path [window] [name]       the window (or widget) as a PNG file
//   float name                      a docked panel's title bar double-clicked (it floats)
//   drop name paths|urls|text [action] [window]
//                                   a drag from a file manager dropped at the centre of a widget
//                                   (paths: local files or folders; action: the one the source
//                                   proposes, "copy", "move" or "link"); the answer says whether
//                                   it was "accepted" and with which "action" (or "none")
//   place window rect               moves and sizes a window as a user drags its frame
//                                   (rect: [x, y, width, height] of its client area)
//   process                         the program's shut-down state: "terminating" (its exception
//                                   handler is in shut-down mode) and "watchdog" (the seconds of
//                                   the armed shut-down watchdog, 0 when none)
//   resizecolumn name column width [window]
//                                   drags a column's divider of an item view's header (column:
//                                   the index among the shown columns, as "state" lists them)
// A window's description also gives its "geometry" ([x, y, width, height] of its client area), the
// window it is kept above ("keptAbove", an object name, empty when none),
// an item view's state the "widths" of its shown columns.
//
// Everything runs on the GUI thread from its event loop, nested loops of modal dialogs included,
// so a modal dialog never blocks the socket. What a user does (trigger, press, close, set,
// select, key) is queued: the answer goes out at once, and the next request waits until the
// queued step has begun, so a step that opens a modal dialog returns and the dialog can be read.
#include <string>

namespace vm::app {

// Opens the control socket when VELMORA_AUTOMATION is set. True when it listens; false with the
// reason in aError when it is set but cannot be used, and false with aError empty when it is unset.
bool StartAutomation(std::string& aError);
// Closes the socket and its connections (nothing when it was never opened).
void StopAutomation();

// Events for the stream (nothing while the socket is closed).
void AutomationMilestone(const std::string& aText);
void AutomationNotification(const std::string& aText);

}  // namespace vm::app
