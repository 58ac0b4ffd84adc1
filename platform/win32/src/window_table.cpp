// The table of live windows, the conversions between Win32 and Qt values, and the window calls
// that only read or write a window's record: relatives, ids, styles, procedures, text.
#include "window_record.h"
#include "controls.h"
#include "dialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace win32::core {
namespace {

// Keeps the records of live windows in a map keyed by handle and answers handle-based calls from
// it. Add assigns the handle and takes ownership, Find turns a handle back into a pointer, and
// Remove frees the record. TagWidget and FindByWidget tie Qt widgets to the same handles. A
// pointer from Find lasts only until Remove runs for its handle, so code that sends a message must
// look the handle up again before it touches the record.
constexpr const char* kHandleProperty = "lentoraWindowHandle";

// Records are made and dropped on the GUI thread; the mutex is for IsLive from other threads.
std::mutex g_tableMutex;
std::unordered_map<UINT_PTR, std::unique_ptr<WindowRecord>> g_windows;
std::atomic<UINT_PTR> g_nextHandle{0x10010};  // never 0, never reused

UINT_PTR Key(HWND handle) { return reinterpret_cast<UINT_PTR>(handle); }

}  // namespace

// The lock covers the lookup but not the use of the returned record, so callers belong on the GUI
// thread, where records are dropped.
WindowRecord* Find(HWND handle) {
  if (!handle) return nullptr;
  std::lock_guard lock(g_tableMutex);
  auto found = g_windows.find(Key(handle));
  return found != g_windows.end() ? found->second.get() : nullptr;
}

bool IsLive(HWND handle) {
  std::lock_guard lock(g_tableMutex);
  return handle && g_windows.contains(Key(handle));
}

// Handles run 0x10010, 0x10014, 0x10018 and so on. The map holds pointers, so the returned
// reference survives the map's growth and ends only with Remove.
WindowRecord& Add(std::unique_ptr<WindowRecord> record) {
  record->handle = reinterpret_cast<HWND>(g_nextHandle.fetch_add(4));
  std::lock_guard lock(g_tableMutex);
  WindowRecord& added = *record;
  g_windows.emplace(Key(added.handle), std::move(record));
  return added;
}

void Remove(HWND handle) {
  std::unique_ptr<WindowRecord> gone;
  {
    std::lock_guard lock(g_tableMutex);
    auto found = g_windows.find(Key(handle));
    if (found == g_windows.end()) return;
    gone = std::move(found->second);
    g_windows.erase(found);
  }
  // The record goes outside the lock: its timers and pictures may take a while to free.
}

// Returns a copy of the handles, in no particular order, so the caller can destroy windows while
// walking it. A null owner yields the top-level windows that have none.
std::vector<HWND> TopLevelsOwnedBy(HWND owner) {
  std::vector<HWND> owned;
  std::lock_guard lock(g_tableMutex);
  for (const auto& [key, record] : g_windows) {
    if (!record->isChild && record->parent == owner) owned.push_back(record->handle);
  }
  return owned;
}

void TagWidget(QWidget* widget, HWND handle) { widget->setProperty(kHandleProperty, QVariant::fromValue(Key(handle))); }

// Climbs to the nearest tagged widget, so an untagged inner part of a control resolves to that
// control. A tag whose record is gone ends the climb with null instead of passing on to an outer
// window.
WindowRecord* FindByWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant tag = w->property(kHandleProperty);
    if (tag.isValid()) return Find(reinterpret_cast<HWND>(tag.value<UINT_PTR>()));
  }
  return nullptr;
}

WindowRecord* TopLevelOf(WindowRecord* record) {
  while (record && record->isChild) record = Find(record->parent);
  return record;
}

