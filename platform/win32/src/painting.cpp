// Painting: paint events turned into WM_ERASEBKGND and WM_PAINT, device contexts over QPainter,
// drawing outside paint events (GetDC) through a synchronous repaint, and the surface painters
// of the media layer.
#include "painting.h"

#include "bridge.h"
#include "window_record.h"

#include <program_text.h>
#include <window_surface.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

// A device context: a painter on a window's widget (inside its paint event) or on a recording
// (outside), made when the first drawing call needs it.
struct HDC__ {
  // A context with the target Nothing never gets a painter, so the drawing calls made on it fail
  // without touching a widget.
  enum class Target { Nothing, Widget, Recording };

  Target target = Target::Nothing;
  HWND window = nullptr;
  // Becomes null by itself when the widget is destroyed, so Painter() returns null instead of
  // painting on a dead widget.
  QPointer<QWidget> widget;
  // Shared because the recording outlives its context: ReleaseDC keeps it while deleting the
  // context, then queues it on the window's record.
  std::shared_ptr<QPicture> recording;
  std::optional<QRegion> clip;  // none: the whole area being painted
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF textColor = RGB(0, 0, 0);
  std::unique_ptr<QPainter> painter;

  // Clip and background colour set before the first drawing call are only stored, and applied here
  // when the painter is made; later changes go straight to the painter through their setters. The
  // text colour is not applied here, since DrawTextW reads it at each call. Callers must expect
  // null.
  QPainter* Painter() {
    if (!painter) {
      if (target == Target::Widget && widget) painter = std::make_unique<QPainter>(widget.data());
      else if (target == Target::Recording) painter = std::make_unique<QPainter>(recording.get());
      else return nullptr;
      if (clip) painter->setClipRegion(*clip);
      painter->setBackground(win32::core::ToQColor(bkColor));
    }
    return painter->isActive() ? painter.get() : nullptr;
  }

  // Must run before another painter opens on the same widget, which takes one active painter at a
  // time, and before a recording is replayed.
  void End() {
    if (painter && painter->isActive()) painter->end();
    painter.reset();
  }
};

