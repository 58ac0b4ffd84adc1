// For the platform layers only (the program never includes this): what the application-framework
// layer needs from the window core beyond the Win32 calls of windows.h: the dialog manager, the
// link between handles and Qt widgets, and the nested loop a modal window runs.
#pragma once

#include <windows.h>
#include <resource_table.h>

#include <functional>

class QWidget;

namespace win32 {

// Called with a window the moment its handle exists, before it receives its first message, so
// that a framework can attach its object and subclass the window (the part a CBT hook plays on
// the real platform).
using CreationHook = void (*)(HWND window, void* context);

// The dialog manager: creates the dialog window of a compiled template (client size from dialog
// units, with base units measured from the template's font), sends WM_CREATE and WM_SIZE, creates
// the controls in template order (which is also the tab order), sends WM_INITDIALOG and, when it
// returns non-zero, gives the focus to the first tab stop; finally shows the window when the
// template asks for WS_VISIBLE and the initialisation did not already show it. Returns null, with
// the window gone, when WM_CREATE answers -1. owner may be null.
HWND CreateDialogFromTemplate(const res::DialogTemplate& dialogTemplate, HWND owner, CreationHook hook, void* context);

// Runs the calling thread's events until stillModal() answers false; the window is modal for the
// application meanwhile. EndModalLoop (from any handler) wakes the loop so that it asks again.
void RunModalLoop(HWND window, const std::function<bool()>& stillModal);
void EndModalLoop(HWND window);

// The Qt widget behind a handle (null for none), and the handle of a widget (or of its nearest
// ancestor that is a window of ours).
QWidget* WidgetOf(HWND window);
HWND HandleOf(const QWidget* widget);

}  // namespace win32