QMargins NominalFrame(const WindowRecord& record) {
  if (record.isChild) return {};
  // The metrics of the classic platform at 96 dpi: a sizing border, a dialog frame or a thin
  // border, and the caption above the client area.
  int border = (record.style & WS_THICKFRAME) ? 4
               : (record.style & WS_DLGFRAME) ? 3
               : (record.style & WS_BORDER)   ? 1
                                              : 0;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set. A captioned window
  // gets margins 3, 26, 3, 3, or 4, 27, 4, 4 when it also has WS_THICKFRAME.
  int caption = (record.style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
  return {border, border + caption, border, border};
}

QString ToQString(LPCWSTR text) { return text ? QString::fromWCharArray(text) : QString(); }
QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }
std::wstring ToWide(const QString& text) { return text.toStdWString(); }
// RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself, hence left plus width: 100 x 50 at 10, 20 becomes 10, 20, 110, 70.
RECT ToRECT(const QRect& rect) {
  return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}
QRect ToQRect(const RECT& rect) { return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top); }
COLORREF ToCOLORREF(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }
// A COLORREF keeps red in its lowest byte: 0x0080FF gives red 255, green 128, blue 0.
QColor ToQColor(COLORREF color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// Edits and combo boxes are asked directly, because the user can change their text without a call
// to SetWindowTextOf.
std::wstring WindowText(const WindowRecord& record) {
  if (auto* edit = qobject_cast<QLineEdit*>(record.widget.data())) return ToWide(edit->text());
  if (auto* combo = qobject_cast<QComboBox*>(record.widget.data())) return ToWide(combo->currentText());
  return record.text;
}

void SetWindowTextOf(WindowRecord& record, const std::wstring& text) {
  record.text = text;
  QWidget* widget = record.widget;
  if (!widget) return;
  QString qtext = ToQString(text);
  if (!record.isChild) {
    widget->setWindowTitle(qtext);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(qtext);
  } else {
    ShowControlText(record, qtext);
    // A label's or a button's new text is also what a screen reader now says for its control.
    WindowRecord* parent = Find(record.parent);
    if (parent && parent->kind == WindowKind::Dialog) NameControlsByTheirLabels(*parent);
  }
}

}  // namespace win32::core

using namespace win32::core;

BOOL IsWindow(HWND hWnd) { return IsLive(hWnd); }

HWND GetParent(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  return record ? record->parent : nullptr;
}

// Looks at direct children only; when two share an id, the first in the list wins.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  WindowRecord* dialog = Find(hDlg);
  if (!dialog) return nullptr;
  for (HWND child : dialog->children) {
    WindowRecord* record = Find(child);
    if (record && record->id == nIDDlgItem) return child;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  return record && record->isChild ? record->id : 0;
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  WindowRecord* record = Find(hWnd);
  if (!record || !lpClassName || nMaxCount <= 0) return 0;
  // One place is kept for the terminator: with nMaxCount 5, "Button" is cut to "Butt" and 4 is
  // returned.
  int count = std::min<int>(static_cast<int>(record->className.size()), nMaxCount - 1);
  std::copy_n(record->className.begin(), count, lpClassName);
  lpClassName[count] = L'\0';
  return count;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  WindowRecord* record = Find(hWnd);
  if (!record) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(record->proc);
    case GWLP_ID: return record->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(record->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(record->exStyle);
    case GWLP_USERDATA: return record->userData;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  WindowRecord* record = Find(hWnd);
  if (!record) return 0;
  // Read before the switch overwrites it; a caller that replaces the window procedure needs the
  // old one to pass messages on to.
  LONG_PTR previous = GetWindowLongPtrW(hWnd, nIndex);
  switch (nIndex) {
    case GWLP_WNDPROC: record->proc = reinterpret_cast<WNDPROC>(dwNewLong); break;
    case GWLP_ID: record->id = static_cast<int>(dwNewLong); break;
    case GWL_STYLE: ApplyStyle(*record, static_cast<DWORD>(dwNewLong)); break;
    case GWL_EXSTYLE: record->exStyle = static_cast<DWORD>(dwNewLong); break;
    case GWLP_USERDATA: record->userData = dwNewLong; break;
    default: return 0;
  }
  return previous;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, nMaxCount, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) { return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0)); }