namespace win32::core {
namespace {

// One paint event in progress. It lives on the stack of BridgePaint, and t_sessions points to it
// only while WM_PAINT is being dispatched.
struct PaintSession {
  HWND window;
  QWidget* widget;
  QRegion region;
  // Limits WM_ERASEBKGND to one per paint event, however often the window procedure calls
  // BeginPaint.
  bool erased = false;
  std::vector<HDC__*> openContexts;  // from BeginPaint, not yet given back
};
thread_local std::vector<PaintSession*> t_sessions;

// Device contexts handed out and not yet given back (GUI thread only).
std::unordered_set<HDC__*> g_liveContexts;

// The caller owns the result and must have it freed through DeleteContext; contexts built on the
// stack elsewhere are never entered in g_liveContexts.
HDC__* NewContext(HDC__::Target target, HWND window, QWidget* widget) {
  auto* dc = new HDC__;
  dc->target = target;
  dc->window = window;
  dc->widget = widget;
  if (target == HDC__::Target::Recording) dc->recording = std::make_shared<QPicture>();
  g_liveContexts.insert(dc);
  return dc;
}

// Compares the pointer without following it, so a handle that was already given back can be
// tested.
bool IsLiveContext(HDC dc) { return dc && g_liveContexts.contains(dc); }

// Does not touch a session's openContexts: EndPaint takes the context out of that list first, or
// BridgePaint would delete it a second time.
void DeleteContext(HDC__* dc) {
  dc->End();
  g_liveContexts.erase(dc);
  delete dc;
}

// Searches from the innermost session outwards, as paint events can nest.
PaintSession* SessionOf(HWND window) {
  for (auto it = t_sessions.rbegin(); it != t_sessions.rend(); ++it) {
    if ((*it)->window == window) return *it;
  }
  return nullptr;
}

QColor BrushColor(HBRUSH brush) {
  // The only brushes are the system colours', spelled as the colour index + 1.
  return ToQColor(GetSysColor(static_cast<int>(reinterpret_cast<UINT_PTR>(brush)) - 1));
}

void PaintSurfaces(WindowRecord& record, QWidget* widget) {
  // Iterates over a copy, because a painter may attach or detach painters while it runs. One
  // detached meanwhile is skipped by the check below; one attached meanwhile waits for the next
  // paint.
  std::vector<SurfacePainter*> painters = record.surfacePainters;
  for (SurfacePainter* painter : painters) {
    WindowRecord* still = Find(record.handle);
    if (!still || std::ranges::find(still->surfacePainters, painter) == still->surfacePainters.end()) continue;
    HDC__ dc;
    dc.target = HDC__::Target::Widget;
    dc.window = record.handle;
    dc.widget = widget;
    painter->PaintSurface(&dc);
    dc.End();
  }
}

// Each recording is laid over one paint only and then dropped, so a later repaint does not bring
// it back.
void ReplayRecordings(WindowRecord& record, QWidget* widget) {
  if (record.pendingPictures.empty()) return;
  QPainter painter(widget);
  for (const auto& picture : record.pendingPictures) painter.drawPicture(0, 0, *picture);
  record.pendingPictures.clear();
}

// What GetDC drew shows at once: the window repaints the drawn part now and lays the recording
// over its own painting. Recordings hidden under a newer, larger one are dropped.
void ShowRecording(WindowRecord& record, std::shared_ptr<QPicture> recording) {
  QWidget* widget = record.widget;
  if (!widget || !widget->isVisible()) return;
  QRect area = recording->boundingRect() & widget->rect();
  if (area.isEmpty()) return;
  // An older recording goes only if its whole bounding rectangle lies within the new area: with an
  // area of 100 by 50 at the origin, one of 20 by 20 at (10, 10) is dropped, while one reaching x
  // = 120 stays.
  std::erase_if(record.pendingPictures, [&](const auto& older) { return area.contains(older->boundingRect()); });
  record.pendingPictures.push_back(std::move(recording));
  // Qt does not allow a repaint from within painting, so the area is only scheduled then.
  if (IsPainting()) widget->update(area);
  else widget->repaint(area);
}

std::mutex g_invalidMutex;
// The areas not yet handed to widgets, by window. An entry means that a request to the GUI thread
// is already under way.
std::unordered_map<HWND, QRegion> g_pendingInvalid;

}  // namespace

bool IsPainting() { return !t_sessions.empty(); }

void FillClientArea(HDC dc, HWND window, COLORREF color) {
  if (!dc) return;
  QPainter* painter = dc->Painter();
  if (!painter) return;
  SIZE size = ClientSize(window);
  painter->fillRect(QRect(0, 0, size.cx, size.cy), ToQColor(color));
}

// Layers are painted from the bottom up: the window procedure's WM_PAINT, Qt's own painting if
// that message reached DefWindowProcW, the surface painters, and last the recordings from GetDC.
void BridgePaint(QWidget* widget, QPaintEvent* event, const std::function<void(QPaintEvent*)>& qtPainting) {
  WindowRecord* record = Find(HandleOf(widget));
  if (!record || record->widget != widget) {
    qtPainting(event);
    return;
  }
  HWND handle = record->handle;
  PaintSession session{handle, widget, event->region(), false, {}};
  t_sessions.push_back(&session);
  bool qtPaints = DispatchFromQt(handle, WM_PAINT, 0, 0);
  // Contexts the procedure did not give back are ended here, since the painting below opens its
  // own painters on the same widget.
  for (HDC__* dc : session.openContexts) DeleteContext(dc);
  t_sessions.pop_back();

  // The handlers may have destroyed the window, so the record is looked up again before it is
  // used.
  record = Find(handle);
  if (!record) return;
  if (qtPaints) qtPainting(event);
  PaintSurfaces(*record, widget);
  if ((record = Find(handle))) ReplayRecordings(*record, widget);
}

}  // namespace win32::core

