// Inside the window core: what stands behind an HWND, and the table that hands them out.
#pragma once

#include <window_core.h>
#include <window_surface.h>
#include <windows.h>

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;
class QPicture;

// A menu: the items of a window's system menu.
struct HMENU__ {
  struct Item {
    UINT flags;
    UINT_PTR id;
    std::wstring text;
  };
  std::vector<Item> items;
};

// An icon loaded from the program's resources; loaded once, kept for the life of the process.
struct HICON__;

namespace win32::core {

// The window classes the core knows; each has its widget and its class procedure.
enum class WindowKind { Dialog, PushButton, GroupBox, Static, Edit, ComboBox, Trackbar, SizeGrip };

struct DialogUnits {
  int baseX = 0;  // average width of the 52 Latin letters in the dialog font
  int baseY = 0;  // the dialog font's height
};

struct WindowRecord {
  HWND handle = nullptr;
  WindowKind kind = WindowKind::Dialog;
  std::wstring className;
  QPointer<QWidget> widget;
  HWND parent = nullptr;  // the parent of a child window, the owner of a top-level one
  bool isChild = false;
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  WNDPROC proc = nullptr;       // the procedure messages go to (a framework may subclass it)
  WNDPROC classProc = nullptr;  // the procedure of its class
  LONG_PTR userData = 0;
  std::wstring text;           // the window text (an edit and a combo box keep theirs in the widget)
  std::vector<HWND> children;  // creation order, which is the tab order

  // Top-level windows.
  QRect normalClient;  // the client area in screen coordinates while neither minimized nor maximized
  bool hasReportedSize = false;
  UINT reportedSizeType = 0;
  QSize reportedSize;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  std::unique_ptr<HMENU__> systemMenu;
  DialogUnits dialogUnits;
  QEventLoop* modalLoop = nullptr;
  std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;
  std::vector<SurfacePainter*> surfacePainters;
  std::vector<std::shared_ptr<QPicture>> pendingPictures;  // drawn through GetDC, shown at the next paint
  std::optional<COLORREF> background;                      // the class background; none: the widget's own
};

// The table of live windows. Handles are never reused, so a stale handle finds nothing.
// Lookups other than IsLive are for the GUI thread only.
WindowRecord* Find(HWND handle);
bool IsLive(HWND handle);  // any thread
WindowRecord& Add(std::unique_ptr<WindowRecord> record);
void Remove(HWND handle);
std::vector<HWND> TopLevelsOwnedBy(HWND owner);

// The record of a widget (or of its nearest ancestor that is one of ours).
WindowRecord* FindByWidget(const QWidget* widget);
void TagWidget(QWidget* widget, HWND handle);

// The top-level window a window belongs to (itself for a top-level window).
WindowRecord* TopLevelOf(WindowRecord* record);

// The frame the window's style asks for around its client area (top-level windows only).
QMargins NominalFrame(const WindowRecord& record);

// The size event for the window's present size and state, unless that one was the last sent.
void ReportSize(HWND handle);

// Sends a message that stands for a Qt event; true when it reached the default handling, which
// then belongs to the widget's own Qt behaviour.
bool DispatchFromQt(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Called by DefWindowProcW: marks the Qt event behind this message (if any) for Qt's handling.
void MarkDefaultReached(HWND handle, UINT message);

// Asks the window procedure for the tracking limits and gives them to the widget.
void ApplyTrackingLimits(WindowRecord& record);

// Runs a function on the GUI thread later (from any thread); nothing happens once the
// application is gone.
bool RunOnGuiThread(std::function<void()> work);
void EnsureShutdownHook();  // GUI thread, before the first window

// The system menu.
void OpenSystemMenu(HWND handle, QPoint globalPos);

// Text of a window, whatever its widget.
std::wstring WindowText(const WindowRecord& record);
void SetWindowTextOf(WindowRecord& record, const std::wstring& text);

QString ToQString(LPCWSTR text);
QString ToQString(const std::wstring& text);
std::wstring ToWide(const QString& text);
RECT ToRECT(const QRect& rect);
QRect ToQRect(const RECT& rect);
COLORREF ToCOLORREF(const QColor& color);
QColor ToQColor(COLORREF color);

}  // namespace win32::core
