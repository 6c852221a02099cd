#pragma once
// The translation handlers of the main application's toolbars, docks and item views, beside the
// standard handlers of languagehandlers.h (priority 500), each at priority 800:
//   toolbar items   a QToolBar (its title) and the tool buttons on it: a button bound to an action
//                   carries only a tool tip of its own (its text is the action's); an unbound one
//                   its text (a "-" separator none) and tool tip
//   toolbar texts   labels, check boxes and radio buttons on a QToolBar: size, text, tool tip
//   dock panels     QDockWidget: title, tool tip
//   item views      QTreeView and QTableView over a model: tool tip and, while the header shows,
//                   the header's section texts in column order; a translation with more texts
//                   than the view has columns changes none
// A handler answers false, leaving the object alone, when the object is not of its kind.
// Main thread only.

namespace vm::app {

// Adds the four handlers to the program-wide list, once.
void RegisterExtendedLanguageHandlers();

}  // namespace vm::app