using namespace win32::core;

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint) return nullptr;
  *lpPaint = PAINTSTRUCT{};
  PaintSession* session = SessionOf(hWnd);
  if (!session) {
    // Outside a paint event there is nothing to paint: a device context that draws nothing.
    lpPaint->hdc = NewContext(HDC__::Target::Nothing, hWnd, nullptr);
    return lpPaint->hdc;
  }
  if (!session->erased) {
    // Set before the message is sent, so that a BeginPaint from within the erase handler does not
    // send it again.
    session->erased = true;
    HDC__ eraser;
    eraser.target = HDC__::Target::Widget;
    eraser.window = hWnd;
    eraser.widget = session->widget;
    // A result of 0 means the background was not erased, which the caller learns through fErase;
    // DefWindowProcW returns 1 after filling it.
    lpPaint->fErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&eraser), 0) == 0;
    eraser.End();
  }
  HDC__* dc = NewContext(HDC__::Target::Widget, hWnd, session->widget);
  session->openContexts.push_back(dc);
  lpPaint->hdc = dc;
  lpPaint->rcPaint = ToRECT(session->region.boundingRect());
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  // A second EndPaint with the same structure fails here, as its context is no longer live.
  if (!lpPaint || !IsLiveContext(lpPaint->hdc)) return FALSE;
  if (PaintSession* session = SessionOf(hWnd)) std::erase(session->openContexts, lpPaint->hdc);
  DeleteContext(lpPaint->hdc);
  return TRUE;
}

// Drawing on this context is only recorded; nothing shows before ReleaseDC.
HDC GetDC(HWND hWnd) {
  if (!Find(hWnd)) return nullptr;
  return NewContext(HDC__::Target::Recording, hWnd, nullptr);
}

int ReleaseDC(HWND hWnd, HDC hDC) {
  // Contexts from BeginPaint are refused; those go back through EndPaint.
  if (!IsLiveContext(hDC) || hDC->target != HDC__::Target::Recording) return 0;
  hDC->End();
  std::shared_ptr<QPicture> recording = hDC->recording;
  DeleteContext(hDC);
  if (WindowRecord* record = Find(hWnd); record && !recording->isNull()) ShowRecording(*record, std::move(recording));
  return 1;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  if (!hdc) return 0xFFFFFFFF;
  COLORREF previous = hdc->bkColor;
  hdc->bkColor = color;
  if (hdc->painter) hdc->painter->setBackground(ToQColor(color));
  return previous;
}

COLORREF GetBkColor(HDC hdc) { return hdc ? hdc->bkColor : 0xFFFFFFFF; }

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  if (!hdc) return 0;
  // A region cannot be cut out of "everything", so a square from -32768 to 32767 on both axes
  // stands for it.
  QRegion base = hdc->clip.value_or(QRegion(QRect(-0x8000, -0x8000, 0x10000, 0x10000)));
  hdc->clip = base.subtracted(QRegion(QRect(left, top, right - left, bottom - top)));
  if (hdc->painter) hdc->painter->setClipRegion(*hdc->clip);
  if (hdc->clip->isEmpty()) return NULLREGION;
  // Cutting (0, 0, 100, 100) out of the full square leaves four rectangles, above, left, right and
  // below, hence COMPLEXREGION.
  return hdc->clip->rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  if (!hDC || !lprc) return 0;
  QPainter* painter = hDC->Painter();
  if (!painter) return 0;
  painter->fillRect(ToQRect(*lprc), BrushColor(hbr));
  return 1;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  if (!hdc) return 0xFFFFFFFF;
  COLORREF previous = hdc->textColor;
  hdc->textColor = color;
  return previous;
}

// Draws no text: a non-empty string fails before anything is painted. What works is filling a
// rectangle with the background colour through ETO_OPAQUE.
BOOL ExtTextOutW(HDC hdc, int, int, UINT options, const RECT* lprc, LPCWSTR lpString, UINT c, const INT*) {
  if (!hdc || (lpString && c > 0)) return FALSE;
  QPainter* painter = hdc->Painter();
  if (!painter) return FALSE;
  if ((options & ETO_OPAQUE) && lprc) painter->fillRect(ToQRect(*lprc), ToQColor(hdc->bkColor));
  return TRUE;
}

// The text's cell is filled with the background colour, as the platform's default background mode
// does.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (!hdc || !lpchText || !lprc) return 0;
  QPainter* painter = hdc->Painter();
  if (!painter) return 0;
  // The program draws its notices with it ("No camera found"), never what the user typed.
  const std::wstring text =
      win32::ProgramText(cchText < 0 ? std::wstring(lpchText) : std::wstring(lpchText, std::size_t(cchText)));
  int flags = (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  // DT_VCENTER counts only together with DT_SINGLELINE; otherwise the text starts at the top.
  flags |= (format & DT_VCENTER) && (format & DT_SINGLELINE) ? Qt::AlignVCenter : Qt::AlignTop;
  if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
  painter->setPen(ToQColor(hdc->textColor));
  painter->setBackgroundMode(Qt::OpaqueMode);
  QRect drawn;
  painter->drawText(ToQRect(*lprc), flags, ToQString(text), &drawn);
  // The painter stays with the context for later calls, so the opaque mode is undone.
  painter->setBackgroundMode(Qt::TransparentMode);
  return drawn.height();
}

// Nothing is allocated: index 5 becomes the handle value 6, which BrushColor turns back into 5.
// The added 1 keeps index 0 from looking like a null brush.
HBRUSH GetSysColorBrush(int nIndex) { return reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(nIndex + 1)); }

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon) {
  if (!hDC || !hIcon) return FALSE;
  QPainter* painter = hDC->Painter();
  if (!painter) return FALSE;
  QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  painter->drawPixmap(QPoint(x, y), IconOf(hIcon).pixmap(size));
  return TRUE;
}

// Only schedules a repaint. The erase flag is ignored, because the first BeginPaint of a paint
// event sends WM_ERASEBKGND anyway.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget) return FALSE;
  if (lpRect) record->widget->update(ToQRect(*lpRect));
  else record->widget->update();
  return TRUE;
}

// While this thread is painting any window, nothing is flushed and the repaints stay pending, yet
// the result is still TRUE.
BOOL UpdateWindow(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  if (!record || !record->widget) return FALSE;
  // The pending repaints of the window's top-level widget are done now rather than later.
  if (!IsPainting()) QCoreApplication::sendPostedEvents(record->widget->window(), QEvent::UpdateRequest);
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  WindowRecord* record = Find(hWnd);
  if (!record || !lpRect) return FALSE;
  SIZE size = win32::ClientSize(hWnd);
  *lpRect = RECT{0, 0, size.cx, size.cy};
  return TRUE;
}

namespace win32 {

// The record keeps the bare pointer, so the painter must be detached before it is destroyed.
// Attaching it twice has no further effect.
void AttachSurfacePainter(HWND window, SurfacePainter* painter) {
  WindowRecord* record = Find(window);
  if (!record || !painter) return;
  if (std::ranges::find(record->surfacePainters, painter) == record->surfacePainters.end()) {
    record->surfacePainters.push_back(painter);
  }
}

void DetachSurfacePainter(HWND window, SurfacePainter* painter) {
  if (WindowRecord* record = Find(window)) std::erase(record->surfacePainters, painter);
}

// Merges bursts: if three areas arrive before the GUI thread gets to them, one request is posted
// and the widget is updated once with their union.
void InvalidateFromAnyThread(HWND window, const RECT& rect) {
  QRect area = ToQRect(rect);
  if (area.isEmpty()) return;
  {
    std::lock_guard lock(g_invalidMutex);
    auto [pending, first] = g_pendingInvalid.try_emplace(window);
    pending->second += area;
    if (!first) return;  // a request is on its way; it takes this area along
  }
  // Posted after g_invalidMutex is released, so that lock and the one inside RunOnGuiThread are
  // never held together.
  bool posted = RunOnGuiThread([window] {
    QRegion region;
    {
      std::lock_guard lock(g_invalidMutex);
      auto pending = g_pendingInvalid.find(window);
      if (pending == g_pendingInvalid.end()) return;
      region = pending->second;
      // Taken out under the same lock as the read, so an area arriving later finds no entry and
      // posts a new request.
      g_pendingInvalid.erase(pending);
    }
    WindowRecord* record = Find(window);
    if (record && record->widget) record->widget->update(region);
  });
  if (!posted) {
    std::lock_guard lock(g_invalidMutex);
    // Without this the leftover entry would make later calls believe a request was under way, and
    // they would never post one.
    g_pendingInvalid.erase(window);
  }
}

QPainter* PainterOf(HDC dc) { return dc ? dc->Painter() : nullptr; }

SIZE ClientSize(HWND window) {
  WindowRecord* record = Find(window);
  if (!record || !record->widget) return SIZE{0, 0};
  return SIZE{record->widget->width(), record->widget->height()};
}

}  // namespace win32
